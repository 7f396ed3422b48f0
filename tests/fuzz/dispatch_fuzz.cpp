// Runs sequences of commands through commands::dispatch: names from the
// command table and made-up ones, argument objects built from the input
// (mostly of the right shape, some with wrong types, missing or extra keys,
// some not JSON at all), against a plan that lives in memory. Saves may be
// made to fail. After every call it checks what every command promises:
//   - no handler fails abnormally (an escaped exception, a poisoned lock);
//   - a successful reply is JSON; a read reply matches the document;
//   - a refused command changes nothing and saves nothing; a read-only or host
//     command never saves; a successful change saves once, and the saved text
//     is the document's; a failed save is reported with its own message;
//   - a reader that holds a record list and asks for what changed since its
//     revision holds exactly the list once it applies the answer;
//   - the document writes and reads back equal, and, unless a hand-made plan
//     was imported, keeps its invariants (unique ids up to next_id, parent
//     links that reach the top, sibling groups numbered 0..n-1, trimmed
//     non-empty titles and names, finite guesstimates of at most 100000 days,
//     ranges with both ends or neither around their guesstimate, set on leaves).
// The file commands only ever see paths inside a private temporary directory.
#include <fuzzer/FuzzedDataProvider.h>
#include <simdjson.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "commands/dispatch.h"
#include "commands/text.h"
#include "store/json_writer.h"
#include "store/store.h"
#include "tests/fuzz/fuzz_check.h"
#include "tools/bench/plan_generator.h"

namespace {

using namespace vantrel;
using fuzz::die;

constexpr std::string_view kSaveFailure =
    "could not write \"/memory/plan.json\": No space left on device";

// The plan store of the fuzzer: nothing touches the disk. It keeps the
// document it was given rather than its text: the writer is a function of the
// document, and the text of every changed document is checked apart, so a copy
// says the same at a fraction of the cost.
class MemoryPlanStore final : public PlanStore {
 public:
  explicit MemoryPlanStore(const Contents& initial) : initial_(initial) {}
  Result<Contents> load() override { return initial_; }
  Status save(const Contents& contents) override {
    ++saves;
    if (failing) return fail(std::string(kSaveFailure));
    saved = contents;
    return {};
  }

  int saves = 0;
  bool failing = false;
  Contents saved;  // the last document saved

