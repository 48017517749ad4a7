// The recording limit on the application's own road: the number Settings
// shows (the model line and the limit pop-up), the take's "recording start"
// limit_s, its "up to" hint and the limit the take's tick applies are one
// number, for a development checkout (takes sent whole, limited by the speech
// profile) and for the long-dictation configuration. The launch record's
// recording_limit_s is the long-dictation preset in force (30 seconds where
// long dictation is unsupported), whatever the profile allows a take.
#include <gtest/gtest.h>

#include "controller/take_fixture.h"
#include "platform/ui/popup_button.h"
#include "platform/ui/text_field.h"
#include "settings/settings_window.h"

namespace tavrin::testing {
namespace {

struct LimitCase {
  const char* name;
  bool longSupported;
  const char* asrProfile;               // stored speech profile; empty: none
  std::optional<int> storedLimit;       // stored "recordingLimit"
  int seconds;                          // the limit every place shows and the take applies
  int preset;                           // the launch record's recording_limit_s
  const char* popupTitle;               // the limit pop-up's selected item
  const char* modelLine;                // what the model line says after "up to " (empty: no limit in it)
  const char* hint;                     // the take's status hint after "up to "
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class TakeLimitRoadTest : public TakeTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(TakeLimitRoadTest, SettingsTheLaunchRecordAndTheTakeShowTheLimitTheTakeApplies) {
  const LimitCase& c = GetParam();
  auto environment = installedEngine();
  if (c.longSupported) {
    environment["VEMO_DICTATION_SUPPORTS_LEGACY_PROFILES"] = "false";
    environment["VEMO_DICTATION_SUPPORTS_MODE"] = "true";
  }
  assemble(make({"tavrin"}, paths(environment)));
  engine_->useLineSink([](const platform::Json&) { return true; }, home_ / "worker");
  if (*c.asrProfile) dictation().preferences.set("asrProfile", std::string(c.asrProfile));
  if (c.storedLimit) dictation().preferences.set("recordingLimit", *c.storedLimit);

  for (const auto& [key, value] : dictation().launchFields()) {
    if (key == "recording_limit_s") {
      EXPECT_EQ(value.intValue(), c.preset) << "launch record";
    }
  }

  dictation().services.windows.showSettings();
  auto& settings = assembly_->settings().window();
  settings.syncSettings();
  auto* popup = settings.registry().popup("recordingLimit");
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(popup->titleOfSelectedItem(), c.popupTitle);
  const auto* note = settings.registry().label(SettingsLabel::model);
  ASSERT_NE(note, nullptr);
  const std::string line = note->stringValue();
  if (*c.modelLine) {
    EXPECT_NE(line.find(std::string("up to ") + c.modelLine + " · "), std::string::npos) << line;
  } else {
    EXPECT_EQ(line.find("up to "), std::string::npos) << line;
  }

  dictation().take.setActivationSource("primary");
  dictation().toggle();
  ASSERT_TRUE(dictation().recording());
  EXPECT_EQ(capture_->captureLimit(), c.seconds);
  const std::string hint = dictation().statusLine.hint;
  EXPECT_EQ(hint.substr(hint.rfind("up to ")), std::string("up to ") + c.hint);
  ASSERT_TRUE(pumpUntil([&] { return !linesWith("recording start ").empty(); }));
  const auto start = linesWith("recording start ");
  EXPECT_NE(start[0].find(" limit_s=" + std::to_string(c.seconds) + " "), std::string::npos) << start[0];

  // The tick stops the take at that limit, not a second before.
  run(c.seconds - 1.5);
  EXPECT_TRUE(dictation().recording());
  run(2.0);
  EXPECT_FALSE(dictation().recording());
  const auto limit = linesWith("recording limit ");
  ASSERT_EQ(limit.size(), 1U);
  EXPECT_NE(limit[0].find("limit_s=" + std::to_string(c.seconds)), std::string::npos) << limit[0];
}

INSTANTIATE_TEST_SUITE_P(
    Configurations, TakeLimitRoadTest,
    ::testing::Values(
        // A checkout sends takes whole; its default profile takes 30 s.
        LimitCase{"CheckoutDefaultProfile", false, "", std::nullopt, 30, 30, "30 seconds", "30 seconds", "30 s"},
        // A profile that takes two minutes; its model line names no limit.
        LimitCase{"CheckoutTurboProfile", false, "turbo", std::nullopt, 120, 30, "2 minutes", "", "120 s"},
        // The stored preset of long dictation holds, whatever the profile says.
        LimitCase{"LongDictationDefault", true, "", std::nullopt, 600, 600, "10 minutes", "10 minutes", "10 minutes"},
        LimitCase{"LongDictationThirtySeconds", true, "", 30, 30, 30, "30 seconds", "30 seconds", "30 s"}),
    [](const ::testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavrin::testing
