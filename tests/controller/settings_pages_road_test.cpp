// The Vocabulary and Model pages as the application assembles them: a word
// typed on the page changes the next take's text, the vocabulary switch's
// refusal shows the page, a preview keeps the user's words untouched, and
// the model note names the installed speech model.
#include <gtest/gtest.h>

#include "platform/desktop/pasteboard.h"
#include "platform/ui/alert.h"
#include "platform/ui/button.h"
#include "platform/ui/text_field.h"
#include "take_fixture.h"
#include "text/correction_store.h"
#include "text/text_rule_settings.h"
#include "text/vocabulary_store.h"

namespace tavrin::testing {
namespace {

// Reaches into the assembled application's settings window and drives it by its own controls and
// actions. The accessors go through assembly_, so build() or assemble() has to run before they are
// used.
class SettingsPagesRoadTest : public TakeTest {
 protected:
  SettingsWindow& settings() { return assembly_->settings().window(); }
  SettingsVocabularyPage& vocabularyPage() { return assembly_->settingsPages().pages().vocabulary(); }

  // Fills both fields and then sends the page's action by name, with no sender. The replacement
  // may be empty, which stores a word with nothing to rewrite it to.
  void typeWord(const std::string& heard, const std::string& write) {
    vocabularyPage().heardField()->setStringValue(heard);
    vocabularyPage().writeField()->setStringValue(write);
    settings().performAction("addVocabulary", nullptr);
  }

  void clickSwitch(const std::string& id) {
    auto* control = settings().registry().switchControl(id);
    // A fatal assertion in a helper returns from the helper alone. It keeps the null control from
    // being clicked, but the calling test carries on with the failure recorded.
    ASSERT_NE(control, nullptr) << id;
    control->performClick();
  }

