// Reading plan records from JSON text.
//
// The reader accepts exactly one JSON value with only white space around it.
// Unknown keys are skipped (their values are still checked to be valid JSON);
// a key given twice, a missing required key, a value of the wrong type, a
// fraction or an out-of-range number in an integer field, or `null` in a field
// that is not optional fails the whole read. The message names the problem and
// ends with the line and column at which the reader stopped, for example
// "missing field `roles` at line 3 column 7".
#pragma once

#include <string_view>
#include <vector>

#include "store/model.h"
#include "store/result.h"

namespace vantrel::json {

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
