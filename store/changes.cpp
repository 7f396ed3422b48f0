/*
 * Gives the document's parts and snapshots revisions from one rising counter, and turns a part's
 * revision into a token and back. The snapshot methods renew the list's own revision as a part,
 * then bring the vector of single revisions in line, which has to keep the document's order. A
 * token carries the epoch too, so one from a different record is refused.
 */
#include "store/changes.h"

#include <algorithm>
#include <charconv>
#include <random>
#include <system_error>

namespace vantrel {
namespace {

std::uint64_t random_epoch() {
  std::random_device source;
  return (static_cast<std::uint64_t>(source()) << 32) ^ source();
}

}  // namespace

ChangeRecord::ChangeRecord(std::size_t snapshots) : epoch_(random_epoch()) {
  changed_all(snapshots);
}

void ChangeRecord::changed(Part part) { parts_[static_cast<std::size_t>(part)] = next(); }

// With 2 snapshots on a fresh record the nine parts get 1 to 9 and the snapshots 10 and 11. The
// parts come first because forget() is passed their new revisions.
void ChangeRecord::changed_all(std::size_t snapshots) {
  for (auto& revision : parts_) revision = next();
  for (Part part : {Part::kNodes, Part::kMilestones, Part::kPeople})
    records(part)->forget(revision(part));
  snapshots_.resize(snapshots);
  for (auto& revision : snapshots_) revision = next();
}

void ChangeRecord::snapshot_added() {
  changed(Part::kSnapshots);
  snapshots_.push_back(next());
}

void ChangeRecord::snapshot_inserted(std::size_t index) {
  changed(Part::kSnapshots);
  // An index past the end is clamped, so the insertion becomes an append.
  index = std::min(index, snapshots_.size());
  snapshots_.insert(snapshots_.begin() + static_cast<std::ptrdiff_t>(index), next());
}

void ChangeRecord::snapshots_replaced(std::size_t snapshots) {
  changed(Part::kSnapshots);
  snapshots_.resize(snapshots);
  for (auto& revision : snapshots_) revision = next();
}

void ChangeRecord::snapshot_changed(std::size_t index) {
  changed(Part::kSnapshots);
  if (index < snapshots_.size()) snapshots_[index] = next();
}

void ChangeRecord::snapshot_removed(std::size_t index) {
  changed(Part::kSnapshots);
  if (index < snapshots_.size())
    snapshots_.erase(snapshots_.begin() + static_cast<std::ptrdiff_t>(index));
}

std::string ChangeRecord::token(Part part) const {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(16, '0');
  // Fills from the right, lowest four bits last: epoch 0xab and revision 12 give
  // "00000000000000ab.12".
  for (int i = 0; i < 16; ++i)
    out[static_cast<std::size_t>(15 - i)] = kHex[(epoch_ >> (4 * i)) & 0xf];
  out += '.';
  out += std::to_string(revision(part));
  return out;
}

std::optional<std::uint64_t> ChangeRecord::revision_of(std::string_view token) const {
  // Any part would do, as only the epoch and dot, 17 characters, are compared.
  const std::string mine = this->token(Part::kNodes);
  const std::size_t dot = mine.find('.') + 1;
  if (token.size() <= dot || token.substr(0, dot) != std::string_view(mine).substr(0, dot))
    return std::nullopt;
  const std::string_view digits = token.substr(dot);
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The number must fill the rest of the token: "12x" stops early and an overflowing number
  // reports an error, and both give nullopt.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// changed_all dereferences the result unchecked, so a part added to its loop needs a case here.
RecordRevisions* ChangeRecord::records(Part part) {
  switch (part) {
    case Part::kNodes: return &nodes_;
    case Part::kMilestones: return &milestones_;
    case Part::kPeople: return &people_;
    default: return nullptr;
  }
}

}  // namespace vantrel
