// Power loss while edits stream in. The harness runs with the sync recorder
// preloaded; at a random moment it is killed, and the data directory is
// replaced by what a disk that keeps only synced data would hold: file data
// once the file was synced, a new name, a rename or an unlink once its
// directory was synced. Then the plan file must exist, parse, and hold the
// last acknowledged edit or the one in flight, and the next run goes on from
// there.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "store/json_reader.h"
#include "store/json_writer.h"
#include "tests/devserver/sync_record.h"
#include "tests/support/seed.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using testing::SyncOp;
using testing::SyncRecord;
using testing::TempDir;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kFatal = "Failed to setup app: error encountered during setup hook: ";

// ---------------------------------------------------------------------------
// The disk that keeps only synced data, rebuilt from the recorder's log.

class SyncedDisk {
 public:
  // Everything under `root` now is durable: the state after the last cut.
  explicit SyncedDisk(const fs::path& root) : root_(root) {
    nodes_.push_back(dir_node());
    load(0, root);
  }

  // Applies the log; a torn last record is dropped. A message when the log
  // does not fit the model (a fault of the test, not of the program).
  std::optional<std::string> replay(const std::string& log) {
    std::size_t at = 0;
    while (at + sizeof(SyncRecord) <= log.size()) {
      SyncRecord r;
      std::memcpy(&r, log.data() + at, sizeof r);
      const std::size_t end = at + sizeof r + r.first + r.second;
      if (end > log.size()) break;
      const std::string first = log.substr(at + sizeof r, r.first);
      const std::string second = log.substr(at + sizeof r + r.first, r.second);
      at = end;
      if (auto wrong = apply(static_cast<SyncOp>(r.op), r.fd, r.value, first, second)) return wrong;
      step_ = step_after(static_cast<SyncOp>(r.op), r.fd, r.value);
    }
    return std::nullopt;
  }

  // Puts what survived the cut in place of everything under the root.
  void materialize() const {
    for (const auto& e : fs::directory_iterator(root_)) fs::remove_all(e.path());
    write_out(0, root_);
  }

  // Where the log ends in the steps of a save.
  const std::string& step() const { return step_; }

 private:
  struct Node {
    bool dir = false;
    std::string data, synced_data;
    std::map<std::string, std::size_t> entries, synced_entries;
  };
  static Node dir_node() {
    Node n;
    n.dir = true;
    return n;
  }

  void load(std::size_t at, const fs::path& path) {
    for (const auto& e : fs::directory_iterator(path)) {
      const std::size_t id = nodes_.size();
      nodes_.push_back(e.is_directory() ? dir_node() : Node{});
      if (e.is_directory()) {
        load(id, e.path());
      } else {
        nodes_[id].data = nodes_[id].synced_data = testing::read_all(e.path());
      }
      nodes_[at].entries[e.path().filename().string()] = id;
    }
    nodes_[at].synced_entries = nodes_[at].entries;
  }

  void write_out(std::size_t at, const fs::path& path) const {
    for (const auto& [name, id] : nodes_[at].synced_entries) {
      if (nodes_[id].dir) {
        fs::create_directory(path / name);
        write_out(id, path / name);
      } else {
        testing::write_all(path / name, nodes_[id].synced_data);
      }
    }
  }

