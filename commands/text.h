// Text helpers shared by the handlers.
#pragma once

#include <string_view>

namespace vantrel::commands {

// `text` without leading and trailing Unicode white space (the White_Space
// property: U+0009-U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000-U+200A,
// U+2028, U+2029, U+202F, U+205F, U+3000). The text is UTF-8.
std::string_view trim(std::string_view text);

}  // namespace vantrel::commands
