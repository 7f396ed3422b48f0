// Reading plan documents and command records: what is accepted, what each
// missing key becomes, and the exact message of every kind of refusal.
#include "store/json_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/json_writer.h"
#include "store/model.h"

namespace vantrel {
namespace {

using namespace std::string_literals;

using json::read_contents;

// One row of a refusal table: a JSON text that must not be read, and the error it must give. The
// message is compared whole, position included, so a change to the wording or to which character
// is pointed at breaks the rows that show it. Lines and columns count from 1.
struct Refusal {
  // Shown through SCOPED_TRACE when the row fails; it plays no part in the comparison.
  const char* name;
  std::string text;
  std::string message;
};

// A document holding one node with all required keys, then `extra` members.
std::string one_node(const std::string& extra) {
  // `extra` is pasted straight after `"roles":[]`, so it must be empty or start with a comma. The
  // fixed text before it is 50 characters long, which puts its first character at column 51. For
  // `,"id":2` the value 2 is then at column 57, the column the duplicate test expects. Changing
  // this prefix shifts the columns in the tables that use it.
  return R"({"nodes":[{"id":1,"order":0,"title":"t","roles":[])" + extra + "}]}";
}

// A document with one snapshot whose data object holds `data_members`.
std::string one_snapshot(const std::string& data_members) {
  // Unlike in `one_node`, the members follow an opening brace directly, so they must not start
  // with a comma. The first one begins at column 44. The 73 characters of members in the case
  // without `tiers` therefore put the closing brace of `data` at column 117.
  return R"({"snapshots":[{"id":1,"taken_at":0,"data":{)" + data_members + "}}]}";
}

// The message of a refused read, or a marker when the read was accepted.
template <class T>
std::string error_of(const Result<T>& read) {
  // The marker keeps `error()` from being called on a read that holds a value. A text accepted by
  // mistake then shows up as an ordinary string mismatch.
  return read.has_value() ? std::string("(accepted)") : read.error();
}

// Runs each row through `read_contents`, so it serves whole documents only; the readers for
// command records have a table of their own in the last test.
void expect_refusals(const std::vector<Refusal>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = read_contents(c.text);
    // An accepted text has no error to compare, so the assertion leaves this function, skips the
    // remaining rows and prints what was read. It does not end the calling test, which goes on
    // after the call. A wrong message, checked below, lets the loop continue.
    ASSERT_FALSE(read.has_value()) << json::write_compact(*read);
    EXPECT_EQ(read.error(), c.message);
  }
}

TEST(JsonReader, EmptyObjectIsTheDefaultDocument) {
  const auto read = read_contents("{}");
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(*read, Contents{});
  // The comparison with `Contents{}` would still hold if a default in the model changed. Spelling
  // out the values pins the defaults themselves: next id 0, snapshots on restore switched on,
  // schema version 1.
  EXPECT_EQ(read->next_id, 0);
  EXPECT_TRUE(read->auto_snapshot_on_restore);
  EXPECT_EQ(read->schema_version, 1u);
  EXPECT_EQ(read->print, PrintSettings{});
}

// A missing key has no position of its own, and it is only known to be missing once the object has
// ended. The error therefore points at the closing brace of the object that lacks it, not at the
// start of that object or at the end of the document.
TEST(JsonReader, MissingKeyNamesTheKeyAndWhereTheObjectEnds) {
  // The node's closing brace is at line 7, column 5.
  const std::string text =
      "{\n"
      "  \"nodes\": [\n"
      "    {\n"
      "      \"id\": 1,\n"
      "      \"order\": 0,\n"
      "      \"title\": \"Design\"\n"
      "    }\n"
      "  ]\n"
      "}";
  const auto read = read_contents(text);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error(), "missing field `roles` at line 7 column 5");
}

TEST(JsonReader, WrongTypeOnALaterLineGivesThatLineAndColumn) {
  const auto read = read_contents("{\n  \"next_id\": 2,\n  \"note\": 5\n}");
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error(), "invalid type: integer `5`, expected a string at line 3 column 11");
}

