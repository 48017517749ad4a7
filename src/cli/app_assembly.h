// AppAssembly: the subsystems that stand beside the controller for the
// application's lifetime (shortcuts, capture, engine worker, delivery and the
// take that joins them), wired to it through the controller's service slots. Built once before the event loop runs; its
// members live as long as the controller.
#pragma once

#include <memory>

#include "capture/capture_controller.h"
#include "capture/failed_recordings.h"
#include "controller/dictation.h"
#include "controller/paste_confirmation.h"
#include "controller/text_delivery.h"
#include "engine/engine_worker.h"
#include "engine/take_session.h"
#include "platform/keyboard/keyboard.h"
#include "shortcut/dictation_shortcuts.h"

namespace tavrin {

struct AppAssembly {
  std::unique_ptr<DictationShortcuts> shortcuts;
  std::unique_ptr<EngineWorker> engine;
  std::unique_ptr<CaptureController> capture;
  std::unique_ptr<FailedRecordings> failedRecordings;
  std::unique_ptr<PasteConfirmation> confirmation;
  std::unique_ptr<TextDelivery> delivery;
  std::unique_ptr<TakeSession> session;

  AppAssembly() = default;
  AppAssembly(const AppAssembly&) = delete;
  AppAssembly& operator=(const AppAssembly&) = delete;
  // The take goes first: it refers to everything else.
  ~AppAssembly();
};

// Builds the subsystems and wires them into `controller.services`.
std::unique_ptr<AppAssembly> assembleApplication(Dictation& controller, platform::Keyboard& keyboard);

}  // namespace tavrin
