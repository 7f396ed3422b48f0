/*
 * Turns the argument text of one command call into typed values, or into refusals worded for the
 * caller. The constructor parses the whole text once; it has no way to return a failure, so it
 * stores the fault in Impl for the accessors to report. Every accessor goes through Impl::find,
 * directly or by way of another function, which answers a stored fault before it looks for the
 * key, and then converts the element found. Lists of nodes are built here by recursion, while
 * tiers, date ranges and print settings go back to text for the plan's JSON reader. Keys can be
 * read in any order and more than once.
 */
#include "commands/args.h"

#include <simdjson.h>

#include <optional>
#include <string>
#include <utility>

#include "store/json_reader.h"

namespace vantrel::commands {

namespace dom = simdjson::dom;

// Keeps the parser next to what was parsed: object and every element taken from it point into
// memory the parser owns, so they are valid only while this Impl lives and the parser parses
// nothing else. The constructor sets at most one of the two error texts, and object is usable only
// when both are empty.
struct Args::Impl {
  std::string command;
  dom::parser parser;
  dom::object object;
  std::string parse_error;  // set when the text is not a JSON object
  std::string not_json;     // the whole refusal, set when the text is not JSON at all

  // The key's value; nullopt when the key is absent. Fails when the whole
  // argument text could not be read.
  Result<std::optional<dom::element>> find(std::string_view key) {
    // Returned as it is, without the key, so the answer is the same whichever accessor asks first;
    // the fault on the next line is worded for the key being read.
    if (!not_json.empty()) return fail(not_json);
    if (!parse_error.empty()) return fail(refusal(key, parse_error));
    dom::element value;
    // A key present with null is not absent: it comes back as an optional holding a null element,
    // which lets the accessors tell the two apart. If a key occurs twice, the first one counts.
    if (object.at_key(key).get(value) != simdjson::SUCCESS) return std::optional<dom::element>{};
    return std::optional<dom::element>{value};
  }

  // The key is only quoted, never looked up, so it may also be a place such as nodes[0].title.
  std::string refusal(std::string_view key, std::string_view reason) const {
    return "invalid args `" + std::string(key) + "` for command `" + command +
           "`: " + std::string(reason);
  }

  Error missing(std::string_view key) const { return missing_in(key, key); }

  // A key left out of a record inside the arguments, at the place `where`.
  Error missing_in(std::string_view where, std::string_view key) const {
    // Names both the place and the bare key: for nodes[0].title the reason ends in "missing
    // required key title".
    return fail(refusal(where, "command " + command + " missing required key " + std::string(key)));
  }

  Error wrong(std::string_view key, dom::element value, std::string_view expected) const {
    return fail(
        refusal(key, "invalid type: " + describe(value) + ", expected " + std::string(expected)));
  }

  // Words a value for an "invalid type" message: 3 becomes integer `3` and "x" becomes string "x",
  // already quoted by to_string. Arrays and objects are named by kind only, which keeps large
  // contents out of the message. Static, because the constructor also calls it on a root that is
  // not an object.
  static std::string describe(dom::element value) {
    switch (value.type()) {
      case dom::element_type::ARRAY: return "array";
      case dom::element_type::OBJECT: return "object";
      case dom::element_type::INT64:
      case dom::element_type::UINT64: return "integer `" + simdjson::to_string(value) + "`";
      case dom::element_type::DOUBLE: return "floating point `" + simdjson::to_string(value) + "`";
      case dom::element_type::STRING: return "string " + simdjson::to_string(value);
      case dom::element_type::BOOL: return "boolean `" + simdjson::to_string(value) + "`";
      case dom::element_type::NULL_VALUE: return "null";
    }
    // Not reached for the types listed above; it gives the function a result on every path.
    return "value";
  }

  // The array of nodes at `value`; `where` is its place in the arguments
  // (`nodes`, `nodes[0].children`, ...). The parser's depth limit bounds the
  // recursion.
  Result<std::vector<NewNode>> forest(dom::element value, const std::string& where) const;

