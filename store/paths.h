// Paths as they arrive from the interface: in command arguments and in the
// answers of the file dialogs.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "store/file_store.h"
#include "store/result.h"

namespace vantrel {

// A path handed to the system ends at its first NUL, so one that holds a NUL
// would name another file than it says: such a path is refused.
inline Status check_path_text(std::string_view path) {
  if (path.find('\0') == std::string_view::npos) return {};
  return fail("invalid path " + quote_path(std::filesystem::path(std::string(path))) +
              ": a path cannot hold a NUL character");
}

}  // namespace vantrel
