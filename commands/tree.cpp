// Tree commands: list, create, edit, move and delete the nodes of the plan.
//
// Replies carry nodes in storage order; the interface sorts siblings by
// `order` itself. Every change is saved at once; a failed save keeps the change
// in memory and replies with the save's message.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/handlers.h"
#include "commands/text.h"
#include "store/json_writer.h"

namespace vantrel::commands::handlers {
namespace {

// Whether a child of the node at `parent` would sit at a level the tiers
// allow. The walk up the parent links counts levels and gives up as soon as
// the count reaches the number of tiers, so parent links that form a cycle (a
// hand-written file) end the walk too: such a node counts as too deep. A link
// to a missing node counts as one more level and ends the walk.
bool within_tiers(const std::vector<Node>& nodes, std::size_t parent, std::size_t tiers) {
  std::size_t level = 1;  // the new node's level below `parent`
  std::optional<std::size_t> current = parent;
  while (current && nodes[*current].parent_id) {
    if (++level >= tiers) return false;
    current = find_by_id(nodes, *nodes[*current].parent_id);
  }
  return level < tiers;
}

// The level a child of the node at `parent` would sit at (0 for a top-level
// node), counted up to `cap`: a walk that reaches it (a deep tree, or parent
// links that form a cycle) answers `cap`.
std::size_t child_level(const std::vector<Node>& nodes, std::optional<std::size_t> parent,
                        std::size_t cap) {
  std::size_t level = 0;
  for (auto current = parent; current && level < cap;) {
    ++level;
    const auto& up = nodes[*current].parent_id;
    current = up ? find_by_id(nodes, *up) : std::nullopt;
    if (up && !current) ++level;  // a link to a missing node counts as one more level
  }
  return std::min(level, cap);
}

// Levels of the forest: 1 for nodes without children.
std::size_t depth_of(const std::vector<NewNode>& forest) {
  std::size_t deepest = 0;
  for (const NewNode& n : forest) deepest = std::max(deepest, 1 + depth_of(n.children));
  return deepest;
}

std::int64_t count_of(const std::vector<NewNode>& forest) {
  std::int64_t total = 0;
  for (const NewNode& n : forest) total += 1 + count_of(n.children);
  return total;
}

// The largest guesstimate a command takes, in days (some 270 years): every
// view's arithmetic stays exact and short far past any real plan. Files that
// hold larger values still load; only new values are held to it.
constexpr double kMaxGuesstimateDays = 100000;

// The refusal of the first node of the forest (in reading order) that a
// command would refuse to create or update, or nullopt.
std::optional<std::string> refusal_in(const std::vector<NewNode>& forest) {
  for (const NewNode& n : forest) {
    if (trim(n.title).empty()) return "title must not be empty";
    if (const auto& days = n.guesstimate_days;
        days && (!std::isfinite(*days) || *days > kMaxGuesstimateDays)) {
      return "a guesstimate must be a finite number of days, at most 100000";
    }
    if (auto below = refusal_in(n.children)) return below;
  }
  return std::nullopt;
}

// Appends the forest to `nodes` under `parent`, in reading order, with fresh
// ids; the first node is given `order` `first`, each next one more.
void append_forest(Draft& d, std::vector<NewNode>& forest, std::optional<std::int64_t> parent,
                   std::int32_t first) {
  std::int32_t order = first;
  for (NewNode& n : forest) {
    Node node;
    node.id = d.allocate_id();
    node.parent_id = parent;
    node.order = order++;
    node.title = std::string(trim(n.title));
    node.roles = std::move(n.roles);
    node.guesstimate_days = n.guesstimate_days;
    node.note = std::move(n.note);
    node.placed_at = std::move(n.placed_at);
    const std::int64_t id = node.id;
    d.plan().nodes.push_back(std::move(node));
    append_forest(d, n.children, id, 0);
  }
}

// A range stays while it still brackets the guesstimate; a new guesstimate
// outside it, or none, clears it.
void keep_range_around_guesstimate(Node& node) {
  if (!node.guesstimate_low_days || !node.guesstimate_high_days) return;
  const auto& likely = node.guesstimate_days;
  if (likely && *node.guesstimate_low_days <= *likely && *likely <= *node.guesstimate_high_days)
    return;
  node.guesstimate_low_days.reset();
  node.guesstimate_high_days.reset();
}

// Why a range cannot be set on `node`, if it cannot.
std::optional<std::string> range_refusal(const std::vector<Node>& nodes, const Node& node,
                                         double low, double high) {
  if (!std::isfinite(low) || !std::isfinite(high) || low < 0 || high < 0)
    return "a range must be finite and not negative";
  if (high > kMaxGuesstimateDays) return "a range must end at most 100000 days";
  if (!siblings(nodes, node.id).empty())
    return "node " + std::to_string(node.id) + " has children: a range belongs to a leaf";
  if (!node.guesstimate_days) return "a range needs a guesstimate";
  if (low > *node.guesstimate_days) return "the low end must not exceed the guesstimate";
  if (*node.guesstimate_days > high) return "the guesstimate must not exceed the high end";
  return std::nullopt;
}

}  // namespace

Reply list_nodes(Context& ctx, Args& args) {
  return read_list<Node>(
      ctx, args, Part::kNodes,
      [](const Store& store) -> const auto& { return store.contents().plan.nodes; });
}

Reply create_node(Context& ctx, Args& args) {
  auto a = args.read<CreateNodeArgs>();
  if (!a) return fail(std::move(a).error());
  const auto& parent_id = a->parent_id;
  return ctx.locked([&](Store& store) -> Reply {
    const auto& nodes = store.contents().plan.nodes;
    const std::string_view trimmed = trim(a->title);
    if (trimmed.empty()) return fail("title must not be empty");
    if (parent_id) {
      const auto parent = find_by_id(nodes, *parent_id);
      if (!parent) return not_found("node", *parent_id);
      const auto& tiers = store.contents().plan.tiers;
      if (!tiers.empty() && !within_tiers(nodes, *parent, tiers.size())) {
        return fail("cannot create a node deeper than the last configured tier (" +
                    tiers.back().name + ")");
      }
    }
    const Node& made = store.edit(Part::kNodes, [&](Draft& d) -> const Node& {
      Node node;
      node.id = d.allocate_id();
      node.parent_id = parent_id;
      // Last in a group numbered 0..n-1; the group itself is not renumbered.
      node.order = static_cast<std::int32_t>(siblings(nodes, parent_id).size());
      node.title = std::string(trimmed);
      d.describe(node.title);
      return d.plan().nodes.emplace_back(std::move(node));
    });
    return saved_reply(store, json::write_compact(made));
  });
}

Reply update_node(Context& ctx, Args& args) {
  auto a = args.read<UpdateNodeArgs>();
  if (!a) return fail(std::move(a).error());
  return ctx.locked([&](Store& store) -> Reply {
    const auto position = find_by_id(store.contents().plan.nodes, a->id);
    if (!position) return not_found("node", a->id);
    const std::string_view trimmed = trim(a->title);
    if (trimmed.empty()) return fail("title must not be empty");
    if (const auto& days = a->guesstimate_days;
        days && (!std::isfinite(*days) || *days > kMaxGuesstimateDays)) {
      return fail("a guesstimate must be a finite number of days, at most 100000");
    }
    // Everything but the title is stored exactly as received; a guesstimate
    // may be fractional, zero or negative.
    store.edit(Part::kNodes, [&](Draft& d) {
      Node& node = d.plan().nodes[*position];
      node.title = std::string(trimmed);
      d.describe(node.title);
      node.roles = std::move(a->roles);
      node.guesstimate_days = a->guesstimate_days;
      keep_range_around_guesstimate(node);
      node.note = std::move(a->note);
      node.placed_at = std::move(a->placed_at);
    });
    return saved_reply(store, json::write_compact(store.contents().plan.nodes[*position]));
  });
}

// Sets or clears the range of a leaf's guesstimate. A range is set on leaves
// only; one already stored on a node that has since gained children stays, and
// is ignored like that node's own guesstimate, so moving the children away
// again brings it back. Clearing is allowed on any node.
Reply set_node_range(Context& ctx, Args& args) {
  auto a = args.read<SetNodeRangeArgs>();
  if (!a) return fail(std::move(a).error());
  return ctx.locked([&](Store& store) -> Reply {
    const auto& nodes = store.contents().plan.nodes;
    const auto position = find_by_id(nodes, a->id);
    if (!position) return not_found("node", a->id);
    const auto& low = a->low_days;
    const auto& high = a->high_days;
    if (low.has_value() != high.has_value()) return fail("a range needs both ends");
    if (low) {
      if (auto refusal = range_refusal(nodes, nodes[*position], *low, *high))
        return fail(std::move(*refusal));
    }
    store.edit(Part::kNodes, [&](Draft& d) {
      Node& node = d.plan().nodes[*position];
      d.describe(node.title);
      node.guesstimate_low_days = low;
      node.guesstimate_high_days = high;
    });
    return saved_reply(store, json::write_compact(store.contents().plan.nodes[*position]));
  });
}

Reply move_node(Context& ctx, Args& args) {
  auto a = args.read<MoveNodeArgs>();
  if (!a) return fail(std::move(a).error());
  const std::int64_t id = a->id;
  return ctx.locked([&](Store& store) -> Reply {
    const auto& nodes = store.contents().plan.nodes;
    const auto position = find_by_id(nodes, id);
    if (!position) return not_found("node", id);
    if (a->parent_id) {
      const std::int64_t parent = *a->parent_id;
      if (!find_by_id(nodes, parent)) return not_found("node", parent);
      const auto below = descendants_of(nodes, id);
      if (parent == id || std::find(below.begin(), below.end(), parent) != below.end()) {
        return fail("cannot move a node into its own subtree");
      }
    }
    // Any index past the end puts the node last; no upper bound is checked.
    const auto at = static_cast<std::size_t>(
        std::min<std::uint64_t>(a->index, std::numeric_limits<std::size_t>::max()));
    store.edit(Part::kNodes, [&](Draft& d) {
      d.describe(nodes[*position].title);
      relocate(d.plan().nodes, *position, a->parent_id, at);
    });
    return saved_reply(store, json::write_compact(nodes));
  });
}

Reply delete_node(Context& ctx, Args& args) {
  auto a = args.read<NodeIdArgs>();
  if (!a) return fail(std::move(a).error());
  const std::int64_t id = a->id;
  return ctx.locked([&](Store& store) -> Reply {
    const auto& nodes = store.contents().plan.nodes;
    const auto position = find_by_id(nodes, id);
    if (!position) return not_found("node", id);
    // Milestones, people, snapshots and print settings stay.
    store.edit(Part::kNodes, [&](Draft& d) {
      const auto below = static_cast<std::int64_t>(descendants_of(nodes, id).size());
      d.describe(nodes[*position].title, below);
      vantrel::delete_node(d.plan().nodes, id);
    });
    return saved_reply(store, json::write_compact(store.contents().plan.nodes));
  });
}

}  // namespace vantrel::commands::handlers

