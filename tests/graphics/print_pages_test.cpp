// The page loop of a diagram through the PNG driver: page order down each
// column, page ranges, copies, colour printing, cancelling at the end of a
// page, and the printer that cannot be opened.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cstring>
#include <string>
#include <vector>

#include "graphics/prn.h"
#include "tests/graphics/print_fixture.h"

using gp_test::PrintDesk;

namespace {

// The PNG driver's page: A4 at 96 dots per inch.
constexpr int32_t kPageW = 21000, kPageH = 29700;
constexpr int kDpi = 96;

// A diagram of pages across and down with one red-filled box per page; the
// box of page n lies n centimetres from the page's left edge.
struct FakeView {
  int32_t across = 2, down = 3;
  bool colour = true;
  int saved = 0, restored = 0;
  MmHandle measuring = 0;
  std::vector<int> drawn;            // objects, in the order they were drawn
  std::vector<GeoRect> windows;      // the port's window rectangle at each draw
  int cancel_at = 0;                 // the object whose drawing presses Cancel
  bool cancelled = false;
  int asked = 0;
};
// The draw service and the cancel check are given no view pointer, so they reach the current
// test's view through this one. It is set in SetUp and cleared in TearDown.
FakeView* g_view = nullptr;
const GpColour kRed{0xFFFF, 0, 0};

// Pages are numbered down each column, and y grows more negative down the diagram. With three
// pages down, column 1 and row 0 give n = 4: the box runs from x = 25000 to 25500, 4 cm into the
// second column, and from y = -6000 to -4000.
GeoRect box_of(int32_t c, int32_t r, int32_t down) {
  int32_t n = c * down + r + 1;
  return {c * kPageW + n * 1000, -r * kPageH - 6000, c * kPageW + n * 1000 + 500, -r * kPageH - 4000};
}

// The lambdas capture nothing, so they fit plain function pointers, and the view reaches them as
// the untyped argument. PrintDesk::TearDown puts the former services back.
void install_services() {
  PrnDiagramServices& s = prn_diagram_services;
  s.colour_printing = [](void* v) { return static_cast<FakeView*>(v)->colour; };
  s.window_title = [](char* b, size_t n, void*) { std::snprintf(b, n, "Model Diagram 1"); };
  s.number_text = [](char* b, size_t n, void*) { std::snprintf(b, n, "7"); };
  s.pages = [](void* v, int32_t* a, int32_t* d) {
    *a = static_cast<FakeView*>(v)->across;
    *d = static_cast<FakeView*>(v)->down;
  };
  s.save_view = [](void* v) { ++static_cast<FakeView*>(v)->saved; };
  s.measure_on = [](void* v, MmHandle port) { static_cast<FakeView*>(v)->measuring = port; };
  s.restore_view = [](void* v) {
    auto* f = static_cast<FakeView*>(v);
    ++f->restored;
    f->measuring = 0;
  };
  s.each_representation = [](void* v, const GeoRect& r, PrnRepVisit visit, void* ctx) {
    auto* f = static_cast<FakeView*>(v);
    for (int32_t c = 0; c < f->across; ++c)
      for (int32_t d = 0; d < f->down; ++d) {
        GeoRect box = box_of(c, d, f->down), common;
        // Each box lies wholly inside one page, so asking for one page's rectangle visits just
        // that page's box.
        if (!geo_rect_intersect(&common, box, r)) continue;
        // The object number is the same n that box_of works out, so the list of drawn objects
        // reads as a list of page numbers.
        PrnRepresentation rep{static_cast<uint32_t>(c * f->down + d + 1), box, 0, nullptr, &kRed, nullptr};
        visit(ctx, rep);
      }
  };
  // The class handler: fills the box in its fill colour and frames it in its line colour.
  s.draw = [](uint32_t object, const RgDrawMessage& m) {
    ASSERT_EQ(m.code, RG_MSG_DRAW);
    g_view->drawn.push_back(static_cast<int>(object));
    // Drawing only sets the flag and then finishes the object. The page loop learns of it when it
    // next calls cancel_check.
    if (static_cast<int>(object) == g_view->cancel_at) g_view->cancelled = true;
    g_view->windows.push_back(gp_get_window_rect(m.port));
    gp_set_fore_colour(m.port, *m.fill);
    gp_paint_rect(m.port, *m.rect);
    gp_set_fore_colour(m.port, *m.line);
    gp_frame_rect(m.port, *m.rect);
  };
}

// Counts its calls, so a test can tell that the loop asked at all.
int16_t cancel_check(int32_t) {
  ++g_view->asked;
  return g_view->cancelled;
}

// Reads a page into 0xRRGGBB values, row by row. A file that cannot be read leaves the width at 0
// and px empty, which is why a test checks the width before it trusts a measurement.
struct Png {
  int width = 0, height = 0;
  std::vector<uint32_t> px;
  explicit Png(const std::string& path) {
    cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
      cairo_surface_flush(s);
      width = cairo_image_surface_get_width(s);
      height = cairo_image_surface_get_height(s);
      // Cairo may pad its rows, so a row starts at y times the stride and not at y times the
      // width.
      int stride = cairo_image_surface_get_stride(s);
      const unsigned char* d = cairo_image_surface_get_data(s);
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
          // Cairo keeps a pixel as one 32-bit number in the machine's byte order. Copying it whole
          // and masking off the top byte gives red, green and blue whatever that order is.
          uint32_t v;
          std::memcpy(&v, d + y * stride + 4 * x, 4);
          px.push_back(v & 0xFFFFFF);
        }
    }
    // Cairo returns a surface object even when loading fails, so it is destroyed on both paths.
    cairo_surface_destroy(s);
  }
  int count(uint32_t rgb) const {
    int n = 0;
    for (uint32_t v : px) n += v == rgb;
    return n;
  }
  // The leftmost column holding a pixel that is not white; -1 when none.
  int ink_left() const {
    // Columns are the outer loop, so the first inked pixel found is in the leftmost inked column.
    for (int x = 0; x < width; ++x)
      for (int y = 0; y < height; ++y)
        if (px[static_cast<size_t>(y * width + x)] != 0xFFFFFF) return x;
    return -1;
  }
};