  // The path in the user's own data folder, worked out without asking the controller. The preview
  // test relies on that, since a preview's controller keeps its files elsewhere.
  std::filesystem::path userVocabulary() const { return replacementURL((home_ / "data").string()); }
};

// Searches the view tree depth first and stops at the first text field whose whole string equals
// the text. A partial match does not count, and views of other kinds are just passed through to
// their children.
bool showsText(const platform::View& view, const std::string& text) {
  const auto* field = dynamic_cast<const platform::TextField*>(&view);
  if (field && field->stringValue() == text) return true;
  for (const auto& child : view.subviews()) {
    if (showsText(*child, text)) return true;
  }
  return false;
}

// The About page names the short version with the build number, as the update row does.
TEST_F(SettingsPagesRoadTest, TheAboutPageShowsTheShortVersionLine) {
  build();
  dictation().services.windows.showSettings();
  ASSERT_TRUE(settings().selectPage("About"));
  EXPECT_TRUE(showsText(*settings().window()->contentView(), "Version 1.2 (7)"));
}

TEST_F(SettingsPagesRoadTest, AWordAddedOnTheVocabularyPageRewritesTheNextTake) {
  build();
  dictation().services.windows.showSettings();
  ASSERT_TRUE(settings().selectPage("Vocabulary"));
  typeWord("there", "everyone");
  EXPECT_TRUE(std::filesystem::exists(userVocabulary()));
  // Nothing here clicks the switch: storing a word is enough to turn the vocabulary on.
  ASSERT_EQ(settings().registry().switchControl("textRules")->state(), platform::ControlState::on);

  settings().window()->close();  // a press while it is key would dictate into its Try page
  recordTake();
  // The recognizer's answer still says "there". The front application receives "everyone", so the
  // stored word was applied between the reply and the typing.
  reply(result("hello there"));
  run(0.5);
  EXPECT_EQ(front_.text(), "hello everyone");
}

TEST_F(SettingsPagesRoadTest, TurningVocabularyOnWithoutAWordShowsThePageAndItsNote) {
  build();
  dictation().services.windows.showSettings();
  ASSERT_TRUE(settings().selectPage("General"));
  // Starting from the Text page makes the later jump to Vocabulary visible; had the test begun
  // there, the page check would prove nothing.
  ASSERT_TRUE(settings().selectPage("Text"));
  clickSwitch("textRules");
  // The refusal has to undo both sides of the click: the stored preference stays false and the
  // control goes back to off. Checking one alone would miss a switch that disagrees with the
  // setting.
  EXPECT_FALSE(dictation().preferences.boolOr(TextRuleSettings::textRulesKey, false));
  EXPECT_EQ(settings().registry().switchControl("textRules")->state(), platform::ControlState::off);
  EXPECT_EQ(settings().selectedPage(), "Vocabulary");
  EXPECT_EQ(vocabularyPage().note()->stringValue(), kVocabularyEmptyNote);
  // The keyboard focus goes to the first field to fill in, so the user can type the missing word
  // at once.
  EXPECT_EQ(settings().window()->firstResponder(), vocabularyPage().heardField());
  EXPECT_EQ(linesWith("vocabulary-empty").size(), 1U);

  // With a word stored, the same switch goes off and on again.
  typeWord("Tavrin", "");
  // Adding the word had already turned the vocabulary on, so the first click stores false and the
  // second stores true.
  clickSwitch("textRules");
  EXPECT_FALSE(dictation().preferences.boolOr(TextRuleSettings::textRulesKey, false));
  clickSwitch("textRules");
  EXPECT_TRUE(dictation().preferences.boolOr(TextRuleSettings::textRulesKey, false));
}

TEST_F(SettingsPagesRoadTest, APreviewKeepsItsWordsAndCorrectionsAwayFromTheUsersFiles) {
  // Planted before the application is assembled, so that any write by the preview, even during
  // launch, would replace the text. The content is no valid vocabulary, and it must come through
  // byte for byte.
  writeFile(userVocabulary(), "planted");
  Dictation& d = assemble(make({"tavrin", "--settings-preview"}, paths(installedEngine())));
  settings().showSettings();
  settings().selectPage("Vocabulary");
  typeWord("there", "everyone");
  // The page does show the new word, so the preview keeps it somewhere; the next check proves that
  // the place is not the user's file.
  EXPECT_EQ(vocabularyPage().list()->arrangedSubviews().size(), 1U);
  EXPECT_EQ(readFile(userVocabulary()), "planted");

  EXPECT_TRUE(assembly_->settingsPages().corrections().addCorrection("teh", "the").stored);
  // The two paths differ in a preview. The controller's own corrections file exists after the
  // call, while the one in the user's data folder was not created.
  EXPECT_TRUE(std::filesystem::exists(d.correctionsURL()));
  EXPECT_FALSE(std::filesystem::exists(correctionsURL(home_ / "data")));
  EXPECT_EQ(assembly_->settingsPages().pages().corrections().list()->arrangedSubviews().size(), 1U);
}

TEST_F(SettingsPagesRoadTest, TheModelNoteNamesTheInstalledSpeechModel) {
  build();
  dictation().services.windows.showSettings();
  settings().syncSettings();
  const auto* note = settings().registry().label(SettingsLabel::model);
  ASSERT_NE(note, nullptr);
  const std::string name = assembly_->models().facts().asrName();
  // rfind with position 0 can match at the start alone, which makes this a prefix test. The rest
  // of the note, after the dot, is left open.
  EXPECT_EQ(note->stringValue().rfind("Model: " + name + " · ", 0), 0U) << note->stringValue();
  // The generic name would also satisfy the prefix test above, so it is ruled out separately.
  EXPECT_NE(name, "Speech model");
}

}  // namespace
}  // namespace tavrin::testing