TEST(JsonReader, DuplicateKeysAreRefused) {
  expect_refusals({
      {"top level", R"({"note":"a","note":"b"})", "duplicate field `note` at line 1 column 20"},
      {"escaped spelling of the same key", R"({"note":"a","\u006eote":"b"})",
       "duplicate field `note` at line 1 column 25"},
      {"unknown key given twice", R"({"x":1,"\u0078":2})",
       "duplicate field `x` at line 1 column 17"},
      {"inside a node", one_node(R"(,"id":2)"), "duplicate field `id` at line 1 column 57"},
      {"inside print", R"({"print":{"rows":"all","rows":"leaves"}})",
       "duplicate field `rows` at line 1 column 31"},
  });
}

// Each position is the closing brace of the incomplete object. In the first row the node opens at
// column 11 and closes at column 44. Keys that have a default at the top level are still required
// inside a snapshot's `data`, so the two cannot share one set of rules for missing keys.
TEST(JsonReader, MissingRequiredKeysAreRefused) {
  expect_refusals({
      {"node without id", R"({"nodes":[{"order":0,"title":"t","roles":[]}]})",
       "missing field `id` at line 1 column 44"},
      {"node without order", R"({"nodes":[{"id":1,"title":"t","roles":[]}]})",
       "missing field `order` at line 1 column 41"},
      {"node without title", R"({"nodes":[{"id":1,"order":0,"roles":[]}]})",
       "missing field `title` at line 1 column 39"},
      {"milestone without date", R"({"milestones":[{"id":3,"title":"Beta"}]})",
       "missing field `date` at line 1 column 38"},
      {"person without blocks", R"({"people":[{"id":2,"name":"Ann","roles":[]}]})",
       "missing field `blocks` at line 1 column 43"},
      {"block without to",
       R"({"people":[{"id":2,"name":"Ann","roles":[],"blocks":[{"from":"x"}]}]})",
       "missing field `to` at line 1 column 65"},
      {"snapshot without data", R"({"snapshots":[{"id":1,"taken_at":0}]})",
       "missing field `data` at line 1 column 35"},
      {"snapshot without taken_at",
       R"({"snapshots":[{"id":1,"data":{"nodes":[],"milestones":[],"people":[],"tiers":[],"respect_weekends":false,"note":""}}]})",
       "missing field `taken_at` at line 1 column 116"},
      // The top level may miss tiers and respect_weekends; a snapshot's data may not.
      {"snapshot data without tiers",
       one_snapshot(R"("nodes":[],"milestones":[],"people":[],"respect_weekends":false,"note":"")"),
       "missing field `tiers` at line 1 column 117"},
      {"snapshot data without respect_weekends",
       one_snapshot(R"("nodes":[],"milestones":[],"people":[],"tiers":[],"note":"")"),
       "missing field `respect_weekends` at line 1 column 103"},
      {"snapshot data without note",
       one_snapshot(R"("nodes":[],"milestones":[],"people":[],"tiers":[],"respect_weekends":true)"),
       "missing field `note` at line 1 column 117"},
  });
}

// The message names the type found and the type expected, and the column is where the offending
// value starts. Integers are quoted in the message, while strings, booleans, lists and objects are
// named by type only. Nothing is converted: 1 is not a boolean, and neither `"true"` nor `"3"` is
// taken for the value it spells.
TEST(JsonReader, ValuesOfTheWrongTypeAreRefused) {
  expect_refusals({
      {"string field holds a number", R"({"note":5})",
       "invalid type: integer `5`, expected a string at line 1 column 9"},
      {"list holds an object", R"({"nodes":{}})",
       "invalid type: object, expected an array at line 1 column 10"},
      {"record holds a list", R"({"print":[]})",
       "invalid type: array, expected an object at line 1 column 10"},
      {"bool holds a number", R"({"respect_weekends":1})",
       "invalid type: integer `1`, expected a boolean at line 1 column 21"},
      {"bool holds a string", R"({"auto_snapshot_on_restore":"true"})",
       "invalid type: string, expected a boolean at line 1 column 29"},
      {"role that is not a string", R"({"nodes":[{"id":1,"order":0,"title":"t","roles":["a",1]}]})",
       "invalid type: integer `1`, expected a string at line 1 column 54"},
      {"node that is not an object", R"({"nodes":[1]})",
       "invalid type: integer `1`, expected an object at line 1 column 11"},
      {"id given as a string", R"({"milestones":[{"id":"3","title":"B","date":"d"}]})",
       "invalid type: string, expected i64 at line 1 column 22"},
      {"f64 holds a string", one_node(R"(,"guesstimate_days":"2")"),
       "invalid type: string, expected f64 at line 1 column 71"},
      {"optional string holds a bool", one_node(R"(,"placed_at":false)"),
       "invalid type: boolean, expected a string at line 1 column 64"},
      {"top level is a list", "[]", "invalid type: array, expected an object at line 1 column 1"},
      {"top level is a string", R"("plan")",
       "invalid type: string, expected an object at line 1 column 1"},
  });
}