  // The directory that holds `path` and the last name in it.
  std::optional<std::pair<std::size_t, std::string>> parent_of(const std::string& path) const {
    const std::string root = root_.string();
    if (!path.starts_with(root)) return std::nullopt;
    std::vector<std::string> names;
    for (const auto& part : fs::path(path.substr(root.size())))
      if (!part.empty() && part != "/" && part != ".") names.push_back(part.string());
    if (names.empty()) return std::pair<std::size_t, std::string>(0, "");
    std::size_t at = 0;
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
      const auto it = nodes_[at].entries.find(names[i]);
      if (it == nodes_[at].entries.end() || !nodes_[it->second].dir) return std::nullopt;
      at = it->second;
    }
    return std::pair<std::size_t, std::string>(at, names.back());
  }

  std::optional<std::size_t> find(const std::string& path) const {
    const auto where = parent_of(path);
    if (!where) return std::nullopt;
    if (where->second.empty()) return 0;
    const auto& entries = nodes_[where->first].entries;
    const auto it = entries.find(where->second);
    if (it == entries.end()) return std::nullopt;
    return it->second;
  }

  std::optional<std::string> apply(SyncOp op, int fd, std::int64_t value, const std::string& first,
                                   const std::string& second) {
    const auto open_node = [&]() -> Node* {
      const auto it = fds_.find(fd);
      return it == fds_.end() ? nullptr : &nodes_[it->second];
    };
    switch (op) {
      case SyncOp::kOpen: {
        auto id = find(first);
        if (!id && (value & O_CREAT) != 0) {
          const auto where = parent_of(first);
          if (!where) return "open of " + first + " in a missing directory";
          id = nodes_.size();
          nodes_.push_back(Node{});
          nodes_[where->first].entries[where->second] = *id;
        }
        if (!id) return "open of missing " + first;
        if ((value & O_TRUNC) != 0) nodes_[*id].data.clear();
        fds_[fd] = *id;
        return std::nullopt;
      }
      case SyncOp::kWrite: {
        Node* n = open_node();
        if (n == nullptr) return "write to an unknown descriptor";
        const auto offset = static_cast<std::size_t>(value);
        if (n->data.size() < offset + first.size()) n->data.resize(offset + first.size());
        n->data.replace(offset, first.size(), first);
        return std::nullopt;
      }
      case SyncOp::kTruncate: {
        Node* n = open_node();
        if (n == nullptr) return "truncate of an unknown descriptor";
        n->data.resize(static_cast<std::size_t>(value));
        return std::nullopt;
      }
      case SyncOp::kSync: {
        Node* n = open_node();
        if (n == nullptr) return "sync of an unknown descriptor";
        if (n->dir) {
          n->synced_entries = n->entries;
        } else {
          n->synced_data = n->data;
        }
        return std::nullopt;
      }
      case SyncOp::kClose: fds_.erase(fd); return std::nullopt;
      case SyncOp::kRename: {
        const auto from = parent_of(first);
        const auto to = parent_of(second);
        if (!from || !to) return "rename of " + first + " to " + second + " outside the tree";
        auto& entries = nodes_[from->first].entries;
        const auto it = entries.find(from->second);
        if (it == entries.end()) return "rename of missing " + first;
        const std::size_t id = it->second;
        entries.erase(it);
        nodes_[to->first].entries[to->second] = id;
        return std::nullopt;
      }
      case SyncOp::kUnlink: {
        const auto where = parent_of(first);
        if (!where || nodes_[where->first].entries.erase(where->second) == 0)
          return "unlink of missing " + first;
        return std::nullopt;
      }
      case SyncOp::kMkdir: {
        const auto where = parent_of(first);
        if (!where) return "mkdir of " + first + " in a missing directory";
        const std::size_t id = nodes_.size();
        nodes_.push_back(dir_node());
        nodes_[where->first].entries[where->second] = id;
        return std::nullopt;
      }
    }
    return "unknown record " + std::to_string(static_cast<std::uint32_t>(op));
  }

  // The step a save has reached once record `op` on `fd` is done.
  std::string step_after(SyncOp op, int fd, std::int64_t value) const {
    const auto it = fds_.find(fd);
    const bool dir = it != fds_.end() && nodes_[it->second].dir;
    switch (op) {
      case SyncOp::kOpen:
        if ((value & O_CREAT) != 0) return "temporary file open";
        return step_;
      case SyncOp::kWrite: return "temporary file written";
      case SyncOp::kSync: return dir ? "directory synced" : "temporary file synced";
      case SyncOp::kRename: return "renamed";
      case SyncOp::kMkdir: return "directory created";
      default: return step_;
    }
  }

  fs::path root_;
  std::vector<Node> nodes_;  // [0] is the root
  std::map<int, std::size_t> fds_;
  std::string step_ = "before any save";
};

