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
  if (auto& step = store_.pending_) {
    // Its undo takes the snapshot back out of the list.
    step->snapshots.push_back(SnapshotChange::toggle(list.size() - 1, std::nullopt));
  }
  return list.back();
}

void Draft::remove_snapshot(std::size_t index) {
  auto& list = store_.contents_.snapshots;
  const auto at = list.begin() + static_cast<std::ptrdiff_t>(index);
  if (auto& step = store_.pending_) {
    // The step keeps the snapshot itself, to put it back.
    step->snapshots.push_back(SnapshotChange::toggle(index, std::move(*at)));
  }
  list.erase(at);
  store_.changes_.snapshot_removed(index);
}

void Draft::relabel_snapshot(std::size_t index, std::optional<std::string> label) {
  store_.changes_.snapshot_changed(index);
  auto& current = store_.contents_.snapshots[index].label;
  if (auto& step = store_.pending_) {
    step->snapshots.push_back(SnapshotChange::relabel(index, std::move(current)));
  }
  current = std::move(label);
}

void Draft::describe(std::optional<std::string> title, std::optional<std::int64_t> count) {
  if (auto& step = store_.pending_) {
    step->label.title = std::move(title);
    step->label.count = count;
  }
}

void Draft::replace_contents(Contents replacement) {
  if (auto& step = store_.pending_) {
    // The parts of the plan were kept by edit(); the snapshots move into the
    // step as they are.
    step->snapshots.push_back(SnapshotChange::whole_list(std::move(store_.contents_.snapshots)));
    if (!step->next_id) step->next_id = store_.contents_.next_id;
  }
  store_.contents_ = std::move(replacement);
  store_.changes_.changed_all(store_.contents_.snapshots.size());
}

void Store::keep_for_undo(Part part) {
  Step& step = *pending_;
  const Contents& c = contents_;
  // Only the value before the command's first edit of the part counts.
  switch (part) {
    case Part::kNodes:
      if (!step.nodes) step.nodes = c.plan.nodes;
      break;
    case Part::kMilestones:
      if (!step.milestones) step.milestones = c.plan.milestones;
      break;
    case Part::kPeople:
      if (!step.people) step.people = c.plan.people;
      break;
    case Part::kTiers:
      if (!step.tiers) step.tiers = c.plan.tiers;
      break;
    case Part::kRespectWeekends:
      if (!step.respect_weekends) step.respect_weekends = c.plan.respect_weekends;
      break;
    case Part::kNote:
      if (!step.note) step.note = c.plan.note;
      break;
    case Part::kAutoSnapshot:
      if (!step.auto_snapshot_on_restore)
        step.auto_snapshot_on_restore = c.auto_snapshot_on_restore;
      break;
    case Part::kPrint:
      if (!step.print) step.print = c.print;
      break;
    case Part::kSnapshots: break;  // the snapshot operations of Draft keep what they change
  }
}

std::optional<ListDelta> Store::list_changes(Part part, std::string_view token) {
  RecordRevisions* records = changes_.records(part);
  const auto since = changes_.revision_of(token);
  if (records == nullptr || !since || *since > changes_.revision(part)) return std::nullopt;
  const PlanData& plan = contents_.plan;
  switch (part) {
    case Part::kNodes: return records->since(plan.nodes, *since);
    case Part::kMilestones: return records->since(plan.milestones, *since);
    case Part::kPeople: return records->since(plan.people, *since);
    default: return std::nullopt;
  }
}

void Store::compare_lists(const Step& step) {
  const PlanData& plan = contents_.plan;
  if (step.nodes)
    changes_.records(Part::kNodes)
        ->compare(*step.nodes, plan.nodes, changes_.revision(Part::kNodes));
  if (step.changed_nodes)
    changes_.records(Part::kNodes)
        ->compare_in_place(*step.changed_nodes, plan.nodes, changes_.revision(Part::kNodes));
  if (step.milestones)
    changes_.records(Part::kMilestones)
        ->compare(*step.milestones, plan.milestones, changes_.revision(Part::kMilestones));
  if (step.people)
    changes_.records(Part::kPeople)
        ->compare(*step.people, plan.people, changes_.revision(Part::kPeople));
}

void Store::begin_command(std::string_view command) {
  pending_.emplace();
  pending_->label.command = std::string(command);
}

namespace {

// A change that kept every node's id in its place keeps only the records it
// changed, so a step of a large plan's rename holds one record, not the plan.
void keep_changed_nodes_only(Step& step, const std::vector<Node>& live) {
  if (!step.nodes || step.nodes->size() != live.size()) return;
  std::vector<Node>& before = *step.nodes;
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (before[i].id != live[i].id) return;
  }
  std::vector<InPlace<Node>> changed;
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (!(before[i] == live[i])) changed.push_back({i, std::move(before[i])});
  }
  if (changed.empty()) return;  // kept but unchanged: the step stays as it was
  step.changed_nodes = std::move(changed);
  step.nodes.reset();
}

