// The store's JSON reader and writer and its safe save, side by side with a
// reference on the same documents:
//   write: json::write_pretty            vs nlohmann::ordered_json::dump(2) of a prebuilt DOM
//   read:  json::read_contents (records) vs nlohmann::json::parse (a DOM)
//   save:  JsonFileStore::save of L      vs writing the same bytes, fsync, rename
// Prints the medians and their ratios at the end.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "store/file_store.h"
#include "store/json_reader.h"
#include "store/json_writer.h"
#include "tools/bench/bench_support.h"
#include "tools/bench/plan_generator.h"

namespace vantrel::bench {
namespace {

// One benchmark document, built on first use (outside every timed loop).
struct Doc {
  // The generated records are the source of the other two fields: text is written from them, and
  // dom is parsed from text.
  Contents contents;
  std::string text;  // its file text
  // Null until dom() is first asked for this size, so benchmarks that need no tree do not pay for
  // its memory.
  std::unique_ptr<nlohmann::ordered_json> dom;
};

// Returns the cached document of a size, generating it on the first call. Benchmarks call this
// ahead of their loops so that generation is not timed. The map is not locked, so calls must come
// from one thread.
Doc& doc(PlanSize size) {
  static std::map<PlanSize, std::unique_ptr<Doc>> docs;
  // For a new size, operator[] inserts a null pointer, which the test below takes as the sign that
  // the document has to be built.
  auto& slot = docs[size];
  if (!slot) {
    slot = std::make_unique<Doc>();
    slot->contents = generate_plan(size);
    slot->text = json::write_pretty(slot->contents);
    // The save writes the text in pieces with the snapshots' texts apart; a
    // figure for a save that writes other bytes would mean nothing.
    std::vector<std::string> snapshot_texts;
    for (const Snapshot& s : slot->contents.snapshots)
      snapshot_texts.push_back(json::write_pretty_snapshot(s));
    // The views point into the strings of snapshot_texts, so they are made only once that vector
    // is full: a later push_back could reallocate it and leave them dangling.
    const std::vector<std::string_view> views(snapshot_texts.begin(), snapshot_texts.end());
    std::string around;
    std::string joined;
    for (std::string_view piece : json::write_pretty_pieces(slot->contents, views, around))
      joined += piece;
    // A mismatch ends the whole program instead of skipping one benchmark, because the read, write
    // and save figures all rest on this text.
    if (joined != slot->text) {
      std::fprintf(stderr, "the pieces of plan %s differ from its pretty text\n",
                   std::string(name_of(size)).c_str());
      std::abort();
    }
  }
  return *slot;
}

// Parses the document's text once and keeps the tree beside it. An ordered_json keeps keys in the
// order they were read, so a dump walks them in the order of the file.
const nlohmann::ordered_json& dom(PlanSize size) {
  Doc& d = doc(size);
  if (!d.dom)
    d.dom = std::make_unique<nlohmann::ordered_json>(nlohmann::ordered_json::parse(d.text));
  return *d.dom;
}

ScratchDir& scratch() {
  static ScratchDir dir;
  return dir;
}

// Builds names such as "write/ours/L". Registration and the summary's time and ratio lookups both
// go through it, while the literal names in print_summary have to be kept in step by hand.
std::string name(std::string_view what, PlanSize size) {
  return std::string(what) + "/" + std::string(name_of(size));
}

// Called after the timed loop, when iterations() holds the full count: 10 passes over 1,000 bytes
// report 10,000. Both factors are widened to 64 bits before they are multiplied.
void bytes_processed(benchmark::State& state, std::size_t bytes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(bytes));
}

void write_ours(benchmark::State& state, PlanSize size) {
  const Doc& d = doc(size);
  for (auto _ : state) {
    std::string out = json::write_pretty(d.contents);
    // Marks the result as used, so that the compiler cannot drop the work that made it. The
    // string's allocation and release are part of each timed pass.
    benchmark::DoNotOptimize(out.data());
  }
  bytes_processed(state, d.text.size());
}

void write_nlohmann(benchmark::State& state, PlanSize size) {
  // Fetched before the loop, so that neither the parse nor the document's generation counts
  // towards the dump.
  const auto& tree = dom(size);
  for (auto _ : state) {
    std::string out = tree.dump(2);
    benchmark::DoNotOptimize(out.data());
  }
  // Counts the bytes of the store's own text, not of the dump, so both writers' throughput is
  // measured against the same size.
  bytes_processed(state, doc(size).text.size());
}

void read_ours(benchmark::State& state, PlanSize size) {
  const Doc& d = doc(size);
  for (auto _ : state) {
    auto contents = json::read_contents(d.text);
    if (!contents) {
      // SkipWithError records the failure but does not leave the loop, hence the break. The same
      // pair ends the save benchmarks below.
      state.SkipWithError(contents.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(contents->plan.nodes.data());
  }
  bytes_processed(state, d.text.size());
}

void read_nlohmann(benchmark::State& state, PlanSize size) {
  const Doc& d = doc(size);
  for (auto _ : state) {
    // Parses into plain json, whose objects sort their keys, and not into the ordered_json used
    // for writing. Malformed text would throw here, but the input is what json::write_pretty
    // produced.
    auto tree = nlohmann::json::parse(d.text);
    benchmark::DoNotOptimize(tree.size());
  }
  bytes_processed(state, d.text.size());
}

// The store lives across the runs of the benchmark, as in the application:
// only its first save writes the snapshots' texts afresh (save_store_cold
// measures that one).
JsonFileStore& long_lived_store() {
  // Calling scratch() in the initialiser completes the directory before the store, so at exit the
  // store is destroyed first and the directory after it.
  static JsonFileStore store(scratch().path() / "plan.json");
  return store;
}

// The snapshots' revisions as a store hands them over while no snapshot
// changes.
std::span<const std::uint64_t> unchanged_revisions(PlanSize size) {
  // Built once, from the snapshot count of the first size asked for. The save benchmarks are all
  // registered with kL, so one record fits them; using a second size would need a record for each.
  // Being static, it also keeps the returned span valid.
  static const ChangeRecord record(doc(size).contents.snapshots.size());
  return record.snapshot_revisions();
}

void save_store(benchmark::State& state, PlanSize size) {
  const Doc& d = doc(size);
  JsonFileStore& store = long_lived_store();
  for (auto _ : state) {
    if (auto status = store.save_tracked(d.contents, unchanged_revisions(size)); !status) {
      state.SkipWithError(status.error().c_str());
      break;
    }
  }
  bytes_processed(state, d.text.size());
}

// The save after a command: one node of the plan (not of a snapshot) has
// changed since the last save, so the snapshots' texts are reused.
void save_store_one_node_changed(benchmark::State& state, PlanSize size) {
  // A private copy, because the shared document must keep its title for the other benchmarks. Like
  // the two statics below it is set up by the first run only, and it needs a plan with at least
  // one node.
  static Contents contents = doc(size).contents;
  static const std::string title = contents.plan.nodes.front().title;
  // Kept across runs of the function, so the alternation goes on where the last run stopped
  // instead of starting again with the same title.
  static int round = 0;
  JsonFileStore& store = long_lived_store();
  for (auto _ : state) {
    // Appends 1, 0, 1, 0 and so on to the original title: each save differs from this benchmark's
    // previous one, while the title's length, and so the amount written, stays the same.
    contents.plan.nodes.front().title = title + std::to_string(++round % 2);
    if (auto status = store.save_tracked(contents, unchanged_revisions(size)); !status) {
      state.SkipWithError(status.error().c_str());
      break;
    }
  }
  bytes_processed(state, doc(size).text.size());
}

// The first save of a store: every snapshot's text is written afresh.
void save_store_cold(benchmark::State& state, PlanSize size) {
  const Doc& d = doc(size);
  for (auto _ : state) {
    // A new store object in each pass has no texts from earlier saves to reuse. Its construction
    // and destruction are timed too.
    JsonFileStore store(scratch().path() / "cold.json");
    if (auto status = store.save_tracked(d.contents, unchanged_revisions(size)); !status) {
      state.SkipWithError(status.error().c_str());
      break;
    }
  }
  bytes_processed(state, d.text.size());
}

void save_raw(benchmark::State& state, PlanSize size, bool sync_dir) {
  const Doc& d = doc(size);
  const auto& dir = scratch().path();
  for (auto _ : state) {
    // A value here means failure, the reverse of the Status tests above, where a false status
    // does.
    if (auto error = raw_write_fsync_rename(dir, "raw.json", d.text)) {
      state.SkipWithError(error->c_str());
      break;
    }
    if (sync_dir) {
      // A rename is durable only once its directory is synced as well. The open and close are
      // timed as part of that cost.
      const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
      }
    }
  }
  bytes_processed(state, d.text.size());
}

// The three saves in turn, round after round, each round's times divided by
// that round's floor: on a shared machine the device's speed drifts from one
// second to the next, and ratios taken side by side follow it where medians
// of runs made one after another do not.
struct InterleavedRatios {
  // Entry i of each vector comes from the same round. The two floors are in seconds, the other
  // four are ratios without a unit.
  std::vector<double> warm, first, floor;
  // The same saves against the floor that writes past the page cache.
  std::vector<double> direct_floor, warm_direct, first_direct;
};

// Carries the figures from save_interleaved to print_summary, which otherwise sees only what the
// reporter collected.
InterleavedRatios& interleaved_ratios() {
  static InterleavedRatios ratios;
  return ratios;
}

// Takes its argument by value because sorting reorders it. With 15 values the median is the one at
// index 7; with 4 it is the mean of those at 1 and 2. An empty list gives 0.
double median_of(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

void save_interleaved(benchmark::State& state, PlanSize size) {
  constexpr int kRounds = 15;
  const Doc& d = doc(size);
  const auto& dir = scratch().path();
  const auto seconds = [](auto&& fn) {
    const auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  JsonFileStore warm(dir / "warm.json");
  // An untimed save ahead of the rounds, so that the warm store already holds the snapshots' texts
  // when round one measures it.
  if (auto status = warm.save_tracked(d.contents, unchanged_revisions(size)); !status) {
    state.SkipWithError(status.error().c_str());
    return;
  }
  InterleavedRatios& ratios = interleaved_ratios();
  // The direct floor writes from memory aligned to a page, filled beforehand.
  const std::unique_ptr<char, decltype(&std::free)> aligned(
      static_cast<char*>(std::aligned_alloc(4096, (d.text.size() + 4095) / 4096 * 4096)),
      &std::free);
  std::memcpy(aligned.get(), d.text.data(), d.text.size());
  // Keeps the text's true length, so the padding after it does not count as content.
  const std::string_view aligned_text(aligned.get(), d.text.size());
  const auto sync_dir = [&dir] {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
      ::fsync(fd);
      ::close(fd);
    }
  };
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      std::optional<std::string> error;
      const double floor = seconds([&] {
        error = raw_write_fsync_rename(dir, "raw.json", d.text);
        sync_dir();
      });
      const double direct = seconds([&] {
        // Skipped once the first floor has failed, so that the earlier error is the one reported.
        if (!error) error = raw_direct_write_fsync_rename(dir, "raw-direct.json", aligned_text);
        sync_dir();
      });
      Status status;
      const double again =
          seconds([&] { status = warm.save_tracked(d.contents, unchanged_revisions(size)); });
      const double first = seconds([&] {
        JsonFileStore cold(dir / "cold.json");
        if (status) status = cold.save_tracked(d.contents, unchanged_revisions(size));
      });
      // Checked before anything is stored: a failed round adds to none of the vectors, which keeps
      // them equally long. Without a raw error the status must be the failed one, so reading its
      // message is valid.
      if (error || !status) {
        state.SkipWithError(error ? error->c_str() : status.error().c_str());
        return;
      }
      ratios.floor.push_back(floor);
      // A save of 12 ms in a round whose floor took 10 ms is stored as 1.2.
      ratios.warm.push_back(again / floor);
      ratios.first.push_back(first / floor);
      ratios.direct_floor.push_back(direct);
      ratios.warm_direct.push_back(again / direct);
      ratios.first_direct.push_back(first / direct);
    }
  }
}

// The order is also that of the S, M and L columns in the summary.
constexpr std::array kSizes = {PlanSize::kS, PlanSize::kM, PlanSize::kL};

void register_all() {
  for (PlanSize size : kSizes) {
    add(name("write/ours", size), write_ours, size);
    add(name("write/nlohmann", size), write_nlohmann, size);
    add(name("read/ours", size), read_ours, size);
    add(name("read/nlohmann", size), read_nlohmann, size);
  }
  const PlanSize size = PlanSize::kL;
  add(name("save/JsonFileStore", size), save_store, size);
  add(name("save/JsonFileStore_one_node_changed", size), save_store_one_node_changed, size);
  add(name("save/JsonFileStore_cold", size), save_store_cold, size);
  add(name("save/raw_floor", size), save_raw, size, false);
  add(name("save/raw_floor+dirsync", size), save_raw, size, true);
  // Registered directly because it runs its own rounds and needs exactly one pass of the loop.
  // Real time is used since waiting for the device takes hardly any CPU time.
  benchmark::RegisterBenchmark(name("save/interleaved", size).c_str(), save_interleaved, size)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1);
}

