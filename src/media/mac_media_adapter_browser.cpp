// The browser branch of MacMediaAdapter: tabs paused and released through the
// page script, bounded by one second to pause and two seconds to release.
#include <algorithm>
#include <set>

#include "media/mac_media_adapter.h"
#include "media/media_scripts.h"

namespace tavrin {
namespace {

// Errors after which no further tab is tried: Automation refused or JavaScript turned off.
bool stopsTheLoop(std::optional<int> errorCode) {
  return errorCode == MacMediaAdapter::kAutomationDenied || errorCode == MacMediaAdapter::kAutomationNeedsConsent ||
         errorCode == MacMediaAdapter::kJavaScriptRefused;
}

std::vector<std::string> firstOccurrences(const std::vector<std::string>& ids, std::size_t limit) {
  std::vector<std::string> kept;
  std::set<std::string> seen;
  for (const auto& id : ids) {
    if (kept.size() == limit) break;
    if (seen.insert(id).second) kept.push_back(id);
  }
  return kept;
}

}  // namespace

std::vector<std::string> MacMediaAdapter::tabIDs(const AppleEventDescriptor& descriptor) {
  if (!descriptor.isList()) {
    std::optional<std::string> text = descriptor.stringValue();
    if (!text) return {};
    return {*text};
  }
  std::vector<std::string> ids;
  for (std::size_t index = 1; index <= descriptor.numberOfItems(); ++index) {
    std::vector<std::string> inner = tabIDs(descriptor.item(index));
    ids.insert(ids.end(), inner.begin(), inner.end());
  }
  return ids;
}

std::optional<std::string> MacMediaAdapter::browserCommand(const std::string& tab, const std::string& token,
                                                           const std::string& action) {
  return MediaScripts::browserCommand(tab, token, action);
}

std::string MacMediaAdapter::browserSetupScript() { return MediaScripts::browserSetupScript(); }

bool MacMediaAdapter::pauseMayHaveSucceeded(std::optional<std::int32_t> result, std::optional<int> errorCode) {
  if (result) return *result > 0;
  // A timed-out page may have paused after all; its own state keeps a later resume safe.
  return !errorCode || *errorCode == kTimedOut;
}

std::optional<std::string> MacMediaAdapter::browserPause() {
  // The listing counts against the one-second budget.
  const double deadline = now() + kPauseBudget;
  std::optional<AppleEventDescriptor> listing = execute(MediaScripts::tabListingScript());
  if (!listing) return std::nullopt;
  const std::string token = services_.makeToken();

  std::vector<std::string> paused;
  for (const auto& tab : firstOccurrences(tabIDs(*listing), kMaxTabs)) {
    if (!(now() < deadline)) break;
    std::optional<std::string> command = browserCommand(tab, token, "pause");
    if (!command) continue;  // not a tab id this browser could have given
    paused.push_back(tab);
    std::optional<AppleEventDescriptor> result = execute(*command);
    std::optional<std::int32_t> value;
    if (result) value = result->int32Value();
    if (pauseMayHaveSucceeded(value, lastErrorCode_)) continue;
    paused.pop_back();
    if (stopsTheLoop(lastErrorCode_)) break;
  }
  if (paused.empty()) return std::nullopt;
  browserTickets_[token] = std::move(paused);
  return token;
}

void MacMediaAdapter::browserFinish(const std::string& token, bool resume) {
  std::vector<std::string> tabs;
  if (auto found = browserTickets_.find(token); found != browserTickets_.end()) {
    tabs = std::move(found->second);
    browserTickets_.erase(found);
  }
  const double deadline = now() + kReleaseBudget;
  const std::string action = resume ? "resume" : "release";
  for (const auto& tab : tabs) {
    if (!(now() < deadline)) {
      error_ = "Browser release timed out; remaining media stays paused";
      return;
    }
    if (std::optional<std::string> command = browserCommand(tab, token, action)) execute(*command);
  }
}

}  // namespace tavrin
