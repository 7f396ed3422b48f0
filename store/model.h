// The records of a plan document.
//
// A plan is one Contents value. Every record owns its strings, lists and
// nested records by value; a snapshot is a full, independent copy of the plan.
// Fields are declared in the order in which the JSON writer emits their keys,
// and default-constructed records hold exactly the values the reader uses for
// a missing key (see json_reader.h for which keys are required).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantrel {

// One work item of the plan tree.
struct Node {
  std::int64_t id = 0;
  std::optional<std::int64_t> parent_id;  // null: a top-level node
  std::int32_t order = 0;                 // place among the nodes with the same parent_id
  std::string title;
  std::vector<std::string> roles;
  std::optional<double> guesstimate_days;
  std::optional<std::string> note;
  std::optional<std::string> placed_at;  // ISO date, stored as received
  // How far the guesstimate may be off: both ends or neither, with
  // low <= guesstimate_days <= high. Counted for leaves only, like the
  // guesstimate itself. Declared last, with initializers, so that the
  // records written out member by member stay valid; their keys come right
  // after "guesstimate_days".
  std::optional<double> guesstimate_low_days = std::nullopt;
  std::optional<double> guesstimate_high_days = std::nullopt;

  bool operator==(const Node&) const = default;
};

// A dated marker on the timeline.
struct Milestone {
  std::int64_t id = 0;
  std::string title;
  std::string date;

  bool operator==(const Milestone&) const = default;
};

// A range of whole days, both ends included.
struct DateRange {
  std::string from;
  std::string to;

  bool operator==(const DateRange&) const = default;
};

// Someone who can work on the plan.
struct Person {
  std::int64_t id = 0;
  std::string name;
  std::vector<std::string> roles;
  std::vector<DateRange> blocks;  // days on which the person is not available

  bool operator==(const Person&) const = default;
};

// The name of one level of the plan tree; the first tier names top-level nodes.
struct Tier {
  std::string name;
  std::string short_name;  // JSON key "short"; may be empty
  std::string note;

  bool operator==(const Tier&) const = default;
};

// The plan proper, as kept inside a snapshot.
struct PlanData {
  std::vector<Node> nodes;
  std::vector<Milestone> milestones;
  std::vector<Person> people;
  std::vector<Tier> tiers;
  bool respect_weekends = false;
  std::string note;

  bool operator==(const PlanData&) const = default;
};

// A saved copy of the plan.
struct Snapshot {
  std::int64_t id = 0;
  std::int64_t taken_at = 0;  // milliseconds since the Unix epoch
  std::optional<std::string> label;
  PlanData data;

  bool operator==(const Snapshot&) const = default;
};

// Options of the print view. The string options are stored as received; the
// print view maps unknown values to its defaults.
struct PrintSettings {
  std::string rows = "all";
  std::string layout = "indent";
  std::string density = "normal";
  std::string tier = "code";
  std::string days = "rollup";
  bool page_per_phase = false;
  bool roles = true;
  bool dates = true;
  bool notes = true;
  bool ticks = false;
  bool milestones = true;
  bool plan_note = true;
  std::optional<std::int64_t> part;
  std::optional<std::int64_t> stage;
  std::optional<std::string> who;

  bool operator==(const PrintSettings&) const = default;
};

inline constexpr std::uint32_t kSchemaVersion = 1;

// The whole document: the plan file, an export, an import. A default-constructed
// Contents is the default document (what `{}` reads as). The plan proper is
// one PlanData, the same record a snapshot keeps; in the file its six keys sit
// at the top level, with "snapshots" between "people" and "tiers".
struct Contents {
  std::int64_t next_id = 0;         // the id handed out last
  PlanData plan;                    // its lists and settings are written among the keys below
  std::vector<Snapshot> snapshots;  // oldest first
  bool auto_snapshot_on_restore = true;
  PrintSettings print;
  std::uint32_t schema_version = kSchemaVersion;

  bool operator==(const Contents&) const = default;
};

}  // namespace vantrel
