// Drawing: pixel rules, raster operations, the primitive set against golden
// pictures at two mapping modes, block transfers and icons.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/font.h"
#include "platform/gdi.h"
#include "platform/gdi_internal.h"
#include "platform/icontemplate.h"
#include "platform/resource.h"
#include "platform/region.h"
#include "platform/screen.h"
#include "platform/stock.h"

using namespace pl;

namespace {

// Draws through a screen DC and judges the pixels that arrive: exact coordinates for edge rules,
// snapshots for XOR drawing, golden PNGs for the primitive set, and strokes traced by cairo for
// wide pens. The Draw fixture makes a screen of this size and paints it white before each test, so
// counts of black pixels start from zero. Snapshots and comparisons read screen_pixels() as kW *
// kH words in row order, so the golden pictures must have this size too.
constexpr int kW = 320, kH = 240;

// The DC stays open for the whole test. A test that selects its own pens or brushes has to select
// others in their place before deleting them.
class Draw : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(screen_configure({kW, kH, 96}));
    dc = screen_dc_open(0, 0, Region(0, 0, kW, kH));
    RECT all{0, 0, kW, kH};
    FillRect(dc, &all, GetStockObject(WHITE_BRUSH));
  }
  void TearDown() override { DeleteDC(dc); }
  // Copies the frame, so a snapshot stays fixed while later drawing changes the screen.
  std::vector<uint32_t> pixels() const { return {screen_pixels(), screen_pixels() + kW * kH}; }
  // The right and bottom bounds are left out, as in a RECT, and the defaults cover the whole
  // screen.
  int count(COLORREF c, int l = 0, int t = 0, int r = kW, int b = kH) const {
    int n = 0;
    for (int y = t; y < b; ++y)
      for (int x = l; x < r; ++x) n += screen_pixel(x, y) == c;
    return n;
  }
  HDC dc = 0;
};

constexpr COLORREF kBlack = RGB(0, 0, 0), kWhite = RGB(255, 255, 255);

}  // namespace

TEST_F(Draw, LinesLeaveOutTheirEndPixel) {
  MoveTo(dc, 10, 10);
  LineTo(dc, 20, 10);
  EXPECT_EQ(screen_pixel(10, 10), kBlack);
  EXPECT_EQ(screen_pixel(19, 10), kBlack);
  EXPECT_EQ(screen_pixel(20, 10), kWhite);
  EXPECT_EQ(GetCurrentPosition(dc).x, 20);
  MoveTo(dc, 50, 50);
  LineTo(dc, 50, 50);
  // The first line painted x 10 to 19, so a total of 10 over the whole screen means the second
  // line added nothing.
  EXPECT_EQ(count(kBlack), 10);  // a line to its own start draws nothing
  // Each segment leaves out its end pixel and the next one paints it as its start. The closing
  // corner (30, 30) was painted by the first segment.
  const POINT tri[] = {{30, 30}, {40, 30}, {40, 40}, {30, 30}};
  Polyline(dc, tri, 4);
  EXPECT_EQ(screen_pixel(30, 30), kBlack);  // every joint exactly once
  EXPECT_EQ(screen_pixel(40, 30), kBlack);
}

TEST_F(Draw, FiguresLeaveOutRightAndBottomEdges) {
  Rectangle(dc, 10, 10, 20, 20);
  // A 10 x 10 box less its 8 x 8 inside is 100 - 64 = 36 pixels.
  EXPECT_EQ(count(kBlack), 36);  // the ring of a 10 x 10 box
  EXPECT_EQ(screen_pixel(19, 19), kBlack);
  EXPECT_EQ(screen_pixel(20, 20), kWhite);
  // Without a pen the filled part loses its last column and row.
  SelectObject(dc, GetStockObject(NULL_PEN));
  SelectObject(dc, GetStockObject(BLACK_BRUSH));
  Rectangle(dc, 30, 10, 40, 20);
  // 9 x 9 = 81. The counted box reaches one pixel past the figure on the right and bottom, so an
  // overshoot would show.
  EXPECT_EQ(count(kBlack, 30, 10, 41, 21), 81);
  // FillRect uses no pen and fills the full 10 x 10, unlike Rectangle with a null pen above.
  RECT r{50, 10, 60, 20};
  FillRect(dc, &r, GetStockObject(BLACK_BRUSH));
  EXPECT_EQ(count(kBlack, 50, 10, 61, 21), 100);
  SelectObject(dc, GetStockObject(BLACK_PEN));
  SelectObject(dc, GetStockObject(WHITE_BRUSH));
  Ellipse(dc, 100, 100, 120, 110);
  // These two boxes begin at the ellipse's right and bottom bounds, where no pixel may appear. The
  // last check just shows that an outline was drawn at all.
  EXPECT_EQ(count(kBlack, 120, 90, 130, 120), 0);
  EXPECT_EQ(count(kBlack, 90, 110, 130, 120), 0);
  EXPECT_GT(count(kBlack, 100, 100, 120, 110), 20);
}

