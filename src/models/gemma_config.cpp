/*
 * Reads the "gemma" object of the engine document at two levels of strictness. endpoint() accepts
 * an incomplete object and fills in the default, while managed() wants every value spelled out
 * before it yields settings for a server. The two text helpers work only from their arguments.
 */
#include "models/gemma_config.h"

#include "setup/engine_document.h"
#include "platform/net/url.h"
#include "platform/system_words.h"

namespace tavrin {

std::optional<std::string> GemmaConfig::endpoint(const std::string& engineConfig) {
  const auto document = EngineDocument::read(engineConfig);
  if (!document) return std::nullopt;
  const platform::Json* gemma = platform::jsonObject(*document, "gemma");
  if (!gemma) return std::nullopt;
  // The object's presence alone makes the AI configured: without an endpoint string the default
  // still gives a value, which configured() tests for.
  return platform::jsonString(*gemma, "endpoint").value_or(defaultEndpoint);
}

std::optional<ManagedServerSettings> GemmaConfig::managed(const std::string& engineConfig) {
  const auto document = EngineDocument::read(engineConfig);
  if (!document) return std::nullopt;
  const platform::Json* gemma = platform::jsonObject(*document, "gemma");
  if (!gemma || platform::jsonBool(*gemma, "managed") != std::optional<bool>(true)) return std::nullopt;
  const auto runtime = platform::jsonString(*gemma, "runtime");
  const auto endpoint = platform::jsonString(*gemma, "endpoint");
  // No default endpoint applies here, because the port is taken from it.
  if (!runtime || !endpoint) return std::nullopt;
  const auto url = platform::Url::parse(*endpoint);
  if (!url || !url->port() || *url->port() <= 0 || *url->port() > 65535) return std::nullopt;
  return ManagedServerSettings{*runtime, *url->port()};
}

std::string GemmaConfig::aiButtonTitle(bool configured, bool modelPresent) {
  if (configured) return "Turn off";
  return modelPresent ? "Turn on" : "Download";
}

std::optional<std::string> GemmaConfig::aiMemoryLine(const std::string& edition, double memoryGB) {
  // The bounds are exclusive: 16.0 GB gives Pro no caution, 15.9 does. With 12 GB, Pro gets the
  // line and Lite does not.
  if (edition == "pro" && memoryGB < 16.0) {
    return platform::SystemWords::say("With Tavrin Pro the AI needs about 9 GB of memory. On this Mac it may be slow.");
  }
  if (edition == "lite" && memoryGB < 8.0) return platform::SystemWords::say("The AI needs about 4 GB of memory. On this Mac it may be slow.");
  return std::nullopt;
}

}  // namespace tavrin
