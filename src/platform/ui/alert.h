// Alert: a modal message with buttons. Buttons answer 1000, 1001, 1002...
// in the order they were added; the first has the Return key equivalent and
// a button titled "Cancel" the Escape key. Alerts never block: runModal
// takes its answer from a process-wide script that tests (and self-tests)
// fill, or answers the default (the first button) when the script is empty.
// Every alert that runs is recorded. An alert asked for again while the same
// one (message and informative text) is being answered opens nothing: the
// one shown comes forward and the second asker gets ModalResponse::abort.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/button.h"
#include "platform/ui/image.h"

namespace tavrin::platform {

class Window;

namespace ModalResponse {
inline constexpr int ok = 1;
inline constexpr int cancel = 0;
inline constexpr int stop = -1000;
inline constexpr int abort = -1001;
inline constexpr int continueModal = -1002;
inline constexpr int alertFirstButtonReturn = 1000;
inline constexpr int alertSecondButtonReturn = 1001;
inline constexpr int alertThirdButtonReturn = 1002;
}  // namespace ModalResponse

enum class AlertStyle { warning, informational, critical };

// What a ran alert showed, for tests and probes.
struct AlertRecord {
  std::string messageText;
  std::string informativeText;
  std::vector<std::string> buttonTitles;
  AlertStyle style = AlertStyle::warning;
  bool hadAccessoryView = false;
  int response = 0;
};

class Alert : public UIObject {
 public:
  Alert() = default;

  std::string messageText;
  std::string informativeText;
  AlertStyle alertStyle = AlertStyle::warning;
  std::optional<Image> icon;
  std::shared_ptr<View> accessoryView;
  bool showsSuppressionButton = false;

  // Adds a button; its tag is its response.
  Button* addButton(std::string title);
  const std::vector<std::shared_ptr<Button>>& buttons() const { return buttons_; }
  Button* suppressionButton();

  // The scripted answer (or the default); records the alert.
  int runModal();
  // As runModal, answering through `completion`; while it shows it blocks
  // `window` only.
  void beginSheetModal(Window* window, const std::function<void(int)>& completion);
  // The window a sheet belongs to while it runs; null for an alert, which blocks the application.
  Window* sheetParent() const { return sheetParent_; }

  // The script. An answer may also tick the suppression button.
  static void scriptResponse(int response, bool suppress = false);
  // Answers every later alert by calling `responder` (it wins over the queue).
  static void setResponder(std::function<int(const Alert&)> responder);
  // Whether a responder is set: something (a person's dialog) answers alerts.
  static bool hasResponder();
  // An alert is being answered (its modal loop runs) right now.
  static bool showing();
  // Used with an empty script; nothing: the first button (1000).
  static void setDefaultResponse(std::optional<int> response);
  static void clearScript();
  static const std::vector<AlertRecord>& history();
  static void clearHistory();

 private:
  std::vector<std::shared_ptr<Button>> buttons_;
  std::shared_ptr<Button> suppression_;
  Window* sheetParent_ = nullptr;
};

}  // namespace tavrin::platform