// Every figure drawn twice in XOR, NOT-XOR and NOT gives back the pixels.
TEST_F(Draw, DrawingTwiceInXorRestoresThePixels) {
  // A background with every kind of pixel.
  for (int i = 0; i < 40; ++i) {
    // The odd factors modulo 256 give 40 different colours, and 40 stripes of 8 pixels fill the
    // width of 320.
    HBRUSH b = CreateSolidBrush(RGB(i * 37 % 256, i * 91 % 256, i * 53 % 256));
    RECT r = make_rect(i * 8, 0, i * 8 + 8, kH);
    FillRect(dc, &r, b);
    DeleteObject(b);
  }
  HPEN wide = CreatePen(PS_SOLID, 5, RGB(200, 30, 90));
  HPEN thin = CreatePen(PS_SOLID, 1, RGB(10, 200, 40));
  HBRUSH hatch = CreateHatchBrush(HS_DIAGCROSS, RGB(0, 0, 255));
  HBRUSH solid = CreateSolidBrush(RGB(120, 7, 222));
  // The sides of this star cross one another, so the polygon's fill and outline meet themselves.
  const POINT star[] = {{160, 20}, {200, 120}, {110, 60}, {210, 60}, {120, 120}};
  // The figures read pen, brush and raster operation from the DC when they are called, so one list
  // serves each combination below. InvertRect and the PatBlt calls bring their own operation and
  // do not depend on SetROP2.
  const std::vector<std::function<void()>> figures = {
      [&] { Rectangle(dc, 20, 20, 120, 90); },
      [&] { RoundRect(dc, 30, 100, 150, 200, 30, 20); },
      [&] { Ellipse(dc, 150, 30, 300, 200); },
      [&] { Arc(dc, 10, 10, 200, 200, 200, 10, 10, 200); },
      [&] { Chord(dc, 40, 40, 250, 230, 250, 40, 40, 40); },
      [&] { Pie(dc, 60, 20, 300, 220, 300, 120, 60, 20); },
      [&] { Polygon(dc, star, 5); },
      [&] { Polyline(dc, star, 5); },
      [&] { MoveTo(dc, 3, 230), LineTo(dc, 310, 4); },
      [&] { RECT r{5, 5, 300, 200}; InvertRect(dc, &r); },
      [&] { PatBlt(dc, 10, 10, 200, 150, PATINVERT); },
      [&] { PatBlt(dc, 10, 10, 200, 150, DSTINVERT); },
  };
  // One snapshot is enough, because each pair of drawings has to lead back to it. That holds if
  // both drawings touch the same pixels and combine bit by bit; a blended edge pixel would not
  // come back.
  const std::vector<uint32_t> before = pixels();
  for (int rop : {R2_XORPEN, R2_NOTXORPEN, R2_NOT}) {
    for (HPEN pen : {thin, wide}) {
      for (HBRUSH brush : {hatch, solid}) {
        SetROP2(dc, rop);
        SelectObject(dc, pen);
        SelectObject(dc, brush);
        for (size_t i = 0; i < figures.size(); ++i) {
          figures[i]();
          figures[i]();
          // Stops at the first mismatch, since a damaged background would make the figures after
          // it fail too.
          ASSERT_TRUE(pixels() == before) << "figure " << i << " rop " << rop;
        }
      }
    }
  }
  // The test's pen and brush are still selected, and DeleteObject refuses a selected object.
  SelectObject(dc, GetStockObject(BLACK_PEN));
  SelectObject(dc, GetStockObject(WHITE_BRUSH));
  for (HGDIOBJ o : {HGDIOBJ(wide), HGDIOBJ(thin), HGDIOBJ(hatch), HGDIOBJ(solid)}) EXPECT_TRUE(DeleteObject(o));
}

