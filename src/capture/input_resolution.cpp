/*
 * Decides which input a take uses, working only on the device list, default id and settings passed
 * in. resolve gives one answer together with its source; candidates builds an ordered list of
 * fallbacks around an answer the caller already has. Both rely on builtIn for the replacement
 * device.
 */
#include "capture/input_resolution.h"

#include <set>

namespace tavrin {

std::string InputResolution::rawValue(Source source) {
  switch (source) {
    case Source::chosen: return "chosen";
    case Source::systemDefault: return "default";
    case Source::avoided: return "avoided";
    case Source::builtInOverBluetooth: return "builtin-over-bluetooth";
  }
  return "default";
}

std::optional<InputResolution::Source> InputResolution::sourceFrom(const std::string& raw) {
  for (auto s : {Source::chosen, Source::systemDefault, Source::avoided, Source::builtInOverBluetooth}) {
    if (rawValue(s) == raw) return s;
  }
  return std::nullopt;
}

// Prefers a name that mentions a microphone, otherwise the first built-in, as
// MicrophoneChoice::builtIn does, but goes by the stored flag and makes no system call.
std::optional<InputDevice> InputResolution::builtIn(const std::vector<InputDevice>& devices) {
  const InputDevice* first = nullptr;
  for (const auto& d : devices) {
    if (!d.builtIn) continue;
    if (nameMentionsMicrophone(d.name)) return d;
    if (!first) first = &d;
  }
  if (first) return *first;
  return std::nullopt;
}

namespace {
InputResolution of(const InputDevice& d, InputResolution::Source source, bool chosenMissing) {
  return {d.uid, d.id, d.name, source, chosenMissing};
}
}  // namespace

InputResolution InputResolution::resolve(const std::string& chosenUID, const std::vector<InputDevice>& devices,
                                         std::optional<std::uint32_t> defaultID, bool builtInOverBluetooth,
                                         const std::function<bool(const InputDevice&)>& avoids) {
  // Stays true when a uid was chosen but not found, and is passed on through the fallbacks so the
  // caller can report it.
  bool chosenMissing = !chosenUID.empty();
  std::optional<InputDevice> candidate;
  bool chosenKind = false;
  if (!chosenUID.empty()) {
    for (const auto& d : devices) {
      if (d.uid == chosenUID) {
        candidate = d;
        chosenKind = true;
        chosenMissing = false;
        break;
      }
    }
  }
  if (!candidate) {
    for (const auto& d : devices) {
      if (defaultID && d.id == *defaultID) {
        candidate = d;
        break;
      }
    }
    // A default that is not in the list is passed on by id alone, possibly with no id at all. Its
    // transport is unknown, so neither the switch nor avoids is applied.
    if (!candidate) return {"", defaultID, std::nullopt, Source::systemDefault, chosenMissing};
    // Applies only when no chosen device was found; a chosen Bluetooth input is not replaced by
    // the switch. With default 7 on Bluetooth and built-in 3, the result is 3, unless avoids
    // rejects 3, in which case 7 stays the candidate.
    if (builtInOverBluetooth && candidate->bluetooth) {
      auto b = builtIn(devices);
      if (b && b->id != candidate->id && !(avoids && avoids(*b))) {
        return of(*b, Source::builtInOverBluetooth, chosenMissing);
      }
    }
  }
  // Applies to chosen and default devices alike. When there is no other built-in input, the
  // avoided candidate is used after all.
  if (avoids && avoids(*candidate)) {
    auto b = builtIn(devices);
    if (b && b->id != candidate->id) return of(*b, Source::avoided, chosenMissing);
  }
  if (chosenKind) return of(*candidate, Source::chosen, false);
  // The uid stays empty, as in the setting for the system default, although the id and name of the
  // current device are filled in.
  return {"", candidate->id, candidate->name, Source::systemDefault, chosenMissing};
}

std::vector<InputResolution> InputResolution::candidates(const InputResolution& first, const std::string& chosenUID,
                                                         const std::vector<InputDevice>& devices,
                                                         std::optional<std::uint32_t> defaultID,
                                                         bool builtInOverBluetooth) {
  // Resolving without avoids adds the device that the settings alone would give, even if first was
  // picked to avoid it.
  const auto r = resolve(chosenUID, devices, defaultID, builtInOverBluetooth, nullptr);
  std::vector<InputResolution> list = {first, r};
  if (auto b = builtIn(devices)) list.push_back(of(*b, Source::avoided, r.chosenMissing));
  std::optional<std::string> defaultName;
  for (const auto& d : devices) {
    if (defaultID && d.id == *defaultID) {
      defaultName = d.name;
      break;
    }
  }
  list.push_back({"", defaultID, defaultName, Source::systemDefault, r.chosenMissing});
  std::set<std::string> seen;
  std::vector<InputResolution> unique;
  for (auto& entry : list) {
    // The first entry for a device wins, so the order of preference survives: ids 3, 7, 3, 7
    // become 3, 7. The prefixes keep a numeric uid from matching an id.
    const std::string key = entry.deviceID ? "id:" + std::to_string(*entry.deviceID) : "uid:" + entry.uid;
    if (seen.insert(key).second) unique.push_back(std::move(entry));
  }
  return unique;
}

// Gives a log field only when the switch changed the input; other sources add nothing to the line.
DiagnosticFields InputResolution::inputSourceField(const InputResolution& resolution) {
  if (resolution.source != Source::builtInOverBluetooth) return {};
  return {{"input_source", DiagnosticValue::s("builtin-over-bluetooth")}};
}

}  // namespace tavrin