 private:
  const Contents& initial_;
};

class FakeHost final : public commands::HostServices {
 public:
  Result<commands::AppInfo> app_info() override {
    if (broken) return fail("no home directory");
    return commands::AppInfo{"Vantrel", "0.1.0", "fuzz.vantrel.app", "/memory", false};
  }
  void toggle_devtools() override { open = !open; }
  bool broken = false;
  bool open = false;
};

// --- the commands and their arguments ---------------------------------------

enum class Kind { kRead, kChange, kHost };

enum class Arg {
  kNodeId,
  kOptNodeId,
  kPersonId,
  kMilestoneId,
  kSnapshotId,
  kIndex,
  kOptIndex,
  kTitle,
  kText,
  kOptText,
  kDate,
  kStrings,
  kOptNumber,
  kBool,
  kTiers,
  kRanges,
  kPrint,
  kForest,
  kDocument,
  kPath,
};

struct Param {
  std::string_view key;
  Arg type;
};

struct Signature {
  std::string_view name;
  Kind kind;
  std::vector<Param> params;
};

// What a command does, by name: the reads and the host commands, the rest
// change the plan. reset_app_state counts as a host command: it refuses in the
// builds the fuzzer runs in (no debugging).
constexpr std::array<std::string_view, 14> kReads = {
    "list_nodes",      "list_tiers",         "list_people",
    "list_milestones", "list_snapshots",     "list_snapshot_summaries",
    "get_snapshot",    "compare_snapshot",   "get_auto_snapshot_on_restore",
    "get_plan_note",   "get_print_settings", "get_respect_weekends",
    "export_plan",     "get_undo_state"};
constexpr std::array<std::string_view, 6> kHost = {"read_text_file",  "write_text_file",
                                                   "app_info",        "toggle_devtools",
                                                   "reset_app_state", "set_edit_menu_state"};

Kind kind_of(std::string_view name) {
  if (std::find(kReads.begin(), kReads.end(), name) != kReads.end()) return Kind::kRead;
  if (std::find(kHost.begin(), kHost.end(), name) != kHost.end()) return Kind::kHost;
  return Kind::kChange;
}

// The kind of value the fuzzer makes up for an argument, from its declared
// type and what it stands for.
Arg arg_of(const commands::Param& p) {
  using commands::ArgType;
  using commands::Meaning;
  switch (p.type) {
    case ArgType::kInteger:
      switch (p.meaning) {
        case Meaning::kPersonId: return Arg::kPersonId;
        case Meaning::kMilestoneId: return Arg::kMilestoneId;
        case Meaning::kSnapshotId: return Arg::kSnapshotId;
        default: return Arg::kNodeId;
      }
    case ArgType::kOptionalInteger: return Arg::kOptNodeId;
    case ArgType::kIndex: return Arg::kIndex;
    case ArgType::kOptionalIndex: return Arg::kOptIndex;
    case ArgType::kOptionalNumber: return Arg::kOptNumber;
    case ArgType::kBoolean: return Arg::kBool;
    case ArgType::kString:
      switch (p.meaning) {
        case Meaning::kTitle: return Arg::kTitle;
        case Meaning::kDate: return Arg::kDate;
        case Meaning::kPath: return Arg::kPath;
        case Meaning::kDocument: return Arg::kDocument;
        default: return Arg::kText;
      }
    case ArgType::kOptionalString: return Arg::kOptText;
    case ArgType::kStrings: return Arg::kStrings;
    case ArgType::kTiers: return Arg::kTiers;
    case ArgType::kDateRanges: return Arg::kRanges;
    case ArgType::kPrintSettings: return Arg::kPrint;
    case ArgType::kNewNodes: return Arg::kForest;
  }
  die("an argument type the fuzzer does not know", p.key);
}

// Every command of the table with the arguments its record declares.
const std::vector<Signature>& signatures() {
  static const std::vector<Signature> table = [] {
    std::vector<Signature> out;
    for (const commands::Signature& command : commands::command_signatures()) {
      Signature s{command.name, kind_of(command.name), {}};
      for (const commands::Param& p : command.params) s.params.push_back(Param{p.key, arg_of(p)});
      out.push_back(std::move(s));
    }
    return out;
  }();
  return table;
}

// --- the world the fuzzer runs in --------------------------------------------

struct World {
  std::vector<Contents> bases;     // the documents a run starts from
  std::vector<std::string> plans;  // small valid plan texts to import
  std::filesystem::path files;     // the only directory the file commands see
};

World* world = nullptr;

void remove_files() {
  if (world == nullptr) return;
  std::error_code ec;
  std::filesystem::remove_all(world->files, ec);
}

// --- building values ------------------------------------------------------

std::string literal(std::string_view text) { return json::write_string(text); }

// Text from the input, or one of a few titles that probe trimming and
// non-ASCII handling.
std::string some_text(FuzzedDataProvider& in) {
  static constexpr std::array<std::string_view, 14> kTexts = {
      "",           " ",           "\t\n ",         "\u00a0",         "\u3000\u2028",
      "Build API",  "  Padded  ",  "Ünïcödé ✓",     "tab\there",      "line\nbreak",
      "\"quoted\"", "back\\slash", "\u00a0x\u00a0", "# Plan\n\n- one"};
  switch (in.ConsumeIntegralInRange<int>(0, 7)) {
    case 0: return in.ConsumeRandomLengthString(24);  // any bytes, not always UTF-8
    case 1:
    case 2: {  // ASCII, control characters included
      std::string text = in.ConsumeRandomLengthString(24);
      for (char& c : text) c = static_cast<char>(c & 0x7f);
      return text;
    }
    default:
      return std::string(kTexts[in.ConsumeIntegralInRange<std::size_t>(0, kTexts.size() - 1)]);
  }
}

// Mostly a calendar day; the host stores dates as it receives them.
std::string some_date(FuzzedDataProvider& in, int month = 0) {
  if (in.ConsumeIntegralInRange<int>(0, 5) == 0) return some_text(in);
  if (month == 0) month = in.ConsumeIntegralInRange<int>(1, 12);
  const int day = in.ConsumeIntegralInRange<int>(1, 28);
  char text[16];
  std::snprintf(text, sizeof text, "2025-%02d-%02d", month, day);
  return text;
}

std::string some_integer(FuzzedDataProvider& in) {
  static constexpr std::array<std::string_view, 12> kOdd = {"0",
                                                            "-1",
                                                            "1.5",
                                                            "1e2",
                                                            "9223372036854775807",
                                                            "-9223372036854775808",
                                                            "9223372036854775808",
                                                            "18446744073709551615",
                                                            "\"1\"",
                                                            "true",
                                                            "null",
                                                            "-0"};
  if (in.ConsumeIntegralInRange<int>(0, 3) == 0) {
    return std::string(kOdd[in.ConsumeIntegralInRange<std::size_t>(0, kOdd.size() - 1)]);
  }
  return std::to_string(in.ConsumeIntegralInRange<std::int64_t>(-3, 64));
}

// Mostly the id of a record of the kind asked for, sometimes one of another
// kind (ids are shared across kinds, lookups are not), sometimes any number.
std::string some_id(FuzzedDataProvider& in, const std::vector<std::int64_t>& own,
                    const std::vector<std::int64_t>& all) {
  const int pick = in.ConsumeIntegralInRange<int>(0, 9);
  const auto& ids = pick < 7 ? own : all;
  if (pick < 9 && !ids.empty()) {
    return std::to_string(ids[in.ConsumeIntegralInRange<std::size_t>(0, ids.size() - 1)]);
  }
  return some_integer(in);
}

std::string some_number(FuzzedDataProvider& in) {
  static constexpr std::array<std::string_view, 23> kNumbers = {
      "null", "0", "2", "0.5", "-1.25", "1e308", "1e400", "-0.0", "5e-324", "\"2\"", "[]", "3.0",
      // around the largest guesstimate a command takes, and the ends of a double
      "1e5", "100000", "100000.0", "100000.0000001", "99999.99999", "100001", "-1e308", "-0",
      "2.2250738585072014e-308", "1e-310", "-4.9e-324"};
  if (in.ConsumeBool())
    return std::string(kNumbers[in.ConsumeIntegralInRange<std::size_t>(0, kNumbers.size() - 1)]);
  return std::to_string(in.ConsumeIntegralInRange<int>(-100, 1000) / 4.0);
}

std::string any_json(FuzzedDataProvider& in, int depth);

// Arrays or objects nested one inside the other: often just around the
// readers' depth limit, sometimes far past it.
std::string deep_json(FuzzedDataProvider& in) {
  const std::size_t limit = json::kMaxDepth;
  const std::size_t depth = in.ConsumeBool()
                                ? limit - 2 + in.ConsumeIntegralInRange<std::size_t>(0, 4)
                                : in.ConsumeIntegralInRange<std::size_t>(1, 8 * limit);
  const bool objects = in.ConsumeBool();
  std::string out;
  out.reserve(6 * depth + 1);
  for (std::size_t i = 0; i < depth; ++i) out += objects ? "{\"a\":" : "[";
  out += '0';
  for (std::size_t i = 0; i < depth; ++i) out += objects ? '}' : ']';
  return out;
}

std::string some_object(FuzzedDataProvider& in, std::span<const std::string_view> keys, int depth) {
  std::string out = "{";
  const int members = in.ConsumeIntegralInRange<int>(0, static_cast<int>(keys.size()) + 1);
  for (int i = 0; i < members; ++i) {
    if (i > 0) out += ',';
    const auto k = in.ConsumeIntegralInRange<std::size_t>(0, keys.size());
    out += k < keys.size() ? literal(keys[k]) : literal(in.ConsumeRandomLengthString(8));
    out += ':';
    out += in.ConsumeIntegralInRange<int>(0, 4) == 0 ? any_json(in, depth - 1)
                                                     : literal(some_text(in));
  }
  return out + "}";
}

std::string any_json(FuzzedDataProvider& in, int depth) {
  switch (in.ConsumeIntegralInRange<int>(0, depth > 0 ? 8 : 5)) {
    case 0: return "null";
    case 1: return in.ConsumeBool() ? "true" : "false";
    case 2: return some_integer(in);
    case 3: return some_number(in);
    case 4:
    case 5: return literal(some_text(in));
    case 6: {
      std::string out = "[";
      const int n = in.ConsumeIntegralInRange<int>(0, 3);
      for (int i = 0; i < n; ++i) out += (i ? "," : "") + any_json(in, depth - 1);
      return out + "]";
    }
    case 7: return deep_json(in);
    default: {
      static constexpr std::array<std::string_view, 4> kKeys = {"id", "name", "title", "x"};
      return some_object(in, kKeys, depth);
    }
  }
}

std::string some_strings(FuzzedDataProvider& in) {
  std::string out = "[";
  const int n = in.ConsumeIntegralInRange<int>(0, 4);
  for (int i = 0; i < n; ++i) out += (i ? "," : "") + literal(some_text(in));
  return out + "]";
}

std::string some_tiers(FuzzedDataProvider& in) {
  static constexpr std::array<std::string_view, 3> kKeys = {"name", "short", "note"};
  std::string out = "[";
  const int n = in.ConsumeIntegralInRange<int>(0, 5);
  for (int i = 0; i < n; ++i) out += (i ? "," : "") + some_object(in, kKeys, 1);
  return out + "]";
}

std::string some_ranges(FuzzedDataProvider& in) {
  static constexpr std::array<std::string_view, 2> kKeys = {"from", "to"};
  std::string out = "[";
  const int n = in.ConsumeIntegralInRange<int>(0, 4);
  for (int i = 0; i < n; ++i) {
    out += i ? "," : "";
    if (in.ConsumeIntegralInRange<int>(0, 3) == 0) {
      out += some_object(in, kKeys, 1);
    } else {
      const int month = in.ConsumeIntegralInRange<int>(1, 11);
      std::string from = some_date(in, month);
      std::string to = some_date(in, month + in.ConsumeIntegralInRange<int>(0, 1));
      out += "{\"from\":" + literal(from) + ",\"to\":" + literal(to) + "}";
    }
  }
  return out + "]";
}

std::string some_print_settings(FuzzedDataProvider& in) {
  static constexpr std::array<std::string_view, 15> kKeys = {
      "rows",  "layout", "density",    "tier",      "days", "page_per_phase", "roles", "dates",
      "notes", "ticks",  "milestones", "plan_note", "part", "stage",          "who"};
  std::string out = "{";
  const int n = in.ConsumeIntegralInRange<int>(0, 6);
  for (int i = 0; i < n; ++i) {
    const auto k = in.ConsumeIntegralInRange<std::size_t>(0, kKeys.size() - 1);
    out += (i ? "," : "") + literal(kKeys[k]) + ":";
    if (in.ConsumeIntegralInRange<int>(0, 5) == 0) {
      out += any_json(in, 1);
    } else if (k < 5 || k == 14) {
      out += literal(some_text(in));
    } else if (k < 12) {
      out += in.ConsumeBool() ? "true" : "false";
    } else {
      out += in.ConsumeBool() ? "null" : some_integer(in);
    }
  }
  return out + "}";
}

// Nodes to insert: mostly objects with a title and some of the other fields,
// nested a few levels (often past what the tiers of the plan allow), now and
// then a member of the wrong type or a value that is not an object.
std::string some_forest(FuzzedDataProvider& in, int depth) {
  std::string out = "[";
  const int n = in.ConsumeIntegralInRange<int>(depth == 0 ? 1 : 0, 3);
  for (int i = 0; i < n; ++i) {
    out += i ? "," : "";
    if (in.ConsumeIntegralInRange<int>(0, 15) == 0) {
      out += any_json(in, 1);
      continue;
    }
    out += "{\"title\":" + literal(some_text(in));
    if (in.ConsumeBool()) out += ",\"roles\":" + some_strings(in);
    if (in.ConsumeBool()) out += ",\"guesstimateDays\":" + some_number(in);
    if (in.ConsumeIntegralInRange<int>(0, 3) == 0) out += ",\"note\":" + literal(some_text(in));
    if (in.ConsumeIntegralInRange<int>(0, 3) == 0) out += ",\"placedAt\":" + literal(some_date(in));
    if (in.ConsumeIntegralInRange<int>(0, 19) == 0) out += ",\"title\":" + any_json(in, 1);
    if (depth < 4 && in.ConsumeIntegralInRange<int>(0, 2) == 0) {
      out += ",\"children\":" + some_forest(in, depth + 1);
    }
    out += "}";
  }
  return out + "]";
}

// A document to import, and whether it keeps the commands' invariants
// (nullopt: as much as the current one does).
std::pair<std::string, std::optional<bool>> some_document(FuzzedDataProvider& in,
                                                          const Contents& now) {
  switch (in.ConsumeIntegralInRange<int>(0, 8)) {
    case 0: return {"{}", true};
    case 8: return {"{\"nodes\":[],\"junk\":" + deep_json(in) + "}", true};
    case 1: return {json::write_pretty(now), std::nullopt};
    case 2: {
      const auto& plans = world->plans;
      return {plans[in.ConsumeIntegralInRange<std::size_t>(0, plans.size() - 1)], true};
    }
    case 3: return {"{\"schema_version\":2}", true};
    case 4:  // parent links that form a cycle, and a parent that does not exist
      return {
          "{\"next_id\":3,\"tiers\":[{\"name\":\"A\"},{\"name\":\"B\"}],\"nodes\":["
          "{\"id\":1,\"parent_id\":2,\"order\":0,\"title\":\"one\",\"roles\":[]},"
          "{\"id\":2,\"parent_id\":1,\"order\":0,\"title\":\"two\",\"roles\":[]},"
          "{\"id\":3,\"parent_id\":99,\"order\":5,\"title\":\" \",\"roles\":[]}]}",
          false};
    case 5: {  // the current text with one byte changed
      std::string text = json::write_pretty(now);
      const auto at = in.ConsumeIntegralInRange<std::size_t>(0, text.size() - 1);
      text[at] = static_cast<char>(in.ConsumeIntegral<std::uint8_t>());
      return {text, false};
    }
    default: return {in.ConsumeRandomLengthString(64), false};
  }
}

// A path inside the private directory; never one taken from the input.
std::string some_path(FuzzedDataProvider& in) {
  static constexpr std::array<std::string_view, 6> kNames = {
      "notes.txt", "plan.json", "a b.json", "missing/x.txt", "", "."};
  const auto name = kNames[in.ConsumeIntegralInRange<std::size_t>(0, kNames.size() - 1)];
  return literal((world->files / std::string(name)).string());
}

struct Call {
  std::string name;
  std::string args;
  const Signature* signature = nullptr;  // null for a name that is not in the table
  std::optional<bool> trusted_document;  // for import_plan: whether the text keeps the invariants
};

template <class T>
std::vector<std::int64_t> ids_in(const std::vector<T>& records) {
  std::vector<std::int64_t> ids;
  for (const T& r : records) ids.push_back(r.id);
  return ids;
}

std::vector<std::int64_t> ids_of(const Contents& c) {
  std::vector<std::int64_t> ids;
  for (const Node& n : c.plan.nodes) ids.push_back(n.id);
  for (const Person& p : c.plan.people) ids.push_back(p.id);
  for (const Milestone& m : c.plan.milestones) ids.push_back(m.id);
  for (const Snapshot& s : c.snapshots) ids.push_back(s.id);
  return ids;
}

std::string value_for(FuzzedDataProvider& in, Arg type, const Contents& now,
                      const std::vector<std::int64_t>& ids, Call& call) {
  switch (type) {
    case Arg::kNodeId: return some_id(in, ids_in(now.plan.nodes), ids);
    case Arg::kOptNodeId:
      return in.ConsumeIntegralInRange<int>(0, 3) == 0 ? "null"
                                                       : some_id(in, ids_in(now.plan.nodes), ids);
    case Arg::kPersonId: return some_id(in, ids_in(now.plan.people), ids);
    case Arg::kMilestoneId: return some_id(in, ids_in(now.plan.milestones), ids);
    case Arg::kSnapshotId: return some_id(in, ids_in(now.snapshots), ids);
    case Arg::kIndex: return some_integer(in);
    case Arg::kOptIndex:
      return in.ConsumeIntegralInRange<int>(0, 3) == 0 ? "null" : some_integer(in);
    case Arg::kTitle:
    case Arg::kText: return literal(some_text(in));
    case Arg::kDate: return literal(some_date(in));
    case Arg::kOptText:
      return in.ConsumeIntegralInRange<int>(0, 3) == 0 ? "null" : literal(some_text(in));
    case Arg::kStrings: return some_strings(in);
    case Arg::kOptNumber: return some_number(in);
    case Arg::kBool: return in.ConsumeBool() ? "true" : "false";
    case Arg::kTiers: return some_tiers(in);
    case Arg::kRanges: return some_ranges(in);
    case Arg::kPrint: return some_print_settings(in);
    case Arg::kForest: return some_forest(in, 0);
    case Arg::kDocument: {
      auto [text, trusted] = some_document(in, now);
      call.trusted_document = trusted;
      return literal(text);
    }
    case Arg::kPath: return some_path(in);
  }
  return "null";
}

Call next_call(FuzzedDataProvider& in, const Contents& now) {
  Call call;
  const auto& table = signatures();
  const auto pick = in.ConsumeIntegral<std::uint8_t>();
  // Most picks name a command of the table, about one in ten makes up a name.
  static_assert(sizeof(pick) == 1);
  if (pick < 230) {
    call.signature = &table[pick % table.size()];
    call.name = std::string(call.signature->name);
  } else {  // a name the table does not hold, often close to one it does
    std::string name(table[pick % table.size()].name);
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
      case 0: name[0] = static_cast<char>(name[0] - 'a' + 'A'); break;
      case 1: name += ' '; break;
      case 2: name = in.ConsumeRandomLengthString(16); break;
      default: name.pop_back(); break;
    }
    call.name = std::move(name);
  }

