/*
 * Runs commands by name with JSON argument text and checks the reply, the document in memory and
 * the saved file against each other. Arguments are checked first, so a refusal there leaves memory
 * and file alone. A change is made in memory and then saved, so a failed save leaves memory ahead
 * of the file until a later save succeeds. An exception inside a plan command poisons the store
 * for the plan commands after it, and concurrent calls must still act as if run one by one.
 */
#include "commands/dispatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <numeric>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "store/json_reader.h"
#include "store/json_writer.h"
#include "tests/support/command_fixture.h"

namespace vantrel {
namespace {

using testing::CommandFixture;

// The prefix keeps a refusal from being mistaken for a reply with the same text, and a failed
// result is not dereferenced.
std::string outcome(const Result<std::string>& r) { return r ? *r : "error: " + r.error(); }

// Copies the document out through with_store, so the comparison later works on a snapshot that
// further commands do not alter. If the store refuses, the test is marked failed and an empty
// document stands in.
Contents memory(CommandFixture& f) {
  auto c = f.state().with_store([](Store& s) -> Result<Contents> { return s.contents(); });
  EXPECT_TRUE(c.has_value());
  return c ? *c : Contents{};
}

// One node, one person and one milestone, for commands that need a target.
Contents small_plan() {
  Contents c;
  // next_id holds the last id given out, not the next free one: with 3 here, the first thing a
  // test creates gets id 4.
  c.next_id = 3;
  c.plan.nodes = {Node{1, std::nullopt, 0, "Root", {}, std::nullopt, std::nullopt, std::nullopt}};
  c.plan.people = {Person{2, "Ana", {}, {}}};
  c.plan.milestones = {Milestone{3, "Beta", "2024-01-01"}};
  return c;
}

TEST(DispatchTest, UnknownCommandsAreNotFound) {
  CommandFixture f(json::write_pretty(small_plan()));
  const Contents before = memory(f);
  // Near misses of real names: other case, a trailing space, a trailing newline. Names must match
  // exactly, and the message repeats the name as it was given.
  for (std::string_view name : {"nope", "List_Nodes", "list_nodes ", "", "create_node\n"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(f.call(name).error(), "Command " + std::string(name) + " not found");
  }
  EXPECT_EQ(memory(f), before);
  EXPECT_EQ(f.backend().saves, 0);
  // A new command has to raise this count, and also needs an entry in plan_calls() or a change to
  // the number of other commands expected beside it.
  EXPECT_EQ(commands::command_names().size(), 44u);
}

TEST(DispatchTest, InvalidArgumentsAreRefusedBeforeAnythingChanges) {
  struct Case {
    std::string command, args, message;
  };
  const std::string bad = "invalid args ";
  // Messages leave out the shared "invalid args " start, which is added when comparing. For
  // malformed records the expected text comes from running the plan reader on the value alone, so
  // its wording and positions must reach the caller unchanged.
  const std::vector<Case> cases = {
      // Missing required keys.
      {"rename_snapshot", "{}",
       "`id` for command `rename_snapshot`: command rename_snapshot missing required key id"},
      {"set_plan_note", R"({"Note":"x"})",
       "`note` for command `set_plan_note`: command set_plan_note missing required key note"},
      {"update_person", R"({"id":2,"name":"Ana","roles":[]})",
       "`blocks` for command `update_person`: command update_person missing required key blocks"},
      // The first argument in table order that fails is the one reported.
      {"write_text_file", R"({"contents":5})",
       "`path` for command `write_text_file`: command write_text_file missing required key path"},
      {"update_milestone", R"({"date":1,"title":2,"id":"3"})",
       "`id` for command `update_milestone`: invalid type: string \"3\", expected i64"},
      // Wrong JSON types.
      {"restore_snapshot", R"({"id":null})",
       "`id` for command `restore_snapshot`: invalid type: null, expected i64"},
      {"restore_snapshot", R"({"id":1.0})",
       "`id` for command `restore_snapshot`: invalid type: floating point `1.0`, expected i64"},
      {"delete_snapshot", R"({"id":9223372036854775808})",
       "`id` for command `delete_snapshot`: invalid value: integer `9223372036854775808`, "
       "expected i64"},
      {"set_respect_weekends", R"({"value":1})",
       "`value` for command `set_respect_weekends`: invalid type: integer `1`, expected a boolean"},
      {"create_snapshot", R"({"label":[]})",
       "`label` for command `create_snapshot`: invalid type: array, expected a string"},
      {"import_plan", R"({"json":{}})",
       "`json` for command `import_plan`: invalid type: object, expected a string"},
      {"update_node", R"({"id":1,"title":"t","roles":["a",2]})",
       "`roles` for command `update_node`: invalid type: integer `2`, expected a string"},
      {"update_node", R"({"id":1,"title":"t","roles":[],"guesstimateDays":"2"})",
       "`guesstimateDays` for command `update_node`: invalid type: string \"2\", expected f64"},
      {"create_node", R"({"parentId":"1","title":"t"})",
       "`parentId` for command `create_node`: invalid type: string \"1\", expected i64"},
      // An index is unsigned and whole.
      {"move_node", R"({"id":1,"index":-1})",
       "`index` for command `move_node`: invalid value: integer `-1`, expected usize"},
      {"move_node", R"({"id":1,"parentId":null,"index":1.5})",
       "`index` for command `move_node`: invalid type: floating point `1.5`, expected usize"},
      // Malformed records, described by the plan reader.
      {"set_tiers", R"({"tiers":{"name":"a"}})",
       "`tiers` for command `set_tiers`: " + json::read_tiers(R"({"name":"a"})").error()},
      {"set_tiers", R"({"tiers":[{"name":1}]})",
       "`tiers` for command `set_tiers`: " + json::read_tiers(R"([{"name":1}])").error()},
      {"set_print_settings", R"({"settings":{"rows":5}})",
       "`settings` for command `set_print_settings`: " +
           json::read_print_settings(R"({"rows":5})").error()},
      {"set_print_settings", R"({"settings":{"part":1.5}})",
       "`settings` for command `set_print_settings`: " +
           json::read_print_settings(R"({"part":1.5})").error()},
      {"set_print_settings", R"({"settings":null})",
       "`settings` for command `set_print_settings`: " + json::read_print_settings("null").error()},
      {"set_print_settings", R"({"settings":{"ticks":true,"ticks":false}})",
       "`settings` for command `set_print_settings`: " +
           json::read_print_settings(R"({"ticks":true,"ticks":false})").error()},
      {"update_person", R"({"id":2,"name":"Ana","roles":[],"blocks":[{"from":"2024-01-01"}]})",
       "`blocks` for command `update_person`: " +
           json::read_date_ranges(R"([{"from":"2024-01-01"}])").error()},
      // An argument text that is not an object.
      {"set_plan_note", "[]",
       "`note` for command `set_plan_note`: invalid type: array, expected an argument object"},
      {"set_plan_note", "\"note\"",
       "`note` for command `set_plan_note`: invalid type: string \"note\", expected an argument "
       "object"},
      // Text that is not JSON at all names no key.
      {"set_plan_note", "{\"note\":",
       "for command `set_plan_note`: not valid JSON: The JSON document has an improper "
       "structure: missing or superfluous commas, braces, missing keys, etc. at line 1 column 9"},
  };
  for (const Case& c : cases) {
    // A new fixture for each case keeps the save count at zero and stops one case from hiding a
    // change made by another.
    CommandFixture f(json::write_pretty(small_plan()));
    SCOPED_TRACE(c.command + " " + c.args);
    const Contents before = memory(f);
    EXPECT_EQ(outcome(f.call(c.command, c.args)), "error: " + bad + c.message);
    EXPECT_EQ(memory(f), before);
    EXPECT_EQ(f.backend().saves, 0);
  }
}

TEST(DispatchTest, EmptyArgumentTextIsAnEmptyObject) {
  CommandFixture f;
  EXPECT_EQ(*f.call("get_plan_note", ""), R"("")");
  // Blank text counts as empty too: the refusal is about the missing key, not about invalid JSON.
  EXPECT_EQ(f.call("delete_snapshot", " \n").error(),
            "invalid args `id` for command `delete_snapshot`: command delete_snapshot missing "
            "required key id");
}

// The declared arguments are the ones the handler reads: each required key,
// when it is the only one left out, is the key the refusal names.
TEST(DispatchTest, EachCommandReadsTheArgumentsItsSignatureDeclares) {
  using commands::ArgType;
  // Indexed by the numeric value of ArgType, so the order here must follow the enum. A type added
  // to the enum needs its value at the same place, or the lookup below picks a wrong value or runs
  // past the end.
  const std::string valid[] = {"1",
                               "null",
                               "0",
                               "null",
                               "null",
                               "true",
                               "\"x\"",
                               "null",
                               "[]",
                               "[]",
                               "[]",
                               "{}",
                               R"([{"title":"x"}])"};  // one value per ArgType, in its order
  const auto& signatures = commands::command_signatures();
  // Must stop the test on a mismatch, because the loop uses one index for both lists.
  ASSERT_EQ(signatures.size(), commands::command_names().size());
  for (std::size_t i = 0; i < signatures.size(); ++i) {
    const commands::Signature& s = signatures[i];
    EXPECT_EQ(s.name, commands::command_names()[i]);
    for (std::size_t left_out = 0; left_out < s.params.size(); ++left_out) {
      const commands::Param& p = s.params[left_out];
      const bool optional =
          p.type == ArgType::kOptionalInteger || p.type == ArgType::kOptionalIndex ||
          p.type == ArgType::kOptionalNumber || p.type == ArgType::kOptionalString;
      // Leaving out an optional key is not a fault, so there would be no refusal to compare.
      if (optional) continue;
      // Builds an object with each declared key but one. For keys a, b and c with b left out it
      // holds a and c; a command with a single parameter gets {}. The comma test works because the
      // text is longer than the opening brace once a key has been written.
      std::string args = "{";
      for (std::size_t k = 0; k < s.params.size(); ++k) {
        if (k == left_out) continue;
        if (args.size() > 1) args += ',';
        args += "\"" + std::string(s.params[k].key) +
                "\":" + valid[static_cast<std::size_t>(s.params[k].type)];
      }
      args += "}";
      // An empty store is enough: the missing key is refused before the ids in the other arguments
      // are looked up.
      CommandFixture f;
      const std::string name(s.name), key(p.key);
      EXPECT_EQ(f.error(name, args), "invalid args `" + key + "` for command `" + name +
                                         "`: command " + name + " missing required key " + key)
          << args;
    }
  }
}

TEST(DispatchTest, OptionalArgumentsAbsentOrNullAreTheSame) {
  struct Case {
    std::string create, rename;
  };
  // Each pair says "no label" in one way, by a missing key or by null, for both commands. Id 1 is
  // the first id an empty store gives out.
  for (const Case& c :
       {Case{"{}", R"({"id":1})"}, Case{R"({"label":null})", R"({"id":1,"label":null})"}}) {
    SCOPED_TRACE(c.create);
    CommandFixture f;
    ASSERT_TRUE(f.call("create_snapshot", c.create).has_value());
    EXPECT_EQ(memory(f).snapshots.at(0).label, std::nullopt);
    // Sets a label first, so that the next rename has something to clear. Without this step the
    // last check would pass even if that rename did nothing.
    ASSERT_TRUE(f.call("rename_snapshot", R"({"id":1,"label":"x"})").has_value());
    ASSERT_TRUE(f.call("rename_snapshot", c.rename).has_value());
    EXPECT_EQ(memory(f).snapshots.at(0).label, std::nullopt);
  }
  for (std::string_view args : {R"({"title":"Top"})", R"({"parentId":null,"title":"Top"})"}) {
    SCOPED_TRACE(args);
    CommandFixture f;
    auto reply = f.call("create_node", args);
    ASSERT_TRUE(reply.has_value()) << reply.error();
    // The reply is the created node itself as compact JSON, here a top-level node at position 0
    // with id 1.
    EXPECT_EQ(*reply,
              json::write_compact(
                  Node{1, std::nullopt, 0, "Top", {}, std::nullopt, std::nullopt, std::nullopt}));
  }
}

TEST(DispatchTest, FailedSaveKeepsTheChangeForTheNextGoodSave) {
  struct Case {
    std::string change, change_args, list;
  };
  // Each change is paired with the read that shows it, so the reply can be compared before and
  // after the save that finally succeeds.
  const std::vector<Case> cases = {
      {"create_snapshot", R"({"label":"s"})", "list_snapshots"},
      {"set_plan_note", R"({"note":" kept "})", "get_plan_note"},
      {"create_person", R"({"name":"Bo"})", "list_people"},
      {"create_node", R"({"title":"New"})", "list_nodes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    CommandFixture f(json::write_pretty(small_plan()));
    const std::string file = f.plan_file();
    const std::string message = "could not write \"/d/.plan.json.tmp\": No space left on device";
    // While this is set, a save fails with exactly this text, and the command must hand it on
    // unaltered.
    f.backend().failing = message;
    EXPECT_EQ(outcome(f.call(c.change, c.change_args)), "error: " + message);
    EXPECT_EQ(f.plan_file(), file);
    // Taken after the failed call, this is the state that the later save has to write, together
    // with its own change.
    const Contents changed = memory(f);
    EXPECT_NE(changed, small_plan());
    // The next command sees the change; the next good save writes it.
    auto listed = f.call(c.list);
    ASSERT_TRUE(listed.has_value()) << listed.error();
    f.backend().failing.reset();
    // An unrelated change is enough to bring the file up to date, because a save writes the whole
    // document and not just the part that was changed.
    ASSERT_EQ(*f.call("set_respect_weekends", R"({"value":true})"), "true");
    Contents expected = changed;
    expected.plan.respect_weekends = true;
    EXPECT_EQ(f.on_disk(), expected);
    EXPECT_EQ(*f.call(c.list), *listed);
  }
}

TEST(DispatchTest, AnIdTakenByAFailedSaveStaysUsed) {
  CommandFixture f;
  f.backend().failing = "nope";
  EXPECT_EQ(f.call("create_snapshot").error(), "nope");
  f.backend().failing.reset();
  ASSERT_TRUE(f.call("create_snapshot").has_value());
  // The failed call used id 1 and its snapshot stayed in memory, so the second one must get 2.
  // Giving 1 out again would leave two snapshots with the same id.
  EXPECT_EQ(memory(f).snapshots.back().id, 2);
  EXPECT_EQ(f.on_disk().next_id, 2);
}

// Valid arguments for every command that works on the plan.
const std::vector<std::pair<std::string, std::string>>& plan_calls() {
  // Ids 1, 2 and 3 are the node, person and milestone of small_plan(), and 4 is the snapshot the
  // calling test creates first. The static table is built once, so the returned reference stays
  // valid between calls.
  static const std::vector<std::pair<std::string, std::string>> calls = {
      {"list_nodes", "{}"},
      {"create_node", R"({"title":"t"})"},
      {"update_node", R"({"id":1,"title":"t","roles":[]})"},
      {"move_node", R"({"id":1,"index":0})"},
      {"delete_node", R"({"id":1})"},
      {"insert_nodes", R"({"nodes":[{"title":"x"}]})"},
      {"set_node_range", R"({"id":1,"lowDays":null,"highDays":null})"},
      {"list_tiers", "{}"},
      {"set_tiers", R"({"tiers":[]})"},
      {"list_people", "{}"},
      {"create_person", R"({"name":"n"})"},
      {"update_person", R"({"id":2,"name":"n","roles":[],"blocks":[]})"},
      {"delete_person", R"({"id":2})"},
      {"list_milestones", "{}"},
      {"create_milestone", R"({"title":"m","date":"2024-01-01"})"},
      {"update_milestone", R"({"id":3,"title":"m","date":"2024-01-01"})"},
      {"delete_milestone", R"({"id":3})"},
      {"list_snapshots", "{}"},
      {"list_snapshot_summaries", "{}"},
      {"get_snapshot", R"({"id":4})"},
      {"compare_snapshot", R"({"id":4})"},
      {"create_snapshot", "{}"},
      {"rename_snapshot", R"({"id":4})"},
      {"delete_snapshot", R"({"id":4})"},
      {"restore_snapshot", R"({"id":4})"},
      {"get_auto_snapshot_on_restore", "{}"},
      {"enable_auto_snapshot_on_restore", "{}"},
      {"get_plan_note", "{}"},
      {"set_plan_note", R"({"note":"x"})"},
      {"get_print_settings", "{}"},
      {"set_print_settings", R"({"settings":{}})"},
      {"get_respect_weekends", "{}"},
      {"set_respect_weekends", R"({"value":true})"},
      {"export_plan", "{}"},
      {"import_plan", R"({"json":"{}"})"},
      {"get_undo_state", "{}"},
      {"undo", "{}"},
      {"redo", "{}"},
  };
  return calls;
}

TEST(DispatchTest, APanicPoisonsEveryPlanCommandButNotTheHostCommands) {
  CommandFixture f(json::write_pretty(small_plan()));
  ASSERT_TRUE(f.call("create_snapshot").has_value());  // id 4
  // Taken after the snapshot was saved, this is the text the file must still have at the end.
  const std::string file = f.plan_file();
  int hook_calls = 0;
  // Throws on its first call only. Later calls would merely be counted, so the count at the end
  // tells whether a command got as far as the hook after the store was poisoned.
  f.context().fault_hook = [&hook_calls] {
    if (++hook_calls == 1) throw std::runtime_error("boom");
  };
  // The exception does not leave the call: it comes back as an error that names the command and
  // carries the exception's text.
  EXPECT_EQ(f.call("set_plan_note", R"({"note":"lost"})").error(),
            "command set_plan_note failed: boom");
  EXPECT_TRUE(f.state().poisoned());

  // The six others are the two text file commands, app_info, toggle_devtools, set_edit_menu_state
  // and reset_app_state, which are tried one by one below. A command missing from both groups
  // fails here.
  ASSERT_EQ(plan_calls().size() + 6, commands::command_names().size());
  for (const auto& [name, args] : plan_calls()) {
    SCOPED_TRACE(name);
    // The arguments have to be valid for this to show the lock error, since a faulty argument
    // would be reported instead.
    EXPECT_EQ(outcome(f.call(name, args)), "error: store lock was poisoned by an earlier panic");
  }
  // Argument checks still come first.
  EXPECT_EQ(f.call("delete_node", "{}").error(),
            "invalid args `id` for command `delete_node`: command delete_node missing required key "
            "id");
  EXPECT_EQ(f.plan_file(), file);
  // The one save belongs to create_snapshot; the command that threw did not reach the file.
  EXPECT_EQ(f.backend().saves, 1);

  // The file and host commands keep working.
  const auto out = f.dir() / "out.txt";
  // The path goes through write_string because quotes or backslashes in it would otherwise break
  // the argument text.
  EXPECT_EQ(*f.call("write_text_file",
                    R"({"path":)" + json::write_string(out.string()) + R"(,"contents":"hi"})"),
            "null");
  EXPECT_EQ(*f.call("read_text_file", R"({"path":)" + json::write_string(out.string()) + "}"),
            R"("hi")");
  EXPECT_TRUE(f.call("app_info").has_value());
  EXPECT_EQ(*f.call("toggle_devtools"), "null");
  EXPECT_TRUE(f.host.devtools_open);
  EXPECT_EQ(*f.call("set_edit_menu_state", R"({"undoLabel":"Undo Delete “A”","redoLabel":null})"),
            "null");
  // A null label arrives as no value, and the curly quotes outside ASCII come through unchanged.
  EXPECT_EQ(f.host.edit_menu, (std::pair<std::optional<std::string>, std::optional<std::string>>{
                                  "Undo Delete “A”", std::nullopt}));
  if constexpr (commands::kDebugBuild) {
    // Debug builds reset the plan, which needs the lock.
    EXPECT_EQ(f.call("reset_app_state").error(), "store lock was poisoned by an earlier panic");
  } else {
    // Other builds refuse the command outright, so here the state of the lock does not show in the
    // message.
    EXPECT_EQ(f.call("reset_app_state").error(),
              "reset_app_state is only available in debug builds");
  }
  EXPECT_EQ(hook_calls, 1);  // no plan command ran past the poisoned lock
}

TEST(DispatchTest, ConcurrentCreatesGetEveryIdOnceAndTheFileMatchesMemory) {
  CommandFixture f;
  constexpr int kThreads = 8, kPerThread = 500;
  // Both vectors get their full size before the threads start, and each thread writes only to its
  // own slot. The outer vectors are therefore never resized while in use, and the slots need no
  // lock.
  std::vector<std::vector<std::int64_t>> ids(kThreads);
  std::vector<std::string> errors(kThreads);
  {
    // The inner block matters: std::jthread joins when destroyed, so all threads have finished
    // before the lists are read below.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&f, &ids, &errors, t] {
        for (int i = 0; i < kPerThread; ++i) {
          auto reply = commands::dispatch(
              f.context(), "create_node",
              R"({"title":"n)" + std::to_string(t) + "-" + std::to_string(i) + R"("})");
          // Relies on the id being the first key of the reply. For {"id":17,... the number is read
          // from just after the prefix and stops at the comma, giving 17.
          constexpr std::string_view kPrefix = R"({"id":)";
          std::int64_t id = 0;
          if (!reply || !reply->starts_with(kPrefix) ||
              std::from_chars(reply->data() + kPrefix.size(), reply->data() + reply->size(), id)
                      .ec != std::errc{}) {
            // A thread notes its first bad reply and stops. The text is checked after the join,
            // where an assertion can end the whole test; inside the lambda it would only leave the
            // lambda.
            errors[t] = reply ? *reply : reply.error();
            return;
          }
          ids[t].push_back(id);
        }
      });
    }
  }
  for (const auto& e : errors) ASSERT_EQ(e, "");
  std::vector<std::int64_t> all;
  for (const auto& list : ids) {
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));  // each thread sees its own order
    all.insert(all.end(), list.begin(), list.end());
  }
  std::sort(all.begin(), all.end());
  // 8 threads with 500 calls each make 4000 ids. The sorted list must equal 1 to 4000, so a
  // repeated id or a gap shows up as a difference.
  std::vector<std::int64_t> expected(kThreads * kPerThread);
  std::iota(expected.begin(), expected.end(), 1);
  EXPECT_EQ(all, expected);

  const Contents doc = memory(f);
  // The counter ends on the last id given out, 4000, and not on 4001.
  EXPECT_EQ(doc.next_id, kThreads * kPerThread);
  EXPECT_EQ(doc.plan.nodes.size(), static_cast<std::size_t>(kThreads * kPerThread));
  // Holds only if the last write to the file contained the nodes of all threads. An older document
  // written after a newer one would leave some of them out.
  EXPECT_EQ(f.on_disk(), doc);
}

}  // namespace
}  // namespace vantrel
