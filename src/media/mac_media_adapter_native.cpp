// The native branch of MacMediaAdapter: Music and Spotify through the helper
// child. Ownership is a token naming the item, position and player process
// that were paused; it is resumed only while all three still match.
#include <cmath>

#include "media/mac_media_adapter.h"
#include "media/native_helper_runner.h"
#include "media/process_native_helper_runner.h"
#include "platform/unicode.h"

namespace tavrin {
namespace {

using platform::Json;

// A JSON integer proper (not a whole double) that fits `int`.
std::optional<std::int64_t> strictInteger(const Json& object, const char* key) {
  const Json* member = platform::jsonMember(object, key);
  // The value 7 is taken while 7.0 is refused, so a process id cannot come from a rounded number.
  if (!member || !member->is_number_integer()) return std::nullopt;
  return platform::jsonAsInt(*member);
}

std::optional<double> finiteNumber(const AppleEventDescriptor& item) {
  std::optional<double> value = item.doubleValue();
  // NaN or infinity would make the later position comparison meaningless, so either counts as no
  // value.
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return value;
}

// The state a script or the helper gave: {playing, id, time}, three items exactly.
struct PlayerState {
  // Empty when item 1 cannot be read as a boolean; the state is kept, and nativePause then fails
  // its test for false.
  std::optional<bool> playing;
  std::string id;
  double time = 0;
};

std::optional<PlayerState> readState(const std::optional<AppleEventDescriptor>& result) {
  // Items count from 1: playing, id, time. An unreadable id or time voids the whole state.
  if (!result || !result->isList() || result->numberOfItems() != 3) return std::nullopt;
  std::optional<std::string> id = result->item(2).stringValue();
  std::optional<double> time = finiteNumber(result->item(3));
  if (!id || !time) return std::nullopt;
  return PlayerState{result->item(1).booleanValue(), *id, *time};
}

}  // namespace

std::optional<NativeMediaRequest> MacMediaAdapter::validNativeRequest(const std::vector<std::string>& arguments) {
  return NativeMediaRequest::validate(arguments);
}

// Validates the request, checks access, runs the helper and decodes its reply. Each way out sets
// error_, to an empty string on success, so nativePause and nativeFinish can judge the call by it.
// A nullopt means failure, while a reply without a usable state still returns a descriptor.
std::optional<AppleEventDescriptor> MacMediaAdapter::executeNative(const std::string& operation, const std::string& id,
                                                                   double time) {
  const std::vector<std::string> arguments = NativeMediaRequest{bundle_, operation, id, time}.arguments();
  if (!validNativeRequest(arguments)) {
    error_ = "Native media request rejected";
    return std::nullopt;
  }
  // Checked on each call, since the player may have quit or permission may have been withdrawn
  // after the previous one.
  if (!nativeAccessAllowed(bundle_, running(), permission(AutomationPrompt::never))) {
    error_ = "Native media unavailable or Automation permission not granted";
    return std::nullopt;
  }
  NativeHelperRunner& helper = services_.helper ? *services_.helper : ProcessNativeHelperRunner::shared();
  NativeHelperOutcome outcome = helper.run(arguments);
  switch (outcome.kind) {
    case NativeHelperOutcome::Kind::failed:
      error_ = "Native media helper: " + outcome.failure;
      return std::nullopt;
    case NativeHelperOutcome::Kind::timedOut:
      // The command may have reached the player, but without a reply there is no item or position
      // to match later, so no token results.
      error_ = "Native media helper timed out; no resume ownership assumed";
      return std::nullopt;
    case NativeHelperOutcome::Kind::finished:
      break;
  }
  // Set before the reply is read because the invalid-state message appends it; text that is not
  // UTF-8 becomes empty.
  lastErrorDetails_ = platform::isValidUtf8(outcome.errorOutput) ? outcome.errorOutput : "";
  return readNativeReply(outcome.result, outcome.status);
}

std::optional<AppleEventDescriptor> MacMediaAdapter::readNativeReply(const std::string& result, int status) {
  std::optional<Json> reply;
  // An oversized reply is not parsed and ends like malformed JSON.
  if (result.size() <= NativeHelperOutcome::kMaxReplyBytes) reply = platform::parseJsonObject(result);
  if (!reply) {
    error_ = "Native media helper returned invalid state: " + lastErrorDetails_;
    return std::nullopt;
  }
  error_ = platform::jsonString(*reply, "error").value_or("");
  lastErrorCode_.reset();
  if (std::optional<std::int64_t> code = strictInteger(*reply, "errorCode");
      code && *code >= INT32_MIN && *code <= INT32_MAX)
    lastErrorCode_ = static_cast<int>(*code);

  // Either sign alone is a failure; status 3 without a text gives "Native media helper failed
  // (3)".
  if (status != 0 || !error_.empty()) {
    if (error_.empty()) error_ = "Native media helper failed (" + std::to_string(status) + ")";
    return std::nullopt;
  }
  const Json* state = platform::jsonObject(*reply, "state");
  // A missing state is not an error, so a command that reports none still counts as sent; callers
  // that need a state go through readState.
  if (!state) return AppleEventDescriptor();
  std::optional<bool> playing = platform::jsonBool(*state, "playing");
  std::optional<std::string> id = platform::jsonString(*state, "id");
  std::optional<double> time = platform::jsonDouble(*state, "time");
  if (!playing || !id || !time || !std::isfinite(*time)) return AppleEventDescriptor();
  return AppleEventDescriptor::list({AppleEventDescriptor::boolean(*playing), AppleEventDescriptor::text(*id),
                                     AppleEventDescriptor::real(*time)});
}

std::optional<std::string> MacMediaAdapter::snapshot() {
  std::optional<PlayerState> state = readState(executeNative("snapshot", "", 0));
  // Without an id there is no item to compare with the token, so this counts as no snapshot.
  if (!state || state->id.empty()) return std::nullopt;
  Json object = Json::object();
  object["id"] = state->id;
  object["playing"] = state->playing.value_or(false);
  object["time"] = state->time;
  return platform::dumpJson(object, platform::kJsonCompactSorted);
}

std::optional<std::string> MacMediaAdapter::nativePause() {
  if (!NativeMediaRequest::nativeBundles().contains(bundle_)) {
    lastDecision_ = "use selected system media; native toggle disabled";
    return std::nullopt;
  }
  if (!running()) {
    lastDecision_ = "not running";
    return std::nullopt;
  }
  if (permission(AutomationPrompt::never) != 0) {
    lastDecision_ = "skipped: Automation permission not granted";
    return std::nullopt;
  }
  // Taken before the pause and compared after it, so a player that restarted in between yields no
  // token.
  std::optional<std::int32_t> pid = runningPID();
  // The hook is asked again because the take may have been canceled during the queries above.
  if (!shouldPause_() || !pid) {
    lastDecision_ = "skipped: session canceled";
    return std::nullopt;
  }
  std::optional<PlayerState> paused = readState(executeNative("pause", "", 0));
  // An unknown playing value does not equal false, so the pause must be positively confirmed.
  if (paused && paused->playing == false && !paused->id.empty() && runningPID() == pid) {
    lastDecision_ = "owned pause confirmed";
    // The token carries all that nativeStillOwned needs, with no table kept in the adapter, for
    // example {"id":"A1","pid":512,"playing":false,"time":42.5}.
    Json token = Json::object();
    token["id"] = paused->id;
    token["pid"] = *pid;
    token["playing"] = false;
    token["time"] = paused->time;
    return platform::dumpJson(token, platform::kJsonCompactSorted);
  }
  lastDecision_ = error_.empty() ? "no playing item confirmed" : error_;
  return std::nullopt;
}

bool MacMediaAdapter::nativeStillOwned(const std::string& token) {
  std::optional<Json> owned = state(token);
  if (!owned) return false;
  std::optional<std::int64_t> pid = strictInteger(*owned, "pid");
  std::optional<std::int32_t> current = runningPID();
  // Compared first because it is cheap; a different process ends the check before a helper call is
  // spent on a snapshot.
  if (!pid || !current || *current != *pid) return false;

  std::optional<std::string> snapshotText = snapshot();
  std::optional<Json> now = snapshotText ? state(*snapshotText) : std::nullopt;
  if (!now || platform::jsonBool(*now, "playing") != false) return false;
  // Two missing ids count as equal, one missing id does not.
  if (platform::jsonString(*owned, "id") != platform::jsonString(*now, "id")) return false;

  std::optional<double> ownedTime = platform::jsonDouble(*owned, "time");
  std::optional<double> nowTime = platform::jsonDouble(*now, "time");
  if (!ownedTime || !nowTime) return false;
  // The snapshot needed a helper call, during which the player could have been replaced, so the
  // process is checked once more.
  std::optional<std::int32_t> again = runningPID();
  if (!again || *again != *pid) return false;
  // Paused at 42.0 and now at 42.1 is still owned; at 42.2 the gap exceeds 0.15 and it is not.
  return std::fabs(*ownedTime - *nowTime) < kResumeWindow;
}

void MacMediaAdapter::nativeFinish(const std::string& token, bool resume) {
  // Without resume no helper call is made: the token is the whole ownership, so there is nothing
  // to undo in the player.
  if (resume && nativeStillOwned(token)) {
    std::optional<Json> owned = state(token);
    std::optional<std::string> id = owned ? platform::jsonString(*owned, "id") : std::nullopt;
    std::optional<double> time = owned ? platform::jsonDouble(*owned, "time") : std::nullopt;
    if (id && time) {
      // Sends the id and position from the token, not those of the latest snapshot, so the request
      // names what was originally paused.
      executeNative("resume", *id, *time);
      lastDecision_ = error_.empty() ? "owned resume command sent" : error_;
      return;
    }
  }
  lastDecision_ = "ownership released without resume";
}

}  // namespace tavrin
