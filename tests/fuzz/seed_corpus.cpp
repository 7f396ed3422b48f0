// Writes the generated seed corpora of the fuzz targets:
//   fuzz_seed_corpus READER_DIR DISPATCH_DIR
// READER_DIR gets small generated plans in both forms and records of the kinds
// that commands take as arguments; DISPATCH_DIR gets seeded random inputs
// (every byte string is a valid sequence of calls for that target).
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "store/json_writer.h"
#include "tools/bench/plan_generator.h"

namespace {

using namespace vantrel;

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) {
    std::fprintf(stderr, "fuzz_seed_corpus: cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s READER_DIR DISPATCH_DIR\n", argv[0]);
    return 2;
  }
  const std::filesystem::path reader = argv[1];
  const std::filesystem::path dispatch = argv[2];
  std::filesystem::create_directories(reader);
  std::filesystem::create_directories(dispatch);

  const bench::PlanShape shapes[] = {{0, 0}, {1, 0}, {3, 1}, {8, 0}, {12, 2}, {25, 1}};
  int count = 0;
  for (const auto& shape : shapes) {
    for (std::uint64_t seed : {1, 2}) {
      const Contents plan = bench::generate_plan(shape, seed);
      const std::string stem = "plan-" + std::to_string(shape.nodes) + "-" +
                               std::to_string(shape.snapshots) + "-" + std::to_string(seed);
      write_file(reader / (stem + ".json"), json::write_pretty(plan));
      write_file(reader / (stem + ".compact.json"), json::write_compact(plan));
      if (!plan.plan.people.empty()) {
        write_file(reader / (stem + ".blocks.json"),
                   json::write_compact(plan.plan.people.front().blocks));
      }
      write_file(reader / (stem + ".tiers.json"), json::write_compact(plan.plan.tiers));
      write_file(reader / (stem + ".print.json"), json::write_compact(plan.print));
      count += 5;
    }
  }

  std::uint64_t state = 0x5eed;
  for (int i = 0; i < 48; ++i) {
    std::string bytes;
    const std::size_t length = 16 + static_cast<std::size_t>(i) * 24;
    for (std::size_t k = 0; k < length; ++k) {
      state = state * 6364136223846793005ULL + 1442695040888963407ULL;
      bytes += static_cast<char>(state >> 56);
    }
    write_file(dispatch / ("random-" + std::to_string(i)), bytes);
  }
  std::printf("fuzz_seed_corpus: %d reader seeds in %s, 48 dispatch seeds in %s\n", count,
              reader.c_str(), dispatch.c_str());
  return 0;
}
