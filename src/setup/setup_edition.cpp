/*
 * Turns one JSON object into an edition, checking the id before the other values are read, and
 * words its download size.
 */
#include "setup/setup_edition.h"

#include <cmath>
#include <cstdio>

#include "foundation/size_text.h"
#include "setup/setup_number_text.h"

namespace tavrin {

std::optional<SetupEdition> SetupEdition::read(const platform::Json& object) {
  if (!object.is_object()) return std::nullopt;
  auto id = platform::jsonString(object, "id");
  if (!id || (*id != "lite" && *id != "pro")) return std::nullopt;
  SetupEdition edition;
  edition.id = *id;
  // The display name follows from the id; a name in the object is not read.
  edition.name = *id == "lite" ? "Tavrin Lite" : "Tavrin Pro";
  edition.summary = platform::jsonStringOr(object, "summary", "");
  edition.available = platform::jsonBoolOr(object, "available", false);
  edition.bestFit = platform::jsonBoolOr(object, "best_fit", false);
  edition.reason = platform::jsonStringOr(object, "reason", "");
  edition.downloadGB = SetupNumberText::number(platform::jsonMember(object, "download_gb"));
  edition.punctuationGB = SetupNumberText::number(platform::jsonMember(object, "punctuation_download_gb"));
  return edition;
}

std::string SetupEdition::sizeText() const {
  const std::string size = SizeText::gigabytes(downloadGB);
  // Without a size the whole phrase is dropped, so the words around it do not appear alone.
  return size.empty() ? "" : "about " + size + " download";
}

}  // namespace tavrin
