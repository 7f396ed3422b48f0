// The open plan in memory and the state shared by every command.
//
// A Store is the document (Contents) together with the backend it was loaded
// from and is saved through, and the record of which parts changed when
// (changes.h): every change to the document goes through Store::edit, which
// records it before the save. AppState holds the one Store behind the one lock
// of the process; commands take that lock for their whole run, including the
// save. Store operations assume the caller holds the lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/changes.h"
#include "store/history.h"
#include "store/model.h"
#include "store/result.h"

namespace vantrel {

// Where a document is loaded from and saved to.
class PlanStore {
 public:
  virtual ~PlanStore() = default;
  virtual Result<Contents> load() = 0;
  virtual Status save(const Contents& contents) = 0;
  // The same, told the store's revision of each snapshot: a snapshot whose
  // revision was also given to an earlier call has the value it had then. A
  // backend that has no use for that saves as save() does.
  virtual Status save_tracked(const Contents& contents,
                              std::span<const std::uint64_t> snapshot_revisions) {
    (void)snapshot_revisions;
    return save(contents);
  }
};

// Positions in `nodes` of the nodes whose parent_id equals `parent`, in
// display order: ascending `order`, ties in storage order.
std::vector<std::size_t> siblings(const std::vector<Node>& nodes,
                                  std::optional<std::int64_t> parent);

// Renumbers the group of `parent` 0..n-1 in its display order.
void reindex(std::vector<Node>& nodes, std::optional<std::int64_t> parent);

// Removes the node with `id` and its descendants, then renumbers its former
// siblings; no such node changes nothing. Named for the operation "delete".
void delete_node(std::vector<Node>& nodes, std::int64_t id);

// Moves the node at `position` under `parent` so that it becomes the
// `index`-th of its new siblings (counted without itself; past the end puts
// it last), and closes the gap in its old group. The caller has checked that
// the move keeps the tree a tree.
void relocate(std::vector<Node>& nodes, std::size_t position, std::optional<std::int64_t> parent,
              std::size_t index);

// The parts that hold the plan proper (the six fields of PlanData).
inline constexpr std::initializer_list<Part> kPlanParts = {
    Part::kNodes, Part::kMilestones,      Part::kPeople,
    Part::kTiers, Part::kRespectWeekends, Part::kNote};
// Every part of the document.
inline constexpr std::initializer_list<Part> kAllParts = {
    Part::kNodes,           Part::kMilestones, Part::kPeople,       Part::kSnapshots, Part::kTiers,
    Part::kRespectWeekends, Part::kNote,       Part::kAutoSnapshot, Part::kPrint};

class Store;

// What an edit may change, handed to the function given to Store::edit and
// valid only during that call. The plan proper, the print settings and the
// automatic-snapshot flag are open to change; the snapshot list changes only
// through the operations here, which keep the record of each snapshot in step
// with the list.
class Draft {
 public:
  Draft(const Draft&) = delete;
  Draft& operator=(const Draft&) = delete;

  const Contents& contents() const;
  PlanData& plan();
  PrintSettings& print();
  bool& auto_snapshot_on_restore();

  // Increments next_id and returns it. Shared by every kind of record.
  std::int64_t allocate_id();

  // Appends `snapshot`; the reference is valid until the list changes again.
  Snapshot& add_snapshot(Snapshot snapshot);
  void remove_snapshot(std::size_t index);
  // Gives the snapshot at `index` (which must be present) the label `label`.
  void relabel_snapshot(std::size_t index, std::optional<std::string> label);

  // What the undo history shows for this command's step: the affected
  // record's title, and for a delete the number of records removed with it.
  void describe(std::optional<std::string> title, std::optional<std::int64_t> count = {});

  // Puts `replacement` in place of the whole document (an import, a reset):
  // every part and every snapshot counts as changed.
  void replace_contents(Contents replacement);

 private:
  friend class Store;
  explicit Draft(Store& store) : store_(store) {}
  Store& store_;
};

// The open plan: the document, the backend it was loaded from and is saved
// through, the record of which parts changed when, and the undo history.
//
// REQUIRES: the AppState lock is held for every call (AppState::with_store
// hands out the Store only under it), so neither the document nor the record
// is ever seen half changed.
//
// The document is read through contents() and changed only through edit(),
// which names the parts that change and records them before the change is
// made: whatever reads a part's revision (a conditional read, the save of the
// changed snapshots) learns of every change, also when the save that follows
// fails and keeps the change in memory only. edit() is the one place where
// the document changes.
class Store {
 public:
  // Loads the document through `backend`; the backend's message on failure.
  // Opening changes nothing in the document.
  static Result<Store> open(std::unique_ptr<PlanStore> backend);

  Store(std::unique_ptr<PlanStore> backend, Contents contents)
      : backend_(std::move(backend)),
        contents_(std::move(contents)),
        changes_(contents_.snapshots.size()) {}

