#include "store/json_reader.h"

#include <simdjson.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "store/json_writer.h"
#include "store/record_fields.h"

namespace vantrel::json {
namespace {

namespace od = simdjson::ondemand;
using detail::for_each_field;
using detail::Key;
using detail::Record;

// Whether `s` is a number as JSON writes one.
bool is_json_number(std::string_view s) {
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    return i > start;
  };
  if (i < s.size() && s[i] == '-') ++i;
  if (i < s.size() && s[i] == '0') {
    ++i;
  } else if (!digits()) {
    return false;
  }
  if (i < s.size() && s[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == s.size();
}

// Offset of the first byte of `s` that does not begin a valid UTF-8 sequence.
std::size_t first_invalid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    const std::size_t len = b < 0x80         ? 1
                            : (b >> 5) == 6  ? 2
                            : (b >> 4) == 14 ? 3
                            : (b >> 3) == 30 ? 4
                                             : 0;
    if (len == 0 || i + len > s.size()) return i;
    std::uint32_t cp = len == 1 ? b : len == 2 ? (b & 0x1f) : len == 3 ? (b & 0x0f) : (b & 0x07);
    for (std::size_t k = 1; k < len; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xc0) != 0x80) return i;
      cp = (cp << 6) | (c & 0x3f);
    }
    static constexpr std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return i;
    i += len;
  }
  return s.size();
}

// Offset of the top-level value's first character.
std::size_t root_offset(std::string_view text) {
  return std::min(text.find_first_not_of(" \t\r\n"), text.size());
}

// Why the top-level value is not the `expected` container: what it is, or
// that it is not JSON at all (a misspelt literal, a byte-order mark, prose).
std::string root_mismatch(std::string_view text, std::string_view expected) {
  const std::string_view rest = text.substr(root_offset(text));
  const auto word_end = std::min(rest.find_first_of(" \t\r\n,:[]{}\""), rest.size());
  const std::string_view word = rest.substr(0, word_end);
  std::string found;
  switch (rest.empty() ? '\0' : rest.front()) {
    case '[': found = "array"; break;
    case '{': found = "object"; break;
    case '"': found = "string"; break;
    case 't':
    case 'f':
    case 'n':
      if (word == "true" || word == "false") {
        found = "boolean";
      } else if (word == "null") {
        found = "null";
      } else {
        return "expected value, found `" + std::string(word) + "`";
      }
      break;
    default:
      if (rest.front() == '-' || (rest.front() >= '0' && rest.front() <= '9')) {
        found = "number";
      } else if (rest.starts_with("\xef\xbb\xbf")) {
        return "expected value, found a byte-order mark";
      } else {
        return "expected value";
      }
  }
  return "invalid type: " + found + ", expected " + std::string(expected);
}

// What is wrong between the fields of one record, once all of them are read;
// nothing for the records whose fields stand alone.
template <class R>
std::optional<std::string> cross_check(const R&) {
  return std::nullopt;
}

// A node's range: both ends or neither, around a guesstimate, from zero up.
std::optional<std::string> cross_check(const Node& n) {
  const auto& low = n.guesstimate_low_days;
  const auto& high = n.guesstimate_high_days;
  if (!low && !high) return std::nullopt;
  if (!high)
    return "invalid value: `guesstimate_low_days` without `guesstimate_high_days`, expected both "
           "or neither";
  if (!low)
    return "invalid value: `guesstimate_high_days` without `guesstimate_low_days`, expected both "
           "or neither";
  const auto number = [](double value) {
    std::string out;
    append_double(out, value);
    return out;
  };
  if (!n.guesstimate_days)
    return "invalid value: a range without `guesstimate_days`, expected a guesstimate inside it";
  if (*low < 0)
    return "invalid value: number `" + number(*low) +
           "` in `guesstimate_low_days`, expected a number not below 0";
  if (*low > *n.guesstimate_days)
    return "invalid value: number `" + number(*low) +
           "` in `guesstimate_low_days`, expected at most `guesstimate_days` (" +
           number(*n.guesstimate_days) + ")";
  if (*high < *n.guesstimate_days)
    return "invalid value: number `" + number(*high) +
           "` in `guesstimate_high_days`, expected at least `guesstimate_days` (" +
           number(*n.guesstimate_days) + ")";
  return std::nullopt;
}

