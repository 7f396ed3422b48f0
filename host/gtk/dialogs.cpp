// The native open and save dialogs (GtkFileChooserNative, which uses the
// desktop portal where there is one). Each dialog of the session starts in the
// folder of the last path chosen in either of them.
#include <gtk/gtk.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "host/gtk/connect.h"
#include "host/gtk/gobject_ptr.h"
#include "host/gtk/gtk_platform.h"

namespace vantrel::host::gtk {
namespace {

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const FileFilter& f : filters) {
    GObjectPtr<GtkFileFilter> filter = sink(gtk_file_filter_new());
    gtk_file_filter_set_name(filter.get(), f.name.c_str());
    for (const std::string& extension : f.extensions) {
      gtk_file_filter_add_pattern(filter.get(), ("*." + extension).c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter.get());  // the chooser keeps its own
  }
}

// What the user chose: the one path, every path of a multiple choice, or
// nothing when the dialog was cancelled.
DialogAnswer answer_of(GtkFileChooser* chooser, gint response, bool multiple) {
  if (response != GTK_RESPONSE_ACCEPT) return {};
  if (multiple) {
    std::vector<std::string> paths;
    GStringListPtr names(gtk_file_chooser_get_filenames(chooser));
    for (GSList* n = names.get(); n; n = n->next) paths.emplace_back(static_cast<char*>(n->data));
    return paths;
  }
  if (GCharPtr name{gtk_file_chooser_get_filename(chooser)}) return std::string(name.get());
  return {};
}

class GtkDialogService final : public DialogService {
 public:
  explicit GtkDialogService(GtkPlatform& platform) : platform_(platform) {}

  void open_file(const OpenDialogOptions& options, DialogDone done) override {
    GObjectPtr<GtkFileChooserNative> dialog(
        gtk_file_chooser_native_new(title_or_null(options.title), platform_.window(),
                                    GTK_FILE_CHOOSER_ACTION_OPEN, "_Open", "_Cancel"));
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog.get());
    gtk_file_chooser_set_select_multiple(chooser, options.multiple);
    if (last_folder_) gtk_file_chooser_set_current_folder(chooser, last_folder_->c_str());
    add_filters(chooser, options.filters);
    show(std::move(dialog), std::move(done), options.multiple);
  }

  void save_file(const SaveDialogOptions& options, DialogDone done) override {
    GObjectPtr<GtkFileChooserNative> dialog(
        gtk_file_chooser_native_new(title_or_null(options.title), platform_.window(),
                                    GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel"));
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog.get());
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    // A default path with a folder of its own wins over the session's last folder.
    const std::filesystem::path path(options.default_path.value_or(""));
    if (path.has_parent_path()) {
      gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
    } else if (last_folder_) {
      gtk_file_chooser_set_current_folder(chooser, last_folder_->c_str());
    }
    if (path.has_filename()) gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
    add_filters(chooser, options.filters);
    show(std::move(dialog), std::move(done), false);
  }

 private:
  static const char* title_or_null(const std::optional<std::string>& title) {
    return title ? title->c_str() : nullptr;
  }

  // GTK keeps no reference to a native dialog: its response handler holds
  // the dialog until the answer, and lets it go then. The service outlives
  // its dialogs (the platform owns both and ends the main loop first).
  void show(GObjectPtr<GtkFileChooserNative> dialog, DialogDone done, bool multiple) {
    GtkNativeDialog* native = GTK_NATIVE_DIALOG(dialog.get());
    gtk_native_dialog_set_modal(native, TRUE);
    connect(native, "response",
            [this, held = std::move(dialog), done = std::move(done), multiple](
                GtkNativeDialog* self, gint response) mutable {
              const GObjectPtr<GtkFileChooserNative> finished = std::move(held);
              if (!finished) return;  // answered already
              DialogAnswer answer = answer_of(GTK_FILE_CHOOSER(self), response, multiple);
              if (auto folder = folder_of(answer)) last_folder_ = std::move(folder);
              done(std::move(answer));
            });
    gtk_native_dialog_show(native);
  }

  GtkPlatform& platform_;
  std::optional<std::string> last_folder_;  // of the last path chosen this session
};

}  // namespace

std::unique_ptr<DialogService> make_dialog_service(GtkPlatform& platform) {
  return std::make_unique<GtkDialogService>(platform);
}

}  // namespace vantrel::host::gtk
