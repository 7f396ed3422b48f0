#include "host/gtk/print.h"

#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>

#include "host/gtk/connect.h"

namespace vantrel::host::gtk {
namespace {

void set_margins(GtkPageSetup* setup) {
  gtk_page_setup_set_top_margin(setup, kPrintMarginMm, GTK_UNIT_MM);
  gtk_page_setup_set_bottom_margin(setup, kPrintMarginMm, GTK_UNIT_MM);
  gtk_page_setup_set_left_margin(setup, kPrintMarginMm, GTK_UNIT_MM);
  gtk_page_setup_set_right_margin(setup, kPrintMarginMm, GTK_UNIT_MM);
}

// While it lives, a print dialog's page setup gets the margins again when
// the user prints: choosing a paper in the dialog takes that paper's own
// (narrower) margins, and the operation prints on the dialog's page setup.
class MarginsOnPrint {
 public:
  MarginsOnPrint()
      : dialog_class_(g_type_class_ref(GTK_TYPE_PRINT_UNIX_DIALOG)),
        signal_(g_signal_lookup("response", GTK_TYPE_DIALOG)),
        hook_(g_signal_add_emission_hook(signal_, 0, &on_response, nullptr, nullptr)) {}
  ~MarginsOnPrint() { g_signal_remove_emission_hook(signal_, hook_); }
  MarginsOnPrint(const MarginsOnPrint&) = delete;
  MarginsOnPrint& operator=(const MarginsOnPrint&) = delete;

 private:
  static gboolean on_response(GSignalInvocationHint*, guint n_values, const GValue* values,
                              gpointer) {
    if (n_values < 2) return TRUE;
    gpointer dialog = g_value_get_object(&values[0]);
    if (GTK_IS_PRINT_UNIX_DIALOG(dialog) && g_value_get_int(&values[1]) == GTK_RESPONSE_OK) {
      if (GtkPageSetup* setup =
              gtk_print_unix_dialog_get_page_setup(GTK_PRINT_UNIX_DIALOG(dialog))) {
        set_margins(setup);
      }
    }
    return TRUE;  // stays for the next response
  }

  TypeClassPtr dialog_class_;
  guint signal_;
  gulong hook_;
};

}  // namespace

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
  set_margins(setup.get());
  webkit_print_operation_set_page_setup(operation, setup.get());
  if (settings_) webkit_print_operation_set_print_settings(operation, settings_.get());

  const WebKitPrintOperationResponse response = [&] {
    const MarginsOnPrint margins;
    return run_(operation);
  }();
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
