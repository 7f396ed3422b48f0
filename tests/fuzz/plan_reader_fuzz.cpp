// Feeds arbitrary bytes to the plan reader. Whatever it accepts must write
// and read back as the same document, and writing it again must give the same
// bytes; whatever it refuses must be refused with a message that places the
// fault. The record readers used for command arguments are held to the same.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "store/json_reader.h"
#include "store/json_writer.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using namespace vantrel;

// Reads `text` with `read`; on success the compact text of the value, written
// by `write`, must read back equal.
template <class Read, class Write>
void check_record_reader(std::string_view text, Read read, Write write) {
  auto value = read(text);
  if (!value) {
    fuzz::check_reader_message(value.error(), text);
    return;
  }
  const std::string written = write(*value);
  auto back = read(written);
  if (!back) fuzz::die("a record does not read back: " + back.error(), written);
  if (!(*back == *value)) fuzz::die("a record reads back as another value", written);
  if (write(*back) != written) fuzz::die("writing a record again gives other text", written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  auto contents = json::read_contents(text);
  if (contents) {
    fuzz::check_round_trip(*contents);
  } else {
    fuzz::check_reader_message(contents.error(), text);
  }

  check_record_reader(text, json::read_print_settings,
                      [](const PrintSettings& p) { return json::write_compact(p); });
  check_record_reader(text, json::read_tiers,
                      [](const std::vector<Tier>& t) { return json::write_compact(t); });
  check_record_reader(text, json::read_date_ranges,
                      [](const std::vector<DateRange>& r) { return json::write_compact(r); });
  return 0;
}
