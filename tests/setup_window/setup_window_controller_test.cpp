// The setup window over a real flow and the fake setup tool: licence links,
// the token field, bad input from the tool, the permission buttons and the
// practice field.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/desktop/permissions.h"
#include "platform/desktop/settings_pages.h"
#include "platform/desktop/workspace.h"
#include "platform/stand_in_machine.h"
#include "platform/ui/alert.h"
#include "platform/ui/application.h"
#include "selftest/credit_scan.h"
#include "selftest/setup_selftest_harness.h"
#include "selftest/setup_selftest_scenarios.h"
#include "setup/setup_license.h"

namespace tavrin {
namespace {

class SetupWindowControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::Application::shared().resetForTesting();
    platform::Workspace::shared().reset();
    platform::MicrophonePermission::shared().reset();
    platform::AccessibilityTrust::shared().reset();
    platform::Alert::clearScript();
    ASSERT_FALSE(h.prepare());
    ASSERT_FALSE(writeSetupFirstRunFixtures(h));
  }
  void TearDown() override {
    platform::Workspace::shared().reset();
    platform::MicrophonePermission::shared().reset();
    platform::AccessibilityTrust::shared().reset();
    platform::Alert::clearScript();
  }

  // A licence event whose address is `url`.
  void licenseAt(const std::string& url) {
    std::string line = setupSelftestLicenseLine();
    const std::string builtIn = std::string(SetupLicense::defaultURL) + "#from-tool";
    line.replace(line.find(builtIn), builtIn.size(), url);
    h.write("models-license", {line});
  }

  // On the licence page, as a user who pressed Continue.
  SetupSelftestTrio onAgreePage() {
    SetupSelftestTrio t = h.trio({}, true, false);
    t.flow->start();
    t.controller->primary();
    return t;
  }

  SetupSelftestHarness h{platform::StandInMachine{}.facts()};
};

TEST_F(SetupWindowControllerTest, OnlyHttpsLicenceAddressesOpen) {
  // The flow keeps only addresses that start with https; the window opens only those with a plain host.
  const std::pair<std::string, bool> cases[] = {
      {"https://example.org/terms", true},
      {"https://someone@example.org/terms", false},
      {"https://user:secret@example.org/", false},
      {"https://example.org:port/terms", false},
      {"https:///terms", false},
  };
  for (const auto& [url, opens] : cases) {
    SCOPED_TRACE(url);
    platform::Workspace::shared().reset();
    licenseAt(url);
    SetupSelftestTrio t = onAgreePage();
    ASSERT_EQ(t.flow->license().url, url);
    platform::Alert::scriptResponse(platform::ModalResponse::alertSecondButtonReturn);
    t.controller->openLicense();
    const auto opened = platform::Workspace::shared().openedURLs();
    EXPECT_EQ(opened.size(), opens ? 1u : 0u);
    if (opens && !opened.empty()) {
      EXPECT_EQ(opened[0], url);
    }
  }
}

