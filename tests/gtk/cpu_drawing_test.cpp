/*
 * Checks the probe for a usable GPU render node and the choice of CPU drawing built on it, using
 * temporary directories in place of the device directory. The choice is observed through an
 * environment variable, which is shared by the whole process, so a fixture saves, clears and
 * restores it around each test that touches it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/gtk/gtk_platform.h"
#include "tests/support/temp_dir.h"

namespace vantrel {
namespace {

using host::gtk::has_render_node;
using host::gtk::kCpuDrawingVariable;
using host::gtk::prefer_cpu_drawing_without_gpu;

// A stand-in for /dev/dri holding empty files of the given names.
void fill(const std::filesystem::path& dir, const std::vector<std::string>& names) {
  // The directory is created even when names is empty, which keeps an empty directory distinct
  // from a missing one.
  std::filesystem::create_directories(dir);
  for (const auto& name : names) testing::write_all(dir / name, "");
}

TEST(CpuDrawingTest, ARenderNodeIsOneNamedSoThatCanBeOpened) {
  struct Case {
    const char* name;
    std::optional<std::vector<std::string>> entries;  // none: the directory is missing
    bool expected;
  };
  const Case cases[] = {
      {"no directory", std::nullopt, false},
      {"an empty directory", std::vector<std::string>{}, false},
      {"a card without a render node", std::vector<std::string>{"card0", "by-path"}, false},
      {"a render node", std::vector<std::string>{"card0", "renderD128"}, true},
  };
  for (const auto& c : cases) {
    // A fresh root for each case keeps one case's entries from being seen by the next.
    testing::TempDir root;
    const auto dri = root / "dri";
    if (c.entries) fill(dri, *c.entries);
    EXPECT_EQ(has_render_node(dri), c.expected) << c.name;
  }
}

TEST(CpuDrawingTest, ARenderNodeThisProcessMayNotOpenDoesNotCount) {
  if (::geteuid() == 0) GTEST_SKIP() << "every file can be opened by the superuser";
  testing::TempDir root;
  const auto dri = root / "dri";
  fill(dri, {"renderD128"});
  // Mode 0 refuses even the owner, so the name still matches but opening fails. The superuser
  // bypasses the mode, hence the skip above.
  ASSERT_EQ(::chmod((dri / "renderD128").c_str(), 0), 0);
  EXPECT_FALSE(has_render_node(dri));
}

// Keeps the variable as the test found it.
class CpuDrawingChoiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The value is copied before the variable is cleared, since the pointer from g_getenv may not
    // outlive a change to the environment.
    if (const char* value = g_getenv(kCpuDrawingVariable)) saved_ = value;
    g_unsetenv(kCpuDrawingVariable);
  }
  void TearDown() override {
    if (saved_) {
      g_setenv(kCpuDrawingVariable, saved_->c_str(), TRUE);
    } else {
      g_unsetenv(kCpuDrawingVariable);
    }
  }
  static std::optional<std::string> variable() {
    const char* value = g_getenv(kCpuDrawingVariable);
    // An unset variable gives nullopt, which stays distinct from one set to an empty string.
    return value ? std::optional<std::string>(value) : std::nullopt;
  }

 private:
  // Empty when the variable was unset before the test, in which case TearDown unsets it again.
  std::optional<std::string> saved_;
};

TEST_F(CpuDrawingChoiceTest, TheCpuRasteriserIsChosenOnlyWithoutARenderNode) {
  testing::TempDir root;
  fill(root / "none", {"card0"});
  prefer_cpu_drawing_without_gpu(root / "none");
  EXPECT_EQ(variable(), "1");

  // The first call left "1" behind, and a variable already set is left alone, so without this the
  // second call would prove nothing.
  g_unsetenv(kCpuDrawingVariable);
  fill(root / "gpu", {"card0", "renderD128"});
  prefer_cpu_drawing_without_gpu(root / "gpu");
  EXPECT_EQ(variable(), std::nullopt);
}

TEST_F(CpuDrawingChoiceTest, AVariableAlreadySetStandsEitherWay) {
  testing::TempDir root;
  fill(root / "none", {});
  // Without a render node the choice would be "1", so starting from "0" makes an overwrite
  // visible.
  g_setenv(kCpuDrawingVariable, "0", TRUE);
  prefer_cpu_drawing_without_gpu(root / "none");
  EXPECT_EQ(variable(), "0");
}

}  // namespace
}  // namespace vantrel