  const bool touches_files = call.signature && call.signature->params.size() > 0 &&
                             call.signature->params.front().type == Arg::kPath;
  const auto ids = ids_of(now);
  const int shape = in.ConsumeIntegralInRange<int>(0, 19);
  if (!touches_files && shape == 0) {  // not an argument object at all, or an empty text
    call.args = in.ConsumeRandomLengthString(48);
    return call;
  }
  call.args = "{";
  bool first = true;
  auto member = [&](std::string_view key, const std::string& value) {
    if (!first) call.args += ',';
    first = false;
    call.args += literal(key) + ":" + value;
  };
  if (call.signature) {
    for (const Param& p : call.signature->params) {
      if (touches_files && p.type == Arg::kPath) {  // always present, always private
        member(p.key, value_for(in, p.type, now, ids, call));
        continue;
      }
      const int variant = in.ConsumeIntegralInRange<int>(0, 24);
      if (variant == 0) continue;  // missing
      member(p.key, variant == 1 ? any_json(in, 2) : value_for(in, p.type, now, ids, call));
    }
  }
  if (!touches_files && shape == 1) {  // keys no command reads, or one given twice
    static constexpr std::array<std::string_view, 5> kExtra = {"id", "title", "parent_id", "x", ""};
    member(kExtra[in.ConsumeIntegralInRange<std::size_t>(0, kExtra.size() - 1)], any_json(in, 2));
  }
  call.args += "}";
  return call;
}

