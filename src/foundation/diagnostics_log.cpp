// The diagnostics log's queue, buffering, file writing and rotation.
#include "foundation/diagnostics_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "foundation/process_context.h"
#include "foundation/safe_file.h"
#include "platform/dispatch.h"

namespace tavrin {

// Everything the queue owns. Only the queue's thread touches `pending`, `fd`
// and `currentBytes`. The queue is declared last so it is torn down first,
// while the rest is still alive.
struct DiagnosticsLog::Writer {
  std::filesystem::path directory;
  const std::atomic<bool>* mirror = nullptr;
  SystemLogSink systemLog;
  std::vector<std::string> pending;
  int fd = -1;
  std::int64_t currentBytes = 0;
  std::atomic<bool> closing{false};
  platform::TimerHandle timer;
  platform::SerialQueue queue;

  Writer(std::filesystem::path folder, platform::Clock* clock)
      : directory(std::move(folder)), queue(queueLabel, clock) {}

  ~Writer() {
    timer.invalidate();
    closing = true;
  }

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
    fd = ::open(file(0).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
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

  // Writes a batch of whole lines; a failed write loses the batch and closes the file.
  void emit(std::string& chunk) {
    if (chunk.empty()) return;
    std::string_view rest = chunk;
    while (fd >= 0 && !rest.empty()) {
      ssize_t n = ::write(fd, rest.data(), rest.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        closeFile();
        break;
      }
      currentBytes += n;
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    chunk.clear();
  }

  void writePending() {
    if (pending.empty()) return;
    std::vector<std::string> lines;
    lines.swap(pending);
    std::string chunk;
    for (auto& line : lines) {
      auto size = static_cast<std::int64_t>(line.size() + 1);
      if (fd < 0 && chunk.empty()) openCurrent();
      std::int64_t projected = currentBytes + static_cast<std::int64_t>(chunk.size());
      if (projected > 0 && projected + size > maxFileBytes) {
        emit(chunk);
        rotate();
      }
      chunk += line;
      chunk += '\n';
    }
    emit(chunk);
  }

  void append(DiagnosticLevel level, std::string line) {
    if (closing) return;
    bool urgent = level >= DiagnosticLevel::warn;
    std::string mirrored = urgent && mirror->load() ? "VemoVantle " + line : std::string();
    pending.push_back(std::move(line));
    if (urgent) {
      writePending();
      if (!mirrored.empty()) (systemLog ? systemLog : writeToSystemLog)(mirrored);
    } else if (pending.size() >= pendingLineLimit) {
      writePending();
    }
  }

  void sync() {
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
  Writer* writer = writer_.get();
  writer_->timer = writer_->queue.scheduleRepeating(flushInterval, flushInterval, [writer] {
    if (!writer->closing) writer->writePending();
  });
}

DiagnosticsLog::~DiagnosticsLog() {
  if (!writer_) return;
  writer_->timer.invalidate();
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
  if (!enabled_ || level < minimumLevel_) return;
  record(level, component, event, DiagnosticFields(fields));
}

void DiagnosticsLog::log(DiagnosticLevel level, std::string_view component, std::string_view event,
                         const DiagnosticFields& fields) {
  if (!enabled_ || level < minimumLevel_) return;
  record(level, component, event, fields);
}

void DiagnosticsLog::record(DiagnosticLevel level, std::string_view component, std::string_view event,
                            DiagnosticFields fields) {
  platform::WallTime now = clock_->wallNow();
  Writer* writer = writer_.get();
  writer->queue.async([writer, level, now, component = std::string(component), event = std::string(event),
                       fields = std::move(fields)] {
    if (writer->closing) return;
    writer->append(level, format(level, component, event, fields, now));
  });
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

std::size_t DiagnosticsLog::pendingLineCount() {
  if (!enabled_) return 0;
  std::size_t count = 0;
  Writer* writer = writer_.get();
  writer->queue.sync([writer, &count] { count = writer->pending.size(); });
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
