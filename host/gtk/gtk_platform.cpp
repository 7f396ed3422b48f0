#include "host/gtk/gtk_platform.h"

#include <gtk/gtk.h>
#include <unistd.h>

#include <system_error>

#include "host/config.h"
#include "host/gtk/connect.h"
#include "host/gtk/gobject_ptr.h"

namespace vantrel::host::gtk {
namespace {

std::string identifier_dir(const gchar* base) {
  return (std::filesystem::path(base) / std::string(config::kIdentifier)).string();
}

constexpr const char* kFatalTitle = "Vantrel could not start";

}  // namespace

bool has_render_node(const std::filesystem::path& dri) {
  std::error_code error;
  for (std::filesystem::directory_iterator it(dri, error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with("renderD") && ::access(it->path().c_str(), R_OK | W_OK) == 0) return true;
  }
  return false;
}

void prefer_cpu_drawing_without_gpu(const std::filesystem::path& dri) {
  if (g_getenv(kCpuDrawingVariable) != nullptr || has_render_node(dri)) return;
  g_setenv(kCpuDrawingVariable, "1", FALSE);
}

GtkPlatform::GtkPlatform(std::span<const Asset> assets, GtkOptions options)
    : assets_(assets), options_(options), printer_([this](WebKitPrintOperation* operation) {
        return webkit_print_operation_run_dialog(operation, window());
      }) {}

GtkPlatform::~GtkPlatform() {
  if (window_) gtk_widget_destroy(GTK_WIDGET(window_.get()));
}

Result<std::filesystem::path> GtkPlatform::app_data_dir() const {
  const gchar* base = g_get_user_data_dir();
  if (base == nullptr || *base == '\0') return fail("the user data directory is unknown");
  return std::filesystem::path(identifier_dir(base));
}

void GtkPlatform::register_dialog_service() { dialogs_ = make_dialog_service(*this); }
void GtkPlatform::register_setup_hook(SetupHook hook) { hook_ = std::move(hook); }
void GtkPlatform::register_dispatcher(Dispatcher dispatcher) {
  dispatcher_ = std::move(dispatcher);
}

void GtkPlatform::build_window() {
  build_web_context();
  GObjectPtr<WebKitUserContentManager> content = build_user_content();
  build_web_view(content.get());
  build_main_window();
  build_contents();
}

void GtkPlatform::build_web_context() {
  // Web storage (the language choice lives in local storage) and caches are
  // kept under the app's own directories.
  const std::string data = identifier_dir(g_get_user_data_dir()) + "/webview";
  const std::string cache = identifier_dir(g_get_user_cache_dir());
  GObjectPtr<WebKitWebsiteDataManager> manager(webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
  context_.reset(webkit_web_context_new_with_website_data_manager(manager.get()));
  register_scheme(context_.get(), *this);
  if (options_.automation) {
    webkit_web_context_set_automation_allowed(context_.get(), TRUE);
    connect(context_.get(), "automation-started", *this, &GtkPlatform::on_automation_started);
  }
}

void GtkPlatform::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session) {
  ApplicationInfoPtr info(webkit_application_info_new());
  webkit_application_info_set_name(info.get(), "vantrel");
  webkit_application_info_set_version(info.get(), VANTREL_VERSION_MAJOR, VANTREL_VERSION_MINOR,
                                      VANTREL_VERSION_PATCH);
  webkit_automation_session_set_application_info(session, info.get());
  connect(session, "create-web-view",
          [this](WebKitAutomationSession*) -> WebKitWebView* { return view(); });
}

GObjectPtr<WebKitUserContentManager> GtkPlatform::build_user_content() {
  GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  install_bridge(content.get(), *this);
  return content;
}

void GtkPlatform::build_web_view(WebKitUserContentManager* content) {
  view_ = sink(WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(), "user-content-manager",
                   content, "is-controlled-by-automation", options_.automation, nullptr)));
  WebKitWebView* view = view_.get();
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  // The inspector stays reachable through toggle_devtools in every build; its
  // keyboard shortcut and context-menu entry are for debug builds only.
  webkit_settings_set_enable_developer_extras(settings, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  install_navigation_policy(view);
  install_context_menu_filter(view);
  printer_.serve(view);
  connect(webkit_web_view_get_inspector(view), "closed",
          [this](WebKitWebInspector*) { devtools_open_ = false; });
  connect(view, "close", [this](WebKitWebView*) { quit(); });
  // The window title follows the page's once its document has loaded (the
  // markup's own title element is not the page's say).
  connect(view, "load-changed", *this, &GtkPlatform::on_load_changed);
  connect(view, "notify::title", [this](WebKitWebView*, GParamSpec*) {
    if (title_follows_page_) follow_page_title();
  });
}

void GtkPlatform::on_load_changed(WebKitWebView*, WebKitLoadEvent event) {
  // Replies held for a document that is going away are never read.
  if (event == WEBKIT_LOAD_STARTED) held_replies_.clear();
  if (event != WEBKIT_LOAD_FINISHED || title_follows_page_) return;
  title_follows_page_ = true;
  follow_page_title();
}

