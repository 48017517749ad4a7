// The stand-in desktop's configuration: a JSON file named by the environment
// variable "TAVRIN_DESKTOP" that sets what the application will find at start:
//   {"microphone": "not-determined" | "restricted" | "denied" | "granted",
//    "microphoneAnswer": true | false,          // answer to an access request
//    "accessibilityTrusted": true | false,
//    "loginItemFailure": "description",        // registrations fail with it
//    "frontApplication": {"pid": 1, "bundleIdentifier": "...", "name": "..."},
//    "runningApplications": [ {same keys}, ... ],
//    "memoryPressure": "normal" | "warning" | "critical"}
// Every key is optional. A file that cannot be read or parsed changes nothing
// and returns an error text; a key with a wrong type is skipped and reported.
// The memory pressure is the file's (normal without the key), never the host's.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace tavrin::platform {

inline constexpr const char* kDesktopConfigurationVariable = "TAVRIN_DESKTOP";

// Applies a JSON document to the stand-in services; returns the problems found.
std::vector<std::string> applyDesktopConfiguration(const std::string& json);
// Reads the file named by the environment (when set) and applies it.
std::vector<std::string> applyDesktopConfigurationFromEnvironment(
    const std::map<std::string, std::string>& environment);

}  // namespace tavrin::platform
