/*
 * Carries the run's shared state for the check groups: the pass count, the output streams, the
 * list of paths to remove and the shared drivers. Both a false verdict and a broken fixture end in
 * `fail`, which throws, so clean-up rests on the destructor. Log checks work in pairs: a group
 * takes a mark, acts, then reads what was added since.
 */
#include "selftest/settings/settings_selftest_context.h"

#include <sys/stat.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <limits>

#include "app/app_assembly.h"
#include "selftest/settings/settings_selftest_drivers.h"
#include "foundation/diagnostics_log.h"
#include "platform/system_info.h"
#include "platform/uuid.h"

namespace tavrin {

// The lookup is passed in, so the caller decides where the values come from. An empty render
// folder counts as none.
SettingsSelfTestEnvironment SettingsSelfTestEnvironment::from(
    const std::function<std::optional<std::string>(const char*)>& variable) {
  SettingsSelfTestEnvironment environment;
  environment.layoutDebug = variable("VEMO_LAYOUT_DEBUG").has_value();
  if (auto folder = variable("VEMO_SETTINGS_RENDER_DIR"); folder && !folder->empty()) {
    environment.renderDirectory = std::filesystem::path(*folder);
  }
  // Comparing optionals makes an unset variable, or one such as "true", give false.
  environment.recoveryReview = variable("VEMO_RECOVERY_UI_REVIEW") == std::optional<std::string>("1");
  return environment;
}

SettingsSelfTestContext::SettingsSelfTestContext(Dictation& controller, AppAssembly& assembly, DiagnosticsLog& log,
                                                 std::filesystem::path scratch, SettingsSelfTestEnvironment environment,
                                                 std::ostream& out, std::ostream& err)
    : controller_(controller),
      assembly_(assembly),
      log_(log),
      scratch_(std::move(scratch)),
      environment_(std::move(environment)),
      out_(out),
      err_(err) {
  // Made last, in the body, because the drivers receive this context and may use any of its
  // members.
  drivers_ = std::make_unique<SettingsSelfTestDrivers>(*this);
}

SettingsSelfTestContext::~SettingsSelfTestContext() {
  // The drivers restore what they replaced before their folders go.
  drivers_.reset();
  // Newest first, so a path registered later goes before the ones it may lie in. The error code
  // keeps a failed removal from throwing out of a destructor.
  for (auto it = removeAtEnd_.rbegin(); it != removeAtEnd_.rend(); ++it) {
    std::error_code error;
    std::filesystem::remove_all(*it, error);
  }
}

void SettingsSelfTestContext::check(const std::string& label, bool verdict) {
  // A full counter fails the check, since one more step would overflow a signed number.
  if (!verdict || passes_ == std::numeric_limits<std::int64_t>::max()) fail(label);
  ++passes_;
  out_ << "PASS " << label << '\n';
}

void SettingsSelfTestContext::fail(const std::string& label) {
  // Flushed first so that the PASS lines come before the failure when both streams share one
  // terminal.
  out_.flush();
  err_ << "FAIL " << label << std::endl;
  throw SettingsSelfTestFailure(label);
}

SettingsWindow& SettingsSelfTestContext::settingsWindow() { return assembly_.settings().window(); }

std::filesystem::path SettingsSelfTestContext::makeTemporaryFolder(const std::string& prefix) {
  const auto folder = platform::temporaryDirectory() / (prefix + platform::Uuid::random().string());
  // `mkdir` also fails when the name already exists, so the folder is new and open to its owner
  // only from the start.
  if (::mkdir(folder.c_str(), 0700) != 0) fail("cannot make the temporary folder " + folder.string());
  removeAtEnd(folder);
  return folder;
}

void SettingsSelfTestContext::removeAtEnd(std::filesystem::path path) { removeAtEnd_.push_back(std::move(path)); }

std::uintmax_t SettingsSelfTestContext::markLog() {
  // Flushed so that the size includes what was logged before the mark. A log that cannot be
  // measured gives 0, which makes `logSince` return the whole file.
  log_.flushSync();
  std::error_code error;
  const auto size = std::filesystem::file_size(log_.directory() / DiagnosticsLog::fileName, error);
  return error ? 0 : size;
}

std::string SettingsSelfTestContext::logSince(std::uintmax_t mark) {
  log_.flushSync();
  std::ifstream in(log_.directory() / DiagnosticsLog::fileName, std::ios::binary);
  std::ostringstream content;
  if (in) content << in.rdbuf();
  std::string text = content.str();
  // A rotation since the mark leaves a shorter file: all of it is new.
  text = mark <= text.size() ? text.substr(mark) : text;
  // Done after the cut, because the mark counts bytes of the file as written. "a   b" becomes "a
  // b"; tabs and line ends stay.
  std::string collapsed;
  for (char c : text) {
    if (c == ' ' && !collapsed.empty() && collapsed.back() == ' ') continue;
    collapsed.push_back(c);
  }
  return collapsed;
}

SettingsSelfTestDrivers& SettingsSelfTestContext::drivers() { return *drivers_; }

}  // namespace tavrin
