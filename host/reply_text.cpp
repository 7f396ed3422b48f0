#include "host/reply_text.h"

#include <cstdint>
#include <cstring>
#include <random>
#include <string_view>

namespace vantrel::host {
namespace {

// The position of the first byte at or after `from` that is not ASCII, or
// the size when there is none; eight bytes at a time.
std::size_t first_non_ascii(std::string_view s, std::size_t from) {
  std::size_t i = from;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, s.data() + i, 8);
    if (word & 0x8080808080808080u) break;
  }
  while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
  return i;
}

// The code point of the UTF-8 sequence at s[i] and its length; a length of
// 0 when it is not a valid sequence.
std::uint32_t decode(std::string_view s, std::size_t i, std::size_t& length) {
  const auto b = static_cast<unsigned char>(s[i]);
  length = (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  if (length == 0 || i + length > s.size()) return length = 0;
  std::uint32_t cp = length == 2 ? (b & 0x1f) : length == 3 ? (b & 0x0f) : (b & 0x07);
  for (std::size_t k = 1; k < length; ++k) {
    const auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xc0) != 0x80) return length = 0;
    cp = (cp << 6) | (c & 0x3f);
  }
  static constexpr std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[length] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return length = 0;
  return cp;
}

void append_escape(std::string& out, std::uint32_t unit) {
  static constexpr char kHex[] = "0123456789abcdef";
  const char escape[] = {'\\',
                         'u',
                         kHex[(unit >> 12) & 0xf],
                         kHex[(unit >> 8) & 0xf],
                         kHex[(unit >> 4) & 0xf],
                         kHex[unit & 0xf]};
  out.append(escape, sizeof escape);
}

}  // namespace

std::string ascii_json(std::string json) {
  const std::string_view in(json);
  std::size_t at = first_non_ascii(in, 0);
  if (at == in.size()) return json;
  std::string out;
  // Room for the text and a few escapes; the string grows if there are more.
  out.reserve(in.size() + in.size() / 16);
  std::size_t copied = 0;
  while (at < in.size()) {
    out.append(in, copied, at - copied);
    std::size_t length = 0;
    const std::uint32_t cp = decode(in, at, length);
    if (length == 0) {
      append_escape(out, 0xfffd);
      length = 1;
    } else if (cp < 0x10000) {
      append_escape(out, cp);
    } else {
      append_escape(out, 0xd800 + ((cp - 0x10000) >> 10));
      append_escape(out, 0xdc00 + ((cp - 0x10000) & 0x3ff));
    }
    copied = at + length;
    at = first_non_ascii(in, copied);
  }
  out.append(in, copied, in.size() - copied);
  return out;
}

std::string HeldReplies::hold(std::string text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::random_device source;  // the system's random source
  std::string token;
  for (int i = 0; i < 8; ++i) {
    const unsigned int word = source();
    for (int k = 0; k < 4; ++k) token += kHex[(word >> (4 * k)) & 0xf];
  }
  held_.emplace_back(token, std::move(text));
  while (held_.size() > capacity_) held_.pop_front();
  return token;
}

std::optional<std::string> HeldReplies::take(std::string_view token) {
  for (auto it = held_.begin(); it != held_.end(); ++it) {
    if (it->first != token) continue;
    std::string text = std::move(it->second);
    held_.erase(it);
    return text;
  }
  return std::nullopt;
}

}  // namespace vantrel::host