// Whether `changed` fits `live`: every position there, holding the same id.
bool fits(const std::vector<InPlace<Node>>& changed, const std::vector<Node>& live) {
  return std::ranges::all_of(changed, [&live](const InPlace<Node>& r) {
    return r.index < live.size() && live[r.index].id == r.record.id;
  });
}

}  // namespace

void Store::end_command() {
  if (!pending_) return;
  Step step = std::move(*pending_);
  pending_.reset();
  // First, so that the records a change left in place are compared once:
  // here, and the stamps then read only those.
  keep_changed_nodes_only(step, contents_.plan.nodes);
  compare_lists(step);
  if (step.empty()) return;
  step.label.step = ++last_step_;
  step.bytes = estimate_bytes(step);
  steps_.erase(steps_.begin() + static_cast<std::ptrdiff_t>(position_), steps_.end());
  steps_.push_back(std::move(step));
  position_ = steps_.size();
  trim_history();
}

void Store::trim_history() {
  std::size_t total = history_bytes();
  std::size_t drop = 0;
  // Only steps that can be undone are dropped, and never the newest one.
  while (drop < position_ && steps_.size() - drop > 1 &&
         (steps_.size() - drop > limits_.steps || total > limits_.bytes)) {
    total -= steps_[drop].bytes;
    ++drop;
  }
  steps_.erase(steps_.begin(), steps_.begin() + static_cast<std::ptrdiff_t>(drop));
  position_ -= drop;
}

void Store::set_history_limits(HistoryLimits limits) {
  limits_ = limits;
  trim_history();
}

std::size_t Store::history_bytes() const {
  std::size_t total = 0;
  for (const Step& step : steps_) total += step.bytes;
  return total;
}

namespace {

template <class T>
void swap_part(std::optional<T>& kept, T& live, ChangeRecord& changes, Part part) {
  if (!kept) return;
  changes.changed(part);
  std::swap(*kept, live);
}

void apply(SnapshotChange& change, std::vector<Snapshot>& list, ChangeRecord& changes) {
  switch (change.kind) {
    case SnapshotChange::Kind::kToggle:
      if (change.parked) {
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(change.index),
                    std::move(*change.parked));
        change.parked.reset();
        changes.snapshot_inserted(change.index);
      } else {
        const auto at = list.begin() + static_cast<std::ptrdiff_t>(change.index);
        change.parked = std::move(*at);
        list.erase(at);
        changes.snapshot_removed(change.index);
      }
      break;
    case SnapshotChange::Kind::kRelabel:
      changes.snapshot_changed(change.index);
      std::swap(list[change.index].label, change.label);
      break;
    case SnapshotChange::Kind::kList:
      std::swap(list, change.list);
      changes.snapshots_replaced(list.size());
      break;
  }
}

}  // namespace

void Store::swap_with(Step& step, bool undoing) {
  PlanData& plan = contents_.plan;
  swap_part(step.nodes, plan.nodes, changes_, Part::kNodes);
  // Every change of the node list goes through a step, so the records fit;
  // should they not, the list is left as it is rather than mixed up.
  if (step.changed_nodes && fits(*step.changed_nodes, plan.nodes)) {
    changes_.changed(Part::kNodes);
    for (InPlace<Node>& r : *step.changed_nodes) std::swap(r.record, plan.nodes[r.index]);
  }
  swap_part(step.milestones, plan.milestones, changes_, Part::kMilestones);
  swap_part(step.people, plan.people, changes_, Part::kPeople);
  swap_part(step.tiers, plan.tiers, changes_, Part::kTiers);
  swap_part(step.respect_weekends, plan.respect_weekends, changes_, Part::kRespectWeekends);
  swap_part(step.note, plan.note, changes_, Part::kNote);
  swap_part(step.auto_snapshot_on_restore, contents_.auto_snapshot_on_restore, changes_,
            Part::kAutoSnapshot);
  swap_part(step.print, contents_.print, changes_, Part::kPrint);
  // The step now holds the lists as they were before this swap.
  compare_lists(step);
  if (step.next_id) {
    // The step keeps the counter it found, the document the larger one: an
    // id once handed out is never handed out again.
    const std::int64_t live = contents_.next_id;
    contents_.next_id = std::max(live, *step.next_id);
    *step.next_id = live;
  }
  // Each change undoes itself; the command made them in order, so they are
  // taken back newest first and made again oldest first.
  auto& list = contents_.snapshots;
  if (undoing) {
    for (auto it = step.snapshots.rbegin(); it != step.snapshots.rend(); ++it)
      apply(*it, list, changes_);
  } else {
    for (SnapshotChange& change : step.snapshots) apply(change, list, changes_);
  }
  step.bytes = estimate_bytes(step);
}

bool Store::undo() {
  if (position_ == 0) return false;
  --position_;
  swap_with(steps_[position_], true);
  trim_history();
  return true;
}

bool Store::redo() {
  if (position_ == steps_.size()) return false;
  swap_with(steps_[position_], false);
  ++position_;
  trim_history();
  return true;
}

UndoState Store::undo_state() const {
  UndoState state;
  if (position_ > 0) state.undo = steps_[position_ - 1].label;
  if (position_ < steps_.size()) state.redo = steps_[position_].label;
  return state;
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
