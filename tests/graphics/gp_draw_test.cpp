// Drawing: pixel rules of shapes and lines, text fitting and boxes, text
// blocks, bitmaps, and the test drawing at 1:1 and 1:2 against golden PNGs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "graphics/gp.h"
#include "platform/screen.h"
#include "tests/graphics/gp_fixture.h"

using gp_test::Desktop;
using gp_test::kScreenH;
using gp_test::kScreenW;

namespace {

constexpr pl::COLORREF kBlack = pl::RGB(0, 0, 0), kWhite = pl::RGB(255, 255, 255);

// World units of n screen pixels at 96 dpi (exact to the pixel through the transform).
int32_t px(int n) { return gp_fixmul(n, gp_screen.hu_per_px_x); }
// World y of the top of screen row n.
int32_t row(int n) { return gp_fixmul(kScreenH - n, gp_screen.hu_per_px_y); }

class Drawing : public Desktop {
 protected:
  std::vector<uint32_t> screen() const {
    return {pl::screen_pixels(), pl::screen_pixels() + kScreenW * kScreenH};
  }
  int32_t width(const char* text) {
    int32_t w, h;
    gp_text_extent(port, text, static_cast<int>(std::strlen(text)), &w, &h);
    return w;
  }
  MmHandle text_block(const char* text) {
    MmHandle h = mm_alloc(1, static_cast<uint32_t>(std::strlen(text) + 1));
    std::memcpy(mm_deref(h, 1), text, std::strlen(text) + 1);
    return h;
  }
  void test_drawing();
};

// Shapes, lines, a curve, texts and text boxes, in world coordinates.
void Drawing::test_drawing() {
  gp_frame_rect(port, {px(10), row(60), px(90), row(10)});
  gp_paint_oval(port, {px(100), row(60), px(180), row(10)});
  gp_set_fore_colour(port, {0xFFFF, 0, 0});
  gp_frame_round_rect(port, {px(190), row(60), px(270), row(10)}, px(20), px(20));
  gp_set_pen_width(port, px(3));
  gp_frame_oval(port, {px(280), row(60), px(390), row(10)});
  gp_set_pen_width(port, px(1));
  gp_set_fore_colour(port, {0, 0, 0x8000});
  gp_paint_round_rect(port, {px(20), row(50), px(60), row(20)}, px(10), px(10));
  gp_invert_rect(port, {px(120), row(50), px(160), row(20)});
  gp_set_fore_colour(port, {0, 0, 0});
  gp_draw_segment(port, {px(10), row(70)}, {px(120), row(110)});
  gp_move_to(port, px(10), row(110));
  gp_line_to(port, px(120), row(70));
  GeoPoint zig[] = {{px(130), row(110)}, {px(150), row(70)}, {px(170), row(110)}, {px(190), row(70)}};
  gp_polyline(port, zig, 4);
  GeoPoint curve[] = {{px(200), row(110)}, {px(240), row(65)}, {px(280), row(115)}, {px(320), row(70)},
                      {px(390), row(110)}};
  gp_draw_spline(port, curve, 5);
  gp_move_to(port, px(10), row(140));
  gp_draw_text(port, "Entity CUSTOMER", 15);
  gp_move_to(port, px(200), row(140));
  gp_draw_text_ellipsis(port, "A relationship name that is too long", 36, px(150));
  GpFontSpec bold;
  gp_font_spec_set(&bold, "Times New Roman", 10, GP_STYLE_BOLD);
  gp_set_font(port, &bold);
  const char* words = "An entity is a thing of interest about which the model keeps facts";
  int16_t aligns[] = {GP_ALIGN_LEFT, GP_ALIGN_CENTRE, GP_ALIGN_RIGHT};
  for (int i = 0; i < 3; ++i) {
    GeoRect box{px(10 + 130 * i), row(230), px(130 + 130 * i), row(155)};
    gp_frame_rect(port, box);
    int32_t y;
    gp_text_box(port, &box, words, bold, &y, GP_BOX_DRAW, aligns[i]);
  }
  GpFontSpec plain = gp_font_port_default;
  MmHandle block = text_block("Line one of a block\r\nline two, which wraps inside the block");
  gp_draw_text_block(port, block, plain, {px(10), row(290), px(190), row(240)});
  mm_release(block, 1);
  GeoRect marked{px(200), row(290), px(390), row(240)};
  int32_t y;
  gp_set_font(port, &plain);
  gp_text_box_marked(port, &marked, "Marked words stand out in the text box", plain, &y, 7, 5, GP_STYLE_BOLD,
                     GP_BOX_DRAW, GP_ALIGN_LEFT);
}

TEST_F(Drawing, TestDrawingAtOneToOne) {
  test_drawing();
  expect_golden("drawing_1to1");
}

TEST_F(Drawing, TestDrawingAtOneToTwo) {
  GeoRect v = gp_get_viewport_rect(port);
  gp_set_window_rect(port, {0, v.y2 - 2 * (v.y2 - v.y1), 2 * v.x2, v.y2});
  test_drawing();
  expect_golden("drawing_1to2");
}

TEST_F(Drawing, ShapesCoverBothConvertedEdges) {
  gp_frame_rect(port, {px(10), row(20), px(19), row(11)});
  EXPECT_EQ(count(kBlack), 36);  // the ring of a 10 x 10 box
  EXPECT_EQ(pixel(19, 20), kBlack);
  gp_paint_rect(port, {px(30), row(20), px(39), row(11)});
  EXPECT_EQ(count(kBlack, 30, 11, 41, 22), 100);
  gp_invert_rect(port, {px(30), row(20), px(39), row(11)});
  EXPECT_EQ(count(kBlack, 30, 11, 41, 22), 0);
}

TEST_F(Drawing, LinesDrawTheirEndPixel) {
  gp_move_to(port, px(50), row(50));
  gp_line_to(port, px(50), row(50));
  EXPECT_EQ(count(kBlack), 1);
  EXPECT_EQ(pixel(50, 50), kBlack);
  gp_line_to(port, px(60), row(50));
  EXPECT_EQ(pixel(60, 50), kBlack);
  EXPECT_EQ(count(kBlack), 11);
  gp_line_to(port, px(60), row(40));
  EXPECT_EQ(pixel(60, 40), kBlack);
  EXPECT_EQ(gp_get_pen_position(port).y, row(40));
  // A pen of width 0 still draws one pixel; the pen follows the device, not the zoom.
  gp_set_pen_width(port, 0);
  gp_draw_segment(port, {px(100), row(100)}, {px(140), row(100)});
  EXPECT_EQ(count(kBlack, 95, 95, 145, 105), 41);
  gp_set_window_rect(port, {0, 0, 20000, 20000});
  gp_set_pen_width(port, px(1));
  gp_draw_segment(port, {10000, 3000}, {14000, 3000});
  pl::POINT a;
  gp_world_to_device_point(port, {10000, 3000}, &a);
  EXPECT_GT(count(kBlack, 0, a.y, kScreenW, a.y + 1), 0);
  EXPECT_EQ(count(kBlack, 0, a.y - 1, kScreenW, a.y), 0);
  EXPECT_EQ(count(kBlack, 0, a.y + 1, kScreenW, a.y + 2), 0);
}

TEST_F(Drawing, RulesAreUnderscoresAlignedToTheirWidth) {
  int16_t w = 0;
  pl::GetCharWidth(gp_port_data(port)->dc, '_', '_', &w);
  ASSERT_GT(w, 1);
  int start = 3 * w + 1;  // not on a multiple of the underscore's width
  gp_move_to(port, px(start), row(100));
  gp_line_to_rule(port, px(start + 5 * w), row(100));
  pl::RECT ink = this->ink(0, 0, kScreenW, kScreenH);
  EXPECT_LT(ink.left, start);
  EXPECT_GE(ink.left, 3 * w - 1);
  EXPECT_LE(ink.bottom, 101);
  EXPECT_GT(ink.right, start + 5 * w - 1);
  // A rule that is not horizontal is a line.
  clear();
  gp_move_to(port, px(10), row(10));
  gp_line_to_rule(port, px(20), row(20));
  EXPECT_EQ(count(kBlack), 11);
}

TEST_F(Drawing, EllipsisNarrowerThanItsDotsDrawsNothing) {
  std::vector<uint32_t> before = screen();
  gp_move_to(port, px(10), row(100));
  gp_draw_text_ellipsis(port, "Attribute", 9, width("...") - 1);
  EXPECT_EQ(screen(), before);
  gp_draw_text_ellipsis(port, "Attribute", 9, width("Attribute"));  // fits: drawn whole
  EXPECT_NE(screen(), before);
  EXPECT_NEAR(gp_get_pen_position(port).x, px(10) + width("Attribute") - px(1), 1);
}

TEST_F(Drawing, FittingBreaksAnywhereAtWordsOrWraps) {
  const char* t = "alpha beta  gamma";
  int n = static_cast<int>(std::strlen(t));
  struct Case {
    const char* fits;  // the widest prefix allowed
    int anywhere, word, wrap;
  } cases[] = {
      {"alpha beta  gamma", 17, 17, 17},  // all of it
      {"alpha be", 8, 6, 5},              // inside the second word
      {"alpha beta ", 11, 12, 10},        // between the spaces
      {"alp", 3, 3, 3},                   // inside the first word: no word to break at
      {"", 0, 0, 0},
  };
  for (const Case& c : cases) {
    int32_t max = width(c.fits);
    EXPECT_EQ(gp_text_fit_length(port, t, n, max, GP_FIT_ANYWHERE), c.anywhere) << c.fits;
    EXPECT_EQ(gp_text_fit_length(port, t, n, max, GP_FIT_WORD), c.word) << c.fits;
    EXPECT_EQ(gp_text_fit_length(port, t, n, max, GP_FIT_WRAP), c.wrap) << c.fits;
  }
  // Double-byte systems walk character by character to the same answers.
  gp_non_ansi = true;
  for (const Case& c : cases) {
    int32_t max = width(c.fits);
    EXPECT_EQ(gp_text_fit_length(port, t, n, max, GP_FIT_ANYWHERE), c.anywhere) << c.fits;
    EXPECT_EQ(gp_text_fit_length(port, t, n, max, GP_FIT_WRAP), c.wrap) << c.fits;
  }
  gp_non_ansi = false;
}

TEST_F(Drawing, TextBoxesWrapIndentAndMeasure) {
  GpFontSpec f = gp_port_data(port)->font;
  // Three lines of the same word, left aligned: continuation lines 2 mm in.
  int32_t w = width("MMMM");
  GeoRect box{px(10), row(100), px(10) + w + GP_TEXT_INDENT + px(2), row(10)};
  int32_t y;
  gp_text_box(port, &box, "MMMM MMMM MMMM", f, &y, GP_BOX_DRAW, GP_ALIGN_LEFT);
  int line_px = gp_fixmul(f.line_height, gp_screen.px_per_hu_y);
  int lefts[3];
  for (int i = 0; i < 3; ++i) lefts[i] = ink(0, 10 + i * line_px, kScreenW, 10 + (i + 1) * line_px).left;
  EXPECT_EQ(lefts[1] - lefts[0], gp_fixmul(GP_TEXT_INDENT, gp_screen.px_per_hu_x));
  EXPECT_EQ(lefts[2], lefts[1]);
  EXPECT_EQ(y, row(10) - 3 * f.line_height);

  // A first word longer than the line breaks where it stops fitting; no line is empty.
  EXPECT_EQ(gp_text_fit_length(port, "Entityrelationship", 18, width("Entit"), GP_FIT_WRAP), 5);
  GeoRect tiny{0, 0, 1, 5000};
  gp_text_box(port, &tiny, "abc", f, &y, 0, GP_ALIGN_CENTRE);
  EXPECT_EQ(y, 5000 - 3 * f.line_height);
  // An empty text still takes one line.
  gp_text_box(port, &tiny, "", f, &y, 0, GP_ALIGN_LEFT);
  EXPECT_EQ(y, 5000 - f.line_height);

  // Single line: measured, widened about its centre, grown by half its height.
  GeoRect one{1000, 1000, 1100, 1000};
  gp_text_box(port, &one, "Customer", f, &y, GP_BOX_SINGLE, GP_ALIGN_CENTRE);
  int32_t tw = width("Customer");
  EXPECT_EQ(one.x2 - one.x1, tw);
  EXPECT_EQ(one.x1, 1050 - tw / 2);
  EXPECT_EQ(one.y1, 1000 - f.line_height / 2);
  EXPECT_EQ(y, one.y1);
  gp_text_box(port, &one, "Customer", f, &y, GP_BOX_SINGLE | GP_BOX_AT_ORIGIN, GP_ALIGN_CENTRE);
  EXPECT_TRUE(geo_rect_equal(one, {0, 0, tw, f.line_height}));
}

// With whole words a name longer than its line keeps its word on one line;
// words that fit still wrap between them.
TEST_F(Drawing, TextBoxesOfWholeWordsNeverBreakAWord) {
  GpFontSpec f = gp_port_data(port)->font;
  const struct {
    const char* text;
    const char* room;  // the line is as wide as this text
    int16_t flags;
    int lines;  // 0: more than one
  } cases[] = {
      {"Customer", "Cust", 0, 0},
      {"Customer", "Cust", GP_BOX_WHOLE_WORDS, 1},
      {"Order line", "Order", GP_BOX_WHOLE_WORDS, 2},
      {"Customer order", "Cust", GP_BOX_WHOLE_WORDS, 2},
      {"A customer", "A cu", GP_BOX_WHOLE_WORDS, 2},
  };
  for (const auto& c : cases) {
    GeoRect box{0, 0, width(c.room), 5000};
    int32_t y = 0;
    gp_text_box(port, &box, c.text, f, &y, c.flags, GP_ALIGN_CENTRE);
    GeoRect marked{0, 0, width(c.room), 5000};
    int32_t marked_y = 0;
    gp_text_box_marked(port, &marked, c.text, f, &marked_y, 0, 0, f.style, c.flags, GP_ALIGN_CENTRE);
    for (int32_t bottom : {y, marked_y}) {
      if (c.lines)
        EXPECT_EQ(bottom, 5000 - c.lines * f.line_height) << c.text << " in " << c.room << " flags " << c.flags;
      else
        EXPECT_LT(bottom, 5000 - f.line_height) << c.text << " breaks inside its word without the flag";
    }
  }
}

TEST_F(Drawing, TextBlocksDrawTheirFirstLineAndMeasure) {
  GpFontSpec f = gp_port_data(port)->font;
  MmHandle text = text_block("First line\r\nsecond, much longer line\r\nthird");
  GeoRect low{px(10), row(58), px(200), row(50)};  // lower than one line
  gp_draw_text_block(port, text, f, low);
  EXPECT_GT(count(kBlack, 10, 50, 200, 59), 0);
  EXPECT_EQ(count(kBlack, 0, 59, kScreenW, kScreenH), 0);  // clipped, and nothing further
  EXPECT_EQ(count(kBlack, 0, 0, kScreenW, 50), 0);
  EXPECT_EQ(gp_port_data(port)->dirty, 0u);                // the state came back
  GeoRect extent;
  gp_text_block_extent(port, text, f, &extent);
  EXPECT_EQ(extent.x2, width("second, much longer line"));
  EXPECT_EQ(extent.y2, 3 * f.line_height);
  mm_release(text, 1);
}

TEST_F(Drawing, BitmapsKeepTheirSizeInAnEmptyRectangle) {
  pl::HBITMAP bm = gp_load_bitmap(3);
  ASSERT_NE(bm, 0);
  EXPECT_EQ(gp_load_bitmap(999), 0);
  int32_t w, h;
  gp_bitmap_size(bm, &w, &h);
  EXPECT_EQ(w, px(3));
  EXPECT_EQ(h, px(2));
  gp_draw_bitmap(port, bm, {px(20), row(20), px(20), row(20)});
  EXPECT_EQ(pixel(20, 18), pl::RGB(255, 0, 0));
  EXPECT_EQ(pixel(22, 18), pl::RGB(0, 0, 255));
  EXPECT_EQ(pixel(21, 19), pl::RGB(128, 128, 128));
  EXPECT_EQ(count(kWhite, 20, 18, 23, 20), 1);
  EXPECT_EQ(count(kWhite), kScreenW * kScreenH - 5);
  gp_free_bitmap(bm);
}

}  // namespace

namespace {
TEST_F(Drawing, MarkedRangesDrawInTheMarkStyle) {
  GpFontSpec f = gp_port_data(port)->font;
  auto ink_of = [&](int start, int length) {
    clear();
    GeoRect box{px(10), row(100), px(390), row(10)};
    int32_t y;
    gp_text_box_marked(port, &box, "Marked words stand out", f, &y, start, length, GP_STYLE_BOLD, GP_BOX_DRAW,
                       GP_ALIGN_LEFT);
    return count(kBlack);
  };
  int plain = ink_of(0, 0);
  int marked = ink_of(7, 5);
  EXPECT_GT(marked, plain);
  EXPECT_GT(ink_of(0, 22), marked);
  GpFontSpec now = gp_port_data(port)->font;
  EXPECT_EQ(now.style, f.style);  // the given font is current again
}
}  // namespace