class Pages : public PrintDesk {
 protected:
  // WIN.INI has to list the device before the record is made from it. Making a context once and
  // dropping it fills in the record's page size, which printing later compares with the driver's.
  void SetUp() override {
    PrintDesk::SetUp();
    win_ini("[devices]\nPages=PNG,FILE:\n");
    g_view = &view;
    install_services();
    job.printer = prn_make_printer("Pages", 0, true);
    pl::DeleteDC(prn_create_dc(job.printer, false));
    job.cancel = cancel_check;
  }
  void TearDown() override {
    prn_free_printer(job.printer);
    g_view = nullptr;
    PrintDesk::TearDown();
  }
  // The document is titled "Model Diagram 1[7]". In the file name the brackets have become
  // underscores, followed by a dash and the page number.
  std::string page(int n) const { return (dir / "out" / ("Model Diagram 1_7_-" + std::to_string(n) + ".png")).string(); }

  FakeView view;
  PrnJob job;
};

}  // namespace

TEST_F(Pages, TwoAcrossThreeDownPrintDownEachColumnFirst) {
  EXPECT_EQ(prn_print_diagram_pages(&job, &view, false), 0);
  EXPECT_EQ(view.drawn, (std::vector<int>{1, 2, 3, 4, 5, 6}));
  ASSERT_EQ(view.windows.size(), 6u);
  // Each page moves the port's window over its part of the diagram. Pages 1 to 3 go down the first
  // column; page 4 starts the second, from x = 21000 to 42000 and y = -29700 to 0.
  const GeoRect expect[] = {{0, -kPageH, kPageW, 0},           {0, -2 * kPageH, kPageW, -kPageH},
                            {0, -3 * kPageH, kPageW, -2 * kPageH}, {kPageW, -kPageH, 2 * kPageW, 0},
                            {kPageW, -2 * kPageH, 2 * kPageW, -kPageH}, {kPageW, -3 * kPageH, 2 * kPageW, -2 * kPageH}};
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(geo_rect_equal(view.windows[i], expect[i])) << "page " << i + 1;
  EXPECT_STREQ(job.document, "Model Diagram 1[7]");
  ASSERT_EQ(printed().size(), 6u);
  // Page n holds the box n centimetres from its left edge.
  for (int n = 1; n <= 6; ++n) {
    Png png(page(n));
    ASSERT_GT(png.width, 0) << page(n);
    // Centimetres to pixels: page 3 has its box at 30 mm, and 30 * 96 / 25.4 is about 113.
    EXPECT_NEAR(png.ink_left(), n * 10 * kDpi / 25.4, 1.5) << "page " << n;
  }
  EXPECT_EQ(view.saved, 1);
  EXPECT_EQ(view.restored, 1);
}

