// The port: opening by kind, defaults, the eleven attributes with push and
// pop, GDI objects, and the device transform at 1:1 and 1:2.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "graphics/gp.h"
#include "platform/bitmap.h"
#include "platform/print.h"
#include "platform/stock.h"
#include "tests/graphics/gp_fixture.h"

using gp_test::Desktop;
using gp_test::kScreenH;
using gp_test::kScreenW;

namespace {

// Returns the code of the error that f raises. The parameter is a plain function pointer, so
// lambdas passed here cannot capture; the port goes in as an argument instead.
ErrCode code_of(void (*f)(MmHandle), MmHandle port) {
  return err_catch([&] { f(port); });
}

pl::HGDIOBJ current(MmHandle port, int type) { return pl::GetCurrentObject(gp_port_data(port)->dc, type); }

// Device height of the test window: 300 pixels at 96 dpi.
constexpr int32_t kDeviceW = 10583, kDeviceH = 7937;

class Port : public Desktop {};

TEST_F(Port, WindowPortDefaults) {
  const GraphicsPort& p = *gp_port_data(port);
  EXPECT_EQ(p.kind, GP_PORT_WINDOW);
  // The 400 by 300 pixels become hundredths of a millimetre at 2540 / 96 per pixel: 10583.3 and
  // 7937.5, both cut to whole units.
  EXPECT_EQ(p.device_width, kDeviceW);
  EXPECT_EQ(p.device_height, kDeviceH);
  EXPECT_TRUE(geo_rect_equal(p.window, {0, 0, kDeviceW, kDeviceH}));
  EXPECT_TRUE(geo_rect_equal(p.viewport, {0, 0, kDeviceW, kDeviceH}));
  EXPECT_TRUE(geo_rect_equal(p.clip, p.window));
  EXPECT_EQ(p.pen_width, 26);  // one screen pixel at 96 dpi
  EXPECT_EQ(p.draw_mode, GP_MODE_COPY);
  EXPECT_EQ(p.back_mode, GP_BACK_OPAQUE);
  EXPECT_TRUE(gp_colour_equal(p.foreground, {0, 0, 0}));
  EXPECT_TRUE(gp_colour_equal(p.background, {0xFFFF, 0xFFFF, 0xFFFF}));
  EXPECT_EQ(std::strcmp(p.font.face, gp_font_port_default.face), 0);
  EXPECT_EQ(p.font.line_height, gp_font_port_default.line_height);
  // Ratios are fixed point with 16 fraction bits, so 65536 is 1.0: window and viewport start out
  // the same size.
  EXPECT_EQ(p.w2v_x, 65536);
  EXPECT_EQ(p.v2w_y, 65536);
  EXPECT_EQ(p.dirty, 0u);
  EXPECT_EQ(gp_reference_port(), frame_port);
  EXPECT_NE(p.pen, 0);
  EXPECT_EQ(current(port, pl::OBJ_PEN), p.pen);
  EXPECT_EQ(current(port, pl::OBJ_FONT), p.font_object);
}

// Reads the pen back from the GDI, so the checks see what was really created and not what the port
// remembers.
pl::LOGPEN pen_of(pl::HGDIOBJ pen) {
  pl::LOGPEN lp{};
  pl::GetObject(pen, sizeof lp, &lp);
  return lp;
}
pl::COLORREF brush_colour(pl::HGDIOBJ brush) {
  pl::LOGBRUSH lb{};
  pl::GetObject(brush, sizeof lb, &lb);
  return lb.lbColor;
}

// Objects are reused by colour and width together. Red at width 26 must give the first pen again
// after blue and after black, while red at 52 needs a new one.
TEST_F(Port, AWindowPortSelectsAPenAndBrushOfEachColourAndKeepsTheLastFew) {
  const GpColour red{0xFFFF, 0, 0}, blue{0, 0, 0xFFFF}, black{0, 0, 0};
  struct Step {
    GpColour colour;
    int32_t width;  // world units
    bool same_as_first_red;  // the pen made for red at the first step
  };
  const Step steps[] = {{red, 26, true}, {blue, 26, false}, {red, 26, true}, {black, 26, false},
                        {red, 26, true}, {red, 52, false},   {blue, 52, false}};
  pl::HGDIOBJ first_red = 0;
  std::vector<pl::HGDIOBJ> made;
  for (const Step& s : steps) {
    gp_set_pen_width(port, s.width);
    gp_set_fore_colour(port, s.colour);
    const GraphicsPort& p = *gp_port_data(port);
    EXPECT_EQ(current(port, pl::OBJ_PEN), p.pen);
    EXPECT_EQ(current(port, pl::OBJ_BRUSH), p.brush);
    EXPECT_EQ(pen_of(p.pen).lopnColor, gp_colour_to_gdi(s.colour));
    // A width of 26 world units is one device pixel and 52 is two.
    EXPECT_EQ(pen_of(p.pen).lopnWidth.x, s.width / 26);
    EXPECT_EQ(brush_colour(p.brush), gp_colour_to_gdi(s.colour));
    if (!first_red) first_red = p.pen;
    EXPECT_EQ(p.pen == first_red, s.same_as_first_red);
    made.push_back(p.pen);
    made.push_back(p.brush);
  }
  // Many more colours: the oldest objects are deleted as new ones are kept.
  for (uint16_t g = 1; g <= 2 * GP_KEPT_OBJECTS; ++g) gp_set_fore_colour(port, GpColour{0, static_cast<uint16_t>(g << 8), 0});
  // The loop sets twice as many colours as the port keeps, which pushes the first red pen out.
  // Shifting by 8 changes the high byte each time, so that each green stays distinct in 8-bit GDI
  // colours.
  EXPECT_EQ(pl::GetObjectType(first_red), 0) << "deleted once no longer kept";
  // Once the DC goes, every object the port made goes with it.
  pl::HDC dc = gp_detach_dc(port);
  // Some of these objects were deleted earlier by the loop; the rest must be gone now that the DC
  // is detached. GetObjectType answers 0 for a handle that is no longer valid.
  for (pl::HGDIOBJ o : made) EXPECT_EQ(pl::GetObjectType(o), 0);
  // The DC goes back so that the port is complete again when TearDown closes it.
  gp_attach_dc(port, dc);
}

TEST_F(Port, DialogPortsStartTransparentInSystemColours) {
  pl::HWND dialog = make_window(10, 10, 100, 80);
  // The hook must be changed before the port opens, since the starting colours and back mode
  // follow from the window's traits. TearDown installs a neutral hook again.
  gp_window_traits_hook = [](pl::HWND) -> uint16_t { return GP_WIN_DIALOG; };
  MmHandle d = open_on(dialog);
  const GraphicsPort& p = *gp_port_data(d);
  EXPECT_EQ(p.back_mode, GP_BACK_TRANSPARENT);
  EXPECT_TRUE(gp_colour_equal(p.foreground, gp_colour_from_gdi(pl::GetSysColor(pl::COLOR_WINDOWTEXT))));
  EXPECT_TRUE(gp_colour_equal(p.background, gp_colour_from_gdi(pl::GetSysColor(pl::COLOR_WINDOW))));
  EXPECT_EQ(pl::GetBkMode(p.dc), pl::TRANSPARENT);
  gp_close_port(&d);
  // Closing also clears the caller's handle.
  EXPECT_EQ(d, 0u);
}

TEST_F(Port, KindsThatCannotOpen) {
  MmHandle p = 0;
  EXPECT_EQ(err_catch([&] { gp_open_port(&p, 2, 0); }), GP_E_PORT_KIND);
  // Without a printer layer no printer port opens; nothing is left behind.
  EXPECT_EQ(err_catch([&] { gp_open_port(&p, GP_PORT_PRINTER_INFO, 0); }), GP_E_PRINTER_OPEN);
  EXPECT_EQ(p, 0u);
}

TEST_F(Port, ElevenAttributesPushAndPop) {
  GeoRect window = gp_get_window_rect(port), viewport = gp_get_viewport_rect(port), clip = gp_get_clip_rect(port);
  GpFontSpec font;
  gp_get_font(port, &font);
  // Changing an attribute before the push leaves a bit in the outer mask. The test can then tell a
  // restored mask from one that was merely cleared.
  gp_set_spare(port, 7);
  uint32_t outer = gp_port_data(port)->dirty;
  gp_push_state(port);
  // A push starts a new level with an empty mask; the outer one is kept with the saved copy.
  EXPECT_EQ(gp_port_data(port)->dirty, 0u);

  gp_set_window_rect(port, {100, 100, 5000, 4000});
  gp_set_viewport_rect(port, {0, 0, 2000, 2000});
  // A null clip takes the window of that moment, so this has to follow gp_set_window_rect for the
  // rectangle checked below.
  gp_set_clip_rect(port, nullptr);
  gp_set_back_colour(port, {0x1200, 0x3400, 0x5600});
  gp_set_fore_colour(port, {0xFF00, 0, 0});
  gp_set_pen_position(port, {12, 34});
  gp_set_pen_width(port, 300);
  gp_set_draw_mode(port, GP_MODE_XOR);
  gp_set_spare(port, 9);
  GpFontSpec other;
  gp_font_spec_set(&other, "Times New Roman", 12, GP_STYLE_BOLD);
  gp_set_font(port, &other);
  gp_set_back_mode(port, GP_BACK_TRANSPARENT);
  // Eleven attributes, eleven bits: 0x7FF is 2 to the 11th minus 1, so each setter above marked
  // its own bit.
  EXPECT_EQ(gp_port_data(port)->dirty, 0x7FFu);
  EXPECT_TRUE(geo_rect_equal(gp_get_clip_rect(port), {100, 100, 5000, 4000}));  // null: the window

  gp_pop_state(port);
  EXPECT_TRUE(geo_rect_equal(gp_get_window_rect(port), window));
  EXPECT_TRUE(geo_rect_equal(gp_get_viewport_rect(port), viewport));
  EXPECT_TRUE(geo_rect_equal(gp_get_clip_rect(port), clip));
  EXPECT_TRUE(gp_colour_equal(gp_get_back_colour(port), {0xFFFF, 0xFFFF, 0xFFFF}));
  EXPECT_TRUE(gp_colour_equal(gp_get_fore_colour(port), {0, 0, 0}));
  EXPECT_EQ(gp_get_pen_position(port).x, 0);
  EXPECT_EQ(gp_get_pen_width(port), 26);
  EXPECT_EQ(gp_get_draw_mode(port), GP_MODE_COPY);
  EXPECT_EQ(gp_get_spare(port), 7);
  GpFontSpec back;
  gp_get_font(port, &back);
  EXPECT_EQ(std::strcmp(back.face, font.face), 0);
  EXPECT_EQ(back.style, font.style);
  EXPECT_EQ(gp_get_back_mode(port), GP_BACK_OPAQUE);
  // The ratios are derived from window and viewport, so the pop must bring them back too, along
  // with the DC settings checked below.
  EXPECT_EQ(gp_port_data(port)->w2v_x, 65536);
  const GraphicsPort& p = *gp_port_data(port);
  EXPECT_EQ(pl::GetROP2(p.dc), pl::R2_COPYPEN);
  EXPECT_EQ(pl::GetBkMode(p.dc), pl::OPAQUE);
  EXPECT_EQ(pl::GetTextColor(p.dc), pl::RGB(0, 0, 0));
  // The mask is the outer level's again, not the union with the inner changes.
  EXPECT_EQ(p.dirty, outer);
  EXPECT_EQ(p.saved, 0u);
}

TEST_F(Port, PopReappliesOnlyWhatChanged) {
  gp_set_spare(port, 1);
  gp_push_state(port);
  gp_set_pen_width(port, 200);
  // The handles are read after the width change, so any difference after the pop comes from the
  // pop itself.
  pl::HGDIOBJ pen = current(port, pl::OBJ_PEN), brush = current(port, pl::OBJ_BRUSH);
  pl::HGDIOBJ font = current(port, pl::OBJ_FONT);
  gp_pop_state(port);
  EXPECT_NE(current(port, pl::OBJ_PEN), pen);  // a new pen of the old width
  EXPECT_EQ(current(port, pl::OBJ_BRUSH), brush);
  EXPECT_EQ(current(port, pl::OBJ_FONT), font);
  EXPECT_EQ(gp_get_pen_width(port), 26);
  // The pen width changed inside the popped level leaves no bit behind; the spare value set before
  // the push keeps its own.
  EXPECT_EQ(gp_port_data(port)->dirty, gp_dirty_bit(GP_ATTR_SPARE));

  // Nested levels come back in order.
  gp_push_state(port);
  gp_set_draw_mode(port, GP_MODE_XOR);
  gp_push_state(port);
  gp_set_draw_mode(port, GP_MODE_OR);
  gp_pop_state(port);
  EXPECT_EQ(gp_get_draw_mode(port), GP_MODE_XOR);
  gp_pop_state(port);
  EXPECT_EQ(gp_get_draw_mode(port), GP_MODE_COPY);
  // Both levels are used up by now, so a third pop has nothing to restore and raises.
  EXPECT_EQ(code_of(gp_pop_state, port), GP_E_NO_STATE);
}

// The block of a popped copy serves the next push, and goes with the port.
TEST_F(Port, APoppedCopyServesTheNextPushAndIsFreedWithThePort) {
  // A second port is used because the test closes it itself and then looks at its memory.
  MmHandle q = open_on(make_window(10, 10, 100, 80));
  gp_push_state(q);
  MmHandle copy = gp_port_data(q)->saved;
  gp_pop_state(q);
  // The pop keeps the block instead of releasing it. The next push takes the same handle and
  // empties the slot.
  EXPECT_EQ(gp_port_data(q)->free_copy, copy);
  gp_push_state(q);
  EXPECT_EQ(gp_port_data(q)->saved, copy);
  EXPECT_EQ(gp_port_data(q)->free_copy, 0u);
  gp_pop_state(q);
  gp_close_port(&q);
  EXPECT_NE(err_catch([&] { mm_size(copy); }), 0) << "freed with the port";
}

TEST_F(Port, UnchangedSettersTouchNothing) {
  pl::HGDIOBJ pen = current(port, pl::OBJ_PEN), brush = current(port, pl::OBJ_BRUSH);
  gp_set_fore_colour(port, {0, 0, 0});
  gp_set_pen_width(port, 26);
  EXPECT_EQ(current(port, pl::OBJ_PEN), pen);
  EXPECT_EQ(current(port, pl::OBJ_BRUSH), brush);
  EXPECT_EQ(gp_port_data(port)->dirty, 0u);
  gp_set_fore_colour(port, {0, 0x8000, 0});
  // One colour change replaces both pen and brush, and also sets the DC's text colour: the 16-bit
  // green 0x8000 becomes the 8-bit 0x80.
  EXPECT_NE(current(port, pl::OBJ_PEN), pen);
  EXPECT_NE(current(port, pl::OBJ_BRUSH), brush);
  EXPECT_EQ(pl::GetTextColor(gp_port_data(port)->dc), pl::RGB(0, 0x80, 0));
}

TEST_F(Port, DrawingModesMapToRasterOperations) {
  struct Case {
    int16_t mode;
    int rop;
  } cases[] = {{1, pl::R2_COPYPEN},      {2, pl::R2_MERGEPEN},     {3, pl::R2_NOTXORPEN}, {4, pl::R2_COPYPEN},
               {5, pl::R2_NOTCOPYPEN},   {6, pl::R2_NOTMERGEPEN},  {7, pl::R2_XORPEN},    {0, pl::R2_COPYPEN}};
  // Modes 0 and 4 both end up as plain copying. Mode 3 maps to R2_NOTXORPEN, under which a black
  // pen inverts what is there and a white one leaves it alone; R2_XORPEN, for mode 7, does the
  // opposite.
  for (const Case& c : cases) {
    gp_set_draw_mode(port, c.mode);
    EXPECT_EQ(pl::GetROP2(gp_port_data(port)->dc), c.rop) << c.mode;
  }
}

// World y grows upward from the bottom edge and device y downward from the top. At 1:1 the world
// point (2646, 2646) is 100 pixels in and 100 up, so (100, 200). At 1:2 both distances halve,
// giving (50, 250). Points outside the window, such as x = -2646, are converted like the rest.
TEST_F(Port, WorldToDeviceAtOneToOneAndOneToTwo) {
  struct Case {
    GeoPoint world;
    int16_t x11, y11, x12, y12;
  } cases[] = {
      {{0, 0}, 0, 300, 0, 300},
      {{0, kDeviceH}, 0, 0, 0, 150},
      {{2646, 2646}, 100, 200, 50, 250},
      {{kDeviceW, kDeviceH}, 400, 0, 200, 150},
      {{-2646, 0}, -100, 300, -50, 300},
  };
  for (const Case& c : cases) {
    pl::POINT d;
    gp_world_to_device_point(port, c.world, &d);
    EXPECT_EQ(d.x, c.x11) << c.world.x;
    EXPECT_EQ(d.y, c.y11) << c.world.y;
  }
  gp_set_window_rect(port, {0, 0, 2 * kDeviceW, 2 * kDeviceH});
  // In 16-bit fractions 32768 is 0.5 and 131072 is 2.0: the window doubled while the viewport
  // stayed.
  EXPECT_EQ(gp_port_data(port)->w2v_x, 32768);
  EXPECT_EQ(gp_port_data(port)->v2w_y, 131072);
  for (const Case& c : cases) {
    pl::POINT d;
    gp_world_to_device_point(port, c.world, &d);
    EXPECT_EQ(d.x, c.x12) << c.world.x;
    EXPECT_EQ(d.y, c.y12) << c.world.y;
    GeoPoint back;
    gp_device_to_world_point(port, d, &back);
    EXPECT_NEAR(back.x, c.world.x, 53);  // within one pixel of the zoomed world
    EXPECT_NEAR(back.y, c.world.y, 53);
  }
  pl::RECT r;
  gp_world_to_device_rect(port, {0, 0, 2646, 2646}, &r);
  // The rectangle's world top becomes the smaller device y: 2646 units are 50 pixels at 1:2, so
  // the top is 300 - 50.
  EXPECT_EQ(r.top, 250);
  EXPECT_EQ(r.bottom, 300);
  EXPECT_EQ(r.right, 50);
  // Vectors are scaled but not moved or flipped: 1000 becomes 500 in the viewport and 1000 again
  // on the way back.
  int32_t v[2] = {1000, 1000};
  gp_world_to_viewport_vector(port, v);
  EXPECT_EQ(v[0], 500);
  gp_viewport_to_world_vector(port, v);
  EXPECT_EQ(v[1], 1000);
}

TEST_F(Port, FarPointsClampAndDegenerateRatiosAreGuarded) {
  pl::POINT d;
  gp_world_to_device_point(port, {2000000000, -2000000000}, &d);
  // The y of -2000000000 lies far below the window, and down is positive on the device, so it
  // clamps to the positive end. The lower limit is -32767, not -32768, which keeps the range
  // symmetric.
  EXPECT_EQ(d.x, 32767);
  EXPECT_EQ(d.y, 32767);
  gp_world_to_device_point(port, {INT32_MIN, INT32_MAX}, &d);
  EXPECT_EQ(d.x, -32767);
  EXPECT_EQ(d.y, -32767);
  // A zoom factor far beyond 16 bits still clamps instead of wrapping.
  gp_set_window_rect(port, {0, 0, 1, 1});
  // The window of one unit fills a viewport of 10583, so 100000 units become about 1058 million
  // hundredths of a millimetre, or some 40 million pixels, far outside a 16-bit coordinate.
  gp_world_to_device_point(port, {100000, 100000}, &d);
  EXPECT_EQ(d.x, 32767);
  EXPECT_EQ(d.y, -32767);
  // A window or viewport without width has no finite ratio.
  gp_set_window_rect(port, {0, 0, 0, 0});
  // Dividing the viewport by a zero width saturates at INT32_MAX, while the inverse ratio, zero
  // over the viewport's width, is plainly 0.
  EXPECT_EQ(gp_port_data(port)->w2v_x, INT32_MAX);
  EXPECT_EQ(gp_port_data(port)->v2w_x, 0);
  gp_set_viewport_rect(port, {0, 0, 0, 0});
  // With both widths zero the ratio falls back to 1.0.
  EXPECT_EQ(gp_port_data(port)->w2v_x, 65536);
  gp_set_window_rect(port, {0, 0, 100, 100});
  EXPECT_EQ(gp_port_data(port)->v2w_x, INT32_MAX);
  GeoPoint w;
  gp_device_to_world_point(port, {32767, -32767}, &w);
  // With a saturated ratio the way back clamps too. The device y of -32767 is far above the
  // window, so the world y ends at the positive limit.
  EXPECT_EQ(w.x, INT32_MAX);
  EXPECT_EQ(w.y, INT32_MAX);
}

TEST_F(Port, VectorsRoundToWholePixelsAndBoxesAroundPoints) {
  gp_set_window_rect(port, {0, 0, 2 * kDeviceW, 2 * kDeviceH});
  // At 1:2 the 100 units are 50 in the viewport, 1.89 pixels, rounded to 2; two pixels are worth
  // 105.8 world units, so 106. The 70 units are 1.32 pixels, rounded to 1, so 53.
  int32_t v[2] = {100, 70};
  gp_round_vector_to_device(port, v);
  EXPECT_EQ(v[0], 106);  // two pixels at 1:2
  EXPECT_EQ(v[1], 53);
  GeoRect box;
  gp_device_box_around_point(port, 200, 200, {5292, 5292}, &box);
  pl::RECT d;
  // The box comes back in world units and is converted to the device again, where its sides must
  // be whole pixels.
  gp_world_to_device_rect(port, box, &d);
  EXPECT_EQ(d.right - d.left, 8);
  EXPECT_EQ(d.bottom - d.top, 8);
}

TEST_F(Port, ScreenConversions) {
  // The pop-up style has no border, so the client area is the whole window. Its bottom-left corner
  // is at screen pixel (100, 50 + 100).
  pl::HWND moved = make_window(100, 50, 200, 100);
  MmHandle p = open_on(moved);
  GeoPoint w{0, 0};  // the client area's bottom-left corner
  gp_world_to_screen_point(p, &w);
  GeoPoint want;
  gp_screen_to_logical({100, 150}, &want);
  EXPECT_EQ(w.x, want.x);
  EXPECT_EQ(w.y, want.y);
  // Screen world units also count from the bottom: pixel row 150 is 300 - 150 = 150 pixels up,
  // multiplied by the size of a pixel in fixed point.
  EXPECT_EQ(want.y, gp_fixmul(kScreenH - 150, gp_screen.hu_per_px_y));
  gp_screen_to_world_point(p, &w);
  // Going to the screen and back may lose up to one pixel, 26 units.
  EXPECT_NEAR(w.x, 0, 26);
  EXPECT_NEAR(w.y, 0, 26);
  // On the frame's port world coordinates are screen world units already.
  GeoPoint f{1234, 5678};
  gp_world_to_screen_point(frame_port, &f);
  EXPECT_EQ(f.x, 1234);
  pl::POINT d;
  gp_world_to_device_point(frame_port, {2646, 0}, &d);
  EXPECT_EQ(d.x, 100);
  EXPECT_EQ(d.y, kScreenH);
  gp_close_port(&p);
}

// Metafile extents are 16-bit. Since 40000 does not fit, both sides shrink by the same factor to
// keep the proportions: 40000 becomes 32767 and 30000 becomes 24575. Bounds of 10000 by 5000 fit
// and stay as they are.
TEST_F(Port, PictureIgnoresZoomAndScalesLargeExtents) {
  struct Case {
    GeoRect bounds;
    int16_t x_extent, y_extent;
  } cases[] = {
      {{0, 0, 40000, 30000}, 32767, 24575},  // scaled by 0x7FFF0000 / 40000
      {{1000, 1000, 11000, 6000}, 10000, 5000},
  };
  for (const Case& c : cases) {
    GpPictureRequest req{c.bounds, 0};
    MmHandle pic = 0;
    gp_open_port(&pic, GP_PORT_PICTURE, reinterpret_cast<uintptr_t>(&req));
    GeoRect window = gp_get_window_rect(pic);
    EXPECT_TRUE(geo_rect_equal(window, c.bounds));
    // Neither setter may take effect: a picture's window stays at the bounds it was opened with.
    gp_set_window_rect(pic, {0, 0, 10, 10});
    gp_set_viewport_rect(pic, {0, 0, 10, 10});
    EXPECT_TRUE(geo_rect_equal(gp_get_window_rect(pic), c.bounds));
    gp_frame_rect(pic, c.bounds);
    gp_move_to(pic, c.bounds.x1, c.bounds.y2 - 500);
    gp_draw_text(pic, "Picture", 7);
    gp_close_port(&pic);
    // The handle is filled in when the port closes, so it is checked after gp_close_port.
    ASSERT_NE(req.picture, 0u);
    const auto* b = static_cast<const uint8_t*>(mm_deref(req.picture, 0));
    // The header starts with the mapping mode and the two extents, each 16 bits with the low byte
    // first; they are put together bytewise to avoid depending on alignment.
    EXPECT_EQ(b[0] | b[1] << 8, pl::MM_ANISOTROPIC);
    EXPECT_EQ(static_cast<int16_t>(b[2] | b[3] << 8), c.x_extent);
    EXPECT_EQ(static_cast<int16_t>(b[4] | b[5] << 8), c.y_extent);
    // A block larger than its header shows that the drawing calls were recorded.
    EXPECT_GT(mm_size(req.picture), GP_PICTURE_HEADER);
    mm_release(req.picture, 1);
  }
}

// A printer information context of the 300-dpi driver, through the printer layer's hook.
bool open_test_printer(int16_t, uintptr_t source, GpPrinterDevice* out) {
  // An information context answers questions about the device but cannot draw, which is enough for
  // measuring and for the port's ratios.
  out->dc = pl::CreateIC("PDF", "Test printer", "FILE:", nullptr, 0);
  out->page_width = 21000;
  out->page_height = 29700;
  out->record = static_cast<uint32_t>(source);
  return out->dc != 0;
}

TEST_F(Port, PrinterPortsFollowTheDevicesResolution) {
  gp_printer_open_hook = open_test_printer;
  MmHandle p = 0;
  gp_open_port(&p, GP_PORT_PRINTER_INFO, 77);
  // The hook is put back right after opening, so that an assertion which ends the test early
  // cannot leave it installed for the next one.
  gp_printer_open_hook = [](int16_t, uintptr_t, GpPrinterDevice*) { return false; };
  const GraphicsPort& q = *gp_port_data(p);
  EXPECT_EQ(q.source, 77u);
  EXPECT_EQ(q.device_width, 21000);
  EXPECT_TRUE(geo_rect_equal(q.window, {0, 0, 21000, 29700}));
  // Pixels per unit and units per pixel are both stored with 16 fraction bits, here from 300
  // pixels per 2540 units.
  EXPECT_EQ(q.px_per_hu_x, 300 * 65536 / 2540);
  EXPECT_EQ(q.hu_per_px_y, 2540 * 65536 / 300);
  // The default pen is one screen pixel, drawn at the printer's resolution.
  pl::LOGPEN pen;
  ASSERT_GT(pl::GetObject(q.pen, sizeof pen, &pen), 0);
  // One screen pixel is 26 units, and 26 * 300 / 2540 is 3.07 printer pixels, so 3.
  EXPECT_EQ(pen.lopnWidth.x, 3);
  // Font metrics come from the printer and stay close to the screen's in hundredths of a millimetre.
  EXPECT_NEAR(q.font.ascent, gp_font_port_default.ascent, 26);
  EXPECT_NEAR(q.font.line_height, gp_font_port_default.line_height, 40);
  pl::POINT d;
  // The point is one inch from the left and one inch below the top of the page, so 300 pixels each
  // way at 300 dpi.
  gp_world_to_device_point(p, {2540, 29700 - 2540}, &d);
  EXPECT_EQ(d.x, 300);
  EXPECT_EQ(d.y, 300);
  gp_close_port(&p);
}

TEST_F(Port, DrawingWithoutADeviceContextRaises) {
  pl::HWND other = make_window(0, 0, 50, 50);
  MmHandle p = 0;
  // The port is opened without gp_attach_dc, unlike in open_on, so it has no DC to draw with.
  gp_open_port(&p, GP_PORT_WINDOW, other);
  // The unary plus turns each lambda into a plain function pointer. Without it the lambdas would
  // have different types and could not share one braced list.
  for (auto draw : {+[](MmHandle q) { gp_frame_rect(q, {0, 0, 100, 100}); },
                    +[](MmHandle q) { gp_line_to(q, 10, 10); },
                    +[](MmHandle q) { gp_draw_text(q, "x", 1); },
                    +[](MmHandle q) {
                      GeoPoint pts[] = {{0, 0}, {10, 10}};
                      gp_polyline(q, pts, 2);
                    }})
    EXPECT_EQ(code_of(draw, p), GP_E_NO_DC);
  // The window manager's hook gives the port a DC when its font is needed.
  static MmHandle s_port;
  // The hook is a plain function pointer and its lambda cannot capture, so the port and the window
  // reach it through statics.
  static pl::HWND s_window;
  s_port = p;
  s_window = other;
  gp_select_port_dc_hook = [](MmHandle q) {
    // Other ports asking through the hook are left alone; only the port under test gets this
    // window's DC.
    if (q == s_port) gp_attach_dc(q, pl::GetDC(s_window));
  };
  gp_draw_text(p, "x", 1);
  EXPECT_NE(gp_port_data(p)->dc, 0);
  // The hook is emptied before the port closes, so no later call can reach for the closed port.
  gp_select_port_dc_hook = [](MmHandle) {};
  gp_close_port(&p);
}

}  // namespace
