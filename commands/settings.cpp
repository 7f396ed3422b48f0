// Settings, the plan note, export and import, and the file and host commands.
//
// The plan commands here run under the AppState lock. read_text_file,
// write_text_file, app_info, toggle_devtools and reset_app_state (in release
// builds) take no lock, so they keep answering after the lock is poisoned.
#include <simdjson.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "commands/handlers.h"
#include "commands/text.h"
#include "store/file_store.h"
#include "store/json_reader.h"
#include "store/json_writer.h"
#include "store/paths.h"

namespace vantrel::commands::handlers {
namespace {

std::string boolean(bool value) { return value ? "true" : "false"; }

// `bytes` as UTF-8 text: each maximal ill-formed subsequence becomes U+FFFD.
std::string lossy_utf8(std::string_view bytes) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // range of the second byte
    if (lead < 0x80) {
      length = 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;   // no overlong forms
      if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    }
    if (length == 0) {
      out += kReplacement;
      ++i;
      continue;
    }
    std::size_t good = 1;
    while (good < length && i + good < bytes.size()) {
      const auto c = static_cast<unsigned char>(bytes[i + good]);
      const bool fits = good == 1 ? (c >= low && c <= high) : (c >= 0x80 && c <= 0xBF);
      if (!fits) break;
      ++good;
    }
    if (good == length) {
      out.append(bytes.substr(i, length));
    } else {
      out += kReplacement;
    }
    i += good;
  }
  return out;
}

std::string app_info_json(const AppInfo& info) {
  std::string out = "{\"name\":";
  json::append_string(out, info.name);
  out += ",\"version\":";
  json::append_string(out, info.version);
  out += ",\"identifier\":";
  json::append_string(out, info.identifier);
  out += ",\"data_dir\":";
  json::append_string(out, info.data_dir);
  out += ",\"debug_build\":";
  out += boolean(info.debug_build);
  out += '}';
  return out;
}

}  // namespace

Reply get_plan_note(Context& ctx, Args& args) {
  return read_part(ctx, args, Part::kNote,
                   [](Store& store) { return json::write_string(store.contents().plan.note); });
}

Reply set_plan_note(Context& ctx, Args& args) {
  auto a = args.read<SetPlanNoteArgs>();
  if (!a) return fail(std::move(a).error());
  // Only the ends are trimmed; blank lines inside the text stay.
  std::string trimmed(trim(a->note));
  return ctx.locked([&](Store& store) -> Reply {
    store.edit(Part::kNote, [&](Draft& d) { d.plan().note = trimmed; });
    return saved_reply(store, json::write_string(trimmed));
  });
}

Reply get_print_settings(Context& ctx, Args& args) {
  return read_part(ctx, args, Part::kPrint,
                   [](Store& store) { return json::write_compact(store.contents().print); });
}

Reply set_print_settings(Context& ctx, Args& args) {
  auto a = args.read<SetPrintSettingsArgs>();
  if (!a) return fail(std::move(a).error());
  return ctx.locked([&](Store& store) -> Reply {
    // Replaced as a whole; the option values are not checked here.
    store.edit(Part::kPrint, [&](Draft& d) { d.print() = std::move(a->settings); });
    return saved_reply(store, json::write_compact(store.contents().print));
  });
}

Reply get_respect_weekends(Context& ctx, Args& args) {
  return read_part(ctx, args, Part::kRespectWeekends,
                   [](Store& store) { return boolean(store.contents().plan.respect_weekends); });
}

Reply set_respect_weekends(Context& ctx, Args& args) {
  auto a = args.read<SetRespectWeekendsArgs>();
  if (!a) return fail(std::move(a).error());
  return ctx.locked([&](Store& store) -> Reply {
    store.edit(Part::kRespectWeekends, [&](Draft& d) { d.plan().respect_weekends = a->value; });
    return saved_reply(store, boolean(a->value));
  });
}

Reply export_plan(Context& ctx, Args&) {
  // The text the plan file holds after a write; serialised under the lock, so
  // it is one consistent picture. Writing cannot fail for these records.
  return ctx.locked([&](Store& store) -> Reply {
    return json::write_string(json::write_pretty(store.contents()));
  });
}

Reply import_plan(Context& ctx, Args& args) {
  auto a = args.read<ImportPlanArgs>();
  if (!a) return fail(std::move(a).error());
  // Parsed before the lock is taken; the outcome is reported under the lock,
  // so a poisoned lock still answers first.
  auto parsed = json::read_contents(a->json);
  return ctx.locked([&](Store& store) -> Reply {
    if (!parsed) return fail("not a valid plan file: " + parsed.error());
    if (parsed->schema_version > kSchemaVersion) {
      return fail("plan file is from a newer version (format " +
                  std::to_string(parsed->schema_version) + ", this app reads 1)");
    }
    // Taken as it is: ids, parent links, orders and the counter are not repaired.
    parsed->schema_version = kSchemaVersion;
    store.edit(kAllParts, [&](Draft& d) { d.replace_contents(std::move(*parsed)); });
    return saved_reply(store, "null");
  });
}

Reply read_text_file(Context&, Args& args) {
  auto a = args.read<ReadTextFileArgs>();
  if (!a) return fail(std::move(a).error());
  if (auto checked = check_path_text(a->path); !checked) return fail(std::move(checked).error());
  auto bytes = read_regular_file(std::filesystem::path(a->path));
  if (!bytes) return fail(std::move(bytes).error());
  if (!simdjson::validate_utf8(bytes->data(), bytes->size())) {
    return fail("stream did not contain valid UTF-8");
  }
  return json::write_string(*bytes);
}

Reply write_text_file(Context&, Args& args) {
  auto a = args.read<WriteTextFileArgs>();
  if (!a) return fail(std::move(a).error());
  if (auto checked = check_path_text(a->path); !checked) return fail(std::move(checked).error());
  if (auto written = atomic_write_bytes(std::filesystem::path(a->path), a->contents); !written) {
    return fail(std::move(written).error());
  }
  return std::string("null");
}

Reply app_info(Context& ctx, Args&) {
  auto info = ctx.host.app_info();
  if (!info) return fail("no app data directory: " + info.error());
  info->data_dir = lossy_utf8(info->data_dir);
  info->debug_build = kDebugBuild;  // the build flag of this program, not the host's say
  return app_info_json(*info);
}

Reply toggle_devtools(Context& ctx, Args&) {
  ctx.host.toggle_devtools();
  return std::string("null");
}

Reply reset_app_state(Context& ctx, Args&) {
  if constexpr (!kDebugBuild) {
    (void)ctx;
    return fail("reset_app_state is only available in debug builds");
  } else {
    // Debug builds only: the plan becomes a new, empty document. This touches
    // the plan, so it takes the lock like every plan command.
    return ctx.locked([&](Store& store) -> Reply {
      store.edit(kAllParts, [](Draft& d) { d.replace_contents(Contents{}); });
      return saved_reply(store, "null");
    });
  }
}

}  // namespace vantrel::commands::handlers
