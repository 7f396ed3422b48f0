/*
 * Reads the JSON arguments of the two dialog calls into option structs, and converts dialog
 * answers to and from JSON. Both option readers work through one OptionsReader, which must parse
 * the object before a key can be looked up. A key of the wrong type refuses the whole call, so the
 * caller gets complete options or a message, never a partly filled struct. Text is copied out of
 * the parser before the reader goes away.
 */
#include "host/dialogs.h"

#include <simdjson.h>

#include <filesystem>

#include "store/json_writer.h"
#include "store/paths.h"

namespace vantrel::host {
namespace {

namespace dom = simdjson::dom;

// Text of nothing but JSON whitespace, such as " \n", becomes "{}", so a call without arguments
// gets the defaults instead of a parse error. Other text passes through as the same view, with no
// copy.
std::string_view or_empty_object(std::string_view json) {
  return json.find_first_not_of(" \t\r\n") == std::string_view::npos ? "{}" : json;
}

// Holds one parsed argument object for the length of a read function. The lookups are meaningful
// only after parse() has returned true, and the elements they yield must not outlive the reader.
class OptionsReader {
 public:
  explicit OptionsReader(std::string_view call) : call_(call) {}

  // Parses the argument object; false (with error() set) when it is not one.
  bool parse(std::string_view json) {
    const std::string_view text = or_empty_object(json);
    dom::element root;
    // This overload takes a plain pointer and length: simdjson needs padding after its input and
    // makes a padded copy itself where required.
    if (auto code = parser_.parse(text.data(), text.size()).get(root)) {
      error_ = refusal(simdjson::error_message(code));
      return false;
    }
    if (root.get_object().get(object_) != simdjson::SUCCESS) {
      error_ = refusal("expected an object");
      return false;
    }
    return true;
  }

  // The key's value, or nullopt when it is absent or null.
  std::optional<dom::element> find(std::string_view key) {
    dom::element value;
    // A missing key and an explicit null take the same path, so {"title": null} reads like {}.
    if (object_.at_key(key).get(value) != simdjson::SUCCESS || value.is_null()) return std::nullopt;
    return value;
  }

  // An absent title is a success holding an empty optional; only a value of another type is a
  // failure.
  Result<std::optional<std::string>> title() {
    auto found = find("title");
    if (!found) return std::optional<std::string>{};
    std::string_view text;
    if (found->get_string().get(text) != simdjson::SUCCESS) {
      return fail(refusal("`title` must be a string"));
    }
    return std::optional<std::string>(std::string(text));
  }

  // Absent filters give an empty list. One malformed entry refuses the whole list, while an empty
  // extensions array is accepted.
  Result<std::vector<FileFilter>> filters() {
    std::vector<FileFilter> out;
    auto found = find("filters");
    if (!found) return out;
    const std::string bad = refusal("`filters` must be an array of {name, extensions}");
    dom::array array;
    if (found->get_array().get(array) != simdjson::SUCCESS) return fail(bad);
    for (dom::element item : array) {
      FileFilter filter;
      std::string_view name;
      dom::array extensions;
      // simdjson carries a lookup error through the chain, so an entry that is no object, lacks a
      // key or has a null there fails here without a separate test.
      if (item["name"].get_string().get(name) != simdjson::SUCCESS ||
          item["extensions"].get_array().get(extensions) != simdjson::SUCCESS) {
        return fail(bad);
      }
      filter.name = std::string(name);
      for (dom::element extension : extensions) {
        std::string_view text;
        if (extension.get_string().get(text) != simdjson::SUCCESS) return fail(bad);
        filter.extensions.emplace_back(text);
      }
      out.push_back(std::move(filter));
    }
    return out;
  }

  // Names the call in the message: for "dialog_open" and the reason "expected an object" it gives
  // "invalid options for `dialog_open`: expected an object".
  std::string refusal(std::string_view reason) const {
    return "invalid options for `" + std::string(call_) + "`: " + std::string(reason);
  }
  const std::string& error() const { return error_; }

