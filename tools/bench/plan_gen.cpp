// Writes a generated plan as the plan file's text, for benchmarks of the
// whole program:  plan_gen S|M|L|XL|NODES:SNAPSHOTS [seed] > plan.json
// (5000:20 is the plan undo_bench measures).
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "store/json_writer.h"
#include "tools/bench/plan_generator.h"

namespace {

using vantrel::bench::PlanShape;
using vantrel::bench::PlanSize;

// Accepts only a complete run of decimal digits: from_chars stops at the first other character, so
// "20x" leaves end short of the text's end and yields nullopt, as do a sign, a space or a value
// too large for size_t.
std::optional<std::size_t> count_of(std::string_view text) {
  std::size_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// A named size, or "NODES:SNAPSHOTS".
std::optional<PlanShape> shape_named(std::string_view name) {
  for (const PlanSize size : {PlanSize::kS, PlanSize::kM, PlanSize::kL, PlanSize::kXL}) {
    if (name == vantrel::bench::name_of(size)) return vantrel::bench::shape_of(size);
  }
  // Splits at the first colon, so "5000:20" gives 5000 nodes and 20 snapshots, while "5000:20:3"
  // fails because count_of sees "20:3". Zero is accepted on either side.
  const std::size_t colon = name.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto nodes = count_of(name.substr(0, colon));
  const auto snapshots = count_of(name.substr(colon + 1));
  if (!nodes || !snapshots) return std::nullopt;
  return PlanShape{*nodes, *snapshots};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: plan_gen S|M|L|XL|NODES:SNAPSHOTS [seed]\n");
    return 2;
  }
  const std::optional<PlanShape> shape = shape_named(argv[1]);
  if (!shape) {
    std::fprintf(stderr, "plan_gen: unknown size %s\n", argv[1]);
    return 2;
  }
  // Without a second argument the seed is 1, the same default that generate_plan declares.
  const std::uint64_t seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
  const std::string text = vantrel::json::write_pretty(vantrel::bench::generate_plan(*shape, seed));
  // A short write, for example to a full disk, turns into exit status 1; usage errors give 2.
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() ? 0 : 1;
}
