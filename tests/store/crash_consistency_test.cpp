// A process killed at any moment while it saves leaves a plan file that is
// either the last document it finished saving or the one it was saving.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "store/file_store.h"
#include "store/json_reader.h"
#include "store/json_writer.h"
#include "store/model.h"
#include "tests/support/seed.h"
#include "tests/support/temp_dir.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

// Document number `n`: a few hundred nodes whose notes carry n, so that
// every number has its own text and a save takes a few milliseconds.
Contents numbered_document(std::uint64_t n) {
  Contents c;
  const std::string tag = std::to_string(n);
  for (std::int64_t i = 1; i <= 300; ++i) {
    const std::optional<std::int64_t> parent =
        i <= 20 ? std::nullopt : std::optional<std::int64_t>(1 + i % 20);
    c.plan.nodes.push_back(Node{i,
                                parent,
                                static_cast<std::int32_t>(i / 20),
                                "Task " + std::to_string(i),
                                {"dev", "qa"},
                                0.5 * static_cast<double>(i),
                                "Save " + tag + " of node " + std::to_string(i) +
                                    ": some text so that the file is not tiny, with \"quotes\".",
                                "2026-01-05"});
  }
  c.next_id = 300;
  c.plan.note = "# Plan " + tag;
  return c;
}

// Saves documents base+1, base+2, ... for ever, writing each number to `report`
// once its save has returned.
[[noreturn]] void save_forever(const fs::path& path, std::uint64_t base, int report) {
  JsonFileStore store(path);
  for (std::uint64_t n = base + 1;; ++n) {
    if (!store.save(numbered_document(n)).has_value()) _exit(2);
    if (::write(report, &n, sizeof n) != sizeof n) _exit(3);
  }
}

// Every number the child reported, the last one kept.
std::optional<std::uint64_t> last_reported(int pipe_end) {
  std::optional<std::uint64_t> last;
  std::uint64_t buffer[512];
  std::size_t pending = 0;  // bytes of a partial number (never happens for 8-byte writes)
  for (;;) {
    const ssize_t got =
        ::read(pipe_end, reinterpret_cast<char*>(buffer) + pending, sizeof buffer - pending);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    pending += static_cast<std::size_t>(got);
    const std::size_t whole = pending / sizeof(std::uint64_t);
    if (whole > 0) last = buffer[whole - 1];
    pending %= sizeof(std::uint64_t);
    if (pending > 0) buffer[0] = buffer[whole];
  }
  return last;
}

TEST(CrashConsistency, KilledWhileSavingLeavesAWholeDocument) {
  const std::uint64_t seed = testing::test_seed();
  SCOPED_TRACE(testing::seed_note(seed));
  std::mt19937_64 rng(seed);
  std::uniform_int_distribution<int> delay_us(0, 30000);

  testing::TempDir tmp;
  const fs::path path = tmp / "plan.json";
  const fs::path temp = tmp / ".plan.json.tmp";

  constexpr int kKills = 200;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::optional<std::uint64_t> on_disk;  // number of the document in the file, none before any
  int kills = 0;
  int mid_save = 0;    // kills that left a temporary file behind
  int after_save = 0;  // kills after a save returned but before it was reported
  while (kills < kKills && std::chrono::steady_clock::now() < deadline) {
    SCOPED_TRACE("kill " + std::to_string(kills + 1));
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const std::uint64_t base = static_cast<std::uint64_t>(kills + 1) * 1000000;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(fds[0]);
      save_forever(path, base, fds[1]);
    }
    ::close(fds[1]);
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(rng)));
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const auto reported = last_reported(fds[0]);
    ::close(fds[0]);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the saving process ended by itself with status " << status;
    ++kills;

    // Before the first report, the file may still hold what the last child left.
    const std::optional<std::uint64_t> completed = reported ? reported : on_disk;
    const std::uint64_t next = reported ? *reported + 1 : base + 1;
    if (fs::exists(temp)) ++mid_save;
    if (!fs::exists(path)) {
      ASSERT_FALSE(completed.has_value()) << "the plan file disappeared";
      continue;
    }
    const std::string bytes = testing::read_all(path);
    const auto read = json::read_contents(bytes);
    ASSERT_TRUE(read.has_value()) << read.error();
    if (completed && *read == numbered_document(*completed)) {
      on_disk = completed;
    } else {
      ASSERT_EQ(*read, numbered_document(next))
          << "the file is neither document " << (completed ? std::to_string(*completed) : "none")
          << " nor document " << next;
      on_disk = next;
      if (reported) ++after_save;
    }
    EXPECT_EQ(bytes, json::write_pretty(*read));
  }
  std::cout << "kills: " << kills << ", during a save: " << mid_save
            << ", between a save and its report: " << after_save << "\n";
  EXPECT_GT(mid_save, 0) << "no kill landed inside a save";
}

}  // namespace
}  // namespace vantrel
