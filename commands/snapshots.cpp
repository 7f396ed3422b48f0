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
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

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

// One snapshot as the history shows it before its contents are asked for: its
// id, time and label, and how many nodes, milestones and people it holds.
void append_summary(std::string& out, const Snapshot& s) {
  out += "{\"id\":";
  out += std::to_string(s.id);
  out += ",\"taken_at\":";
  out += std::to_string(s.taken_at);
  out += ",\"label\":";
  if (s.label) {
    json::append_string(out, *s.label);
  } else {
    out += "null";
  }
  out += ",\"node_count\":";
  out += std::to_string(s.data.nodes.size());
  out += ",\"milestone_count\":";
  out += std::to_string(s.data.milestones.size());
  out += ",\"person_count\":";
  out += std::to_string(s.data.people.size());
  out += '}';
}

// The same strings, in any order: a role list or blocked ranges reordered is
// no change to the user.
bool same_set(std::vector<std::string> a, std::vector<std::string> b) {
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  return a == b;
}
bool same_roles(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  return a.size() == b.size() && (a == b || same_set(a, b));
}
std::vector<std::string> block_texts(const Person& p) {
  std::vector<std::string> out;
  out.reserve(p.blocks.size());
  for (const DateRange& b : p.blocks) out.push_back(b.from + "~" + b.to);
  return out;
}

// A node's place among its siblings is no change; its parent, title, roles,
// guesstimate, note and date are.
bool same_node(const Node& saved, const Node& now) {
  return saved.title == now.title && saved.parent_id == now.parent_id &&
         saved.guesstimate_days == now.guesstimate_days && saved.note == now.note &&
         saved.placed_at == now.placed_at && same_roles(saved.roles, now.roles);
}
bool same_milestone(const Milestone& saved, const Milestone& now) {
  return saved.title == now.title && saved.date == now.date;
}
bool same_person(const Person& saved, const Person& now) {
  if (saved.name != now.name || !same_roles(saved.roles, now.roles)) return false;
  if (saved.blocks.size() != now.blocks.size()) return false;
  return saved.blocks == now.blocks || same_set(block_texts(saved), block_texts(now));
}

struct Difference {
  std::size_t added = 0, removed = 0, changed = 0;
};

// Adds how the current records of one kind differ from the saved ones,
// matched by id: current ids the snapshot lacks, saved ids no longer current,
// and ids in both whose records differ. A repeated id counts once, as its
// first record.
template <class T, class Same>
void count_changes(const std::vector<T>& saved, const std::vector<T>& current, Same same,
                   Difference& into) {
  std::unordered_map<std::int64_t, const T*> now;
  now.reserve(current.size());
  for (const T& record : current) now.emplace(record.id, &record);
  std::unordered_map<std::int64_t, bool> seen;
  seen.reserve(saved.size());
  std::size_t matched = 0;
  for (const T& record : saved) {
    if (!seen.emplace(record.id, true).second) continue;
    const auto match = now.find(record.id);
    if (match == now.end()) {
      into.removed += 1;
      continue;
    }
    matched += 1;
    if (!same(record, *match->second)) into.changed += 1;
  }
  into.added += now.size() - matched;
}

}  // namespace

Reply list_snapshots(Context& ctx, Args& args) {
  return read_part(ctx, args, Part::kSnapshots,
                   [](Store& store) { return json::write_compact(store.contents().snapshots); });
}

Reply list_snapshot_summaries(Context& ctx, Args& args) {
  return read_part(ctx, args, Part::kSnapshots, [](Store& store) {
    const auto& list = store.contents().snapshots;
    std::string out = "[";
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (i > 0) out += ',';
      append_summary(out, list[i]);
    }
    out += ']';
    return out;
  });
}

Reply get_snapshot(Context& ctx, Args& args) {
  auto a = args.read<SnapshotIdArgs>();
  if (!a) return fail(std::move(a).error());
  return ctx.locked([&](Store& store) -> Reply {
    const auto& list = store.contents().snapshots;
    const auto found = find_by_id(list, a->id);
    if (!found) return not_found("snapshot", a->id);
    return json::write_compact(list[*found]);
  });
}

Reply compare_snapshot(Context& ctx, Args& args) {
  auto a = args.read<SnapshotIdArgs>();
  if (!a) return fail(std::move(a).error());
  return ctx.locked([&](Store& store) -> Reply {
    const Contents& doc = store.contents();
    const auto found = find_by_id(doc.snapshots, a->id);
    if (!found) return not_found("snapshot", a->id);
    const PlanData& saved = doc.snapshots[*found].data;
    Difference d;
    count_changes(saved.nodes, doc.plan.nodes, same_node, d);
    count_changes(saved.milestones, doc.plan.milestones, same_milestone, d);
    count_changes(saved.people, doc.plan.people, same_person, d);
    return "{\"added\":" + std::to_string(d.added) + ",\"removed\":" + std::to_string(d.removed) +
           ",\"changed\":" + std::to_string(d.changed) +
           ",\"note_changed\":" + boolean(saved.note != doc.plan.note) + "}";
  });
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