TEST_F(Draw, RasterOperationsCombineBitwise) {
  struct Case {
    int rop;
    COLORREF dst, pen, want;
  };
  // In the blue channel 0x55 and 0x33 meet in the four possible bit pairs, so it tells the
  // operations apart by itself. For R2_XORPEN the channels give 0x0F ^ 0x33 = 0x3C, 0xF0 ^ 0x33 =
  // 0xC3 and 0x55 ^ 0x33 = 0x66.
  const Case cases[] = {
      {R2_COPYPEN, RGB(0x0F, 0xF0, 0x55), RGB(0x33, 0x33, 0x33), RGB(0x33, 0x33, 0x33)},
      {R2_XORPEN, RGB(0x0F, 0xF0, 0x55), RGB(0x33, 0x33, 0x33), RGB(0x3C, 0xC3, 0x66)},
      {R2_MERGEPEN, RGB(0x0F, 0xF0, 0x55), RGB(0x33, 0x33, 0x33), RGB(0x3F, 0xF3, 0x77)},
      {R2_MASKPEN, RGB(0x0F, 0xF0, 0x55), RGB(0x33, 0x33, 0x33), RGB(0x03, 0x30, 0x11)},
      {R2_NOTXORPEN, RGB(0x0F, 0xF0, 0x55), RGB(0x33, 0x33, 0x33), RGB(0xC3, 0x3C, 0x99)},
      {R2_NOTCOPYPEN, RGB(0x0F, 0xF0, 0x55), RGB(0x33, 0x33, 0x33), RGB(0xCC, 0xCC, 0xCC)},
      {R2_NOTMERGEPEN, RGB(0x0F, 0xF0, 0x55), RGB(0x33, 0x33, 0x33), RGB(0xC0, 0x0C, 0x88)},
      {R2_NOT, RGB(0x0F, 0xF0, 0x55), RGB(0x33, 0x33, 0x33), RGB(0xF0, 0x0F, 0xAA)},
      {R2_NOP, RGB(0x0F, 0xF0, 0x55), RGB(0x33, 0x33, 0x33), RGB(0x0F, 0xF0, 0x55)},
      {R2_BLACK, RGB(0x0F, 0xF0, 0x55), RGB(0x33, 0x33, 0x33), RGB(0, 0, 0)},
      {R2_WHITE, RGB(0x0F, 0xF0, 0x55), RGB(0x33, 0x33, 0x33), RGB(0xFF, 0xFF, 0xFF)},
  };
  for (const Case& c : cases) {
    // The previous case's operation is still set, so copying is put back before the background
    // pixel is laid down.
    SetROP2(dc, R2_COPYPEN);
    SetPixel(dc, 5, 5, c.dst);
    HPEN pen = CreatePen(PS_SOLID, 1, c.pen);
    HGDIOBJ old = SelectObject(dc, pen);
    SetROP2(dc, c.rop);
    MoveTo(dc, 5, 5);
    // The end pixel is left out, so a line from 5 to 6 paints the single pixel (5, 5).
    LineTo(dc, 6, 5);
    EXPECT_EQ(screen_pixel(5, 5), c.want) << "rop " << c.rop;
    SelectObject(dc, old);
    DeleteObject(pen);
  }
}

