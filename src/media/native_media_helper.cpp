/*
 * Handles one native player request from raw arguments to a single JSON line and an exit status.
 * The checks run in a fixed order: thread and arguments, then whether the player is running, then
 * the Automation permission, and only after these is a script body chosen and executed. Each way
 * out goes through the same reply function, so the caller gets one line whatever happened.
 */
#include "media/native_media_helper.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cmath>
#include <iostream>

#include "media/mac_media_adapter.h"
#include "media/media_scripts.h"
#include "media/system_script_executor.h"
#include "platform/json.h"

namespace tavrin {
namespace {

using platform::Json;

// On Linux the main thread's id equals the process id, and other threads have different ids.
bool onMainThread() { return static_cast<pid_t>(::syscall(SYS_gettid)) == ::getpid(); }

// Flushes before returning, so the line has left the stream's buffer by the time the caller has
// the status.
int reply(std::ostream& out, const Json& object, int status) {
  out << platform::dumpJson(object, platform::kJsonCompactSorted) << '\n';
  out.flush();
  return status;
}

Json errorReply(const std::string& error) {
  Json object = Json::object();
  object["error"] = error;
  return object;
}

Json unavailableReply(const std::string& error, std::int32_t code) {
  Json object = errorReply(error);
  object["errorCode"] = code;
  return object;
}

// Descriptor items count from 1: playing, id, position. A missing id or a position that is not
// finite drops the whole state, while an unreadable playing flag just counts as false.
std::optional<Json> stateOf(const std::optional<AppleEventDescriptor>& result) {
  if (!result || !result->isList() || result->numberOfItems() != 3) return std::nullopt;
  std::optional<std::string> id = result->item(2).stringValue();
  std::optional<double> time = result->item(3).doubleValue();
  if (!id || !time || !std::isfinite(*time)) return std::nullopt;
  Json state = Json::object();
  state["id"] = *id;
  state["playing"] = result->item(1).booleanValue().value_or(false);
  state["time"] = *time;
  return state;
}

}  // namespace

int NativeMediaHelper::run(const std::vector<std::string>& arguments, std::ostream& out) const {
  std::optional<NativeMediaRequest> request = NativeMediaRequest::validate(arguments);
  if (!onMainThread() || !request) return reply(out, errorReply("Rejected native media helper request"), kRejected);

  MediaAdapterServices services;
  services.executor = &executor_;
  MacMediaAdapter adapter("Native media", request->bundle, MediaAdapterKind::player, std::move(services));
  if (!adapter.running())
    return reply(out, unavailableReply("Native player is not running", MacMediaAdapter::kNotRunning), kUnavailable);
  // Asks for the status without letting a permission prompt appear; any status but 0 ends the
  // request and is passed on as the error code.
  const std::int32_t status = adapter.permission(AutomationPrompt::never);
  if (status != 0 || !NativeMediaRequest::nativeBundles().contains(request->bundle))
    return reply(out, unavailableReply("Automation permission not granted", status), kUnavailable);

  std::string body;
  if (request->operation == "snapshot") {
    body = MediaScripts::snapshotBody(request->bundle);
  } else if (request->operation == "pause") {
    body = adapter.nativePauseScript();
  } else if (request->operation == "resume") {
    body = adapter.nativeResumeScript(request->id, request->time);
  } else {
    // Validation admits only the three operations above, so this branch catches an operation added
    // there but not here.
    return reply(out, errorReply("Rejected native operation"), kRejected);
  }

  std::optional<AppleEventDescriptor> result = adapter.execute(body);
  // "error" is present even on success, as an empty string. A result that is not a usable state
  // only leaves out "state"; the exit status depends on the error text alone.
  Json answer = errorReply(adapter.error());
  answer["microphoneOpened"] = false;
  if (adapter.lastErrorCode()) answer["errorCode"] = *adapter.lastErrorCode();
  if (std::optional<Json> state = stateOf(result)) answer["state"] = *state;
  return reply(out, answer, adapter.error().empty() ? kRan : kScriptFailed);
}

int runNativeMediaHelper(const std::vector<std::string>& arguments) {
  return NativeMediaHelper(SystemScriptExecutor::shared()).run(arguments, std::cout);
}

}  // namespace tavrin
