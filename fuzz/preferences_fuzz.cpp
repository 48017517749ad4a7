// A preferences domain file as the application finds it on disk: loaded
// through the real store, read with every typed reader, then written back.
// Holds: a loaded domain written and loaded again gives the same values; a
// refused file is moved aside within its folder and never lost.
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
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  FuzzRoot::writeFile(folder / "com.example.fuzz.json", bytes);

  Json written;
  {
    Preferences preferences("com.example.fuzz", folder);
    readEverything(preferences);
    const bool refused = !preferences.lastError().empty();
    if (refused) {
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
