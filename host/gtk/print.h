// The document's print requests (window.print()). Each request prints the
// whole document through the print dialog on pages with margins of
// kPrintMarginMm on every side: WebKitGTK's print operation does not take
// the page margins of the style sheet, and the paper's default margins are
// narrower. What the user last chose in the dialog (printer, options, paper
// and orientation) is kept for the rest of the session, so the next request
// starts from it. The margins are set again on every request, and again when
// the user prints from the dialog (a paper chosen there brings its own).
//
// A Printer belongs to the main thread and outlives the views it serves.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>

#include "host/gtk/gobject_ptr.h"

namespace vantrel::host::gtk {

inline constexpr double kPrintMarginMm = 16;

class Printer {
 public:
  // Runs one operation as the user wants it and answers whether it printed
  // (webkit_print_operation_run_dialog in the program; a test prints to a
  // file without asking).
  using Run = std::function<WebKitPrintOperationResponse(WebKitPrintOperation*)>;

  explicit Printer(Run run) : run_(std::move(run)) {}
  Printer(const Printer&) = delete;
  Printer& operator=(const Printer&) = delete;

  // Answers the view's print requests from now on.
  void serve(WebKitWebView* view);

  // Prepares `operation` (the margins, the last choices) and runs it.
  WebKitPrintOperationResponse print(WebKitPrintOperation* operation);

 private:
  Run run_;
  GObjectPtr<GtkPrintSettings> settings_;  // the last printed choices, or none yet
  GObjectPtr<GtkPageSetup> page_setup_;
};

}  // namespace vantrel::host::gtk
