// The main application's login item. On a desktop it is an XDG autostart
// entry: registering writes "<autostart folder>/<name>.desktop", unregistering
// removes it, and the status is read from that file (one that says Hidden=true
// is off). While it is on, followProgram() points it at the program now
// running, as a packaged program's login item follows the program when it is
// moved or replaced; the person's other lines stay. Without an entry file set
// it is a stand-in whose registration only changes the recorded status. A test
// can make the next registrations fail with a given description to exercise
// the failure paths. Thread-safe.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "platform/guarded.h"
#include "platform/result.h"

namespace tavrin::platform {

enum class LoginItemStatus { notRegistered, enabled, requiresApproval, notFound };

// The autostart entry of a desktop: the file and the command line it starts.
struct AutostartEntry {
  std::filesystem::path file;  // $XDG_CONFIG_HOME/autostart/<name>.desktop
  std::string name;            // Name=
  std::string command;         // Exec=, already quoted as the entry format wants
};

class LoginItem {
 public:
  // The main application's login item.
  static LoginItem& mainApp();

  LoginItemStatus status() const;
  // Both throw std::runtime_error with the configured description on failure.
  void registerItem();
  void unregisterItem();
  // Rewrites the Exec= line of an entry that is on and names another command
  // (another program, or one since removed): true when it did. An entry that
  // is off, or none, is left as it is.
  Result<bool> followProgram();

  void setFailure(std::optional<std::string> description);
  // Backs the item with an autostart file; none: the stand-in.
  void setAutostartEntry(std::optional<AutostartEntry> entry);
  int registerCount() const;
  int unregisterCount() const;
  void reset();

 private:
  struct State {
    LoginItemStatus status = LoginItemStatus::notRegistered;
    std::optional<std::string> failure;
    std::optional<AutostartEntry> entry;
    int registers = 0;
    int unregisters = 0;
  };
  Guarded<State> state_;
};

}  // namespace tavrin::platform