// --- checks ---------------------------------------------------------------

// What of `after` differs from `before`: every scalar field, the lists that
// changed and, of the snapshots, those that are new or changed. Each value is
// written and read on its own, so `after` reads back equal exactly when this
// part does, and the snapshots' full copies of the plan are not read again
// after every call.
Contents changed_part(const Contents& before, const Contents& after) {
  Contents part;
  part.next_id = after.next_id;
  part.plan.respect_weekends = after.plan.respect_weekends;
  part.plan.note = after.plan.note;
  part.auto_snapshot_on_restore = after.auto_snapshot_on_restore;
  part.print = after.print;
  part.schema_version = after.schema_version;
  if (after.plan.nodes != before.plan.nodes) part.plan.nodes = after.plan.nodes;
  if (after.plan.milestones != before.plan.milestones) part.plan.milestones = after.plan.milestones;
  if (after.plan.people != before.plan.people) part.plan.people = after.plan.people;
  if (after.plan.tiers != before.plan.tiers) part.plan.tiers = after.plan.tiers;
  const auto& old = before.snapshots;
  for (std::size_t i = 0; i < after.snapshots.size(); ++i) {
    const Snapshot& s = after.snapshots[i];
    if (i < old.size() && old[i] == s) continue;  // most stay in place
    if (std::find(old.begin(), old.end(), s) == old.end()) part.snapshots.push_back(s);
  }
  return part;
}

