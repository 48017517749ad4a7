// Kept recordings through the recovery panel with scripted answers: the
// choices and their rows, retry (its checks and the recovered text that is
// offered, never typed), export and discard with their confirmations.
#include <filesystem>

#include "capture/pcm16_wav.h"
#include "controller/take_fixture.h"
#include "platform/desktop/workspace.h"
#include "platform/run_loop.h"
#include "platform/ui/save_panel.h"
#include "platform/system_words.h"

namespace tavrin::testing {
namespace {

namespace fs = std::filesystem;
using platform::Alert;
namespace ModalResponse = platform::ModalResponse;

// A dialog answers with the first button's code plus the button's index, so these follow the
// panel's order: Retry, Export, Discard, Close. Reordering the buttons without changing these
// would make the tests press the wrong one.
constexpr int kRetry = ModalResponse::alertFirstButtonReturn;
constexpr int kExport = ModalResponse::alertFirstButtonReturn + 1;
constexpr int kDiscard = ModalResponse::alertFirstButtonReturn + 2;
constexpr int kClose = ModalResponse::alertFirstButtonReturn + 3;

// Builds a 16-bit mono-sized recording of `frames` samples at 16000 per second. Zero frames give a
// header with no audio after it, which the retry check needs.
std::string wav(std::int64_t frames) {
  const auto header = pcm16WAVHeader(frames, 16000);
  std::string bytes(header.begin(), header.end());
  // Low byte first: it counts 0 to 127 under a fixed high byte 0x10, so samples run from 4096 to
  // 4223 and are never silent. The braces matter, as parentheses would select the
  // count-and-character constructor.
  for (std::int64_t i = 0; i < frames; ++i) bytes += std::string{char(i & 0x7f), char(0x10)};
  return bytes;
}

// Puts recordings on disk the way the recovery code finds them and answers its dialogs. Recordings
// come from two places: the store's folders, and a single session recording that is known only
// because it was registered.
class RecoveryActionsTest : public TakeTest {
 protected:
  RecoveryActions& actions() { return assembly_->recoveryActions(); }

  // A kept recording in the store, recorded `daysAgo` before the clock's now.
  fs::path kept(const std::string& uuid, double daysAgo, std::int64_t frames = 16000) {
    const fs::path folder = failed_->root() / uuid;
    writeFile(folder / "audio.wav", wav(frames));
    // Days may be fractional: 0.5 becomes 43200 seconds. The date comes from the fixture's clock,
    // so ages do not depend on when the test runs.
    const auto created = clock_.wallNow() - std::chrono::seconds(static_cast<long>(daysAgo * 86400));
    // The description beside the audio carries the creation date, which sets the order
    // independently of when the files were written.
    writeFile(folder / "recovery.json", R"({"version":1,"createdAt":")" + formatRecoveryDate(created) +
                                            R"(","filename":"audio.wav"})");
    return folder / "audio.wav";
  }
  fs::path sessionOnly() {
    const fs::path audio = home_ / "tmp/vemo-recording-session/audio.wav";
    writeFile(audio, wav(8000));
    // The file lies outside the store, so without this call it would not be among the choices.
    dictation().recovery.keptForSession(audio);
    return audio;
  }
  // Runs the panel, choosing `row` and answering `button`.
  void panel(int button, int row = 0) {
    // Only the recovery panel gets `button`; any other dialog gets its first button, so
    // `panel(kDiscard)` also confirms the discard that follows.
    Alert::setResponder([button, row](const Alert& alert) {
      if (alert.messageText != "Failed recording recovery") return ModalResponse::alertFirstButtonReturn;
      // The pop-up is the panel's accessory view. Its rows follow the order of the recovery
      // choices, so row 0 is the session recording if there is one, otherwise the newest kept.
      if (auto* popUp = dynamic_cast<platform::PopUpButton*>(alert.accessoryView.get())) popUp->selectItemAt(row);
      return button;
    });
    dictation().perform("manageFailedAudio");
    // Removed once the action returns, so that later dialogs in the same test are not answered by
    // it.
    Alert::setResponder(nullptr);
  }
  std::vector<std::string> alertTitles() {
    std::vector<std::string> titles;
    for (const auto& record : Alert::history()) titles.push_back(record.messageText);
    return titles;
  }
};

constexpr const char* kOlder = "11111111-1111-4111-8111-111111111111";
constexpr const char* kNewer = "22222222-2222-4222-8222-222222222222";

