#include "store/json_writer.h"

#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>

#include "store/record_fields.h"

namespace vantrel::json {
namespace {

using detail::for_each_field;
using detail::Key;
using detail::Record;

// The small writers below run once per token; g++ does not inline them on its
// own, which costs about half of the writer's time.
#define VANTREL_INLINE [[gnu::always_inline]] inline

// The output text, written through a raw pointer: `room(n)` makes sure that n
// bytes, plus kSlack bytes that the fixed-size copies below may scribble on,
// fit before the end. The string is cut to the written length when the
// buffer goes away, so it never holds more than what was written.
class Buffer {
 public:
  static constexpr std::size_t kSlack = 64;

  Buffer(std::string& s, std::size_t expected) : s_(s), used_at_start_(s.size()) {
    resize_uninitialized(used_at_start_ + expected + kSlack);
    p_ = s_.data() + used_at_start_;
  }
  ~Buffer() { s_.resize(static_cast<std::size_t>(p_ - s_.data())); }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  VANTREL_INLINE char* room(std::size_t n) {
    if (static_cast<std::size_t>(s_.data() + s_.size() - p_) < n + kSlack) grow(n);
    return p_;
  }
  VANTREL_INLINE void set(char* p) { p_ = p; }
  // Bytes written so far, counted from the start of the string.
  std::size_t size() const { return static_cast<std::size_t>(p_ - s_.data()); }
  VANTREL_INLINE void put(char c) {
    room(1);
    *p_++ = c;
  }
  VANTREL_INLINE void put(std::string_view text) {
    room(text.size());
    std::memcpy(p_, text.data(), text.size());
    p_ += text.size();
  }

 private:
  void grow(std::size_t n) {
    const auto used = static_cast<std::size_t>(p_ - s_.data());
    const std::size_t size = std::max(2 * s_.size(), used + n + kSlack);
    s_.resize(used);  // so that only the written bytes are copied
    resize_uninitialized(size);
    p_ = s_.data() + used;
  }
  // Bytes past the written ones are overwritten before they are kept, so
  // they need not be zeroed.
  void resize_uninitialized(std::size_t n) {
    [[maybe_unused]] const char* before = s_.data();
#if defined(__cpp_lib_string_resize_and_overwrite)
    s_.resize_and_overwrite(n, [](char*, std::size_t size) { return size; });
#else
    s_.resize(n);
#endif
#ifdef MADV_HUGEPAGE
    // The text of a large plan fills hundreds of megabytes; taking them in
    // huge pages saves most of the page faults (a third of the writer's time
    // for a plan of 5,000 nodes and 100 snapshots). Only advice: nothing
    // changes if the system ignores it. Given once, when the text moves to a
    // new allocation.
    if (n >= kHugeText && s_.data() != before) {
      constexpr std::uintptr_t kPage = 4096;
      const auto at = reinterpret_cast<std::uintptr_t>(s_.data());
      const std::uintptr_t begin = (at + kPage - 1) & ~(kPage - 1);
      const std::uintptr_t end = (at + n) & ~(kPage - 1);
      if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    }
#endif
  }

  static constexpr std::size_t kHugeText = std::size_t{8} << 20;

