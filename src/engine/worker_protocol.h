// The engine worker's launch contract and line protocol, as plain functions:
// the sandbox profile text, the command line and the exact environment of one
// launch, the splitting of its standard output into JSON objects, and the
// classification of its error reasons. Nothing here touches a process.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"

namespace tavrin {

// Everything a launch needs to know, gathered by the caller.
struct WorkerLaunchPlan {
  std::string sandboxTool;                   // absolute path of the sandbox tool
  std::string folder;                        // the worker folder (real path)
  std::string python;                        // the engine interpreter
  std::string script;                        // the worker script
  std::string asrProfile;                    // the speech profile name
  bool punctuation = false;                  // the punctuation add-on is on
  std::optional<std::string> gemmaEndpoint;  // the on-device language-model endpoint
  std::string home;                          // the user's home folder
  std::string engineConfig;                  // empty: not passed
  std::string projectRoot;
};

// The loopback port a language-model endpoint names; 11434 when it names none
// or is not a URL. The host is never used.
int endpointPort(std::string_view endpoint);

// The folder path as a JSON string literal with "/" escaped.
std::string jsonFolderLiteral(std::string_view folder);

// The sandbox profile of one launch.
std::string workerSandboxProfile(const std::string& folder, const std::optional<std::string>& gemmaEndpoint);

// The sandbox tool's arguments (everything after the executable).
std::vector<std::string> workerArguments(const WorkerLaunchPlan& plan);

// The child's whole environment.
std::map<std::string, std::string> workerEnvironment(const WorkerLaunchPlan& plan);

// Appends a chunk to `buffer` and takes out every whole line that holds a JSON
// object; other lines (arrays, plain text, empty lines) are dropped. Bytes after
// the last newline stay in the buffer.
std::vector<platform::Json> takeWorkerObjects(std::string& buffer, std::string_view chunk);

// Takes the first whole line out of `buffer` when it holds one; the object when
// that line is a JSON object, else a null value (the line was dropped).
std::optional<platform::Json> takeWorkerLine(std::string& buffer);

// What the sandbox tool says it holds on this kernel: the first line of the
// worker's error log, "tavrin-sandbox: holds " then "files", "ip",
// "unix_sockets", "signals", "namespaces", "metadata", "terminal",
// "descendants" and "limits" as key=value pairs. The pairs in
// that order, or nothing when the head holds no such line (the worker can
// write that file, so only the exact shape is taken).
using SandboxHoldings = std::vector<std::pair<std::string, std::string>>;
std::optional<SandboxHoldings> sandboxHoldings(std::string_view errorLogHead);

enum class WorkerFailureKind { capture, request, model };
std::string_view rawValue(WorkerFailureKind kind);

// The class of an error reply's reason.
WorkerFailureKind workerFailureKind(std::string_view reason);

// One automatic worker restart per take.
struct WorkerRecoveryBudget {
  bool attempted = false;
  // True once, until the budget is reset.
  bool take() {
    if (attempted) return false;
    attempted = true;
    return true;
  }
  void reset() { attempted = false; }
};

}  // namespace tavrin
