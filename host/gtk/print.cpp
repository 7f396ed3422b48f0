#include "host/gtk/print.h"

#include <gtk/gtk.h>

#include "host/gtk/connect.h"

namespace vantrel::host::gtk {

void Printer::serve(WebKitWebView* view) {
  // The request's own operation is run (rather than a new one), so the
  // page's print call returns only once the pages are drawn, as before.
  connect(view, "print", [this](WebKitWebView*, WebKitPrintOperation* operation) -> gboolean {
    print(operation);
    return TRUE;  // handled: no second dialog
  });
}

WebKitPrintOperationResponse Printer::print(WebKitPrintOperation* operation) {
  GObjectPtr<GtkPageSetup> setup(page_setup_ ? gtk_page_setup_copy(page_setup_.get())
                                             : gtk_page_setup_new());
  gtk_page_setup_set_top_margin(setup.get(), kPrintMarginMm, GTK_UNIT_MM);
  gtk_page_setup_set_bottom_margin(setup.get(), kPrintMarginMm, GTK_UNIT_MM);
  gtk_page_setup_set_left_margin(setup.get(), kPrintMarginMm, GTK_UNIT_MM);
  gtk_page_setup_set_right_margin(setup.get(), kPrintMarginMm, GTK_UNIT_MM);
  webkit_print_operation_set_page_setup(operation, setup.get());
  if (settings_) webkit_print_operation_set_print_settings(operation, settings_.get());

  const WebKitPrintOperationResponse response = run_(operation);
  if (response == WEBKIT_PRINT_OPERATION_RESPONSE_PRINT) {
    if (GtkPrintSettings* chosen = webkit_print_operation_get_print_settings(operation)) {
      settings_.reset(gtk_print_settings_copy(chosen));
    }
    if (GtkPageSetup* chosen = webkit_print_operation_get_page_setup(operation)) {
      page_setup_.reset(gtk_page_setup_copy(chosen));
    }
  }
  return response;
}

}  // namespace vantrel::host::gtk
