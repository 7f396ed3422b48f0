// Snapshot commands: saved copies of the plan proper inside the document.
//
// A snapshot holds the six plan fields only; print settings, the snapshot list,
// the automatic-snapshot flag, next_id and schema_version are never saved into
// or taken from one.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "commands/handlers.h"
#include "store/json_writer.h"

namespace vantrel::commands::handlers {
namespace {

// Milliseconds since the Unix epoch, truncated; 0 when the clock reads earlier.
std::int64_t now_millis() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  if (since.count() < 0) return 0;
  return std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
}

// Whether the plan fields of `contents` equal `data`, without copying them.
// Cheap parts first; every comparison stops at its first difference.
bool same_plan(const Contents& contents, const PlanData& data) {
  return contents.respect_weekends == data.respect_weekends && contents.note == data.note &&
         contents.nodes == data.nodes && contents.milestones == data.milestones &&
         contents.people == data.people && contents.tiers == data.tiers;
}

std::string boolean(bool value) { return value ? "true" : "false"; }

}  // namespace

Reply list_snapshots(Context& ctx, Args& args) {
  return read_part(ctx, args, Part::kSnapshots,
                   [](Store& store) { return json::write_compact(store.contents.snapshots); });
}

Reply create_snapshot(Context& ctx, Args& args) {
  auto label = args.optional_string("label");
  if (!label) return fail(std::move(label).error());
  return ctx.locked([&](Store& store) -> Reply {
    const std::int64_t id = store.allocate_id();
    // The label is kept exactly as given: not trimmed, and "" stays "".
    const Snapshot& taken = store.add_snapshot(
        Snapshot{id, now_millis(), std::move(*label), store.current_plan_data()});
    return saved_reply(store, json::write_compact(taken));
  });
}

Reply rename_snapshot(Context& ctx, Args& args) {
  auto id = args.integer("id");
  if (!id) return fail(std::move(id).error());
  auto label = args.optional_string("label");
  if (!label) return fail(std::move(label).error());
  return ctx.locked([&](Store& store) -> Reply {
    const auto snapshot = find_by_id(store.contents.snapshots, *id);
    if (snapshot == store.contents.snapshots.end()) return not_found("snapshot", *id);
    snapshot->label = std::move(*label);  // absent or null removes the label
    store.snapshot_changed(static_cast<std::size_t>(snapshot - store.contents.snapshots.begin()));
    return saved_reply(store, json::write_compact(*snapshot));
  });
}

Reply delete_snapshot(Context& ctx, Args& args) {
  auto id = args.integer("id");
  if (!id) return fail(std::move(id).error());
  return ctx.locked([&](Store& store) -> Reply {
    auto& list = store.contents.snapshots;
    const auto found = find_by_id(list, *id);
    if (found == list.end()) return not_found("snapshot", *id);
    store.remove_snapshot(static_cast<std::size_t>(found - list.begin()));
    return saved_reply(store, "null");
  });
}

Reply restore_snapshot(Context& ctx, Args& args) {
  auto id = args.integer("id");
  if (!id) return fail(std::move(id).error());
  return ctx.locked([&](Store& store) -> Reply {
    Contents& doc = store.contents;
    const auto target = find_by_id(doc.snapshots, *id);
    if (target == doc.snapshots.end()) return not_found("snapshot", *id);
    PlanData restored = target->data;

    // The current plan is kept as an automatic snapshot unless some stored
    // snapshot (the target included) already holds exactly this plan.
    const bool already_saved =
        std::any_of(doc.snapshots.begin(), doc.snapshots.end(),
                    [&](const Snapshot& s) { return same_plan(doc, s.data); });
    if (!already_saved && doc.auto_snapshot_on_restore) {
      const std::int64_t auto_id = store.allocate_id();
      // The plan fields are replaced below, so they move into the snapshot.
      store.add_snapshot(
          Snapshot{auto_id, now_millis(), std::nullopt,
                   PlanData{std::move(doc.nodes), std::move(doc.milestones), std::move(doc.people),
                            std::move(doc.tiers), doc.respect_weekends, std::move(doc.note)}});
    }
    store.replace_plan(std::move(restored));
    return saved_reply(store, "null");
  });
}

Reply get_auto_snapshot_on_restore(Context& ctx, Args& args) {
  return read_part(ctx, args, Part::kAutoSnapshot,
                   [](Store& store) { return boolean(store.contents.auto_snapshot_on_restore); });
}

Reply enable_auto_snapshot_on_restore(Context& ctx, Args&) {
  return ctx.locked([&](Store& store) -> Reply {
    store.contents.auto_snapshot_on_restore = true;
    return saved_reply(store, Part::kAutoSnapshot, boolean(true));
  });
}

}  // namespace vantrel::commands::handlers
