// Latency of single commands through commands::dispatch on plans S, M and L,
// with a real JsonFileStore in a scratch directory, as the app runs them.
// Each mutating command is compared with the least a safe write of the same
// document costs: writing its bytes to a temporary file, fsync and rename.
#include <array>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "commands/dispatch.h"
#include "store/file_store.h"
#include "store/json_writer.h"
#include "tools/bench/bench_support.h"
#include "tools/bench/plan_generator.h"

namespace vantrel::bench {
namespace {

// A host that does no work of its own, so that the timings are those of the command and the store.
// Menu updates are left to the base class.
class QuietHost final : public commands::HostServices {
 public:
  Result<commands::AppInfo> app_info() override {
    return commands::AppInfo{"Vantrel", "0.1.0", "bench.vantrel.app", "/tmp",
                             commands::kDebugBuild};
  }
  void toggle_devtools() override {}
};

// Created on first use and removed when the program exits normally, which includes std::exit.
ScratchDir& scratch() {
  static ScratchDir dir;
  return dir;
}

// One plan file opened as the app opens it, with the argument texts the
// benchmarks send, all prepared outside the timed loops.
struct Plan {
  std::filesystem::path dir;
  std::string text;  // the plan file as generated
  // Declared before `ctx`, as is `state`: members are destroyed in reverse order, so the context
  // goes before the two objects it was built from.
  QuietHost host;
  std::unique_ptr<AppState> state;
  std::unique_ptr<commands::Context> ctx;
  std::string create_args;
  // Two texts with different titles, sent in turn by update_node.
  std::array<std::string, 2> update_args;
  std::string import_args;
};

// std::exit still destroys static objects, so the scratch directory is removed on this path too.
[[noreturn]] void fail_setup(const std::string& message) {
  std::fprintf(stderr, "commands_bench: %s\n", message.c_str());
  std::exit(1);
}

// Builds the plan of a size on first request and returns the same one afterwards. The benchmarks
// of one size therefore share a document and a file, and each starts from what the one before it
// left; `text` and the argument texts stay as first generated.
Plan& plan(PlanSize size) {
  static std::map<PlanSize, std::unique_ptr<Plan>> plans;
  auto& slot = plans[size];
  if (slot) return *slot;
  // Held by pointer and filled in place, so the Plan keeps its address while the context built
  // from its host is in use.
  slot = std::make_unique<Plan>();
  Plan& p = *slot;
  const Contents contents = generate_plan(size);
  p.text = json::write_pretty(contents);
  p.dir = scratch().path() / std::string(name_of(size));
  std::filesystem::create_directories(p.dir);
  const auto path = p.dir / kPlanFileName;
  if (auto written = atomic_write_bytes(path, p.text); !written) fail_setup(written.error());
  auto store = Store::open(std::make_unique<JsonFileStore>(path));
  if (!store) fail_setup(store.error());
  p.state = std::make_unique<AppState>(std::move(*store));
  p.ctx = std::make_unique<commands::Context>(commands::Context{*p.state, p.host, {}});

  // front() and back() need a generated plan with at least one node.
  const Node& parent = contents.plan.nodes.front();  // a top-level node: any tier may lie below it
  const Node& leaf = contents.plan.nodes.back();
  p.create_args = "{\"parentId\":" + std::to_string(parent.id) + ",\"title\":\"Benchmark node\"}";
  for (int i = 0; i < 2; ++i) {
    p.update_args[i] = "{\"id\":" + std::to_string(leaf.id) + ",\"title\":" +
                       json::write_string(i == 0 ? "Retitled leaf" : "Retitled leaf, again") +
                       ",\"roles\":[\"backend\",\"qa\"],\"guesstimateDays\":2.5,\"note\":" +
                       json::write_string("Changed in a benchmark\n- one\n- two") +
                       ",\"placedAt\":\"2025-03-04\"}";
  }
  // The whole plan file becomes one JSON string inside the arguments, so its quotes and line
  // breaks have to be escaped.
  p.import_args = "{\"json\":" + json::write_string(p.text) + "}";
  return p;
}

// Makes the key used both to register a benchmark and to look up its result, so the two cannot
// drift apart.
std::string name(std::string_view what, PlanSize size) {
  return std::string(what) + "/" + std::string(name_of(size));
}

// Runs one command; on failure the benchmark reports the message and stops.
bool run(benchmark::State& state, Plan& p, std::string_view command, std::string_view args) {
  auto reply = commands::dispatch(*p.ctx, command, args);
  if (!reply) {
    // SkipWithError does not leave the timing loop by itself; the false result tells the caller to
    // break.
    state.SkipWithError((std::string(command) + ": " + reply.error()).c_str());
    return false;
  }
  // Counts the reply as used, so that the compiler cannot drop the work of producing it.
  benchmark::DoNotOptimize(reply->data());
  return true;
}

void create_node(benchmark::State& state, PlanSize size) {
  Plan& p = plan(size);
  for (auto _ : state) {
    if (!run(state, p, "create_node", p.create_args)) break;
    // Take the new node out again so that every iteration saves the same plan.
    state.PauseTiming();
    // Relies on create_node having appended its node at the end of the list. The edit changes
    // memory only, so the file keeps the extra node until the next save.
    p.state->with_store([](Store& store) -> Status {
      store.edit(Part::kNodes, [](Draft& d) { d.plan().nodes.pop_back(); });
      return {};
    });
    state.ResumeTiming();
  }
}

void update_node(benchmark::State& state, PlanSize size) {
  Plan& p = plan(size);
  std::size_t i = 0;
  for (auto _ : state) {
    // Alternating the texts makes consecutive iterations real changes of title instead of repeats
    // of the same one.
    if (!run(state, p, "update_node", p.update_args[i++ % 2])) break;
  }
}

void list_snapshots(benchmark::State& state, PlanSize size) {
  Plan& p = plan(size);
  for (auto _ : state) {
    if (!run(state, p, "list_snapshots", "{}")) break;
  }
}

void export_plan(benchmark::State& state, PlanSize size) {
  Plan& p = plan(size);
  for (auto _ : state) {
    if (!run(state, p, "export_plan", "{}")) break;
  }
}

void import_plan(benchmark::State& state, PlanSize size) {
  Plan& p = plan(size);
  for (auto _ : state) {
    if (!run(state, p, "import_plan", p.import_args)) break;
  }
}

// Writes the generated text into the plan file's own directory, so that floor and commands wait
// for the same file system.
void raw_floor(benchmark::State& state, PlanSize size) {
  Plan& p = plan(size);
  for (auto _ : state) {
    if (auto error = raw_write_fsync_rename(p.dir, "raw.json", p.text)) {
      state.SkipWithError(error->c_str());
      break;
    }
  }
}

// The order gives the summary its columns and must match the S, M, L heading printed there.
constexpr std::array kSizes = {PlanSize::kS, PlanSize::kM, PlanSize::kL};
// These must equal the names given in register_all; one that does not match finds no result and
// its cells read "n/a".
constexpr std::array<std::string_view, 5> kCommands = {
    "create_node", "update_node", "list_snapshots", "export_plan", "import_plan"};
constexpr std::array<std::string_view, 3> kMutating = {"create_node", "update_node", "import_plan"};

// Registering builds no plan. Each benchmark calls plan() before its loop, so generating and
// opening the document is not timed.
void register_all() {
  for (PlanSize size : kSizes) {
    add(name("create_node", size), create_node, size);
    add(name("update_node", size), update_node, size);
    add(name("list_snapshots", size), list_snapshots, size);
    add(name("export_plan", size), export_plan, size);
    add(name("import_plan", size), import_plan, size);
    add(name("raw_floor", size), raw_floor, size);
  }
}

void print_summary(const MedianReporter& r) {
  std::printf("\n== commands_bench summary: medians of real time (hardware threads: %u)\n",
              std::thread::hardware_concurrency());
  std::printf("%-40s %12s %12s %12s\n", "", "S", "M", "L");
  // Prints a label and one cell per size; `cell` turns a size into finished text, so rows of
  // bytes, times and ratios share the layout.
  auto row = [&](const std::string& label, auto&& cell) {
    std::printf("%-40s", label.c_str());
    for (PlanSize size : kSizes) std::printf(" %12s", cell(size).c_str());
    std::printf("\n");
  };
  // Asks for all three plans, so a size that a filter kept out of the run is generated here.
  row("plan file size", [](PlanSize size) { return format_bytes(plan(size).text.size()); });
  for (std::string_view command : kCommands) {
    row(std::string(command),
        [&](PlanSize size) { return format_seconds(r.median(name(command, size))); });
  }
  row("raw write+fsync+rename",
      [&](PlanSize size) { return format_seconds(r.median(name("raw_floor", size))); });
  for (std::string_view command : kMutating) {
    // A command median of 0.026 s over a floor of 0.020 s prints as "1.30x"; if either benchmark
    // did not run or failed, the cell is "n/a".
    row("  " + std::string(command) + " / raw floor", [&](PlanSize size) {
      return format_ratio(r.median(name(command, size)), r.median(name("raw_floor", size)));
    });
  }
  // The target is printed for the reader; nothing compares the ratios with it.
  std::printf("(target for the mutating commands at L: <= 1.3x)\n");
  // Gives the message behind an "n/a" that came from a failed command rather than from one that
  // was not selected.
  for (std::string_view command : kCommands) {
    for (PlanSize size : kSizes) {
      if (auto e = r.error(name(command, size))) {
        std::printf("%s failed: %s\n", name(command, size).c_str(), e->c_str());
      }
    }
  }
}

}  // namespace
}  // namespace vantrel::bench

int main(int argc, char** argv) {
  return vantrel::bench::benchmark_main(argc, argv, vantrel::bench::register_all,
                                        vantrel::bench::print_summary);
}
