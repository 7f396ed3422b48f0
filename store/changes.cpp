#include "store/changes.h"

#include <algorithm>
#include <random>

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

void ChangeRecord::changed_all(std::size_t snapshots) {
  for (auto& revision : parts_) revision = next();
  snapshots_.resize(snapshots);
  for (auto& revision : snapshots_) revision = next();
}

void ChangeRecord::snapshot_added() {
  changed(Part::kSnapshots);
  snapshots_.push_back(next());
}

void ChangeRecord::snapshot_inserted(std::size_t index) {
  changed(Part::kSnapshots);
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
  for (int i = 0; i < 16; ++i)
    out[static_cast<std::size_t>(15 - i)] = kHex[(epoch_ >> (4 * i)) & 0xf];
  out += '.';
  out += std::to_string(revision(part));
  return out;
}

}  // namespace vantrel