TEST_F(Draw, BlitsConvertBetweenMonochromeAndColour) {
  HDC mem = CreateCompatibleDC(dc);
  // Rows of a monochrome bitmap are padded to 16 bits, so the second byte of each row is filler. A
  // set bit is white.
  const uint8_t bits[] = {0xF0, 0x00, 0x0F, 0x00};  // rows of 8: white 4, black 4 / black 4, white 4
  HBITMAP mono = CreateBitmap(8, 2, 1, 1, bits);
  HGDIOBJ old = SelectObject(mem, mono);
  SetTextColor(dc, RGB(255, 0, 0));
  SetBkColor(dc, RGB(0, 0, 255));
  BitBlt(dc, 10, 10, 8, 2, mem, 0, 0, SRCCOPY);
  EXPECT_EQ(screen_pixel(10, 10), RGB(0, 0, 255));  // white takes the background colour
  EXPECT_EQ(screen_pixel(14, 10), RGB(255, 0, 0));  // black the text colour
  // Stretching doubles each pixel; a negative width mirrors.
  StretchBlt(dc, 20, 20, 16, 4, mem, 0, 0, 8, 2, SRCCOPY);
  // Source column 3, the last white one, covers x 26 and 27, and column 4 starts at 28.
  EXPECT_EQ(screen_pixel(27, 21), RGB(0, 0, 255));
  EXPECT_EQ(screen_pixel(28, 21), RGB(255, 0, 0));
  // A width of -8 from 47 covers x 39 to 46, with source column 0 at 46 and column 7 at 39.
  StretchBlt(dc, 47, 40, -8, 2, mem, 0, 0, 8, 2, SRCCOPY);
  EXPECT_EQ(screen_pixel(39, 40), RGB(255, 0, 0));
  EXPECT_EQ(screen_pixel(46, 40), RGB(0, 0, 255));
  // Colour to monochrome: the source's background colour becomes white.
  SetBkColor(dc, RGB(0, 0, 255));
  // The first blit left these pixels blue and red. Blue matches the background colour and becomes
  // white, and red becomes black.
  BitBlt(mem, 0, 0, 8, 1, dc, 10, 10, SRCCOPY);
  // With a white background and black text colour, the copy back shows the monochrome bits as they
  // are.
  SetBkColor(dc, RGB(255, 255, 255));
  SetTextColor(dc, RGB(0, 0, 0));
  BitBlt(dc, 100, 100, 8, 1, mem, 0, 0, SRCCOPY);
  EXPECT_EQ(screen_pixel(100, 100), kWhite);
  EXPECT_EQ(screen_pixel(104, 100), kBlack);
  SelectObject(mem, old);
  DeleteObject(mono);
  DeleteDC(mem);
}

TEST_F(Draw, SystemAndResourceBitmaps) {
  HBITMAP arrow = LoadBitmap(0, MAKEINTRESOURCE(OBM_MNARROW));
  ASSERT_NE(arrow, 0);
  // The string form "#32739" names the same numeric id as OBM_MNARROW and must find the same
  // bitmap.
  EXPECT_EQ(LoadBitmap(0, "#32739"), arrow) << "one system bitmap for the run";
  DeleteObject(arrow);
  BITMAP bm;
  ASSERT_TRUE(GetObject(arrow, sizeof bm, &bm)) << "the system bitmap outlives DeleteObject";
  EXPECT_EQ(bm.bmBitsPixel, 1);
  // The arrow points right: its left column is black down the middle, its right one white.
  HDC mem = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(mem, arrow);
  BitBlt(dc, 10, 10, bm.bmWidth, bm.bmHeight, mem, 0, 0, SRCCOPY);
  SelectObject(mem, old);
  DeleteDC(mem);
  EXPECT_EQ(screen_pixel(10, 10 + bm.bmHeight / 2), kBlack);
  EXPECT_EQ(screen_pixel(10 + bm.bmWidth - 1, 10 + bm.bmHeight / 2), kWhite);
  EXPECT_EQ(screen_pixel(10 + bm.bmWidth / 2, 10), kWhite);

  BitmapImage img;
  img.width = 2;
  img.height = 1;
  // One colour index per pixel. The cursor test below shows 9 coming out as red and 15 as white.
  img.colour = {9, 15};
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(bitmap_template_write(img, bytes));
  // The entry points into the byte vector and the directory points at the entry, so these locals
  // have to live for as long as the directory is installed.
  const ResEntry entries[] = {{RT_BITMAP, 7, static_cast<uint32_t>(bytes.size()), bytes.data()}};
  const ResDirectory dir{entries, 1};
  const ResDirectory* saved = resource_install(&dir);
  // An instance of 0 asked for system bitmaps above; a non-zero one searches the installed
  // directory.
  HBITMAP b = LoadBitmap(3, MAKEINTRESOURCE(7));
  ASSERT_NE(b, 0);
  ASSERT_TRUE(GetObject(b, sizeof bm, &bm));
  EXPECT_EQ(bm.bmWidth, 2);
  EXPECT_EQ(bm.bmBitsPixel, 24);
  EXPECT_EQ(LoadBitmap(3, MAKEINTRESOURCE(8)), 0);
  DeleteObject(b);
  // The earlier directory goes back before the locals go out of scope, or later lookups would
  // follow dangling pointers.
  resource_install(saved);
}

