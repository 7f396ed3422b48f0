/*
 * Checks the commands that list and edit people, milestones and tiers. Each test starts from its
 * own fixture loaded with the same small plan; a command is called by name with its arguments as
 * JSON text, and a record in the reply is compared as compact JSON. Several tests then edit a copy
 * of the starting plan by hand and compare it with the whole document, so a side effect on another
 * list shows too. Accepted changes are followed through to the file by expect_saved, while
 * expect_refused shows that a refusal leaves memory and the save count alone.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "store/json_writer.h"
#include "tests/support/command_fixture.h"

namespace vantrel {
namespace {

using testing::CommandFixture;

// Records of every kind with interleaved ids, counter at 7.
Contents side_plan() {
  Contents c;
  // The counter is one above the highest id in use, 6. The first record created gets 8, where a
  // rule of highest id plus one would give 7, so the tests can tell the two apart.
  c.next_id = 7;
  c.plan.nodes = {
      Node{1, std::nullopt, 0, "Root", {"dev"}, std::nullopt, std::nullopt, std::nullopt}};
  c.plan.people = {Person{2, "Ana", {"dev"}, {DateRange{"2024-03-01", "2024-03-02"}}},
                   Person{4, "Bo", {}, {}}, Person{6, "Cy", {"qa"}, {}}};
  c.plan.milestones = {Milestone{3, "Alpha", "2024-02-01"}, Milestone{5, "Beta", "2024-04-01"}};
  c.plan.tiers = {Tier{"Epic", "E", "big"}, Tier{"Story", "", ""}};
  return c;
}

// GoogleTest builds this anew for each test. The fixture is held by pointer so that a test can
// also swap in a freshly loaded one between its own cases.
class SideListTest : public ::testing::Test {
 protected:
  SideListTest() : f(std::make_unique<CommandFixture>(json::write_pretty(side_plan()))) {}

  Contents memory() { return f->memory(); }
  std::string ok(std::string_view name, std::string_view args) { return f->ok(name, args); }
  std::string error(std::string_view name, std::string_view args) { return f->error(name, args); }
  // The file holds what memory holds, and the list commands show it.
  void expect_saved() {
    const Contents disk = f->on_disk();
    EXPECT_EQ(disk, memory());
    EXPECT_EQ(ok("list_people", "{}"), json::write_compact(disk.plan.people));
    EXPECT_EQ(ok("list_milestones", "{}"), json::write_compact(disk.plan.milestones));
    EXPECT_EQ(ok("list_tiers", "{}"), json::write_compact(disk.plan.tiers));
  }
  // Every call is refused with its message, and nothing changes or is saved.
  void expect_refused(std::string_view name,
                      const std::vector<std::pair<std::string, std::string>>& cases) {
    const Contents before = memory();
    // The save count catches a refused call that wrote the same contents again, which comparing
    // memory would not show.
    const int saves = f->backend().saves;
    for (const auto& [args, message] : cases) {
      SCOPED_TRACE(args);
      EXPECT_EQ(error(name, args), message);
    }
    EXPECT_EQ(memory(), before);
    EXPECT_EQ(f->backend().saves, saves);
  }

  std::unique_ptr<CommandFixture> f;
};

class PeopleTest : public SideListTest {};
class MilestoneTest : public SideListTest {};
class TierTest : public SideListTest {};

TEST_F(PeopleTest, ListsRepliesInStoredOrderWithoutWriting) {
  EXPECT_EQ(ok("list_people", "{}"), json::write_compact(side_plan().plan.people));
  EXPECT_EQ(ok("list_milestones", "{}"), json::write_compact(side_plan().plan.milestones));
  EXPECT_EQ(ok("list_tiers", "{}"), json::write_compact(side_plan().plan.tiers));
  EXPECT_EQ(f->backend().saves, 0);
}

TEST_F(PeopleTest, CreateTrimsTheNameAndAppendsAPersonWithNothingElse) {
  Contents expected = side_plan();
  // The escapes sit in raw strings, so the compiler leaves them alone and they are decoded as JSON
  // before the name is trimmed.
  for (const auto& [args, name] : std::vector<std::pair<std::string, std::string>>{
           {R"({"name":"  Dee  "})", "Dee"},
           {R"({"name":"\u3000Eve Ode\u00a0\n"})", "Eve Ode"},
       }) {
    SCOPED_TRACE(args);
    // `next_id` is the last id used, so Dee gets 7 + 1 = 8. It is then raised to that id, and Eve
    // Ode gets 9.
    const Person person{expected.next_id + 1, name, {}, {}};
    EXPECT_EQ(ok("create_person", args), json::write_compact(person));
    expected.plan.people.push_back(person);
    expected.next_id = person.id;
    EXPECT_EQ(memory(), expected);
    expect_saved();
  }
  EXPECT_NE(ok("list_people", "{}").find(R"({"id":9,"name":"Eve Ode","roles":[],"blocks":[]})"),
            std::string::npos);
}

TEST_F(PeopleTest, EmptyNamesAreRefusedWithoutUsingAnId) {
  // Trimming comes before the check, so names made up of ASCII or Unicode white space fail just as
  // the empty one does.
  expect_refused("create_person",
                 {
                     {R"({"name":""})", "name must not be empty"},
                     {R"({"name":"  "})", "name must not be empty"},
                     {R"({"name":"\t\r\n\u000b\f"})", "name must not be empty"},
                     {R"({"name":"\u3000\u00a0\u2003\u0085"})", "name must not be empty"},
                 });
  // The next record of any kind gets the id the refused calls would have had.
  EXPECT_EQ(ok("create_milestone", R"({"title":"M","date":"d"})"),
            json::write_compact(Milestone{8, "M", "d"}));
}

TEST_F(PeopleTest, UpdateTrimsTheNameAndKeepsRolesAndBlocksAsGiven) {
  // Roles keep their spaces, repeats and empty entries. Blocks are neither sorted nor merged: the
  // third lies inside the first, the second is a single day, and the last is accepted because
  // "soon" sorts before "tomorrow", dates not being parsed.
  const std::string args =
      R"({"id":4,"name":" Bo B. ","roles":["dev"," dev","dev",""],"blocks":[)"
      R"({"from":"2024-05-01","to":"2024-05-09"},{"from":"2024-03-10","to":"2024-03-10"},)"
      R"({"from":"2024-05-02","to":"2024-05-03"},{"from":"soon","to":"tomorrow"}]})";
  const Person expected{4,
                        "Bo B.",
                        {"dev", " dev", "dev", ""},
                        {{"2024-05-01", "2024-05-09"},
                         {"2024-03-10", "2024-03-10"},
                         {"2024-05-02", "2024-05-03"},
                         {"soon", "tomorrow"}}};
  EXPECT_EQ(ok("update_person", args), json::write_compact(expected));
  Contents plan = side_plan();
  plan.plan.people[1] = expected;
  EXPECT_EQ(memory(), plan);
  expect_saved();

  // Empty lists replace what was there.
  EXPECT_EQ(ok("update_person", R"({"id":2,"name":"Ana","roles":[],"blocks":[]})"),
            json::write_compact(Person{2, "Ana", {}, {}}));
  expect_saved();
}

TEST_F(PeopleTest, UpdateRefusalsComeInOrderAndChangeNothing) {
  // Joins its pieces into JSON without escaping them, so the name and blocks have to be passed as
  // JSON text. That is why the white space name below is written with a doubled backslash.
  const auto with = [](std::string id, std::string name, std::string blocks) {
    return R"({"id":)" + id + R"(,"name":")" + name + R"(","roles":["x"],"blocks":[)" + blocks +
           "]}";
  };
  // Used in the first three cases to stack up faults. With an unknown id, an empty name and this
  // block, the id is reported; with a known id, the name; with both of those good, the block.
  const std::string tenth_to_first = R"({"from":"2024-03-10","to":"2024-03-01"})";
  // In the last block case é is the bytes C3 A9 and z is 7A, so é sorts after z; a comparison of
  // signed characters would turn that round. The call without `blocks` is refused, not read as an
  // empty list.
  expect_refused(
      "update_person",
      {
          {with("99", "", tenth_to_first), "no person with id 99"},
          {with("4", "\\u3000 ", tenth_to_first), "name must not be empty"},
          {with("4", "Bo", tenth_to_first),
           "block end (2024-03-01) must not be before its start (2024-03-10)"},
          // The first offending block decides.
          {with("4", "Bo", R"({"from":"a","to":"a"},{"from":"c","to":"b"},{"from":"z","to":"y"})"),
           "block end (b) must not be before its start (c)"},
          // Byte-wise: a prefix sorts first, and bytes above 0x7f sort last.
          {with("4", "Bo", R"({"from":"2024-03-1","to":"2024-03"})"),
           "block end (2024-03) must not be before its start (2024-03-1)"},
          {with("4", "Bo", R"({"from":"\u00e9","to":"z"})"),
           "block end (z) must not be before its start (\u00e9)"},
          {R"({"id":4,"name":"Bo","roles":[]})",
           "invalid args `blocks` for command `update_person`: command update_person missing "
           "required key blocks"},
      });
  // The byte-wise order accepts what a prefix or a high byte puts after.
  ok("update_person", with("4", "Bo",
                           R"({"from":"2024-03","to":"2024-03-1"},{"from":"z",)"
                           R"("to":"\u00e9"})"));
}

TEST_F(PeopleTest, DeleteKeepsTheOrderOfTheOthersAndTouchesNothingElse) {
  EXPECT_EQ(ok("delete_person", R"({"id":4})"), "null");
  Contents expected = side_plan();
  expected.plan.people.erase(expected.plan.people.begin() + 1);
  EXPECT_EQ(memory(), expected);
  expect_saved();
  expect_refused("delete_person", {{R"({"id":4})", "no person with id 4"}});
}

TEST_F(PeopleTest, IdsAreSharedAcrossKindsButLookedUpInTheirOwnList) {
  // 1 is a node, 2 a person, 3 a milestone.
  const std::vector<std::pair<std::string, std::pair<std::string, std::string>>> cases = {
      {"delete_person", {R"({"id":3})", "no person with id 3"}},
      {"update_person",
       {R"({"id":1,"name":"Root","roles":[],"blocks":[]})", "no person with id 1"}},
      {"delete_milestone", {R"({"id":2})", "no milestone with id 2"}},
      {"update_milestone", {R"({"id":1,"title":"Root","date":"d"})", "no milestone with id 1"}},
      {"delete_node", {R"({"id":2})", "no node with id 2"}},
      {"update_node", {R"({"id":3,"title":"Alpha","roles":[]})", "no node with id 3"}},
      {"move_node", {R"({"id":1,"parentId":2,"index":0})", "no node with id 2"}},
  };
  // Ids come from one counter, so an id that belongs to another kind has to be refused as unknown.
  // In the move, node 1 exists and the message names the parent, 2, which is a person.
  for (const auto& [name, c] : cases) {
    SCOPED_TRACE(name);
    expect_refused(name, {c});
  }
}

TEST_F(MilestoneTest, CreateTrimsTheTitleAndKeepsTheDateAsSent) {
  Contents expected = side_plan();
  struct Case {
    std::string args;
    Milestone milestone;
  };
  // The date is free text here: spaces around it stay and an empty one is accepted, while the
  // title is trimmed. The ids run 8, 9, 10 from a counter that starts at 7.
  for (const Case& c : std::vector<Case>{
           {R"({"title":"  Launch \n","date":"2024-06-01"})", {8, "Launch", "2024-06-01"}},
           {R"({"title":"\u00a0Freeze","date":" some day in spring "})",
            {9, "Freeze", " some day in spring "}},
           {R"({"title":"Empty date","date":""})", {10, "Empty date", ""}},
       }) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(ok("create_milestone", c.args), json::write_compact(c.milestone));
    expected.plan.milestones.push_back(c.milestone);
    expected.next_id = c.milestone.id;
    EXPECT_EQ(memory(), expected);
    expect_saved();
  }
}

TEST_F(MilestoneTest, UpdateSetsTitleAndDateAndKeepsTheId) {
  EXPECT_EQ(ok("update_milestone", R"({"id":5,"title":"\u3000Beta 2 ","date":"later"})"),
            json::write_compact(Milestone{5, "Beta 2", "later"}));
  Contents expected = side_plan();
  expected.plan.milestones[1] = Milestone{5, "Beta 2", "later"};
  EXPECT_EQ(memory(), expected);
  expect_saved();
}

TEST_F(MilestoneTest, RefusalsChangeNothing) {
  expect_refused("create_milestone",
                 {
                     {R"({"title":"","date":"d"})", "title must not be empty"},
                     {R"({"title":"\u3000\u00a0","date":"d"})", "title must not be empty"},
                     {R"({"title":"M"})",
                      "invalid args `date` for command `create_milestone`: "
                      "command create_milestone missing required key date"},
                 });
  expect_refused("update_milestone",
                 {
                     // The unknown id is reported before the empty title.
                     {R"({"id":99,"title":" ","date":"d"})", "no milestone with id 99"},
                     {R"({"id":5,"title":"\u2028 ","date":"d"})", "title must not be empty"},
                 });
  expect_refused("delete_milestone", {{R"({"id":99})", "no milestone with id 99"}});
  // Refused creates used no id.
  EXPECT_EQ(ok("create_person", R"({"name":"P"})"), json::write_compact(Person{8, "P", {}, {}}));
}

TEST_F(MilestoneTest, DeleteKeepsTheOrderOfTheOthers) {
  // Gamma gets id 8 and goes last, which puts 5 in the middle. Deleting it then shows whether the
  // records on both sides keep their order.
  ok("create_milestone", R"({"title":"Gamma","date":"2024-05-01"})");
  EXPECT_EQ(ok("delete_milestone", R"({"id":5})"), "null");
  EXPECT_EQ(memory().plan.milestones,
            (std::vector<Milestone>{{3, "Alpha", "2024-02-01"}, {8, "Gamma", "2024-05-01"}}));
  expect_saved();
}

TEST_F(TierTest, SetTrimsAllThreeFieldsAndReplacesTheWholeList) {
  const std::string args =
      R"({"tiers":[{"name":" Phase\u3000","short":" P ","note":"\n first \n"},)"
      R"({"name":"phase"},{"name":"Step","short":"","note":" "}]})";
  // Names differing in case are two tiers. A missing `short` or `note` is stored as an empty
  // string, as is one of white space.
  const std::vector<Tier> stored = {{"Phase", "P", "first"}, {"phase", "", ""}, {"Step", "", ""}};
  EXPECT_EQ(ok("set_tiers", args), json::write_compact(stored));
  Contents expected = side_plan();
  expected.plan.tiers = stored;
  EXPECT_EQ(memory(), expected);
  expect_saved();
}

TEST_F(TierTest, AnEmptyListClearsTheTiersAndLeavesDeepNodesAlone) {
  // The child becomes node 8, at the second level. That is within the two starting tiers but below
  // the single one set next, and shrinking the list does not check the nodes already there.
  ok("create_node", R"({"parentId":1,"title":"Child"})");
  ok("set_tiers", R"({"tiers":[{"name":"Only"}]})");
  EXPECT_EQ(memory().plan.nodes.size(), 2u);  // now deeper than the last tier, and kept
  EXPECT_EQ(error("create_node", R"({"parentId":1,"title":"N"})"),
            "cannot create a node deeper than the last configured tier (Only)");

  EXPECT_EQ(ok("set_tiers", R"({"tiers":[]})"), "[]");
  EXPECT_TRUE(memory().plan.tiers.empty());
  expect_saved();
  // With no tiers configured the depth limit is gone, so a third level under node 8 is accepted.
  ok("create_node", R"({"parentId":8,"title":"Grandchild"})");
}

TEST_F(TierTest, RefusalsLeaveTheStoredTiersAlone) {
  // Names are compared after trimming, so " Epic\t" repeats "Epic" and the message shows the
  // trimmed form. A tier with no `name` key is reported as an empty name, not as a missing key.
  expect_refused(
      "set_tiers",
      {
          {R"({"tiers":[{"name":"A"},{"name":""}]})", "a tier name must not be empty"},
          {R"({"tiers":[{"short":"A"}]})", "a tier name must not be empty"},
          {R"({"tiers":[{"name":"\u3000\u00a0","short":"X"}]})", "a tier name must not be empty"},
          {R"({"tiers":[{"name":"Epic"},{"name":" Epic\t"}]})", "duplicate tier name: Epic"},
          // Checked tier by tier: the first fault found is reported.
          {R"({"tiers":[{"name":"A"},{"name":"A "},{"name":""}]})", "duplicate tier name: A"},
          {R"({"tiers":[{"name":"A"},{"name":" "},{"name":"A"}]})",
           "a tier name must not be empty"},
      });
}

TEST_F(PeopleTest, AFailedSaveKeepsTheChangeUntilTheNextGoodSave) {
  const std::vector<std::pair<std::string, std::string>> changes = {
      {"create_person", R"({"name":"Dee"})"},
      {"update_person", R"({"id":2,"name":"Ann","roles":["pm"],"blocks":[]})"},
      {"delete_person", R"({"id":2})"},
      {"create_milestone", R"({"title":"GA","date":"2024-09-01"})"},
      {"update_milestone", R"({"id":3,"title":"A","date":"2024-02-02"})"},
      {"delete_milestone", R"({"id":3})"},
      {"set_tiers", R"({"tiers":[{"name":"Only"}]})"},
  };
  for (const auto& [name, args] : changes) {
    SCOPED_TRACE(name);
    // Runs the same command where saving works, to learn the contents the failing run has to end
    // up with in memory.
    CommandFixture good(json::write_pretty(side_plan()));
    const auto wanted = good.call(name, args);
    ASSERT_TRUE(wanted.has_value()) << wanted.error();
    const Contents changed = good.on_disk();

    f = std::make_unique<CommandFixture>(json::write_pretty(side_plan()));
    const std::string file = f->plan_file();
    f->backend().failing = "disk full";
    EXPECT_EQ(error(name, args), "disk full");
    // The error reply is about the save alone: the file keeps its old text, but the change is not
    // rolled back.
    EXPECT_EQ(f->plan_file(), file);
    // The next command already sees the change...
    EXPECT_EQ(ok("list_people", "{}"), json::write_compact(changed.plan.people));
    EXPECT_EQ(ok("list_milestones", "{}"), json::write_compact(changed.plan.milestones));
    EXPECT_EQ(ok("list_tiers", "{}"), json::write_compact(changed.plan.tiers));
    EXPECT_EQ(memory(), changed);
    // ...and the next good save of any command writes it.
    f->backend().failing.reset();
    ok("create_node", R"({"title":"N"})");
    Contents expected = changed;
    // The new id depends on the change before it: after a create, which took 8, the node gets 9;
    // after the other commands it gets 8.
    expected.next_id += 1;
    expected.plan.nodes.push_back(
        Node{expected.next_id, std::nullopt, 1, "N", {}, std::nullopt, std::nullopt, std::nullopt});
    EXPECT_EQ(f->on_disk(), expected);
  }
}

}  // namespace
}  // namespace vantrel