TEST_F(RecoveryActionsTest, NothingKeptShowsNoSavedRecordingsWithoutAPanel) {
  build();
  dictation().perform("manageFailedAudio");
  // With no choices, the action stops at the status line and opens no dialog that would offer
  // nothing.
  EXPECT_TRUE(Alert::history().empty());
  EXPECT_EQ(dictation().statusLine.headline, "No saved recordings");
  EXPECT_EQ(actions().unresolvedRecoveryCount(), 0);
}

TEST_F(RecoveryActionsTest, TheSessionRecordingComesFirstThenTheNewestKept) {
  build();
  const fs::path older = kept(kOlder, 2);
  const fs::path newer = kept(kNewer, 1);
  const fs::path session = sessionOnly();
  // Written in the order older, newer, session, so this result cannot come from the order of
  // creation.
  EXPECT_EQ(actions().recoveryChoices(), (std::vector<fs::path>{session, newer, older}));
  const auto built = actions().recoveryPanel(actions().recoveryChoices());
  // The sizes follow from two bytes a frame: 8000 frames give 16 KB and 16000 give 32 KB, the
  // header being too small to show.
  EXPECT_EQ(built.popUp->itemTitles(),
            (std::vector<std::string>{"1. Session only · 16 KB · WAV", "2. Saved locally · 32 KB · WAV",
                                      "3. Saved locally · 32 KB · WAV"}));
  EXPECT_EQ(built.popUp->indexOfSelectedItem(), 0);
  EXPECT_EQ(built.popUp->frame().size.width, 440);
  std::vector<std::string> buttons;
  for (const auto& button : built.alert->buttons()) buttons.push_back(button->title());
  EXPECT_EQ(buttons, (std::vector<std::string>{"Retry to text", "Export…", "Discard…", "Close"}));
  EXPECT_EQ(actions().unresolvedRecoveryCount(), 3);
  // Close is an answer like the others but must leave the three files where they are.
  panel(kClose);
  EXPECT_EQ(alertTitles(), (std::vector<std::string>{"Failed recording recovery"}));
  EXPECT_TRUE(fs::exists(older) && fs::exists(newer) && fs::exists(session));
}

TEST_F(RecoveryActionsTest, RetryChecksComeBeforeAnythingIsSent) {
  build();
  const fs::path good = kept(kOlder, 1);
  // Zero frames: a well-formed file that holds nothing to transcribe.
  const fs::path empty = kept(kNewer, 0.5, 0);
  actions().retryFailedAudio(home_ / "elsewhere.wav");
  EXPECT_TRUE(sent_.empty());
  EXPECT_EQ(dictation().statusLine.headline, "Ready") << "a path that is not a choice does nothing";

  actions().retryFailedAudio(empty);
  EXPECT_TRUE(sent_.empty());
  EXPECT_EQ(dictation().statusLine.headline, "Couldn't try again");
  EXPECT_EQ(dictation().statusLine.hint, "Your recording is still saved");
  // The refusal is logged with its reason, while the status line only says that the recording is
  // still saved.
  EXPECT_EQ(linesWith("retry-failed error=\"No audio frames; export or discard this recording\"").size(), 1U)
      << linesWith("retry-failed").size();

  // Raised only now, so that the two refusals above cannot be due to memory. The recording itself
  // is fine, which leaves memory as the cause of the third.
  engine_->handleMemoryPressure({platform::MemoryPressureLevel::critical});
  actions().retryFailedAudio(good);
  EXPECT_TRUE(sent_.empty());
  EXPECT_FALSE(dictation().child());
  EXPECT_EQ(dictation().statusLine.headline, platform::SystemWords::say("Your Mac is low on memory"));
}

TEST_F(RecoveryActionsTest, ARetriedRecordingIsOfferedInAPanelNeverTypedAndStaysKept) {
  build();
  const fs::path audio = kept(kOlder, 1);
  panel(kRetry);
  ASSERT_EQ(sent_.size(), 1U);
  // The default is false, so a request without the field fails here as well.
  EXPECT_EQ(sent_[0].value("force_decode", false), true);
  EXPECT_TRUE(dictation().child());
  EXPECT_EQ(linesWith("recovery  retry id=" + std::string(kOlder)).size(), 1U);
  // The retry still reads this recording, so discarding it now is refused with an exception
  // instead of removing the file.
  EXPECT_THROW(actions().discardFailedAudio(audio), DomainError) << "no discard while a retry runs";

  // Scripted before the reply, because the dialog opens and waits for its answer while the reply
  // is being handled.
  Alert::scriptResponse(ModalResponse::alertSecondButtonReturn);  // Close
  reply(result("recovered words"));
  // The front application received nothing: the words were recovered, but there is no typing
  // target to trust after a retry.
  EXPECT_EQ(front_.text(), "");
  EXPECT_EQ(dictation().statusLine.headline, "Text recovered");
  EXPECT_EQ(dictation().statusLine.hint, "Copy it from History");
  EXPECT_EQ(alertTitles().back(), "Recovered transcript");
  EXPECT_EQ(Alert::history().back().buttonTitles, (std::vector<std::string>{"Copy", "Close"}));
  EXPECT_TRUE(Alert::history().back().hadAccessoryView);
  EXPECT_TRUE(fs::exists(audio));
  // The file is still there, but with its text recovered it no longer counts as unresolved.
  EXPECT_EQ(actions().unresolvedRecoveryCount(), 0);
  // "recovered words" is 9 + 1 + 5 = 15 characters; the log holds the length, not the text.
  EXPECT_EQ(linesWith("result=recovery-dialog chars=15").size(), 1U);
}

