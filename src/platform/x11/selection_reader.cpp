/*
 * Fetches selection data by asking the owner to write it into a property of this connection's
 * window, then reading and deleting that property. readAll first converts TARGETS to learn the
 * names, then converts them one after another; convert hands over to receiveIncremental when the
 * reply is an INCR marker. Conversions share one property name, so they must run one at a time.
 * Deadlines are absolute steady-clock times, so time spent in one step is taken from the next.
 */
#include "platform/x11/selection_reader.h"

#include <X11/Xatom.h>

#include <chrono>
#include <set>

namespace tavrin::platform::x11 {

namespace {

constexpr const char* kProperty = "TAVRIN_SELECTION";

// readAll tells a timeout from a refusal by the code alone, so the two codes must stay different.
Error noAnswer() { return Error{"X11", 2, "the clipboard owner did not answer"}; }
Error refused() { return Error{"X11", 3, "the clipboard owner refused the conversion"}; }

struct Property {
  Atom type = None;
  int format = 0;
  std::string bytes;
};

// Reads a whole property (and deletes it, which an INCR sender waits for).
Property takeProperty(Display* display, ::Window window, Atom property) {
  Property result;
  long offset = 0;
  for (;;) {
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // Length and offset count 32-bit units, so one round asks for up to 65536 * 4 = 262144 bytes;
    // `after` is what remains beyond them.
    if (XGetWindowProperty(display, window, property, offset, 1 << 16, False, AnyPropertyType, &result.type,
                           &result.format, &count, &after, &data) != Success) {
      break;
    }
    // Xlib hands 32-bit items as longs.
    const std::size_t unit = result.format == 32 ? sizeof(long) : static_cast<std::size_t>(result.format / 8);
    if (data != nullptr) {
      result.bytes.append(reinterpret_cast<const char*>(data), count * unit);
      XFree(data);
    }
    if (after == 0 || result.format == 0) break;
    // Back from items to 32-bit units: 262144 items of format 8 advance the offset by 65536, and
    // so do 65536 items of format 32, whatever the size of a long.
    offset += static_cast<long>(count * static_cast<unsigned long>(result.format) / 32);
  }
  XDeleteProperty(display, window, property);
  return result;
}

}  // namespace

double SelectionReader::now() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

Result<std::string> SelectionReader::convert(Atom selection, Atom target, double seconds) {
  Display* display = display_.get();
  const Atom property = display_.atom(kProperty);
  const double deadline = now() + seconds;
  // A value left from an earlier conversion must not be taken for this one's answer.
  XDeleteProperty(display, display_.window(), property);
  XConvertSelection(display, selection, target, property, display_.window(), CurrentTime);
  XFlush(display);
  XEvent event;
  for (;;) {
    if (!display_.waitEvent(event, deadline - now())) return noAnswer();
    // Other events are dropped here. Among them is the PropertyNotify for the INCR marker itself,
    // which a sender writes before its SelectionNotify.
    if (event.type != SelectionNotify || event.xselection.selection != selection) continue;
    if (event.xselection.property == None) return refused();
    Property value = takeProperty(display, display_.window(), property);
    // Taking the marker has already deleted the property, which tells the sender to write the
    // first chunk.
    if (value.type == display_.atom("INCR")) return receiveIncremental(property, deadline);
    return value.bytes;
  }
}

Result<std::string> SelectionReader::receiveIncremental(Atom property, double deadline) {
  Display* display = display_.get();
  std::string whole;
  XEvent event;
  for (;;) {
    if (!display_.waitEvent(event, deadline - now())) return noAnswer();
    // Our own deletions raise PropertyNotify too, with state PropertyDelete; only a new value is a
    // chunk.
    if (event.type != PropertyNotify || event.xproperty.atom != property ||
        event.xproperty.state != PropertyNewValue) {
      continue;
    }
    Property chunk = takeProperty(display, display_.window(), property);
    // An empty chunk is the INCR end mark, so a transfer counts as whole only once it arrives.
    if (chunk.bytes.empty()) return whole;
    whole += chunk.bytes;
  }
}

Result<SelectionReader::Entries> SelectionReader::readAll(Atom selection, double seconds) {
  const double deadline = now() + seconds;
  auto list = convert(selection, display_.atom("TARGETS"), seconds);
  if (!list) return list.error();
  static const std::set<std::string> protocol = {"TARGETS", "MULTIPLE", "TIMESTAMP", "SAVE_TARGETS", "DELETE",
                                                 "INCR"};
  const std::string& bytes = *list;
  Entries entries;
  // Each atom fills a whole long, as takeProperty keeps Xlib's layout: 24 bytes hold three atoms
  // where a long has 8. A shorter tail is ignored.
  for (std::size_t at = 0; at + sizeof(long) <= bytes.size(); at += sizeof(long)) {
    long value = 0;
    bytes.copy(reinterpret_cast<char*>(&value), sizeof value, at);
    const std::string name = display_.atomName(static_cast<Atom>(value));
    if (name.empty() || protocol.contains(name)) continue;
    const double left = deadline - now();
    if (left <= 0) return noAnswer();
    auto data = convert(selection, static_cast<Atom>(value), left);
    if (data) {
      entries.emplace_back(name, std::move(*data));
    } else if (data.error().code == noAnswer().code) {
      return data.error();
    }
  }
  return entries;
}

}  // namespace tavrin::platform::x11
