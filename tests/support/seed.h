// Seeds for randomised tests. Each run takes a fresh seed unless
// VANTREL_TEST_SEED holds one, so that a failing run, which prints its seed,
// can be repeated exactly.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>

namespace vantrel::testing {

inline std::uint64_t test_seed() {
  if (const char* given = std::getenv("VANTREL_TEST_SEED")) {
    return std::strtoull(given, nullptr, 0);
  }
  std::random_device device;
  return (static_cast<std::uint64_t>(device()) << 32) | device();
}

// For SCOPED_TRACE: how to repeat this run.
inline std::string seed_note(std::uint64_t seed) {
  return "seed " + std::to_string(seed) +
         " (repeat with VANTREL_TEST_SEED=" + std::to_string(seed) + ")";
}

}  // namespace vantrel::testing
