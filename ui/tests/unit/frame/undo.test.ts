// @vitest-environment happy-dom
import { describe, expect, it } from "vitest";
import { createCatalogI18n, translate, type Locale, type LocaleStorage } from "../../../catalogs";
import type { UndoStep } from "../../../model/bindings";
import {
  createEditRouter,
  editActionForKey,
  editMenuTexts,
  fileNameOf,
  isTextField,
  noticeText,
  SAME_PRESS_MS,
  stepText,
  type EditAction,
  type Translate,
} from "../../../views/undo";

function translator(locale: Locale): Translate {
  const storage: LocaleStorage = { getItem: () => locale, setItem: () => undefined };
  const i18n = createCatalogI18n(storage);
  return (path, named, count) => translate(path, named, count, i18n);
}
const en = translator("en");
const ru = translator("ru");

const step = (command: string, extra: Partial<UndoStep> = {}): UndoStep => ({ step: 7, command, ...extra });
const opened = new Map([[7, "q3.json"]]);
const none = new Map<number, string>();

describe("step texts", () => {
  // command, title, count, English, Russian
  const cases: [string, string | undefined, number | undefined, string, string][] = [
    ["create_node", "Invoices", undefined, "Add “Invoices”", "Добавление «Invoices»"],
    ["update_node", "Invoices", undefined, "Edit “Invoices”", "Изменение «Invoices»"],
    ["set_node_range", "Invoices", undefined, "Set the range of “Invoices”", "Изменение диапазона «Invoices»"],
    ["move_node", "Invoices", undefined, "Move “Invoices”", "Перемещение «Invoices»"],
    ["delete_node", "Backend", 0, "Delete “Backend”", "Удаление «Backend»"],
    [
      "delete_node",
      "Backend",
      1,
      "Delete “Backend” and 1 item below it",
      "Удаление «Backend» и одного вложенного элемента",
    ],
    [
      "delete_node",
      "Backend",
      6,
      "Delete “Backend” and 6 items below it",
      "Удаление «Backend» и вложенных элементов: 6",
    ],
    [
      "delete_node",
      "Backend",
      21,
      "Delete “Backend” and 21 items below it",
      "Удаление «Backend» и вложенных элементов: 21",
    ],
    // The host counts every node inserted, the first one included.
    ["insert_nodes", "Launch", 1, "Insert “Launch”", "Вставка «Launch»"],
    ["insert_nodes", "Launch", 2, "Insert “Launch” and 1 more item", "Вставка «Launch» и ещё одного элемента"],
    ["insert_nodes", "Launch", 7, "Insert “Launch” and 6 more items", "Вставка «Launch» и ещё элементов: 6"],
    ["set_tiers", undefined, undefined, "Change node tiers", "Изменение уровней узлов"],
    ["create_person", "Ann", undefined, "Add person “Ann”", "Добавление человека «Ann»"],
    ["update_person", "Ann", undefined, "Edit person “Ann”", "Изменение человека «Ann»"],
    ["delete_person", "Ann", undefined, "Delete person “Ann”", "Удаление человека «Ann»"],
    ["create_milestone", "Beta", undefined, "Add milestone “Beta”", "Добавление вехи «Beta»"],
    ["update_milestone", "Beta", undefined, "Edit milestone “Beta”", "Изменение вехи «Beta»"],
    ["delete_milestone", "Beta", undefined, "Delete milestone “Beta”", "Удаление вехи «Beta»"],
    ["create_snapshot", undefined, undefined, "Save snapshot", "Сохранение снимка"],
    ["create_snapshot", "Kickoff", undefined, "Save snapshot “Kickoff”", "Сохранение снимка «Kickoff»"],
    ["rename_snapshot", undefined, undefined, "Rename snapshot", "Переименование снимка"],
    ["rename_snapshot", "Kickoff", undefined, "Rename snapshot “Kickoff”", "Переименование снимка «Kickoff»"],
    ["delete_snapshot", undefined, undefined, "Delete snapshot", "Удаление снимка"],
    ["delete_snapshot", "Kickoff", undefined, "Delete snapshot “Kickoff”", "Удаление снимка «Kickoff»"],
    ["restore_snapshot", undefined, undefined, "Restore snapshot", "Восстановление снимка"],
    ["restore_snapshot", "Kickoff", undefined, "Restore snapshot “Kickoff”", "Восстановление снимка «Kickoff»"],
    [
      "enable_auto_snapshot_on_restore",
      undefined,
      undefined,
      "Turn on automatic snapshots",
      "Включение автоматических снимков",
    ],
    ["set_plan_note", undefined, undefined, "Edit the plan note", "Изменение заметки плана"],
    ["set_print_settings", undefined, undefined, "Change print settings", "Изменение настроек печати"],
    ["set_respect_weekends", undefined, undefined, "Change the weekend setting", "Изменение учёта выходных"],
    ["reset_app_state", undefined, undefined, "Reset the plan", "Сброс плана"],
    // A command this interface does not know, and a titled one whose title is missing.
    ["merge_plans", "X", undefined, "Change the plan", "Изменение плана"],
    ["update_node", undefined, undefined, "Change the plan", "Изменение плана"],
    // A title is a value, never message syntax.
    ["move_node", "a@b {c} | d", undefined, "Move “a@b {c} | d”", "Перемещение «a@b {c} | d»"],
  ];

  it.each(cases)("%s %s %s", (command, title, count, english, russian) => {
    const s = step(command, { ...(title === undefined ? {} : { title }), ...(count === undefined ? {} : { count }) });
    expect(stepText(s, none, en)).toBe(english);
    expect(stepText(s, none, ru)).toBe(russian);
  });

  it("names an open by the file the session kept for its step, and ignores a title from the host", () => {
    expect(stepText(step("import_plan"), opened, en)).toBe("Open plan “q3.json”");
    expect(stepText(step("import_plan"), opened, ru)).toBe("Открытие плана «q3.json»");
    expect(stepText(step("import_plan", { step: 8, title: "x" }), opened, en)).toBe("Open plan");
  });

  it("gives the Edit menu's items, null where the history has nothing", () => {
    const del = step("delete_node", { title: "Backend", count: 6 });
    expect(editMenuTexts(del, step("import_plan"), opened, en)).toEqual({
      undoLabel: "Undo Delete “Backend” and 6 items below it",
      redoLabel: "Redo Open plan “q3.json”",
    });
    expect(editMenuTexts(null, del, opened, ru)).toEqual({
      undoLabel: null,
      redoLabel: "Повторить: Удаление «Backend» и вложенных элементов: 6",
    });
  });

  it.each([
    [step("delete_node", { title: "Backend", count: 0 }), "Deleted “Backend”.", "Удалено: «Backend»."],
    [
      step("delete_node", { title: "Backend", count: 1 }),
      "Deleted “Backend” and 1 item below it.",
      "Удалено: «Backend» и один вложенный элемент.",
    ],
    [
      step("delete_node", { title: "Backend", count: 6 }),
      "Deleted “Backend” and 6 items below it.",
      "Удалено: «Backend» и вложенных элементов: 6.",
    ],
    [step("restore_snapshot", { title: "Kickoff" }), "Restored snapshot “Kickoff”.", "Восстановлен снимок «Kickoff»."],
    [step("restore_snapshot"), "Restored a snapshot.", "Снимок восстановлен."],
    [step("import_plan"), "Opened plan “q3.json”.", "Открыт план «q3.json»."],
    [step("import_plan", { step: 9 }), "Opened a plan file.", "План из файла открыт."],
    [step("move_node", { title: "Invoices" }), null, null],
  ])("the notice after %o", (s, english, russian) => {
    expect(noticeText(s, opened, en)).toBe(english);
    expect(noticeText(s, opened, ru)).toBe(russian);
  });

  it.each([
    ["/home/u/plans/q3.json", "q3.json"],
    ["C:\\plans\\q3.json", "q3.json"],
    ["q3.json", "q3.json"],
  ])("the file name of %s is %s", (path, name) => {
    expect(fileNameOf(path)).toBe(name);
  });
});

