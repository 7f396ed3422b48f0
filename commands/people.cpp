// People, milestone and tier commands: the three side lists of a plan.
//
// New people and milestones are appended; the host never sorts these lists,
// and deleting keeps the order of the rest. The tier list is replaced as a
// whole. Every change is saved at once; a failed save keeps the change in
// memory and replies with the save's message.
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "commands/handlers.h"
#include "commands/text.h"
#include "store/json_writer.h"

namespace vantrel::commands::handlers {
// ---- tiers

Reply list_tiers(Context& ctx, Args& args) {
  return read_part(ctx, args, Part::kTiers,
                   [](Store& store) { return json::write_compact(store.contents().plan.tiers); });
}

Reply set_tiers(Context& ctx, Args& args) {
  auto a = args.read<SetTiersArgs>();
  if (!a) return fail(std::move(a).error());
  return ctx.locked([&](Store& store) -> Reply {
    std::vector<Tier> tiers;
    tiers.reserve(a->tiers.size());
    for (const Tier& tier : a->tiers) {
      const std::string name(trim(tier.name));
      if (name.empty()) return fail("a tier name must not be empty");
      // Names compare byte for byte, so "Epic" and "epic" are two tiers.
      if (std::any_of(tiers.begin(), tiers.end(), [&](const Tier& t) { return t.name == name; })) {
        return fail("duplicate tier name: " + name);
      }
      tiers.push_back(Tier{name, std::string(trim(tier.short_name)), std::string(trim(tier.note))});
    }
    // Nodes deeper than the new last tier stay where they are.
    store.edit(Part::kTiers, [&](Draft& d) { d.plan().tiers = std::move(tiers); });
    return saved_reply(store, json::write_compact(store.contents().plan.tiers));
  });
}

// ---- people

Reply list_people(Context& ctx, Args& args) {
  return read_list<Person>(
      ctx, args, Part::kPeople,
      [](const Store& store) -> const auto& { return store.contents().plan.people; });
}

Reply create_person(Context& ctx, Args& args) {
  auto a = args.read<CreatePersonArgs>();
  if (!a) return fail(std::move(a).error());
  return ctx.locked([&](Store& store) -> Reply {
    const std::string_view trimmed = trim(a->name);
    if (trimmed.empty()) return fail("name must not be empty");
    const Person& made = store.edit(Part::kPeople, [&](Draft& d) -> const Person& {
      d.describe(std::string(trimmed));
      return d.plan().people.emplace_back(Person{d.allocate_id(), std::string(trimmed), {}, {}});
    });
    return saved_reply(store, json::write_compact(made));
  });
}

Reply update_person(Context& ctx, Args& args) {
  auto a = args.read<UpdatePersonArgs>();
  if (!a) return fail(std::move(a).error());
  return ctx.locked([&](Store& store) -> Reply {
    const auto person = find_by_id(store.contents().plan.people, a->id);
    if (!person) return not_found("person", a->id);
    const std::string_view trimmed = trim(a->name);
    if (trimmed.empty()) return fail("name must not be empty");
    // Dates are not parsed: the strings compare byte for byte, and a block of
    // one day (from == to) is allowed.
    for (const DateRange& block : a->blocks) {
      if (block.from > block.to) {
        return fail("block end (" + block.to + ") must not be before its start (" + block.from +
                    ")");
      }
    }
    // Roles and blocks are kept exactly as given: not trimmed, sorted or merged.
    store.edit(Part::kPeople, [&](Draft& d) {
      Person& changed = d.plan().people[*person];
      changed.name = std::string(trimmed);
      d.describe(changed.name);
      changed.roles = std::move(a->roles);
      changed.blocks = std::move(a->blocks);
    });
    return saved_reply(store, json::write_compact(store.contents().plan.people[*person]));
  });
}

Reply delete_person(Context& ctx, Args& args) {
  auto a = args.read<PersonIdArgs>();
  if (!a) return fail(std::move(a).error());
  return ctx.locked([&](Store& store) -> Reply {
    const auto person = find_by_id(store.contents().plan.people, a->id);
    if (!person) return not_found("person", a->id);
    // Nodes name roles, not people: nothing else changes.
    store.edit(Part::kPeople, [&](Draft& d) {
      d.describe(d.contents().plan.people[*person].name);
      erase_at(d.plan().people, *person);
    });
    return saved_reply(store, "null");
  });
}

// ---- milestones

Reply list_milestones(Context& ctx, Args& args) {
  return read_list<Milestone>(
      ctx, args, Part::kMilestones,
      [](const Store& store) -> const auto& { return store.contents().plan.milestones; });
}

Reply create_milestone(Context& ctx, Args& args) {
  auto a = args.read<CreateMilestoneArgs>();
  if (!a) return fail(std::move(a).error());
  return ctx.locked([&](Store& store) -> Reply {
    const std::string_view trimmed = trim(a->title);
    if (trimmed.empty()) return fail("title must not be empty");
    // The date is stored as sent, whatever its form.
    const Milestone& made = store.edit(Part::kMilestones, [&](Draft& d) -> const Milestone& {
      d.describe(std::string(trimmed));
      return d.plan().milestones.emplace_back(
          Milestone{d.allocate_id(), std::string(trimmed), std::move(a->date)});
    });
    return saved_reply(store, json::write_compact(made));
  });
}

Reply update_milestone(Context& ctx, Args& args) {
  auto a = args.read<UpdateMilestoneArgs>();
  if (!a) return fail(std::move(a).error());
  return ctx.locked([&](Store& store) -> Reply {
    const auto milestone = find_by_id(store.contents().plan.milestones, a->id);
    if (!milestone) return not_found("milestone", a->id);
    const std::string_view trimmed = trim(a->title);
    if (trimmed.empty()) return fail("title must not be empty");
    store.edit(Part::kMilestones, [&](Draft& d) {
      Milestone& changed = d.plan().milestones[*milestone];
      changed.title = std::string(trimmed);
      d.describe(changed.title);
      changed.date = std::move(a->date);
    });
    return saved_reply(store, json::write_compact(store.contents().plan.milestones[*milestone]));
  });
}

Reply delete_milestone(Context& ctx, Args& args) {
  auto a = args.read<MilestoneIdArgs>();
  if (!a) return fail(std::move(a).error());
  return ctx.locked([&](Store& store) -> Reply {
    const auto milestone = find_by_id(store.contents().plan.milestones, a->id);
    if (!milestone) return not_found("milestone", a->id);
    store.edit(Part::kMilestones, [&](Draft& d) {
      d.describe(d.contents().plan.milestones[*milestone].title);
      erase_at(d.plan().milestones, *milestone);
    });
    return saved_reply(store, "null");
  });
}

}  // namespace vantrel::commands::handlers
