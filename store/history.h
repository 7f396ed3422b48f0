// The session's undo history: one step per command that changed the plan.
//
// A step holds the other side of its change: before an undo, the values the
// changed parts had before the command; after it, the values they had after.
// The command's step copies the parts of the plan proper it changes (a list
// as a whole); undo and redo then swap the step's values with the document's
// and copy nothing. Snapshots are never copied for the history: a snapshot
// moves between the document and the step (one removed by a command is kept
// by its step, one added is taken back by its undo, a replaced list moves
// into the step whole).
//
// The history is kept in memory for the session only and never written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "store/model.h"

namespace vantrel {

// What the interface shows for a step; it builds the text itself.
struct StepLabel {
  std::uint64_t step = 0;  // unique within the session, increasing
  std::string command;     // the command that made the step
  std::optional<std::string> title;
  std::optional<std::int64_t> count;
};

struct UndoState {
  std::optional<StepLabel> undo;  // the step an undo would take back
  std::optional<StepLabel> redo;  // the step a redo would make again
};

// One change of the snapshot list, undone by applying it once more.
struct SnapshotChange {
  enum class Kind : std::uint8_t {
    kToggle,   // present: inserts `parked` at `index`; absent: takes the one at `index`
    kRelabel,  // swaps the label of the snapshot at `index` with `label`
    kList,     // swaps the whole list with `list`
  };
  Kind kind = Kind::kToggle;
  std::size_t index = 0;
  std::optional<Snapshot> parked;
  std::optional<std::string> label;
  std::vector<Snapshot> list;

  static SnapshotChange toggle(std::size_t index, std::optional<Snapshot> parked) {
    SnapshotChange change;
    change.index = index;
    change.parked = std::move(parked);
    return change;
  }
  static SnapshotChange relabel(std::size_t index, std::optional<std::string> label) {
    SnapshotChange change;
    change.kind = Kind::kRelabel;
    change.index = index;
    change.label = std::move(label);
    return change;
  }
  static SnapshotChange whole_list(std::vector<Snapshot> list) {
    SnapshotChange change;
    change.kind = Kind::kList;
    change.list = std::move(list);
    return change;
  }
};

// A record a change left where it stands: its position in the list and the
// record the other side of the change has there.
template <class T>
struct InPlace {
  std::size_t index = 0;
  T record;
};

// The other side of one command's change; a part left empty did not change.
struct Step {
  StepLabel label;
  std::optional<std::vector<Node>> nodes;
  // Instead of `nodes` when the change kept every id in its place (a rename,
  // new days, a new start): only the records that differ.
  std::optional<std::vector<InPlace<Node>>> changed_nodes;
  std::optional<std::vector<Milestone>> milestones;
  std::optional<std::vector<Person>> people;
  std::optional<std::vector<Tier>> tiers;
  std::optional<bool> respect_weekends;
  std::optional<std::string> note;
  std::optional<bool> auto_snapshot_on_restore;
  std::optional<PrintSettings> print;
  std::optional<std::int64_t> next_id;  // a replaced document's counter
  std::vector<SnapshotChange> snapshots;
  std::size_t bytes = 0;  // estimate of the heap memory the step holds

  bool empty() const {
    return !nodes && !changed_nodes && !milestones && !people && !tiers && !respect_weekends &&
           !note && !auto_snapshot_on_restore && !print && !next_id && snapshots.empty();
  }
};

// An upper estimate of the heap memory held by `step`: element storage,
// every string and list outside the records, and a fixed charge for the
// allocator's book-keeping of each block.
std::size_t estimate_bytes(const Step& step);

// The bound of the history: the oldest steps are dropped first while there
// are more than `steps` or they hold more than `bytes` together. The newest
// step is always kept, however large.
struct HistoryLimits {
  std::size_t steps = 200;
  std::size_t bytes = std::size_t{64} << 20;
};

}  // namespace vantrel
