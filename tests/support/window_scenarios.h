#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/message_sink.h"
#include "panel/panel_actions.h"
#include "ui/layout/dialog_template.h"

namespace pelmar::testing {

// What both windows do alike, written once: steps and expectations in the
// panel's own terms (control ids, texts, the boxes and the traffic the
// operator sees), free of any window toolkit and of any test framework. Each
// window's test runs every scenario through a driver of its own, the way one
// test body runs on every port pair.

// The bytes of one VISCA message.
using Message = std::vector<std::uint8_t>;

struct Step {
  enum class Kind {
    SetText,  // types `text` into control `id`
    Click,    // presses button `id` (a check box too)
    Pick,     // picks `item` from the menu, as the action table offers it
    Escape,   // the Escape key
    // Opens a camera in the demo's state on a port of the driver's own and
    // loads the example command file, as the demo starts.
    OpenCameraAndLoad,
    // Chooses a command file in a folder that does not exist; what the
    // driver chose stands for "{missing}" in the expected texts.
    LoadMissingFile,
    ClearTraffic,      // the traffic window's Clear
    StartFailingDemo,  // the demo's cameras fail to start, saying `text`
    // Opens a chain of `id` cameras of the driver's own, which it can
    // script, and loads a file of one command button, "Power On".
    OpenChainAndLoad,
    // The chain's cameras say the chain has changed (Network Change); the
    // step ends once the message is there for the panel to read.
    NetworkChange,
    // Every question the window asks from now on is answered Yes (`id` 1)
    // or No (`id` 0).
    AnswerQuestions,
    // Puts a camera where Find Camera looks, at another speed than the
    // panel's if on a serial line, and names that place in the port box.
    PutCameraToFind,
    // The save chooser titled `text` that a later step brings up is read
    // and cancelled.
    CancelSaveChooser,
    SaveTraffic,  // the traffic window's Save as Text
    // The camera report goes to a file of the driver's own ("{report}" in
    // the expected texts), which holds an old report.
    ChooseReportFile,
    // The camera report goes where no file can be written ("{unwritable}";
    // "{reason}" is what the system says why).
    ChooseUnwritableReportFile,
    // Opens a camera on a serial line of the driver's own and loads a file
    // of one command button, as OpenChainAndLoad does; a window test whose
    // driver has no serial camera skips the scenario.
    OpenSerialCameraAndLoad,
    // Sharing listens on a UDP port of the system's choosing on 127.0.0.1.
    ShareOnAnyFreePort,
  };
  Kind kind;
  int id = 0;
  std::string text;
  panel::ActionId item = panel::ActionId::Traffic;
};

// A message box as the operator saw it.
struct ShownBox {
  std::string text;
  std::string caption;
  model::MessageIcon icon = model::MessageIcon::None;
};

// A Yes/No question the window asked. Where a driver answers the question
// in the window's stead, it sees no box: only the text.
struct ShownQuestion {
  std::string text;
  bool boxSeen = false;
  std::string caption;
  bool questionIcon = false;
  bool yesAndNo = false;  // both buttons, and only those
};

// Where a driver put the camera for Find Camera to find.
struct CameraToFind {
  // How the search's answer names it ("38400 baud", a network port); it
  // stands for "{found}" in the expected texts.
  std::string found;
  // The control that shows it once the operator has said Yes, and its text.
  int box = 0;
  std::string shown;
  // A step the search's progress box names on its way.
  std::string step;
};

// A save chooser as the operator saw it.
struct ShownChooser {
  bool found = false;
  std::string title;
  std::string folder;  // where it starts
  std::string name;    // the file name it offers
};

struct ExpectedChooser {
  std::string title;
  std::string name;  // offered in the operator's own folder
};

// Where no file can be written, and the system's words for why; empty
// where they are the system's own to choose.
struct UnwritableFile {
  std::string path;
  std::string reason;
};

// A menu item whose text follows the panel's state: what it says, or none
// when it is off the menu.
struct ExpectedMenuText {
  panel::ActionId item{};
  std::optional<std::string> text;  // "{places}": where sharing listens
  bool enabled = true;
};

// One line of the traffic window.
struct TrafficLine {
  std::string fault;  // "!" or empty
  std::string direction;
  std::string hex;
  std::string words;
};

struct ExpectedBox {
  std::string text;  // "{missing}" stands for the driver's missing file
  std::string caption;
  std::optional<model::MessageIcon> icon;  // none: not checked
  bool textIsPrefix = false;               // the box goes on with what the system says
};

struct ExpectedQuestion {
  std::string start;  // "{found}" stands for the found camera
  std::string end;
};

struct ExpectedTrafficLine {
  std::string fault;
  std::string direction;  // empty: not checked
  std::string hex;
  std::string wordsStart;
};

// How a run ended, when a scenario ends it.
enum class RunEnd { Open, Ok, Cancel };

struct Expectations {
  bool layout = false;  // every control of template 102 stands as it says
  std::vector<std::pair<int, std::string>> texts;
  std::vector<int> notBlank;  // shows something other than "---"
  std::vector<std::pair<int, bool>> enabled;
  std::vector<std::pair<int, bool>> checked;
  std::vector<std::pair<int, int>> trackbarPositions;
  std::vector<std::pair<int, int>> trackbarMaximums;
  std::vector<std::pair<int, std::vector<std::string>>> entries;
  std::vector<ExpectedBox> boxes;  // every box, in order: none when empty
  std::optional<std::vector<ExpectedTrafficLine>> traffic;
  std::optional<std::string> trafficStatus;
  std::optional<std::size_t> messagesTheCameraGot;
  std::optional<bool> portOpen;
  std::vector<ExpectedQuestion> questions;  // every question, in order: none when empty
  std::vector<std::pair<panel::ActionId, bool>> menuChecked;
  std::vector<ExpectedMenuText> menuTexts;
  // Sharing listens on places that each start so; none: it does not share.
  std::optional<std::string> sharePlacesStart;
  // Every message the chain opened by the steps got, in order.
  std::optional<std::vector<Message>> chainGot;
  // Find Camera used the camera of PutCameraToFind: the progress box named
  // its step and is gone, and the control the camera's place goes in shows it.
  bool foundCameraUsed = false;
  std::optional<ExpectedChooser> saveChooser;
  // Parts of the report file's text ("\n" for the system's line end;
  // "{port}" and "{file}" for the port box's and the file box's text,
  // "{system}" for the system's name, "{speed}" for the line's speed).
  std::vector<std::string> reportParts;
  bool reportKept = false;  // unchanged since ChooseUnwritableReportFile
  std::optional<std::string> lastTrafficWords;
  RunEnd end = RunEnd::Open;
};

struct WindowScenario {
  const char* name;  // what the scenario proves, in words (letters, digits, spaces)
  std::vector<Step> steps;
  Expectations expect;
};

// Every scenario both windows run.
const std::vector<WindowScenario>& WindowScenarios();

// A control as a window shows it, in the window's pixels.
struct ShownControl {
  bool found = false;
  bool kindMatches = false;  // the window's kind of control for the template's
  std::string caption;
  bool visible = false;
  int x = 0, y = 0, width = 0, height = 0;
};

// A pixel rectangle.
struct PixelRect {
  int x = 0, y = 0, width = 0, height = 0;
};

// Performs steps on one window and reads what it shows. Each window's driver
// keeps every call into its window in one place.
class WindowDriver {
 public:
  virtual ~WindowDriver() = default;

