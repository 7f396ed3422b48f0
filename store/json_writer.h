// JSON text of plan records.
//
// Two forms: the pretty form of the plan file and of exports (two-space
// indent, `{}`/`[]` for empty containers, no line break at the end), and the
// compact form of command replies (no white space between tokens). Both write
// every key of every record in declaration order, absent optionals as `null`,
// escape only `"`, `\` and control characters below U+0020, and write doubles
// in their shortest round-trip form keeping `.0` on whole numbers.
// Writing cannot fail.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "store/model.h"

namespace vantrel::json {

// The file text of a document.
std::string write_pretty(const Contents& contents);

// The pretty text of one snapshot exactly as it stands inside the file text:
// from its `{` to its `}`, indented for its depth in the document.
std::string write_pretty_snapshot(const Snapshot& snapshot);

// The file text of a document in pieces whose concatenation is exactly
// write_pretty(contents): the text around the snapshots is written into
// `text`, and the i-th snapshot's text is taken from `snapshot_texts[i]`
// (which must be write_pretty_snapshot(contents.snapshots[i]), one per
// snapshot). The pieces refer into `text` and `snapshot_texts`, so both must
// outlive them and `text` must not change meanwhile.
std::vector<std::string_view> write_pretty_pieces(const Contents& contents,
                                                  std::span<const std::string_view> snapshot_texts,
                                                  std::string& text);

// The compact form, for command replies.
std::string write_compact(const Contents& value);
std::string write_compact(const Node& value);
std::string write_compact(const Milestone& value);
std::string write_compact(const Person& value);
std::string write_compact(const DateRange& value);
std::string write_compact(const Tier& value);
std::string write_compact(const Snapshot& value);
std::string write_compact(const PrintSettings& value);
std::string write_compact(const std::vector<Node>& value);
std::string write_compact(const std::vector<Milestone>& value);
std::string write_compact(const std::vector<Person>& value);
std::string write_compact(const std::vector<Tier>& value);
std::string write_compact(const std::vector<DateRange>& value);
std::string write_compact(const std::vector<Snapshot>& value);

// A JSON string literal (with its quotation marks) for `text`.
std::string write_string(std::string_view text);

// Appends the JSON string literal of `text` to `out`.
void append_string(std::string& out, std::string_view text);

// Appends a double in its shortest round-trip form; whole numbers keep ".0".
// Values that JSON cannot express (NaN, infinities) are written as `null`.
void append_double(std::string& out, double value);

}  // namespace vantrel::json
