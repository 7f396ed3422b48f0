/*
 * Looks up a requested path in a table of brotli-compressed files and returns the decoded bytes
 * with their MIME type. The path is resolved against the table first, and the resolved path is the
 * one reported back.
 */
#include "host/assets.h"

#include <brotli/decode.h>

#include <algorithm>

#include "host/documents.h"

namespace vantrel::host {
namespace {

const Asset* find(std::span<const Asset> assets, std::string_view path) {
  // The binary search needs the table sorted by path. It stops at the first entry not less than
  // the path, so with "/a" and "/c" a search for "/b" lands on "/c", and the equality test turns
  // that into null.
  const auto it = std::lower_bound(assets.begin(), assets.end(), path,
                                   [](const Asset& a, std::string_view p) { return a.path < p; });
  return it != assets.end() && it->path == path ? &*it : nullptr;
}

}  // namespace

Result<std::string> decompress(const Asset& asset) {
  std::string out(asset.original_size, '\0');
  // Holds the buffer's capacity going in and the number of bytes written coming out, so a stream
  // shorter than the recorded size is refused too.
  std::size_t decoded = out.size();
  const auto rc = BrotliDecoderDecompress(asset.size, asset.data, &decoded,
                                          reinterpret_cast<std::uint8_t*>(out.data()));
  if (rc != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset.original_size) {
    return fail("embedded document " + std::string(asset.path) + " does not decode");
  }
  return out;
}

Result<Document> load_document(std::span<const Asset> assets, std::string_view path) {
  const std::string resolved =
      resolve_document_path(path, [&](const std::string& p) { return find(assets, p) != nullptr; });
  const Asset* asset = find(assets, resolved);
  if (asset == nullptr) return fail("the embedded document has no " + resolved);
  auto bytes = decompress(*asset);
  if (!bytes) return fail(std::move(bytes).error());
  return Document{resolved, mime_type(resolved), std::move(*bytes)};
}

}  // namespace vantrel::host
