/*
 * Builds the terms a user is shown in layers: the constructor fills built-in Pro values, pro() or
 * lite() lays a manifest over them, and apply() later lays an event's values over the result. Raw
 * JSON passes through small helpers that give back nothing when a value is unusable, so a layer
 * replaces a field only when it has something good to put there. bullets() and bytes() are the
 * shared gates for summary text and sizes, and the size getters fall back to fixed constants when
 * no count was found.
 */
#include "setup/setup_license.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "foundation/size_text.h"
#include "setup/setup_number_text.h"

namespace tavrin {

using platform::Json;

namespace {

// 4 MiB, or 4194304 bytes. A file of exactly this size is still read; one byte more is refused.
constexpr std::size_t manifestSizeLimit = 4 * 1024 * 1024;

// The size is asked for before the file is opened, so an oversized file is never loaded into
// memory. The error_code overload keeps a missing file from throwing: it ends as nullopt, like a
// file that cannot be opened.
std::optional<Json> readManifest(const std::filesystem::path& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  if (error || size > manifestSizeLimit) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return platform::parseJsonObject(text.str());
}

// The order of the list is the priority. The first member found wins whatever its type, so a later
// place is not tried even if the caller can make nothing of the value. The object pointers are
// dereferenced unchecked and must not be null.
const Json* firstPresent(std::initializer_list<std::pair<const Json*, const char*>> places) {
  for (const auto& [object, key] : places) {
    if (const Json* found = platform::jsonMember(*object, key)) return found;
  }
  return nullptr;
}

// All or nothing: one item that is not a string discards the whole list, and an empty array counts
// as no list. Callers therefore keep their earlier file names rather than a partial set.
std::optional<std::vector<std::string>> stringList(const Json* value) {
  if (value == nullptr || !value->is_array() || value->empty()) return std::nullopt;
  std::vector<std::string> items;
  for (const auto& item : *value) {
    if (!item.is_string()) return std::nullopt;
    items.push_back(item.get<std::string>());
  }
  return items;
}

// Calling rfind with position 0 tests only the start of the string. The match is case-sensitive. A
// true result also tells callers that the pointer is not null and holds a string, which they rely
// on when they read it.
bool startsWithHttps(const Json* value) {
  return value != nullptr && value->is_string() && value->get<std::string>().rfind("https://", 0) == 0;
}

// Adds the "bytes" of each entry to the total passed in, so calls can be chained over several
// objects. Entries that are not objects or have no usable count add nothing.
std::int64_t addBytes(const Json* object, std::int64_t total) {
  if (object == nullptr || !object->is_object()) return total;
  for (const auto& [key, entry] : object->items()) {
    (void)key;
    if (!entry.is_object()) continue;
    if (auto count = SetupLicense::bytes(platform::jsonMember(entry, "bytes"))) {
      // Tested before adding, because signed overflow is undefined. The count is at least 1 here,
      // so the subtraction itself cannot overflow; a sum that would not fit stays at INT64_MAX.
      if (total > INT64_MAX - *count) return INT64_MAX;
      total += *count;
    }
  }
  return total;
}

std::string trimBlanks(std::string text) {
  const auto first = text.find_first_not_of(" \t");
  // Text that is empty or all blanks has to leave here, since substr would throw on a start of
  // npos.
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// The length is in bytes, not characters: 1 for "-" and "*", 3 for U+2022 and 2 for U+00B7 in
// UTF-8. It is left untouched when no mark matches.
bool startsWithMark(const std::string& text, std::size_t& markLength) {
  for (const char* mark : {"-", "*", "\u2022", "\u00B7"}) {
    const std::string_view view(mark);
    if (text.rfind(view, 0) == 0) {
      markLength = view.size();
      return true;
    }
  }
  return false;
}

// Splits at each break character and keeps empty parts, so "a\r\nb" gives "a", "" and "b".
// bullets() drops the empty ones afterwards.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> parts;
  std::string current;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n' || c == '\r' || c == '\v' || c == '\f') {
      parts.push_back(current);
      current.clear();
      continue;
    }
    // U+2028 and U+2029 break lines too.
    if (text.compare(i, 3, "\u2028") == 0 || text.compare(i, 3, "\u2029") == 0) {
      parts.push_back(current);
      current.clear();
      // Both separators take three bytes in UTF-8: two are skipped here and the third by the
      // loop's own increment.
      i += 2;
      continue;
    }
    current += c;
  }
  parts.push_back(current);
  return parts;
}

}  // namespace

