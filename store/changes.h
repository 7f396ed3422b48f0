// The store's record of changes: which parts of the document changed since a
// given moment, without comparing values.
//
// Every part of the document that a command can change (each kind of list,
// each setting) has a revision, and so has every snapshot. Revisions are
// numbers drawn from one counter per record, so none is ever handed out twice:
// a part whose revision is the same as before has not changed in between, and
// a revision of one part never matches another part. The record's epoch, a
// random number drawn when it is made, tells its revisions from those of an
// earlier run or another store, so a token (epoch and revision) names one
// state of one part of one open plan.
//
// The record is kept by the Store; REQUIRES: the AppState lock is held.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "store/record_changes.h"

namespace vantrel {

// The parts of a document with a revision of their own.
enum class Part : std::uint8_t {
  kNodes,
  kMilestones,
  kPeople,
  kSnapshots,
  kTiers,
  kRespectWeekends,
  kNote,
  kAutoSnapshot,
  kPrint,
};
inline constexpr std::size_t kPartCount = 9;

class ChangeRecord {
 public:
  // A fresh record for a document holding `snapshots` snapshots.
  explicit ChangeRecord(std::size_t snapshots);

  // `part` has changed.
  void changed(Part part);
  // Everything has changed (a document replaced as a whole), and the new
  // document holds `snapshots` snapshots.
  void changed_all(std::size_t snapshots);
  // A snapshot was appended, the one at `index` changed, or was removed.
  void snapshot_added();
  void snapshot_inserted(std::size_t index);
  // The whole snapshot list was replaced by one of `snapshots` snapshots.
  void snapshots_replaced(std::size_t snapshots);
  void snapshot_changed(std::size_t index);
  void snapshot_removed(std::size_t index);

  std::uint64_t revision(Part part) const { return parts_[static_cast<std::size_t>(part)]; }
  // One revision per snapshot, in the order of the document's list.
  std::span<const std::uint64_t> snapshot_revisions() const { return snapshots_; }
  // The part's revision as the interface sees it: "<epoch in hex>.<revision>".
  std::string token(Part part) const;
  // The revision a token of this record names, or nullopt for a token of
  // another record (another run, another store) or no token at all.
  std::optional<std::uint64_t> revision_of(std::string_view token) const;

  // The revisions of the records of a list part (kNodes, kMilestones,
  // kPeople); nullptr for any other part. Whatever changes such a list
  // without comparing it tells its record to forget.
  RecordRevisions* records(Part part);

 private:
  std::uint64_t next() { return ++last_; }

  std::uint64_t epoch_;
  std::uint64_t last_ = 0;
  std::array<std::uint64_t, kPartCount> parts_{};
  std::vector<std::uint64_t> snapshots_;
  RecordRevisions nodes_;
  RecordRevisions milestones_;
  RecordRevisions people_;
};

}  // namespace vantrel
