/*
 * Switches the program's start at login on and off, either through an autostart file or, without
 * one, through a recorded status alone. With an entry set, the file is the truth: status() reads
 * it anew on each call, so outside edits show at once. Registering and followProgram() both write
 * through replaceFile(), which swaps in a finished file. Every public method holds the state's
 * lock throughout, file work included.
 */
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
    // Only these exact lines, in whichever group they stand, switch the entry off. A file with
    // neither counts as enabled.
    if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") return LoginItemStatus::notRegistered;
  }
  return LoginItemStatus::enabled;
}

std::string entryText(const AutostartEntry& entry) {
  std::ostringstream text;
  text << "[Desktop Entry]\nType=Application\nName=" << entry.name << "\nExec=" << entry.command
       << "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
  return text.str();
}

// Whole or not at all: a login never reads half an entry.
std::optional<std::string> replaceFile(const std::filesystem::path& file, const std::string& text) {
  std::error_code error;
  std::filesystem::create_directories(file.parent_path(), error);
  if (error) return "Couldn't create " + file.parent_path().string() + ": " + error.message();
  // The partial file lies beside the target, so the rename stays within one folder and replaces
  // the old entry in one step.
  const auto partial = file.string() + ".partial";
  {
    std::ofstream out(partial, std::ios::trunc);
    out << text;
    // Flushing here brings a failed open or write to light before the rename, so the old entry is
    // not replaced by a short one. The block then closes the file.
    if (!out.flush()) return "Couldn't write " + partial;
  }
  std::filesystem::rename(partial, file, error);
  if (error) return "Couldn't write " + file.string() + ": " + error.message();
  return std::nullopt;
}

void writeEntry(const AutostartEntry& entry) {
  if (const auto problem = replaceFile(entry.file, entryText(entry))) throw std::runtime_error(*problem);
}

// The entry's text with its Exec= line naming `command`; none when it already does.
std::optional<std::string> withCommand(const AutostartEntry& entry) {
  std::ifstream in(entry.file);
  std::string text;
  bool inMainGroup = false;
  bool replaced = false;
  for (std::string line; std::getline(in, line);) {
    // Tracks the current group, because other groups such as "[Desktop Action new]" may have their
    // own Exec= lines, which must stay. Only the first Exec= of the main group is compared and
    // replaced.
    if (line.starts_with("[")) inMainGroup = line == "[Desktop Entry]";
    if (inMainGroup && !replaced && line.starts_with("Exec=")) {
      if (line == "Exec=" + entry.command) return std::nullopt;
      line = "Exec=" + entry.command;
      replaced = true;
    }
    text += line + "\n";
  }
  // An entry without a command starts nothing: it is written afresh.
  return replaced ? text : entryText(entry);
}

}  // namespace

LoginItemStatus LoginItem::status() const {
  auto state = state_.lock();
  if (state->entry) return statusOf(state->entry->file);
  return state->status;
}

void LoginItem::registerItem() {
  auto state = state_.lock();
  // Attempts are counted, so a registration that fails still raises the count. The configured
  // failure is thrown before the file or the status changes.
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
    // Removing a file that is already gone sets no error, so unregistering twice succeeds.
    std::filesystem::remove(state->entry->file, error);
    if (error) throw std::runtime_error("Couldn't remove " + state->entry->file.string() + ": " + error.message());
  }
  state->status = LoginItemStatus::notRegistered;
}

Result<bool> LoginItem::followProgram() {
  auto state = state_.lock();
  // False covers three cases in which nothing is written: no entry set, an entry that is off, and
  // one that already names this command. Only a failed write gives an Error.
  if (!state->entry || statusOf(state->entry->file) != LoginItemStatus::enabled) return false;
  const auto text = withCommand(*state->entry);
  if (!text) return false;
  if (const auto problem = replaceFile(state->entry->file, *text)) return Error{"LoginItem", 1, *problem};
  return true;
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

// The entry is forgotten, but its file stays on disk.
void LoginItem::reset() {
  auto state = state_.lock();
  state->status = LoginItemStatus::notRegistered;
  state->failure.reset();
  state->entry.reset();
  state->registers = 0;
  state->unregisters = 0;
}

}  // namespace tavrin::platform
