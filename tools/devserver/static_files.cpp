#include "tools/devserver/static_files.h"

#include <algorithm>
#include <array>
#include <system_error>
#include <utility>
#include <vector>

#include "store/file_store.h"

namespace vantrel::devserver {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kText = "text/plain; charset=utf-8";

StaticReply text_reply(int status, std::string body) {
  return StaticReply{status, std::string(kText), std::move(body)};
}

bool has_dot_dot_segment(std::string_view path) {
  for (std::size_t start = 0; start <= path.size();) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    if (path.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

// `inner` is `root` itself or lies below it (both canonical).
bool within(const fs::path& root, const fs::path& inner) {
  const auto [r, i] = std::mismatch(root.begin(), root.end(), inner.begin(), inner.end());
  return r == root.end();
}

enum class Found { kNo, kInside, kOutside };

// Whether `candidate` is a regular file, and whether it resolves inside `root`.
Found look_up(const fs::path& root, const fs::path& candidate, fs::path* resolved) {
  std::error_code ec;
  if (!fs::is_regular_file(candidate, ec)) return Found::kNo;
  *resolved = fs::canonical(candidate, ec);
  if (ec) return Found::kNo;
  return within(root, *resolved) ? Found::kInside : Found::kOutside;
}

}  // namespace

std::string_view mime_type(const fs::path& file) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kTypes = {{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".svg", "image/svg+xml"},
      {".jpg", "image/jpeg"},
      {".webp", "image/webp"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".txt", "text/plain; charset=utf-8"},
  }};
  const std::string extension = file.extension().string();
  for (const auto& [ext, type] : kTypes) {
    if (ext == extension) return type;
  }
  return "application/octet-stream";
}

StaticReply serve_static(const fs::path& ui_dir, std::string_view request_path) {
  if (has_dot_dot_segment(request_path) || request_path.find('\0') != std::string_view::npos) {
    return text_reply(403, "forbidden path\n");
  }
  std::error_code ec;
  const fs::path root = fs::canonical(ui_dir, ec);
  if (ec || !fs::is_directory(root, ec)) {
    return text_reply(404, "the UI is not built: no directory " + quote_path(ui_dir) + "\n");
  }

  std::string_view relative = request_path;
  while (relative.starts_with('/')) relative.remove_prefix(1);

  // The first candidate that exists decides; its own name gives the type.
  fs::path chosen;
  fs::path resolved;
  Found found = Found::kNo;
  std::vector<fs::path> candidates;
  if (!relative.empty()) {
    const fs::path exact = root / fs::path(std::string(relative));
    candidates = {exact, fs::path(exact.string() + ".html")};
  }
  candidates.push_back(root / "index.html");
  for (const fs::path& candidate : candidates) {
    found = look_up(root, candidate, &resolved);
    if (found == Found::kNo) continue;
    chosen = candidate;
    break;
  }
  if (found == Found::kOutside) return text_reply(403, "forbidden path\n");
  if (found == Found::kNo) return text_reply(404, "the UI has no index.html\n");

  auto bytes = read_file(resolved);
  if (!bytes)
    return text_reply(500, "could not read " + quote_path(resolved) + ": " + bytes.error() + "\n");
  return StaticReply{200, std::string(mime_type(chosen)), std::move(*bytes)};
}

}  // namespace vantrel::devserver
