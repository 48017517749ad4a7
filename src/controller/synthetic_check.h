// SyntheticCheck: the in-app end-to-end check ("--synthetic-check"). Once the
// worker is ready it has the system speech tool speak a fixture phrase into a
// take file inside the worker's folder and hands that file to the normal end
// of a take, aimed at the text window that is there (the front application
// other than this one, named in the status line and the log), or else a text
// window of the check's own, whose text is read back to judge the paste and
// which closes once judged; the take
// machinery reports back the stop-to-result latency and, per delivered paste,
// a benchmark record. "--synthetic-matrix" runs the three fixtures in turn,
// "--synthetic-repeat" runs the first one twice. The flags are read once, from
// the launch arguments.
//
// While its take runs the check holds the controller's `testing` flag (set
// through a hook): the request carries the fixture's language and no "long"
// or text-rule fields, the model is not unloaded when idle and nothing is
// saved. The flag is cleared once the take's end is handled, so later takes
// of the run are ordinary ones. The speech tool runs argv only, with a minimal
// environment. Main thread only; it reaches the take only through `Hooks`.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controller/check_text_window.h"
#include "foundation/diagnostics_log.h"
#include "foundation/standing_status.h"
#include "foundation/status_sink.h"
#include "foundation/take_outcome.h"
#include "platform/desktop/running_application.h"
#include "platform/json.h"
#include "platform/run_loop.h"

namespace tavrin {

struct SyntheticFixture {
  std::string label;
  std::string voice;
  std::string phrase;
  std::string language;  // the request language
};

struct SyntheticCheckFlags {
  bool check = false;   // "--synthetic-check"
  bool matrix = false;  // "--synthetic-matrix"
  bool repeat = false;  // "--synthetic-repeat"
  static SyntheticCheckFlags from(const std::vector<std::string>& arguments);
};

// How a fixture's phrase becomes a WAV file: argv, and the text for standard input.
// The tool runs in the take folder, its home, and is given the file and the home
// by their names there: the folder lies deep in the temporary folder, and a
// speech tool may cut a long path and go on with what is left (espeak-ng keeps
// 199 characters of its output path and 159 of its home's data folder).
struct SpeechCommand {
  std::string executable;
  std::vector<std::string> arguments;
  std::optional<std::string> standardInput;
  // festival's HTS voice for English, espeak-ng's Tamil voice otherwise.
  static SpeechCommand forFixture(const SyntheticFixture& fixture, const std::filesystem::path& audio);
};

class SyntheticCheck {
 public:
  static constexpr const char* needsTarget = "Test needs a text window";
  static constexpr const char* audioName = "synthetic.wav";
  static constexpr const char* folderPrefix = "synthetic-";
  static constexpr double matrixStartDelay = 12.0;
  static constexpr double nextTakeDelay = 2.0;
  static constexpr double arrivalLimit = 5.0;  // seconds the own window waits for the paste
  static constexpr double arrivalPoll = 0.1;

  struct Hooks {
    DiagnosticsLog* log = nullptr;
    platform::RunLoop* loop = nullptr;  // none: the main loop
    StatusSink showStatus;
    // "Test needs a text window" stands until the check runs again; none: a plain status.
    StandingStatus problem;
    std::function<void(TakeOutcome)> setOutcome;
    std::function<TakeOutcome()> outcome;
    std::function<void(bool)> setTesting;            // the controller's `testing`
    std::function<void(bool)> setPending;            // the controller's `syntheticPending`
    std::function<bool()> pending;
    std::function<std::optional<std::filesystem::path>()> workerDirectory;
    // Makes the take from the file, aimed at the target, and stops it as if recorded.
    std::function<void(const platform::RunningApplication& target, const std::filesystem::path& folder,
                       const std::filesystem::path& audio)>
        stopWithAudio;
    std::function<void()> cleanup;             // the take's clean-up
    std::function<double()> lastLatency;       // stop to result, seconds
    std::function<double()> stopToPaste;       // stop to the paste key event, seconds
    std::function<platform::Json()> decode;    // the worker's decode timings
    // The text window the check types into: the front application other than
    // this one; none when there is no such window.
    std::function<std::optional<platform::RunningApplication>()> textWindow;
    // Opens the check's own text window when `textWindow` finds none; none: the check stops.
    std::function<std::unique_ptr<CheckTextWindow>()> openTextWindow;
    // Speech commands for a fixture and the audio file's name in the take folder
    // (none: `SpeechCommand::forFixture`).
    std::function<SpeechCommand(const SyntheticFixture&, const std::filesystem::path&)> speech;
  };

  SyntheticCheck(SyntheticCheckFlags flags, Hooks hooks);
  ~SyntheticCheck();
  SyntheticCheck(const SyntheticCheck&) = delete;
  SyntheticCheck& operator=(const SyntheticCheck&) = delete;

  static const std::vector<SyntheticFixture>& defaultFixtures();
  const SyntheticCheckFlags& flags() const { return flags_; }

  // The worker's ready message was handled: a pending check starts (after 12 s with the matrix).
  void workerReady();
  // Starts one synthetic take for the current fixture.
  void run();

  // ---- Reports from the take (ignored unless a synthetic take runs) ----
  // The result's text went to delivery: its latency is kept; the repeat rule.
  void resultDelivered();
  // The paste key event was posted with `payload`: the benchmark record; the
  // matrix rule; the take is over (in the check's own window once the text arrived).
  void pasteSent(const std::string& payload = {});
  // The paste was not delivered (focus changed, target gone): the take is over.
  void pasteUndelivered();
  // The worker's processing ended; a take that ends without text is over.
  void processingEnded();

  // The request language while a synthetic take runs; none otherwise.
  std::optional<std::string> takeLanguage() const;
  bool running() const { return active_; }
  bool ownsTextWindow() const { return ownWindow_ != nullptr; }
  std::size_t fixtureIndex() const { return index_; }
  const std::vector<double>& latencies() const { return latencies_; }
  platform::Json latenciesJson() const;
  const platform::Json& benchmarks() const { return benchmarks_; }

 private:
  void later(double delay, std::function<void()> work);
  void scheduleRun(double delay);
  void setupFailed(const std::string& error);
  void synthesisFailed(const std::string& voice, int status, const std::filesystem::path& audio);
  void synthesized(int status, const std::string& voice, const std::filesystem::path& folder,
                   const std::filesystem::path& audio, const platform::RunningApplication& target);
  void finish();
  void awaitArrival(const std::string& payload, double waited);
  void judgeArrival(const std::string& payload, bool arrived);
  void afterPaste();
  platform::RunLoop& loop() const;

  SyntheticCheckFlags flags_;
  Hooks hooks_;
  std::vector<SyntheticFixture> fixtures_ = defaultFixtures();
  std::size_t index_ = 0;
  bool active_ = false;
  bool runScheduled_ = false;
  std::vector<double> latencies_;
  platform::Json benchmarks_ = platform::Json::array();
  std::unique_ptr<CheckTextWindow> ownWindow_;
  platform::SourceHandle speechExit_;
  std::vector<platform::WorkItem> scheduled_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tavrin