// A retry that gets no answer logs its timeout under the short request id every other line uses.
TEST_F(RecoveryActionsTest, ARetryTimeoutLogsTheShortRequestId) {
  build();
  kept(kOlder, 1);
  panel(kRetry);
  ASSERT_EQ(sent_.size(), 1U);
  // Read while the retry is in flight, so that it is the id of the request that will time out.
  const std::string id = dictation().take.id().logID();
  // One second past the 180 that the log line reports.
  run(181);
  const auto lines = linesWith("timeout id=");
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_NE(lines[0].find("timeout id=" + id + " waited_s=180 retry=true"), std::string::npos) << lines[0];
}

TEST_F(RecoveryActionsTest, ExportCopiesThroughTheSavePanelAndRefusesTheOriginalItself) {
  build();
  const fs::path audio = kept(kOlder, 1);
  // Cancelling is no failure: the status stays as it was and nothing is exported.
  platform::SavePanel::scriptCancel();
  panel(kExport);
  EXPECT_EQ(dictation().statusLine.headline, "Ready");

  const fs::path destination = home_ / "exported.wav";
  platform::SavePanel::scriptChoice(destination);
  panel(kExport);
  EXPECT_EQ(readFile(destination), readFile(audio));
  EXPECT_EQ(dictation().statusLine.headline, "Recording exported");
  EXPECT_EQ(dictation().statusLine.hint, "The original stays until you discard it");
  const auto& saves = platform::SavePanel::history();
  // The cancelled panel is in the history too, so the export that succeeded is entry 1.
  ASSERT_EQ(saves.size(), 2U);
  EXPECT_EQ(saves[1].title, "Export failed recording");
  EXPECT_EQ(saves[1].nameFieldStringValue, "Tavrin-failed.wav");
  EXPECT_TRUE(saves[1].canCreateDirectories);

  // The same file under another spelling. Comparing the path texts would miss it, and the export
  // would then write over its own source.
  platform::SavePanel::scriptChoice(audio.parent_path() / "." / "audio.wav");
  panel(kExport);
  EXPECT_EQ(dictation().statusLine.headline, "Couldn't export");
  EXPECT_EQ(linesWith("error=\"Choose a different export destination\"").size(), 1U);
  // The bytes are built again from the same formula, so this shows that the refused export left
  // the original whole.
  EXPECT_EQ(readFile(audio), wav(16000));
}

TEST_F(RecoveryActionsTest, DiscardNeedsTheSecondConfirmation) {
  build();
  const fs::path older = kept(kOlder, 2);
  const fs::path newer = kept(kNewer, 1);
  // Answers are used in order: the first picks Discard in the panel, the second cancels the
  // confirmation.
  Alert::scriptResponse(kDiscard);
  Alert::scriptResponse(ModalResponse::alertSecondButtonReturn);  // Cancel
  dictation().perform("manageFailedAudio");
  // Row 0 is the newest recording, so this is the one that a discard without the second question
  // would have removed.
  EXPECT_TRUE(fs::exists(newer));
  EXPECT_EQ(alertTitles().back(), "Discard this failed recording?");

  // Row 1 is the older recording, which shows that the discard follows the selection and not the
  // default row.
  panel(kDiscard, 1);  // the confirmation answers Discard (the first button)
  // The whole folder goes, with the description beside the audio.
  EXPECT_FALSE(fs::exists(older.parent_path()));
  EXPECT_TRUE(fs::exists(newer));
  EXPECT_EQ(dictation().statusLine.headline, "Recording discarded");
  EXPECT_EQ(linesWith("recovery  discard id=" + std::string(kOlder) + " ok=true").size(), 1U);
}

