import { describe, expect, it } from "vitest";
import { parseIsoDate, timelineWindow } from "../../../model/calendar";
import { effectiveDaysOf } from "../../../model/tree";
import type { ClientNode } from "../../../model/types";
import {
  barGeometry,
  barTooltip,
  chartRowKeeper,
  daysInBand,
  dayCells,
  dragDeltaDays,
  dropDayAt,
  followPlanFacts,
  milestoneLayout,
  milestoneTooltip,
  nonTimelinedIds,
  parentIdsOf,
  rolesAsCount,
  rowHeight,
  planFacts,
  shortMonthNames,
  tailGeometry,
  nodeCountKeeper,
  rowsCarriedFrom,
  timelineRows,
  timelineRowsKeeper,
  timelineWindowKeeper,
  type PlanFacts,
} from "../../../views/timeline/geometry";
import { createCatalogI18n, translate } from "../../../catalogs";
import { derivePlan } from "../../../model/derive";
import { offsetsOf, rowsInBand } from "../../../views/shared/viewport";
import { mouseEventsOf, useDayDrag, type DragPointer } from "../../../views/timeline/dayDrag";
import { child, generatePlan, mulberry32, node } from "../fixtures";

describe("dragging along the days", () => {
  it.each([
    ["44 px right", 44, 1],
    ["14 px right", 14, 0],
    ["14 px left", -14, 0],
    ["46 px left", -46, -2],
    ["exactly 45 px right, a half towards the later day", 45, 2],
    ["exactly 45 px left, a half towards the later day", -45, -1],
    ["exactly 15 px left", -15, 0],
    ["90 px right", 90, 3],
  ])("%s moves %i days", (_case, dx, days) => {
    expect(dragDeltaDays(500, 500 + dx)).toBe(days);
  });

  function run(moves: number[], release: number, button = 0) {
    const moved: [number, number][] = [];
    const captured: string[] = [];
    const target = {
      setPointerCapture: (p: number) => captured.push(`set ${p}`),
      hasPointerCapture: () => true,
      releasePointerCapture: (p: number) => captured.push(`release ${p}`),
    } as unknown as EventTarget;
    const at = (clientX: number): DragPointer => ({ button, clientX, pointerId: 7, currentTarget: target });
    const handlers = useDayDrag((id, days) => moved.push([id, days]), mouseEventsOf(new EventTarget()));
    handlers.press(3, at(100));
    const shown: (number | null)[] = [];
    for (const x of moves) {
      handlers.move(3, at(x));
      shown.push(handlers.drag.value?.deltaDays ?? null);
    }
    handlers.release(3, at(release));
    return { moved, shown, captured, after: handlers.drag.value };
  }

  it("captures the pointer, follows it in whole days and reports the movement on release", () => {
    expect(run([114, 144, 146], 146)).toEqual({
      moved: [[3, 2]],
      shown: [0, 1, 2],
      captured: ["set 7", "release 7"],
      after: null,
    });
  });

  it("reports nothing for a release with no whole-day movement", () => {
    expect(run([130, 114], 114).moved).toEqual([]);
  });

  it("starts no drag with another button than the primary one", () => {
    expect(run([200], 200, 2)).toEqual({ moved: [], shown: [null], captured: [], after: null });
  });

  describe("a press that comes as a mouse press", () => {
    const mouse = (window: EventTarget, type: string, clientX: number) =>
      window.dispatchEvent(Object.assign(new Event(type), { button: 0, clientX }));

    function setUp() {
      const window = new EventTarget();
      const moved: [number, number][] = [];
      const handlers = useDayDrag((id, days) => moved.push([id, days]), mouseEventsOf(window));
      return { window, moved, handlers };
    }

    it("alone (as after a native drop in WebKitGTK) follows the mouse on the window to its release", () => {
      const { window, moved, handlers } = setUp();
      handlers.press(3, { button: 0, clientX: 100, currentTarget: null });
      mouse(window, "mousemove", 150);
      expect(handlers.drag.value).toEqual({ id: 3, startX: 100, deltaDays: 2 });
      mouse(window, "mouseup", 190);
      expect({ moved, after: handlers.drag.value }).toEqual({ moved: [[3, 3]], after: null });
      mouse(window, "mouseup", 250);
      expect(moved).toEqual([[3, 3]]);
    });

    it("after the pointer press of the same press starts no second drag, and the release reports once", () => {
      const { window, moved, handlers } = setUp();
      const target = { setPointerCapture: () => {}, hasPointerCapture: () => true, releasePointerCapture: () => {} };
      const pointer = (clientX: number): DragPointer => ({
        button: 0,
        clientX,
        pointerId: 1,
        currentTarget: target as never,
      });
      handlers.press(3, pointer(100));
      handlers.press(3, { button: 0, clientX: 104, currentTarget: null });
      handlers.press(4, { button: 0, clientX: 104, currentTarget: null });
      expect(handlers.drag.value).toEqual({ id: 3, startX: 100, deltaDays: 0 });
      handlers.move(3, pointer(161));
      mouse(window, "mousemove", 161);
      handlers.release(3, pointer(161));
      mouse(window, "mouseup", 161);
      expect({ moved, after: handlers.drag.value }).toEqual({ moved: [[3, 2]], after: null });
    });
  });
});

