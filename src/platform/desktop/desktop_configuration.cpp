#include "platform/desktop/desktop_configuration.h"

#include <fstream>
#include <optional>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/desktop/login_item.h"
#include "platform/desktop/permissions.h"
#include "platform/desktop/workspace.h"

namespace tavrin::platform {

namespace {

using nlohmann::json;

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
    const auto state = found->is_string() ? states.find(found->get<std::string>()) : states.end();
    if (state == states.end()) {
      problems.push_back("microphone: expected not-determined, restricted, denied or granted");
    } else {
      MicrophonePermission::shared().setStatus(state->second);
    }
  }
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

std::optional<std::string> fileText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

}  // namespace

std::vector<std::string> applyDesktopConfiguration(const std::string& text) {
  const json document = json::parse(text, nullptr, false);
  if (document.is_discarded() || !document.is_object()) return {"desktop configuration is not a JSON object"};
  std::vector<std::string> problems;
  applyMicrophone(document, problems);
  applyTrustAndLogin(document, problems);
  applyApplications(document, problems);
  return problems;
}

std::vector<std::string> applyDesktopConfigurationFromEnvironment(
    const std::map<std::string, std::string>& environment) {
  const auto found = environment.find(kDesktopConfigurationVariable);
  if (found == environment.end() || found->second.empty()) return {};
  const auto text = fileText(found->second);
  if (!text) return {"desktop configuration unreadable: " + found->second};
  return applyDesktopConfiguration(*text);
}

StandInMachine standInMachineFromEnvironment(const std::map<std::string, std::string>& environment,
                                             std::vector<std::string>& problems) {
  const auto found = environment.find(kDesktopConfigurationVariable);
  if (found == environment.end() || found->second.empty()) return {};
  // An unreadable file is reported by the configuration's own reading.
  const auto text = fileText(found->second);
  return text ? StandInMachine::fromConfiguration(*text, problems) : StandInMachine{};
}

}  // namespace tavrin::platform
