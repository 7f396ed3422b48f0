/*
 * Checks the commands that create, rename, read, compare, delete and restore snapshots of a plan,
 * and the flag that makes a restore save the current plan first. A test starts from one seeded
 * document, loaded as JSON text into a command fixture. Commands go in by name with JSON
 * arguments, and their effect is read back from the reply, the document in memory and the saved
 * file. Direct edits between commands set up plans that differ from the stored snapshots. Many
 * expectations depend on the id counter, so the order of calls within a test matters.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "store/json_writer.h"
#include "tests/support/command_fixture.h"

namespace vantrel {
namespace {

using testing::CommandFixture;

// A plan with something in every plan field, counter at 10.
Contents seeded_plan() {
  Contents c;
  // The counter holds the last id given out, not the next free one: from 10, the first snapshot
  // gets id 11. It must stay at or above the ids used in the plan below.
  c.next_id = 10;
  c.plan.nodes = {
      Node{1, std::nullopt, 0, "Epic", {"dev"}, std::nullopt, std::nullopt, std::nullopt},
      Node{2, 1, 0, "Task", {"dev", "qa"}, 2.5, "a note", "2024-03-04"}};
  c.plan.milestones = {Milestone{3, "Beta", "2024-04-01"}};
  c.plan.people = {Person{4, "Ana", {"dev"}, {DateRange{"2024-03-05", "2024-03-06"}}}};
  c.plan.tiers = {Tier{"Epic", "E", "big"}, Tier{"Task", "", ""}};
  c.plan.respect_weekends = true;
  c.plan.note = "# Plan";
  // Print settings lie outside the plan, so a snapshot does not carry them and a restore must
  // leave them as they are.
  c.print.part = 2;
  c.print.rows = "leaves";
  return c;
}

// Milliseconds since the epoch on the system clock, the scale of a snapshot's taken_at, so that
// two readings can bracket it.
std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

class SnapshotTest : public ::testing::Test {
 protected:
  // The document goes in as JSON text, so what the tests see has passed through the writer and the
  // reader. The seed does not set auto_snapshot_on_restore; the tests count on it being on after
  // loading.
  SnapshotTest() : f(json::write_pretty(seeded_plan())) {}

  Contents memory() { return f.memory(); }
  // Changes the document in memory directly and records that everything
  // changed, as an edit command would record its change.
  void edit(const std::function<void(Contents&)>& change) { f.change(change); }
  // Returns a copy, which stays as it was while later commands change the document. Tests use it
  // to hold a plan from before a restore.
  PlanData plan() {
    const Contents c = memory();
    return c.plan;
  }
  // Takes a snapshot and returns its id, read from the end of the list because new snapshots are
  // appended. The check is an EXPECT because gtest's ASSERT macros cannot be used in a function
  // that returns a value.
  std::int64_t snapshot(std::string_view args = "{}") {
    auto r = f.call("create_snapshot", args);
    EXPECT_TRUE(r.has_value()) << r.error();
    return memory().snapshots.back().id;
  }
  // Compares the whole document, so a save that left out the counter, the flag or the print
  // settings would fail here too.
  void expect_saved() { EXPECT_EQ(f.on_disk(), memory()); }

  CommandFixture f;
};

TEST_F(SnapshotTest, CreateStoresLabelAsGivenAndCopiesThePlan) {
  struct Case {
    std::string args;
    std::optional<std::string> label;
  };
  // An absent label and a null one both mean no label, while an empty string is a label of its
  // own. Spaces and line ends are kept, unlike a node's title, which is trimmed.
  const std::vector<Case> cases = {
      {"{}", std::nullopt},
      {R"({"label":null})", std::nullopt},
      {R"({"label":""})", ""},
      {R"({"label":"  v1 \n"})", "  v1 \n"},
  };
  // Raised before each comparison, so the four cases expect ids 11, 12, 13 and 14.
  std::int64_t expected_id = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    // The clock is read on both sides of the call, since the exact time cannot be known; both
    // bounds are inclusive because the call may finish within one millisecond.
    const auto before = now_ms();
    auto reply = f.call("create_snapshot", c.args);
    const auto after = now_ms();
    ASSERT_TRUE(reply.has_value()) << reply.error();
    const Contents doc = memory();
    const Snapshot& s = doc.snapshots.back();
    EXPECT_EQ(s.id, ++expected_id);
    EXPECT_EQ(doc.next_id, expected_id);
    EXPECT_EQ(s.label, c.label);
    EXPECT_GE(s.taken_at, before);
    EXPECT_LE(s.taken_at, after);
    EXPECT_EQ(s.data, plan());
    EXPECT_EQ(*reply, json::write_compact(s));
    expect_saved();
  }
  EXPECT_EQ(*f.call("list_snapshots"), json::write_compact(memory().snapshots));
  // The empty label is a string in the reply, not null.
  EXPECT_NE(f.call("list_snapshots")->find(R"("label":"")"), std::string::npos);
}

TEST_F(SnapshotTest, RenameReplacesOrRemovesTheLabelOnly) {
  const auto id = snapshot(R"({"label":"first"})");
  // A full copy, so that the comparisons below also prove that the id, the time and the plan data
  // survive a rename.
  const Snapshot original = memory().snapshots.back();

  auto renamed = f.call("rename_snapshot", R"({"id":11,"label":" second "})");
  ASSERT_TRUE(renamed.has_value()) << renamed.error();
  Snapshot expected = original;
  expected.label = " second ";
  EXPECT_EQ(memory().snapshots, std::vector<Snapshot>{expected});
  EXPECT_EQ(*renamed, json::write_compact(expected));
  expect_saved();

  for (std::string_view args : {R"({"id":11})", R"({"id":11,"label":null})"}) {
    // Puts a label back before each pass. Without this the second pass would start with no label
    // and could not show that null removes one.
    edit([](Contents& c) { c.snapshots.back().label = "again"; });
    auto cleared = f.call("rename_snapshot", args);
    ASSERT_TRUE(cleared.has_value()) << cleared.error();
    expected.label = std::nullopt;
    EXPECT_EQ(memory().snapshots.back(), expected);
    EXPECT_EQ(*cleared, json::write_compact(expected));
  }
  // The arguments above spell out id 11; this ties them to the id that was really given.
  EXPECT_EQ(id, 11);
}

TEST_F(SnapshotTest, UnknownIdsAreRefusedWithoutChangeOrSave) {
  snapshot();
  // Taken after the snapshot was made, so the final comparisons cover nothing but the refused
  // commands.
  const Contents before = memory();
  const int saves = f.backend().saves;
  // Id 1 is a node: ids are shared, but lookups are per list.
  for (std::string_view command : {"rename_snapshot", "delete_snapshot", "restore_snapshot",
                                   "get_snapshot", "compare_snapshot"}) {
    // 99 was never given out, 1 belongs to a node, and -11 is the existing snapshot's id with its
    // sign turned, which a lookup that dropped the sign would find.
    for (std::int64_t id : {99, 1, -11}) {
      SCOPED_TRACE(std::string(command) + " " + std::to_string(id));
      EXPECT_EQ(f.call(command, R"({"id":)" + std::to_string(id) + "}").error(),
                "no snapshot with id " + std::to_string(id));
    }
  }
  EXPECT_EQ(memory(), before);
  // Equal memory alone would not reveal a refused command that still wrote the unchanged document.
  EXPECT_EQ(f.backend().saves, saves);
}

TEST_F(SnapshotTest, SummariesTellEachSnapshotWithoutItsContents) {
  EXPECT_EQ(f.ok("list_snapshot_summaries"), "[]");
  snapshot(R"({"label":"first \"one\""})");
  // Shrinks the plan between snapshots, so the counts differ: 2 nodes and 1 person in the first, 1
  // node and no people in the later two. Counts taken from the current plan would be wrong for the
  // first.
  edit([](Contents& c) {
    c.plan.nodes.pop_back();
    c.plan.people.clear();
  });
  snapshot(R"({"label":""})");
  snapshot();
  const Contents doc = memory();
  // The times come from the clock, so the expected text takes them from the stored snapshots.
  const auto at = [&](std::size_t i) { return std::to_string(doc.snapshots[i].taken_at); };
  const std::string summaries =
      R"([{"id":11,"taken_at":)" + at(0) +
      R"(,"label":"first \"one\"","node_count":2,"milestone_count":1,"person_count":1},)" +
      R"({"id":12,"taken_at":)" + at(1) +
      R"(,"label":"","node_count":1,"milestone_count":1,"person_count":0},)" +
      R"({"id":13,"taken_at":)" + at(2) +
      R"(,"label":null,"node_count":1,"milestone_count":1,"person_count":0}])";
  EXPECT_EQ(f.ok("list_snapshot_summaries"), summaries);

  // Asked with the revision held, the summaries answer like the other reads.
  const std::string first = f.ok("list_snapshot_summaries", R"({"since":""})");
  const std::string prefix = R"({"revision":")";
  ASSERT_TRUE(first.starts_with(prefix)) << first;
  // Cuts out the text between the prefix and the next quote. The prefix has 13 characters, so a
  // token "ab" would end at position 15 and have length 15 - 13 = 2. This relies on the token
  // holding no quote itself.
  const std::string token =
      first.substr(prefix.size(), first.find('"', prefix.size()) - prefix.size());
  EXPECT_EQ(first, prefix + token + R"(","value":)" + summaries + "}");
  // A token that is still current gets the revision back without a value, so the caller knows its
  // copy holds.
  EXPECT_EQ(f.ok("list_snapshot_summaries", R"({"since":")" + token + R"("})"),
            R"({"revision":")" + token + R"("})");
  // A rename changes the document, so the old token must no longer get the short answer.
  f.ok("rename_snapshot", R"({"id":13,"label":"third"})");
  EXPECT_NE(f.ok("list_snapshot_summaries", R"({"since":")" + token + R"("})"),
            R"({"revision":")" + token + R"("})");

  // One snapshot's read is that snapshot whole, as the full list holds it.
  for (const Snapshot& s : memory().snapshots) {
    EXPECT_EQ(f.ok("get_snapshot", R"({"id":)" + std::to_string(s.id) + "}"),
              json::write_compact(s));
  }
  EXPECT_EQ(f.backend().saves, 4);  // the three snapshots and the rename: reads save nothing
}

// How the current plan differs from a snapshot: records matched by id, a
// sibling's place and the order of roles and blocks being no change.
TEST_F(SnapshotTest, CompareCountsAddedRemovedAndChangedRecords) {
  // Gives the seed a second child of node 1, and Ana a second role and a second block, so that
  // there is something to reorder. This happens before the snapshot and so belongs to the state
  // compared against.
  edit([](Contents& c) {
    c.plan.nodes.push_back(Node{5, 1, 1, "Test", {}, std::nullopt, std::nullopt, std::nullopt});
    c.plan.people[0].roles = {"dev", "qa"};
    c.plan.people[0].blocks.push_back(DateRange{"2024-01-01", "2024-01-05"});
  });
  const auto id = snapshot();
  const std::string args = R"({"id":)" + std::to_string(id) + "}";
  struct Case {
    std::string what;
    std::function<void(Contents&)> change;
    std::string difference;
  };
  const std::vector<Case> cases = {
      {"nothing changed", [](Contents&) {},
       R"({"added":0,"removed":0,"changed":0,"note_changed":false})"},
      {"a renamed node and a new person",
       [](Contents& c) {
         c.plan.nodes[1].title = "Task it";
         c.plan.people.push_back(Person{20, "Bo", {}, {}});
       },
       R"({"added":1,"removed":0,"changed":1,"note_changed":false})"},
      {"a deleted milestone", [](Contents& c) { c.plan.milestones.clear(); },
       R"({"added":0,"removed":1,"changed":0,"note_changed":false})"},
      {"siblings reordered, roles and blocks in another order",
       [](Contents& c) {
         // The order numbers and the places in the list are both swapped. After the second swap
         // index 2 holds node 2, "Task", which is why its roles are set through that index.
         std::swap(c.plan.nodes[1].order, c.plan.nodes[2].order);
         std::swap(c.plan.nodes[1], c.plan.nodes[2]);
         c.plan.nodes[2].roles = {"qa", "dev"};
         Person& ana = c.plan.people[0];
         ana.roles = {"qa", "dev"};
         std::swap(ana.blocks[0], ana.blocks[1]);
       },
       R"({"added":0,"removed":0,"changed":0,"note_changed":false})"},
      {"a node under another parent, a milestone's date, an edited note",
       [](Contents& c) {
         // Node 5 and the milestone make two changed records; the note is reported by its own flag
         // and is not counted.
         c.plan.nodes[2].parent_id = 2;
         c.plan.milestones[0].date = "2024-04-02";
         c.plan.note = "# Plan!";
       },
       R"({"added":0,"removed":0,"changed":2,"note_changed":true})"},
      {"each field of a node and a person",
       [](Contents& c) {
         // Three nodes and one person differ, hence 4. A repeated role counts although role order
         // does not, and an empty note differs from no note.
         c.plan.nodes[0].roles = {"dev", "dev"};
         c.plan.nodes[1].guesstimate_days = 3;
         c.plan.nodes[2].note = "";
         c.plan.people[0].blocks[0].to = "2024-03-07";
       },
       R"({"added":0,"removed":0,"changed":4,"note_changed":false})"},
      {"a placement, and a node and milestone taken away and put back under new ids",
       [](Contents& c) {
         // Records are matched by id, so a new id reads as one removed and one added: node 2 and
         // milestone 3 give 2 and 2. The placement on node 5 is the one change.
         c.plan.nodes[2].placed_at = "2024-05-01";
         c.plan.nodes[1].id = 30;
         c.plan.milestones[0].id = 31;
       },
       R"({"added":2,"removed":2,"changed":1,"note_changed":false})"},
  };
  const Contents base = memory();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    edit([&](Contents& doc) {
      // Starts each case from the same document, so changes do not pile up. The copy includes the
      // snapshot, so its id stays valid.
      doc = base;
      c.change(doc);
    });
    // Read after the edit, so that the check below concerns the comparison alone.
    const int saves = f.backend().saves;
    EXPECT_EQ(f.ok("compare_snapshot", args), c.difference);
    EXPECT_EQ(f.backend().saves, saves);
  }
}

TEST_F(SnapshotTest, DeleteKeepsTheOthersInOrderAndTheCurrentPlan) {
  const auto a = snapshot(R"({"label":"a"})");
  edit([](Contents& c) { c.plan.note = "changed"; });
  const auto b = snapshot(R"({"label":"b"})");
  const auto c = snapshot(R"({"label":"c"})");
  // The plan with the note "changed" is held by b and c, so this restore adds no automatic
  // snapshot; the list checked below depends on that.
  ASSERT_EQ(*f.call("restore_snapshot", R"({"id":)" + std::to_string(a) + "}"), "null");
  const PlanData restored = plan();

  EXPECT_EQ(*f.call("delete_snapshot", R"({"id":)" + std::to_string(a) + "}"), "null");
  EXPECT_EQ(*f.call("delete_snapshot", R"({"id":)" + std::to_string(c) + "}"), "null");
  std::vector<std::int64_t> left;
  for (const Snapshot& s : memory().snapshots) left.push_back(s.id);
  EXPECT_EQ(left, std::vector<std::int64_t>{b});
  // The current plan came from the snapshot just deleted and must not go with it.
  EXPECT_EQ(plan(), restored);
  expect_saved();
}

TEST_F(SnapshotTest, RestoreSavesTheCurrentPlanFirstWhenNoSnapshotHoldsIt) {
  const auto target = snapshot(R"({"label":"base"})");
  const Snapshot target_before = memory().snapshots.back();
  edit([](Contents& c) {
    c.plan.nodes.push_back(Node{12, std::nullopt, 1, "Later", {}, 1.0, std::nullopt, std::nullopt});
    // The node added by hand uses id 12, so the counter, at 11 after the snapshot, is moved along.
    // The automatic snapshot then gets 13.
    c.next_id = 12;
    c.plan.note = "# Changed";
    c.print.part = 12;  // names a node that the restored plan lacks
  });
  const Contents before = memory();
  const PlanData edited = plan();

  const auto before_ms = now_ms();
  ASSERT_EQ(*f.call("restore_snapshot", R"({"id":)" + std::to_string(target) + "}"), "null");
  const Contents after = memory();

  ASSERT_EQ(after.snapshots.size(), 2u);
  EXPECT_EQ(after.snapshots[0], target_before);
  const Snapshot& automatic = after.snapshots[1];
  EXPECT_EQ(automatic.id, before.next_id + 1);
  EXPECT_EQ(automatic.label, std::nullopt);
  EXPECT_GE(automatic.taken_at, before_ms);
  EXPECT_EQ(automatic.data, edited);
  // The counter goes on from 12 to 13 and does not fall back with the plan. Otherwise id 12, still
  // used by a node inside the automatic snapshot, could be given out again.
  EXPECT_EQ(after.next_id, before.next_id + 1);

  EXPECT_EQ(plan(), target_before.data);
  // The selected part still names node 12, which the plan no longer has: a restore replaces the
  // plan and does not adjust the print settings.
  EXPECT_EQ(after.print, before.print);
  EXPECT_EQ(after.auto_snapshot_on_restore, true);
  EXPECT_EQ(after.schema_version, before.schema_version);
  expect_saved();

  // Restoring the same snapshot again loses nothing, so nothing is added.
  ASSERT_EQ(*f.call("restore_snapshot", R"({"id":)" + std::to_string(target) + "}"), "null");
  EXPECT_EQ(memory(), after);
}

TEST_F(SnapshotTest, RestoreRightAfterTakingASnapshotAddsNone) {
  const auto older = snapshot();
  edit([](Contents& c) { c.plan.note = "newer"; });
  // This snapshot holds the plan as it stands, so the restore below loses nothing and has no
  // reason to add another.
  snapshot();
  const Contents before = memory();
  ASSERT_EQ(*f.call("restore_snapshot", R"({"id":)" + std::to_string(older) + "}"), "null");
  EXPECT_EQ(memory().snapshots, before.snapshots);
  EXPECT_EQ(memory().next_id, before.next_id);
  EXPECT_EQ(memory().plan.note, "# Plan");
}

// The current plan differs from the one stored snapshot that matched it by
// exactly one field; each difference must be noticed.
TEST_F(SnapshotTest, AnyDifferenceInThePlanTakesAnAutomaticSnapshot) {
  struct Case {
    const char* name;
    std::function<void(Contents&)> change;
  };
  // The match is stricter here than in compare_snapshot: the order of roles and of nodes counts,
  // since a restore would lose it. An absent value also differs from 0.0 or an empty text. The
  // first case changes nothing and shows that an exact match adds no snapshot.
  const std::vector<Case> cases = {
      {"nothing", [](Contents&) {}},
      {"weekends", [](Contents& c) { c.plan.respect_weekends = false; }},
      {"note", [](Contents& c) { c.plan.note += " "; }},
      {"node order", [](Contents& c) { c.plan.nodes[1].order = 1; }},
      {"node parent", [](Contents& c) { c.plan.nodes[1].parent_id = std::nullopt; }},
      {"node roles order",
       [](Contents& c) { std::swap(c.plan.nodes[1].roles[0], c.plan.nodes[1].roles[1]); }},
      {"guesstimate", [](Contents& c) { c.plan.nodes[1].guesstimate_days = 2.5000001; }},
      {"guesstimate absent", [](Contents& c) { c.plan.nodes[0].guesstimate_days = 0.0; }},
      {"node note absent", [](Contents& c) { c.plan.nodes[0].note = ""; }},
      {"placed at", [](Contents& c) { c.plan.nodes[1].placed_at = std::nullopt; }},
      {"node list order", [](Contents& c) { std::swap(c.plan.nodes[0], c.plan.nodes[1]); }},
      {"milestone date", [](Contents& c) { c.plan.milestones[0].date = "2024-04-02"; }},
      {"person block", [](Contents& c) { c.plan.people[0].blocks[0].to = "2024-03-07"; }},
      {"person name", [](Contents& c) { c.plan.people[0].name = "Anna"; }},
      {"tier short", [](Contents& c) { c.plan.tiers[1].short_name = "T"; }},
      {"tier note", [](Contents& c) { c.plan.tiers[0].note = ""; }},
      {"tier added", [](Contents& c) { c.plan.tiers.push_back(Tier{}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture per case keeps the ids fixed: 11 for the matching snapshot, 12 for the empty
    // one, 13 for an automatic one.
    CommandFixture fresh(json::write_pretty(seeded_plan()));
    ASSERT_TRUE(fresh.call("create_snapshot").has_value());  // id 11: the current plan
    fresh.change([&](Contents& doc) {
      // Snapshot 12 is an empty plan to restore; then the current plan changes.
      doc.snapshots.push_back(Snapshot{++doc.next_id, 0, std::nullopt, PlanData{}});
      c.change(doc);
    });
    ASSERT_EQ(*fresh.call("restore_snapshot", R"({"id":12})"), "null");
    auto after =
        fresh.state().with_store([](Store& s) -> Result<Contents> { return s.contents(); });
    // The name is a const char*, so the string_view is needed to compare the text; two bare
    // pointers would be compared by address.
    const bool unchanged = std::string_view(c.name) == "nothing";
    EXPECT_EQ(after->snapshots.size(), unchanged ? 2u : 3u);
    EXPECT_EQ(after->next_id, unchanged ? 12 : 13);
  }
}

TEST_F(SnapshotTest, WithTheFlagOffRestoreSavesNothingUntilEnabled) {
  edit([](Contents& c) { c.auto_snapshot_on_restore = false; });
  EXPECT_EQ(*f.call("get_auto_snapshot_on_restore"), "false");
  const auto target = snapshot();
  // No snapshot holds this note, so with the flag on the restore would have added one. With it off
  // the edit is dropped and the list stays at one.
  edit([](Contents& c) { c.plan.note = "one"; });
  ASSERT_EQ(*f.call("restore_snapshot", R"({"id":)" + std::to_string(target) + "}"), "null");
  EXPECT_EQ(memory().snapshots.size(), 1u);
  EXPECT_EQ(memory().plan.note, "# Plan");
  expect_saved();

  EXPECT_EQ(*f.call("enable_auto_snapshot_on_restore"), "true");
  EXPECT_EQ(*f.call("get_auto_snapshot_on_restore"), "true");
  // Enabling the flag writes it to the file at once, not with the next edit.
  EXPECT_TRUE(f.on_disk().auto_snapshot_on_restore);
  EXPECT_EQ(*f.call("enable_auto_snapshot_on_restore"), "true");  // also when already on

  edit([](Contents& c) { c.plan.note = "two"; });
  ASSERT_EQ(*f.call("restore_snapshot", R"({"id":)" + std::to_string(target) + "}"), "null");
  // The target and the automatic snapshot of the plan with the note "two"; the note "one" was
  // never kept.
  ASSERT_EQ(memory().snapshots.size(), 2u);
  EXPECT_EQ(memory().snapshots[1].data.note, "two");
}

// Several different states, each restored in turn; the plan commands then
// show exactly the snapshot's data, and the counter only moves for automatic
// snapshots.
TEST_F(SnapshotTest, RestoringEachSnapshotBringsBackItsData) {
  snapshot();
  edit([](Contents& c) {
    c.plan.nodes.pop_back();
    c.plan.respect_weekends = false;
  });
  snapshot(R"({"label":"no task"})");
  edit([](Contents& c) {
    c.plan.people.clear();
    c.plan.tiers.clear();
    // Id 9 is free and below the counter's start of 10, so it cannot clash with an id given out
    // later.
    c.plan.milestones.push_back(Milestone{9, "GA", "2024-06-01"});
    c.plan.note = "";
  });
  snapshot(R"({"label":"no people"})");
  // A copy, so the loop does not depend on the live list while commands run, and the end of the
  // test can show that the list never changed. The last snapshot was taken after the last edit, so
  // the first restore too starts from a stored plan.
  const std::vector<Snapshot> stored = memory().snapshots;

  for (const Snapshot& s : stored) {
    SCOPED_TRACE(s.id);
    const auto next_id = memory().next_id;
    ASSERT_EQ(*f.call("restore_snapshot", R"({"id":)" + std::to_string(s.id) + "}"), "null");
    // The plan before each restore was itself one of the stored snapshots.
    EXPECT_EQ(memory().next_id, next_id);
    EXPECT_EQ(*f.call("list_nodes"), json::write_compact(s.data.nodes));
    EXPECT_EQ(*f.call("list_milestones"), json::write_compact(s.data.milestones));
    EXPECT_EQ(*f.call("list_people"), json::write_compact(s.data.people));
    EXPECT_EQ(*f.call("list_tiers"), json::write_compact(s.data.tiers));
    EXPECT_EQ(*f.call("get_respect_weekends"), s.data.respect_weekends ? "true" : "false");
    // The reply is JSON, so the expected note must be quoted and escaped in the same way.
    EXPECT_EQ(*f.call("get_plan_note"), json::write_string(s.data.note));
    expect_saved();
  }
  EXPECT_EQ(memory().snapshots, stored);
}

TEST_F(SnapshotTest, FailedSaveAfterRestoreKeepsTheResultInMemory) {
  const auto target = snapshot();
  edit([](Contents& c) { c.plan.note = "edited"; });
  const std::string file_before = f.plan_file();
  // While this is set, saves fail with this message, and the command passes it on as its own
  // error.
  f.backend().failing = "could not write \"x\": No space left on device";
  EXPECT_EQ(f.call("restore_snapshot", R"({"id":)" + std::to_string(target) + "}").error(),
            "could not write \"x\": No space left on device");
  // The restore has already happened in memory when the save fails: the old note is back and the
  // automatic snapshot has been added, while the file keeps its former text.
  EXPECT_EQ(memory().plan.note, "# Plan");
  EXPECT_EQ(memory().snapshots.size(), 2u);
  EXPECT_EQ(f.plan_file(), file_before);

  f.backend().failing.reset();
  // The flag is already on, yet the command saves, and that save writes the whole document,
  // including the restore that could not be written before.
  ASSERT_EQ(*f.call("enable_auto_snapshot_on_restore"), "true");
  expect_saved();
  EXPECT_EQ(f.on_disk().snapshots[1].data.note, "edited");
}

}  // namespace
}  // namespace vantrel
