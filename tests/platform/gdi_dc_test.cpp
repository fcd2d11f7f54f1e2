// Device contexts: the screen, window DCs through the internal entry, state,
// SaveDC and RestoreDC, mapping modes, objects and their handles.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/bitmap.h"
#include "platform/gdi.h"
#include "platform/gdi_internal.h"
#include "platform/region.h"
#include "platform/screen.h"
#include "platform/stock.h"

using namespace pl;

namespace {

// Checks device contexts by drawing or setting state through them and then reading back return
// codes and the shared screen through screen_pixel. The fixture configures the screen again before
// each test, which gives a black 1024 x 768 surface at 96 dpi whatever size an earlier test left
// behind. Tests open their own DCs and delete them at the end, and a pen, brush or bitmap has to
// leave its DC before it can be deleted.
class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(screen_configure(ScreenConfig{})); }
};

// Scans the whole screen, not just the area a test draws in, so a pixel painted in the wrong place
// also changes the count.
int count_pixels(COLORREF c) {
  int n = 0;
  const ScreenConfig& cfg = screen_config();
  for (int y = 0; y < cfg.height; ++y)
    for (int x = 0; x < cfg.width; ++x) n += screen_pixel(x, y) == c;
  return n;
}

}  // namespace

TEST_F(ScreenTest, DefaultsAndLimits) {
  EXPECT_EQ(screen_config().width, 1024);
  EXPECT_EQ(screen_config().height, 768);
  EXPECT_EQ(screen_config().dpi, 96);
  EXPECT_EQ(screen_pixel(0, 0), RGB(0, 0, 0));
  EXPECT_EQ(screen_pixel(1024, 0), CLR_INVALID);
  // Each refused call changes one field of the defaults: a width of 0, 10 dpi, and a side one past
  // SCREEN_MAX_SIDE.
  EXPECT_FALSE(screen_configure({0, 768, 96}));
  EXPECT_FALSE(screen_configure({1024, 768, 10}));
  EXPECT_FALSE(screen_configure({SCREEN_MAX_SIDE + 1, 768, 96}));
  EXPECT_TRUE(screen_configure({640, 480, 120}));
  EXPECT_EQ(screen_config().width, 640);
  HDC dc = screen_dc_open(0, 0, Region(0, 0, 640, 480));
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 120);
  EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 640);
  EXPECT_EQ(GetDeviceCaps(dc, TECHNOLOGY), DT_RASDISPLAY);
  DeleteDC(dc);
}

TEST_F(ScreenTest, WritesPng) {
  auto path = std::filesystem::temp_directory_path() / "quill_screen_test.png";
  EXPECT_TRUE(screen_write_png(path.string()));
  EXPECT_GT(std::filesystem::file_size(path), 0u);
  std::filesystem::remove(path);
  EXPECT_FALSE(screen_write_png("/nonexistent-dir/x.png"));
}

TEST_F(ScreenTest, WindowDcDrawsOnlyInsideItsVisibleRegion) {
  // A window at (100, 50), 200 x 100, with its top-right corner covered.
  Region visible(100, 50, 300, 150);
  // Cuts a 50 x 30 notch, x 250 to 299 and y 50 to 79, which leaves 20000 - 1500 = 18500 pixels to
  // paint.
  visible.subtract(Region(250, 50, 300, 80));
  HDC dc = screen_dc_open(100, 50, visible);
  ASSERT_NE(dc, 0);
  // Drops the damage gathered so far, so that the rectangle taken below comes from the fill alone.
  screen_take_damage();
  // Whatever the DC's own clip or mapping, nothing lands outside.
  SetMapMode(dc, MM_ANISOTROPIC);
  SetWindowExt(dc, 1, 1);
  SetViewportExt(dc, 2, 2);
  // One logical unit is two device pixels here, so this rectangle reaches 2000 pixels each way
  // from the window's origin.
  RECT all{-1000, -1000, 1000, 1000};
  FillRect(dc, &all, GetStockObject(WHITE_BRUSH));
  EXPECT_EQ(count_pixels(RGB(255, 255, 255)), 200 * 100 - 50 * 30);
  EXPECT_EQ(screen_pixel(100, 50), RGB(255, 255, 255));
  // (260, 60) lies in the notch and (99, 50) one column left of the window, so both keep the black
  // of the fresh screen.
  EXPECT_EQ(screen_pixel(260, 60), RGB(0, 0, 0));
  EXPECT_EQ(screen_pixel(99, 50), RGB(0, 0, 0));
  // Damage comes in screen coordinates and is bounded by what was painted, not by the rectangle
  // asked for. Taking it also resets it, so a second call gets an empty one.
  RECT damage = screen_take_damage();
  EXPECT_EQ(damage.left, 100);
  EXPECT_EQ(damage.bottom, 150);
  EXPECT_TRUE(IsRectEmpty(&(damage = screen_take_damage())));
  // The window moves: device (0, 0) follows.
  EXPECT_TRUE(screen_dc_set_area(dc, 400, 400, Region(400, 400, 410, 410)));
  SetMapMode(dc, MM_TEXT);
  // The mapping had to go back to MM_TEXT first: at two pixels a unit, (5, 5) would land on (410,
  // 410), just past the new area.
  EXPECT_EQ(SetPixel(dc, 5, 5, RGB(255, 0, 0)), RGB(255, 0, 0));
  EXPECT_EQ(screen_pixel(405, 405), RGB(255, 0, 0));
  EXPECT_EQ(SetPixel(dc, 20, 5, RGB(255, 0, 0)), CLR_INVALID);
  DeleteDC(dc);
}