// ---------------------------------------------------------------------------
// The harness with the recorder preloaded.

struct Reply {
  int status = -1;  // -1: no answer (the harness was cut)
  std::string body;
};

class RecordedHarness {
 public:
  // `root` is recorded; the log goes to `log`.
  RecordedHarness(const fs::path& data_dir, const fs::path& root, const fs::path& log,
                  const std::string& fault = "", int sync_delay_us = 0)
      : log_(log) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string_view v = *e;
      if (!v.starts_with("LD_PRELOAD=") && !v.starts_with("ASAN_OPTIONS=")) env.emplace_back(v);
    }
    env.push_back(std::string("LD_PRELOAD=") + VANTREL_SYNC_RECORDER_PATH);
    // A sanitized harness has its runtime loaded after the recorder.
    const char* asan = std::getenv("ASAN_OPTIONS");
    env.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") +
                  "verify_asan_link_order=0");
    env.push_back("VANTREL_SYNC_ROOT=" + root.string());
    env.push_back("VANTREL_SYNC_LOG=" + log.string());
    if (!fault.empty()) env.push_back("VANTREL_SYNC_FAULT=" + fault);
    if (sync_delay_us > 0) env.push_back("VANTREL_SYNC_DELAY_US=" + std::to_string(sync_delay_us));
    std::vector<std::string> args = {VANTREL_DEVSERVER_PATH, "--data-dir", data_dir.string()};
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    out_ = out[0];
    err_ = err[0];
    if (pid_ < 0) return;

    const std::string line = read_from(out_, true);
    static constexpr std::string_view kStart = "listening on http://127.0.0.1:";
    static constexpr std::string_view kToken = "/#token=";
    const auto middle = line.find(kToken);
    if (!line.starts_with(kStart) || middle == std::string::npos) return;
    port_ = std::stoi(line.substr(kStart.size(), middle - kStart.size()));
    token_ = line.substr(middle + kToken.size());
    client_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
    client_->set_connection_timeout(10);
    client_->set_read_timeout(20);
  }
  ~RecordedHarness() {
    cut();
    ::close(out_);
    ::close(err_);
  }
  RecordedHarness(const RecordedHarness&) = delete;
  RecordedHarness& operator=(const RecordedHarness&) = delete;

  bool started() const { return port_ > 0; }

  // POST /ipc/<command>; safe to call while another thread cuts.
  Reply call(const std::string& command, const std::string& args) {
    const auto r =
        client_->Post(("/ipc/" + command).c_str(), httplib::Headers{{"X-Vantrel-Token", token_}},
                      args, "application/json");
    if (!r) return Reply{};
    return Reply{r->status, r->body};
  }

  // The power cut: the process ends at once, whatever it was doing.
  void cut() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  // For a harness that did not start: its exit status and standard error.
  std::pair<int, std::string> failure() {
    const std::string err = read_from(err_, false);
    int status = 0;
    if (pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == 0) {  // still running: stop it
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
    pid_ = -1;
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, err};
  }

  std::string log() const { return testing::read_all(log_); }

 private:
  // What `fd` gives until its end (or only its first line, without the line
  // feed), waiting at most 20 s.
  static std::string read_from(int fd, bool first_line) {
    std::string text;
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (!(first_line && text.find('\n') != std::string::npos) && Clock::now() < deadline) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
    }
    return first_line ? text.substr(0, text.find('\n')) : text;
  }

  fs::path log_;
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  int port_ = 0;
  std::string token_;
  std::unique_ptr<httplib::Client> client_;
};

// ---------------------------------------------------------------------------
// Edits and what a cut may leave of them.

// Edit number n sets the note to this text; a few kilobytes unless `filler`
// says otherwise, so that a save writes a file of some size.
constexpr std::size_t kNoteFiller = 4000;

