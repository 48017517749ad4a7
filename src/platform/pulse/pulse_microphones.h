// PulseMicrophones: the sound server's microphones in an audio system. Every
// source that is not a sink monitor becomes a device (its index offset into
// the device ids, its name as the stable uid, its description as the name,
// the transport from its bus property, its own rate and channels), the
// server's default source becomes the default input, and the server's event
// subscription adds, removes and re-defaults devices as they change, so the
// registry's listeners fire as for any device. Each device's audio comes from
// a record stream opened while an input unit renders it and closed after a
// second without renders (checked only while a stream is open).
// When the server goes away its microphones go with it and the audio system
// hears that its service is not running; the connection comes back by itself
// (PulseConnection) and the microphones with it.
// The server's calls run on a thread of its own (libpulse's threaded main
// loop); the public calls come from the main thread.
#pragma once

#include <pulse/pulseaudio.h>

#include <map>
#include <memory>
#include <string>

#include "platform/audio/audio_system.h"
#include "platform/pulse/pulse_connection.h"
#include "platform/pulse/pulse_input_source.h"
#include "platform/result.h"

namespace tavrin::platform::pulse {

class PulseMicrophones {
 public:
  // Connects to the server (empty: the user's, as libpulse finds it) and fills
  // `system` with its microphones, waiting up to `seconds` for the first list
  // when a server answers. Without one it keeps trying; `connected` says
  // which. Fails only when no connection can be attempted.
  static Result<std::unique_ptr<PulseMicrophones>> start(AudioSystem& system, const std::string& server = {},
                                                         double seconds = 5);
  ~PulseMicrophones();
  PulseMicrophones(const PulseMicrophones&) = delete;
  PulseMicrophones& operator=(const PulseMicrophones&) = delete;

  // Whether the server's microphones are listed now.
  bool connected() const;

  // The device id a server source index gets.
  static AudioObjectID deviceIDFor(std::uint32_t sourceIndex) { return sourceIndex + kIDOffset; }
  // The transport a source's "device.bus" (and form factor) property names.
  static std::uint32_t transportFor(const std::string& bus, const std::string& api);

 private:
  static constexpr AudioObjectID kIDOffset = 100;
  explicit PulseMicrophones(AudioSystem& system);

  void onReady(pa_context* context);
  void onLost();
  static void onSourceInfo(pa_context* context, const pa_source_info* info, int eol, void* self);
  static void onServerInfo(pa_context* context, const pa_server_info* info, void* self);
  static void onEvent(pa_context* context, pa_subscription_event_type_t type, std::uint32_t index, void* self);
  static void onStreamRead(pa_stream* stream, std::size_t bytes, void* self);
  static void onIdleCheck(pa_mainloop_api* api, pa_time_event* event, const struct timeval* when, void* self);

  // Says on standard error what a first listing found (after a reconnect, or none at all).
  void sayListed();
  void addSource(const pa_source_info& info);
  void removeSource(std::uint32_t index);
  void refreshDefault();
  void openStream(std::uint32_t index);
  void closeStream(std::uint32_t index);
  void scheduleIdleCheck();

  struct Input {
    std::shared_ptr<PulseInputSource> source;
    pa_stream* stream = nullptr;
    pa_sample_spec spec{};
  };

  AudioSystem& system_;
  std::unique_ptr<PulseConnection> connection_;
  bool listed_ = false;
  bool lostOnce_ = false;
  bool awaitingMicrophone_ = false;  // said to have none; the next one added is named
  std::map<std::uint32_t, Input> inputs_;  // by source index, on the server's thread
  std::map<std::string, std::uint32_t> indexByName_;
  std::string defaultName_;
  pa_time_event* idleCheck_ = nullptr;  // pending while a stream is open
};

}  // namespace tavrin::platform::pulse
