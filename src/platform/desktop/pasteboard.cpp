/*
 * Keeps named pasteboards, each a locked list of items with an optional backend that links it to
 * the desktop. Writes change the items under the lock and then publish a copy to the backend.
 * Reads go through visibleItems(), which prefers what the backend reports from elsewhere over the
 * board's own items. To replace the contents, a caller clears first and then writes, since the
 * writing methods only add to what is there.
 */
#include "platform/desktop/pasteboard.h"

#include <algorithm>
#include <map>
#include <memory>
#include <utility>

namespace tavrin::platform {

std::vector<std::string> PasteboardItem::types() const {
  std::vector<std::string> result;
  result.reserve(entries_.size());
  for (const auto& [type, data] : entries_) result.push_back(type);
  return result;
}

std::optional<std::string> PasteboardItem::dataForType(const std::string& type) const {
  for (const auto& [name, data] : entries_) {
    if (name == type) return data;
  }
  return std::nullopt;
}

bool PasteboardItem::setDataForType(const std::string& data, const std::string& type) {
  if (type.empty()) return false;
  // A known type is overwritten in place, so it keeps its position in types(); a new one goes to
  // the end.
  for (auto& [name, value] : entries_) {
    if (name == type) {
      value = data;
      return true;
    }
  }
  entries_.emplace_back(type, data);
  return true;
}

Pasteboard::Pasteboard(std::string name) : name_(std::move(name)) {}

Pasteboard& Pasteboard::general() { return withName(generalName); }

Pasteboard& Pasteboard::withName(const std::string& name) {
  // Boards are made on first use and not erased, so a returned reference stays good while the
  // program runs. The mutex keeps two threads from making the same board twice.
  static std::mutex registryMutex;
  static std::map<std::string, std::unique_ptr<Pasteboard>> boards;
  std::lock_guard lock(registryMutex);
  auto& slot = boards[name];
  if (!slot) slot = std::make_unique<Pasteboard>(name);
  return *slot;
}

int Pasteboard::changeCount() const {
  auto state = state_.lock();
  // Own and foreign changes add up: 3 here and 2 seen by the backend give 5.
  return state->changeCount + (state->backend != nullptr ? state->backend->foreignChanges() : 0);
}

int Pasteboard::clearContents() {
  {
    auto state = state_.lock();
    state->items.clear();
    ++state->changeCount;
  }
  publish();
  return changeCount();
}

bool Pasteboard::setString(const std::string& text, const std::string& type) { return setOnFirstItem(text, type); }

bool Pasteboard::setData(const std::string& data, const std::string& type) { return setOnFirstItem(data, type); }

// Puts the data on the first item, making one if the board is empty. Setting two types in a row
// therefore yields one item with both. The change count does not move: clearContents() has already
// raised it for this round of writing.
bool Pasteboard::setOnFirstItem(const std::string& data, const std::string& type) {
  {
    auto state = state_.lock();
    if (state->refusesWrites || type.empty()) return false;
    if (state->items.empty()) state->items.emplace_back();
    if (!state->items.front().setDataForType(data, type)) return false;
  }
  publish();
  return true;
}

bool Pasteboard::writeObjects(const std::vector<PasteboardItem>& items) {
  {
    auto state = state_.lock();
    if (state->refusesWrites) return false;
    // Appended behind the existing items, while dataForType() looks only at the first one.
    state->items.insert(state->items.end(), items.begin(), items.end());
  }
  publish();
  return true;
}

PasteboardBackend* Pasteboard::setBackend(PasteboardBackend* backend) {
  auto state = state_.lock();
  // The former backend is returned so that the caller can put it back. The board holds a plain
  // pointer and does not delete it, and the new backend is not sent the present items.
  return std::exchange(state->backend, backend);
}

PasteboardBackend* Pasteboard::backend() const {
  auto state = state_.lock();
  return state->backend;
}

bool Pasteboard::witnessesPastes() const {
  // backend() releases the lock before the call below, so the backend must stay alive until
  // running calls end, even after it has been replaced.
  PasteboardBackend* b = backend();
  return b != nullptr && b->witnessesPastes();
}

void Pasteboard::expectPaste(std::function<void()> requested) {
  // Without a backend the callback is dropped and is not called.
  if (PasteboardBackend* b = backend()) b->expectPaste(std::move(requested));
}

void Pasteboard::stopExpectingPaste() {
  if (PasteboardBackend* b = backend()) b->stopExpectingPaste();
}

PasteboardBackend::Handover Pasteboard::handOverAtExit(double seconds) {
  PasteboardBackend* b = backend();
  return b != nullptr ? b->handOverAtExit(seconds) : PasteboardBackend::Handover::notOwner;
}

// The backend is called unlocked: it may wait on the desktop.
void Pasteboard::publish() {
  PasteboardBackend* backend = nullptr;
  std::vector<PasteboardItem> items;
  {
    auto state = state_.lock();
    backend = state->backend;
    items = state->items;
  }
  if (backend != nullptr) backend->publish(items);
}

std::vector<PasteboardItem> Pasteboard::visibleItems() const {
  PasteboardBackend* backend = nullptr;
  {
    auto state = state_.lock();
    if (state->backend == nullptr) return state->items;
    backend = state->backend;
  }
  // No value means the board's own items stand. A list that is present but empty is returned as it
  // is, so the board then reads as empty even if it holds items.
  if (auto foreign = backend->foreignItems()) return *foreign;
  auto state = state_.lock();
  return state->items;
}

std::optional<std::string> Pasteboard::stringForType(const std::string& type) const { return dataForType(type); }

std::optional<std::string> Pasteboard::dataForType(const std::string& type) const {
  // Only the first item is searched: a type found just on the second gives no value.
  const auto items = visibleItems();
  if (items.empty()) return std::nullopt;
  return items.front().dataForType(type);
}

std::vector<PasteboardItem> Pasteboard::pasteboardItems() const { return visibleItems(); }

// Acts as a copy made by another application: the count and the items change under one lock,
// refused writes do not stop it, and the backend is not told.
void Pasteboard::simulateCopy(const std::string& text) {
  auto state = state_.lock();
  ++state->changeCount;
  state->items.clear();
  state->items.emplace_back();
  state->items.front().setDataForType(text, kPasteboardTypeString);
}

void Pasteboard::setRefusesWrites(bool refuses) {
  auto state = state_.lock();
  state->refusesWrites = refuses;
}

// The change count and the backend are kept, so the count does not fall back to a number already
// seen.
void Pasteboard::reset() {
  auto state = state_.lock();
  state->items.clear();
  state->refusesWrites = false;
}

}  // namespace tavrin::platform
