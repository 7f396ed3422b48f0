#include "store/history.h"

namespace vantrel {
namespace {

// Charged for every heap block on top of its size: the allocator's header
// and rounding (glibc keeps 8 to 16 bytes per block, plus up to 15 of padding).
constexpr std::size_t kBlockCharge = 32;

std::size_t heap(const std::string& s) {
  // Short strings live inside the object; sizeof(std::string) is counted by
  // whatever holds it.
  return s.capacity() > 15 ? s.capacity() + 1 + kBlockCharge : 0;
}

std::size_t heap(const std::optional<std::string>& s) { return s ? heap(*s) : 0; }

template <class T>
std::size_t heap(const std::vector<T>& list);

std::size_t heap(const DateRange& r) { return heap(r.from) + heap(r.to); }
std::size_t heap(const Node& n) {
  return heap(n.title) + heap(n.roles) + heap(n.note) + heap(n.placed_at);
}
template <class T>
std::size_t heap(const InPlace<T>& r) {
  return heap(r.record);
}
std::size_t heap(const Milestone& m) { return heap(m.title) + heap(m.date); }
std::size_t heap(const Person& p) { return heap(p.name) + heap(p.roles) + heap(p.blocks); }
std::size_t heap(const Tier& t) { return heap(t.name) + heap(t.short_name) + heap(t.note); }
std::size_t heap(const PlanData& d) {
  return heap(d.nodes) + heap(d.milestones) + heap(d.people) + heap(d.tiers) + heap(d.note);
}
std::size_t heap(const Snapshot& s) { return heap(s.label) + heap(s.data); }
std::size_t heap(const PrintSettings& p) {
  return heap(p.rows) + heap(p.layout) + heap(p.density) + heap(p.tier) + heap(p.days) +
         heap(p.who);
}

template <class T>
std::size_t heap(const std::vector<T>& list) {
  std::size_t total = list.capacity() == 0 ? 0 : list.capacity() * sizeof(T) + kBlockCharge;
  for (const T& item : list) total += heap(item);
  return total;
}

// A value held in a std::optional member of the step: the object itself sits
// inside the step, only its heap counts.
template <class T>
std::size_t held(const std::optional<T>& value) {
  return value ? heap(*value) : 0;
}

}  // namespace

std::size_t estimate_bytes(const Step& step) {
  std::size_t total = sizeof(Step) + heap(step.label.command) + held(step.label.title);
  total += held(step.nodes) + held(step.changed_nodes) + held(step.milestones) + held(step.people) +
           held(step.tiers);
  total += held(step.note) + held(step.print);
  total += step.snapshots.capacity() * sizeof(SnapshotChange) + kBlockCharge;
  for (const SnapshotChange& change : step.snapshots) {
    total += held(change.parked) + heap(change.label) + heap(change.list);
  }
  return total;
}

}  // namespace vantrel
