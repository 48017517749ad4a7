// A preferences domain file as the application finds it on disk: loaded
// through the real store, read with every typed reader, then written back.
// The first byte picks what lies at the domain's path: a file with the rest as
// its bytes, a FIFO, a symbolic link to such a file, or a folder.
// Holds: loading never blocks; a loaded domain written and loaded again gives
// the same values; a refused regular file is moved aside within its folder
// with its bytes.
#include <sys/stat.h>

#include <string>

#include "fuzz_root.h"
#include "platform/preferences.h"

namespace {

void readEverything(const tavrin::platform::Preferences& preferences) {
  const auto values = preferences.dictionaryRepresentation();
  for (const auto& [key, value] : values.items()) {
    (void)preferences.boolForKey(key);
    (void)preferences.integerForKey(key);
    (void)preferences.doubleForKey(key);
    (void)preferences.stringForKey(key);
    (void)preferences.arrayForKey(key);
    (void)preferences.dictionaryForKey(key);
    (void)preferences.stringArrayForKey(key);
    (void)preferences.storedInteger(key);
    (void)preferences.storedNumber(key);
    (void)value;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using tavrin::fuzz::FuzzRoot;
  using tavrin::fuzz::require;
  using tavrin::platform::Json;
  using tavrin::platform::Preferences;
  auto& root = FuzzRoot::shared();
  const auto folder = root.area() / "Preferences";
  std::filesystem::create_directories(folder);
  if (size == 0) return 0;
  const int kind = data[0] % 4;
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto file = folder / "com.example.fuzz.json";
  if (kind == 1) {
    require(::mkfifo(file.c_str(), 0600) == 0, "cannot make a FIFO");
  } else if (kind == 2) {
    FuzzRoot::writeFile(folder / "elsewhere.json", bytes);
    std::filesystem::create_symlink("elsewhere.json", file);
  } else if (kind == 3) {
    std::filesystem::create_directory(file);
  } else {
    FuzzRoot::writeFile(file, bytes);
  }

  Json written;
  {
    Preferences preferences("com.example.fuzz", folder);
    readEverything(preferences);
    const bool refused = !preferences.lastError().empty();
    if (refused && kind == 0) {
      // The refused file is kept aside with its bytes.
      bool kept = false;
      for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().filename().string().starts_with("com.example.fuzz.json.malformed-")) {
          kept = kept || FuzzRoot::readFile(entry.path()) == bytes;
        }
      }
      require(kept, "a refused domain file was not kept aside");
    }
    require(preferences.set("fuzz.written", Json(true)), "a domain could not be written");
    written = preferences.dictionaryRepresentation();
  }
  // A fresh handle reads the file again.
  Preferences reread("com.example.fuzz", folder);
  require(reread.lastError().empty(), "a domain the store wrote was refused");
  // Compared as the platform writer writes them: sorted keys, whole doubles as integers.
  require(dumpJson(reread.dictionaryRepresentation(), tavrin::platform::kJsonCompactSorted) ==
              dumpJson(written, tavrin::platform::kJsonCompactSorted),
          "a written domain read back different");
  root.check();
  return 0;
}