TEST_F(Draw, IconsCombineMaskAndImage) {
  HICON stop = LoadIcon(0, IDI_HAND);
  ASSERT_NE(stop, 0);
  EXPECT_EQ(LoadIcon(0, IDI_HAND), stop);
  EXPECT_EQ(LoadIcon(0, MAKEINTRESOURCE(1)), 0);
  int w, h;
  // A null pointer leaves out a value the caller does not want, here the hot spot.
  ASSERT_TRUE(GetIconSize(stop, &w, &h, nullptr, nullptr));
  EXPECT_EQ(w, 32);
  DrawIcon(dc, 50, 50, stop);
  EXPECT_EQ(screen_pixel(50, 50), kWhite);             // corner: transparent
  EXPECT_EQ(screen_pixel(53, 66), RGB(255, 0, 0));     // the disc
  HCURSOR arrow = LoadCursor(0, IDC_ARROW);
  ASSERT_NE(arrow, 0);
  EXPECT_EQ(LoadCursor(0, IDC_ARROW), arrow);
  RECT r{100, 100, 140, 140};
  // Against gray the parts of the cursor can be told apart: black outline, white inside, and gray
  // where the screen shows through.
  FillRect(dc, &r, GetStockObject(GRAY_BRUSH));
  DrawIcon(dc, 100, 100, arrow);
  EXPECT_EQ(screen_pixel(100, 100), kBlack);
  EXPECT_EQ(screen_pixel(101, 102), kWhite);
  EXPECT_EQ(screen_pixel(120, 100), RGB(128, 128, 128));
  EXPECT_EQ(LoadIcon(7, MAKEINTRESOURCE(1)), 0);  // no resources are installed here
}

TEST_F(Draw, IconsAndCursorsFromResources) {
  // A 2 x 2 cursor: red top-left, transparent top-right, inverting bottom-left, white bottom-right.
  IconImage img;
  img.width = img.height = 2;
  img.hot_x = 1;
  // Both vectors run row by row. Mask 0 replaces the screen pixel with the colour; mask 1 keeps
  // the pixel and XORs the colour into it, so index 0 is transparent and 15 inverts.
  img.mask = {0, 1, 1, 0};
  img.colour = {9, 0, 15, 15};
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(icon_template_write(img, bytes));
  const ResEntry entries[] = {{RT_CURSOR, 5, static_cast<uint32_t>(bytes.size()), bytes.data()}};
  const ResDirectory dir{entries, 1};
  const ResDirectory* saved = resource_install(&dir);
  HCURSOR c = LoadCursor(3, MAKEINTRESOURCE(5));
  ASSERT_NE(c, 0);
  EXPECT_EQ(LoadCursor(3, MAKEINTRESOURCE(5)), c);
  // The lookup goes by type as well as id, so a cursor with this number does not answer for an
  // icon.
  EXPECT_EQ(LoadIcon(3, MAKEINTRESOURCE(5)), 0);  // no ICON 5
  EXPECT_EQ(LoadCursor(3, MAKEINTRESOURCE(6)), 0);
  int hot_x = 0;
  GetIconSize(c, nullptr, nullptr, &hot_x, nullptr);
  EXPECT_EQ(hot_x, 1);
  RECT r{10, 10, 12, 12};
  FillRect(dc, &r, GetStockObject(GRAY_BRUSH));
  // The image's top-left corner goes to the given point. The hot spot does not shift it, or red
  // would not be at (10, 10).
  DrawIcon(dc, 10, 10, c);
  EXPECT_EQ(screen_pixel(10, 10), RGB(255, 0, 0));
  EXPECT_EQ(screen_pixel(11, 10), RGB(128, 128, 128));
  // Inverting the gray background gives 255 - 128 = 127.
  EXPECT_EQ(screen_pixel(10, 11), RGB(127, 127, 127));
  EXPECT_EQ(screen_pixel(11, 11), RGB(255, 255, 255));
  resource_install(saved);
}