namespace vantrel::commands::handlers {

// Inserts a whole forest in one change: every node is checked first, and a
// refusal inserts nothing. The step is labelled with the first node's title
// and the number of nodes inserted.
Reply insert_nodes(Context& ctx, Args& args) {
  auto a = args.read<InsertNodesArgs>();
  if (!a) return fail(std::move(a).error());
  const auto& parent_id = a->parent_id;
  return ctx.locked([&](Store& store) -> Reply {
    const auto& nodes = store.contents().plan.nodes;
    std::optional<std::size_t> parent;
    if (parent_id) {
      parent = find_by_id(nodes, *parent_id);
      if (!parent) return not_found("node", *parent_id);
    }
    if (auto refused = refusal_in(a->nodes)) return fail(std::move(*refused));
    const auto& tiers = store.contents().plan.tiers;
    if (!tiers.empty()) {
      const std::size_t top = child_level(nodes, parent, tiers.size());
      if (top + depth_of(a->nodes) > tiers.size()) {
        return fail("cannot create a node deeper than the last configured tier (" +
                    tiers.back().name + ")");
      }
    }
    store.edit(Part::kNodes, [&](Draft& d) {
      d.describe(std::string(trim(a->nodes.front().title)), count_of(a->nodes));
      auto& all = d.plan().nodes;
      const auto group = siblings(all, parent_id);
      // Any index past the end, or none, puts the forest last.
      const std::size_t at = static_cast<std::size_t>(
          std::min<std::uint64_t>(a->index.value_or(group.size()), group.size()));
      const auto count = static_cast<std::int32_t>(a->nodes.size());
      for (std::size_t k = 0; k < group.size(); ++k) {
        all[group[k]].order = static_cast<std::int32_t>(k) + (k < at ? 0 : count);
      }
      append_forest(d, a->nodes, parent_id, static_cast<std::int32_t>(at));
    });
    return saved_reply(store, json::write_compact(store.contents().plan.nodes));
  });
}

}  // namespace vantrel::commands::handlers
