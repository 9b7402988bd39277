/*
 * Keeps one constant table of actions from which menus, keys and the scripted panel's words are
 * all served. A caller finds a row by id, by system menu command or by word, asks the small
 * helpers how its item looks now, and passes it to Activate or ChooseChecked. Those run a plain
 * panel call through the window's operator action, or hand over to the row's own function. A null
 * function pointer in a row means the default, so the helpers test for it before calling. The
 * table itself never changes; what varies is read from the window on each call.
 */
#include "panel/panel_actions.h"

#include <algorithm>
#include <array>

#include "panel/share_camera.h"
#include "panel/station.h"

namespace pelmar::panel {
namespace {

constexpr std::array<ActionOperand, 1> kPort{{{"PORT"}}};
// Operands are required unless their second field says otherwise, so FILE must be given and PORT
// may be left out.
constexpr std::array<ActionOperand, 2> kFileAndPort{{{"FILE"}, {"PORT", false}}};
constexpr std::array<ActionOperand, 2> kPortAndSpeed{{{"PORT"}, {"SPEED"}}};

constexpr std::string_view kSetAddressesUsage =
    "  address-set         Set Camera Addresses: the cameras of a daisy chain take\n"
    "                      addresses 1 to N in cabling order; prints how many answered\n";
constexpr std::string_view kClearInterfacesUsage =
    "  if-clear            Clear Camera Interfaces: every camera of the chain empties\n"
    "                      its command buffers; prints whether the chain answered\n";
constexpr std::string_view kFindCameraUsage =
    "  find PORT           Find Camera: try PORT at 9600, 19200, 38400, 115200, 4800\n"
    "                      and 2400 baud, then ask addresses 1 to 7 what they are;\n"
    "                      prints address, vendor, model, ROM version and sockets\n"
    "                      (hexadecimal, tab-separated) for each camera, then where\n"
    "                      they answered. A host alone, or udp:HOST, udp-raw:HOST,\n"
    "                      tcp:HOST without a port, tries udp: on 52381, udp-raw:\n"
    "                      on 1259 and tcp: on 5678. Sends nothing that moves or\n"
    "                      sets up a camera; the port is left as it was\n";
constexpr std::string_view kCameraReportUsage =
    "  report FILE [PORT]  Save Camera Report: write FILE whole, or leave it as it\n"
    "                      was and say why: Pelmar's version and system, the port\n"
    "                      (what the system says it is), the line settings, the\n"
    "                      latest Find Camera, the loaded command file with what\n"
    "                      check says of it, and the newest 200 traffic records\n"
    "                      in words. With PORT, runs Find Camera on PORT first\n"
    "                      (printing nothing of it) and describes PORT; without,\n"
    "                      reports the panel as the actions before have left it\n";
// The literals join into one string at compile time, which lets the preprocessor pick the middle
// lines for each system. Both branches must end at the same point of the sentence, before
// "header;", or the text after them no longer follows on.
constexpr std::string_view kShareCameraUsage =
    "  share PORT SPEED    Share Camera on the Network: open PORT, a serial port, at\n"
    "                      SPEED, and pass every command and inquiry that VISCA over\n"
    "                      IP controllers send to the camera, one at a time, each\n"
    "                      reply back to the controller that asked; serves until\n"
#ifdef _WIN32
    // A Windows console stops a program by keys and by its closing; Wine and
    // other systems deliver them as SIGINT and SIGTERM.
    "                      Ctrl+C, Ctrl+Break or the console's closing (SIGINT or\n"
    "                      SIGTERM). Listens on UDP 52381 (the 8-byte\n"
#else
    "                      SIGINT or SIGTERM. Listens on UDP 52381 (the 8-byte\n"
#endif
    "                      header; --share-udp PORT for another), and on raw UDP and\n"
    "                      TCP with --share-udp-raw PORT and --share-tcp PORT (0:\n"
    "                      any free port; each is printed). On the loopback unless\n"
    "                      --share-listen names an address of this machine (0.0.0.0\n"
    "                      or :: for all); beyond the loopback only controllers that\n"
    "                      --share-allow names (an address or a prefix such as\n"
    "                      192.168.1.0/24, repeatable) are served\n";

// A null `enabled` means always enabled, so an item that stays grey needs a function that says no.
bool NeverEnabled(ActionWindow&) {
  return false;
}

// Rows stand in the order of ActionId, because Action() indexes by the id's value. The lambdas
// capture nothing at this level, which is what lets them convert to the plain function pointers a
// row holds. Fields left out keep the defaults PanelAction gives them, and those present must
// follow its declaration order.
constexpr std::array<PanelAction, 9> kActions{{
    {.id = ActionId::Traffic,
     .name = "traffic",
     .caption = "&Traffic...",
     // Ctrl with a letter is free: the dialog's own keys are Alt mnemonics,
     // Enter, Escape and Tab.
     .shortcut = "Ctrl+T",
     .command = CommandOf(ActionId::Traffic),
     .activate = [](ActionWindow& window) { window.ShowTraffic(); }},
    {.id = ActionId::FastReplies,
     .name = "fastReplies",
     .caption = "Fast Replies",
     .command = CommandOf(ActionId::FastReplies),
     .checked = [](ActionWindow& window) { return window.station().panel.fastReplies(); },
     // A setting, not an exchange: nothing to run inside the action boundary.
     .setChecked = [](ActionWindow& window,
                      bool on) { window.station().panel.SetFastReplies(on); }},
    {.id = ActionId::FindCamera,
     .name = "findCamera",
     .caption = "&Find Camera...",
     .command = CommandOf(ActionId::FindCamera),
     .activate = [](ActionWindow& window) { window.FindCamera(); },
     .word = "find",
     .operands = kPort,
     .usage = kFindCameraUsage,
     .usageAfter = "if-clear"},
    {.id = ActionId::CameraReport,
     .name = "cameraReport",
     .caption = "Save Camera &Report...",
     .command = CommandOf(ActionId::CameraReport),
     .activate = [](ActionWindow& window) { window.SaveCameraReport(); },
     .word = "report",
     .operands = kFileAndPort,
     .usage = kCameraReportUsage,
     .usageAfter = "wait-port"},
    // A daisy chain's cameras answer their addresses only once they are set.
    {.id = ActionId::SetAddresses,
     .name = "setCameraAddresses",
     .caption = "&Set Camera Addresses",
     .command = CommandOf(ActionId::SetAddresses),
     .panelCall = [](Station& station) { return station.chain.OnSetCameraAddresses(); },
     .busy = true,
     .word = "address-set",
     .usage = kSetAddressesUsage,
     .usageAfter = "check"},
    {.id = ActionId::ClearInterfaces,
     .name = "clearCameraInterfaces",
     .caption = "&Clear Camera Interfaces",
     .command = CommandOf(ActionId::ClearInterfaces),
     .panelCall = [](Station& station) { return station.chain.OnClearCameraInterfaces(); },
     .busy = true,
     .word = "if-clear",
     .usage = kClearInterfacesUsage,
     .usageAfter = "address-set"},
    {.id = ActionId::ShareCamera,
     .name = "shareCamera",
     .caption = "Share Camera on the &Network",
     .command = CommandOf(ActionId::ShareCamera),
     .checked = [](ActionWindow& window) { return window.share().checked(); },
     .setChecked =
         [](ActionWindow& window, bool on) {
           // Sharing runs as an operator action, without the wait cursor, unlike the Fast Replies
           // switch, which only changes a setting. The inner lambda holds `window` and `on` by
           // reference, so it is good only until this call returns.
           window.RunOperatorAction(false, [&] { window.share().OnShareCamera(on); });
         },
     .word = "share",
     .operands = kPortAndSpeed,
     .usage = kShareCameraUsage,
     .usageAfter = "ports"},
    // Where controllers reach the shared camera, greyed beneath its item
    // while it shares.
    {.id = ActionId::SharingOn,
     .name = "sharingOn",
     .command = CommandOf(ActionId::SharingOn),
     .enabled = NeverEnabled,
     .text = [](ActionWindow& window) { return window.share().ListeningText(); }},
    {.id = ActionId::About,
     .name = "about",
     .caption = "&About Pelmar...",
     .shortcutWithoutSystemMenu = "Alt+A",
     .command = CommandOf(ActionId::About),
     .apart = true,
     .activate = [](ActionWindow& window) { window.ShowAbout(); }},
}};

// Action() finds a row by its place.
constexpr bool RowsInIdOrder() {
  // Swapping the rows of SetAddresses (4) and ClearInterfaces (5), for example, makes i = 4 meet
  // id 5, and the build stops at the assertion below. A new action therefore needs its enumerator
  // and its row at the same place.
  for (std::size_t i = 0; i < kActions.size(); ++i) {
    if (static_cast<std::size_t>(kActions[i].id) != i) return false;
  }
  return true;
}
static_assert(RowsInIdOrder());

}  // namespace

std::span<const PanelAction> PanelActions() {
  return kActions;
}

const PanelAction& Action(ActionId id) {
  // There is no range check: the id must be one of the enumerators, whose values run from 0 to 8
  // like the rows.
  return kActions[static_cast<std::size_t>(id)];
}

const PanelAction* ActionByCommand(int command) {
  const auto row = std::find_if(kActions.begin(), kActions.end(), [&](const PanelAction& action) {
    // Masking clears the low four bits: 99 (0x63) becomes 96 (0x60) and finds Find Camera. A
    // command below 16 becomes 0, which no row has, since the smallest is 16.
    return action.command == (command & 0xFFF0);
  });
  // The pointer leads into the constant table, so it stays valid for the whole run and the caller
  // must not free it.
  return row == kActions.end() ? nullptr : &*row;
}

const PanelAction* ActionByWord(std::string_view word) {
  // Rows without a scripted word hold an empty one, so an empty search would otherwise find the
  // first of them, Traffic.
  if (word.empty()) return nullptr;
  const auto row = std::find_if(kActions.begin(), kActions.end(),
                                [&](const PanelAction& action) { return action.word == word; });
  return row == kActions.end() ? nullptr : &*row;
}

std::string MenuText(const PanelAction& action, ActionWindow& window) {
  // The state's text wins over the caption when a row has both ways to give one. Traffic has only
  // a caption and comes out as "&Traffic...", a tab and "Ctrl+T"; About's Alt+A sits in another
  // field and is not added.
  std::string text = action.text ? action.text(window) : std::string(action.caption);
  if (!action.shortcut.empty()) text.append("\t").append(action.shortcut);
  return text;
}

bool Shown(const PanelAction& action, ActionWindow& window) {
  // Items with a fixed caption are shown at all times; one with a text function disappears while
  // that function returns nothing.
  return !action.text || !action.text(window).empty();
}

bool Checked(const PanelAction& action, ActionWindow& window) {
  // The defaults are opposite for the two states: without a function an item counts as not checked
  // here, but as enabled in Enabled().
  return action.checked && action.checked(window);
}

bool Enabled(const PanelAction& action, ActionWindow& window) {
  return !action.enabled || action.enabled(window);
}

bool Activatable(const PanelAction& action) {
  // SharingOn has none of the three, so choosing it does nothing; it only displays text.
  return action.panelCall || action.activate || action.setChecked;
}

void Activate(const PanelAction& action, ActionWindow& window) {
  // The order decides when a row fills more than one: the panel call goes first, then the switch,
  // then the window's own function. The panel call's true or false is dropped here, so a caller
  // that needs the result has to call it directly.
  if (action.panelCall) {
    window.RunOperatorAction(action.busy, [&] { action.panelCall(window.station()); });
  } else if (action.setChecked) {
    // The new state is the opposite of what the row reports at this moment, so this suits a window
    // that has not recorded the operator's choice itself.
    action.setChecked(window, !Checked(action, window));
  } else if (action.activate) {
    action.activate(window);
  }
}

void ChooseChecked(const PanelAction& action, ActionWindow& window, bool on) {
  if (action.setChecked) {
    // The toolkit's state is passed on as it is. Going through Activate would work it out again
    // from the present state and could turn the choice round.
    action.setChecked(window, on);
  } else {
    // A row that cannot be switched ignores `on` and does what a plain choice of it does.
    Activate(action, window);
  }
}

}  // namespace pelmar::panel
