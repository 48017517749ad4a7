// TypingConsentRow: the General page's "Type text for you" row where the
// desktop asks the person before it lends its keyboard (the RemoteDesktop
// portal's dialog on GNOME and KDE): what the desktop said, in a coloured
// line, what to do about it, and "Ask again" once the consent was refused.
// Built only where `reads.typingConsent` is wired; a refresh step keeps it
// in step with the desktop's answers. Main thread only.
#pragma once

#include "settings/settings_page_context.h"

namespace tavrin {

class TypingConsentRow {
 public:
  static constexpr const char* title = "Type text for you";
  static constexpr const char* askAgainAction = "askTypingConsentAgain";

  static void build(SettingsPageContext& context, platform::StackView& group);
};

}  // namespace tavrin
