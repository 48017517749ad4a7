// The diagnostics log's queue, buffering, file writing and rotation.
#include "foundation/diagnostics_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <future>
#include <mutex>
#include <utility>

#include "foundation/log_line.h"
#include "foundation/process_context.h"
#include "foundation/safe_file.h"
#include "platform/dispatch.h"

namespace tavrin {

// Everything the queue owns. Callers add lines to `inbox` under `inboxLock`
// and post one drain for a whole run of lines, not a closure per line. Only
// the queue's thread touches `pendingText`, `pendingEnds`, `fd` and
// `currentBytes`. The queue is declared last so it is torn down first, while
// the rest is still alive.
struct DiagnosticsLog::Writer {
  static constexpr std::size_t kKeptBufferBytes = 1 << 20;

  // A slot whose texts grew past this is emptied after use, so one huge line
  // does not pin its memory; smaller slots keep their storage for the next line.
  static constexpr std::size_t kKeptSlotBytes = 1024;
  static constexpr std::size_t kKeptSlotFields = 32;
  static constexpr std::size_t kKeptSlots = 4 * pendingLineLimit;

  // One log call as handed to the queue, formatted there. Slots are reused:
  // assigning into one keeps the capacity of its strings and field list, so a
  // steady stream of lines allocates nothing here.
  struct RawLine {
    DiagnosticLevel level = DiagnosticLevel::info;
    platform::WallTime at{};
    std::string component;
    std::string event;
    DiagnosticFields fields;

    void assign(DiagnosticLevel lineLevel, platform::WallTime lineAt, std::string_view lineComponent,
                std::string_view lineEvent, std::span<const DiagnosticField> lineFields) {
      level = lineLevel;
      at = lineAt;
      component.assign(lineComponent);
      event.assign(lineEvent);
      fields.assign(lineFields.begin(), lineFields.end());
    }

    bool oversized() const {
      if (component.capacity() > kKeptSlotBytes || event.capacity() > kKeptSlotBytes ||
          fields.capacity() > kKeptSlotFields) {
        return true;
      }
      return std::any_of(fields.begin(), fields.end(), [](const DiagnosticField& field) {
        return field.first.capacity() > kKeptSlotBytes || field.second.tokenValue().capacity() > kKeptSlotBytes;
      });
    }
  };

  std::filesystem::path directory;
  const std::atomic<bool>* mirror = nullptr;
  SystemLogSink systemLog;
  std::mutex inboxLock;
  std::vector<RawLine> inbox;          // the first `inboxCount` slots hold lines
  std::size_t inboxCount = 0;
  bool drainPosted = false;
  bool flushArmed = false;             // a flush is due flushInterval after the line that armed it
  std::atomic<std::size_t> pendingCount{0};  // `pendingEnds.size()`, for log calls to read
  std::vector<RawLine> draining;       // the queue's side of the inbox, swapped in whole
  std::string pendingText;             // formatted lines, each ending in a line feed
  std::vector<std::size_t> pendingEnds;  // where each pending line ends in `pendingText`
  int fd = -1;
  std::int64_t currentBytes = 0;
  std::atomic<bool> closing{false};
  platform::SerialQueue queue;

  Writer(std::filesystem::path folder, platform::Clock* clock)
      : directory(std::move(folder)), queue(queueLabel, clock) {}

  ~Writer() { closing = true; }

  std::filesystem::path file(int number) const {
    std::string name = fileName;
    if (number > 0) name += "." + std::to_string(number);
    return directory / name;
  }

  void closeFile() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }

