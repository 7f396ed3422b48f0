// The harness's command line:
//   vantrel-devserver --data-dir DIR [--port N] [--ui DIR] [--test-dialogs]
#pragma once

#include <filesystem>
#include <span>
#include <string>

#include "store/result.h"

namespace vantrel::devserver {

struct Options {
  std::string data_dir;          // stands in for the per-application data directory
  int port = 0;                  // 0: an ephemeral port
  std::filesystem::path ui_dir;  // the built UI
  bool test_dialogs = false;     // dialogs answer from a queue that tests fill
};

inline constexpr std::string_view kUsage =
    "usage: vantrel-devserver --data-dir DIR [--port N] [--ui DIR] [--test-dialogs]";

// `args` without the program name. `default_ui_dir` is used without --ui.
Result<Options> parse_options(std::span<const char* const> args,
                              const std::filesystem::path& default_ui_dir);

}  // namespace vantrel::devserver
