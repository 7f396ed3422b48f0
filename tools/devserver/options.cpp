/*
 * Reads the words in one left-to-right pass and stops at the first bad one, whose message main
 * prints above the usage line. A repeated option overwrites the earlier value, and the required
 * directory is checked only after the pass.
 */
#include "tools/devserver/options.h"

#include <charconv>
#include <optional>
#include <string_view>

namespace vantrel::devserver {

Result<Options> parse_options(std::span<const char* const> args,
                              const std::filesystem::path& default_ui_dir) {
  Options options;
  options.ui_dir = default_ui_dir;
  bool have_data_dir = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (arg == "--test-dialogs") {
      options.test_dialogs = true;
      continue;
    }
    // The options with a value take it as the next word or after "=".
    std::optional<std::string_view> value;
    // Splits at the first "=", so `--ui=a=b` gives the value `a=b`. `--port=` gives an empty value
    // that still counts as present, so the next word is not taken.
    if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
    }
    if (arg != "--data-dir" && arg != "--port" && arg != "--ui") {
      return fail("unknown argument `" + std::string(args[i]) + "`");
    }
    if (!value) {
      if (i + 1 == args.size()) return fail("missing value for " + std::string(arg));
      value = args[++i];
    }
    if (arg == "--data-dir") {
      if (value->empty()) return fail("--data-dir must not be empty");
      options.data_dir = std::string(*value);
      have_data_dir = true;
    } else if (arg == "--port") {
      int port = -1;
      const auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), port);
      // from_chars stops at the first character that is not a digit, so `80x` parses as 80 and
      // only the end check refuses it.
      if (ec != std::errc() || end != value->data() + value->size() || port < 0 || port > 65535) {
        return fail("invalid port `" + std::string(*value) + "`");
      }
      options.port = port;
    } else {
      options.ui_dir = std::filesystem::path(std::string(*value));
    }
  }
  if (!have_data_dir) return fail("--data-dir is required");
  return options;
}

}  // namespace vantrel::devserver
