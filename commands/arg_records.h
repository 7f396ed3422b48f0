// The arguments of every command that takes any, each declared once as a
// record: its members in the order the command reads them, each with its key
// and what it stands for. The handler reads the record with Args::read; the
// dispatch table lists the keys (command_signatures()) from the same record.
// Commands that are not listed here take no arguments (the reads take an
// optional `since`, see read_part in handlers.h, and the three lists an
// optional `delta` beside it, see read_list there).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/args.h"
#include "store/model.h"

namespace vantrel::commands {

// delete_node, delete_person, delete_milestone, delete_snapshot, restore_snapshot,
// get_snapshot, compare_snapshot
template <Meaning kind>
struct IdArgs {
  // The 0 never reaches a handler as a value read: a missing or null id is refused, and Args::read
  // then returns the refusal in place of the record.
  std::int64_t id = 0;
};
// Passes f each key with a reference to its member, so one declaration serves both filling a
// record (Args::read assigns through the reference) and listing its keys (params_of uses only the
// type). The member's type picks the accessor: a type arg_type() does not know stops the build,
// while a member left out here compiles and silently keeps its default. Args::read finds these
// overloads by argument-dependent lookup, so they must stay in the record's namespace.
template <Meaning kind, class F>
void for_each_field(IdArgs<kind>& r, F&& f) {
  f(ArgKey{"id", kind}, r.id);
}
using NodeIdArgs = IdArgs<Meaning::kNodeId>;
using PersonIdArgs = IdArgs<Meaning::kPersonId>;
using MilestoneIdArgs = IdArgs<Meaning::kMilestoneId>;
using SnapshotIdArgs = IdArgs<Meaning::kSnapshotId>;

// {"title": "A"} and {"parentId": null, "title": "A"} both read as parent_id nullopt. A missing
// title is refused, but an empty one passes the read.
struct CreateNodeArgs {
  std::optional<std::int64_t> parent_id;
  std::string title;
};
template <class F>
void for_each_field(CreateNodeArgs& r, F&& f) {
  f(ArgKey{"parentId", Meaning::kNodeId}, r.parent_id);
  f(ArgKey{"title", Meaning::kTitle}, r.title);
}

// Title and roles are required on every update: {"id": 4, "title": "A"} is refused for roles. The
// three optional members are nullopt for an absent key and for null alike, so a handler cannot
// tell those two apart.
struct UpdateNodeArgs {
  std::int64_t id = 0;
  std::string title;
  std::vector<std::string> roles;
  std::optional<double> guesstimate_days;
  std::optional<std::string> note;
  std::optional<std::string> placed_at;
};
template <class F>
void for_each_field(UpdateNodeArgs& r, F&& f) {
  f(ArgKey{"id", Meaning::kNodeId}, r.id);
  f(ArgKey{"title", Meaning::kTitle}, r.title);
  f(ArgKey{"roles"}, r.roles);
  f(ArgKey{"guesstimateDays"}, r.guesstimate_days);
  f(ArgKey{"note"}, r.note);
  f(ArgKey{"placedAt"}, r.placed_at);
}

// Each bound is read on its own: {"id": 3, "lowDays": 2} gives low_days 2.0 and high_days nullopt.
// The read does not compare the two.
struct SetNodeRangeArgs {
  std::int64_t id = 0;
  std::optional<double> low_days;
  std::optional<double> high_days;
};
template <class F>
void for_each_field(SetNodeRangeArgs& r, F&& f) {
  f(ArgKey{"id", Meaning::kNodeId}, r.id);
  f(ArgKey{"lowDays"}, r.low_days);
  f(ArgKey{"highDays"}, r.high_days);
}

struct MoveNodeArgs {
  std::int64_t id = 0;
  std::optional<std::int64_t> parent_id;
  // Required, unlike the index in InsertNodesArgs. -1 and 1.5 are refused, but no upper bound is
  // checked while reading.
  std::uint64_t index = 0;
};
template <class F>
void for_each_field(MoveNodeArgs& r, F&& f) {
  f(ArgKey{"id", Meaning::kNodeId}, r.id);
  f(ArgKey{"parentId", Meaning::kNodeId}, r.parent_id);
  f(ArgKey{"index"}, r.index);
}

struct InsertNodesArgs {
  std::optional<std::int64_t> parent_id;
  std::optional<std::uint64_t> index;
  // The accessor refuses an empty array, so a record that was read successfully holds at least one
  // node here.
  std::vector<NewNode> nodes;
};
template <class F>
void for_each_field(InsertNodesArgs& r, F&& f) {
  f(ArgKey{"parentId", Meaning::kNodeId}, r.parent_id);
  f(ArgKey{"index"}, r.index);
  f(ArgKey{"nodes"}, r.nodes);
}

struct SetTiersArgs {
  std::vector<Tier> tiers;
};
template <class F>
void for_each_field(SetTiersArgs& r, F&& f) {
  f(ArgKey{"tiers"}, r.tiers);
}

struct CreatePersonArgs {
  std::string name;
};
template <class F>
void for_each_field(CreatePersonArgs& r, F&& f) {
  f(ArgKey{"name", Meaning::kTitle}, r.name);
}

// Both lists are required keys; a person without roles is sent as "roles": [], not by leaving the
// key out.
struct UpdatePersonArgs {
  std::int64_t id = 0;
  std::string name;
  std::vector<std::string> roles;
  std::vector<DateRange> blocks;
};
template <class F>
void for_each_field(UpdatePersonArgs& r, F&& f) {
  f(ArgKey{"id", Meaning::kPersonId}, r.id);
  f(ArgKey{"name", Meaning::kTitle}, r.name);
  f(ArgKey{"roles"}, r.roles);
  f(ArgKey{"blocks"}, r.blocks);
}

struct CreateMilestoneArgs {
  std::string title;
  // Read as a plain string: Meaning::kDate does not make the reader check that the text is a day.
  std::string date;
};
template <class F>
void for_each_field(CreateMilestoneArgs& r, F&& f) {
  f(ArgKey{"title", Meaning::kTitle}, r.title);
  f(ArgKey{"date", Meaning::kDate}, r.date);
}

struct UpdateMilestoneArgs {
  std::int64_t id = 0;
  std::string title;
  std::string date;
};
template <class F>
void for_each_field(UpdateMilestoneArgs& r, F&& f) {
  f(ArgKey{"id", Meaning::kMilestoneId}, r.id);
  f(ArgKey{"title", Meaning::kTitle}, r.title);
  f(ArgKey{"date", Meaning::kDate}, r.date);
}

struct CreateSnapshotArgs {
  std::optional<std::string> label;
};
template <class F>
void for_each_field(CreateSnapshotArgs& r, F&& f) {
  f(ArgKey{"label"}, r.label);
}

// Only the id is required. An absent or null label gives nullopt, which stays distinct from a
// label that is an empty string.
struct RenameSnapshotArgs {
  std::int64_t id = 0;
  std::optional<std::string> label;
};
template <class F>
void for_each_field(RenameSnapshotArgs& r, F&& f) {
  f(ArgKey{"id", Meaning::kSnapshotId}, r.id);
  f(ArgKey{"label"}, r.label);
}

struct SetPlanNoteArgs {
  std::string note;
};
template <class F>
void for_each_field(SetPlanNoteArgs& r, F&& f) {
  f(ArgKey{"note"}, r.note);
}

struct SetPrintSettingsArgs {
  PrintSettings settings;
};
template <class F>
void for_each_field(SetPrintSettingsArgs& r, F&& f) {
  f(ArgKey{"settings"}, r.settings);
}

struct SetRespectWeekendsArgs {
  // The default does not stand in for a missing key: absence, null, 0 and "true" are all refused.
  bool value = false;
};
template <class F>
void for_each_field(SetRespectWeekendsArgs& r, F&& f) {
  f(ArgKey{"value"}, r.value);
}

struct ImportPlanArgs {
  // A JSON string that itself holds JSON text; a nested object under this key is refused as not a
  // string. Brackets inside the string do not count towards the nesting limit of the argument
  // text.
  std::string json;
};
template <class F>
void for_each_field(ImportPlanArgs& r, F&& f) {
  f(ArgKey{"json", Meaning::kDocument}, r.json);
}

struct ReadTextFileArgs {
  std::string path;
};
template <class F>
void for_each_field(ReadTextFileArgs& r, F&& f) {
  f(ArgKey{"path", Meaning::kPath}, r.path);
}

struct WriteTextFileArgs {
  std::string path;
  // Required but may be empty, so an empty text must be sent as such and not left out.
  std::string contents;
};
template <class F>
void for_each_field(WriteTextFileArgs& r, F&& f) {
  f(ArgKey{"path", Meaning::kPath}, r.path);
  f(ArgKey{"contents"}, r.contents);
}

struct EditMenuStateArgs {
  std::optional<std::string> undo_label;
  std::optional<std::string> redo_label;
};
template <class F>
void for_each_field(EditMenuStateArgs& r, F&& f) {
  f(ArgKey{"undoLabel"}, r.undo_label);
  f(ArgKey{"redoLabel"}, r.redo_label);
}

// No arguments.
struct NoArgs {};
// Since f is never called, the key list comes out empty, and reading this record refuses nothing,
// not even malformed argument text, because a parse fault is only reported by an accessor.
template <class F>
void for_each_field(NoArgs&, F&&) {}

}  // namespace vantrel::commands