std::string note_of(std::uint64_t n, std::size_t filler = kNoteFiller) {
  return "edit " + std::to_string(n) + "\n\n" + std::string(filler, 'x');
}

std::string note_args(std::uint64_t n, std::size_t filler = kNoteFiller) {
  return "{\"note\":" + json::write_string(note_of(n, filler)) + "}";
}

// The edit whose note the plan file holds: nullopt for no file, a message for
// a file that is not a whole plan, 0 for a plan whose note is no edit.
struct OnDisk {
  std::optional<std::uint64_t> edit;
  std::string wrong;
};

OnDisk read_plan(const fs::path& plan, std::size_t filler = kNoteFiller) {
  if (!fs::exists(plan)) return {};
  const std::string bytes = testing::read_all(plan);
  const auto contents = json::read_contents(bytes);
  if (!contents) return {std::nullopt, "plan.json does not parse: " + contents.error()};
  if (bytes != json::write_pretty(*contents)) return {std::nullopt, "plan.json is not whole"};
  std::uint64_t n = 0;
  const std::string& note = contents->plan.note;
  if (note.starts_with("edit ")) n = std::stoull(note.substr(5));
  if (note != note_of(n, filler)) n = 0;
  return {n, ""};
}

// A run of the harness on `data_dir` (under `root`), streaming edits from
// `first` on until it is cut after `delay` (or, with `acks`, once that many
// edits were acknowledged).
struct CutRun {
  std::uint64_t acked = 0;           // the last acknowledged edit, 0 for none
  std::uint64_t in_flight = 0;       // the edit sent and not answered when cut
  std::string step;                  // where the cut fell in the steps of a save
  std::string problem;               // a failure of the run itself
  std::size_t filler = kNoteFiller;  // of the notes sent
};

CutRun stream_and_cut(const fs::path& root, const fs::path& data_dir, const fs::path& log,
                      std::uint64_t first, std::chrono::microseconds delay, int acks = 0,
                      const std::string& fault = "", int sync_delay_us = 0,
                      std::size_t filler = kNoteFiller) {
  CutRun run;
  run.filler = filler;
  SyncedDisk disk(root);
  RecordedHarness harness(data_dir, root, log, fault, sync_delay_us);
  if (!harness.started()) {
    run.problem = "the harness did not start: " + harness.failure().second;
    return run;
  }
  std::atomic<std::uint64_t> acked{0};
  std::atomic<std::uint64_t> sent{0};
  std::atomic<bool> stop{false};
  std::string refused;
  const std::uint64_t last = acks > 0 ? first + static_cast<std::uint64_t>(acks) - 1 : UINT64_MAX;
  std::thread editor([&] {
    for (std::uint64_t n = first; !stop && n <= last; ++n) {
      sent = n;
      const Reply r = harness.call("set_plan_note", note_args(n, filler));
      if (r.status == -1) return;  // cut
      if (r.status != 200) {
        refused =
            "edit " + std::to_string(n) + " answered " + std::to_string(r.status) + " " + r.body;
        return;
      }
      acked = n;
    }
  });
  if (acks > 0) {
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (acked < last && Clock::now() < deadline && refused.empty())
      std::this_thread::sleep_for(std::chrono::microseconds(200));
  } else {
    std::this_thread::sleep_for(delay);
  }
  harness.cut();
  stop = true;
  editor.join();
  run.acked = acked;
  run.in_flight = sent != acked ? sent.load() : 0;
  run.problem = refused;
  if (run.problem.empty()) {
    if (auto wrong = disk.replay(harness.log())) run.problem = "log: " + *wrong;
  }
  run.step = disk.step();
  disk.materialize();
  return run;
}

