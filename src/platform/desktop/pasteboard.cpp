#include "platform/desktop/pasteboard.h"

#include <algorithm>
#include <map>
#include <memory>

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
  static std::mutex registryMutex;
  static std::map<std::string, std::unique_ptr<Pasteboard>> boards;
  std::lock_guard lock(registryMutex);
  auto& slot = boards[name];
  if (!slot) slot = std::make_unique<Pasteboard>(name);
  return *slot;
}

int Pasteboard::changeCount() const {
  std::lock_guard lock(mutex_);
  return changeCount_;
}

int Pasteboard::clearContents() {
  std::lock_guard lock(mutex_);
  items_.clear();
  return ++changeCount_;
}

bool Pasteboard::setString(const std::string& text, const std::string& type) { return setOnFirstItem(text, type); }

bool Pasteboard::setData(const std::string& data, const std::string& type) { return setOnFirstItem(data, type); }

bool Pasteboard::setOnFirstItem(const std::string& data, const std::string& type) {
  std::lock_guard lock(mutex_);
  if (refusesWrites_ || type.empty()) return false;
  if (items_.empty()) items_.emplace_back();
  return items_.front().setDataForType(data, type);
}

bool Pasteboard::writeObjects(const std::vector<PasteboardItem>& items) {
  std::lock_guard lock(mutex_);
  if (refusesWrites_) return false;
  items_.insert(items_.end(), items.begin(), items.end());
  return true;
}

std::optional<std::string> Pasteboard::stringForType(const std::string& type) const { return dataForType(type); }

std::optional<std::string> Pasteboard::dataForType(const std::string& type) const {
  std::lock_guard lock(mutex_);
  if (items_.empty()) return std::nullopt;
  return items_.front().dataForType(type);
}

std::vector<PasteboardItem> Pasteboard::pasteboardItems() const {
  std::lock_guard lock(mutex_);
  return items_;
}

void Pasteboard::simulateCopy(const std::string& text) {
  std::lock_guard lock(mutex_);
  ++changeCount_;
  items_.clear();
  items_.emplace_back();
  items_.front().setDataForType(text, kPasteboardTypeString);
}

void Pasteboard::setRefusesWrites(bool refuses) {
  std::lock_guard lock(mutex_);
  refusesWrites_ = refuses;
}

void Pasteboard::reset() {
  std::lock_guard lock(mutex_);
  items_.clear();
  refusesWrites_ = false;
}

}  // namespace tavrin::platform
