// What foundation needs to know about the running process: its environment,
// arguments, user and bundle. One seam over the platform layer's services, so
// the rest of foundation does not care where each answer comes from.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tavrin::process_context {

std::map<std::string, std::string> environment();
std::optional<std::string> environmentValue(const std::string& name);
std::vector<std::string> arguments();

std::string homeFolder();
std::string userName();
std::string userFullName();

// The folder that holds the running executable (its bundle), found from the
// executable's own location only.
std::filesystem::path programFolder();

}  // namespace tavrin::process_context
