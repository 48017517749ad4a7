// A kept recording's "recovery.json" record, read through the recovery store
// as the listing, the expiry, making room and the audio lookup read it.
// Holds: a decoded record written and read again is equal; the audio a record
// names is an allowed name directly in its folder; only recording folders are
// removed, a folder that is not one is left alone; nothing is written outside
// the root.
#include <string>

#include "capture/recovery_store.h"
#include "foundation/diagnostics_log.h"
#include "foundation/errors.h"
#include "fuzz_root.h"
#include "platform/dates.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using tavrin::fuzz::FuzzRoot;
  using tavrin::fuzz::require;
  namespace fs = std::filesystem;
  static tavrin::DiagnosticsLog log(FuzzRoot::shared().root() / "home" / "logs", false);
  auto& root = FuzzRoot::shared();
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  if (const auto record = tavrin::RecoveryRecord::decode(bytes)) {
    const auto again = tavrin::RecoveryRecord::decode(record->encoded());
    require(again == record, "a recovery record read back different");
    (void)tavrin::parseRecoveryDate(record->createdAt);
  }

  const fs::path store = root.area() / tavrin::recoveryFolderName;
  const fs::path folder = store / "6F9619FF-8B86-D011-B42D-00C04FC964FF";
  const fs::path stranger = store / "0E984725-C51C-4BF4-9960-E1C80E27ABA0";
  fs::create_directories(folder);
  fs::create_directories(stranger);
  FuzzRoot::writeFile(folder / tavrin::recoveryRecordName, bytes);
  FuzzRoot::writeFile(folder / "audio.wav", "RIFF");
  FuzzRoot::writeFile(folder / "audio.caf", "caff");
  FuzzRoot::writeFile(stranger / "note.txt", "not a recording");

  const auto now = tavrin::platform::fromEpochSeconds(1'800'000'000.0);
  try {
    (void)tavrin::managedRecoveryRecords(store, now, log);
    (void)tavrin::recoveryCreatedAt(folder);
    if (const auto audio = tavrin::recordedAudio(store, folder)) {
      require(audio->parent_path() == folder && tavrin::isAllowedRecoveryAudioName(audio->filename().string()),
              "a record named audio outside its folder");
    }
    tavrin::makeRoomInRecovery(store, 1024, store / "keep" / "audio.wav", now, log);
  } catch (const tavrin::DomainError&) {
  }
  require(FuzzRoot::readFile(stranger / "note.txt") == "not a recording", "a folder that is not a recording was touched");
  root.check();
  return 0;
}
