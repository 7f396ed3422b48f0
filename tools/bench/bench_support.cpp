/*
 * Runs a benchmark program from registration to summary and supplies the timings, scratch space
 * and text formatting it needs. Benchmarks must be registered before the run; the library then
 * hands its results to the reporter, which files times and errors under the plain benchmark name,
 * and the summary looks them up by that same name. The two raw writers return an error message or
 * nothing, so that a benchmark can report a failure itself, whereas a scratch directory that
 * cannot be made ends the program.
 */
#include "tools/bench/bench_support.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace vantrel::bench {

namespace {

// Only these two spellings turn colour off here; with any other argument the terminal check on
// standard output decides.
bool want_color(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--benchmark_color=false" || arg == "--benchmark_color=no") return false;
  }
  return ::isatty(STDOUT_FILENO) != 0;
}

}  // namespace

MedianReporter::MedianReporter(int argc, char** argv)
    : ConsoleReporter(want_color(argc, argv) ? OO_ColorTabular : OO_Tabular) {}

// Collects the figures first, then passes all runs on unchanged for the usual console output. The
// key is function_name, the registered label alone, because the full run name also carries
// suffixes such as the one for real time.
void MedianReporter::ReportRuns(const std::vector<Run>& runs) {
  for (const Run& run : runs) {
    const std::string& name = run.run_name.function_name;
    if (run.error_occurred) {
      errors_[name] = run.error_message;
      continue;
    }
    // The adjusted time is per iteration in the run's own unit, and the multiplier is units per
    // second: 12.5 in milliseconds / 1000 = 0.0125 s.
    const double seconds =
        run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
    // With repetitions the library's median aggregate is kept and the single repetitions are
    // passed over. With one repetition there is no aggregate, so the run itself stands in for the
    // median.
    if (run.run_type == Run::RT_Aggregate) {
      if (run.aggregate_name == "median") medians_[name] = seconds;
    } else if (run.repetitions <= 1) {
      medians_[name] = seconds;
    }
  }
  ConsoleReporter::ReportRuns(runs);
}

std::optional<double> MedianReporter::median(std::string_view name) const {
  // A recorded error outranks a median, so a benchmark that failed in one run does not show a
  // figure from another.
  if (errors_.contains(name)) return std::nullopt;
  auto it = medians_.find(name);
  if (it == medians_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> MedianReporter::error(std::string_view name) const {
  auto it = errors_.find(name);
  if (it == errors_.end()) return std::nullopt;
  return it->second;
}

void run_benchmarks(int argc, char** argv, MedianReporter& reporter) {
  // Our defaults first, so that the user's own flags (parsed later) win.
  std::vector<char*> args;
  args.push_back(argv[0]);
  // Writable arrays, since the library takes its arguments as char** and a string literal cannot
  // be passed that way.
  static char repetitions[] = "--benchmark_repetitions=9";
  static char aggregates[] = "--benchmark_report_aggregates_only=true";
  args.push_back(repetitions);
  args.push_back(aggregates);
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  // Counted before the terminating null pointer is added, as argc does not include it.
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  // Initialize takes the flags it knows out of `args` and lowers `count`; whatever is left beyond
  // the program name is unknown and ends the program with status 2.
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) std::exit(2);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
}

ScratchDir::ScratchDir() {
  std::error_code ec;
  // On failure read_symlink sets `ec` and returns an empty path, and the system's temporary
  // directory is used instead.
  std::filesystem::path base = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
  if (ec || base.empty()) base = std::filesystem::temp_directory_path();
  std::string pattern = (base / "bench-scratch-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::fprintf(stderr, "cannot create a scratch directory under %s: %s\n", base.c_str(),
                 std::strerror(errno));
    std::exit(1);
  }
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::optional<std::string> raw_write_fsync_rename(const std::filesystem::path& dir,
                                                  std::string_view name, std::string_view bytes) {
  // The temporary file lies in the same directory as the target, since rename cannot cross file
  // systems. For "raw.json" it is ".raw.json.tmp"; one left by a failed call is truncated by the
  // next.
  const std::filesystem::path temp = dir / ("." + std::string(name) + ".tmp");
  const std::filesystem::path target = dir / name;
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return std::string("open: ") + std::strerror(errno);
  // write may take fewer bytes than asked, so the loop goes on from `done`; a call interrupted by
  // a signal is repeated. Empty `bytes` skip the loop and give an empty file.
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first because close may overwrite errno.
      const int error = errno;
      ::close(fd);
      return std::string("write: ") + std::strerror(error);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) {
    const int error = errno;
    ::close(fd);
    return std::string("fsync: ") + std::strerror(error);
  }
  if (::close(fd) != 0) return std::string("close: ") + std::strerror(errno);
  if (::rename(temp.c_str(), target.c_str()) != 0)
    return std::string("rename: ") + std::strerror(errno);
  return std::nullopt;
}

