// The strict JSON reader the writer comparison reads nmguard-check's output
// with: it must take every form the program writes and refuse what a JSON
// parser may refuse, or a broken output could pass the comparison.
#include "json_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace testjson {
namespace {

// Puts each kind of value and each escape into one document, then checks both what the accessors
// return and what they refuse to convert.
TEST(JsonReader, ReadsValuesStringsAndNumbers) {
  std::string error;
  const auto doc = parseJson(
      " {\"a\":[1,-2,0.05,1e3,true,false,null],\"s\":\"q\\\"b\\\\s\\/\\b\\f\\n\\r\\t\","
      "\"u\":\"\\u0001\\u00e9\\u20AC\\ud83d\\ude00\",\"raw\":\"\xC3\xA9\xF0\x9F\x98\x80\","
      "\"empty\":{},\"none\":[]}\n",
      error);
  ASSERT_TRUE(doc) << error;
  const JsonValue* a = doc->get("a");
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(a->items.size(), 7U);
  EXPECT_EQ(a->items[0].asUnsigned(), 1U);
  EXPECT_EQ(a->items[1].asSigned(), -2);
  // The same item is readable as signed but not as unsigned.
  EXPECT_EQ(a->items[1].asUnsigned(), std::nullopt);
  EXPECT_EQ(a->items[2].text, "0.05");
  EXPECT_EQ(a->items[2].asUnsigned(), std::nullopt);
  // Refused for its exponent, though 1e3 is a whole number.
  EXPECT_EQ(a->items[3].asSigned(), std::nullopt);
  EXPECT_TRUE(a->items[4].boolean);
  EXPECT_EQ(a->items[5].type, JsonValue::Type::Bool);
  EXPECT_FALSE(a->items[5].boolean);
  EXPECT_EQ(a->items[6].type, JsonValue::Type::Null);
  EXPECT_EQ(doc->get("s")->asString(), "q\"b\\s/\b\f\n\r\t");
  // The four escaped characters take one, two, three and four bytes in UTF-8, the last one from a
  // surrogate pair.
  EXPECT_EQ(doc->get("u")->asString(),
            "\x01\xC3\xA9\xE2\x82\xAC"
            "\xF0\x9F\x98\x80");
  // Here the bytes stand unescaped in the document and must come through unchanged.
  EXPECT_EQ(doc->get("raw")->asString(), "\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(doc->get("empty")->type, JsonValue::Type::Object);
  EXPECT_TRUE(doc->get("none")->items.empty());
  EXPECT_EQ(doc->get("missing"), nullptr);
  EXPECT_EQ(doc->get("s")->asUnsigned(), std::nullopt);
  EXPECT_EQ(JsonValue().asString(), std::nullopt);
  // Past 64 bits is no integer to take.
  ASSERT_TRUE(parseJson("[18446744073709551615,18446744073709551616]", error));
  EXPECT_EQ(parseJson("[18446744073709551615]", error)->items[0].asUnsigned(),
            18446744073709551615U);
  // One more than the largest 64-bit value: the document still parses, and only the conversion
  // gives nothing.
  EXPECT_EQ(parseJson("[18446744073709551616]", error)->items[0].asUnsigned(), std::nullopt);
}

TEST(JsonReader, RefusesWhatIsNotJson) {
  // The case with a NUL byte passes its length of 8, since a plain literal would end at that byte.
  // The 100 nested arrays are well formed and are refused for their depth alone.
  const std::string cases[] = {
      "",
      "   ",
      "{",
      "{\"a\":1,}",
      "[1,]",
      "[1 2]",
      "{\"a\" 1}",
      "{a:1}",
      "{\"a\":1}{}",
      "{\"a\":1} x",
      "{\"a\":1,\"a\":2}",
      "[01]",
      "[1.]",
      "[.5]",
      "[1e]",
      "[+1]",
      "[-]",
      "[NaN]",
      "[tru]",
      "[True]",
      "[nul]",
      "[\"a]",
      "[\"a\\x\"]",
      "[\"a\\u12\"]",
      "[\"a\\u12g4\"]",
      "[\"\\ud83d\"]",
      "[\"\\ud83dx\"]",
      "[\"\\ud83d\\u0041\"]",
      "[\"\\ude00\"]",
      "[\"tab\there\"]",
      std::string("[\"nul\0\"]", 8),
      "[\"\xFF\"]",
      "[\"\xC3\"]",
      "[\"\xC0\xAF\"]",
      "[\"\xED\xA0\x80\"]",
      "[\"\xF4\x90\x80\x80\"]",
      "\xEF\xBB\xBF[1]",
      "[1]\x0B",
      std::string(100, '[') + std::string(100, ']'),
  };
  for (const std::string& text : cases) {
    // Made anew for each case, so that a message from the case before cannot satisfy the second
    // check.
    std::string error;
    EXPECT_FALSE(parseJson(text, error)) << "accepted: " << text;
    EXPECT_FALSE(error.empty()) << text;
  }
}

}  // namespace
}  // namespace testjson