  // Required key that holds a record or a list of records, handed to the
  // plan reader as text.
  template <class T, class Read>
  Result<T> record(std::string_view key, Read read) {
    auto found = find(key);
    if (!found) return fail(std::move(found).error());
    // Only absence is caught here. A null is passed on as the text null, and the reader decides
    // what to make of it.
    if (!*found) return missing(key);
    // The element is written out again as compact JSON, so any position the reader mentions refers
    // to that text and not to what the caller sent.
    auto value = read(simdjson::to_string(**found));
    if (!value) return fail(refusal(key, value.error()));
    return value;
  }
};

Args::Args(std::string_view command, std::string_view json) : impl_(std::make_unique<Impl>()) {
  impl_->command = std::string(command);
  // Blank text counts as an empty object, since simdjson would report it as an error. This is a
  // view of the caller's text, needed only during construction: the parser keeps its own copy of
  // the strings.
  const std::string_view text =
      json.find_first_not_of(" \t\r\n") == std::string_view::npos ? "{}" : json;
  dom::element root;
  // The nesting limit has to be set here because parse() takes none; without this call simdjson's
  // own default would apply, and the recursion in forest() is bounded by this limit.
  auto code = impl_->parser.allocate(text.size(), json::kMaxDepth);
  if (!code) code = impl_->parser.parse(text.data(), text.size()).get(root);
  if (code == simdjson::DEPTH_ERROR) {
    // The error code carries no position, so the text is scanned again to find where it gets too
    // deep; if that scan finds nothing, the message points at the start.
    const auto at = json::too_deep_at(text);
    impl_->parse_error = json::at_position(json::too_deep_description(), text, at.value_or(0));
  } else if (code) {
    // Syntax is checked before number range, so the range message is given only for text without a
    // syntax fault, such as {"id": 1e999}.
    if (auto fault = json::syntax_error(text)) {
      impl_->not_json =
          "invalid args for command `" + impl_->command + "`: not valid JSON: " + *fault;
    } else if (auto number = json::number_out_of_range(text)) {
      // Well formed, but a number past what a double holds: refused as a
      // whole, at that number, whichever key holds it.
      impl_->not_json =
          "invalid args for command `" + impl_->command + "`: " +
          json::at_position("number `" + std::string(number->first) + "` is out of range", text,
                            number->second);
    } else {
      // Neither scan found a fault in the text, as when an allocation failed, so simdjson's own
      // wording is used.
      impl_->parse_error = simdjson::error_message(code);
    }
  } else if (root.get_object().get(impl_->object) != simdjson::SUCCESS) {
    // Valid JSON of another kind: [1] is stored as "invalid type: array, expected an argument
    // object" and reported under the first key read.
    impl_->parse_error = "invalid type: " + Impl::describe(root) + ", expected an argument object";
  }
}

// Defined here, where Impl is complete; the unique_ptr in the header cannot destroy an incomplete
// type.
Args::~Args() = default;

Result<std::optional<std::int64_t>> Args::optional_integer(std::string_view key) {
  auto found = impl_->find(key);
  if (!found) return fail(std::move(found).error());
  if (!*found || (*found)->is_null()) return std::optional<std::int64_t>{};
  std::int64_t n = 0;
  if ((*found)->get_int64().get(n) != simdjson::SUCCESS) {
    // get_int64 has already failed, so an integer that fits uint64 must lie above the int64 range,
    // e.g. 9223372036854775808. It gets "invalid value", since its type is right; 1.5 or "7" falls
    // through to "invalid type".
    if ((*found)->is_uint64()) {
      return fail(impl_->refusal(
          key, "invalid value: integer `" + simdjson::to_string(**found) + "`, expected i64"));
    }
    return impl_->wrong(key, **found, "i64");
  }
  return std::optional<std::int64_t>{n};
}

Result<std::int64_t> Args::integer(std::string_view key) {
  auto value = optional_integer(key);
  if (!value) return fail(std::move(value).error());
  // optional_integer gives nullopt for absent and null alike, so the key is looked up again to
  // choose the message. This second find cannot fail, as the same lookup has just succeeded, which
  // is why found is used unchecked.
  if (!*value) {
    auto found = impl_->find(key);
    if (*found) return impl_->wrong(key, **found, "i64");  // present but null
    return impl_->missing(key);
  }
  return **value;
}

Result<std::uint64_t> Args::index(std::string_view key) {
  auto found = impl_->find(key);
  if (!found) return fail(std::move(found).error());
  if (!*found) return impl_->missing(key);
  std::uint64_t n = 0;
  if ((*found)->get_uint64().get(n) != simdjson::SUCCESS) {
    // An integer that get_uint64 refused but int64 can hold is negative: -1 is an invalid value,
    // while 1.5 and null are reported as invalid types.
    if ((*found)->is_int64()) {
      return fail(impl_->refusal(
          key, "invalid value: integer `" + simdjson::to_string(**found) + "`, expected usize"));
    }
    return impl_->wrong(key, **found, "usize");
  }
  return n;
}

Result<std::optional<std::uint64_t>> Args::optional_index(std::string_view key) {
  auto found = impl_->find(key);
  if (!found) return fail(std::move(found).error());
  if (!*found || (*found)->is_null()) return std::optional<std::uint64_t>{};
  // Absent and null are settled above because index() would refuse both; it repeats the lookup and
  // supplies the wording for the other faults.
  auto n = index(key);
  if (!n) return fail(std::move(n).error());
  return std::optional<std::uint64_t>{*n};
}

Result<std::optional<double>> Args::optional_number(std::string_view key) {
  auto found = impl_->find(key);
  if (!found) return fail(std::move(found).error());
  if (!*found || (*found)->is_null()) return std::optional<double>{};
  double d = 0;
  // Integers are accepted too: get_double converts 3 to 3.0. A string such as "3" is refused.
  if ((*found)->get_double().get(d) != simdjson::SUCCESS) return impl_->wrong(key, **found, "f64");
  return std::optional<double>{d};
}

Result<bool> Args::boolean(std::string_view key) {
  auto found = impl_->find(key);
  if (!found) return fail(std::move(found).error());
  if (!*found) return impl_->missing(key);
  bool b = false;
  if ((*found)->get_bool().get(b) != simdjson::SUCCESS)
    return impl_->wrong(key, **found, "a boolean");
  return b;
}

Result<std::optional<std::string>> Args::optional_string(std::string_view key) {
  auto found = impl_->find(key);
  if (!found) return fail(std::move(found).error());
  if (!*found || (*found)->is_null()) return std::optional<std::string>{};
  std::string_view s;
  if ((*found)->get_string().get(s) != simdjson::SUCCESS)
    return impl_->wrong(key, **found, "a string");
  // Copied because the view points into the parser's buffer, which goes away with this Args.
  return std::optional<std::string>{std::string(s)};
}

Result<std::string> Args::string(std::string_view key) {
  auto found = impl_->find(key);
  if (!found) return fail(std::move(found).error());
  // Null is not treated as absent here: it fails the conversion below and is refused as an invalid
  // type.
  if (!*found) return impl_->missing(key);
  std::string_view s;
  if ((*found)->get_string().get(s) != simdjson::SUCCESS)
    return impl_->wrong(key, **found, "a string");
  return std::string(s);
}

Result<std::vector<std::string>> Args::strings(std::string_view key) {
  auto found = impl_->find(key);
  if (!found) return fail(std::move(found).error());
  if (!*found) return impl_->missing(key);
  dom::array array;
  if ((*found)->get_array().get(array) != simdjson::SUCCESS) {
    return impl_->wrong(key, **found, "a sequence");
  }
  std::vector<std::string> out;
  out.reserve(array.size());
  for (dom::element item : array) {
    std::string_view s;
    // The first item that is not a string ends the read, and the refusal names the list's key
    // without the item's position: ["a", 3] under roles complains about integer `3` at roles.
    if (item.get_string().get(s) != simdjson::SUCCESS) return impl_->wrong(key, item, "a string");
    out.emplace_back(s);
  }
  return out;
}

Result<std::vector<Tier>> Args::tiers(std::string_view key) {
  return impl_->record<std::vector<Tier>>(key, json::read_tiers);
}

Result<std::vector<DateRange>> Args::date_ranges(std::string_view key) {
  return impl_->record<std::vector<DateRange>>(key, json::read_date_ranges);
}

Result<PrintSettings> Args::print_settings(std::string_view key) {
  return impl_->record<PrintSettings>(key, json::read_print_settings);
}

}  // namespace vantrel::commands

