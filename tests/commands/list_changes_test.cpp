// The record lists answered with what changed: after each kind of change, a
// read that asks for it gets exactly the records changed and added, the ids
// removed and, when the order moved, every id in order; and the whole list
// where the host cannot tell.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/json_writer.h"
#include "tests/support/command_fixture.h"

namespace vantrel {
namespace {

using testing::CommandFixture;

Node node(std::int64_t id, std::optional<std::int64_t> parent, std::int32_t order,
          std::string title) {
  Node n;
  n.id = id;
  n.parent_id = parent;
  n.order = order;
  n.title = std::move(title);
  return n;
}

// A (1) with A1 (2) and A2 (3), B (4) with B1 (5); a milestone, two people
// and a snapshot whose plan renames A1.
Contents small_plan() {
  Contents c;
  // The counter holds the last id handed out, not the next free one. Ids 1 to 8 are records and 9
  // is the snapshot, so the first record a test creates gets 10.
  c.next_id = 9;
  c.plan.nodes = {node(1, std::nullopt, 0, "A"), node(2, 1, 0, "A1"), node(3, 1, 1, "A2"),
                  node(4, std::nullopt, 1, "B"), node(5, 4, 0, "B1")};
  c.plan.milestones = {Milestone{6, "Beta", "2024-04-01"}};
  c.plan.people = {Person{7, "Ana", {"dev"}, {}}, Person{8, "Bo", {}, {}}};
  PlanData older = c.plan;
  older.nodes[1].title = "First";
  c.snapshots = {Snapshot{9, 1700000000000, "older", older}};
  return c;
}

// Cuts the revision out of a reply that starts with it, up to the next quote. A reply of another
// shape, such as the bare array sent without `since`, gives an empty string instead of a failure.
std::string token_of(std::string_view reply) {
  constexpr std::string_view kStart = "{\"revision\":\"";
  if (!reply.starts_with(kStart)) return "";
  const auto end = reply.find('"', kStart.size());
  return std::string(reply.substr(kStart.size(), end - kStart.size()));
}

// Sends a read with `since` and `delta` together. An empty `since` stands for a caller that holds
// nothing, which is how the tests get their first revision.
std::string ask_delta(CommandFixture& f, std::string_view read, std::string_view since) {
  return f.ok(read, "{\"since\":" + json::write_string(since) + ",\"delta\":true}");
}

// Builds the expected text by hand because replies are compared as exact strings, so key order and
// the presence of `order` count. T is deduced from `changed`, so a caller with no changed records
// passes a typed empty vector, not bare braces.
template <class T>
std::string changes(std::string_view token, const std::vector<T>& changed,
                    std::vector<std::int64_t> removed,
                    std::optional<std::vector<std::int64_t>> order = std::nullopt) {
  std::string out = "{\"revision\":" + json::write_string(token) + ",\"changed\":[";
  for (std::size_t i = 0; i < changed.size(); ++i) {
    if (i > 0) out += ',';
    out += json::write_compact(changed[i]);
  }
  out += "],\"removed\":[";
  for (std::size_t i = 0; i < removed.size(); ++i) {
    if (i > 0) out += ',';
    out += std::to_string(removed[i]);
  }
  out += ']';
  if (order) {
    out += ",\"order\":[";
    for (std::size_t i = 0; i < order->size(); ++i) {
      if (i > 0) out += ',';
      out += std::to_string((*order)[i]);
    }
    out += ']';
  }
  return out + "}";
}

template <class T>
std::string whole(std::string_view token, const std::vector<T>& list) {
  return "{\"revision\":" + json::write_string(token) + ",\"value\":" + json::write_compact(list) +
         "}";
}

struct Call {
  std::string_view command;
  std::string args;
};

// One row of the table: the calls made between two reads, and a function that builds the reply to
// the second. It gets the token and the list at run time because neither is known when the table
// is built.
struct Case {
  std::string_view what;
  std::vector<Call> calls;
  // The reply expected for list_nodes, from the document after the calls.
  std::string (*expected)(std::string_view token, const std::vector<Node>& now);
};

// Indices into `now` are positions in the stored list after the calls, not ids. Created nodes go
// to the end of that list and a moved node keeps its place in it, so neither case expects `order`.
std::vector<Case> node_cases() {
  return {
      {"a rename",
       {{"update_node", R"({"id":2,"title":"Renamed","roles":["dev"]})"}},
       [](std::string_view t, const std::vector<Node>& now) {
         return changes(t, std::vector<Node>{now[1]}, {});
       }},
      {"a node added",
       {{"create_node", R"({"parentId":4,"title":"B2"})"}},
       [](std::string_view t, const std::vector<Node>& now) {
         return changes(t, std::vector<Node>{now[5]}, {});
       }},
      {"a subtree deleted: its nodes go, the next sibling is renumbered",
       {{"delete_node", R"({"id":1})"}},
       [](std::string_view t, const std::vector<Node>& now) {
         // Deleting 1 takes 2 and 3 with it and leaves 4, 5. B is now at index 0 and its order
         // drops from 1 to 0; B1 keeps its order under B and is not sent.
         return changes(t, std::vector<Node>{now[0]}, {1, 2, 3});
       }},
      {"a move: the node and the siblings renumbered around it",
       {{"move_node", R"({"id":3,"parentId":4,"index":0})"}},
       [](std::string_view t, const std::vector<Node>& now) {
         // Node 3 becomes the first child of 4, which pushes node 5 from order 0 to 1. Node 2
         // stays at order 0 under A and is not sent.
         return changes(t, std::vector<Node>{now[2], now[4]}, {});
       }},
      {"a forest inserted among siblings",
       {{"insert_nodes",
         R"({"parentId":1,"index":1,"nodes":[{"title":"N","children":[{"title":"M"}]}]})"}},
       [](std::string_view t, const std::vector<Node>& now) {
         return changes(t, std::vector<Node>{now[2], now[5], now[6]}, {});
       }},
      {"two changes between reads, one of a node added and removed again",
       {{"create_node", R"({"title":"Gone"})"},
        {"update_node", R"({"id":5,"title":"B one","roles":[]})"},
        {"delete_node", R"({"id":10})"}},
       [](std::string_view t, const std::vector<Node>& now) {
         // The created node gets id 10 and is gone again before the second read. It is still named
         // as removed, though the reader never saw it.
         return changes(t, std::vector<Node>{now[4]}, {10});
       }},
      {"a rename undone: the record comes back as it was",
       {{"update_node", R"({"id":2,"title":"Renamed","roles":[]})"}, {"undo", "{}"}},
       [](std::string_view t, const std::vector<Node>& now) {
         // The title equals the one already held, yet the record is sent: being touched counts,
         // not a difference in value.
         return changes(t, std::vector<Node>{now[1]}, {});
       }},
      {"a delete undone: the nodes come back in their places, so the order is sent",
       {{"delete_node", R"({"id":1})"}, {"undo", "{}"}},
       [](std::string_view t, const std::vector<Node>& now) {
         // Node 4 was renumbered to 0 by the delete and back to 1 by the undo, so it is sent with
         // the three restored nodes. Node 5 was touched by neither.
         return changes(t, std::vector<Node>{now[0], now[1], now[2], now[3]}, {},
                        std::vector<std::int64_t>{1, 2, 3, 4, 5});
       }},
      {"a delete undone and redone: the order moved in between",
       {{"delete_node", R"({"id":4})"}, {"undo", "{}"}, {"redo", "{}"}},
       [](std::string_view t, const std::vector<Node>&) {
         // The final list is the one a plain delete of node 4 leaves, but the undo put nodes back
         // in between, so the order is sent even with no record changed.
         return changes(t, std::vector<Node>{}, {4, 5}, std::vector<std::int64_t>{1, 2, 3});
       }},
      {"a restore that renames one node",
       {{"restore_snapshot", R"({"id":9})"}},
       [](std::string_view t, const std::vector<Node>& now) {
         return changes(t, std::vector<Node>{now[1]}, {});
       }},
      {"an import: the whole list",
       {{"import_plan", "{\"json\":" + json::write_string(json::write_pretty(small_plan())) + "}"}},
       [](std::string_view t, const std::vector<Node>& now) { return whole(t, now); }},
      {"an import undone: still the whole list",
       {{"import_plan", "{\"json\":" + json::write_string(json::write_pretty(small_plan())) + "}"},
        {"undo", "{}"}},
       [](std::string_view t, const std::vector<Node>& now) { return whole(t, now); }},
  };
}

TEST(ListChangesTest, NodesAnswerWithWhatChangedSinceTheHeldRevision) {
  for (const Case& c : node_cases()) {
    SCOPED_TRACE(c.what);
    CommandFixture f(json::write_pretty(small_plan()));
    const std::string held = token_of(ask_delta(f, "list_nodes", ""));
    for (const Call& call : c.calls) f.ok(call.command, call.args);
    const std::string reply = ask_delta(f, "list_nodes", held);
    const std::string now = token_of(reply);
    EXPECT_NE(now, held);
    EXPECT_EQ(reply, c.expected(now, f.memory().plan.nodes));
    // Asked again with the new revision: unchanged, as any conditional read.
    EXPECT_EQ(ask_delta(f, "list_nodes", now), "{\"revision\":" + json::write_string(now) + "}");
  }
}

TEST(ListChangesTest, PeopleAndMilestonesAnswerTheSameWay) {
  CommandFixture f(json::write_pretty(small_plan()));
  const std::string people = token_of(ask_delta(f, "list_people", ""));
  const std::string milestones = token_of(ask_delta(f, "list_milestones", ""));
  f.ok("update_person", R"({"id":8,"name":"Bob","roles":["qa"],"blocks":[]})");
  f.ok("create_person", R"({"name":"Cy"})");
  f.ok("delete_person", R"({"id":7})");
  f.ok("delete_milestone", R"({"id":6})");
  f.ok("create_milestone", R"({"title":"GA","date":"2024-06-01"})");
  const Contents c = f.memory();
  std::string reply = ask_delta(f, "list_people", people);
  // Bo was updated and Cy added, and Ana is gone, so both people left in the list are changed and
  // the full list serves as `changed`. The milestones are down to the one created after 6 was
  // deleted.
  EXPECT_EQ(reply, changes(token_of(reply), c.plan.people, {7}));
  reply = ask_delta(f, "list_milestones", milestones);
  EXPECT_EQ(reply, changes(token_of(reply), c.plan.milestones, {6}));
}

TEST(ListChangesTest, WhatTheHostCannotTellComesWhole) {
  CommandFixture f(json::write_pretty(small_plan()));
  const std::string held = token_of(ask_delta(f, "list_nodes", ""));
  const std::string people = token_of(ask_delta(f, "list_people", ""));
  f.ok("update_node", R"({"id":2,"title":"Renamed","roles":[]})");
  const std::vector<Node> nodes = f.memory().plan.nodes;
  const std::string now = token_of(ask_delta(f, "list_nodes", held));

  // A token of another run, no token, one from the future, or one the record
  // never gave: the whole list.
  const std::string future = held.substr(0, held.find('.') + 1) + "999999";
  // The last value is a real token with one character appended, so a reader that ignored trailing
  // text would accept it. Each answer carries the same revision because reads do not advance it.
  for (const std::string& since : {std::string(""), std::string("0000000000000000.1"),
                                   std::string("garbage"), future, held + "x"}) {
    SCOPED_TRACE(since);
    EXPECT_EQ(ask_delta(f, "list_nodes", since), whole(now, nodes));
  }
  // Without `delta` (or with it false) the reply is the one read_part gives.
  EXPECT_EQ(f.ok("list_nodes", "{\"since\":" + json::write_string(held) + ",\"delta\":false}"),
            whole(now, nodes));
  // A `delta` that is not a boolean counts as false; the call is not refused.
  EXPECT_EQ(f.ok("list_nodes", "{\"since\":" + json::write_string(held) + ",\"delta\":1}"),
            whole(now, nodes));
  // Without `since` there is no revision wrapper, just the bare array, and `delta` makes no
  // difference.
  EXPECT_EQ(f.ok("list_nodes", R"({"delta":true})"), json::write_compact(nodes));
  // Another list's revision is older than any change of people since.
  f.ok("create_person", R"({"name":"Cy"})");
  // The people token dates from before node 2 was renamed. That change lies between the two reads
  // of people and must not force the whole list.
  EXPECT_EQ(ask_delta(f, "list_people", people),
            changes(token_of(ask_delta(f, "list_people", "")),
                    std::vector<Person>{f.memory().plan.people.back()}, {}));

  // A change made without a command to compare by: whatever was held comes whole.
  f.change([](Contents& c) { c.plan.nodes[0].title = "Changed by hand"; });
  const std::vector<Node> changed = f.memory().plan.nodes;
  const std::string reply = ask_delta(f, "list_nodes", now);
  EXPECT_EQ(reply, whole(token_of(reply), changed));
}

TEST(ListChangesTest, AChangeOfMostOfTheListComesWhole) {
  Contents c;
  c.next_id = 200;
  for (std::int64_t id = 1; id <= 200; ++id)
    c.plan.nodes.push_back(node(id, std::nullopt, static_cast<std::int32_t>(id - 1), "N"));
  CommandFixture f(json::write_pretty(c));
  const std::string held = token_of(ask_delta(f, "list_nodes", ""));
  // Moving the last node first renumbers every other one.
  f.ok("move_node", R"({"id":200,"parentId":null,"index":0})");
  // Node 200 goes from order 199 to 0 and each other node moves up by one, so all 200 records have
  // changed.
  const std::string reply = ask_delta(f, "list_nodes", held);
  EXPECT_EQ(reply, whole(token_of(reply), f.memory().plan.nodes));
}

TEST(ListChangesTest, RepeatedIdsAreNotDescribedUntilTheyAreGone) {
  Contents c = small_plan();
  // A second node with id 5, also under B. An id in `changed` or `removed` could mean either of
  // the two.
  c.plan.nodes.push_back(node(5, 4, 1, "B1 again"));
  CommandFixture f(json::write_pretty(c));
  const std::string held = token_of(ask_delta(f, "list_nodes", ""));
  f.ok("update_node", R"({"id":1,"title":"A'","roles":[]})");
  // The rename touches node 1, not the repeated id, and the whole list is still sent.
  std::string reply = ask_delta(f, "list_nodes", held);
  EXPECT_EQ(reply, whole(token_of(reply), f.memory().plan.nodes));
  // Deleting B takes both nodes 5 with it; from then on changes are told.
  f.ok("delete_node", R"({"id":4})");
  const std::string after = token_of(ask_delta(f, "list_nodes", ""));
  f.ok("update_node", R"({"id":2,"title":"A1'","roles":[]})");
  reply = ask_delta(f, "list_nodes", after);
  EXPECT_EQ(reply, changes(token_of(reply), std::vector<Node>{f.memory().plan.nodes[1]}, {}));
}

}  // namespace
}  // namespace vantrel