  std::string& s_;
  std::size_t used_at_start_;
  char* p_ = nullptr;
};

// Characters that need an escape inside a JSON string literal.
constexpr bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

// The bytes of `w` that need an escape have their high bit set in the result.
// Bytes above the lowest one so marked may be marked wrongly (a borrow runs
// on), so only the lowest mark is used: the first byte to escape.
constexpr std::uint64_t escape_marks(std::uint64_t w) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  const auto zero_bytes = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
  const std::uint64_t control = (w - kOnes * 0x20) & ~w & kHighs;  // bytes below 0x20
  return control | zero_bytes(w ^ (kOnes * '"')) | zero_bytes(w ^ (kOnes * '\\'));
}

// Writes one character of a string literal at p (at most 6 bytes).
char* put_char(char* p, unsigned char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  if (!needs_escape(c)) {
    *p++ = static_cast<char>(c);
    return p;
  }
  *p++ = '\\';
  switch (c) {
    case '"': *p++ = '"'; break;
    case '\\': *p++ = '\\'; break;
    case '\n': *p++ = 'n'; break;
    case '\r': *p++ = 'r'; break;
    case '\t': *p++ = 't'; break;
    case '\b': *p++ = 'b'; break;
    case '\f': *p++ = 'f'; break;
    default:
      *p++ = 'u';
      *p++ = '0';
      *p++ = '0';
      *p++ = kHex[c >> 4];
      *p++ = kHex[c & 0xf];
  }
  return p;
}

// Appends the string literal of `text`, copying eight bytes at a time up to
// the next byte that needs an escape.
void put_string(Buffer& b, std::string_view text) {
  b.put('"');
  const char* s = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const std::size_t chunk = std::min<std::size_t>(left, 4096);
    char* p = b.room(6 * chunk);
    const char* const chunk_end = s + chunk;
    if constexpr (std::endian::native == std::endian::little) {
      while (chunk_end - s >= 8) {
        std::uint64_t w;
        std::memcpy(&w, s, 8);
        std::memcpy(p, &w, 8);
        const std::uint64_t marks = escape_marks(w);
        if (marks == 0) {
          s += 8;
          p += 8;
          continue;
        }
        const auto clean = static_cast<std::size_t>(std::countr_zero(marks) / 8);
        s += clean;
        p = put_char(p + clean, static_cast<unsigned char>(*s++));
      }
    }
    while (s < chunk_end) p = put_char(p, static_cast<unsigned char>(*s++));
    b.set(p);
    left -= chunk;
  }
  b.put('"');
}

void put_double(Buffer& b, double value) {
  if (!std::isfinite(value)) {
    b.put("null");
    return;
  }
  char* p = b.room(40);
  // The shortest form alone would write a round number such as 100000 as
  // "1e+05"; whole numbers of ordinary size are written out in full instead.
  const bool whole = std::abs(value) < 1e16 && std::trunc(value) == value;
  auto [end, ec] = whole ? std::to_chars(p, p + 32, value, std::chars_format::fixed)
                         : std::to_chars(p, p + 32, value);
  if (std::string_view(p, static_cast<std::size_t>(end - p)).find_first_of(".e") ==
      std::string_view::npos) {
    *end++ = '.';
    *end++ = '0';
  }
  b.set(end);
}

// Writes tokens with the separators of one of the two forms. Each nesting
// level remembers whether it has had a member yet, so empty containers come
// out as `{}` and `[]`.
template <bool Pretty>
class Emitter {
 public:
  Emitter(std::string& out, std::size_t expected, int depth = 0)
      : b_(out, expected), depth_(depth) {}

  VANTREL_INLINE void open(char bracket) {
    b_.put(bracket);
    ++depth_;
    first_ = true;
  }
  VANTREL_INLINE void close(char bracket) {
    --depth_;
    if constexpr (Pretty) {
      if (!first_) separator("\n");
    }
    b_.put(bracket);
    first_ = false;
  }
  // Before an array element or an object member.
  VANTREL_INLINE void element() {
    if constexpr (Pretty) {
      separator(first_ ? "\n" : ",\n");
    } else {
      if (!first_) b_.put(',');
    }
    first_ = false;
  }
  VANTREL_INLINE void key(std::string_view name) {
    element();
    char* p = b_.room(name.size() + 4);
    *p++ = '"';
    std::memcpy(p, name.data(), name.size());  // keys are plain ASCII: nothing to escape
    p += name.size();
    if constexpr (Pretty) {
      std::memcpy(p, "\": ", 3);
      p += 3;
    } else {
      std::memcpy(p, "\":", 2);
      p += 2;
    }
    b_.set(p);
  }
  Buffer& out() { return b_; }
  int depth() const { return depth_; }

 private:
  // `lead` ("\n" or ",\n") and the indentation of the current depth.
  VANTREL_INLINE void separator(std::string_view lead) {
    static constexpr std::string_view kSpaces = "                                ";  // 32
    const auto indent = 2 * static_cast<std::size_t>(depth_);
    char* p = b_.room(lead.size() + indent);
    std::memcpy(p, lead.data(), lead.size());
    p += lead.size();
    if (indent <= kSpaces.size()) {
      std::memcpy(p, kSpaces.data(), kSpaces.size());  // within the slack; only `indent` kept
    } else {
      std::memset(p, ' ', indent);
    }
    b_.set(p + indent);
  }

  Buffer b_;
  int depth_ = 0;
  bool first_ = true;
};