// The message for a problem that the parser finds while indexing the whole
// text before any value is read. It reports only the kind of problem, so the
// place is found here: the bad byte, or the end of the text for a document
// that ends early. A complete value followed by more than white space is
// reported as trailing characters, where the parser would say it ended early.
std::string indexing_error(std::string_view text, simdjson::error_code code) {
  std::string description = simdjson::error_message(code);
  std::size_t control = text.size();    // first unescaped control character in a string
  std::size_t value_end = text.size();  // just after the first complete top-level value
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      } else if (c < 0x20 && control == text.size()) {
        control = i;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if ((c == '}' || c == ']') && depth > 0) {
      if (--depth == 0 && value_end == text.size()) value_end = i + 1;
    }
  }
  switch (code) {
    case simdjson::UTF8_ERROR: return at_position(description, text, first_invalid_utf8(text));
    case simdjson::UNESCAPED_CHARS: return at_position(description, text, control);
    case simdjson::INCOMPLETE_ARRAY_OR_OBJECT: {
      const auto next = text.find_first_not_of(" \t\n\r", value_end);
      if (value_end < text.size() && next != std::string_view::npos) {
        return at_position("trailing characters", text, next);
      }
      return at_position(description, text, text.size());
    }
    case simdjson::EMPTY:
    case simdjson::UNCLOSED_STRING: return at_position(description, text, text.size());
    default: return at_position(description, text, 0);
  }
}

// One read: the input (for line and column) and the first error met.
class Reader {
 public:
  Reader(od::document& doc, std::string_view text) : doc_(doc), text_(text) {}

  const std::string& error() const { return error_; }

  // Records the first failure with the position of the next unread token (or
  // the end of the text when there is none) and returns false.
  bool fail(std::string description) { return fail_at(std::move(description), next_token()); }

  bool fail_at(std::string description, std::size_t offset) {
    if (!error_.empty()) return false;
    error_ = at_position(std::move(description), text_, offset);
    return false;
  }

  bool fail(simdjson::error_code code) { return fail(simdjson::error_message(code)); }

  // Entering the array or object that starts at `at`: false (the read
  // failed there) when it would nest deeper than kMaxDepth. Every successful
  // enter() is matched by one leave().
  bool enter(std::size_t at) {
    if (depth_ == kMaxDepth) return fail_at(too_deep_description(), at);
    ++depth_;
    return true;
  }
  void leave() { --depth_; }

  // The array or object starting at `at` that `read` walks, as one level.
  template <class Read>
  bool nested(std::size_t at, Read read) {
    if (!enter(at)) return false;
    const bool ok = read();
    leave();
    return ok;
  }

  std::size_t next_token() {
    const char* at = nullptr;
    if (doc_.current_location().get(at) != simdjson::SUCCESS || at == nullptr) return text_.size();
    return static_cast<std::size_t>(at - text_.data());
  }

  // After a value: is anything but white space left?
  bool at_end() {
    const char* at = nullptr;
    return doc_.current_location().get(at) != simdjson::SUCCESS;
  }

  // A description of the value found where another type was expected.
  std::string found(od::value& v) {
    od::json_type type;
    if (v.type().get(type) != simdjson::SUCCESS) return "invalid JSON";
    switch (type) {
      case od::json_type::array: return "array";
      case od::json_type::object: return "object";
      case od::json_type::boolean: return "boolean";
      case od::json_type::null: return "null";
      case od::json_type::string: return "string";
      case od::json_type::number: {
        const std::string_view token = number_token(v);
        return (is_integer_token(token) ? "integer `" : "floating point `") + std::string(token) +
               "`";
      }
    }
    return "value";
  }

  // Reported at the start of the value: checking a literal may consume it.
  bool invalid_type(od::value& v, std::string_view expected) {
    return invalid_type(v, expected, next_token());
  }
  bool invalid_type(od::value& v, std::string_view expected, std::size_t at) {
    if (auto bad = malformed(v)) return fail_at(*bad, at);
    return fail_at("invalid type: " + found(v) + ", expected " + std::string(expected), at);
  }

  // The text of a scalar value, without the white space after it.
  static std::string_view scalar_token(od::value& v) {
    std::string_view token = v.raw_json_token();
    const auto end = token.find_last_not_of(" \t\n\r");
    return token.substr(0, end == std::string_view::npos ? 0 : end + 1);
  }

  static std::string_view number_token(od::value& v) { return scalar_token(v); }

