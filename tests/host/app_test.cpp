/*
 * Drives host::run_app against a scripted platform and compares what was logged with exact
 * expectations. The fake keeps the setup hook and the dispatcher it is handed, and its run() then
 * replays a session: early bridge calls, the hook's two steps, later calls. Platform requests go
 * to one ordered log and bridge answers to another, so the tests can check sequence as well as
 * content, along with the exit status, standard error and plan.json on disk. Scripts and switches
 * have to be set before run_capturing, because run_app reads them during the run.
 */
#include "host/app.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/dispatch.h"
#include "host/startup.h"
#include "tests/support/temp_dir.h"

namespace vantrel {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::read_all;
using testing::TempDir;
using testing::write_all;

// Records what the start-up sequence asks of the platform, in order, and
// serves bridge calls from scripts of (name, args) pairs: some sent before the
// hook's steps run, the rest after.
class FakePlatform final : public host::Platform {
 public:
  explicit FakePlatform(std::filesystem::path dir) : dir_(std::move(dir)) {}

  Result<std::filesystem::path> app_data_dir() const override {
    // This text ends up as the tail of the fatal message, "no app data directory: no home".
    if (no_dir) return fail("no home");
    return dir_;
  }
  void register_dialog_service() override { steps.push_back("dialogs"); }
  host::DialogService* dialogs() const override { return dialog_service; }
  void register_setup_hook(host::SetupHook hook) override {
    steps.push_back("hook");
    // Only stored here. run() calls the steps itself, which lets the early calls go out before the
    // plan is opened.
    hook_ = std::move(hook);
  }
  void register_dispatcher(host::Dispatcher dispatcher) override {
    steps.push_back("dispatcher");
    dispatcher_ = std::move(dispatcher);
  }
  Status run() override {
    steps.push_back("window main");
    steps.push_back("load index.html");
    // The page calls while the plan is still opening.
    for (const auto& [name, args] : early_calls) {
      // The step is logged when the answer arrives, not when the call is sent, so the log shows
      // where the answers fall relative to the hook's work. The callback may run after this loop
      // has ended, so it captures only the platform and not the loop's variables.
      dispatcher_(name, args, [this](Result<std::string> r) {
        steps.push_back("early reply");
        replies.push_back(r ? *r : "error: " + r.error());
      });
    }
    Status ready = hook_.prepare();
    // The second step runs only if the first succeeded. Either failure skips the later calls and
    // is handed back to run_app, with the closing logged first so that a fatal dialog must come
    // after it.
    if (ready) ready = hook_.finish();
    if (!ready) {
      steps.push_back("window closed");
      return ready;
    }
    for (const auto& [name, args] : calls) {
      dispatcher_(name, args, [this](Result<std::string> r) {
        // Successes and failures share one list. The prefix tells them apart and keeps each answer
        // at the index of its call when they are answered in order.
        replies.push_back(r ? *r : "error: " + r.error());
      });
    }
    return {};
  }
  bool has_main_window() const override { return window; }
  Status set_main_window_title(std::string_view title) override {
    // Logged before the refusal below, so a refused title still leaves its step.
    steps.push_back("title " + std::string(title));
    if (title_error) return fail(*title_error);
    return {};
  }
  void toggle_devtools() override { steps.push_back("devtools"); }
  void show_fatal_error(std::string_view text) override {
    steps.push_back("fatal dialog " + std::string(text));
  }

  // Not owned: a test that sets it must keep the service alive for the whole run. Left null,
  // dialog calls are answered with an error.
  host::DialogService* dialog_service = nullptr;
  bool no_dir = false;
  bool window = true;
  std::optional<std::string> title_error;
  std::vector<std::pair<std::string, std::string>> early_calls;  // before the hook's steps
  std::vector<std::pair<std::string, std::string>> calls;
  std::vector<std::string> steps;
  std::vector<std::string> replies;

