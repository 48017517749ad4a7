/*
 * Holds the process-wide output pointer, unowned; an installation swaps its output in and later
 * restores the previous one, so nested ones must end in reverse order.
 */
#include "platform/audio/sound_output.h"

#include <atomic>

namespace tavrin::platform {
namespace {

std::atomic<SoundOutput*> installedOutput{nullptr};

}  // namespace

SoundOutput* SoundOutput::installed() { return installedOutput.load(); }

SoundOutput::Installation::Installation(SoundOutput& output) : previous_(installedOutput.exchange(&output)) {}

SoundOutput::Installation::~Installation() { installedOutput.store(previous_); }

}  // namespace tavrin::platform
