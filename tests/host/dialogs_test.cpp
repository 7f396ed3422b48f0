#include "host/dialogs.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vantrel::host {
namespace {

// The window title both dialogs take: a string is kept as given, an absent
// or null title leaves the backend's own, anything else is refused.
TEST(DialogOptionsTest, ReadsTheTitleOfBothDialogs) {
  struct Case {
    std::string json;
    std::optional<std::string> title;  // expected, when the call is accepted
    std::string error;                 // expected refusal after the call's name, else empty
  };
  const std::vector<Case> cases = {
      {R"({"title":"Open plan"})", "Open plan", ""},
      {R"({"title":"Сохранить план как"})", "Сохранить план как", ""},
      {R"({"title":""})", "", ""},
      {"{}", std::nullopt, ""},
      {"", std::nullopt, ""},
      {R"({"title":null})", std::nullopt, ""},
      {R"({"title":7})", std::nullopt, "`title` must be a string"},
      {R"({"title":["Open plan"]})", std::nullopt, "`title` must be a string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    auto open = read_open_options(c.json);
    auto save = read_save_options(c.json);
    if (c.error.empty()) {
      ASSERT_TRUE(open) << open.error();
      ASSERT_TRUE(save) << save.error();
      EXPECT_EQ(open->title, c.title);
      EXPECT_EQ(save->title, c.title);
    } else {
      ASSERT_FALSE(open);
      ASSERT_FALSE(save);
      EXPECT_EQ(open.error(), "invalid options for `dialog_open`: " + c.error);
      EXPECT_EQ(save.error(), "invalid options for `dialog_save`: " + c.error);
    }
  }
}

// A title sits beside the other keys without changing how they are read.
TEST(DialogOptionsTest, TitleKeepsTheOtherOptions) {
  auto open = read_open_options(
      R"({"title":"Open plan","multiple":true,"filters":[{"name":"Plan","extensions":["json"]}]})");
  ASSERT_TRUE(open) << open.error();
  EXPECT_EQ(open->title, "Open plan");
  EXPECT_TRUE(open->multiple);
  EXPECT_EQ(open->filters, (std::vector<FileFilter>{{"Plan", {"json"}}}));

  auto save = read_save_options(
      R"({"title":"Save plan as","defaultPath":"plan.json","filters":[{"name":"Plan","extensions":["json"]}]})");
  ASSERT_TRUE(save) << save.error();
  EXPECT_EQ(save->title, "Save plan as");
  EXPECT_EQ(save->default_path, "plan.json");
  EXPECT_EQ(save->filters, (std::vector<FileFilter>{{"Plan", {"json"}}}));

  // A bad title is refused even when the rest is sound.
  auto bad = read_save_options(R"({"title":false,"defaultPath":"plan.json"})");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "invalid options for `dialog_save`: `title` must be a string");
}

// The folder the next dialog of the session starts in.
TEST(DialogOptionsTest, FolderOfTheChosenPath) {
  struct Case {
    DialogAnswer answer;
    std::optional<std::string> folder;
  };
  const std::vector<Case> cases = {
      {std::string("/home/u/plans/q3.json"), "/home/u/plans"},
      {std::string("/q3.json"), "/"},
      {std::string("q3.json"), std::nullopt},
      {std::vector<std::string>{"/a/one.json", "/b/two.json"}, "/a"},
      {std::vector<std::string>{}, std::nullopt},
      {std::monostate{}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(write_answer(c.answer));
    EXPECT_EQ(folder_of(c.answer), c.folder);
  }
}

}  // namespace
}  // namespace vantrel::host
