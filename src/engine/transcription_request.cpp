/*
 * Turns the facts of one take into the JSON request for the worker, and measures how many seconds
 * an audio file lasts.
 */
#include "engine/transcription_request.h"

#include "platform/audio/audio_file.h"

namespace tavrin {

platform::Json TranscriptionRequest::build(const Facts& facts) {
  platform::Json request = platform::Json::object();
  request["id"] = facts.id;
  request["path"] = facts.path;
  request["language"] = facts.language;
  if (facts.mode) request["mode"] = *facts.mode;
  if (facts.modelFields.is_object()) request.update(facts.modelFields);
  addTextRuleFields(request, facts.switches, facts.take);
  const bool plainTake = !facts.take.calibrationActive && !facts.take.testing;
  // A plain take of 31 seconds gets the flag without long dictation; one of exactly 30.5 does not.
  if (plainTake && (facts.longDictation || facts.audioSeconds > longAudioSeconds)) request["long"] = true;
  if (facts.retry) request["force_decode"] = true;
  return request;
}

double TranscriptionRequest::audioSeconds(const std::filesystem::path& file) {
  const auto opened = platform::AudioFileReader::open(file);
  if (!opened) return 0;
  const auto& reader = *opened;
  const double rate = reader->processingFormat().sampleRate;
  // Written as a negation so that a NaN rate is refused along with zero and negative ones before
  // the division.
  if (!(rate > 0)) return 0;
  return double(reader->length()) / rate;
}

}  // namespace tavrin
