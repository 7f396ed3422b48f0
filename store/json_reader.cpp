#include "store/json_reader.h"

#include <simdjson.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "store/record_fields.h"

namespace vantrel::json {
namespace {

namespace od = simdjson::ondemand;
using detail::for_each_field;
using detail::Key;
using detail::Record;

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
    offset = std::min(offset, text_.size());
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < offset; ++i) {
      if (text_[i] == '\n') {
        ++line;
        line_start = i + 1;
      }
    }
    error_ = std::move(description) + " at line " + std::to_string(line) + " column " +
             std::to_string(offset - line_start + 1);
    return false;
  }

  bool fail(simdjson::error_code code) { return fail(simdjson::error_message(code)); }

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

  bool invalid_type(od::value& v, std::string_view expected) {
    return fail("invalid type: " + found(v) + ", expected " + std::string(expected));
  }

  static std::string_view number_token(od::value& v) {
    std::string_view token = v.raw_json_token();
    const auto end = token.find_first_not_of("0123456789+-.eE");
    return token.substr(0, end);
  }

  static bool is_integer_token(std::string_view token) {
    return token.find_first_of(".eE") == std::string_view::npos;
  }

  // --- typed values -------------------------------------------------------

  template <class I>
    requires(std::is_integral_v<I> && !std::is_same_v<I, bool>)
  bool read(od::value& v, I& out, std::string_view type_name) {
    std::int64_t n = 0;
    if (v.get_int64().get(n) != simdjson::SUCCESS) {
      od::json_type type;
      if (v.type().get(type) == simdjson::SUCCESS && type == od::json_type::number &&
          is_integer_token(number_token(v))) {
        return fail("invalid value: integer `" + std::string(number_token(v)) + "`, expected " +
                    std::string(type_name));
      }
      return invalid_type(v, type_name);
    }
    const auto min = static_cast<std::int64_t>(std::numeric_limits<I>::min());
    const auto max = static_cast<std::uint64_t>(std::numeric_limits<I>::max());
    if (n < min || (n > 0 && static_cast<std::uint64_t>(n) > max)) {
      return fail("invalid value: integer `" + std::to_string(n) + "`, expected " +
                  std::string(type_name));
    }
    out = static_cast<I>(n);
    return true;
  }

  bool read_value(od::value& v, std::int64_t& out) { return read(v, out, "i64"); }
  bool read_value(od::value& v, std::int32_t& out) { return read(v, out, "i32"); }
  bool read_value(od::value& v, std::uint32_t& out) { return read(v, out, "u32"); }

  bool read_value(od::value& v, double& out) {
    if (v.get_double().get(out) == simdjson::SUCCESS) return true;
    od::json_type type;
    if (v.type().get(type) == simdjson::SUCCESS && type == od::json_type::number) {
      return fail("invalid value: number `" + std::string(number_token(v)) +
                  "` is out of range, expected f64");
    }
    return invalid_type(v, "f64");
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
    od::array array;
    if (v.get_array().get(array) != simdjson::SUCCESS) return invalid_type(v, "an array");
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
    od::object object;
    if (v.get_object().get(object) != simdjson::SUCCESS) return invalid_type(v, "an object");
    return read_object(object, out);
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
    if (!missing.empty()) return fail_at("missing field `" + std::string(missing) + "`", close_of_object());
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
        return true;
      }
      case od::json_type::array: {
        od::array array;
        if (auto code = v.get_array().get(array)) return fail(code);
        for (auto element : array) {
          od::value inner;
          if (auto code = std::move(element).get(inner)) return fail(code);
          if (!skip(inner)) return false;
        }
        return true;
      }
      case od::json_type::string: {
        std::string_view s;
        if (auto code = v.get_string().get(s)) return fail(code);
        return true;
      }
      case od::json_type::number: {
        double d;
        if (auto code = v.get_double().get(d)) return fail(code);
        return true;
      }
      case od::json_type::boolean: {
        bool b;
        if (auto code = v.get_bool().get(b)) return fail(code);
        return true;
      }
      case od::json_type::null: {
        bool is_null = false;
        if (auto code = v.is_null().get(is_null)) return fail(code);
        if (!is_null) return fail(simdjson::INCORRECT_TYPE);
        return true;
      }
    }
    return true;
  }

 private:
  od::document& doc_;
  std::string_view text_;
  std::string error_;
};

// Reads one value of type T that makes up the whole of `text`.
template <class T>
Result<T> read_whole(std::string_view text) {
  // The parser needs readable padding after the text.
  simdjson::padded_string padded(text);
  od::parser parser;
  od::document doc;
  if (auto code = parser.iterate(padded).get(doc)) {
    return fail(std::string(simdjson::error_message(code)) + " at line 1 column 1");
  }
  Reader reader(doc, padded);
  T out{};
  bool ok = false;
  {
    // The document itself is not an od::value, so the top level is opened here.
    if constexpr (Record<T>) {
      od::object object;
      if (auto code = doc.get_object().get(object)) {
        od::json_type type;
        if (code == simdjson::INCORRECT_TYPE && doc.type().get(type) == simdjson::SUCCESS) {
          reader.fail(std::string("invalid type: ") +
                      (type == od::json_type::array    ? "array"
                       : type == od::json_type::string ? "string"
                       : type == od::json_type::number ? "number"
                       : type == od::json_type::boolean ? "boolean"
                                                         : "null") +
                      ", expected an object");
        } else {
          reader.fail(code);
        }
      } else {
        ok = reader.read_object(object, out);
      }
    } else {
      od::array array;
      if (auto code = doc.get_array().get(array)) {
        reader.fail(code == simdjson::INCORRECT_TYPE ? "invalid type: expected an array"
                                                     : simdjson::error_message(code));
      } else {
        out.clear();
        ok = true;
        for (auto element : array) {
          od::value item;
          if (auto code = std::move(element).get(item)) {
            ok = reader.fail(code);
            break;
          }
          if (!reader.read_value(item, out.emplace_back())) {
            ok = false;
            break;
          }
        }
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

Result<Contents> read_contents(std::string_view text) { return read_whole<Contents>(text); }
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
