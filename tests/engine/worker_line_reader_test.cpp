// The worker's output split into lines: the cap on a line, bad lines told apart
// from noise, and linear work however the bytes arrive.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/worker_line_reader.h"

namespace tavrin {
namespace {

using Kind = WorkerLineReader::Kind;

std::vector<WorkerLineReader::Line> drain(WorkerLineReader& reader) {
  std::vector<WorkerLineReader::Line> lines;
  while (auto line = reader.next()) lines.push_back(std::move(*line));
  return lines;
}

TEST(WorkerLineReaderTest, SortsLinesIntoObjectsNoiseAndBrokenReplies) {
  struct Case {
    std::string line;
    Kind kind;
  };
  const std::vector<Case> cases = {
      {R"({"id":"A","text":"hi"})", Kind::object},
      {"", Kind::ignored},
      {"[1,2]", Kind::ignored},
      {"plain text from a library", Kind::ignored},
      {"{\"text\":\"caf\xC3\"}", Kind::unreadable},  // invalid UTF-8 in a string
      {"{\"a\":" + std::string(600, '[') + std::string(600, ']') + "}", Kind::unreadable},  // too deep
      {"  {\"id\": \"cut", Kind::unreadable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line.substr(0, 40));
    WorkerLineReader reader;
    reader.append(c.line + "\n");
    const auto lines = drain(reader);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].kind, c.kind);
    EXPECT_EQ(lines[0].length, c.line.size());
  }
}

TEST(WorkerLineReaderTest, JoinsLinesSplitAcrossChunksAndKeepsTheTail) {
  WorkerLineReader reader;
  reader.append("{\"a\":");
  EXPECT_TRUE(drain(reader).empty());
  reader.append("1}\n{\"b\":2}\n{\"c\"");
  const auto lines = drain(reader);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].object, (platform::Json{{"a", 1}}));
  EXPECT_EQ(lines[1].object, (platform::Json{{"b", 2}}));
  EXPECT_EQ(reader.pendingBytes(), 4u);
}

TEST(WorkerLineReaderTest, AnOverLongLineIsDroppedAsItGrowsAndReportedOnce) {
  WorkerLineReader reader(64);
  reader.append("{\"ok\":1}\n");
  reader.append(std::string(50, 'x'));
  auto lines = drain(reader);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].kind, Kind::object);

  reader.append(std::string(50, 'x'));  // crosses the cap: reported, nothing held
  lines = drain(reader);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].kind, Kind::tooLong);
  EXPECT_EQ(lines[0].length, 100u);
  EXPECT_EQ(reader.pendingBytes(), 0u);
  for (int i = 0; i < 10; ++i) {
    reader.append(std::string(1000, 'y'));
    EXPECT_TRUE(drain(reader).empty());
    EXPECT_EQ(reader.pendingBytes(), 0u);
  }
  // The line ends; the next one is read as usual.
  reader.append("yyy\n{\"next\":true}\n");
  lines = drain(reader);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].object, (platform::Json{{"next", true}}));

  // A whole over-long line in one chunk is dropped too.
  reader.append(std::string(65, 'z') + "\n{\"after\":1}\n");
  lines = drain(reader);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].kind, Kind::tooLong);
  EXPECT_EQ(lines[0].length, 65u);
  EXPECT_EQ(lines[1].kind, Kind::object);
}

TEST(WorkerLineReaderTest, TheDefaultCapHoldsALargeReplyAndStopsAFlood) {
  WorkerLineReader reader;
  const std::string large = "{\"text\":\"" + std::string(std::size_t{8} << 20, 'a') + "\"}\n";
  reader.append(large);
  auto lines = drain(reader);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].kind, Kind::object);

  // 64 MiB without a newline, in 64 KiB chunks: held never above the cap, and
  // quick because each chunk is searched once.
  const std::string chunk(std::size_t{64} << 10, 'f');
  std::size_t reported = 0;
  for (int i = 0; i < 1024; ++i) {
    reader.append(chunk);
    for (const auto& line : drain(reader)) reported += line.kind == Kind::tooLong;
    ASSERT_LE(reader.pendingBytes(), WorkerLineReader::kMaxLineBytes);
  }
  EXPECT_EQ(reported, 1u);
}

}  // namespace
}  // namespace tavrin
