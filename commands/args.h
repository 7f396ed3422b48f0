// The argument object of one command call, read key by key.
//
// Every accessor reads one key and converts it to its type. A failure comes
// back already worded for the caller:
//   invalid args `KEY` for command `NAME`: REASON
// where REASON is "command NAME missing required key KEY" for an absent
// required key, or the reader's description of the fault. Optional keys may
// be absent or null; both give std::nullopt.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/model.h"
#include "store/result.h"

namespace vantrel::commands {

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
  Result<std::optional<double>> optional_number(std::string_view key);
  Result<bool> boolean(std::string_view key);
  Result<std::string> string(std::string_view key);
  Result<std::optional<std::string>> optional_string(std::string_view key);
  Result<std::vector<std::string>> strings(std::string_view key);
  Result<std::vector<Tier>> tiers(std::string_view key);
  Result<std::vector<DateRange>> date_ranges(std::string_view key);
  Result<PrintSettings> print_settings(std::string_view key);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vantrel::commands