// What the last call did to the document.
struct Change {
  std::int64_t next_id_before = 0;
  Contents part;  // changed_part() of the document before and after
};

// Brings `mirror` up to the document. Most calls change nothing, so the two
// are compared in place first, and an assignment reuses the mirror's storage.
std::optional<Change> catch_up(AppState& state, Contents& mirror) {
  auto change = state.with_store([&](Store& s) -> Result<std::optional<Change>> {
    if (s.contents() == mirror) return std::nullopt;
    Change c{mirror.next_id, changed_part(mirror, s.contents())};
    mirror = s.contents();
    return c;
  });
  if (!change) die("the store lock refused a read: " + change.error());
  return std::move(*change);
}

bool trimmed_non_empty(std::string_view text) {
  return !text.empty() && commands::trim(text).size() == text.size();
}

// A range has both ends or neither, from zero up around the guesstimate, and
// ends at most 100000 days out.
void check_range(const Node& n, const std::string& after_call) {
  const auto& low = n.guesstimate_low_days;
  const auto& high = n.guesstimate_high_days;
  if (low.has_value() != high.has_value()) die("a range with one end after " + after_call);
  if (!low) return;
  if (!n.guesstimate_days) die("a range without a guesstimate after " + after_call);
  if (!(0 <= *low && *low <= *n.guesstimate_days && *n.guesstimate_days <= *high &&
        *high <= 100000))
    die("a range that does not hold its guesstimate after " + after_call);
}

// A range is set on leaves only; a node that gains children later keeps it.
void check_set_range(const Contents& before, const Contents& after, const std::string& what) {
  for (std::size_t i = 0; i < after.plan.nodes.size(); ++i) {
    const Node& n = after.plan.nodes[i];
    if (i < before.plan.nodes.size() &&
        n.guesstimate_low_days == before.plan.nodes[i].guesstimate_low_days &&
        n.guesstimate_high_days == before.plan.nodes[i].guesstimate_high_days)
      continue;
    if (!n.guesstimate_low_days) continue;
    for (const Node& other : after.plan.nodes) {
      if (other.parent_id == n.id) die("a range set on a node with children", what);
    }
  }
}

