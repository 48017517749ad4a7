/*
 * Answers a modal save panel from a queue of prepared choices and logs what the panel showed. The
 * script calls fill the queue, each runModal takes one entry from its front, and history() returns
 * the log. Queue and log are shared by all panels and cleared separately.
 */
#include "platform/ui/save_panel.h"

#include <deque>

#include "platform/ui/alert.h"

namespace tavrin::platform {

namespace {

struct SaveScript {
  std::deque<std::optional<std::filesystem::path>> queue;  // nothing: Cancel
  std::vector<SavePanelRecord> history;
};

SaveScript& script() {
  static SaveScript s;
  return s;
}

}  // namespace

int SavePanel::runModal() {
  SaveScript& s = script();
  // Clearing first keeps an earlier run's file from passing as this run's answer when the queue is
  // empty.
  url_.reset();
  if (!s.queue.empty()) {
    url_ = s.queue.front();
    s.queue.pop_front();
  }
  const int response = url_ ? ModalResponse::ok : ModalResponse::cancel;
  s.history.push_back({title, nameFieldStringValue, allowedContentTypes, canCreateDirectories, response});
  return response;
}

void SavePanel::scriptChoice(const std::filesystem::path& file) { script().queue.emplace_back(file); }
void SavePanel::scriptCancel() { script().queue.emplace_back(std::nullopt); }
void SavePanel::clearScript() { script().queue.clear(); }
const std::vector<SavePanelRecord>& SavePanel::history() { return script().history; }
void SavePanel::clearHistory() { script().history.clear(); }

// Matching is exact: "WAV" or ".wav" falls through to the general type.
std::string audioContentType(const std::string& extension) {
  if (extension == "wav") return "com.microsoft.waveform-audio";
  if (extension == "caf") return "com.apple.coreaudio-format";
  if (extension == "mp3") return "public.mp3";
  if (extension == "m4a") return "com.apple.m4a-audio";
  if (extension == "aiff" || extension == "aif") return "public.aiff-audio";
  return "public.audio";
}

}  // namespace tavrin::platform
