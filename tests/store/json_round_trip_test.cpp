// Writing and reading back gives the same document, and writing it again
// gives the same bytes: for chosen doubles and for random documents.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "store/json_reader.h"
#include "store/json_writer.h"
#include "store/model.h"
#include "tests/support/seed.h"

namespace vantrel {
namespace {

// A document whose only number of interest is one node's guesstimate.
Contents with_guesstimate(double days) {
  Contents c;
  // The eight positional values end with the guesstimate, the note and the placement date. A range
  // is not given here, so the node's JSON holds the tested double in one place.
  c.plan.nodes.push_back(Node{1, std::nullopt, 0, "t", {}, days, std::nullopt, std::nullopt});
  return c;
}

// Starts from an empty string because append_double adds to whatever text is already there; the
// result is then the number's text and nothing else.
std::string double_text(double value) {
  std::string out;
  json::append_double(out, value);
  return out;
}

// Two checks per value: the exact text where one is given, then a trip through a whole document in
// both the pretty and the compact form.
TEST(JsonRoundTrip, DoublesAreWrittenShortestAndReadBackBitEqual) {
  struct Case {
    double value;
    const char* text;  // nullptr: any shortest form (exponent or not) will do
  };
  // The rows with a text fix the plain notation: whole numbers keep a trailing ".0" and no
  // exponent, as in 2000000.0, even for 9007199254740992.0. From 1e16 upwards and for the tiny
  // values the notation is left open and just the value has to come back.
  const std::vector<Case> cases = {
      {0.1, "0.1"},
      {0.30000000000000004, "0.30000000000000004"},
      {123456.789, "123456.789"},
      {3.0, "3.0"},
      {-0.0, "-0.0"},
      {0.0, "0.0"},
      {0.5, "0.5"},
      {-42.0, "-42.0"},
      {100000.0, "100000.0"},
      {2000000.0, "2000000.0"},
      {1e15, "1000000000000000.0"},
      {9007199254740992.0, "9007199254740992.0"},
      {123456789.125, "123456789.125"},
      {1e-7, nullptr},
      {2.5e-5, nullptr},
      {1e16, nullptr},
      {1e21, nullptr},
      {1.5e300, nullptr},
      {std::numeric_limits<double>::max(), nullptr},
      {std::numeric_limits<double>::min(), nullptr},
      {std::numeric_limits<double>::denorm_min(), nullptr},
      {-std::numeric_limits<double>::denorm_min(), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(double_text(c.value));
    // A nullptr row skips the comparison of texts but still goes through the round trip below.
    if (c.text) {
      EXPECT_EQ(double_text(c.value), c.text);
    }
    for (const std::string& text : {json::write_pretty(with_guesstimate(c.value)),
                                    json::write_compact(with_guesstimate(c.value))}) {
      const auto read = json::read_contents(text);
      // ASSERT ends the test here, so a failed read is not dereferenced in the lines that follow.
      ASSERT_TRUE(read.has_value()) << read.error();
      ASSERT_TRUE(read->plan.nodes[0].guesstimate_days.has_value());
      // Bits are compared because == takes 0.0 and -0.0 as equal, and a lost minus sign would go
      // unnoticed.
      EXPECT_EQ(std::bit_cast<std::uint64_t>(*read->plan.nodes[0].guesstimate_days),
                std::bit_cast<std::uint64_t>(c.value));
    }
  }
}

// Random records with the awkward values: controls, quotes, non-ASCII text,
// extreme integers, doubles of every size, absent and present optionals.
class DocumentGenerator {
 public:
  // The seed fixes the whole sequence of draws, so a failing run can be repeated from the seed
  // shown in its trace.
  explicit DocumentGenerator(std::uint64_t seed) : rng_(seed) {}

  Contents document() {
    Contents c;
    c.next_id = any<std::int64_t>();
    // The plan comes from the same generator as the snapshots' data and is moved over field by
    // field. A field added to PlanData needs a line here too, or the plan itself would be tested
    // with its default alone.
    PlanData plan = plan_data();
    c.plan.nodes = std::move(plan.nodes);
    c.plan.milestones = std::move(plan.milestones);
    c.plan.people = std::move(plan.people);
    c.plan.tiers = std::move(plan.tiers);
    c.plan.respect_weekends = plan.respect_weekends;
    c.plan.note = std::move(plan.note);
    for (int i = below(4); i > 0; --i) {
      // Braces evaluate their values from left to right, which keeps the order of draws, and so
      // the document for a seed, the same. Call parentheses would not promise that.
      c.snapshots.push_back(
          Snapshot{any<std::int64_t>(), any<std::int64_t>(), maybe_text(), plan_data()});
    }
    c.auto_snapshot_on_restore = coin();
    c.print = print_settings();
    // Any 32-bit version number may turn up, so the reader has to keep one it does not know
    // instead of refusing or replacing it.
    c.schema_version = any<std::uint32_t>();
    return c;
  }

  PrintSettings print_settings() {
    static const std::vector<std::string> kValues = {"all",  "leaves", "indent",
                                                     "flat", "code",   "off"};
    PrintSettings p;
    for (std::string* option : {&p.rows, &p.layout, &p.density, &p.tier, &p.days}) {
      // Half of the time the option keeps its default, a quarter of the time it takes a listed
      // word and a quarter of the time random text. The words are not matched to their option, so
      // the reader must take any string.
      if (coin()) *option = coin() ? kValues[below(static_cast<int>(kValues.size()))] : text();
    }
    for (bool* flag :
         {&p.page_per_phase, &p.roles, &p.dates, &p.notes, &p.ticks, &p.milestones, &p.plan_note}) {
      *flag = coin();
    }
    p.part = maybe_int();
    p.stage = maybe_int();
    p.who = maybe_text();
    return p;
  }

  // Public because the test also draws lists of tiers on their own, for read_tiers. Gives 0 to 3
  // entries.
  std::vector<Tier> tiers() {
    std::vector<Tier> out;
    for (int i = below(4); i > 0; --i) out.push_back(Tier{text(), text(), text()});
    return out;
  }

  // Gives 0 to 2 ranges whose ends are random text and not dates, so reading must not check or
  // change their form.
  std::vector<DateRange> ranges() {
    std::vector<DateRange> out;
    for (int i = below(3); i > 0; --i) out.push_back(DateRange{text(), text()});
    return out;
  }

 private:
  // Ids and parents are drawn independently: a parent need not exist and an id may repeat. The
  // round trip therefore also shows that the reader does not repair or refuse such links.
  PlanData plan_data() {
    PlanData d;
    for (int i = below(8); i > 0; --i) {
      d.nodes.push_back(Node{any<std::int64_t>(), maybe_int(), any<std::int32_t>(), text(), texts(),
                             maybe_double(), maybe_text(), maybe_text()});
      // Sometimes a range around a guesstimate that can have one.
      Node& n = d.nodes.back();
      // Keeps low <= guesstimate <= high with low not negative: 3.0 gets the range 1.5 to 3.0. For
      // 5e-324 the half rounds to 0.0, which still fits.
      if (n.guesstimate_days && *n.guesstimate_days >= 0 && coin()) {
        n.guesstimate_low_days = *n.guesstimate_days / 2;
        n.guesstimate_high_days = *n.guesstimate_days;
      }
    }
    for (int i = below(3); i > 0; --i)
      d.milestones.push_back(Milestone{any<std::int64_t>(), text(), text()});
    for (int i = below(3); i > 0; --i) {
      d.people.push_back(Person{any<std::int64_t>(), text(), texts(), ranges()});
    }
    d.tiers = tiers();
    d.respect_weekends = coin();
    d.note = text();
    return d;
  }

  std::string text() {
    // Each piece is complete UTF-8, so no mixture of them makes a broken sequence. Several look
    // like JSON syntax or like the start of an escape, to catch text that is copied out unescaped
    // or read as structure.
    static const std::vector<std::string> kPieces = {
        "a",        "Z",   "7",    " ",      "\"",   "\\",   "/",
        "\n",       "\r",  "\t",   "\b",     "\f",   "\x7f", "é",
        "–",        "中",  "😀",    "\u2028", "}",    "[",    ",",
        ":",        "\\u", "null", "true",   "-0.5", "{\"",  "\xc3\xa9\xcc\x81",
        "plan.json"};
    std::string out;
    for (int i = below(10); i > 0; --i) {
      // About one piece in six is a single control character below U+0020, a range that JSON does
      // not allow unescaped inside a string.
      if (below(6) == 0) {
        out += static_cast<char>(below(0x20));  // any control character, NUL included
      } else {
        out += kPieces[below(static_cast<int>(kPieces.size()))];
      }
    }
    return out;
  }

  std::vector<std::string> texts() {
    std::vector<std::string> out;
    for (int i = below(4); i > 0; --i) out.push_back(text());
    return out;
  }

  std::optional<std::string> maybe_text() {
    if (coin()) return std::nullopt;
    return text();
  }

  std::optional<std::int64_t> maybe_int() {
    if (coin()) return std::nullopt;
    return any<std::int64_t>();
  }

  std::optional<double> maybe_double() {
    if (coin()) return std::nullopt;
    // Cases 0 to 2 get a fifth of the draws each; 3 and 4 both fall to the default, which gets the
    // other two fifths.
    switch (below(5)) {
      case 0: return static_cast<double>(below(2001) - 1000);      // whole days
      case 1: return static_cast<double>(below(4001) - 2000) / 8;  // common fractions
      case 2: {
        // Both zeros, the smallest subnormal, the largest finite value and sizes on either side of
        // a likely change to exponent notation.
        static const double kEdges[] = {0.0,
                                        -0.0,
                                        0.1,
                                        1e-7,
                                        1e15,
                                        1e16,
                                        1e300,
                                        5e-324,
                                        1e-300,
                                        -1e22,
                                        std::numeric_limits<double>::max()};
        return kEdges[below(static_cast<int>(std::size(kEdges)))];
      }
      default: {
        for (;;) {  // any finite bit pattern
          // Patterns for NaN and infinity are drawn again, since the writer turns them into null
          // and they could not come back. They are 1 in 2048 of the patterns, so the loop soon
          // ends.
          const double d = std::bit_cast<double>(static_cast<std::uint64_t>(rng_()));
          if (std::isfinite(d)) return d;
        }
      }
    }
  }

  // Any value of the type, with extra weight on small values and the limits.
  template <class I>
  I any() {
    // A quarter of the draws are 0 to 99, a quarter one of the two limits, and half come from the
    // engine's 64 bits, cut down to the low bits for a narrower type.
    switch (below(4)) {
      case 0: return static_cast<I>(below(100));
      case 1: return coin() ? std::numeric_limits<I>::min() : std::numeric_limits<I>::max();
      default: return static_cast<I>(rng_());
    }
  }

  bool coin() { return below(2) == 0; }
  // The distribution includes both ends, hence n - 1: below(4) gives 0 to 3. n must be at least 1.
  int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

  // The generator's one piece of state. Each draw advances it, so adding or moving a draw changes
  // what a given seed produces from there on.
  std::mt19937_64 rng_;
};

// The file text put together as the file store writes it: the snapshots'
// texts written apart and joined with the rest.
std::string pretty_from_pieces(const Contents& c) {
  std::vector<std::string> texts;
  for (const Snapshot& s : c.snapshots) texts.push_back(json::write_pretty_snapshot(s));
  // The views point into `texts`, which must be complete by now and stay unchanged until the
  // pieces are joined.
  const std::vector<std::string_view> views(texts.begin(), texts.end());
  // Handed to the writer as storage and kept outside the loop, so that it outlives the pieces that
  // may point into it.
  std::string around;
  std::string out;
  for (std::string_view piece : json::write_pretty_pieces(c, views, around)) out += piece;
  return out;
}

TEST(JsonRoundTrip, RandomDocumentsSurviveWritingAndReading) {
  const std::uint64_t seed = testing::test_seed();
  SCOPED_TRACE(testing::seed_note(seed));
  DocumentGenerator gen(seed);
  // EXPECT failures do not leave the loop, so HasFailure ends it after the first bad round and the
  // output stays with one document.
  for (int round = 0; round < 400 && !HasFailure(); ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const Contents doc = gen.document();

    const std::string pretty = json::write_pretty(doc);
    EXPECT_EQ(pretty_from_pieces(doc), pretty);
    const auto from_pretty = json::read_contents(pretty);
    ASSERT_TRUE(from_pretty.has_value()) << from_pretty.error() << "\n" << pretty;
    EXPECT_EQ(*from_pretty, doc);
    // Comparing texts is stricter than comparing documents: 0.0 and -0.0 are equal as numbers but
    // are written differently.
    EXPECT_EQ(json::write_pretty(*from_pretty), pretty);

    const std::string compact = json::write_compact(doc);
    const auto from_compact = json::read_contents(compact);
    ASSERT_TRUE(from_compact.has_value()) << from_compact.error() << "\n" << compact;
    EXPECT_EQ(*from_compact, doc);
    EXPECT_EQ(json::write_compact(*from_compact), compact);

    // The records that commands read from their arguments.
    const auto print = json::read_print_settings(json::write_compact(doc.print));
    ASSERT_TRUE(print.has_value()) << print.error();
    EXPECT_EQ(*print, doc.print);

    // Drawn from the same generator after the document, so these lists depend on the seed and the
    // round as well.
    const auto tiers = gen.tiers();
    const auto read_tiers = json::read_tiers(json::write_compact(tiers));
    ASSERT_TRUE(read_tiers.has_value()) << read_tiers.error();
    EXPECT_EQ(*read_tiers, tiers);

    const auto ranges = gen.ranges();
    // The array is put together by hand from single compact ranges. The text is longer than "["
    // once a range has been added, so the comma goes before the second and later ones; no ranges
    // give "[]".
    std::string ranges_text = "[";
    for (const auto& r : ranges)
      ranges_text += (ranges_text.size() > 1 ? "," : "") + json::write_compact(r);
    ranges_text += "]";
    const auto read_ranges = json::read_date_ranges(ranges_text);
    ASSERT_TRUE(read_ranges.has_value()) << read_ranges.error();
    EXPECT_EQ(*read_ranges, ranges);
  }
}

}  // namespace
}  // namespace vantrel