TEST_F(SetupWindowControllerTest, TokenFieldIsEmptiedWhetherTheTokenIsTakenOrRefused) {
  struct Case {
    const char* name;
    std::string typed;
    bool refused;
  };
  const Case cases[] = {
      {"blanks only", "   ", true},
      {"too short", "hf_abc", true},
      {"blank inside", "hf_abc def123456", true},
      {"tab inside", "hf_abc\tdef123456", true},
      {"trimmed", "  " + h.token() + "\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetupSelftestTrio t = onAgreePage();
    t.controller->toggleAdvanced();
    t.controller->views().tokenField->setStringValue(c.typed);
    t.controller->primary();
    EXPECT_TRUE(t.controller->views().tokenField->stringValue().empty());
    EXPECT_EQ(t.controller->agreeProblem().has_value(), c.refused);
    EXPECT_EQ(t.flow->phase() == SetupPhase::license, c.refused);
    if (!c.refused) {
      const auto models = SetupSelftestHarness::byCommand(*t.fake, "models");
      ASSERT_GE(models.size(), 2u);
      EXPECT_EQ(models[1].environment.at("HF_TOKEN"), h.token());
    }
  }
}

TEST_F(SetupWindowControllerTest, LongToolTextsOfAnyScriptKeepTheWindowsShape) {
  std::string longLine(2000, 'x');
  for (int i = 0; i < 200; ++i) longLine += " தமிழ் 日本語 العربية ";
  const std::string detail = R"({"step": "models", "status": "error", "pct": null, "detail": ")" + longLine + R"("})";
  std::vector<std::string> models{setupSelftestLicenseLine()};
  for (int i = 0; i < 400; ++i) {
    models.push_back(R"({"step": "models.flex", "status": "progress", "pct": 1, "detail": ")" + longLine + R"("})");
  }
  models.push_back(detail);
  h.write("models", models);
  SetupSelftestTrio t = onAgreePage();
  t.controller->primary();
  SetupWindowController& w = *t.controller;
  ASSERT_EQ(w.page(), SetupWindowPage::install);
  w.toggleDetails();
  w.window().layoutIfNeeded();
  const SetupWindowViews& v = w.views();
  EXPECT_EQ(w.window().contentView()->frame().size, (platform::Size{780, 640}));
  EXPECT_LE(v.body->frame().maxX(), 780 - 30 + 0.5);
  EXPECT_LE(v.activityScroll->frame().height(), 110 + 0.5) << "the log scrolls instead of growing";
  EXPECT_EQ(t.flow->activity().size(), SetupFlow::activityLimit);
  EXPECT_EQ(v.installTitle->stringValue(), "Install stopped");
}

// A check that dies before its first event line (its module is missing):
// Show details opens the log, and the log holds what the tool said.
TEST_F(SetupWindowControllerTest, ShowDetailsShowsACheckThatDiedBeforeItsFirstEvent) {
  h.write("check", {"Traceback (most recent call last):", "ModuleNotFoundError: No module named 'setup'"});
  SetupSelftestTrio t = h.trio({}, true, false);
  t.flow->start();
  SetupWindowController& w = *t.controller;
  ASSERT_EQ(w.page(), SetupWindowPage::check);
  ASSERT_EQ(t.flow->state(SetupPhase::check), SetupStepState::failed);
  w.toggleDetails();
  w.window().layoutIfNeeded();
  const SetupWindowViews& v = w.views();
  EXPECT_FALSE(v.activityScroll->isHidden());
  EXPECT_FALSE(v.detailsGroup->isHidden());
  EXPECT_GE(v.activityScroll->frame().height(), 100);
  EXPECT_NE(v.activityView->string().find("No module named 'setup'"), std::string::npos) << v.activityView->string();
  // The log is drawn across the box: as wide as what shows it, and at least as tall.
  const platform::Rect log = v.activityView->frame();
  EXPECT_NEAR(log.width(), v.activityScroll->contentSize().width, 0.5);
  EXPECT_GE(log.height(), v.activityScroll->contentSize().height - 0.5);
}

const platform::TextField* fieldStarting(const platform::View& view, const std::string& start) {
  const auto* field = dynamic_cast<const platform::TextField*>(&view);
  if (field && field->stringValue().rfind(start, 0) == 0) return field;
  for (const auto& child : view.subviews()) {
    if (const auto* found = fieldStarting(*child, start)) return found;
  }
  return nullptr;
}

// Opening the other download options crowds the licence page; every line of
// the punctuation card and the token field still show whole, above the buttons.
TEST_F(SetupWindowControllerTest, EveryLineKeepsItsHeightWithOtherOptionsOpen) {
  SetupSelftestTrio t = onAgreePage();
  SetupWindowController& w = *t.controller;
  ASSERT_EQ(w.page(), SetupWindowPage::agree);
  w.toggleAdvanced();
  ASSERT_TRUE(w.advancedOpen());
  w.window().layoutIfNeeded();
  const SetupWindowViews& v = w.views();
  const platform::TextField* example = fieldStarting(*v.punctCard, "hello how are you");
  ASSERT_NE(example, nullptr);
  const std::pair<const char*, const platform::View*> lines[] = {
      {"example", example},
      {"punctuation detail", v.punctDetail.get()},
      {"token field", v.tokenField.get()},
      {"other options note", v.advancedNote.get()},
  };
  const platform::View* content = w.window().contentView();
  const platform::Rect buttons = content->convertRect(v.backButton->bounds(), v.backButton.get());
  for (const auto& [name, view] : lines) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(view->isHiddenOrHasHiddenAncestor());
    EXPECT_GE(view->frame().height(), view->intrinsicContentSize().height - 0.5);
    const platform::Rect shown = content->convertRect(view->bounds(), view);
    EXPECT_FALSE(shown.intersects(buttons)) << shown.minY() << "..." << shown.maxY();
  }
}

