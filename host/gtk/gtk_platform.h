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
// refused.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <span>
#include <string>

#include "host/assets.h"
#include "host/dialogs.h"
#include "host/platform.h"

namespace vantrel::host::gtk {

struct GtkOptions {
  // Lets WebKitGTK's WebDriver drive the window (test executable only).
  bool automation = false;
};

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

  // For the backend's own files (scheme.cpp, bridge.cpp, menu.cpp).
  WebKitWebView* view() const { return view_; }
  GtkWindow* window() const { return window_; }
  std::span<const Asset> assets() const { return assets_; }
  DialogService* dialogs() const override { return dialogs_.get(); }
  const Dispatcher& dispatcher() const { return dispatcher_; }
  void quit();

 private:
  void build_window();

  std::span<const Asset> assets_;
  GtkOptions options_;
  SetupHook hook_;
  Dispatcher dispatcher_;
  std::unique_ptr<DialogService> dialogs_;
  WebKitWebContext* context_ = nullptr;  // owned
  GtkWindow* window_ = nullptr;          // owned by GTK once shown
  WebKitWebView* view_ = nullptr;        // owned by the window
  bool devtools_open_ = false;
};

// The pieces, one file each.
void register_scheme(WebKitWebContext* context, GtkPlatform& platform);         // scheme.cpp
void install_bridge(WebKitUserContentManager* manager, GtkPlatform& platform);  // bridge.cpp
void install_navigation_policy(WebKitWebView* view);                            // bridge.cpp
GtkWidget* build_menu_bar(GtkPlatform& platform, GtkAccelGroup* accels);        // menu.cpp
std::unique_ptr<DialogService> make_dialog_service(GtkPlatform& platform);      // dialogs.cpp

inline constexpr const char* kAppOrigin = "vantrel://localhost/";

}  // namespace vantrel::host::gtk
