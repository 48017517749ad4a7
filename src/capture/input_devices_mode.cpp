#include "capture/input_devices_mode.h"

#include <ostream>

#include "capture/input_devices.h"
#include "capture/input_resolution.h"

namespace tavrin {

int inputDevicesMode(std::ostream& out) {
  const auto devices = MicrophoneChoice::inputDevices();
  const auto defaultID = MicrophoneChoice::defaultInputID();
  for (const auto& d : devices) {
    out << "input id=" << d.id << " name=\"" << d.name << "\" transport="
        << MicrophoneChoice::transportName(MicrophoneChoice::transportType(d.id))
        << " built_in=" << (d.builtIn ? "true" : "false") << " bluetooth=" << (d.bluetooth ? "true" : "false");
    if (defaultID && *defaultID == d.id) out << " default";
    out << "\n";
  }
  for (bool on : {true, false}) {
    const auto r = InputResolution::resolve("", devices, defaultID, on, nullptr);
    out << "switch=" << (on ? "on" : "off") << " picks=\"" << r.name.value_or("none") << "\" id="
        << (r.deviceID ? std::to_string(*r.deviceID) : std::string("none"))
        << " source=" << InputResolution::rawValue(r.source) << "\n";
  }
  out.flush();
  return 0;
}

}  // namespace tavrin