 private:
  std::filesystem::path dir_;
  host::SetupHook hook_;
  host::Dispatcher dispatcher_;
};

// Runs the app and returns its exit status, with standard error captured.
int run_capturing(FakePlatform& platform, std::string& err) {
  ::testing::internal::CaptureStderr();
  // GoogleTest allows one stderr capture at a time, so the capture has to be ended below before
  // another run can start.
  const int status = host::run_app(platform);
  err = ::testing::internal::GetCapturedStderr();
  return status;
}

TEST(AppStartupTest, RegistersInOrderOpensThePlanTitlesTheWindowAndServesCommands) {
  TempDir tmp;
  // The test does not create "data" itself, yet reads plan.json from it at the end.
  FakePlatform platform(tmp.path() / "data");
  platform.calls = {
      {"create_node", R"({"title":"Design"})"}, {"toggle_devtools", "{}"}, {"app_info", "{}"}};
  std::string err;
  EXPECT_EQ(run_capturing(platform, err), 0);
  EXPECT_EQ(err, "");
  // Of the three calls only toggle_devtools reaches the platform, so the others show up in the
  // replies alone.
  EXPECT_THAT(platform.steps, ElementsAre("dialogs", "hook", "dispatcher", "window main",
                                          "load index.html", "title Vantrel", "devtools"));
  ASSERT_EQ(platform.replies.size(), 3u);
  EXPECT_THAT(platform.replies[0], HasSubstr(R"("title":"Design")"));
  EXPECT_EQ(platform.replies[1], "null");
  // Compared as a whole string, which pins the key order too. The data directory and the debug
  // flag vary by run and build, so they are spliced in.
  EXPECT_EQ(platform.replies[2],
            R"({"name":"Vantrel","version":"0.1.0","identifier":"io.vantrel.app","data_dir":")" +
                (tmp.path() / "data").string() + R"(","debug_build":)" +
                (commands::kDebugBuild ? "true" : "false") + "}");
  // The saved file has a space after the colon, unlike the bridge reply checked above.
  EXPECT_THAT(read_all(tmp.path() / "data" / "plan.json"), HasSubstr(R"("title": "Design")"));
}

TEST(AppStartupTest, CallsSentWhileThePlanOpensAreServedInOrderOnceItIsOpen) {
  TempDir tmp;
  FakePlatform platform(tmp.path() / "data");
  platform.early_calls = {{"create_node", R"({"title":"A"})"},
                          {"create_node", R"({"title":"B"})"},
                          {"list_nodes", "{}"}};
  platform.calls = {{"list_nodes", "{}"}};
  std::string err;
  EXPECT_EQ(run_capturing(platform, err), 0);
  // All three answers come after the title step, although the calls were sent before the hook ran.
  EXPECT_THAT(platform.steps,
              ElementsAre("dialogs", "hook", "dispatcher", "window main", "load index.html",
                          "title Vantrel", "early reply", "early reply", "early reply"));
  ASSERT_EQ(platform.replies.size(), 4u);
  EXPECT_THAT(platform.replies[2], HasSubstr(R"("title":"A")"));
  EXPECT_LT(platform.replies[2].find(R"("title":"A")"), platform.replies[2].find(R"("title":"B")"));
  // The same query after start-up gives the same list, so the early creations were applied once
  // and completely.
  EXPECT_EQ(platform.replies[3], platform.replies[2]);
}

// Answers every dialog with one path and records the options it was shown with.
class OnePathDialogs final : public host::DialogService {
 public:
  void open_file(const host::OpenDialogOptions& options, host::DialogDone done) override {
    // std::to_string turns the bool into a digit, so false is recorded as "multiple=0".
    shown.push_back("open multiple=" + std::to_string(options.multiple));
    done(host::DialogAnswer(std::string("/home/u/plan.json")));
  }
  void save_file(const host::SaveDialogOptions& options, host::DialogDone done) override {
    shown.push_back("save " + options.default_path.value_or("-"));
    // A save is answered without a path, which reaches the page as null.
    done(host::DialogAnswer(std::monostate{}));
  }
  std::vector<std::string> shown;
};

