/*
 * Builds a complete plan document in memory from a node count, a snapshot count and a seed. One
 * random stream feeds the whole build, so each draw shifts the outcome of those after it, and
 * adding, removing or reordering a draw changes the documents that existing seeds give. People and
 * milestones come first, then the node tree, and last the snapshots, which copy the finished plan
 * and so have to follow it. Ids for all of these come from the single counter in the document,
 * incremented before each use. The word tables supply the text, and helpers combine their entries
 * into titles, notes, names and dates.
 */
#include "tools/bench/plan_generator.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

namespace vantrel::bench {
namespace {

// splitmix64: small, fast and the same everywhere (the standard library's
// distributions are not specified bit for bit, so none are used here).
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}

  // Advances the state by a fixed odd step and scrambles a copy of it, so the state itself never
  // depends on the scrambled output. Unsigned overflow wraps, which the algorithm relies on.
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // Uniform in [0, n); n > 0.
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
  // Uniform in [lo, hi].
  int between(int lo, int hi) {
    return lo + static_cast<int>(below(static_cast<std::size_t>(hi - lo + 1)));
  }
  // Keeps the top 53 bits, as many as a double holds exactly, and scales them into [0, 1). So
  // chance(0) is never true and chance(1) always is, and a draw is used up whatever p is.
  bool chance(double p) { return static_cast<double>(next() >> 11) * 0x1p-53 < p; }
  template <class T>
  const T& pick(std::span<const T> items) {
    // The span must not be empty, since below would then take a remainder by zero.
    return items[below(items.size())];
  }

 private:
  std::uint64_t state_;
};

// Lets callers pass the tables directly: template deduction does not convert a std::array to a
// span, so the conversion is spelled out here.
template <class T, std::size_t N>
const T& pick(Rng& rng, const std::array<T, N>& items) {
  return rng.pick(std::span<const T>(items));
}

using Words = std::string_view;

// The length of a table is part of the result: pick takes the remainder by it, so adding or
// removing an entry changes which words existing seeds select.
constexpr std::array<Words, 16> kAreas = {"Billing",
                                          "Onboarding",
                                          "Search",
                                          "Reporting",
                                          "Sync engine",
                                          "Mobile app",
                                          "Settings",
                                          "Payments",
                                          "Notifications",
                                          "Admin console",
                                          "Überarbeitung der Abrechnung",
                                          "Платёжный модуль",
                                          "設定画面",
                                          "Café locator",
                                          "Import «legacy» data",
                                          "Data \"lake\""};

constexpr std::array<Words, 12> kGoals = {
    "first release",        "rework invoicing", "faster queries",
    "offline mode",         "GDPR clean-up",    "v2 API",
    "accessibility pass",   "dark mode",        "naïve cache removal",
    "multi-tenant support", "audit trail",      "ставки НДС"};

constexpr std::array<Words, 10> kPersonas = {
    "an admin", "a new user", "a manager",    "an accountant",     "a support agent",
    "a guest",  "an auditor", "a power user", "a résumé reviewer", "a team lead"};

// Each entry must start with an ASCII capital, because title_for lowercases the first byte by
// arithmetic.
constexpr std::array<Words, 18> kVerbs = {
    "Implement", "Design",    "Refactor", "Review", "Document", "Migrate",
    "Test",      "Benchmark", "Deploy",   "Fix",    "Spike on", "Prototype",
    "Wire up",   "Localise",  "Remove",   "Split",  "Harden",   "Instrument"};

// Quotes, a backslash, a tab and multi-byte characters are here to exercise escaping and UTF-8
// handling in whatever reads or writes the titles.
constexpr std::array<Words, 24> kObjects = {"login form",
                                            "invoice export",
                                            "search index",
                                            "sync queue",
                                            "CSV import",
                                            "settings page",
                                            "REST endpoint /api/v2/items",
                                            "naïve cache",
                                            "résumé parser",
                                            "Zürich data centre",
                                            "отчёт по задачам",
                                            "日本語 UI strings",
                                            "emoji picker 🎉",
                                            "\"smart\" defaults",
                                            "path C:\\Temp handling",
                                            "tab\tseparated export",
                                            "retry/back-off logic",
                                            "rate limiter",
                                            "PDF renderer",
                                            "webhook signatures",
                                            "feature flags",
                                            "schema migration",
                                            "crash reporter",
                                            "price rounding (½ up)"};

