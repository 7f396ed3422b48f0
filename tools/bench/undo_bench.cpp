// Undo on a plan of 5,000 nodes and 20 snapshots, through commands::dispatch
// with a real JsonFileStore in a scratch directory, as the app runs it:
//   undo_delete   undo of a subtree delete (swap and durable save)
//   undo_swap     the same undo without the save (the history's own work)
//   delete        the subtree delete itself
//   plain_save    Store::persist of the same document
// and the heap the history holds after 200 steps of edits on that plan.
// Prints the medians and their ratios to the plain save at the end.
#include <malloc.h>

#include <cstdio>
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

constexpr PlanShape kShape{5000, 20};

class QuietHost final : public commands::HostServices {
 public:
  Result<commands::AppInfo> app_info() override {
    return commands::AppInfo{"Vantrel", "0.1.0", "bench.vantrel.app", "/tmp",
                             commands::kDebugBuild};
  }
  void toggle_devtools() override {}
};

ScratchDir& scratch() {
  static ScratchDir dir;
  return dir;
}

[[noreturn]] void fail_setup(const std::string& message) {
  std::fprintf(stderr, "undo_bench: %s\n", message.c_str());
  std::exit(1);
}

// A plan file opened as the app opens it.
struct Plan {
  QuietHost host;
  std::unique_ptr<AppState> state;
  std::unique_ptr<commands::Context> ctx;
  std::string delete_args;  // the top-level node with the largest subtree
  std::size_t removed = 0;  // nodes that delete removes
  std::size_t file_bytes = 0;
};

std::unique_ptr<Plan> open_plan(const std::string& dir_name) {
  auto p = std::make_unique<Plan>();
  const Contents contents = generate_plan(kShape);
  const std::string text = json::write_pretty(contents);
  p->file_bytes = text.size();
  const auto dir = scratch().path() / dir_name;
  std::filesystem::create_directories(dir);
  const auto path = dir / kPlanFileName;
  if (auto written = atomic_write_bytes(path, text); !written) fail_setup(written.error());
  auto store = Store::open(std::make_unique<JsonFileStore>(path));
  if (!store) fail_setup(store.error());
  p->state = std::make_unique<AppState>(std::move(*store));
  p->ctx = std::make_unique<commands::Context>(commands::Context{*p->state, p->host, {}});
  std::int64_t best = 0;
  for (const Node& n : contents.plan.nodes) {
    if (n.parent_id) continue;
    const std::size_t below = descendants_of(contents.plan.nodes, n.id).size();
    if (below + 1 > p->removed) {
      p->removed = below + 1;
      best = n.id;
    }
  }
  p->delete_args = "{\"id\":" + std::to_string(best) + "}";
  return p;
}

Plan& plan() {
  static std::unique_ptr<Plan> p = open_plan("timed");
  return *p;
}

bool run(benchmark::State& state, Plan& p, std::string_view command, std::string_view args) {
  auto reply = commands::dispatch(*p.ctx, command, args);
  if (!reply) {
    state.SkipWithError((std::string(command) + ": " + reply.error()).c_str());
    return false;
  }
  benchmark::DoNotOptimize(reply->data());
  return true;
}

void undo_delete(benchmark::State& state) {
  Plan& p = plan();
  for (auto _ : state) {
    state.PauseTiming();
    const bool deleted = run(state, p, "delete_node", p.delete_args);
    state.ResumeTiming();
    if (!deleted || !run(state, p, "undo", "{}")) break;
  }
}

void undo_swap(benchmark::State& state) {
  Plan& p = plan();
  for (auto _ : state) {
    state.PauseTiming();
    const bool deleted = run(state, p, "delete_node", p.delete_args);
    state.ResumeTiming();
    if (!deleted) break;
    (void)p.state->with_store([](Store& store) -> Status {
      store.undo();
      return {};
    });
    state.PauseTiming();
    (void)p.state->with_store([](Store& store) -> Status { return store.persist(); });
    state.ResumeTiming();
  }
}

void delete_subtree(benchmark::State& state) {
  Plan& p = plan();
  for (auto _ : state) {
    const bool deleted = run(state, p, "delete_node", p.delete_args);
    state.PauseTiming();
    const bool undone = deleted && run(state, p, "undo", "{}");
    state.ResumeTiming();
    if (!undone) break;
  }
}

void plain_save(benchmark::State& state) {
  Plan& p = plan();
  for (auto _ : state) {
    auto saved = p.state->with_store([](Store& store) -> Status { return store.persist(); });
    if (!saved) {
      state.SkipWithError(saved.error().c_str());
      break;
    }
  }
}

// Twenty timed runs each: a run of undo_swap is short beside the untimed
// delete and save around it, which a minimum time would repeat for minutes.
void add_twenty(const char* label, void (*fn)(benchmark::State&)) {
  benchmark::RegisterBenchmark(label, fn)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(20);
}

