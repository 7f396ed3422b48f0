#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "store/json_writer.h"
#include "tests/support/command_fixture.h"

namespace vantrel {
namespace {

using testing::CommandFixture;

Node node(std::int64_t id, std::optional<std::int64_t> parent, std::int32_t order,
          std::string title) {
  return Node{id, parent, order, std::move(title), {}, std::nullopt, std::nullopt, std::nullopt};
}

// Storage order differs from display order on purpose:
//   A(1) [A1(4) [G(6)], A2(5)], B(2), C(3)
// with A2 before A1 among A's children, a gap before C (order 5), and a milestone, a person and a
// print option that name ids, to show they are left alone.
Contents tree_plan() {
  Contents c;
  c.next_id = 9;
  c.plan.nodes = {node(3, std::nullopt, 5, "C"), node(1, std::nullopt, 0, "A"), node(4, 1, 1, "A1"),
                  node(2, std::nullopt, 1, "B"), node(5, 1, 0, "A2"),           node(6, 4, 0, "G")};
  c.plan.milestones = {Milestone{7, "Beta", "2024-04-01"}};
  c.plan.people = {Person{8, "Ana", {"dev"}, {}}};
  c.print.part = 1;
  return c;
}

std::vector<Tier> tiers(std::initializer_list<const char*> names) {
  std::vector<Tier> out;
  for (const char* name : names) out.push_back(Tier{name, "", ""});
  return out;
}

class TreeTest : public ::testing::Test {
 protected:
  void open(const Contents& c) { f = std::make_unique<CommandFixture>(json::write_pretty(c)); }

  Contents memory() { return f->memory(); }
  std::string ok(std::string_view name, std::string_view args) { return f->ok(name, args); }
  std::string error(std::string_view name, std::string_view args) { return f->error(name, args); }
  // The file holds what memory holds, and list_nodes shows the same nodes.
  void expect_saved() {
    EXPECT_EQ(f->on_disk(), memory());
    EXPECT_EQ(ok("list_nodes", "{}"), json::write_compact(f->on_disk().plan.nodes));
  }
  // (parent, order) of every node, by id.
  std::map<std::int64_t, std::pair<std::optional<std::int64_t>, std::int32_t>> places() {
    std::map<std::int64_t, std::pair<std::optional<std::int64_t>, std::int32_t>> out;
    for (const Node& n : memory().plan.nodes) out[n.id] = {n.parent_id, n.order};
    return out;
  }