constexpr std::array<Words, 8> kSuffixes = {" (v2)",     " — follow-up", " [blocked]", " 50% done",
                                            " & polish", " (see #123)",  " …",         " <draft>"};

// some_roles draws distinct entries from this table, so it must hold at least as many as the
// largest count requested, which is 3.
constexpr std::array<Words, 10> kRoles = {"backend",     "frontend", "design", "qa",
                                          "devops",      "data",     "mobile", "pm",
                                          "tech writer", "sécurité"};

constexpr std::array<Words, 16> kFirstNames = {
    "Ana",  "Björn",  "Chloé",    "Dmitri", "Eun-ji", "Farah", "Grzegorz", "Hiroshi",
    "Inès", "Jürgen", "Kateryna", "Liam",   "Mei",    "Noor",  "Olu",      "Priya"};

constexpr std::array<Words, 12> kLastNames = {"Novák",    "Okafor",   "Lindqvist", "Petrova",
                                              "García",   "Nakamura", "O'Brien",   "Schmidt",
                                              "Kowalski", "Nguyễn",   "Haddad",    "Müller"};

constexpr std::array<Words, 12> kMilestones = {
    "Alpha",           "Beta",           "Code freeze",      "QA sign-off",
    "Release 1.0",     "Go-live «Nord»", "Launch 🚀",         "Pilot customer",
    "Security review", "Docs complete",  "Freeze \"final\"", "Retro"};

// Some entries contain line breaks of their own, so a note can have more lines than note_text
// draws.
constexpr std::array<Words, 12> kNoteLines = {
    "Acceptance criteria:",
    "- works with **both** layouts",
    "- handles the empty state",
    "- no regression in `p95` latency",
    "See https://example.com/tickets/4711 for the discussion.",
    "> Keep the old behaviour behind a flag until the pilot ends.",
    "Depends on the *schema migration*.",
    "Open question: do we need a \"dry run\" mode?",
    "| env | status |\n|---|---|\n| staging | ok |\n| prod | pending |",
    "```\nSELECT id, title FROM items WHERE parent_id IS NULL;\n```",
    "Заметка: проверить на реальных данных.",
    "Estimate assumes the API is stable; add ½ day if not."};

constexpr std::array<Words, 8> kLabels = {
    "Sprint review", "Before re-estimate", "Baseline «v1»", "After planning",
    "Quarter start", "Board \"final\"",    "Pre-import",    "Weekly"};

// Most values are multiples of a quarter and exact in binary; 0.1 and 1/3 are not, which brings
// long fractions into the documents.
constexpr std::array<double, 16> kDays = {0.25, 0.5, 0.75, 1.0, 1.25, 1.5,  2.0, 2.5,
                                          3.0,  3.5, 4.0,  5.0, 8.0,  13.0, 0.1, 1.0 / 3.0};

// Every draw from the generator is a statement of its own: the order in which
// function arguments or the operands of `+` are evaluated differs between
// compilers, and the documents must not.
std::string iso_date(Rng& rng, int year) {
  // Days stop at 28 so that the date exists in every month, February included, without a calendar
  // check.
  const int month = rng.between(1, 12);
  const int day = rng.between(1, 28);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year, month, day);
  return buf;
}

std::string person_name(Rng& rng) {
  std::string name(pick(rng, kFirstNames));
  name += ' ';
  name += pick(rng, kLastNames);
  return name;
}

