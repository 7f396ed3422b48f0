// Printing the document through the print operation, on a real display (the
// test executable runs under Xvfb): the pages have 16 mm margins, and a
// second print starts from the choices of the first. The print dialog is
// replaced by a runner that acts as the user and prints to a PDF file.
#include "host/gtk/print.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "host/gtk/connect.h"
#include "host/gtk/gobject_ptr.h"

namespace vantrel {
namespace {

using host::gtk::connect;
using host::gtk::GObjectPtr;

constexpr double kPointsPerMm = 72.0 / 25.4;
constexpr double kMarginPt = host::gtk::kPrintMarginMm * kPointsPerMm;
constexpr double kTolerancePt = 1 * kPointsPerMm;  // the glyphs' own bearings

// A page whose first word sits in the top left corner of the content box and
// whose second ends at its right edge.
constexpr const char* kPage = R"(<!doctype html>
<html><head><style>
  @page { margin: 16mm; }
  html, body { margin: 0; padding: 0; font: 20px sans-serif; }
  p { margin: 0; }
</style></head>
<body><p>Corner</p><p style="text-align: right">Edge</p></body></html>)";

// Runs the main loop until `done` holds, 20 s at most; answers whether it did.
bool wait_until(const std::function<bool()>& done) {
  const gint64 end = g_get_monotonic_time() + 20 * G_USEC_PER_SEC;
  while (!done()) {
    if (g_get_monotonic_time() > end) return false;
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
  return true;
}

struct Word {
  std::string text;
  double x_min, y_min, x_max, y_max;
};
struct PdfPage {
  double width = 0, height = 0;
  std::vector<Word> words;
};

// The first page of a PDF file and its words' boxes in points from the top
// left corner, as poppler's pdftotext reads them.
std::optional<PdfPage> first_page(const std::filesystem::path& pdf) {
  const std::string file = pdf.string();
  const gchar* argv[] = {VANTREL_PDFTOTEXT, "-bbox", "-f",   "1", "-l", "1",
                         file.c_str(),      "-",     nullptr};
  gchar* out = nullptr;
  gint status = 0;
  if (!g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr,
                    &out, nullptr, &status, nullptr)) {
    return std::nullopt;
  }
  const host::gtk::GCharPtr owned(out);
  if (!g_spawn_check_wait_status(status, nullptr)) return std::nullopt;
  const std::string text(out);
  PdfPage page;
  std::smatch m;
  if (!std::regex_search(text, m, std::regex(R"re(<page width="([\d.]+)" height="([\d.]+)")re"))) {
    return std::nullopt;
  }
  page.width = std::stod(m[1]);
  page.height = std::stod(m[2]);
  const std::regex word(
      R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), word); it != std::sregex_iterator();
       ++it) {
    const std::smatch& w = *it;
    page.words.push_back(
        {w[5], std::stod(w[1]), std::stod(w[2]), std::stod(w[3]), std::stod(w[4])});
  }
  return page;
}

// What the print dialog would have started from.
struct Offered {
  double top, bottom, left, right;  // mm
  GtkPageOrientation orientation;
  std::string paper;
  std::string printer;  // empty: none chosen yet
};

class PrintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!gtk_init_check(nullptr, nullptr)) GTEST_FAIL() << "no display (run under xvfb-run)";
    gchar* dir = g_dir_make_tmp("vantrel-print-XXXXXX", nullptr);
    ASSERT_NE(dir, nullptr);
    dir_ = host::gtk::GCharPtr(dir).get();
    window_ = host::gtk::sink(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL)));
    gtk_window_set_default_size(window_.get(), 800, 600);
    view_ = host::gtk::sink(WEBKIT_WEB_VIEW(webkit_web_view_new()));
    gtk_container_add(GTK_CONTAINER(window_.get()), GTK_WIDGET(view_.get()));
    gtk_widget_show_all(GTK_WIDGET(window_.get()));
    bool loaded = false;
    connect(view_.get(), "load-changed", [&loaded](WebKitWebView*, WebKitLoadEvent event) {
      if (event == WEBKIT_LOAD_FINISHED) loaded = true;
    });
    webkit_web_view_load_html(view_.get(), kPage, "file:///");
    ASSERT_TRUE(wait_until([&] { return loaded; })) << "the page did not load";
  }

  void TearDown() override {
    if (window_) gtk_widget_destroy(GTK_WIDGET(window_.get()));
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  // Acts as the user in the print dialog: notes what it offers, takes the
  // paper that `choose` makes of the offered one, and prints to `pdf`.
  using Choice = std::function<GObjectPtr<GtkPageSetup>(GtkPageSetup* offered)>;
  host::gtk::Printer::Run user(const std::filesystem::path& pdf, Choice choose = {}) {
    return [this, pdf, choose](WebKitPrintOperation* operation) {
      GtkPageSetup* setup = webkit_print_operation_get_page_setup(operation);
      GtkPrintSettings* settings = webkit_print_operation_get_print_settings(operation);
      const gchar* printer = settings ? gtk_print_settings_get_printer(settings) : nullptr;
      offered_.push_back({gtk_page_setup_get_top_margin(setup, GTK_UNIT_MM),
                          gtk_page_setup_get_bottom_margin(setup, GTK_UNIT_MM),
                          gtk_page_setup_get_left_margin(setup, GTK_UNIT_MM),
                          gtk_page_setup_get_right_margin(setup, GTK_UNIT_MM),
                          gtk_page_setup_get_orientation(setup),
                          gtk_paper_size_get_name(gtk_page_setup_get_paper_size(setup)),
                          printer ? printer : ""});
      GObjectPtr<GtkPageSetup> chosen =
          choose ? choose(setup) : GObjectPtr<GtkPageSetup>(gtk_page_setup_copy(setup));
      webkit_print_operation_set_page_setup(operation, chosen.get());
      GObjectPtr<GtkPrintSettings> to_file(settings ? gtk_print_settings_copy(settings)
                                                    : gtk_print_settings_new());
      gtk_print_settings_set_printer(to_file.get(), "Print to File");
      gtk_print_settings_set(to_file.get(), GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
      const std::string uri = "file://" + pdf.string();
      gtk_print_settings_set(to_file.get(), GTK_PRINT_SETTINGS_OUTPUT_URI, uri.c_str());
      webkit_print_operation_set_print_settings(operation, to_file.get());
      connect(operation, "failed", [this](WebKitPrintOperation*, GError* error) {
        failure_ = error ? error->message : "failed";
      });
      connect(operation, "finished", [this](WebKitPrintOperation*) { ++finished_; });
      webkit_print_operation_print(operation);
      return WEBKIT_PRINT_OPERATION_RESPONSE_PRINT;
    };
  }

  // The page asks to print, as the print view does.
  void print_from_page(int expected_finished) {
    webkit_web_view_evaluate_javascript(view_.get(), "window.print()", -1, nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
    ASSERT_TRUE(wait_until([&] { return finished_ >= expected_finished; }))
        << "the print operation did not finish";
    EXPECT_EQ(failure_, "");
  }

  // The first page of `pdf`, with the content box's offsets checked.
  void expect_margins(const std::filesystem::path& pdf, bool landscape) {
    const std::optional<PdfPage> page = first_page(pdf);
    ASSERT_TRUE(page) << "no readable PDF at " << pdf;
    EXPECT_EQ(page->width > page->height, landscape) << page->width << " × " << page->height;
    ASSERT_EQ(page->words.size(), 2u);
    const Word& corner = page->words[0];
    const Word& edge = page->words[1];
    EXPECT_EQ(corner.text, "Corner");
    EXPECT_NEAR(corner.x_min, kMarginPt, kTolerancePt) << "left margin";
    EXPECT_NEAR(corner.y_min, kMarginPt, kTolerancePt) << "top margin";
    EXPECT_EQ(edge.text, "Edge");
    EXPECT_NEAR(page->width - edge.x_max, kMarginPt, kTolerancePt) << "right margin";
  }

  std::filesystem::path dir_;
  GObjectPtr<GtkWindow> window_;
  GObjectPtr<WebKitWebView> view_;
  std::vector<Offered> offered_;
  int finished_ = 0;
  std::string failure_;
};

TEST_F(PrintTest, PagesHave16MmMarginsAndTheNextPrintStartsFromTheLastChoices) {
  const std::filesystem::path first = dir_ / "first.pdf";
  const std::filesystem::path second = dir_ / "second.pdf";
  int run = 0;
  const auto landscape_a5 = [](GtkPageSetup* offered) {
    GObjectPtr<GtkPageSetup> setup(gtk_page_setup_copy(offered));
    host::gtk::PaperSizePtr a5(gtk_paper_size_new(GTK_PAPER_NAME_A5));
    gtk_page_setup_set_paper_size(setup.get(), a5.get());
    gtk_page_setup_set_orientation(setup.get(), GTK_PAGE_ORIENTATION_LANDSCAPE);
    return setup;
  };
  host::gtk::Printer printer([&](WebKitPrintOperation* operation) {
    return run++ == 0 ? user(first, landscape_a5)(operation) : user(second)(operation);
  });
  printer.serve(view_.get());

  print_from_page(1);
  ASSERT_EQ(offered_.size(), 1u);
  EXPECT_EQ(offered_[0].top, host::gtk::kPrintMarginMm);
  EXPECT_EQ(offered_[0].bottom, host::gtk::kPrintMarginMm);
  EXPECT_EQ(offered_[0].left, host::gtk::kPrintMarginMm);
  EXPECT_EQ(offered_[0].right, host::gtk::kPrintMarginMm);
  EXPECT_EQ(offered_[0].printer, "");
  expect_margins(first, /*landscape=*/true);

  print_from_page(2);
  ASSERT_EQ(offered_.size(), 2u);
  EXPECT_EQ(offered_[1].orientation, GTK_PAGE_ORIENTATION_LANDSCAPE);
  EXPECT_EQ(offered_[1].paper, GTK_PAPER_NAME_A5);
  EXPECT_EQ(offered_[1].printer, "Print to File");
  EXPECT_EQ(offered_[1].top, host::gtk::kPrintMarginMm);
  EXPECT_EQ(offered_[1].left, host::gtk::kPrintMarginMm);
  expect_margins(second, /*landscape=*/true);
}

// The print dialog's paper list carries each paper's own margins: a paper
// chosen there still prints with the 16 mm margins.
TEST_F(PrintTest, APaperChosenInThePrintDialogKeepsThe16MmMargins) {
  const std::filesystem::path pdf = dir_ / "dialog.pdf";
  bool asked = false;
  const auto choose_in_dialog = [&](GtkPageSetup* offered) {
    GObjectPtr<GtkWidget> owned =
        host::gtk::sink(gtk_print_unix_dialog_new("Print", window_.get()));
    auto* dialog = GTK_PRINT_UNIX_DIALOG(owned.get());
    gtk_print_unix_dialog_set_embed_page_setup(dialog, TRUE);
    gtk_print_unix_dialog_set_page_setup(dialog, offered);
    GObjectPtr<GtkPageSetup> paper(gtk_page_setup_new());
    host::gtk::PaperSizePtr a5(gtk_paper_size_new(GTK_PAPER_NAME_A5));
    gtk_page_setup_set_paper_size_and_default_margins(paper.get(), a5.get());
    gtk_print_unix_dialog_set_page_setup(dialog, paper.get());
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);  // "Print"
    asked = true;
    // What the operation prints on once the user has pressed Print.
    GObjectPtr<GtkPageSetup> chosen(
        gtk_page_setup_copy(gtk_print_unix_dialog_get_page_setup(dialog)));
    gtk_widget_destroy(owned.get());
    return chosen;
  };
  host::gtk::Printer printer(user(pdf, choose_in_dialog));
  printer.serve(view_.get());

  print_from_page(1);
  ASSERT_TRUE(asked);
  expect_margins(pdf, /*landscape=*/false);
}

// The program's own runner: the page's request opens the print dialog on the
// 16 mm page setup, and cancelling it closes it.
TEST_F(PrintTest, ThePrintDialogOpensOnThe16MmPageSetupAndCancelClosesIt) {
  std::optional<Offered> shown;
  guint poll = 0;
  // Plays the user once the dialog is up: notes its page setup, cancels.
  host::gtk::pass_callback(
      [&shown]() -> gboolean {
        using ListPtr = host::gtk::Handle<GList, g_list_free>;
        const ListPtr windows(gtk_window_list_toplevels());
        for (GList* w = windows.get(); w; w = w->next) {
          if (!GTK_IS_PRINT_UNIX_DIALOG(w->data) || !gtk_widget_get_visible(GTK_WIDGET(w->data))) {
            continue;
          }
          auto* dialog = GTK_PRINT_UNIX_DIALOG(w->data);
          GtkPageSetup* setup = gtk_print_unix_dialog_get_page_setup(dialog);
          shown = Offered{gtk_page_setup_get_top_margin(setup, GTK_UNIT_MM),
                          gtk_page_setup_get_bottom_margin(setup, GTK_UNIT_MM),
                          gtk_page_setup_get_left_margin(setup, GTK_UNIT_MM),
                          gtk_page_setup_get_right_margin(setup, GTK_UNIT_MM),
                          gtk_page_setup_get_orientation(setup),
                          gtk_paper_size_get_name(gtk_page_setup_get_paper_size(setup)),
                          ""};
          gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
          return G_SOURCE_REMOVE;
        }
        return G_SOURCE_CONTINUE;
      },
      [&poll](GSourceFunc look, gpointer data, GDestroyNotify destroy) {
        poll = g_timeout_add_full(G_PRIORITY_DEFAULT, 50, look, data, destroy);
      });
  std::optional<WebKitPrintOperationResponse> answered;
  host::gtk::Printer printer([&](WebKitPrintOperation* operation) {
    answered = webkit_print_operation_run_dialog(operation, window_.get());
    return *answered;
  });
  printer.serve(view_.get());

  webkit_web_view_evaluate_javascript(view_.get(), "window.print()", -1, nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
  const bool closed = wait_until([&] { return answered.has_value(); });
  if (!shown) g_source_remove(poll);
  ASSERT_TRUE(closed) << "the dialog did not close";
  ASSERT_TRUE(shown) << "no print dialog was shown";
  EXPECT_EQ(shown->top, host::gtk::kPrintMarginMm);
  EXPECT_EQ(shown->bottom, host::gtk::kPrintMarginMm);
  EXPECT_EQ(shown->left, host::gtk::kPrintMarginMm);
  EXPECT_EQ(shown->right, host::gtk::kPrintMarginMm);
  EXPECT_EQ(answered, WEBKIT_PRINT_OPERATION_RESPONSE_CANCEL);
}

}  // namespace
}  // namespace vantrel