template <class E, std::integral I>
VANTREL_INLINE void write_value(E& e, I value) {
  if constexpr (std::is_same_v<I, bool>) {
    e.out().put(value ? std::string_view("true") : std::string_view("false"));
  } else {
    char* p = e.out().room(24);
    auto [end, ec] = std::to_chars(p, p + 24, value);
    e.out().set(end);
  }
}

template <class E>
void write_value(E& e, double value) {
  put_double(e.out(), value);
}

template <class E>
void write_value(E& e, const std::string& value) {
  put_string(e.out(), value);
}

template <class E, class T>
void write_value(E& e, const std::optional<T>& value) {
  if (value) {
    write_value(e, *value);
  } else {
    e.out().put("null");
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

template <class T>
bool unset(const std::optional<T>& value) {
  return !value;
}
template <class T>
bool unset(const T&) {
  return false;
}

template <class E, Record R>
void write_value(E& e, const R& record) {
  e.open('{');
  for_each_field(record, [&e](Key k, const auto& member) {
    if (k.omitted_when_unset && unset(member)) return;
    e.key(k.name);
    write_value(e, member);
  });
  e.close('}');
}

template <class T>
std::string compact(const T& value) {
  std::string out;
  {
    Emitter<false> e(out, 256);
    write_value(e, value);
  }
  return out;
}

#undef VANTREL_INLINE

// The depth of a snapshot object in the file text: inside the document's
// object and its "snapshots" array.
constexpr int kSnapshotDepth = 2;

// Rough size of the pretty text of a plan with that many nodes, so that a
// large plan is not copied as the text grows; memory that is reserved but
// never written costs nothing.
constexpr std::size_t expected_size(std::size_t nodes) { return 4096 + 448 * nodes; }

}  // namespace

std::string write_pretty(const Contents& contents) {
  std::size_t nodes = contents.plan.nodes.size();
  for (const Snapshot& s : contents.snapshots) nodes += s.data.nodes.size() + 8;
  std::string out;
  {
    Emitter<true> e(out, expected_size(nodes) + contents.plan.note.size());
    write_value(e, contents);
  }
  return out;
}

std::string write_pretty_snapshot(const Snapshot& snapshot) {
  std::string out;
  {
    Emitter<true> e(out, expected_size(snapshot.data.nodes.size() + 8) + snapshot.data.note.size(),
                    kSnapshotDepth);
    write_value(e, snapshot);
  }
  return out;
}

std::vector<std::string_view> write_pretty_pieces(const Contents& contents,
                                                  std::span<const std::string_view> snapshot_texts,
                                                  std::string& text) {
  // Where the text around the snapshots is cut: before the i-th snapshot.
  std::vector<std::size_t> cuts;
  cuts.reserve(contents.snapshots.size());
  text.clear();
  {
    Emitter<true> e(text, expected_size(contents.plan.nodes.size()) + contents.plan.note.size());
    e.open('{');
    for_each_field(contents, [&](Key k, const auto& member) {
      e.key(k.name);
      if constexpr (std::is_same_v<std::decay_t<decltype(member)>, std::vector<Snapshot>>) {
        e.open('[');
        for (std::size_t i = 0; i < member.size(); ++i) {
          e.element();
          cuts.push_back(e.out().size());
        }
        e.close(']');
      } else {
        write_value(e, member);
      }
    });
    e.close('}');
  }
  std::vector<std::string_view> pieces;
  pieces.reserve(2 * cuts.size() + 1);
  const std::string_view all = text;
  std::size_t from = 0;
  for (std::size_t i = 0; i < cuts.size(); ++i) {
    pieces.push_back(all.substr(from, cuts[i] - from));
    pieces.push_back(i < snapshot_texts.size() ? snapshot_texts[i] : std::string_view());
    from = cuts[i];
  }
  pieces.push_back(all.substr(from));
  return pieces;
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
std::string write_compact(const std::vector<DateRange>& value) { return compact(value); }
std::string write_compact(const std::vector<Snapshot>& value) { return compact(value); }

std::string write_string(std::string_view text) {
  std::string out;
  append_string(out, text);
  return out;
}

void append_string(std::string& out, std::string_view text) {
  Buffer b(out, text.size() + text.size() / 4 + 2);  // room for a few escapes
  put_string(b, text);
}

void append_double(std::string& out, double value) {
  Buffer b(out, 40);
  put_double(b, value);
}

}  // namespace vantrel::json
