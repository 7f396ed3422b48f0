// Writes a generated plan as the plan file's text, for benchmarks of the
// whole program:  plan_gen S|M|L|XL [seed] > plan.json
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "store/json_writer.h"
#include "tools/bench/plan_generator.h"

int main(int argc, char** argv) {
  using vantrel::bench::PlanSize;
  if (argc < 2) {
    std::fprintf(stderr, "usage: plan_gen S|M|L|XL [seed]\n");
    return 2;
  }
  const std::string_view name = argv[1];
  PlanSize size = PlanSize::kS;
  if (name == "S") {
    size = PlanSize::kS;
  } else if (name == "M") {
    size = PlanSize::kM;
  } else if (name == "L") {
    size = PlanSize::kL;
  } else if (name == "XL") {
    size = PlanSize::kXL;
  } else {
    std::fprintf(stderr, "plan_gen: unknown size %s\n", argv[1]);
    return 2;
  }
  const std::uint64_t seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
  const std::string text = vantrel::json::write_pretty(vantrel::bench::generate_plan(size, seed));
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() ? 0 : 1;
}
