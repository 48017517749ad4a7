/*
 * Converts a native player request to and from its four text arguments. Validation checks the
 * bundle and operation against fixed sets first, then decodes the id and parses the time, and
 * gives a request only when every rule holds.
 */
#include "media/native_media_request.h"

#include <cmath>

#include "media/base64.h"
#include "media/decimal_text.h"
#include "platform/unicode.h"

namespace tavrin {

const std::set<std::string>& NativeMediaRequest::nativeBundles() {
  static const std::set<std::string> bundles = {"com.apple.Music", "com.spotify.client"};
  return bundles;
}

bool NativeMediaRequest::isOperation(const std::string& operation) {
  return operation == "snapshot" || operation == "pause" || operation == "resume";
}

std::optional<NativeMediaRequest> NativeMediaRequest::validate(const std::vector<std::string>& arguments) {
  if (arguments.size() != 4) return std::nullopt;
  NativeMediaRequest request;
  request.bundle = arguments[0];
  request.operation = arguments[1];
  if (!nativeBundles().contains(request.bundle) || !isOperation(request.operation)) return std::nullopt;

  // The length is bounded before anything is decoded.
  const std::string& encoded = arguments[2];
  // The largest id, 4096 bytes, encodes to 1366 groups of four, 5464 characters, which fits within
  // 5500.
  if (encoded.size() > kMaxEncodedIDBytes) return std::nullopt;
  std::optional<std::string> id = Base64::decode(encoded);
  if (!id || id->size() > kMaxIDBytes || !platform::isValidUtf8(*id)) return std::nullopt;
  request.id = std::move(*id);

  std::optional<double> time = DecimalText::parse(arguments[3]);
  if (!time || !std::isfinite(*time) || *time < 0 || *time > kMaxTime) return std::nullopt;
  request.time = *time;

  // An empty id is accepted for a snapshot or a pause, but a resume must name its item.
  if (request.operation == "resume" && request.id.empty()) return std::nullopt;
  return request;
}

std::vector<std::string> NativeMediaRequest::arguments() const {
  // The order must match the indexes that validate reads.
  return {bundle, operation, Base64::encode(id), DecimalText::format(time)};
}

}  // namespace tavrin
