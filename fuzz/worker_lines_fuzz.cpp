// The engine worker's standard output: bytes arriving in chunks of any size go
// through the engine's line splitter, and each object through the reads the
// reply road makes (type, id, reason class, warm-up, device tokens, a long
// dictation's piece reply).
// Holds: chunking never changes what is taken out, no newline is left in the
// buffer, only objects come out.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>
#include <vector>

#include "engine/progressive_run.h"
#include "engine/worker_protocol.h"
#include "foundation/diagnostics_log.h"
#include "fuzz_root.h"
#include "platform/clock.h"
#include "platform/json.h"

namespace {

using tavrin::platform::Json;

void readLikeTheReplyRoad(const Json& reply) {
  using namespace tavrin::platform;
  const std::string type = jsonStringOr(reply, "type", "");
  const auto id = jsonString(reply, "id");
  const auto kind = tavrin::workerFailureKind(jsonStringOr(reply, "reason", ""));
  tavrin::fuzz::require(!tavrin::rawValue(kind).empty(), "a failure kind without a name");
  (void)jsonDoubleOr(reply, "warmup_seconds", 0);
  (void)jsonString(reply, "raw_text");
  (void)jsonString(reply, "text");
  (void)tavrin::DiagnosticsLog::safeToken(jsonMember(reply, "asr_device"));
  // The log lines the road writes for a result or an error stay one line each.
  const auto at = tavrin::platform::WallTime{};
  for (const auto& fields : {tavrin::DiagnosticsLog::requestResultFields(reply),
                             tavrin::DiagnosticsLog::requestErrorFields(reply)}) {
    const std::string line = tavrin::DiagnosticsLog::format(tavrin::DiagnosticLevel::info, "request", "done", fields, at);
    tavrin::fuzz::require(line.find('\n') == std::string::npos && line.find('\r') == std::string::npos,
                          "a reply split a log line");
  }
  // As a piece reply: the cursor only moves forward and never past the piece.
  tavrin::ProgressiveRun run("S");
  run.pieceSent({"S-seg-0", 0, 500000, "/w/p.wav", false});
  const auto effect = run.applyReply(reply);
  tavrin::fuzz::require(effect.has_value() && !run.inFlight(), "a piece reply left the piece in flight");
  tavrin::fuzz::require(run.cursor() >= 0 && run.cursor() <= 500000,
                        "a piece reply moved the cursor outside the piece");
  tavrin::fuzz::require((effect->verdict == tavrin::PieceVerdict::committed) == (run.index() == 1),
                        "the index moved without a commit");
  (void)dumpJson(reply);
  (void)type;
  (void)id;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  // Chunk sizes first, then the stream itself.
  std::vector<std::size_t> cuts;
  const auto count = input.ConsumeIntegralInRange<std::size_t>(0, 16);
  for (std::size_t i = 0; i < count; ++i) cuts.push_back(input.ConsumeIntegralInRange<std::size_t>(0, 4096));
  const std::string stream = input.ConsumeRemainingBytesAsString();

  std::string whole;
  const std::vector<Json> expected = tavrin::takeWorkerObjects(whole, stream);

  std::string buffer;
  std::vector<Json> taken;
  std::size_t at = 0;
  for (std::size_t i = 0; at < stream.size(); ++i) {
    const std::size_t length = cuts.empty() ? stream.size() : std::max<std::size_t>(1, cuts[i % cuts.size()]);
    const std::string_view chunk = std::string_view(stream).substr(at, length);
    at += chunk.size();
    for (auto& object : tavrin::takeWorkerObjects(buffer, chunk)) taken.push_back(std::move(object));
  }

  tavrin::fuzz::require(taken == expected, "chunking changed the objects taken");
  tavrin::fuzz::require(buffer == whole, "chunking changed the bytes left over");
  tavrin::fuzz::require(buffer.find('\n') == std::string::npos, "a whole line was left in the buffer");
  for (const auto& object : taken) {
    tavrin::fuzz::require(object.is_object(), "a taken line is not an object");
    readLikeTheReplyRoad(object);
  }

  // The single-line reader the worker's output handler uses.
  std::string lines = stream;
  while (auto line = tavrin::takeWorkerLine(lines)) {
    tavrin::fuzz::require(line->is_object() || line->is_null(), "a line reads as neither object nor nothing");
  }
  return 0;
}
