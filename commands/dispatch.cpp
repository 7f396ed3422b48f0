/*
 * Finds the handler for a command name, runs it and turns whatever it throws into a failed Result.
 * A single compile-time table ties each name to its handler and to a function that lists its
 * argument keys; the list of names and the signatures are both derived from it and keep its order.
 * dispatch() puts the command's name in the thread's running_command before the handler runs,
 * because Context::locked passes that name to the store when it opens the undo step.
 */
#include "commands/dispatch.h"

#include <array>
#include <exception>
#include <utility>

#include "commands/arg_records.h"
#include "commands/handlers.h"

namespace vantrel::commands {
namespace {

using Handler = handlers::Reply (*)(Context&, Args&);

// The keys of the record R, from its declaration.
template <class R>
std::vector<Param> params_of() {
  std::vector<Param> out;
  // Exists only to give for_each_field members whose types can be deduced; their values are not
  // looked at. MoveNodeArgs gives id as kInteger, parentId as kOptionalInteger and index as
  // kIndex, in that order.
  R record{};
  for_each_field(record, [&]<class T>(ArgKey key, T&) {
    out.push_back(Param{key.name, arg_type<T>(), key.meaning});
  });
  return out;
}

// One row of the table. params is a function and not a finished list because a vector with heap
// memory cannot be stored in a constexpr table.
struct Entry {
  std::string_view name;
  Handler handler;
  std::vector<Param> (*params)();  // params_of the record the handler reads
};

// Nothing checks that the record in the third column is the one the handler reads: a wrong one
// compiles and only makes the signature wrong, so change both together. Names must be unique, as
// dispatch() stops at the first match and a second entry would never run.
constexpr std::array kTable = {
    Entry{"list_nodes", handlers::list_nodes, params_of<NoArgs>},
    Entry{"create_node", handlers::create_node, params_of<CreateNodeArgs>},
    Entry{"update_node", handlers::update_node, params_of<UpdateNodeArgs>},
    Entry{"move_node", handlers::move_node, params_of<MoveNodeArgs>},
    Entry{"delete_node", handlers::delete_node, params_of<NodeIdArgs>},
    Entry{"insert_nodes", handlers::insert_nodes, params_of<InsertNodesArgs>},
    Entry{"set_node_range", handlers::set_node_range, params_of<SetNodeRangeArgs>},
    Entry{"list_tiers", handlers::list_tiers, params_of<NoArgs>},
    Entry{"set_tiers", handlers::set_tiers, params_of<SetTiersArgs>},
    Entry{"list_people", handlers::list_people, params_of<NoArgs>},
    Entry{"create_person", handlers::create_person, params_of<CreatePersonArgs>},
    Entry{"update_person", handlers::update_person, params_of<UpdatePersonArgs>},
    Entry{"delete_person", handlers::delete_person, params_of<PersonIdArgs>},
    Entry{"list_milestones", handlers::list_milestones, params_of<NoArgs>},
    Entry{"create_milestone", handlers::create_milestone, params_of<CreateMilestoneArgs>},
    Entry{"update_milestone", handlers::update_milestone, params_of<UpdateMilestoneArgs>},
    Entry{"delete_milestone", handlers::delete_milestone, params_of<MilestoneIdArgs>},
    Entry{"list_snapshots", handlers::list_snapshots, params_of<NoArgs>},
    Entry{"list_snapshot_summaries", handlers::list_snapshot_summaries, params_of<NoArgs>},
    Entry{"get_snapshot", handlers::get_snapshot, params_of<SnapshotIdArgs>},
    Entry{"compare_snapshot", handlers::compare_snapshot, params_of<SnapshotIdArgs>},
    Entry{"create_snapshot", handlers::create_snapshot, params_of<CreateSnapshotArgs>},
    Entry{"rename_snapshot", handlers::rename_snapshot, params_of<RenameSnapshotArgs>},
    Entry{"delete_snapshot", handlers::delete_snapshot, params_of<SnapshotIdArgs>},
    Entry{"restore_snapshot", handlers::restore_snapshot, params_of<SnapshotIdArgs>},
    Entry{"get_auto_snapshot_on_restore", handlers::get_auto_snapshot_on_restore,
          params_of<NoArgs>},
    Entry{"enable_auto_snapshot_on_restore", handlers::enable_auto_snapshot_on_restore,
          params_of<NoArgs>},
    Entry{"get_plan_note", handlers::get_plan_note, params_of<NoArgs>},
    Entry{"set_plan_note", handlers::set_plan_note, params_of<SetPlanNoteArgs>},
    Entry{"get_print_settings", handlers::get_print_settings, params_of<NoArgs>},
    Entry{"set_print_settings", handlers::set_print_settings, params_of<SetPrintSettingsArgs>},
    Entry{"get_respect_weekends", handlers::get_respect_weekends, params_of<NoArgs>},
    Entry{"set_respect_weekends", handlers::set_respect_weekends,
          params_of<SetRespectWeekendsArgs>},
    Entry{"export_plan", handlers::export_plan, params_of<NoArgs>},
    Entry{"import_plan", handlers::import_plan, params_of<ImportPlanArgs>},
    Entry{"read_text_file", handlers::read_text_file, params_of<ReadTextFileArgs>},
    Entry{"write_text_file", handlers::write_text_file, params_of<WriteTextFileArgs>},
    Entry{"app_info", handlers::app_info, params_of<NoArgs>},
    Entry{"toggle_devtools", handlers::toggle_devtools, params_of<NoArgs>},
    Entry{"reset_app_state", handlers::reset_app_state, params_of<NoArgs>},
    Entry{"get_undo_state", handlers::get_undo_state, params_of<NoArgs>},
    Entry{"undo", handlers::undo, params_of<NoArgs>},
    Entry{"redo", handlers::redo, params_of<NoArgs>},
    Entry{"set_edit_menu_state", handlers::set_edit_menu_state, params_of<EditMenuStateArgs>},
};
// The array takes its size from the entries, so adding or dropping one stops the build until this
// number is changed as well.
static_assert(kTable.size() == 44);

// Copies the names into an array of their own at compile time, since a span needs them side by
// side and in the table they sit between the other members.
constexpr auto kNames = [] {
  std::array<std::string_view, kTable.size()> names{};
  for (std::size_t i = 0; i < kTable.size(); ++i) names[i] = kTable[i].name;
  return names;
}();

}  // namespace

// The span refers to a constant with static storage, so callers may keep it.
std::span<const std::string_view> command_names() { return kNames; }

const std::vector<Signature>& command_signatures() {
  // Built on the first call and then shared; C++ guarantees that the initialisation runs once even
  // when several threads call at the same time.
  static const std::vector<Signature> signatures = [] {
    std::vector<Signature> out;
    for (const Entry& entry : kTable) out.push_back(Signature{entry.name, entry.params()});
    return out;
  }();
  return signatures;
}

// Scans the table in order and compares names exactly, including case. The argument text is parsed
// only after a match, so an unknown name is reported as such however malformed its arguments are.
Result<std::string> dispatch(Context& ctx, std::string_view name, std::string_view args_json) {
  for (const Entry& entry : kTable) {
    if (entry.name != name) continue;
    // Names the undo step of whatever the command changes.
    struct Running {
      // Remembers the name that was set before and puts it back on destruction, so a dispatch()
      // nested inside a handler on the same thread leaves the outer command's name intact. Being a
      // destructor, the reset also happens when the handler throws.
      explicit Running(std::string_view name) : outer(running_command) { running_command = name; }
      ~Running() { running_command = outer; }
      std::string_view outer;
    } running(entry.name);
    try {
      // Malformed text does not throw here; Args keeps the fault and the handler gets it from its
      // first accessor. Construction sits inside the try for what can throw, such as a failed
      // allocation.
      Args args(name, args_json);
      return entry.handler(ctx, args);
    } catch (const std::exception& e) {
      // Reached only by exceptions; a refusal that the handler returns as a Result passes through
      // unchanged, without this prefix.
      return fail("command " + std::string(name) + " failed: " + e.what());
    } catch (...) {
      // Anything thrown that is not a std::exception has no text to add, so only the command is
      // named.
      return fail("command " + std::string(name) + " failed");
    }
  }
  // Reached only when no entry matched, because every path inside a matching entry returns.
  return fail("Command " + std::string(name) + " not found");
}

}  // namespace vantrel::commands
