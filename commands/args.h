// The argument object of one command call, read key by key.
//
// Every accessor reads one key and converts it to its type. A failure comes
// back already worded for the caller:
//   invalid args `KEY` for command `NAME`: REASON
// where REASON is "command NAME missing required key KEY" for an absent
// required key, or the reader's description of the fault. An argument text
// that is not JSON at all is refused by every accessor as a whole:
//   invalid args for command `NAME`: not valid JSON: FAULT at line L column C
// and so is a number no double can hold:
//   invalid args for command `NAME`: number `1e999` is out of range at line L column C
// Optional keys may be absent or null; both give std::nullopt.
//
// A command declares its arguments once, as a record with a for_each_field
// (see arg_records.h), and reads them with one call, read<Record>(): the keys
// are read in declaration order and the first refusal is the answer.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "store/model.h"
#include "store/result.h"

namespace vantrel::commands {

// What an argument's value stands for beyond its type, for whatever makes up
// calls from the declarations (the dispatch fuzzer); the reader ignores it.
enum class Meaning : std::uint8_t {
  kPlain,
  kNodeId,
  kPersonId,
  kMilestoneId,
  kSnapshotId,
  kTitle,     // a name or title, trimmed and required to be non-empty by the command
  kDate,      // a calendar day
  kPath,      // a file path
  kDocument,  // the text of a whole plan file
};

// One node of a forest to insert (insert_nodes): the fields a node is edited
// with, and the nodes to put below it, in order.
struct NewNode {
  std::string title;
  std::vector<std::string> roles;
  std::optional<double> guesstimate_days;
  std::optional<std::string> note;
  std::optional<std::string> placed_at;
  std::vector<NewNode> children;
};

// One declared argument: its key and what it stands for.
struct ArgKey {
  std::string_view name;
  Meaning meaning = Meaning::kPlain;
};

// The value types an argument may have, one accessor of Args each.
enum class ArgType : std::uint8_t {
  kInteger,          // std::int64_t
  kOptionalInteger,  // std::optional<std::int64_t>
  kIndex,            // std::uint64_t
  kOptionalIndex,    // std::optional<std::uint64_t>
  kOptionalNumber,   // std::optional<double>
  kBoolean,          // bool
  kString,           // std::string
  kOptionalString,   // std::optional<std::string>
  kStrings,          // std::vector<std::string>
  kTiers,            // std::vector<Tier>
  kDateRanges,       // std::vector<DateRange>
  kPrintSettings,    // PrintSettings
  kNewNodes,         // std::vector<NewNode>
};

template <class T>
inline constexpr bool kNotAnArgType = false;

// The ArgType of a member of type T.
template <class T>
consteval ArgType arg_type() {
  if constexpr (std::is_same_v<T, std::int64_t>)
    return ArgType::kInteger;
  else if constexpr (std::is_same_v<T, std::optional<std::int64_t>>)
    return ArgType::kOptionalInteger;
  else if constexpr (std::is_same_v<T, std::uint64_t>)
    return ArgType::kIndex;
  else if constexpr (std::is_same_v<T, std::optional<std::uint64_t>>)
    return ArgType::kOptionalIndex;
  else if constexpr (std::is_same_v<T, std::optional<double>>)
    return ArgType::kOptionalNumber;
  else if constexpr (std::is_same_v<T, bool>)
    return ArgType::kBoolean;
  else if constexpr (std::is_same_v<T, std::string>)
    return ArgType::kString;
  else if constexpr (std::is_same_v<T, std::optional<std::string>>)
    return ArgType::kOptionalString;
  else if constexpr (std::is_same_v<T, std::vector<std::string>>)
    return ArgType::kStrings;
  else if constexpr (std::is_same_v<T, std::vector<Tier>>)
    return ArgType::kTiers;
  else if constexpr (std::is_same_v<T, std::vector<DateRange>>)
    return ArgType::kDateRanges;
  else if constexpr (std::is_same_v<T, PrintSettings>)
    return ArgType::kPrintSettings;
  else if constexpr (std::is_same_v<T, std::vector<NewNode>>)
    return ArgType::kNewNodes;
  else
    static_assert(kNotAnArgType<T>, "no accessor reads this type");
}

class Args {
 public:
  // `json` is the argument object's text; an empty text is `{}`. A text that
  // is not a JSON object is refused by the first accessor that is called.
  Args(std::string_view command, std::string_view json);
  ~Args();
  Args(const Args&) = delete;
  Args& operator=(const Args&) = delete;

  Result<std::int64_t> integer(std::string_view key);
  Result<std::optional<std::int64_t>> optional_integer(std::string_view key);
  Result<std::uint64_t> index(std::string_view key);  // unsigned: negative or fractional is refused
  Result<std::optional<std::uint64_t>> optional_index(std::string_view key);
  Result<std::optional<double>> optional_number(std::string_view key);
  Result<bool> boolean(std::string_view key);
  Result<std::string> string(std::string_view key);
  Result<std::optional<std::string>> optional_string(std::string_view key);
  Result<std::vector<std::string>> strings(std::string_view key);
  Result<std::vector<Tier>> tiers(std::string_view key);
  Result<std::vector<DateRange>> date_ranges(std::string_view key);
  Result<PrintSettings> print_settings(std::string_view key);
  // A non-empty array of nodes, each an object with `title` (required),
  // `roles`, `guesstimateDays`, `note`, `placedAt` and `children` (optional,
  // null as absent), read like the arguments of the same names; other keys
  // are ignored. A fault names the place, e.g. `nodes[0].children[2].title`.
  Result<std::vector<NewNode>> new_nodes(std::string_view key);

  // Every field of the record `R` (declared with for_each_field(R&, f)),
  // read in declaration order; the first refusal.
  template <class R>
  Result<R> read() {
    R record{};
    std::optional<std::string> refused;
    for_each_field(record, [&]<class T>(ArgKey key, T& member) {
      if (refused) return;
      auto value = this->value<T>(key.name);
      if (!value) {
        refused = std::move(value).error();
      } else {
        member = std::move(*value);
      }
    });
    if (refused) return fail(std::move(*refused));
    return record;
  }

 private:
  // The accessor for a member of type T.
  template <class T>
  Result<T> value(std::string_view key) {
    constexpr ArgType type = arg_type<T>();
    if constexpr (type == ArgType::kInteger)
      return integer(key);
    else if constexpr (type == ArgType::kOptionalInteger)
      return optional_integer(key);
    else if constexpr (type == ArgType::kIndex)
      return index(key);
    else if constexpr (type == ArgType::kOptionalIndex)
      return optional_index(key);
    else if constexpr (type == ArgType::kOptionalNumber)
      return optional_number(key);
    else if constexpr (type == ArgType::kBoolean)
      return boolean(key);
    else if constexpr (type == ArgType::kString)
      return string(key);
    else if constexpr (type == ArgType::kOptionalString)
      return optional_string(key);
    else if constexpr (type == ArgType::kStrings)
      return strings(key);
    else if constexpr (type == ArgType::kTiers)
      return tiers(key);
    else if constexpr (type == ArgType::kDateRanges)
      return date_ranges(key);
    else if constexpr (type == ArgType::kNewNodes)
      return new_nodes(key);
    else
      return print_settings(key);
  }

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vantrel::commands
