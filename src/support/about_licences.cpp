/*
 * Shows the licences panel and the third-party notices panel through the caller's text-panel hook.
 * The first panel's result leads to the second panel, to the website or nowhere. Hooks are checked
 * before each call, so unset ones give default text or no action.
 */
#include "support/about_licences.h"

#include "support/notice_credits.h"

namespace tavrin {
namespace {

constexpr const char* separator = " · ";

// The licences panel's buttons: "Close", then these two.
constexpr int noticesButton = 1;
// Both numbers are positions in the button list passed by showAboutLicenses, so reordering that
// list means changing them too.
constexpr int websiteButton = 2;

}  // namespace

// The log is held by reference and must outlive this object.
AboutLicences::AboutLicences(AboutLicencesHooks hooks, DiagnosticsLog& log) : hooks_(std::move(hooks)), log_(log) {}

std::filesystem::path AboutLicences::repo() const {
  return hooks_.setupRepo ? hooks_.setupRepo() : std::filesystem::path();
}

std::string AboutLicences::licencesText() const {
  // With none of the three text hooks set, the first line reads "Version dev · dev · Tavrin Pro".
  const std::string version = hooks_.version ? hooks_.version() : "dev";
  const std::string build = hooks_.buildLabel ? hooks_.buildLabel() : "dev";
  const std::string edition = hooks_.editionName ? hooks_.editionName() : "Tavrin Pro";
  return "Version " + version + separator + build + separator + edition + "\n\n" + NoticeCredits::licencesText(repo());
}

void AboutLicences::showAboutLicenses() {
  log_.log(DiagnosticLevel::info, "settings", "open-licences");
  if (hooks_.previewOnly && hooks_.previewOnly()) return;
  if (!hooks_.showTextPanel) return;
  const auto pressed =
      hooks_.showTextPanel(licencesTitle, licencesText(), {"Close", "Open full third-party notices", "Website"});
  // A panel closed without a button gives an empty optional, which equals neither index, so
  // nothing follows, just as with Close.
  if (pressed == noticesButton) {
    showThirdPartyNotices();
  } else if (pressed == websiteButton && hooks_.openWebsite) {
    hooks_.openWebsite();
  }
}

void AboutLicences::showThirdPartyNotices() {
  log_.log(DiagnosticLevel::info, "settings", "open-third-party");
  if (hooks_.previewOnly && hooks_.previewOnly()) return;
  if (hooks_.showTextPanel) hooks_.showTextPanel(noticesTitle, NoticeCredits::thirdPartyText(repo()), {"Close"});
}

}  // namespace tavrin
