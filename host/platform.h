// What the program needs of a desktop web-view host, and nothing more.
//
// A Platform builds the one window "main" with the system web view over the
// embedded documents (served on the app's own scheme), delivers bridge calls
// to one dispatcher and carries the replies back, shows the native file
// dialogs, knows the per-application data directory, sets the window title
// and toggles the developer tools. host/gtk/ implements it with GTK 3 and
// WebKitGTK; start-up tests use a fake. Every method runs on the main thread, but
// app_data_dir(), which the setup hook's first step may call from a worker.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "host/calls.h"
#include "host/dialogs.h"
#include "store/file_store.h"
#include "store/result.h"

namespace vantrel::host {

// Receives every named call from the page, the dialog calls included; the
// application hands each to its CallRouter (calls.h). Calls may come before
// the setup hook has finished: the application holds them until then.
using Dispatcher = std::function<void(std::string_view name, std::string_view args_json, Reply)>;

// The start-up work, in two steps, run once after the window has been created
// and its document started loading. `prepare` (opening the plan, the long
// part) may run on a worker thread while the main thread goes on serving the
// documents, so it asks nothing of the platform but app_data_dir(). `finish`
// runs on the main thread after `prepare` succeeded. A step that fails ends
// start-up with its message.
struct SetupHook {
  std::function<Status()> prepare;
  std::function<Status()> finish;
};

class Platform : public PathService {
 public:
  // Start-up registrations, in the order the application makes them.
  virtual void register_dialog_service() = 0;
  virtual void register_setup_hook(SetupHook hook) = 0;
  virtual void register_dispatcher(Dispatcher dispatcher) = 0;
  // The dialog service made by register_dialog_service(), or null before.
  virtual DialogService* dialogs() const = 0;

  // Creates the window "main", starts loading "index.html", runs the hook's
  // steps, then runs the event loop until the application ends. A failing
  // step ends start-up: no window stays open and its message is returned.
  // Closing the window before the hook finished ends the program without
  // running `finish`.
  virtual Status run() = 0;

  // False when there is no window labelled "main".
  virtual bool has_main_window() const = 0;
  virtual Status set_main_window_title(std::string_view title) = 0;
  // Shows why the program could not start, where the user can see it (an
  // error dialog), and returns once it has been dismissed. Nothing when
  // there is no display.
  virtual void show_fatal_error(std::string_view text) = 0;
  // Opens the developer tools of the main window's web view, or closes them
  // when they are open.
  virtual void toggle_devtools() = 0;
  // Shows the labels of the Edit menu's Undo and Redo items, the plain item
  // names when null. A platform without that menu does nothing.
  virtual void set_edit_menu_labels(const std::optional<std::string>& undo_label,
                                    const std::optional<std::string>& redo_label) {
    (void)undo_label;
    (void)redo_label;
  }
};

}  // namespace vantrel::host