  std::unique_ptr<CommandFixture> f = std::make_unique<CommandFixture>();
};

TEST_F(TreeTest, ListRepliesInStorageOrderAndDoesNotWrite) {
  open(tree_plan());
  EXPECT_EQ(ok("list_nodes", "{}"), json::write_compact(tree_plan().plan.nodes));
  EXPECT_EQ(f->backend().saves, 0);
}

TEST_F(TreeTest, CreateTrimsTheTitleAndAppendsTheNodeLastInItsGroup) {
  Contents start = tree_plan();
  start.plan.nodes[0].order = 7;  // top-level orders 0, 1, 7: counted, not renumbered
  open(start);
  struct Case {
    std::string args;
    Node expected;
  };
  const std::vector<Case> cases = {
      {R"({"title":"  Top \t"})", node(10, std::nullopt, 3, "Top")},
      {R"({"parentId":null,"title":"\u3000Also top\u00a0"})",
       node(11, std::nullopt, 4, "Also top")},
      {R"({"parentId":1,"title":"\n in  A \r\n"})", node(12, 1, 2, "in  A")},
      {R"({"parentId":6,"title":"x"})", node(13, 6, 0, "x")},
  };
  Contents expected = start;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(ok("create_node", c.args), json::write_compact(c.expected));
    expected.plan.nodes.push_back(c.expected);
    expected.next_id = c.expected.id;
    EXPECT_EQ(memory(), expected);
    expect_saved();
  }
}

TEST_F(TreeTest, CreateRefusalsChangeNothing) {
  open(tree_plan());
  struct Case {
    std::string args, message;
  };
  const std::vector<Case> cases = {
      {R"({"title":""})", "title must not be empty"},
      {R"({"title":" \t\n\r"})", "title must not be empty"},
      {R"({"title":"\u3000\u00a0\u2028\u205f"})", "title must not be empty"},
      // The title is checked before the parent.
      {R"({"parentId":99,"title":"\u3000"})", "title must not be empty"},
      {R"({"parentId":99,"title":"Child"})", "no node with id 99"},
      // Ids are shared by every kind of record, but a parent must be a node.
      {R"({"parentId":7,"title":"Child"})", "no node with id 7"},
      {R"({"parentId":-1,"title":"Child"})", "no node with id -1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(error("create_node", c.args), c.message);
  }
  EXPECT_EQ(memory(), tree_plan());
  EXPECT_EQ(f->backend().saves, 0);
}

TEST_F(TreeTest, CreateStopsAtTheLastTier) {
  // Depths of tree_plan: A, B, C at level 0; A1, A2 at 1; G at 2. Node 20 has a
  // parent link to a missing node, which counts as one level and ends the walk.
  struct Case {
    std::vector<Tier> tiers;
    std::optional<std::int64_t> parent;
    std::string outcome;  // "" for success
  };
  const std::string deeper = "cannot create a node deeper than the last configured tier (";
  const std::vector<Case> cases = {
      {{}, 6, ""},
      {tiers({"Epic"}), std::nullopt, ""},
      {tiers({"Epic"}), 2, deeper + "Epic)"},
      {tiers({"Epic", "Story"}), 1, ""},
      {tiers({"Epic", "Story"}), 4, deeper + "Story)"},
      {tiers({"Epic", "Story"}), 6, deeper + "Story)"},
      {tiers({"Epic", "Story"}), 20, deeper + "Story)"},
      {tiers({"Epic", "Story", "Task"}), 4, ""},
      {tiers({"Epic", "Story", "Task"}), 20, ""},
      {tiers({"Epic", "Story", "Task"}), 6, deeper + "Task)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.parent) + " " + std::to_string(c.tiers.size()));
    Contents start = tree_plan();
    start.plan.tiers = c.tiers;
    start.plan.nodes.push_back(node(20, 77, 0, "Orphan"));
    open(start);
    const std::string args =
        c.parent ? R"({"parentId":)" + std::to_string(*c.parent) + R"(,"title":"N"})"
                 : R"({"title":"N"})";
    auto reply = f->call("create_node", args);
    if (c.outcome.empty()) {
      ASSERT_TRUE(reply.has_value()) << reply.error();
      EXPECT_EQ(memory().plan.nodes.back().parent_id, c.parent);
      expect_saved();
    } else {
      EXPECT_EQ(reply.has_value() ? *reply : reply.error(), c.outcome);
      EXPECT_EQ(memory(), start);
      EXPECT_EQ(f->backend().saves, 0);
    }
  }
}

// A(1) has A2(5) then A1(4) in display order; C(3) has order 5 among the top nodes.
TEST_F(TreeTest, InsertPlacesTheForestWithFreshIdsInOneSave) {
  const std::string forest =
      R"("nodes":[{"title":" X ","roles":["dev","qa"],"guesstimateDays":2.5,"note":"n",)"
      R"("placedAt":"2026-01-05","children":[{"title":"Y","children":[{"title":"W"}]}]},)"
      R"({"title":"Z","roles":null,"note":null,"extra":1}])";
  using Places = std::map<std::int64_t, std::pair<std::optional<std::int64_t>, std::int32_t>>;
  struct Case {
    std::string where;
    Places expected;  // of the changed group and the new nodes
  };
  const std::vector<Case> cases = {
      {R"("parentId":1,"index":1,)", {{5, {1, 0}}, {10, {1, 1}}, {13, {1, 2}}, {4, {1, 3}}}},
      {R"("parentId":1,)", {{5, {1, 0}}, {4, {1, 1}}, {10, {1, 2}}, {13, {1, 3}}}},
      {R"("parentId":1,"index":99,)", {{5, {1, 0}}, {4, {1, 1}}, {10, {1, 2}}, {13, {1, 3}}}},
      {R"("parentId":null,"index":0,)",
       {{10, {std::nullopt, 0}},
        {13, {std::nullopt, 1}},
        {1, {std::nullopt, 2}},
        {2, {std::nullopt, 3}},
        {3, {std::nullopt, 4}}}},
      {R"("parentId":6,)", {{10, {6, 0}}, {13, {6, 1}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    open(tree_plan());
    const std::string reply = ok("insert_nodes", "{" + c.where + forest + "}");
    EXPECT_EQ(reply, json::write_compact(memory().plan.nodes));
    EXPECT_EQ(f->backend().saves, 1);
    expect_saved();
    const Contents after = memory();
    ASSERT_EQ(after.plan.nodes.size(), tree_plan().plan.nodes.size() + 4);
    EXPECT_EQ(after.next_id, 13);  // X, Y, W, Z in reading order
    auto all = places();
    for (const auto& [id, place] : c.expected) EXPECT_EQ(all.at(id), place) << id;
    // Below the new nodes, their own children, numbered from 0.
    EXPECT_EQ(all.at(11), std::make_pair(std::optional<std::int64_t>{10}, 0));
    EXPECT_EQ(all.at(12), std::make_pair(std::optional<std::int64_t>{11}, 0));
    const auto x = std::find_if(after.plan.nodes.begin(), after.plan.nodes.end(),
                                [](const Node& n) { return n.id == 10; });
    EXPECT_EQ(*x, (Node{10, x->parent_id, x->order, "X", {"dev", "qa"}, 2.5, "n", "2026-01-05"}));
    const Node& z = *std::find_if(after.plan.nodes.begin(), after.plan.nodes.end(),
                                  [](const Node& n) { return n.title == "Z"; });
    EXPECT_EQ(z.id, 13);
    EXPECT_TRUE(z.roles.empty());
    EXPECT_EQ(z.note, std::nullopt);
    // The milestone, the person and the print settings stay.
    EXPECT_EQ(after.plan.milestones, tree_plan().plan.milestones);
    EXPECT_EQ(after.plan.people, tree_plan().plan.people);
  }
}

TEST_F(TreeTest, InsertRefusesTheWholeForestForAnyFault) {
  Contents start = tree_plan();
  start.plan.tiers = tiers({"Epic", "Story", "Task"});
  const std::string deeper = "cannot create a node deeper than the last configured tier (Task)";
  const std::string invalid = "invalid args `";
  const std::string of = "` for command `insert_nodes`: ";
  struct Case {
    std::string args, message;
  };
  const std::vector<Case> cases = {
      // The checks of the single-node commands, wherever the node sits.
      {R"({"nodes":[{"title":"ok"},{"title":"ok","children":[{"title":" \u3000 "}]}]})",
       "title must not be empty"},
      {R"({"nodes":[{"title":"ok","guesstimateDays":100000},{"title":"b","guesstimateDays":100000.5}]})",
       "a guesstimate must be a finite number of days, at most 100000"},
      {R"({"nodes":[{"title":"ok","children":[{"title":"c","guesstimateDays":1e6}]}]})",
       "a guesstimate must be a finite number of days, at most 100000"},
      {R"({"parentId":99,"nodes":[{"title":"x"}]})", "no node with id 99"},
      {R"({"parentId":7,"nodes":[{"title":"x"}]})", "no node with id 7"},
      // Depth: A1(4) sits at level 1, so its children fill the last tier.
      {R"({"parentId":4,"nodes":[{"title":"a"},{"title":"b","children":[{"title":"c"}]}]})",
       deeper},
      {R"({"parentId":6,"nodes":[{"title":"a"}]})", deeper},
      {R"({"nodes":[{"title":"a","children":[{"title":"b","children":[{"title":"c","children":[{"title":"d"}]}]}]}]})",
       deeper},
      // The shape of the arguments, each fault named by its place.
      {R"({})", invalid + "nodes" + of + "command insert_nodes missing required key nodes"},
      {R"({"nodes":[]})", invalid + "nodes" + of + "invalid length 0, expected at least one node"},
      {R"({"nodes":{"title":"x"}})",
       invalid + "nodes" + of + "invalid type: object, expected a sequence"},
      {R"({"nodes":[3]})",
       invalid + "nodes[0]" + of + "invalid type: integer `3`, expected an object"},
      {R"({"nodes":[{"title":"a"},{"title":"b","children":[{"roles":[]}]}]})",
       invalid + "nodes[1].children[0].title" + of +
           "command insert_nodes missing required key title"},
      {R"({"nodes":[{"title":"a","guesstimateDays":"2"}]})",
       invalid + "nodes[0].guesstimateDays" + of + "invalid type: string \"2\", expected f64"},
      {R"({"nodes":[{"title":"a","roles":["dev",1]}]})",
       invalid + "nodes[0].roles" + of + "invalid type: integer `1`, expected a string"},
      {R"({"nodes":[{"title":"a","placedAt":5}]})",
       invalid + "nodes[0].placedAt" + of + "invalid type: integer `5`, expected a string"},
      {R"({"nodes":[{"title":"a","children":{}}]})",
       invalid + "nodes[0].children" + of + "invalid type: object, expected a sequence"},
      {R"({"index":-1,"nodes":[{"title":"a"}]})",
       invalid + "index" + of + "invalid value: integer `-1`, expected usize"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    open(start);
    EXPECT_EQ(error("insert_nodes", c.args), c.message);
    EXPECT_EQ(memory(), start);
    EXPECT_EQ(f->backend().saves, 0);
  }
  // At the root the three tiers take a forest three levels deep.
  open(start);
  ok("insert_nodes",
     R"({"nodes":[{"title":"a","children":[{"title":"b","children":[{"title":"c"}]}]}]})");
  EXPECT_EQ(memory().plan.nodes.size(), start.plan.nodes.size() + 3);
}

TEST_F(TreeTest, AMovedSubtreeMayGoBelowTheLastTierButNothingIsCreatedThere) {
  Contents start = tree_plan();
  start.plan.tiers = tiers({"Epic", "Story", "Task"});
  open(start);
  ok("move_node", R"({"id":1,"parentId":2,"index":0})");  // G now at level 3
  EXPECT_EQ(memory().plan.nodes[1].parent_id, 2);
  EXPECT_EQ(error("create_node", R"({"parentId":6,"title":"N"})"),
            "cannot create a node deeper than the last configured tier (Task)");
  EXPECT_EQ(error("create_node", R"({"parentId":4,"title":"N"})"),
            "cannot create a node deeper than the last configured tier (Task)");
}

TEST_F(TreeTest, ParentLinksThatFormACycleDoNotHangTheCommands) {
  // Written by hand: 1 and 2 are each other's parent, 3 hangs below 2.
  const std::string file = R"({
  "next_id": 3,
  "nodes": [
    {"id": 1, "parent_id": 2, "order": 0, "title": "One", "roles": []},
    {"id": 2, "parent_id": 1, "order": 0, "title": "Two", "roles": []},
    {"id": 3, "parent_id": 2, "order": 1, "title": "Three", "roles": []}
  ],
  "tiers": [{"name": "Epic"}, {"name": "Story"}, {"name": "Task"}]
})";
  f = std::make_unique<CommandFixture>(file);
  // A cycle has no bottom: no tier is deep enough for a child of it.
  EXPECT_EQ(error("create_node", R"({"parentId":3,"title":"N"})"),
            "cannot create a node deeper than the last configured tier (Task)");
  EXPECT_EQ(error("move_node", R"({"id":1,"parentId":2,"index":0})"),
            "cannot move a node into its own subtree");
  EXPECT_EQ(error("move_node", R"({"id":2,"parentId":3,"index":0})"),
            "cannot move a node into its own subtree");
  ok("set_tiers", R"({"tiers":[]})");
  EXPECT_EQ(ok("create_node", R"({"parentId":3,"title":"N"})"),
            json::write_compact(node(4, 3, 0, "N")));
  // Moving a node out of the cycle breaks it; deleting the rest removes all.
  ok("move_node", R"({"id":3,"index":0})");
  EXPECT_EQ(ok("delete_node", R"({"id":1})"),
            json::write_compact(
                std::vector<Node>{node(3, std::nullopt, 0, "Three"), node(4, 3, 0, "N")}));
  expect_saved();
}

TEST_F(TreeTest, UpdateStoresEveryFieldButTheTitleExactlyAsReceived) {
  open(tree_plan());
  struct Case {
    std::string args;
    Node expected;
  };
  Node full = node(4, 1, 1, "Renamed");
  full.roles = {"dev", "dev", " qa ", ""};
  full.guesstimate_days = 1.5;
  full.note = "";
  full.placed_at = "next spring";
  Node negative = node(4, 1, 1, "Renamed");
  negative.guesstimate_days = -2.0;
  negative.note = " # note ";
  Node dated = node(4, 1, 1, "x");
  dated.placed_at = "2024-01-01";
  Node zero = node(4, 1, 1, "x");
  zero.guesstimate_days = 0.0;
  Node largest = node(4, 1, 1, "x");
  largest.guesstimate_days = 100000.0;
  Node far_below = node(4, 1, 1, "x");
  far_below.guesstimate_days = -1e308;  // as long as one day wherever it is drawn
  Node tiny = node(4, 1, 1, "x");
  tiny.guesstimate_days = 5e-324;
  const std::vector<Case> cases = {
      {R"({"id":4,"title":"\u00a0 Renamed\u3000","roles":["dev","dev"," qa ",""],)"
       R"("guesstimateDays":1.5,"note":"","placedAt":"next spring"})",
       full},
      // Null and absent optional values both clear the field.
      {R"({"id":4,"title":"Renamed","roles":[],"guesstimateDays":-2,"note":" # note ",)"
       R"("placedAt":null})",
       negative},
      {R"({"id":4,"title":"x","roles":[],"note":null,"placedAt":"2024-01-01"})", dated},
      {R"({"id":4,"title":"x","roles":[],"guesstimateDays":0})", zero},
      {R"({"id":4,"title":"x","roles":[],"guesstimateDays":-0})", zero},
      // The largest guesstimate taken, and values no view has to walk.
      {R"({"id":4,"title":"x","roles":[],"guesstimateDays":1e5})", largest},
      {R"({"id":4,"title":"x","roles":[],"guesstimateDays":-1e308})", far_below},
      {R"({"id":4,"title":"x","roles":[],"guesstimateDays":5e-324})", tiny},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(ok("update_node", c.args), json::write_compact(c.expected));
    Contents expected = tree_plan();
    expected.plan.nodes[2] = c.expected;  // id, parent and order never change here
    EXPECT_EQ(memory(), expected);
    expect_saved();
  }
}

// The limit holds new values only: a file written with a larger guesstimate
// opens and lists it, and other edits of that node go through.
TEST_F(TreeTest, AGuesstimatePastTheLimitInTheFileStillOpens) {
  Contents plan = tree_plan();
  plan.plan.nodes[2].guesstimate_days = 1e308;
  open(plan);
  EXPECT_EQ(memory(), plan);
  EXPECT_EQ(ok("list_nodes", "{}"), json::write_compact(plan.plan.nodes));
  EXPECT_EQ(error("update_node", R"({"id":4,"title":"A1","roles":[],"guesstimateDays":1e308})"),
            "a guesstimate must be a finite number of days, at most 100000");
  ok("update_node", R"({"id":4,"title":"A1","roles":[],"guesstimateDays":3})");
  EXPECT_EQ(memory().plan.nodes[2].guesstimate_days, 3.0);
}

TEST_F(TreeTest, UpdateRefusalsChangeNothing) {
  open(tree_plan());
  const std::string kTooLong = "a guesstimate must be a finite number of days, at most 100000";
  struct Case {
    std::string args, message;
  };
  const std::vector<Case> cases = {
      // The missing node is reported before the empty title.
      {R"({"id":99,"title":"","roles":[]})", "no node with id 99"},
      {R"({"id":8,"title":"Ana","roles":[]})", "no node with id 8"},
      {R"({"id":4,"title":"","roles":[]})", "title must not be empty"},
      {R"({"id":4,"title":"\u3000 \u00a0","roles":["dev"],"note":"n"})", "title must not be empty"},
      {R"({"id":4,"title":"A1"})",
       "invalid args `roles` for command `update_node`: command update_node missing required key "
       "roles"},
      {R"({"id":4,"title":"A1","roles":[1]})",
       "invalid args `roles` for command `update_node`: invalid type: integer `1`, expected a "
       "string"},
      {R"({"id":4,"title":"A1","roles":[],"guesstimateDays":"2"})",
       "invalid args `guesstimateDays` for command `update_node`: invalid type: string \"2\", "
       "expected f64"},
      // Past the largest guesstimate taken; the title is checked first.
      {R"({"id":4,"title":"A1","roles":[],"guesstimateDays":100000.0000001})", kTooLong},
      {R"({"id":4,"title":"A1","roles":[],"guesstimateDays":100001})", kTooLong},
      {R"({"id":4,"title":"A1","roles":[],"guesstimateDays":1e308})", kTooLong},
      {R"({"id":4,"title":" ","roles":[],"guesstimateDays":1e308})", "title must not be empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(error("update_node", c.args), c.message);
  }
  EXPECT_EQ(memory(), tree_plan());
  EXPECT_EQ(f->backend().saves, 0);
}

// G(6) is a leaf with a guesstimate of 3 days; A1(4) is its parent.
Contents ranged_plan() {
  Contents c = tree_plan();
  c.plan.nodes[5].guesstimate_days = 3.0;
  c.plan.nodes[2].guesstimate_days = 2.0;
  return c;
}

Node with_range(Node n, std::optional<double> low, std::optional<double> high) {
  n.guesstimate_low_days = low;
  n.guesstimate_high_days = high;
  return n;
}

TEST_F(TreeTest, ARangeIsSetOnALeafAndFollowsItsGuesstimate) {
  open(ranged_plan());
  const Node g = ranged_plan().plan.nodes[5];
  EXPECT_EQ(ok("set_node_range", R"({"id":6,"lowDays":2,"highDays":5.5})"),
            json::write_compact(with_range(g, 2.0, 5.5)));
  expect_saved();
  // Equal ends are a range with no spread.
  ok("set_node_range", R"({"id":6,"lowDays":3,"highDays":3})");
  EXPECT_EQ(memory().plan.nodes[5], with_range(g, 3.0, 3.0));
  ok("set_node_range", R"({"id":6,"lowDays":0,"highDays":8})");

  struct Step {
    std::string args;
    std::optional<double> low, high;
  };
  // update_node keeps a range that still holds the new guesstimate and clears one that does not.
  const std::vector<Step> steps = {
      {R"({"id":6,"title":"G","roles":[],"guesstimateDays":8})", 0.0, 8.0},
      {R"({"id":6,"title":"G","roles":[],"guesstimateDays":0})", 0.0, 8.0},
      {R"({"id":6,"title":"G","roles":[],"guesstimateDays":8.5})", std::nullopt, std::nullopt},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.args);
    ok("update_node", step.args);
    EXPECT_EQ(memory().plan.nodes[5].guesstimate_low_days, step.low);
    EXPECT_EQ(memory().plan.nodes[5].guesstimate_high_days, step.high);
  }
  ok("update_node", R"({"id":6,"title":"G","roles":[],"guesstimateDays":3})");
  ok("set_node_range", R"({"id":6,"lowDays":1,"highDays":4})");
  ok("update_node", R"({"id":6,"title":"G","roles":[]})");  // no guesstimate: no range
  EXPECT_EQ(memory().plan.nodes[5], with_range(node(6, 4, 0, "G"), std::nullopt, std::nullopt));

  // A leaf that gains a child keeps its range, unused like its own guesstimate, and has it
  // back once the child leaves; clearing works on any node.
  ok("update_node", R"({"id":6,"title":"G","roles":[],"guesstimateDays":3})");
  ok("set_node_range", R"({"id":6,"lowDays":1,"highDays":4})");
  ok("move_node", R"({"id":2,"parentId":6,"index":0})");
  EXPECT_EQ(memory().plan.nodes[5].guesstimate_high_days, 4.0);
  EXPECT_EQ(error("set_node_range", R"({"id":6,"lowDays":1,"highDays":5})"),
            "node 6 has children: a range belongs to a leaf");
  ok("move_node", R"({"id":2,"parentId":null,"index":1})");
  EXPECT_EQ(memory().plan.nodes[5].guesstimate_high_days, 4.0);
  ok("move_node", R"({"id":2,"parentId":6,"index":0})");
  EXPECT_EQ(ok("set_node_range", R"({"id":6,"lowDays":null,"highDays":null})"),
            json::write_compact(with_range(memory().plan.nodes[5], std::nullopt, std::nullopt)));
  expect_saved();
}

TEST_F(TreeTest, RangeRefusalsChangeNothing) {
  Contents plan = ranged_plan();
  plan.plan.nodes[3].guesstimate_days = -1.0;  // B(2): a negative guesstimate
  open(plan);
  const std::string kFinite = "a range must be finite and not negative";
  struct Case {
    std::string args, message;
  };
  const std::vector<Case> cases = {
      {R"({"id":99,"lowDays":1,"highDays":2})", "no node with id 99"},
      {R"({"id":8,"lowDays":1,"highDays":2})", "no node with id 8"},
      {R"({"id":6,"lowDays":1})", "a range needs both ends"},
      {R"({"id":6,"lowDays":null,"highDays":4})", "a range needs both ends"},
      {R"({"id":6,"lowDays":4,"highDays":1})", "the low end must not exceed the guesstimate"},
      {R"({"id":6,"lowDays":3.5,"highDays":4})", "the low end must not exceed the guesstimate"},
      {R"({"id":6,"lowDays":1,"highDays":2.999})", "the guesstimate must not exceed the high end"},
      {R"({"id":6,"lowDays":-1,"highDays":4})", kFinite},
      {R"({"id":6,"lowDays":-0.5,"highDays":-0.25})", kFinite},
      {R"({"id":2,"lowDays":-2,"highDays":0})", kFinite},
      {R"({"id":6,"lowDays":1,"highDays":100000.5})", "a range must end at most 100000 days"},
      {R"({"id":4,"lowDays":1,"highDays":3})", "node 4 has children: a range belongs to a leaf"},
      {R"({"id":5,"lowDays":1,"highDays":3})", "a range needs a guesstimate"},
      {R"({"id":6,"lowDays":"1","highDays":3})",
       "invalid args `lowDays` for command `set_node_range`: invalid type: string \"1\", expected "
       "f64"},
      {R"({"lowDays":1,"highDays":3})",
       "invalid args `id` for command `set_node_range`: command set_node_range missing required "
       "key id"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(error("set_node_range", c.args), c.message);
  }
  EXPECT_EQ(memory(), plan);
  EXPECT_EQ(f->backend().saves, 0);
}

// A plan without ranges is exported as the file it was opened from, byte for
// byte; a ranged plan goes out and comes back whole, by export and import and
// by a snapshot and its restore.
TEST_F(TreeTest, ARangeSurvivesExportImportAndSnapshotRestore) {
  open(ranged_plan());
  const std::string plain = ok("export_plan", "{}");
  EXPECT_EQ(plain, json::write_string(json::write_pretty(ranged_plan())));
  ok("import_plan", "{\"json\":" + plain + "}");
  EXPECT_EQ(ok("export_plan", "{}"), plain);
  ok("set_node_range", R"({"id":6,"lowDays":2.5,"highDays":9})");
  const Contents ranged = memory();
  const std::string exported = ok("export_plan", "{}");
  ok("create_snapshot", R"({"label":"ranged"})");
  const std::int64_t snapshot = memory().snapshots.back().id;
  ok("set_node_range", R"({"id":6,"lowDays":null,"highDays":null})");
  ok("restore_snapshot", "{\"id\":" + std::to_string(snapshot) + "}");
  EXPECT_EQ(memory().plan.nodes, ranged.plan.nodes);

  ok("set_node_range", R"({"id":6,"lowDays":null,"highDays":null})");
  ok("import_plan", "{\"json\":" + exported + "}");
  EXPECT_EQ(memory().plan.nodes, ranged.plan.nodes);
  expect_saved();
}

TEST_F(TreeTest, MovePlacesTheNodeAmongItsNewSiblingsAndRenumbersBothGroups) {
  using Places = std::map<std::int64_t, std::pair<std::optional<std::int64_t>, std::int32_t>>;
  const std::optional<std::int64_t> top;
  struct Case {
    std::string args;
    Places expected;
  };
  // Start: top A0 B1 C5; under A: A2(5)0 A1(4)1; under A1: G0. Only the new
  // and the old group are renumbered.
  const std::vector<Case> cases = {
      {R"({"id":1,"index":1})",
       {{1, {top, 1}}, {2, {top, 0}}, {3, {top, 2}}, {4, {1, 1}}, {5, {1, 0}}, {6, {4, 0}}}},
      {R"({"id":1,"parentId":null,"index":99})",
       {{1, {top, 2}}, {2, {top, 0}}, {3, {top, 1}}, {4, {1, 1}}, {5, {1, 0}}, {6, {4, 0}}}},
      {R"({"id":1,"index":18446744073709551615})",
       {{1, {top, 2}}, {2, {top, 0}}, {3, {top, 1}}, {4, {1, 1}}, {5, {1, 0}}, {6, {4, 0}}}},
      {R"({"id":3,"index":0})",
       {{1, {top, 1}}, {2, {top, 2}}, {3, {top, 0}}, {4, {1, 1}}, {5, {1, 0}}, {6, {4, 0}}}},
      // Where it already is: the group is renumbered, nothing moves.
      {R"({"id":2,"index":1})",
       {{1, {top, 0}}, {2, {top, 1}}, {3, {top, 2}}, {4, {1, 1}}, {5, {1, 0}}, {6, {4, 0}}}},
      // To another parent: the old group closes its gap.
      {R"({"id":5,"parentId":2,"index":0})",
       {{1, {top, 0}}, {2, {top, 1}}, {3, {top, 5}}, {4, {1, 0}}, {5, {2, 0}}, {6, {4, 0}}}},
      // A subtree moves whole: G stays under A1.
      {R"({"id":4,"parentId":null,"index":0})",
       {{1, {top, 1}}, {2, {top, 2}}, {3, {top, 3}}, {4, {top, 0}}, {5, {1, 0}}, {6, {4, 0}}}},
      {R"({"id":4,"parentId":3,"index":5})",
       {{1, {top, 0}}, {2, {top, 1}}, {3, {top, 5}}, {4, {3, 0}}, {5, {1, 0}}, {6, {4, 0}}}},
      {R"({"id":3,"parentId":6,"index":0})",
       {{1, {top, 0}}, {2, {top, 1}}, {3, {6, 0}}, {4, {1, 1}}, {5, {1, 0}}, {6, {4, 0}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    open(tree_plan());
    const std::string reply = ok("move_node", c.args);
    EXPECT_EQ(places(), c.expected);
    EXPECT_EQ(reply, json::write_compact(memory().plan.nodes));
    // The storage order and every other field stay as they were.
    Contents expected = tree_plan();
    for (Node& n : expected.plan.nodes) std::tie(n.parent_id, n.order) = c.expected.at(n.id);
    EXPECT_EQ(memory(), expected);
    expect_saved();
  }
}

TEST_F(TreeTest, MoveRefusalsLeaveTheTreeUnchanged) {
  open(tree_plan());
  struct Case {
    std::string args, message;
  };
  const std::vector<Case> cases = {
      {R"({"id":99,"parentId":98,"index":0})", "no node with id 99"},
      {R"({"id":7,"index":0})", "no node with id 7"},
      {R"({"id":1,"parentId":98,"index":0})", "no node with id 98"},
      {R"({"id":1,"parentId":8,"index":0})", "no node with id 8"},
      {R"({"id":1,"parentId":1,"index":0})", "cannot move a node into its own subtree"},
      {R"({"id":1,"parentId":4,"index":0})", "cannot move a node into its own subtree"},
      {R"({"id":1,"parentId":6,"index":0})", "cannot move a node into its own subtree"},
      {R"({"id":4,"parentId":6,"index":3})", "cannot move a node into its own subtree"},
      {R"({"id":1,"index":-1})",
       "invalid args `index` for command `move_node`: invalid value: integer `-1`, expected usize"},
      {R"({"id":1,"index":1.5})",
       "invalid args `index` for command `move_node`: invalid type: floating point `1.5`, "
       "expected usize"},
      {R"({"id":1,"parentId":null})",
       "invalid args `index` for command `move_node`: command move_node missing required key "
       "index"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(error("move_node", c.args), c.message);
  }
  EXPECT_EQ(memory(), tree_plan());
  EXPECT_EQ(ok("list_nodes", "{}"), json::write_compact(tree_plan().plan.nodes));
  EXPECT_EQ(f->backend().saves, 0);
}

TEST_F(TreeTest, DeleteRemovesTheSubtreeAndRenumbersTheFormerSiblings) {
  open(tree_plan());
  Contents expected = tree_plan();
  expected.plan.nodes = {node(3, std::nullopt, 1, "C"), node(2, std::nullopt, 0, "B")};
  EXPECT_EQ(ok("delete_node", R"({"id":1})"), json::write_compact(expected.plan.nodes));
  // Milestones, people and print settings are left alone, even where they
  // hold the id of a deleted node.
  EXPECT_EQ(memory(), expected);
  expect_saved();

  EXPECT_EQ(error("delete_node", R"({"id":1})"), "no node with id 1");
  EXPECT_EQ(error("delete_node", R"({"id":7})"), "no node with id 7");
  EXPECT_EQ(memory(), expected);

  // A leaf leaves its siblings and the other branches as they were, apart
  // from closing the gap.
  open(tree_plan());
  expected = tree_plan();
  expected.plan.nodes.erase(expected.plan.nodes.begin() + 4);  // A2
  expected.plan.nodes[2].order = 0;                            // A1
  EXPECT_EQ(ok("delete_node", R"({"id":5})"), json::write_compact(expected.plan.nodes));
  EXPECT_EQ(memory(), expected);
  expect_saved();
}

TEST_F(TreeTest, AFailedSaveKeepsTheChangeUntilTheNextGoodSave) {
  const std::vector<std::pair<std::string, std::string>> changes = {
      {"create_node", R"({"parentId":1,"title":"New"})"},
      {"update_node", R"({"id":4,"title":"Renamed","roles":["qa"],"guesstimateDays":3})"},
      {"move_node", R"({"id":5,"parentId":3,"index":0})"},
      {"delete_node", R"({"id":1})"},
  };
  for (const auto& [name, args] : changes) {
    SCOPED_TRACE(name);
    CommandFixture good(json::write_pretty(tree_plan()));
    const auto wanted = good.call(name, args);
    ASSERT_TRUE(wanted.has_value()) << wanted.error();
    const Contents changed = good.on_disk();

    open(tree_plan());
    const std::string file = f->plan_file();
    f->backend().failing = "disk full";
    EXPECT_EQ(error(name, args), "disk full");
    EXPECT_EQ(f->plan_file(), file);
    // The next command already sees the change...
    EXPECT_EQ(ok("list_nodes", "{}"), json::write_compact(changed.plan.nodes));
    EXPECT_EQ(memory(), changed);
    // ...and the next good save of any command writes it.
    f->backend().failing.reset();
    ok("create_person", R"({"name":"Bo"})");
    Contents expected = changed;
    expected.plan.people.push_back(Person{changed.next_id + 1, "Bo", {}, {}});
    expected.next_id += 1;
    EXPECT_EQ(f->on_disk(), expected);
  }
}

}  // namespace
}  // namespace vantrel