// The primitive set, compared with reviewed pictures.
namespace {

// Draws in logical coordinates within 320 x 240 and leaves the mapping to the caller, so one
// sequence serves both golden pictures. A change to a figure, a colour or the order here means
// that both have to be written again. On return the stock black pen, white brush and system font
// are selected, but the text and background colours stay changed.
void draw_primitives(HDC dc) {
  HPEN red = CreatePen(PS_SOLID, 1, RGB(200, 0, 0));
  HPEN wide = CreatePen(PS_SOLID, 4, RGB(0, 120, 0));
  HBRUSH yellow = CreateSolidBrush(RGB(255, 230, 0));
  HBRUSH hatch = CreateHatchBrush(HS_CROSS, RGB(0, 0, 200));
  // Again two bytes per row with the second as filler. 0xAA and 0x55 in turn make a checkerboard.
  const uint8_t gray[] = {0xAA, 0, 0x55, 0, 0xAA, 0, 0x55, 0, 0xAA, 0, 0x55, 0, 0xAA, 0, 0x55, 0};
  HBITMAP pat = CreateBitmap(8, 8, 1, 1, gray);
  HBRUSH pattern = CreatePatternBrush(pat);
  SelectObject(dc, red);
  SelectObject(dc, yellow);
  Rectangle(dc, 10, 10, 70, 50);
  RoundRect(dc, 80, 10, 150, 50, 20, 14);
  Ellipse(dc, 160, 10, 230, 50);
  SelectObject(dc, hatch);
  Chord(dc, 240, 10, 310, 60, 310, 35, 240, 35);
  Pie(dc, 10, 60, 80, 120, 80, 90, 45, 60);
  SelectObject(dc, wide);
  Arc(dc, 90, 60, 160, 120, 160, 60, 90, 120);
  const POINT zig[] = {{170, 110}, {190, 65}, {210, 110}, {230, 65}, {250, 110}};
  Polyline(dc, zig, 5);
  SelectObject(dc, GetStockObject(BLACK_PEN));
  SelectObject(dc, pattern);
  const POINT tri[] = {{260, 70}, {310, 120}, {260, 120}};
  Polygon(dc, tri, 3);
  // The starts are 12 apart and the ends 20 apart, so the fan opens from vertical at i = 0 through
  // 45 degrees at i = 5, from x 70 to 110 over 40 rows, to flatter lines.
  for (int i = 0; i < 8; ++i) {
    MoveTo(dc, 10 + i * 12, 130);
    LineTo(dc, 10 + i * 20, 170);
  }
  // A monochrome pattern takes the DC's text and background colours, so this also tints the band
  // filled next.
  SetBkColor(dc, RGB(220, 220, 255));
  RECT band{110, 130, 310, 150};
  FillRect(dc, &band, pattern);
  HFONT font = CreateFont(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Arial");
  SelectObject(dc, font);
  SetTextColor(dc, RGB(0, 0, 0));
  TextOut(dc, 110, 155, "Entity E-1: Attributes", 22);
  RECT inv{10, 180, 100, 230};
  InvertRect(dc, &inv);
  // The font and the pattern brush are still selected and have to be replaced before the loop can
  // delete them.
  SelectObject(dc, GetStockObject(SYSTEM_FONT));
  SelectObject(dc, GetStockObject(WHITE_BRUSH));
  for (HGDIOBJ o : {HGDIOBJ(red), HGDIOBJ(wide), HGDIOBJ(yellow), HGDIOBJ(hatch), HGDIOBJ(pattern), HGDIOBJ(pat), HGDIOBJ(font)})
    DeleteObject(o);
}

std::string golden_path(const char* name) { return std::string(QUILL_TEST_DATA) + "/golden/" + name; }

// Compares the screen with a golden PNG; writes the golden instead when
// QUILL_UPDATE_GOLDEN is set, for review.
void expect_golden(const char* name) {
  std::string path = golden_path(name);
  // In this mode nothing is compared, so the test passes once the file is written.
  if (std::getenv("QUILL_UPDATE_GOLDEN")) {
    ASSERT_TRUE(screen_write_png(path));
    return;
  }
  cairo_surface_t* g = cairo_image_surface_create_from_png(path.c_str());
  ASSERT_EQ(cairo_surface_status(g), CAIRO_STATUS_SUCCESS) << path;
  ASSERT_EQ(cairo_image_surface_get_width(g), kW);
  ASSERT_EQ(cairo_image_surface_get_height(g), kH);
  int mismatched = 0;
  const unsigned char* data = cairo_image_surface_get_data(g);
  int stride = cairo_image_surface_get_stride(g);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      uint32_t want;
      // Rows lie stride bytes apart, which may be more than width * 4. Copying the four bytes
      // avoids reading through a pointer of another type.
      std::memcpy(&want, data + y * stride + x * 4, 4);
      // The top byte is masked off on both sides because it holds no colour.
      mismatched += (want & 0xFFFFFF) != (screen_pixels()[y * kW + x] & 0xFFFFFF);
    }
  cairo_surface_destroy(g);
  EXPECT_EQ(mismatched, 0) << name;
}

}  // namespace