  void openCurrent() {
    safe_file::makeFolders(directory, 0700);
    // Non-blocking, so a FIFO planted at the log's name fails to open (no reader)
    // instead of stopping the log's thread; only a regular file is written.
    fd = ::open(file(0).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) return;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
      closeFile();
      return;
    }
    off_t size = ::lseek(fd, 0, SEEK_END);
    currentBytes = size < 0 ? 0 : size;
  }

  void rotate() {
    closeFile();
    currentBytes = 0;
    ::unlink(file(keepFiles - 1).c_str());
    for (int n = keepFiles - 2; n >= 0; --n) ::rename(file(n).c_str(), file(n + 1).c_str());
    openCurrent();
  }

  // Writes as much of the chunk as the file takes; returns how much that was.
  std::size_t emit(std::string_view chunk) {
    std::size_t done = 0;
    while (done < chunk.size()) {
      ssize_t n = ::write(fd, chunk.data() + done, chunk.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      currentBytes += n;
      done += static_cast<std::size_t>(n);
    }
    return done;
  }

  // Writes the whole lines text[from, to) in one go. A failed write loses only
  // the line it was in: the part of it that reached the file is cut off again,
  // the file is closed, and the lines after it open the file anew.
  void emitRun(std::string_view text, std::size_t from, std::size_t to) {
    while (from < to) {
      if (fd < 0) openCurrent();
      if (fd < 0) return;  // no file: these lines are lost
      const std::int64_t before = currentBytes;
      const std::size_t written = emit(text.substr(from, to - from));
      if (written == to - from) return;
      const std::size_t failedAt = from + written;
      const auto next = std::upper_bound(pendingEnds.begin(), pendingEnds.end(), failedAt);
      const std::size_t lineStart = next == pendingEnds.begin() ? 0 : std::max(*(next - 1), from);
      [[maybe_unused]] const int cut = ::ftruncate(fd, before + static_cast<std::int64_t>(lineStart - from));
      closeFile();
      from = next == pendingEnds.end() ? to : std::min(*next, to);
    }
  }

  // Writes the pending lines in runs, rotating before a line that would not fit.
  void writePending() {
    if (pendingEnds.empty()) return;
    const std::string_view text = pendingText;
    std::size_t runStart = 0;
    std::size_t lineStart = 0;
    for (std::size_t end : pendingEnds) {
      auto size = static_cast<std::int64_t>(end - lineStart);
      if (fd < 0 && lineStart == runStart) openCurrent();
      std::int64_t projected = currentBytes + static_cast<std::int64_t>(lineStart - runStart);
      if (projected > 0 && projected + size > maxFileBytes) {
        emitRun(text, runStart, lineStart);
        rotate();
        runStart = lineStart;
      }
      lineStart = end;
    }
    emitRun(text, runStart, lineStart);
    pendingText.clear();
    pendingEnds.clear();
    pendingCount = 0;
    // One huge line must not pin its buffer for the rest of the process.
    if (pendingText.capacity() > kKeptBufferBytes) pendingText.shrink_to_fit();
  }

  void append(const RawLine& raw) {
    const std::size_t start = pendingText.size();
    appendLogLine(pendingText, raw.level, raw.component, raw.event, raw.fields, raw.at);
    pendingText += '\n';
    pendingEnds.push_back(pendingText.size());
    pendingCount = pendingEnds.size();
    bool urgent = raw.level >= DiagnosticLevel::warn;
    std::string mirrored;
    if (urgent && mirror->load()) {
      mirrored = "VemoVantle ";
      mirrored.append(pendingText, start, pendingText.size() - start - 1);
    }
    if (urgent) {
      writePending();
      if (!mirrored.empty()) (systemLog ? systemLog : writeToSystemLog)(mirrored);
    } else if (pendingEnds.size() >= pendingLineLimit) {
      writePending();
    }
  }

  // Called by log calls: copies the line into a free slot. The queue is woken
  // only when the line must be written now (a warning or error, or enough
  // lines for a write); the rest wait for that, the timed flush or a flush,
  // which is when they would be written anyway. Waking it per line cost more
  // than formatting the line. The timed flush is armed by the first line
  // after the last one ran, so a log nobody writes to never wakes.
  void submit(DiagnosticLevel level, platform::WallTime at, std::string_view component, std::string_view event,
              std::span<const DiagnosticField> fields) {
    bool arm = false;
    bool post = false;
    {
      std::lock_guard lock(inboxLock);
      if (inboxCount == inbox.size()) inbox.emplace_back();
      inbox[inboxCount++].assign(level, at, component, event, fields);
      arm = !std::exchange(flushArmed, true);
      const bool due = level >= DiagnosticLevel::warn || inboxCount + pendingCount.load() >= pendingLineLimit;
      post = due && !std::exchange(drainPosted, true);
    }
    if (arm) armFlush();
    if (post) queue.async([this] { drain(); });
  }

  void armFlush() {
    queue.asyncAfter(flushInterval, [this] {
      {
        std::lock_guard lock(inboxLock);
        flushArmed = false;
      }
      if (closing) return;
      drain();
      writePending();
    });
  }

  // Formats every line handed over so far, in order (on the queue).
  void drain() {
    std::size_t count = 0;
    {
      std::lock_guard lock(inboxLock);
      draining.swap(inbox);
      count = inboxCount;
      inboxCount = 0;
      drainPosted = false;
    }
    for (std::size_t i = 0; i < count; ++i) {
      if (!closing) append(draining[i]);
      if (draining[i].oversized()) draining[i] = RawLine();
    }
    if (draining.size() > kKeptSlots) draining.resize(kKeptSlots);
  }

  void sync() {
    drain();
    writePending();
    if (fd >= 0) ::fsync(fd);
  }
};

namespace {

bool systemMirrorRequested() { return process_context::environmentValue(DiagnosticsLog::systemLogEnvironmentKey) == "1"; }

std::mutex sharedMutex;
DiagnosticsLog* sharedInstance = nullptr;
std::optional<bool> sharedEnabledOverride;

}  // namespace

