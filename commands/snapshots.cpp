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

// Whether two plans are equal. Cheap parts first; every comparison stops at
// its first difference.
bool same_plan(const PlanData& a, const PlanData& b) {
  return a.respect_weekends == b.respect_weekends && a.note == b.note && a.nodes == b.nodes &&
         a.milestones == b.milestones && a.people == b.people && a.tiers == b.tiers;
}

std::string boolean(bool value) { return value ? "true" : "false"; }

// A snapshot's label as the title of an undo step: none when it has no label
// or an empty one.
std::optional<std::string> label_title(const std::optional<std::string>& label) {
  if (!label || label->empty()) return std::nullopt;
  return label;
}

}  // namespace

Reply list_snapshots(Context& ctx, Args& args) {
  return read_part(ctx, args, Part::kSnapshots,
                   [](Store& store) { return json::write_compact(store.contents().snapshots); });
}

Reply create_snapshot(Context& ctx, Args& args) {
  auto a = args.read<CreateSnapshotArgs>();
  if (!a) return fail(std::move(a).error());
  return ctx.locked([&](Store& store) -> Reply {
    // The label is kept exactly as given: not trimmed, and "" stays "".
    const Snapshot& taken = store.edit(Part::kSnapshots, [&](Draft& d) -> const Snapshot& {
      const std::int64_t id = d.allocate_id();
      d.describe(label_title(a->label));
      return d.add_snapshot(Snapshot{id, now_millis(), std::move(a->label), d.contents().plan});
    });
    return saved_reply(store, json::write_compact(taken));
  });
}

Reply rename_snapshot(Context& ctx, Args& args) {
  auto a = args.read<RenameSnapshotArgs>();
  if (!a) return fail(std::move(a).error());
  return ctx.locked([&](Store& store) -> Reply {
    const auto snapshot = find_by_id(store.contents().snapshots, a->id);
    if (!snapshot) return not_found("snapshot", a->id);
    store.edit(Part::kSnapshots, [&](Draft& d) {
      d.describe(label_title(a->label));
      d.relabel_snapshot(*snapshot, std::move(a->label));  // absent or null removes the label
    });
    return saved_reply(store, json::write_compact(store.contents().snapshots[*snapshot]));
  });
}

Reply delete_snapshot(Context& ctx, Args& args) {
  auto a = args.read<SnapshotIdArgs>();
  if (!a) return fail(std::move(a).error());
  return ctx.locked([&](Store& store) -> Reply {
    const auto found = find_by_id(store.contents().snapshots, a->id);
    if (!found) return not_found("snapshot", a->id);
    store.edit(Part::kSnapshots, [&](Draft& d) {
      d.describe(label_title(d.contents().snapshots[*found].label));
      d.remove_snapshot(*found);
    });
    return saved_reply(store, "null");
  });
}

Reply restore_snapshot(Context& ctx, Args& args) {
  auto a = args.read<SnapshotIdArgs>();
  if (!a) return fail(std::move(a).error());
  return ctx.locked([&](Store& store) -> Reply {
    const Contents& doc = store.contents();
    const auto target = find_by_id(doc.snapshots, a->id);
    if (!target) return not_found("snapshot", a->id);
    PlanData restored = doc.snapshots[*target].data;

    // The current plan is kept as an automatic snapshot unless some stored
    // snapshot (the target included) already holds exactly this plan.
    const bool already_saved =
        std::any_of(doc.snapshots.begin(), doc.snapshots.end(),
                    [&](const Snapshot& s) { return same_plan(doc.plan, s.data); });
    const bool keep = !already_saved && doc.auto_snapshot_on_restore;
    store.edit(kPlanParts, [&](Draft& d) {
      d.describe(label_title(doc.snapshots[*target].label));
      if (keep) {
        const std::int64_t auto_id = d.allocate_id();
        // The plan is replaced below, so it moves into the snapshot.
        d.add_snapshot(Snapshot{auto_id, now_millis(), std::nullopt, std::move(d.plan())});
      }
      d.plan() = std::move(restored);
    });
    return saved_reply(store, "null");
  });
}

Reply get_auto_snapshot_on_restore(Context& ctx, Args& args) {
  return read_part(ctx, args, Part::kAutoSnapshot,
                   [](Store& store) { return boolean(store.contents().auto_snapshot_on_restore); });
}

Reply enable_auto_snapshot_on_restore(Context& ctx, Args&) {
  return ctx.locked([&](Store& store) -> Reply {
    store.edit(Part::kAutoSnapshot, [](Draft& d) { d.auto_snapshot_on_restore() = true; });
    return saved_reply(store, boolean(true));
  });
}

}  // namespace vantrel::commands::handlers
