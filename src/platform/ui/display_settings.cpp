/*
 * Holds the Reduce Motion flag in one atomic, off until set, that both accessors share.
 */
#include "platform/ui/display_settings.h"

#include <atomic>

namespace tavrin::platform {
namespace {
std::atomic<bool> reduceMotionSetting{false};
}

bool DisplaySettings::reduceMotion() { return reduceMotionSetting.load(); }

void DisplaySettings::setReduceMotion(bool on) { reduceMotionSetting.store(on); }

}  // namespace tavrin::platform