// Two kinds of refusal are kept apart. A number written with a fraction or an exponent is a
// floating point value and so an `invalid type` for an integer field, even when it is whole, as
// with `1.0` and `1e2`. A plain integer outside the field's range is an `invalid value`; for u32
// that includes -1. The number is quoted as it was written. A floating point field has a range
// too, and `1e400` is beyond what a double can hold.
TEST(JsonReader, IntegersMustBeWholeAndInRange) {
  expect_refusals({
      {"i64 fraction", R"({"milestones":[{"id":1.5,"title":"B","date":"d"}]})",
       "invalid type: floating point `1.5`, expected i64 at line 1 column 22"},
      {"i64 whole number written with a fraction", R"({"next_id":1.0})",
       "invalid type: floating point `1.0`, expected i64 at line 1 column 12"},
      {"i64 with an exponent", R"({"next_id":1e2})",
       "invalid type: floating point `1e2`, expected i64 at line 1 column 12"},
      {"i64 above range", R"({"next_id":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 12"},
      {"i64 below range", R"({"next_id":-9223372036854775809})",
       "invalid value: integer `-9223372036854775809`, expected i64 at line 1 column 12"},
      {"i32 above range", R"({"nodes":[{"id":1,"order":2147483648,"title":"t","roles":[]}]})",
       "invalid value: integer `2147483648`, expected i32 at line 1 column 27"},
      {"i32 below range", R"({"nodes":[{"id":1,"order":-2147483649,"title":"t","roles":[]}]})",
       "invalid value: integer `-2147483649`, expected i32 at line 1 column 27"},
      {"i32 fraction", R"({"nodes":[{"id":1,"order":0.5,"title":"t","roles":[]}]})",
       "invalid type: floating point `0.5`, expected i32 at line 1 column 27"},
      {"negative schema_version", R"({"schema_version":-1})",
       "invalid value: integer `-1`, expected u32 at line 1 column 19"},
      {"u32 above range", R"({"schema_version":4294967296})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 19"},
      {"u32 fraction", R"({"schema_version":1.5})",
       "invalid type: floating point `1.5`, expected u32 at line 1 column 19"},
      {"optional i64 fraction", R"({"print":{"part":2.5}})",
       "invalid type: floating point `2.5`, expected i64 at line 1 column 18"},
      {"optional parent id fraction", one_node(R"(,"parent_id":1.5)"),
       "invalid type: floating point `1.5`, expected i64 at line 1 column 64"},
      {"f64 out of range", one_node(R"(,"guesstimate_days":1e400)"),
       "invalid value: number `1e400` is out of range, expected f64 at line 1 column 71"},
  });
}

// The counterpart of the range refusals above, which lie one step outside these limits:
// 9223372036854775807 is read here and 9223372036854775808 is refused there. Together they catch a
// bound that is off by one, as well as a reader that goes through a double and loses the last
// digits. The reader sets no further limit on ids, so a negative one is accepted.
TEST(JsonReader, IntegerLimitsAreAccepted) {
  const auto read = read_contents(
      R"({"next_id":9223372036854775807,"schema_version":4294967295,)"
      R"("nodes":[{"id":-9223372036854775808,"order":-2147483648,"title":"a","roles":[]},)"
      R"({"id":2,"order":2147483647,"title":"b","roles":[]}]})");
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(read->next_id, INT64_MAX);
  EXPECT_EQ(read->schema_version, UINT32_MAX);
  EXPECT_EQ(read->plan.nodes[0].id, INT64_MIN);
  EXPECT_EQ(read->plan.nodes[0].order, INT32_MIN);
  EXPECT_EQ(read->plan.nodes[1].order, INT32_MAX);
}

