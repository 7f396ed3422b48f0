import { describe, expect, it } from "vitest";
import { createSSRApp, defineComponent, h, resolveComponent } from "vue";
import { renderToString } from "vue/server-renderer";
import {
  LOCALE_LABELS,
  LOCALE_STORAGE_KEY,
  SUPPORTED_LOCALES,
  createCatalogI18n,
  en,
  getLocale,
  messages,
  readStoredLocale,
  ru,
  setLocale,
  translate,
  type Catalog,
  type Locale,
  type LocaleStorage,
} from "../../catalogs";

class MemoryStorage implements LocaleStorage {
  readonly items = new Map<string, string>();
  constructor(initial: Record<string, string> = {}) {
    for (const [k, v] of Object.entries(initial)) this.items.set(k, v);
  }
  getItem(key: string): string | null {
    return this.items.get(key) ?? null;
  }
  setItem(key: string, value: string): void {
    this.items.set(key, value);
  }
}

const broken: LocaleStorage = {
  getItem: () => {
    throw new Error("storage disabled");
  },
  setItem: () => {
    throw new Error("storage disabled");
  },
};

function inLocale(locale: Locale) {
  return createCatalogI18n(new MemoryStorage({ [LOCALE_STORAGE_KEY]: locale }));
}

function entries(catalog: Catalog): [string, string][] {
  return Object.entries(catalog).flatMap(([section, texts]) =>
    Object.entries(texts as Record<string, string>).map(([key, text]): [string, string] => [`${section}.${key}`, text]),
  );
}

