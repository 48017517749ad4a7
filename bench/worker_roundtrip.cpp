// Round trip of one request line to its reply through the engine worker:
// serialising, the pipe to the sandboxed stand-in worker, its deterministic
// script recogniser (no speech recognition), the pipe back, line splitting and
// parsing on the main loop. A second case times the application side alone.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "app/app_assembly.h"
#include "controller/dictation.h"
#include "engine/engine_worker.h"
#include "engine/worker_folder.h"
#include "platform/bundle.h"
#include "support/temp_dir.h"

namespace {

using namespace tavrin;

// Times one request through a real worker process, and separately the JSON work the application
// does for such a request. BM_WorkerRoundTrip fills a temporary home, points the application's
// paths at the build's worker, assembles the application and waits until the worker is ready. Each
// iteration then writes one line and turns the run loop until the hook has counted another reply,
// so one request is under way at a time. BM_ApplicationSide needs no process or loop: it feeds a
// ready-made reply to the line splitter.
std::filesystem::path buildDir() {
  if (const char* dir = std::getenv("TAVRIN_BUILD_DIR")) return dir;
  // Two levels up from the executable: build/bench/x gives build. The fallback bench/x gives an
  // empty path, which makes the files below relative to the current directory.
  return platform::Bundle::executablePath().value_or("bench/x").parent_path().parent_path();
}

// A 44-byte header for 16-bit mono PCM at 16000 Hz, then zero samples. The RIFF size leaves out
// its own first 8 bytes, hence 36 plus the data: 1600 frames are 3200 bytes of data, a RIFF size
// of 3236 and 0.1 s of sound.
std::string silentWav(std::uint32_t frames) {
  // Lowest byte first, as WAV wants: 16000 is 0x3E80 and is written 80 3E 00 00.
  auto le = [](std::uint32_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    return out;
  };
  return "RIFF" + le(36 + frames * 2, 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2) + le(16000, 4) +
         le(32000, 4) + le(2, 2) + le(16, 2) + "data" + le(frames * 2, 4) + std::string(frames * 2, '\0');
}

void BM_WorkerRoundTrip(benchmark::State& state) {
  // Declared first, so it outlives the log, the preferences and the application that use files in
  // it.
  testing::TempDir home;
  std::filesystem::create_directories(home / "tmp");
  testing::writeFile(home / "script.txt", "hello there\n");
  testing::writeFile(home / "engine.json",
                     "{\"recognizer\": \"script\", \"script\": \"" + (home / "script.txt").string() + "\"}");
  testing::writeFile(home / "take.wav", silentWav(1600));
  const auto build = buildDir();
  DictationPaths::Environment environment = {
      {"VEMO_DICTATION_PYTHON", (build / "engine/.venv/bin/python").string()},
      {"VEMO_DICTATION_WORKER", (build / "engine/worker.py").string()},
      {"VEMO_DICTATION_SANDBOX", (build / "tavrin-sandbox").string()},
      {"VEMO_DICTATION_ENGINE_CONFIG", (home / "engine.json").string()},
      {"VEMO_DICTATION_DATA", (home / "data").string()}};

  platform::RunLoop loop;
  // Makes this loop the main one for the scope, so turning it here handles the worker's output.
  platform::MainRunLoopOverride override(loop);
  DiagnosticsLog log(home / "logs", false);
  Dictation::Options options;
  options.arguments = std::vector<std::string>{"tavrin"};
  options.paths = DictationPaths(environment, home.path().string(), std::nullopt, std::nullopt);
  options.log = &log;
  // Kept in the temporary home, so a run does not touch the user's own settings.
  options.preferences = platform::Preferences("com.bench.tavrin", home / "prefs");
  options.bundleInfo = platform::Json{{"CFBundleIdentifier", "com.bench.tavrin"}};
  Dictation dictation(std::move(options));
  AssemblyOptions assemblyOptions;
  assemblyOptions.temporaryRoot = home / "tmp";
  auto assembly = assembleApplication(dictation, platform::Keyboard::shared(), assemblyOptions);
  EngineWorker& engine = assembly->engine();
  std::size_t replies = 0;
  EngineWorker::TakeHooks hooks;
  hooks.workerMessage = [&](const platform::Json&) { ++replies; };
  // Set before the worker starts, so no message can arrive uncounted.
  engine.setTakeHooks(std::move(hooks));
  engine.startWorker();
  if (!loop.runUntil([&] { return engine.workerReady(); }, 60)) {
    state.SkipWithError("the worker did not become ready");
    return;
  }
  // The directory is an optional, read only after the worker is ready. One copy of the audio
  // serves all the requests.
  const auto audio = *engine.workerDirectory() / "request-BENCH.wav";
  worker_folder::copyIn(home / "take.wav", audio);
  const platform::Json request = {{"id", "BENCH"}, {"path", audio.string()}, {"language", "en"}};
  for (auto _ : state) {
    // Taken before the request is written, so the wait ends on a new reply: after 4 replies it
    // waits for the fifth.
    const std::size_t expected = replies + 1;
    engine.writeWorkerLine(request);
    if (!loop.runUntil([&] { return replies >= expected; }, 10)) {
      state.SkipWithError("no reply");
      break;
    }
  }
  engine.shutdownWorker();
  // Shutdown finishes through the loop, so it has to keep turning until the engine reports the
  // end.
  loop.runUntil([&] { return !engine.shuttingDown(); }, 30);
}
// Real time, because the wait for another process hardly shows in this one's CPU time.
BENCHMARK(BM_WorkerRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_ApplicationSide(benchmark::State& state) {
  const platform::Json request = {{"id", "0F6B2C1E-8D3A-4B7E-9C21-5A4F3E2D1C0B"},
                                  {"path", "/tmp/vemo-dictation-worker-X/request-0F6B.wav"},
                                  {"language", "en"},
                                  {"long", true}};
  const std::string replyLine =
      R"({"id": "0F6B2C1E-8D3A-4B7E-9C21-5A4F3E2D1C0B", "text": "hello there", "raw_text": "hello there", )"
      R"("speech_detected": true, "rules": {"numbers": 0, "fillers": 0}, "decode_seconds": 0.001})"
      "\n";
  // Kept between iterations, as a pipe's reader keeps its buffer; the reply ends in a newline, so
  // each call gets a whole line.
  std::string buffer;
  for (auto _ : state) {
    auto line = platform::writeJson(request);
    benchmark::DoNotOptimize(line);
    auto objects = takeWorkerObjects(buffer, replyLine);
    benchmark::DoNotOptimize(objects);
  }
}
BENCHMARK(BM_ApplicationSide)->Unit(benchmark::kMicrosecond);

}  // namespace
