// The command handlers, one function per command, grouped by file:
// tree.cpp, people.cpp, snapshots.cpp, settings.cpp, history.cpp. Each reads its
// arguments with one args.read<Record>() of the record that the dispatch
// table names for it (arg_records.h), then does its work, and returns the
// compact JSON reply or the message. A handler reads the document through
// Store::contents() and changes it only through Store::edit. Only dispatch.cpp
// calls them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/arg_records.h"
#include "commands/args.h"
#include "commands/context.h"
#include "store/json_writer.h"

namespace vantrel::commands::handlers {

using Reply = Result<std::string>;

// Saves the whole document, then replies with `reply`; a failed save replies
// with its message (the change stays in memory). The change was made through
// Store::edit, which has recorded it, so a failed save still tells every reader.
inline Reply saved_reply(Store& store, std::string reply) {
  if (auto saved = store.persist(); !saved) return fail(std::move(saved).error());
  return reply;
}

// A read of one part of the document, which a caller may make conditional.
// A caller that sends `since` as a string (the revision token of the copy it
// holds, or "" when it holds none) is answered {"revision":TOKEN} when the
// part's revision is still `since`, and {"revision":TOKEN,"value":VALUE}
// otherwise. Any other call (no `since`, or not a string) is answered VALUE
// alone, exactly as when there was no such key.
template <class Write>
Reply read_part(Context& ctx, Args& args, Part part, Write write) {
  auto since = args.optional_string("since");
  const bool asks = since.has_value() && since->has_value();
  return ctx.locked([&](Store& store) -> Reply {
    if (!asks) return write(store);
    const std::string token = store.changes().token(part);
    std::string out = "{\"revision\":";
    json::append_string(out, token);
    if (**since == token) return out + "}";
    out += ",\"value\":";
    out += write(store);
    out += '}';
    return out;
  });
}

// A read of one of the record lists (nodes, milestones, people), which a
// caller may make conditional as read_part says, and which may also answer
// with what changed rather than with the whole list. A caller that sends
// `since` (a revision token) together with `"delta": true` is answered, when
// the list changed since that revision and the host can tell how,
//   {"revision":TOKEN,"changed":[RECORD...],"removed":[ID...]}
// with "order":[ID...] added when the order changed. `changed` holds every
// record changed or added since, in list order; `removed` the ids no longer in
// the list (some may be of records the caller never held). The list now is
// the held one without the removed ids, each changed record in place of the
// held one with its id and the others, in the order given, at the end; or,
// when `order` is given, the records of those ids in that order. When the
// host cannot tell (a revision from another run or older than it keeps
// track of, a list replaced whole by an import, a change that touched most
// of the list), the answer is {"revision":TOKEN,"value":LIST},
// and {"revision":TOKEN} when nothing changed, as without `delta`. A caller
// that does not send `delta` as true gets exactly what read_part answers.
template <class T, class List>
Reply read_list(Context& ctx, Args& args, Part part, List list_of) {
  auto since = args.optional_string("since");
  auto delta = args.boolean("delta");
  const bool asks = since.has_value() && since->has_value() && delta.has_value() && *delta;
  if (!asks)
    return read_part(ctx, args, part,
                     [&](Store& store) { return json::write_compact(list_of(store)); });
  return ctx.locked([&](Store& store) -> Reply {
    const std::string token = store.changes().token(part);
    std::string out = "{\"revision\":";
    json::append_string(out, token);
    if (**since == token) return out + "}";
    const std::vector<T>& list = list_of(store);
    const auto changes = store.list_changes(part, **since);
    // A delta of most of the list says no less than the list.
    constexpr std::size_t kSmallChange = 64;
    if (!changes ||
        (changes->changed.size() > kSmallChange && changes->changed.size() * 2 > list.size())) {
      out += ",\"value\":";
      out += json::write_compact(list);
      out += '}';
      return out;
    }
    out += ",\"changed\":[";
    for (std::size_t i = 0; i < changes->changed.size(); ++i) {
      if (i > 0) out += ',';
      out += json::write_compact(list[changes->changed[i]]);
    }
    out += "],\"removed\":[";
    for (std::size_t i = 0; i < changes->removed.size(); ++i) {
      if (i > 0) out += ',';
      out += std::to_string(changes->removed[i]);
    }
    out += ']';
    if (changes->order) {
      out += ",\"order\":[";
      for (std::size_t i = 0; i < list.size(); ++i) {
        if (i > 0) out += ',';
        out += std::to_string(list[i].id);
      }
      out += ']';
    }
    out += '}';
    return out;
  });
}

// Position of the first record of `list` with `id`, in stored order, or nullopt.
template <class T>
std::optional<std::size_t> find_by_id(const std::vector<T>& list, std::int64_t id) {
  const auto found =
      std::find_if(list.begin(), list.end(), [id](const T& r) { return r.id == id; });
  if (found == list.end()) return std::nullopt;
  return static_cast<std::size_t>(found - list.begin());
}

// Removes the record at `position` of `list`, keeping the order of the rest.
template <class T>
void erase_at(std::vector<T>& list, std::size_t position) {
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(position));
}

