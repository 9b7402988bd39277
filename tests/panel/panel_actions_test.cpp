#include "panel/panel_actions.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "panel/memory_view.h"
#include "panel/share_camera.h"
#include "panel/station.h"
#include "tools/cli_script.h"

namespace pelmar::panel {
namespace {

// Every menu, key and scripted word is drawn from the table: two rows that
// share a caption, a key, a command or a word would make one of them
// unreachable, or reach the wrong one.
TEST(PanelActions, RowsAreOneEachAndInTheirPlaces) {
  std::set<std::string_view> names, captions, keys, words;
  std::set<int> commands;
  for (const PanelAction& action : PanelActions()) {
    SCOPED_TRACE(std::string(action.name));
    EXPECT_EQ(&Action(action.id), &action);
    EXPECT_TRUE(names.insert(action.name).second);
    // An item has a caption or a text that follows the state, never both.
    EXPECT_NE(action.caption.empty(), action.text == nullptr);
    if (!action.caption.empty()) {
      EXPECT_TRUE(captions.insert(action.caption).second);
    }
    for (std::string_view key : {action.shortcut, action.shortcutWithoutSystemMenu}) {
      if (!key.empty()) {
        EXPECT_TRUE(keys.insert(key).second) << key;
      }
    }
    // Windows keeps the commands' low four bits and those from 0xF000 up.
    EXPECT_GT(action.command, 0);
    EXPECT_LT(action.command, 0xF000);
    EXPECT_EQ(action.command % 16, 0);
    EXPECT_TRUE(commands.insert(action.command).second);
    EXPECT_EQ(ActionByCommand(action.command | 0xF), &action);
    // An action with a panel call has nothing of a window's to do besides.
    EXPECT_LE((action.panelCall != nullptr) + (action.activate != nullptr) +
                  (action.setChecked != nullptr),
              1);
    EXPECT_EQ(action.setChecked != nullptr, action.checked != nullptr);
    EXPECT_EQ(action.command, CommandOf(action.id));
    EXPECT_LE(action.operands.size(), 2u);
    if (action.word.empty()) {
      EXPECT_TRUE(action.usage.empty());
      EXPECT_TRUE(action.operands.empty());
      continue;
    }
    EXPECT_TRUE(words.insert(action.word).second);
    EXPECT_EQ(ActionByWord(action.word), &action);
    EXPECT_TRUE(action.usage.starts_with("  " + std::string(action.word) + " "));
    EXPECT_TRUE(action.usage.ends_with('\n'));
    EXPECT_FALSE(action.usageAfter.empty());
  }
  EXPECT_EQ(ActionByCommand(0), nullptr);
  EXPECT_EQ(ActionByWord(""), nullptr);
  EXPECT_EQ(ActionByWord("open"), nullptr);
}

// What pelmar-cli reads and prints for each row with a word comes from the
// row: the word with its operands parses as the row's action, a required
// operand left out is named, and the row's lines stand in the usage once.
TEST(PanelActions, EveryWordParsesAndIsInTheUsage) {
  for (const PanelAction& action : PanelActions()) {
    if (action.word.empty()) continue;
    SCOPED_TRACE(std::string(action.word));
    std::vector<std::string> args{std::string(action.word)};
    for (const ActionOperand& operand : action.operands) args.emplace_back(operand.name);
    args.emplace_back("show");
    std::string error;
    const auto parsed = tools::ParseCliActions(args, error);
    ASSERT_TRUE(parsed) << error;
    ASSERT_EQ(parsed->size(), 2u);
    EXPECT_EQ((*parsed)[0].kind, tools::CliAction::Kind::Action);
    EXPECT_EQ((*parsed)[0].action, action.id);
    if (!action.operands.empty()) {
      EXPECT_EQ((*parsed)[0].text, action.operands[0].name);
    }
    if (action.operands.size() > 1) {
      EXPECT_EQ((*parsed)[0].more, action.operands[1].name);
    }
    EXPECT_EQ((*parsed)[1].kind, tools::CliAction::Kind::Show);

    // Optional operands stop at the next word, which stays a word.
    std::vector<std::string> required{std::string(action.word)};
    std::string needs = std::string(action.word) + " needs a ";
    for (const ActionOperand& operand : action.operands) {
      if (!operand.required) continue;
      if (required.size() > 1) needs += " and a ";
      needs += operand.name;
      required.emplace_back(operand.name);
    }
    required.emplace_back("show");
    const auto shortest = tools::ParseCliActions(required, error);
    ASSERT_TRUE(shortest) << error;
    EXPECT_EQ(shortest->size(), 2u);
    if (required.size() > 2) {
      const std::vector<std::string> bare{std::string(action.word), "show"};
      EXPECT_FALSE(tools::ParseCliActions(bare, error));
      EXPECT_EQ(error, needs);
    }

    const std::string& usage = tools::kCliUsage;
    const std::size_t at = usage.find(action.usage);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(usage.find(action.usage, at + 1), std::string::npos);
    EXPECT_TRUE(at == 0 || usage[at - 1] == '\n');
  }
}

// A window that records what the rows ask of it.
class RecordingWindow final : public ActionWindow, private Host {
 public:
  RecordingWindow() { station_.StartUp(); }
  Station& station() override { return station_; }
  ShareCamera& share() override { return share_; }
  void RunOperatorAction(bool busy, const std::function<void()>& call) override {
    calls.push_back(busy ? "run busy" : "run");
    RunPanelAction(station_, call);
  }
  void ShowTraffic() override { calls.emplace_back("traffic"); }
  void FindCamera() override { calls.emplace_back("find"); }
  bool SaveCameraReport() override {
    calls.emplace_back("report");
    return false;
  }
  void ShowAbout() override { calls.emplace_back("about"); }

