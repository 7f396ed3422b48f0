// The menu bar that stands in for a desktop's default application menu:
// Vantrel (About, Quit), Edit (acting on the web view), View (full screen)
// and Window (Minimize, Close Window); and the web view's context menu, kept
// to what acts on the page's content.
#include <gtk/gtk.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "commands/dispatch.h"
#include "host/config.h"
#include "host/gtk/connect.h"
#include "host/gtk/gobject_ptr.h"
#include "host/gtk/gtk_platform.h"

namespace vantrel::host::gtk {
namespace {

using Action = void (*)(GtkPlatform&);

GtkWidget* add_item(GtkWidget* menu, const char* label, GtkPlatform& platform, Action action,
                    GtkAccelGroup* accels = nullptr, guint key = 0,
                    GdkModifierType mods = GdkModifierType(0)) {
  GtkWidget* item = gtk_menu_item_new_with_mnemonic(label);  // the menu takes it
  connect(item, "activate", [&platform, action](GtkMenuItem*) { action(platform); });
  if (accels && key) {
    gtk_widget_add_accelerator(item, "activate", accels, key, mods, GTK_ACCEL_VISIBLE);
  }
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  return item;
}

GtkWidget* add_menu(GtkWidget* bar, const char* label) {
  GtkWidget* top = gtk_menu_item_new_with_mnemonic(label);
  GtkWidget* menu = gtk_menu_new();
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
  gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
  return menu;
}

void separator(GtkWidget* menu) {
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
}

template <const char* Command>
void edit(GtkPlatform& platform) {
  if (platform.view()) webkit_web_view_execute_editing_command(platform.view(), Command);
}

// The page's answer to an Edit-menu event: dispatchEvent gives false when the
// page took the action on the plan (its listener prevented the default).
// Otherwise, or when the page could not be asked, the focused text gets the
// editing command.
template <const char* Command>
void after_page_asked(GObject* source, GAsyncResult* result, gpointer) {
  auto* view = WEBKIT_WEB_VIEW(source);
  GError* raw_error = nullptr;
  GObjectPtr<JSCValue> value(webkit_web_view_evaluate_javascript_finish(view, result, &raw_error));
  GErrorPtr error(raw_error);
  const bool taken =
      value && jsc_value_is_boolean(value.get()) && !jsc_value_to_boolean(value.get());
  if (!taken) webkit_web_view_execute_editing_command(view, Command);
}

// Undo and Redo act on the plan unless the focus is in a text field; the page
// knows which, so it is asked first.
template <const char* Command, const char* Detail>
void plan_or_text(GtkPlatform& platform) {
  WebKitWebView* view = platform.view();
  if (!view) return;
  const std::string script =
      std::string(R"(window.dispatchEvent(new CustomEvent("vantrel:edit", {detail: ")") + Detail +
      R"(", cancelable: true})))";
  webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                      after_page_asked<Command>, nullptr);
}

constexpr char kUndo[] = WEBKIT_EDITING_COMMAND_UNDO;
constexpr char kRedo[] = WEBKIT_EDITING_COMMAND_REDO;
constexpr char kCut[] = WEBKIT_EDITING_COMMAND_CUT;
constexpr char kCopy[] = WEBKIT_EDITING_COMMAND_COPY;
constexpr char kPaste[] = WEBKIT_EDITING_COMMAND_PASTE;
constexpr char kSelectAll[] = WEBKIT_EDITING_COMMAND_SELECT_ALL;
constexpr char kUndoDetail[] = "undo";
constexpr char kRedoDetail[] = "redo";
constexpr char kUndoPlain[] = "_Undo";
constexpr char kRedoPlain[] = "_Redo";

