#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace pelmar::panel {

class ShareCamera;
class Station;

// Pelmar's actions beyond the template's own controls, in the order the
// windows' menus list them.
enum class ActionId {
  Traffic,
  FastReplies,
  FindCamera,
  CameraReport,
  SetAddresses,
  ClearInterfaces,
  ShareCamera,
  SharingOn,
  About,
};

// The system menu's command of each action (a multiple of 16 below 0xF000,
// as Windows asks of a program's own), the same number on every window.
constexpr int CommandOf(ActionId id) {
  switch (id) {
    case ActionId::About:
      return 16;
    case ActionId::Traffic:
      return 32;
    case ActionId::SetAddresses:
      return 48;
    case ActionId::ClearInterfaces:
      return 64;
    case ActionId::FastReplies:
      return 80;
    case ActionId::FindCamera:
      return 96;
    case ActionId::CameraReport:
      return 112;
    case ActionId::ShareCamera:
      return 128;
    case ActionId::SharingOn:
      return 144;
  }
  return 0;
}

// What a window does for an action where the doing is truly its own: a
// progress box, a file chooser, the traffic window, the About box. Each
// window implements it once; the table's rows call nothing else.
class ActionWindow {
 public:
  virtual Station& station() = 0;
  virtual ShareCamera& share() = 0;
  // Runs a panel call as the window runs every operator action: through
  // RunPanelAction, under the wait cursor when `busy`, sharing following the
  // line and the traffic view catching up afterwards.
  virtual void RunOperatorAction(bool busy, const std::function<void()>& call) = 0;
  virtual void ShowTraffic() = 0;
  virtual void FindCamera() = 0;
  virtual bool SaveCameraReport() = 0;
  virtual void ShowAbout() = 0;

 protected:
  ~ActionWindow() = default;
};

// One operand of a scripted panel's word: its name in the usage and in the
// parser's complaint ("find needs a PORT"). The first is the action's text,
// the second its `more`.
struct ActionOperand {
  std::string_view name;
  bool required = true;
};

// One action: everything a menu, a key and the scripted panel need to offer
// it. A new action is a row here, plus what is truly its own in each window
// (through ActionWindow) and in the scripted panel's runner.
struct PanelAction {
  ActionId id{};
  // Tells the row apart where a window names its items (the Qt window's
  // object names).
  std::string_view name{};
  // The menu item's text, mnemonic included; empty for an item whose text
  // follows the panel's state (`text`).
  std::string_view caption{};
  // The key drawn beside the caption, after a tab, which every window takes.
  std::string_view shortcut{};
  // A key only a window whose system menu the window manager owns takes
  // (the Qt window): there the menu cannot be reached from the title bar.
  // Not drawn beside the caption.
  std::string_view shortcutWithoutSystemMenu{};
  // CommandOf(id).
  int command = 0;
  // Stands apart from the items before it: a separator before it on the
  // Windows menus. The Qt context menu has never drawn one.
  bool apart = false;
  // Checked while this says so; null: not a checked item.
  bool (*checked)(ActionWindow& window) = nullptr;
  // Greyed when this says no; null: always enabled.
  bool (*enabled)(ActionWindow& window) = nullptr;
  // The text of an item that follows the panel's state; the item is left
  // out while it is empty. Null: the caption.
  std::string (*text)(ActionWindow& window) = nullptr;
  // A plain panel call, the same in every front end: run as an operator
  // action (under the wait cursor when `busy`); true when it came back as
  // asked. Null when the action needs what only a front end has (`activate`).
  bool (*panelCall)(Station& station) = nullptr;
  bool busy = false;
  // What a window does for the action when it needs more than the panel
  // call; null with neither: the item does nothing when chosen.
  void (*activate)(ActionWindow& window) = nullptr;
  // What a checked item does when the operator chooses it `on` or off.
  void (*setChecked)(ActionWindow& window, bool on) = nullptr;
  // The scripted panel's word; empty when the scripted panel has none.
  std::string_view word{};
  std::span<const ActionOperand> operands{};
  // The word's lines in pelmar-cli's usage, each ending in a line end.
  std::string_view usage{};
  // The scripted panel's word after whose usage lines this row's stand.
  std::string_view usageAfter{};
};

// Every row, in menu order.
std::span<const PanelAction> PanelActions();
// The row of an action.
const PanelAction& Action(ActionId id);
// The row whose system menu command `command` is (its low four bits are the
// system's and ignored); none: null.
const PanelAction* ActionByCommand(int command);
// The row whose scripted panel's word `word` is; none: null.
const PanelAction* ActionByWord(std::string_view word);

// The menu item's text: the state's text or the caption, with the shortcut
// after a tab when there is one.
std::string MenuText(const PanelAction& action, ActionWindow& window);
// Whether the item stands on the menu now.
bool Shown(const PanelAction& action, ActionWindow& window);
bool Checked(const PanelAction& action, ActionWindow& window);
bool Enabled(const PanelAction& action, ActionWindow& window);
// Whether choosing the item does something.
bool Activatable(const PanelAction& action);
// What choosing the item does in a window; a checked item goes to the
// other state.
void Activate(const PanelAction& action, ActionWindow& window);
// What choosing a checked item does when the toolkit says which state the
// operator chose (a toggled menu action).
void ChooseChecked(const PanelAction& action, ActionWindow& window, bool on);

}  // namespace pelmar::panel