std::string SetupLicense::upstreamCredit() {
  return std::string("Tavrin downloads a float16 copy of this model (only the weights' number format changed). ") +
         "Its encoder is derived from Canary-1B-v2 by NVIDIA, licensed under CC BY 4.0 (" + canaryLicenseURL +
         "). Not affiliated with or endorsed by Vuduva AI, AI4Bharat or NVIDIA.";
}

// downloadBytes is left empty, which makes sizeText() show defaultBytes until a manifest or an
// event supplies a count.
SetupLicense::SetupLicense()
    : expectedAttribution(attribution),
      summary{"Indic Open Model License v1.0. Read the full licence before you agree: it sets what you may and may "
              "not do with the model."},
      url(defaultURL),
      files{"Vuduva_AI_Open_Model_License.md", "indic-open-license.md"},
      origin("built-in") {}

SetupLicense SetupLicense::pro(const std::filesystem::path& manifest) {
  SetupLicense terms;
  auto document = readManifest(manifest);
  if (!document) return terms;
  const Json& top = *document;
  // Stands in for a missing "license" object so that the lookups below need no null checks. It is
  // a named local because l is a reference that may bind to it.
  const Json empty = Json::object();
  const Json* license = platform::jsonObject(top, "license");
  const Json& l = license != nullptr ? *license : empty;

  // The top-level summary keys with "license" or "licence" in their name come before the nested
  // "summary", and the plain top-level one is last. If no point survives, the built-in summary
  // stays.
  if (auto points = bullets(firstPresent({{&top, "license_summary"}, {&top, "licence_summary"}, {&l, "summary"},
                                          {&top, "summary"}}));
      !points.empty()) {
    terms.summary = std::move(points);
  }
  const Json* address = platform::jsonMember(l, "url");
  if (address == nullptr) address = platform::jsonMember(top, "license_url");
  if (startsWithHttps(address)) terms.url = address->get<std::string>();
  if (auto files = stringList(platform::jsonMember(l, "files"))) terms.files = std::move(*files);

  // "download_bytes" is looked at only when "total_bytes" is absent. A "total_bytes" that is
  // present but unusable leads straight to the sum over the files.
  const Json* size = platform::jsonMember(top, "total_bytes");
  if (size == nullptr) size = platform::jsonMember(top, "download_bytes");
  terms.downloadBytes = bytes(size);
  if (!terms.downloadBytes) {
    // Entries of 100 and 250 bytes give 350. A sum of 0 means nothing was counted, so the size
    // stays empty.
    const std::int64_t sum = addBytes(platform::jsonObject(top, "files"), 0);
    if (sum > 0) terms.downloadBytes = sum;
  }
  // A manifest without a credit line leaves the match at its default of true; only a differing
  // line makes it false.
  if (auto credit = platform::jsonString(top, "attribution")) terms.attributionMatches = *credit == attribution;
  terms.expectedAttribution = attribution;
  terms.origin = "manifest";
  return terms;
}

