// The HTML routines of the status page: element layout and both escapings.

#include <gtest/gtest.h>

#include <string>

#include "uHTMLHelper.h"

namespace {

TEST(StatusHTMLHelper, TagKeepsBothBlanksWhateverTheAttributes) {
  EXPECT_EQ(HTMLH1("Current Players"), "<h1  >Current Players</h1>");
  EXPECT_EQ(HTMLTag("p", "x", "main", ""), "<p id=\"main\" >x</p>");
  EXPECT_EQ(HTMLTag("p", "x", "", "wide"), "<p  class=\"wide\">x</p>");
  EXPECT_EQ(HTMLH1("T", "i", "c"), "<h1 id=\"i\" class=\"c\">T</h1>");
}

TEST(StatusHTMLHelper, TextEscapingLeavesNonASCIIAlone) {
  EXPECT_EQ(HTMLEscapeText("<script>\"a\" & b</script>"),
            "&lt;script&gt;&quot;a&quot; &amp; b&lt;/script&gt;");
  EXPECT_EQ(HTMLEscapeText("Ren\xC3\xA9" "e's"), "Ren\xC3\xA9" "e's");
}

TEST(StatusHTMLHelper, JSONBlockEscapingWorksByUTF16CodeUnit) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"{\r\n    \"a\": \"<&>\"\r\n}", "{\r\n    &quot;a&quot;: &quot;&lt;&amp;&gt;&quot;\r\n}"},
      {"Ren\xC3\xA9" "e", "Ren&#233;e"},                 // two-byte UTF-8
      {"\xE2\x82\xAC", "&#8364;"},                       // euro sign, three bytes
      {"\xF0\x9F\x98\x80", "&#55357;&#56832;"},          // beyond the BMP: a surrogate pair
      {"\xC2\x80", "&#128;"},                            // the first code unit escaped
      {"\x7F", "\x7F"},                                  // the last one kept
      {"a\xFF" "b", "a&#65533;b"},                       // not UTF-8
      {"\xC3", "&#65533;"},                              // cut short
      {"\xC0\xAF", "&#65533;&#65533;"},                  // overlong
      {"\xED\xA0\x80", "&#65533;&#65533;&#65533;"},      // an encoded surrogate
  };
  for (const auto& c : cases) EXPECT_EQ(HTMLEscapeJSONBlock(c.in), c.out) << c.in;
}

}  // namespace