TEST_F(Draw, PrimitivesInDevicePixels) {
  draw_primitives(dc);
  expect_golden("primitives_text.png");
}

TEST_F(Draw, PrimitivesInAScaledMapping) {
  // Half size, centred: fonts and pens scale with the figures.
  SetMapMode(dc, MM_ANISOTROPIC);
  // Two logical units make one pixel, so the 320 x 240 picture takes 160 x 120 pixels and leaves
  // margins of 80 and 60 on either side.
  SetWindowExt(dc, 320, 240);
  SetViewportExt(dc, 160, 120);
  SetViewportOrg(dc, 80, 60);
  draw_primitives(dc);
  expect_golden("primitives_half.png");
}

// A wide pen's line covers the pixels whose centres lie inside its stroke
// with round ends and joins, wherever it is clipped: each case is drawn
// whole and clipped to a box, and both are compared with the stroke traced
// once over the whole screen.
namespace {

// Points may lie far outside the screen. The clip leaves out its right and bottom edges, and the
// reference treats an operation other than R2_XORPEN as plain copying.
struct WideCase {
  const char* name;
  int width;
  std::vector<POINT> pts;
  RECT clip;
  int rop2;
};

// The screen after the stroke of `pts` in `pen` over white, traced in one piece.
std::vector<uint32_t> stroke_reference(const WideCase& c, COLORREF pen) {
  // The mask has one byte per pixel, with the row length that cairo requires, so it is indexed by
  // stride and not by kW.
  int stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, kW);
  std::vector<uint8_t> cover(static_cast<size_t>(stride) * kH, 0);
  cairo_surface_t* s = cairo_image_surface_create_for_data(cover.data(), CAIRO_FORMAT_A8, kW, kH, stride);
  cairo_t* cr = cairo_create(s);
  // Without antialiasing a pixel is either in or out, which lets the masks be compared exactly.
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  // Adding 0.5 moves each point to the centre of its pixel, so (200, 200) is traced at (200.5,
  // 200.5).
  for (size_t i = 0; i < c.pts.size(); ++i) {
    if (i == 0)
      cairo_move_to(cr, c.pts[i].x + 0.5, c.pts[i].y + 0.5);
    else
      cairo_line_to(cr, c.pts[i].x + 0.5, c.pts[i].y + 0.5);
  }
  cairo_set_line_width(cr, c.width);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_stroke(cr);
  cairo_destroy(cr);
  // Cairo must finish its drawing before the bytes are read straight from the vector, which has to
  // outlive the surface.
  cairo_surface_flush(s);
  cairo_surface_destroy(s);
  // A COLORREF keeps red in its lowest byte and the screen words keep it in bits 16 to 23, so
  // RGB(200, 30, 90) becomes 0xC81E5A.
  uint32_t white = 0xFFFFFF, ink = (uint32_t{GetRValue(pen)} << 16) | (uint32_t{GetGValue(pen)} << 8) | GetBValue(pen);
  // XOR over white gives 0x37E1A5 for that ink. The stroke is a single mask, so places where it
  // crosses itself are inverted once and do not cancel out.
  uint32_t painted = c.rop2 == R2_XORPEN ? white ^ ink : ink;
  std::vector<uint32_t> out(static_cast<size_t>(kW) * kH, white);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      if (cover[static_cast<size_t>(y) * stride + x]) out[static_cast<size_t>(y) * kW + x] = painted;
  return out;
}

}  // namespace