void about(GtkPlatform& platform) {
  const std::string version(config::kVersion);
  const std::string name(config::kProductName);
  const std::string comments(config::kSummary);
  const std::string licence(config::kLicenceText);
  // The installed icon where the theme has it (sharp at every size), else
  // the document's own mark.
  const std::string icon_name(config::kIdentifier);
  GObjectPtr<GdkPixbuf> logo(gtk_icon_theme_load_icon(
      gtk_icon_theme_get_default(), icon_name.c_str(), 128, GtkIconLookupFlags(0), nullptr));
  if (!logo) logo = app_icon(platform, 128);
  gtk_show_about_dialog(platform.window(), "program-name", name.c_str(), "version", version.c_str(),
                        "comments", comments.c_str(), "logo", logo.get(), "license-type",
                        GTK_LICENSE_CUSTOM, "license", licence.c_str(), "wrap-license", TRUE,
                        "title", ("About " + name).c_str(), nullptr);
}

// What a context menu may offer: acting on the page's content, never leading
// the view elsewhere (back, forward, reload, new windows, downloads).
bool keeps(WebKitContextMenuAction action, bool debug_build) {
  static constexpr std::array kContent = {
      WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD,
      WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD,
      WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD,
      WEBKIT_CONTEXT_MENU_ACTION_COPY,
      WEBKIT_CONTEXT_MENU_ACTION_CUT,
      WEBKIT_CONTEXT_MENU_ACTION_PASTE,
      WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT,
      WEBKIT_CONTEXT_MENU_ACTION_DELETE,
      WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL,
      WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS,
      WEBKIT_CONTEXT_MENU_ACTION_UNICODE,
      WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI,
      WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS,
      WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND,
      WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING,
      WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING,
      WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR,
      WEBKIT_CONTEXT_MENU_ACTION_FONT_MENU,
      WEBKIT_CONTEXT_MENU_ACTION_BOLD,
      WEBKIT_CONTEXT_MENU_ACTION_ITALIC,
      WEBKIT_CONTEXT_MENU_ACTION_UNDERLINE,
      WEBKIT_CONTEXT_MENU_ACTION_OUTLINE,
  };
  if (action == WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT) return debug_build;
  return std::find(kContent.begin(), kContent.end(), action) != kContent.end();
}

void toggle_full_screen(GtkPlatform& platform) {
  GtkWindow* window = platform.window();
  if (!window) return;
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  const bool full = gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN);
  if (full) {
    gtk_window_unfullscreen(window);
  } else {
    gtk_window_fullscreen(window);
  }
}

}  // namespace

GtkWidget* build_menu_bar(GtkPlatform& platform, GtkAccelGroup* accels) {
  const auto ctrl = GDK_CONTROL_MASK;
  const auto ctrl_shift = GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK);
  GtkWidget* bar = gtk_menu_bar_new();

  GtkWidget* app = add_menu(bar, "_Vantrel");
  add_item(app, "_About Vantrel", platform, about);
  separator(app);
  add_item(
      app, "_Quit", platform, [](GtkPlatform& p) { p.quit(); }, accels, GDK_KEY_q, ctrl);

  GtkWidget* editing = add_menu(bar, "_Edit");
  // Always sensitive: with nothing to undo in the plan, a text field may
  // still have something; only the labels follow the plan's history.
  GtkWidget* undo = add_item(editing, kUndoPlain, platform, plan_or_text<kUndo, kUndoDetail>,
                             accels, GDK_KEY_z, ctrl);
  GtkWidget* redo = add_item(editing, kRedoPlain, platform, plan_or_text<kRedo, kRedoDetail>,
                             accels, GDK_KEY_z, ctrl_shift);
  platform.set_edit_items(undo, redo);
  separator(editing);
  add_item(editing, "Cu_t", platform, edit<kCut>, accels, GDK_KEY_x, ctrl);
  add_item(editing, "_Copy", platform, edit<kCopy>, accels, GDK_KEY_c, ctrl);
  add_item(editing, "_Paste", platform, edit<kPaste>, accels, GDK_KEY_v, ctrl);
  add_item(editing, "Select _All", platform, edit<kSelectAll>, accels, GDK_KEY_a, ctrl);

  GtkWidget* view = add_menu(bar, "_View");
  add_item(view, "Toggle _Full Screen", platform, toggle_full_screen, accels, GDK_KEY_F11);

  GtkWidget* window = add_menu(bar, "_Window");
  add_item(window, "_Minimize", platform, [](GtkPlatform& p) {
    if (p.window()) gtk_window_iconify(p.window());
  });
  add_item(
      window, "_Close Window", platform, [](GtkPlatform& p) { p.quit(); }, accels, GDK_KEY_w, ctrl);

  // Developer tools from the keyboard, as in other web-view hosts, in debug
  // builds; a release build reaches them only through toggle_devtools.
  if constexpr (commands::kDebugBuild) {
    gtk_accel_group_connect(
        accels, GDK_KEY_I, ctrl_shift, GTK_ACCEL_VISIBLE,
        closure([&platform](GtkAccelGroup*, GObject*, guint, GdkModifierType) -> gboolean {
          platform.toggle_devtools();
          return TRUE;
        }));
  }
  return bar;
}

