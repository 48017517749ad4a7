// DiagnosticsLog: the process-wide event log a user can export for support.
// One event is a level, a lower-case component, an event name and ordered
// key=value fields. The log never holds what the user dictated or copied:
// fields whose key names free text are dropped, tokens are stripped of control
// characters, home folders are rewritten ("~", "/Users/<user>", "/home/<user>") and values are
// capped. The caller pays for a level test, a time stamp and a hand-off; lines
// are formatted and written on the log's own serial queue, batched for 2 s
// from the first line of a batch (a log nobody writes to never wakes) or at
// 256 pending lines, warnings and errors at once, into "vemovantle.log" and
// four rotated archives of at most 2 MiB each. File failures are swallowed.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/diagnostic_value.h"
#include "platform/clock.h"
#include "platform/json.h"

namespace tavrin {

class DiagnosticsLog final {
 public:
  using Environment = std::map<std::string, std::string>;
  using SystemLogSink = std::function<void(const std::string&)>;

  static constexpr const char* fileName = "vemovantle.log";
  static constexpr std::int64_t maxFileBytes = 2'097'152;
  static constexpr int keepFiles = 5;
  static constexpr std::size_t maxValueLength = 200;
  static constexpr std::size_t pendingLineLimit = 256;
  static constexpr double flushInterval = 2.0;
  static constexpr const char* directoryEnvironmentKey = "VEMOVANTLE_LOG_DIR";
  static constexpr const char* systemLogEnvironmentKey = "VEMOVANTLE_LOG_SYSTEM";
  static constexpr const char* debugEnvironmentKey = "VEMOVANTLE_LOG_DEBUG";
  static constexpr const char* queueLabel = "com.vemo.dictation.diagnostics-log";

  // Seams for tests: the clock that drives the flush timer and stamps lines,
  // and where mirrored warnings go (the system log by default).
  struct Options {
    platform::Clock* clock = nullptr;
    SystemLogSink systemLog;
  };

  explicit DiagnosticsLog(std::filesystem::path directory, bool enabled = true,
                          DiagnosticLevel minimumLevel = DiagnosticLevel::info);
  DiagnosticsLog(std::filesystem::path directory, bool enabled, DiagnosticLevel minimumLevel, Options options);
  ~DiagnosticsLog();
  DiagnosticsLog(const DiagnosticsLog&) = delete;
  DiagnosticsLog& operator=(const DiagnosticsLog&) = delete;

  // The process-wide log, built once on first use.
  static DiagnosticsLog& shared();
  // Whether a process with these arguments gets an enabled shared log, and at which level.
  static bool sharedEnabled(const std::vector<std::string>& arguments);
  static DiagnosticLevel sharedMinimumLevel(const Environment& environment);
  // Switches the shared log on or off before its first use (preview and self-test
  // runs); false when the shared log already exists.
  static bool overrideSharedEnabled(bool enabled);

  void log(DiagnosticLevel level, std::string_view component, std::string_view event,
           std::initializer_list<DiagnosticField> fields = {});
  void log(DiagnosticLevel level, std::string_view component, std::string_view event,
           const DiagnosticFields& fields);

  // Writes everything recorded so far, syncs it to disk, then runs `then` on the queue
  // (at once on the caller's thread when disabled).
  void flush(std::function<void()> then);
  // The same, blocking; must not be called from the log's queue.
  void flushSync();
  // The same, waiting at most `seconds`; false when the writing had not ended by
  // then (it goes on in the background). For the way out of the process.
  bool flushSync(double seconds);

  // The existing log files: current first, then ".1" to ".4".
  std::vector<std::filesystem::path> logFiles() const;

  const std::filesystem::path& directory() const { return directory_; }
  bool enabled() const { return enabled_; }
  DiagnosticLevel minimumLevel() const { return minimumLevel_; }
  bool mirrorWarningsToSystemLog() const { return mirror_.load(); }
  void setMirrorWarningsToSystemLog(bool on) { mirror_.store(on); }

  // Tests and self-tests: while set, every line logged here is logged by
  // `other` instead (its level and switch decide); none ends that. `other`
  // must outlive the diversion.
  void divertTo(DiagnosticsLog* other) { divert_.store(other == this ? nullptr : other); }
  DiagnosticsLog* diversion() const { return divert_.load(); }

  // Lines formatted but not yet written (waits for the queue; for tests and the self-test).
  std::size_t pendingLineCount();

  // One line, without its line feed.
  static std::string format(DiagnosticLevel level, std::string_view component, std::string_view event,
                            const DiagnosticFields& fields, platform::WallTime at);
  static std::string timestamp(platform::WallTime at);

  // Text rules every line passes through; callable from anywhere.
  static const std::set<std::string, std::less<>>& forbiddenKeys();
  static bool isForbiddenKey(std::string_view key);
  static std::string redact(std::string_view text);
  static std::string cap(std::string_view text, std::size_t limit = maxValueLength);
  static std::string quote(std::string_view text);
  static std::string identifier(std::string_view text);
  static std::filesystem::path resolvedDirectory(const Environment& environment);
  static std::filesystem::path resolvedDirectory();

  // Privacy rules for devices and engine output.
  static std::string deviceLabel(std::string_view name);
  static std::string safeToken(const platform::Json* value, std::size_t limit = 40);
  static std::optional<double> number(const platform::Json* value);
  static std::optional<bool> flag(const platform::Json* value);
  static DiagnosticFields requestResultFields(const platform::Json& reply);
  static DiagnosticFields requestErrorFields(const platform::Json& reply);
  static std::vector<std::string> workerLines(const std::filesystem::path& location,
                                              std::int64_t maxBytes = 65'536);
  static std::string sanitizeWorkerLine(std::string_view line, std::size_t limit = 300);
  static std::vector<std::string> stderrTail(const std::filesystem::path& location, std::size_t count = 20);
  // Records the tail on `log` (the shared log by default).
  static void logStderrTail(const std::optional<std::filesystem::path>& location, std::string_view context,
                            DiagnosticsLog* log = nullptr);

  // The names that device labels hide: login name, then the words of the full name.
  static void setOwnerNamesForTesting(std::optional<std::vector<std::string>> names);

 private:
  struct Writer;

  void record(DiagnosticLevel level, std::string_view component, std::string_view event,
              std::span<const DiagnosticField> fields);

  std::filesystem::path directory_;
  bool enabled_;
  DiagnosticLevel minimumLevel_;
  std::atomic<bool> mirror_;
  std::atomic<DiagnosticsLog*> divert_{nullptr};
  platform::Clock* clock_;
  std::unique_ptr<Writer> writer_;
};

// Mirrors a short free-form note to the system log when system notes are on
// (VEMOVANTLE_LOG_SYSTEM=1 at start). printf-style; callers pass counts and short texts.
void systemNote(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Where notes and mirrored warnings go: syslog(3), facility user.
void writeToSystemLog(const std::string& text);

}  // namespace tavrin
