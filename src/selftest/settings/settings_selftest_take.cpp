/*
 * Builds the takes that the settings self-test works on and plays the worker's part towards the
 * engine. Small recordings and live takes are written to real folders and then staged in the
 * session, while outgoing worker lines are caught in memory and replies are handed straight to the
 * engine. A session folder must exist before a failed or busy take is staged, and a live take must
 * be started before it is fed. Setup errors end in the context's fail, and the code after those
 * calls counts on it not returning.
 */
#include "selftest/settings/settings_selftest_take.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "capture/failed_recordings.h"
#include "app/app_assembly.h"
#include "selftest/settings/settings_selftest_context.h"
#include "foundation/private_local_file.h"
#include "foundation/safe_file.h"
#include "platform/audio/audio_file.h"
#include "platform/uuid.h"

namespace tavrin {

namespace fs = std::filesystem;

namespace {

// The writer's own rate: a 48 kHz input would pass the resampler, which holds
// back about 35 ms of a live stream, and a piece cut at 26 s would come up short.
platform::AudioFormat liveInputFormat() {
  const auto format = platform::AudioFormat::make(platform::CommonFormat::float32, 16000, 1, false);
  // Falls back to a default format, so building the member never dereferences an empty result.
  return format ? *format : platform::AudioFormat{};
}

}  // namespace

SettingsSelfTestTake::SettingsSelfTestTake(SettingsSelfTestContext& context)
    : context_(context),
      controller_(context.controller()),
      assembly_(context.assembly()),
      liveFormat_(liveInputFormat()) {
  // A preview run's recovery store lies in the temporary folder and goes with the run.
  const fs::path root = assembly_.failedRecordings().root();
  // Both conditions must hold before the whole store is marked for removal; a store at any other
  // root is left alone here.
  if (controller_.isPreview() && root == controller_.recovery.previewRoot()) context_.removeAtEnd(root);
}

SettingsSelfTestTake::~SettingsSelfTestTake() {
  // The line sink holds this object's address, so it has to be detached before the object goes.
  if (recordingLines_) stopRecordingWorkerLines();
}

void SettingsSelfTestTake::newFolder(const fs::path& path) {
  // Registered before the folder is made, so the cleanup already knows the path if a later step
  // fails. Since mkdir refuses an existing path, remakeSessionFolder works only once the old
  // folder is gone.
  context_.removeAtEnd(path);
  if (::mkdir(path.c_str(), 0700) != 0) {
    context_.fail("fixture: couldn't create " + path.filename().string() + " (" +
                  std::generic_category().message(errno) + ")");
  }
}

// A freshly allocated 16-frame buffer at 16 kHz, mono, written as a WAV.
void SettingsSelfTestTake::writeFixture(const fs::path& file) {
  // Sixteen frames at 16,000 a second make a recording of one millisecond.
  const auto format = platform::AudioFormat::make(platform::CommonFormat::float32, 16000, 1, false);
  if (!format) context_.fail("fixture: the recording's format is unavailable");
  platform::AudioBuffer buffer(*format, 16);
  buffer.setFrameLength(16);
  auto writer = platform::AudioFileWriter::create(file, *format);
  if (!writer) context_.fail("fixture: couldn't create the recording (" + writer.error().message + ")");
  if (auto written = (*writer)->write(buffer); !written) {
    context_.fail("fixture: couldn't write the recording (" + written.error().message + ")");
  }
}

// ---- Session folder and fixture recording ----

fs::path SettingsSelfTestTake::makeSessionFolder() {
  // The random part keeps runs that share the temporary folder from colliding.
  sessionFolder_ = fs::temp_directory_path() / ("vemo-session-test-" + platform::Uuid::random().string());
  remakeSessionFolder();
  return sessionFolder_;
}

void SettingsSelfTestTake::remakeSessionFolder() {
  newFolder(sessionFolder_);
  writeFixture(fixture());
}

// ---- Takes ----

void SettingsSelfTestTake::stageFailedTake() { assembly_.session().stageRecording(sessionFolder_, fixture(), 16); }

// Differs from a failed take in giving no frame count and in staging a request, which comes last,
// once the recording and the capture facts are in place.
void SettingsSelfTestTake::stageBusyTake(float peak, const std::optional<std::string>& device) {
  TakeSession& session = assembly_.session();
  session.stageRecording(sessionFolder_, fixture(), std::nullopt);
  assembly_.capture().stageCaptureFacts(peak, device);
  session.stageRequest();
}

void SettingsSelfTestTake::fakeRetry(const fs::path& audio) { assembly_.session().stageRetry(audio); }

SettingsSelfTestTake::LiveTake SettingsSelfTestTake::startLive() {
  const fs::path root = assembly_.failedRecordings().root();
  // newFolder creates a single level only, so the root must exist before the take's own folder can
  // be made in it.
  if (const int error = safe_file::makeFolders(root, 0700); error != 0) {
    context_.fail("fixture: couldn't create the recovery folder (" + std::generic_category().message(error) + ")");
  }
  const fs::path folder = root / platform::Uuid::random().string();
  newFolder(folder);
  std::shared_ptr<LongCaptureWriter> writer;
  // The marker file and the writer both report trouble by throwing; it is turned into a fixture
  // failure here.
  try {
    PrivateLocalFile::write(R"({"version":1})", folder / longCaptureMarkerName);
    writer = std::make_shared<LongCaptureWriter>(folder / "audio.wav", liveFormat_);
  } catch (const std::exception& error) {
    context_.fail(std::string("fixture: couldn't start the live take (") + error.what() + ")");
  }
  // The position belongs to this object and not to the LiveTake, so starting a second take also
  // resets it for the first. Feed one live take at a time.
  samplePosition_ = 0;
  assembly_.session().stageLongTake(folder, writer);
  return {writer, folder};
}

void SettingsSelfTestTake::feed(const LiveTake& take, double seconds) {
  if (auto fed = feedSynthetic(*take.writer, seconds, samplePosition_, liveFormat_); !fed) {
    context_.fail("fixture: couldn't write the live take (" + fed.error().message + ")");
  }
}

// ---- The worker's side ----

fs::path SettingsSelfTestTake::makeWorkerFolder(const std::string& prefix) {
  const fs::path folder = fs::temp_directory_path() / (prefix + platform::Uuid::random().string());
  newFolder(folder);
  return folder;
}

void SettingsSelfTestTake::recordWorkerLines(const fs::path& folder) {
  // Lines from an earlier recording are dropped, so lastLineID can't return an old id.
  lines_.clear();
  recordingLines_ = true;
  assembly_.engine().useLineSink(
      [this](const platform::Json& line) {
        lines_.push_back(line);
        return true;
      },
      folder);
}

void SettingsSelfTestTake::stopRecordingWorkerLines() {
  recordingLines_ = false;
  assembly_.engine().useLineSink(nullptr);
}

// Gives an empty string when nothing has been caught or the newest line has no id.
std::string SettingsSelfTestTake::lastLineID() const {
  if (lines_.empty()) return "";
  return platform::jsonStringOr(lines_.back(), "id", "");
}

void SettingsSelfTestTake::reply(const platform::Json& message) { assembly_.engine().receive(message); }

// Works on its own copy and overwrites any id already there. Wrapping emptyReply, for example,
// gives a result with no text, addressed to the controller's current take.
platform::Json SettingsSelfTestTake::forTake(platform::Json fields) const {
  fields["id"] = controller_.take.id().string();
  return fields;
}

platform::Json SettingsSelfTestTake::emptyReply() {
  return platform::Json{{"type", "result"}, {"text", ""}, {"speech_detected", false}};
}

// A missing key gives false instead of an exception, and so does a value that is not a boolean,
// such as 1 or "true".
bool SettingsSelfTestTake::isTrue(const platform::Json& request, const char* key) {
  return request.contains(key) && request.at(key).is_boolean() && request.at(key).get<bool>();
}

// The error code overload doesn't throw on a file system error; a path that can't be examined
// counts as absent.
bool SettingsSelfTestTake::present(const fs::path& path) {
  std::error_code error;
  return fs::exists(path, error);
}

// Removes a folder with its contents; a path that is already gone is no error.
void SettingsSelfTestTake::removeQuietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

}  // namespace tavrin
