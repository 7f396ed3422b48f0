// The exact text of the plan file and of command replies.
#include "store/json_writer.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "store/json_reader.h"
#include "store/model.h"

namespace vantrel {
namespace {

using std::nullopt;

// Every field of every record, with values other than the defaults, and
// strings that need every kind of escape.
Contents full_document() {
  Contents c;
  // Above the ids used below, which run from 1 to 7.
  c.next_id = 9;
  c.plan.nodes = {
      Node{1, nullopt, 0, "Launch \"Q3\"", {"dev", "qa"}, 2.5, "Line one\nline two", "2026-03-02"},
      Node{2, 1, 1, "Überprüfung – café", {}, 3.0, nullopt, nullopt},
  };
  c.plan.milestones = {Milestone{3, "Beta/RC", "2026-04-01"}};
  c.plan.people = {
      Person{4, "Zoë", {"dev"}, {DateRange{"2026-03-10", "2026-03-12"}}},
      Person{5, "Ann", {}, {}},
  };
  // The first snapshot's time does not fit in 32 bits, and its strings hold the tab, backslash,
  // short escapes and two control characters that have no short form. The second is as empty as a
  // snapshot can be, to show the empty lists and the null label.
  c.snapshots = {
      Snapshot{6, 1767225600000, "before\trestore",
               PlanData{{Node{1, nullopt, 0, "A\\B", {"x"}, nullopt, "\r\b\f", nullopt}},
                        {},
                        {},
                        {Tier{"Phase", "P", ""}},
                        true,
                        "\x01\x1f"}},
      Snapshot{7, 0, nullopt, PlanData{}},
  };
  // One tier with all its texts and one with two empty ones: an empty string is written as "" and
  // not as null.
  c.plan.tiers = {Tier{"Phase", "P", "Top level"}, Tier{"Task", "", ""}};
  c.plan.respect_weekends = true;
  c.plan.note = "# Plan\n\nSee /docs";
  c.auto_snapshot_on_restore = false;
  // The values go by position: five options, seven flags, then part, stage and who. Each flag is
  // the opposite of its default, so one that is dropped in writing or reading shows up as a
  // difference.
  c.print = PrintSettings{"leaves", "flat", "tight", "full", "none", true, false,  false,
                          false,    true,   false,   false,  1,      -3,   "r:dev"};
  c.schema_version = 1;
  return c;
}

// The reference for the file format: two spaces per level, a fixed order of keys, empty lists as
// [] on one line and no line break at the end. In a raw string a \n stands as two characters, just
// as in the file. The nodes have no range, so no range keys appear. An edit here means that the
// files on disk change too.
constexpr const char* kFullDocumentText = R"json({
  "next_id": 9,
  "nodes": [
    {
      "id": 1,
      "parent_id": null,
      "order": 0,
      "title": "Launch \"Q3\"",
      "roles": [
        "dev",
        "qa"
      ],
      "guesstimate_days": 2.5,
      "note": "Line one\nline two",
      "placed_at": "2026-03-02"
    },
    {
      "id": 2,
      "parent_id": 1,
      "order": 1,
      "title": "Überprüfung – café",
      "roles": [],
      "guesstimate_days": 3.0,
      "note": null,
      "placed_at": null
    }
  ],
  "milestones": [
    {
      "id": 3,
      "title": "Beta/RC",
      "date": "2026-04-01"
    }
  ],
  "people": [
    {
      "id": 4,
      "name": "Zoë",
      "roles": [
        "dev"
      ],
      "blocks": [
        {
          "from": "2026-03-10",
          "to": "2026-03-12"
        }
      ]
    },
    {
      "id": 5,
      "name": "Ann",
      "roles": [],
      "blocks": []
    }
  ],
  "snapshots": [
    {
      "id": 6,
      "taken_at": 1767225600000,
      "label": "before\trestore",
      "data": {
        "nodes": [
          {
            "id": 1,
            "parent_id": null,
            "order": 0,
            "title": "A\\B",
            "roles": [
              "x"
            ],
            "guesstimate_days": null,
            "note": "\r\b\f",
            "placed_at": null
          }
        ],
        "milestones": [],
        "people": [],
        "tiers": [
          {
            "name": "Phase",
            "short": "P",
            "note": ""
          }
        ],
        "respect_weekends": true,
        "note": "\u0001\u001f"
      }
    },
    {
      "id": 7,
      "taken_at": 0,
      "label": null,
      "data": {
        "nodes": [],
        "milestones": [],
        "people": [],
        "tiers": [],
        "respect_weekends": false,
        "note": ""
      }
    }
  ],
  "tiers": [
    {
      "name": "Phase",
      "short": "P",
      "note": "Top level"
    },
    {
      "name": "Task",
      "short": "",
      "note": ""
    }
  ],
  "respect_weekends": true,
  "note": "# Plan\n\nSee /docs",
  "auto_snapshot_on_restore": false,
  "print": {
    "rows": "leaves",
    "layout": "flat",
    "density": "tight",
    "tier": "full",
    "days": "none",
    "page_per_phase": true,
    "roles": false,
    "dates": false,
    "notes": false,
    "ticks": true,
    "milestones": false,
    "plan_note": false,
    "part": 1,
    "stage": -3,
    "who": "r:dev"
  },
  "schema_version": 1
})json";