const placeholders = (text: string) => [...text.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort();
const forms = (text: string) => text.split(" | ").length;

describe("catalog structure", () => {
  const sizes: [string, number][] = [
    ["common", 9],
    ["app", 2],
    ["nav", 7],
    ["workspace", 4],
    ["tree", 27],
    ["treeNode", 4],
    ["detail", 21],
    ["planNote", 6],
    ["timeline", 22],
    ["personFit", 36],
    ["personFitOverview", 5],
    ["personFitSummary", 2],
    ["print", 46],
    ["settings", 28],
    ["snapshot", 28],
    ["help", 5],
    ["undo", 37],
    ["rowMenu", 7],
    ["paste", 11],
  ];

  it("en has the sections in order with their key counts, 307 keys in all", () => {
    expect(Object.entries(en).map(([s, texts]) => [s, Object.keys(texts).length])).toEqual(sizes);
    expect(entries(en)).toHaveLength(307);
  });

  it("ru and eo have exactly the keys of en, in the same order", () => {
    const paths = entries(en).map(([p]) => p);
    expect(entries(ru).map(([p]) => p)).toEqual(paths);
    expect(entries(messages.eo).map(([p]) => p)).toEqual(paths);
  });

  it("ru keeps each text's placeholder names and number of plural forms", () => {
    const ruTexts = new Map(entries(ru));
    const mismatches = entries(en).filter(([path, text]) => {
      const other = ruTexts.get(path) ?? "";
      return (
        other.trim() === "" || placeholders(other).join() !== placeholders(text).join() || forms(other) !== forms(text)
      );
    });
    expect(mismatches).toEqual([]);
  });

  it("uses only the known placeholder names, and plural forms only where listed", () => {
    const known = new Set(["name", "path", "count", "n", "total", "over", "nodes", "milestones"]);
    known.add("people").add("query").add("label").add("title").add("action");
    known.add("week").add("demand").add("capacity").add("state");
    known.add("parent").add("tier").add("date");
    known.add("p80");
    const all = [...entries(en), ...entries(ru)];
    expect(all.flatMap(([, t]) => placeholders(t)).filter((n) => !known.has(n))).toEqual([]);
    const plural = [...new Set(all.filter(([, t]) => t.includes("|")).map(([p]) => p))];
    expect(plural).toEqual([
      "tree.nestedLevels",
      "personFit.weekDemand",
      "personFit.weekCapacity",
      "personFitSummary.taskCount",
      "print.undatedOmitted",
      "undo.deleteNode",
      "undo.insertNodes",
      "undo.deletedNotice",
    ]);
  });

  it("eo holds every key path as its own text", () => {
    expect(entries(messages.eo).filter(([path, text]) => path !== text)).toEqual([]);
  });
});

describe("rendering", () => {
  it.each(["en", "ru"] as const)(
    "every %s text without plural forms renders as written (nothing else is syntax)",
    (locale) => {
      const i18n = inLocale(locale);
      const source = locale === "en" ? en : ru;
      const changed = entries(source)
        .filter(([, text]) => !text.includes(" | "))
        .filter(([path, text]) => {
          // Each placeholder gets its own braced name back, so a faithful render is the source.
          const values = Object.fromEntries(placeholders(text).map((n) => [n, `{${n}}`]));
          return translate(path, values, undefined, i18n) !== text;
        });
      expect(changed).toEqual([]);
    },
  );

  const cases: [Locale, string, Record<string, unknown>, string][] = [
    ["en", "common.add", {}, "Add"],
    ["en", "common.removeNamed", { name: "Dana" }, "Remove Dana"],
    ["en", "app.dataIn", { path: "/home/me/.local/share/vantrel" }, "data in /home/me/.local/share/vantrel"],
    ["en", "nav.history", { count: 3 }, "History (3)"],
    ["ru", "nav.history", { count: 3 }, "История (3)"],
    ["en", "detail.rollupValue", { n: 2.5 }, "Σ 2.5d"],
    ["ru", "detail.rollupValue", { n: 2.5 }, "Σ 2.5 дн."],
    ["en", "detail.dormantOwn", { n: 3 }, "(own 3d — dormant)"],
    ["en", "detail.addRolePlaceholder", {}, "+ add role…"],
    ["en", "tree.rangedRollup", { n: 42, p80: 51.5 }, "Σ 42d · 80 % ≤ 51.5d"],
    ["ru", "tree.rangedRollup", { n: 42, p80: 51.5 }, "Σ 42 дн. · 80 %: до 51.5 дн."],
    ["ru", "print.p80", { n: 9 }, "80 %: до 9 дн."],
    ["en", "tree.noPersonBreakdown", {}, "No one's roles match any guesstimated work yet."],
    ["en", "personFit.viewAll", {}, "← View all"],
    ["en", "personFit.capacityLabel", { n: 4 }, "4d cap."],
    ["ru", "personFit.capacityLabel", { n: 4 }, "4 дн. доступно"],
    ["en", "personFitOverview.overCapacityDetail", { over: 2, total: 9 }, "over capacity 2 of 9 weeks"],
    ["ru", "personFitOverview.overCapacityDetail", { over: 2, total: 9 }, "перегрузка 2 из 9 недель"],
    ["en", "personFitOverview.allClear", {}, "Nothing needs attention — every role's covered."],
    [
      "en",
      "timeline.emptyHideUnplaced",
      {},
      'Nothing placed yet — turn off "Hide unplaced" to find something to drag onto the calendar.',
    ],
    ["en", "timeline.hiddenCount", { n: 4 }, "(4 hidden)"],
    ["ru", "timeline.hiddenCount", { n: 4 }, "(скрыто: 4)"],
    [
      "en",
      "settings.tiersHint",
      {},
      "Names your plan's hierarchy levels top to bottom — e.g. Epic, Story, Task. A node this deep or deeper can't have children. Leave empty for no limit and no labels, the way this app behaved before tiers existed.",
    ],
    ["en", "snapshot.summary", { nodes: 12, milestones: 1, people: 0 }, "12 nodes · 1 milestones · 0 people"],
    ["ru", "snapshot.summary", { nodes: 12, milestones: 1, people: 0 }, "12 узлов · 1 вех · 0 людей"],
    ["en", "snapshot.empty", {}, 'No snapshots yet — "Save snapshot" captures the whole plan as it is right now.'],
    ["en", "snapshot.changed", { n: 7 }, "~7 changed"],
    ["en", "snapshot.relativeMinutesAgo", { n: 5 }, "5m ago"],
    ["en", "snapshot.scopeTotal", { n: 12.5 }, "12.5 guesstimate-days total"],
    ["ru", "snapshot.scopeTotal", { n: 12.5 }, "Всего оценено: 12.5 дн."],
    // A value is never read as message syntax.
    ["en", "help.noMatches", { query: "a@b {c} | 'd'" }, `No help topics match "a@b {c} | 'd'".`],
    ["ru", "help.noMatches", { query: "план" }, "По запросу «план» ничего не найдено."],
  ];

  it.each(cases)("%s %s %o → %s", (locale, path, named, expected) => {
    expect(translate(path, named, undefined, inLocale(locale))).toBe(expected);
  });

  it("falls back to the English text when the current catalog lacks a key", () => {
    const i18n = inLocale("ru");
    i18n.global.setLocaleMessage("ru", { ...ru, nav: { ...ru.nav, tree: undefined } } as never);
    expect(translate("nav.tree", {}, undefined, i18n)).toBe("Tree");
    expect(translate("nav.timeline", {}, undefined, i18n)).toBe("Таймлайн");
  });
});

describe("plural choice", () => {
  const cases: [Locale, string, Record<string, unknown>, number | undefined, string][] = [
    ["en", "tree.nestedLevels", { n: 1 }, undefined, "Nested 1 level"],
    ["en", "tree.nestedLevels", { n: 0 }, undefined, "Nested 0 levels"],
    ["en", "tree.nestedLevels", { n: 2 }, undefined, "Nested 2 levels"],
    ["en", "tree.nestedLevels", { n: -1 }, undefined, "Nested -1 level"],
    ["en", "tree.nestedLevels", { n: 0.5 }, undefined, "Nested 0.5 levels"],
    // The count argument alone picks the form and fills {n}.
    ["en", "tree.nestedLevels", {}, 1, "Nested 1 level"],
    ["en", "tree.nestedLevels", {}, 3, "Nested 3 levels"],
    ["ru", "tree.nestedLevels", { n: 1 }, undefined, "Вложено на 1 уровень"],
    ["ru", "tree.nestedLevels", { n: 2 }, undefined, "Вложено на 2 уровня"],
    ["ru", "tree.nestedLevels", { n: 5 }, undefined, "Вложено на 5 уровня"],
    ["ru", "tree.nestedLevels", { n: 21 }, undefined, "Вложено на 21 уровня"],
    ["en", "personFitSummary.taskCount", { n: 0, total: 0 }, undefined, "0 tasks · Σ 0d"],
    ["en", "personFitSummary.taskCount", { n: 1, total: 2.5 }, undefined, "1 task · Σ 2.5d"],
    ["en", "personFitSummary.taskCount", { n: 5, total: 12 }, undefined, "5 tasks · Σ 12d"],
    ["en", "personFitSummary.taskCount", { n: 1.5, total: 3 }, undefined, "1.5 tasks · Σ 3d"],
    // A numeric count wins over n for the choice; n is still what {n} shows.
    ["en", "personFitSummary.taskCount", { count: 1, n: 7, total: 3 }, undefined, "7 task · Σ 3d"],
    // A count that is not a number is passed over.
    ["en", "personFitSummary.taskCount", { count: "1", n: 2, total: 3 }, undefined, "2 tasks · Σ 3d"],
    ["ru", "personFitSummary.taskCount", { n: 0, total: 0 }, undefined, "0 задач · Σ 0 дн."],
    ["ru", "personFitSummary.taskCount", { n: 1, total: 2 }, undefined, "1 задача · Σ 2 дн."],
    ["ru", "personFitSummary.taskCount", { n: 2, total: 3 }, undefined, "2 задач · Σ 3 дн."],
    ["ru", "personFitSummary.taskCount", { n: 5, total: 8 }, undefined, "5 задач · Σ 8 дн."],
    ["ru", "personFitSummary.taskCount", { n: 11, total: 8 }, undefined, "11 задач · Σ 8 дн."],
    ["ru", "personFitSummary.taskCount", { n: 21, total: 8 }, undefined, "21 задач · Σ 8 дн."],
    [
      "en",
      "print.undatedOmitted",
      { n: 1 },
      undefined,
      "1 task has no date and so belongs to no stage — not shown here.",
    ],
    [
      "en",
      "print.undatedOmitted",
      { n: 3 },
      undefined,
      "3 tasks have no date and so belong to no stage — not shown here.",
    ],
    [
      "ru",
      "print.undatedOmitted",
      { n: 1 },
      undefined,
      "1 задача без даты не относится ни к одному этапу — здесь не показана.",
    ],
    [
      "ru",
      "print.undatedOmitted",
      { n: 21 },
      undefined,
      "21 задач без даты не относятся ни к одному этапу — здесь не показаны.",
    ],
    // A text without forms ignores the count.
    ["en", "nav.history", { count: 1 }, 5, "History (1)"],
  ];

  it.each(cases)("%s %s %o count %s → %s", (locale, path, named, count, expected) => {
    expect(translate(path, named, count, inLocale(locale))).toBe(expected);
  });

  it("leaves the caller's values as they were", () => {
    const named = { total: 4 };
    translate("personFitSummary.taskCount", named, 2, inLocale("en"));
    expect(named).toEqual({ total: 4 });
  });
});

describe("the eo locale", () => {
  it.each([
    ["common.add", {}, undefined],
    ["common.removeNamed", { name: "Dana" }, undefined],
    ["tree.nestedLevels", { n: 1 }, undefined],
    ["tree.nestedLevels", {}, 5],
    ["personFitSummary.taskCount", { n: 0, total: 3 }, undefined],
  ] as [string, Record<string, unknown>, number | undefined][])(
    "%s reads its key path whatever the values",
    (path, named, count) => {
      expect(translate(path, named, count, inLocale("eo"))).toBe(path);
    },
  );
});

describe("locale choice", () => {
  it("offers en, ru, eo under their own names", () => {
    expect(SUPPORTED_LOCALES.map((code) => [code, LOCALE_LABELS[code]])).toEqual([
      ["en", "English"],
      ["ru", "Русский"],
      ["eo", "Eo (debug)"],
    ]);
    expect(LOCALE_STORAGE_KEY).toBe("vantrel:locale");
  });

  it.each([
    ["ru", "ru"],
    ["eo", "eo"],
    ["en", "en"],
    [undefined, "en"],
    ["", "en"],
    ["fr", "en"],
    ["RU", "en"],
    [" ru", "en"],
    ["ru-RU", "en"],
  ] as [string | undefined, Locale][])("stored %o starts in %s", (stored, expected) => {
    const storage = new MemoryStorage(stored === undefined ? {} : { [LOCALE_STORAGE_KEY]: stored });
    expect(readStoredLocale(storage)).toBe(expected);
    expect(getLocale(createCatalogI18n(storage))).toBe(expected);
  });

  it("starts in en without a storage or when the storage refuses to be read", () => {
    expect(getLocale(createCatalogI18n(null))).toBe("en");
    expect(getLocale(createCatalogI18n(broken))).toBe("en");
  });

  it("reads only its own entry", () => {
    const storage = new MemoryStorage({ "other:locale": "ru", locale: "ru" });
    expect(readStoredLocale(storage)).toBe("en");
  });

  it("setLocale switches the texts at once and the next start uses the choice", () => {
    const storage = new MemoryStorage();
    const i18n = createCatalogI18n(storage);
    expect(translate("nav.tree", {}, undefined, i18n)).toBe("Tree");

    setLocale("ru", i18n, storage);
    expect(getLocale(i18n)).toBe("ru");
    expect(translate("nav.tree", {}, undefined, i18n)).toBe("Дерево");
    expect([...storage.items]).toEqual([["vantrel:locale", "ru"]]);
    expect(getLocale(createCatalogI18n(storage))).toBe("ru");

    setLocale("eo", i18n, storage);
    expect(translate("nav.tree", {}, undefined, i18n)).toBe("nav.tree");
    expect(storage.getItem("vantrel:locale")).toBe("eo");
  });

  it("setLocale keeps the switch when the storage refuses the write", () => {
    const i18n = createCatalogI18n(null);
    setLocale("ru", i18n, broken);
    expect(translate("nav.settings", {}, undefined, i18n)).toBe("Настройки");
  });

  it("setLocale treats an unknown code as en", () => {
    const storage = new MemoryStorage({ [LOCALE_STORAGE_KEY]: "ru" });
    const i18n = createCatalogI18n(storage);
    setLocale("xx" as Locale, i18n, storage);
    expect(getLocale(i18n)).toBe("en");
    expect(storage.getItem(LOCALE_STORAGE_KEY)).toBe("en");
  });
});

describe("formatted placeholder", () => {
  it.each([
    ["en", "Showing <strong>QA</strong> only"],
    ["ru", "Показан только <strong>QA</strong>"],
  ] as [Locale, string][])("%s showingOnly sets the name as markup: %s", (locale, html) => {
    const Banner = defineComponent({
      render: () =>
        h(
          resolveComponent("i18n-t"),
          { keypath: "personFit.showingOnly", tag: "p", scope: "global" },
          {
            name: () => h("strong", "QA"),
          },
        ),
    });
    const app = createSSRApp(Banner).use(inLocale(locale));
    // Server rendering marks fragments with comments; only the markup matters here.
    const markup = (out: string) => out.replace(/<!--[[\]]-->/g, "");
    return renderToString(app).then((out) => expect(markup(out)).toBe(`<p>${html}</p>`));
  });
});