// The dispatcher the app registers routes every call: the dialog calls to
// the platform's dialog service, everything else to the command table.
TEST(AppStartupTest, TheDispatcherRoutesDialogCallsToTheDialogService) {
  TempDir tmp;
  OnePathDialogs dialogs;
  FakePlatform platform(tmp.path());
  platform.dialog_service = &dialogs;
  platform.calls = {{"dialog_open", R"({"multiple":false})"},
                    {"dialog_save", R"({"defaultPath":"plan.json"})"},
                    {"dialog_open", R"({"multiple":3})"},
                    {"no_such_call", "{}"}};
  std::string err;
  EXPECT_EQ(run_capturing(platform, err), 0);
  // Three dialog calls but two entries: the one with `multiple` set to 3 is refused while its
  // options are read and does not reach the service.
  EXPECT_THAT(dialogs.shown, ElementsAre("open multiple=0", "save plan.json"));
  ASSERT_EQ(platform.replies.size(), 4u);
  EXPECT_EQ(platform.replies[0], R"("/home/u/plan.json")");
  EXPECT_EQ(platform.replies[1], "null");
  EXPECT_EQ(platform.replies[2],
            "error: invalid options for `dialog_open`: `multiple` must be a boolean");
  EXPECT_EQ(platform.replies[3], "error: Command no_such_call not found");

  // Uses the same directory while the first platform still exists, so it also needs the first
  // run_app to have released the directory lock on return.
  FakePlatform without(tmp.path());
  without.calls = {{"dialog_save", "{}"}};
  EXPECT_EQ(run_capturing(without, err), 0);
  EXPECT_THAT(without.replies, ElementsAre("error: the dialog service is not registered"));
}

TEST(AppStartupTest, WithoutAWindowMainTheTitleIsSkipped) {
  TempDir tmp;
  FakePlatform platform(tmp.path());
  platform.window = false;
  std::string err;
  EXPECT_EQ(run_capturing(platform, err), 0);
  EXPECT_THAT(platform.steps,
              ElementsAre("dialogs", "hook", "dispatcher", "window main", "load index.html"));
}

TEST(AppStartupTest, AFailingHookEndsStartUpWithTheFatalText) {
  // Declared outside the cases because the lock must outlast `arrange` and still be held while
  // run_app runs.
  std::optional<host::DataDirLock> held;  // the other process's lock, for one case
  struct Case {
    const char* name;
    std::function<void(FakePlatform&, const std::filesystem::path&)> arrange;
    std::string message;  // after the fatal prefix; {dir} is the data directory
  };
  const std::vector<Case> cases = {
      {"no data directory", [](FakePlatform& p, auto&) { p.no_dir = true; },
       "no app data directory: no home"},
      {"corrupt plan",
       [](FakePlatform&, const std::filesystem::path& dir) {
         std::filesystem::create_directories(dir);
         write_all(dir / "plan.json", "");
       },
       "\"{dir}/plan.json\" is corrupt: Empty: no JSON found at line 1 column 1"},
      {"title refused", [](FakePlatform& p, auto&) { p.title_error = "window is gone"; },
       "window is gone"},
      {"directory served by another process",
       [&held](FakePlatform&, const std::filesystem::path& dir) {
         std::filesystem::create_directories(dir);
         held.emplace(*host::DataDirLock::acquire(dir));
       },
       "\"{dir}\" is in use by another Vantrel process"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const auto dir = tmp.path() / "data";
    FakePlatform platform(dir);
    // Has to come before the snapshot of plan.json below, since the corrupt case writes that file.
    c.arrange(platform, dir);
    platform.early_calls = {{"create_node", R"({"title":"Lost"})"}};
    // "(none)" keeps a missing file distinct from an empty one, which is what the corrupt case
    // starts with.
    const std::string before =
        std::filesystem::exists(dir / "plan.json") ? read_all(dir / "plan.json") : "(none)";
    std::string err;
    EXPECT_EQ(run_capturing(platform, err), 1);
    std::string message = c.message;
    if (auto at = message.find("{dir}"); at != std::string::npos) {
      // 5 is the length of "{dir}". Messages without the placeholder stay as they are.
      message.replace(at, 5, dir.string());
    }
    const std::string fatal =
        "Failed to setup app: error encountered during setup hook: " + message;
    EXPECT_EQ(err, fatal + "\n");
    // The same text in a dialog, after the window has gone.
    ASSERT_GE(platform.steps.size(), 2u);
    EXPECT_EQ(platform.steps[platform.steps.size() - 2], "window closed");
    EXPECT_EQ(platform.steps.back(), "fatal dialog " + fatal);
    // The early create_node gets no answer at all when start-up fails, not even an error.
    EXPECT_TRUE(platform.replies.empty());
    // Frees the directory before the next case and before the temporary directory goes. In the
    // other cases there is nothing to release.
    held.reset();
    const std::string after =
        std::filesystem::exists(dir / "plan.json") ? read_all(dir / "plan.json") : "(none)";
    // A failed start leaves the plan file as it was: the empty one stays empty, a missing one is
    // not created, and "Lost" is not saved even when the title is what failed.
    EXPECT_EQ(after, before);
  }
}

}  // namespace
}  // namespace vantrel