TEST_F(Pages, RangesAndCopies) {
  struct Case {
    int16_t first, last, copies;
    std::vector<int> drawn;
  };
  // A range of 0 to -1 prints all the pages. Copies repeat the whole range, so two copies of 5 and
  // 6 come out as 5, 6, 5, 6. A last page beyond the diagram stops at page 6. No copies, or a
  // first page after the last, draws nothing and still returns 0.
  const Case cases[] = {
      {2, 4, 1, {2, 3, 4}},
      {0, -1, 2, {1, 2, 3, 4, 5, 6, 1, 2, 3, 4, 5, 6}},
      {5, 9, 2, {5, 6, 5, 6}},
      {0, -1, 0, {}},
      {4, 3, 1, {}},
  };
  for (const Case& c : cases) {
    view.drawn.clear();
    job.first_page = c.first;
    job.last_page = c.last;
    job.copies = c.copies;
    EXPECT_EQ(prn_print_diagram_pages(&job, &view, false), 0);
    EXPECT_EQ(view.drawn, c.drawn) << c.first << "-" << c.last << " x" << c.copies;
  }
  // The output folder is not emptied between the cases, so the pages of all of them add up: 3, 12
  // and 4 files. Later documents of the same title do not replace earlier ones.
  EXPECT_EQ(printed().size(), 3u + 12u + 4u);
}

TEST_F(Pages, ColourPrintingOffPrintsBlackOnWhite) {
  view.across = view.down = 1;
  for (bool colour : {true, false}) {
    view.colour = colour;
    // The folder is emptied for each round so that page 1 is the file just printed and not the one
    // from the colour round.
    std::filesystem::remove_all(dir / "out");
    std::filesystem::create_directories(dir / "out");
    ASSERT_EQ(prn_print_diagram_pages(&job, &view, false), 0);
    Png png(page(1));
    // The fill is red only when colour printing is on. The black frame is there in both rounds.
    EXPECT_EQ(png.count(0xFF0000) > 0, colour);
    EXPECT_GT(png.count(0x000000), 0);
  }
}

TEST_F(Pages, CancelStopsAtTheEndOfAPageAndLeavesNoDocument) {
  // Cancel is pressed while page 2 is being drawn. That page's drawing still completes, pages 3 to
  // 6 are never started, and the call returns 1.
  view.cancel_at = 2;
  EXPECT_EQ(prn_print_diagram_pages(&job, &view, false), 1);
  EXPECT_EQ(view.drawn, (std::vector<int>{1, 2}));
  EXPECT_GT(view.asked, 0);
  EXPECT_EQ(messages, (std::vector<std::string>{"Printing canceled."}));
  EXPECT_TRUE(printed().empty()) << "an aborted document leaves no file";
  EXPECT_EQ(view.restored, 1);
}

TEST_F(Pages, APrinterThatCannotBeOpenedPrintsNothing) {
  struct Case {
    const char* ini;
    bool stored;
    const char* message;
  };
  // The first case moves the device to another port than the one in the made record. The second
  // leaves WIN.INI in order, but asks for the view's stored printer and gets none. Both end in the
  // same message.
  const Case cases[] = {
      {"[devices]\nPages=PNG,LPT1:\n", false,
       "No printer selected.\r\nPlease select a printer using the Page Setup command."},
      {"[devices]\nPages=PNG,FILE:\n", true,
       "No printer selected.\r\nPlease select a printer using the Page Setup command."},
  };
  for (const Case& c : cases) {
    win_ini(c.ini);
    messages.clear();
    if (c.stored) prn_diagram_services.stored_printer = [](void*) -> MmHandle { return 0; };
    EXPECT_EQ(prn_print_diagram_pages(&job, &view, c.stored), 1);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], c.message);
  }
  EXPECT_TRUE(view.drawn.empty());
  EXPECT_TRUE(printed().empty());
  // The view is restored once in each of the two failed runs, so an early failure does not skip
  // it.
  EXPECT_EQ(view.restored, 2);
}

TEST_F(Pages, AChangedPageSizeAsksForPageSetup) {
  auto* b = static_cast<uint8_t*>(mm_deref(job.printer, 1));
  // Flipping one bit in the kept page size is enough to make it differ from what the driver
  // reports.
  b[88] ^= 1;
  // The copy is taken after the change, so the record must come out holding the altered size and
  // not the driver's.
  std::vector<uint8_t> before(b, b + mm_size(job.printer));
  EXPECT_EQ(prn_print_diagram_pages(&job, &view, false), 1);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "Printer page size has changed.\r\nPlease perform Page Setup.");
  const auto* after = static_cast<const uint8_t*>(mm_deref(job.printer, 0));
  EXPECT_EQ(std::vector<uint8_t>(after, after + mm_size(job.printer)), before) << "the kept page size is written back";
}

TEST_F(Pages, OtherErrorsPassOnAfterTheDocumentIsDropped) {
  // The error is raised in the middle of the document, on page 2. Unlike a cancel it reaches the
  // caller with its code, but only after page 1's file is gone and the view has been restored.
  prn_diagram_services.draw = [](uint32_t object, const RgDrawMessage&) {
    if (object == 2) err_raise(1234);
  };
  EXPECT_EQ(err_catch([&] { prn_print_diagram_pages(&job, &view, false); }), 1234);
  EXPECT_TRUE(printed().empty());
  EXPECT_EQ(view.restored, 1);
}