DiagnosticsLog::DiagnosticsLog(std::filesystem::path directory, bool enabled, DiagnosticLevel minimumLevel)
    : DiagnosticsLog(std::move(directory), enabled, minimumLevel, Options()) {}

DiagnosticsLog::DiagnosticsLog(std::filesystem::path directory, bool enabled, DiagnosticLevel minimumLevel,
                               Options options)
    : directory_(std::move(directory)),
      enabled_(enabled),
      minimumLevel_(minimumLevel),
      mirror_(systemMirrorRequested()),
      clock_(options.clock ? options.clock : &platform::Clock::system()) {
  if (!enabled_) return;
  writer_ = std::make_unique<Writer>(directory_, options.clock);
  writer_->mirror = &mirror_;
  writer_->systemLog = std::move(options.systemLog);
}

DiagnosticsLog::~DiagnosticsLog() {
  if (!writer_) return;
  writer_->closing = true;
  writer_->queue.flush();
  writer_->closeFile();
}

DiagnosticsLog& DiagnosticsLog::shared() {
  std::lock_guard lock(sharedMutex);
  if (!sharedInstance) {
    Environment environment = process_context::environment();
    bool enabled = sharedEnabledOverride.value_or(sharedEnabled(process_context::arguments()));
    // Lives until the process ends; never destroyed, so late log calls stay safe.
    sharedInstance = new DiagnosticsLog(resolvedDirectory(environment), enabled, sharedMinimumLevel(environment));
  }
  return *sharedInstance;
}

bool DiagnosticsLog::overrideSharedEnabled(bool enabled) {
  std::lock_guard lock(sharedMutex);
  if (sharedInstance) return false;
  sharedEnabledOverride = enabled;
  return true;
}

bool DiagnosticsLog::sharedEnabled(const std::vector<std::string>& arguments) {
  static const std::set<std::string> previews = {"--ui-preview", "--settings-preview", "--settings-snapshot",
                                                 "--quick-controls-snapshot", "--indicator-snapshot"};
  for (const auto& argument : arguments) {
    if (argument.ends_with("-selftest") || previews.count(argument)) return false;
  }
  return true;
}

DiagnosticLevel DiagnosticsLog::sharedMinimumLevel(const Environment& environment) {
  auto found = environment.find(debugEnvironmentKey);
  return found != environment.end() && found->second == "1" ? DiagnosticLevel::debug : DiagnosticLevel::info;
}

void DiagnosticsLog::log(DiagnosticLevel level, std::string_view component, std::string_view event,
                         std::initializer_list<DiagnosticField> fields) {
  if (auto* other = divert_.load()) return other->log(level, component, event, fields);
  if (!enabled_ || level < minimumLevel_) return;
  record(level, component, event, std::span<const DiagnosticField>(fields.begin(), fields.size()));
}

void DiagnosticsLog::log(DiagnosticLevel level, std::string_view component, std::string_view event,
                         const DiagnosticFields& fields) {
  if (auto* other = divert_.load()) return other->log(level, component, event, fields);
  if (!enabled_ || level < minimumLevel_) return;
  record(level, component, event, fields);
}

void DiagnosticsLog::record(DiagnosticLevel level, std::string_view component, std::string_view event,
                            std::span<const DiagnosticField> fields) {
  writer_->submit(level, clock_->wallNow(), component, event, fields);
}

void DiagnosticsLog::flush(std::function<void()> then) {
  if (!enabled_) {
    if (then) then();
    return;
  }
  Writer* writer = writer_.get();
  writer->queue.async([writer, then = std::move(then)] {
    writer->sync();
    if (then) then();
  });
}

void DiagnosticsLog::flushSync() {
  if (!enabled_) return;
  Writer* writer = writer_.get();
  writer->queue.sync([writer] { writer->sync(); });
}

bool DiagnosticsLog::flushSync(double seconds) {
  if (!enabled_) return true;
  Writer* writer = writer_.get();
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  writer->queue.async([writer, done] {
    writer->sync();
    done->set_value();
  });
  return finished.wait_for(std::chrono::duration<double>(seconds)) == std::future_status::ready;
}

std::size_t DiagnosticsLog::pendingLineCount() {
  if (!enabled_) return 0;
  std::size_t count = 0;
  Writer* writer = writer_.get();
  writer->queue.sync([writer, &count] {
    writer->drain();
    count = writer->pendingEnds.size();
  });
  return count;
}

std::vector<std::filesystem::path> DiagnosticsLog::logFiles() const {
  std::vector<std::filesystem::path> files;
  for (int n = 0; n < keepFiles; ++n) {
    std::string name = fileName;
    if (n > 0) name += "." + std::to_string(n);
    std::filesystem::path path = directory_ / name;
    std::error_code error;
    if (std::filesystem::exists(std::filesystem::symlink_status(path, error))) files.push_back(path);
  }
  return files;
}

}  // namespace tavrin
