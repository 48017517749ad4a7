// ProcessNativeHelperRunner: runs the helper child as a second copy of this
// executable. Each call gets a private folder ("vemo-native-media-" + UUID,
// 0700) under the temporary folder with "result" and "stderr" (0600) for the
// child's two output streams; the folder is removed after every call. The
// child has 1.5 s; then it is asked to terminate, given 0.15 s, killed, and
// given 0.15 s more. Its own executable is found through /proc/self/exe only:
// when that cannot be read the call fails rather than run anything else.
// Blocks the calling thread for at most about 1.8 s.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "media/native_helper_runner.h"

namespace tavrin {

struct ProcessNativeHelperOptions {
  // The program to start; default: this process's own executable.
  std::function<std::optional<std::filesystem::path>()> executable;
  // Where call folders are made; default: the system's temporary folder.
  std::filesystem::path temporaryRoot;
  // The child's whole environment (default: none; the helper reads none).
  std::map<std::string, std::string> environment;
};

class ProcessNativeHelperRunner final : public NativeHelperRunner {
 public:
  static constexpr double kReplyWait = 1.5;
  static constexpr double kStopWait = 0.15;
  static constexpr const char* kFolderPrefix = "vemo-native-media-";

  explicit ProcessNativeHelperRunner(ProcessNativeHelperOptions options = {});

  NativeHelperOutcome run(const std::vector<std::string>& requestArguments) override;

  // This process's executable from /proc/self/exe; nothing when it cannot be read.
  static std::optional<std::filesystem::path> ownExecutable();
  // The process-wide runner.
  static ProcessNativeHelperRunner& shared();

 private:
  ProcessNativeHelperOptions options_;
};

}  // namespace tavrin