describe("bars", () => {
  const windowStart = parseIsoDate("2025-03-10");
  const window = { start: windowStart, days: 40 };
  it.each([
    ["a leaf without guesstimate is one day wide", "2025-03-12", null, false, 63, 24],
    ["a 2.5-day leaf is three days wide", "2025-03-12", 2.5, false, 63, 84],
    ["a 5-day leaf from a Thursday spans the weekend when it is respected", "2025-03-13", 5, true, 93, 204],
    ["the same leaf without the weekend rule is five days wide", "2025-03-13", 5, false, 93, 144],
    ["a bar before the window start lies left of it", "2025-03-08", 1, false, -57, 24],
    ["a 1e308-day leaf is cut at the window's end", "2025-03-12", 1e308, false, 63, 38 * 30 - 6],
    ["so is a 30-day leaf two days before the end", "2025-04-17", 30, true, 38 * 30 + 3, 54],
    ["a bar from the window's last day is one day wide", "2025-04-18", 5, false, 39 * 30 + 3, 24],
    ["a bar beyond the window's end has no width", "2025-04-25", 5, false, 46 * 30 + 3, 0],
  ])("%s", (_case, placedAt, days, weekends, left, width) => {
    expect(barGeometry(window, placedAt, days, weekends)).toEqual({ left, width });
  });

  it("shifts by the dragged days and keeps the width of its current start day", () => {
    expect(barGeometry(window, "2025-03-13", 5, true, 2)).toEqual({ left: 153, width: 204 });
  });

  it.each([
    ["no start day", null],
    ["a start day that is not a calendar day", "2025-02-30"],
  ])("is not drawn for %s", (_case, placedAt) => {
    expect(barGeometry(window, placedAt, 3, false)).toBeNull();
  });

  it("has a tooltip of title, roles, start with days, and the note after an empty line", () => {
    const full = node(1, { title: "Form", roles: ["fe", "ux"], placedAt: "2025-03-12", note: "Ask **Ann**" });
    expect(barTooltip(full, 2.5)).toBe("Form\nfe, ux\n2025-03-12 · 2.5d\n\nAsk **Ann**");
    expect(barTooltip(node(2, { title: "Bare", placedAt: "2025-03-12" }), null)).toBe("Bare\n2025-03-12");
  });
});

