/*
 * Plays decoded sounds, each on its own server stream, and tracks whether the server has a sink to
 * play on. play connects a stream and records it in streams_; once the server reports it ready,
 * onStreamState passes it to writeAll, which writes the samples and asks for a drain, and
 * onDrained closes it. Separately, onReady and onEvent ask for the server's default sink, and the
 * answer passes through onServerInfo and onDefaultSink into hasSink_. The stream table is shared
 * by the callers and the server's callbacks under the connection's lock, and all closing goes
 * through close.
 */
#include "platform/pulse/pulse_sound_output.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tavrin::platform::pulse {

namespace {

// A short target latency: a cue is heard when it is asked for, not a buffer later.
constexpr pa_usec_t kLatencyMicros = 50000;

}  // namespace

Result<std::unique_ptr<PulseSoundOutput>> PulseSoundOutput::start(const std::string& server, double seconds) {
  std::unique_ptr<PulseSoundOutput> self(new PulseSoundOutput());
  PulseSoundOutput* output = self.get();
  PulseConnection::Hooks hooks;
  hooks.ready = [output](pa_context* context) { output->onReady(context); };
  hooks.lost = [output] {
    // hasSink_ goes false before the streams are released, so canPlay already says no while they
    // close.
    output->hasSink_ = false;
    output->closeAll();
  };
  auto connection = PulseConnection::start(server, "Tavrin sounds", std::move(hooks));
  if (!connection) return connection.error();
  self->connection_ = std::move(*connection);
  // Until the first try ends and, when it connected, the server said where it plays.
  const PulseConnection& c = *self->connection_;
  // Both steps count: the connection alone does not say whether there is a sink, so a caller
  // asking canPlay right after start could get a false no.
  c.waitFor([&] { return c.firstTryEnded() && (!c.connected() || self->sinkKnown_); }, seconds);
  return self;
}

PulseSoundOutput::~PulseSoundOutput() {
  if (!connection_) return;
  {
    PulseConnection::Lock lock(*connection_);
    // Streams are closed under the lock, and the connection is ended after it is released, because
    // its thread needs the lock to finish.
    closeAll();
    if (pa_context* context = connection_->context()) pa_context_set_subscribe_callback(context, nullptr, nullptr);
  }
  connection_.reset();
}

// hasSink_ is atomic, so it can be read here without the lock. The answer may be out of date by
// the time of play, which checks again under the lock.
bool PulseSoundOutput::canPlay() const { return connection_->connected() && hasSink_; }

void PulseSoundOutput::onReady(pa_context* context) {
  // An answer from an earlier connection must not count for this one.
  sinkKnown_ = false;
  pa_context_set_subscribe_callback(context, onEvent, this);
  pa_operation_unref(pa_context_subscribe(
      context, static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SERVER), nullptr,
      nullptr));
  pa_operation_unref(pa_context_get_server_info(context, onServerInfo, this));
}

// Sinks come and go, and the default with them: asked again each time.
void PulseSoundOutput::onEvent(pa_context* context, pa_subscription_event_type_t, std::uint32_t, void* data) {
  pa_operation_unref(pa_context_get_server_info(context, onServerInfo, data));
}

// A default sink's name is no sink: PipeWire's pulse server names one
// ("@DEFAULT_SINK@") when it has none. The sink itself is asked for.
void PulseSoundOutput::onServerInfo(pa_context* context, const pa_server_info* info, void* data) {
  auto* self = static_cast<PulseSoundOutput*>(data);
  if (info == nullptr) return;
  if (info->default_sink_name == nullptr || info->default_sink_name[0] == '\0') {
    self->hasSink_ = false;
    self->sinkKnown_ = true;
    return;
  }
  // Cleared before the question is sent, so a sink seen in an earlier answer cannot vouch for this
  // name. hasSink_ keeps its old value until the reply ends.
  self->defaultSinkSeen_ = false;
  pa_operation_unref(pa_context_get_sink_info_by_name(context, info->default_sink_name, onDefaultSink, data));
}

// Called with the sink, then once more at the end (or only at the end, with
// an error, when there is no such sink).
void PulseSoundOutput::onDefaultSink(pa_context*, const pa_sink_info* info, int last, void* data) {
  auto* self = static_cast<PulseSoundOutput*>(data);
  // For an existing sink the first call sets the flag with last at 0, and the second, with last at
  // 1, copies it. For a missing one the single call has a negative last and the flag is still
  // false.
  if (info != nullptr) self->defaultSinkSeen_ = true;
  if (last == 0) return;
  self->hasSink_ = self->defaultSinkSeen_;
  self->sinkKnown_ = true;
}

std::size_t PulseSoundOutput::playing() const {
  PulseConnection::Lock lock(*connection_);
  return streams_.size();
}

