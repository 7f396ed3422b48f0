// Helpers shared by the benchmark executables: default flags, a scratch
// directory on a real disk, the raw write floor, and a reporter that keeps the
// median of every benchmark for the summary printed at the end of a run.
#pragma once

#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantrel::bench {

// The console output, keeping the median of each benchmark for a summary.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal and unless --benchmark_color=false (the library
  // applies that flag to its own reporter only).
  MedianReporter(int argc, char** argv);

  void ReportRuns(const std::vector<Run>& runs) override;

  // Median real time in seconds of the benchmark registered as `name` (the
  // single run when there was only one repetition); empty when it did not run
  // or reported an error.
  std::optional<double> median(std::string_view name) const;
  // The error a benchmark reported, if any.
  std::optional<std::string> error(std::string_view name) const;

 private:
  std::map<std::string, double, std::less<>> medians_;
  std::map<std::string, std::string, std::less<>> errors_;
};

// Registers a benchmark timed by the wall clock, since the file benchmarks
// wait for the device. The warm-up runs first touch the memory and page cache
// that the measured runs reuse (on a virtual machine the first touch of fresh
// memory is very slow).
template <class... A>
void add(const std::string& label, A&&... args) {
  benchmark::RegisterBenchmark(label.c_str(), std::forward<A>(args)...)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond)
      ->MinWarmUpTime(0.5);
}

// Initializes the library with our defaults in front of the user's flags and
// runs every selected benchmark through `reporter`.
void run_benchmarks(int argc, char** argv, MedianReporter& reporter);

// A benchmark program's whole main: registers, runs, prints the summary.
int benchmark_main(int argc, char** argv, void (*register_all)(),
                   void (*print_summary)(const MedianReporter&));

// A fresh directory beside the executable (the build directory, on a real
// disk, so fsync costs what it costs for the plan file), removed on exit.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The least a safe write of `bytes` costs: write a temporary file in `dir`,
// fsync it, close it and rename it to `name`. An error message on failure.
std::optional<std::string> raw_write_fsync_rename(const std::filesystem::path& dir,
                                                  std::string_view name, std::string_view bytes);

// The same with the bytes written past the page cache: whole 8 MiB writes
// (the last cut to a multiple of 4 KiB) with O_DIRECT, then the short tail
// through the cache. `bytes` must start on a 4 KiB boundary. The floor for a
// writer that needs no fresh pages of cache for a new file.
std::optional<std::string> raw_direct_write_fsync_rename(const std::filesystem::path& dir,
                                                         std::string_view name,
                                                         std::string_view bytes);

// "12.3 ms", "850 us", "1.20 s".
std::string format_seconds(std::optional<double> seconds);
// "3.42x", or "n/a" when either side is missing.
std::string format_ratio(std::optional<double> numerator, std::optional<double> denominator);
std::string format_bytes(std::size_t bytes);

}  // namespace vantrel::bench