  std::vector<std::string> calls;
  MemoryView view;

 private:
  // Nothing here is waited for: the rows' calls run to their end.
  void Watch(HostClient&, const Watched&) override {}
  void WakeAt(HostClient&, std::optional<Clock::time_point>) override {}
  void HearHeldInput(HostClient&, bool) override {}
  void HearDeviceChanges(HostClient&, bool) override {}
  void Forget(HostClient&) override {}

  Station station_{view};
  ShareCamera share_{station_, *this};
};

// Choosing each item reaches what it names, and no more: a chain action
// runs as an operator action under the wait cursor and meets the closed
// port's box; the share's item runs as one without it.
TEST(PanelActions, EachItemReachesWhatItNames) {
  struct Case {
    ActionId id;
    std::vector<std::string> calls;
    int boxes;
  };
  const Case cases[] = {
      {ActionId::Traffic, {"traffic"}, 0},       {ActionId::FastReplies, {}, 0},
      {ActionId::FindCamera, {"find"}, 0},       {ActionId::CameraReport, {"report"}, 0},
      {ActionId::SetAddresses, {"run busy"}, 1}, {ActionId::ClearInterfaces, {"run busy"}, 1},
      {ActionId::ShareCamera, {"run"}, 1},       {ActionId::SharingOn, {}, 0},
      {ActionId::About, {"about"}, 0},
  };
  ASSERT_EQ(std::size(cases), PanelActions().size());
  for (const Case& c : cases) {
    const PanelAction& action = Action(c.id);
    SCOPED_TRACE(std::string(action.name));
    RecordingWindow window;
    const int before = window.view.messageCount;
    EXPECT_EQ(Activatable(action), c.id != ActionId::SharingOn);
    Activate(action, window);
    EXPECT_EQ(window.calls, c.calls);
    EXPECT_EQ(window.view.messageCount - before, c.boxes) << window.view.lastMessage;
    // Nothing shares, so nothing is checked but the fast replies just
    // chosen, and the place it shares on is no item.
    EXPECT_EQ(Checked(action, window), c.id == ActionId::FastReplies);
    EXPECT_EQ(window.station().panel.fastReplies(), c.id == ActionId::FastReplies);
    EXPECT_EQ(Shown(action, window), c.id != ActionId::SharingOn);
    EXPECT_EQ(Enabled(action, window), c.id != ActionId::SharingOn);
  }
}

TEST(PanelActions, MenuTextsAreTheCaptionsWithTheirKeys) {
  RecordingWindow window;
  std::vector<std::string> texts;
  for (const PanelAction& action : PanelActions()) {
    if (Shown(action, window)) texts.push_back(MenuText(action, window));
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"&Traffic...\tCtrl+T", "Fast Replies",
                                             "&Find Camera...", "Save Camera &Report...",
                                             "&Set Camera Addresses", "&Clear Camera Interfaces",
                                             "Share Camera on the &Network", "&About Pelmar..."}));
  // Fast Replies, chosen again, goes off; chosen as a toggled item, it takes
  // the state the toolkit says.
  Activate(Action(ActionId::FastReplies), window);
  Activate(Action(ActionId::FastReplies), window);
  EXPECT_FALSE(window.station().panel.fastReplies());
  ChooseChecked(Action(ActionId::FastReplies), window, true);
  ChooseChecked(Action(ActionId::FastReplies), window, true);
  EXPECT_TRUE(window.station().panel.fastReplies());
}

}  // namespace
}  // namespace pelmar::panel
