/*
 * Checks how Args reads typed values out of the JSON argument text of a command, and the exact
 * wording of its refusals. A test builds Args from a command name and a text, then asks for keys
 * through the typed getters, which answer with a value or an error text. A fault in one value
 * names its key, while a text that cannot be read as a whole gives the same refusal for each key
 * tried.
 */
#include "commands/args.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace vantrel::commands {
namespace {

// Flattens a result to one string, so that values and refusals can share a column of expected
// text.
template <class T>
std::string outcome(const Result<T>& r) {
  if (!r) return "error: " + r.error();
  // An optional result needs two dereferences, one for the result and one for the optional. The
  // compile-time branch is required, since std::to_string has no overload for an optional.
  if constexpr (std::is_same_v<T, std::optional<std::int64_t>>) {
    return *r ? std::to_string(**r) : "none";
  } else {
    return std::to_string(*r);
  }
}

TEST(ArgsTest, IntegersAndIndexesKeepTheirRange) {
  struct Case {
    std::string value, integer, index;
  };
  const std::string bad = "error: invalid args `k` for command `c`: ";
  // 9223372036854775807 is the top of i64, so one more is accepted only as an index. Whole numbers
  // out of range are an invalid value, but 2.0 is an invalid type although it has no fraction.
  const std::vector<Case> cases = {
      {"0", "0", "0"},
      {"-0", "0", "0"},
      {"9223372036854775807", "9223372036854775807", "9223372036854775807"},
      {"-9223372036854775808", "-9223372036854775808",
       bad + "invalid value: integer `-9223372036854775808`, expected usize"},
      {"9223372036854775808", bad + "invalid value: integer `9223372036854775808`, expected i64",
       "9223372036854775808"},
      {"18446744073709551615", bad + "invalid value: integer `18446744073709551615`, expected i64",
       "18446744073709551615"},
      {"-1", "-1", bad + "invalid value: integer `-1`, expected usize"},
      {"2.0", bad + "invalid type: floating point `2.0`, expected i64",
       bad + "invalid type: floating point `2.0`, expected usize"},
      {"true", bad + "invalid type: boolean `true`, expected i64",
       bad + "invalid type: boolean `true`, expected usize"},
      {"null", bad + "invalid type: null, expected i64",
       bad + "invalid type: null, expected usize"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const std::string text = R"({"k":)" + c.value + "}";
    Args a("c", text);
    EXPECT_EQ(outcome(a.integer("k")), c.integer);
    EXPECT_EQ(outcome(a.index("k")), c.index);
  }
}

TEST(ArgsTest, OptionalKeysAbsentOrNullGiveNoValue) {
  // Key `i` is read below both as an integer and as a number, so a whole JSON number also serves
  // where a double is wanted.
  Args a("c", R"({"n":null,"s":null,"d":null,"i":-4})");
  EXPECT_EQ(outcome(a.optional_integer("n")), "none");
  EXPECT_EQ(outcome(a.optional_integer("absent")), "none");
  EXPECT_EQ(outcome(a.optional_integer("i")), "-4");
  EXPECT_EQ(a.optional_string("s").value(), std::nullopt);
  EXPECT_EQ(a.optional_number("d").value(), std::nullopt);
  EXPECT_EQ(a.optional_number("i").value(), -4.0);
  // Required keys are not satisfied by null.
  EXPECT_EQ(a.string("s").error(),
            "invalid args `s` for command `c`: invalid type: null, expected a string");
}

TEST(ArgsTest, KeysMatchAfterEscapesAndExactly) {
  Args a("c", R"({"\u006eote":"x\u00e9","Title":"t"})");
  EXPECT_EQ(a.string("note").value(), "x\u00e9");
  EXPECT_EQ(a.string("title").error(),
            "invalid args `title` for command `c`: command c missing required key title");
}

TEST(ArgsTest, RecordsAreReadByThePlanReader) {
  Args a("c", R"({"t":[{"name":"a","x":{"y":[1]}}],"p":{},"b":[{"from":"1","to":"2"}]})");
  auto tiers = a.tiers("t");
  ASSERT_TRUE(tiers.has_value()) << tiers.error();
  EXPECT_EQ(*tiers, (std::vector<Tier>{Tier{"a", "", ""}}));  // unknown keys skipped
  EXPECT_EQ(a.print_settings("p").value(), PrintSettings{});
  EXPECT_EQ(a.date_ranges("b").value(), (std::vector<DateRange>{DateRange{"1", "2"}}));

  // Positions count from the start of the key's own value, not of the whole text: in [1] the
  // number is at column 2.
  Args broken("c", R"({"t":[{"name":"a","name":"b"}],"b":[1]})");
  EXPECT_EQ(broken.tiers("t").error(),
            "invalid args `t` for command `c`: duplicate field `name` at line 1 column 21");
  EXPECT_EQ(broken.date_ranges("b").error(),
            "invalid args `b` for command `c`: invalid type: integer `1`, expected an object at "
            "line 1 column 2");
}

// A number past what a double holds is refused as a whole, at that number,
// not in the name of whichever key is read first.
TEST(ArgsTest, ANumberOutOfRangeIsRefusedAtThatNumber) {
  Args a("c", "{\"id\":1,\"note\":\"1e999 \\\" 2e999\",\n \"x\":[-1e999]}");
  const std::string refusal =
      "invalid args for command `c`: number `-1e999` is out of range at line 2 column 7";
  EXPECT_EQ(a.integer("id").error(), refusal);
  EXPECT_EQ(a.string("note").error(), refusal);
}

// Text that is not JSON at all is refused as a whole, at the fault, whichever
// key is asked for.
TEST(ArgsTest, TextThatIsNotJsonIsRefusedAsSuch) {
  struct Case {
    const char* text;
    const char* fault;
  };
  // Here a column often lies one past the end of the text: {"id":1,} has nine characters and is
  // refused at column 10. The invalid UTF-8 byte is reported at its own place, column 10 of its
  // text.
  const Case cases[] = {
      {R"({"guesstimateDays":NaN})",
       "The JSON document has an improper structure: missing or superfluous commas, braces, "
       "missing keys, etc. at line 1 column 24"},
      {R"({"title":"unterminated)", "A string is opened, but never closed. at line 1 column 23"},
      {"{\"note\":\"\xff\"}", "The input is not valid UTF-8 at line 1 column 10"},
      {"{\"id\":1,\n \"title\":tru}", "invalid literal `tru` at line 2 column 14"},
      {R"({"id":1} x)", "trailing characters at line 1 column 11"},
      {R"({"id":1,})",
       "The JSON document has an improper structure: missing or superfluous commas, braces, "
       "missing keys, etc. at line 1 column 10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Args a("update_node", c.text);
    const std::string expected =
        std::string("invalid args for command `update_node`: not valid JSON: ") + c.fault;
    EXPECT_EQ(a.integer("id").error(), expected);
    // An optional key gets the refusal too, even where the text lacks it; absence counts as no
    // value only in readable JSON.
    EXPECT_EQ(a.optional_number("guesstimateDays").error(), expected);
  }
}

}  // namespace
}  // namespace vantrel::commands