std::string title_for(Rng& rng, int level) {
  std::string title;
  switch (level) {
    case 0: title.append(pick(rng, kAreas)).append(": ").append(pick(rng, kGoals)); break;
    case 1:
      title.append("As ").append(pick(rng, kPersonas)).append(", I want to ");
      {
        // Copied into a string because the table's entry is constant and its first letter is about
        // to change: 'I' - 'A' + 'a' turns "Implement" into "implement".
        std::string verb(pick(rng, kVerbs));
        verb[0] = static_cast<char>(verb[0] - 'A' + 'a');  // the verbs are capitalised ASCII
        title.append(verb).append(" the ").append(pick(rng, kObjects));
      }
      break;
    default:
      title.append(pick(rng, kVerbs)).append(" ").append(pick(rng, kObjects));
      if (level == 3) title.append(" tests");
      break;
  }
  // The three additions are drawn independently, so one title can get a suffix, a line break and a
  // control character together. The rare last two put characters into titles that JSON must
  // escape.
  if (rng.chance(0.15)) title.append(pick(rng, kSuffixes));
  if (rng.chance(0.01)) title.append("\nsecond line");
  if (rng.chance(0.002)) title.append("\x01 stray control");
  return title;
}

std::string note_text(Rng& rng) {
  std::string note;
  const int lines = rng.between(1, 6);
  for (int i = 0; i < lines; ++i) {
    // A blank line instead of a single break starts a new Markdown paragraph in about three of ten
    // joins.
    if (i > 0) note.append(rng.chance(0.3) ? "\n\n" : "\n");
    note.append(pick(rng, kNoteLines));
  }
  return note;
}

// Draws a count in [lo, hi], then redraws whenever a role is already present, so the number of
// draws varies. A count above the size of kRoles would loop forever.
std::vector<std::string> some_roles(Rng& rng, int lo, int hi) {
  std::vector<std::string> roles;
  const int count = rng.between(lo, hi);
  while (static_cast<int>(roles.size()) < count) {
    std::string role(pick(rng, kRoles));
    if (std::find(roles.begin(), roles.end(), role) == roles.end())
      roles.push_back(std::move(role));
  }
  return roles;
}

// Level weights in percent for a new node: few epics, many tasks.
constexpr std::array<int, 4> kLevelWeights = {4, 18, 58, 20};

// Walks the weights, subtracting each one that r passes. For r = 25: 25 is not below 4, leaving
// 21; 21 is not below 18, leaving 3; 3 is below 58, so the level is 2. The weights add up to 100,
// so the loop returns for every r, and the last return would matter only if they added up to less.
int pick_level(Rng& rng) {
  int r = static_cast<int>(rng.below(100));
  for (int level = 0; level < 4; ++level) {
    if (r < kLevelWeights[level]) return level;
    r -= kLevelWeights[level];
  }
  return 3;
}