namespace vantrel::commands {
namespace {

// The member `key` of `object`, or nullopt when it is absent or null.
std::optional<dom::element> member(dom::object object, std::string_view key) {
  dom::element value;
  if (object.at_key(key).get(value) != simdjson::SUCCESS || value.is_null()) return std::nullopt;
  return value;
}

}  // namespace

// Builds the nodes depth first, lengthening the place text at each level, so a title missing from
// the second child of the first node is reported at nodes[0].children[1].title. The first fault at
// any level is passed straight up and the nodes built so far are dropped.
Result<std::vector<NewNode>> Args::Impl::forest(dom::element value,
                                                const std::string& where) const {
  const Impl& impl = *this;
  dom::array array;
  if (value.get_array().get(array) != simdjson::SUCCESS) {
    return impl.wrong(where, value, "a sequence");
  }
  std::vector<NewNode> out;
  out.reserve(array.size());
  std::size_t i = 0;
  for (dom::element item : array) {
    const std::string at = where + "[" + std::to_string(i++) + "]";
    dom::object object;
    if (item.get_object().get(object) != simdjson::SUCCESS) {
      return impl.wrong(at, item, "an object");
    }
    NewNode node;
    const auto title = member(object, "title");
    std::string_view text;
    // member() folds null into absent, so "title": null is reported as a missing key, unlike a
    // null for a required top-level string.
    if (!title) return impl.missing_in(at + ".title", "title");
    if (title->get_string().get(text) != simdjson::SUCCESS) {
      return impl.wrong(at + ".title", *title, "a string");
    }
    node.title = std::string(text);
    // Optional here, unlike the roles key of update_node: when absent or null, the node's list
    // stays empty.
    if (const auto roles = member(object, "roles")) {
      dom::array list;
      if (roles->get_array().get(list) != simdjson::SUCCESS) {
        return impl.wrong(at + ".roles", *roles, "a sequence");
      }
      for (dom::element role : list) {
        if (role.get_string().get(text) != simdjson::SUCCESS) {
          return impl.wrong(at + ".roles", role, "a string");
        }
        node.roles.emplace_back(text);
      }
    }
    if (const auto days = member(object, "guesstimateDays")) {
      double d = 0;
      if (days->get_double().get(d) != simdjson::SUCCESS) {
        return impl.wrong(at + ".guesstimateDays", *days, "f64");
      }
      node.guesstimate_days = d;
    }
    // Pairs each key with the member it fills, since both are read alike. The pointers refer to
    // node, so this must run before node is moved into out.
    for (auto [name, field] : {std::pair{"note", &node.note}, {"placedAt", &node.placed_at}}) {
      if (const auto found = member(object, name)) {
        if (found->get_string().get(text) != simdjson::SUCCESS) {
          return impl.wrong(at + "." + name, *found, "a string");
        }
        *field = std::string(text);
      }
    }
    if (const auto children = member(object, "children")) {
      // An empty children array is accepted and gives a node with nothing below it; only the
      // top-level list must be non-empty.
      auto below = forest(*children, at + ".children");
      if (!below) return fail(std::move(below).error());
      node.children = std::move(*below);
    }
    out.push_back(std::move(node));
  }
  return out;
}

Result<std::vector<NewNode>> Args::new_nodes(std::string_view key) {
  auto found = impl_->find(key);
  if (!found) return fail(std::move(found).error());
  if (!*found) return impl_->missing(key);
  auto nodes = impl_->forest(**found, std::string(key));
  if (!nodes) return fail(std::move(nodes).error());
  // Checked here and not in forest(), which also serves the children lists.
  if (nodes->empty())
    return fail(impl_->refusal(key, "invalid length 0, expected at least one node"));
  return nodes;
}

}  // namespace vantrel::commands