describe("the tail of a ranged bar", () => {
  // 2025-03-10 is a Monday.
  const window = { start: parseIsoDate("2025-03-10"), days: 40 };
  it.each([
    ["runs from the bar's end to the end of the 80 % days", "2025-03-12", 2, 3.4, false, 0, { left: 117, width: 60 }],
    ["counts a part day of the 80 % figure as a whole day", "2025-03-12", 2, 2.01, false, 0, { left: 117, width: 30 }],
    ["crosses the weekend when it is respected", "2025-03-13", 2, 2.5, true, 0, { left: 147, width: 90 }],
    ["without the weekend rule, the same figure is one day", "2025-03-13", 2, 2.5, false, 0, { left: 147, width: 30 }],
    [
      "after a bar ending on Friday, skips the weekend and runs on",
      "2025-03-13",
      2,
      4,
      true,
      0,
      { left: 147, width: 120 },
    ],
    ["moves with the dragged bar", "2025-03-12", 2, 3.4, false, -3, { left: 27, width: 60 }],
    ["is cut at the window's end", "2025-04-16", 2, 10, false, 0, { left: 1167, width: 30 }],
    ["is not drawn when the 80 % figure ends on the bar's last day", "2025-03-12", 2, 1.7, false, 0, null],
    ["is not drawn when the 80 % figure is below the likely days", "2025-03-12", 5, 4.2, true, 0, null],
    ["is not drawn beyond the window's end", "2025-04-19", 2, 10, false, 0, null],
    ["is not drawn without an 80 % figure", "2025-03-12", 2, null, false, 0, null],
    ["is not drawn without a readable start day", "2025-02-30", 2, 5, false, 0, null],
  ])("%s", (_case, placedAt, days, p80, weekends, shift, expected) => {
    const tail = tailGeometry(window, placedAt, days, p80, weekends, shift);
    expect(tail).toEqual(expected);
    const bar = barGeometry(window, placedAt, days, weekends, shift);
    if (tail !== null && bar !== null) expect(tail.left).toBe(bar.left + bar.width); // no gap, no overlap
  });
});

describe("a milestone flag's tooltip", () => {
  const ru = createCatalogI18n({ getItem: () => "ru", setItem: () => {} });
  it.each([
    [0.82, "Beta\n82 % on time", "Beta\n82 % в срок"],
    [0.57, "Beta\n57 % on time", "Beta\n57 % в срок"],
    [0.9996, "Beta\n99 % on time", "Beta\n99 % в срок"],
    [1, "Beta\n100 % on time", "Beta\n100 % в срок"],
    [0, "Beta\n0 % on time", "Beta\n0 % в срок"],
    [null, "Beta", "Beta"],
  ])("for a chance of %s reads its percentage, rounded down", (chance, en, inRussian) => {
    expect(milestoneTooltip("Beta", chance)).toBe(en);
    expect(milestoneTooltip("Beta", chance, (path, named) => translate(path, named, undefined, ru))).toBe(inRussian);
  });
});

describe("the drawn rows' bars", () => {
  const window = { start: parseIsoDate("2025-03-10"), days: 40 };
  const nodes = [
    node(1, { placedAt: "2025-03-12", guesstimateDays: 2 }),
    node(2, { order: 1, placedAt: "2025-03-14", guesstimateDays: 3, roles: ["dev"] }),
    node(3, { order: 2 }),
  ];
  const drawn = (list: typeof nodes) => timelineRows(list, new Set(), false).map((row, k) => ({ row, top: k * 40 }));
  const inputs = {
    window,
    respectWeekends: false,
    daysOf: (n: (typeof nodes)[number]) => n.guesstimateDays,
    p80Of: () => null,
    shiftOf: () => 0,
    locale: "en",
  };

  it("works out each row's bar and tooltip once, and again only for the rows whose inputs changed", () => {
    const keep = chartRowKeeper();
    const first = keep(drawn(nodes), inputs);
    expect(first.map((r) => [r.row.node.id, r.bar, r.tooltip])).toEqual([
      [1, barGeometry(window, "2025-03-12", 2, false), barTooltip(nodes[0], 2)],
      [2, barGeometry(window, "2025-03-14", 3, false), barTooltip(nodes[1], 3)],
      [3, null, barTooltip(nodes[2], null)],
    ]);
    // The second bar moves a day: the others keep their very bars.
    const moved = nodes.map((n) => (n.id === 2 ? { ...n, placedAt: "2025-03-15" } : n));
    const second = keep(drawn(moved), inputs);
    expect(second[0].bar).toBe(first[0].bar);
    expect(second[2].tooltip).toBe(first[2].tooltip);
    expect(second[1].bar).toEqual({ left: 5 * 30 + 3, width: 3 * 30 - 6 });
    expect(second[1].tooltip).toBe(barTooltip(moved[1], 3));
    // The same rows at the same tops are the same figures.
    const rows = drawn(moved);
    const third = keep(rows, inputs);
    expect(keep(rows, inputs)).toEqual(third);
    keep(rows, inputs).forEach((r, k) => expect(r).toBe(third[k]));
  });

  it.each([
    ["another window", { window: { start: window.start - 864e5, days: 41 } }, { left: 3 * 30 + 3, width: 54 }],
    ["the weekend rule", { respectWeekends: true }, { left: 2 * 30 + 3, width: 54 }],
    ["a drag of the bar", { shiftOf: (id: number) => (id === 1 ? 2 : 0) }, { left: 4 * 30 + 3, width: 54 }],
    ["other days", { daysOf: () => 4 }, { left: 2 * 30 + 3, width: 4 * 30 - 6 }],
    ["another 80 % figure", { p80Of: () => 3.5 }, { left: 2 * 30 + 3, width: 54 }],
  ])("works the bar out again for %s", (_case, change, bar) => {
    const keep = chartRowKeeper();
    const first = keep(drawn(nodes), inputs);
    const again = keep(drawn(nodes), { ...inputs, ...change });
    expect(again[0].bar).not.toBe(first[0].bar);
    expect(again[0].bar).toEqual(bar);
    const { window: w, respectWeekends: weekends, daysOf, p80Of, shiftOf } = { ...inputs, ...change };
    expect(again[0].tail).toEqual(tailGeometry(w, "2025-03-12", daysOf(nodes[0]), p80Of(), weekends, shiftOf(1)));
  });
});

