// Facts about the user and the machine that the platform reports: the home folder,
// the temporary folder, the user's short and full names, the host name and the
// process name. Each is read afresh on every call (tests change the environment).
#pragma once

#include <filesystem>
#include <string>

namespace tavrin::platform {

// $HOME when set and non-empty, else the password database's home folder, else "/".
std::filesystem::path homeDirectory();
// $TMPDIR when set and non-empty, else "/tmp"; no trailing slash.
std::filesystem::path temporaryDirectory();
// The login name from the password database, else $USER, else $LOGNAME, else "".
std::string userName();
// The first comma-separated field of the password entry's comment ("" when none).
std::string fullUserName();
// The machine's host name ("localhost" when it cannot be read).
std::string hostName();
// The short name of the running program (its executable's file name).
std::string processName();
// The process id.
long processIdentifier();

}  // namespace tavrin::platform
