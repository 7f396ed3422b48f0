"""What a screen reader finds in the real application, through AT-SPI.

Starts the program with a fresh home over the guided tour's plan and checks
the accessibility tree it exposes: the view switcher's tabs, the plan tree's
items named by their node titles at their levels, the detail panel's labelled
fields, and that keyboard moves (Enter or Space on a tab, Tab between fields,
the arrow keys in the tree once it is a tree widget) change what the tree
shows. Keys go in through the X server (xdotool), as a person's would.

Usage: screen_reader_test.py <path to vantrel> <plan file>   (on a session bus, under Xvfb)
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

# Set once the plan tree is a tree widget (role tree, items with their level):
# from then on the tree is read only that way and the arrow keys are checked.
EXPECT_TREE_WIDGET = True

# Keyboard moves in the tree widget: the keys pressed, then the title of the
# item that holds the focus and shows in the detail panel. Starts on the item
# of START_TITLE.
START_TITLE = "Customer interviews"
TREE_MOVES = [
    ("Down", "Recruit five customers"),
    ("Down", "Run the interviews"),
    ("Up", "Recruit five customers"),
    ("Home", "Discovery"),
]

failures = 0


def check(what, condition, detail=""):
    global failures
    if condition:
        print(f"ok - {what}")
    else:
        failures += 1
        print(f"not ok - {what}" + (f": {detail}" if detail else ""))
    return condition


def role(acc):
    return acc.get_role()


def has_state(acc, state):
    return acc.get_state_set().contains(state)


def attributes(acc):
    try:
        return acc.get_attributes() or {}
    except Exception:  # an element gone meanwhile
        return {}


def walk(acc, depth=0, skip=None):
    """Every accessible below acc, depth first, in document order; none below one of role skip."""
    if acc is None or depth > 60:
        return
    yield acc
    if depth > 0 and skip is not None and attributes(acc).get("xml-roles") == skip:
        return
    for k in range(acc.get_child_count()):
        yield from walk(acc.get_child_at_index(k), depth + 1, skip)


def find_all(root, predicate):
    return [a for a in walk(root) if predicate(a)]


def find(root, predicate):
    return next((a for a in walk(root) if predicate(a)), None)


def eventually(read, accept, seconds=10.0):
    """Reads until accept(value) holds or the time is up; returns the last value."""
    deadline = time.monotonic() + seconds
    while True:
        value = read()
        if accept(value) or time.monotonic() > deadline:
            return value
        time.sleep(0.1)


def text_of(acc):
    try:
        return acc.get_text(0, -1)
    except Exception:
        return None


def press(*keys):
    """Presses keys on the focused window (the pointer over it: no window manager)."""
    subprocess.run(["xdotool", "mousemove", "40", "40"], check=True)
    subprocess.run(["xdotool", "key", "--clearmodifiers", *keys], check=True)
    time.sleep(0.3)


def expected_rows(plan):
    """(title, level, tier name) of each node, in tree order, from the plan file."""
    children = {}
    for node in plan["nodes"]:
        children.setdefault(node["parent_id"], []).append(node)
    tiers = [t["name"] for t in plan["tiers"]]
    rows = []

    def visit(parent, level):
        for node in sorted(children.get(parent, []), key=lambda n: n["order"]):
            rows.append((node["title"], level, tiers[level - 1] if level <= len(tiers) else ""))
            visit(node["id"], level + 1)

    visit(None, 1)
    return rows


def start(app, plan_file):
    home = tempfile.mkdtemp()
    data = os.path.join(home, ".local", "share", "io.vantrel.app")
    os.makedirs(data)
    shutil.copy(plan_file, os.path.join(data, "plan.json"))
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, ".local", "share"))
    env.update(XDG_CONFIG_HOME=os.path.join(home, ".config"), XDG_CACHE_HOME=os.path.join(home, ".cache"))
    env.pop("NO_AT_BRIDGE", None)
    log = open(os.path.join(home, "err"), "w")
    return home, subprocess.Popen([app], env=env, stdout=subprocess.DEVNULL, stderr=log)


def application_document():
    """The page of the program's window once its view switcher shows, or None."""
    desktop = Atspi.get_desktop(0)
    for k in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(k)
        if app is None or app.get_name() != "vantrel":
            continue
        # Read the page afresh on every call: nothing here runs the event loop
        # that would keep a cache current.
        app.clear_cache()
        doc = find(app, lambda a: role(a) == Atspi.Role.DOCUMENT_WEB)
        if doc is not None and find(doc, lambda a: role(a) == Atspi.Role.PAGE_TAB and a.get_name() == "Tree"):
            return doc
    return None