void check_invariants(const Contents& c, const std::string& after_call) {
  std::set<std::int64_t> seen;
  for (std::int64_t id : ids_of(c)) {
    if (id < 1 || id > c.next_id) die("an id outside 1..next_id after " + after_call);
    if (!seen.insert(id).second) die("an id used twice after " + after_call);
  }
  std::map<std::int64_t, const Node*> by_id;
  for (const Node& n : c.plan.nodes) by_id[n.id] = &n;
  std::map<std::optional<std::int64_t>, std::vector<std::int32_t>> groups;
  for (const Node& n : c.plan.nodes) {
    if (!trimmed_non_empty(n.title))
      die("a node title that is empty or not trimmed after " + after_call);
    if (n.guesstimate_days && !(*n.guesstimate_days <= 100000))
      die("a guesstimate past 100000 days or not finite after " + after_call);
    check_range(n, after_call);
    const Node* at = &n;
    for (std::size_t steps = 0; at->parent_id; ++steps) {
      auto parent = by_id.find(*at->parent_id);
      if (parent == by_id.end()) die("a parent_id that names no node after " + after_call);
      if (steps > c.plan.nodes.size()) die("parent links that form a cycle after " + after_call);
      at = parent->second;
    }
    groups[n.parent_id].push_back(n.order);
  }
  for (auto& [parent, orders] : groups) {
    std::sort(orders.begin(), orders.end());
    for (std::size_t k = 0; k < orders.size(); ++k) {
      if (orders[k] != static_cast<std::int32_t>(k)) {
        die("a sibling group not numbered 0..n-1 after " + after_call);
      }
    }
  }
  for (const Person& p : c.plan.people) {
    if (!trimmed_non_empty(p.name)) die("a person's name empty or not trimmed after " + after_call);
  }
  for (const Milestone& m : c.plan.milestones) {
    if (!trimmed_non_empty(m.title))
      die("a milestone title empty or not trimmed after " + after_call);
  }
  for (const Tier& t : c.plan.tiers) {
    if (!trimmed_non_empty(t.name)) die("a tier name empty or not trimmed after " + after_call);
  }
}

// The reply of a read command is the document's own value.
std::optional<std::string> expected_read_reply(std::string_view name, const Contents& c) {
  if (name == "list_nodes") return json::write_compact(c.plan.nodes);
  if (name == "list_tiers") return json::write_compact(c.plan.tiers);
  if (name == "list_people") return json::write_compact(c.plan.people);
  if (name == "list_milestones") return json::write_compact(c.plan.milestones);
  if (name == "list_snapshots") return json::write_compact(c.snapshots);
  if (name == "get_plan_note") return json::write_string(c.plan.note);
  if (name == "get_print_settings") return json::write_compact(c.print);
  if (name == "get_respect_weekends") return c.plan.respect_weekends ? "true" : "false";
  if (name == "get_auto_snapshot_on_restore") return c.auto_snapshot_on_restore ? "true" : "false";
  if (name == "export_plan") return json::write_string(json::write_pretty(c));
  return std::nullopt;
}

// --- the lists held by a reader that asks for what changed -------------------

// A reader's copy of one record list and the revision it holds it at: after
// each call it may ask for what changed since, apply the answer to its copy,
// and must then hold exactly the document's list.
template <class T>
struct HeldList {
  std::string_view read;  // list_nodes, list_people or list_milestones
  std::string_view key;   // the list's key in a document
  std::vector<T> value;
  std::string token;
};

// The records of `array` (a JSON array element), read by the plan reader as
// the list `key` of an otherwise empty document.
template <class T>
std::vector<T> records_of(simdjson::dom::element array, std::string_view key,
                          std::vector<T> PlanData::*list, const std::string& what) {
  const std::string text = "{\"" + std::string(key) + "\":" + simdjson::to_string(array) + "}";
  auto doc = json::read_contents(text);
  if (!doc) die("a list in a read's answer does not read as records: " + doc.error(), what);
  return std::move(doc->plan.*list);
}

std::vector<std::int64_t> ids_in(simdjson::dom::element array, const std::string& what) {
  std::vector<std::int64_t> ids;
  simdjson::dom::array items;
  if (array.get_array().get(items) != simdjson::SUCCESS) die("ids that are not an array", what);
  for (simdjson::dom::element item : items) {
    std::int64_t id = 0;
    if (item.get_int64().get(id) != simdjson::SUCCESS) die("an id that is not an integer", what);
    ids.push_back(id);
  }
  return ids;
}

// Asks for what changed in `held` since its revision, applies the answer and
// checks the copy against `now`, the document's list.
template <class T>
void catch_up_list(commands::Context& ctx, HeldList<T>& held, std::vector<T> PlanData::*list,
                   const std::vector<T>& now, const std::string& after_call) {
  const std::string args = "{\"since\":" + json::write_string(held.token) + ",\"delta\":true}";
  const std::string what = std::string(held.read) + " " + args + " after " + after_call;
  auto reply = commands::dispatch(ctx, held.read, args);
  if (!reply) die("a read that asks for what changed was refused: " + reply.error(), what);
  static simdjson::dom::parser parser;
  simdjson::dom::element root;
  if (parser.parse(*reply).get(root) != simdjson::SUCCESS) die("an answer that is not JSON", what);
  std::string_view token;
  if (root["revision"].get_string().get(token) != simdjson::SUCCESS)
    die("an answer without a revision: " + *reply, what);
  simdjson::dom::element value, changed, removed, order;
  if (root["value"].get(value) == simdjson::SUCCESS) {
    held.value = records_of(value, held.key, list, what);
  } else if (root["changed"].get(changed) == simdjson::SUCCESS) {
    if (root["removed"].get(removed) != simdjson::SUCCESS) die("changes without removed", what);
    std::vector<T> fresh = records_of(changed, held.key, list, what);
    const std::vector<std::int64_t> gone = ids_in(removed, what);
    std::map<std::int64_t, T> by_id;
    for (T& r : fresh) {
      if (!by_id.emplace(r.id, r).second) die("a record changed twice in one answer", what);
    }
    std::vector<T> next;
    if (root["order"].get(order) == simdjson::SUCCESS) {
      std::map<std::int64_t, const T*> had;
      for (const T& r : held.value) had.emplace(r.id, &r);
      for (std::int64_t id : ids_in(order, what)) {
        if (auto f = by_id.find(id); f != by_id.end()) {
          next.push_back(f->second);
        } else if (auto h = had.find(id); h != had.end()) {
          next.push_back(*h->second);
        } else {
          die("an order naming a record neither held nor changed", what);
        }
      }
    } else {
      for (const T& r : held.value) {
        if (std::find(gone.begin(), gone.end(), r.id) != gone.end()) continue;
        auto f = by_id.find(r.id);
        if (f == by_id.end()) {
          next.push_back(r);
        } else {
          next.push_back(std::move(f->second));
          by_id.erase(f);
        }
      }
      for (T& r : fresh) {  // the added ones, in the order given
        if (by_id.contains(r.id)) next.push_back(std::move(r));
      }
    }
    held.value = std::move(next);
  } else if (token != held.token) {
    die("an answer without a value for a revision it was not asked about: " + *reply, what);
  }
  held.token = std::string(token);
  if (!(held.value == now)) die("the held list with the changes applied is not the list", what);
}