TEST_F(RecoveryActionsTest, DiscardingTheSessionRecordingLetsQuitGoOnWithoutAsking) {
  build();
  const fs::path session = sessionOnly();
  actions().discardFailedAudio(session);
  EXPECT_FALSE(fs::exists(session.parent_path()));
  EXPECT_FALSE(dictation().recovery.sessionFailedAudio());
  // With the session recording gone, quitting loses nothing and the answer is yes without a
  // dialog.
  EXPECT_TRUE(dictation().confirmSessionAudioQuit());
  EXPECT_TRUE(Alert::history().empty());
  EXPECT_THROW(actions().discardFailedAudio(session), DomainError) << "no longer a choice";
}

TEST_F(RecoveryActionsTest, RetryingTheLastSavedAfterItWasDiscardedOpensThePanel) {
  build();
  const fs::path older = kept(kOlder, 2);
  const fs::path newer = kept(kNewer, 1);
  // Marks the newer recording as the last one saved, which is what "retryLastSavedAudio" aims at.
  dictation().recovery.keptInStore(newer);
  EXPECT_EQ(actions().lastSavedRecoveryChoice(), newer);
  actions().discardFailedAudio(newer);
  Alert::scriptResponse(kClose);
  // The remembered recording is gone. The action does not retry the older one in its place but
  // opens the panel and leaves the choice to the person.
  dictation().perform("retryLastSavedAudio");
  EXPECT_EQ(alertTitles(), (std::vector<std::string>{"Failed recording recovery"}));
  EXPECT_TRUE(sent_.empty());
  EXPECT_TRUE(fs::exists(older));
}

TEST_F(RecoveryActionsTest, ClearingTheHistoryAsksFirst) {
  build();
  writeFile(dictation().historyURL(), R"({"version":1,"entries":[]})");
  Alert::scriptResponse(ModalResponse::alertSecondButtonReturn);  // Cancel
  dictation().perform("clearLocalHistory");
  EXPECT_TRUE(fs::exists(dictation().historyURL()));
  EXPECT_EQ(alertTitles(), (std::vector<std::string>{"Clear local text history?"}));
  // No answer is scripted this time, and the dialog then counts as confirmed.
  dictation().perform("clearLocalHistory");
  EXPECT_FALSE(fs::exists(dictation().historyURL()));
  EXPECT_EQ(dictation().statusLine.headline, "History cleared");
  EXPECT_EQ(linesWith("history   clear-failed").size(), 0U);
}

// What a dialog confirmed is checked again when it closes: a take the
// shortcut started meanwhile keeps the history, and history another dialog
// cleared meanwhile is said to be gone, not failed at.
TEST_F(RecoveryActionsTest, AConfirmedClearIsCheckedAgainWhenItsDialogCloses) {
  build();
  struct Case {
    const char* name;
    bool startsTake;
    const char* headline;
  };
  for (const Case& c : {Case{"a take began", true, "History not cleared"},
                        Case{"cleared by another", false, "History already cleared"}}) {
    SCOPED_TRACE(c.name);
    writeFile(dictation().historyURL(), R"({"version":1,"entries":[]})");
    // The responder runs while the dialog is open, so it can change the state between the question
    // and the confirming answer it returns.
    Alert::setResponder([&](const Alert&) {
      if (c.startsTake) {
        dictation().take.setActivationSource("primary");
        dictation().toggle();
      } else {
        fs::remove(dictation().historyURL());
      }
      return ModalResponse::alertFirstButtonReturn;
    });
    dictation().perform("clearLocalHistory");
    Alert::setResponder(nullptr);
    EXPECT_EQ(dictation().statusLine.headline, c.headline);
    // The history survives only where a take began; in the other case the responder had already
    // removed it.
    EXPECT_EQ(fs::exists(dictation().historyURL()), c.startsTake);
    // Ends the take that this case started and gives it time to wind down, so the next case does
    // not find it running.
    if (c.startsTake) dictation().cancel();
    run(2);
  }
  EXPECT_EQ(linesWith("history   clear-failed").size(), 0U);
  // Neither outcome may be logged: nothing was cleared here by the confirmed action, and nothing
  // failed.
  EXPECT_EQ(linesWith("value=cleared").size(), 0U);
}

