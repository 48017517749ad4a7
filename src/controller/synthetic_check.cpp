/*
 * Speaks a fixed phrase with a speech tool, sends the audio through a dictation take and follows
 * the text until it is pasted. workerReady() schedules run(), which finds or opens a text window,
 * makes a folder and starts the tool; its exit leads to synthesized(), which hands the audio over
 * through `stopWithAudio`. The owner then reports back through resultDelivered(), pasteSent(),
 * pasteUndelivered() and processingEnded(). `active_` marks a take in progress and makes late
 * reports harmless; `index_` is the current fixture. All waiting goes through the run loop,
 * guarded by `alive_`.
 */
#include "controller/synthetic_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "foundation/errors.h"
#include "platform/process.h"
#include "platform/uuid.h"

namespace tavrin {
namespace fs = std::filesystem;
using platform::Json;

namespace {

bool hasFlag(const std::vector<std::string>& arguments, const char* flag) {
  return std::find(arguments.begin(), arguments.end(), flag) != arguments.end();
}

// A new folder directly inside `parent`, made exclusively and without following a link.
fs::path makeTakeFolder(const fs::path& parent, const std::string& name) {
  const int parentFd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (parentFd < 0) throw posixError(errno);
  const int made = ::mkdirat(parentFd, name.c_str(), 0700);
  // close() may overwrite errno, so the error of mkdirat is saved before it.
  const int error = errno;
  ::close(parentFd);
  if (made != 0) throw posixError(error);
  return parent / name;
}

// lstat does not follow links, so a link to a file does not count, and neither does an empty file.
bool isRegularFile(const fs::path& file) {
  struct stat info {};
  return ::lstat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
}

}  // namespace

SyntheticCheckFlags SyntheticCheckFlags::from(const std::vector<std::string>& arguments) {
  return {hasFlag(arguments, "--synthetic-check"), hasFlag(arguments, "--synthetic-matrix"),
          hasFlag(arguments, "--synthetic-repeat")};
}

// text2wave reads the phrase from standard input, while espeak-ng takes it as an argument and
// needs no input. Every language other than "en" is spoken with the "ta" voice. The fixture's own
// voice field is not read here; it only reaches the log text.
SpeechCommand SpeechCommand::forFixture(const SyntheticFixture& fixture, const fs::path& audio) {
  if (fixture.language == "en") {
    return {"/usr/bin/text2wave", {"-eval", "(voice_cmu_us_slt_arctic_hts)", "-o", audio.string()}, fixture.phrase};
  }
  return {"/usr/bin/espeak-ng", {"-v", "ta", "-w", audio.string(), fixture.phrase}, std::nullopt};
}

const std::vector<SyntheticFixture>& SyntheticCheck::defaultFixtures() {
  static const std::vector<SyntheticFixture> fixtures = {
      {"English", "Samantha", "Hello Meena. This is a local dictation test. The meeting is at 10:30 today.", "en"},
      {"Tamil", "Vani",
       "வணக்கம் மீனா, இது உள்ளூர் குரல் சோதனை. நாளை காலை பத்து மணிக்கு பேசலாம்.", "ta"},
      {"Tanglish vocabulary", "Vani",
       "வணக்கம் மீனா! இன்று நம்முடைய புதிய டிக்டேஷன் ஆப்பை டெஸ்ட் பண்றோம். மீட்டிங் லிங்க் ஈமெயிலில் "
       "அனுப்பறேன் இன்வைட் செக் பண்ணுங்கள். தேங்க்ஸ்!",
       "ta"},
  };
  return fixtures;
}

SyntheticCheck::SyntheticCheck(SyntheticCheckFlags flags, Hooks hooks)
    : flags_(flags), hooks_(std::move(hooks)) {}

// The flag drops before the cancelling, so a callback that still runs finds the check gone and
// does not touch it.
SyntheticCheck::~SyntheticCheck() {
  *alive_ = false;
  for (auto& item : scheduled_) item.cancel();
  speechExit_.cancel();
}

platform::RunLoop& SyntheticCheck::loop() const { return hooks_.loop ? *hooks_.loop : platform::RunLoop::main(); }

// The work usually captures `this`, so it runs only while the weak flag can be locked and is still
// true. Cancelled items are dropped from the list before the new one is added.
void SyntheticCheck::later(double delay, std::function<void()> work) {
  std::weak_ptr<bool> alive = alive_;
  std::erase_if(scheduled_, [](const platform::WorkItem& item) { return item.isCancelled(); });
  scheduled_.push_back(loop().asyncAfter(delay, [alive, work = std::move(work)] {
    const auto live = alive.lock();
    if (live && *live) work();
  }));
}

void SyntheticCheck::workerReady() {
  // A worker that becomes ready again while a run is waiting must not schedule a second one.
  if (runScheduled_ || !hooks_.pending || !hooks_.pending()) return;
  scheduleRun(flags_.matrix ? matrixStartDelay : 0.0);
}

// The check counts as pending until the run starts, so nothing unloads the
// model or ends a scripted run in between.
void SyntheticCheck::scheduleRun(double delay) {
  runScheduled_ = true;
  hooks_.setPending(true);
  later(delay, [this] {
    // Both marks drop before the run starts, so a further take can be scheduled from then on.
    runScheduled_ = false;
    hooks_.setPending(false);
    run();
  });
}

void SyntheticCheck::run() {
  // A window the owner already knows is preferred. When the check opens its own, `ownWindow_`
  // stays set, and pasteSent() can then read the field to see whether the text arrived.
  auto window = hooks_.textWindow ? hooks_.textWindow() : std::nullopt;
  if (!window && hooks_.openTextWindow) {
    ownWindow_ = hooks_.openTextWindow();
    if (ownWindow_) window = ownWindow_->application();
  }
  if (!window) {
    hooks_.setOutcome(TakeOutcome::testTargetUnavailable);
    if (hooks_.log) hooks_.log->log(DiagnosticLevel::warn, "test", "no-target");
    // The worker may become ready afterwards: its "Ready" must not hide this.
    const StatusSink& sink = hooks_.problem.hold ? hooks_.problem.hold : hooks_.showStatus;
    sink(needsTarget, "Open a text editor, click in it and run the check again", StatusTone::problem, std::nullopt);
    return;
  }
  if (hooks_.problem.clear) hooks_.problem.clear();
  const platform::RunningApplication target = *window;
  const std::string name = target.localizedName.empty() ? target.bundleIdentifier : target.localizedName;
  if (hooks_.log) {
    hooks_.log->log(DiagnosticLevel::info, "test", "target",
                    {{"app", DiagnosticValue::s(target.bundleIdentifier)}, {"fixture", DiagnosticValue::s(fixtures_[index_].label)}});
  }
  hooks_.showStatus("Testing in " + name, "The test types into " + name, StatusTone::busy, std::nullopt);
  // Set before the first step that can fail: setupFailed() ends in finish(), which lowers the
  // testing mark only for an active check.
  active_ = true;
  hooks_.setTesting(true);
  const std::optional<fs::path> workerFolder = hooks_.workerDirectory();
  if (!workerFolder) return setupFailed("Local model worker unavailable");

  fs::path folder;
  try {
    folder = makeTakeFolder(*workerFolder, folderPrefix + platform::Uuid::random().string());
  } catch (const DomainError& failure) {
    return setupFailed(failure.localizedDescription());
  }
  const fs::path audio = folder / audioName;
  const SyntheticFixture& fixture = fixtures_[index_];
  // The tool gets the bare file name because it starts inside the take folder. The file it writes
  // there is the one `audio` names by its full path.
  const SpeechCommand command =
      hooks_.speech ? hooks_.speech(fixture, audioName) : SpeechCommand::forFixture(fixture, audioName);

  platform::ProcessSpec spec;
  spec.executable = command.executable;
  spec.arguments = command.arguments;
  // Home is the take folder too, named from inside it: espeak-ng cuts a long home
  // and takes a folder that the cut name happens to match for its data.
  spec.environment = {{"PATH", "/usr/bin:/bin"}, {"LANG", "C.UTF-8"}, {"HOME", "."}};
  spec.workingDirectory = folder;
  spec.standardInput = command.standardInput ? platform::Stdio::pipe() : platform::Stdio::null();
  spec.standardOutput = platform::Stdio::null();
  spec.standardError = platform::Stdio::null();
  std::shared_ptr<platform::Process> speaker;
  try {
    speaker = platform::Process::launch(spec);
  } catch (const platform::ProcessError& failure) {
    // The tool never started, so nobody else will take over the folder. An error in removing it is
    // ignored, and the launch failure is what gets reported.
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return setupFailed(failure.code() ? std::strerror(failure.code()) : failure.what());
  }
  if (command.standardInput) {
    platform::writeAll(speaker->stdinFd(), *command.standardInput);
    // Closing the pipe tells the tool that the text is complete; until then it would wait for
    // more.
    speaker->closeStdin();
  }
  std::weak_ptr<bool> alive = alive_;
  const std::string voice = fs::path(command.executable).filename().string() + " " + fixture.voice;
  speechExit_ = speaker->observeExit(loop(), [this, alive, voice, folder, audio, target](const platform::ExitStatus& status) {
    // A tool ended by a signal is passed on as -1, so synthesized() treats it as failed.
    const auto live = alive.lock();
    if (live && *live) synthesized(status.reason == platform::ExitStatus::Reason::exited ? status.code : -1, voice,
                                   folder, audio, target);
  });
}

void SyntheticCheck::synthesized(int status, const std::string& voice, const fs::path& folder, const fs::path& audio,
                                 const platform::RunningApplication& target) {
  // A zero status alone is not enough: the tool must also have left a file with content. On
  // success the folder goes to `stopWithAudio` and is not removed here.
  if (status != 0 || !isRegularFile(audio)) {
    // Must come before the folder is removed, since it reads the size of the audio file for the
    // log.
    synthesisFailed(voice, status, audio);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return;
  }
  hooks_.stopWithAudio(target, folder, audio);
}

// Ends a take that failed before the speech tool was running. The full error goes only to the log,
// redacted; the status line just points there.
void SyntheticCheck::setupFailed(const std::string& error) {
  if (hooks_.cleanup) hooks_.cleanup();
  hooks_.setOutcome(TakeOutcome::testSetupFailed);
  if (hooks_.log)
    hooks_.log->log(DiagnosticLevel::warn, "test", "setup-failed",
                    {{"error", DiagnosticValue::s(DiagnosticsLog::redact(error))}});
  hooks_.showStatus("Test failed", "See the diagnostics log", StatusTone::problem, std::nullopt);
  finish();
}

// A speech tool may end well and write nothing (espeak-ng does so with a path
// it cannot take): the log names the voice and what it left.
void SyntheticCheck::synthesisFailed(const std::string& voice, int status, const fs::path& audio) {
  if (hooks_.log) {
    std::error_code error;
    // The error_code forms do not throw; a missing file or a failed query is logged as 0 bytes.
    const auto size = fs::is_regular_file(audio, error) ? fs::file_size(audio, error) : 0;
    hooks_.log->log(DiagnosticLevel::warn, "test", "synthesis-failed",
                    {{"voice", DiagnosticValue::s(voice)},
                     {"status", DiagnosticValue::i(status)},
                     {"bytes", DiagnosticValue::i(error ? 0 : static_cast<std::int64_t>(size))},
                     {"fixture", DiagnosticValue::s(fixtures_[index_].label)}});
  }
  if (hooks_.cleanup) hooks_.cleanup();
  hooks_.setOutcome(TakeOutcome::testSynthesisFailed);
  hooks_.showStatus("Test failed", "See the diagnostics log", StatusTone::problem, std::nullopt);
  finish();
}

void SyntheticCheck::finish() {
  // The own window is let go even when no take is active. A next take looks for a window again and
  // opens a new one if needed.
  ownWindow_.reset();
  if (!active_) return;
  active_ = false;
  hooks_.setTesting(false);
}

void SyntheticCheck::resultDelivered() {
  if (!active_) return;
  latencies_.push_back(hooks_.lastLatency());
  // Repeating means two takes: after the first the list holds 1 latency and another run is
  // scheduled, after the second it holds 2 and nothing follows.
  if (flags_.repeat && latencies_.size() == 1) scheduleRun(nextTakeDelay);
}

// Figures are recorded for each paste of an active check. Text in another application's window
// cannot be read back here, so such a take ends at once; with the own window it first waits for
// the text.
void SyntheticCheck::pasteSent(const std::string& payload) {
  if (!active_) return;
  benchmarks_.push_back(Json{{"fixture", fixtures_[index_].label},
                             {"stopToResultSeconds", hooks_.lastLatency()},
                             {"stopToPasteEventSeconds", hooks_.stopToPaste()},
                             {"decode", hooks_.decode ? hooks_.decode() : Json::object()}});
  if (ownWindow_) return awaitArrival(payload, 0.0);
  afterPaste();
}

void SyntheticCheck::afterPaste() {
  // With three fixtures, index 0 moves to 1 and 1 to 2; at 2 the test 3 < 3 fails and the matrix
  // ends. finish() runs in either case, so the check is inactive between takes.
  if (flags_.matrix && index_ + 1 < fixtures_.size()) {
    ++index_;
    scheduleRun(nextTakeDelay);
  }
  finish();
}

// The paste key event reaches the own window through the desktop and the
// clipboard: its field is read until the text is there or the wait is over.
// The verdict waits for the paste's own check too, whose status line would
// otherwise replace it on a machine where the text arrives first.
void SyntheticCheck::awaitArrival(const std::string& payload, double waited) {
  // finish() may have closed the window while this poll was waiting.
  if (!ownWindow_) return;
  // The field may hold earlier text, so only its end is compared. An empty payload is ruled out
  // first because every text ends with an empty one.
  const bool arrived = !payload.empty() && ownWindow_->text().ends_with(payload);
  const bool checked = hooks_.outcome && hooks_.outcome() == TakeOutcome::pasteEventSent;
  // At the limit the verdict goes by arrival alone, even if the paste's own check has not
  // reported. `waited` adds up the poll delays and does not read a clock.
  if ((arrived && checked) || waited >= arrivalLimit) return judgeArrival(payload, arrived);
  later(arrivalPoll, [this, payload, waited] { awaitArrival(payload, waited + arrivalPoll); });
}

void SyntheticCheck::judgeArrival(const std::string& payload, bool arrived) {
  const std::string name = ownWindow_->application().localizedName;
  if (hooks_.log) {
    hooks_.log->log(arrived ? DiagnosticLevel::info : DiagnosticLevel::warn, "test", "arrival",
                    {{"window", DiagnosticValue::s(name)},
                     {"arrived", DiagnosticValue::b(arrived)},
                     {"chars", DiagnosticValue::i(static_cast<std::int64_t>(payload.size()))},
                     {"fixture", DiagnosticValue::s(fixtures_[index_].label)}});
  }
  if (arrived) {
    hooks_.showStatus("Test passed", "The text arrived in " + name, StatusTone::ready, std::nullopt);
  } else {
    hooks_.showStatus("Test failed", "The text did not arrive in " + name, StatusTone::problem, std::nullopt);
  }
  afterPaste();
}

void SyntheticCheck::pasteUndelivered() { finish(); }

void SyntheticCheck::processingEnded() {
  if (!active_) return;
  // The result's delivery is decided in the same turn; look once it is.
  later(0.0, [this] {
    // Checked again because the take may have ended between the two turns.
    if (!active_) return;
    const TakeOutcome outcome = hooks_.outcome();
    // With these two outcomes the text is still on its way, and pasteSent() or pasteUndelivered()
    // ends the take. After any other outcome no paste follows, so it ends here.
    if (outcome == TakeOutcome::textReady || outcome == TakeOutcome::pasteEventSent) return;
    finish();
  });
}

// Only an active check fixes the language of a take; otherwise there is no answer.
std::optional<std::string> SyntheticCheck::takeLanguage() const {
  if (!active_) return std::nullopt;
  return fixtures_[index_].language;
}

Json SyntheticCheck::latenciesJson() const {
  Json list = Json::array();
  for (double latency : latencies_) list.push_back(latency);
  return list;
}

}  // namespace tavrin
