// The record of changes as callers see it: which of the nine reads a command
// reports changed, what a conditional read answers, and that callers who do
// not ask get the replies they always got.
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "store/json_writer.h"
#include "tests/support/command_fixture.h"

namespace vantrel {
namespace {

using testing::CommandFixture;

// The nine reads the interface reloads, named by their commands.
constexpr std::array<std::string_view, 9> kReads = {
    "list_nodes",        "list_milestones",      "list_people",   "list_snapshots",
    "list_tiers",        "get_respect_weekends", "get_plan_note", "get_auto_snapshot_on_restore",
    "get_print_settings"};

// Something in every part; snapshot 10 holds this very plan, 11 another one.
Contents seeded_plan() {
  Contents c;
  c.next_id = 11;
  c.plan.nodes = {
      Node{1, std::nullopt, 0, "Epic", {"dev"}, std::nullopt, std::nullopt, std::nullopt},
      Node{2, 1, 0, "Task", {"dev"}, 2.5, std::nullopt, "2024-03-04"}};
  c.plan.milestones = {Milestone{3, "Beta", "2024-04-01"}};
  c.plan.people = {Person{4, "Ana", {"dev"}, {}}};
  c.plan.tiers = {Tier{"Epic", "E", ""}, Tier{"Task", "", ""}};
  c.plan.note = "# Plan";
  const PlanData plan = c.plan;
  PlanData other = plan;
  other.note = "# Older";
  c.snapshots = {Snapshot{10, 1700000000000, "same", plan},
                 Snapshot{11, 1700000001000, std::nullopt, other}};
  return c;
}

// The revision token of a conditional reply.
std::string token_of(std::string_view reply) {
  constexpr std::string_view kStart = "{\"revision\":\"";
  if (!reply.starts_with(kStart)) return "";
  const auto end = reply.find('"', kStart.size());
  return std::string(reply.substr(kStart.size(), end - kStart.size()));
}

// Asks read `name` unless it is unchanged since `since`; the reply.
std::string ask(CommandFixture& f, std::string_view name, std::string_view since) {
  return f.ok(name, "{\"since\":" + json::write_string(since) + "}");
}

struct Held {
  std::array<std::string, kReads.size()> tokens;
};

Held hold_all(CommandFixture& f) {
  Held held;
  for (std::size_t i = 0; i < kReads.size(); ++i) {
    const std::string reply = ask(f, kReads[i], "");
    held.tokens[i] = token_of(reply);
    EXPECT_FALSE(held.tokens[i].empty()) << kReads[i] << " replied " << reply;
  }
  return held;
}

// The reads that answer with a value when asked with the held tokens.
std::set<std::string_view> changed_since(CommandFixture& f, const Held& held) {
  std::set<std::string_view> changed;
  for (std::size_t i = 0; i < kReads.size(); ++i) {
    const std::string reply = ask(f, kReads[i], held.tokens[i]);
    const std::string unchanged = "{\"revision\":" + json::write_string(held.tokens[i]) + "}";
    if (reply != unchanged) changed.insert(kReads[i]);
  }
  return changed;
}

using Reads = std::set<std::string_view>;
const Reads kPlanReads = {"list_nodes", "list_milestones",      "list_people",
                          "list_tiers", "get_respect_weekends", "get_plan_note"};
const Reads kAllReads(kReads.begin(), kReads.end());

// What reset_app_state changes: everything where it works (debug builds),
// nothing where it is refused.
Reads reset_reads() { return commands::kDebugBuild ? kAllReads : Reads{}; }

Reads with(Reads reads, std::string_view more) {
  reads.insert(more);
  return reads;
}

struct Case {
  const char* what;
  std::string_view command;
  std::string args;
  Reads changed;
  std::string prepare_note = {};  // set as the plan note before, when given
};

std::vector<Case> cases() {
  const std::string plan_text = json::write_pretty(seeded_plan());
  Contents imported = seeded_plan();
  imported.plan.note = "# Imported";
  imported.snapshots.pop_back();
  return {
      {"create a node", "create_node", R"({"parentId":1,"title":"New"})", {"list_nodes"}},
      {"update a node",
       "update_node",
       R"({"id":2,"title":"T","roles":[],"guesstimateDays":1,"note":null,"placedAt":null})",
       {"list_nodes"}},
      {"move a node", "move_node", R"({"id":2,"parentId":null,"index":0})", {"list_nodes"}},
      {"delete a node", "delete_node", R"({"id":2})", {"list_nodes"}},
      {"create a milestone",
       "create_milestone",
       R"({"title":"M","date":"2024-05-01"})",
       {"list_milestones"}},
      {"update a milestone",
       "update_milestone",
       R"({"id":3,"title":"M","date":"2024-05-01"})",
       {"list_milestones"}},
      {"delete a milestone", "delete_milestone", R"({"id":3})", {"list_milestones"}},
      {"create a person", "create_person", R"({"name":"Bo"})", {"list_people"}},
      {"update a person",
       "update_person",
       R"({"id":4,"name":"Ana","roles":["qa"],"blocks":[]})",
       {"list_people"}},
      {"delete a person", "delete_person", R"({"id":4})", {"list_people"}},
      {"set the tiers",
       "set_tiers",
       R"({"tiers":[{"name":"Epic","short":"","note":""}]})",
       {"list_tiers"}},
      {"set the weekend rule",
       "set_respect_weekends",
       R"({"value":true})",
       {"get_respect_weekends"}},
      {"set the note", "set_plan_note", R"({"note":"# New"})", {"get_plan_note"}},
      {"set the print settings",
       "set_print_settings",
       R"({"settings":{"rows":"leaves"}})",
       {"get_print_settings"}},
      {"enable the automatic snapshot",
       "enable_auto_snapshot_on_restore",
       "{}",
       {"get_auto_snapshot_on_restore"}},
      {"take a snapshot", "create_snapshot", R"({"label":"v2"})", {"list_snapshots"}},
      {"rename a snapshot", "rename_snapshot", R"({"id":11,"label":"v1"})", {"list_snapshots"}},
      {"delete a snapshot", "delete_snapshot", R"({"id":11})", {"list_snapshots"}},
      {"restore, keeping the current plan", "restore_snapshot", R"({"id":11})",
       with(kPlanReads, "list_snapshots"), "# Not saved"},
      {"restore, the current plan already saved", "restore_snapshot", R"({"id":11})", kPlanReads},
      {"import", "import_plan",
       "{\"json\":" + json::write_string(json::write_pretty(imported)) + "}", kAllReads},
      {"import the same plan", "import_plan", "{\"json\":" + json::write_string(plan_text) + "}",
       kAllReads},
      {"reset", "reset_app_state", "{}", reset_reads()},
      {"a refused change", "update_milestone", R"({"id":99,"title":"M","date":"x"})", {}},
      {"an export", "export_plan", "{}", {}},
  };
}

TEST(ChangesTest, EachCommandReportsExactlyTheReadsItChanged) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    CommandFixture f(json::write_pretty(seeded_plan()));
    if (!c.prepare_note.empty()) {
      f.ok("set_plan_note", "{\"note\":" + json::write_string(c.prepare_note) + "}");
    }
    const Held held = hold_all(f);
    (void)f.call(c.command, c.args);
    EXPECT_EQ(changed_since(f, held), c.changed);
    // Whatever the reuse of snapshot texts, the file is the pretty text.
    if (!c.changed.empty()) {
      EXPECT_EQ(f.plan_file(), json::write_pretty(f.memory()));
    }
  }
}

// One store through every command in turn, so that each save reuses what the
// saves before it left: the file is always the pretty text of the document.
TEST(ChangesTest, TheFileIsThePrettyTextAfterEveryChangeInASequence) {
  CommandFixture f(json::write_pretty(seeded_plan()));
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases()) {
      SCOPED_TRACE(c.what);
      if (f.call(c.command, c.args)) {
        ASSERT_EQ(f.plan_file(), json::write_pretty(f.memory()));
      }
    }
  }
}

