/*
 * Builds the microphone pop-up's entries and answers whether the Bluetooth note shows, asking the
 * hooks afresh on each call and keeping no list between calls.
 */
#include "capture/microphone_menu.h"

#include <algorithm>

namespace tavrin {

MicrophoneMenu::MicrophoneMenu(Hooks hooks) : hooks_(std::move(hooks)) {}

std::vector<MicrophoneMenuItem> MicrophoneMenu::items() const {
  std::vector<MicrophoneMenuItem> list{{"", systemDefault}};
  if (!preview()) {
    const auto available = hooks_.available ? hooks_.available() : MicrophoneChoice::available();
    for (const auto& choice : available) list.push_back({choice.uid, choice.name});
  }
  const std::string chosen = hooks_.chosenUID ? hooks_.chosenUID() : std::string();
  // The default entry has an empty uid, so an empty choice matches it. A choice no entry matches
  // is added below; in preview runs that is every non-empty choice, since no devices were listed.
  const bool listed =
      std::any_of(list.begin(), list.end(), [&](const MicrophoneMenuItem& item) { return item.uid == chosen; });
  if (!chosen.empty() && !listed) {
    const std::string name = hooks_.chosenName ? hooks_.chosenName() : std::string("Selected microphone");
    list.push_back({chosen, name + notConnected});
  }
  return list;
}

bool MicrophoneMenu::ruleNoteShown(const std::optional<std::vector<InputDevice>>& devices,
                                   std::optional<std::uint32_t> defaultID) const {
  // A list passed by the caller is judged even in preview runs. Without the hook the answer is
  // false.
  if (!devices && preview()) return false;
  return hooks_.builtInOverBluetoothInEffect && hooks_.builtInOverBluetoothInEffect(devices, defaultID);
}

}  // namespace tavrin