// What a default Contents looks like on disk. Not every default is zero or false:
// auto_snapshot_on_restore, five of the print flags and schema_version start out set, so a reader
// that filled gaps with zeros would not match.
constexpr const char* kDefaultDocumentText = R"json({
  "next_id": 0,
  "nodes": [],
  "milestones": [],
  "people": [],
  "snapshots": [],
  "tiers": [],
  "respect_weekends": false,
  "note": "",
  "auto_snapshot_on_restore": true,
  "print": {
    "rows": "all",
    "layout": "indent",
    "density": "normal",
    "tier": "code",
    "days": "rollup",
    "page_per_phase": false,
    "roles": true,
    "dates": true,
    "notes": true,
    "ticks": false,
    "milestones": true,
    "plan_note": true,
    "part": null,
    "stage": null,
    "who": null
  },
  "schema_version": 1
})json";

TEST(JsonWriter, PrettyFormOfAFullDocument) {
  EXPECT_EQ(json::write_pretty(full_document()), kFullDocumentText);
  // Reads the literal and not the writer's output, so reader and writer are held to the same fixed
  // text separately and cannot agree on a shared mistake.
  const auto read = json::read_contents(kFullDocumentText);
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(*read, full_document());
}

// The file text put together from pieces, the snapshots' texts written apart;
// also checks that each snapshot's piece is the text it was given.
std::string joined_pieces(const Contents& c) {
  std::vector<std::string> texts;
  for (const Snapshot& s : c.snapshots) texts.push_back(json::write_pretty_snapshot(s));
  // Made after the last text has been added, because a growing vector may move its strings and
  // leave the views pointing at freed memory.
  const std::vector<std::string_view> views(texts.begin(), texts.end());
  // Declared before the pieces and kept to the end of the function, as the pieces may point into
  // it.
  std::string around;
  const auto pieces = json::write_pretty_pieces(c, views, around);
  // Snapshots sit at the odd places with the surrounding text between and around them: two
  // snapshots make five pieces, and none makes a single piece.
  EXPECT_EQ(pieces.size(), 2 * texts.size() + 1);
  std::string out;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    // Piece 1 is snapshot 0 and piece 3 is snapshot 1, hence i / 2. The bound is needed because
    // the size check above does not stop the function: ASSERT works only in functions that return
    // void.
    if (i % 2 == 1 && i / 2 < texts.size()) {
      // Compares addresses, not characters: the piece has to be the very text that was passed in,
      // not a copy of it.
      EXPECT_EQ(pieces[i].data(), texts[i / 2].data()) << "piece " << i;
    }
    out += pieces[i];
  }
  return out;
}