// Expects c.plan.nodes to be empty on entry, since the local vectors are indexed by position in it
// and start empty as well. Parents are chosen among nodes already added, so a parent precedes its
// children and no cycle can arise.
void add_tree(Rng& rng, Contents& c, std::size_t count) {
  std::vector<std::vector<std::size_t>> by_level(4);  // node positions per level
  std::vector<std::int32_t> children;                 // child count per node position
  std::int32_t top_level = 0;
  std::vector<bool> has_children;
  c.plan.nodes.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    // The first node is forced to the top level so that later ones have a parent to hang from. A
    // drawn level with no possible parent is lowered until one exists: with only top-level nodes
    // present, a drawn 3 becomes 1.
    int level = i == 0 ? 0 : pick_level(rng);
    while (level > 0 && by_level[level - 1].empty()) --level;
    Node node;
    node.id = ++c.next_id;
    if (level == 0) {
      node.order = top_level++;
    } else {
      // Mostly under a recently added parent, as a plan grows branch by branch.
      const auto& parents = by_level[level - 1];
      // Limits the "recent" choice to the last six parents, or fewer while fewer exist. With 10
      // parents the recent branch picks positions 4 to 9 of the list; the other 30% of draws pick
      // from the whole list.
      const std::size_t window = std::min<std::size_t>(parents.size(), 6);
      const std::size_t parent = rng.chance(0.7) ? parents[parents.size() - 1 - rng.below(window)]
                                                 : parents[rng.below(parents.size())];
      // The variable parent is a position in the node vector, while the stored link is that node's
      // id; the two numbers differ because people and milestones have taken ids before.
      node.parent_id = c.plan.nodes[parent].id;
      // Using the child count as the order and then raising it numbers each parent's children 0,
      // 1, 2 and so on without gaps.
      node.order = children[parent]++;
      has_children[parent] = true;
    }
    node.title = title_for(rng, level);
    if (rng.chance(0.25)) node.note = note_text(rng);
    // Taken before the push below, the current size is the position this node is about to get. The
    // two vectors that follow must grow once per node to stay aligned with it.
    by_level[level].push_back(c.plan.nodes.size());
    children.push_back(0);
    has_children.push_back(false);
    c.plan.nodes.push_back(std::move(node));
  }
  // Leaves carry the estimates, roles and dates; parents only now and then.
  for (std::size_t i = 0; i < c.plan.nodes.size(); ++i) {
    // Needs a second pass, because whether a node is a leaf is known only once all nodes have been
    // attached.
    Node& node = c.plan.nodes[i];
    const bool leaf = !has_children[i];
    if (leaf) {
      // One leaf in ten may end up with no role, as the lower bound is then 0; the others get one
      // or two.
      node.roles = some_roles(rng, rng.chance(0.9) ? 1 : 0, 2);
      if (rng.chance(0.85)) {
        // The less common branch gives eighths of a day, from 0.125 to 10, beyond the values
        // listed in kDays.
        node.guesstimate_days = rng.chance(0.8) ? pick(rng, kDays) : rng.between(1, 80) / 8.0;
      }
      if (rng.chance(0.6)) node.placed_at = iso_date(rng, rng.chance(0.8) ? 2025 : 2026);
    } else {
      if (rng.chance(0.2)) node.roles = some_roles(rng, 1, 1);
      // An estimate on a parent is ten times a leaf value, so it need not agree with the sum of
      // its children.
      if (rng.chance(0.05)) node.guesstimate_days = pick(rng, kDays) * 10;
    }
  }
}

}  // namespace

// A value outside the enumeration gives an empty shape, with no nodes and no snapshots.
PlanShape shape_of(PlanSize size) {
  switch (size) {
    case PlanSize::kS: return {100, 5};
    case PlanSize::kM: return {1000, 20};
    case PlanSize::kL: return {5000, 100};
    case PlanSize::kXL: return {20000, 0};
  }
  return {};
}

// These strings double as command-line input: plan_gen compares its argument with them, so
// changing one changes what it accepts.
std::string_view name_of(PlanSize size) {
  switch (size) {
    case PlanSize::kS: return "S";
    case PlanSize::kM: return "M";
    case PlanSize::kL: return "L";
    case PlanSize::kXL: return "XL";
  }
  return "?";
}