void register_all() {
  add_twenty("undo_delete", undo_delete);
  add_twenty("undo_swap", undo_swap);
  add_twenty("delete", delete_subtree);
  add_twenty("plain_save", plain_save);
}

// Heap in use, as the allocator counts it.
std::size_t heap_in_use() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

struct Memory {
  std::size_t before_open = 0;
  std::size_t plan = 0;     // the open plan after its first save (with the store's text cache)
  std::size_t after = 0;    // after 200 steps
  std::size_t trimmed = 0;  // the same with all but the newest step dropped
  std::size_t estimate = 0, steps = 0;
};

// 200 steps of edits of every kind on a fresh copy of the plan: retitling,
// moving, creating, deleting subtrees, a snapshot, a restore and an import.
Memory history_memory() {
  Memory m;
  malloc_trim(0);
  m.before_open = heap_in_use();
  auto p = open_plan("memory");
  (void)p->state->with_store([](Store& store) -> Status { return store.persist(); });
  malloc_trim(0);
  m.plan = heap_in_use() - m.before_open;
  {  // the copies made for the calls are gone before the heap is measured
    const Contents start =
        p->state->with_store([](Store& s) -> Result<Contents> { return s.contents(); }).value();
    const std::string import_args =
        "{\"json\":" + json::write_string(json::write_pretty(start)) + "}";
    const auto& nodes = start.plan.nodes;
    auto call = [&](std::string_view command, const std::string& args) {
      if (auto reply = commands::dispatch(*p->ctx, command, args); !reply)
        fail_setup(std::string(command) + " " + args + ": " + reply.error());
    };
    for (int i = 0; i < 200; ++i) {
      const Node& leaf = nodes[nodes.size() - 1 - static_cast<std::size_t>(i)];
      const std::string id = std::to_string(leaf.id);
      switch (i % 5) {
        case 0:
          call("update_node", "{\"id\":" + id + ",\"title\":\"Edited " + id + "\",\"roles\":[]}");
          break;
        case 1: call("move_node", "{\"id\":" + id + ",\"parentId\":null,\"index\":0}"); break;
        case 2: call("create_node", "{\"title\":\"New " + id + "\"}"); break;
        case 3: call("delete_node", "{\"id\":" + id + "}"); break;
        default:
          if (i == 4) {
            call("create_snapshot", "{\"label\":\"Bench\"}");
          } else if (i == 9) {
            call("restore_snapshot", "{\"id\":" + std::to_string(start.snapshots.front().id) + "}");
          } else if (i == 14) {
            call("import_plan", import_args);
          } else {
            call("set_plan_note", "{\"note\":\"note " + id + "\"}");
          }
      }
    }
  }
  malloc_trim(0);
  m.after = heap_in_use() - m.before_open;
  (void)p->state->with_store([&](Store& s) -> Status {
    m.estimate = s.history_bytes();
    m.steps = s.history_steps();
    s.set_history_limits(HistoryLimits{1, 0});
    return {};
  });
  malloc_trim(0);
  m.trimmed = heap_in_use() - m.before_open;
  return m;
}

void print_summary(const MedianReporter& r) {
  Plan& p = plan();
  std::printf(
      "\n== undo_bench summary: 5,000 nodes, 20 snapshots (%s file); medians of real time "
      "(hardware threads: %u)\n",
      format_bytes(p.file_bytes).c_str(), std::thread::hardware_concurrency());
  std::printf("the subtree deleted and brought back: %zu nodes\n", p.removed);
  for (const char* row : {"undo_delete", "undo_swap", "delete", "plain_save"}) {
    std::printf("%-14s %12s   %s of the plain save\n", row, format_seconds(r.median(row)).c_str(),
                format_ratio(r.median(row), r.median("plain_save")).c_str());
  }
  for (const char* row : {"undo_delete", "undo_swap", "delete", "plain_save"}) {
    if (auto e = r.error(row)) std::printf("%s failed: %s\n", row, e->c_str());
  }
  const Memory m = history_memory();
  std::printf("heap: plan open and saved %s; after 200 steps %s (+%s; target <= plan + 64 MiB)\n",
              format_bytes(m.plan).c_str(), format_bytes(m.after).c_str(),
              format_bytes(m.after > m.plan ? m.after - m.plan : 0).c_str());
  std::printf("history: %zu steps kept, estimated %s; dropping all but the newest frees %s\n",
              m.steps, format_bytes(m.estimate).c_str(),
              format_bytes(m.after > m.trimmed ? m.after - m.trimmed : 0).c_str());
}

}  // namespace
}  // namespace vantrel::bench

int main(int argc, char** argv) {
  return vantrel::bench::benchmark_main(argc, argv, vantrel::bench::register_all,
                                        vantrel::bench::print_summary);
}
