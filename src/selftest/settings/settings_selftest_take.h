// SettingsSelfTestTake: drives the controller self-test's controller through
// takes without a microphone or a speech engine: session folders holding a
// short fixture recording, a recorder that stands in for the worker's input,
// fabricated worker replies, live long takes fed with synthetic speech, and
// the retry of a kept recording. It reaches the take only through the seams
// the take, the capture and the engine worker offer for self-tests.
// Every folder it makes is removed when the run ends (also after a failed
// check); one that cannot be made ends the run like a failed check. Main
// thread only; lives for one check group.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture/capture_writer.h"
#include "platform/audio/audio_format.h"
#include "platform/json.h"

namespace tavrin {

class AppAssembly;
class Dictation;
class SettingsSelfTestContext;

class SettingsSelfTestTake {
 public:
  // A live long take started by `startLive`: its writer and its take folder.
  struct LiveTake {
    std::shared_ptr<LongCaptureWriter> writer;
    std::filesystem::path folder;
  };

  explicit SettingsSelfTestTake(SettingsSelfTestContext& context);
  // Lines stop going to the recorder.
  ~SettingsSelfTestTake();
  SettingsSelfTestTake(const SettingsSelfTestTake&) = delete;
  SettingsSelfTestTake& operator=(const SettingsSelfTestTake&) = delete;

  // ---- Session folder and fixture recording ----
  // A new "vemo-session-test-<UUID>" folder in the temporary folder with
  // "fixture.wav" (16 frames at 16 kHz, mono); it becomes the current one.
  std::filesystem::path makeSessionFolder();
  // Makes `folder` the current session folder again (it is not created).
  void useSessionFolder(const std::filesystem::path& folder) { sessionFolder_ = folder; }
  // The current session folder made again, with its fixture.
  void remakeSessionFolder();
  const std::filesystem::path& sessionFolder() const { return sessionFolder_; }
  std::filesystem::path fixture() const { return sessionFolder_ / "fixture.wav"; }

  // ---- Takes ----
  // The fixture as a stopped take's recording: in the session folder, 16 frames.
  void stageFailedTake();
  // The fixture as a take whose request is under way, with the capture's peak and device.
  void stageBusyTake(float peak, const std::optional<std::string>& device);
  // A retry of the kept recording `audio` under way (nothing is sent).
  void fakeRetry(const std::filesystem::path& audio);
  // A live long take in a new folder of the recovery store, recording at
  // 16 kHz mono into a long-capture writer; the sample offset starts again.
  LiveTake startLive();
  // Appends `seconds` of synthetic speech to the live take's writer.
  void feed(const LiveTake& take, double seconds);

  // ---- The worker's side ----
  // A new "<prefix><UUID>" folder (0700) in the temporary folder.
  std::filesystem::path makeWorkerFolder(const std::string& prefix);
  // Every line the controller would write to the worker goes to `lines()`;
  // `folder` stands in for the worker's folder and the worker counts as ready.
  void recordWorkerLines(const std::filesystem::path& folder);
  // Lines go nowhere again: no worker folder, no ready worker.
  void stopRecordingWorkerLines();
  std::vector<platform::Json>& lines() { return lines_; }
  // The id of the last recorded line ("" when none).
  std::string lastLineID() const;
  // A reply as the worker would send it.
  void reply(const platform::Json& message);
  // `fields` with "id" set to the current take's id.
  platform::Json forTake(platform::Json fields) const;

  // A result reply that heard no words.
  static platform::Json emptyReply();
  // Whether `request` holds `key` as the boolean true.
  static bool isTrue(const platform::Json& request, const char* key);
  // Whether a file or folder is at `path` (an error reads as no).
  static bool present(const std::filesystem::path& path);
  // Removes one file or folder, ignoring any error.
  static void removeQuietly(const std::filesystem::path& path);

 private:
  // Makes `path` a new folder (0700) removed at the end; a failure ends the run.
  void newFolder(const std::filesystem::path& path);
  void writeFixture(const std::filesystem::path& file);

  SettingsSelfTestContext& context_;
  Dictation& controller_;
  AppAssembly& assembly_;
  std::filesystem::path sessionFolder_;
  std::vector<platform::Json> lines_;
  std::int64_t samplePosition_ = 0;
  bool recordingLines_ = false;
  platform::AudioFormat liveFormat_;
};

}  // namespace tavrin
