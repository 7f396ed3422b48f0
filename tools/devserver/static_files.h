// The built UI served over HTTP with the application scheme's path rules: the
// exact file, else the path with ".html" added, else "index.html". Nothing
// outside the UI directory is ever served.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vantrel::devserver {

struct StaticReply {
  int status = 200;
  std::string content_type;
  std::string body;
};

// The reply for GET `request_path` (already percent-decoded) from `ui_dir`.
// A path with a ".." segment, or one that resolves outside `ui_dir`, is
// refused (403); a missing UI directory or index.html is 404.
StaticReply serve_static(const std::filesystem::path& ui_dir, std::string_view request_path);

}  // namespace vantrel::devserver
