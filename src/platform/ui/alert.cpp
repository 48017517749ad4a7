/*
 * Answers alerts from one shared script instead of waiting for input. runModal first turns away a
 * repeat of an alert already being answered, then takes the response from the responder, the queue
 * or the fallback, in that order, and records it. A sheet goes the same way and hands the response
 * to its completion before beginSheetModal returns.
 */
#include "platform/ui/alert.h"

#include <algorithm>

#include "platform/ui/application.h"

namespace tavrin::platform {

namespace {
struct Scripted {
  int response;
  bool suppress;
};
struct AlertScript {
  std::deque<Scripted> queue;
  std::function<int(const Alert&)> responder;
  std::optional<int> fallback;
  std::vector<AlertRecord> history;
};
AlertScript& script() {
  static AlertScript s;
  return s;
}
}  // namespace

Button* Alert::addButton(std::string title) {
  auto b = Button::withTitle(std::move(title), nullptr, "");
  // The count before adding gives the response: the first button gets 1000, the third 1002.
  int response = ModalResponse::alertFirstButtonReturn + int(buttons_.size());
  b->setTag(response);
  if (buttons_.empty()) b->setKeyEquivalent("\r");
  // Set after Return, so a first button titled "Cancel" ends with Escape.
  if (b->title() == "Cancel") b->setKeyEquivalent("\x1b");
  buttons_.push_back(b);
  return b.get();
}

Button* Alert::suppressionButton() {
  if (!suppression_) suppression_ = Button::checkbox("Do not show this message again", nullptr, "");
  return suppression_.get();
}

namespace {
std::vector<const Alert*> showingNow;  // main thread only, as every alert
}  // namespace

bool Alert::showing() { return !showingNow.empty(); }

int Alert::runModal() {
  // Compares texts, not objects, so a second Alert with the same wording is a repeat too. Its
  // abort is not recorded in the history.
  const bool again = std::any_of(showingNow.begin(), showingNow.end(), [this](const Alert* shown) {
    return shown->messageText == messageText && shown->informativeText == informativeText;
  });
  if (again) {
    // A second press while it shows: the one on screen answers for both.
    Application::shared().bringModalForward();
    return ModalResponse::abort;
  }
  showingNow.push_back(this);
  struct Leave {
    const Alert* alert;
    // Erases by pointer on every way out, even if the responder throws; otherwise showing() would
    // stay true and later alerts with this text would be aborted.
    ~Leave() { showingNow.erase(std::find(showingNow.begin(), showingNow.end(), alert)); }
  } leave{this};
  AlertScript& s = script();
  int response = s.fallback.value_or(ModalResponse::alertFirstButtonReturn);
  if (s.responder) {
    // The responder may run another alert from here; that one is recorded first, since this record
    // is added after the answer.
    response = s.responder(*this);
  } else if (!s.queue.empty()) {
    Scripted next = s.queue.front();
    s.queue.pop_front();
    response = next.response;
    // The tick is dropped unless the alert shows the suppression button.
    if (next.suppress && showsSuppressionButton) suppressionButton()->setState(ControlState::on);
  }
  AlertRecord rec{messageText, informativeText, {}, alertStyle, accessoryView != nullptr, response};
  for (const auto& b : buttons_) rec.buttonTitles.push_back(b->title());
  s.history.push_back(std::move(rec));
  return response;
}

void Alert::beginSheetModal(Window* window, const std::function<void(int)>& completion) {
  sheetParent_ = window;
  // The parent is set only around this call, so a responder can tell a sheet from an alert. By the
  // time completion runs the alert has left showingNow, and the same text can be shown again.
  const int response = runModal();
  sheetParent_ = nullptr;
  if (completion) completion(response);
}

void Alert::scriptResponse(int response, bool suppress) { script().queue.push_back({response, suppress}); }
void Alert::setResponder(std::function<int(const Alert&)> responder) { script().responder = std::move(responder); }
bool Alert::hasResponder() { return static_cast<bool>(script().responder); }
void Alert::setDefaultResponse(std::optional<int> response) { script().fallback = response; }
// Resets the answers only; recorded alerts stay until clearHistory.
void Alert::clearScript() {
  script().queue.clear();
  script().responder = nullptr;
  script().fallback.reset();
}
const std::vector<AlertRecord>& Alert::history() { return script().history; }
void Alert::clearHistory() { script().history.clear(); }

}  // namespace tavrin::platform