// "no {kind} with id {id}", kind being node, person, milestone or snapshot.
inline Error not_found(std::string_view kind, std::int64_t id) {
  return fail("no " + std::string(kind) + " with id " + std::to_string(id));
}

// tree.cpp
Reply list_nodes(Context& ctx, Args& args);
Reply create_node(Context& ctx, Args& args);
Reply update_node(Context& ctx, Args& args);
Reply set_node_range(Context& ctx, Args& args);
Reply move_node(Context& ctx, Args& args);
Reply delete_node(Context& ctx, Args& args);
Reply insert_nodes(Context& ctx, Args& args);

// people.cpp: people, milestones and tiers
Reply list_tiers(Context& ctx, Args& args);
Reply set_tiers(Context& ctx, Args& args);
Reply list_people(Context& ctx, Args& args);
Reply create_person(Context& ctx, Args& args);
Reply update_person(Context& ctx, Args& args);
Reply delete_person(Context& ctx, Args& args);
Reply list_milestones(Context& ctx, Args& args);
Reply create_milestone(Context& ctx, Args& args);
Reply update_milestone(Context& ctx, Args& args);
Reply delete_milestone(Context& ctx, Args& args);

// snapshots.cpp
Reply list_snapshots(Context& ctx, Args& args);
// The snapshots without their contents, conditional like the plan reads.
Reply list_snapshot_summaries(Context& ctx, Args& args);
// One snapshot whole, as list_snapshots holds it.
Reply get_snapshot(Context& ctx, Args& args);
// How the current plan differs from one snapshot's: added, removed and
// changed nodes, milestones and people, and whether the note was edited.
Reply compare_snapshot(Context& ctx, Args& args);
Reply create_snapshot(Context& ctx, Args& args);
Reply rename_snapshot(Context& ctx, Args& args);
Reply delete_snapshot(Context& ctx, Args& args);
Reply restore_snapshot(Context& ctx, Args& args);
Reply get_auto_snapshot_on_restore(Context& ctx, Args& args);
Reply enable_auto_snapshot_on_restore(Context& ctx, Args& args);

// settings.cpp: note, print, weekends, import/export, files, host services
Reply get_plan_note(Context& ctx, Args& args);
Reply set_plan_note(Context& ctx, Args& args);
Reply get_print_settings(Context& ctx, Args& args);
Reply set_print_settings(Context& ctx, Args& args);
Reply get_respect_weekends(Context& ctx, Args& args);
Reply set_respect_weekends(Context& ctx, Args& args);
Reply export_plan(Context& ctx, Args& args);
Reply import_plan(Context& ctx, Args& args);
Reply read_text_file(Context& ctx, Args& args);
Reply write_text_file(Context& ctx, Args& args);
Reply app_info(Context& ctx, Args& args);
Reply toggle_devtools(Context& ctx, Args& args);
Reply reset_app_state(Context& ctx, Args& args);

// history.cpp: undo and redo, and the Edit menu's labels
Reply get_undo_state(Context& ctx, Args& args);
Reply undo(Context& ctx, Args& args);
Reply redo(Context& ctx, Args& args);
Reply set_edit_menu_state(Context& ctx, Args& args);

}  // namespace vantrel::commands::handlers
