// The GTK 3 + WebKitGTK backend of the platform: one window "main" with a
// menu bar and the web view, the app's own scheme "vantrel://localhost/"
// serving the embedded document, the bridge, the native file dialogs and the
// developer tools.
//
// The bridge answers only the app's own top-level document: its message
// handler lives in an isolated script world whose relay script is injected
// into vantrel://localhost/ documents of the top frame alone, and every call
// also checks the view's URI. The view never navigates away from the app:
// http(s) and mailto links open in the default browser; anything else is
// refused. The document's print requests go through the print dialog with the
// page margins of print.h.
#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include "host/assets.h"
#include "host/dialogs.h"
#include "host/gtk/gobject_ptr.h"
#include "host/gtk/print.h"
#include "host/platform.h"
#include "host/reply_text.h"

namespace vantrel::host::gtk {

struct GtkOptions {
  // Lets WebKitGTK's WebDriver drive the window (test executable only).
  bool automation = false;
};

// The window's smallest size in logical pixels: the frame's controls and a
// usable view still fit.
inline constexpr int kMinWindowWidth = 720;
inline constexpr int kMinWindowHeight = 480;

// Whether `dri` (the system's /dev/dri) offers a render node this process may
// open, which is what the web engine needs to draw with a graphics card.
bool has_render_node(const std::filesystem::path& dri);

// Without a graphics card to draw with (no render node, as on a virtual
// display) the web engine's GPU drawing runs on the software GL, which first
// compiles every shader a page needs on the CPU: the first screen waits for
// that, the longer the more kinds of drawing it holds. The engine's own CPU
// rasteriser draws the same pixels without the wait, so it is chosen then,
// before the engine starts, unless its variable is already set either way.
void prefer_cpu_drawing_without_gpu(const std::filesystem::path& dri = "/dev/dri");

// The web engine's variable that picks its CPU rasteriser.
inline constexpr const char* kCpuDrawingVariable = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

class GtkPlatform final : public Platform {
 public:
  GtkPlatform(std::span<const Asset> assets, GtkOptions options = {});
  ~GtkPlatform() override;

  Result<std::filesystem::path> app_data_dir() const override;
  void register_dialog_service() override;
  void register_setup_hook(SetupHook hook) override;
  void register_dispatcher(Dispatcher dispatcher) override;
  Status run() override;
  bool has_main_window() const override;
  Status set_main_window_title(std::string_view title) override;
  void toggle_devtools() override;
  void set_edit_menu_labels(const std::optional<std::string>& undo_label,
                            const std::optional<std::string>& redo_label) override;
  // The Edit menu's Undo and Redo items, which the menu bar registers.
  void set_edit_items(GtkWidget* undo, GtkWidget* redo) {
    undo_item_ = undo;
    redo_item_ = redo;
  }
  void show_fatal_error(std::string_view text) override;

  // For the backend's own files (scheme.cpp, bridge.cpp, menu.cpp).
  WebKitWebView* view() const { return view_.get(); }
  GtkWindow* window() const { return window_.get(); }
  std::span<const Asset> assets() const { return assets_; }
  DialogService* dialogs() const override { return dialogs_.get(); }
  const Dispatcher& dispatcher() const { return dispatcher_; }
  // Long replies waiting for the page to read them through the scheme.
  HeldReplies& held_replies() { return held_replies_; }
  void quit();

 private:
  void activate();
  // The setup hook: `prepare` on a worker, then `finish` back on the main
  // thread (finish_setup, from an idle callback).
  void start_setup();
  void finish_setup();
  // The window and what it shows, built once, in this order by build_window.
  void build_window();
  void build_web_context();                                   // context_
  GObjectPtr<WebKitUserContentManager> build_user_content();  // the bridge's scripts
  void build_web_view(WebKitUserContentManager* content);     // view_ and its signals
  void build_main_window();                                   // window_
  void build_contents();  // the menu bar and the view, in window_
  void on_automation_started(WebKitWebContext* context, WebKitAutomationSession* session);
  void on_load_changed(WebKitWebView* view, WebKitLoadEvent event);
  void follow_page_title();

  std::span<const Asset> assets_;
  GtkOptions options_;
  SetupHook hook_;
  Dispatcher dispatcher_;
  HeldReplies held_replies_;  // dropped whenever a document starts loading
  std::unique_ptr<DialogService> dialogs_;
  Printer printer_;
  bool display_ = false;             // GTK is up on a display
  bool started_ = false;             // the window was built (once per process)
  Status startup_ = {};              // what the start-up hook answered
  std::thread preparing_;            // runs the hook's `prepare`
  Status prepared_ = {};             // its answer, read once it has ended
  bool title_follows_page_ = false;  // the page's first load has finished
  GtkWidget* undo_item_ = nullptr;   // owned by the menu bar
  GtkWidget* redo_item_ = nullptr;
  GObjectPtr<GtkApplication> application_;
  GObjectPtr<WebKitWebContext> context_;
  // The window and its view from building to the window's destruction (GTK
  // keeps its own references while they are shown).
  GObjectPtr<GtkWindow> window_;
  GObjectPtr<WebKitWebView> view_;
  bool devtools_open_ = false;
};

// The pieces, one file each.
void register_scheme(WebKitWebContext* context, GtkPlatform& platform);         // scheme.cpp
void install_bridge(WebKitUserContentManager* manager, GtkPlatform& platform);  // bridge.cpp
void install_navigation_policy(WebKitWebView* view);                            // bridge.cpp
void install_context_menu_filter(WebKitWebView* view);                          // menu.cpp
// Leaves in a context menu only what acts on the page's content (editing,
// copying, spelling; the inspector in debug builds) and drops the browser's
// navigation, new-window and download entries, with the separators tidied.
void filter_context_menu(WebKitContextMenu* menu, bool debug_build);      // menu.cpp
GtkWidget* build_menu_bar(GtkPlatform& platform, GtkAccelGroup* accels);  // menu.cpp
// Sets a menu item's text to `label` taken literally (an underscore is no
// mnemonic), or to `plain`, a mnemonic label, when there is none.
void set_item_label(GtkWidget* item, const std::optional<std::string>& label,
                    const char* plain);                                     // menu.cpp
std::unique_ptr<DialogService> make_dialog_service(GtkPlatform& platform);  // dialogs.cpp
// The application's mark (the document's favicon), or null.
GObjectPtr<GdkPixbuf> app_icon(const GtkPlatform& platform, int size = 0);  // menu.cpp

inline constexpr const char* kAppOrigin = "vantrel://localhost/";
// Where the page reads a long reply: this path and the reply's token.
inline constexpr const char* kReplyPath = "/.bridge-reply/";

}  // namespace vantrel::host::gtk
