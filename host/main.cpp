// The program: the start-up sequence over the GTK backend and the embedded UI.
// It reads no command line and no environment of its own.
#include "host/app.h"
#include "host/assets.h"
#include "host/gtk/gtk_platform.h"

int main() {
  vantrel::host::gtk::GtkOptions options;
#ifdef VANTREL_AUTOMATION
  options.automation = true;  // the test executable, driven by WebDriver
#endif
  vantrel::host::gtk::GtkPlatform platform(vantrel::host::embedded_assets(), options);
  return vantrel::host::run_app(platform);
}
