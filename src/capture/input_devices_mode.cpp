/*
 * Prints the input devices and the outcome of input resolution as lines of key=value text. The
 * device list and the default id are read once and used for both parts, so the two resolution
 * lines refer to the devices printed above them. Only the transport name is read again for each
 * device.
 */
#include "capture/input_devices_mode.h"

#include <cstdio>
#include <ostream>
#include <string>
#include <string_view>

#include "capture/input_devices.h"
#include "capture/input_resolution.h"

namespace tavrin {
namespace {

// A device name comes from the device: inside the quotes a backslash, a quote or
// a control character is escaped, so one device stays one line of output.
std::string quotedName(std::string_view name) {
  std::string out = "\"";
  for (const char c : name) {
    // Plain char may be signed; without the cast, UTF-8 bytes from 0x80 up would be negative, fall
    // below 0x20 and be escaped.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte == 0x7f) {
      char escaped[8];
      // An escape such as \x1f takes four characters and a terminator.
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

}  // namespace

int inputDevicesMode(std::ostream& out) {
  const auto devices = MicrophoneChoice::inputDevices();
  const auto defaultID = MicrophoneChoice::defaultInputID();
  for (const auto& d : devices) {
    out << "input id=" << d.id << " name=" << quotedName(d.name) << " transport="
        << MicrophoneChoice::transportName(MicrophoneChoice::transportType(d.id))
        << " built_in=" << (d.builtIn ? "true" : "false") << " bluetooth=" << (d.bluetooth ? "true" : "false");
    if (defaultID && *defaultID == d.id) out << " default";
    out << "\n";
  }
  for (bool on : {true, false}) {
    // With no chosen uid and no avoid rule, the source can only be the system default or built-in
    // over Bluetooth.
    const auto r = InputResolution::resolve("", devices, defaultID, on, nullptr);
    // A default id that is not among the devices resolves without a name, so this can print "none"
    // beside a real id.
    out << "switch=" << (on ? "on" : "off") << " picks=" << quotedName(r.name.value_or("none")) << " id="
        << (r.deviceID ? std::to_string(*r.deviceID) : std::string("none"))
        << " source=" << InputResolution::rawValue(r.source) << "\n";
  }
  out.flush();
  return 0;
}

}  // namespace tavrin
