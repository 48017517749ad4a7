// SettingsSelfTestRecoveryReview: puts the recovery alert before a person
// when the run asks for it. It writes the alert's dialog as a picture into
// the render folder (when one is set) and runs the alert modally; with no
// one to answer (no alert responder installed) it scripts the alert's
// "Close" first, so the run goes on. A picture that cannot be written is
// reported on standard error, not a check. Holds the run's context for its
// own lifetime only. Main thread.
#pragma once

#include <filesystem>

namespace tavrin {

namespace platform {
class Alert;
}

class SettingsSelfTestContext;

class SettingsSelfTestRecoveryReview {
 public:
  static constexpr const char* pictureName = "settings-recovery-review.png";

  explicit SettingsSelfTestRecoveryReview(SettingsSelfTestContext& context) : context_(context) {}

  // The picture, then the modal run; the alert's answer is not acted on.
  void show(platform::Alert& alert);

 private:
  void writePicture(const platform::Alert& alert, const std::filesystem::path& folder);
  static void scriptClose(const platform::Alert& alert);

  SettingsSelfTestContext& context_;
};

}  // namespace tavrin