// The check page's first row names the processor under one title for every
// processor; a name of any length keeps clear of the row's title and inside
// the card, and the title shows whole.
TEST_F(SetupWindowControllerTest, AProcessorNameOfAnyLengthStaysClearOfItsRowTitle) {
  const std::string names[] = {
      "AMD EPYC",
      "Intel(R) Core(TM) i7-1185G7 @ 3.00GHz",
      "AMD Ryzen Threadripper PRO 7995WX 96-Cores with an unusually long marketing name that goes on and on and on",
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    platform::StandInMachine machine;
    machine.processor = name;
    SetupFlow flow(h.pathsA(), h.fake({}, false));
    SetupWindowController w(flow, {}, machine.facts());
    flow.changed = [&w] { w.render(); };
    flow.start();
    ASSERT_EQ(w.page(), SetupWindowPage::check);
    w.window().layoutIfNeeded();
    const SetupCheckRow& row = w.views().checkRows[0];
    ASSERT_EQ(row.value->stringValue(), name);
    EXPECT_EQ(row.title->stringValue(), "Supported processor");
    const platform::View* card = w.views().checkCard.get();
    const platform::Rect title = card->convertRect(row.title->bounds(), row.title.get());
    const platform::Rect value = card->convertRect(row.value->bounds(), row.value.get());
    EXPECT_FALSE(title.intersects(value)) << "title " << title.minX() << "..." << title.maxX() << ", value "
                                          << value.minX() << "..." << value.maxX();
    EXPECT_GE(value.minX(), title.maxX());
    EXPECT_LE(value.maxX(), card->bounds().maxX());
    EXPECT_GE(title.width(), row.title->intrinsicContentSize().width - 0.5) << "the title is not squeezed";
    EXPECT_GT(value.width(), 0);
  }
}

