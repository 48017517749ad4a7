// SettingsSelfTestDrivers: the drivers and fakes of "--settings-selftest":
// a fake update feed, a simulated paste into a private pasteboard, a
// simulated pointer for the indicator and recorders. They reach the run's
// controller only through the test seams its owners expose, and give back
// what they replaced when the run ends. Owned by the run's context; main
// thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/pasteboard.h"
#include "platform/net/http_request.h"
#include "platform/ui/geometry.h"
#include "platform/ui/mouse_event.h"

namespace tavrin {

class SettingsSelfTestContext;

class SettingsSelfTestDrivers {
 public:
  // The answer the fake feed gives: body and response, either may be missing.
  struct FeedReply {
    std::optional<std::string> data;
    std::optional<platform::HttpResponse> response;
  };

  explicit SettingsSelfTestDrivers(SettingsSelfTestContext& context);
  ~SettingsSelfTestDrivers();
  SettingsSelfTestDrivers(const SettingsSelfTestDrivers&) = delete;
  SettingsSelfTestDrivers& operator=(const SettingsSelfTestDrivers&) = delete;

  // ---- Update feed ----
  // Installs the fake as the update check's fetch: it records each request
  // and answers at once with the stored reply (empty at first).
  void installFakeFeed();
  void removeFakeFeed();
  void setFeedReply(FeedReply reply) { feedReply_ = std::move(reply); }
  // The body's bytes and a response for the update feed's address with that status.
  static FeedReply feedReply(const std::string& body, int status);
  const std::vector<platform::HttpRequest>& feedRequests() const { return feedRequests_; }

  // ---- Paste ----
  // The dictated text of every simulated paste (50 characters).
  static constexpr const char* pasteText = "Purple elephant reviews the quarterly mango budget";
  // A private pasteboard ("tavrin.pill.selftest.<uuid>") installed as the
  // delivery's clipboard; it goes with the drivers.
  void installClipboard();
  void removeClipboard();
  // The private clipboard's string ("" when it holds none), and a copy put on it.
  std::string clipboard() const;
  void putOnClipboard(const std::string& text);
  // A finished paste of `pasteText`: a new take, "old clipboard" saved as the
  // user's, the text on the clipboard, then the delivery's verdict.
  void pasted(bool sure);

  // ---- Pointer ----
  // The indicator view reads the pointer from here until `resetPointer`.
  void routePointer();
  void resetPointer();
  // Moves the pointer to `point` (screen coordinates) and hands the view one
  // left-button event of that type.
  void send(platform::MouseEventType type, platform::Point point);

 private:
  SettingsSelfTestContext& context_;
  FeedReply feedReply_;
  std::vector<platform::HttpRequest> feedRequests_;
  bool feedInstalled_ = false;
  std::unique_ptr<platform::Pasteboard> clipboard_;
  std::shared_ptr<platform::Point> pointer_ = std::make_shared<platform::Point>();
  bool pointerRouted_ = false;
};

}  // namespace tavrin
