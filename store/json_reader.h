// Reading plan records from JSON text.
//
// The reader accepts exactly one JSON value with only white space around it.
// Unknown keys are skipped (their values are still checked to be valid JSON);
// a key given twice, a missing required key, a value of the wrong type, a
// fraction or an out-of-range number in an integer field, or `null` in a field
// that is not optional fails the whole read. The message names the problem and
// ends with the line and column at which the reader stopped, for example
// "missing field `roles` at line 3 column 7".
//
// Arrays and objects may nest at most kMaxDepth levels (the top-level value
// is level 1). A plan keeps its nodes in flat lists, so its text nests less
// than ten levels; the limit only stops hostile or broken input, which
// would otherwise exhaust the stack of whichever thread reads it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/model.h"
#include "store/result.h"

namespace vantrel::json {

inline constexpr std::size_t kMaxDepth = 1024;

// "nesting deeper than 1024 levels of arrays and objects": the description of
// a value that goes past kMaxDepth.
std::string too_deep_description();

// Where the first array or object that opens past `max_depth` levels starts
// in `text`, or nullopt when none does (strings are passed over).
std::optional<std::size_t> too_deep_at(std::string_view text, std::size_t max_depth = kMaxDepth);

// The first number in well-formed JSON `text` that no double can hold
// (`1e999`), with its offset: the one thing the parser refuses in such text.
std::optional<std::pair<std::string_view, std::size_t>> number_out_of_range(std::string_view text);

// `description` + " at line L column C" for the byte at `offset` of `text`.
std::string at_position(std::string description, std::string_view text, std::size_t offset);

// Why `text` is not one JSON value: the first fault as the reader words it,
// with its line and column ("expected value at line 1 column 19"); nullopt
// when it is well formed. Numbers of any size count as well formed, and only
// an array or object is walked (a lone scalar gives nullopt).
std::optional<std::string> syntax_error(std::string_view text);

// Reads a whole document. Missing keys take the default document's values.
Result<Contents> read_contents(std::string_view text);
// The same for a text the caller owns, read in place: only spare capacity is
// added behind it (the parser reads a little past the end), nothing is copied.
Result<Contents> read_contents(std::string& text);

// The records that commands take as arguments, read by the same rules.
Result<PrintSettings> read_print_settings(std::string_view text);
Result<std::vector<Tier>> read_tiers(std::string_view text);
Result<std::vector<DateRange>> read_date_ranges(std::string_view text);

}  // namespace vantrel::json
