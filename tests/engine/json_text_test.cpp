#include <string>

#include <gtest/gtest.h>

#include "JsonText.h"

namespace {

// A parse error fails the current test without stopping it, and the document is still returned, so
// the caller's own check also reports.
rapidjson::Document Parsed(const char* json) {
  rapidjson::Document doc;
  doc.Parse(json);
  EXPECT_FALSE(doc.HasParseError()) << json;
  return doc;
}

TEST(JsonText, CompactKeepsOrderAndRepeatedKeys) {
  rapidjson::Document doc(rapidjson::kObjectType);
  auto& a = doc.GetAllocator();
  doc.AddMember("z", "1", a);
  doc.AddMember("card", "5", a);
  doc.AddMember("card", "7", a);
  doc.AddMember("a", rapidjson::Value(rapidjson::kArrayType), a);
  // The two "card" members stay apart and in insertion order, not merged into one.
  EXPECT_EQ(JSONToCompactText(doc), R"({"z":"1","card":"5","card":"7","a":[]})");
}

TEST(JsonText, CompactKeepsUtf8AndEscapesControls) {
  const auto doc = Parsed(R"({"name":"JOSÉ \"J\"\n"})");
  // The É stays as raw UTF-8, while the quotes and the newline become \" and \n.
  EXPECT_EQ(JSONToCompactText(doc), "{\"name\":\"JOSÉ \\\"J\\\"\\n\"}");
}

TEST(JsonText, IndentedUsesFourBlanksAndCrLf) {
  const auto doc = Parsed(R"({"a":"1","b":{"c":"é"},"d":[{"e":"2"}],"f":[]})");
  const std::string expected =
      "{\r\n"
      "    \"a\": \"1\",\r\n"
      "    \"b\": {\r\n"
      "        \"c\": \"é\"\r\n"
      "    },\r\n"
      "    \"d\": [\r\n"
      "        {\r\n"
      "            \"e\": \"2\"\r\n"
      "        }\r\n"
      "    ],\r\n"
      "    \"f\": []\r\n"
      "}";
  EXPECT_EQ(JSONToIndentedText(doc), expected);
}

TEST(JsonText, IndentedEmptyObject) {
  const auto doc = Parsed("{}");
  // An object with no members prints as {} with no line break, just like the empty "f" array
  // above.
  EXPECT_EQ(JSONToIndentedText(doc), "{}");
}

struct QuotedCase {
  std::string text;
  std::string quoted;
};

TEST(JsonText, QuotedASCII) {
  const QuotedCase cases[] = {
      {"updateneeded", R"("updateneeded")"},
      {"", R"("")"},
      {"say \"hi\" \\ /", R"("say \"hi\" \\ /")"},
      {"a\nb\tc\x1f", R"("a\u000Ab\u0009c\u001F")"},
      {std::string("nul\0!", 5), R"("nul\u0000!")"},
      {"\x7f~", "\"\x7f~\""},
      {"José", R"("Jos\u00E9")"},
      {"€", R"("\u20AC")"},
      {"😀", R"("\uD83D\uDE00")"},  // beyond the BMP: a surrogate pair
      {"x\xff", R"("x\uFFFD")"},     // invalid UTF-8 is replaced
  };
  for (const auto& c : cases) EXPECT_EQ(JSONQuotedASCII(c.text), c.quoted) << c.text;
}

}  // namespace
