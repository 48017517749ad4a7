#include "platform/desktop/desktop_configuration.h"

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/desktop/login_item.h"
#include "platform/desktop/permissions.h"
#include "platform/desktop/workspace.h"
#include "platform/memory_pressure.h"

namespace tavrin::platform {

namespace {

using nlohmann::json;

// Both required keys are checked before `app` is written, so a refused entry leaves it untouched.
// A pid of 1.5 or "7" is refused, since only a JSON integer counts. The name is optional, and one
// of a wrong type is ignored without a report: {"pid": 7, "bundleIdentifier": "a.b", "name": 3} is
// accepted with localizedName left at its default.
bool readApplication(const json& value, RunningApplication& app) {
  if (!value.is_object()) return false;
  const auto pid = value.find("pid");
  const auto bundle = value.find("bundleIdentifier");
  if (pid == value.end() || !pid->is_number_integer()) return false;
  if (bundle == value.end() || !bundle->is_string()) return false;
  app.pid = pid->get<int>();
  app.bundleIdentifier = bundle->get<std::string>();
  const auto name = value.find("name");
  if (name != value.end() && name->is_string()) app.localizedName = name->get<std::string>();
  return true;
}

void applyMicrophone(const json& document, std::vector<std::string>& problems) {
  if (const auto found = document.find("microphone"); found != document.end()) {
    static const std::map<std::string, MicrophoneAuthorization> states = {
        {"not-determined", MicrophoneAuthorization::notDetermined},
        {"restricted", MicrophoneAuthorization::restricted},
        {"denied", MicrophoneAuthorization::denied},
        {"granted", MicrophoneAuthorization::authorized}};
    // The type is checked first because get<std::string>() throws on a value that is not a string.
    // Mapping that case to end() lets a wrong type and an unknown word share one message.
    const auto state = found->is_string() ? states.find(found->get<std::string>()) : states.end();
    if (state == states.end()) {
      problems.push_back("microphone: expected not-determined, restricted, denied or granted");
    } else {
      MicrophonePermission::shared().setStatus(state->second);
    }
  }
  // The scripted answer does not depend on the status above: it is applied even when "microphone"
  // is absent or was reported.
  if (const auto found = document.find("microphoneAnswer"); found != document.end()) {
    if (found->is_boolean()) {
      MicrophonePermission::shared().setScriptedAnswer(found->get<bool>());
    } else {
      problems.push_back("microphoneAnswer: expected true or false");
    }
  }
}

void applyTrustAndLogin(const json& document, std::vector<std::string>& problems) {
  if (const auto found = document.find("accessibilityTrusted"); found != document.end()) {
    if (found->is_boolean()) {
      AccessibilityTrust::shared().setTrusted(found->get<bool>());
    } else {
      problems.push_back("accessibilityTrusted: expected true or false");
    }
  }
  if (const auto found = document.find("loginItemFailure"); found != document.end()) {
    if (found->is_string()) {
      // The text becomes what registerItem() and unregisterItem() throw. An empty text still makes
      // them fail, since the setting is then present, only with no words.
      LoginItem::mainApp().setFailure(found->get<std::string>());
    } else {
      problems.push_back("loginItemFailure: expected a text");
    }
  }
}

void applyApplications(const json& document, std::vector<std::string>& problems) {
  if (const auto found = document.find("runningApplications"); found != document.end()) {
    if (!found->is_array()) {
      problems.push_back("runningApplications: expected a list");
    } else {
      // Entries are judged one by one, so one bad entry costs only itself. With three entries of
      // which the second lacks a pid, two are added and one message is reported.
      for (const auto& entry : *found) {
        RunningApplication app;
        if (readApplication(entry, app)) {
          Workspace::shared().addRunningApplication(app);
        } else {
          problems.push_back("runningApplications: entry needs an integer pid and a bundleIdentifier");
        }
      }
    }
  }
  // The front application need not appear in "runningApplications": it is added to the running
  // ones here, before it is made frontmost.
  if (const auto found = document.find("frontApplication"); found != document.end()) {
    RunningApplication app;
    if (readApplication(*found, app)) {
      Workspace::shared().addRunningApplication(app);
      Workspace::shared().setFrontmostApplication(app);
    } else {
      problems.push_back("frontApplication: needs an integer pid and a bundleIdentifier");
    }
  }
}

// The stand-in desktop's memory pressure, normal unless the file says otherwise:
// the host's own pressure (a busy machine's) never reaches a scripted run.
void applyMemoryPressure(const json& document, std::vector<std::string>& problems) {
  MemoryPressureLevel level = MemoryPressureLevel::normal;
  if (const auto found = document.find("memoryPressure"); found != document.end()) {
    static const std::map<std::string, MemoryPressureLevel> levels = {{"normal", MemoryPressureLevel::normal},
                                                                      {"warning", MemoryPressureLevel::warning},
                                                                      {"critical", MemoryPressureLevel::critical}};
    const auto named = found->is_string() ? levels.find(found->get<std::string>()) : levels.end();
    if (named == levels.end()) {
      problems.push_back("memoryPressure: expected normal, warning or critical");
    } else {
      level = named->second;
    }
  }
  // Reached on every path, so a misspelt level is reported and normal pressure is still set.
  setSimulatedMemoryPressure(level);
}

}  // namespace

std::vector<std::string> applyDesktopConfiguration(const std::string& text) {
  // The last argument turns parse exceptions off: a syntax error comes back as a discarded value,
  // tested on the next line. Returning there, before the first helper, is what keeps a broken
  // document from changing any service.
  const json document = json::parse(text, nullptr, false);
  if (document.is_discarded() || !document.is_object()) return {"desktop configuration is not a JSON object"};
  std::vector<std::string> problems;
  applyMicrophone(document, problems);
  applyTrustAndLogin(document, problems);
  applyApplications(document, problems);
  applyMemoryPressure(document, problems);
  return problems;
}

std::vector<std::string> applyDesktopConfigurationFromEnvironment(
    const std::map<std::string, std::string>& environment) {
  const auto found = environment.find(kDesktopConfigurationVariable);
  // An unset and an empty variable both mean no configuration. The empty list returned is the same
  // as after a file without problems, but here no service is touched, the memory pressure
  // included.
  if (found == environment.end() || found->second.empty()) return {};
  std::ifstream file(found->second, std::ios::binary);
  if (!file) return {"desktop configuration unreadable: " + found->second};
  std::ostringstream content;
  // An empty file leaves `content` empty, which is not valid JSON, so it ends up reported as not
  // being a JSON object.
  content << file.rdbuf();
  return applyDesktopConfiguration(content.str());
}

}  // namespace tavrin::platform
