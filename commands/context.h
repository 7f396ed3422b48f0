// What a command handler runs against: the shared plan state behind its
// lock, and the services of the application host. Shared by the dispatcher,
// the handlers and whatever makes a Context (the host, the harness, tests).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "store/result.h"
#include "store/store.h"

namespace vantrel::commands {

// The reply record of `app_info`.
struct AppInfo {
  std::string name;
  std::string version;
  std::string identifier;
  std::string data_dir;
  bool debug_build = false;
};

// True in builds made with debugging enabled (no NDEBUG).
#ifdef NDEBUG
inline constexpr bool kDebugBuild = false;
#else
inline constexpr bool kDebugBuild = true;
#endif

// What the commands need of the application host. The platform layer
// implements it; tests fake it.
class HostServices {
 public:
  virtual ~HostServices() = default;
  // Product name, version and identifier, and the per-application data
  // directory; the error is the platform's reason when there is no directory.
  virtual Result<AppInfo> app_info() = 0;
  // Opens the calling window's developer tools, or closes them when open.
  virtual void toggle_devtools() = 0;
  // Shows the labels of the Edit menu's Undo and Redo items, the plain
  // item names when null. A host without such a menu does nothing.
  virtual void set_edit_menu_state(const std::optional<std::string>& undo_label,
                                   const std::optional<std::string>& redo_label) {
    (void)undo_label;
    (void)redo_label;
  }
};

// The name of the command that dispatch() runs on this thread ("" outside a
// call); the undo step of a change is named after it.
inline thread_local std::string_view running_command;

// Everything a handler may use. Made by the caller of dispatch() (the bridge,
// the harness, a test) and outliving every call it is passed to.
struct Context {
  AppState& state;
  HostServices& host;
  // Test seam: when set, called inside every plan command while the lock is
  // held, before the command's own work (a throwing hook poisons the lock).
  std::function<void()> fault_hook;

  // Runs fn(Store&) -> Result<std::string> under the AppState lock; the only
  // way a handler reaches the store. The Store reference is valid inside fn only.
  // Whatever fn changes becomes one undo step of the running command.
  template <class F>
  Result<std::string> locked(F&& fn) {
    return state.with_store([&](Store& store) -> Result<std::string> {
      if (fault_hook) fault_hook();
      store.begin_command(running_command);
      auto reply = fn(store);
      store.end_command();
      return reply;
    });
  }
};

}  // namespace vantrel::commands
