// The native open and save dialogs (GtkFileChooserNative, which uses the
// desktop portal where there is one).
#include <gtk/gtk.h>

#include <filesystem>
#include <memory>

#include "host/gtk/gtk_platform.h"

namespace vantrel::host::gtk {
namespace {

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const FileFilter& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const std::string& extension : f.extensions) {
      gtk_file_filter_add_pattern(filter, ("*." + extension).c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  }
}

struct Pending {
  DialogDone done;
  bool multiple = false;
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  GObjectPtr<GtkNativeDialog> owned(dialog);
  DialogAnswer answer;
  if (response == GTK_RESPONSE_ACCEPT) {
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    if (pending->multiple) {
      std::vector<std::string> paths;
      GStringListPtr names(gtk_file_chooser_get_filenames(chooser));
      for (GSList* n = names.get(); n; n = n->next) {
        paths.emplace_back(static_cast<char*>(n->data));
      }
      answer = std::move(paths);
    } else if (GCharPtr name{gtk_file_chooser_get_filename(chooser)}) {
      answer = std::string(name.get());
    }
  }
  pending->done(std::move(answer));
}

class GtkDialogService final : public DialogService {
 public:
  explicit GtkDialogService(GtkPlatform& platform) : platform_(platform) {}

  void open_file(const OpenDialogOptions& options, DialogDone done) override {
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        nullptr, platform_.window(), GTK_FILE_CHOOSER_ACTION_OPEN, "_Open", "_Cancel");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, options.multiple);
    add_filters(chooser, options.filters);
    show(dialog, std::move(done), options.multiple);
  }

  void save_file(const SaveDialogOptions& options, DialogDone done) override {
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        nullptr, platform_.window(), GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (options.default_path) {
      const std::filesystem::path path(*options.default_path);
      if (path.has_parent_path()) {
        gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
      }
      gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
    }
    add_filters(chooser, options.filters);
    show(dialog, std::move(done), false);
  }

 private:
  static void show(GtkFileChooserNative* dialog, DialogDone done, bool multiple) {
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    auto* pending = new Pending{std::move(done), multiple};
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  }

  GtkPlatform& platform_;
};

}  // namespace

std::unique_ptr<DialogService> make_dialog_service(GtkPlatform& platform) {
  return std::make_unique<GtkDialogService>(platform);
}

}  // namespace vantrel::host::gtk