describe("dropping a sidebar row onto the chart", () => {
  it.each([
    [75, 2],
    [0, 0],
    [29.9, 0],
    [30, 1],
  ])("%d px into the row is day offset %i", (dx, day) => {
    expect(dropDayAt(240 + dx, 240)).toBe(day);
  });
});

describe("rows", () => {
  // P (no date) > A (placed), B (no date) > C (no date); Q (no date) > R (no date); S placed.
  const nodes = [
    node(1, { title: "P" }),
    child(2, 1, { order: 0, placedAt: "2025-03-10" }),
    child(3, 1, { order: 1 }),
    child(4, 3),
    node(5, { order: 1 }),
    child(6, 5),
    node(7, { order: 2, placedAt: "2025-03-11" }),
  ];

  it("marks compact, empty, parent and collapsed rows, with the unplaced count below", () => {
    const rows = timelineRows(nodes, new Set([3]), false);
    expect(
      rows.map((r) => [r.node.id, r.depth, r.hasChildren, r.isCollapsed, r.isEmpty, r.isCompact, r.hiddenCount]),
    ).toEqual([
      [1, 0, true, false, false, true, 2],
      [2, 1, false, false, false, false, 0],
      [3, 1, true, true, true, true, 1],
      [5, 0, true, false, true, true, 1],
      [6, 1, false, false, true, true, 0],
      [7, 0, false, false, false, false, 0],
    ]);
  });

  it("leaves out the rows with nothing placed when unplaced rows are hidden", () => {
    expect(timelineRows(nodes, new Set(), true).map((r) => r.node.id)).toEqual([1, 2, 7]);
  });

  it("folds every parent, or only the parents with nothing placed below", () => {
    expect([...parentIdsOf(nodes)].sort()).toEqual([1, 3, 5]);
    expect([...nonTimelinedIds(nodes)].sort()).toEqual([3, 5]);
  });

  it("counts three unplaced nodes below a parent at any level", () => {
    const tree = [node(1), child(2, 1, { placedAt: "2025-03-10" }), child(3, 2), child(4, 3), child(5, 1)];
    expect(timelineRows(tree, new Set([1]), false)[0].hiddenCount).toBe(3);
  });
});

