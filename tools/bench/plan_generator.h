// A seeded generator of realistic plan documents, for the benchmarks and the
// fuzzers' seed corpora.
//
// A generated plan looks like one a team keeps: four tiers (Epic, Story, Task,
// Subtask) and a tree up to four levels deep whose sibling groups are numbered
// 0..n-1, titles with some non-ASCII text and characters that need escapes,
// roles, guesstimates with fractions on most leaves, notes on some nodes, start
// dates, milestones, people with blocked days, a plan note and print options.
// Snapshots are full copies of the plan, each with a few earlier estimates.
// Ids come from the document's one counter and are unique, so the document
// satisfies every invariant that the commands keep.
//
// The same shape and seed give the same document on every machine and run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "store/model.h"

namespace vantrel::bench {

// The plan sizes the benchmarks compare.
enum class PlanSize { kS, kM, kL, kXL };

struct PlanShape {
  std::size_t nodes = 0;
  std::size_t snapshots = 0;
};

// S: 100 nodes, 5 snapshots; M: 1,000 and 20; L: 5,000 and 100; XL: 20,000 and 0.
PlanShape shape_of(PlanSize size);

// "S", "M", "L" or "XL".
std::string_view name_of(PlanSize size);

Contents generate_plan(PlanShape shape, std::uint64_t seed = 1);

inline Contents generate_plan(PlanSize size, std::uint64_t seed = 1) {
  return generate_plan(shape_of(size), seed);
}

}  // namespace vantrel::bench