// Builds the file text in two ways and compares them, for none, one, two and three snapshots,
// since the commas and the brackets of the list depend on that number.
TEST(JsonWriter, PiecesWithTheSnapshotsWrittenApartMakeThePrettyText) {
  const Contents full = full_document();
  Contents no_snapshots = full;
  no_snapshots.snapshots.clear();
  Contents one_snapshot = full;
  one_snapshot.snapshots.resize(1);
  Contents three_snapshots = full;
  // Repeats the first snapshot, id included; the writer does not look for duplicates.
  three_snapshots.snapshots.push_back(full.snapshots.front());
  for (const Contents& c : {full, no_snapshots, one_snapshot, three_snapshots, Contents{}}) {
    EXPECT_EQ(joined_pieces(c), json::write_pretty(c));
  }
  // Ties the pieces to the fixed text as well, so that the comparison above does not rest on
  // write_pretty alone.
  EXPECT_EQ(joined_pieces(full), kFullDocumentText);

  // A snapshot's own text is the one inside the file, indented for its depth.
  const std::string second = json::write_pretty_snapshot(full.snapshots[1]);
  // The first line has no indentation, because that belongs to the surrounding piece; the lines
  // after it already carry the depth they have in the file.
  EXPECT_EQ(second, R"json({
      "id": 7,
      "taken_at": 0,
      "label": null,
      "data": {
        "nodes": [],
        "milestones": [],
        "people": [],
        "tiers": [],
        "respect_weekends": false,
        "note": ""
      }
    })json");
  // Looks for the text where it belongs in the file: after the comma of the first snapshot and
  // before the closing bracket of the list.
  EXPECT_NE(std::string_view(kFullDocumentText).find(",\n    " + second + "\n  ],"),
            std::string_view::npos);
}

// Shows that no key is required at the top level: the reader fills in the defaults and the writer
// then puts down every key.
TEST(JsonWriter, EmptyObjectIsWrittenBackWithAllElevenKeys) {
  const auto read = json::read_contents("{}");
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(json::write_pretty(*read), kDefaultDocumentText);
}

// Without any white space, but with the same key order and the same nulls as the pretty form.
// Single records, lists and the whole document go through the same function name.
TEST(JsonWriter, CompactFormOfRecords) {
  const Contents c = full_document();
  EXPECT_EQ(json::write_compact(c.plan.nodes[0]),
            R"({"id":1,"parent_id":null,"order":0,"title":"Launch \"Q3\"","roles":["dev","qa"],)"
            R"("guesstimate_days":2.5,"note":"Line one\nline two","placed_at":"2026-03-02"})");
  EXPECT_EQ(json::write_compact(c.plan.people),
            R"([{"id":4,"name":"Zoë","roles":["dev"],"blocks":[{"from":"2026-03-10",)"
            R"("to":"2026-03-12"}]},{"id":5,"name":"Ann","roles":[],"blocks":[]}])");
  EXPECT_EQ(json::write_compact(c.snapshots[1]),
            R"({"id":7,"taken_at":0,"label":null,"data":{"nodes":[],"milestones":[],)"
            R"("people":[],"tiers":[],"respect_weekends":false,"note":""}})");
  EXPECT_EQ(
      json::write_compact(c.plan.tiers),
      R"([{"name":"Phase","short":"P","note":"Top level"},{"name":"Task","short":"","note":""}])");
  EXPECT_EQ(json::write_compact(PrintSettings{}),
            R"({"rows":"all","layout":"indent","density":"normal","tier":"code","days":"rollup",)"
            R"("page_per_phase":false,"roles":true,"dates":true,"notes":true,"ticks":false,)"
            R"("milestones":true,"plan_note":true,"part":null,"stage":null,"who":null})");
  EXPECT_EQ(json::write_compact(c.plan.milestones),
            R"([{"id":3,"title":"Beta/RC","date":"2026-04-01"}])");
  // An empty list still needs its brackets, so that the reply stays valid JSON.
  EXPECT_EQ(json::write_compact(std::vector<Node>{}), "[]");
  // The ends of a range are plain strings to the writer; they are not checked to be dates.
  EXPECT_EQ(json::write_compact(DateRange{"a", "b"}), R"({"from":"a","to":"b"})");

  // read_contents takes the compact form too, so the layout of the text carries no meaning.
  const auto read = json::read_contents(json::write_compact(c));
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(*read, c);
}