TEST(ChangesTest, AFailedSaveStillReportsTheChange) {
  CommandFixture f(json::write_pretty(seeded_plan()));
  const Held held = hold_all(f);
  f.backend().failing = "could not write \"x\": No space left on device";
  EXPECT_EQ(f.error("create_snapshot", "{}"), "could not write \"x\": No space left on device");
  EXPECT_EQ(f.error("set_plan_note", R"({"note":"n"})"),
            "could not write \"x\": No space left on device");
  EXPECT_EQ(changed_since(f, held), (Reads{"list_snapshots", "get_plan_note"}));
  // The next good save writes the snapshot taken in the failed call.
  f.backend().failing.reset();
  f.ok("create_node", R"({"title":"After"})");
  EXPECT_EQ(f.plan_file(), json::write_pretty(f.memory()));
  EXPECT_EQ(f.on_disk().snapshots.size(), 3u);
}

TEST(ChangesTest, ARevisionNotIssuedByThisStoreGetsTheWholeValue) {
  CommandFixture f(json::write_pretty(seeded_plan()));
  const std::string nodes = json::write_compact(f.memory().plan.nodes);
  const std::string people = json::write_compact(f.memory().plan.people);
  const std::string nodes_token = token_of(ask(f, "list_nodes", ""));
  const auto whole = [](std::string_view token, std::string_view value) {
    return "{\"revision\":" + json::write_string(token) + ",\"value\":" + std::string(value) + "}";
  };
  const std::string people_token = token_of(ask(f, "list_people", ""));
  // Asked with its own token, a read is unchanged; with anything else, whole.
  EXPECT_EQ(ask(f, "list_people", people_token),
            "{\"revision\":" + json::write_string(people_token) + "}");
  for (const std::string& since : {std::string("not a token"), nodes_token,
                                   people_token.substr(0, people_token.size() - 1) + "9"}) {
    SCOPED_TRACE(since);
    EXPECT_EQ(ask(f, "list_people", since), whole(people_token, people));
  }

  // The same plan opened again, as after a restart: every earlier token is
  // from another run.
  CommandFixture restarted(f.plan_file());
  EXPECT_EQ(ask(restarted, "list_nodes", nodes_token),
            whole(token_of(ask(restarted, "list_nodes", "")), nodes));
  EXPECT_NE(token_of(ask(restarted, "list_nodes", "")), nodes_token);
}

TEST(ChangesTest, CallersThatDoNotAskGetThePlainReply) {
  CommandFixture f(json::write_pretty(seeded_plan()));
  const Contents c = f.memory();
  const std::string plain[] = {
      json::write_compact(c.plan.nodes),  json::write_compact(c.plan.milestones),
      json::write_compact(c.plan.people), json::write_compact(c.snapshots),
      json::write_compact(c.plan.tiers),  "false",
      json::write_string(c.plan.note),    "true",
      json::write_compact(c.print)};
  for (std::size_t i = 0; i < kReads.size(); ++i) {
    SCOPED_TRACE(kReads[i]);
    for (std::string_view args :
         {"", "{}", R"({"since":null})", R"({"since":5})", R"({"other":"x"})", "[1]"}) {
      EXPECT_EQ(f.ok(kReads[i], args), plain[i]) << args;
    }
    // The conditional reply carries the same text as its value.
    const std::string asked = ask(f, kReads[i], "");
    EXPECT_EQ(asked, "{\"revision\":" + json::write_string(token_of(asked)) +
                         ",\"value\":" + plain[i] + "}");
  }
}

}  // namespace
}  // namespace vantrel
