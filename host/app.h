// The application's start-up sequence over any Platform.
#pragma once

#include "host/platform.h"

namespace vantrel::host {

// Registers the dialog service, the start-up hook and the dispatcher, then
// runs the platform. The hook opens the plan (storage path, store, shared
// state) and titles the window "Vantrel". Returns the process's exit status:
// 0 when the application ended normally; after a failed start-up the fatal
// text "Failed to setup app: error encountered during setup hook: <message>"
// has been written to standard error and the status is 1; any other failure
// of the platform prints "error while running application: <message>". Either
// text is then also shown by the platform (an error dialog where there is a
// display).
int run_app(Platform& platform);

}  // namespace vantrel::host
