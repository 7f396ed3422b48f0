/*
 * Drives host::open_app_state through whole start-ups on real temporary directories: a path
 * service names the data directory, the plan in it is opened or refused, and with_store gives
 * access to the store. Success is checked by editing, persisting and reading the file back.
 * Failure is checked through setup_failure_text, which puts a fixed prefix before the error. The
 * returned object also holds the directory until it is destroyed, so how long a test keeps it
 * matters.
 */
#include "host/startup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "store/file_store.h"
#include "tests/support/temp_dir.h"

namespace vantrel {
namespace {

using testing::read_all;
using testing::TempDir;
using testing::write_all;

// Fails the lookup itself, so start-up ends before there is a directory to create or a plan to
// open.
class NoDataDir final : public PathService {
 public:
  Result<std::filesystem::path> app_data_dir() const override {
    return fail("no home directory for the user");
  }
};

TEST(StartupTest, FirstStartCreatesTheDataDirectoryAndOpensAnEmptyPlan) {
  TempDir tmp;
  const auto dir = tmp.path() / "a" / "b";
  auto state = host::open_app_state(FixedPathService(dir));
  ASSERT_TRUE(state) << state.error();
  EXPECT_TRUE(std::filesystem::is_directory(dir));
  // Opening writes nothing: the file comes with the first change.
  EXPECT_FALSE(std::filesystem::exists(dir / "plan.json"));
  // The callback's Result comes back through with_store, hence two checks: one that the call
  // worked, one on the value it gave.
  auto empty = (*state)->with_store(
      [](Store& store) -> Result<bool> { return store.contents() == Contents{}; });
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(*empty);
}

TEST(StartupTest, AnExistingPlanIsOpenedAndSavedBackToTheSameFile) {
  TempDir tmp;
  Contents plan;
  plan.next_id = 7;
  Node node;
  node.id = 7;
  node.title = "Kick-off";
  plan.plan.nodes.push_back(node);
  ASSERT_TRUE(JsonFileStore(tmp / "plan.json").save(plan));

  auto state = host::open_app_state(FixedPathService(tmp.path()));
  ASSERT_TRUE(state) << state.error();
  auto saved = (*state)->with_store([](Store& store) -> Result<bool> {
    store.edit(Part::kNodes, [](Draft& d) { d.plan().nodes[0].title = "Kick-off meeting"; });
    auto status = store.persist();
    if (!status) return fail(status.error());
    return store.contents().next_id == 7;
  });
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_TRUE(*saved);
  // A separate store loads from disk, so the new title must have reached the file and not just the
  // first store's memory.
  auto reread = JsonFileStore(tmp / "plan.json").load();
  ASSERT_TRUE(reread) << reread.error();
  EXPECT_EQ(reread->plan.nodes.at(0).title, "Kick-off meeting");
}

// One process serves a data directory: a second opening is refused with the
// directory's name, writes nothing, and succeeds once the first has ended.
TEST(StartupTest, ADirectoryBeingServedIsRefusedUntilItsServerEnds) {
  TempDir tmp;
  const auto dir = tmp / "data";
  // An optional lets the test end the first server by hand with reset, while the rest of the test
  // goes on.
  std::optional<host::ServedPlan> first;
  {
    auto opened = host::open_app_state(FixedPathService(dir));
    ASSERT_TRUE(opened) << opened.error();
    first.emplace(std::move(*opened));
  }
  // Opening alone writes no file, so this save provides the bytes that the refused opening must
  // leave unchanged.
  ASSERT_TRUE((*first)->with_store([](Store& store) -> Result<bool> {
    store.edit(Part::kNote, [](Draft& d) { d.plan().note = "first"; });
    auto saved = store.persist();
    if (!saved) return fail(saved.error());
    return true;
  }));
  const std::string before = read_all(dir / "plan.json");

  auto second = host::open_app_state(FixedPathService(dir));
  ASSERT_FALSE(second);
  EXPECT_EQ(host::setup_failure_text(second.error()),
            "Failed to setup app: error encountered during setup hook: " + quote_path(dir) +
                " is in use by another Vantrel process");
  EXPECT_EQ(read_all(dir / "plan.json"), before);
  // The empty braces are the end iterator. Comparing the full listing also catches a temporary or
  // lock file left beside the plan.
  std::vector<std::filesystem::path> entries(std::filesystem::directory_iterator(dir), {});
  EXPECT_EQ(entries, std::vector<std::filesystem::path>{dir / "plan.json"});

  first.reset();
  auto third = host::open_app_state(FixedPathService(dir));
  ASSERT_TRUE(third) << third.error();
}

// Every way the start-up hook can fail, with the whole fatal text the process
// prints; a plan file that is there is left byte for byte as it was.
TEST(StartupTest, FailuresGiveTheFatalTextAndLeaveThePlanFileAlone) {
  // The message is a function because its paths depend on the temporary directory, which is made
  // only when the case runs.
  struct Case {
    std::string name;
    std::function<void(const TempDir&)> arrange;
    bool data_dir_fails;
    std::function<std::string(const TempDir&)> message;
  };
  const Case cases[] = {
      {"no data directory", [](const TempDir&) {}, true,
       [](const TempDir&) {
         return std::string("no app data directory: no home directory for the user");
       }},
      {"data directory is a file", [](const TempDir& t) { write_all(t / "data", "x"); }, false,
       [](const TempDir& t) {
         return "could not create " + quote_path(t / "data") + ": Not a directory";
       }},
      {"plan file is a directory",
       [](const TempDir& t) { std::filesystem::create_directories(t / "data" / "plan.json"); },
       false,
       [](const TempDir& t) {
         return quote_path(t / "data" / "plan.json") + " is a directory, not a regular file";
       }},
      {"empty plan file",
       [](const TempDir& t) {
         std::filesystem::create_directory(t / "data");
         write_all(t / "data" / "plan.json", "");
       },
       false,
       [](const TempDir& t) {
         return quote_path(t / "data" / "plan.json") +
                " is corrupt: Empty: no JSON found at line 1 column 1";
       }},
      {"plan file of the wrong shape",
       [](const TempDir& t) {
         std::filesystem::create_directory(t / "data");
         // The 5 is the eleventh byte of this text, which gives the column 11 in the expected
         // message.
         write_all(t / "data" / "plan.json", "{\"nodes\": 5}");
       },
       false,
       [](const TempDir& t) {
         return quote_path(t / "data" / "plan.json") +
                " is corrupt: invalid type: integer `5`, expected an array at line 1 column 11";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    c.arrange(tmp);
    const auto plan = tmp / "data" / "plan.json";
    // False both when nothing is there and when plan.json is a directory, so bytes are compared
    // just for the empty and wrongly shaped files. The flag is needed because an empty file also
    // reads as "".
    const bool had_file = std::filesystem::is_regular_file(plan);
    const std::string before = had_file ? read_all(plan) : "";

    NoDataDir none;
    FixedPathService fixed(tmp / "data");
    // The two services have different types, so one is cast to the shared base to give the
    // conditional a single type; the result is a reference and nothing is copied.
    auto state =
        host::open_app_state(c.data_dir_fails ? static_cast<const PathService&>(none) : fixed);
    ASSERT_FALSE(state);
    EXPECT_EQ(host::setup_failure_text(state.error()),
              "Failed to setup app: error encountered during setup hook: " + c.message(tmp));
    if (had_file) {
      EXPECT_EQ(read_all(plan), before);
    }
    EXPECT_FALSE(std::filesystem::exists(tmp / "data" / ".plan.json.tmp"));
  }
}

}  // namespace
}  // namespace vantrel