 private:
  std::string_view call_;
  // Owns the memory that object_ and the string views taken from it point into, so it has to live
  // as long as they are used.
  dom::parser parser_;
  dom::object object_;
  std::string error_;
};

}  // namespace

Result<OpenDialogOptions> read_open_options(std::string_view json) {
  OptionsReader reader(kOpenDialogCall);
  if (!reader.parse(json)) return fail(reader.error());
  OpenDialogOptions options;
  auto title = reader.title();
  if (!title) return fail(std::move(title).error());
  options.title = std::move(*title);
  if (auto multiple = reader.find("multiple")) {
    // The value is written straight into the options; when the key is absent the struct's default
    // of false stands.
    if (multiple->get_bool().get(options.multiple) != simdjson::SUCCESS) {
      return fail(reader.refusal("`multiple` must be a boolean"));
    }
  }
  auto filters = reader.filters();
  if (!filters) return fail(std::move(filters).error());
  options.filters = std::move(*filters);
  return options;
}

Result<SaveDialogOptions> read_save_options(std::string_view json) {
  OptionsReader reader(kSaveDialogCall);
  if (!reader.parse(json)) return fail(reader.error());
  SaveDialogOptions options;
  auto title = reader.title();
  if (!title) return fail(std::move(title).error());
  options.title = std::move(*title);
  if (auto path = reader.find("defaultPath")) {
    std::string_view text;
    if (path->get_string().get(text) != simdjson::SUCCESS) {
      return fail(reader.refusal("`defaultPath` must be a string"));
    }
    // The path is checked before it is stored, and the check's own message is wrapped so that it
    // names the call.
    if (auto checked = check_path_text(text); !checked) {
      return fail(reader.refusal(checked.error()));
    }
    options.default_path = std::string(text);
  }
  auto filters = reader.filters();
  if (!filters) return fail(std::move(filters).error());
  options.filters = std::move(*filters);
  return options;
}

// Works on the path text alone, without touching the disk: "/a/b.txt" gives "/a", while "b.txt"
// gives nullopt. A list is judged by its first path, and an empty list counts as no path.
std::optional<std::string> folder_of(const DialogAnswer& answer) {
  const std::string* path = std::get_if<std::string>(&answer);
  if (const auto* paths = std::get_if<std::vector<std::string>>(&answer);
      paths && !paths->empty()) {
    path = &paths->front();
  }
  if (path == nullptr) return std::nullopt;
  const std::filesystem::path folder = std::filesystem::path(*path).parent_path();
  if (folder.empty()) return std::nullopt;
  return folder.string();
}

// The form follows the variant's alternative, not the number of paths: a list of one is still
// written as an array, and an empty list as [] rather than null.
std::string write_answer(const DialogAnswer& answer) {
  if (const auto* path = std::get_if<std::string>(&answer)) return json::write_string(*path);
  if (const auto* paths = std::get_if<std::vector<std::string>>(&answer)) {
    std::string out = "[";
    for (std::size_t i = 0; i < paths->size(); ++i) {
      if (i > 0) out += ',';
      json::append_string(out, (*paths)[i]);
    }
    out += ']';
    return out;
  }
  return "null";
}

// The text [null, "/a", ["/b", "/c"]] gives three answers: a cancel, one path and a list of two.
// The first bad entry fails the whole read, so no partial queue comes back.
Result<std::vector<DialogAnswer>> read_answers(std::string_view json) {
  static constexpr std::string_view kBad =
      "dialog answers must be a JSON array of paths, lists of paths or nulls";
  dom::parser parser;
  dom::element root;
  // Blank text is an error here, unlike in the option readers; an empty queue has to be written as
  // [].
  if (auto code = parser.parse(json.data(), json.size()).get(root)) {
    return fail(std::string(kBad) + ": " + simdjson::error_message(code));
  }
  dom::array array;
  if (root.get_array().get(array) != simdjson::SUCCESS) return fail(std::string(kBad));
  std::vector<DialogAnswer> answers;
  for (dom::element item : array) {
    std::string_view path;
    dom::array list;
    if (item.is_null()) {
      answers.emplace_back(std::monostate{});
    } else if (item.get_string().get(path) == simdjson::SUCCESS) {
      if (auto checked = check_path_text(path); !checked) return fail(std::move(checked).error());
      answers.emplace_back(std::string(path));
    } else if (item.get_array().get(list) == simdjson::SUCCESS) {
      // An empty inner array stays an empty list, distinct from the cancel that null stands for.
      std::vector<std::string> paths;
      for (dom::element entry : list) {
        if (entry.get_string().get(path) != simdjson::SUCCESS) return fail(std::string(kBad));
        if (auto checked = check_path_text(path); !checked) return fail(std::move(checked).error());
        paths.emplace_back(path);
      }
      answers.emplace_back(std::move(paths));
    } else {
      return fail(std::string(kBad));
    }
  }
  return answers;
}

}  // namespace vantrel::host
