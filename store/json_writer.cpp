#include "store/json_writer.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>

#include "store/record_fields.h"

namespace vantrel::json {
namespace {

using detail::for_each_field;
using detail::Key;
using detail::Record;

// Writes tokens with the separators of one of the two forms. Each nesting
// level remembers whether it has had a member yet, so empty containers come
// out as `{}` and `[]`.
template <bool Pretty>
class Emitter {
 public:
  explicit Emitter(std::string& out) : out_(out) {}

  void open(char bracket) {
    out_ += bracket;
    ++depth_;
    first_ = true;
  }
  void close(char bracket) {
    --depth_;
    if (!first_) newline();
    out_ += bracket;
    first_ = false;
  }
  // Before an array element or an object member.
  void element() {
    if (!first_) out_ += ',';
    newline();
    first_ = false;
  }
  void key(std::string_view name) {
    element();
    append_string(out_, name);
    if constexpr (Pretty) {
      out_ += ": ";
    } else {
      out_ += ':';
    }
  }
  std::string& out() { return out_; }

 private:
  void newline() {
    if constexpr (Pretty) {
      out_ += '\n';
      out_.append(2 * static_cast<std::size_t>(depth_), ' ');
    }
  }

  std::string& out_;
  int depth_ = 0;
  bool first_ = true;
};

template <class E, std::integral I>
void write_value(E& e, I value) {
  if constexpr (std::is_same_v<I, bool>) {
    e.out() += value ? "true" : "false";
  } else {
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    e.out().append(buf, end);
  }
}

template <class E>
void write_value(E& e, double value) {
  append_double(e.out(), value);
}

template <class E>
void write_value(E& e, const std::string& value) {
  append_string(e.out(), value);
}

template <class E, class T>
void write_value(E& e, const std::optional<T>& value) {
  if (value) {
    write_value(e, *value);
  } else {
    e.out() += "null";
  }
}

template <class E, class T>
void write_value(E& e, const std::vector<T>& list) {
  e.open('[');
  for (const T& item : list) {
    e.element();
    write_value(e, item);
  }
  e.close(']');
}

template <class E, Record R>
void write_value(E& e, const R& record) {
  e.open('{');
  for_each_field(record, [&e](Key k, const auto& member) {
    e.key(k.name);
    write_value(e, member);
  });
  e.close('}');
}

template <class T>
std::string compact(const T& value) {
  std::string out;
  Emitter<false> e(out);
  write_value(e, value);
  return out;
}

// Characters that need an escape inside a JSON string literal.
constexpr bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

}  // namespace

std::string write_pretty(const Contents& contents) {
  std::string out;
  // Roughly the size of the text; saves the repeated growth of a large plan.
  out.reserve(4096 + 256 * (contents.nodes.size() * (1 + contents.snapshots.size())));
  Emitter<true> e(out);
  write_value(e, contents);
  return out;
}

std::string write_compact(const Contents& value) { return compact(value); }
std::string write_compact(const Node& value) { return compact(value); }
std::string write_compact(const Milestone& value) { return compact(value); }
std::string write_compact(const Person& value) { return compact(value); }
std::string write_compact(const DateRange& value) { return compact(value); }
std::string write_compact(const Tier& value) { return compact(value); }
std::string write_compact(const Snapshot& value) { return compact(value); }
std::string write_compact(const PrintSettings& value) { return compact(value); }
std::string write_compact(const std::vector<Node>& value) { return compact(value); }
std::string write_compact(const std::vector<Milestone>& value) { return compact(value); }
std::string write_compact(const std::vector<Person>& value) { return compact(value); }
std::string write_compact(const std::vector<Tier>& value) { return compact(value); }
std::string write_compact(const std::vector<Snapshot>& value) { return compact(value); }

std::string write_string(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  append_string(out, text);
  return out;
}

void append_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t run = 0;  // start of the stretch that is copied as it is
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (!needs_escape(c)) continue;
    out.append(text.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default: {
        const char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xf]};
        out.append(esc, sizeof esc);
      }
    }
  }
  out.append(text.data() + run, text.size() - run);
  out += '"';
}

void append_double(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  char buf[32];
  // The shortest form alone would write a round number such as 100000 as
  // "1e+05"; whole numbers of ordinary size are written out in full instead.
  const bool whole = std::abs(value) < 1e16 && std::trunc(value) == value;
  auto [end, ec] = whole ? std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed)
                         : std::to_chars(buf, buf + sizeof buf, value);
  const std::string_view text(buf, static_cast<std::size_t>(end - buf));
  out += text;
  if (text.find_first_of(".e") == std::string_view::npos) out += ".0";
}

}  // namespace vantrel::json
