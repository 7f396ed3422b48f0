// The start-up sequence shared by the application and the loopback harness:
// find the plan file, open the store over it, and create the shared state.
//
// Platform-neutral: the platform supplies the data directory through a
// PathService and adds its own steps (the window title) after these.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "store/file_store.h"
#include "store/result.h"
#include "store/store.h"

namespace vantrel::host {

// What a failed start-up prints before the process ends: this prefix and the
// hook's message.
inline constexpr std::string_view kSetupFailurePrefix =
    "Failed to setup app: error encountered during setup hook: ";

// The full fatal text for a start-up hook that failed with `message`.
std::string setup_failure_text(std::string_view message);

// Resolves the plan file's path (creating the data directory when missing),
// opens the store over a JsonFileStore for it (a missing file is an empty
// plan) and returns the shared state holding it. On failure the hook's
// message ("no app data directory: ...", "could not create ...", or the plan
// file's read or corrupt message); nothing is written in either case.
Result<std::unique_ptr<AppState>> open_app_state(const PathService& paths);

}  // namespace vantrel::host
