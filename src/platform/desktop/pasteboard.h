// The stand-in pasteboard: the general board and named boards, each a list of
// items that hold data under several types (a type is a uniform type name such
// as "public.utf8-plain-text"). Every `clearContents` raises the change count,
// as the platform does; writing into the cleared board does not. Writes can be
// refused (a test setting) to model a board that will not take the data.
// All calls are safe from any thread.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/desktop/pasteboard_backend.h"
#include "platform/guarded.h"

namespace tavrin::platform {

// The plain string type.
inline constexpr const char* kPasteboardTypeString = "public.utf8-plain-text";

// One item: data under several types, in the order they were set.
class PasteboardItem {
 public:
  PasteboardItem() = default;

  std::vector<std::string> types() const;
  std::optional<std::string> dataForType(const std::string& type) const;
  std::optional<std::string> stringForType(const std::string& type) const { return dataForType(type); }
  // Replaces the data of a type that is already set; the order of types stays.
  bool setDataForType(const std::string& data, const std::string& type);
  bool setStringForType(const std::string& text, const std::string& type) { return setDataForType(text, type); }

  bool operator==(const PasteboardItem&) const = default;

 private:
  std::vector<std::pair<std::string, std::string>> entries_;
};

class Pasteboard {
 public:
  explicit Pasteboard(std::string name);
  Pasteboard(const Pasteboard&) = delete;
  Pasteboard& operator=(const Pasteboard&) = delete;

  static constexpr const char* generalName = "Apple CFPasteboard general";

  // The process-wide general board.
  static Pasteboard& general();
  // A process-wide board by name (made on first use; the general name gives the general board).
  static Pasteboard& withName(const std::string& name);

  const std::string& name() const { return name_; }
  int changeCount() const;

  // Empties the board; returns the new change count.
  int clearContents();
  // Set data on the board's first item (made when the board is empty).
  bool setString(const std::string& text, const std::string& type = kPasteboardTypeString);
  bool setData(const std::string& data, const std::string& type);
  // Appends whole items; false (nothing written) when the board refuses writes.
  bool writeObjects(const std::vector<PasteboardItem>& items);

  // The first item's data of a type.
  std::optional<std::string> stringForType(const std::string& type = kPasteboardTypeString) const;
  std::optional<std::string> dataForType(const std::string& type) const;
  // Copies of the items, in order.
  std::vector<PasteboardItem> pasteboardItems() const;

  // What another application or the user does: clear, then set one string.
  void simulateCopy(const std::string& text);

  // Puts the desktop's clipboard behind this board (none: the board stays in
  // memory). The backend must outlive its installation. Returns the backend it
  // replaces, for an installer to put back.
  PasteboardBackend* setBackend(PasteboardBackend* backend);

  // Paste witnessing and the exit hand-over, passed to the backend (without
  // one: no witness, nothing to hand over). See PasteboardBackend.
  bool witnessesPastes() const;
  void expectPaste(std::function<void()> requested);
  void stopExpectingPaste();
  PasteboardBackend::Handover handOverAtExit(double seconds);

  // Test settings.
  void setRefusesWrites(bool refuses);
  void reset();  // empty, writes accepted (the change count keeps rising)

 private:
  bool setOnFirstItem(const std::string& data, const std::string& type);
  // The items readers see: another application's on the desktop, else ours.
  std::vector<PasteboardItem> visibleItems() const;
  void publish();
  PasteboardBackend* backend() const;

  const std::string name_;
  struct State {
    std::vector<PasteboardItem> items;
    int changeCount = 0;
    bool refusesWrites = false;
    PasteboardBackend* backend = nullptr;
  };
  Guarded<State> state_;
};

}  // namespace tavrin::platform
