// Device-change signals and their handling before a take reconsiders its
// input: InputSignal (why), InputChangeDebounce (signals within 0.3 s make one
// batch, reported with its most important reason) and SystemInputListener
// (the audio system's default-input and device-list listeners; its callback
// runs on the notification thread and hands the signals to the main queue).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/audio/audio_system.h"

namespace tavrin {

enum class InputSignal { defaultInput, list, config, dead, engine };
std::string rawValue(InputSignal signal);
std::optional<InputSignal> inputSignalFrom(const std::string& raw);

struct InputChangeDebounce {
  static constexpr double delay = 0.3;
  int token = 0;
  std::vector<InputSignal> reasons;

  int signal(InputSignal reason) {
    token += 1;
    reasons.push_back(reason);
    return token;
  }
  std::optional<std::pair<InputSignal, int>> fire(int firing);
  bool pending() const { return !reasons.empty(); }
  void reset() {
    token += 1;
    reasons.clear();
  }
  static InputSignal mainReason(const std::vector<InputSignal>& reasons);
};

class SystemInputListener {
 public:
  using Registration = std::function<platform::OSStatus(std::uint32_t selector, platform::PropertyListenerProc,
                                                        void* client)>;
  // The audio system's own registration on the system object.
  static platform::OSStatus halAdd(std::uint32_t selector, platform::PropertyListenerProc proc, void* client);
  static platform::OSStatus halRemove(std::uint32_t selector, platform::PropertyListenerProc proc, void* client);

  SystemInputListener(Registration add = halAdd, Registration remove = halRemove);
  ~SystemInputListener();
  SystemInputListener(const SystemInputListener&) = delete;
  SystemInputListener& operator=(const SystemInputListener&) = delete;

  int install(std::function<void(InputSignal)> handler);
  void removeAll();
  bool installed() const { return !registered_.empty(); }
  const std::vector<std::uint32_t>& registered() const { return registered_; }
  void deliver(const std::vector<std::uint32_t>& selectors);
  static platform::OSStatus proc(platform::AudioObjectID object, std::uint32_t count,
                                 const platform::PropertyAddress* addresses, void* client);

 private:
  Registration add_;
  Registration remove_;
  std::vector<std::uint32_t> registered_;
  std::function<void(InputSignal)> handler_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace tavrin
