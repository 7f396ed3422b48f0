// The text of a reply as the web view's bridge sends it, and the long
// replies it hands over through the app's scheme instead of the message.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vantrel::host {

// `json` (a JSON text in UTF-8) with every character outside ASCII written
// as a \uXXXX escape (a pair of them past U+FFFF), which is the same JSON
// value in pure ASCII. The script engine keeps an ASCII text as one byte a
// character, where any other text is widened to two. A byte that is not
// part of valid UTF-8 becomes \ufffd. ASCII input is returned as it is.
std::string ascii_json(std::string json);

// Long reply texts waiting for the page to read them, each under a random
// token of 32 lowercase hexadecimal digits. A text is handed out once; the
// oldest are dropped when more than `capacity` wait (a page that went away
// before reading its replies leaves nothing behind for long).
class HeldReplies {
 public:
  explicit HeldReplies(std::size_t capacity = 16) : capacity_(capacity) {}

  // Keeps `text` and returns its token.
  std::string hold(std::string text);
  // The text held under `token`, which is no longer held; nothing for a
  // token not held.
  std::optional<std::string> take(std::string_view token);
  void clear() { held_.clear(); }
  std::size_t size() const { return held_.size(); }

 private:
  std::size_t capacity_;
  std::deque<std::pair<std::string, std::string>> held_;  // token, text; oldest first
};

}  // namespace vantrel::host