  const Contents& contents() const { return contents_; }
  const ChangeRecord& changes() const { return changes_; }

  // What changed in the list `part` (kNodes, kMilestones or kPeople) since
  // the revision that `token` names; nullopt when that cannot be told (a
  // token of another record or from the future, a revision older than what
  // the record describes, a list whose ids repeat, any other part).
  std::optional<ListDelta> list_changes(Part part, std::string_view token);

  // Records each of `parts` as changed, then returns fn(Draft&). `fn` makes
  // the change and nothing else: it checks nothing and refuses nothing (the
  // caller has checked the request before), and it keeps no reference to the
  // Draft. A snapshot operation of the Draft records the snapshot list
  // itself. `parts` may name a part that in the end stays as it was.
  //
  // Inside a command (between begin_command and end_command) the values the
  // named parts had before the command's first edit are kept for its undo step.
  template <class F>
  decltype(auto) edit(std::initializer_list<Part> parts, F&& fn) {
    for (Part part : parts) {
      changes_.changed(part);
      if (pending_) {
        keep_for_undo(part);
      } else if (RecordRevisions* records = changes_.records(part)) {
        // No value before the change to compare with: readers take the whole list.
        records->forget(changes_.revision(part));
      }
    }
    Draft draft(*this);
    return std::forward<F>(fn)(draft);
  }
  template <class F>
  decltype(auto) edit(Part part, F&& fn) {
    return edit({part}, std::forward<F>(fn));
  }

  // A deep copy of the six plan fields, for a snapshot.
  PlanData current_plan_data() const { return contents_.plan; }

  // Saves the whole document through the backend.
  Status persist();

  // A command that may change the plan starts and ends; whatever it changed
  // through edit() in between becomes one undo step named `command`, and the
  // steps that were undone are dropped. A command that changed nothing leaves
  // the history as it was.
  void begin_command(std::string_view command);
  void end_command();

  // Takes back the newest step, or makes the newest undone step again; false
  // when there is none. Either is a change like any other: the parts it
  // changes are recorded before the document changes, and the caller saves.
  // next_id never goes back: it keeps the larger of the two counters.
  bool undo();
  bool redo();
  UndoState undo_state() const;

  // Bounds the history; the current steps are trimmed to the new bound.
  void set_history_limits(HistoryLimits limits);
  // The memory the history's steps hold, by their estimates.
  std::size_t history_bytes() const;
  std::size_t history_steps() const { return steps_.size(); }

 private:
  friend class Draft;

  void keep_for_undo(Part part);
  // Stamps the records of each list that `step` keeps (the list before the
  // change) and that differ in the document now.
  void compare_lists(const Step& step);
  // Swaps the document's values with those of `step`, recording each change.
  void swap_with(Step& step, bool undoing);
  void trim_history();

  std::unique_ptr<PlanStore> backend_;
  Contents contents_;
  ChangeRecord changes_;
  // steps_[0, position_) can be undone, steps_[position_, end) redone.
  std::vector<Step> steps_;
  std::size_t position_ = 0;
  std::uint64_t last_step_ = 0;
  HistoryLimits limits_;
  std::optional<Step> pending_;  // the running command's step
};

inline const Contents& Draft::contents() const { return store_.contents_; }
inline PlanData& Draft::plan() { return store_.contents_.plan; }
inline PrintSettings& Draft::print() { return store_.contents_.print; }
inline bool& Draft::auto_snapshot_on_restore() { return store_.contents_.auto_snapshot_on_restore; }

// Ids of every descendant of `root` (the root excluded), each once, in no
// meaningful order. Ends on hand-written files whose parent links form a cycle.
std::vector<std::int64_t> descendants_of(const std::vector<Node>& nodes, std::int64_t root);

inline constexpr std::string_view kPoisonedMessage = "store lock was poisoned by an earlier panic";

// The one piece of shared host state: the store behind the process's single
// lock, and the poisoned flag of that lock. Created once at start-up.
class AppState {
 public:
  explicit AppState(Store store) : store_(std::move(store)) {}
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  // Runs fn(Store&) -> Result<T> under the lock. With a poisoned lock fn does
  // not run and the poisoned message is returned. An exception escaping fn
  // poisons the lock for the rest of the process and propagates.
  template <class F>
  auto with_store(F&& fn) -> decltype(fn(std::declval<Store&>())) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (poisoned_) return fail(std::string(kPoisonedMessage));
    try {
      return fn(store_);
    } catch (...) {
      poisoned_ = true;
      throw;
    }
  }

  bool poisoned() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return poisoned_;
  }

 private:
  mutable std::mutex mutex_;
  bool poisoned_ = false;  // guarded by mutex_
  Store store_;            // guarded by mutex_
};

}  // namespace vantrel
