/*
 * Holds the panel window's behaviour as a table of scenarios, each a list of steps with the
 * expectations that must hold after the last one, and the engine that plays and checks them. The
 * engine reaches the window only through a driver, so the same table can serve different window
 * systems. Some values, such as a temporary file's path, are known only once a step has run; the
 * expected texts carry marks in braces for them, which are filled in before comparing. Each
 * mismatch becomes one sentence in a list of faults, and an empty list means that the scenario
 * held. How the run ended is checked by a separate call, because the caller supplies it.
 */
#include "support/window_scenarios.h"

#include <algorithm>
#include <cctype>

#include "panel/control_ids.h"

namespace pelmar::testing {
namespace {

namespace panel = pelmar::panel;
using model::MessageIcon;
using panel::ActionId;

// The one place a step is filled in. The id means different things by kind: a control for SetText
// and Click, a number of cameras for a chain, 1 or 0 for an answer. RunScenario has to read it the
// same way.
Step Make(Step::Kind kind, int id = 0, std::string text = {}) {
  Step step;
  step.kind = kind;
  step.id = id;
  step.text = std::move(text);
  return step;
}
Step SetText(int id, std::string text) {
  return Make(Step::Kind::SetText, id, std::move(text));
}
Step Click(int id) {
  return Make(Step::Kind::Click, id);
}
// The menu action travels in the step's own item field, so id stays 0 here.
Step Pick(panel::ActionId item) {
  Step step = Make(Step::Kind::Pick);
  step.item = item;
  return step;
}
Step Do(Step::Kind kind, std::string text = {}) {
  return Make(kind, 0, std::move(text));
}
// The number of cameras rides in the step's id, and RunScenario hands it to the driver from there.
Step OpenChainAndLoad(int cameras) {
  return Make(Step::Kind::OpenChainAndLoad, cameras);
}
Step OpenSerialCameraAndLoad() {
  return Make(Step::Kind::OpenSerialCameraAndLoad);
}
// Sets the answer for questions still to come, so it stands before the step that raises one. Yes
// is stored as 1 and read back as "not 0".
Step AnswerQuestions(bool yes) {
  return Make(Step::Kind::AnswerQuestions, yes ? 1 : 0);
}

// An icon of nullopt leaves the icon unchecked, while MessageIcon::None demands a box that has
// none. With textIsPrefix the box may go on after the text, for endings that the scenario cannot
// spell out.
ExpectedBox Box(std::string text, std::string caption, std::optional<MessageIcon> icon,
                bool textIsPrefix = false) {
  ExpectedBox box;
  box.text = std::move(text);
  box.caption = std::move(caption);
  box.icon = icon;
  box.textIsPrefix = textIsPrefix;
  return box;
}

// A box without a caption of its own carries the program's name; both
// window tests are programs of this name.
constexpr char kProgramCaption[] = "pelmar_window_tests";

// Builds the table in the order the scenarios are listed. Each block fills an Expectations and
// sets only what its scenario is about: optional fields left unset and lists left empty are mostly
// skipped. Boxes and questions are the exception. They are compared even when none are listed, so
// a scenario that names no box fails if one comes up.
std::vector<WindowScenario> MakeScenarios() {
  std::vector<WindowScenario> scenarios;
  // The scenario's name is read later through a plain character pointer, so pass a string literal,
  // which lives as long as the program.
  auto add = [&](const char* name, std::vector<Step> steps, Expectations expect) {
    scenarios.push_back(WindowScenario{name, std::move(steps), std::move(expect)});
  };

  {
    Expectations laid;
    // Turns on CheckLayout, which compares the whole template with the window. No steps run first,
    // so the window is seen as it starts.
    laid.layout = true;
    add("every control stands where template 102 says", {}, laid);
  }

  {
    Expectations first;
    // Three dashes are what a row without a command shows; the notBlank check further down looks
    // for the same text.
    for (const panel::SliderRowControls& row : panel::kSliderRows) {
      first.texts.emplace_back(row.nameBox, "---");
      first.texts.emplace_back(row.valueBox, "---");
      first.trackbarMaximums.emplace_back(row.trackbar, 0);
    }
    for (int id : panel::kCommandButtons) first.texts.emplace_back(id, "---");
    first.texts.emplace_back(panel::kFileNameBox, "");
    first.texts.emplace_back(panel::kAddressBox, "1");
    first.texts.emplace_back(panel::kSpeedBox, "9600");
    // The entries are compared as a whole list, so their order counts as much as their values.
    first.entries.emplace_back(
        panel::kSpeedBox, std::vector<std::string>{"1200", "2400", "4800", "9600", "14400", "19200",
                                                   "38400", "115200"});
    first.entries.emplace_back(panel::kAddressBox,
                               std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7"});
    // Only "Connect" waits, for a port and reply support.
    for (const layout::ControlTemplate& control : layout::MainDialogTemplate().controls) {
      // Controls with id 0 cannot be looked up by number, so their enabled state is left out.
      if (control.id != 0) {
        first.enabled.emplace_back(control.id, control.id != panel::kConnectButton);
      }
    }
    first.checked.emplace_back(panel::kReplySupportBox, false);
    first.portOpen = false;
    add("a new panel shows every control in its first state", {}, first);
  }

  {
    Expectations refused;
    // Boxes are matched by position, so this list follows the steps below: the empty port, then
    // the empty speed, then the menu item without a port, the missing file and last the help
    // button. A new step that shows a box needs its entry at the same place here.
    refused.boxes = {
        Box("Please select a comport!", "Error", MessageIcon::Error),
        Box("Please select comport speed!", "Error", MessageIcon::Error),
        Box("COMPORT is not opened yet", "Error", MessageIcon::Error),
        // 3: the folder is missing too.
        Box("Can't open file {missing}, error = 3", kProgramCaption, std::nullopt, true),
        Box("To Be Defined", kProgramCaption, MessageIcon::None)};
    refused.portOpen = false;
    // The port is filled in before the speed is emptied, so that the second click gets past the
    // port's check and meets the speed's. The speed is then put back for the steps that follow.
    add("operator errors show their boxes",
        {SetText(panel::kPortBox, ""), Click(panel::kOpenButton), SetText(panel::kPortBox, "7"),
         SetText(panel::kSpeedBox, ""), Click(panel::kOpenButton),
         SetText(panel::kSpeedBox, "9600"),
         // The chain's menu items need an open port, like every other action.
         Pick(ActionId::SetAddresses), Do(Step::Kind::LoadMissingFile),
         // The hidden button still answers.
         Click(panel::kHelpButton)},
        refused);
  }

  {
    Expectations cancelled;
    // RunScenario does not look at this field; CheckEnd compares it with the end the caller saw.
    cancelled.end = RunEnd::Cancel;
    add("Escape ends the run as Cancel", {Do(Step::Kind::Escape)}, cancelled);
    add("Cancel ends the run", {Click(panel::kCancelButton)}, cancelled);
    Expectations ok;
    ok.end = RunEnd::Ok;
    add("the hidden OK ends the run as OK", {Click(panel::kOkButton)}, ok);
  }

  {
    // A new user's first "Connect" on the demo: every row of the example is
    // asked about and reads the camera's value back, and no box comes up.
    Expectations answered;
    // Here it is enough that a value replaced the dashes; the three rows named below are also held
    // to exact texts.
    for (const panel::SliderRowControls& row : panel::kSliderRows) {
      answered.notBlank.push_back(row.valueBox);
    }
    // The demo camera's zoom 0x0800 and focus 0x2000, and its IR cut filter in.
    answered.texts = {{panel::kSliderRows[1].valueBox, "2048"},
                      {panel::kSliderRows[3].valueBox, "8192"},
                      {panel::kSliderRows[19].valueBox, "Day"}};
    // The slider must stand at the same value as its box shows: 0x0800 is 2048.
    answered.trackbarPositions = {{panel::kSliderRows[1].trackbar, 0x0800}};
    answered.messagesTheCameraGot = 20;  // one inquiry a row
    answered.portOpen = true;
    // Reply support is ticked and the port opened before the click, since "Connect" stays greyed
    // until it has both.
    add("the demo camera answers every row of the example",
        {Click(panel::kReplySupportBox), Do(Step::Kind::OpenCameraAndLoad),
         Click(panel::kConnectButton)},
        answered);
  }

  {
    // Loaded without reply support, the buttons show at once; the exchange
    // then reads the camera's replies, and the traffic view shows the
    // message sent and both replies.
    Expectations shown;
    shown.texts = {{panel::kCommandButtons[0], "Power On"}};
    // The fault mark and the bytes must match exactly, the words only at their start, and an empty
    // direction is not compared. The last line therefore checks just its bytes and that it carries
    // no fault mark.
    shown.traffic = std::vector<ExpectedTrafficLine>{
        {"", "out", "81 01 04 00 02 FF", "button 1 \"Power On\" command"},
        {"", "in", "90 41 FF", "ACK socket 1"},
        {"", "", "90 51 FF", ""}};
    // The view has three lines but counts two messages, so the lines and the status are checked
    // separately.
    shown.trafficStatus = "2 messages held";
    shown.messagesTheCameraGot = 1;
    shown.portOpen = true;
    // The view is cleared after the camera is open and before the button is pressed, so that only
    // this exchange is left in it. Clearing any later would lose the lines expected above.
    add("the traffic view shows a buttons exchange",
        {Do(Step::Kind::OpenCameraAndLoad), Click(panel::kReplySupportBox), Pick(ActionId::Traffic),
         Do(Step::Kind::ClearTraffic), Click(panel::kCommandButtons[0])},
        shown);
  }

  {
    // The window still starts, without the demo's camera, and says why once.
    Expectations said;
    said.texts = {{panel::kFileNameBox, ""}};
    // The words after the colon are the reason given to the step below; change the two together.
    said.boxes = {Box("The demo camera could not start: no loopback port is free", "Error",
                      MessageIcon::Error)};
    said.portOpen = false;
    add("a demo that cannot start leaves the panel saying why",
        {Do(Step::Kind::StartFailingDemo, "no loopback port is free")}, said);
  }

  {
    // The chain's items on a chain of three: each broadcast goes once, and
    // its answer comes in a box; the address box keeps its entries.
    Expectations answered;
    answered.boxes = {
        Box("3 camera(s) found: addresses 1 to 3", kProgramCaption, MessageIcon::Information),
        Box("The chain answered: the cameras' interfaces are cleared", kProgramCaption,
            MessageIcon::Information)};
    // The camera side must have got exactly these messages in this order. An extra message, a
    // repeat or a swap is a fault.
    answered.chainGot =
        std::vector<Message>{{0x88, 0x30, 0x01, 0xFF}, {0x88, 0x01, 0x00, 0x01, 0xFF}};
    answered.entries.emplace_back(panel::kAddressBox,
                                  std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7"});
    answered.portOpen = true;
    add("the chain items set the addresses and clear the interfaces",
        {OpenChainAndLoad(3), Pick(ActionId::SetAddresses), Pick(ActionId::ClearInterfaces)},
        answered);
  }

  {
    // Once the addresses are set, a Network Change that arrives before a
    // button press asks, after the press, whether to set them again; Yes
    // sets them as the menu's item does, with its box.
    const Message addressSet{0x88, 0x30, 0x01, 0xFF};
    // The press must reach the chain whatever the answer is, so this message stands in both
    // expected lists, straight after the first address set.
    const Message powerOn{0x81, 0x01, 0x04, 0x00, 0x02, 0xFF};
    const ExpectedBox found =
        Box("3 camera(s) found: addresses 1 to 3", kProgramCaption, MessageIcon::Information);
    // Used below as both the start and the end of what is asked, so the text has to open and close
    // with the whole sentence.
    const std::string question =
        "The camera chain has changed (Network Change). Set the camera addresses again?";
    // Both runs share these steps and differ only in the answer, which is set first because the
    // question comes up during the last click.
    const auto steps = [](bool yes) {
      return std::vector<Step>{AnswerQuestions(yes), OpenChainAndLoad(3),
                               Pick(ActionId::SetAddresses), Do(Step::Kind::NetworkChange),
                               Click(panel::kCommandButtons[0])};
    };
    // With Yes the box for the addresses comes twice, once for the menu's item and once for the
    // answer, and the chain gets the address message a second time after the button's command.
    Expectations again;
    again.questions = {{question, question}};
    again.boxes = {found, found};
    again.chainGot = std::vector<Message>{addressSet, powerOn, addressSet};
    add("a Network Change after the addresses asks and Yes sets them again", steps(true), again);
    // With No the button's command is the last thing the chain gets, and no second box follows.
    Expectations kept;
    kept.questions = {{question, question}};
    kept.boxes = {found};
    kept.chainGot = std::vector<Message>{addressSet, powerOn};
    add("a Network Change answered No leaves the addresses as they are", steps(false), kept);
  }

  {
    // The search runs under a progress box that names each step; its
    // result asks whether to use what it found, and Yes puts that in the
    // panel and opens the port there.
    Expectations used;
    // Only the two ends of the question are fixed; whatever stands between them is not compared.
    // The mark is filled with the place reported by the PutCameraToFind step.
    used.questions = {{"1 camera answered at {found}", "Use {found} and camera address 1?"}};
    // Asks for more than the question: the control must show the camera that was found, the search
    // must have named the step that finds it where the driver can list the steps, and the progress
    // box must be gone.
    used.foundCameraUsed = true;
    used.texts = {{panel::kAddressBox, "1"}};
    used.portOpen = true;
    // The answer and the camera are both in place before the search is picked, because the
    // question comes up as part of that pick.
    add("Find Camera offers what answered and opens it on Yes",
        {AnswerQuestions(true), Do(Step::Kind::PutCameraToFind), Pick(ActionId::FindCamera)}, used);
  }

  {
    // A save starts in the operator's own folder, wherever the program was
    // started from (an installed program's folder is no place to write);
    // cancelled, it writes nothing and says nothing.
    Expectations report;
    // The title appears again in the step that cancels the chooser, and the two must agree.
    report.saveChooser = ExpectedChooser{"Save Camera Report", "pelmar-camera-report.txt"};
    add("the camera report is offered in the folder of the operator",
        {Do(Step::Kind::CancelSaveChooser, "Save Camera Report"), Pick(ActionId::CameraReport)},
        report);
    Expectations traffic;
    traffic.saveChooser = ExpectedChooser{"Save Traffic as Text", "pelmar-traffic.txt"};
    // Cancelling is arranged before the chooser comes up, and the traffic view is opened before it
    // is asked to save.
    add("the traffic is offered in the folder of the operator",
        {Do(Step::Kind::CancelSaveChooser, "Save Traffic as Text"), Pick(ActionId::Traffic),
         Do(Step::Kind::SaveTraffic)},
        traffic);
  }

  {
    // The menu's item writes the report whole where the chooser says, and
    // the traffic view says so; where it cannot, the old file stays and a
    // box gives the system's reason. The report puts nothing on the line.
    Expectations written;
    // Each part is looked for on its own anywhere in the report, so their order is not checked.
    // The line breaks inside a part tie a heading to its underline and to the line after it.
    written.reportParts = {"Pelmar\n------\nVersion: Pelmar, Version 1.4\nSystem: {system}",
                           "\nPort\n----\nPort box: {port}\nOpen: yes\n",
                           "\nLine settings\n-------------\nSpeed: {speed}",
                           "\nFind Camera\n-----------\nNo search in this session.\n",
                           "\nCommand file\n------------\nFile: {file}\n",
                           "button\t1\tPower On\n",
                           "\nTraffic\n-------\n",
                           "\t81 01 04 00 02 FF\t",
                           "button 1 \"Power On\" command"};
    // Compares the file after the last step with its text when the unwritable place was chosen,
    // which is after the first, successful save.
    written.reportKept = true;
    // Still the last line after the second pick, so the save that fails must add no line to the
    // view.
    written.lastTrafficWords = "camera report saved to {report}";
    written.boxes = {
        Box("Cannot save {unwritable}:\n{reason}", kProgramCaption, MessageIcon::Error)};
    // The one message is the button's command. Two reports are asked for afterwards, and neither
    // may raise the count.
    written.messagesTheCameraGot = 1;
    // The exchange comes first so that the report has traffic to show. The writable file is chosen
    // and saved before the unwritable one, which gives the later comparison a text to keep.
    add("the camera report item writes the report and keeps it where it cannot",
        {Do(Step::Kind::OpenCameraAndLoad), Click(panel::kCommandButtons[0]),
         Pick(ActionId::Traffic), Do(Step::Kind::ChooseReportFile), Pick(ActionId::CameraReport),
         Do(Step::Kind::ChooseUnwritableReportFile), Pick(ActionId::CameraReport)},
        written);
  }

  {
    // Shared, the open line's item is checked, a greyed item beneath it
    // says where controllers reach it, and the traffic view says so;
    // unshared, the item is unchecked and the place gone. Neither puts
    // anything on the line or shows a box.
    const std::vector<Step> share{OpenSerialCameraAndLoad(), Do(Step::Kind::ShareOnAnyFreePort),
                                  Pick(ActionId::Traffic), Pick(ActionId::ShareCamera)};
    Expectations shared;
    shared.menuChecked = {{ActionId::ShareCamera, true}};
    // The last value is whether the item can be chosen: false expects it greyed. The mark stands
    // for all the places sharing listens on, joined by commas.
    shared.menuTexts = {{ActionId::SharingOn, "Sharing on {places}", false}};
    // Only the start is fixed, since the port number is whichever one was free.
    shared.sharePlacesStart = "udp:127.0.0.1:";
    shared.lastTrafficWords = "sharing the camera with VISCA over IP controllers on {places}";
    shared.messagesTheCameraGot = 0;
    shared.portOpen = true;
    add("sharing an open line checks the item and says where", share, shared);
    // Repeats the sharing steps and picks the item once more, so the second pick is what stops it.
    std::vector<Step> again = share;
    again.push_back(Pick(ActionId::ShareCamera));
    Expectations stopped;
    stopped.menuChecked = {{ActionId::ShareCamera, false}};
    // No text means that the item must be off the menu altogether. Listing a menu text without a
    // start for the places also makes RunScenario check that sharing listens nowhere.
    stopped.menuTexts = {{ActionId::SharingOn, std::nullopt, false}};
    stopped.lastTrafficWords = "sharing stopped: the controllers' sockets are closed";
    stopped.messagesTheCameraGot = 0;
    stopped.portOpen = true;
    add("sharing stopped unchecks the item and closes the sockets", again, stopped);
  }

  {
    // A network camera is shared by its own address: the item says so and
    // stays unchecked.
    Expectations refused;
    refused.boxes = {Box("Open a serial port first: a network camera is shared by its own address",
                         kProgramCaption, MessageIcon::Information)};
    refused.menuChecked = {{ActionId::ShareCamera, false}};
    refused.portOpen = false;
    // No step opens a port, so the pick meets the panel as it starts.
    add("sharing with no serial port open says why and stays unchecked",
        {Pick(ActionId::ShareCamera)}, refused);
  }

  return scenarios;
}

// Renders messages for a fault's sentence: two digits a byte, spaces between bytes and a bar
// between messages. {0x88, 0x30} and {0xFF} give "88 30 | FF", and an empty list gives "nothing".
std::string Hex(const std::vector<Message>& messages) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (const Message& message : messages) {
    if (!text.empty()) text += " | ";
    for (std::size_t i = 0; i < message.size(); ++i) {
      if (i != 0) text += ' ';
      // The high half of the byte comes first: 0x4F gives '4' and then 'F'.
      text += kDigits[message[i] >> 4];
      text += kDigits[message[i] & 0x0F];
    }
  }
  return text.empty() ? "nothing" : text;
}

std::string Quoted(const std::string& text) {
  return "\"" + text + "\"";
}

std::string IconName(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::None:
      return "no icon";
    case MessageIcon::Error:
      return "error icon";
    case MessageIcon::Warning:
      return "warning icon";
    case MessageIcon::Information:
      return "information icon";
  }
  // Reached only by a value outside the named icons. The number is shown so that the fault still
  // says what came.
  return "icon " + std::to_string(static_cast<int>(icon));
}

// Fills the first place where the mark stands and no other, so a text should use each mark once. A
// text without the mark comes back unchanged.
std::string Replaced(std::string text, const std::string& missing,
                     const std::string& mark = "{missing}") {
  if (const auto at = text.find(mark); at != std::string::npos)
    text.replace(at, mark.size(), missing);
  return text;
}

// What a scenario's texts stand for with this driver.
using Marks = std::vector<std::pair<std::string, std::string>>;
// Fills the marks one after another in the order given. A mark that the text does not use does no
// harm, so one list can serve many texts.
std::string Filled(std::string text, const Marks& marks) {
  for (const auto& [mark, meant] : marks) text = Replaced(std::move(text), meant, mark);
  return text;
}

bool StartsWith(const std::string& text, const std::string& start) {
  // Searching backwards from position 0 can match only at the very start, so the rest of a long
  // text is not scanned. An empty start matches any text.
  return text.rfind(start, 0) == 0;
}
bool EndsWith(const std::string& text, const std::string& end) {
  // The length is compared first because the subtraction is unsigned and would wrap round for a
  // text shorter than the end.
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Compares each control of the template with what the driver finds in the window, adding one fault
// for each difference instead of stopping at the first. A control that is not found gives a single
// fault, as it has nothing further to compare.
void CheckLayout(WindowDriver& driver, std::vector<std::string>& faults) {
  using K = layout::ControlKind;
  for (const layout::ControlTemplate& control : layout::MainDialogTemplate().controls) {
    // A picture without an id has no text to be found by.
    if (control.id == 0 && (control.kind == K::Bitmap || control.kind == K::Icon)) continue;
    // Controls without an id are named by their quoted caption, so that the fault can still be
    // traced to a template line.
    const std::string name =
        control.id != 0 ? "control " + std::to_string(control.id) : Quoted(control.caption);
    const ShownControl shown = driver.Show(control);
    if (!shown.found) {
      faults.push_back(name + " is missing");
      continue;
    }
    if (!shown.kindMatches) faults.push_back(name + " is not the template's kind of control");
    // The panel blanks the command buttons' template captions at once; what
    // they show then is the first state's to check.
    const bool blanked = std::find(panel::kCommandButtons.begin(), panel::kCommandButtons.end(),
                                   control.id) != panel::kCommandButtons.end();
    // An empty template caption makes no claim about the window, and for pictures the field is not
    // compared as shown text.
    const bool hasCaption = *control.caption != '\0' && control.kind != K::Bitmap &&
                            control.kind != K::Icon && !blanked;
    if (hasCaption && shown.caption != control.caption) {
      faults.push_back(name + " shows " + Quoted(shown.caption) + ", not " +
                       Quoted(control.caption));
    }
    if (shown.visible != control.visible) {
      faults.push_back(name + (control.visible ? " is hidden" : " is shown"));
    }
    // The driver turns the template's measures into pixels for its own window, so the numbers
    // compared below are in the same unit.
    const PixelRect expected = driver.Expected(control);
    const bool combo = control.kind == K::PortCombo || control.kind == K::SpeedCombo ||
                       control.kind == K::AddressCombo;
    // A combo box's template height is its dropped list's; the box itself
    // is as high as its font makes it.
    const bool heightCounts = !combo;
    if (shown.x != expected.x || shown.y != expected.y || shown.width != expected.width ||
        (heightCounts && shown.height != expected.height)) {
      auto rect = [](int x, int y, int w, int h) {
        return std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(w) + "x" +
               std::to_string(h);
      };
      faults.push_back(name + " stands at " + rect(shown.x, shown.y, shown.width, shown.height) +
                       ", not at " + rect(expected.x, expected.y, expected.width, expected.height) +
                       " (pixels)");
    }
  }
}

}  // namespace

// Built on the first call and kept until the program ends, so references to the scenarios and
// their names stay good for a suite's parameters.
const std::vector<WindowScenario>& WindowScenarios() {
  static const std::vector<WindowScenario> scenarios = MakeScenarios();
  return scenarios;
}

// Tells a caller whether a scenario makes sense for a camera that is not on a serial line. It is
// true for the two scenarios that share an open line and false for the one that refuses to share,
// which opens nothing.
bool NeedsSerialCamera(const WindowScenario& scenario) {
  return std::any_of(scenario.steps.begin(), scenario.steps.end(), [](const Step& step) {
    return step.kind == Step::Kind::OpenSerialCameraAndLoad;
  });
}

// Turns the name into one word: "Cancel ends the run" becomes "CancelEndsTheRun". Only spaces are
// dropped, and GoogleTest takes just letters, digits and underscores in a parameter's name, so
// scenario names should keep to letters, digits and spaces.
std::string ScenarioTestName(const WindowScenario& scenario) {
  std::string name;
  bool upper = true;
  for (const char* c = scenario.name; *c; ++c) {
    if (*c == ' ') {
      upper = true;
      continue;
    }
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char can hold.
    name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(*c))) : *c;
    upper = false;
  }
  return name;
}