// The recovery panel's answer and the discard's confirmation are checked
// again when each closes: a recording that went meanwhile (replaced by a newer
// one, discarded elsewhere) is said to be gone, nothing else is touched and
// nothing is sent; a retry begun meanwhile keeps the recording. The retry
// case is last: its take stays in flight.
TEST_F(RecoveryActionsTest, AnAnswerIsCheckedAgainWhenItsDialogCloses) {
  struct Case {
    const char* name;
    int button;
    // Compared with each dialog's title; an empty text matches none, so the retry case removes
    // nothing.
    const char* goneDuring;  // the dialog while which the chosen recording goes
    bool retryMeanwhile;
    const char* headline;
    // A recording that goes while the panel shows leaves 1 dialog, since no confirmation is asked
    // for it; going during the confirmation makes 2.
    std::size_t dialogs;
  };
  const Case cases[] = {
      {"discard, gone while the panel showed", kDiscard, "Failed recording recovery", false,
       "That recording is no longer saved", 1},
      {"discard, gone while the confirmation showed", kDiscard, "Discard this failed recording?", false,
       "That recording is no longer saved", 2},
      {"retry, gone while the panel showed", kRetry, "Failed recording recovery", false,
       "That recording is no longer saved", 1},
      {"discard, retried meanwhile", kDiscard, "", true, "Nothing was changed", 2},
  };
  build();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sent_.clear();
    // Both are written again for each case, because the earlier cases removed the newer one. No
    // row is selected in this test, so the panel's default, the newest, is the one acted on.
    const fs::path older = kept(kOlder, 2);
    const fs::path newer = kept(kNewer, 1);
    std::vector<std::string> shown;
    Alert::setResponder([&](const Alert& alert) {
      shown.push_back(alert.messageText);
      if (alert.messageText == c.goneDuring) fs::remove_all(newer.parent_path());
      // Begins the retry from inside the confirmation, so the discard is confirmed for a recording
      // that is by then in use.
      if (c.retryMeanwhile && alert.messageText == "Discard this failed recording?") actions().retryFailedAudio(newer);
      return alert.messageText == "Failed recording recovery" ? c.button : ModalResponse::alertFirstButtonReturn;
    });
    dictation().perform("manageFailedAudio");
    Alert::setResponder(nullptr);
    EXPECT_EQ(shown.size(), c.dialogs);
    EXPECT_EQ(dictation().statusLine.headline, c.headline);
    EXPECT_TRUE(fs::exists(older)) << "another recording was touched";
    EXPECT_EQ(fs::exists(newer), c.retryMeanwhile);
    // The single request is the retry begun during the confirmation; the discard itself sends
    // nothing.
    EXPECT_EQ(sent_.size(), c.retryMeanwhile ? 1U : 0U);
    EXPECT_TRUE(linesWith("recovery  discard").empty());
  }
}

// The two folder items hand their folder to the desktop's opener (here a
// command that writes what it was given), the store's name percent-encoded;
// the emergency item opens nothing while its preference is unset.
TEST_F(RecoveryActionsTest, TheFolderItemsOpenTheirFoldersThroughTheOpener) {
  build();
  auto& workspace = platform::Workspace::shared();
  workspace.reset();
  // Beside the store's root, not in it, so the output file is never taken for a kept recording.
  const fs::path seen = failed_->root().parent_path() / "opened.txt";
  // With `sh -c`, the first argument after the script is `$0`, here the output file, and the
  // folder handed over becomes `$1`. Appending keeps one line per open, in the order they ran.
  workspace.setOpener(platform::WorkspaceOpener{
      "/bin/sh", {"-c", "printf '%s\\n' \"$1\" >> \"$0\"", seen.string()}, {}});
  const auto opened = [&] { return readFile(seen); };
  // The preference is unset. If this opened anything, an extra line would appear and the exact
  // comparison below would fail.
  actions().showEmergencyAudio();
  fs::create_directories(failed_->root());
  actions().showRecoveredAudio();
  // Each open is a process of its own: the next is asked for once the first has written, so the order holds.
  const std::string recovered = platform::Workspace::fileURL(failed_->root()) + "\n";
  // The opener runs in its own process, so the loop is run until the text matches or the limit of
  // 30 passes.
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return opened() == recovered; }, 30)) << opened();
  const fs::path emergency = failed_->root().parent_path() / "Emergency copies";
  fs::create_directories(emergency);
  dictation().preferences.set("emergencyRecoveryFolder", emergency.string());
  actions().showEmergencyAudio();
  const std::string expected = recovered + platform::Workspace::fileURL(emergency) + "\n";
  EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return opened() == expected; }, 30)) << opened();
  // The expected text uses the same `fileURL` as the code, so equality alone would not show the
  // encoding; this looks for the encoded space itself.
  EXPECT_NE(expected.find("Emergency%20copies"), std::string::npos);
  // The workspace is shared by the process, so a scripted opener left in place would reach later
  // tests.
  workspace.reset();
}

}  // namespace
}  // namespace tavrin::testing