TEST_F(ScreenTest, FillAndCopyWithoutDc) {
  screen_fill(Region(0, 0, 10, 10), RGB(0, 0, 255));
  EXPECT_EQ(screen_pixel(9, 9), RGB(0, 0, 255));
  // Source and destination overlap. The destination spans x 5 to 14 but the clip ends before 12,
  // so columns 5 to 11 are written.
  screen_copy(RECT{0, 0, 10, 10}, 5, 0, Region(0, 0, 12, 100));
  EXPECT_EQ(screen_pixel(11, 5), RGB(0, 0, 255));
  EXPECT_EQ(screen_pixel(12, 5), RGB(0, 0, 0));  // outside the clip
}

TEST_F(ScreenTest, SaveAndRestoreState) {
  HDC dc = screen_dc_open(0, 0, Region(0, 0, 1024, 768));
  HPEN red = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
  SetTextColor(dc, RGB(1, 2, 3));
  // SaveDC returns the depth of the saved stack, counted from 1, and that number later names the
  // state to go back to.
  int level = SaveDC(dc);
  EXPECT_EQ(level, 1);
  SelectObject(dc, red);
  SetTextColor(dc, RGB(9, 9, 9));
  SetBkMode(dc, TRANSPARENT);
  SetROP2(dc, R2_XORPEN);
  SetMapMode(dc, MM_LOMETRIC);
  // In MM_LOMETRIC y grows upwards, so a bottom of -10 lies below the origin on the screen.
  IntersectClipRect(dc, 0, 0, 10, -10);
  EXPECT_EQ(SaveDC(dc), 2);
  // No third state was saved. The failed call must leave the stack as it is, since the next line
  // still needs level 1.
  EXPECT_FALSE(RestoreDC(dc, 3));
  // Going back to level 1 discards level 2 and uses up level 1 itself, which is why RestoreDC(dc,
  // -1) fails further down.
  EXPECT_TRUE(RestoreDC(dc, level));
  EXPECT_EQ(GetTextColor(dc), RGB(1, 2, 3));
  EXPECT_EQ(GetBkMode(dc), OPAQUE);
  EXPECT_EQ(GetROP2(dc), R2_COPYPEN);
  EXPECT_EQ(GetMapMode(dc), MM_TEXT);
  EXPECT_EQ(GetCurrentObject(dc, OBJ_PEN), GetStockObject(BLACK_PEN));
  RECT box;
  EXPECT_EQ(GetClipBox(dc, &box), SIMPLEREGION);
  EXPECT_EQ(box.right, 1024);
  EXPECT_FALSE(RestoreDC(dc, -1));
  EXPECT_TRUE(DeleteObject(red));
  DeleteDC(dc);
}

