// The open and save dialogs on a real display (under Xvfb, where GTK's own
// file chooser stands in for the desktop portal): each has the title it is
// given and the filters it is asked for, and each starts in the folder of the
// session's last chosen path.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "host/dialogs.h"
#include "host/gtk/gobject_ptr.h"
#include "host/gtk/gtk_platform.h"
#include "tests/support/temp_dir.h"

namespace vantrel {
namespace {

bool wait_until(const std::function<bool()>& done) {
  const gint64 end = g_get_monotonic_time() + 20 * G_USEC_PER_SEC;
  while (!done()) {
    if (g_get_monotonic_time() > end) return false;
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
  return true;
}

// The file chooser window showing now, if any.
GtkWidget* shown_chooser() {
  GtkWidget* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w; w = w->next) {
    auto* widget = static_cast<GtkWidget*>(w->data);
    if (GTK_IS_FILE_CHOOSER_DIALOG(widget) && gtk_widget_get_visible(widget)) found = widget;
  }
  g_list_free(windows);
  return found;
}

// The folder the chooser shows, once it has taken it (it reads none while
// the folder loads); empty when it takes none in time.
std::string folder_of(GtkWidget* chooser) {
  std::string shown;
  wait_until([&] {
    const host::gtk::GCharPtr folder(
        gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(chooser)));
    if (folder) shown = folder.get();
    return !shown.empty();
  });
  return shown;
}

class FileDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_setenv("GTK_USE_PORTAL", "0", TRUE);
    if (!gtk_init_check(nullptr, nullptr)) GTEST_FAIL() << "no display (run under xvfb-run)";
    platform_.emplace(std::span<const host::Asset>{});
    platform_->register_dialog_service();
    std::filesystem::create_directories(plans_);
    std::filesystem::create_directories(other_);
  }

  // Runs until the dialog the service was asked for shows.
  GtkWidget* wait_for_chooser() {
    GtkWidget* chooser = nullptr;
    EXPECT_TRUE(wait_until([&] { return (chooser = shown_chooser()) != nullptr; }))
        << "no file chooser showed";
    return chooser;
  }

  // Answers the dialog showing as the user would, and waits for the service's answer.
  host::DialogAnswer answer(GtkWidget* chooser, const std::function<void(GtkFileChooser*)>& choose,
                            std::optional<Result<host::DialogAnswer>>& reply) {
    choose(GTK_FILE_CHOOSER(chooser));
    // The chooser takes the folder in the background; then the user presses Save.
    const gint64 settle = g_get_monotonic_time() + G_USEC_PER_SEC / 2;
    wait_until([&] { return g_get_monotonic_time() > settle; });
    GtkWidget* accept =
        gtk_dialog_get_widget_for_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    EXPECT_NE(accept, nullptr);
    if (accept) gtk_button_clicked(GTK_BUTTON(accept));
    EXPECT_TRUE(wait_until([&] { return reply.has_value(); })) << "the dialog did not answer";
    if (!reply || !*reply) return {};
    return **reply;
  }

  testing::TempDir dir_;
  const std::filesystem::path plans_ = dir_.path() / "plans";
  const std::filesystem::path other_ = dir_.path() / "other";
  std::optional<host::gtk::GtkPlatform> platform_;
};

TEST_F(FileDialogTest, TitledFilteredAndStartingInTheLastChosenFolder) {
  host::DialogService& dialogs = *platform_->dialogs();
  std::optional<Result<host::DialogAnswer>> reply;
  const auto done = [&reply](Result<host::DialogAnswer> r) { reply = std::move(r); };

  // Save plan as, into a folder of the user's choosing.
  dialogs.save_file({.title = "Save plan as", .default_path = "plan.json", .filters = {}}, done);
  GtkWidget* chooser = wait_for_chooser();
  ASSERT_NE(chooser, nullptr);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(chooser)), "Save plan as");
  const std::string saved = (plans_ / "q3.json").string();
  EXPECT_EQ(answer(
                chooser,
                [&](GtkFileChooser* c) {
                  gtk_file_chooser_set_current_folder(c, plans_.c_str());
                  gtk_file_chooser_set_current_name(c, "q3.json");
                },
                reply),
            host::DialogAnswer(saved));
  ASSERT_TRUE(wait_until([] { return shown_chooser() == nullptr; }));

  // Open plan starts where the plan was saved.
  reply.reset();
  dialogs.open_file(
      {.title = "Open plan", .multiple = false, .filters = {{"Vantrel plan", {"json"}}}}, done);
  chooser = wait_for_chooser();
  ASSERT_NE(chooser, nullptr);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(chooser)), "Open plan");
  // The plan filter is the one in effect, and it lets only *.json through.
  GtkFileFilter* filter = gtk_file_chooser_get_filter(GTK_FILE_CHOOSER(chooser));
  ASSERT_NE(filter, nullptr);
  EXPECT_STREQ(gtk_file_filter_get_name(filter), "Vantrel plan");
  const auto passes = [filter](const char* name) {
    GtkFileFilterInfo info{};
    info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
    info.display_name = name;
    return gtk_file_filter_filter(filter, &info) == TRUE;
  };
  EXPECT_TRUE(passes("q3.json"));
  EXPECT_FALSE(passes("notes.txt"));
  EXPECT_FALSE(passes("q3.json.bak"));
  EXPECT_EQ(folder_of(chooser), plans_.string());
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
  ASSERT_TRUE(wait_until([&] { return reply.has_value(); }));
  ASSERT_TRUE(*reply);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(**reply));
  ASSERT_TRUE(wait_until([] { return shown_chooser() == nullptr; }));

  // A cancel leaves the folder; a default path with its own folder wins over it.
  reply.reset();
  dialogs.save_file({.title = std::nullopt, .default_path = "plan.json", .filters = {}}, done);
  chooser = wait_for_chooser();
  ASSERT_NE(chooser, nullptr);
  EXPECT_EQ(folder_of(chooser), plans_.string());
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
  ASSERT_TRUE(wait_until([&] { return reply.has_value(); }));
  ASSERT_TRUE(wait_until([] { return shown_chooser() == nullptr; }));

  reply.reset();
  const std::string elsewhere = (other_ / "copy.json").string();
  dialogs.save_file({.title = std::nullopt, .default_path = elsewhere, .filters = {}}, done);
  chooser = wait_for_chooser();
  ASSERT_NE(chooser, nullptr);
  EXPECT_EQ(folder_of(chooser), other_.string());
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
  ASSERT_TRUE(wait_until([&] { return reply.has_value(); }));
}

}  // namespace
}  // namespace vantrel