def page():
    """The program's page as it is now (the cached one cleared first)."""
    return application_document()


def view_tabs(doc):
    lists = find_all(doc, lambda a: role(a) == Atspi.Role.PAGE_TAB_LIST)
    for tab_list in lists:
        tabs = [a for a in walk(tab_list) if role(a) == Atspi.Role.PAGE_TAB]
        if any(t.get_name() == "Tree" for t in tabs):
            return tabs
    return []


def selected_tabs(doc):
    return [t.get_name() for t in view_tabs(doc) if has_state(t, Atspi.StateType.SELECTED)]


def tree_widget(doc):
    return find(doc, lambda a: role(a) == Atspi.Role.TREE)


def tree_rows(doc):
    """(accessible, name, level) of each row of the plan tree as exposed now."""
    tree = tree_widget(doc)
    if tree is not None:
        items = [a for a in walk(tree) if role(a) == Atspi.Role.TREE_ITEM]
        return [(a, a.get_name(), attributes(a).get("level")) for a in items]
    # Not yet a tree widget: the rows are list items, no level of their own.
    items = [a for a in walk(doc, skip="complementary") if role(a) == Atspi.Role.LIST_ITEM]
    return [(a, a.get_name(), None) for a in items]


def detail_panel(doc):
    return find(doc, lambda a: attributes(a).get("xml-roles") == "complementary")


def detail_field(doc, name):
    panel = detail_panel(doc)
    if panel is None:
        return None
    return find(panel, lambda a: a.get_name() == name and has_state(a, Atspi.StateType.FOCUSABLE))


def detail_title(doc):
    field = detail_field(doc, "Title")
    return None if field is None else text_of(field)


def focused(doc):
    """The element that holds the focus inside the page (the page itself says it is focused too)."""
    return next((a for a in walk(doc) if a != doc and has_state(a, Atspi.StateType.FOCUSED)), None)


def focused_name(doc):
    now = focused(doc)
    return None if now is None else now.get_name()


def give_focus(acc, name):
    """Gives acc the focus and waits until the page says the element holding it is named name (or longer)."""
    acc.grab_focus()
    now = eventually(lambda: focused_name(page()), lambda n: n is not None and n.startswith(name))
    return check(f"{name!r} takes the focus", now is not None and now.startswith(name), now)


def click(acc):
    """A mouse click at the middle of acc (the screen is the window: no window manager)."""
    box = acc.get_extents(Atspi.CoordType.SCREEN)
    x, y = box.x + box.width // 2, box.y + box.height // 2
    subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], check=True)
    time.sleep(0.3)


def main():
    app, plan_file = sys.argv[1], sys.argv[2]
    with open(plan_file, encoding="utf-8") as f:
        plan = json.load(f)
    home, process = start(app, plan_file)
    try:
        doc = eventually(application_document, lambda d: d is not None, 30)
        if not check("the page is on the accessibility bus with its view switcher", doc is not None):
            return
        run_checks(expected_rows(plan))
    finally:
        process.terminate()
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
        if failures:
            with open(os.path.join(home, "err"), encoding="utf-8", errors="replace") as f:
                sys.stdout.write(f.read()[-4000:])
        shutil.rmtree(home, ignore_errors=True)


