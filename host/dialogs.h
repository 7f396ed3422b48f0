// The native file dialogs, as the interface reaches them through the bridge.
//
// A DialogService shows an open-file or save-file dialog and answers once,
// asynchronously, with the chosen path, a list of paths (open with `multiple`
// only) or nothing when the user cancelled. The GTK backend implements it with
// the system file chooser; the loopback harness with a queue of answers.
//
// On the bridge the two dialogs are calls named "dialog_open" and
// "dialog_save", outside the command table. Their argument objects are
//   dialog_open: {"title": s, "multiple": bool, "filters": [{"name": s, "extensions": [s]}]}
//   dialog_save: {"title": s, "defaultPath": s, "filters": [...]}
// (every key optional, unknown keys ignored) and the reply is a JSON string, an
// array of strings, or null.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "store/result.h"

namespace vantrel::host {

inline constexpr std::string_view kOpenDialogCall = "dialog_open";
inline constexpr std::string_view kSaveDialogCall = "dialog_save";

// A named group of file name extensions (without the dot) the dialog offers.
struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
  bool operator==(const FileFilter&) const = default;
};

struct OpenDialogOptions {
  std::optional<std::string> title;  // the window's title; the backend's own when absent
  bool multiple = false;
  std::vector<FileFilter> filters;
  bool operator==(const OpenDialogOptions&) const = default;
};

struct SaveDialogOptions {
  std::optional<std::string> title;
  std::optional<std::string> default_path;
  std::vector<FileFilter> filters;
  bool operator==(const SaveDialogOptions&) const = default;
};

// Cancelled (monostate), one path, or several paths.
using DialogAnswer = std::variant<std::monostate, std::string, std::vector<std::string>>;

// Receives the answer, or a message when the dialog could not be shown.
using DialogDone = std::function<void(Result<DialogAnswer>)>;

class DialogService {
 public:
  virtual ~DialogService() = default;
  // Each calls `done` exactly once: later, on the service's own thread, or
  // before returning when the answer is at hand.
  virtual void open_file(const OpenDialogOptions& options, DialogDone done) = 0;
  virtual void save_file(const SaveDialogOptions& options, DialogDone done) = 0;
};

// The argument objects of the two bridge calls (an empty text is `{}`).
Result<OpenDialogOptions> read_open_options(std::string_view json);
Result<SaveDialogOptions> read_save_options(std::string_view json);

// The folder of the answer's (first) path, where the next dialog of the
// session starts; nullopt when the answer is a cancel or has no folder part.
std::optional<std::string> folder_of(const DialogAnswer& answer);

// The reply: null, a JSON string, or an array of strings.
std::string write_answer(const DialogAnswer& answer);

// A JSON array of answers (each null, a string or an array of strings), in
// order; how a test tells the harness what the user will choose.
Result<std::vector<DialogAnswer>> read_answers(std::string_view json);

}  // namespace vantrel::host