describe("rows carried over from the list before", () => {
  it("equal the rows read afresh after every edit of a record", () => {
    const rand = mulberry32(17);
    let nodes = generatePlan(17, { size: 200, shape: "plan" }).nodes;
    let d = derivePlan(nodes, false);
    let facts: PlanFacts = planFacts(nodes, d.index);
    let collapsed: ReadonlySet<number> = new Set();
    const keep = timelineRowsKeeper();
    let carried = 0;
    for (let step = 0; step < 150; step += 1) {
      const i = Math.floor(rand() * nodes.length);
      const r = rand();
      nodes = nodes.map((n, k) =>
        k !== i
          ? n
          : r < 0.3
            ? { ...n, title: `${n.title}!` }
            : r < 0.8
              ? {
                  ...n,
                  placedAt:
                    n.placedAt === null ? null : `2025-04-${String(1 + Math.floor(rand() * 28)).padStart(2, "0")}`,
                }
              : { ...n, placedAt: n.placedAt === null ? "2025-04-02" : null },
      );
      if (rand() < 0.05) collapsed = new Set([...collapsed, nodes[Math.floor(rand() * nodes.length)].id]);
      const hide = step % 40 >= 30;
      d = derivePlan(nodes, false, d);
      const followed = followPlanFacts(facts, nodes, d.index, d);
      const fresh = planFacts(nodes, d.index);
      if (followed !== null) {
        carried += 1;
        expect(followed.placed).toEqual(fresh.placed);
        expect(followed.unplacedBelow).toEqual(fresh.unplacedBelow);
      }
      facts = followed ?? fresh;
      const rows = keep(nodes, collapsed, hide, facts, d);
      expect(rows).toEqual(timelineRows(nodes, collapsed, hide, fresh));
      const from = rowsCarriedFrom(rows);
      if (from !== undefined) expect(from.map(rowHeight)).toEqual(rows.map(rowHeight));
    }
    expect(carried).toBeGreaterThan(80);
  });

  it("keep the window and the counts equal to those read afresh after every edit", () => {
    const rand = mulberry32(29);
    let nodes = generatePlan(29, { size: 300, shape: "plan" }).nodes;
    let d = derivePlan(nodes, false);
    const keepWindow = timelineWindowKeeper();
    const countPlaced = nodeCountKeeper((n) => n.placedAt !== null);
    const countRanged = nodeCountKeeper((n) => n.guesstimateLowDays != null);
    const today = parseIsoDate("2025-03-01");
    const milestones = [parseIsoDate("2025-02-20"), NaN];
    const day = (k: number) => `2025-${String(1 + (k % 12)).padStart(2, "0")}-${String(1 + (k % 28)).padStart(2, "0")}`;
    const edit = (n: ClientNode, r: number): ClientNode =>
      r < 0.35
        ? { ...n, placedAt: rand() < 0.2 ? null : rand() < 0.05 ? "2025-02-30" : day(Math.floor(rand() * 400)) }
        : r < 0.7
          ? { ...n, guesstimateDays: rand() < 0.1 ? null : Math.floor(rand() * 3000) }
          : r < 0.85
            ? n.guesstimateLowDays == null
              ? { ...n, guesstimateLowDays: 1, guesstimateHighDays: 5 }
              : { ...n, guesstimateLowDays: null, guesstimateHighDays: null }
            : { ...n, title: `${n.title}!` };
    let carried = 0;
    for (let step = 0; step < 200; step += 1) {
      const r = rand();
      if (r < 0.04) {
        // A node added: the list is no longer one the changes describe.
        nodes = [...nodes, { ...nodes[0], id: 10_000 + step, parentId: null, order: 1000 + step }];
      } else {
        const picked = new Set(
          Array.from({ length: 1 + Math.floor(rand() * 3) }, () => Math.floor(rand() * nodes.length)),
        );
        nodes = nodes.map((n, k) => (picked.has(k) ? edit(n, rand()) : n));
      }
      const weekends = step % 50 >= 40;
      d = derivePlan(nodes, weekends, d);
      if (d.from !== null) carried += 1;
      const days = effectiveDaysOf(nodes, d.rollups, d.index);
      // Now and then the days reach further than the changes say, as range tails do.
      const ranged = step % 30 >= 25;
      const daysOf = ranged ? (n: ClientNode) => (days(n) ?? 0) + (n.id % 7) * step : days;
      expect(keepWindow(nodes, today, daysOf, milestones, weekends, ranged, d)).toEqual(
        timelineWindow(nodes, today, daysOf, milestones, weekends),
      );
      expect(countPlaced(nodes, d)).toBe(nodes.filter((n) => n.placedAt !== null).length);
      expect(countRanged(nodes, d)).toBe(nodes.filter((n) => n.guesstimateLowDays != null).length);
    }
    expect(carried).toBeGreaterThan(120);
  });
});