TEST_F(SetupWindowControllerTest, AnEditionWithoutACardIsSkipped) {
  const auto folder = setupEditionFixtures(h, "fixtures-odd", 16, true);
  std::string check;
  {
    std::ifstream in(folder / "check.jsonl");
    check.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const std::string lite = R"({"id": "lite", )";
  check.replace(check.find(lite), lite.size(),
                R"({"id": "mystery", "summary": "Unknown", "available": true, "best_fit": false, "reason": ""}, {"id": "lite", )");
  SetupSelftestHarness::writeText(folder / "check.jsonl", check);
  SetupSelftestTrio t = h.trio(folder, false, false);
  t.flow->start();
  const SetupWindowViews& v = t.controller->views();
  EXPECT_EQ(v.editionCards.size(), 2u);
  EXPECT_EQ(v.editionCards.count("mystery"), 0u);
  EXPECT_FALSE(v.editionGroup->isHidden());
  EXPECT_EQ(v.editionCards.at("lite").title->stringValue().rfind("◉", 0), 0u);
}

// Every page the window shows on the way through setup names the computer,
// its keys and its settings as Linux does; hidden texts count too.
TEST_F(SetupWindowControllerTest, EveryPageSpeaksLinuxWords) {
  SetupSelftestTrio t = h.trio({}, true, false);
  std::vector<std::string> texts;
  const auto gather = [&] {
    auto more = CreditScan::strings(*t.controller->window().contentView(), true, {});
    texts.insert(texts.end(), more.begin(), more.end());
  };
  gather();
  t.flow->start();
  for (int page = 0; page < 6; ++page) {
    gather();
    t.controller->primary();
  }
  gather();
  ASSERT_GT(texts.size(), 50u);
  for (const std::string& text : texts) {
    for (const char* word : {"\u2318", "\u2325", "\u2303", "Mac", "Finder", "Dock", "System Settings"}) {
      EXPECT_EQ(text.find(word), std::string::npos) << text;
    }
  }
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Check this computer"), texts.end());
}

TEST_F(SetupWindowControllerTest, AllowButtonsAskThePlatformOrOpenItsSettings) {
  std::vector<double> delays;
  std::vector<std::function<void()>> later;
  SetupFlow flow(h.pathsA(), h.fake({}, false));
  SetupWindowController::Hooks hooks;
  hooks.after = [&](double seconds, std::function<void()> block) {
    delays.push_back(seconds);
    later.push_back(std::move(block));
  };
  SetupWindowController w(flow, std::move(hooks), h.machine());

  auto& microphone = platform::MicrophonePermission::shared();
  microphone.setStatus(platform::MicrophoneAuthorization::notDetermined);
  w.allowMicrophone();
  EXPECT_EQ(microphone.requestCount(), 1);
  EXPECT_TRUE(platform::Workspace::shared().openedURLs().empty());
  microphone.setStatus(platform::MicrophoneAuthorization::denied);
  w.allowMicrophone();
  EXPECT_EQ(microphone.requestCount(), 1) << "a decided status is not asked again";
  // A Linux desktop shows the microphone in its sound mixer when one is installed, and has no page for typing.
  const std::vector<std::filesystem::path> folders(platform::SettingsPages::programFolders.begin(),
                                                   platform::SettingsPages::programFolders.end());
  const auto mixer = platform::SettingsPages::program(platform::SettingsPage::microphone, folders);
  EXPECT_EQ(platform::Workspace::shared().openedURLs(),
            mixer ? std::vector<std::string>{mixer->string()} : std::vector<std::string>{});

  platform::AccessibilityTrust::shared().setTrusted(false);
  const auto opened = platform::Workspace::shared().openedURLs().size();
  w.openAccessibility();
  EXPECT_EQ(platform::AccessibilityTrust::shared().promptCount(), 1);
  EXPECT_EQ(platform::Workspace::shared().openedURLs().size(), opened);
  EXPECT_EQ(delays, std::vector<double>{2.0});
  // Linux grants both: with the stand-ins' defaults the permissions page shows its allowed lines.
  platform::MicrophonePermission::shared().reset();
  platform::AccessibilityTrust::shared().reset();
  EXPECT_EQ(w.permissionState(), std::pair(true, true));
}

// How to allow is said under the rows only while one of them still asks for it.
TEST_F(SetupWindowControllerTest, ThePermissionsNoteShowsOnlyWhileARowAsksToBeAllowed) {
  SetupSelftestTrio t = h.trio({}, true, false);
  t.flow->start();
  for (int page = 0; page < 6 && t.controller->page() != SetupWindowPage::permissions; ++page) {
    t.controller->primary();
  }
  ASSERT_EQ(t.controller->page(), SetupWindowPage::permissions);
  const auto& v = t.controller->views();
  for (const auto& [microphone, typing] :
       {std::pair{true, true}, std::pair{false, true}, std::pair{true, false}, std::pair{false, false}}) {
    SCOPED_TRACE(std::to_string(microphone) + " " + std::to_string(typing));
    t.controller->setPermissionState([m = microphone, k = typing] { return std::pair(m, k); });
    t.controller->render();
    EXPECT_EQ(v.microphoneAllowed->isHidden(), !microphone);
    EXPECT_EQ(v.accessibilityAllowed->isHidden(), !typing);
    EXPECT_EQ(v.permissionsNote->isHidden(), microphone && typing);
  }
}

// Where the desktop asks in a dialog of its own, the typing row says
// "Allowed" only once it answered yes; a refusal offers "Ask again", which
// asks the desktop anew. Continue never waits for the desktop's answer.
TEST_F(SetupWindowControllerTest, TheTypingRowFollowsTheDesktopsConsent) {
  SetupSelftestTrio t = h.trio({}, true, false);
  t.flow->start();
  for (int page = 0; page < 6 && t.controller->page() != SetupWindowPage::permissions; ++page) {
    t.controller->primary();
  }
  ASSERT_EQ(t.controller->page(), SetupWindowPage::permissions);
  t.controller->setPermissionState([] { return std::pair(true, true); });
  using State = TypingConsent::State;
  struct Case {
    State state;
    const char* shown;
    bool askAgain;
    const char* noteHas;  // none: no note
  };
  const Case cases[] = {
      {State::notNeeded, "●  Allowed", false, nullptr},
      {State::asking, "●  Waiting for your answer", false, "switch on “Allow remote interaction”, then choose Share"},
      {State::allowed, "●  Allowed", false, nullptr},
      {State::declined, "●  Not allowed", true, "You said no"},
      {State::unanswered, "●  Not answered", true, "closed without an answer"},
      {State::ended, "●  Stopped", true, "ended the remote session"},
      {State::unavailable, "●  Not available", true, "paste them yourself"},
  };
  TypingConsent consent;
  int asked = 0;
  t.controller->setTypingConsent([&consent] { return consent; }, [&asked] { ++asked; });
  const auto& v = t.controller->views();
  for (const Case& c : cases) {
    SCOPED_TRACE(TypingConsent::nameOf(c.state));
    consent = {c.state, "why"};
    t.controller->render();
    EXPECT_FALSE(v.accessibilityAllowed->isHidden());
    EXPECT_EQ(v.accessibilityAllowed->stringValue(), c.shown);
    EXPECT_TRUE(v.accessibilityButton->isHidden());
    EXPECT_EQ(v.typingAskAgainButton->isHidden(), !c.askAgain);
    EXPECT_EQ(v.permissionsNote->isHidden(), c.noteHas == nullptr);
    if (c.noteHas) {
      EXPECT_NE(v.permissionsNote->stringValue().find(c.noteHas), std::string::npos);
    }
    EXPECT_TRUE(t.controller->primaryEnabled());
  }
  ASSERT_TRUE(t.controller->performAction("askTypingConsentAgain", nullptr));
  EXPECT_EQ(asked, 1);
  // Typing not allowed by the system at all: its own Allow and note come first.
  t.controller->setPermissionState([] { return std::pair(true, false); });
  t.controller->render();
  EXPECT_TRUE(v.accessibilityAllowed->isHidden());
  EXPECT_FALSE(v.accessibilityButton->isHidden());
  EXPECT_TRUE(v.typingAskAgainButton->isHidden());
  EXPECT_NE(v.permissionsNote->stringValue().find("“Allow”"), std::string::npos);
}

TEST_F(SetupWindowControllerTest, ALateRedrawAfterTheWindowIsGoneDoesNothing) {
  std::vector<std::function<void()>> later;
  SetupFlow flow(h.pathsA(), h.fake({}, false));
  {
    SetupWindowController::Hooks hooks;
    hooks.after = [&](double, std::function<void()> block) { later.push_back(std::move(block)); };
    SetupWindowController w(flow, std::move(hooks), h.machine());
    w.openAccessibility();
  }
  ASSERT_EQ(later.size(), 1u);
  later[0]();  // must not touch the destroyed window
  flow.tokenCleared ? flow.tokenCleared() : void();
}

TEST_F(SetupWindowControllerTest, PracticeFieldTakesTakesOnlyWhileFocusedInTheKeyWindow) {
  SetupSelftestTrio t = h.trio({}, true, false);
  SetupWindowController& w = *t.controller;
  w.presentTryPage(false);
  EXPECT_EQ(w.page(), SetupWindowPage::ready);
  EXPECT_FALSE(w.window().isVisible()) << "without show the window stays where it is";
  EXPECT_FALSE(w.acceptsPractice());
  w.presentTryPage(true);
  EXPECT_TRUE(w.window().isKeyWindow());
  EXPECT_TRUE(w.acceptsPractice());
  w.insertPractice("hello");
  w.views().tryField->editor().setSelection(0, 5);
  w.insertPractice("hi");
  EXPECT_EQ(w.views().tryField->stringValue(), "hi");
  w.window().makeFirstResponder(nullptr);
  EXPECT_FALSE(w.acceptsPractice()) << "the field is not being edited";
  w.present();
  EXPECT_FALSE(w.tryOnly());
  EXPECT_NE(w.page(), SetupWindowPage::ready);
}

TEST_F(SetupWindowControllerTest, PresentStartsTheCheckOnceAndCloseOnlyHides) {
  SetupSelftestTrio t = h.trio({}, true, false);
  SetupWindowController& w = *t.controller;
  w.present();
  const std::size_t runs = t.fake->calls.size();
  EXPECT_EQ(runs, 2u);
  EXPECT_TRUE(w.window().isVisible());
  w.close();
  EXPECT_FALSE(w.window().isVisible());
  w.present();
  EXPECT_EQ(t.fake->calls.size(), runs) << "a started flow is not started again";
  EXPECT_TRUE(w.window().isVisible());
  EXPECT_EQ(w.window().styleMask() & platform::WindowStyle::resizable, 0u);
  EXPECT_TRUE(w.views().primaryButton->keyEquivalent() == "\r");
}

TEST_F(SetupWindowControllerTest, ReturnPressesThePrimaryButtonAndACardClickChoosesItsEdition) {
  SetupSelftestTrio t = h.trio(setupEditionFixtures(h, "fixtures-click", 16, true), false, false);
  SetupWindowController& w = *t.controller;
  EXPECT_TRUE(w.window().performKeyEquivalent("\r"));
  EXPECT_TRUE(t.flow->started()) << "Return is Start check";
  ASSERT_EQ(t.flow->edition(), std::optional<std::string>("lite"));
  const auto& recognizers = w.views().editionCards.at("pro").card->gestureRecognizers();
  ASSERT_EQ(recognizers.size(), 1u);
  EXPECT_TRUE(recognizers[0]->fire());
  EXPECT_EQ(t.flow->edition(), std::optional<std::string>("pro"));
  EXPECT_EQ(w.views().editionCards.at("pro").title->stringValue().rfind("◉", 0), 0u);
  EXPECT_TRUE(w.window().performKeyEquivalent("\r"));
  EXPECT_EQ(w.page(), SetupWindowPage::agree) << "Return is Continue once the check is done";
}

TEST_F(SetupWindowControllerTest, ShortcutSetterRedrawsTheReadyPage) {
  SetupSelftestTrio t = h.trio({}, true, false);
  SetupWindowController& w = *t.controller;
  w.presentTryPage(false);
  w.setShortcut(ShortcutSpec::rightOption.json());
  EXPECT_EQ(w.views().keyCaps[0]->text(), ShortcutSpec::rightOption.capText());
  EXPECT_EQ(w.views().readyCaptions[0]->stringValue(), "1. " + ShortcutSpec::rightOption.tapPhrase());
  w.setShortcut(std::string("not json"));
  EXPECT_EQ(w.shortcut(), ShortcutSpec::rightOption) << "an unreadable stored shortcut changes nothing";
}

}  // namespace
}  // namespace tavrin
