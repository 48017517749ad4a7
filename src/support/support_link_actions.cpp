/*
 * Carries out the support actions through hooks given by the owner. Web links all pass through
 * open, which checks preview mode and the address before it logs and hands over; copying and
 * showing the folder go their own way. An unset hook is skipped.
 */
#include "support/support_link_actions.h"

#include "support/support_links.h"

namespace tavrin {

SupportLinkActions::SupportLinkActions(SupportLinkHooks hooks, DiagnosticsLog& log)
    : hooks_(std::move(hooks)), log_(log) {}

void SupportLinkActions::open(const std::string& address, const char* event) {
  if (hooks_.previewOnly && hooks_.previewOnly()) return;
  if (!SupportLinks::isOpenableAddress(address)) return;
  // Logs only the event name, never the address.
  log_.log(DiagnosticLevel::info, "settings", event);
  if (hooks_.openURL) hooks_.openURL(address);
}

void SupportLinkActions::openFeedback() {
  auto text = [](const std::function<std::string()>& read) { return read ? read() : std::string(); };
  // An unset reader gives an empty string, so the link is still requested without that detail.
  auto link = SupportLinks::feedbackURL(text(hooks_.version), text(hooks_.build), text(hooks_.osVersion));
  if (link) open(*link, "open-feedback");
}

void SupportLinkActions::openWebsite() { open(SupportLinks::shareLink, "open-website"); }

void SupportLinkActions::openX() { open(SupportLinks::xProfile, "open-x"); }

bool SupportLinkActions::copyShareLink() {
  const bool preview = hooks_.previewOnly && hooks_.previewOnly();
  // In preview only a substitute pasteboard may be written, which leaves the user's clipboard
  // untouched.
  if (preview && !hooks_.sharePasteboardOverride) return false;
  platform::Pasteboard& board = hooks_.sharePasteboardOverride ? *hooks_.sharePasteboardOverride
                                                               : platform::Pasteboard::general();
  board.clearContents();
  board.setString(SupportLinks::shareLink);
  log_.log(DiagnosticLevel::info, "settings", "copy-share-link");
  return true;
}

void SupportLinkActions::showDiagnostics() {
  if (hooks_.openFolder && hooks_.dataFolder) hooks_.openFolder(hooks_.dataFolder());
}

}  // namespace tavrin