  virtual void SetText(int id, const std::string& text) = 0;
  virtual void Click(int id) = 0;
  virtual void Pick(panel::ActionId item) = 0;
  virtual void Escape() = 0;
  virtual void OpenCameraAndLoad() = 0;
  // Returns the path it chose.
  virtual std::string LoadMissingFile() = 0;
  virtual void ClearTraffic() = 0;
  virtual void StartFailingDemo(const std::string& reason) = 0;
  virtual void OpenChainAndLoad(int cameras) = 0;
  virtual void NetworkChange() = 0;
  virtual void AnswerQuestions(bool yes) = 0;
  virtual CameraToFind PutCameraToFind() = 0;
  virtual void CancelSaveChooser(const std::string& title) = 0;
  virtual void SaveTraffic() = 0;
  // Return the path chosen.
  virtual std::string ChooseReportFile() = 0;
  virtual UnwritableFile ChooseUnwritableReportFile() = 0;

  virtual std::string Text(int id) = 0;
  virtual bool Enabled(int id) = 0;
  virtual bool Checked(int id) = 0;
  virtual int TrackbarPosition(int id) = 0;
  virtual int TrackbarMaximum(int id) = 0;
  virtual std::vector<std::string> Entries(int id) = 0;
  // Every box shown since the window was made, in order.
  virtual std::vector<ShownBox> Boxes() = 0;
  virtual std::vector<TrafficLine> Traffic() = 0;
  virtual std::string TrafficStatus() = 0;
  // The messages the driver's camera has got since it was opened.
  virtual std::size_t MessagesTheCameraGot() = 0;
  virtual bool PortOpen() = 0;
  // Every question asked since the window was made, in order.
  virtual std::vector<ShownQuestion> Questions() = 0;
  // Whether the menu's item is checked; none when it is no checked item.
  virtual std::optional<bool> MenuChecked(panel::ActionId item) = 0;
  // What the chain of OpenChainAndLoad got since it was opened.
  virtual std::vector<Message> ChainGot() = 0;
  // The texts the search's progress box showed, each once; none when the
  // driver cannot see them.
  virtual std::optional<std::vector<std::string>> SearchSteps() = 0;
  // Whether the search's progress box still stands, or the panel still
  // waits behind it.
  virtual bool SearchProgressUp() = 0;
  // The save chooser of CancelSaveChooser.
  virtual ShownChooser SaveChooser() = 0;
  // Whether `folder` is the operator's own, where saves start (the
  // system's rule for telling folder names apart).
  virtual bool IsOperatorsFolder(const std::string& folder) = 0;
  // The files in that folder, where it is the driver's own; none when it is
  // the operator's real one, which may hold anything.
  virtual std::optional<std::vector<std::string>> FilesInOperatorsFolder() = 0;
  // The text of the ChooseReportFile file now.
  virtual std::string ReportText() = 0;
  // How the system ends a line of a text file, and its name as a report
  // gives it.
  virtual std::string LineEnd() = 0;
  virtual std::string SystemName() = 0;
  // Whether the camera of OpenCameraAndLoad is on the network, not on a
  // serial line.
  virtual bool CameraOnTheNetwork() = 0;
  // Whether OpenSerialCameraAndLoad can be done.
  virtual bool HasSerialCamera() = 0;
  virtual void OpenSerialCameraAndLoad() = 0;
  virtual void ShareOnAnyFreePort() = 0;
  // The menu item's text and whether it can be chosen; none when it is off
  // the menu.
  virtual std::optional<std::pair<std::string, bool>> MenuText(panel::ActionId item) = 0;
  // Where sharing listens ("udp:127.0.0.1:5000"); empty while it does not.
  virtual std::vector<std::string> SharePlaces() = 0;

  // The control of the template (found by its id, or by its caption where
  // it has none), and where the template puts it in this window's pixels.
  virtual ShownControl Show(const layout::ControlTemplate& control) = 0;
  virtual PixelRect Expected(const layout::ControlTemplate& control) = 0;
};

// Runs the scenario's steps through the driver, then checks each
// expectation; gives every mismatch in words, none when the window did as
// the scenario says.
std::vector<std::string> RunScenario(const WindowScenario& scenario, WindowDriver& driver);

// Whether the run ended as the scenario says; checked apart, since a window
// may tell how its run ended only once the run is over.
std::vector<std::string> CheckEnd(const WindowScenario& scenario, RunEnd seen);

// Whether a scenario needs a camera on a serial line.
bool NeedsSerialCamera(const WindowScenario& scenario);

// A scenario's name as a test framework takes it: its words joined.
std::string ScenarioTestName(const WindowScenario& scenario);

}  // namespace pelmar::testing