// The summaries tell each snapshot of the document, in order, by its id,
// time, label and counts; one snapshot's read is that snapshot whole.
void check_snapshot_read(std::string_view name, const std::string& reply, const Contents& c,
                         const std::string& what) {
  if (name == "get_snapshot") {
    for (const Snapshot& s : c.snapshots)
      if (json::write_compact(s) == reply) return;
    die("a snapshot read that is no snapshot of the document: " + reply, what);
  }
  if (name != "list_snapshot_summaries") return;
  static simdjson::dom::parser parser;
  simdjson::dom::array list;
  if (parser.parse(reply).get(list) != simdjson::SUCCESS) die("summaries that are no list", what);
  if (list.size() != c.snapshots.size()) die("summaries of another number of snapshots", what);
  std::size_t i = 0;
  for (simdjson::dom::element e : list) {
    const Snapshot& s = c.snapshots[i++];
    std::string_view label;
    const bool labelled = e["label"].get(label) == simdjson::SUCCESS;
    if (int64_t(e["id"]) != s.id || int64_t(e["taken_at"]) != s.taken_at ||
        labelled != s.label.has_value() || (labelled && label != *s.label) ||
        uint64_t(e["node_count"]) != s.data.nodes.size() ||
        uint64_t(e["milestone_count"]) != s.data.milestones.size() ||
        uint64_t(e["person_count"]) != s.data.people.size()) {
      die("a summary that does not tell its snapshot: " + reply, what);
    }
  }
}

