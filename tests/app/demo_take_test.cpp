// The demo of scripts/run end to end: the sentence of examples/hello-take.txt,
// spoken by festival's HTS voice, is the stand-in microphone of
// examples/hello-take.json; the sandboxed stand-in engine recognises it with
// its real recogniser and the front application receives its words, and
// nothing after them (the microphone plays the file once).
#include <nlohmann/json.hpp>

#include "tavrin_run_fixture.h"

namespace tavrin::testing {
namespace {

namespace fs = std::filesystem;

using DemoTakeTest = TavrinRunFixture;

TEST_F(DemoTakeTest, TheSpokenSentenceArrivesWordForWordAndNothingAfterIt) {
  ASSERT_TRUE(fs::exists(buildDir() / "tavrin")) << "no executable in " << buildDir();
  ASSERT_EQ(std::system("command -v text2wave >/dev/null 2>&1"), 0) << "festival is not installed";
  fs::copy_file(sourceDir() / "examples/hello-take.json", home_ / "hello-take.json");
  ASSERT_TRUE(speak(sourceDir() / "examples/hello-take.txt", home_ / "hello-take.wav"));
  useEngine(Recogniser::real);

  ASSERT_EQ(launch("hello-take.json", {configEntry()}), 0) << errors();
  const auto result = nlohmann::json::parse(lastLine(output()), nullptr, false);
  ASSERT_TRUE(result.is_object()) << errors();
  EXPECT_EQ(result.value("front_app", ""), "com.example.notes");
  EXPECT_EQ(words(result.value("received", "")), words(readFile(sourceDir() / "examples/hello-take.txt")))
      << result.dump();
  // The README shows the line the demo prints, as it prints it.
  EXPECT_NE(readFile(sourceDir() / "README.md").find("`" + lastLine(output()) + "`"), std::string::npos)
      << lastLine(output());
}

}  // namespace
}  // namespace tavrin::testing
