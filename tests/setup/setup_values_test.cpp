// Model terms, check facts, editions and the download meter.
#include <gtest/gtest.h>

#include <fstream>

#include "setup/setup_check_facts.h"
#include "setup/setup_download_meter.h"
#include "setup/setup_edition.h"
#include "setup/setup_license.h"
#include "setup/setup_token_mask.h"
#include "support/temp_dir.h"

namespace tavrin {
namespace {

using platform::Json;

// Goes through the JSON text, so the tests cover the parser as well. The result is dereferenced
// unchecked, so the object must be one that parse accepts.
SetupEvent event(const Json& object) { return *SetupEvent::parse(object.dump()); }

class SetupLicenseTest : public ::testing::Test {
 protected:
  // The temporary stream closes at the end of its statement, so the text is on disk before the
  // path is returned. Each call overwrites the same file, and a path from an earlier call then
  // reads the new text.
  std::filesystem::path write(const std::string& text) {
    const auto path = folder_.path() / "manifest.json";
    std::ofstream(path) << text;
    return path;
  }
  testing::TempDir folder_;
};

TEST_F(SetupLicenseTest, ProManifestReadingRules) {
  struct Case {
    const char* manifest;
    std::vector<std::string> summary;
    std::string url;
    std::optional<std::int64_t> bytes;
    bool matches;
  };
  const std::vector<std::string> fallback = SetupLicense().summary;
  // Each row is still read as a manifest; a value that cannot be used falls back on its own.
  // Bullets are stripped even when doubled, and a line that is nothing but a bullet is dropped. A
  // plain http address is refused. A total of 0 gives no size, although download_bytes holds 5.
  // File sizes are summed, 1000 + 2000 = 3000, with an entry without bytes adding nothing. 1e30
  // does not fit 64 bits and counts as absent. A missing attribution counts as a match, a
  // different one does not.
  const Case cases[] = {
      {R"({"license_summary": null, "summary": ["a"]})", fallback, SetupLicense::defaultURL, std::nullopt, true},
      {R"({"summary": "- one\n* • two\n-"})", {"one", "two"}, SetupLicense::defaultURL, std::nullopt, true},
      {R"({"license": {"url": 3}, "license_url": "https://x"})", fallback, SetupLicense::defaultURL, std::nullopt,
       true},
      {R"({"license_url": "http://x"})", fallback, SetupLicense::defaultURL, std::nullopt, true},
      {R"({"license_url": "https://x/l"})", fallback, "https://x/l", std::nullopt, true},
      {R"({"total_bytes": 0, "download_bytes": 5})", fallback, SetupLicense::defaultURL, std::nullopt, true},
      {R"({"files": {"a": {"bytes": 1000}, "b": {"bytes": 2000}, "c": {}}})", fallback, SetupLicense::defaultURL,
       3000, true},
      {R"({"download_bytes": 1e30})", fallback, SetupLicense::defaultURL, std::nullopt, true},
      {R"({"attribution": "Built with something else."})", fallback, SetupLicense::defaultURL, std::nullopt, false},
  };
  for (const auto& c : cases) {
    auto terms = SetupLicense::pro(write(c.manifest));
    EXPECT_EQ(terms.summary, c.summary) << c.manifest;
    EXPECT_EQ(terms.url, c.url) << c.manifest;
    EXPECT_EQ(terms.downloadBytes, c.bytes) << c.manifest;
    EXPECT_EQ(terms.attributionMatches, c.matches) << c.manifest;
    EXPECT_EQ(terms.origin, "manifest");
  }
  // A root that is not an object is treated like a missing file: the built-in terms apply as a
  // whole.
  EXPECT_EQ(SetupLicense::pro(write("[1]")).origin, "built-in");
  EXPECT_EQ(SetupLicense::pro(folder_.path() / "missing.json").origin, "built-in");
}

TEST_F(SetupLicenseTest, LiteManifestAndSizes) {
  // The files entry carries no byte count, so the lite default fills in, where the pro terms would
  // leave the size empty.
  auto lite = SetupLicense::lite(write(R"({"files": {"a": {}}})"));
  EXPECT_EQ(lite.downloadBytes, SetupLicense::liteDefaultBytes);
  EXPECT_EQ(lite.origin, "manifest");
  EXPECT_TRUE(lite.isLite());
  EXPECT_EQ(SetupLicense::lite(folder_.path() / "none").origin, "built-in");
  EXPECT_EQ(lite.sizeText(), "54 MB");

  SetupLicense terms;
  EXPECT_EQ(terms.sizeText(), "2.4 GB");
  // The unit is chosen before rounding: one byte short of a gigabyte is still shown in megabytes
  // and rounds up to 1000 MB, while the next byte switches to 1.0 GB. Units are decimal.
  terms.downloadBytes = 999999999;
  EXPECT_EQ(terms.sizeText(), "1000 MB");
  terms.downloadBytes = 1000000000;
  EXPECT_EQ(terms.sizeText(), "1.0 GB");
  EXPECT_FALSE(terms.isLite());
}

TEST_F(SetupLicenseTest, ApplyingAnEvent) {
  SetupLicense terms;
  // The detail text becomes the summary without its bullets, and download_bytes wins over
  // total_bytes, 7 over 9. One extra character is enough for the attribution to stop matching.
  terms.apply(event({{"step", "license"}, {"status", "start"}, {"detail", "- Tool point one.\n- Tool point two."},
                     {"data", {{"url", "https://t/l"}, {"files", {"L"}}, {"download_bytes", 7}, {"total_bytes", 9},
                               {"attribution", std::string(SetupLicense::attribution) + "x"}}}}));
  EXPECT_EQ(terms.summary, (std::vector<std::string>{"Tool point one.", "Tool point two."}));
  EXPECT_EQ(terms.url, "https://t/l");
  EXPECT_EQ(terms.files, std::vector<std::string>{"L"});
  EXPECT_EQ(terms.downloadBytes, 7);
  EXPECT_FALSE(terms.attributionMatches);
  // An event without detail or data leaves the earlier values alone, so a mismatch once seen is
  // not cleared by silence.
  terms.apply(event({{"step", "license"}, {"status", "start"}}));
  EXPECT_EQ(terms.summary.size(), 2u);
  EXPECT_FALSE(terms.attributionMatches);
  EXPECT_EQ(terms.origin, "tool");
  EXPECT_EQ(terms.summaryText(), "\u2022 Tool point one.\n\u2022 Tool point two.");
}

TEST(SetupCheckFactsTest, ReadsEachCheckStep) {
  // The same facts object takes every event below. A fact that an event does not carry keeps its
  // last value, so the order of the reads matters.
  SetupCheckFacts facts;
  facts.read(event({{"step", "check.ram"}, {"status", "progress"}, {"level", "warn"}, {"detail", "8 GB"}}));
  EXPECT_EQ(facts.ramGB, 8.0);
  EXPECT_EQ(facts.ramOK, false);
  facts.read(event({{"step", "check.ram"}, {"status", "ok"}, {"detail", "16GB installed"}}));
  EXPECT_EQ(facts.ramGB, 8.0);  // the number must stand apart from its unit
  EXPECT_EQ(facts.ramOK, true);
  // The status outranks the level here: ok with a warn level still passes, while the progress
  // event above failed on its warn level.
  facts.read(event({{"step", "check.disk"}, {"status", "ok"}, {"level", "warn"},
                    {"detail", "48.2 GB free, need 7.0 GB"}}));
  EXPECT_EQ(facts.freeGB, 48.2);
  EXPECT_EQ(facts.needGB, 7.0);
  EXPECT_EQ(facts.diskOK, true);
  // A detail with a single figure leaves the needed space at the 7.0 read before.
  facts.read(event({{"step", "check.disk"}, {"status", "error"}, {"detail", "3 GB free"}}));
  EXPECT_EQ(facts.needGB, 7.0);
  EXPECT_EQ(facts.diskOK, false);
  facts.read(event({{"step", "check.platform"}, {"status", "error"}}));
  EXPECT_EQ(facts.supported, false);

  // Disk space and platform complaints have facts of their own, so neither counts as another
  // problem; "python too old" does. A list with an entry that is not text counts as holding none,
  // and it also overwrites the true left by the row before.
  const std::pair<Json, bool> problems[] = {
      {Json::array({"free disk 3.2 GB < needed 7.0 GB"}), false},
      {Json::array({"unsupported platform", "python too old"}), true},
      {Json::array({"python too old", 3}), false},
  };
  for (const auto& [list, other] : problems) {
    facts.read(event({{"step", "check"}, {"status", "ok"}, {"data", {{"problems", list}}}}));
    EXPECT_EQ(facts.otherProblem, other) << list.dump();
  }
  facts.otherProblem = true;
  // Without a problems list the flag is left as it was, which is why it is set by hand first.
  facts.read(event({{"step", "check"}, {"status", "ok"}}));
  EXPECT_TRUE(facts.otherProblem);
  facts.read(event({{"step", "check"},
                    {"status", "ok"},
                    {"data", {{"platform", {{"supported", true}}}, {"ram", {{"gb", 31.2}, {"ok", true}}},
                              {"disk", {{"free_gb", 100}, {"need_gb", "7"}, {"ok", true}}}}}}));
  EXPECT_EQ(facts.supported, true);
  EXPECT_EQ(facts.ramGB, 31.2);
  EXPECT_EQ(facts.freeGB, 100.0);
  EXPECT_EQ(facts.needGB, 7.0);
}

TEST(SetupEditionTest, ReadsOnlyKnownIdsAndFormatsSizes) {
  // Ids are compared with their case, so "PRO" is unknown. A known id alone is enough: the name is
  // filled in, the edition counts as not available, and the size text stays empty.
  EXPECT_FALSE(SetupEdition::read(Json{{"id", "PRO"}}));
  EXPECT_FALSE(SetupEdition::read(Json::object()));
  auto lite = SetupEdition::read(Json{{"id", "lite"}});
  ASSERT_TRUE(lite);
  EXPECT_EQ(lite->name, "Tavrin Lite");
  EXPECT_FALSE(lite->available);
  EXPECT_EQ(lite->sizeText(), "");
  // Below 1 GB the size is given in megabytes, 0.85 as 850. From exactly 1.0 on it is gigabytes
  // with one decimal, so 2.46 becomes 2.5.
  const std::pair<double, const char*> sizes[] = {
      {0.85, "about 850 MB download"}, {2.46, "about 2.5 GB download"}, {1.0, "about 1.0 GB download"}};
  for (const auto& [gb, text] : sizes) {
    EXPECT_EQ(SetupEdition::read(Json{{"id", "pro"}, {"download_gb", gb}})->sizeText(), text);
  }
}

TEST(SetupDownloadMeterTest, ParsesProgressDetails) {
  // Megabytes are decimal: 2445.2 MB is 2,445,200,000 bytes. The speed is optional, but the rest
  // of the form is strict.
  auto reading = SetupDownloadMeter::parse("downloading model.safetensors: 2445.2 / 4890.5 MB, 41.2 MB/s");
  ASSERT_TRUE(reading);
  EXPECT_EQ(reading->done, 2445200000);
  EXPECT_EQ(reading->total, 4890500000);
  EXPECT_DOUBLE_EQ(*reading->speed, 41200000.0);
  auto noSpeed = SetupDownloadMeter::parse("x: 1 / 2 MB");
  ASSERT_TRUE(noSpeed);
  EXPECT_FALSE(noSpeed->speed);
  // A second space before the unit is already refused, and so are figures that are not finite or,
  // like 1e300, too large for a byte count.
  for (const char* bad : {"x: 1 / 2 GB", "x: 1 / 2  MB", "x: 1 / nan MB", "x: a / 2 MB", "x: 1 / 1e300 MB",
                          "x: inf / 2 MB", " / 2 MB", "nothing"}) {
    EXPECT_FALSE(SetupDownloadMeter::parse(bad)) << bad;
  }
}

TEST(SetupDownloadMeterTest, SamplesSpeedAndTimeLeft) {
  SetupDownloadMeter meter;
  EXPECT_FALSE(meter.fraction());
  // The arguments are bytes done, total, the tool's own speed if it gave one, and the time in
  // seconds. One second of samples is too short for a speed; after two, 2,000,000 bytes over 2
  // seconds give 1,000,000 a second, and the 8,000,000 left take 8 seconds.
  meter.add(0, 10000000, std::nullopt, 0);
  meter.add(1000000, 10000000, std::nullopt, 1);
  EXPECT_FALSE(meter.speed());
  meter.add(2000000, 10000000, std::nullopt, 2);
  EXPECT_DOUBLE_EQ(*meter.speed(), 1000000.0);
  EXPECT_DOUBLE_EQ(*meter.secondsLeft(), 8.0);
  // Fewer bytes than before mean a restart, so the old samples are dropped; otherwise the speed
  // would come out negative.
  meter.add(1000, 10000000, 5.0, 3);  // started over
  EXPECT_EQ(meter.samples().size(), 1u);
  EXPECT_DOUBLE_EQ(*meter.speed(), 5.0);

  SetupDownloadMeter steady;
  // Samples older than ten seconds are dropped with both ends kept: at time 30 those from 20 to 30
  // remain, which makes 11.
  for (int t = 0; t <= 30; ++t) steady.add(t * 100, 5000, std::nullopt, t);
  EXPECT_EQ(steady.samples().size(), 11u);
  EXPECT_EQ(steady.samples().front().at, 20);
  SetupDownloadMeter apart;
  apart.add(1, 5, std::nullopt, 0);
  // The older sample stays although it is 100 seconds old, since a speed needs two points.
  apart.add(2, 5, std::nullopt, 100);
  EXPECT_EQ(apart.samples().size(), 2u);

  SetupDownloadMeter over;
  // More bytes than the total are held at a fraction of 1 and zero seconds left. A negative total
  // is stored as 0, and no time can be given for it.
  over.add(20, 10, 1.0, 0);
  EXPECT_EQ(over.fraction(), 1.0);
  EXPECT_EQ(over.secondsLeft(), 0.0);
  over.add(20, -5, 1.0, 1);
  EXPECT_EQ(over.total(), 0);
  EXPECT_FALSE(over.secondsLeft());
}

TEST(SetupDownloadMeterTest, Texts) {
  // Part of a minute counts as a whole one, so 61 seconds read as 2 minutes. 5340 seconds are
  // exactly 89 minutes; one second more makes 90, where the text changes to hours. Times too large
  // to be meaningful give no text.
  const std::pair<std::optional<double>, const char*> cases[] = {
      {59.9, "Less than a minute left"}, {61, "About 2 min left"},       {5340, "About 89 min left"},
      {5341, "About 2 hours left"},      {9000, "About 3 hours left"},   {std::nullopt, ""},
      {1e300, ""},                       {std::numeric_limits<double>::infinity(), ""},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(SetupDownloadMeter::remainingText(seconds), text);
  SetupDownloadMeter meter;
  meter.add(2445200000, 4890500000, std::nullopt, 0);
  EXPECT_EQ(meter.bytesText(), "2.4 of 4.9 GB");
}

TEST(SetupTokenMaskTest, HidesEveryOccurrence) {
  SetupTokenMask mask;
  // Before a token is set and after clear, text passes through unchanged, so whatever may hold the
  // token must be masked before it is cleared.
  EXPECT_EQ(mask.apply("hf_abc"), "hf_abc");
  mask.set("hf_secret1");
  EXPECT_EQ(mask.apply("a hf_secret1 b hf_secret1"), "a [token] b [token]");
  EXPECT_EQ(mask.apply(std::map<std::string, std::string>{{"HF_TOKEN", "hf_secret1"}}).at("HF_TOKEN"), "[token]");
  mask.clear();
  EXPECT_EQ(mask.apply("hf_secret1"), "hf_secret1");
}

}  // namespace
}  // namespace tavrin
