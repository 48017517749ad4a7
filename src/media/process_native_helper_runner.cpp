/*
 * Runs the helper child once per call and collects its output through files instead of pipes. A
 * call makes its own folder, starts the child with the two files as its output streams, waits
 * within the time limits, and reads the files back only if the child ended in time. The folder
 * object removes everything on each way out of the call. Failures to set up, start or read come
 * back as a failed outcome carrying a text.
 */
#include "media/process_native_helper_runner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <system_error>

#include "platform/process.h"
#include "platform/uuid.h"

namespace tavrin {
namespace {

std::string systemText(int errorNumber) { return std::strerror(errorNumber); }

// The call's folder and its two files; removed with everything in it when dropped.
class CallFolder {
 public:
  explicit CallFolder(std::filesystem::path path) : path_(std::move(path)) {}
  // Closes both files before removing the folder. When mkdir failed nothing is removed, because
  // whatever stands at that path was not made by this object.
  ~CallFolder() {
    result_.reset();
    stderr_.reset();
    if (!created_) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  CallFolder(const CallFolder&) = delete;
  CallFolder& operator=(const CallFolder&) = delete;

  // Empty on success, else the system's text.
  std::string create() {
    // mkdir fails if the path already exists, so success means the folder is new and belongs to
    // this call.
    if (::mkdir(path_.c_str(), 0700) != 0) return systemText(errno);
    // Set before the remaining steps, so a failure in any of them still gets the folder removed.
    created_ = true;
    // The umask may have taken bits away; never more than 0700.
    if (::chmod(path_.c_str(), 0700) != 0) return systemText(errno);
    if (std::string failure = openPrivate("result", result_); !failure.empty()) return failure;
    return openPrivate("stderr", stderr_);
  }

  int resultFd() const { return result_.get(); }
  int stderrFd() const { return stderr_.get(); }
  std::filesystem::path file(const char* name) const { return path_ / name; }

 private:
  std::string openPrivate(const char* name, platform::UniqueFd& fd) {
    // O_EXCL makes the open fail if the name already exists, and O_CLOEXEC keeps this descriptor
    // from staying open across an exec.
    fd.reset(::open(file(name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd) return systemText(errno);
    if (::fchmod(fd.get(), 0600) != 0) return systemText(errno);
    return {};
  }

  std::filesystem::path path_;
  bool created_ = false;
  platform::UniqueFd result_;
  platform::UniqueFd stderr_;
};

// Reads at most `limit` bytes of a file; false with the system's text on failure.
bool readCapped(const std::filesystem::path& path, std::size_t limit, std::string& out, std::string& failure) {
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd) {
    failure = systemText(errno);
    return false;
  }
  out.clear();
  // Stops at the limit even if the file goes on. With kReadLimit, a file of 65,536 bytes gives
  // 65,536 and any longer one gives 65,537, so an oversized reply can be told from the largest
  // accepted one.
  while (out.size() < limit) {
    long got = platform::readSome(fd.get(), out, limit - out.size());
    if (got == 0) return true;
    // An interrupted read falls through and is tried again; other errors end the call.
    if (got < 0 && errno != EINTR) {
      failure = systemText(errno);
      return false;
    }
  }
  return true;
}

// Waits for the end; past the limit terminates, then kills. True when it ended in time.
bool waitOrStop(platform::Process& child, platform::ExitStatus& status) {
  // Only an end within this first wait fills `status` and counts as a reply.
  if (auto ended = child.waitFor(ProcessNativeHelperRunner::kReplyWait)) {
    status = *ended;
    return true;
  }
  child.terminate();
  // A child that exits after being asked to terminate is still reported as timed out. The waits
  // add up to at most 1.5 + 0.15 + 0.15 = 1.8 seconds.
  if (child.waitFor(ProcessNativeHelperRunner::kStopWait)) return false;
  if (child.isRunning()) {
    child.sendSignal(SIGKILL);
    child.waitFor(ProcessNativeHelperRunner::kStopWait);
  }
  return false;
}

}  // namespace

ProcessNativeHelperRunner::ProcessNativeHelperRunner(ProcessNativeHelperOptions options)
    : options_(std::move(options)) {
  // Fills in what the caller left empty, so run can call `executable` without checking it.
  if (!options_.executable) options_.executable = &ProcessNativeHelperRunner::ownExecutable;
  if (options_.temporaryRoot.empty()) {
    std::error_code error;
    options_.temporaryRoot = std::filesystem::temp_directory_path(error);
    if (error) options_.temporaryRoot = "/tmp";
  }
}

std::optional<std::filesystem::path> ProcessNativeHelperRunner::ownExecutable() {
  std::error_code error;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  // A relative path would be resolved against the current directory, so it is refused like a
  // failed read.
  if (error || !path.is_absolute()) return std::nullopt;
  return path;
}

ProcessNativeHelperRunner& ProcessNativeHelperRunner::shared() {
  static ProcessNativeHelperRunner runner;
  return runner;
}

NativeHelperOutcome ProcessNativeHelperRunner::run(const std::vector<std::string>& requestArguments) {
  std::optional<std::filesystem::path> executable = options_.executable();
  if (!executable) return NativeHelperOutcome::failedWith("the application's own executable cannot be found");

  // Declared before the child, so the folder outlives the child handle and is removed on every
  // return below. The random UUID keeps calls from sharing a name.
  CallFolder folder(options_.temporaryRoot / (std::string(kFolderPrefix) + platform::Uuid::random().string()));
  if (std::string failure = folder.create(); !failure.empty()) return NativeHelperOutcome::failedWith(failure);

  platform::ProcessSpec spec;
  spec.executable = executable->string();
  spec.arguments.push_back("--native-media-helper");
  spec.arguments.insert(spec.arguments.end(), requestArguments.begin(), requestArguments.end());
  spec.environment = options_.environment;
  spec.standardInput = platform::Stdio::null();
  spec.standardOutput = platform::Stdio::fromFd(folder.resultFd());
  spec.standardError = platform::Stdio::fromFd(folder.stderrFd());

  std::shared_ptr<platform::Process> child;
  try {
    child = platform::Process::launch(spec);
  } catch (const platform::ProcessError& error) {
    return NativeHelperOutcome::failedWith(error.what());
  }

  NativeHelperOutcome outcome;
  platform::ExitStatus ended;
  if (!waitOrStop(*child, ended)) {
    // The output files are not opened after a timeout, so `result` and `errorOutput` stay empty
    // and `status` stays 0.
    outcome.kind = NativeHelperOutcome::Kind::timedOut;
    return outcome;
  }
  outcome.status = ended.code;
  std::string failure;
  if (!readCapped(folder.file("result"), NativeHelperOutcome::kReadLimit, outcome.result, failure) ||
      !readCapped(folder.file("stderr"), NativeHelperOutcome::kReadLimit, outcome.errorOutput, failure))
    return NativeHelperOutcome::failedWith(failure);
  // Set last: a read failure above returns a fresh failed outcome instead of a half-filled one.
  outcome.kind = NativeHelperOutcome::Kind::finished;
  return outcome;
}

}  // namespace tavrin