  // The parser only finds a misspelt literal or a malformed number when the
  // value is read; this says what is wrong with such a value, or nothing for
  // a well-formed one.
  static std::optional<std::string> malformed(od::value& v) {
    od::json_type type;
    if (v.type().get(type) != simdjson::SUCCESS) return std::nullopt;
    bool flag = false;
    switch (type) {
      case od::json_type::boolean:
        if (v.get_bool().get(flag) == simdjson::SUCCESS) return std::nullopt;
        break;
      case od::json_type::null:
        if (v.is_null().get(flag) == simdjson::SUCCESS && flag) return std::nullopt;
        break;
      case od::json_type::number:
        if (is_json_number(number_token(v))) return std::nullopt;
        return "invalid number `" + std::string(number_token(v)) + "`";
      default: return std::nullopt;
    }
    return "invalid literal `" + std::string(scalar_token(v)) + "`";
  }

  static bool is_integer_token(std::string_view token) {
    return token.find_first_of(".eE") == std::string_view::npos;
  }

  // --- typed values -------------------------------------------------------

  template <class I>
  requires(std::is_integral_v<I> &&
           !std::is_same_v<I, bool>) bool read(od::value& v, I& out, std::string_view type_name) {
    // Every problem is reported at the start of the value, also when the
    // parser has already moved past it.
    const std::size_t at = next_token();
    std::int64_t n = 0;
    if (v.get_int64().get(n) != simdjson::SUCCESS) {
      od::json_type type;
      if (!malformed(v) && v.type().get(type) == simdjson::SUCCESS &&
          type == od::json_type::number && is_integer_token(number_token(v))) {
        return fail_at("invalid value: integer `" + std::string(number_token(v)) + "`, expected " +
                           std::string(type_name),
                       at);
      }
      return invalid_type(v, type_name, at);
    }
    const auto min = static_cast<std::int64_t>(std::numeric_limits<I>::min());
    const auto max = static_cast<std::uint64_t>(std::numeric_limits<I>::max());
    if (n < min || (n > 0 && static_cast<std::uint64_t>(n) > max)) {
      return fail_at(
          "invalid value: integer `" + std::to_string(n) + "`, expected " + std::string(type_name),
          at);
    }
    out = static_cast<I>(n);
    return true;
  }

  bool read_value(od::value& v, std::int64_t& out) { return read(v, out, "i64"); }
  bool read_value(od::value& v, std::int32_t& out) { return read(v, out, "i32"); }
  bool read_value(od::value& v, std::uint32_t& out) { return read(v, out, "u32"); }

  bool read_value(od::value& v, double& out) {
    const std::size_t at = next_token();
    if (v.get_double().get(out) == simdjson::SUCCESS) return true;
    od::json_type type;
    if (v.type().get(type) == simdjson::SUCCESS && type == od::json_type::number &&
        is_json_number(number_token(v))) {
      return fail_at("invalid value: number `" + std::string(number_token(v)) +
                         "` is out of range, expected f64",
                     at);
    }
    return invalid_type(v, "f64", at);
  }

  bool read_value(od::value& v, bool& out) {
    if (v.get_bool().get(out) == simdjson::SUCCESS) return true;
    return invalid_type(v, "a boolean");
  }

  bool read_value(od::value& v, std::string& out) {
    od::json_type type;
    if (v.type().get(type) != simdjson::SUCCESS || type != od::json_type::string) {
      return invalid_type(v, "a string");
    }
    std::string_view s;
    if (auto code = v.get_string().get(s)) return fail(code);
    out.assign(s);
    return true;
  }

  template <class T>
  bool read_value(od::value& v, std::optional<T>& out) {
    bool is_null = false;
    if (v.is_null().get(is_null) == simdjson::SUCCESS && is_null) {
      out.reset();
      return true;
    }
    T value{};
    if (!read_value(v, value)) return false;
    out = std::move(value);
    return true;
  }

  template <class T>
  bool read_value(od::value& v, std::vector<T>& out) {
    const std::size_t at = next_token();
    od::array array;
    if (v.get_array().get(array) != simdjson::SUCCESS) return invalid_type(v, "an array");
    return nested(at, [&] { return read_elements(array, out); });
  }

  template <class T>
  bool read_elements(od::array& array, std::vector<T>& out) {
    out.clear();
    for (auto element : array) {
      od::value item;
      if (auto code = std::move(element).get(item)) return fail(code);
      if (!read_value(item, out.emplace_back())) return false;
    }
    return true;
  }

  template <Record R>
  bool read_value(od::value& v, R& out) {
    const std::size_t at = next_token();
    od::object object;
    if (v.get_object().get(object) != simdjson::SUCCESS) return invalid_type(v, "an object");
    return nested(at, [&] { return read_object(object, out); });
  }