bool is_json(const std::string& text) {
  static simdjson::dom::parser parser;
  simdjson::dom::element root;
  return parser.parse(text).get(root) == simdjson::SUCCESS;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  world = new World;
  world->bases.push_back(Contents{});
  world->bases.push_back(bench::generate_plan(bench::PlanShape{12, 2}, 7));
  Contents shallow = bench::generate_plan(bench::PlanShape{20, 1}, 11);
  shallow.plan.tiers.resize(2);  // so that the depth limit is met
  world->bases.push_back(shallow);
  Contents untiered = bench::generate_plan(bench::PlanShape{6, 0}, 3);
  untiered.plan.tiers.clear();
  world->bases.push_back(untiered);
  // Ranges around every other leaf's guesstimate, so that update_node meets them.
  Contents ranged = bench::generate_plan(bench::PlanShape{12, 1}, 5);
  std::set<std::int64_t> parents;
  for (const Node& n : ranged.plan.nodes)
    if (n.parent_id) parents.insert(*n.parent_id);
  std::size_t leaves = 0;
  for (Node& n : ranged.plan.nodes) {
    const auto& g = n.guesstimate_days;
    if (parents.contains(n.id) || !g || *g < 0 || leaves++ % 2 == 1) continue;
    n.guesstimate_low_days = *g / 2;
    n.guesstimate_high_days = std::min(*g * 2, 100000.0);
  }
  world->bases.push_back(ranged);
  for (const Contents& base : world->bases) {  // later only what changes is read back
    auto back = json::read_contents(json::write_pretty(base));
    if (!back || !(*back == base)) die("a starting document does not read back");
  }
  for (std::uint64_t seed : {21, 22}) {
    world->plans.push_back(json::write_pretty(bench::generate_plan(bench::PlanShape{4, 1}, seed)));
  }

  // tmpfs when there is one: the file commands sync what they write.
  std::filesystem::path base = "/dev/shm";
  std::error_code ec;
  if (!std::filesystem::is_directory(base, ec)) base = std::filesystem::temp_directory_path();
  std::string pattern = (base / "vantrel-dispatch-fuzz-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) die("cannot create the private directory");
  world->files = pattern;
  std::atexit(remove_files);

  // The reads and host commands named above are all in the table.
  const auto names = commands::command_names();
  for (auto list :
       {std::span<const std::string_view>(kReads), std::span<const std::string_view>(kHost)}) {
    for (std::string_view name : list) {
      if (std::find(names.begin(), names.end(), name) == names.end()) {
        die("the fuzzer names a command the table does not hold", name);
      }
    }
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr int kMaxCalls = 32;
  FuzzedDataProvider in(data, size);
  const Contents& base =
      world->bases[in.ConsumeIntegralInRange<std::size_t>(0, world->bases.size() - 1)];
  auto backend = std::make_unique<MemoryPlanStore>(base);
  MemoryPlanStore& memory = *backend;
  auto store = Store::open(std::move(backend));
  if (!store) die("opening the in-memory store failed: " + store.error());
  AppState state(std::move(*store));
  FakeHost host;
  commands::Context ctx{state, host, {}};

  bool trusted = true;      // the document keeps the commands' invariants
  bool all_trusted = true;  // so did every document the run has held
  Contents doc = base;      // what the document held after the last call
  // The history as the commands should have made it: the documents an undo
  // and a redo bring back, newest last.
  std::vector<Contents> past, future;
  check_invariants(doc, "opening");
  HeldList<Node> held_nodes{"list_nodes", "nodes", {}, ""};
  HeldList<Person> held_people{"list_people", "people", {}, ""};
  HeldList<Milestone> held_milestones{"list_milestones", "milestones", {}, ""};
  for (int n = 0; n < kMaxCalls && in.remaining_bytes() > 0; ++n) {
    memory.failing = in.ConsumeIntegralInRange<int>(0, 11) == 0;
    host.broken = in.ConsumeIntegralInRange<int>(0, 7) == 0;
    const Call call = next_call(in, doc);
    const int saves_before = memory.saves;
    const bool changes = call.signature && call.signature->kind == Kind::kChange;
    std::optional<Contents> before;
    if (changes) before = doc;

    auto reply = commands::dispatch(ctx, call.name, call.args);

    const std::string what = call.name + " " + call.args;
    if (state.poisoned()) die("a handler failed abnormally and poisoned the lock", what);
    if (!reply && reply.error().starts_with("command " + call.name + " failed")) {
      die("a handler threw: " + reply.error(), what);
    }
    if (reply && !is_json(*reply)) die("a reply that is not JSON: " + *reply, what);
    if (!reply && reply.error().empty()) die("an empty error message", what);

    const std::optional<Change> change = catch_up(state, doc);
    const bool changed = change.has_value();
    const Contents& after = doc;
    const int saves = memory.saves - saves_before;
    const Kind kind = call.signature ? call.signature->kind : Kind::kHost;
    if (kind != Kind::kChange || !reply) {
      if (saves == 0 && changed) die("a command that saved nothing changed the plan", what);
    }
    if (kind != Kind::kChange && saves != 0) die("a read or host command saved", what);
    if (kind == Kind::kChange) {
      if (reply) {
        if (saves != 1) die("a successful change did not save exactly once", what);
        if (!(memory.saved == after)) die("the saved document is not the plan", what);
      } else if (saves != 0) {
        if (saves != 1) die("a failed change saved more than once", what);
        if (!memory.failing)
          die("a save that succeeded was reported as an error: " + reply.error(), what);
        if (reply.error() != kSaveFailure)
          die("a failed save reported another message: " + reply.error(), what);
      }
    }
    if (reply && kind == Kind::kRead) {
      if (auto expected = expected_read_reply(call.name, after); expected && *reply != *expected) {
        die("a read reply differs from the document: " + *reply, what);
      }
      check_snapshot_read(call.name, *reply, after, what);
    }
    // A change that got past its checks made its edit, also when the save
    // then failed: it took one step.
    const bool stepped = changes && (reply || saves == 1);
    // Before the document before the call moves into the history below.
    if (changed && call.name == "set_node_range") check_set_range(*before, after, what);
    if (stepped && (call.name == "undo" || call.name == "redo")) {
      auto& from = call.name == "undo" ? past : future;
      auto& to = call.name == "undo" ? future : past;
      if (from.empty()) die("an " + call.name + " with nothing to take answered", what);
      Contents expected = std::move(from.back());
      from.pop_back();
      if (after.next_id < expected.next_id) die("an undo or redo lowered next_id", what);
      expected.next_id = after.next_id;
      if (!(after == expected)) die("an undo or redo did not bring back the document", what);
      to.push_back(std::move(*before));
      trusted = all_trusted;
    } else if (stepped) {
      past.push_back(std::move(*before));
      future.clear();
    } else if (call.name == "undo" || call.name == "redo") {
      if (reply || !(call.name == "undo" ? past : future).empty())
        die("an " + call.name + " refused with steps to take: " + reply.error(), what);
      if (reply.error() != "nothing to " + call.name)
        die("another refusal: " + reply.error(), what);
    }
    if (reply && call.name == "get_undo_state") {
      const std::string expected = std::string("{\"canUndo\":") +
                                   (past.empty() ? "false" : "true") +
                                   ",\"canRedo\":" + (future.empty() ? "false" : "true") + ",";
      if (!reply->starts_with(expected)) die("an undo state that is not the history's", what);
    }

    if (call.name == "import_plan") {
      if (changed) {
        trusted = call.trusted_document.value_or(trusted);
        all_trusted = all_trusted && trusted;
      }
    } else if (changed && after.next_id < change->next_id_before) {
      die("next_id went down", what);
    }

    if (changed) {  // an unchanged document was checked when it was made
      const Contents& part = change->part;
      const std::string pretty = json::write_pretty(part);
      auto back = json::read_contents(pretty);
      if (!back) die("the plan's text does not read back: " + back.error(), what);
      if (!(*back == part)) die("the plan's text reads back as another document", what);
      if (trusted) check_invariants(after, what);
    }

    // The readers that ask for what changed catch up now and then, so that
    // their revisions lag by one call or by many.
    const auto lists = in.ConsumeIntegral<std::uint8_t>();
    if (lists & 1) catch_up_list(ctx, held_nodes, &PlanData::nodes, after.plan.nodes, what);
    if (lists & 2) catch_up_list(ctx, held_people, &PlanData::people, after.plan.people, what);
    if (lists & 4)
      catch_up_list(ctx, held_milestones, &PlanData::milestones, after.plan.milestones, what);
  }
  return 0;
}