namespace tavrin::testing {
namespace {

// Adds the Correct last window to the settings fixture, so a test can follow a correction from
// that window to the Vocabulary page's list and into the next take.
class TextWindowsRoadTest : public SettingsPagesRoadTest {
 protected:
  CorrectLastWindow& correctLast() { return assembly_->textWindows().correctLast(); }
};

TEST_F(TextWindowsRoadTest, CorrectLastFromTheMenuLearnsWhatTheNextTakeSends) {
  writeScript({"I use cloud code every day."});
  build();
  dictation().services.windows.showSettings();
  // The window gives up the keyboard but stays open. Were it still key, the take would be dictated
  // into its Try page instead of being an ordinary one.
  settings().window()->resignKeyWindow();
  recordTake();
  reply(result("I use cloud code every day."));
  run(0.5);
  ASSERT_EQ(dictation().take.lastTranscript(), "I use cloud code every day.");

  dictation().perform("showCorrectLast");
  ASSERT_NE(correctLast().window(), nullptr);
  EXPECT_TRUE(correctLast().window()->isVisible());
  // The edit changes one word in six, and the pair learned is that word alone: "cloud" to
  // "Claude", not the two sentences.
  correctLast().field()->userDidEdit("I use Claude code every day.");
  correctLast().saveCorrectLast();
  EXPECT_EQ(correctLast().note()->stringValue(), "Learned: cloud → Claude\nCopied the fixed text.");
  EXPECT_EQ(platform::Pasteboard::general().stringForType(), "I use Claude code every day.");
  // The Vocabulary page's list shows the pair without a rebuild.
  EXPECT_EQ(assembly_->settingsPages().pages().corrections().list()->arrangedSubviews().size(), 1U);

  // Emptying the record first makes sure that the last request belongs to the second take and not
  // to the one before the correction was learned.
  sent_.clear();
  recordTake();
  // No reply is given for this take. The corrections travel with the request to the recognizer, so
  // it is enough to wait until something has been sent.
  run(0.3);
  ASSERT_FALSE(sent_.empty());
  const auto& corrections = sent_.back()["corrections"];
  ASSERT_TRUE(corrections.is_array());
  EXPECT_EQ(corrections[0]["wrong"], "cloud");
  EXPECT_EQ(corrections[0]["right"], "Claude");
}

// A preview never touches the user's clipboard: Correct last's Save copies
// only into the controller's share board when a test installed one, and
// without it copies nothing and leaves the last text alone.
TEST_F(TextWindowsRoadTest, APreviewCopiesTheFixedTextOnlyIntoItsShareBoard) {
  Dictation& d = assemble(make({"tavrin", "--settings-preview"}, paths(installedEngine())));
  // A known text on the general board turns any later write to it into a visible change.
  platform::Pasteboard::general().simulateCopy("the user's own");
  EXPECT_EQ(d.sharePasteboard(), nullptr);

  // The last text is set directly, so the window can be tried without recording a take in the
  // preview.
  d.take.setLastTranscript("I use cloud code every day.");
  correctLast().buildCorrectLast(d.take.lastTranscript());
  correctLast().field()->setString("I use Claude code every day.");
  correctLast().saveCorrectLast();
  // The pair is learned all the same; the missing second line of the note is what tells the user
  // that nothing was copied.
  EXPECT_EQ(correctLast().note()->stringValue(), "Learned: cloud → Claude");
  EXPECT_EQ(d.take.lastTranscript(), "I use cloud code every day.");

  platform::Pasteboard board("tavrin.test.share");
  // The controller is given the address of a local board, so the override is taken away again
  // straight after the save, well before the board goes out of scope.
  d.setSharePasteboardOverride(&board);
  EXPECT_EQ(d.sharePasteboard(), &board);
  // This text is not the last transcript, which still has the cloud sentence. After the save the
  // last transcript is the fixed "crew" sentence, so a successful copy also replaces the last
  // text.
  correctLast().buildCorrectLast("send it to the team today");
  correctLast().field()->setString("send it to the crew today");
  correctLast().saveCorrectLast();
  d.setSharePasteboardOverride(nullptr);
  EXPECT_EQ(correctLast().note()->stringValue(), "Learned: team → crew\nCopied the fixed text.");
  EXPECT_EQ(board.stringForType(), "send it to the crew today");
  EXPECT_EQ(d.take.lastTranscript(), "send it to the crew today");
  EXPECT_EQ(platform::Pasteboard::general().stringForType(), "the user's own");
}

TEST_F(TextWindowsRoadTest, HistoryOpensTheStoredTextsAndHandsOverToCorrectLast) {
  build();
  // The switch is set before the take, because the take's text is stored in the history as it
  // completes.
  dictation().preferences.set("historyEnabled", true);
  recordTake();
  reply(result("hello there"));
  run(1.0);
  ASSERT_TRUE(std::filesystem::exists(dictation().historyURL()));

  std::string shown;
  // The responder answers the alert in place of a user and keeps its message for the check. It
  // holds a reference to a local string, so it is removed as soon as the action has returned.
  platform::Alert::setResponder([&shown](const platform::Alert& alert) {
    shown = alert.messageText;
    return platform::ModalResponse::alertSecondButtonReturn;  // "Correct last…"
  });
  dictation().perform("showHistory");
  platform::Alert::setResponder(nullptr);
  EXPECT_EQ(shown, HistoryWindow::title);
  ASSERT_NE(correctLast().window(), nullptr);
  // The text handed over is the one from the take, with no edit made on the way.
  EXPECT_EQ(correctLast().field()->string(), "hello there");
}

}  // namespace
}  // namespace tavrin::testing