// A clip box clips as the rectangle's region selected does, also after the
// clip was another region, and a box selected twice changes nothing.
TEST_F(ScreenTest, AClipBoxClipsAsItsRegionSelected) {
  struct Case {
    const char* what;
    RECT box;
  } cases[] = {
      {"a box", {10, 20, 110, 70}},
      {"the same box again", {10, 20, 110, 70}},
      {"a box inside it", {30, 30, 40, 60}},
      {"an empty box", {50, 50, 50, 80}},
      {"a box inverted", {90, 90, 40, 40}},
      {"a box past the device", {-20, -20, 2000, 2000}},
      {"the bounds of the elliptic clip", {0, 0, 200, 150}},
  };
  // Two memory DCs of the same size take the same clip by two routes, so the region route supplies
  // the expected answer for the box route.
  HDC by_region = CreateCompatibleDC(0), by_box = CreateCompatibleDC(0);
  HBITMAP a = CreateCompatibleBitmap(0, 200, 150), b = CreateCompatibleBitmap(0, 200, 150);
  SelectObject(by_region, a);
  SelectObject(by_box, b);
  HRGN ring = CreateEllipticRgn(0, 0, 200, 150);
  for (const Case& c : cases) {
    // Each box after an elliptic clip and after the previous box.
    for (bool after_ring : {true, false}) {
      // On the second pass the DCs still hold the clip that the first pass left, which is this
      // same box.
      if (after_ring) {
        SelectClipRgn(by_region, ring);
        SelectClipRgn(by_box, ring);
      }
      HRGN r = CreateRectRgn(c.box.left, c.box.top, c.box.right, c.box.bottom);
      int complexity = SelectClipRgn(by_region, r);
      // The region goes before the clip is queried, so the DC must not depend on the handle.
      DeleteObject(r);
      EXPECT_TRUE(SelectClipBox(by_box, c.box.left, c.box.top, c.box.right, c.box.bottom)) << c.what;
      RECT x{}, y{};
      EXPECT_EQ(GetClipBox(by_box, &y), complexity) << c.what;
      GetClipBox(by_region, &x);
      EXPECT_TRUE(EqualRect(&x, &y)) << c.what;
      // A step of 7 samples 22 rows by 29 columns, enough to compare the clip's shape and not just
      // its bounds.
      for (int py = 0; py < 150; py += 7)
        for (int px = 0; px < 200; px += 7) ASSERT_EQ(PtVisible(by_box, px, py), PtVisible(by_region, px, py)) << c.what;
    }
  }
  DeleteObject(ring);
  DeleteDC(by_region);
  DeleteDC(by_box);
  DeleteObject(a);
  DeleteObject(b);
  EXPECT_FALSE(SelectClipBox(0, 0, 0, 10, 10)) << "no DC";
}

TEST_F(ScreenTest, ObjectsAndHandles) {
  HDC dc = CreateCompatibleDC(0);
  HBRUSH b = CreateSolidBrush(RGB(10, 20, 30));
  EXPECT_EQ(GetObjectType(b), OBJ_BRUSH);
  // SelectObject returns the object it displaces. Selecting that one again is what frees the brush
  // for deletion.
  HGDIOBJ old = SelectObject(dc, b);
  EXPECT_EQ(old, GetStockObject(WHITE_BRUSH));
  EXPECT_FALSE(DeleteObject(b));  // still selected
  SelectObject(dc, old);
  EXPECT_TRUE(DeleteObject(b));
  EXPECT_FALSE(DeleteObject(b));  // stale
  // The variable still holds the old value, and a deleted handle has to be refused, not taken for
  // a live object.
  EXPECT_EQ(SelectObject(dc, b), 0);
  EXPECT_EQ(GetObjectType(b), 0);
  // Deleting a stock object reports success but leaves it usable, as the next line confirms.
  EXPECT_TRUE(DeleteObject(GetStockObject(BLACK_PEN)));
  EXPECT_EQ(GetObjectType(GetStockObject(BLACK_PEN)), OBJ_PEN);
  EXPECT_EQ(GetStockObject(99), 0);
  EXPECT_EQ(CreatePen(7, 1, 0), 0);
  EXPECT_EQ(CreateHatchBrush(6, 0), 0);
  // A bitmap goes into one memory DC at a time.
  HBITMAP bm = CreateBitmap(4, 4, 1, 24, nullptr);
  HDC dc2 = CreateCompatibleDC(0);
  EXPECT_NE(SelectObject(dc, bm), 0);
  // The refused DC keeps the monochrome bitmap it was created with, hence 1 bit per pixel below
  // against 24 for the other.
  EXPECT_EQ(SelectObject(dc2, bm), 0);
  EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 24);
  EXPECT_EQ(GetDeviceCaps(dc2, BITSPIXEL), 1);
  // Deleting a DC releases the bitmap selected into it, so the second DC can take it now.
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_NE(SelectObject(dc2, bm), 0);
  EXPECT_TRUE(DeleteDC(dc2));
  EXPECT_FALSE(DeleteDC(dc2));
  EXPECT_TRUE(DeleteObject(bm));
  EXPECT_EQ(SetTextColor(dc2, 0), CLR_INVALID);
}

