/*
 * Turns audio-system property notifications into InputSignal values and reduces a burst of signals
 * to one reason. A notification enters at the static proc, which copies the selectors and queues
 * them for the main loop; deliver then maps them through the watched table and calls the handler
 * given to install. The debounce does not depend on the listener: its caller keeps the token from
 * signal() and later presents it to fire.
 */
#include "capture/input_change.h"

#include <algorithm>

#include "platform/run_loop.h"

namespace tavrin {

using namespace platform;

std::string rawValue(InputSignal signal) {
  switch (signal) {
    case InputSignal::defaultInput: return "default";
    case InputSignal::list: return "list";
    case InputSignal::config: return "config";
    case InputSignal::dead: return "dead";
    case InputSignal::engine: return "engine";
  }
  return "config";
}

std::optional<InputSignal> inputSignalFrom(const std::string& raw) {
  for (auto s : {InputSignal::defaultInput, InputSignal::list, InputSignal::config, InputSignal::dead,
                 InputSignal::engine}) {
    // Searching through rawValue keeps both directions on one spelling. The match is exact, so
    // "Default" gives nothing.
    if (rawValue(s) == raw) return s;
  }
  return std::nullopt;
}

// Only the newest token counts. After three signals the tokens were 1, 2 and 3, so fire(1) and
// fire(2) give nothing while fire(3) returns the main reason with the count 3. Clearing the
// reasons makes a second fire(3) return nothing.
std::optional<std::pair<InputSignal, int>> InputChangeDebounce::fire(int firing) {
  if (firing != token || reasons.empty()) return std::nullopt;
  auto result = std::make_pair(mainReason(reasons), int(reasons.size()));
  reasons.clear();
  return result;
}

// The order of this list decides, not the order of arrival: list, config, dead gives dead. An
// empty vector gives config.
InputSignal InputChangeDebounce::mainReason(const std::vector<InputSignal>& reasons) {
  for (auto s : {InputSignal::dead, InputSignal::engine, InputSignal::config, InputSignal::defaultInput,
                 InputSignal::list}) {
    if (std::find(reasons.begin(), reasons.end(), s) != reasons.end()) return s;
  }
  return InputSignal::config;
}

namespace {
const std::vector<std::pair<std::uint32_t, InputSignal>>& watched() {
  static const std::vector<std::pair<std::uint32_t, InputSignal>> table = {
      {kAudioHardwarePropertyDefaultInputDevice, InputSignal::defaultInput},
      {kAudioHardwarePropertyDevices, InputSignal::list}};
  return table;
}
}  // namespace

OSStatus SystemInputListener::halAdd(std::uint32_t selector, PropertyListenerProc proc, void* client) {
  return AudioSystem::shared().addPropertyListener(kAudioObjectSystemObject, {selector}, proc, client);
}

OSStatus SystemInputListener::halRemove(std::uint32_t selector, PropertyListenerProc proc, void* client) {
  return AudioSystem::shared().removePropertyListener(kAudioObjectSystemObject, {selector}, proc, client);
}

SystemInputListener::SystemInputListener(Registration add, Registration remove)
    : add_(std::move(add)), remove_(std::move(remove)) {}

SystemInputListener::~SystemInputListener() { removeAll(); }

int SystemInputListener::install(std::function<void(InputSignal)> handler) {
  // While anything is registered, a new handler is ignored and the old one stays; removeAll has to
  // come first to replace it.
  if (!registered_.empty()) return int(registered_.size());
  handler_ = std::move(handler);
  for (const auto& [selector, signal] : watched()) {
    // Status 0 means accepted. Only accepted selectors are recorded, so deliver and removeAll deal
    // with just those, and a partial success returns 1.
    if (add_ && add_(selector, &SystemInputListener::proc, this) == 0) registered_.push_back(selector);
  }
  return int(registered_.size());
}

void SystemInputListener::removeAll() {
  for (auto selector : registered_) {
    if (remove_) remove_(selector, &SystemInputListener::proc, this);
  }
  registered_.clear();
  handler_ = nullptr;
}

void SystemInputListener::deliver(const std::vector<std::uint32_t>& selectors) {
  if (!handler_) return;
  auto has = [](const std::vector<std::uint32_t>& list, std::uint32_t s) {
    return std::find(list.begin(), list.end(), s) != list.end();
  };
  // Walking the table rather than the notification gives one signal for a selector that is
  // repeated, and puts the default input before the list.
  for (const auto& [selector, signal] : watched()) {
    if (!handler_) return;
    if (has(selectors, selector) && has(registered_, selector)) handler_(signal);
  }
}

OSStatus SystemInputListener::proc(AudioObjectID, std::uint32_t count, const PropertyAddress* addresses,
                                   void* client) {
  if (!client) return 0;
  std::vector<std::uint32_t> selectors;
  // The queued work runs after proc has returned, so it needs its own copy of the selectors.
  for (std::uint32_t i = 0; i < count; ++i) selectors.push_back(addresses[i].selector);
  auto* listener = static_cast<SystemInputListener*>(client);
  // Registrations are removed before the listener goes, and removal waits for this
  // call; the token tells the main-queue hand-off whether the listener still lives.
  std::weak_ptr<int> alive = listener->alive_;
  RunLoop::main().async([alive, listener, selectors = std::move(selectors)] {
    if (alive.lock()) listener->deliver(selectors);
  });
  return 0;
}

}  // namespace tavrin
