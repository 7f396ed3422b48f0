/*
 * Runs the application on a platform: it registers the dialog service, a two-step set-up hook and
 * a call dispatcher, then hands over control until the platform's run ends. The first hook step
 * opens the plan, and the second builds the context and router over it. Calls that arrive before
 * the router exists are queued, then replayed in order. A failed run gives exit status 1.
 */
#include "host/app.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/dispatch.h"
#include "host/calls.h"
#include "host/config.h"
#include "host/startup.h"

namespace vantrel::host {
namespace {

// The host services the commands see: the configuration and the platform.
class PlatformHostServices final : public commands::HostServices {
 public:
  explicit PlatformHostServices(Platform& platform) : platform_(platform) {}

  Result<commands::AppInfo> app_info() override {
    auto dir = platform_.app_data_dir();
    if (!dir) return fail(std::move(dir).error());
    return configured_app_info(dir->string());
  }
  void toggle_devtools() override { platform_.toggle_devtools(); }
  void set_edit_menu_state(const std::optional<std::string>& undo_label,
                           const std::optional<std::string>& redo_label) override {
    platform_.set_edit_menu_labels(undo_label, redo_label);
  }

 private:
  Platform& platform_;
};

// A call that came before the plan was open, served once it is.
struct WaitingCall {
  std::string name;
  std::string args;
  Reply reply;
};

}  // namespace

int run_app(Platform& platform) {
  // The callbacks below capture these locals by reference, so they must live until the platform's
  // run returns. Destruction goes in reverse order: the router goes before the context it was
  // built on, and the context before the opened plan.
  PlatformHostServices services(platform);
  std::optional<ServedPlan> served;  // holds the data directory's lock until the end
  std::unique_ptr<commands::Context> context;
  std::unique_ptr<CallRouter> router;
  std::vector<WaitingCall> waiting;  // in the order the page sent them

  platform.register_dialog_service();
  // Set when either hook step fails, so the error text at the end can tell a set-up failure from
  // other failures of the run.
  bool hook_failed = false;
  platform.register_setup_hook({
      .prepare = [&]() -> Status {
        auto opened = open_app_state(platform);
        if (!opened) {
          hook_failed = true;
          return fail(std::move(opened).error());
        }
        served.emplace(std::move(*opened));
        return {};
      },
      .finish = [&]() -> Status {
        if (platform.has_main_window()) {
          if (auto titled = platform.set_main_window_title(config::kProductName); !titled) {
            hook_failed = true;
            return titled;
          }
        }
        context = std::make_unique<commands::Context>(commands::Context{**served, services, {}});
        router = std::make_unique<CallRouter>(*context, platform.dialogs());
        // The router is already set here, so a call that arrives during the replay goes straight
        // to it and not onto the list.
        auto early = std::exchange(waiting, {});
        for (const auto& call : early) router->call(call.name, call.args, call.reply);
        return {};
      },
  });
  platform.register_dispatcher([&](std::string_view name, std::string_view args, Reply reply) {
    if (!router) {  // the plan is still opening: served, in order, once it is open
      // Name and arguments are copied because the entry outlives the views passed in.
      waiting.push_back({std::string(name), std::string(args), std::move(reply)});
      return;
    }
    router->call(name, args, reply);
  });

  if (auto ran = platform.run(); !ran) {
    const std::string text = hook_failed ? setup_failure_text(ran.error())
                                         : "error while running application: " + ran.error();
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    platform.show_fatal_error(text);
    return 1;
  }
  return 0;
}

}  // namespace vantrel::host
