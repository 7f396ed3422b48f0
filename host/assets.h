// The web document embedded in the executable: every file of the interface
// build, brotli-compressed by tools/embed at build time, keyed by absolute
// path ("/index.html", "/assets/index-1a2b3c.js", "/help/en/images/...").
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "store/result.h"

namespace vantrel::host {

struct Asset {
  std::string_view path;
  const unsigned char* data;  // brotli stream
  std::size_t size;
  std::size_t original_size;
};

// The table generated at build time (sorted by path).
std::span<const Asset> embedded_assets();

// One answered request: the resolved path, its type and its bytes.
struct Document {
  std::string path;
  std::string_view mime_type;
  std::string bytes;
};

// Answers `path` from `assets` with the scheme's path rules; an error only
// when the table holds no "/index.html" or a stream does not decode.
Result<Document> load_document(std::span<const Asset> assets, std::string_view path);

// Decodes one brotli stream of a known size.
Result<std::string> decompress(const Asset& asset);

}  // namespace vantrel::host
