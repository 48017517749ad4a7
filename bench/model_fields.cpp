// Building one take's model fields: the engine document read fresh, the
// skills folder made sure of, the word packs and the vocabulary's names read,
// as every whole-recording and piece request does.
#include <benchmark/benchmark.h>

#include <memory>

#include "foundation/diagnostics_log.h"
#include "models/dictation_models.h"
#include "setup/setup_process.h"
#include "support/temp_dir.h"
#include "text/vocabulary_store.h"

namespace tavrin {
namespace {

// Times DictationModels::addGemmaFields on a fresh JSON object each pass, with the engine
// document, preferences and forty vocabulary rules prepared beforehand in a temporary home. The
// names reach the request through the vocabularyNames hook, which builds a new VocabularyStore on
// every call. Once timing has ended, one more call fills a request whose name count is reported.
void BM_ModelFieldsOfOneTake(benchmark::State& state) {
  testing::TempDir home;
  const auto setup = home / "setup";
  testing::writeFile(setup / "engine.json",
                     R"({"backend":"roveri-duzi","languages":["ta","hi","bn"],"default_language":"ta",)"
                     R"("gemma":{"endpoint":"http://127.0.0.1:8123","managed":true,"runtime":"/x"}})");
  DictationPaths paths({{"VEMO_DICTATION_SETUP_DATA", setup.string()}}, home.path().string(), std::nullopt,
                       std::nullopt);
  platform::Preferences preferences("com.bench.models", home / "prefs");
  preferences.set("dictationStyle", "prompt");
  preferences.set("wordPacksOn", platform::Json::array({"ai", "dev", "places"}));
  preferences.set("textRulesEnabled", true);
  DiagnosticsLog log(home / "logs", false);
  // Forty names, as a well-used vocabulary holds.
  std::string document = R"({"version":1,"rules":[)";
  // A comma goes before every rule but the first, and the closing brackets are added when the file
  // is written. Rule 0 maps "name 0" to "Name0".
  for (int i = 0; i < 40; ++i) {
    if (i) document += ",";
    document += R"({"source":"name )" + std::to_string(i) + R"(","target":"Name)" + std::to_string(i) + R"("})";
  }
  testing::writeFile(replacementURL(paths.data()), document + "]}");
  DictationModels::Hooks hooks;
  // The hook holds paths, log and preferences by reference, so they must outlive models; declaring
  // them earlier ensures that.
  hooks.vocabularyNames = [&] {
    return VocabularyStore(replacementURL(paths.data()), log).names(preferences.boolForKey("textRulesEnabled"));
  };
  DictationModels models({paths, preferences, log, {"tavrin"}, false, {}}, hooks, std::make_shared<SetupProcess>(),
                         std::make_shared<SetupProcess>());
  for (auto _ : state) {
    platform::Json request = platform::Json::object();
    models.addGemmaFields(request, false, false, false);
    benchmark::DoNotOptimize(request);
  }
  platform::Json request = platform::Json::object();
  models.addGemmaFields(request, false, false, false);
  // A count of 0 covers a request without "names" as well as an empty list.
  state.counters["names"] = request.contains("names") ? double(request["names"].size()) : 0;
}
BENCHMARK(BM_ModelFieldsOfOneTake)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tavrin