namespace tavrin::testing {
namespace {

// Drives the microphone controls on the General page: the test button by a click, the pop-up by
// reading its titles in order.
class SettingsMicrophoneRoadTest : public SettingsPagesRoadTest {
 protected:
  void clickTest() {
    auto* button = settings().registry().button("microphoneTest");
    ASSERT_NE(button, nullptr);
    button->setEnabled(true);  // the refusal must hold even when the click gets through
    button->performClick();
  }
  std::vector<std::string> microphoneTitles() {
    std::vector<std::string> titles;
    auto* popup = settings().registry().popup("microphone");
    // A missing pop-up ends the loop at once and gives an empty list, so the caller's comparison
    // fails with readable output instead of a crash.
    for (std::size_t k = 0; popup && k < popup->numberOfItems(); ++k) titles.push_back(popup->itemAt(k)->title());
    return titles;
  }
};

TEST_F(SettingsMicrophoneRoadTest, TheTestButtonIsRefusedUnderMemoryPressureAndEndsWithTheWindow) {
  build();
  dictation().services.windows.showSettings();
  settings().selectPage("General");
  // The pressure is raised before the click, so the test must be refused at its start; stopping
  // one already running is a different path.
  engine_->handleMemoryPressure({platform::MemoryPressureLevel::critical});
  clickTest();
  EXPECT_FALSE(assembly_->microphoneTest().active());

  // The same click starts the test once the pressure is back to normal, which shows that the
  // pressure was the reason for the refusal.
  engine_->handleMemoryPressure({platform::MemoryPressureLevel::normal});
  clickTest();
  ASSERT_TRUE(assembly_->microphoneTest().active());
  run(0.3);
  EXPECT_EQ(settings().registry().button("microphoneTest")->label(), "Stop");
  const auto* level = settings().registry().label(SettingsLabel::microphoneLevel);
  ASSERT_NE(level, nullptr);
  EXPECT_FALSE(level->stringValue().empty());

  settings().window()->close();
  // No second click is made: closing the window is enough to stop the test and release the
  // microphone from it.
  EXPECT_FALSE(assembly_->microphoneTest().active());
}

TEST_F(SettingsMicrophoneRoadTest, ThePopUpFollowsInputsThatComeWhileNoTakeRecords) {
  build();
  // Without the listener a device added later would not be noticed, and the pop-up would keep its
  // two titles.
  capture_->installInputListener();
  dictation().services.windows.showSettings();
  EXPECT_EQ(microphoneTitles(), (std::vector<std::string>{"System default", "MacBook Pro Microphone"}));
  platform::DeviceDescription usb;
  usb.id = 4;
  usb.uid = "USBMic";
  usb.name = "USB Microphone";
  usb.sampleRate = 16000;
  usb.inputChannels = 1;
  usb.source = source_;
  system_.addDevice(usb);
  // The new device reaches the pop-up as time runs, not inside addDevice. The list is checked
  // afterwards without reopening the window or changing the page.
  run(0.3);
  EXPECT_EQ(microphoneTitles(),
            (std::vector<std::string>{"System default", "MacBook Pro Microphone", "USB Microphone"}));
}

}  // namespace
}  // namespace tavrin::testing