std::optional<SoundOutput::Playback> PulseSoundOutput::play(std::shared_ptr<const Sound> sound, double volume,
                                                            double fromSeconds) {
  // Zero channels are refused here because the frame count below divides by them.
  if (!sound || sound->samples.empty() || sound->channels == 0) return std::nullopt;
  pa_sample_spec spec{};
  spec.format = PA_SAMPLE_FLOAT32LE;
  spec.rate = static_cast<std::uint32_t>(std::lround(sound->sampleRate));
  // The cap comes before the narrowing: 300 channels would wrap to 44 in eight bits. Capped to 32
  // they differ from the sound's count, and the next line refuses them.
  spec.channels = static_cast<std::uint8_t>(std::min<std::uint32_t>(sound->channels, PA_CHANNELS_MAX));
  if (spec.channels != sound->channels || pa_sample_spec_valid(&spec) == 0) return std::nullopt;

  // Held until the function returns, so the ready callback cannot run between connecting the
  // stream and adding it to streams_. Without that, onStreamState would find no entry and the
  // sound would not be written.
  PulseConnection::Lock lock(*connection_);
  pa_context* context = connection_->context();
  if (context == nullptr || !hasSink_) return std::nullopt;
  pa_proplist* properties = pa_proplist_new();
  pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "event");
  pa_proplist_sets(properties, PA_PROP_MEDIA_NAME, sound->name.c_str());
  pa_stream* stream = pa_stream_new_with_proplist(context, sound->name.c_str(), &spec, nullptr, properties);
  pa_proplist_free(properties);
  if (stream == nullptr) return std::nullopt;

  pa_buffer_attr attributes{};
  attributes.maxlength = static_cast<std::uint32_t>(-1);
  // At 48000 Hz with two float channels, 50 ms is 2400 frames of 8 bytes, so 19200 bytes. The
  // fields set to -1 leave the choice to the server.
  attributes.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(kLatencyMicros, &spec));
  attributes.prebuf = static_cast<std::uint32_t>(-1);
  attributes.minreq = static_cast<std::uint32_t>(-1);
  attributes.fragsize = static_cast<std::uint32_t>(-1);
  pa_stream_set_state_callback(stream, onStreamState, this);
  // A null device name lets the server pick its default sink.
  if (pa_stream_connect_playback(stream, nullptr, &attributes, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) < 0) {
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_unref(stream);
    return std::nullopt;
  }
  const std::size_t frames = sound->samples.size() / sound->channels;
  const double startFrame = std::max(0.0, fromSeconds) * sound->sampleRate;
  // Counting in whole frames keeps the channels in place. A stereo sound at 48000 Hz started at
  // 0.5 s begins at frame 24000, sample 48000. A start past the end gives the sample count, so
  // nothing is left to write, and a negative one gives 0.
  const std::size_t first = std::min(frames, static_cast<std::size_t>(startFrame)) * sound->channels;
  // Numbers count up and are not handed out again, so stopping a sound that has already ended does
  // not hit a newer one.
  const Playback playback = next_++;
  streams_[playback] = Stream{stream, std::move(sound), first, static_cast<float>(std::clamp(volume, 0.0, 1.0))};
  return playback;
}

void PulseSoundOutput::stop(Playback playback) {
  PulseConnection::Lock lock(*connection_);
  close(playback);
}

// libpulse's callbacks know the stream but close wants the playback number, so the map is searched
// by value.
PulseSoundOutput::Stream* PulseSoundOutput::find(pa_stream* stream, Playback* playback) {
  for (auto& [id, entry] : streams_) {
    if (entry.stream != stream) continue;
    if (playback != nullptr) *playback = id;
    return &entry;
  }
  return nullptr;
}

void PulseSoundOutput::onStreamState(pa_stream* stream, void* data) {
  auto* self = static_cast<PulseSoundOutput*>(data);
  Playback playback = 0;
  Stream* entry = self->find(stream, &playback);
  if (entry == nullptr) return;
  const pa_stream_state_t state = pa_stream_get_state(stream);
  if (state == PA_STREAM_READY) {
    self->writeAll(*entry);
    return;
  }
  // close erases the entry, so entry must not be used after this call.
  if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) self->close(playback);
}

// The whole sound at once (the server keeps what is beyond its target), then
// a drain: it also starts a sound shorter than the prebuffer. The volume is
// in the samples: PipeWire's pulse server ignores a new stream's volume.
void PulseSoundOutput::writeAll(Stream& entry) {
  // The sound is const and may be playing on other streams too, so the volume is applied to a
  // copy.
  std::vector<float> samples(entry.sound->samples.begin() + static_cast<std::ptrdiff_t>(entry.firstSample),
                             entry.sound->samples.end());
  for (float& sample : samples) sample *= entry.volume;
  // With no free callback libpulse copies the data, so the local vector may go when this function
  // returns.
  if (!samples.empty() && pa_stream_write(entry.stream, samples.data(), samples.size() * sizeof(float), nullptr, 0,
                                          PA_SEEK_RELATIVE) < 0) {
    std::fprintf(stderr, "tavrin: sound server: %s could not play: %s\n", entry.sound->name.c_str(),
                 pa_strerror(pa_context_errno(pa_stream_get_context(entry.stream))));
  }
  // Dropping the reference does not cancel the drain. It is also asked for after a failed write,
  // so that the entry can still be closed by onDrained.
  if (pa_operation* draining = pa_stream_drain(entry.stream, onDrained, this)) pa_operation_unref(draining);
}

void PulseSoundOutput::onDrained(pa_stream* stream, int, void* data) {
  auto* self = static_cast<PulseSoundOutput*>(data);
  Playback playback = 0;
  // The success flag is ignored because the stream is finished either way.
  if (self->find(stream, &playback) != nullptr) self->close(playback);
}

void PulseSoundOutput::close(Playback playback) {
  const auto found = streams_.find(playback);
  if (found == streams_.end()) return;
  pa_stream* stream = found->second.stream;
  // Erased first, so a lookup during the teardown no longer finds it; the stream pointer was
  // copied out beforehand.
  streams_.erase(found);
  // Detached before the disconnect, so the resulting state change does not come back into
  // onStreamState. A stream that has already failed or ended is just released.
  pa_stream_set_state_callback(stream, nullptr, nullptr);
  if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) pa_stream_disconnect(stream);
  pa_stream_unref(stream);
}

// close erases from the map, so each round starts again at the first entry instead of advancing an
// iterator.
void PulseSoundOutput::closeAll() {
  while (!streams_.empty()) close(streams_.begin()->first);
}

}  // namespace tavrin::platform::pulse