// What is wrong with the plan file after a cut, given the edit it held
// before the run (`before`, nullopt for no file) and the run: nothing, or the
// fault.
std::optional<std::string> lost_edits(const fs::path& plan, std::optional<std::uint64_t> before,
                                      const CutRun& run) {
  const OnDisk now = read_plan(plan, run.filler);
  if (!now.wrong.empty()) return now.wrong;
  const std::optional<std::uint64_t> kept = run.acked != 0 ? std::optional(run.acked) : before;
  const auto name = [](std::optional<std::uint64_t> e) {
    return e ? "edit " + std::to_string(*e) : std::string("no plan file");
  };
  if (now.edit == kept || (run.in_flight != 0 && now.edit == run.in_flight)) return std::nullopt;
  return "after the cut the disk holds " + name(now.edit) + ", not " + name(kept) +
         (run.in_flight != 0 ? " or edit " + std::to_string(run.in_flight) : "");
}

// A fresh recorded root with a log beside it.
struct Place {
  TempDir tmp;
  fs::path root = tmp / "root";
  fs::path log = tmp / "sync.log";
  Place() { fs::create_directory(root); }
};

TEST(PowerLoss, AcknowledgedEditsSurviveCutsAtRandomMoments) {
  struct Case {
    const char* name;
    std::size_t filler;  // of each edit's note
    int cuts;
    bool paced;         // the cuts are spread over the time this build takes to save
    int sync_delay_us;  // how long each sync takes
    bool every_step;    // some cut falls after each step of a save, not just inside one
  };
  // A plan file of a few kilobytes, and one of a megabyte and a half, which
  // goes out in whole blocks past the page cache and then a short tail.
  // The long file's syncs take longer, so that the cuts still fall on either
  // side of them where the rest of an edit takes most of the time; its fewer
  // cuts (a sanitized build makes a few dozen) need only fall inside saves.
  const std::vector<Case> cases = {
      {"short file", kNoteFiller, 200, false, 1000, true},
      {"long file", (std::size_t{3} << 19) + 1234, 100, true, 20000, false}};
  const std::uint64_t seed = testing::test_seed();
  SCOPED_TRACE(testing::seed_note(seed));
  std::mt19937_64 rng(seed);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cuts from start-up to 40 ms after; for the long file, from start-up to
    // a little past the third acknowledged edit of a trial run, so that most
    // of them fall on saves however fast this build saves.
    int longest_delay_us = 40000;
    if (c.paced) {
      Place trial;
      const auto began = Clock::now();
      const CutRun run = stream_and_cut(trial.root, trial.root / "data", trial.log, 1, {}, 3, "",
                                        c.sync_delay_us, c.filler);
      ASSERT_EQ(run.problem, "");
      const auto took = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - began);
      longest_delay_us = std::max(longest_delay_us, static_cast<int>(took.count() * 5 / 4));
    }
    std::uniform_int_distribution<int> delay_us(0, longest_delay_us);
    // The first run creates the data directory and its parents.
    Place place;
    const fs::path data_dir = place.root / "home" / "share" / "data";
    const fs::path plan = data_dir / "plan.json";

    const auto start = Clock::now();
    const auto deadline = start + std::chrono::seconds(30);
    std::optional<std::uint64_t> on_disk;
    std::uint64_t next = 1;
    int cuts = 0, after_ack = 0;
    std::map<std::string, int> steps;
    while (cuts < c.cuts && Clock::now() < deadline) {
      SCOPED_TRACE("cut " + std::to_string(cuts + 1));
      const CutRun run = stream_and_cut(place.root, data_dir, place.log, next,
                                        std::chrono::microseconds(delay_us(rng)), 0, "",
                                        c.sync_delay_us, c.filler);
      ASSERT_EQ(run.problem, "");
      ++cuts;
      if (run.acked != 0) ++after_ack;
      ++steps[run.step];
      const auto lost = lost_edits(plan, on_disk, run);
      ASSERT_EQ(lost, std::nullopt);
      on_disk = read_plan(plan, c.filler).edit;
      next = std::max(run.acked, run.in_flight) + 1;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::cout << c.name << ", cuts: " << cuts << " in " << seconds << " s (" << cuts / seconds
              << " per second), " << after_ack
              << " after an acknowledged edit; the last step done at the cut:";
    for (const auto& [step, count] : steps) std::cout << " " << step << " " << count << ";";
    std::cout << "\n";
    // Each sync takes a while, so the cuts fall on both sides of each.
    if (c.every_step) {
      for (const char* step :
           {"temporary file written", "temporary file synced", "renamed", "directory synced"})
        EXPECT_GT(steps[step], 0) << "no cut after: " << step;
    } else {
      EXPECT_GT(steps["temporary file open"] + steps["temporary file written"] +
                    steps["temporary file synced"] + steps["renamed"],
                0)
          << "no cut fell inside a save";
    }
    EXPECT_GT(after_ack, 0) << "no cut came after an acknowledged edit";
    EXPECT_TRUE(on_disk.has_value()) << "no edit ever reached the disk";
  }
}