describe("Edit keys", () => {
  const key = (k: string, mods: Partial<KeyboardEvent> = {}, code = `Key${k.toUpperCase()}`) => ({
    key: k,
    code,
    ctrlKey: true,
    shiftKey: false,
    altKey: false,
    metaKey: false,
    ...mods,
  });

  it.each([
    ["Ctrl+Z", key("z"), "undo"],
    ["Shift+Ctrl+Z", key("Z", { shiftKey: true }), "redo"],
    ["Ctrl+Y", key("y"), "redo"],
    ["Ctrl+Z on a Cyrillic layout", key("я", {}, "KeyZ"), "undo"],
    ["Ctrl+Z with Caps Lock", key("Z"), "undo"],
    ["Z alone", key("z", { ctrlKey: false }), null],
    ["Alt+Ctrl+Z", key("z", { altKey: true }), null],
    ["Meta+Ctrl+Z", key("z", { metaKey: true }), null],
    ["Shift+Ctrl+Y", key("Y", { shiftKey: true }), null],
    ["Ctrl+X", key("x"), null],
  ] as const)("%s → %s", (_name, event, action) => {
    expect(editActionForKey(event)).toBe(action);
  });

  function fields(): Record<string, Element> {
    document.body.innerHTML = `
      <input id="text"><input id="date" type="date"><input id="box" type="checkbox">
      <textarea id="area"></textarea>
      <select id="pick"><option>a</option></select>
      <div id="edit" contenteditable="true"><b id="inner">x</b></div>
      <button id="button">b</button><div id="row" tabindex="0">row</div>`;
    return Object.fromEntries([...document.querySelectorAll("[id]")].map((e) => [e.id, e]));
  }

  it.each([
    ["text", true],
    ["date", true],
    ["box", false],
    ["area", true],
    ["pick", true],
    ["edit", true],
    ["inner", true],
    ["button", false],
    ["row", false],
  ])("%s is a text field: %s", (id, expected) => {
    expect(isTextField(fields()[id])).toBe(expected);
  });

  it("is no text field without focus", () => {
    expect(isTextField(null)).toBe(false);
  });
});