// Null is not the same as a missing key. A tier may leave out `name`, and print settings may leave
// out `ticks`, and both then take a default, yet writing null there is an error. The error stands
// at the null itself and names the type the field wanted.
TEST(JsonReader, NullOnlyInOptionalFields) {
  expect_refusals({
      {"title", R"({"nodes":[{"id":1,"order":0,"title":null,"roles":[]}]})",
       "invalid type: null, expected a string at line 1 column 37"},
      {"order", R"({"nodes":[{"id":1,"order":null,"title":"t","roles":[]}]})",
       "invalid type: null, expected i32 at line 1 column 27"},
      {"roles", R"({"nodes":[{"id":1,"order":0,"title":"t","roles":null}]})",
       "invalid type: null, expected an array at line 1 column 49"},
      {"plan note", R"({"note":null})", "invalid type: null, expected a string at line 1 column 9"},
      {"node list", R"({"nodes":null})",
       "invalid type: null, expected an array at line 1 column 10"},
      {"print record", R"({"print":null})",
       "invalid type: null, expected an object at line 1 column 10"},
      {"print option", R"({"print":{"ticks":null}})",
       "invalid type: null, expected a boolean at line 1 column 19"},
      {"tier name", R"({"tiers":[{"name":null}]})",
       "invalid type: null, expected a string at line 1 column 19"},
      {"list element", R"({"tiers":[null]})",
       "invalid type: null, expected an object at line 1 column 11"},
      {"top level", "null", "invalid type: null, expected an object at line 1 column 1"},
  });
}

// Covers the ends of the text and damage to its structure. Text left over is reported at its first
// character that is not white space: in `{} x` that is column 4. A text that stops too early is
// reported one past its last character, so the 12 characters of `{"note":"abc` give column 13. The
// row whose note is `}` shows that a brace inside a string does not end the document.
TEST(JsonReader, OnlyOneValueWithWhiteSpaceAround) {
  expect_refusals({
      {"a word after the document", "{} x", "trailing characters at line 1 column 4"},
      {"a second document", "{}{}", "trailing characters at line 1 column 3"},
      {"a comma on the next line", "{\"note\":\"}\"}\n,", "trailing characters at line 2 column 1"},
      {"a closing brace too many", R"({"next_id":1}})", "trailing characters at line 1 column 14"},
      {"empty text", "", "Empty: no JSON found at line 1 column 1"},
      {"only white space", "  \n ", "Empty: no JSON found at line 2 column 2"},
      {"document cut short", "{\"nodes\":[\n{\"id\":1,",
       "JSON document ended early in the middle of an object or array. at line 2 column 9"},
      {"string cut short", R"({"note":"abc)",
       "A string is opened, but never closed. at line 1 column 13"},
      {"missing comma", R"({"next_id":1 "note":""})",
       "The JSON document has an improper structure: missing or superfluous commas, braces, "
       "missing keys, etc. at line 1 column 14"},
      {"prose", "plan, please", "expected value at line 1 column 1"},
      {"a word that is no literal", "  not json", "expected value, found `not` at line 1 column 3"},
      {"a literal cut short", "nul", "expected value, found `nul` at line 1 column 1"},
      {"a list instead of a document", "[]",
       "invalid type: array, expected an object at line 1 column 1"},
      {"a number instead of a document", "\n12",
       "invalid type: number, expected an object at line 2 column 1"},
  });
  // Spaces, tabs, line feeds and carriage returns are allowed on both sides of the document.
  const auto padded = read_contents(" \n\t{\"note\":\"x\"}\r\n ");
  ASSERT_TRUE(padded.has_value()) << padded.error();
  EXPECT_EQ(padded->plan.note, "x");
}

TEST(JsonReader, TextMustBeValidUtf8) {
  expect_refusals({
      {"stray byte in a string", "{\"note\":\"ok \xff\"}",
       "The input is not valid UTF-8 at line 1 column 13"},
      {"overlong encoding in a key", "{\"\xc0\xafx\":1}",
       "The input is not valid UTF-8 at line 1 column 3"},
      {"encoded surrogate on line 2", "{\n\"note\":\"\xed\xa0\x80\"}",
       "The input is not valid UTF-8 at line 2 column 9"},
      {"raw control character in a string", "{\"note\":\"a\nb\"}",
       "Within strings, some characters must be escaped, we found unescaped characters at line 1 "
       "column 11"},
      {"lone surrogate escape", R"({"note":"\ud800"})",
       "Problem while parsing a string at line 1 column 17"},
  });
}