// Mixing the shape into the seed gives plans of different sizes different streams even for the
// same seed, so a larger plan is not just a smaller one continued. The arithmetic is unsigned and
// may wrap.
Contents generate_plan(PlanShape shape, std::uint64_t seed) {
  Rng rng(seed * 0x2545f4914f6cdd1dULL + shape.nodes * 131 + shape.snapshots);
  Contents c;
  c.plan.tiers = {Tier{"Epic", "E", "A large body of work, usually one quarter"},
                  Tier{"Story", "S", "Something a user can do when it is finished"},
                  Tier{"Task", "T", ""}, Tier{"Subtask", "", "Small steps of a task"}};
  c.plan.respect_weekends = rng.chance(0.7);
  c.plan.note = "# Project " + std::string(pick(rng, kAreas));
  c.plan.note +=
      "\n\nGoals for this plan:\n\n- ship the *first release*\n- keep estimates honest\n\n"
      "> Guesstimates are in days; fractions are fine.\n\nOwner: ";
  c.plan.note += person_name(rng);

  // One person per 40 nodes, held between 4 and 150: 100 nodes give 4 people, 5,000 give 125 and
  // 20,000 give 150. Without nodes the lower bound drops to 0, so an empty plan has no people.
  const std::size_t people = std::clamp<std::size_t>(shape.nodes / 40, shape.nodes ? 4 : 0, 150);
  for (std::size_t i = 0; i < people; ++i) {
    Person p;
    p.id = ++c.next_id;
    p.name = person_name(rng);
    p.roles = some_roles(rng, 1, 3);
    const int blocks = rng.between(0, 4);
    for (int b = 0; b < blocks; ++b) {
      const int month = rng.between(1, 12);
      const int day = rng.between(1, 24);
      // Capping at 28 keeps the range within its month: a start on the 24th plus 9 days would be
      // the 33rd and becomes the 28th. As the start is at most 24, the end never falls before it.
      const int last = std::min(28, day + rng.between(0, 9));
      char from[16];
      char to[16];
      std::snprintf(from, sizeof from, "2025-%02d-%02d", month, day);
      std::snprintf(to, sizeof to, "2025-%02d-%02d", month, last);
      p.blocks.push_back(DateRange{from, to});
    }
    c.plan.people.push_back(std::move(p));
  }

  // One milestone per 100 nodes, held between 3 and 40, and none for a plan without nodes.
  const std::size_t milestones =
      std::clamp<std::size_t>(shape.nodes / 100, shape.nodes ? 3 : 0, 40);
  for (std::size_t i = 0; i < milestones; ++i) {
    Milestone m;
    m.id = ++c.next_id;
    m.title = std::string(kMilestones[i % kMilestones.size()]);
    // Once the table is used up, titles repeat with a round number: index 12 gives "Alpha 2" and
    // index 25 gives "Beta 3".
    if (i >= kMilestones.size()) m.title += " " + std::to_string(i / kMilestones.size() + 1);
    const int day = rng.between(1, 28);
    char date[16];
    // One milestone falls in each successive month from January 2025, so the dates ascend: index
    // 14 lands in March 2026.
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", 2025 + static_cast<int>(i / 12),
                  static_cast<int>(i % 12) + 1, day);
    m.date = date;
    c.plan.milestones.push_back(std::move(m));
  }

  // Has to run before the snapshot loop, which copies the plan with its nodes.
  add_tree(rng, c, shape.nodes);

  // Snapshots: full copies of the plan, as it was before a few estimates changed.
  std::int64_t taken_at = 1735689600000;  // 2025-01-01
  for (std::size_t i = 0; i < shape.snapshots; ++i) {
    Snapshot s;
    s.id = ++c.next_id;
    taken_at += 86400000LL * rng.between(1, 7) + static_cast<std::int64_t>(rng.below(86400000));
    s.taken_at = taken_at;
    if (rng.chance(0.6)) {
      s.label = std::string(pick(rng, kLabels)) + " " + std::to_string(i + 1);
    }
    // Each snapshot starts from the finished plan, not from the snapshot before it, so the changes
    // below do not build up. Size grows with the product of the two counts: shape L holds 500,000
    // copied nodes.
    s.data = c.plan;
    for (Node& node : s.data.nodes) {
      // Only nodes that already have an estimate use a draw here, and about 2% of those get a new
      // value, which can happen to equal the old one.
      if (node.guesstimate_days && rng.chance(0.02)) node.guesstimate_days = pick(rng, kDays);
    }
    c.snapshots.push_back(std::move(s));
  }

  c.print.rows = rng.chance(0.7) ? "all" : "leaves";
  c.print.days = rng.chance(0.5) ? "rollup" : "leaves";
  c.print.ticks = rng.chance(0.3);
  // The emptiness test comes first because front() on an empty vector is undefined; it also means
  // that no draw is made when there are no people.
  if (!c.plan.people.empty() && rng.chance(0.3)) c.print.who = "p:" + c.plan.people.front().name;
  // The first node is always a top-level one, so the part chosen for printing is the root of a
  // branch.
  if (!c.plan.nodes.empty() && rng.chance(0.2)) c.print.part = c.plan.nodes.front().id;
  return c;
}

}  // namespace vantrel::bench
