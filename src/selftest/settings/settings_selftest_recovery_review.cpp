/*
 * Draws the alert to a picture if a folder is set, then runs it modally, with an answer scripted
 * beforehand when nobody can give one.
 */
#include "selftest/settings/settings_selftest_recovery_review.h"

#include <system_error>

#include "selftest/settings/settings_selftest_context.h"
#include "platform/ui/alert.h"
#include "platform/ui/alert_window.h"
#include "platform/ui/render.h"

namespace tavrin {

void SettingsSelfTestRecoveryReview::show(platform::Alert& alert) {
  if (const auto& folder = context_.environment().renderDirectory) writePicture(alert, *folder);
  // The modal run waits for an answer, so a scripted one must be in place before it starts.
  if (!platform::Alert::hasResponder()) scriptClose(alert);
  alert.runModal();
}

void SettingsSelfTestRecoveryReview::writePicture(const platform::Alert& alert, const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  const auto path = folder / pictureName;
  // The dialog is built only to be drawn; its buttons answer nothing.
  const auto window = platform::AlertWindow::make(alert, nullptr);
  // A folder that could not be created skips the drawing, and both failures share one message.
  if (error || !platform::writeViewPNG(*window->contentView(), path.string())) {
    context_.err() << "cannot write " << path.string() << "\n";
  }
}

void SettingsSelfTestRecoveryReview::scriptClose(const platform::Alert& alert) {
  for (const auto& button : alert.buttons()) {
    // The response is the button's tag; without a "Close" button nothing is scripted.
    if (button->title() == "Close") return platform::Alert::scriptResponse(button->tag());
  }
}

}  // namespace tavrin
