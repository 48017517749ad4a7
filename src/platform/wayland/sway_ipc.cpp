/*
 * Asks sway for the focused window, the visible workspaces and the key bound to the toggle
 * command, and reports focus changes. Each question is a send followed by a receive on commands_;
 * the reply's type is checked before a static function, which needs no socket, turns the JSON into
 * plain values. Focus events come over a second socket, watch_, so they cannot get in between a
 * question and its reply. watchFocus has to succeed before readEvent is of use. The socket calls
 * block until a whole message has passed or the connection fails.
 */
#include "platform/wayland/sway_ipc.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

namespace tavrin::platform::wayland {

namespace {

// There is no terminating NUL, so the length has to come from sizeof.
constexpr char kMagic[] = {'i', '3', '-', 'i', 'p', 'c'};
constexpr unsigned kSubscribe = 2;
constexpr unsigned kGetTree = 4;
constexpr unsigned kGetWorkspaces = 1;
constexpr unsigned kGetConfig = 9;
// The set top bit marks an event; a reply carries the plain type of its request instead.
constexpr unsigned kWindowEvent = 0x80000003U;
// Longer than any answer sway gives to these two questions.
constexpr std::uint32_t kLargestPayload = 64U << 20;

bool writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    // MSG_NOSIGNAL makes a closed peer an error return instead of a SIGPIPE, which by default
    // would end the process. A short send is followed by another for the rest.
    const ssize_t written = ::send(fd, data, size, MSG_NOSIGNAL);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

// End of stream before size bytes counts as failure, so a cut-off message is not taken for a whole
// one. A size of zero succeeds without reading.
bool readAll(int fd, char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t got = ::read(fd, data, size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    data += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

// Searches depth first, tiled children before floating ones. The result points into the tree
// passed in, so it is valid only while that tree lives.
const nlohmann::json* findFocused(const nlohmann::json& node) {
  if (node.value("focused", false)) return &node;
  for (const char* children : {"nodes", "floating_nodes"}) {
    const auto found = node.find(children);
    if (found == node.end() || !found->is_array()) continue;
    for (const auto& child : *found) {
      if (const auto* focused = findFocused(child)) return focused;
    }
  }
  return nullptr;
}

// A missing key, a null and a value of another type all give the empty string, so callers need no
// checks of their own.
std::string stringAt(const nlohmann::json& node, const char* key) {
  const auto found = node.find(key);
  return found != node.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace

Result<std::unique_ptr<SwayIpc>> SwayIpc::connect(const std::string& socketPath) {
  // The constructor is private, so std::make_unique cannot reach it. If opening fails, the
  // destructor finds both descriptors negative and closes nothing.
  std::unique_ptr<SwayIpc> ipc(new SwayIpc(socketPath));
  ipc->commands_ = open(socketPath);
  if (ipc->commands_ < 0) return Error{"Sway", 1, "sway's IPC socket \"" + socketPath + "\" does not answer"};
  return ipc;
}

SwayIpc::~SwayIpc() {
  if (commands_ >= 0) ::close(commands_);
  if (watch_ >= 0) ::close(watch_);
}

int SwayIpc::open(const std::string& path) {
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  // The path must leave room for its NUL: with a 108-byte sun_path, 107 characters fit and 108 are
  // refused.
  if (path.size() >= sizeof address.sun_path) return -1;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Builds the message in one buffer: a request with an empty payload is 6 bytes of magic and 8 of
// header, 14 in all.
bool SwayIpc::send(int fd, unsigned type, const std::string& payload) {
  std::string message(kMagic, sizeof kMagic);
  const std::uint32_t header[2] = {static_cast<std::uint32_t>(payload.size()), type};
  message.append(reinterpret_cast<const char*>(header), sizeof header);
  message += payload;
  return writeAll(fd, message.data(), message.size());
}

std::optional<std::pair<unsigned, std::string>> SwayIpc::receive(int fd) {
  char magic[sizeof kMagic];
  std::uint32_t header[2];
  if (!readAll(fd, magic, sizeof magic) || std::memcmp(magic, kMagic, sizeof kMagic) != 0) return std::nullopt;
  // The length is checked before the payload is allocated, so a bad header cannot ask for more
  // than 64 MiB.
  if (!readAll(fd, reinterpret_cast<char*>(header), sizeof header) || header[0] > kLargestPayload) {
    return std::nullopt;
  }
  std::string payload(header[0], '\0');
  if (!readAll(fd, payload.data(), payload.size())) return std::nullopt;
  return std::make_pair(static_cast<unsigned>(header[1]), std::move(payload));
}

std::optional<SwayWindow> SwayIpc::focusedIn(const std::string& treeJson) {
  // With exceptions turned off, text that is not JSON gives a discarded value, which is tested
  // here.
  const auto tree = nlohmann::json::parse(treeJson, nullptr, false);
  if (tree.is_discarded() || !tree.is_object()) return std::nullopt;
  const auto* focused = findFocused(tree);
  if (focused == nullptr) return std::nullopt;
  const std::string type = stringAt(*focused, "type");
  // A focused workspace or output holds no window.
  if (type != "con" && type != "floating_con") return std::nullopt;
  SwayWindow window;
  const auto pid = focused->find("pid");
  // Without an integer pid the window keeps pid 0.
  if (pid != focused->end() && pid->is_number_integer()) window.pid = pid->get<int>();
  window.appId = stringAt(*focused, "app_id");
  const auto properties = focused->find("window_properties");
  if (properties != focused->end() && properties->is_object()) window.windowClass = stringAt(*properties, "class");
  // A window whose node has no "shell" also counts as native; only "xwayland" makes it an X
  // window.
  window.native = stringAt(*focused, "shell") != "xwayland";
  return window;
}

std::optional<SwayWindow> SwayIpc::focusedWindow() {
  if (commands_ < 0) return std::nullopt;
  if (!send(commands_, kGetTree, {})) return std::nullopt;
  auto answer = receive(commands_);
  // A reply repeats the type of its request, so another type means this is not the answer to the
  // question.
  if (!answer || answer->first != kGetTree) return std::nullopt;
  return focusedIn(answer->second);
}

std::vector<SwayArea> SwayIpc::workAreasIn(const std::string& workspacesJson) {
  std::vector<SwayArea> areas;
  const auto workspaces = nlohmann::json::parse(workspacesJson, nullptr, false);
  if (!workspaces.is_array()) return areas;
  for (const auto& workspace : workspaces) {
    if (!workspace.is_object() || !workspace.value("visible", false)) continue;
    const auto rect = workspace.find("rect");
    if (rect == workspace.end() || !rect->is_object()) continue;
    // A missing or non-integer number reads as 0. For x and y that is a usable position; for width
    // or height it makes the area drop out below.
    const auto number = [&](const char* key) {
      const auto found = rect->find(key);
      return found != rect->end() && found->is_number_integer() ? found->get<int>() : 0;
    };
    const SwayArea area{number("x"), number("y"), number("width"), number("height")};
    if (area.width > 0 && area.height > 0) areas.push_back(area);
  }
  return areas;
}

namespace {

std::vector<std::string> wordsOf(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// A key of a binding as the desktop's texts name it: "Right Super", "Ctrl", "D".
std::string keyWord(const std::string& key, bool& modifier) {
  static const std::map<std::string, std::string> modifiers = {
      {"Mod4", "Super"},     {"Super", "Super"},     {"Super_L", "Super"},      {"Super_R", "Right Super"},
      {"Mod1", "Alt"},       {"Alt", "Alt"},         {"Alt_L", "Alt"},          {"Alt_R", "Right Alt"},
      {"Control", "Ctrl"},   {"Ctrl", "Ctrl"},       {"Control_L", "Ctrl"},     {"Control_R", "Right Ctrl"},
      {"Shift", "Shift"},    {"Shift_L", "Shift"},   {"Shift_R", "Right Shift"}};
  const auto found = modifiers.find(key);
  // Tells the caller whether the key is a modifier, which decides between "Tap" and "Press". Other
  // keys keep their name with the first letter raised: "d" becomes "D", "Return" stays.
  modifier = found != modifiers.end();
  if (modifier) return found->second;
  std::string word = key;
  if (!word.empty()) word[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
  return word;
}

}  // namespace

// Reads the config line by line, and the first matching binding wins. With "set $mod Mod4" and
// then "bindsym --release $mod+d exec tavrin --toggle", the option is skipped, "$mod+d" becomes
// "Mod4+d", and the result is "Press Super+D". "bindsym Super_R exec tavrin --toggle" gives "Tap
// Right Super". A variable counts only if it is set above the binding.
std::optional<std::string> SwayIpc::toggleBindingIn(const std::string& configJson) {
  const auto answer = nlohmann::json::parse(configJson, nullptr, false);
  if (!answer.is_object()) return std::nullopt;
  std::istringstream config(stringAt(answer, "config"));
  std::map<std::string, std::string> variables;
  for (std::string line; std::getline(config, line);) {
    std::vector<std::string> words = wordsOf(line);
    if (words.size() >= 3 && words[0] == "set" && words[1].starts_with("$")) {
      variables[words[1]] = words[2];
      continue;
    }
    if (words.size() < 3 || words[0] != "bindsym") continue;
    std::size_t at = 1;
    while (at < words.size() && words[at].starts_with("--")) ++at;
    // The word after the key combination must be "exec"; the bound also covers a line that ends
    // within its options.
    if (at + 1 >= words.size() || words[at + 1] != "exec") continue;
    std::string command;
    for (std::size_t i = at + 2; i < words.size(); ++i) command += (command.empty() ? "" : " ") + words[i];
    // Only the end is compared, so the program may be given with a full path or behind a wrapper
    // command.
    if (!command.ends_with("tavrin --toggle")) continue;
    std::string combination = words[at];
    for (const auto& [name, value] : variables) {
      for (auto found = combination.find(name); found != std::string::npos; found = combination.find(name)) {
        combination.replace(found, name.size(), value);
      }
    }
    std::string spoken;
    int keys = 0;
    bool lastIsModifier = false;
    std::istringstream parts(combination);
    for (std::string key; std::getline(parts, key, '+'); ++keys) {
      // After the loop lastIsModifier speaks of the last key, which is the only key when keys is
      // 1.
      spoken += (spoken.empty() ? "" : "+") + keyWord(key, lastIsModifier);
    }
    // A lone modifier is tapped; anything else is pressed.
    return (keys == 1 && lastIsModifier ? "Tap " : "Press ") + spoken;
  }
  return std::nullopt;
}

std::optional<std::string> SwayIpc::toggleBinding() {
  if (commands_ < 0 || !send(commands_, kGetConfig, {})) return std::nullopt;
  auto answer = receive(commands_);
  if (!answer || answer->first != kGetConfig) return std::nullopt;
  return toggleBindingIn(answer->second);
}

std::vector<SwayArea> SwayIpc::workAreas() {
  if (commands_ < 0 || !send(commands_, kGetWorkspaces, {})) return {};
  auto answer = receive(commands_);
  if (!answer || answer->first != kGetWorkspaces) return {};
  return workAreasIn(answer->second);
}

Result<void> SwayIpc::watchFocus(std::function<void()> changed) {
  watch_ = open(socketPath_);
  if (watch_ < 0) return Error{"Sway", 1, "sway's IPC socket \"" + socketPath_ + "\" does not answer"};
  // Stored before the subscription is sent, so the callback is in place by the time readEvent can
  // see an event.
  changed_ = std::move(changed);
  if (!send(watch_, kSubscribe, R"(["window"])")) return Error{"Sway", 2, "sway refused the window events"};
  auto answer = receive(watch_);
  if (!answer || answer->second.find("true") == std::string::npos) {
    return Error{"Sway", 2, "sway refused the window events"};
  }
  return {};
}

// Call it when watchFd() is readable, since it blocks until one whole message is in. An event of
// another kind, or one whose body does not parse, still returns true: the connection goes on. The
// callback runs inside this call.
bool SwayIpc::readEvent() {
  auto event = receive(watch_);
  if (!event) return false;
  if (event->first != kWindowEvent) return true;
  const auto body = nlohmann::json::parse(event->second, nullptr, false);
  if (body.is_object() && stringAt(body, "change") == "focus" && changed_) changed_();
  return true;
}

}  // namespace tavrin::platform::wayland
