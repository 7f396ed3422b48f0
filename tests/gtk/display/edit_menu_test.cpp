/*
 * Checks that the first two items of the second menu in the bar take the labels given to the
 * platform and return to their defaults when none are given. The menu bar is built once, and later
 * label changes must reach its existing items.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <optional>
#include <string>

#include "host/gtk/gobject_ptr.h"
#include "host/gtk/gtk_platform.h"

namespace vantrel {
namespace {

// The label of the `index`-th item of the menu bar's `top`-th menu.
std::string item_label(GtkWidget* bar, int top, int index) {
  // GTK returns a new list of borrowed widgets, so only the list is freed.
  GList* tops = gtk_container_get_children(GTK_CONTAINER(bar));
  GtkWidget* menu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(g_list_nth_data(tops, top)));
  g_list_free(tops);
  GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
  std::string label = gtk_menu_item_get_label(GTK_MENU_ITEM(g_list_nth_data(items, index)));
  g_list_free(items);
  return label;
}

TEST(EditMenuTest, TheLabelsFollowThePageAndATitleHasNoMnemonic) {
  if (!gtk_init_check(nullptr, nullptr)) GTEST_FAIL() << "no display (run under xvfb-run)";
  host::gtk::GtkPlatform platform({});
  host::gtk::GObjectPtr<GtkAccelGroup> accels(gtk_accel_group_new());
  auto bar = host::gtk::sink(build_menu_bar(platform, accels.get()));
  EXPECT_EQ(item_label(bar.get(), 1, 0), "_Undo");
  EXPECT_EQ(item_label(bar.get(), 1, 1), "_Redo");

  platform.set_edit_menu_labels("Undo Delete “a_b”", "Redo Move “c”");
  // GTK reads a single underscore as a mnemonic marker, so the one in a_b must be doubled to show
  // literally.
  EXPECT_EQ(item_label(bar.get(), 1, 0), "Undo Delete “a__b”");
  EXPECT_EQ(item_label(bar.get(), 1, 1), "Redo Move “c”");

  // With no labels, the defaults come back with their mnemonics.
  platform.set_edit_menu_labels(std::nullopt, std::nullopt);
  EXPECT_EQ(item_label(bar.get(), 1, 0), "_Undo");
  EXPECT_EQ(item_label(bar.get(), 1, 1), "_Redo");
}

}  // namespace
}  // namespace vantrel
