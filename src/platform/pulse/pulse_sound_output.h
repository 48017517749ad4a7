// PulseSoundOutput: sound players heard through the sound server. Each play
// is a playback stream of its own on the server's default sink, with the
// "event" media role: the whole decoded sound is written once the stream is
// ready, then drained, and the stream closes when it has played out or is
// stopped. While the server is away, or has no output to play on, nothing
// can play (`canPlay` is false; the server's default sink is followed); the
// connection comes back by itself (PulseConnection), and streams it had are
// gone with it. `play` and `stop` come from the main thread and never
// wait for the server; the streams live on the server's thread.
#pragma once

#include <pulse/pulseaudio.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/sound_output.h"
#include "platform/pulse/pulse_connection.h"
#include "platform/result.h"

namespace tavrin::platform::pulse {

class PulseSoundOutput final : public SoundOutput {
 public:
  // Starts connecting to `server` (empty: the user's) and waits up to
  // `seconds` for the first try to end. Fails only when no connection can be
  // attempted.
  static Result<std::unique_ptr<PulseSoundOutput>> start(const std::string& server = {}, double seconds = 2);
  ~PulseSoundOutput() override;
  PulseSoundOutput(const PulseSoundOutput&) = delete;
  PulseSoundOutput& operator=(const PulseSoundOutput&) = delete;

  bool canPlay() const override;
  std::optional<Playback> play(std::shared_ptr<const Sound> sound, double volume, double fromSeconds) override;
  void stop(Playback playback) override;

  // Streams open now (started and not yet played out).
  std::size_t playing() const;

 private:
  PulseSoundOutput() = default;
  struct Stream {
    pa_stream* stream = nullptr;
    std::shared_ptr<const Sound> sound;
    std::size_t firstSample = 0;
    float volume = 1;  // linear, 0 to 1
  };

  void onReady(pa_context* context);
  static void onEvent(pa_context* context, pa_subscription_event_type_t type, std::uint32_t index, void* self);
  static void onServerInfo(pa_context* context, const pa_server_info* info, void* self);
  static void onDefaultSink(pa_context* context, const pa_sink_info* info, int last, void* self);
  static void onStreamState(pa_stream* stream, void* self);
  static void onDrained(pa_stream* stream, int success, void* self);
  void writeAll(Stream& stream);
  // Under the lock; nothing for a stream that is not (or no longer) ours.
  Stream* find(pa_stream* stream, Playback* playback = nullptr);
  void close(Playback playback);
  void closeAll();

  std::unique_ptr<PulseConnection> connection_;
  std::map<Playback, Stream> streams_;  // on the server's thread, under its lock
  Playback next_ = 1;
  std::atomic<bool> hasSink_{false};
  bool sinkKnown_ = false;  // the server's answer came, under the lock
  bool defaultSinkSeen_ = false;  // while the default sink is asked for, under the lock
};

}  // namespace tavrin::platform::pulse
