#include "store/store.h"

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <unordered_set>

namespace vantrel {

Result<Store> Store::open(std::unique_ptr<PlanStore> backend) {
  auto loaded = backend->load();
  if (!loaded) return fail(std::move(loaded).error());
  return Store(std::move(backend), std::move(*loaded));
}

std::int64_t Store::allocate_id() { return ++contents.next_id; }

std::vector<std::size_t> Store::siblings(std::optional<std::int64_t> parent) const {
  const auto& nodes = contents.nodes;
  std::vector<std::size_t> group;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i].parent_id == parent) group.push_back(i);
  }
  std::stable_sort(group.begin(), group.end(), [&nodes](std::size_t a, std::size_t b) {
    return nodes[a].order < nodes[b].order;
  });
  return group;
}

void Store::reindex(std::optional<std::int64_t> parent) {
  const auto group = siblings(parent);
  for (std::size_t k = 0; k < group.size(); ++k) {
    contents.nodes[group[k]].order = static_cast<std::int32_t>(k);
  }
}

void Store::delete_node(std::int64_t id) {
  auto& nodes = contents.nodes;
  const auto found =
      std::find_if(nodes.begin(), nodes.end(), [id](const Node& n) { return n.id == id; });
  if (found == nodes.end()) return;
  const auto parent = found->parent_id;

  auto doomed_list = descendants_of(nodes, id);
  std::unordered_set<std::int64_t> doomed(doomed_list.begin(), doomed_list.end());
  doomed.insert(id);
  std::erase_if(nodes, [&doomed](const Node& n) { return doomed.contains(n.id); });
  reindex(parent);
}

void Store::relocate(std::size_t position, std::optional<std::int64_t> parent, std::size_t index) {
  Node& moving = contents.nodes[position];
  const auto old_parent = moving.parent_id;
  moving.parent_id = parent;
  moving.order = std::numeric_limits<std::int32_t>::max();
  reindex(parent);

  auto group = siblings(parent);
  std::erase(group, position);
  const auto at = std::min(index, group.size());
  group.insert(group.begin() + static_cast<std::ptrdiff_t>(at), position);
  for (std::size_t k = 0; k < group.size(); ++k) {
    contents.nodes[group[k]].order = static_cast<std::int32_t>(k);
  }
  if (old_parent != parent) reindex(old_parent);
}

PlanData Store::current_plan_data() const {
  return PlanData{contents.nodes, contents.milestones,       contents.people,
                  contents.tiers, contents.respect_weekends, contents.note};
}

Snapshot& Store::add_snapshot(Snapshot snapshot) {
  contents.snapshots.push_back(std::move(snapshot));
  changes.snapshot_added();
  return contents.snapshots.back();
}

void Store::remove_snapshot(std::size_t index) {
  contents.snapshots.erase(contents.snapshots.begin() + static_cast<std::ptrdiff_t>(index));
  changes.snapshot_removed(index);
}

void Store::replace_plan(PlanData data) {
  contents.nodes = std::move(data.nodes);
  contents.milestones = std::move(data.milestones);
  contents.people = std::move(data.people);
  contents.tiers = std::move(data.tiers);
  contents.respect_weekends = data.respect_weekends;
  contents.note = std::move(data.note);
  for (Part part : {Part::kNodes, Part::kMilestones, Part::kPeople, Part::kTiers,
                    Part::kRespectWeekends, Part::kNote}) {
    changes.changed(part);
  }
}

void Store::replace_contents(Contents replacement) {
  contents = std::move(replacement);
  changes.changed_all(contents.snapshots.size());
}

Status Store::persist() {
  // A list changed behind the record's back (only tests do that) has no
  // revisions to go by: the backend then writes every snapshot afresh.
  const auto revisions = changes.snapshot_revisions();
  if (revisions.size() != contents.snapshots.size()) return backend->save(contents);
  return backend->save_tracked(contents, revisions);
}

std::vector<std::int64_t> descendants_of(const std::vector<Node>& nodes, std::int64_t root) {
  // Children by parent id, built once, so the walk is linear in the list.
  std::unordered_multimap<std::int64_t, std::int64_t> children;
  children.reserve(nodes.size());
  for (const Node& n : nodes) {
    if (n.parent_id) children.emplace(*n.parent_id, n.id);
  }
  std::vector<std::int64_t> result;
  std::unordered_set<std::int64_t> visited{root};  // a cycle through the root stops here
  std::vector<std::int64_t> stack{root};
  while (!stack.empty()) {
    const auto top = stack.back();
    stack.pop_back();
    auto [first, last] = children.equal_range(top);
    for (auto it = first; it != last; ++it) {
      if (!visited.insert(it->second).second) continue;
      result.push_back(it->second);
      stack.push_back(it->second);
    }
  }
  return result;
}

}  // namespace vantrel