  // Fills `out` from the members of `object`; `out` holds the defaults for
  // keys that may be missing.
  template <Record R>
  bool read_object(od::object& object, R& out) {
    std::uint32_t seen = 0;
    std::vector<std::string_view> unknown;  // keys no field declares, for the duplicate check
    for (auto member : object) {
      od::field field;
      if (auto code = std::move(member).get(field)) return fail(code);
      std::string_view key;
      if (auto code = field.unescaped_key().get(key)) return fail(code);
      od::value value = field.value();

      int index = 0;
      int matched = -1;
      bool ok = true;
      for_each_field(out, [&](Key k, auto& slot) {
        if (matched < 0 && k.name == key) {
          matched = index;
          if (!(seen & (1u << index))) ok = read_value(value, slot);
        }
        ++index;
      });
      if (matched >= 0) {
        if (seen & (1u << matched)) return fail("duplicate field `" + std::string(key) + "`");
        if (!ok) return false;
        seen |= 1u << matched;
        continue;
      }
      if (std::find(unknown.begin(), unknown.end(), key) != unknown.end()) {
        return fail("duplicate field `" + std::string(key) + "`");
      }
      unknown.push_back(key);
      if (!skip(value)) return false;
    }
    if (!error_.empty()) return false;

    int index = 0;
    std::string_view missing;
    for_each_field(out, [&](Key k, auto&) {
      if (missing.empty() && k.required && !(seen & (1u << index))) missing = k.name;
      ++index;
    });
    if (!missing.empty())
      return fail_at("missing field `" + std::string(missing) + "`", close_of_object());
    if (auto wrong = cross_check(std::as_const(out))) return fail_at(*wrong, close_of_object());
    return true;
  }

  // Offset just after the closing brace of the object the reader has left.
  std::size_t close_of_object() {
    std::size_t at = next_token();
    while (at > 0 && text_[at - 1] != '}') --at;
    return at == 0 ? next_token() : at - 1;
  }

  // Walks a value that no field takes, so that malformed JSON inside it is
  // still refused.
  bool skip(od::value& v) {
    od::json_type type;
    if (auto code = v.type().get(type)) return fail(code);
    switch (type) {
      case od::json_type::object: {
        if (!enter(next_token())) return false;
        od::object object;
        if (auto code = v.get_object().get(object)) return fail(code);
        for (auto member : object) {
          od::field field;
          if (auto code = std::move(member).get(field)) return fail(code);
          std::string_view key;
          if (auto code = field.unescaped_key().get(key)) return fail(code);
          od::value inner = field.value();
          if (!skip(inner)) return false;
        }
        leave();
        return true;
      }
      case od::json_type::array: {
        if (!enter(next_token())) return false;
        od::array array;
        if (auto code = v.get_array().get(array)) return fail(code);
        for (auto element : array) {
          od::value inner;
          if (auto code = std::move(element).get(inner)) return fail(code);
          if (!skip(inner)) return false;
        }
        leave();
        return true;
      }
      case od::json_type::string: {
        std::string_view s;
        if (auto code = v.get_string().get(s)) return fail(code);
        return true;
      }
      case od::json_type::number:
      case od::json_type::boolean:
      case od::json_type::null: {
        // Any well-formed number is accepted, also one too large for a double.
        const std::size_t at = next_token();
        if (auto bad = malformed(v)) return fail_at(*bad, at);
        return true;
      }
    }
    return true;
  }

 private:
  od::document& doc_;
  std::string_view text_;
  std::string error_;
  std::size_t depth_ = 0;  // arrays and objects open around the next token
};

// Reads one value of type T that makes up the whole of `text`.
template <class T>
Result<T> read_whole(simdjson::padded_string_view padded) {
  const std::string_view text(padded.data(), padded.size());
  od::parser parser;
  // The parser keeps a slot per level, up to the children of the deepest
  // array or object the reader lets it open.
  if (auto code = parser.allocate(padded.size(), kMaxDepth + 2)) {
    return fail(simdjson::error_message(code));
  }
  od::document doc;
  if (auto code = parser.iterate(padded).get(doc)) return fail(indexing_error(text, code));
  Reader reader(doc, text);
  T out{};
  bool ok = false;
  {
    // The document itself is not an od::value, so the top level is opened here.
    if constexpr (Record<T>) {
      od::object object;
      if (auto code = doc.get_object().get(object)) {
        if (code != simdjson::INCORRECT_TYPE) return fail(indexing_error(text, code));
        reader.fail_at(root_mismatch(text, "an object"), root_offset(text));
      } else {
        ok = reader.nested(root_offset(text), [&] { return reader.read_object(object, out); });
      }
    } else {
      od::array array;
      if (auto code = doc.get_array().get(array)) {
        if (code != simdjson::INCORRECT_TYPE) return fail(indexing_error(text, code));
        reader.fail_at(root_mismatch(text, "an array"), root_offset(text));
      } else {
        ok = reader.nested(root_offset(text), [&] { return reader.read_elements(array, out); });
      }
    }
  }
  if (!ok) return fail(reader.error());
  if (!reader.at_end()) {
    reader.fail("trailing characters");
    return fail(reader.error());
  }
  return out;
}

}  // namespace

