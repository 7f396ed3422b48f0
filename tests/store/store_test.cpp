// The open plan: ids, sibling order, deleting and moving subtrees, the plan
// copy for snapshots, saving through the backend, and the shared lock.
#include "store/store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vantrel {
namespace {

using ::testing::Return;
using ::testing::UnorderedElementsAreArray;

using Parent = std::optional<std::int64_t>;
// "No parent" is an empty optional and not the id 0; a node whose parent is 0 belongs to a
// different group.
constexpr Parent kTop = std::nullopt;

// For tests that set exact expectations on loading and saving. The destructor reports itself
// through the mocked destroyed(), which lets a test expect the moment at which the store lets go
// of its backend.
class MockPlanStore : public PlanStore {
 public:
  MOCK_METHOD(Result<Contents>, load, (), (override));
  MOCK_METHOD(Status, save, (const Contents&), (override));
  MOCK_METHOD(void, destroyed, ());
  ~MockPlanStore() override { destroyed(); }
};

// Keeps every saved document; fails saves while `failing` holds a message.
class RecordingStore : public PlanStore {
 public:
  Result<Contents> load() override { return Contents{}; }
  Status save(const Contents& contents) override {
    // Checked before the document is recorded, so `saved` holds successful saves alone.
    if (failing) return fail(*failing);
    saved.push_back(contents);
    return {};
  }
  std::optional<std::string> failing;
  std::vector<Contents> saved;
};

// An empty title becomes "n" and the id, as in "n4", so that the tests can recognise nodes by
// title without naming them.
Node node(std::int64_t id, Parent parent, std::int32_t order, std::string title = "") {
  if (title.empty()) title = "n" + std::to_string(id);
  return Node{id, parent, order, std::move(title), {}, std::nullopt, std::nullopt, std::nullopt};
}

Store store_with(std::vector<Node> nodes) {
  Contents c;
  c.plan.nodes = std::move(nodes);
  // Raises the counter to the highest id in use, so ids given out later do not clash with the
  // nodes. This has to happen before `c` is moved into the store.
  for (const Node& n : c.plan.nodes) c.next_id = std::max(c.next_id, n.id);
  return Store(std::make_unique<RecordingStore>(), std::move(c));
}

// Changes the document through the store's one path (naming every part, as
// the tests do not look at the record).
template <class F>
decltype(auto) change(Store& s, F&& fn) {
  return s.edit(kAllParts, std::forward<F>(fn));
}
std::int64_t allocate(Store& s) {
  return change(s, [](Draft& d) { return d.allocate_id(); });
}
// Gives positions in the node list, not ids, sorted in display order; the helpers below use them
// to look the nodes up.
std::vector<std::size_t> group(const Store& s, Parent parent) {
  return siblings(s.contents().plan.nodes, parent);
}

// Titles of a sibling group in display order, and their orders.
std::vector<std::string> titles(const Store& s, Parent parent) {
  std::vector<std::string> out;
  for (std::size_t i : group(s, parent)) out.push_back(s.contents().plan.nodes[i].title);
  return out;
}
std::vector<std::int32_t> orders(const Store& s, Parent parent) {
  std::vector<std::int32_t> out;
  for (std::size_t i : group(s, parent)) out.push_back(s.contents().plan.nodes[i].order);
  return out;
}
// The ids as the list holds them, regardless of parent and order. This shows which entries were
// removed and whether any changed place.
std::vector<std::int64_t> storage_ids(const Store& s) {
  std::vector<std::int64_t> out;
  for (const Node& n : s.contents().plan.nodes) out.push_back(n.id);
  return out;
}
// The orders expected of a freshly renumbered group: zero_to(3) is 0, 1, 2.
std::vector<std::int32_t> zero_to(std::size_t n) {
  std::vector<std::int32_t> out;
  for (std::size_t k = 0; k < n; ++k) out.push_back(static_cast<std::int32_t>(k));
  return out;
}

// Ids are drawn in turn for a node, a person, a milestone and a snapshot. They come out as 1, 2,
// 3, 4 because the kinds do not have counters of their own.
TEST(StoreIds, OneCounterForEveryKindOfRecord) {
  Store s(std::make_unique<RecordingStore>(), Contents{});
  const auto node_id = allocate(s);
  change(s, [&](Draft& d) { d.plan().nodes.push_back(node(node_id, kTop, 0)); });
  const auto person_id = allocate(s);
  change(s, [&](Draft& d) { d.plan().people.push_back(Person{person_id, "Ann", {}, {}}); });
  const auto milestone_id = allocate(s);
  change(s, [&](Draft& d) {
    d.plan().milestones.push_back(Milestone{milestone_id, "Beta", "2026-01-01"});
  });
  const auto snapshot_id = allocate(s);
  change(s, [&](Draft& d) {
    d.add_snapshot(Snapshot{snapshot_id, 0, std::nullopt, s.current_plan_data()});
  });
  EXPECT_EQ(std::vector<std::int64_t>({node_id, person_id, milestone_id, snapshot_id}),
            std::vector<std::int64_t>({1, 2, 3, 4}));
  // The counter holds the last id given out, not the next free one.
  EXPECT_EQ(s.contents().next_id, 4);

  // Deleting never lowers the counter: ids are not reused.
  change(s, [&](Draft& d) {
    // Removes the record with the highest id as well, so a counter worked out anew from the
    // remaining records would start again at 1.
    delete_node(d.plan().nodes, node_id);
    d.plan().people.clear();
    d.plan().milestones.clear();
    d.remove_snapshot(0);
  });
  // The fifth id, although no record is left.
  EXPECT_EQ(allocate(s), 5);
}

TEST(StoreIds, CountingGoesOnFromTheLoadedDocument) {
  Contents c;
  // Set by hand with no records present: the store goes by the saved counter and does not derive
  // it from the nodes. 41 was the last id used, so 42 is next.
  c.next_id = 41;
  Store s(std::make_unique<RecordingStore>(), c);
  EXPECT_EQ(allocate(s), 42);
  EXPECT_EQ(s.contents().next_id, 42);
}

// Each case lists orders in storage order and the positions expected from sorting them. Orders 3,
// 1, 1 give 1, 2, 0: the two ones tie and stay as stored, then comes the three.
TEST(StoreSiblings, DisplayOrderIsAscendingOrderWithTiesInStorageOrder) {
  constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
  constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
  struct Case {
    const char* name;
    std::vector<std::int32_t> orders;    // of the top-level nodes, in storage order
    std::vector<std::size_t> positions;  // expected siblings(null)
  };
  // The signed case would come out differently if orders were compared as unsigned numbers, with
  // -1 and the minimum last instead of first. Equal orders need a stable sort, or the display
  // could change between two calls.
  const std::vector<Case> cases = {
      {"ties keep storage order", {3, 1, 1}, {1, 2, 0}},
      {"gaps", {0, 4, 9}, {0, 1, 2}},
      {"gaps out of storage order", {9, 0, 4}, {1, 2, 0}},
      {"signed comparison", {5, -1, kMax, kMin}, {3, 1, 0, 2}},
      {"all equal", {2, 2, 2}, {0, 1, 2}},
      {"empty group", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Node> nodes;
    for (std::size_t i = 0; i < c.orders.size(); ++i) {
      nodes.push_back(node(static_cast<std::int64_t>(i + 1), kTop, c.orders[i]));
    }
    Store s = store_with(nodes);
    EXPECT_EQ(group(s, kTop), c.positions);

    // reindex numbers the same display order 0..n-1.
    change(s, [](Draft& d) { reindex(d.plan().nodes, kTop); });
    // reindex writes new orders and leaves the entries where they are, so the expected positions
    // from before still apply: the node shown k-th now has order k.
    for (std::size_t k = 0; k < c.positions.size(); ++k) {
      EXPECT_EQ(s.contents().plan.nodes[c.positions[k]].order, static_cast<std::int32_t>(k));
    }
    // With the ties replaced by distinct numbers, the display must look the same as before.
    EXPECT_EQ(group(s, kTop), c.positions);
  }
}

TEST(StoreSiblings, GroupsCompareParentsAsOptionalValues) {
  // Three groups are mixed in storage: the top level at positions 0, 1 and 3, the children of 1 at
  // 2 and 5, and a child of 0 at 4. No node with id 0 exists, and its group is still found.
  Store s = store_with({
      node(1, kTop, 3),
      node(2, kTop, 1),
      node(3, 1, 4),
      node(4, kTop, 1),
      node(5, 0, 7),  // a child of a node with id 0, not a top-level node
      node(6, 1, 2),
  });
  // The orders are 3, 1 and 1 at positions 0, 1 and 3, so the tied pair comes first in storage
  // order.
  EXPECT_EQ(group(s, kTop), (std::vector<std::size_t>{1, 3, 0}));
  EXPECT_EQ(group(s, 1), (std::vector<std::size_t>{5, 2}));
  EXPECT_EQ(group(s, 0), (std::vector<std::size_t>{4}));
  // An unknown parent has an empty group; it is not an error.
  EXPECT_EQ(group(s, 99), (std::vector<std::size_t>{}));

  // Renumbering one group leaves the others alone.
  change(s, [](Draft& d) { reindex(d.plan().nodes, kTop); });
  EXPECT_EQ(orders(s, kTop), zero_to(3));
  // The gaps remain: a renumbering that ran over the whole list would have made these 0 and 1.
  EXPECT_EQ(orders(s, 1), (std::vector<std::int32_t>{2, 4}));
  EXPECT_EQ(orders(s, 0), (std::vector<std::int32_t>{7}));
}

// A: children A1, A2 (A2 has A2a, A2b); B: children B1, B2 with gaps; C.
// Storage order interleaves the branches.
std::vector<Node> two_level_tree() {
  // Ids follow storage order from 1, so a node's position is its id minus 1. The children of B
  // have orders 5 and 7 on purpose, to show whether an operation elsewhere renumbers them.
  return {
      node(1, kTop, 0, "A"), node(2, kTop, 1, "B"), node(3, 1, 0, "A1"),
      node(4, kTop, 2, "C"), node(5, 1, 1, "A2"),   node(6, 5, 0, "A2a"),
      node(7, 2, 5, "B1"),   node(8, 5, 1, "A2b"),  node(9, 2, 7, "B2"),
  };
}

TEST(StoreDelete, RemovesTheSubtreeAndRenumbersTheFormerSiblings) {
  Store s = store_with(two_level_tree());
  // Fills the parts that a deletion must leave alone: a print setting, a milestone and a snapshot,
  // which holds its own copy of the nodes about to go.
  change(s, [&](Draft& d) {
    d.print().part = 5;
    d.plan().milestones.push_back(Milestone{10, "Beta", "2026-01-01"});
    d.add_snapshot(Snapshot{11, 0, std::nullopt, s.current_plan_data()});
  });
  // A copy, not a reference, since the document is changed next and has to be compared with its
  // earlier state.
  const Contents before = s.contents();

  change(s, [](Draft& d) { delete_node(d.plan().nodes, 1); });
  // A takes A1, A2, A2a and A2b with it, ids 3, 5, 6 and 8, although they are scattered through
  // storage. The rest keep their relative places.
  EXPECT_EQ(storage_ids(s), (std::vector<std::int64_t>{2, 4, 7, 9}));
  EXPECT_EQ(titles(s, kTop), (std::vector<std::string>{"B", "C"}));
  // B and C had orders 1 and 2 and close up to 0 and 1.
  EXPECT_EQ(orders(s, kTop), zero_to(2));
  EXPECT_EQ(orders(s, 2), (std::vector<std::int32_t>{5, 7}));  // other branches keep their orders
  // Nothing else refers to nodes, so nothing else changes.
  EXPECT_EQ(s.contents().print.part, 5);
  EXPECT_EQ(s.contents().plan.milestones, before.plan.milestones);
  // The copy of the plan inside the snapshot still holds the deleted nodes.
  EXPECT_EQ(s.contents().snapshots, before.snapshots);
  EXPECT_EQ(s.contents().next_id, before.next_id);
}

TEST(StoreDelete, InnerNodeRenumbersItsGroupOnly) {
  Store s = store_with(two_level_tree());
  // The argument is an id here, not a position.
  change(s, [](Draft& d) { delete_node(d.plan().nodes, 3); });  // A1
  EXPECT_EQ(storage_ids(s), (std::vector<std::int64_t>{1, 2, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(titles(s, 1), (std::vector<std::string>{"A2"}));
  // A2 moves up from order 1 to 0, while its own children and the top level stay as they were.
  EXPECT_EQ(orders(s, 1), zero_to(1));
  EXPECT_EQ(orders(s, 5), zero_to(2));
  EXPECT_EQ(orders(s, kTop), zero_to(3));
}

// The index counts places among the new siblings without the moving node. For A to index 1 of A,
// B, C, the others are B and C, so A lands between them: B, A, C. An index past the end means
// last.
TEST(StoreRelocate, PlacesTheNodeAmongItsNewSiblings) {
  // Top level A, B, C; A holds D, E.
  const std::vector<Node> base = {node(1, kTop, 0, "A"), node(2, kTop, 1, "B"),
                                  node(3, kTop, 2, "C"), node(4, 1, 0, "D"), node(5, 1, 1, "E")};
  using Titles = std::vector<std::string>;
  struct Case {
    const char* name;
    std::int64_t moving;
    Parent parent;
    std::size_t index;
    Titles top;      // top-level group afterwards
    Titles under_a;  // children of A afterwards
  };
  const std::vector<Case> cases = {
      {"A to index 1 of its own group", 1, kTop, 1, {"B", "A", "C"}, {"D", "E"}},
      {"A to index 2 of its own group", 1, kTop, 2, {"B", "C", "A"}, {"D", "E"}},
      {"A past the end of its own group", 1, kTop, 9, {"B", "C", "A"}, {"D", "E"}},
      {"A to index 0, where it is", 1, kTop, 0, {"A", "B", "C"}, {"D", "E"}},
      {"C to index 0", 3, kTop, 0, {"C", "A", "B"}, {"D", "E"}},
      {"B to its own place", 2, kTop, 1, {"A", "B", "C"}, {"D", "E"}},
      {"C under A first", 3, 1, 0, {"A", "B"}, {"C", "D", "E"}},
      {"B under A past the end", 2, 1, 7, {"A", "C"}, {"D", "E", "B"}},
      {"D to the top level between A and B", 4, kTop, 1, {"A", "D", "B", "C"}, {"E"}},
      {"E to the top level first", 5, kTop, 0, {"E", "A", "B", "C"}, {"D"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Store s = store_with(base);
    // relocate takes the node by its position in storage but the new parent by id; here the
    // position is the id minus 1.
    const auto position = static_cast<std::size_t>(c.moving - 1);
    change(s, [&](Draft& d) { relocate(d.plan().nodes, position, c.parent, c.index); });
    EXPECT_EQ(titles(s, kTop), c.top);
    EXPECT_EQ(titles(s, 1), c.under_a);
    // Both groups are checked in every case, because a move between parents has to renumber the
    // group that was left as well as the one that was joined.
    EXPECT_EQ(orders(s, kTop), zero_to(c.top.size()));
    EXPECT_EQ(orders(s, 1), zero_to(c.under_a.size()));
    EXPECT_EQ(s.contents().plan.nodes[position].parent_id, c.parent);
    EXPECT_EQ(storage_ids(s), (std::vector<std::int64_t>{1, 2, 3, 4, 5}));  // no entry moves
  }
}

TEST(StoreRelocate, MovingToTheSamePlaceOnlyRenumbersTheGroup) {
  // The top level has gaps, orders 0, 5 and 9, and so do the children of node 2, orders 3 and 8.
  Store s = store_with(
      {node(1, kTop, 0), node(2, kTop, 5), node(3, kTop, 9), node(4, 2, 3), node(5, 2, 8)});
  // Starts from the full document and changes just the two orders that should differ. Comparing
  // the whole then also shows that the children's gaps and the other fields stay as they were.
  Contents expected = s.contents();
  expected.plan.nodes[1].order = 1;
  expected.plan.nodes[2].order = 2;
  // Without the moving node the others are 1 and 3, so index 1 puts node 2 back between them.
  change(s, [](Draft& d) { relocate(d.plan().nodes, 1, kTop, 1); });
  EXPECT_EQ(s.contents(), expected);
}

TEST(StoreRelocate, ClosesTheGapInTheOldGroupOnly) {
  // Node 1 has children with orders 0, 4 and 8, and the middle one leaves. The other two close up
  // to 0 and 1, and under node 2 the newcomer gets 0 while n6 goes from 6 to 1.
  Store s = store_with({node(1, kTop, 0), node(2, kTop, 1), node(3, 1, 0), node(4, 1, 4),
                        node(5, 1, 8), node(6, 2, 6)});
  change(s, [](Draft& d) { relocate(d.plan().nodes, 3, 2, 0); });  // node 4 from under 1 to under 2
  EXPECT_EQ(orders(s, 1), zero_to(2));
  EXPECT_EQ(titles(s, 1), (std::vector<std::string>{"n3", "n5"}));
  EXPECT_EQ(titles(s, 2), (std::vector<std::string>{"n4", "n6"}));
  EXPECT_EQ(orders(s, 2), zero_to(2));
  EXPECT_EQ(orders(s, kTop), zero_to(2));
}

// Parent links come from a file and may form loops, so the walk has to remember which ids it has
// visited. Without that it would not end on several of these cases.
TEST(StoreDescendants, EachDescendantOnceAndEndsOnBrokenLinks) {
  struct Case {
    const char* name;
    std::vector<Node> nodes;
    std::int64_t root;
    std::vector<std::int64_t> expected;
  };
  // In the three-node cycle 1 lies under 3, 2 under 1 and 3 under 2. Starting at 1 the walk finds
  // 2 and 3, then meets 1 again and stops. The root itself is not part of the result, even when it
  // is its own parent.
  const std::vector<Case> cases = {
      {"two levels", two_level_tree(), 1, {3, 5, 6, 8}},
      {"a leaf", two_level_tree(), 6, {}},
      {"an unknown root", two_level_tree(), 99, {}},
      {"a cycle through the root", {node(1, 3, 0), node(2, 1, 0), node(3, 2, 0)}, 1, {2, 3}},
      {"entering a cycle elsewhere", {node(1, 3, 0), node(2, 1, 0), node(3, 2, 0)}, 2, {3, 1}},
      {"a self-parented node", {node(1, 1, 0)}, 1, {}},
      {"a self-parented node with a child", {node(1, 1, 0), node(2, 1, 1)}, 1, {2}},
      // Hand-written files may reuse an id: here node 2 appears twice and loops back.
      {"a loop below the root through a reused id",
       {node(1, kTop, 0), node(2, 1, 0), node(3, 2, 0), node(2, 3, 0)},
       1,
       {2, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The order of the result is left open, but the matcher counts its elements, so an id that is
    // listed twice fails the test.
    EXPECT_THAT(descendants_of(c.nodes, c.root), UnorderedElementsAreArray(c.expected));
  }
}

TEST(StoreDelete, EndsOnParentLinksThatFormACycle) {
  // Nodes 1, 2 and 3 form a ring, and 7 stands apart at the top level. Everything in the ring is
  // below everything else in it, so deleting 2 removes all three.
  Store cycle = store_with({node(1, 3, 0), node(7, kTop, 0), node(2, 1, 0), node(3, 2, 0)});
  change(cycle, [](Draft& d) { delete_node(d.plan().nodes, 2); });
  EXPECT_EQ(storage_ids(cycle), (std::vector<std::int64_t>{7}));

  // Node 1 is its own parent, so its group is the children of 1 and not the top level. After the
  // deletion that group is empty, and node 3 is not among the siblings to renumber.
  Store self = store_with({node(1, 1, 0), node(2, 1, 1), node(3, kTop, 4)});
  change(self, [](Draft& d) { delete_node(d.plan().nodes, 1); });
  EXPECT_EQ(storage_ids(self), (std::vector<std::int64_t>{3}));
  EXPECT_EQ(self.contents().plan.nodes[0].order, 4);  // a group of its own: not renumbered
}

TEST(StorePlanData, IsAnIndependentCopyOfTheSixPlanFields) {
  Store s = store_with(two_level_tree());
  // Gives each of the six fields a value that is not its default, so one missing from the copy
  // would show. The snapshot is added to the document, but PlanData has no place for it.
  change(s, [](Draft& d) {
    PlanData& plan = d.plan();
    plan.nodes[0].roles = {"dev"};
    plan.milestones = {Milestone{20, "Beta", "2026-02-01"}};
    plan.people = {Person{21, "Ann", {"dev"}, {DateRange{"2026-01-01", "2026-01-02"}}}};
    plan.tiers = {Tier{"Phase", "P", ""}};
    plan.respect_weekends = true;
    plan.note = "# Plan";
    d.add_snapshot(Snapshot{22, 5, "old", PlanData{}});
  });

  const PlanData copy = s.current_plan_data();
  const PlanData& now = s.contents().plan;
  // Built from the live document before the next edit. The values are copied in, so `expected`
  // does not follow the changes made below, as `now` would.
  const PlanData expected{now.nodes, now.milestones, now.people, now.tiers, true, "# Plan"};
  EXPECT_EQ(copy, expected);

  // Changes values deep inside the records, such as the end of a person's range, and not just
  // top-level fields. A copy that shared its inner lists with the document would change along with
  // them.
  change(s, [](Draft& d) {
    PlanData& plan = d.plan();
    plan.nodes[0].roles.push_back("qa");
    plan.people[0].blocks[0].to = "2026-12-31";
    plan.tiers[0].name = "Stage";
    plan.note = "changed";
  });
  EXPECT_EQ(copy, expected);
}

TEST(StorePersist, SavesTheWholeDocumentAndPassesTheMessageThrough) {
  // NiceMock keeps quiet about the call to destroyed() at the end, for which this test sets no
  // expectation.
  auto backend = std::make_unique<::testing::NiceMock<MockPlanStore>>();
  // The store takes over ownership, so the plain pointer is kept to set expectations later. It is
  // valid as long as `s` lives.
  auto* mock = backend.get();
  Contents c;
  c.plan.nodes = two_level_tree();
  Store s(std::move(backend), c);
  const std::string message = "could not write \"/x/.plan.json.tmp\": No space left on device";
  // The argument matches only if the saved document equals `c` as a whole. The two actions run in
  // turn: the first save fails, the second succeeds, and a third call would be an error.
  EXPECT_CALL(*mock, save(c)).WillOnce(Return(Status(fail(message)))).WillOnce(Return(Status()));
  const Status failed = s.persist();
  ASSERT_FALSE(failed.has_value());
  // The message reaches the caller unchanged, with the quotes inside it and nothing added.
  EXPECT_EQ(failed.error(), message);
  // Nothing was edited in between, and the backend is still called again: persist does not skip a
  // save because the document looks unchanged.
  EXPECT_TRUE(s.persist().has_value());
}

TEST(StorePersist, AFailedSaveKeepsTheChangeForTheNextSave) {
  auto backend = std::make_unique<RecordingStore>();
  // Lets the test switch failures on and off after the store has taken the backend over.
  auto* recorder = backend.get();
  Store s(std::move(backend), Contents{});
  change(s, [](Draft& d) { d.plan().nodes = two_level_tree(); });
  recorder->failing = "disk full";

  // The edit works while the backend refuses to save, because editing and saving are separate
  // steps.
  change(s, [](Draft& d) { delete_node(d.plan().nodes, 1); });
  const Status failed = s.persist();
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "disk full");
  // The failed save does not roll the deletion back; the open document stays ahead of the saved
  // one.
  EXPECT_EQ(storage_ids(s), (std::vector<std::int64_t>{2, 4, 7, 9}));

  recorder->failing.reset();
  const auto id = allocate(s);
  change(s, [&](Draft& d) { d.plan().milestones.push_back(Milestone{id, "Beta", "2026-01-01"}); });
  ASSERT_TRUE(s.persist().has_value());
  // One record after several edits and two calls to persist: editing does not save by itself, and
  // the failed attempt was not recorded.
  ASSERT_EQ(recorder->saved.size(), 1u);
  EXPECT_EQ(recorder->saved[0], s.contents());
  // Four of the nine nodes are left, so the deletion from before the failure went out with the
  // later change.
  EXPECT_EQ(recorder->saved[0].plan.nodes.size(), 4u);
}

TEST(StoreOpen, PassesTheLoadMessageThroughAndDropsTheBackend) {
  auto backend = std::make_unique<MockPlanStore>();
  const std::string message =
      "\"/home/u/plan.json\" is corrupt: missing field `roles` at line 1 column 9";
  // Expectations are set before the backend is moved away, since the pointer is empty after that.
  EXPECT_CALL(*backend, load()).WillOnce(Return(Result<Contents>(fail(message))));
  // A failed open yields no store that could hold the backend, so it has to be destroyed.
  EXPECT_CALL(*backend, destroyed());
  const auto opened = Store::open(std::move(backend));
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error(), message);
}

TEST(StoreOpen, KeepsTheDocumentExactlyAsLoaded) {
  Contents loaded;
  loaded.next_id = 2;  // lower than the ids in use: not repaired
  // Two equal orders, and a parent 42 that does not exist. Opening must neither renumber nor
  // reject them.
  loaded.plan.nodes = {node(5, kTop, 4), node(6, kTop, 4), node(7, 42, 9)};
  // Differs from the default version 1 and has to stay as it is.
  loaded.schema_version = 7;
  auto backend = std::make_unique<::testing::NiceMock<MockPlanStore>>();
  EXPECT_CALL(*backend, load()).WillOnce(Return(loaded));
  // Matches against `loaded`, so anything that opening had tidied up in the document would fail
  // here at the latest.
  EXPECT_CALL(*backend, save(loaded)).WillOnce(Return(Status()));  // the store keeps its backend
  auto opened = Store::open(std::move(backend));
  ASSERT_TRUE(opened.has_value()) << opened.error();
  EXPECT_EQ(opened->contents(), loaded);
  EXPECT_TRUE(opened->persist().has_value());
}

TEST(AppStateLock, PassesResultsThrough) {
  AppState state(Store(std::make_unique<RecordingStore>(), Contents{}));
  // The callable's return type is also the type of the call. It is spelled out because allocate
  // gives a plain number, while with_store must be able to return an error of its own in the same
  // type.
  const auto id = state.with_store([](Store& s) -> Result<std::int64_t> { return allocate(s); });
  ASSERT_TRUE(id.has_value());
  EXPECT_EQ(*id, 1);
  const Status refused =
      state.with_store([](Store&) -> Status { return fail("no node with id 3"); });
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "no node with id 3");
  EXPECT_FALSE(state.poisoned());  // a refusal is not an abnormal end
}

TEST(AppStateLock, AnEscapingExceptionPoisonsTheLockForGood) {
  AppState state(Store(std::make_unique<RecordingStore>(), Contents{}));
  // The exception is not swallowed: it passes through with_store to the caller, and the lock is
  // marked on its way out.
  EXPECT_THROW(state.with_store([](Store& s) -> Status {
    // Changes the document before failing, like a handler that stops halfway. This is why later
    // calls are refused: the state may be incomplete.
    allocate(s);
    throw std::runtime_error("fault in a handler");
  }),
               std::runtime_error);
  EXPECT_TRUE(state.poisoned());

  // Set by both later callables, to show that a refused call does not run at all and so cannot
  // touch the document.
  bool ran = false;
  const auto later = state.with_store([&ran](Store& s) -> Result<std::int64_t> {
    ran = true;
    return allocate(s);
  });
  ASSERT_FALSE(later.has_value());
  EXPECT_EQ(later.error(), "store lock was poisoned by an earlier panic");
  // A second refused call, with another return type: the refusal does not clear the mark, and the
  // message is the same for a Status as for a Result.
  const Status again = state.with_store([&ran](Store&) -> Status {
    ran = true;
    return {};
  });
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error(), "store lock was poisoned by an earlier panic");
  EXPECT_FALSE(ran);
}

TEST(AppStateLock, CallsRunOneAtATime) {
  AppState state(Store(std::make_unique<RecordingStore>(), Contents{}));
  // Counts the callables running at this moment. fetch_add returns the count before adding, so
  // anything other than 0 means that another thread is inside as well.
  std::atomic<int> inside{0};
  // The threads record a problem here instead of using test assertions; the flag is checked once
  // after they have ended. It is atomic because several threads may write it.
  std::atomic<bool> overlapped{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        state.with_store([&](Store& s) -> Status {
          if (inside.fetch_add(1) != 0) overlapped = true;
          const auto before = s.contents().next_id;
          // Offers the processor to the other threads between reading the counter and raising it.
          // Without the lock, another allocation could slip in here and the new id would not be
          // before + 1.
          std::this_thread::yield();
          if (allocate(s) != before + 1) overlapped = true;
          inside.fetch_sub(1);
          return {};
        });
      }
    });
  }
  // Needed before the flag is read, and before the variables that the threads hold by reference go
  // out of scope.
  for (auto& t : threads) t.join();
  EXPECT_FALSE(overlapped);
  const auto last =
      state.with_store([](Store& s) -> Result<std::int64_t> { return s.contents().next_id; });
  ASSERT_TRUE(last.has_value());
  // Four threads with 500 calls each make 2000 ids; a lost update or a refused call would leave
  // the counter lower.
  EXPECT_EQ(*last, 2000);
}

}  // namespace
}  // namespace vantrel
