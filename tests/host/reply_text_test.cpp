#include "host/reply_text.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace vantrel::host {
namespace {

TEST(AsciiJson, WritesEveryCharacterOutsideAsciiAsAnEscape) {
  struct Case {
    const char* what;
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"ASCII as it is", R"({"title":"a \"b\" \\ c","n":[1,2.5,null]})",
       R"({"title":"a \"b\" \\ c","n":[1,2.5,null]})"},
      {"two bytes", "[\"Nov\xc3\xa1k\"]", R"(["Nov\u00e1k"])"},
      {"three bytes", "\"\xe2\x82\xac 5\"", R"("\u20ac 5")"},
      {"four bytes, a surrogate pair", "\"\xf0\x9f\x98\x80\"", R"("\ud83d\ude00")"},
      {"after eight ASCII bytes and at the end", "\"abcdefghij\xc3\xa9\"x\xc3\xa9",
       R"("abcdefghij\u00e9"x\u00e9)"},
      {"next to each other", "\"\xc3\xa1\xc3\xa9\"", R"("\u00e1\u00e9")"},
      {"a stray continuation byte", "\"a\x80z\"", R"("a\ufffdz")"},
      {"a sequence cut short", "\"\xe2\x82\"", R"("\ufffd\ufffd")"},
      {"an overlong form", "\"\xc0\xaf\"", R"("\ufffd\ufffd")"},
      {"a surrogate written in UTF-8", "\"\xed\xa0\x80\"", R"("\ufffd\ufffd\ufffd")"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ascii_json(c.in), c.out);
  }
}

TEST(HeldReplies, HandsEachTextOutOnceByItsToken) {
  HeldReplies held;
  const std::string first = held.hold("[1]");
  const std::string second = held.hold("[2]");
  EXPECT_EQ(first.size(), 32u);
  EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(first, second);

  EXPECT_EQ(held.take(second), "[2]");
  EXPECT_EQ(held.take(second), std::nullopt);
  EXPECT_EQ(held.take("not a token"), std::nullopt);
  EXPECT_EQ(held.take(""), std::nullopt);
  EXPECT_EQ(held.take(first), "[1]");
  EXPECT_EQ(held.size(), 0u);
}

TEST(HeldReplies, DropsTheOldestPastItsCapacityAndAllWhenCleared) {
  HeldReplies held(2);
  const std::string a = held.hold("a");
  const std::string b = held.hold("b");
  // With room for two, this third hold pushes out a, the oldest.
  const std::string c = held.hold("c");
  EXPECT_EQ(held.size(), 2u);
  EXPECT_EQ(held.take(a), std::nullopt);
  EXPECT_EQ(held.take(c), "c");
  held.hold("d");
  held.clear();
  EXPECT_EQ(held.size(), 0u);
  EXPECT_EQ(held.take(b), std::nullopt);
}

TEST(HeldReplies, TokensDoNotRepeat) {
  // Capacity 1 makes each hold drop the text before it, so a token must differ even from those no
  // longer held.
  HeldReplies held(1);
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) seen.insert(held.hold("x"));
  EXPECT_EQ(seen.size(), 1000u);
}

}  // namespace
}  // namespace vantrel::host
