#include "commands/dispatch.h"

#include <array>
#include <exception>
#include <utility>

#include "commands/handlers.h"

namespace vantrel::commands {
namespace {

using Handler = handlers::Reply (*)(Context&, Args&);

struct Entry {
  std::string_view name;
  Handler handler;
};

constexpr std::array kTable = {
    Entry{"list_nodes", handlers::list_nodes},
    Entry{"create_node", handlers::create_node},
    Entry{"update_node", handlers::update_node},
    Entry{"move_node", handlers::move_node},
    Entry{"delete_node", handlers::delete_node},
    Entry{"list_tiers", handlers::list_tiers},
    Entry{"set_tiers", handlers::set_tiers},
    Entry{"list_people", handlers::list_people},
    Entry{"create_person", handlers::create_person},
    Entry{"update_person", handlers::update_person},
    Entry{"delete_person", handlers::delete_person},
    Entry{"list_milestones", handlers::list_milestones},
    Entry{"create_milestone", handlers::create_milestone},
    Entry{"update_milestone", handlers::update_milestone},
    Entry{"delete_milestone", handlers::delete_milestone},
    Entry{"list_snapshots", handlers::list_snapshots},
    Entry{"create_snapshot", handlers::create_snapshot},
    Entry{"rename_snapshot", handlers::rename_snapshot},
    Entry{"delete_snapshot", handlers::delete_snapshot},
    Entry{"restore_snapshot", handlers::restore_snapshot},
    Entry{"get_auto_snapshot_on_restore", handlers::get_auto_snapshot_on_restore},
    Entry{"enable_auto_snapshot_on_restore", handlers::enable_auto_snapshot_on_restore},
    Entry{"get_plan_note", handlers::get_plan_note},
    Entry{"set_plan_note", handlers::set_plan_note},
    Entry{"get_print_settings", handlers::get_print_settings},
    Entry{"set_print_settings", handlers::set_print_settings},
    Entry{"get_respect_weekends", handlers::get_respect_weekends},
    Entry{"set_respect_weekends", handlers::set_respect_weekends},
    Entry{"export_plan", handlers::export_plan},
    Entry{"import_plan", handlers::import_plan},
    Entry{"read_text_file", handlers::read_text_file},
    Entry{"write_text_file", handlers::write_text_file},
    Entry{"app_info", handlers::app_info},
    Entry{"toggle_devtools", handlers::toggle_devtools},
    Entry{"reset_app_state", handlers::reset_app_state},
};
static_assert(kTable.size() == 35);

constexpr auto kNames = [] {
  std::array<std::string_view, kTable.size()> names{};
  for (std::size_t i = 0; i < kTable.size(); ++i) names[i] = kTable[i].name;
  return names;
}();

}  // namespace

std::span<const std::string_view> command_names() { return kNames; }

Result<std::string> dispatch(Context& ctx, std::string_view name, std::string_view args_json) {
  for (const Entry& entry : kTable) {
    if (entry.name != name) continue;
    try {
      Args args(name, args_json);
      return entry.handler(ctx, args);
    } catch (const std::exception& e) {
      return fail("command " + std::string(name) + " failed: " + e.what());
    } catch (...) {
      return fail("command " + std::string(name) + " failed");
    }
  }
  return fail("Command " + std::string(name) + " not found");
}

}  // namespace vantrel::commands
