/*
 * Checks the private-file guards and the store of failed recordings by running them on fixture
 * files in the test folder and entering each result in the shared table. The export and copy steps
 * write their own audio first, then look at what ends up on disk. The copy steps build on one
 * another: three captures fill the store, a fourth pushes out the oldest, and one of those left is
 * then made to look expired. A step that later ones depend on throws when it fails, which ends the
 * run instead of recording a false result.
 */
#include "selftest/private_file_recovery_checks.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>

#include "capture/failed_recordings.h"
#include "capture/recovery_store.h"
#include "controller/recovery_actions.h"
#include "foundation/errors.h"
#include "foundation/private_local_file.h"
#include "platform/audio/audio_file.h"
#include "platform/clock.h"
#include "selftest/check_helpers.h"

namespace tavrin {
namespace fs = std::filesystem;
using platform::AudioBuffer;
using platform::AudioFormat;
using platform::CommonFormat;

namespace {

// Seconds: 8 × 86,400. A record backdated by this much must count as expired.
constexpr double eightDays = 691'200;

std::string readBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw textRulesError("Could not read " + file.filename().string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes mono float samples, asking `sample` for the value at each frame index. The frame length
// is set before the loop, and the writer is closed here so that callers can read the finished file
// at once.
void writeFixture(const fs::path& file, double rate, std::uint32_t frames,
                  const std::function<float(std::uint32_t)>& sample) {
  std::optional<AudioFormat> format = AudioFormat::make(CommonFormat::float32, rate, 1, false);
  if (!format) throw textRulesError("No audio format for the fixture");
  AudioBuffer buffer(*format, frames);
  buffer.setFrameLength(frames);
  for (std::uint32_t k = 0; k < frames; ++k) buffer.channel(0)[k] = sample(k);
  auto writer = orThrow(platform::AudioFileWriter::create(file, *format));
  orThrow(writer->write(buffer));
  writer->close();
}

// An unreadable size counts as 0. For the source in isCompactCopy that fails the comparison, since
// no copy is smaller than nothing.
std::int64_t sizeOr0(const fs::path& file) {
  std::error_code error;
  const auto size = fs::file_size(file, error);
  return error ? 0 : static_cast<std::int64_t>(size);
}

// Low byte first: 0x10 0x00 gives 16. The casts to unsigned char keep bytes from 0x80 up from
// being sign-extended. The caller must make sure that `at + 1` lies within the string.
std::uint16_t little16(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    static_cast<unsigned char>(bytes[at + 1]) << 8);
}

// The WAV's own format tag and bit depth: integer PCM is tag 1.
bool isPCM16(const fs::path& file) {
  const std::string bytes = readBytes(file);
  // The length test comes first because the reads below reach byte 35. Offsets 20 and 34 hold the
  // tag and the depth when the format chunk directly follows the 12-byte RIFF header.
  if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) return false;
  return little16(bytes, 20) == 1 && little16(bytes, 34) == 16;
}

std::string folderPath(const fs::path& audio) { return audio.parent_path().lexically_normal().string(); }

}  // namespace

