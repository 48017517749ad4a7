/*
 * Serves the application's items as the Wayland clipboard and reads what other programs put there.
 * start() creates the device whose events drive the rest: they reach the class through listener
 * functions that pass on the stored object pointer, and they run while the connection is
 * dispatched. source_ is the central state: while it is set the clipboard is ours, requests are
 * answered from served_, and new selections are not counted as foreign. publish sets it and a
 * cancel clears it. Answers are written on separate threads that work on their own copy of the
 * bytes, so the protocol state stays on the main thread.
 */
#include "platform/wayland/wayland_clipboard.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>

#include "protocols/wlr-data-control-unstable-v1-client.h"

namespace tavrin::platform::wayland {

namespace {

// The types the plain string is served and read under, preferred first.
const std::vector<std::string>& textTypes() {
  static const std::vector<std::string> types = {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain", "TEXT",
                                                 "STRING"};
  return types;
}

bool isTextType(const std::string& type) {
  const auto& types = textTypes();
  return std::find(types.begin(), types.end(), type) != types.end();
}

// A reader gets this long to take what it asked for.
constexpr int kWriteLimitMilliseconds = 5000;

// Runs on a writer thread and owns fd. SIGPIPE is blocked for that thread alone; a write to a
// closed pipe then fails with EPIPE and ends the loop.
void writeAll(int fd, const std::string& data) {
  // A reader that went away must not end the process.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  std::size_t offset = 0;
  while (offset < data.size()) {
    const ssize_t written = ::write(fd, data.data() + offset, data.size() - offset);
    if (written > 0) {
      offset += static_cast<std::size_t>(written);
      continue;
    }
    if (written < 0 && errno != EAGAIN && errno != EINTR) break;
    pollfd wait = {fd, POLLOUT, 0};
    // The limit starts again at each wait, so it ends a reader that has stalled, not one that is
    // slow but keeps taking bytes.
    if (::poll(&wait, 1, kWriteLimitMilliseconds) <= 0) break;
  }
  ::close(fd);
}

void onOffer(void* data, zwlr_data_control_offer_v1* offer, const char* mimeType) {
  static_cast<WaylandClipboard*>(data)->offerType(offer, mimeType);
}
const zwlr_data_control_offer_v1_listener kOfferListener = {onOffer};

void onDataOffer(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
  static_cast<WaylandClipboard*>(data)->offerMade(offer);
}
void onSelection(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
  static_cast<WaylandClipboard*>(data)->selectionChanged(offer);
}
void onFinished(void* data, zwlr_data_control_device_v1*) { static_cast<WaylandClipboard*>(data)->deviceFinished(); }
void onPrimarySelection(void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
  // Only the clipboard is followed; PRIMARY's offers are let go at once.
  if (offer != nullptr) zwlr_data_control_offer_v1_destroy(offer);
}
const zwlr_data_control_device_v1_listener kDeviceListener = {onDataOffer, onSelection, onFinished,
                                                              onPrimarySelection};

void onSend(void* data, zwlr_data_control_source_v1* source, const char* mimeType, int32_t fd) {
  static_cast<WaylandClipboard*>(data)->sendRequested(source, mimeType, fd);
}
void onCancelled(void* data, zwlr_data_control_source_v1* source) {
  static_cast<WaylandClipboard*>(data)->sourceCancelled(source);
}
const zwlr_data_control_source_v1_listener kSourceListener = {onSend, onCancelled};

}  // namespace

WaylandClipboard::WaylandClipboard(WaylandConnection& connection) : connection_(connection) {}

WaylandClipboard::~WaylandClipboard() {
  for (auto& [offer, types] : offers_) zwlr_data_control_offer_v1_destroy(offer);
  if (source_ != nullptr) zwlr_data_control_source_v1_destroy(source_);
  if (device_ != nullptr) zwlr_data_control_device_v1_destroy(device_);
  // Sends the destroy requests now, since joining the writers may take a while.
  connection_.flush();
  // Destroying a thread that is still joinable would end the process. The wait lasts as long as
  // the slowest reader, which writeAll gives up on once it stalls.
  for (auto& writer : writers_) writer.thread.join();
}

bool WaylandClipboard::start() {
  if (connection_.dataControl() == nullptr) return false;
  device_ = zwlr_data_control_manager_v1_get_data_device(connection_.dataControl(), connection_.seat());
  // The listener must be in place before the round trip, or the events for the current selection
  // would be lost.
  zwlr_data_control_device_v1_add_listener(device_, &kDeviceListener, this);
  // The current selection arrives now; it is not a change.
  const bool answered = connection_.roundtrip();
  foreignChanges_ = 0;
  return answered;
}

void WaylandClipboard::offerMade(zwlr_data_control_offer_v1* offer) {
  offers_[offer] = {};
  zwlr_data_control_offer_v1_add_listener(offer, &kOfferListener, this);
}

void WaylandClipboard::offerType(zwlr_data_control_offer_v1* offer, const char* mimeType) {
  // The types come one event at a time after the offer itself, and are kept in the order they
  // arrive.
  offers_[offer].emplace_back(mimeType);
}

void WaylandClipboard::selectionChanged(zwlr_data_control_offer_v1* offer) {
  // The previous offer is released once another one, or none, takes its place. The same offer
  // announced again is kept.
  if (selection_ != nullptr && selection_ != offer) {
    offers_.erase(selection_);
    zwlr_data_control_offer_v1_destroy(selection_);
  }
  selection_ = offer;
  // Our own source's offer comes back too; a cancelled source means another owner.
  if (source_ == nullptr && offer != nullptr) ++foreignChanges_;
}

void WaylandClipboard::deviceFinished() {
  std::fprintf(stderr, "tavrin: clipboard: the compositor ended the clipboard watch\n");
  zwlr_data_control_device_v1_destroy(device_);
  device_ = nullptr;
}

// This call owns fd. A request for an old source or for a type not held closes it at once, so the
// reader sees the end of the data instead of waiting.
void WaylandClipboard::sendRequested(zwlr_data_control_source_v1* source, const char* mimeType, int fd) {
  const std::string type = mimeType;
  const auto data = source == source_ ? dataFor(type) : std::nullopt;
  if (!data) {
    ::close(fd);
    return;
  }
  // The callback is taken out before it is called, so it runs once per expected paste and may
  // itself set the next expectation. It runs when the text is asked for, before any byte is
  // written.
  if (isTextType(type) && expected_) std::exchange(expected_, nullptr)();
  reapWriters();
  Writer writer;
  writer.finished = std::make_shared<std::atomic<bool>>(false);
  // The thread gets a copy of the bytes, so a later publish can replace served_ while it is still
  // writing. The flag is shared because the Writer is moved into the vector while the thread runs.
  writer.thread = std::thread([fd, bytes = *data, finished = writer.finished] {
    writeAll(fd, bytes);
    finished->store(true);
  });
  writers_.push_back(std::move(writer));
}

// Joins only threads whose flag is set. The flag is their last step, so the join hardly waits;
// joining the others would hold the main thread for a slow reader.
void WaylandClipboard::reapWriters() {
  std::erase_if(writers_, [](Writer& writer) {
    if (!writer.finished->load()) return false;
    writer.thread.join();
    return true;
  });
}

void WaylandClipboard::sourceCancelled(zwlr_data_control_source_v1* source) {
  zwlr_data_control_source_v1_destroy(source);
  // From here on the clipboard is no longer ours: selections count as foreign and foreignItems
  // reads them.
  if (source == source_) source_ = nullptr;
}

// Only the first item is served. A type stored under its own name comes first; otherwise a text
// name falls back to the plain string, so "UTF8_STRING" works for an item that holds only the
// string type.
std::optional<std::string> WaylandClipboard::dataFor(const std::string& mimeType) const {
  if (served_.empty()) return std::nullopt;
  const PasteboardItem& item = served_.front();
  if (auto exact = item.dataForType(mimeType)) return exact;
  if (isTextType(mimeType)) return item.dataForType(kPasteboardTypeString);
  return std::nullopt;
}

std::vector<std::string> WaylandClipboard::offeredTypes() const {
  std::vector<std::string> types;
  auto add = [&](const std::string& type) {
    // An item may hold a text type under its own name beside the plain string; each name is still
    // offered once, at its first place.
    if (std::find(types.begin(), types.end(), type) == types.end()) types.push_back(type);
  };
  if (served_.empty()) return types;
  for (const auto& type : served_.front().types()) {
    if (type != kPasteboardTypeString) {
      add(type);
      continue;
    }
    for (const auto& text : textTypes()) add(text);
  }
  return types;
}

bool WaylandClipboard::publish(const std::vector<PasteboardItem>& items) {
  if (device_ == nullptr) return false;
  // Set before the source is offered, because offeredTypes and each later request read from it.
  served_ = items;
  if (source_ != nullptr) {
    zwlr_data_control_source_v1_destroy(source_);
    source_ = nullptr;
  }
  const auto types = offeredTypes();
  // Nothing to offer clears the clipboard, which counts as success.
  if (types.empty()) {
    zwlr_data_control_device_v1_set_selection(device_, nullptr);
    connection_.flush();
    return true;
  }
  // source_ is set before the round trip below, so the selection event for our own offer is not
  // counted as a foreign change.
  source_ = zwlr_data_control_manager_v1_create_data_source(connection_.dataControl());
  zwlr_data_control_source_v1_add_listener(source_, &kSourceListener, this);
  for (const auto& type : types) zwlr_data_control_source_v1_offer(source_, type.c_str());
  zwlr_data_control_device_v1_set_selection(device_, source_);
  // The selection event for our own offer comes back before anything else is read.
  const bool answered = connection_.roundtrip();
  if (!answered) std::fprintf(stderr, "tavrin: clipboard: the compositor closed the connection\n");
  // Another program may take the clipboard during the round trip. The cancel then clears source_,
  // and publishing reports failure.
  return answered && source_ != nullptr;
}

// The count grows from start() on and is not reset by reading it. Pumping first lets waiting
// selection events be counted.
int WaylandClipboard::foreignChanges() {
  connection_.pump();
  return foreignChanges_;
}

std::optional<std::string> WaylandClipboard::receive(const std::string& mimeType, double seconds) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return std::nullopt;
  // The request carries its own duplicate of the write end. Ours has to be closed right after, or
  // the read below would never see the end of the data, and the flush is needed so the owner gets
  // the request at all.
  zwlr_data_control_offer_v1_receive(selection_, mimeType.c_str(), ends[1]);
  ::close(ends[1]);
  connection_.flush();
  std::string data;
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  char buffer[65536];
  for (;;) {
    // The time left is worked out anew on each pass, so an owner that sends in small pieces cannot
    // stretch the limit.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    pollfd wait = {ends[0], POLLIN, 0};
    if (left.count() <= 0 || ::poll(&wait, 1, static_cast<int>(left.count())) <= 0) {
      ::close(ends[0]);
      return std::nullopt;
    }
    const ssize_t got = ::read(ends[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    data.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(ends[0]);
  return data;
}

// Empty optional means the clipboard is ours; an empty list means there is nothing to read or the
// owner did not answer in time. The round trip comes first so that both source_ and selection_ are
// up to date.
std::optional<std::vector<PasteboardItem>> WaylandClipboard::foreignItems() {
  connection_.roundtrip();
  if (source_ != nullptr) return std::nullopt;
  if (selection_ == nullptr) return std::vector<PasteboardItem>{};
  const auto found = offers_.find(selection_);
  if (found == offers_.end()) return std::vector<PasteboardItem>{};
  const std::vector<std::string> types = found->second;
  PasteboardItem item;
  // One deadline covers all types: with a limit of 1.5 s, a first type that takes 1.0 s leaves 0.5
  // s for the rest. One type that fails drops the whole content, so no partial item is returned.
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(readLimit_);
  std::map<std::string, std::string> read;
  for (const auto& type : types) {
    const double left = std::chrono::duration<double>(until - std::chrono::steady_clock::now()).count();
    auto bytes = left > 0 ? receive(type, left) : std::nullopt;
    if (!bytes) {
      std::fprintf(stderr, "tavrin: clipboard: the owner did not give \"%s\" within %.1f s; its content is left out\n",
                   type.c_str(), readLimit_);
      return std::vector<PasteboardItem>{};
    }
    read[type] = *bytes;
  }
  // The first text type found in order of preference becomes the plain string, so UTF-8 text wins
  // over "STRING" when both were read.
  for (const auto& text : textTypes()) {
    const auto plain = read.find(text);
    if (plain == read.end()) continue;
    item.setDataForType(plain->second, kPasteboardTypeString);
    break;
  }
  for (const auto& type : types) item.setDataForType(read[type], type);
  if (item.types().empty()) return std::vector<PasteboardItem>{};
  return std::vector<PasteboardItem>{item};
}

PasteboardBackend::Handover WaylandClipboard::handOverAtExit(double seconds) {
  (void)seconds;
  // Handles a waiting cancel first, so ownership is judged by the latest state.
  connection_.roundtrip();
  // A data-control source dies with its process; nothing here keeps a copy.
  return source_ != nullptr ? Handover::noManager : Handover::notOwner;
}

}  // namespace tavrin::platform::wayland