// Writers that skip a sync lose acknowledged edits under the same check.
TEST(PowerLoss, CatchesAWriterThatSkipsASync) {
  struct Case {
    std::string fault;
    bool first_run;  // the data directory does not exist yet
    std::string lost;
  };
  const std::vector<Case> cases = {
      // The new file's name survives, its data does not.
      {"skip-file-sync", false,
       "plan.json does not parse: Empty: no JSON found at line 1 column 1"},
      // The rename never reaches the disk: the old plan comes back.
      {"skip-dir-sync", false, "after the cut the disk holds edit 1, not edit 4"},
      // The new data directory's name in its parent never reaches the disk.
      {"skip-dir-sync=ROOT", true, "after the cut the disk holds no plan file, not edit 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    Place place;
    const fs::path data_dir = place.root / "data";
    std::string fault = c.fault;
    if (fault.ends_with("=ROOT")) fault = fault.substr(0, fault.size() - 4) + place.root.string();
    std::optional<std::uint64_t> before;
    if (!c.first_run) {  // edit 1 is on the disk before the faulty writer runs
      const CutRun seed_run = stream_and_cut(place.root, data_dir, place.log, 1, {}, 1);
      ASSERT_EQ(seed_run.problem, "");
      before = read_plan(data_dir / "plan.json").edit;
      ASSERT_EQ(before, 1u);
    }
    const CutRun run = stream_and_cut(place.root, data_dir, place.log, 2, {}, 3, fault);
    ASSERT_EQ(run.problem, "");
    ASSERT_EQ(run.acked, 4u);
    EXPECT_EQ(lost_edits(data_dir / "plan.json", before, run), c.lost);
  }
}

// The fault that makes a writer's directory sync fail, and what a command
// then answers.
TEST(PowerLoss, FailedDirectorySyncIsAFailedSaveUnlessDirectoriesCannotBeSynced) {
  struct Case {
    int error;
    bool reported;
  };
  const std::vector<Case> cases = {{EIO, true}, {EINVAL, false}, {ENOTSUP, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::strerror(c.error));
    Place place;
    const fs::path data_dir = place.root / "data";
    fs::create_directories(place.root / "data");
    fs::create_directories(place.root / "export");
    const fs::path exported = place.root / "export" / "out.json";
    // Every directory sync fails: the plan's and that of an exported file.
    {
      RecordedHarness harness(data_dir, place.root, place.log,
                              "fail-dir-sync=" + std::to_string(c.error));
      ASSERT_TRUE(harness.started());
      const Reply note = harness.call("set_plan_note", note_args(1));
      const Reply written =
          harness.call("write_text_file", "{\"path\":" + json::write_string(exported.string()) +
                                              ",\"contents\":\"{}\"}");
      if (c.reported) {
        EXPECT_EQ(note.status, 400);
        EXPECT_EQ(note.body, json::write_string("could not flush \"" + data_dir.string() +
                                                "\": " + std::strerror(c.error)));
        EXPECT_EQ(written.status, 400);
        EXPECT_EQ(written.body,
                  json::write_string("could not flush \"" + (place.root / "export").string() +
                                     "\": " + std::strerror(c.error)));
      } else {
        EXPECT_EQ(note.status, 200);
        EXPECT_EQ(written.status, 200);
        EXPECT_EQ(written.body, "null");
      }
      // The change stays in memory either way.
      EXPECT_EQ(harness.call("get_plan_note", "{}").body, json::write_string(note_of(1)));
    }
    if (!c.reported) continue;

    // Only the first directory sync fails: the next good save stores the
    // change it missed, and both survive a cut.
    SyncedDisk disk(place.root);
    RecordedHarness harness(data_dir, place.root, place.log, "fail-dir-sync=5,1");
    ASSERT_TRUE(harness.started());
    EXPECT_EQ(harness.call("set_plan_note", note_args(2)).status, 400);
    EXPECT_EQ(harness.call("set_respect_weekends", "{\"value\":true}").status, 200);
    harness.cut();
    ASSERT_EQ(disk.replay(harness.log()), std::nullopt);
    disk.materialize();
    const auto contents = json::read_contents(testing::read_all(data_dir / "plan.json"));
    ASSERT_TRUE(contents.has_value()) << contents.error();
    EXPECT_EQ(contents->plan.note, note_of(2));
    EXPECT_TRUE(contents->plan.respect_weekends);
  }
}

// An undo and a redo are saved as every change is: once answered, they are
// what a cut leaves on the disk.
TEST(PowerLoss, AnAnsweredUndoOrRedoSurvivesACut) {
  struct Case {
    std::vector<std::string> commands;  // after edits 1 and 2
    std::uint64_t kept;
  };
  const std::vector<Case> cases = {{{"undo"}, 1}, {{"undo", "redo"}, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.commands.back());
    Place place;
    const fs::path data_dir = place.root / "data";
    SyncedDisk disk(place.root);
    RecordedHarness harness(data_dir, place.root, place.log);
    ASSERT_TRUE(harness.started());
    ASSERT_EQ(harness.call("set_plan_note", note_args(1)).status, 200);
    ASSERT_EQ(harness.call("set_plan_note", note_args(2)).status, 200);
    for (const std::string& command : c.commands) {
      ASSERT_EQ(harness.call(command, "{}").status, 200);
    }
    harness.cut();
    ASSERT_EQ(disk.replay(harness.log()), std::nullopt);
    disk.materialize();
    const OnDisk now = read_plan(data_dir / "plan.json");
    EXPECT_EQ(now.wrong, "");
    EXPECT_EQ(now.edit, c.kept);
  }
}

TEST(PowerLoss, FirstRunIntoANewDataDirectorySurvivesACut) {
  Place place;
  const fs::path data_dir = place.root / "home" / "share" / "data";
  const CutRun run = stream_and_cut(place.root, data_dir, place.log, 1, {}, 1);
  ASSERT_EQ(run.problem, "");
  EXPECT_EQ(lost_edits(data_dir / "plan.json", std::nullopt, run), std::nullopt);
  EXPECT_TRUE(fs::exists(data_dir / "plan.json"));

  // Where directories cannot be synced at all, start-up goes on.
  Place unsyncable;
  RecordedHarness starts(unsyncable.root / "home" / "data", unsyncable.root, unsyncable.log,
                         "fail-dir-sync=" + std::to_string(EINVAL));
  EXPECT_TRUE(starts.started());
  EXPECT_TRUE(fs::is_directory(unsyncable.root / "home" / "data"));

  // When a new directory cannot be synced, start-up stops with the message.
  Place failing;
  RecordedHarness harness(failing.root / "home" / "data", failing.root, failing.log,
                          "fail-dir-sync=5");
  ASSERT_FALSE(harness.started());
  const auto [status, err] = harness.failure();
  EXPECT_EQ(status, 1);
  EXPECT_EQ(err, std::string(kFatal) + "could not flush \"" +
                     (failing.root / "home" / "data").string() + "\": " + std::strerror(EIO) +
                     "\n");
}

}  // namespace
}  // namespace vantrel