// Plays all the steps first and only then compares, so what is checked is the state after the last
// step. The checks do not stop at a difference: a single run reports all it finds. The scenario's
// end is left to CheckEnd.
std::vector<std::string> RunScenario(const WindowScenario& scenario, WindowDriver& driver) {
  // These five hold what steps learn from the driver while they run. They stay empty when the
  // scenario lacks the step, and the checks below allow for that.
  std::string missing;
  std::optional<CameraToFind> toFind;
  std::string report;
  std::optional<UnwritableFile> unwritable;
  std::optional<std::string> reportBefore;
  for (const Step& step : scenario.steps) {
    switch (step.kind) {
      case Step::Kind::SetText:
        driver.SetText(step.id, step.text);
        break;
      case Step::Kind::Click:
        driver.Click(step.id);
        break;
      case Step::Kind::Pick:
        driver.Pick(step.item);
        break;
      case Step::Kind::Escape:
        driver.Escape();
        break;
      case Step::Kind::OpenCameraAndLoad:
        driver.OpenCameraAndLoad();
        break;
      case Step::Kind::LoadMissingFile:
        missing = driver.LoadMissingFile();
        break;
      case Step::Kind::ClearTraffic:
        driver.ClearTraffic();
        break;
      case Step::Kind::StartFailingDemo:
        driver.StartFailingDemo(step.text);
        break;
      case Step::Kind::OpenChainAndLoad:
        driver.OpenChainAndLoad(step.id);
        break;
      case Step::Kind::NetworkChange:
        driver.NetworkChange();
        break;
      case Step::Kind::AnswerQuestions:
        driver.AnswerQuestions(step.id != 0);
        break;
      case Step::Kind::PutCameraToFind:
        // Keeps where the camera was put and what the search should say of it, for the question
        // and the panel checks.
        toFind = driver.PutCameraToFind();
        break;
      case Step::Kind::CancelSaveChooser:
        driver.CancelSaveChooser(step.text);
        break;
      case Step::Kind::SaveTraffic:
        driver.SaveTraffic();
        break;
      case Step::Kind::OpenSerialCameraAndLoad:
        driver.OpenSerialCameraAndLoad();
        break;
      case Step::Kind::ShareOnAnyFreePort:
        driver.ShareOnAnyFreePort();
        break;
      case Step::Kind::ChooseReportFile:
        report = driver.ChooseReportFile();
        break;
      case Step::Kind::ChooseUnwritableReportFile:
        unwritable = driver.ChooseUnwritableReportFile();
        // Read at once, before a later step can try to save, because this is the text that
        // reportKept compares with.
        reportBefore = driver.ReportText();
        break;
    }
  }

  std::vector<std::string> faults;
  const Expectations& expect = scenario.expect;
  if (expect.layout) CheckLayout(driver, faults);
  for (const auto& [id, text] : expect.texts) {
    const std::string shown = driver.Text(id);
    if (shown != text) {
      faults.push_back("control " + std::to_string(id) + " shows " + Quoted(shown) + ", not " +
                       Quoted(text));
    }
  }
  for (int id : expect.notBlank) {
    // Any text but the first state's dashes passes, even an empty one.
    if (driver.Text(id) == "---") faults.push_back("control " + std::to_string(id) + " is blank");
  }
  for (const auto& [id, enabled] : expect.enabled) {
    if (driver.Enabled(id) != enabled) {
      faults.push_back("control " + std::to_string(id) + (enabled ? " is greyed" : " is enabled"));
    }
  }
  for (const auto& [id, checked] : expect.checked) {
    if (driver.Checked(id) != checked) {
      faults.push_back("control " + std::to_string(id) +
                       (checked ? " is unchecked" : " is checked"));
    }
  }
  for (const auto& [id, position] : expect.trackbarPositions) {
    const int shown = driver.TrackbarPosition(id);
    if (shown != position) {
      faults.push_back("trackbar " + std::to_string(id) + " stands at " + std::to_string(shown) +
                       ", not " + std::to_string(position));
    }
  }
  for (const auto& [id, maximum] : expect.trackbarMaximums) {
    const int shown = driver.TrackbarMaximum(id);
    if (shown != maximum) {
      faults.push_back("trackbar " + std::to_string(id) + " ends at " + std::to_string(shown) +
                       ", not " + std::to_string(maximum));
    }
  }
  for (const auto& [id, entries] : expect.entries) {
    const std::vector<std::string> shown = driver.Entries(id);
    // The whole list must match in order; the fault gives what the box lists so that it can be
    // held against the scenario.
    if (shown != entries) {
      std::string listed;
      for (const std::string& entry : shown) listed += (listed.empty() ? "" : ", ") + entry;
      faults.push_back("control " + std::to_string(id) + " lists " + listed);
    }
  }

  const std::vector<ShownBox> boxes = driver.Boxes();
  // Runs to the longer of the two lists, so that extra and missing boxes are both reported. With
  // two shown and one expected, the second is named "box 2 was not expected".
  for (std::size_t i = 0; i < std::max(boxes.size(), expect.boxes.size()); ++i) {
    const std::string at = "box " + std::to_string(i + 1);
    if (i >= expect.boxes.size()) {
      faults.push_back(at + " was not expected: " + Quoted(boxes[i].text));
      continue;
    }
    const ExpectedBox& want = expect.boxes[i];
    // Where the system's words for why are its own to choose, the box
    // says something of its own after the rest.
    const std::string reasonMark = "{reason}";
    // True when the scenario wants a reason but the driver could not give its words, or no
    // unwritable file was chosen. The mark is then filled with nothing, leaving "Cannot save ...:"
    // and a line break as the text to match.
    const bool reasonUnknown = want.text.find(reasonMark) != std::string::npos &&
                               (!unwritable || unwritable->reason.empty());
    const Marks marks{{"{missing}", missing},
                      {"{report}", report},
                      {"{unwritable}", unwritable ? unwritable->path : ""},
                      {reasonMark, unwritable ? unwritable->reason : ""}};
    // Filled before the check for a missing box, so that its fault also shows real paths instead
    // of marks.
    const std::string text = Filled(want.text, marks);
    if (i >= boxes.size()) {
      faults.push_back(at + " never came: " + Quoted(text));
      continue;
    }
    const ShownBox& box = boxes[i];
    // Three cases: a prefix lets the box go on, an unknown reason requires it to go on by at least
    // one character, and otherwise the texts must be equal.
    const bool textMatches =
        want.textIsPrefix || reasonUnknown
            ? box.text.rfind(text, 0) == 0 && (!reasonUnknown || box.text.size() > text.size())
            : box.text == text;
    if (!textMatches) faults.push_back(at + " says " + Quoted(box.text) + ", not " + Quoted(text));
    if (box.caption != want.caption) {
      faults.push_back(at + " is captioned " + Quoted(box.caption) + ", not " +
                       Quoted(want.caption));
    }
    if (want.icon && box.icon != *want.icon) {
      faults.push_back(at + " has the " + IconName(box.icon) + ", not the " + IconName(*want.icon));
    }
  }

  if (expect.traffic) {
    const std::vector<TrafficLine> lines = driver.Traffic();
    // A different number of lines is one fault, and the lines both sides have are still compared,
    // which shows where they part.
    if (lines.size() != expect.traffic->size()) {
      faults.push_back("the traffic view holds " + std::to_string(lines.size()) + " lines, not " +
                       std::to_string(expect.traffic->size()));
    }
    for (std::size_t i = 0; i < std::min(lines.size(), expect.traffic->size()); ++i) {
      const ExpectedTrafficLine& want = (*expect.traffic)[i];
      const TrafficLine& line = lines[i];
      const std::string at = "traffic line " + std::to_string(i + 1);
      if (line.fault != want.fault) faults.push_back(at + " is marked " + Quoted(line.fault));
      if (!want.direction.empty() && line.direction != want.direction) {
        faults.push_back(at + " goes " + Quoted(line.direction));
      }
      if (line.hex != want.hex) faults.push_back(at + " holds " + Quoted(line.hex));
      // An empty expected start matches whatever the line says.
      if (line.words.rfind(want.wordsStart, 0) != 0) {
        faults.push_back(at + " says " + Quoted(line.words));
      }
    }
  }
  if (expect.trafficStatus) {
    const std::string status = driver.TrafficStatus();
    if (status != *expect.trafficStatus) {
      faults.push_back("the traffic view's status says " + Quoted(status));
    }
  }
  if (expect.messagesTheCameraGot) {
    const std::size_t got = driver.MessagesTheCameraGot();
    if (got != *expect.messagesTheCameraGot) {
      faults.push_back("the camera got " + std::to_string(got) + " messages, not " +
                       std::to_string(*expect.messagesTheCameraGot));
    }
  }
  if (expect.portOpen && driver.PortOpen() != *expect.portOpen) {
    faults.push_back(*expect.portOpen ? "the port is closed" : "the port is open");
  }

  const std::vector<ShownQuestion> questions = driver.Questions();
  // Questions are paired by position like the boxes, with one fault for each that is extra or
  // missing.
  for (std::size_t i = 0; i < std::max(questions.size(), expect.questions.size()); ++i) {
    const std::string at = "question " + std::to_string(i + 1);
    if (i >= expect.questions.size()) {
      faults.push_back(at + " was not expected: " + Quoted(questions[i].text));
      continue;
    }
    if (i >= questions.size()) {
      faults.push_back(at + " was never asked: " + Quoted(expect.questions[i].start));
      continue;
    }
    const ShownQuestion& asked = questions[i];
    // Empty when no step put a camera in place; the mark then simply vanishes from the expected
    // text.
    const std::string found = toFind ? toFind->found : "";
    const std::string start = Replaced(expect.questions[i].start, found, "{found}");
    const std::string end = Replaced(expect.questions[i].end, found, "{found}");
    if (!StartsWith(asked.text, start) || !EndsWith(asked.text, end)) {
      faults.push_back(at + " asks " + Quoted(asked.text) + ", not " + Quoted(start) + " ... " +
                       Quoted(end));
    }
    // A question's box carries the program's name, the question mark, and
    // Yes and No.
    if (!asked.boxSeen) continue;
    if (asked.caption != kProgramCaption) {
      faults.push_back(at + " is captioned " + Quoted(asked.caption));
    }
    if (!asked.questionIcon) faults.push_back(at + " lacks the question icon");
    if (!asked.yesAndNo) faults.push_back(at + " does not offer Yes and No");
  }
  for (const auto& [item, checked] : expect.menuChecked) {
    const std::optional<bool> shown = driver.MenuChecked(item);
    const std::string name = Quoted(std::string(panel::Action(item).caption));
    // No value means the item cannot be read as a checkable one, which is a fault even when the
    // scenario expects it unchecked.
    if (!shown) {
      faults.push_back("the menu's " + name + " is no checked item");
    } else if (*shown != checked) {
      faults.push_back("the menu's " + name + (checked ? " is unchecked" : " is checked"));
    }
  }
  if (expect.chainGot) {
    const std::vector<Message> got = driver.ChainGot();
    if (got != *expect.chainGot) {
      faults.push_back("the chain got " + Hex(got) + ", not " + Hex(*expect.chainGot));
    }
  }
  if (expect.foundCameraUsed) {
    // Without the step that puts the camera there is nothing to compare with, so this is reported
    // as a fault of its own.
    if (!toFind) {
      faults.push_back("no camera was put where Find Camera looks");
    } else {
      const std::string shown = driver.Text(toFind->box);
      if (shown != toFind->shown) {
        faults.push_back("control " + std::to_string(toFind->box) + " shows " + Quoted(shown) +
                         ", not the camera found: " + Quoted(toFind->shown));
      }
      // A driver that cannot list the search's steps gives no value and the check is skipped.
      // Otherwise the expected step may stand anywhere among those named.
      if (const std::optional<std::vector<std::string>> steps = driver.SearchSteps()) {
        if (std::find(steps->begin(), steps->end(), toFind->step) == steps->end()) {
          std::string listed;
          for (const std::string& named : *steps) listed += (listed.empty() ? "" : " | ") + named;
          faults.push_back("the search never said " + Quoted(toFind->step) + ", only " +
                           Quoted(listed));
        }
      }
    }
    // Looked at after all the steps, when the search is over and its box should have closed.
    if (driver.SearchProgressUp()) faults.push_back("the search's progress box still stands");
  }
  if (!expect.reportParts.empty()) {
    // Every line ends as the system ends one; read with "\n" for that end.
    const std::string lineEnd = driver.LineEnd();
    const std::string raw = driver.ReportText();
    std::string text;
    bool endsOtherwise = false;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      // With "\r\n" as the line end, "a\r\nb" becomes "a\nb": the match adds one '\n', and the
      // index moves on by one less than the end's length since the loop adds the last step. The
      // driver's line end must not be empty, or the index would never advance.
      if (raw.compare(i, lineEnd.size(), lineEnd) == 0) {
        text += '\n';
        i += lineEnd.size() - 1;
      } else {
        // A '\r' or '\n' that is not part of the system's line end is noted here but still copied,
        // so the parts below are looked for in the text as it is.
        endsOtherwise |= raw[i] == '\r' || raw[i] == '\n';
        text += raw[i];
      }
    }
    if (endsOtherwise) faults.push_back("the report ends a line otherwise than the system does");
    // Taken from the window as it stands now, so the report must agree with the panel's own port
    // and file boxes. A network camera has no line speed, hence the words in place of a rate.
    const Marks marks{
        {"{port}", driver.Text(panel::kPortBox)},
        {"{file}", driver.Text(panel::kFileNameBox)},
        {"{system}", driver.SystemName()},
        {"{speed}", driver.CameraOnTheNetwork() ? "none (a network camera)" : "9600 baud"}};
    for (const std::string& part : expect.reportParts) {
      const std::string filled = Filled(part, marks);
      // The fault carries the whole report, since a missing part alone would not show what was
      // written instead.
      if (text.find(filled) == std::string::npos) {
        faults.push_back("the report lacks " + Quoted(filled) + ": " + Quoted(text));
      }
    }
  }
  // Having no earlier text counts as a fault too, so the expectation cannot pass in a scenario
  // that never chose the unwritable file.
  if (expect.reportKept && (!reportBefore || driver.ReportText() != *reportBefore)) {
    faults.push_back("the report was not kept as it was");
  }
  // Read for every scenario, as the joined text fills the {places} mark in both the menu texts and
  // the last traffic line below.
  const std::vector<std::string> placeList = driver.SharePlaces();
  std::string places;
  for (const std::string& place : placeList) places += (places.empty() ? "" : ", ") + place;
  // With a start given, sharing must listen in at least one place and each place must begin that
  // way. Without one, a scenario that checks menu texts must find no place left.
  if (expect.sharePlacesStart) {
    if (placeList.empty()) faults.push_back("sharing listens nowhere");
    for (const std::string& place : placeList) {
      if (!StartsWith(place, *expect.sharePlacesStart)) {
        faults.push_back("sharing listens on " + Quoted(place));
      }
    }
  } else if (!expect.menuTexts.empty() && !placeList.empty()) {
    faults.push_back("sharing still listens on " + Quoted(places));
  }
  for (const ExpectedMenuText& want : expect.menuTexts) {
    const std::optional<std::pair<std::string, bool>> shown = driver.MenuText(want.item);
    const std::string name =
        "the menu item of command " + std::to_string(panel::CommandOf(want.item));
    // The scenario wants the item gone, so finding it is the only possible fault and the text
    // checks are passed over.
    if (!want.text) {
      if (shown) faults.push_back(name + " stands on the menu: " + Quoted(shown->first));
      continue;
    }
    const std::string text = Filled(*want.text, {{"{places}", places}});
    if (!shown) {
      faults.push_back(name + " is off the menu, not " + Quoted(text));
      continue;
    }
    if (shown->first != text) {
      faults.push_back(name + " says " + Quoted(shown->first) + ", not " + Quoted(text));
    }
    // The second value is whether the item can be chosen, checked even when its text was wrong.
    if (shown->second != want.enabled) {
      faults.push_back(name + (want.enabled ? " is greyed" : " can be chosen"));
    }
  }
  if (expect.lastTrafficWords) {
    const std::vector<TrafficLine> lines = driver.Traffic();
    const std::string words =
        Filled(*expect.lastTrafficWords, {{"{report}", report}, {"{places}", places}});
    // The whole line must match here, unlike the starts compared for the traffic list. The test
    // for an empty view comes first because back() needs at least one line.
    if (lines.empty() || lines.back().words != words) {
      faults.push_back("the traffic view's last line says " +
                       Quoted(lines.empty() ? "" : lines.back().words) + ", not " + Quoted(words));
    }
  }
  if (expect.saveChooser) {
    const ShownChooser chooser = driver.SaveChooser();
    if (!chooser.found) {
      faults.push_back("no save chooser came up");
    } else {
      if (chooser.title != expect.saveChooser->title) {
        faults.push_back("the save chooser is titled " + Quoted(chooser.title) + ", not " +
                         Quoted(expect.saveChooser->title));
      }
      // The driver decides whether the folder is the operator's, as the path itself depends on the
      // system and the test's set-up.
      if (!driver.IsOperatorsFolder(chooser.folder)) {
        faults.push_back("the save chooser starts in " + Quoted(chooser.folder) +
                         ", not in the operator's folder");
      }
      if (chooser.name != expect.saveChooser->name) {
        faults.push_back("the save chooser offers " + Quoted(chooser.name) + ", not " +
                         Quoted(expect.saveChooser->name));
      }
    }
    // Every file found counts as left by the save, so the folder has to be empty when the scenario
    // starts. A driver that cannot list it gives no value, and nothing is checked.
    if (const std::optional<std::vector<std::string>> files = driver.FilesInOperatorsFolder()) {
      for (const std::string& file : *files) {
        faults.push_back("cancelled, the save left " + Quoted(file) + " in the operator's folder");
      }
    }
  }
  return faults;
}

// Compares only how the run ended, and gives an empty list when it ended as expected. A run still
// open where Cancel was due reads "the run goes on, not as the scenario says: ended as Cancel".
std::vector<std::string> CheckEnd(const WindowScenario& scenario, RunEnd seen) {
  if (seen == scenario.expect.end) return {};
  auto said = [](RunEnd end) {
    return end == RunEnd::Open ? "goes on" : end == RunEnd::Ok ? "ended as OK" : "ended as Cancel";
  };
  return {std::string("the run ") + said(seen) +
          ", not as the scenario says: " + said(scenario.expect.end)};
}

}  // namespace pelmar::testing
