// A spoken English sentence through the real recogniser of the stand-in worker.
#include <soxr.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <vector>

#include "engine/worker_folder.h"
#include "engine_fixture.h"

namespace tavrin::testing {
namespace {

// Speaks `text` into a WAV file with festival's HTS voice (text2wave reads
// the text from a file); false when it is missing or fails.
bool speak(const std::string& text, const std::filesystem::path& out) {
  // The text lies beside the WAV under the same stem, so spoken.wav is made from spoken.txt.
  const std::filesystem::path script = out.parent_path() / (out.stem().string() + ".txt");
  {
    // The stream closes at the end of this block, so the text has left its buffer before the child
    // reads the file.
    std::ofstream file(script);
    file << text << '\n';
    if (!file) return false;
  }
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  // The child must leave through exec or _exit. Returning would run the rest of the test a second
  // time, and 127 makes a failed exec count as a failure below.
  if (pid == 0) {
    ::execl("/usr/bin/text2wave", "text2wave", "-eval", "(voice_cmu_us_slt_arctic_hts)", "-o", out.c_str(),
            script.c_str(), nullptr);
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ended by a signal has no exit status, so both conditions are needed.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Reads any mono WAV, resamples it to 16 kHz and writes 16-bit PCM.
bool resampleTo16k(const std::filesystem::path& in, const std::filesystem::path& out) {
  SF_INFO info{};
  SNDFILE* source = sf_open(in.c_str(), SFM_READ, &info);
  if (source == nullptr || info.channels != 1) return false;
  std::vector<float> samples(static_cast<std::size_t>(info.frames));
  sf_readf_float(source, samples.data(), info.frames);
  sf_close(source);
  const double ratio = 16000.0 / info.samplerate;
  // Sixteen spare frames cover rounding: 32000 frames at 32 kHz give 16000, so the buffer holds
  // 16016.
  std::vector<float> resampled(static_cast<std::size_t>(samples.size() * ratio) + 16);
  std::size_t produced = 0;
  // soxr returns null on success and an error text otherwise; the number of frames made comes back
  // in produced.
  if (soxr_oneshot(info.samplerate, 16000, 1, samples.data(), samples.size(), nullptr, resampled.data(),
                   resampled.size(), &produced, nullptr, nullptr, nullptr) != nullptr) {
    return false;
  }
  SF_INFO target{};
  target.samplerate = 16000;
  target.channels = 1;
  target.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* sink = sf_open(out.c_str(), SFM_WRITE, &target);
  if (sink == nullptr) return false;
  // Writes the frames that were produced, not the spare end of the buffer.
  sf_writef_float(sink, resampled.data(), static_cast<sf_count_t>(produced));
  sf_close(sink);
  return true;
}

TEST_F(EngineTest, ASpokenSentenceComesBackAsText) {
  ASSERT_EQ(::access("/usr/bin/text2wave", X_OK), 0) << "festival is not installed (scripts/install-deps)";
  ASSERT_TRUE(speak("Please call me tomorrow morning.", home_ / "spoken.wav"));
  ASSERT_TRUE(resampleTo16k(home_ / "spoken.wav", home_ / "take.wav"));

  useRealRecogniser();
  auto& engine = make();
  engine.startWorker();
  // Allows 120 real seconds in place of the usual 30.
  ASSERT_TRUE(pumpUntil([&] { return engine.workerReady(); }, 120));
  const auto audio = *engine.workerDirectory() / "request-SPOKEN.wav";
  ASSERT_EQ(worker_folder::copyIn(home_ / "take.wav", audio), 0);
  ASSERT_TRUE(engine.writeWorkerLine(request("SPOKEN", audio)));
  // The ready message is reply 0, so the answer is the second one.
  ASSERT_TRUE(pumpUntil([&] { return replies_.size() == 2; }, 120));
  const auto& reply = replies_[1];
  EXPECT_EQ(reply["id"], "SPOKEN");
  ASSERT_TRUE(reply["text"].is_string()) << reply.dump();
  // Only some text is required, as the exact words are not compared.
  EXPECT_FALSE(reply["text"].get<std::string>().empty()) << reply.dump();
  EXPECT_EQ(reply["speech_detected"], true);
  engine.shutdownWorker();
  ASSERT_TRUE(waitStopped());
}

}  // namespace
}  // namespace tavrin::testing