// Skipping an unknown key still means parsing its value, nested levels included, so a damaged
// document is not accepted just because the damage sits under a key nobody reads.
TEST(JsonReader, UnknownKeysAreSkippedButMustBeValidJson) {
  expect_refusals({
      {"misspelt literal", R"({"extra":[1,{"y":tru}]})",
       "invalid literal `tru` at line 1 column 18"},
      {"misspelt null", R"({"extra":{"a":nul}})", "invalid literal `nul` at line 1 column 15"},
      {"leading zero", R"({"extra":01})", "invalid number `01` at line 1 column 10"},
      {"lone minus", R"({"extra":[-]})", "invalid number `-` at line 1 column 11"},
      {"bad escape", R"({"extra":"\q"})", "Problem while parsing a string at line 1 column 14"},
      {"missing value in a list", R"({"extra":[1,,2]})",
       "The JSON document has an improper structure: missing or superfluous commas, braces, "
       "missing keys, etc. at line 1 column 13"},
  });
  // Whatever well-formed value an unknown key holds, it is skipped.
  const auto read =
      read_contents(R"({"extra":{"deep":[1,-2.5e-3,true,false,null,"s",{"x":{}}]},"huge":1e999,)"
                    R"("big":123456789012345678901234567890,"next_id":3})");
  ASSERT_TRUE(read.has_value()) << read.error();
  // Numbers under unknown keys are checked for form only, never for range: `1e999` and a 30-digit
  // integer pass here, while `1e400` in a known field is refused. Reading `next_id` after them
  // also shows that the reader picks up again at the right place.
  EXPECT_EQ(read->next_id, 3);
}

// A broken word or number is a syntax error and must not turn into a complaint about the type,
// such as `expected a boolean`. The optional field matters because `nul` starts like the null it
// would accept.
TEST(JsonReader, MisspeltLiteralsInKnownFieldsAreNamedAsSuch) {
  expect_refusals({
      {"bool", R"({"respect_weekends":tru})", "invalid literal `tru` at line 1 column 21"},
      {"optional", one_node(R"(,"note":nul)"), "invalid literal `nul` at line 1 column 59"},
      {"integer", R"({"next_id":-})", "invalid number `-` at line 1 column 12"},
  });
}

TEST(JsonReader, NodeWithoutOptionalKeys) {
  const auto read =
      read_contents(R"({"nodes":[{"id":7,"order":2,"title":"Plan","roles":["dev"]}]})");
  ASSERT_TRUE(read.has_value()) << read.error();
  ASSERT_EQ(read->plan.nodes.size(), 1u);
  // An optional key that is absent reads as `nullopt`. `id`, `order`, `title` and `roles` are the
  // keys a node cannot do without.
  EXPECT_EQ(read->plan.nodes[0],
            (Node{7, std::nullopt, 2, "Plan", {"dev"}, std::nullopt, std::nullopt, std::nullopt}));
}

// An explicit null gives the same `nullopt` as leaving the key out. The writer relies on this,
// since it writes null for `parent_id`, `guesstimate_days`, `note` and `placed_at` when they are
// empty.
TEST(JsonReader, OptionalFieldsTakeNullOrAValue) {
  const auto read = read_contents(
      one_node(R"(,"parent_id":4,"guesstimate_days":null,"note":"n","placed_at":"2026-01-05")"));
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(read->plan.nodes[0].parent_id, 4);
  EXPECT_EQ(read->plan.nodes[0].guesstimate_days, std::nullopt);
  EXPECT_EQ(read->plan.nodes[0].note, "n");
  EXPECT_EQ(read->plan.nodes[0].placed_at, "2026-01-05");
}

