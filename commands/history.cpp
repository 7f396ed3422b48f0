// Undo and redo of plan changes, and the labels of the Edit menu.
//
// The history itself is the store's (store/history.h); these commands take
// the lock, move along it and save the whole document like every change.
#include <string>
#include <utility>

#include "commands/handlers.h"
#include "store/json_writer.h"

namespace vantrel::commands::handlers {
namespace {

void append_label(std::string& out, const std::optional<StepLabel>& label) {
  if (!label) {
    out += "null";
    return;
  }
  out += "{\"step\":";
  out += std::to_string(label->step);
  out += ",\"command\":";
  json::append_string(out, label->command);
  if (label->title) {
    out += ",\"title\":";
    json::append_string(out, *label->title);
  }
  if (label->count) {
    out += ",\"count\":";
    out += std::to_string(*label->count);
  }
  out += '}';
}

std::string undo_state_json(const UndoState& state) {
  std::string out = "{\"canUndo\":";
  out += state.undo ? "true" : "false";
  out += ",\"canRedo\":";
  out += state.redo ? "true" : "false";
  out += ",\"undoLabel\":";
  append_label(out, state.undo);
  out += ",\"redoLabel\":";
  append_label(out, state.redo);
  out += '}';
  return out;
}

}  // namespace

Reply get_undo_state(Context& ctx, Args&) {
  return ctx.locked([](Store& store) -> Reply { return undo_state_json(store.undo_state()); });
}

Reply undo(Context& ctx, Args&) {
  return ctx.locked([](Store& store) -> Reply {
    if (!store.undo()) return fail("nothing to undo");
    return saved_reply(store, undo_state_json(store.undo_state()));
  });
}

Reply redo(Context& ctx, Args&) {
  return ctx.locked([](Store& store) -> Reply {
    if (!store.redo()) return fail("nothing to redo");
    return saved_reply(store, undo_state_json(store.undo_state()));
  });
}

Reply set_edit_menu_state(Context& ctx, Args& args) {
  auto a = args.read<EditMenuStateArgs>();
  if (!a) return fail(std::move(a).error());
  // The menu is the host's; the plan lock is not taken.
  ctx.host.set_edit_menu_state(a->undo_label, a->redo_label);
  return std::string("null");
}

}  // namespace vantrel::commands::handlers