std::optional<std::string> raw_direct_write_fsync_rename(const std::filesystem::path& dir,
                                                         std::string_view name,
                                                         std::string_view bytes) {
  constexpr std::size_t kAlign = 4096;
  constexpr std::size_t kPiece = std::size_t{8} << 20;
  const std::filesystem::path temp = dir / ("." + std::string(name) + ".tmp");
  const std::filesystem::path target = dir / name;
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_DIRECT, 0666);
  if (fd < 0) return std::string("open: ") + std::strerror(errno);
  const auto failed = [fd](const char* what) {
    const int error = errno;
    ::close(fd);
    return std::string(what) + ": " + std::strerror(error);
  };
  std::size_t done = 0;
  while (bytes.size() - done >= kAlign) {
    // Whole blocks only, at most 8 MiB at a time. For 20,000,000 bytes the writes are 8,388,608
    // twice, then 3,219,456 (786 blocks), which leaves a tail of 3,328 bytes.
    const std::size_t n = std::min(kPiece, (bytes.size() - done) / kAlign * kAlign);
    const ssize_t written = ::write(fd, bytes.data() + done, n);
    if (written < 0) {
      if (errno == EINTR) continue;
      return failed("direct write");
    }
    done += static_cast<std::size_t>(written);
    // After a short write the file offset and the memory address may no longer be aligned, so the
    // rest goes through the cache.
    if (static_cast<std::size_t>(written) != n) break;
  }
  // O_DIRECT has to be off before the tail, whose length is not a multiple of the block size and
  // could be refused.
  if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_DIRECT) != 0) return failed("fcntl");
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return failed("write");
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) return failed("fsync");
  if (::close(fd) != 0) return std::string("close: ") + std::strerror(errno);
  if (::rename(temp.c_str(), target.c_str()) != 0)
    return std::string("rename: ") + std::strerror(errno);
  return std::nullopt;
}

std::string format_seconds(std::optional<double> seconds) {
  if (!seconds) return "n/a";
  char buf[32];
  const double s = *seconds;
  // Picks the unit by size: 0.0123 is below 1 and at least 0.001, so it is scaled by 1000 and
  // printed as "12.3 ms".
  if (s >= 1.0) {
    std::snprintf(buf, sizeof buf, "%.2f s", s);
  } else if (s >= 1e-3) {
    std::snprintf(buf, sizeof buf, "%.3g ms", s * 1e3);
  } else {
    std::snprintf(buf, sizeof buf, "%.3g us", s * 1e6);
  }
  return buf;
}

std::string format_ratio(std::optional<double> numerator, std::optional<double> denominator) {
  // A zero or negative denominator counts as missing, which also rules out a division by zero.
  if (!numerator || !denominator || *denominator <= 0) return "n/a";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2fx", *numerator / *denominator);
  return buf;
}

std::string format_bytes(std::size_t bytes) {
  char buf[32];
  // 1 << 20 is 1,048,576, so 1,572,864 bytes give "1.5 MiB" and 512 bytes give "0.5 KiB".
  if (bytes >= 1 << 20) {
    std::snprintf(buf, sizeof buf, "%.1f MiB", static_cast<double>(bytes) / (1 << 20));
  } else {
    std::snprintf(buf, sizeof buf, "%.1f KiB", static_cast<double>(bytes) / (1 << 10));
  }
  return buf;
}

int benchmark_main(int argc, char** argv, void (*register_all)(),
                   void (*print_summary)(const MedianReporter&)) {
  register_all();
  // The reporter reads the colour flag from the untouched argv; run_benchmarks lets the library
  // edit a copy of the argument list.
  MedianReporter reporter(argc, argv);
  run_benchmarks(argc, argv, reporter);
  print_summary(reporter);
  return 0;
}

}  // namespace vantrel::bench
