// Checks shared by the fuzz targets. A failed check prints what went wrong
// and aborts, which libFuzzer records as a crash together with the input.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "store/json_reader.h"
#include "store/json_writer.h"
#include "store/model.h"

namespace vantrel::fuzz {

[[noreturn]] inline void die(std::string_view what, std::string_view detail = {}) {
  constexpr std::size_t kShown = 2000;
  std::fprintf(stderr, "\n*** fuzz check failed: %.*s\n", static_cast<int>(what.size()),
               what.data());
  if (!detail.empty()) {
    const std::size_t n = detail.size() < kShown ? detail.size() : kShown;
    std::fprintf(stderr, "%.*s%s\n", static_cast<int>(n), detail.data(),
                 detail.size() > kShown ? " [...]" : "");
  }
  std::abort();
}

// A reader's message ends with " at line L column C", where L is a line of
// `text` and C at most one past the end of that line.
inline void check_reader_message(const std::string& message, std::string_view text) {
  const std::size_t at = message.rfind(" at line ");
  if (message.empty() || at == std::string::npos || at == 0) {
    die("reader message without a position", message);
  }
  unsigned long line = 0;
  unsigned long column = 0;
  int consumed = 0;
  const std::string tail = message.substr(at);
  if (std::sscanf(tail.c_str(), " at line %lu column %lu%n", &line, &column, &consumed) != 2 ||
      static_cast<std::size_t>(consumed) != tail.size()) {
    die("reader message does not end with its line and column", message);
  }
  std::size_t start = 0;
  for (unsigned long l = 1; l < line; ++l) {
    const std::size_t next = text.find('\n', start);
    if (next == std::string_view::npos) die("reader message names a line past the end", message);
    start = next + 1;
  }
  const std::size_t end = std::min(text.find('\n', start), text.size());
  if (line == 0 || column == 0 || column > end - start + 1) {
    die("reader message names a column outside its line", message);
  }
}

// The pretty and the compact text of `c` both read back as `c`, and writing
// what was read gives the same text again.
inline void check_round_trip(const Contents& c) {
  const std::string pretty = json::write_pretty(c);
  auto back = json::read_contents(pretty);
  if (!back) die("the pretty text does not read back: " + back.error(), pretty);
  if (!(*back == c)) die("the pretty text reads back as another document", pretty);
  if (json::write_pretty(*back) != pretty)
    die("writing the document again gives other text", pretty);

  const std::string compact = json::write_compact(c);
  auto again = json::read_contents(compact);
  if (!again) die("the compact text does not read back: " + again.error(), compact);
  if (!(*again == c)) die("the compact text reads back as another document", compact);
}

}  // namespace vantrel::fuzz
