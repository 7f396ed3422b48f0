// The open plan in memory and the state shared by every command.
//
// A Store is the document (Contents) together with the backend it was loaded
// from and is saved through, and the record of which parts changed when
// (changes.h): every change to the document is recorded there before the save. AppState holds the
// one Store behind the one lock of the process; commands take that lock for their whole run,
// including the save. Store operations assume the caller holds the lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/changes.h"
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

// The open plan. REQUIRES: the AppState lock is held for every call.
class Store {
 public:
  // Loads the document through `backend`; the backend's message on failure.
  // Opening changes nothing in the document.
  static Result<Store> open(std::unique_ptr<PlanStore> backend);

  Store(std::unique_ptr<PlanStore> backend, Contents contents)
      : backend(std::move(backend)),
        contents(std::move(contents)),
        changes(this->contents.snapshots.size()) {}

  // Increments next_id and returns it. Shared by every kind of record.
  std::int64_t allocate_id();

  // Positions in contents.nodes of the nodes whose parent_id equals `parent`,
  // in display order: ascending `order`, ties in storage order.
  std::vector<std::size_t> siblings(std::optional<std::int64_t> parent) const;

  // Renumbers the group of `parent` 0..n-1 in its display order.
  void reindex(std::optional<std::int64_t> parent);

  // Removes the node with `id` (which must be present) and its descendants,
  // then renumbers its former siblings. Named for the operation "delete".
  void delete_node(std::int64_t id);

  // Moves the node at `position` under `parent` so that it becomes the
  // `index`-th of its new siblings (counted without itself; past the end puts
  // it last), and closes the gap in its old group. The caller has checked that
  // the move keeps the tree a tree.
  void relocate(std::size_t position, std::optional<std::int64_t> parent, std::size_t index);

  // A deep copy of the six plan fields, for a snapshot.
  PlanData current_plan_data() const;

  // Records that `part` of the document changed. A command that changes a
  // part calls this (or one of the operations below) before it saves.
  void changed(Part part) { changes.changed(part); }

  // Snapshot list changes that keep the record of each snapshot in step.
  Snapshot& add_snapshot(Snapshot snapshot);
  void remove_snapshot(std::size_t index);
  void snapshot_changed(std::size_t index) { changes.snapshot_changed(index); }

  // Puts `data` in place of the six plan fields (a restore).
  void replace_plan(PlanData data);
  // Puts `replacement` in place of the whole document (an import, a reset).
  void replace_contents(Contents replacement);

  // Saves the whole document through the backend.
  Status persist();

  std::unique_ptr<PlanStore> backend;
  Contents contents;
  ChangeRecord changes;
};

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