std::string at_position(std::string description, std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return std::move(description) + " at line " + std::to_string(line) + " column " +
         std::to_string(offset - line_start + 1);
}

std::optional<std::string> syntax_error(std::string_view text) {
  const simdjson::padded_string padded(text);
  od::parser parser;
  if (auto code = parser.allocate(padded.size(), kMaxDepth + 2)) {
    return std::string(simdjson::error_message(code));
  }
  od::document doc;
  if (auto code = parser.iterate(padded).get(doc)) return indexing_error(text, code);
  Reader reader(doc, text);
  od::json_type type;
  if (auto code = doc.type().get(type)) {
    reader.fail_at(simdjson::error_message(code), root_offset(text));
  } else if (type == od::json_type::object || type == od::json_type::array) {
    od::value root;
    if (auto code = doc.get_value().get(root)) {
      reader.fail(code);
    } else if (reader.skip(root) && !reader.at_end()) {
      reader.fail("trailing characters");
    }
  }  // a lone scalar is not walked: no caller needs more than "not an object"
  if (reader.error().empty()) return std::nullopt;
  return reader.error();
}

std::string too_deep_description() {
  return "nesting deeper than " + std::to_string(kMaxDepth) + " levels of arrays and objects";
}

namespace {

// Calls visit(offset) for each byte of `text` outside string literals, in
// order, until visit returns a value; that value, or nullopt at the end.
// visit may move the offset on past what it has read.
template <class Visit>
auto outside_strings(std::string_view text, Visit visit)
    -> decltype(visit(std::declval<std::size_t&>())) {
  bool in_string = false;
  bool escaped = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (auto found = visit(i)) {
      return found;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::size_t> too_deep_at(std::string_view text, std::size_t max_depth) {
  std::size_t depth = 0;
  return outside_strings(text, [&](std::size_t& i) -> std::optional<std::size_t> {
    const char c = text[i];
    if (c == '[' || c == '{') {
      if (++depth > max_depth) return i;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
    return std::nullopt;
  });
}

std::optional<std::pair<std::string_view, std::size_t>> number_out_of_range(std::string_view text) {
  using Found = std::optional<std::pair<std::string_view, std::size_t>>;
  return outside_strings(text, [&](std::size_t& i) -> Found {
    const char c = text[i];
    if (c != '-' && (c < '0' || c > '9')) return std::nullopt;
    std::size_t end = i;
    while (end < text.size() &&
           std::string_view("+-.0123456789eE").find(text[end]) != std::string_view::npos) {
      ++end;
    }
    const std::string_view token = text.substr(i, end - i);
    double value = 0;
    const auto result = std::from_chars(token.data(), token.data() + token.size(), value);
    if (result.ec == std::errc::result_out_of_range) return std::pair{token, i};
    i = end - 1;
    return std::nullopt;
  });
}

// The parser needs readable padding after the text: a view is copied into a
// padded buffer, an owned text gets room added behind it instead.
template <class T>
Result<T> read_whole(std::string_view text) {
  const simdjson::padded_string padded(text);
  return read_whole<T>(simdjson::padded_string_view(padded));
}

Result<Contents> read_contents(std::string_view text) { return read_whole<Contents>(text); }
Result<Contents> read_contents(std::string& text) {
  text.reserve(text.size() + simdjson::SIMDJSON_PADDING);
  return read_whole<Contents>(
      simdjson::padded_string_view(text.data(), text.size(), text.capacity()));
}
Result<PrintSettings> read_print_settings(std::string_view text) {
  return read_whole<PrintSettings>(text);
}
Result<std::vector<Tier>> read_tiers(std::string_view text) {
  return read_whole<std::vector<Tier>>(text);
}
Result<std::vector<DateRange>> read_date_ranges(std::string_view text) {
  return read_whole<std::vector<DateRange>>(text);
}

}  // namespace vantrel::json