// The two ends come together or not at all, need a guesstimate, and must satisfy 0 <= low <=
// guesstimate <= high. A low end of 0 is the smallest allowed.
TEST(JsonReader, ARangeHasBothEndsAroundTheGuesstimate) {
  const auto read = read_contents(
      one_node(R"(,"guesstimate_days":3,"guesstimate_low_days":0,"guesstimate_high_days":3.5)"));
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(read->plan.nodes[0].guesstimate_low_days, 0.0);
  EXPECT_EQ(read->plan.nodes[0].guesstimate_high_days, 3.5);
  // The bounds are inclusive: 2, 2 and 2 make a valid range.
  const auto equal_ends = read_contents(one_node(
      R"(,"guesstimate_days":2,"guesstimate_low_days":2,"guesstimate_high_days":2,"note":null)"));
  ASSERT_TRUE(equal_ends.has_value()) << equal_ends.error();

  // These rules join several keys that may come in any order, so they are checked once the node is
  // complete and reported at its closing brace. For the low end alone, 46 characters are added
  // from column 51, which puts the brace at column 97. An end given as null counts as missing.
  // Numbers in these messages are printed as doubles, so 3 appears as `3.0` and -1 as `-1.0`.
  // Nodes inside a snapshot are held to the same rules.
  expect_refusals({
      {"low end alone", one_node(R"(,"guesstimate_days":3,"guesstimate_low_days":1)"),
       "invalid value: `guesstimate_low_days` without `guesstimate_high_days`, expected both or "
       "neither at line 1 column 97"},
      {"high end alone, the low one null",
       one_node(R"(,"guesstimate_days":3,"guesstimate_low_days":null,"guesstimate_high_days":4)"),
       "invalid value: `guesstimate_high_days` without `guesstimate_low_days`, expected both or "
       "neither at line 1 column 126"},
      {"no guesstimate", one_node(R"(,"guesstimate_low_days":1,"guesstimate_high_days":4)"),
       "invalid value: a range without `guesstimate_days`, expected a guesstimate inside it at "
       "line 1 column 102"},
      {"low end above the guesstimate",
       one_node(R"(,"guesstimate_days":3,"guesstimate_low_days":3.5,"guesstimate_high_days":4)"),
       "invalid value: number `3.5` in `guesstimate_low_days`, expected at most "
       "`guesstimate_days` (3.0) at line 1 column 125"},
      {"high end below the guesstimate",
       one_node(R"(,"guesstimate_days":3,"guesstimate_low_days":1,"guesstimate_high_days":2.5)"),
       "invalid value: number `2.5` in `guesstimate_high_days`, expected at least "
       "`guesstimate_days` (3.0) at line 1 column 125"},
      {"negative low end",
       one_node(R"(,"guesstimate_days":3,"guesstimate_low_days":-1,"guesstimate_high_days":4)"),
       "invalid value: number `-1.0` in `guesstimate_low_days`, expected a number not below 0 at "
       "line 1 column 124"},
      {"in a snapshot",
       one_snapshot(
           R"("nodes":[{"id":1,"order":0,"title":"t","roles":[],"guesstimate_high_days":1}],)"
           R"("milestones":[],"people":[],"tiers":[],"respect_weekends":false,"note":"")"),
       "invalid value: `guesstimate_high_days` without `guesstimate_low_days`, expected both or "
       "neither at line 1 column 119"},
  });
}

// The model has no place for unknown keys, so reading and saving a document loses them. The
// expected text also fixes how empty fields are written: the four optional ones shown become null,
// while the two range ends are left out altogether.
TEST(JsonReader, UnknownKeyInANodeIsDroppedOnTheNextWrite) {
  const auto read = read_contents(one_node(R"(,"colour":{"r":1,"g":[2]})"));
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(json::write_compact(read->plan.nodes[0]),
            R"({"id":1,"parent_id":null,"order":0,"title":"t","roles":[],)"
            R"("guesstimate_days":null,"note":null,"placed_at":null})");
}

// A floating point field accepts an integer, though an integer field does not accept `1.0`. The
// value is written back as `2.0`, so the spelling of a document can change on its first save while
// the value stays the same.
TEST(JsonReader, WholeNumberInAFloatingPointFieldReadsAsADouble) {
  const auto read = read_contents(one_node(R"(,"guesstimate_days":2)"));
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(read->plan.nodes[0].guesstimate_days, 2.0);
  EXPECT_NE(json::write_pretty(*read).find("\"guesstimate_days\": 2.0,"), std::string::npos);
}

// None of a tier's keys is required; the ones left out become empty strings.
TEST(JsonReader, TierWithOnlyAName) {
  const auto read = read_contents(R"({"tiers":[{"name":"Phase"}]})");
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(read->plan.tiers, (std::vector<Tier>{{"Phase", "", ""}}));
}

// Reading starts from the defaults of `PrintSettings` and replaces only the keys that are present,
// so a partial record does not blank the other options.
TEST(JsonReader, PrintWithOnlyRowsKeepsTheOtherDefaults) {
  const auto read = read_contents(R"({"print":{"rows":"leaves"}})");
  ASSERT_TRUE(read.has_value()) << read.error();
  PrintSettings expected;
  expected.rows = "leaves";
  EXPECT_EQ(read->print, expected);
}

