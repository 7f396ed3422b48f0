// A command context over a real plan file in a temporary directory, with a
// fake host and a switch that makes saves fail, for command tests.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "commands/dispatch.h"
#include "store/file_store.h"
#include "store/json_reader.h"
#include "store/json_writer.h"
#include "tests/support/temp_dir.h"

namespace vantrel::testing {

// Saves through a JsonFileStore unless `failing` holds a message, which is
// then returned instead and nothing is written.
class SwitchableStore final : public PlanStore {
 public:
  explicit SwitchableStore(std::filesystem::path path) : file_(std::move(path)) {}
  Result<Contents> load() override { return file_.load(); }
  Status save(const Contents& contents) override {
    ++saves;
    if (failing) return fail(*failing);
    return file_.save(contents);
  }
  Status save_tracked(const Contents& contents,
                      std::span<const std::uint64_t> snapshot_revisions) override {
    ++saves;
    if (failing) return fail(*failing);
    return file_.save_tracked(contents, snapshot_revisions);
  }
  std::optional<std::string> failing;
  int saves = 0;

 private:
  JsonFileStore file_;
};

class FakeHost final : public commands::HostServices {
 public:
  Result<commands::AppInfo> app_info() override {
    if (data_dir_error) return fail(*data_dir_error);
    return commands::AppInfo{"Vantrel", "0.1.0", "test.vantrel.app", data_dir,
                             commands::kDebugBuild};
  }
  void toggle_devtools() override { devtools_open = !devtools_open; }
  void set_edit_menu_state(const std::optional<std::string>& undo_label,
                           const std::optional<std::string>& redo_label) override {
    edit_menu = {undo_label, redo_label};
  }

  std::string data_dir = "/tmp/vantrel-data";
  std::optional<std::string> data_dir_error;
  bool devtools_open = false;
  std::pair<std::optional<std::string>, std::optional<std::string>> edit_menu;  // the last labels
};

// A plan in a temporary directory, opened as the app opens it.
class CommandFixture {
 public:
  // `initial`: plan file text to start from (none: no file yet).
  explicit CommandFixture(std::optional<std::string> initial = std::nullopt) {
    if (initial) write_all(plan_path(), *initial);
    auto backend = std::make_unique<SwitchableStore>(plan_path());
    backend_ = backend.get();
    auto store = Store::open(std::move(backend));
    if (!store) std::abort();
    state_ = std::make_unique<AppState>(std::move(*store));
    ctx_ = std::make_unique<commands::Context>(commands::Context{*state_, host, {}});
  }

  // Runs a command; the reply text or the error message.
  Result<std::string> call(std::string_view name, std::string_view args = "{}") {
    return commands::dispatch(*ctx_, name, args);
  }

  // A command that must succeed: its reply (a test failure otherwise).
  std::string ok(std::string_view name, std::string_view args = "{}") {
    auto r = call(name, args);
    EXPECT_TRUE(r.has_value()) << name << " " << args << ": " << r.error();
    return r ? *r : "";
  }
  // A command that must be refused: its message.
  std::string error(std::string_view name, std::string_view args = "{}") {
    auto r = call(name, args);
    EXPECT_FALSE(r.has_value()) << name << " " << args << " replied " << *r;
    return r ? "" : r.error();
  }
  // The document as it is in memory now.
  Contents memory() {
    auto c = state_->with_store([](Store& s) -> Result<Contents> { return s.contents(); });
    EXPECT_TRUE(c.has_value());
    return c ? *c : Contents{};
  }

  // Changes the document in memory only (nothing is saved) by a test's own
  // hand, through the store's one path, recording that everything changed.
  void change(const std::function<void(Contents&)>& fn) {
    auto r = state_->with_store([&](Store& s) -> Result<int> {
      Contents changed = s.contents();
      fn(changed);
      s.edit(kAllParts, [&](Draft& d) { d.replace_contents(std::move(changed)); });
      return 0;
    });
    EXPECT_TRUE(r.has_value());
  }

  std::filesystem::path plan_path() const { return dir_.path() / "plan.json"; }
  std::string plan_file() const { return read_all(plan_path()); }
  // The document as it is on disk now.
  Contents on_disk() const {
    auto c = json::read_contents(plan_file());
    if (!c) std::abort();
    return *c;
  }

  const TempDir& dir() const { return dir_; }
  SwitchableStore& backend() { return *backend_; }
  AppState& state() { return *state_; }
  commands::Context& context() { return *ctx_; }

  FakeHost host;

 private:
  TempDir dir_;
  SwitchableStore* backend_ = nullptr;
  std::unique_ptr<AppState> state_;
  std::unique_ptr<commands::Context> ctx_;
};

}  // namespace vantrel::testing
