// WaylandClipboard: the general pasteboard on the Wayland seat's clipboard,
// through the compositor's data-control protocol (no focused surface needed).
// Publishing makes a source that offers every type the items hold under its
// own name, and the plain string as "text/plain;charset=utf-8", "text/plain",
// "UTF8_STRING", "TEXT" and "STRING"; each request is written on a thread of
// its own so a slow reader never holds the main thread. Reading another
// owner takes every type its offer names as bytes (the plain string also
// under the pasteboard's string type), with a bounded wait in all. A request
// for a text type while a paste is expected witnesses it. Nothing keeps the
// content once the process ends, so the exit hand-over never says "saved".
// Main thread only; the connection is borrowed and must outlive this.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/desktop/pasteboard.h"
#include "platform/desktop/pasteboard_backend.h"
#include "platform/wayland/wayland_connection.h"

struct zwlr_data_control_device_v1;
struct zwlr_data_control_offer_v1;
struct zwlr_data_control_source_v1;

namespace tavrin::platform::wayland {

class WaylandClipboard final : public PasteboardBackend {
 public:
  explicit WaylandClipboard(WaylandConnection& connection);
  ~WaylandClipboard() override;
  WaylandClipboard(const WaylandClipboard&) = delete;
  WaylandClipboard& operator=(const WaylandClipboard&) = delete;

  // Watches the seat's clipboard; false where the compositor offers no data-control.
  bool start();

  std::optional<std::vector<PasteboardItem>> foreignItems() override;
  bool publish(const std::vector<PasteboardItem>& items) override;
  int foreignChanges() override;
  bool witnessesPastes() const override { return true; }
  void expectPaste(std::function<void()> requested) override { expected_ = std::move(requested); }
  void stopExpectingPaste() override {
    expected_ = nullptr;
    if (expectationEnded_) expectationEnded_();
  }
  // The paste expected is witnessed elsewhere (an X terminal reads PRIMARY
  // from the X server): its callback, taken from here.
  std::function<void()> takeExpectation() { return std::exchange(expected_, nullptr); }
  // Told whenever a paste stops being expected.
  void setExpectationEnded(std::function<void()> ended) { expectationEnded_ = std::move(ended); }
  // What this clipboard holds while it owns the selection.
  const std::vector<PasteboardItem>& items() const { return served_; }
  Handover handOverAtExit(double seconds) override;

  // How long a read of another owner may take in all.
  void setReadLimit(double seconds) { readLimit_ = seconds; }

  // Protocol handlers (called by libwayland).
  void offerMade(zwlr_data_control_offer_v1* offer);
  void offerType(zwlr_data_control_offer_v1* offer, const char* mimeType);
  void selectionChanged(zwlr_data_control_offer_v1* offer);
  void deviceFinished();
  void sendRequested(zwlr_data_control_source_v1* source, const char* mimeType, int fd);
  void sourceCancelled(zwlr_data_control_source_v1* source);

 private:
  std::optional<std::string> dataFor(const std::string& mimeType) const;
  std::vector<std::string> offeredTypes() const;
  std::optional<std::string> receive(const std::string& mimeType, double seconds);
  void reapWriters();

  WaylandConnection& connection_;
  zwlr_data_control_device_v1* device_ = nullptr;
  zwlr_data_control_source_v1* source_ = nullptr;  // ours, while it holds the clipboard
  zwlr_data_control_offer_v1* selection_ = nullptr;
  std::map<zwlr_data_control_offer_v1*, std::vector<std::string>> offers_;
  std::vector<PasteboardItem> served_;
  std::function<void()> expected_;
  std::function<void()> expectationEnded_;
  int foreignChanges_ = 0;
  double readLimit_ = 1.5;
  struct Writer {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> finished;
  };
  std::vector<Writer> writers_;
};

}  // namespace tavrin::platform::wayland
