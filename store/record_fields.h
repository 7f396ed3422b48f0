// The JSON shape of every plan record, written once: each record's keys in
// the order the writer emits them, and whether the reader requires the key.
// A key that is not required takes the member's default-constructed value
// when it is missing. Shared by the reader and the writer; not for other layers.
#pragma once

#include <string_view>
#include <type_traits>

#include "store/model.h"

namespace vantrel::json::detail {

struct Key {
  std::string_view name;
  bool required;
  // For an optional member: the key is written only when it holds a value,
  // so records that never use it are written as before it existed.
  bool omitted_when_unset = false;
};

inline constexpr bool kRequired = true;
inline constexpr bool kDefaulted = false;
inline constexpr bool kOmittedWhenUnset = true;

// Calls f(Key, member) for each field of the record, in key order. `R` is the
// record type, const or not.
template <class R, class F>
requires std::is_same_v<std::remove_const_t<R>, Node>
void for_each_field(R& r, F&& f) {
  f(Key{"id", kRequired}, r.id);
  f(Key{"parent_id", kDefaulted}, r.parent_id);
  f(Key{"order", kRequired}, r.order);
  f(Key{"title", kRequired}, r.title);
  f(Key{"roles", kRequired}, r.roles);
  f(Key{"guesstimate_days", kDefaulted}, r.guesstimate_days);
  f(Key{"guesstimate_low_days", kDefaulted, kOmittedWhenUnset}, r.guesstimate_low_days);
  f(Key{"guesstimate_high_days", kDefaulted, kOmittedWhenUnset}, r.guesstimate_high_days);
  f(Key{"note", kDefaulted}, r.note);
  f(Key{"placed_at", kDefaulted}, r.placed_at);
}

template <class R, class F>
requires std::is_same_v<std::remove_const_t<R>, Milestone>
void for_each_field(R& r, F&& f) {
  f(Key{"id", kRequired}, r.id);
  f(Key{"title", kRequired}, r.title);
  f(Key{"date", kRequired}, r.date);
}

template <class R, class F>
requires std::is_same_v<std::remove_const_t<R>, DateRange>
void for_each_field(R& r, F&& f) {
  f(Key{"from", kRequired}, r.from);
  f(Key{"to", kRequired}, r.to);
}

template <class R, class F>
requires std::is_same_v<std::remove_const_t<R>, Person>
void for_each_field(R& r, F&& f) {
  f(Key{"id", kRequired}, r.id);
  f(Key{"name", kRequired}, r.name);
  f(Key{"roles", kRequired}, r.roles);
  f(Key{"blocks", kRequired}, r.blocks);
}

template <class R, class F>
requires std::is_same_v<std::remove_const_t<R>, Tier>
void for_each_field(R& r, F&& f) {
  f(Key{"name", kDefaulted}, r.name);
  f(Key{"short", kDefaulted}, r.short_name);
  f(Key{"note", kDefaulted}, r.note);
}

template <class R, class F>
requires std::is_same_v<std::remove_const_t<R>, PlanData>
void for_each_field(R& r, F&& f) {
  f(Key{"nodes", kRequired}, r.nodes);
  f(Key{"milestones", kRequired}, r.milestones);
  f(Key{"people", kRequired}, r.people);
  f(Key{"tiers", kRequired}, r.tiers);
  f(Key{"respect_weekends", kRequired}, r.respect_weekends);
  f(Key{"note", kRequired}, r.note);
}

template <class R, class F>
requires std::is_same_v<std::remove_const_t<R>, Snapshot>
void for_each_field(R& r, F&& f) {
  f(Key{"id", kRequired}, r.id);
  f(Key{"taken_at", kRequired}, r.taken_at);
  f(Key{"label", kDefaulted}, r.label);
  f(Key{"data", kRequired}, r.data);
}

template <class R, class F>
requires std::is_same_v<std::remove_const_t<R>, PrintSettings>
void for_each_field(R& r, F&& f) {
  f(Key{"rows", kDefaulted}, r.rows);
  f(Key{"layout", kDefaulted}, r.layout);
  f(Key{"density", kDefaulted}, r.density);
  f(Key{"tier", kDefaulted}, r.tier);
  f(Key{"days", kDefaulted}, r.days);
  f(Key{"page_per_phase", kDefaulted}, r.page_per_phase);
  f(Key{"roles", kDefaulted}, r.roles);
  f(Key{"dates", kDefaulted}, r.dates);
  f(Key{"notes", kDefaulted}, r.notes);
  f(Key{"ticks", kDefaulted}, r.ticks);
  f(Key{"milestones", kDefaulted}, r.milestones);
  f(Key{"plan_note", kDefaulted}, r.plan_note);
  f(Key{"part", kDefaulted}, r.part);
  f(Key{"stage", kDefaulted}, r.stage);
  f(Key{"who", kDefaulted}, r.who);
}

template <class R, class F>
requires std::is_same_v<std::remove_const_t<R>, Contents>
void for_each_field(R& r, F&& f) {
  f(Key{"next_id", kDefaulted}, r.next_id);
  f(Key{"nodes", kDefaulted}, r.plan.nodes);
  f(Key{"milestones", kDefaulted}, r.plan.milestones);
  f(Key{"people", kDefaulted}, r.plan.people);
  f(Key{"snapshots", kDefaulted}, r.snapshots);
  f(Key{"tiers", kDefaulted}, r.plan.tiers);
  f(Key{"respect_weekends", kDefaulted}, r.plan.respect_weekends);
  f(Key{"note", kDefaulted}, r.plan.note);
  f(Key{"auto_snapshot_on_restore", kDefaulted}, r.auto_snapshot_on_restore);
  f(Key{"print", kDefaulted}, r.print);
  f(Key{"schema_version", kDefaulted}, r.schema_version);
}

// True for the record types above (those that have for_each_field).
template <class T>
concept Record = requires(T& t) {
  for_each_field(t, [](Key, auto&) {});
};

}  // namespace vantrel::json::detail