namespace tavrin::testing {
namespace {

// With the on-device language model configured the Modes page and the word
// packs exist, and their controls reach the models' own settings.
TEST_F(SettingsPagesRoadTest, WithTheLanguageModelTheModesPageAndWordPacksReachTheModels) {
  // The configuration is written before build(), so that the application is assembled with a
  // language model and the window gets its Modes page.
  writeFile(home_ / "engine.json", "{\"recognizer\": \"script\", \"script\": \"" + (home_ / "script.txt").string() +
                                       "\", \"gemma\": {\"endpoint\": \"http://127.0.0.1:9\"}}");
  build();
  dictation().services.windows.showSettings();
  ASSERT_EQ(settings().pageTitles()[1], "Modes");
  ASSERT_TRUE(settings().selectPage("Modes"));
  ModeSegmentButton* prompt = nullptr;
  for (const auto& segment : settings().registry().modeButtons()) {
    // The registry keeps ownership of the segments; the pointer is borrowed, and it stays null if
    // no segment has this identifier.
    if (segment->identifier() == "mode-prompt") prompt = segment.get();
  }
  ASSERT_NE(prompt, nullptr);
  prompt->performClick();
  // The click is checked at both ends: the models' own setting has changed, and the segment draws
  // itself as chosen.
  EXPECT_EQ(assembly_->models().modes().dictationStyle(), "prompt");
  EXPECT_TRUE(prompt->chosen());

  ASSERT_TRUE(settings().selectPage("Vocabulary"));
  ASSERT_EQ(settings().registry().switchControl("pack-dev")->state(), platform::ControlState::off);
  clickSwitch("pack-dev");
  // The list must equal "dev" exactly, so turning one pack on may not bring another along; the
  // switch for "ai" is checked for the same reason.
  EXPECT_EQ(assembly_->models().wordPacks().enabled(), (std::vector<std::string>{"dev"}));
  EXPECT_EQ(settings().registry().switchControl("pack-dev")->state(), platform::ControlState::on);
  EXPECT_EQ(settings().registry().switchControl("pack-ai")->state(), platform::ControlState::off);
}

// With nothing left to allow, Permissions › Open… shows the sound settings, or
// says that no mixer is there instead of doing nothing, on the status line and
// under the button that was clicked.
TEST_F(SettingsPagesRoadTest, PermissionsOpenShowsTheSoundSettingsOrSaysThereIsNone) {
  build();
  dictation().services.windows.showSettings();
  ASSERT_TRUE(settings().selectPage("General"));
  platform::TextField* note = settings().registry().label(SettingsLabel::permissionsNote);
  ASSERT_NE(note, nullptr);
  // The pass without a mixer comes last on purpose: the check after the loop compares the note
  // with the hint which that pass leaves behind.
  for (const bool mixer : {true, false}) {
    int opened = 0;
    dictation().services.windows.openMicrophoneSettings = [&] {
      ++opened;
      return mixer;
    };
    // Resets the status line and its hint, so that what is read after the click comes from this
    // pass.
    dictation().refresh("Ready", "", StatusTone::ready);
    dictation().perform("permissions");
    EXPECT_EQ(opened, 1) << mixer;
    // One comparison covers both directions. With a mixer the hint must not be this sentence, and
    // without one it must be. The note follows the same rule by being hidden exactly when a mixer
    // opened.
    EXPECT_EQ(dictation().statusLine.hint == "No sound mixer is installed; choose the microphone on the General page",
              !mixer);
    EXPECT_EQ(note->isHiddenOrHasHiddenAncestor(), mixer) << mixer;
  }
  EXPECT_EQ(note->stringValue(), dictation().statusLine.hint);
}

// "Turn off" is gated like the other setting buttons: the Model page's own
// sync must not enable it again while a take records.
TEST_F(SettingsPagesRoadTest, TheLanguageModelsTurnOffStaysDisabledWhileRecording) {
  writeFile(home_ / "engine.json", "{\"recognizer\": \"script\", \"script\": \"" + (home_ / "script.txt").string() +
                                       "\", \"gemma\": {\"endpoint\": \"http://127.0.0.1:9\"}}");
  build();
  dictation().services.windows.showSettings();
  ASSERT_TRUE(settings().selectPage("Model"));
  auto* off = settings().registry().button("removeAI");
  ASSERT_NE(off, nullptr);
  EXPECT_TRUE(off->isEnabled());
  // Names the shortcut as the source, so the toggle acts as a dictation press and not as a click
  // in the window.
  dictation().take.setActivationSource("primary");
  dictation().toggle();
  ASSERT_TRUE(dictation().recording());
  settings().syncSettings();
  EXPECT_FALSE(off->isEnabled());
  // Ends the take, so the test does not finish in the middle of a recording.
  dictation().toggle();
}

}  // namespace
}  // namespace tavrin::testing