TEST_F(Draw, WidePenLinesCoverTheSamePixelsClippedOrWhole) {
  const WideCase cases[] = {
      {"across the screen", 3, {{-40, -30}, {360, 270}}, {100, 60, 180, 130}, R2_COPYPEN},
      {"shallow", 7, {{5, 20}, {315, 70}}, {0, 0, 130, 240}, R2_COPYPEN},
      {"steep", 2, {{150, -20}, {175, 260}}, {140, 100, 200, 101}, R2_COPYPEN},
      {"horizontal on a tile edge", 5, {{0, 64}, {320, 64}}, {60, 0, 70, 240}, R2_COPYPEN},
      {"vertical on a tile edge", 4, {{127, 0}, {127, 240}}, {0, 126, 320, 200}, R2_COPYPEN},
      {"a dot", 9, {{200, 200}, {200, 200}}, {198, 198, 320, 240}, R2_COPYPEN},
      {"a zigzag over itself", 15, {{10, 200}, {300, 10}, {20, 20}, {310, 230}}, {64, 64, 256, 192}, R2_XORPEN},
      {"mostly outside", 11, {{-300, -100}, {-5, 120}, {-200, 400}}, {0, 0, 20, 240}, R2_XORPEN},
      {"far outside", 6, {{-9000, 50}, {9000, 51}}, {250, 40, 320, 60}, R2_XORPEN},
  };
  const COLORREF ink = RGB(200, 30, 90);
  for (const WideCase& c : cases) {
    std::vector<uint32_t> want = stroke_reference(c, ink);
    for (bool clipped : {false, true}) {
      RECT all{0, 0, kW, kH};
      FillRect(dc, &all, GetStockObject(WHITE_BRUSH));
      // Saves the clip and the raster operation. Without the restore, the next round's white fill
      // would stay inside this round's clip.
      int saved = SaveDC(dc);
      if (clipped) IntersectClipRect(dc, c.clip.left, c.clip.top, c.clip.right, c.clip.bottom);
      HPEN pen = CreatePen(PS_SOLID, c.width, ink);
      HGDIOBJ old = SelectObject(dc, pen);
      SetROP2(dc, c.rop2);
      // Two-point cases go through LineTo and longer ones through Polyline, so both calls are held
      // to the same reference.
      if (c.pts.size() == 2) {
        MoveTo(dc, c.pts[0].x, c.pts[0].y);
        LineTo(dc, c.pts[1].x, c.pts[1].y);
      } else {
        Polyline(dc, c.pts.data(), static_cast<int>(c.pts.size()));
      }
      SelectObject(dc, old);
      DeleteObject(pen);
      RestoreDC(dc, saved);
      int wrong = 0, inked = 0;
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
          bool inside = !clipped || (x >= c.clip.left && x < c.clip.right && y >= c.clip.top && y < c.clip.bottom);
          // Inside the clip the pixels must match the stroke traced whole, and outside it the
          // white must remain. This catches a stroke that shifts when it is clipped.
          uint32_t expect = inside ? want[static_cast<size_t>(y) * kW + x] : 0xFFFFFF;
          uint32_t got = screen_pixels()[static_cast<size_t>(y) * kW + x] & 0xFFFFFF;
          wrong += got != expect;
          inked += got != 0xFFFFFF;
        }
      EXPECT_EQ(wrong, 0) << c.name << (clipped ? ", clipped" : ", whole");
      // Without this, a case that drew nothing where nothing was expected would pass and prove
      // nothing.
      EXPECT_GT(inked, 0) << c.name << (clipped ? ", clipped" : ", whole");
    }
  }
}