// Only the download size and the origin depend on the manifest here. The summary, address, file
// names and credit are fixed, whatever the manifest says about them.
SetupLicense SetupLicense::lite(const std::filesystem::path& manifest) {
  SetupLicense terms;
  // isLite() compares this string, and apply() checks an event's credit against it, so it marks
  // the edition as well as holding the text.
  terms.expectedAttribution = liteAttribution;
  terms.summary = {"The Lite speech model is released under the Apache License 2.0 by Udgam Labs.",
                   "You may use it, including for work. Keep the LICENSE and NOTICE files and the credit line when "
                   "you share it.",
                   "Tavrin downloads the files unchanged from the pinned upstream version and checks every file "
                   "against its SHA256."};
  terms.url = liteURL;
  terms.files = {"LICENSE", "NOTICE"};
  terms.attributionMatches = true;
  auto document = readManifest(manifest);
  if (!document) {
    terms.downloadBytes = liteDefaultBytes;
    terms.origin = "built-in";
    return terms;
  }
  // The first total is passed into the second call, so the licence files count towards the
  // download and the overflow limit covers both groups together.
  std::int64_t sum = addBytes(platform::jsonObject(*document, "files"), 0);
  sum = addBytes(platform::jsonObject(*document, "license_files"), sum);
  terms.downloadBytes = sum > 0 ? sum : liteDefaultBytes;
  terms.origin = "manifest";
  return terms;
}

// Fields the event does not carry keep what the manifest or the defaults gave, but the origin
// becomes "tool" even when no field changed.
void SetupLicense::apply(const SetupEvent& event) {
  const Json detail = event.detail();
  if (auto points = bullets(&detail); !points.empty()) summary = std::move(points);
  if (event.data()) {
    const Json& d = *event.data();
    if (const Json* address = platform::jsonMember(d, "url"); startsWithHttps(address)) {
      url = address->get<std::string>();
    }
    if (auto list = stringList(platform::jsonMember(d, "files"))) files = std::move(*list);
    if (auto credit = platform::jsonString(d, "attribution")) attributionMatches = *credit == expectedAttribution;
    // The order is the reverse of pro(): "download_bytes" is preferred here and "total_bytes" is
    // the substitute.
    const Json* size = platform::jsonMember(d, "download_bytes");
    if (size == nullptr) size = platform::jsonMember(d, "total_bytes");
    if (auto count = bytes(size)) downloadBytes = count;
  }
  origin = "tool";
}

// A string is split into lines, while each string in an array stays one point even if it contains
// line breaks. Other types give an empty list, which callers take as "keep the old summary".
std::vector<std::string> SetupLicense::bullets(const Json* value) {
  std::vector<std::string> parts;
  if (value == nullptr) return parts;
  if (value->is_array()) {
    for (const auto& item : *value) {
      if (item.is_string()) parts.push_back(item.get<std::string>());
    }
  } else if (value->is_string()) {
    parts = splitLines(value->get<std::string>());
  }
  std::vector<std::string> points;
  for (auto& part : parts) {
    std::string text = trimBlanks(std::move(part));
    // Marks are stripped repeatedly, with blanks trimmed each time: "- * Keep" becomes "* Keep"
    // and then "Keep". A line holding nothing but marks ends up empty and is dropped.
    std::size_t markLength = 0;
    while (startsWithMark(text, markLength)) text = trimBlanks(text.substr(markLength));
    if (!text.empty()) points.push_back(std::move(text));
  }
  return points;
}

std::optional<std::int64_t> SetupLicense::bytes(const Json* value) {
  auto count = SetupNumberText::count(value);
  if (!count || *count < 1) return std::nullopt;
  return count;
}

std::string SetupLicense::sizeText() const { return SizeText::bytes(downloadBytes.value_or(defaultBytes)); }

// Reads the manifest afresh and keeps the add-on's size apart from downloadBytes. An unreadable
// manifest and one with no usable entries both end at the default.
std::int64_t SetupLicense::punctuationBytes(const std::filesystem::path& proManifest) {
  const auto document = readManifest(proManifest);
  const std::int64_t sum = document ? addBytes(platform::jsonObject(*document, "punctuation_files"), 0) : 0;
  return sum > 0 ? sum : punctuationDefaultBytes;
}

// Puts back one uniform mark per point, which bullets() had stripped. Newlines go only between
// points, so there is none at the end and an empty summary gives an empty string.
std::string SetupLicense::summaryText() const {
  std::string text;
  for (const auto& point : summary) {
    if (!text.empty()) text += '\n';
    text += "\u2022 " + point;
  }
  return text;
}

}  // namespace tavrin