def run_checks(rows):
    # The view switcher: four tabs by name, the tree's selected.
    names = [t.get_name() for t in view_tabs(page())]
    check("the view switcher's tabs are named", names == ["Tree", "Timeline", "Person-fit", "Print"], names)
    check("the Tree tab is the selected one", selected_tabs(page()) == ["Tree"], selected_tabs(page()))

    # The plan tree: one item per node, in order, named by its title, at its level.
    widget = tree_widget(page())
    if EXPECT_TREE_WIDGET:
        check("the plan tree is a tree widget", widget is not None)
    found = eventually(lambda: tree_rows(page()), lambda r: len(r) == len(rows))
    check("the tree has one item per node", len(found) == len(rows), f"{len(found)} of {len(rows)}")
    wrong = []
    for (_, name, level), (title, depth, tier) in zip(found, rows):
        if widget is not None:
            ok = name.startswith(title) and level == str(depth)
        else:
            # A row reads as its title, then its tier's name: the tier tells the level.
            ok = name.lower().startswith(f"{title} {tier}".lower())
        if not ok:
            wrong.append((name, level, title, depth))
    check("each item is named by its node's title and carries its level", found and not wrong, wrong)

    # A keyboard move: Enter on the focused Timeline tab shows the timeline,
    # and Space on the Tree tab brings the tree back.
    tabs = {t.get_name(): t for t in view_tabs(page())}
    tabs["Timeline"].grab_focus()
    has_focus = eventually(lambda: has_state(tabs["Timeline"], Atspi.StateType.FOCUSED), bool)
    check("the Timeline tab takes the focus", has_focus)
    press("Return")
    shown = eventually(lambda: selected_tabs(page()), lambda s: s == ["Timeline"])
    check("Enter on the Timeline tab selects it", shown == ["Timeline"], shown)
    give_focus(tabs["Tree"], "Tree")
    press("space")
    shown = eventually(lambda: selected_tabs(page()), lambda s: s == ["Tree"])
    check("Space on the Tree tab selects it again", shown == ["Tree"], shown)
    found = eventually(lambda: tree_rows(page()), lambda r: len(r) == len(rows))
    check("the tree's items are back", len(found) == len(rows), f"{len(found)} of {len(rows)}")

    # The detail panel of a node: its fields carry their labels.
    item = next((a for a, name, _ in found if name.startswith(START_TITLE)), None)
    if not check(f"an item reads {START_TITLE!r}", item is not None):
        return
    if widget is not None:
        click(item)  # the mouse selects; the keys move the selection from there
    else:
        # Rows take no focus yet: the mouse selects, on the title.
        click(find(item, lambda a: role(a) == Atspi.Role.SECTION))
    title = eventually(lambda: detail_title(page()), lambda t: t == START_TITLE)
    check("the detail panel's Title field holds the node's title", title == START_TITLE, title)
    # (Its guesstimate says it is not counted: the node has children.)
    labels = ["Title", "Role", "Guesstimate — not counted, has children", "Start day on the timeline"]
    for name in labels:
        check(f"the detail panel has a field named {name!r}", detail_field(page(), name) is not None)

    # Tab from the Title field moves the focus to the Role field.
    give_focus(detail_field(page(), "Title"), "Title")
    press("Tab")
    name = eventually(lambda: focused_name(page()), lambda n: n == "Role")
    check("Tab from the Title field focuses the Role field", name == "Role", name)

    if widget is None:
        print("# the plan tree is not a tree widget yet: its arrow keys are not checked")
        return
    item = next(a for a, name, _ in tree_rows(page()) if name.startswith(START_TITLE))
    give_focus(item, START_TITLE)  # (found above)
    for key, expected in TREE_MOVES:
        press(key)
        name = eventually(lambda: focused_name(page()), lambda n: n is not None and n.startswith(expected))
        check(f"{key} in the tree focuses {expected!r}", name is not None and name.startswith(expected), name)
        title = eventually(lambda: detail_title(page()), lambda t: t == expected)
        check(f"... and the detail panel shows {expected!r}", title == expected, title)


if __name__ == "__main__":
    main()
    print(f"screen reader's view: {failures} failed")
    sys.exit(1 if failures else 0)
