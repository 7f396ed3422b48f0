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

std::vector<std::size_t> siblings(const std::vector<Node>& nodes,
                                  std::optional<std::int64_t> parent) {
  std::vector<std::size_t> group;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i].parent_id == parent) group.push_back(i);
  }
  std::stable_sort(group.begin(), group.end(), [&nodes](std::size_t a, std::size_t b) {
    return nodes[a].order < nodes[b].order;
  });
  return group;
}

void reindex(std::vector<Node>& nodes, std::optional<std::int64_t> parent) {
  const auto group = siblings(nodes, parent);
  for (std::size_t k = 0; k < group.size(); ++k) {
    nodes[group[k]].order = static_cast<std::int32_t>(k);
  }
}

void delete_node(std::vector<Node>& nodes, std::int64_t id) {
  const auto found =
      std::find_if(nodes.begin(), nodes.end(), [id](const Node& n) { return n.id == id; });
  if (found == nodes.end()) return;
  const auto parent = found->parent_id;

  auto doomed_list = descendants_of(nodes, id);
  std::unordered_set<std::int64_t> doomed(doomed_list.begin(), doomed_list.end());
  doomed.insert(id);
  std::erase_if(nodes, [&doomed](const Node& n) { return doomed.contains(n.id); });
  reindex(nodes, parent);
}

void relocate(std::vector<Node>& nodes, std::size_t position, std::optional<std::int64_t> parent,
              std::size_t index) {
  Node& moving = nodes[position];
  const auto old_parent = moving.parent_id;
  moving.parent_id = parent;
  moving.order = std::numeric_limits<std::int32_t>::max();
  reindex(nodes, parent);

  auto group = siblings(nodes, parent);
  std::erase(group, position);
  const auto at = std::min(index, group.size());
  group.insert(group.begin() + static_cast<std::ptrdiff_t>(at), position);
  for (std::size_t k = 0; k < group.size(); ++k) {
    nodes[group[k]].order = static_cast<std::int32_t>(k);
  }
  if (old_parent != parent) reindex(nodes, old_parent);
}

std::int64_t Draft::allocate_id() { return ++store_.contents_.next_id; }

Snapshot& Draft::add_snapshot(Snapshot snapshot) {
  auto& list = store_.contents_.snapshots;
  list.push_back(std::move(snapshot));
  store_.changes_.snapshot_added();
  return list.back();
}

void Draft::remove_snapshot(std::size_t index) {
  auto& list = store_.contents_.snapshots;
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
  store_.changes_.snapshot_removed(index);
}

Snapshot& Draft::change_snapshot(std::size_t index) {
  store_.changes_.snapshot_changed(index);
  return store_.contents_.snapshots[index];
}

void Draft::replace_contents(Contents replacement) {
  store_.contents_ = std::move(replacement);
  store_.changes_.changed_all(store_.contents_.snapshots.size());
}

Status Store::persist() {
  // The snapshot operations of Draft keep one revision per snapshot; should
  // the two lists ever disagree, the backend writes every snapshot afresh.
  const auto revisions = changes_.snapshot_revisions();
  if (revisions.size() != contents_.snapshots.size()) return backend_->save(contents_);
  return backend_->save_tracked(contents_, revisions);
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
