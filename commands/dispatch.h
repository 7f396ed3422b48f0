// The command surface: the fixed table of command names and the one
// dispatcher that the web-view bridge, the loopback harness and the tests call.
//
// dispatch() is a function of (state, name, JSON arguments) -> compact JSON
// reply or a one-line message. Plan commands run under the AppState lock for
// their whole run, save included; the file and host commands take no lock.
#pragma once

#include <functional>
#include <span>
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
};

// Everything a handler may use.
struct Context {
  AppState& state;
  HostServices& host;
  // Test seam: when set, called inside every plan command while the lock is
  // held, before the command's own work (a throwing hook poisons the lock).
  std::function<void()> fault_hook;

  // Runs fn(Store&) -> Result<std::string> under the AppState lock.
  template <class F>
  Result<std::string> locked(F&& fn) {
    return state.with_store([&](Store& store) -> Result<std::string> {
      if (fault_hook) fault_hook();
      return fn(store);
    });
  }
};

// Runs command `name` with the argument object `args_json` (empty = `{}`).
// The reply is the compact JSON text of the result, or the error message.
// An exception escaping a handler is answered with an error message; if it
// escaped while the lock was held, the lock stays poisoned from then on.
Result<std::string> dispatch(Context& ctx, std::string_view name, std::string_view args_json);

// The names of all commands, in table order.
std::span<const std::string_view> command_names();

}  // namespace vantrel::commands