namespace tavrin::testing {
namespace {

TEST_F(SettingsPagesRoadTest, WithTheLiteEditionTheModelPageListsItsLanguages) {
  // The backend selects the Lite edition, and the language list holds a single entry, which is why
  // the page is expected to have one row.
  writeFile(home_ / "engine.json", "{\"recognizer\": \"script\", \"script\": \"" + (home_ / "script.txt").string() +
                                       "\", \"backend\": \"roveri-duzi\", \"languages\": [\"ta\"]}");
  build();
  dictation().services.windows.showSettings();
  ASSERT_TRUE(settings().selectPage("Model"));
  auto* list = assembly_->settingsPages().pages().languages().list();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->arrangedSubviews().size(), 1U);  // Tamil, installed
  // The registry returns a general view, so the cast checks its kind as well. A null result means
  // either that the view is absent or that it is no text field.
  const auto* note = dynamic_cast<platform::TextField*>(settings().registry().view(SettingsModelPage::modelNoteView));
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(note->stringValue(), assembly_->models().liteDownload().note());
  EXPECT_EQ(settings().registry().label(SettingsLabel::model)->stringValue().rfind("Model: Tavrin Lite", 0), 0U);
}

}  // namespace
}  // namespace tavrin::testing

namespace tavrin::testing {
namespace {

// A result that used a learned correction counts the use in the store, and
// the Vocabulary page's list is filled again from it.
TEST_F(TextWindowsRoadTest, AResultThatUsedACorrectionRefillsTheList) {
  build();
  ASSERT_TRUE(assembly_->settingsPages().corrections().addCorrection("cloud", "Claude").stored);
  dictation().services.windows.showSettings();
  settings().window()->resignKeyWindow();
  auto* list = assembly_->settingsPages().pages().corrections().list();
  ASSERT_EQ(list->arrangedSubviews().size(), 1U);
  // Remembers the address of the current row. A refill builds new rows, so a different address in
  // the same place shows that the list was filled again. The pointer is compared later and not
  // followed, since its row may be gone by then.
  const platform::View* before = list->arrangedSubviews().front().get();

  recordTake();
  auto answer = result("I use Claude every day.");
  // The raw text holds the word as it was heard, and the text has it already replaced. Together
  // with a corrections count of 1 this describes a result in which the stored pair was used once.
  answer["raw_text"] = "I use cloud every day.";
  answer["rules"] = platform::Json{{"numbers", 0}, {"fillers", 0}, {"corrections", 1}};
  reply(answer);
  run(0.5);
  ASSERT_EQ(list->arrangedSubviews().size(), 1U);
  EXPECT_NE(list->arrangedSubviews().front().get(), before);
  // The spaces round the colon are part of how the store writes its file, so the search has to
  // include them.
  EXPECT_NE(readFile(dictation().correctionsURL()).find("\"count\" : 1"), std::string::npos)
      << readFile(dictation().correctionsURL());
}

}  // namespace
}  // namespace tavrin::testing