// The reader checks the type of a print option, not whether the word is a known one. Code that
// uses these strings must therefore cope with values it does not recognise, the empty string among
// them. The second read shows that such a value also survives a save.
TEST(JsonReader, UnknownPrintValuesAreKeptAsRead) {
  const auto read = read_contents(R"({"print":{"layout":"zigzag","days":""}})");
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(read->print.layout, "zigzag");
  EXPECT_EQ(read->print.days, "");
  const auto again = read_contents(json::write_pretty(*read));
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_EQ(again->print.layout, "zigzag");
}

// The version is carried through and not judged here: 7 is neither refused nor reset to the
// default 1. The searched text ends with the closing brace, which also fixes `schema_version` as
// the last key written.
TEST(JsonReader, AnySchemaVersionIsKept) {
  const auto read = read_contents(R"({"schema_version":7})");
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(read->schema_version, 7u);
  EXPECT_NE(json::write_pretty(*read).find("\"schema_version\": 7\n}"), std::string::npos);
}

TEST(JsonReader, StringEscapesAreDecoded) {
  const auto read =
      read_contents(R"({"note":"\u0061\/\n\r\t\b\f\"\\\u00e9\ud83d\ude00 \u0000end"})");
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(read->plan.note, "a/\n\r\t\b\f\"\\\xc3\xa9\xf0\x9f\x98\x80 \0end"s);
}

// These readers take a single record or list as the whole text, without a document around it.
// Defaults, required keys, duplicate keys and trailing text are handled as in a document, and
// positions count from the start of the text passed in.
TEST(JsonReader, CommandRecordsFollowTheSameRules) {
  const auto print = json::read_print_settings(R"({"tier":"full","part":12})");
  ASSERT_TRUE(print.has_value()) << print.error();
  PrintSettings expected;
  expected.tier = "full";
  expected.part = 12;
  EXPECT_EQ(*print, expected);

  const auto tiers = json::read_tiers(R"([{"name":"Phase"},{"short":"T","note":"n"},{}])");
  ASSERT_TRUE(tiers.has_value()) << tiers.error();
  // An empty object is a valid tier with three empty strings, and the order of the list is kept.
  EXPECT_EQ(*tiers, (std::vector<Tier>{{"Phase", "", ""}, {"", "T", "n"}, {"", "", ""}}));

  const auto ranges = json::read_date_ranges(R"([{"from":"2026-01-01","to":"2026-01-02"}])");
  ASSERT_TRUE(ranges.has_value()) << ranges.error();
  EXPECT_EQ(*ranges, (std::vector<DateRange>{{"2026-01-01", "2026-01-02"}}));

  // The three readers return different result types, so a row cannot hold the result itself.
  // `error_of` turns each one into a string while the table is being built, which means the reads
  // have already run when the loop starts.
  struct Case {
    const char* name;
    std::string message;
    std::string expected;
  };
  const std::vector<Case> refusals = {
      {"print option of the wrong type", error_of(json::read_print_settings(R"({"roles":"yes"})")),
       "invalid type: string, expected a boolean at line 1 column 10"},
      {"print that is a list", error_of(json::read_print_settings("[]")),
       "invalid type: array, expected an object at line 1 column 1"},
      {"print followed by more", error_of(json::read_print_settings("{} 1")),
       "trailing characters at line 1 column 4"},
      {"tiers that are an object", error_of(json::read_tiers("{}")),
       "invalid type: object, expected an array at line 1 column 1"},
      {"tier given a key twice", error_of(json::read_tiers(R"([{"name":"a","name":"b"}])")),
       "duplicate field `name` at line 1 column 21"},
      {"tiers followed by more", error_of(json::read_tiers("[] x")),
       "trailing characters at line 1 column 4"},
      {"range without to", error_of(json::read_date_ranges("[\n {\"from\":\"a\"}\n]")),
       "missing field `to` at line 2 column 13"},
      {"range with a number", error_of(json::read_date_ranges(R"([{"from":1,"to":"b"}])")),
       "invalid type: integer `1`, expected a string at line 1 column 10"},
  };
  // Only strings are compared here, so a failing row does not stop the ones after it.
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.message, c.expected);
  }
}

}  // namespace
}  // namespace vantrel