describe("what is drawn of a long plan", () => {
  const rows = timelineRows(
    [node(1, { placedAt: "2025-03-10" }), node(2, { order: 1 }), node(3, { order: 2, placedAt: "2025-03-10" })],
    new Set(),
    false,
  );
  const tops = offsetsOf(rows, rowHeight); // 0, 40, 64, 104

  it.each([
    ["the whole band", -100, 500, [0, 3]],
    ["a band inside the compact row", 41, 50, [1, 2]],
    ["a band starting at a row's bottom edge", 40, 70, [1, 3]],
    ["a band below every row", 104, 300, [3, 3]],
  ])("%s", (_case, from, to, range) => {
    expect([...tops]).toEqual([0, 40, 64, 104]);
    expect(rowsInBand(tops, from, to)).toEqual(range);
  });

  it.each([
    ["from before the first day", 43, -480, 100, [0, 4]],
    ["in the middle", 43, 301, 359, [10, 12]],
    ["past the last day", 43, 2000, 3000, [43, 43]],
  ])("day columns %s", (_case, days, from, to, range) => {
    expect(daysInBand(days, from, to)).toEqual(range);
  });

  it("numbers the day cells by day of month, marks the weekends and names the month of the first day", () => {
    const cells = dayCells({ start: parseIsoDate("2025-02-27"), days: 43 }, 0, 5);
    expect(cells).toEqual([
      { offset: 0, dayOfMonth: 27, weekend: false, month: 1 },
      { offset: 1, dayOfMonth: 28, weekend: false, month: null },
      { offset: 2, dayOfMonth: 1, weekend: true, month: 2 },
      { offset: 3, dayOfMonth: 2, weekend: true, month: null },
      { offset: 4, dayOfMonth: 3, weekend: false, month: null },
    ]);
  });

  it.each([
    ["the first day in sight (not those drawn ahead of it) and each first of a month", 28, 36, 29, [29, 31]],
    ["a first of the month that is also the first in sight, once", 30, 33, 31, [31]],
    ["the last day when it is the first in sight", 40, 43, 42, [42]],
  ])("names the month on %s", (_case, first, end, inSight, named) => {
    // April begins at offset 31.
    const cells = dayCells({ start: parseIsoDate("2025-03-01"), days: 43 }, first, end, inSight);
    expect(cells.filter((c) => c.month !== null).map((c) => c.offset)).toEqual(named);
  });

  it.each([
    ["en", ["Jan", "Mar", "Dec"]],
    ["ru", ["янв.", "март", "дек."]],
  ])("has the months' short names in %s", (locale, names) => {
    const months = shortMonthNames(locale);
    expect([months[0], months[2], months[11]]).toEqual(names);
  });
});

describe("the room of a sidebar row", () => {
  const room = (titleCut: boolean, free: number) => ({ titleCut, free, pillsWidth: 120, countWidth: 50 });
  it.each([
    ["pills that leave the title whole stay", false, room(false, 0), false],
    ["pills that cut the title give way to the count", false, room(true, 200), true],
    ["the count stays while the title is still cut", true, room(true, 500), true],
    ["the count stays while the pills would not fit in its place", true, room(false, 69), true],
    ["the pills come back once they fit in the count's place", true, room(false, 70), false],
  ])("%s", (_case, showingCount, measured, asCount) => {
    expect(rolesAsCount(showingCount, measured)).toBe(asCount);
  });
});

describe("milestone lanes", () => {
  const start = parseIsoDate("2025-03-01");
  const ms = (id: number, date: string) => ({ id, title: `M${id}`, date });

  it.each([
    ["two days apart stack in two lanes", [ms(1, "2025-03-05"), ms(2, "2025-03-07")], [0, 1], 52],
    ["five days apart share one lane", [ms(1, "2025-03-05"), ms(2, "2025-03-10")], [0, 0], 26],
    ["no milestones still take one lane", [], [], 26],
  ])("%s", (_case, milestones, lanes, height) => {
    const layout = milestoneLayout(milestones, start);
    expect(layout.flags.map((f) => f.lane)).toEqual(lanes);
    expect(layout.height).toBe(height);
  });

  it("follows a dragged milestone, lanes included", () => {
    const layout = milestoneLayout([ms(1, "2025-03-05"), ms(2, "2025-03-07")], start, { id: 2, deltaDays: 3 });
    expect(layout.flags.map((f) => [f.milestone.id, f.offset, f.lane])).toEqual([
      [1, 4, 0],
      [2, 9, 0],
    ]);
  });

  it("leaves out a milestone whose date is not a calendar day", () => {
    expect(milestoneLayout([ms(1, "soon")], start).flags).toEqual([]);
  });
});