void PrivateFileRecoveryChecks::writeSilenceFixture(const fs::path& file) {
  writeFixture(file, 16'000, 16, [](std::uint32_t) { return 0.0f; });
}

void PrivateFileRecoveryChecks::writeToneFixture(const fs::path& file) {
  writeFixture(file, 48'000, 48'000, [](std::uint32_t k) {
    const float pi = 3.1415925f;
    // 2k stays below 96,000, which a float holds exactly, so the phase does not lose whole steps
    // towards the end of the second.
    return 0.25f * std::sin(((float(2 * k) * pi) * 440.0f) / 48'000.0f);
  });
}

bool PrivateFileRecoveryChecks::isCompactCopy(const fs::path& copy, const fs::path& source, std::int64_t frames) {
  auto reader = orThrow(platform::AudioFileReader::open(copy));
  const AudioFormat& format = reader->processingFormat();
  // For the one-second tone, 16,000 frames are expected and 15,968 to 16,032 pass, which leaves
  // room for resampling at the edges. Its samples take 48,000 × 4 = 192,000 bytes in the source
  // and 16,000 × 2 = 32,000 in the copy; four times that is 128,000, still below the source.
  return copy.extension() == ".wav" && format.sampleRate == 16'000 && format.channelCount == 1 && isPCM16(copy) &&
         std::abs(reader->length() - frames) <= 32 && 4 * sizeOr0(copy) < sizeOr0(source);
}

// The link needs an existing target, or the read could throw just because nothing is there and
// pass for the wrong reason. Creating the link throws if "link.json" already exists, so this runs
// once per folder. The oversize text is a single byte above the limit.
void PrivateFileRecoveryChecks::privateFiles() {
  const fs::path history = folder_ / "history.json";
  const fs::path link = folder_ / "link.json";
  fs::create_symlink(history, link);
  table_.set("private_store_refuses_symlink_read", throws([&] { PrivateLocalFile::read(link); }));
  table_.set("private_store_refuses_oversize_write",
             throws([&] { PrivateLocalFile::write(std::string(PrivateLocalFile::sizeLimit + 1, '\0'), history); }));
}

void PrivateFileRecoveryChecks::recovery() {
  exports();
  copies();
}

void PrivateFileRecoveryChecks::exports() {
  const fs::path fixture = folder_ / "fixture.wav";
  writeSilenceFixture(fixture);
  RecoveryActions::exportFailedAudio(fixture, folder_ / "export.wav");
  const bool same = readBytes(fixture) == readBytes(folder_ / "export.wav");
  table_.set("recovery_export_exact_and_original_preserved", same && fs::exists(fixture));
  table_.set("recovery_export_same_path_rejected",
             throws([&] { RecoveryActions::exportFailedAudio(fixture, fixture); }));
  // The "missing" folder is never created, so the export has nowhere to write and has to fail.
  const bool failed = throws([&] { RecoveryActions::exportFailedAudio(fixture, folder_ / "missing" / "export.wav"); });
  table_.set("recovery_export_write_failure_preserves_original", failed && fs::exists(fixture));
}

void PrivateFileRecoveryChecks::copies() {
  const fs::path fixture = folder_ / "capture.caf";
  const fs::path root = folder_ / "recovery";
  writeToneFixture(fixture);
  platform::SystemClock clock;
  // Each call stores the same capture again under the current time, so the copies differ in age
  // and the first is the oldest.
  auto retain = [&]() -> std::optional<fs::path> {
    return retainFailedCapture(fixture, root, 48'000, clock.wallNow(), log_);
  };
  std::vector<fs::path> copies;
  for (int i = 0; i < 3; ++i) {
    std::optional<fs::path> copy = retain();
    if (!copy) throw textRulesError("A failed capture was not kept");
    copies.push_back(*copy);
  }
  table_.set("recovery_copy_is_compact_16k_mono_int16_wav", isCompactCopy(copies[0], fixture, 16'000));

  // The store already holds three, so this fourth copy must push out copies[0] and leave
  // copies[1], copies[2] and itself.
  const std::optional<fs::path> newest = retain();
  std::vector<ManagedRecording> records = managedRecoveryRecords(root, clock.wallNow(), log_);
  const bool newestListed = newest && std::any_of(records.begin(), records.end(), [&](const ManagedRecording& r) {
                              return r.folder.lexically_normal().string() == folderPath(*newest);
                            });
  table_.set("recovery_full_store_evicts_oldest_preserves_source",
             newest && records.size() == 3 && !fs::exists(copies[0].parent_path()) && newestListed &&
                 fs::exists(fixture));
  // Thrown only after the check is recorded, so the table already shows the failure.
  if (!newest) throw textRulesError("The fourth failed capture was not kept");

  // copies[1] is now the oldest one left. Overwriting its record with a date eight days back ages
  // it without waiting; its folder stays until the records are next listed.
  const fs::path expiring = copies[1].parent_path();
  RecoveryRecord old;
  old.createdAt = formatRecoveryDate(clock.wallNow() - std::chrono::seconds(std::int64_t(eightDays)));
  old.filename = "audio.wav";
  PrivateLocalFile::write(old.encoded(), expiring / recoveryRecordName);
  std::error_code error;
  // create_directory also returns false, with no error set, when the folder already exists; EEXIST
  // stands in for that case.
  if (!fs::create_directory(root / "legacy-user-folder", error)) throw posixError(error ? error.value() : EEXIST);

  // Listing the records is what removes the expired folder. Of three recordings two remain, and
  // the legacy folder, which has no record, must be neither counted nor deleted.
  records = managedRecoveryRecords(root, clock.wallNow(), log_);
  table_.set("recovery_expiry_preserves_unmanaged_folders",
             records.size() == 2 && !fs::exists(expiring) && fs::exists(root / "legacy-user-folder"));
}

}  // namespace tavrin
