#include "text/text_unicode.h"

#include <gtest/gtest.h>

#include <string>

namespace tavrin {
namespace {

// What reaches another application's text field: nothing that acts in a
// terminal or turns the text around, and every ordinary character kept.
TEST(TextUnicodeTest, DeliverableTextDropsControlsAndDirectionOverrides) {
  const struct {
    std::string raw, typed;
  } cases[] = {
      {"plain words", "plain words"},
      {"tab\tand\nline feed inside", "tab\tand\nline feed inside"},
      {"rm -rf ~\n", "rm -rf ~"},
      {"ends open\n\n\n", "ends open"},
      {"windows\r\nline", "windows\nline"},
      {std::string("nul\0byte", 8), "nulbyte"},
      {"\x1b[31mred\x1b[0m \x07" "bell \x7f" "del", "[31mred[0m bell del"},
      {"c1 \xc2\x85" "next \xc2\x9b" "csi", "c1 next csi"},
      {"invoice \xe2\x80\xae" "fdp.exe", "invoice fdp.exe"},
      {"\xe2\x80\xaa" "a\xe2\x80\xac \xe2\x81\xa6" "b\xe2\x81\xa9", "a b"},
      {"kept: \xe2\x80\x8f mark, caf\xc3\xa9, \xf0\x9f\x98\x80", "kept: \xe2\x80\x8f mark, caf\xc3\xa9, \xf0\x9f\x98\x80"},
      {"bad \xff byte", "bad \xef\xbf\xbd byte"},
      {"\n", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(text_unicode::deliverable(c.raw), c.typed) << c.raw;
}

}  // namespace
}  // namespace tavrin
