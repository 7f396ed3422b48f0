/*
 * Runs filter_context_menu over menus built from WebKit stock actions and compares what is left
 * with a table. Each case goes from a vector of actions to a real menu, is filtered in place, and
 * is flattened back to a vector, so order and separators are compared as well as the entries. The
 * same page and text field menus are filtered with the debug flag off and on, which decides
 * whether Inspect Element survives.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "host/gtk/gobject_ptr.h"
#include "host/gtk/gtk_platform.h"

namespace vantrel {
namespace {

using ::testing::ElementsAreArray;
using Action = WebKitContextMenuAction;
// Standing in for a separator, this value lets a whole menu be written and compared as a flat list
// of actions.
constexpr Action kSeparator = WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION;

// A context menu as WebKit builds it, from stock actions (kSeparator: a line).
host::gtk::GObjectPtr<WebKitContextMenu> menu_of(const std::vector<Action>& actions) {
  // A new menu comes with a full reference, which the pointer adopts directly, with no sink call
  // as for floating widgets.
  host::gtk::GObjectPtr<WebKitContextMenu> menu(webkit_context_menu_new());
  for (Action action : actions) {
    // New items are floating, and the menu takes ownership of them on append, so nothing is
    // released here.
    webkit_context_menu_append(
        menu.get(), action == kSeparator ? webkit_context_menu_item_new_separator()
                                         : webkit_context_menu_item_new_from_stock_action(action));
  }
  return menu;
}

std::vector<Action> actions_of(WebKitContextMenu* menu) {
  std::vector<Action> actions;
  // The list belongs to the menu, so it is walked but not freed.
  for (GList* item = webkit_context_menu_get_items(menu); item; item = item->next) {
    auto* entry = static_cast<WebKitContextMenuItem*>(item->data);
    // Separators are recognised first and mapped to the marker, which makes the result comparable
    // with the vector given to menu_of.
    actions.push_back(webkit_context_menu_item_is_separator(entry)
                          ? kSeparator
                          : webkit_context_menu_item_get_stock_action(entry));
  }
  return actions;
}

TEST(ContextMenuTest, KeepsWhatActsOnTheContentAndDropsTheBrowsersEntries) {
  struct Case {
    const char* name;
    std::vector<Action> offered;
    bool debug_build;
    std::vector<Action> kept;
  };
  // In release nothing survives, not even the separator. In debug only Inspect Element stays, and
  // the separator before it goes because it would open the menu.
  const std::vector<Action> page = {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK,
                                    WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
                                    WEBKIT_CONTEXT_MENU_ACTION_STOP,
                                    WEBKIT_CONTEXT_MENU_ACTION_RELOAD,
                                    kSeparator,
                                    WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT};
  // Release drops Reload and Inspect Element together with the separators that would then trail,
  // leaving 7 of the 11 entries. In debug, removing Reload would leave two separators side by
  // side, and the expected list has just one before Inspect Element.
  const std::vector<Action> editable = {WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS,
                                        kSeparator,
                                        WEBKIT_CONTEXT_MENU_ACTION_CUT,
                                        WEBKIT_CONTEXT_MENU_ACTION_COPY,
                                        WEBKIT_CONTEXT_MENU_ACTION_PASTE,
                                        kSeparator,
                                        WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL,
                                        kSeparator,
                                        WEBKIT_CONTEXT_MENU_ACTION_RELOAD,
                                        kSeparator,
                                        WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT};
  // Of the six entries only copying the link stays; opening and downloading go, and so does the
  // separator left with nothing after it.
  const std::vector<Action> link = {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK,
                                    WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
                                    WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK,
                                    WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD,
                                    kSeparator,
                                    WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK};
  const std::vector<Case> cases = {
      {"page, release", page, false, {}},
      {"page, debug", page, true, {WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT}},
      {"text field, release",
       editable,
       false,
       {WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_CUT,
        WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_PASTE, kSeparator,
        WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL}},
      {"text field, debug",
       editable,
       true,
       {WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_CUT,
        WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_PASTE, kSeparator,
        WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, kSeparator,
        WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT}},
      {"link", link, false, {WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto menu = menu_of(c.offered);
    host::gtk::filter_context_menu(menu.get(), c.debug_build);
    // The match is exact in order and length, so an empty kept list requires an empty menu.
    EXPECT_THAT(actions_of(menu.get()), ElementsAreArray(c.kept));
  }
}

}  // namespace
}  // namespace vantrel
