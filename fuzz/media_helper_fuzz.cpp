// The native media helper's two borders. The child's argument check: any
// arguments (split at NUL bytes) through the helper's own entry, over a
// scripted player. The parent's reading of the child's reply: any output and
// exit status from the child, through a whole pause, ownership check and
// resume of the native player adapter. The first byte picks the border.
// Holds: only a request the check accepts runs a script, and then exactly
// one, against a native player; an accepted request written out is accepted
// again as the same request; the helper prints one line; a pause token the
// parent keeps is a JSON object naming a non-empty item.
#include <fuzzer/FuzzedDataProvider.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_root.h"
#include "media/mac_media_adapter.h"
#include "media/native_helper_runner.h"
#include "media/native_media_helper.h"
#include "media/native_media_request.h"
#include "platform/json.h"
#include "selftest/scripted_script_executor.h"

namespace {

using tavrin::AppleEventDescriptor;
using tavrin::NativeMediaHelper;
using tavrin::NativeMediaRequest;
using tavrin::ScriptOutcome;
using tavrin::fuzz::require;

tavrin::ScriptedScriptExecutor& player() {
  static tavrin::ScriptedScriptExecutor executor = [] {
    tavrin::ScriptedScriptExecutor made;
    made.setApplication("com.apple.Music", {});
    made.setApplication("com.spotify.client", {});
    made.setRunResponder([](const std::string&) {
      return ScriptOutcome::success(AppleEventDescriptor::list({AppleEventDescriptor::boolean(true),
                                                                AppleEventDescriptor::text("track"),
                                                                AppleEventDescriptor::real(1.5)}));
    });
    return made;
  }();
  return executor;
}

std::vector<std::string> splitArguments(const std::string& bytes) {
  std::vector<std::string> arguments;
  std::size_t start = 0;
  while (arguments.size() < 8) {
    const auto end = bytes.find('\0', start);
    arguments.push_back(bytes.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return arguments;
}

void childArguments(const std::string& bytes) {
  const std::vector<std::string> arguments = splitArguments(bytes);
  auto& executor = player();
  const std::size_t before = executor.ranSources().size();
  std::ostringstream out;
  const int status = NativeMediaHelper(executor).run(arguments, out);
  const std::size_t ran = executor.ranSources().size() - before;

  const auto request = NativeMediaRequest::validate(arguments);
  if (!request) {
    require(status == NativeMediaHelper::kRejected, "a refused request did not end as rejected");
    require(ran == 0, "a refused request ran a script");
  } else {
    require(NativeMediaRequest::nativeBundles().contains(request->bundle), "a request for another application passed");
    require(NativeMediaRequest::isOperation(request->operation), "a request with another operation passed");
    require(ran <= 1, "one request ran more than one script");
    const auto again = NativeMediaRequest::validate(request->arguments());
    require(again && again->bundle == request->bundle && again->operation == request->operation &&
                again->id == request->id && again->time == request->time,
            "an accepted request reads back different");
  }
  const std::string printed = out.str();
  require(!printed.empty() && printed.find('\n') == printed.size() - 1, "the helper did not print one line");
  require(tavrin::platform::parseJsonObject(printed.substr(0, printed.size() - 1)).has_value(),
          "the helper printed something other than a JSON object");
}

// The child, as the parent sees it: whatever it printed and how it ended.
class ScriptedChild final : public tavrin::NativeHelperRunner {
 public:
  explicit ScriptedChild(FuzzedDataProvider& input) : input_(input) {}
  tavrin::NativeHelperOutcome run(const std::vector<std::string>&) override {
    tavrin::NativeHelperOutcome outcome;
    static constexpr tavrin::NativeHelperOutcome::Kind kinds[] = {
        tavrin::NativeHelperOutcome::Kind::finished, tavrin::NativeHelperOutcome::Kind::finished,
        tavrin::NativeHelperOutcome::Kind::timedOut, tavrin::NativeHelperOutcome::Kind::failed};
    outcome.kind = input_.PickValueInArray(kinds);
    outcome.status = input_.ConsumeIntegralInRange<int>(-1, 140);
    outcome.result = input_.ConsumeRandomLengthString(tavrin::NativeHelperOutcome::kReadLimit);
    outcome.errorOutput = input_.ConsumeRandomLengthString(256);
    outcome.failure = "no child";
    return outcome;
  }

 private:
  FuzzedDataProvider& input_;
};

void parentReplies(FuzzedDataProvider& input) {
  auto& executor = player();
  ScriptedChild child(input);
  tavrin::MediaAdapterServices services;
  services.executor = &executor;
  services.helper = &child;
  services.noteFailure = [](const std::string&, const std::string&) {};
  tavrin::MacMediaAdapter adapter("Music", "com.apple.Music", tavrin::MediaAdapterKind::player, services);
  const auto token = adapter.pause();
  if (!token) return;
  const auto kept = tavrin::platform::parseJsonObject(*token);
  require(kept.has_value(), "a pause token that is not a JSON object");
  require(!tavrin::platform::jsonString(*kept, "id").value_or("").empty(), "a pause token without an item");
  const bool owned = adapter.stillOwned(*token);
  adapter.finish(*token, owned);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  if (input.ConsumeBool()) {
    childArguments(input.ConsumeRemainingBytesAsString());
  } else {
    parentReplies(input);
  }
  return 0;
}