describe("the Edit router", () => {
  function setup(focus: Element | null = null) {
    const ran: EditAction[] = [];
    let clock = 1000;
    const router = createEditRouter(
      (a) => ran.push(a),
      () => focus,
      () => clock,
    );
    const menu = (detail: unknown) => {
      const event = new CustomEvent("vantrel:edit", { detail, cancelable: true });
      router.onEditEvent(event);
      return event.defaultPrevented;
    };
    const press = (k: string, shiftKey = false) => {
      const event = new KeyboardEvent("keydown", { key: k, ctrlKey: true, shiftKey, cancelable: true });
      router.onKeydown(event);
      return event.defaultPrevented;
    };
    return { ran, menu, press, tick: (ms: number) => (clock += ms) };
  }

  it("acts on the plan outside a text field and cancels the event it took", () => {
    const { ran, menu, press } = setup(document.createElement("button"));
    expect([menu("undo"), menu("redo"), press("z"), press("z", true), press("y")]).toEqual([
      true,
      true,
      true,
      true,
      true,
    ]);
    expect(ran).toEqual(["undo", "redo", "undo", "redo", "redo"]);
  });

  it("leaves the keys and the menu to a text field that has the focus", () => {
    const input = document.createElement("input");
    const { ran, menu, press } = setup(input);
    expect([menu("undo"), press("z"), press("z", true)]).toEqual([false, false, false]);
    expect(ran).toEqual([]);
  });

  it("ignores other details and keys", () => {
    const { ran, menu, press } = setup();
    expect([menu("cut"), menu(undefined), press("x")]).toEqual([false, false, false]);
    expect(ran).toEqual([]);
  });

  it("takes a key right after the menu's event for the same action as the same press", () => {
    const { ran, menu, press, tick } = setup();
    menu("undo");
    tick(5);
    expect(press("z")).toBe(true);
    tick(5);
    expect(press("z", true)).toBe(true); // another action: its own press
    expect(ran).toEqual(["undo", "redo"]);

    // Pressed again from the menu, or long after: each press acts.
    tick(SAME_PRESS_MS);
    menu("undo");
    tick(10);
    menu("undo");
    tick(SAME_PRESS_MS);
    press("z");
    expect(ran).toEqual(["undo", "redo", "undo", "undo", "undo"]);
  });

  it("leaves a key press some part of the page has already handled", () => {
    const { ran } = setup();
    const router = createEditRouter(
      (a) => ran.push(a),
      () => null,
    );
    const event = new KeyboardEvent("keydown", { key: "z", ctrlKey: true, cancelable: true });
    event.preventDefault();
    router.onKeydown(event);
    expect(ran).toEqual([]);
  });
});
