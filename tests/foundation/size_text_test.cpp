// Every size the user reads comes from SizeText: sensible units, never "0.0 GB".
#include "foundation/size_text.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

// The unit is chosen before rounding, so 999'999'999 bytes reads "1000 MB" and one byte more reads
// "1.0 GB". A single byte shows as 1 KB and not 0, and a negative size as 0 KB. Below ten units
// one decimal is kept: 9'949'999 gives "9.9 MB", while 53'508'261 gives "54 MB".
TEST(SizeTextTest, BytesPickAUnitThatShowsTheSize) {
  const struct {
    std::int64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0 KB"},            {-5, "0 KB"},           {1, "1 KB"},              {800'000, "800 KB"},
      {999'499, "999 KB"},    {1'000'000, "1.0 MB"},  {1'501'500, "1.5 MB"},    {3'003'000, "3.0 MB"},
      {9'949'999, "9.9 MB"},  {53'508'261, "54 MB"},  {999'999'999, "1000 MB"}, {1'000'000'000, "1.0 GB"},
      {2'446'222'822, "2.4 GB"}, {4'891'330'830, "4.9 GB"},
  };
  for (const auto& c : cases) EXPECT_EQ(SizeText::bytes(c.bytes), c.text) << c.bytes;
}

TEST(SizeTextTest, GigabytesAndProgressUseTheSameUnits) {
  const struct {
    // Decimal gigabytes, so 0.0008 is 800 KB. A missing, negative or infinite size gives an empty
    // text.
    std::optional<double> gb;
    const char* text;
  } sizes[] = {{0.0008, "800 KB"}, {0.0015015, "1.5 MB"}, {0.45, "450 MB"}, {0.85, "850 MB"},
               {1.0, "1.0 GB"},    {1.26, "1.3 GB"},      {2.46, "2.5 GB"}, {std::nullopt, ""},
               {-1.0, ""},         {1.0 / 0.0, ""}};
  for (const auto& c : sizes) EXPECT_EQ(SizeText::gigabytes(c.gb), c.text) << c.gb.value_or(-99);

  EXPECT_EQ(SizeText::progress(2'445'200'000, 4'890'500'000), "2.4 of 4.9 GB");
  // The total picks the unit for both numbers: 131 MB would read "131 MB" alone, but against 1 GB
  // it becomes 0.1.
  EXPECT_EQ(SizeText::progress(131'000'000, 1'000'000'000), "0.1 of 1.0 GB");
  EXPECT_EQ(SizeText::progress(1'500'000, 3'003'000), "1.5 of 3.0 MB");
  EXPECT_EQ(SizeText::progress(20'000'000, 53'508'261), "20 of 54 MB");
  EXPECT_EQ(SizeText::progress(400'000, 800'000), "400 of 800 KB");
  EXPECT_EQ(SizeText::progress(0, 0), "0 of 0 KB");
}

}  // namespace
}  // namespace tavrin
