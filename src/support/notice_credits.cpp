/*
 * Supplies the licence, third-party and privacy texts for display. Each of the three text methods
 * reads its file through readBounded and uses a built-in text when that gives nothing usable. The
 * licence and third-party files also pass through plain, which strips some Markdown; the privacy
 * file is returned as read. The built-in texts are set up at program start, from top to bottom, so
 * their order in this file matters.
 */
#include "support/notice_credits.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <map>

#include "platform/regex.h"
#include "platform/system_words.h"
#include "platform/unicode.h"
#include "support/text_trim.h"

namespace tavrin {
namespace {

std::string joinedFallback() {
  std::string text;
  for (const auto& line : NoticeCredits::lines) {
    if (!text.empty()) text += "\n\n";
    text += line;
  }
  return text + "\n\nEach model, program and library keeps its own licence.";
}

// The cache key is the pattern alone, so a pattern must always be used with the same value of
// lines; the first call fixes its options. Each thread has its own cache, which needs no lock, and
// the returned reference stays valid because a map doesn't move its entries when it grows.
const platform::Regex& compiled(const char* pattern, bool lines) {
  // Fixed, valid patterns: compiled once.
  static thread_local std::map<std::string, platform::Regex> cache;
  auto found = cache.find(pattern);
  if (found != cache.end()) return found->second;
  platform::RegexOptions options;
  options.anchorsMatchLines = lines;
  return cache.emplace(pattern, *platform::Regex::compile(pattern, options).regex).first->second;
}

// The piece must not be empty: an empty one is found at every position and the loop would never
// end.
std::string removeAll(std::string text, std::string_view piece) {
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at)) text.erase(at, piece.size());
  return text;
}

}  // namespace

const std::string NoticeCredits::lead = platform::SystemWords::say("Speech, punctuation and the on-device AI run on this Mac.");

const std::array<std::string, 12> NoticeCredits::lines = {
    "Tavrin's own code, its setup tool and its start and stop sounds are released under the MIT licence.",
    "That licence covers Tavrin's own work only; the models, programs and libraries credited below keep their own "
    "licences.",
    "Built with Indic-Transcribe Flex from Vuduva AI / AI4Bharat.",
    "Its encoder is derived from NVIDIA Canary-1B-v2 (https://huggingface.co/nvidia/canary-1b-v2), licensed under "
    "CC BY 4.0 (https://creativecommons.org/licenses/by/4.0/), and was changed by Vuduva AI / AI4Bharat through "
    "further training; Tavrin's copy stores the weights as float16. Provided as is, without warranties of any kind; "
    "no endorsement by NVIDIA is implied.",
    "Built with Zurize from Udgam Labs (Apache-2.0), based on Cactus Whistle by Cactus Compute.",
    "Punctuation by Cadence-Fast from AI4Bharat.",
    "Cadence-Fast is built on Google's Gemma 3 270M and is provided under and subject to the Gemma Terms of Use "
    "(https://ai.google.dev/gemma/terms) and the Gemma Prohibited Use Policy, which also cover models made from Gemma.",
    "The on-device AI is Google Gemma 4 (gemma4:e4b-it-qat), licensed under the Apache License 2.0 "
    "(https://www.apache.org/licenses/LICENSE-2.0).",
    "The model server is Ollama (https://github.com/ollama/ollama), MIT licence, Copyright (c) Ollama.",
    "Speech detection uses Silero VAD v6.2, MIT licence, Copyright (c) 2020-present Silero Team.",
    "The Lite decoder in engine/zurize_decode.py is adapted from shruti-onnx 0.2.0 by Udgam Labs, Apache License 2.0 "
    "(https://www.apache.org/licenses/LICENSE-2.0).",
    "The English word list engine/assets/english-words.txt is taken from a public English word-list project released "
    "under the Unlicense (https://github.com/dwyl/english-words).",
};

// Must stay below lines: statics in one source file are built in order, and higher up this would
// read strings that don't exist yet.
const std::string NoticeCredits::fallback = joinedFallback();

const std::string NoticeCredits::missingNotices =
    "The full third-party notices file is missing from this copy of Tavrin. It is in the source as "
    "docs/THIRD-PARTY-NOTICES.md.";

const std::string NoticeCredits::defaultPrivacy =
    platform::SystemWords::say("Your voice and text stay on this Mac. Tavrin uses the internet only to download its parts.");

std::string NoticeCredits::plain(std::string_view markdown) {
  // The label ends at the first "]", the address at the first ")", and the address can't hold
  // blanks. [Guide](a.html) becomes "Guide (a.html)", while [x](x) becomes "x".
  const auto& link = compiled(R"(\[([^\]]+)\]\(([^)\s]+)\))", false);
  std::string text = link.replaceAll(markdown, [](const platform::RegexMatch& match) {
    std::string label = match.capture(1);
    std::string address = match.capture(2);
    return label == address ? label : label + " (" + address + ")";
  });
  // Only double asterisks go; single ones, as in list items, stay.
  text = removeAll(std::move(text), "**");
  text = removeAll(std::move(text), "`");
  // The line option lets ^ match at the start of each line, not just of the text. "## Title"
  // becomes "Title"; "#tag" and a run of seven marks stay, since blanks must follow one to six
  // marks.
  return compiled(R"(^#{1,6}\s+)", true).replaceAllLiteral(text, "");
}

std::optional<std::string> NoticeCredits::readBounded(const std::filesystem::path& path) {
  // O_NONBLOCK keeps the open from hanging on a named pipe without a writer; the regular-file
  // check below then turns the pipe away. O_CLOEXEC keeps the descriptor out of programs launched
  // meanwhile.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  // Asks about the open descriptor, not the path, so the answer holds for the very file that is
  // read even if the path is replaced.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || static_cast<std::uintmax_t>(info.st_size) > maxFileBytes) {
    ::close(fd);
    return std::nullopt;
  }
  std::string text;
  char buffer[16384];
  // The file may grow after the size check, so the loop also stops once the text passes the limit,
  // and the test after it rejects the text.
  while (text.size() <= maxFileBytes) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  // Repair changes only invalid UTF-8, so a difference means the file wasn't valid.
  if (text.size() > maxFileBytes || platform::repairUtf8(text) != text) return std::nullopt;
  return text;
}

std::string NoticeCredits::licencesText(const std::filesystem::path& repo) {
  auto file = readBounded(repo / "NOTICE.md");
  // A file of blanks counts as missing here.
  std::string body = file && !trim(*file).empty() ? trim(plain(*file)) : fallback;
  return lead + "\n\n" + body;
}

std::string NoticeCredits::thirdPartyText(const std::filesystem::path& repo) {
  auto file = readBounded(repo / "docs" / "THIRD-PARTY-NOTICES.md");
  if (!file || trim(*file).empty()) return missingNotices;
  return plain(*file);
}

std::string NoticeCredits::privacyText(const std::filesystem::path& repo) {
  auto file = readBounded(repo / "PRIVACY.md");
  // Only a file of zero length gives way to the built-in sentence; one holding just blanks is
  // returned as it is.
  if (!file || file->empty()) return defaultPrivacy;
  return *file;
}

}  // namespace tavrin