void filter_context_menu(WebKitContextMenu* menu, bool debug_build) {
  // Drop what is not kept, then the separators that no longer separate.
  for (guint i = webkit_context_menu_get_n_items(menu); i-- > 0;) {
    WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, i);
    if (webkit_context_menu_item_is_separator(item)) continue;
    if (!keeps(webkit_context_menu_item_get_stock_action(item), debug_build)) {
      webkit_context_menu_remove(menu, item);
    }
  }
  bool after_entry = false;  // no separator at the top, none after another
  for (guint i = 0; i < webkit_context_menu_get_n_items(menu);) {
    WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, i);
    const bool separator = webkit_context_menu_item_is_separator(item);
    if (separator && !after_entry) {
      webkit_context_menu_remove(menu, item);
      continue;
    }
    after_entry = !separator;
    ++i;
  }
  const guint n = webkit_context_menu_get_n_items(menu);
  if (n > 0) {  // and none at the bottom
    WebKitContextMenuItem* last = webkit_context_menu_get_item_at_position(menu, n - 1);
    if (webkit_context_menu_item_is_separator(last)) webkit_context_menu_remove(menu, last);
  }
}

void install_context_menu_filter(WebKitWebView* view) {
  connect(view, "context-menu",
          [](WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*) -> gboolean {
            filter_context_menu(menu, commands::kDebugBuild);
            return webkit_context_menu_get_n_items(menu) == 0;  // nothing left: no menu
          });
}

void set_item_label(GtkWidget* item, const std::optional<std::string>& label, const char* plain) {
  if (!label) {
    gtk_menu_item_set_label(GTK_MENU_ITEM(item), plain);
    return;
  }
  std::string literal;  // a title's underscores are text, not mnemonics
  for (char c : *label) {
    if (c == '_') literal += '_';
    literal += c;
  }
  gtk_menu_item_set_label(GTK_MENU_ITEM(item), literal.c_str());
}

void GtkPlatform::set_edit_menu_labels(const std::optional<std::string>& undo_label,
                                       const std::optional<std::string>& redo_label) {
  if (undo_item_) set_item_label(undo_item_, undo_label, kUndoPlain);
  if (redo_item_) set_item_label(redo_item_, redo_label, kRedoPlain);
}

GObjectPtr<GdkPixbuf> app_icon(const GtkPlatform& platform, int size) {
  auto icon = load_document(platform.assets(), "/favicon.png");
  if (!icon || icon->path != "/favicon.png") return nullptr;
  GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
  const auto* bytes = reinterpret_cast<const guchar*>(icon->bytes.data());
  if (size > 0) gdk_pixbuf_loader_set_size(loader.get(), size, size);
  if (!gdk_pixbuf_loader_write(loader.get(), bytes, icon->bytes.size(), nullptr) ||
      !gdk_pixbuf_loader_close(loader.get(), nullptr)) {
    return nullptr;
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (pixbuf == nullptr) return nullptr;
  return retain(pixbuf);
}

}  // namespace vantrel::host::gtk
