/*
 * Turns one launch plan into the text a sandboxed worker is started with, and turns what the
 * worker prints back into typed values. workerArguments embeds the profile from
 * workerSandboxProfile, which takes the port from endpointPort and the folder's spelling from
 * jsonFolderLiteral; workerEnvironment has to fit that same profile. On the way back,
 * takeWorkerObjects repeats takeWorkerLine over a buffer the caller owns and keeps between chunks.
 * The functions share no state of their own, so no call has to come before another.
 */
#include "engine/worker_protocol.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace tavrin {
namespace {

constexpr int kDefaultModelPort = 11434;
constexpr std::string_view kBridgeScript = "worker_bridge.py";

// The cast matters: isalnum is undefined for a negative char, which a byte above 127 can be.
bool isSchemeChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '-' || c == '.';
}

// The authority of "scheme://authority/...", or nothing when the text is no URL.
std::optional<std::string_view> authorityOf(std::string_view text) {
  const auto marker = text.find("://");
  if (marker == std::string_view::npos || marker == 0) return std::nullopt;
  if (std::isalpha(static_cast<unsigned char>(text[0])) == 0) return std::nullopt;
  if (!std::all_of(text.begin(), text.begin() + static_cast<long>(marker), isSchemeChar)) return std::nullopt;
  std::string_view rest = text.substr(marker + 3);
  const auto end = rest.find_first_of("/?#");
  rest = rest.substr(0, end);
  if (rest.find_first_of(" \t\r\n") != std::string_view::npos) return std::nullopt;
  if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
  return rest;
}

std::optional<int> parsePort(std::string_view digits) {
  // Five digits hold the value to 99999 at most, so the sum cannot overflow before the range
  // check. "70000" is read whole and then refused, as is "0".
  if (digits.empty() || digits.size() > 5) return std::nullopt;
  int value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > 65535) return std::nullopt;
  return value;
}

// The size test comes first because a text shorter than the suffix would make the subtraction wrap
// around.
bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string lowercased(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool containsAny(const std::string& text, std::initializer_list<std::string_view> phrases) {
  return std::any_of(phrases.begin(), phrases.end(),
                     [&](std::string_view phrase) { return text.find(phrase) != std::string::npos; });
}

}  // namespace

int endpointPort(std::string_view endpoint) {
  const auto authority = authorityOf(endpoint);
  // A bare "localhost:9000" has no "://", so its port is not read and the default is used.
  if (!authority) return kDefaultModelPort;
  std::string_view host = *authority;
  // A bracketed IPv6 address has colons of its own, so the port is looked for after the bracket:
  // "[::1]:9000" leaves ":9000" and gives 9000, while "[::1]" leaves nothing and gives the
  // default.
  if (!host.empty() && host.front() == '[') {
    const auto close = host.find(']');
    if (close == std::string_view::npos) return kDefaultModelPort;
    host = host.substr(close + 1);
    if (host.empty()) return kDefaultModelPort;
    if (host.front() != ':') return kDefaultModelPort;
    return parsePort(host.substr(1)).value_or(kDefaultModelPort);
  }
  const auto colon = host.rfind(':');
  if (colon == std::string_view::npos) return kDefaultModelPort;
  return parsePort(host.substr(colon + 1)).value_or(kDefaultModelPort);
}

std::string jsonFolderLiteral(std::string_view folder) {
  // As the platform's JSON writer writes a string: quoted, escaped, "/" as "\/".
  return platform::jsonQuote(folder, true);
}

std::string workerSandboxProfile(const std::string& folder, const std::optional<std::string>& gemmaEndpoint) {
  // The broad denials stand before the narrow allowances, because the last matching rule decides
  // in this profile language. Swapping a pair would shut the worker off from its port or its
  // folder.
  std::string profile = "(version 1)(allow default)(deny network*)";
  if (gemmaEndpoint) {
    profile += "(allow network-outbound (remote tcp \"localhost:" + std::to_string(endpointPort(*gemmaEndpoint)) +
               "\"))";
  }
  profile += "(deny file-write*)(allow file-write* (subpath " + jsonFolderLiteral(folder) +
             ") (literal \"/dev/null\"))";
  return profile;
}

std::vector<std::string> workerArguments(const WorkerLaunchPlan& plan) {
  // Order matters: "-p" and the profile are for the sandbox tool, then comes the command it runs,
  // with the folder and speech profile as the script's positional arguments. "-u" stops Python
  // from buffering its output, so a reply line is not held back.
  std::vector<std::string> arguments = {"-p",        workerSandboxProfile(plan.folder, plan.gemmaEndpoint),
                                        plan.python, "-u",
                                        plan.script, plan.folder,
                                        plan.asrProfile};
  if (plan.punctuation) arguments.emplace_back("--punctuation");
  if (endsWith(plan.script, kBridgeScript)) {
    arguments.emplace_back("--max-long-seconds");
    arguments.emplace_back("1800");
  }
  return arguments;
}