void GtkPlatform::build_main_window() {
  window_ = sink(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL)));
  GtkWindow* window = window_.get();
  gtk_window_set_default_size(window, config::kMainWindowWidth, config::kMainWindowHeight);
  GdkGeometry geometry{};
  geometry.min_width = kMinWindowWidth;
  geometry.min_height = kMinWindowHeight;
  gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(window, TRUE);
  // The icon that the installed .desktop entry names, and the same mark from
  // the embedded document for a program that is not installed.
  gtk_window_set_icon_name(window, std::string(config::kIdentifier).c_str());
  if (GObjectPtr<GdkPixbuf> icon = app_icon(*this); icon) gtk_window_set_icon(window, icon.get());
  gtk_widget_set_name(GTK_WIDGET(window), std::string(config::kMainWindowLabel).c_str());
  connect(window, "destroy", [this](GtkWindow*) {
    window_.reset();
    view_.reset();
  });
}

void GtkPlatform::build_contents() {
  GObjectPtr<GtkAccelGroup> accels(gtk_accel_group_new());
  gtk_window_add_accel_group(window_.get(), accels.get());
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);  // the window takes it
  gtk_box_pack_start(GTK_BOX(box), build_menu_bar(*this, accels.get()), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(view_.get()), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window_.get()), box);
}

void GtkPlatform::follow_page_title() {
  if (!window_ || !view_) return;
  const gchar* title = webkit_web_view_get_title(view_.get());
  const std::string product(config::kProductName);
  gtk_window_set_title(window_.get(), title != nullptr && *title != '\0' ? title : product.c_str());
}

Status GtkPlatform::run() {
  g_set_prgname("vantrel");
  // Read by the web engine once, when it starts; its processes inherit it.
  prefer_cpu_drawing_without_gpu();
  if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open a display");
  display_ = true;
  // One instance per session: a second launch hands its activation to the
  // first, which presents its window, and ends. Without a session bus each
  // process runs on its own, and the data directory's lock keeps a second
  // one from serving the same plan. The test executable never looks for
  // another instance.
  const GApplicationFlags flags =
      options_.automation ? G_APPLICATION_NON_UNIQUE : G_APPLICATION_DEFAULT_FLAGS;
  application_.reset(gtk_application_new(std::string(config::kIdentifier).c_str(), flags));
  connect(application_.get(), "activate", [this](GApplication*) { activate(); });
  const int status = g_application_run(G_APPLICATION(application_.get()), 0, nullptr);
  // Closed while the plan was still opening: wait for the worker, and drop
  // its call back to the main thread, which has nothing left to serve.
  if (preparing_.joinable()) preparing_.join();
  g_idle_remove_by_data(this);
  if (!startup_) return startup_;
  if (status != 0) return fail("the application ended with status " + std::to_string(status));
  return {};
}

void GtkPlatform::activate() {
  if (window_) {  // a second launch
    gtk_window_present(window_.get());
    return;
  }
  if (started_) return;
  started_ = true;
  build_window();
  gtk_application_add_window(application_.get(), window_.get());
  webkit_web_view_load_uri(view_.get(), (std::string(kAppOrigin) + "index.html").c_str());
  gtk_widget_show_all(GTK_WIDGET(window_.get()));
  gtk_window_present(window_.get());

  start_setup();
}

// The plan opens on a worker while the main thread serves the page its
// documents; the page's calls wait for the hook to finish (see run_app).
void GtkPlatform::start_setup() {
  preparing_ = std::thread([this] {
    prepared_ = hook_.prepare ? hook_.prepare() : Status{};
    g_idle_add(
        [](gpointer self) -> gboolean {
          static_cast<GtkPlatform*>(self)->finish_setup();
          return G_SOURCE_REMOVE;
        },
        this);
  });
}

// A failure closes the window, which ends the application.
void GtkPlatform::finish_setup() {
  preparing_.join();
  if (!window_) return;  // closed while the plan was opening
  Status ready = std::move(prepared_);
  if (ready && hook_.finish) ready = hook_.finish();
  if (!ready) {
    startup_ = std::move(ready);
    gtk_widget_destroy(GTK_WIDGET(window_.get()));
  }
}

// Commands run to completion on the main thread, their saves included, so
// quitting between two of them never cuts a save short.
void GtkPlatform::quit() {
  if (window_) gtk_widget_destroy(GTK_WIDGET(window_.get()));
}

bool GtkPlatform::has_main_window() const { return window_ != nullptr && view_ != nullptr; }

Status GtkPlatform::set_main_window_title(std::string_view title) {
  if (!window_) return fail("there is no window main");
  gtk_window_set_title(window_.get(), std::string(title).c_str());
  return {};
}

void GtkPlatform::toggle_devtools() {
  if (!view_) return;
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(view_.get());
  if (devtools_open_) {
    webkit_web_inspector_close(inspector);
    devtools_open_ = false;
  } else {
    webkit_web_inspector_show(inspector);
    devtools_open_ = true;
  }
}

void GtkPlatform::show_fatal_error(std::string_view text) {
  if (!display_) return;
  GObjectPtr<GtkWidget> owned = sink(gtk_message_dialog_new(
      nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "%s", kFatalTitle));
  GtkWidget* dialog = owned.get();
  const std::string message(text);
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), kFatalTitle);
  if (GObjectPtr<GdkPixbuf> icon = app_icon(*this); icon) {
    gtk_window_set_icon(GTK_WINDOW(dialog), icon.get());
  }
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  while (gtk_events_pending()) gtk_main_iteration();
}

}  // namespace vantrel::host::gtk