// Logical to device for every mapping mode, at 96 dpi.
TEST_F(ScreenTest, MappingModes) {
  struct Case {
    int mode;
    POINT in;
    POINT want;
  };
  // The wanted values include the viewport origin (5, 7). MM_TWIPS, for example, has 1440 units to
  // the inch and y upwards, so (1440, -720) becomes 96 right and 48 down. MM_ISOTROPIC uses the
  // smaller of the scales 100/200 and 100/100 for both axes, while MM_ANISOTROPIC keeps them
  // apart.
  const Case cases[] = {
      {MM_TEXT, {10, 20}, {10 + 5, 20 + 7}},
      {MM_LOMETRIC, {254, -254}, {96 + 5, 96 + 7}},  // one inch right and down
      {MM_HIMETRIC, {2540, 2540}, {96 + 5, -96 + 7}},
      {MM_LOENGLISH, {100, -50}, {96 + 5, 48 + 7}},
      {MM_HIENGLISH, {1000, 0}, {96 + 5, 7}},
      {MM_TWIPS, {1440, -720}, {96 + 5, 48 + 7}},
      {MM_ISOTROPIC, {100, 100}, {5 + 50, 7 + 50}},     // 200 x 100 window in a 100 x 100 viewport
      {MM_ANISOTROPIC, {100, 100}, {5 + 50, 7 + 100}},  // the same, stretched
  };
  HDC dc = screen_dc_open(0, 0, Region(0, 0, 1024, 768));
  for (const Case& c : cases) {
    // The mode comes before the extents, which count in the last two modes alone: the MM_TEXT case
    // would come out scaled if they took effect there.
    SetMapMode(dc, c.mode);
    SetWindowOrg(dc, 0, 0);
    SetViewportOrg(dc, 5, 7);
    SetWindowExt(dc, 200, 100);
    SetViewportExt(dc, 100, 100);
    POINT p = c.in;
    LPtoDP(dc, &p, 1);
    EXPECT_EQ(p.x, c.want.x) << "mode " << c.mode;
    EXPECT_EQ(p.y, c.want.y) << "mode " << c.mode;
    DPtoLP(dc, &p, 1);
    EXPECT_EQ(p.x, c.in.x) << "mode " << c.mode;
    EXPECT_EQ(p.y, c.in.y) << "mode " << c.mode;
  }
  EXPECT_EQ(SetMapMode(dc, 9), 0);
  DeleteDC(dc);
}

// Far origins and large extents map to the nearest coordinate that a POINT
// holds, both ways, and drawing through them stays in bounds.
TEST_F(ScreenTest, MappingSaturatesAtTheExtremes) {
  HDC dc = screen_dc_open(0, 0, Region(0, 0, 1024, 768));
  SetMapMode(dc, MM_ANISOTROPIC);
  SetWindowExt(dc, 1, 1);
  // The scale is 2^20, so 30000 becomes about 31 billion, which overflows 32 bits as well as the
  // 16-bit limits expected below.
  SetViewportExt(dc, 1 << 20, 1 << 20);
  SetViewportOrg(dc, 200, -200);
  POINT p[2] = {{30000, 30000}, {-30000, -30000}};
  ASSERT_TRUE(LPtoDP(dc, p, 2));
  EXPECT_EQ(p[0].x, 32767);
  EXPECT_EQ(p[0].y, 32767);
  EXPECT_EQ(p[1].x, -32768);
  EXPECT_EQ(p[1].y, -32768);
  MoveTo(dc, -30000, -30000);
  EXPECT_TRUE(LineTo(dc, 30000, 30000));
  SetViewportExt(dc, 1, 1);
  // Swapping the extents makes the way back multiply by 2^20. The negative y extent sends the same
  // input to the opposite limit.
  SetWindowExt(dc, 1 << 20, -(1 << 20));
  SetWindowOrg(dc, 200, -200);
  POINT q{30000, 30000};
  ASSERT_TRUE(DPtoLP(dc, &q, 1));
  EXPECT_EQ(q.x, 32767);
  EXPECT_EQ(q.y, -32768);
  DeleteDC(dc);
}

TEST(Regions, CombineAndQuery) {
  HRGN a = CreateRectRgn(0, 0, 10, 10);
  HRGN b = CreateRectRgn(5, 5, 15, 15);
  HRGN d = CreateRectRgn(0, 0, 0, 0);
  EXPECT_EQ(CombineRgn(d, a, b, RGN_AND), SIMPLEREGION);
  RECT box;
  GetRgnBox(d, &box);
  EXPECT_EQ(box.left, 5);
  EXPECT_EQ(box.right, 10);
  EXPECT_EQ(CombineRgn(d, a, b, RGN_OR), COMPLEXREGION);
  EXPECT_TRUE(PtInRegion(d, 14, 14));
  // (14, 0) lies inside the union's bounding box but in neither square.
  EXPECT_FALSE(PtInRegion(d, 14, 0));
  EXPECT_EQ(CombineRgn(d, a, b, RGN_XOR), COMPLEXREGION);
  EXPECT_FALSE(PtInRegion(d, 7, 7));
  EXPECT_EQ(CombineRgn(d, a, a, RGN_DIFF), NULLREGION);
  // RGN_COPY reads the first source alone, so 0 is accepted as the second.
  EXPECT_EQ(CombineRgn(d, a, 0, RGN_COPY), SIMPLEREGION);
  EXPECT_TRUE(EqualRgn(d, a));
  EXPECT_EQ(OffsetRgn(d, 100, 0), SIMPLEREGION);
  EXPECT_FALSE(EqualRgn(d, a));
  EXPECT_EQ(CombineRgn(d, a, 999, RGN_AND), ERROR);
  for (HRGN r : {a, b, d}) EXPECT_TRUE(DeleteObject(r));
}
