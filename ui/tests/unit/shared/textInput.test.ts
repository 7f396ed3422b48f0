// @vitest-environment happy-dom
import { mount } from "@vue/test-utils";
import { describe, expect, it } from "vitest";
import { ref } from "vue";
import { createCatalogI18n } from "../../../catalogs";
import { typedText } from "../../../model/text";
import TagEditor from "../../../views/shared/TagEditor.vue";
import { useAddText, useInlineEdit } from "../../../views/shared/textInput";

describe("typed text", () => {
  it.each([
    ["  Build  ", "Build"],
    ["\tA b\n", "A b"],
    ["   ", null],
    ["", null],
  ])("%j reads as %j", (typed, read) => {
    expect(typedText(typed)).toBe(read);
  });
});

describe("useAddText", () => {
  it("hands on the trimmed text and empties the field; blank text is kept back", () => {
    const added: string[] = [];
    const row = useAddText((text) => added.push(text), "draft");
    expect(row.canAdd.value).toBe(true);
    row.text.value = "   ";
    expect(row.canAdd.value).toBe(false);
    expect(row.submit()).toBe(false);
    expect(row.text.value).toBe("   ");
    row.text.value = "  Design ";
    expect(row.submit()).toBe(true);
    expect(row.text.value).toBe("");
    expect(added).toEqual(["Design"]);
  });
});

describe("useInlineEdit", () => {
  function edit(typed: string, options?: { reportAll: true }) {
    const sent: (string | null)[] = [];
    const input = ref<HTMLInputElement | null>(null);
    const rename = options
      ? useInlineEdit(
          input,
          () => "Old",
          (text) => sent.push(text),
          options,
        )
      : useInlineEdit(
          input,
          () => "Old",
          (text) => sent.push(text),
        );
    void rename.start();
    expect([rename.editing, rename.text]).toEqual([true, "Old"]);
    rename.text = typed;
    rename.commit();
    rename.commit(); // a blur after Enter sends nothing more
    expect(rename.editing).toBe(false);
    return sent;
  }

  it.each([
    ["a new title, trimmed", " New ", ["New"]],
    ["the same title", "Old ", []],
    ["an empty title", "  ", []],
  ])("sends %s once", (_case, typed, sent) => {
    expect(edit(typed)).toEqual(sent);
  });

  it.each([
    ["the same label", "Old", ["Old"]],
    ["an emptied label as null", " ", [null]],
  ])("with reportAll, sends %s", (_case, typed, sent) => {
    expect(edit(typed, { reportAll: true })).toEqual(sent);
  });

  it("sends nothing when abandoned", () => {
    const sent: string[] = [];
    const rename = useInlineEdit(
      ref(null),
      () => "Old",
      (text) => sent.push(text),
    );
    void rename.start();
    rename.text = "New";
    rename.abandon();
    rename.commit();
    expect(sent).toEqual([]);
  });
});

describe("TagEditor", () => {
  const classes = { box: "box", tag: "tag", text: "tag-text", remove: "remove", input: "field" };
  function mountEditor(removeTitles = false) {
    return mount(TagEditor, {
      props: {
        tags: [
          { key: 1, text: "dev" },
          { key: 2, text: "ops" },
        ],
        classes,
        placeholder: "Add a role",
        list: "roles",
        inputId: "role-field",
        removeTitles,
      },
      slots: { default: '<datalist id="roles"></datalist>' },
      global: { plugins: [createCatalogI18n(null)] },
    });
  }

  it("draws the tags and the field with the owner's class names", () => {
    const w = mountEditor();
    expect(w.classes()).toEqual(["box"]);
    expect(w.findAll(".tag .tag-text").map((t) => t.text())).toEqual(["dev", "ops"]);
    expect(w.get(".remove").attributes("aria-label")).toBe("Remove dev");
    expect(w.get(".remove").attributes("title")).toBeUndefined();
    expect(mountEditor(true).get(".remove").attributes("title")).toBe("Remove dev");
    const field = w.get(".field");
    expect([field.attributes("id"), field.attributes("list"), field.attributes("placeholder")]).toEqual([
      "role-field",
      "roles",
      "Add a role",
    ]);
    expect(w.find("datalist#roles").exists()).toBe(true);
  });

  it("offers the typed text on Enter and on leaving, then empties the field; not while composing", async () => {
    const w = mountEditor();
    const field = w.get<HTMLInputElement>(".field");
    await field.setValue("qa");
    await field.trigger("keydown", { key: "Enter", isComposing: true });
    expect(w.emitted("add")).toBeUndefined();
    await field.trigger("keydown.enter");
    expect(field.element.value).toBe("");
    await field.setValue(" pm ");
    await field.trigger("blur");
    expect(w.emitted("add")).toEqual([["qa"], [" pm "]]);
    expect(field.element.value).toBe("");
  });

  it("reports the tag whose cross is clicked", async () => {
    const w = mountEditor();
    await w.findAll(".remove")[1].trigger("click");
    expect(w.emitted("remove")).toEqual([[{ key: 2, text: "ops" }]]);
  });
});
