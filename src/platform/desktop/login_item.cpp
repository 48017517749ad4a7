#include "platform/desktop/login_item.h"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace tavrin::platform {

LoginItem& LoginItem::mainApp() {
  static LoginItem item;
  return item;
}

namespace {

// An entry a person or a settings tool switched off says so instead of going away.
LoginItemStatus statusOf(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) return LoginItemStatus::notRegistered;
  for (std::string line; std::getline(in, line);) {
    if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") return LoginItemStatus::notRegistered;
  }
  return LoginItemStatus::enabled;
}

void writeEntry(const AutostartEntry& entry) {
  std::error_code error;
  std::filesystem::create_directories(entry.file.parent_path(), error);
  if (error) throw std::runtime_error("Couldn't create " + entry.file.parent_path().string() + ": " + error.message());
  std::ostringstream text;
  text << "[Desktop Entry]\nType=Application\nName=" << entry.name << "\nExec=" << entry.command
       << "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
  const auto partial = entry.file.string() + ".partial";
  {
    std::ofstream out(partial, std::ios::trunc);
    out << text.str();
    if (!out.flush()) throw std::runtime_error("Couldn't write " + partial);
  }
  std::filesystem::rename(partial, entry.file, error);
  if (error) throw std::runtime_error("Couldn't write " + entry.file.string() + ": " + error.message());
}

}  // namespace

LoginItemStatus LoginItem::status() const {
  auto state = state_.lock();
  if (state->entry) return statusOf(state->entry->file);
  return state->status;
}

void LoginItem::registerItem() {
  auto state = state_.lock();
  ++state->registers;
  if (state->failure) throw std::runtime_error(*state->failure);
  if (state->entry) writeEntry(*state->entry);
  state->status = LoginItemStatus::enabled;
}

void LoginItem::unregisterItem() {
  auto state = state_.lock();
  ++state->unregisters;
  if (state->failure) throw std::runtime_error(*state->failure);
  if (state->entry) {
    std::error_code error;
    std::filesystem::remove(state->entry->file, error);
    if (error) throw std::runtime_error("Couldn't remove " + state->entry->file.string() + ": " + error.message());
  }
  state->status = LoginItemStatus::notRegistered;
}

void LoginItem::setAutostartEntry(std::optional<AutostartEntry> entry) {
  auto state = state_.lock();
  state->entry = std::move(entry);
}

void LoginItem::setFailure(std::optional<std::string> description) {
  auto state = state_.lock();
  state->failure = std::move(description);
}

int LoginItem::registerCount() const {
  auto state = state_.lock();
  return state->registers;
}

int LoginItem::unregisterCount() const {
  auto state = state_.lock();
  return state->unregisters;
}

void LoginItem::reset() {
  auto state = state_.lock();
  state->status = LoginItemStatus::notRegistered;
  state->failure.reset();
  state->entry.reset();
  state->registers = 0;
  state->unregisters = 0;
}

}  // namespace tavrin::platform
