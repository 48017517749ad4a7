/*
 * Passes questions about the running process on to the platform layer; only the argument list is
 * worked out here, from /proc. No answer is stored in this layer, so each call asks again.
 */
#include "foundation/process_context.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/bundle.h"
#include "platform/environment.h"
#include "platform/system_info.h"

namespace tavrin::process_context {

std::map<std::string, std::string> environment() { return platform::processEnvironment(); }

std::optional<std::string> environmentValue(const std::string& name) { return platform::environmentValue(name); }

std::vector<std::string> arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> result;
  std::size_t start = 0;
  // The kernel ends each argument with a NUL, so the bytes app, NUL, -v, NUL give "app" and "-v".
  // An empty argument between two NULs is kept. If the file cannot be opened, the list is empty.
  while (start < all.size()) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    result.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return result;
}

std::string homeFolder() { return platform::homeDirectory().string(); }

std::string userName() { return platform::userName(); }

std::string userFullName() { return platform::fullUserName(); }

std::filesystem::path programFolder() { return platform::Bundle::main().bundlePath(); }

}  // namespace tavrin::process_context