std::map<std::string, std::string> workerEnvironment(const WorkerLaunchPlan& plan) {
  // These values follow the profile: temporary files go to the worker folder because writes
  // elsewhere are denied, bytecode caches are turned off for the same reason, and the offline
  // switches avoid downloads the network rule would refuse.
  std::map<std::string, std::string> environment = {
      {"HOME", plan.home},
      {"PATH", "/usr/bin:/bin"},
      {"TMPDIR", plan.folder},
      {"HF_HUB_OFFLINE", "1"},
      {"TRANSFORMERS_OFFLINE", "1"},
      {"PYTHONDONTWRITEBYTECODE", "1"},
      {"VEMO_DICTATION_PROJECT_ROOT", plan.projectRoot},
      // The worker ends with the app, even when the app is killed.
      {"TAVRIN_SANDBOX_PARENT", std::to_string(::getpid())},
  };
  if (!plan.engineConfig.empty()) environment["VEMO_ENGINE_CONFIG"] = plan.engineConfig;
  return environment;
}

std::optional<platform::Json> takeWorkerLine(std::string& buffer) {
  const auto newline = buffer.find('\n');
  if (newline == std::string::npos) return std::nullopt;
  const std::string line = buffer.substr(0, newline);
  buffer.erase(0, newline + 1);
  auto parsed = platform::parseJsonObject(line);
  return parsed ? std::move(*parsed) : platform::Json();
}

std::vector<platform::Json> takeWorkerObjects(std::string& buffer, std::string_view chunk) {
  buffer.append(chunk);
  std::vector<platform::Json> objects;
  // A dropped line comes back as a null value inside a filled optional, so it does not end the
  // loop. With {"a" in the buffer and the chunk :1}, newline, hello, newline, {"b" the result is
  // one object, and {"b" stays for the next chunk.
  while (auto line = takeWorkerLine(buffer)) {
    if (line->is_object()) objects.push_back(std::move(*line));
  }
  return objects;
}

std::optional<SandboxHoldings> sandboxHoldings(std::string_view errorLogHead) {
  constexpr std::string_view kPrefix = "tavrin-sandbox: holds ";
  constexpr std::array<std::string_view, 9> kKeys = {"files",      "ip",       "unix_sockets", "signals",
                                                     "namespaces", "metadata", "terminal",     "descendants",
                                                     "limits"};
  const auto newline = errorLogHead.find('\n');
  // Without a newline the line may be cut short, so it is refused. The prefix holds no newline, so
  // once it matches, the length computed below cannot go negative.
  if (newline == std::string_view::npos || errorLogHead.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  std::string_view rest = errorLogHead.substr(kPrefix.size(), newline - kPrefix.size());
  SandboxHoldings holdings;
  for (const auto key : kKeys) {
    const auto end = std::min(rest.find(' '), rest.size());
    const std::string_view pair = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    // The value needs at least one character: "ip=" is 3 long, not more than 2 + 1, and refuses
    // the whole line.
    if (pair.size() <= key.size() + 1 || pair.substr(0, key.size()) != key || pair[key.size()] != '=') {
      return std::nullopt;
    }
    const std::string_view value = pair.substr(key.size() + 1);
    const bool plain = std::all_of(value.begin(), value.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == ',';
    });
    if (!plain || value.size() > 40) return std::nullopt;
    holdings.emplace_back(key, value);
  }
  // Text left over after the ninth pair means another shape, so nothing is returned rather than a
  // partial list.
  if (!rest.empty()) return std::nullopt;
  return holdings;
}

std::string_view rawValue(WorkerFailureKind kind) {
  switch (kind) {
    case WorkerFailureKind::capture:
      return "capture";
    case WorkerFailureKind::request:
      return "request";
    case WorkerFailureKind::model:
      break;
  }
  return "model";
}

// The phrases must be lowercase, since they are sought in lowercased text. Capture is tested first
// and wins when both lists match: "Captured audio must remain" holds a phrase from each. An empty
// or unknown reason counts as a model failure.
WorkerFailureKind workerFailureKind(std::string_view reason) {
  const std::string text = lowercased(reason);
  if (containsAny(text, {"file is malformed", "libsndfile", "format not recognised", "format not recognized",
                         "error opening", "captured audio"})) {
    return WorkerFailureKind::capture;
  }
  if (containsAny(text, {"audio must remain", "unsupported language", "speech-presence", "speech presence"})) {
    return WorkerFailureKind::request;
  }
  return WorkerFailureKind::model;
}

}  // namespace tavrin