void print_summary(const MedianReporter& r) {
  std::printf("\n== store_bench summary: medians of real time (hardware threads: %u)\n",
              std::thread::hardware_concurrency());
  std::printf("%-44s %12s %12s %12s\n", "", "S", "M", "L");
  auto row = [&](const char* label, auto&& cell) {
    std::printf("%-44s", label);
    for (PlanSize size : kSizes) std::printf(" %12s", cell(size).c_str());
    std::printf("\n");
  };
  // Returns a cell function for row(). It captures the name by value, since the parameter is gone
  // by the time row() calls it; the view itself points to a string literal.
  auto time = [&](std::string_view what) {
    return [&r, what](PlanSize size) { return format_seconds(r.median(name(what, size))); };
  };
  auto ratio = [&](std::string_view slow, std::string_view fast) {
    return [&r, slow, fast](PlanSize size) {
      return format_ratio(r.median(name(slow, size)), r.median(name(fast, size)));
    };
  };
  // Goes through doc(), so a size whose benchmarks did not run is generated here.
  row("document size (pretty text)",
      [](PlanSize size) { return format_bytes(doc(size).text.size()); });
  row("json::write_pretty", time("write/ours"));
  row("nlohmann::ordered_json::dump(2)", time("write/nlohmann"));
  row("  writer speed-up (target >= 3x)", ratio("write/nlohmann", "write/ours"));
  row("json::read_contents", time("read/ours"));
  row("nlohmann::json::parse", time("read/nlohmann"));
  row("  reader speed-up (target >= 4x)", ratio("read/nlohmann", "read/ours"));

  const auto save = r.median("save/JsonFileStore/L");
  const auto changed = r.median("save/JsonFileStore_one_node_changed/L");
  const auto cold = r.median("save/JsonFileStore_cold/L");
  const auto raw = r.median("save/raw_floor/L");
  const auto raw_dir = r.median("save/raw_floor+dirsync/L");
  std::printf("\n%-44s %12s\n", "JsonFileStore::save (L, same contents)",
              format_seconds(save).c_str());
  std::printf("%-44s %12s\n", "JsonFileStore::save (L, one node changed)",
              format_seconds(changed).c_str());
  std::printf("%-44s %12s\n", "JsonFileStore::save (L, first save)", format_seconds(cold).c_str());
  std::printf("%-44s %12s\n", "raw write+fsync+rename (L)", format_seconds(raw).c_str());
  std::printf("%-44s %12s\n", "raw write+fsync+rename+dir fsync (L)",
              format_seconds(raw_dir).c_str());
  std::printf("%-44s %12s\n", "  save vs raw floor (target <= 1.3x)",
              format_ratio(save, raw).c_str());
  std::printf("%-44s %12s\n", "  save vs raw floor with dir fsync",
              format_ratio(save, raw_dir).c_str());
  std::printf("%-44s %12s\n", "  one node changed vs raw floor",
              format_ratio(changed, raw).c_str());
  std::printf("%-44s %12s\n", "  first save vs raw floor", format_ratio(cold, raw).c_str());
  // Nothing was collected if the interleaved benchmark did not run or failed in its first round,
  // and the block is then left out.
  if (const InterleavedRatios& ratios = interleaved_ratios(); !ratios.floor.empty()) {
    std::printf(
        "\nround by round, each save against that round's floor with dir fsync (L, %zu rounds)\n",
        ratios.floor.size());
    std::printf("%-44s %12s\n", "  floor", format_seconds(median_of(ratios.floor)).c_str());
    std::printf("%-44s %11.2fx\n", "  save (target <= 1.3x)", median_of(ratios.warm));
    std::printf("%-44s %11.2fx\n", "  first save (target <= 2x)", median_of(ratios.first));
    std::printf("%-44s %12s\n", "  floor written past the page cache",
                format_seconds(median_of(ratios.direct_floor)).c_str());
    std::printf("%-44s %11.2fx\n", "  save against it", median_of(ratios.warm_direct));
    std::printf("%-44s %11.2fx\n", "  first save against it", median_of(ratios.first_direct));
  }
  for (const char* bench : {"save/JsonFileStore/L", "save/JsonFileStore_one_node_changed/L",
                            "save/JsonFileStore_cold/L", "save/raw_floor/L", "read/ours/L"}) {
    if (auto e = r.error(bench)) std::printf("%s failed: %s\n", bench, e->c_str());
  }
}

}  // namespace
}  // namespace vantrel::bench

// Hands over two callbacks: one registers the benchmarks, the other prints the table from the
// collected medians.
int main(int argc, char** argv) {
  return vantrel::bench::benchmark_main(argc, argv, vantrel::bench::register_all,
                                        vantrel::bench::print_summary);
}