TEST(JsonWriter, OnlyQuoteBackslashAndControlCharactersAreEscaped) {
  struct Case {
    std::string text;
    std::string json;
  };
  const std::vector<Case> cases = {
      {"plain", R"("plain")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"C:\\dir", R"("C:\\dir")"},
      {"a\nb\rc\td\be\ff", R"("a\nb\rc\td\be\ff")"},
      {std::string("\0", 1), R"("\u0000")"},
      {"\x01\x0b\x1b\x1f", R"("\u0001\u000b\u001b\u001f")"},
      {" \x7f", "\" \x7f\""},                 // DEL is not below U+0020
      {"a/b</script>", R"("a/b</script>")"},  // the solidus as itself
      {"ÄΩж中😀", R"("ÄΩж中😀")"},
      {"\xe2\x80\xa8", "\"\xe2\x80\xa8\""},  // U+2028 as itself
      {"", R"("")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    // The surrounding quotes are part of what write_string returns, so even the empty text gives
    // two characters.
    EXPECT_EQ(json::write_string(c.text), c.json);
  }
}

TEST(JsonWriter, AbsentOptionalsAreWrittenAsNull) {
  // Unset fields keep their key with a null value. The two range keys are the exception: they are
  // left out altogether, as this text shows.
  EXPECT_EQ(json::write_compact(Node{}),
            R"({"id":0,"parent_id":null,"order":0,"title":"","roles":[],)"
            R"("guesstimate_days":null,"note":null,"placed_at":null})");
}

// A range is written right after the guesstimate, and only when the node has
// one; in a snapshot as well as in the plan.
TEST(JsonWriter, ARangeIsWrittenAfterTheGuesstimateOnlyWhenSet) {
  // The eight positional values do not reach the range, so its two ends are set by name
  // afterwards.
  Node ranged{1, nullopt, 0, "t", {}, 3.0, nullopt, nullopt};
  ranged.guesstimate_low_days = 2.0;
  ranged.guesstimate_high_days = 5.5;
  EXPECT_EQ(json::write_compact(ranged),
            R"({"id":1,"parent_id":null,"order":0,"title":"t","roles":[],"guesstimate_days":3.0,)"
            R"("guesstimate_low_days":2.0,"guesstimate_high_days":5.5,"note":null,)"
            R"("placed_at":null})");

  Contents c = full_document();
  // The node's guesstimate is 3.0, so this range starts at the guesstimate itself; equal ends are
  // written like any others.
  c.plan.nodes[1].guesstimate_low_days = 3.0;
  c.plan.nodes[1].guesstimate_high_days = 4.0;
  // Refers to the node inside `c`, so the lines below change the document itself. The node has no
  // guesstimate yet and gets one first, to make the range a range around something.
  Node& kept = c.snapshots[0].data.nodes[0];
  kept.guesstimate_days = 1.0;
  kept.guesstimate_low_days = 0.5;
  kept.guesstimate_high_days = 1.0;
  const std::string with = json::write_pretty(c);
  // Takes in the line before and the line after the range, so the search fails if the keys are
  // present but in another place.
  EXPECT_NE(with.find("      \"guesstimate_days\": 3.0,\n"
                      "      \"guesstimate_low_days\": 3.0,\n"
                      "      \"guesstimate_high_days\": 4.0,\n"
                      "      \"note\": null,\n"),
            std::string::npos)
      << with;
  // The same keys inside a snapshot stand at twelve spaces instead of six. The search text starts
  // without indentation, so the depth is checked from its second line on.
  EXPECT_NE(json::write_pretty_snapshot(c.snapshots[0])
                .find("\"guesstimate_days\": 1.0,\n"
                      "            \"guesstimate_low_days\": 0.5,\n"
                      "            \"guesstimate_high_days\": 1.0,\n"),
            std::string::npos)
      << json::write_pretty_snapshot(c.snapshots[0]);
  const auto read = json::read_contents(with);
  ASSERT_TRUE(read.has_value()) << read.error();
  // The reader must pick up both ranges again, in the plan and in the snapshot.
  EXPECT_EQ(*read, c);
}

TEST(JsonWriter, NumbersThatJsonCannotHoldAreWrittenAsNull) {
  std::string out;
  // JSON has no notation for NaN or infinity. Written as null, such a number looks the same as an
  // absent guesstimate, so it does not survive a round trip.
  json::append_double(out, std::numeric_limits<double>::quiet_NaN());
  // The comma placed between the calls also shows that append_double adds to the string and leaves
  // the earlier text alone.
  out += ',';
  json::append_double(out, -std::numeric_limits<double>::infinity());
  EXPECT_EQ(out, "null,null");
}

}  // namespace
}  // namespace vantrel
