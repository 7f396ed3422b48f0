/*
 * Drives undo and redo of the plan commands through CommandFixture, sending JSON arguments and
 * comparing the JSON replies, the contents in memory and the saved plan file. One table-driven
 * test walks a list of commands through do, undo, redo and undo again; the others cover refused
 * commands, id reuse, a failing save, the history bounds and the size of steps on a large plan.
 * Each fixture starts with an empty history, so its first change is step 1 and the expected step
 * numbers follow from the commands sent before. The next_id counter is compared apart from the
 * rest, because undo restores the contents but not that number.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/json_writer.h"
#include "tests/support/command_fixture.h"

namespace vantrel {
namespace {

using testing::CommandFixture;

// A plan with something in every part: nodes three levels deep, a person, a
// milestone, tiers, two snapshots that differ from the plan, print settings.
Contents full_plan(bool auto_snapshot = true) {
  Contents c;
  // The counter holds the last id handed out, not the next free one: starting from 20, the first
  // node created gets 21. It lies above the ids 1 to 9 used below.
  c.next_id = 20;
  // Node 4 sits under 3, which sits under 1, so 4 is already on the third level and a child of it
  // is refused. Deleting 1 takes 2, 3 and 4 along, hence the count of 3 in its label.
  c.plan.nodes = {
      Node{1, std::nullopt, 0, "Backend", {"dev"}, 4, "n", std::nullopt},
      Node{2, 1, 0, "API", {}, 2, std::nullopt, "2026-01-05"},
      Node{3, 1, 1, "DB", {}, std::nullopt, std::nullopt, std::nullopt},
      Node{4, 3, 0, "Schema", {"dba"}, 1.5, std::nullopt, std::nullopt},
      Node{5, std::nullopt, 1, "Frontend", {}, std::nullopt, std::nullopt, std::nullopt}};
  c.plan.milestones = {Milestone{6, "Beta", "2026-03-01"}};
  c.plan.people = {Person{7, "Ann", {"dev"}, {DateRange{"2026-02-02", "2026-02-03"}}}};
  c.plan.tiers = {Tier{"Phase", "P", ""}, Tier{"Epic", "E", ""}, Tier{"Task", "T", ""}};
  c.plan.note = "The plan";
  PlanData early;
  early.nodes = {Node{1, std::nullopt, 0, "Backend", {}, std::nullopt, std::nullopt, std::nullopt}};
  early.note = "early";
  // Snapshot 8 has a label and 9 has none, so the cases can expect a title in the undo label for
  // one and no title for the other.
  c.snapshots = {Snapshot{8, 1767225600000, "Kickoff", early},
                 Snapshot{9, 1767312000000, std::nullopt, c.plan}};
  // Snapshot 9 starts as a copy of the plan. Without a different note, restoring it with automatic
  // snapshots off would have nothing to change, and the test requires a change.
  c.snapshots[1].data.note = "second";
  c.auto_snapshot_on_restore = auto_snapshot;
  c.print.rows = "leaves";
  c.print.part = 1;
  return c;
}

// The text without its next_id line, which an undo does not take back.
std::string without_counter(std::string text) {
  const auto at = text.find("\"next_id\"");
  if (at == std::string::npos) return text;
  // Erases from the key up to the line break, which stays, so both compared texts keep the same
  // leftover line. This relies on the pretty writer putting next_id on a line of its own.
  text.erase(at, text.find('\n', at) - at);
  return text;
}

// Writes memory in the same pretty form as the plan file, so comparing the two as text shows
// whether the last change was saved in full.
std::string exported(CommandFixture& f) { return json::write_pretty(f.memory()); }

// The reads a conditional reload makes; each answers with a revision token.
constexpr std::string_view kReads[] = {
    "list_nodes",         "list_milestones",      "list_people",
    "list_tiers",         "list_snapshots",       "get_plan_note",
    "get_print_settings", "get_respect_weekends", "get_auto_snapshot_on_restore"};

// read -> {token, value} of each read, asked with since "".
std::vector<std::pair<std::string, std::string>> reads(CommandFixture& f) {
  std::vector<std::pair<std::string, std::string>> out;
  for (std::string_view read : kReads) {
    const std::string reply = f.ok(read, R"({"since":""})");
    // Splits the reply just before the value: the first half carries the token, the second the
    // value. A reply without a value leaves cut at npos, and the second substr then throws instead
    // of giving a half that could be compared.
    const auto cut = reply.find(",\"value\":");
    out.emplace_back(reply.substr(0, cut), reply.substr(cut));
  }
  return out;
}

struct Case {
  std::string_view command;
  // Only a view, so the text must outlive the case. The import arguments are therefore built in a
  // local string before the table and not touched afterwards.
  std::string_view args;
  std::string_view label;  // the undo label the step shows
  // Off for the case that enables the setting, which would otherwise change nothing, and for one
  // restore, to cover undoing it without an extra snapshot.
  bool auto_snapshot = true;
};

// Another plan file, with a smaller counter and a snapshot of its own.
std::string imported() {
  Contents c;
  c.next_id = 3;
  c.plan.nodes = {Node{1, std::nullopt, 0, "Other", {}, std::nullopt, std::nullopt, std::nullopt}};
  c.snapshots = {Snapshot{2, 5, "theirs", PlanData{}}};
  return json::write_pretty(c);
}

TEST(UndoTest, EveryChangeIsTakenBackAndMadeAgain) {
  std::string import_args = "{\"json\":";
  // The plan file is itself JSON but travels as one string value inside the arguments, so it has
  // to be quoted and escaped.
  json::append_string(import_args, imported());
  import_args += '}';
  // Labels are compared as exact JSON. The title is the trimmed one after a create or update ("
  // Cache " gives "Cache") and the removed one after a delete. The count covers only the
  // descendants for delete_node, but all inserted nodes for insert_nodes: Cache, Keys and Queue
  // make 3.
  std::vector<Case> cases = {
      {"create_node", R"({"parentId":3,"title":" Cache "})",
       R"({"step":1,"command":"create_node","title":"Cache"})"},
      {"update_node", R"({"id":2,"title":"Gateway","roles":["ops"],"guesstimateDays":3})",
       R"({"step":1,"command":"update_node","title":"Gateway"})"},
      {"set_node_range", R"({"id":2,"lowDays":1,"highDays":3.5})",
       R"({"step":1,"command":"set_node_range","title":"API"})"},
      {"move_node", R"({"id":4,"parentId":null,"index":0})",
       R"({"step":1,"command":"move_node","title":"Schema"})"},
      {"delete_node", R"({"id":1})",
       R"({"step":1,"command":"delete_node","title":"Backend","count":3})"},
      {"delete_node", R"({"id":5})",
       R"({"step":1,"command":"delete_node","title":"Frontend","count":0})"},
      // One step for the whole forest, named by its first node and the number inserted.
      {"insert_nodes",
       R"({"parentId":1,"index":0,"nodes":[{"title":" Cache ","children":[{"title":"Keys"}]},{"title":"Queue"}]})",
       R"({"step":1,"command":"insert_nodes","title":"Cache","count":3})"},
      {"set_tiers", R"({"tiers":[{"name":"Only"}]})", R"({"step":1,"command":"set_tiers"})"},
      {"create_person", R"({"name":"Bo"})", R"({"step":1,"command":"create_person","title":"Bo"})"},
      {"update_person",
       R"({"id":7,"name":"Ann B","roles":["qa"],"blocks":[{"from":"2026-05-01","to":"2026-05-02"}]})",
       R"({"step":1,"command":"update_person","title":"Ann B"})"},
      {"delete_person", R"({"id":7})", R"({"step":1,"command":"delete_person","title":"Ann"})"},
      {"create_milestone", R"({"title":"GA","date":"2026-06-01"})",
       R"({"step":1,"command":"create_milestone","title":"GA"})"},
      {"update_milestone", R"({"id":6,"title":"Beta 2","date":"2026-03-02"})",
       R"({"step":1,"command":"update_milestone","title":"Beta 2"})"},
      {"delete_milestone", R"({"id":6})",
       R"({"step":1,"command":"delete_milestone","title":"Beta"})"},
      {"create_snapshot", R"({"label":"Third"})",
       R"({"step":1,"command":"create_snapshot","title":"Third"})"},
      {"create_snapshot", R"({})", R"({"step":1,"command":"create_snapshot"})"},
      {"rename_snapshot", R"({"id":8,"label":"Start"})",
       R"({"step":1,"command":"rename_snapshot","title":"Start"})"},
      {"rename_snapshot", R"({"id":8})", R"({"step":1,"command":"rename_snapshot"})"},
      {"delete_snapshot", R"({"id":8})",
       R"({"step":1,"command":"delete_snapshot","title":"Kickoff"})"},
      {"delete_snapshot", R"({"id":9})", R"({"step":1,"command":"delete_snapshot"})"},
      // Takes an automatic snapshot, which the undo removes again.
      {"restore_snapshot", R"({"id":8})",
       R"({"step":1,"command":"restore_snapshot","title":"Kickoff"})"},
      {"restore_snapshot", R"({"id":9})", R"({"step":1,"command":"restore_snapshot"})", false},
      {"enable_auto_snapshot_on_restore", "{}",
       R"({"step":1,"command":"enable_auto_snapshot_on_restore"})", false},
      {"set_plan_note", R"({"note":"Changed"})", R"({"step":1,"command":"set_plan_note"})"},
      {"set_print_settings", R"({"settings":{"rows":"all","who":"Ann"}})",
       R"({"step":1,"command":"set_print_settings"})"},
      {"set_respect_weekends", R"({"value":true})",
       R"({"step":1,"command":"set_respect_weekends"})"},
      {"import_plan", import_args, R"({"step":1,"command":"import_plan"})"},
  };
  if (commands::kDebugBuild) {
    cases.push_back({"reset_app_state", "{}", R"({"step":1,"command":"reset_app_state"})"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + std::string(c.args));
    // A new fixture per case keeps the cases independent and makes the step number 1 in all the
    // labels.
    CommandFixture f(json::write_pretty(full_plan(c.auto_snapshot)));
    const std::string before = exported(f);
    const auto reads_before = reads(f);
    f.ok(c.command, c.args);
    const std::string after = exported(f);
    // A command that changed nothing would let the later comparisons pass without proving
    // anything, so this ends the test at once.
    ASSERT_NE(after, before);
    EXPECT_EQ(f.ok("get_undo_state"), "{\"canUndo\":true,\"canRedo\":false,\"undoLabel\":" +
                                          std::string(c.label) + ",\"redoLabel\":null}");

    EXPECT_EQ(f.ok("undo"),
              "{\"canUndo\":false,\"canRedo\":true,\"undoLabel\":null,\"redoLabel\":" +
                  std::string(c.label) + "}");
    EXPECT_EQ(without_counter(exported(f)), without_counter(before));
    EXPECT_GE(f.memory().next_id, 20);  // the counter never goes back
    // Undo has to write the file itself; no other command runs in between that could have saved
    // it.
    EXPECT_EQ(f.plan_file(), exported(f));
    // Every read whose value the undo changed back answers with a new token.
    const auto reads_undone = reads(f);
    for (std::size_t i = 0; i < reads_undone.size(); ++i) {
      SCOPED_TRACE(kReads[i]);
      EXPECT_EQ(reads_undone[i].second, reads_before[i].second);
    }
    // The redo happens inside this lambda, so from here on the fixture is in the redone state and
    // the comparisons further down depend on that.
    const auto reads_changed = [&] {
      f.ok("redo");
      return reads(f);
    }();
    for (std::size_t i = 0; i < reads_changed.size(); ++i) {
      // The value differing between the undone and redone states picks out the reads this command
      // affects; for set_plan_note that is get_plan_note. For those, the token after the undo must
      // be new although the value equals the first one, and the redo must give yet another, or a
      // conditional reload would keep a stale value.
      if (reads_changed[i].second != reads_undone[i].second) {
        SCOPED_TRACE(kReads[i]);
        EXPECT_NE(reads_undone[i].first, reads_before[i].first);
        EXPECT_NE(reads_changed[i].first, reads_undone[i].first);
      }
    }

    // A replaced document's smaller counter does not come back with a redo.
    if (c.command == "reset_app_state" || c.command == "import_plan") {
      EXPECT_EQ(without_counter(exported(f)), without_counter(after));
      // The imported file says 3, but the undo brought the counter back to 20 and the redo must
      // not lower it again.
      EXPECT_EQ(f.memory().next_id, 20);
    } else {
      // Here the counter is compared as well: the undo left it where the command had raised it, so
      // the redone text matches in full.
      EXPECT_EQ(exported(f), after);
    }
    EXPECT_EQ(f.plan_file(), exported(f));
    EXPECT_EQ(f.error("redo"), "nothing to redo");
    // And back once more: the step holds its other side after every swap.
    f.ok("undo");
    EXPECT_EQ(without_counter(exported(f)), without_counter(before));
    EXPECT_EQ(f.error("undo"), "nothing to undo");
  }
}

TEST(UndoTest, RefusedCommandsLeaveTheHistoryAsItWas) {
  CommandFixture f(json::write_pretty(full_plan()));
  f.ok("set_plan_note", R"({"note":"one"})");
  f.ok("set_plan_note", R"({"note":"two"})");
  f.ok("undo");
  // One step is undoable and one redoable at this point, so a refused command that added a step or
  // dropped the redo would show up in this state.
  const std::string state = f.ok("get_undo_state");
  const std::string text = exported(f);
  // Node 1 cannot move under 4, its own descendant. Both insert_nodes entries begin with a valid
  // node and fail on a later one, so the unchanged export also proves that a forest goes in whole
  // or not at all.
  const std::pair<std::string_view, std::string_view> refused[] = {
      {"delete_node", R"({"id":99})"},
      {"update_node", R"({"id":2,"title":"  "})"},
      {"move_node", R"({"id":1,"parentId":4,"index":0})"},
      {"create_node", R"({"parentId":4,"title":"Too deep"})"},
      {"insert_nodes",
       R"({"parentId":3,"nodes":[{"title":"Fits","children":[{"title":"Too deep"}]}]})"},
      {"insert_nodes", R"({"nodes":[{"title":"Fine"},{"title":" "}]})"},
      {"set_tiers", R"({"tiers":[{"name":"A"},{"name":"A"}]})"},
      {"restore_snapshot", R"({"id":99})"},
      {"rename_snapshot", R"({"id":99})"},
      {"import_plan", R"({"json":"{"})"},
      {"create_person", R"({"name":""})"},
      {"update_node", "not json"},
  };
  for (const auto& [command, args] : refused) {
    SCOPED_TRACE(command);
    f.error(command, args);
    EXPECT_EQ(f.ok("get_undo_state"), state);
    EXPECT_EQ(exported(f), text);
  }
  // The reads take no step either, and the step undone can still be redone.
  f.ok("export_plan");
  f.ok("list_nodes");
  f.ok("redo");
  EXPECT_EQ(f.memory().plan.note, "two");
  // A new change drops what was undone.
  f.ok("undo");
  f.ok("set_respect_weekends", R"({"value":true})");
  EXPECT_EQ(f.error("redo"), "nothing to redo");
  // Step 2 was undone and then dropped, yet its number is not used again: the new change is step
  // 3. The refused commands took no numbers either.
  EXPECT_EQ(
      f.ok("get_undo_state"),
      R"({"canUndo":true,"canRedo":false,"undoLabel":{"step":3,"command":"set_respect_weekends"},"redoLabel":null})");
}

TEST(UndoTest, IdsAreNeverHandedOutTwice) {
  CommandFixture f(json::write_pretty(full_plan()));
  EXPECT_NE(f.ok("create_node", R"({"title":"First"})").find("\"id\":21,"), std::string::npos);
  f.ok("undo");
  // The undo removed node 21 but left the counter at 21, so the next node gets 22. The comma in
  // the searched text keeps a longer id such as 220 from matching.
  EXPECT_NE(f.ok("create_node", R"({"title":"Second"})").find("\"id\":22,"), std::string::npos);
  f.ok("undo");
  // Undoing an import of a file with a smaller counter keeps the larger one.
  std::string import_args = "{\"json\":";
  json::append_string(import_args, imported());
  f.ok("import_plan", import_args + "}");
  // The import itself takes over the file's counter; only the undo and redo below bring back and
  // keep the larger 22.
  EXPECT_EQ(f.memory().next_id, 3);
  f.ok("undo");
  EXPECT_EQ(f.memory().next_id, 22);
  f.ok("redo");
  EXPECT_EQ(f.memory().next_id, 22);
  EXPECT_EQ(f.memory().plan.nodes.at(0).title, "Other");
}

TEST(UndoTest, ASaveThatFailsKeepsTheUndoInMemory) {
  CommandFixture f(json::write_pretty(full_plan()));
  f.ok("delete_node", R"({"id":1})");
  const std::string on_disk = f.plan_file();
  // From here on saves fail, while the deletion above is already in the file. The undo then
  // reports the error but still takes effect in memory, and the step moves to the redo side.
  f.backend().failing = "disk full";
  EXPECT_EQ(f.error("undo"), "disk full");
  EXPECT_EQ(f.memory().plan.nodes.size(), 5u);
  EXPECT_EQ(f.plan_file(), on_disk);
  EXPECT_EQ(
      f.ok("get_undo_state"),
      R"({"canUndo":false,"canRedo":true,"undoLabel":null,"redoLabel":{"step":1,"command":"delete_node","title":"Backend","count":3}})");
  f.backend().failing.reset();
  // With saving possible again, the redo writes the whole contents, so file and memory agree once
  // more. Only Frontend is left, since deleting 1 removed four of the five nodes.
  f.ok("redo");
  EXPECT_EQ(f.plan_file(), exported(f));
  EXPECT_EQ(f.memory().plan.nodes.size(), 1u);
}

TEST(UndoTest, TheBoundDropsTheOldestSteps) {
  CommandFixture f(json::write_pretty(full_plan()));
  // One step more than the default bound of 200. The 200 undos go back to the note "1", because
  // the step holding the original note is gone.
  for (int i = 1; i <= 201; ++i) f.ok("set_plan_note", "{\"note\":\"" + std::to_string(i) + "\"}");
  for (int i = 0; i < 200; ++i) f.ok("undo");
  EXPECT_EQ(f.error("undo"), "nothing to undo");
  EXPECT_EQ(f.memory().plan.note, "1");  // the first step was dropped
  // Dropping step 1 does not renumber the others, so the oldest one left is still step 2.
  EXPECT_EQ(
      f.ok("get_undo_state"),
      R"({"canUndo":false,"canRedo":true,"undoLabel":null,"redoLabel":{"step":2,"command":"set_plan_note"}})");

  // By bytes: a step holding the node list outweighs a small bound, so only
  // the newest of them stays, however large it is.
  auto limit = [&](std::size_t bytes) {
    (void)f.state().with_store([&](Store& s) -> Result<int> {
      s.set_history_limits(HistoryLimits{200, bytes});
      return static_cast<int>(s.history_steps());
    });
  };
  // Enough room for both deletions below to stay, so that it is the bound of one byte that drops
  // them afterwards.
  limit(std::size_t{64} << 20);
  f.ok("delete_node", R"({"id":4})");
  f.ok("delete_node", R"({"id":2})");
  limit(1);
  f.ok("delete_node", R"({"id":5})");
  // The 201 notes and two deletions came before, so this is step 204. That canUndo is false after
  // a single undo shows that steps 202 and 203 were dropped.
  EXPECT_EQ(
      f.ok("undo"),
      R"({"canUndo":false,"canRedo":true,"undoLabel":null,"redoLabel":{"step":204,"command":"delete_node","title":"Frontend","count":0}})");
  EXPECT_EQ(f.memory().plan.nodes.size(), 3u);
}

// A large plan's record edits (titles, days, moves within the list) keep
// only the records they change, so a long run of them stays undoable under a
// bound that a few copies of the whole list would fill; structural edits
// among them keep the list, and every step goes back and forth exactly.
TEST(UndoTest, RecordEditsOfALargePlanKeepOnlyTheirRecords) {
  Contents c;
  for (std::int64_t parent = 1; parent <= 30; ++parent) {
    c.plan.nodes.push_back(Node{parent,
                                std::nullopt,
                                static_cast<std::int32_t>(parent - 1),
                                "Group " + std::to_string(parent),
                                {},
                                std::nullopt,
                                std::nullopt,
                                std::nullopt});
    for (std::int32_t k = 0; k < 9; ++k) {
      // Children of group 1 get 110 to 118 and those of group 30 get 400 to 408, so no id repeats
      // or meets the group ids 1 to 30.
      const std::int64_t id = 100 + parent * 10 + k;
      c.plan.nodes.push_back(Node{id,
                                  parent,
                                  k,
                                  "A task with a title of some length " + std::to_string(id),
                                  {"dev"},
                                  2,
                                  std::nullopt,
                                  std::nullopt});
    }
  }
  // Lies above all the ids given here, so the node created in the loop gets 1001, which the later
  // delete_node relies on.
  c.next_id = 1000;
  CommandFixture f(json::write_pretty(c));
  (void)f.state().with_store([](Store& s) -> Result<int> {
    s.set_history_limits(HistoryLimits{200, std::size_t{1} << 20});  // about 15 whole lists
    return 0;
  });
  const PlanData before = f.memory().plan;
  for (int i = 0; i < 200; ++i) {
    // Cycles through the groups and their children: step 0 edits 110 and step 199 edits 301. The
    // title carries the step number, so each update really changes its record.
    const std::int64_t id = 100 + (i % 30 + 1) * 10 + i % 9;
    if (i == 100) {
      f.ok("create_node", R"({"title":"Extra","parentId":3})");
    } else if (i == 120) {
      f.ok("move_node", R"({"id":111,"parentId":2,"index":0})");
    } else if (i == 150) {
      f.ok("delete_node", R"({"id":1001})");
    } else {
      f.ok("update_node",
           "{\"id\":" + std::to_string(id) + ",\"title\":\"Edit " + std::to_string(i) +
               "\",\"roles\":[\"dev\"],\"guesstimateDays\":" + std::to_string(i % 7 + 1) + "}");
    }
  }
  const PlanData after = f.memory().plan;
  const auto steps =
      f.state().with_store([](Store& s) -> Result<std::size_t> { return s.history_steps(); });
  // Exactly as many steps as the count bound allows, so this fails if the byte bound dropped even
  // one.
  EXPECT_EQ(*steps, 200u);

  // Undoing the newest rename tells a reader of the list only that record.
  const std::string latest = f.ok("list_nodes", R"({"since":""})");
  // The token starts after the first 13 characters of the reply and runs to the next quote.
  const std::string token = latest.substr(13, latest.find('"', 13) - 13);
  f.ok("undo");
  const std::string delta = f.ok("list_nodes", "{\"since\":\"" + token + "\",\"delta\":true}");
  // The last update was step 199, in group 20 and child 1, so the expected id is 301.
  EXPECT_NE(delta.find("\"changed\":[{\"id\":" + std::to_string(100 + 20 * 10 + 199 % 9)),
            std::string::npos)
      << delta;
  EXPECT_EQ(delta.find("},{"), std::string::npos) << delta;  // one record only
  EXPECT_NE(delta.find("\"removed\":[]"), std::string::npos) << delta;

  // Starts at 1 because the newest step was already undone for the delta check; 199 are left.
  for (int i = 1; i < 200; ++i) f.ok("undo");
  EXPECT_EQ(f.error("undo"), "nothing to undo");
  EXPECT_EQ(f.memory().plan, before);
  EXPECT_EQ(f.on_disk().plan, before);
  for (int i = 0; i < 200; ++i) f.ok("redo");
  EXPECT_EQ(f.memory().plan, after);
  EXPECT_EQ(f.on_disk().plan, after);
}

TEST(UndoTest, UndoingAnImportBringsBackEverySnapshot) {
  const Contents plan = full_plan();
  CommandFixture f(json::write_pretty(plan));
  f.ok("restore_snapshot", R"({"id":8})");  // takes an automatic snapshot
  EXPECT_EQ(f.memory().snapshots.size(), 3u);
  std::string import_args = "{\"json\":";
  json::append_string(import_args, imported());
  f.ok("import_plan", import_args + "}");
  f.ok("undo");
  f.ok("undo");
  Contents back = f.memory();
  // The automatic snapshot used up an id, and undo does not give it back. The counter is set equal
  // here so that the comparison covers all the rest.
  back.next_id = plan.next_id;
  EXPECT_EQ(back, plan);
  EXPECT_EQ(f.on_disk(), f.memory());
}

}  // namespace
}  // namespace vantrel
