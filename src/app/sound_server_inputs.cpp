/*
 * Lists the input devices through an audio system that exists only for this call, fed by the sound
 * server where the build supports it.
 */
#include "app/sound_server_inputs.h"

#include <ostream>

#include "capture/input_devices_mode.h"
#include "platform/audio/audio_system.h"

#if defined(TAVRIN_HAVE_PULSE)
#include "platform/pulse/pulse_microphones.h"
#endif

namespace tavrin {

// Declaration order matters: the microphones go first, then the override, then the audio system
// both refer to. The listing runs even after an error, and only a connected server gives 0.
int SoundServerInputs::print(std::ostream& out, std::ostream& errors, const std::string& server) {
  platform::AudioSystem audio;
  platform::SharedAudioSystemOverride installed(audio);
#if defined(TAVRIN_HAVE_PULSE)
  auto microphones = platform::pulse::PulseMicrophones::start(audio, server);
  const bool listed = microphones && (*microphones)->connected();
  if (!microphones) {
    errors << "tavrin: sound server: " << microphones.error().message << "\n";
  } else if (!listed) {
    errors << "tavrin: sound server: not running; no microphone to list\n";
  }
#else
  (void)server;
  const bool listed = false;
  errors << "tavrin: sound server: this build has no sound-server support (libpulse-dev); no microphone to list\n";
#endif
  inputDevicesMode(out);
  return listed ? 0 : 1;
}

}  // namespace tavrin
