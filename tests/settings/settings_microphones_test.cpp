/*
 * Checks that the microphone pop-up and the rule note follow what the menu's hooks report, without
 * a settings window. The hooks read plain members, so a test changes those, refreshes and looks at
 * the views. The tests put the views into the registry by hand, and until then a refresh has
 * nothing to fill.
 */
#include "settings/settings_microphones.h"

#include <gtest/gtest.h>

#include "settings/settings_dispatcher.h"
#include "ui_kit/pill_chip.h"

namespace tavrin {
namespace {

class SettingsMicrophonesTest : public ::testing::Test {
 protected:
  SettingsMicrophonesTest() : menu(hooks()), microphones(menu, registry, [this] { ++syncs; }) {}
  MicrophoneMenu::Hooks hooks() {
    MicrophoneMenu::Hooks h;
    h.available = [this] { return available; };
    h.chosenUID = [this] { return chosen; };
    h.chosenName = [] { return std::string("Desk Mic"); };
    h.builtInOverBluetoothInEffect = [this](const std::optional<std::vector<InputDevice>>&,
                                            std::optional<std::uint32_t>) { return ruleInEffect; };
    return h;
  }
  std::vector<std::pair<std::string, std::string>> items() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (std::size_t k = 0; k < popup->numberOfItems(); ++k) {
      // The question mark marks an item that has no value, to tell it from System default, whose
      // value is an empty string.
      out.push_back({popup->itemAt(k)->title(), SettingsDispatcher::itemValue(*popup->itemAt(k)).value_or("?")});
    }
    return out;
  }

  std::vector<MicrophoneChoice> available = {{3, "BuiltIn", "MacBook Microphone"}, {9, "USB", "Desk Mic"}};
  std::string chosen;
  bool ruleInEffect = false;
  int syncs = 0;
  // Members are initialised in declaration order, so registry and menu must stay above
  // microphones, which is constructed from both.
  SettingsRegistry registry;
  MicrophoneMenu menu;
  SettingsMicrophones microphones;
  std::shared_ptr<SettingsPopUp> popup = std::make_shared<SettingsPopUp>();
};

TEST_F(SettingsMicrophonesTest, BeforeTheWindowIsBuiltNothingHappens) {
  microphones.refreshMicrophones();
  EXPECT_FALSE(microphones.syncMicrophoneRuleNote());
  EXPECT_EQ(syncs, 0);
}

TEST_F(SettingsMicrophonesTest, ThePopUpKeepsAnUnpluggedChoiceUntilItReturns) {
  registry.addPopup("microphone", popup);
  popup->addItem("stale");
  chosen = "USB";
  microphones.refreshMicrophones();
  EXPECT_EQ(items(), (std::vector<std::pair<std::string, std::string>>{
                         {"System default", ""}, {"MacBook Microphone", "BuiltIn"}, {"Desk Mic", "USB"}}));
  // With the device gone, its item keeps the value USB and gains a suffix, so the user's choice is
  // not lost.
  available.pop_back();
  microphones.refreshMicrophones();
  EXPECT_EQ(items().back(), (std::pair<std::string, std::string>{"Desk Mic (not connected)", "USB"}));
  available.push_back({9, "USB", "Desk Mic"});
  microphones.refreshMicrophones();
  EXPECT_EQ(items().size(), 3u);
  // Each of the three refreshes asks for one sync.
  EXPECT_EQ(syncs, 3);
}

TEST_F(SettingsMicrophonesTest, TheRuleNoteContainerFollowsTheRule) {
  auto container = std::make_shared<platform::View>();
  auto note = platform::TextField::labelWithString(MicrophoneMenu::ruleNote);
  container->addSubview(note);
  registry.setLabel(SettingsLabel::microphoneRule, note);
  // Going back to true shows that hiding can be undone. The note's container is hidden, not the
  // note itself.
  for (const bool rule : {true, false, true}) {
    ruleInEffect = rule;
    EXPECT_EQ(microphones.syncMicrophoneRuleNote(), rule);
    EXPECT_EQ(container->isHidden(), !rule);
    EXPECT_FALSE(note->isHidden());
  }
}

}  // namespace
}  // namespace tavrin
