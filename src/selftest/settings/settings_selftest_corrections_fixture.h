// SettingsSelfTestCorrectionsFixture: what the learned-corrections checks
// install on the run's controller and take away again: a private test
// pasteboard as the controller's share board (so Correct last's Save never
// reaches the real clipboard) and a rules log that takes the controller's log
// lines. `restore` leaves the state the next group starts from: the
// controller's own log and share board back, the Correct-last window closed,
// the two text rules removed, no correction stored, no last transcript, the
// settings lists and controls refreshed, and the rules-log folder gone. The
// destructor restores too, so a failed check leaves nothing in the temporary
// folder. Main thread only; lives as long as the group.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/desktop/pasteboard.h"

namespace tavrin {

class SettingsSelfTestContext;
class SettingsSelfTestRulesLog;

class SettingsSelfTestCorrectionsFixture {
 public:
  static constexpr const char* pasteboardPrefix = "tavrin.correct.selftest.";

  explicit SettingsSelfTestCorrectionsFixture(SettingsSelfTestContext& context);
  ~SettingsSelfTestCorrectionsFixture();
  SettingsSelfTestCorrectionsFixture(const SettingsSelfTestCorrectionsFixture&) = delete;
  SettingsSelfTestCorrectionsFixture& operator=(const SettingsSelfTestCorrectionsFixture&) = delete;

  // A fresh rules log in "tavrin-rules-log-<uuid>", installed as the controller's log.
  SettingsSelfTestRulesLog& installRulesLog();
  // The cleared test pasteboard, installed as the controller's share board.
  platform::Pasteboard& installPasteboard();
  // The rules log's text (empty before it is installed).
  std::string rulesLogText();
  // The board's string, none when it holds none.
  std::optional<std::string> pasteboardString() const;

  void restore();

 private:
  SettingsSelfTestContext& context_;
  platform::Pasteboard pasteboard_;
  bool pasteboardInstalled_ = false;
  std::unique_ptr<SettingsSelfTestRulesLog> rulesLog_;
  bool restored_ = false;
};

}  // namespace tavrin
