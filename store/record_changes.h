// The revision at which each record of a list last changed, so that a reader
// holding the list as of some revision can be told only what changed since:
// the records changed or added, the ids removed, and whether the order of the
// list changed in any other way than by removals and records added at its end.
//
// The store compares a list before and after each change (compare), both
// values being at hand then (the undo step keeps the one before), and stamps
// every record that differs, by id, with the list's new revision. Records
// never stamped carry the horizon: the revision before which nothing is known,
// set when a list changed without a value before it to compare with (forget).
// A reader asking about a revision older than the horizon gets no description
// and must take the whole list.
//
// Ids are the key, so a list whose ids repeat (a hand-made plan file may hold
// such a list) cannot be described until its ids are unique again.
//
// REQUIRES: the AppState lock is held (the record is the Store's).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vantrel {

// What changed in a list since a revision.
struct ListDelta {
  std::vector<std::size_t> changed;  // positions in the list of records changed or added, ascending
  std::vector<std::int64_t> removed;  // ids no longer in the list, ascending
  // The order of the list is not the held one less the removed records,
  // followed by the added ones: the reader needs every id in order.
  bool order = false;
};

class RecordRevisions {
 public:
  // Removed ids kept beyond this many (or beyond the list's length, if
  // longer) are dropped, and with them everything known before.
  static constexpr std::size_t kMinRemovedKept = 1024;

  // Nothing is known of the list before `revision`.
  void forget(std::uint64_t revision) {
    revisions_.clear();
    removed_.clear();
    horizon_ = revision;
    order_ = revision;
    ids_ = Ids::kUnknown;
  }

  // The list changed from `before` to `after` at `revision`.
  template <class T>
  void compare(const std::vector<T>& before, const std::vector<T>& after, std::uint64_t revision);

  // The records at `changed`'s positions of `after` changed at `revision`
  // from the records `changed` holds; every other record, and every id's
  // place, stayed as it was.
  template <class T, class InPlaceRecord>
  void compare_in_place(const std::vector<InPlaceRecord>& changed, const std::vector<T>& after,
                        std::uint64_t revision);

  // What changed in `list` (the list as it is now) since `since`, or nullopt
  // when that cannot be told: `since` is older than the horizon or the ids
  // of the list repeat.
  template <class T>
  std::optional<ListDelta> since(const std::vector<T>& list, std::uint64_t since);

 private:
  enum class Ids : std::uint8_t { kUnknown, kUnique, kRepeated };

  template <class T>
  static bool unique_ids(const std::vector<T>& list) {
    std::unordered_set<std::int64_t> seen;
    seen.reserve(list.size());
    for (const T& r : list)
      if (!seen.insert(r.id).second) return false;
    return true;
  }

  void stamp(std::int64_t id, std::uint64_t revision) { revisions_[id] = revision; }

  std::unordered_map<std::int64_t, std::uint64_t> revisions_;  // absent: horizon_
  std::unordered_map<std::int64_t, std::uint64_t> removed_;    // id -> revision of removal
  std::uint64_t horizon_ = 0;
  std::uint64_t order_ = 0;  // the last revision whose order change is not removals and appends
  Ids ids_ = Ids::kUnknown;
};

template <class T>
void RecordRevisions::compare(const std::vector<T>& before, const std::vector<T>& after,
                              std::uint64_t revision) {
  // Most changes keep every id in place and may add some at the end.
  std::size_t common = 0;
  const std::size_t shorter = std::min(before.size(), after.size());
  while (common < shorter && before[common].id == after[common].id) ++common;
  if (ids_ == Ids::kUnique && common == before.size()) {
    bool fresh = true;  // the added ids are new to the list and to each other
    if (after.size() > common) {
      std::unordered_set<std::int64_t> added;
      for (std::size_t i = common; i < after.size(); ++i) {
        if (!added.insert(after[i].id).second) fresh = false;
      }
      for (std::size_t i = 0; fresh && i < common; ++i) {
        if (added.contains(before[i].id)) fresh = false;
      }
    }
    if (fresh) {
      for (std::size_t i = 0; i < common; ++i) {
        if (!(before[i] == after[i])) stamp(after[i].id, revision);
      }
      for (std::size_t i = common; i < after.size(); ++i) {
        // An id that comes back takes its old place in a reader's eyes.
        if (removed_.erase(after[i].id) > 0) order_ = revision;
        stamp(after[i].id, revision);
      }
      return;
    }
  }

  std::unordered_map<std::int64_t, std::size_t> was;  // id -> position in `before`
  was.reserve(before.size());
  bool before_unique = true;
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (!was.emplace(before[i].id, i).second) before_unique = false;
  }
  std::unordered_set<std::int64_t> now;
  now.reserve(after.size());
  for (const T& r : after) {
    if (!now.insert(r.id).second) {
      forget(revision);
      ids_ = Ids::kRepeated;
      return;
    }
  }
  if (!before_unique) {
    // A reader held a list that could not be described; it now can be.
    forget(revision);
    ids_ = Ids::kUnique;
    return;
  }

  bool added_seen = false;
  std::size_t last = 0;
  bool any_survivor = false;
  for (const T& r : after) {
    const auto found = was.find(r.id);
    if (found == was.end()) {
      if (removed_.erase(r.id) > 0) order_ = revision;
      stamp(r.id, revision);
      added_seen = true;
      continue;
    }
    const std::size_t position = found->second;
    if (added_seen || (any_survivor && position < last)) order_ = revision;
    any_survivor = true;
    last = position;
    if (!(before[position] == r)) stamp(r.id, revision);
  }
  for (const T& r : before) {
    if (now.contains(r.id)) continue;
    revisions_.erase(r.id);
    removed_[r.id] = revision;
  }
  ids_ = Ids::kUnique;
  if (removed_.size() > std::max(kMinRemovedKept, after.size())) {
    forget(revision);
    ids_ = Ids::kUnique;
  }
}

template <class T, class InPlaceRecord>
void RecordRevisions::compare_in_place(const std::vector<InPlaceRecord>& changed,
                                       const std::vector<T>& after, std::uint64_t revision) {
  // The ids are where they were, so whether they repeat is as it was.
  if (ids_ == Ids::kUnknown) ids_ = unique_ids(after) ? Ids::kUnique : Ids::kRepeated;
  if (ids_ == Ids::kRepeated) {
    forget(revision);
    ids_ = Ids::kRepeated;
    return;
  }
  for (const auto& r : changed) {
    if (!(r.record == after[r.index])) stamp(after[r.index].id, revision);
  }
}

template <class T>
std::optional<ListDelta> RecordRevisions::since(const std::vector<T>& list, std::uint64_t since) {
  if (since < horizon_) return std::nullopt;
  if (ids_ == Ids::kUnknown) ids_ = unique_ids(list) ? Ids::kUnique : Ids::kRepeated;
  if (ids_ == Ids::kRepeated) return std::nullopt;
  ListDelta delta;
  delta.order = order_ > since;
  std::unordered_set<std::int64_t> changed;
  for (const auto& [id, revision] : revisions_) {
    if (revision > since) changed.insert(id);
  }
  if (!changed.empty()) {
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (changed.contains(list[i].id)) delta.changed.push_back(i);
    }
  }
  for (const auto& [id, revision] : removed_) {
    if (revision > since) delta.removed.push_back(id);
  }
  std::sort(delta.removed.begin(), delta.removed.end());
  return delta;
}

}  // namespace vantrel
