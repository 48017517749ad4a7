// Puts every process-wide desktop stand-in back to its first state, so one
// test's permissions, front application or alerts never reach the next.
#pragma once

#include "platform/desktop/app_lifecycle.h"
#include "platform/desktop/login_item.h"
#include "platform/desktop/permissions.h"
#include "platform/desktop/workspace.h"
#include "platform/ui/alert.h"
#include "platform/ui/save_panel.h"
#include "platform/ui/application.h"
#include "platform/ui/status_item.h"

namespace tavrin::testing {

inline void resetDesktop() {
  platform::Workspace::shared().reset();
  platform::MicrophonePermission::shared().reset();
  platform::AccessibilityTrust::shared().reset();
  platform::LoginItem::mainApp().reset();
  platform::AppLifecycle::shared().reset();
  platform::Application::shared().resetForTesting();
  platform::StatusBar::system().removeAll();
  platform::Alert::clearScript();
  platform::Alert::clearHistory();
  platform::SavePanel::clearScript();
  platform::SavePanel::clearHistory();
}

}  // namespace tavrin::testing
