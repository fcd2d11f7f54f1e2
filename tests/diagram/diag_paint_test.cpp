// Painting a diagram window: page, grid, figures in drawing order and the
// selection marks, on the headless desktop; numbering in layers; the box
// handles and the figures' hit test.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "diagram/diag.h"
#include "foundation/mm.h"
#include "foundation/res_image.h"
#include "objectdb/base.h"
#include "objectdb/integrity.h"
#include "objectdb/meta.h"
#include "objectdb/object.h"
#include "objectdb/op.h"
#include "objectdb/prog.h"
#include "objectdb/trans.h"
#include "shell/mdoc_query.h"
#include "shell/mdoc_view.h"
#include "shell/shell_desc.h"
#include "shell/shell_registry.h"
#include "shell/shell_services.h"
#include "platform/ctl.h"
#include "platform/msg.h"
#include "platform/screen.h"
#include "platform/win.h"
#include "tests/diagram/diag_fixture.h"
#include "windowing/track.h"
#include "windowing/win.h"

namespace shell_test {
namespace {

using Painting = Editor;

TEST_F(Painting, AWindowPaintsItsPageGridAndFiguresInLayerOrderWithTheMarksOnTop) {
  start();
  ASSERT_EQ(model_windows().size(), 1u);
  MdocView* v = measured_view(6000, 5000, 2, 2);
  {
    ShellBaseScope scope(v->base);
    add_figure(RG_FIGURE_RECTANGLE, GeoRect{2500, -4500, 5500, -1500});
    BdObjectKey rectangle = last_rep();
    EXPECT_EQ(numero_of(rectangle) >> 24, 40u);
    add_figure(RG_FIGURE_ELLIPSE, GeoRect{3500, -6500, 8500, -3000});
    BdObjectKey ellipse = last_rep();
    EXPECT_EQ(numero_of(ellipse) >> 24, 40u);
    EXPECT_GT(numero_of(ellipse), numero_of(rectangle));
    add_figure(RG_FIGURE_ROUNDED, GeoRect{7000, -9000, 11000, -5500});
    // The rectangle outlined, the ellipse in red: the ellipse lies over the
    // rectangle, and only the last figure keeps its marks.
    bd_trans_begin();
    shell_write_bool(&rectangle, mdoc_attr(MDOC_A_REP_GRAPHIQUE_EST_EVIDENCE), 1);
    const GpColour red{65535, 0, 0};
    write_colour(ellipse, mdoc_attr(MDOC_A_REP_GRAPHIQUE_COULEUR), &red);
    bd_trans_end();
    EXPECT_EQ(shell_read_bool(&rectangle, mdoc_attr(MDOC_A_REP_GRAPHIQUE_EST_SELECT)), 0);
  }
  win_invalidate(v->window, nullptr);
  driver->settle();
  mdoc_view_release(v);
  expect_screen_golden("paint_figures");
}

TEST_F(Painting, NothingIsPaintedBeforeTheFirstGeometry) {
  start();
  MdocView* v = mdoc_view_lock(mdoc_view_at(0));
  // The program's first geometry came with the new model; a view waiting
  // for its own is not painted.
  EXPECT_EQ(v->geometry_pending, 0);
  v->geometry_pending = 1;
  win_invalidate(v->window, nullptr);
  driver->settle();
  mdoc_view_release(v);
  expect_screen_golden("paint_pending");
}

// The lines diag_draw_lattice records on a picture of the extent.
int lattice_lines(const GeoRect& extent, int32_t step_x, int32_t step_y) {
  GpPictureRequest req{extent, 0};
  MdocView v{};
  v.extent = extent;
  gp_open_port(&v.port, GP_PORT_PICTURE, reinterpret_cast<uintptr_t>(&req));
  diag_draw_lattice(&v, step_x, step_y);
  gp_close_port(&v.port);
  const auto* b = static_cast<const uint8_t*>(mm_deref(req.picture, 0));
  uint32_t size = mm_size(req.picture);
  // After the picture's header and the metafile's own: records of a 32-bit
  // size in words and a 16-bit function.
  constexpr uint16_t kLineTo = 0x0213;
  int lines = 0;
  for (uint32_t at = GP_PICTURE_HEADER + 18; at + 6 <= size;) {
    uint32_t words = b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
    uint16_t function = static_cast<uint16_t>(b[at + 4] | b[at + 5] << 8);
    if (function == kLineTo) ++lines;
    if (words < 3) break;
    at += words * 2;
  }
  mm_release(req.picture, 1);
  return lines;
}

TEST_F(Painting, TheLatticeDrawsInsideTheExtentOnlyAndAlwaysEnds) {
  start();
  constexpr int32_t kMax = 0x7FFFFFFF;
  struct {
    const char* what;
    GeoRect extent;
    int32_t sx, sy;
    int lines;
  } cases[] = {
      {"2 x 1 Letter pages: one vertical line", {0, -27940, 43180, 0}, 21590, 27940, 1},
      {"2 x 2 pages", {0, -55880, 43180, 0}, 21590, 27940, 2},
      {"a grid of 1000 over 5000 x 3000", {0, -3000, 5000, 0}, 1000, 1000, 4 + 2},
      {"no step", {0, -3000, 5000, 0}, 0, 0, 0},
      {"negative steps", {0, -3000, 5000, 0}, -1000, -1000, 0},
      {"steps at the edge of 32 bits", {0, -kMax, kMax, 0}, kMax - 1, kMax - 1, 2},
  };
  for (auto& c : cases) EXPECT_EQ(lattice_lines(c.extent, c.sx, c.sy), c.lines) << c.what;
}

TEST_F(Painting, AHollowFigureIsHitOnItsOutlineOnly) {
  start();
  MdocView* v = measured_view(6000, 5000, 2, 2);
  ShellBaseScope scope(v->base);
  struct {
    int16_t category;
    GeoPoint point;
    int16_t hit;
  } cases[] = {
      {RG_FIGURE_ELLIPSE, {3000, -2000}, 0},    // the centre
      {RG_FIGURE_ELLIPSE, {1000, -2000}, 1},    // the left end of the outline
      {RG_FIGURE_ELLIPSE, {1030, -3000}, 0},    // inside the box, outside the ellipse
      {RG_FIGURE_RECTANGLE, {3000, -2000}, 0},  // the centre
      {RG_FIGURE_RECTANGLE, {1030, -3000}, 1},  // near the left edge
      {RG_FIGURE_ROUNDED, {3000, -1050}, 1},    // near the top edge
  };
  const GeoRect box{1000, -3000, 5000, -1000};
  for (auto& c : cases) {
    add_figure(c.category, box);
    BdObjectKey rep = last_rep(), kind{};
    shell_read_link(&rep, mdoc_attr(MDOC_A_REP_GRAPHIQUE_LE_ROLE), &kind);
    RgHitMessage m{};
    m.code = RG_MSG_HIT_TEST;
    m.point = c.point;
    m.rep = &rep;
    m.surface = &box;
    m.tolerance[0] = m.tolerance[1] = 67;
    EXPECT_EQ(rg_send(&kind, &m), c.hit) << c.category << " at " << c.point.x << ", " << c.point.y;
  }
  mdoc_view_release(v);
}

TEST_F(Painting, AFigurePartlyOutsideTheDrawingIsPulledInside) {
  start();
  MdocView* v = measured_view(6000, 5000, 2, 2);
  ShellBaseScope scope(v->base);
  add_figure(RG_FIGURE_RECTANGLE, GeoRect{11000, -3000, 14000, -1000});
  GeoRect r{};
  BdObjectKey rep = last_rep();
  ASSERT_TRUE(shell_read_rect(&rep, mdoc_attr(MDOC_A_REP_GRAPHIQUE_SURF), &r));
  EXPECT_TRUE(geo_rect_equal(r, GeoRect{9000, -3000, 12000, -1000}));
  mdoc_view_release(v);
}

// The part of the window waiting for its paint, in world units; empty when none.
GeoRect update_area(MdocView* v) {
  pl::RECT d{};
  if (!pl::GetUpdateRect(v->window, &d, 0)) return GeoRect{};
  GeoRect r{};
  gp_device_to_world_rect(v->port, d, &r);
  geo_rect_normalise(&r);
  return r;
}

TEST_F(Painting, AChangedObjectIsRedrawnWithTheMarginAndADeletedOneAtItsLastPlace) {
  start();
  MdocView* v = measured_view(6000, 5000, 2, 2);
  ShellBaseScope scope(v->base);
  add_figure(RG_FIGURE_RECTANGLE, GeoRect{3000, -6000, 6000, -4000});
  BdObjectKey rep = last_rep();
  driver->settle();
  ASSERT_TRUE(geo_rect_is_empty(update_area(v)));
  struct {
    const char* what;
    uint16_t attr;
  } cases[] = {{"outlined", MDOC_A_REP_GRAPHIQUE_EST_EVIDENCE}, {"hidden", MDOC_A_REP_GRAPHIQUE_EST_CACHE}};
  // The margin at normal size (54) and the tolerance (67), less a pixel of
  // rounding either way.
  const GeoRect inner{3000 - 121 + 27, -6000 - 121 + 27, 6000 + 121 - 27, -4000 + 121 - 27};
  for (auto& c : cases) {
    bd_trans_begin();
    shell_write_bool(&rep, mdoc_attr(c.attr), 1);
    bd_trans_end();
    GeoRect u = update_area(v);
    GeoRect both{};
    geo_rect_union(&both, u, inner);
    EXPECT_TRUE(geo_rect_equal(both, u)) << c.what << ": " << u.x1 << " " << u.y1 << " " << u.x2 << " " << u.y2;
    EXPECT_LT(u.x2 - u.x1, 3000 + 2 * 121 + 2 * 27) << c.what;
    driver->settle();
  }
  // The whole figure goes: its rep_graphique, its kind object and its partner.
  BdObjectKey kind{}, figure{};
  shell_read_link(&rep, mdoc_attr(MDOC_A_REP_GRAPHIQUE_LE_ROLE), &kind);
  shell_read_link(&kind, bd_class_attr_by_name(bd_class_by_name("rg_figure"), "le_figure"), &figure);
  ErrCode code = err_catch([&] {
    bd_trans_begin();
    for (const BdObjectKey* o : {&rep, &kind, &figure}) bd_op(bd_detruire, static_cast<const BdValue*>(o));
    bd_trans_end();
  });
  for (uint32_t i = 0; code && i < bd_violation_count(); ++i) {
    BdViolation x{};
    bd_violation_get(i, &x);
    ADD_FAILURE() << x.code << " " << x.cls->name() << " " << (x.attribute ? x.attribute->name() : "");
  }
  ASSERT_EQ(code, 0);
  GeoRect u = update_area(v);
  EXPECT_FALSE(geo_rect_is_empty(u)) << "the deleted object's last place";
  mdoc_view_release(v);
}

std::string screen_bytes(pl::HeadlessDriver* driver, const std::string& name) {
  std::string path = testing::TempDir() + name + ".png";
  EXPECT_TRUE(driver->screenshot(path));
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(Painting, SelectingDrawsTheMarksAtOnceAndDeselectingErasesThem) {
  start();
  MdocView* v = measured_view(6000, 5000, 2, 2);
  ShellBaseScope scope(v->base);
  add_figure(RG_FIGURE_RECTANGLE, GeoRect{3000, -6000, 6000, -4000});
  BdObjectKey first = last_rep();
  add_figure(RG_FIGURE_ELLIPSE, GeoRect{7000, -6000, 10000, -4000});
  driver->settle();
  std::string before = screen_bytes(driver.get(), "marks_before");
  const MetaAttributeRecord* selected = mdoc_attr(MDOC_A_REP_GRAPHIQUE_EST_SELECT);
  bd_trans_begin();
  shell_write_bool(&first, selected, 1);
  bd_trans_end();
  EXPECT_TRUE(geo_rect_is_empty(update_area(v))) << "no repaint";
  EXPECT_NE(screen_bytes(driver.get(), "marks_on"), before);
  bd_trans_begin();
  shell_write_bool(&first, selected, 0);
  bd_trans_end();
  EXPECT_TRUE(geo_rect_is_empty(update_area(v))) << "no repaint";
  EXPECT_EQ(screen_bytes(driver.get(), "marks_off"), before);
  mdoc_view_release(v);
}

TEST_F(Painting, EveryProgramOfTheKindsQueryLibraryCompiles) {
  start();
  MdocView* v = mdoc_view_lock(mdoc_view_at(0));
  ShellBaseScope scope(v->base);
  for (uint16_t n = 0; n < RG_QUERY_COUNT; ++n) {
    MmHandle p = 0;
    EXPECT_EQ(err_catch([&] { p = rg_query(n); }), 0) << n;
    EXPECT_NE(p, 0u) << n;
    EXPECT_EQ(rg_query(n), p) << n << ": compiled once";
  }
  EXPECT_EQ(err_catch([] { rg_query(RG_QUERY_COUNT); }), BD_ERR_INVALID);
  mdoc_view_release(v);
}

// What the kind's class was sent, in order: the code and the surface's x1.
std::vector<std::pair<uint16_t, int32_t>> g_sent;
uint16_t recording_handler(const BdObjectKey* object, void* message) {
  uint16_t code = rg_message_code(message);
  if (auto* d = rg_message_as<RgDrawMessage>(message, RG_MSG_DRAW)) g_sent.emplace_back(code, d->surface->x1);
  if (auto* m = rg_message_as<RgMarksMessage>(message, RG_MSG_DRAW_MARKS)) g_sent.emplace_back(code, m->surface->x1);
  return rg_figure_handler(object, message);
}

// Runs one paint of the update rectangle on the window's device context,
// as the window's paint would run it but here, so that its error comes back
// to the test, with the figures' class handled by the handler.
ErrCode paint_with(MdocView* v, ShellBehaviour handler, const GeoRect& update) {
  MetaRoutineRecord* slot = bd_class_by_name("rg_figure")->behaviour();
  ResRoutine& routine = slot->field[meta_field<META_T_ROUTINE, 44>()].routine;
  ResRoutine saved = routine;
  routine = reinterpret_cast<ResRoutine>(handler);
  pl::HDC dc = pl::GetDC(v->window);
  gp_attach_dc(v->port, dc);
  WinEvent e = win_event(FM_DESSINE);
  e.dessine.rect = update;
  ErrCode code = err_catch([&] { diag_paint(v, &e); });
  routine = saved;
  pl::ReleaseDC(v->window, gp_detach_dc(v->port));
  return code;
}

TEST_F(Painting, OnlyVisibleObjectsMeetingTheUpdateAreDrawnThenTheirMarks) {
  start();
  MdocView* v = measured_view(6000, 5000, 2, 2);
  ShellBaseScope scope(v->base);
  add_figure(RG_FIGURE_RECTANGLE, GeoRect{1000, -3000, 3000, -1000});  // inside
  BdObjectKey inside = last_rep();
  add_figure(RG_FIGURE_ELLIPSE, GeoRect{4000, -3000, 7000, -1000});    // partly
  BdObjectKey partly = last_rep();
  add_figure(RG_FIGURE_RECTANGLE, GeoRect{8000, -3000, 9000, -1000});  // outside
  BdObjectKey outside = last_rep();
  add_figure(RG_FIGURE_ROUNDED, GeoRect{1500, -4500, 2500, -3500});    // hidden
  BdObjectKey hidden = last_rep();
  add_figure(RG_FIGURE_RECTANGLE, GeoRect{500, -4800, 900, -4000});    // inside, not selected
  BdObjectKey unselected = last_rep();
  const MetaAttributeRecord* selected = mdoc_attr(MDOC_A_REP_GRAPHIQUE_EST_SELECT);
  bd_trans_begin();
  for (const BdObjectKey* o : {&inside, &partly, &outside, &hidden}) shell_write_bool(o, selected, 1);
  shell_write_bool(&hidden, mdoc_attr(MDOC_A_REP_GRAPHIQUE_EST_CACHE), 1);
  shell_write_bool(&unselected, selected, 0);
  bd_trans_end();
  g_sent.clear();
  EXPECT_EQ(paint_with(v, recording_handler, GeoRect{0, -5000, 5000, 0}), 0);
  const std::vector<std::pair<uint16_t, int32_t>> expected = {
      {RG_MSG_DRAW, 1000}, {RG_MSG_DRAW, 4000}, {RG_MSG_DRAW, 500}, {RG_MSG_DRAW_MARKS, 1000},
      {RG_MSG_DRAW_MARKS, 4000}};
  EXPECT_EQ(g_sent, expected);
  mdoc_view_release(v);
}

// The class and attribute records found by name belong to the schema image
// current when they were asked for: under another image the same names
// answer that image's records, and the first image's again once it is back.
TEST_F(Painting, NamesAnswerTheRecordsOfTheCurrentSchemaImage) {
  start();
  auto direct_class = [] { return bd_class_by_name("rg_arc"); };
  auto direct_attr = [&] { return bd_class_attr_by_name(direct_class(), "les_points"); };
  const MetaClassRecord* cls = rg_class("rg_arc");
  const MetaAttributeRecord* points = rg_attr("rg_arc", "les_points");
  EXPECT_EQ(cls, direct_class());
  EXPECT_EQ(points, direct_attr());
  MmHandle first = res_image_current().self;
  MmHandle other = 0;
  ASSERT_EQ(err_catch([&] { other = res_image_load(RES_HEADER_ID, MetaRoutineRegistry, nullptr); }), 0);
  ASSERT_NE(direct_class(), cls) << "the new image holds records of its own";
  EXPECT_EQ(rg_class("rg_arc"), direct_class());
  EXPECT_EQ(rg_attr("rg_arc", "les_points"), direct_attr());
  res_image_select(first);
  EXPECT_EQ(rg_class("rg_arc"), cls);
  EXPECT_EQ(rg_attr("rg_arc", "les_points"), points);
  res_image_unload(other);
  EXPECT_EQ(rg_class("no_such_class"), nullptr);
  EXPECT_EQ(err_catch([] { rg_attr("rg_arc", "no_such_attribute"); }), BD_ERR_INVALID);
  EXPECT_EQ(err_catch([] { rg_attr("no_such_class", "les_points"); }), BD_ERR_INVALID);
}

TEST_F(Painting, AFigureAnswersTheMessagesOfItsKind) {
  start();
  MdocView* v = measured_view(6000, 5000, 2, 2);
  ShellBaseScope scope(v->base);
  add_figure(RG_FIGURE_RECTANGLE, GeoRect{1000, -3000, 5000, -1000});
  BdObjectKey rep = last_rep(), kind{};
  shell_read_link(&rep, mdoc_attr(MDOC_A_REP_GRAPHIQUE_LE_ROLE), &kind);
  struct {
    uint16_t code;
    int16_t answer;
  } cases[] = {
      {RG_MSG_MOVE_BY, 1},    {RG_MSG_CAN_HIDE, 1},  {RG_MSG_CAN_DELETE, 1},      {RG_MSG_CAN_OUTLINE, 1},
      {RG_MSG_CAN_SELECT, 1}, {RG_MSG_SNAP, 0},      {RG_MSG_MARGIN, 0},          {RG_MSG_STRAIGHTEN, 0},
      {RG_MSG_FIT, 0},        {RG_MSG_DUPLICATE, 0}, {RG_MSG_DEFAULT_SIZE, 0},    {RG_MSG_EXCLUDE, 0},
      {RG_MSG_MAGNIFY, 0},    {RG_MSG_OPEN, 0},      {RG_MSG_REPOSITION_LABELS, 0}, {35, 0},
  };
  for (auto& c : cases) {
    // Every record is long enough for any field a handler might read.
    RgHitMessage m{};
    m.code = c.code;
    EXPECT_EQ(rg_send(&kind, &m), c.answer) << c.code;
  }
  RgCodeMessage init{RG_MSG_CLASS_TERM};
  EXPECT_EQ(rg_send_to_class(bd_class_by_name("rg_figure"), nullptr, &init), 1) << "without an object";
  mdoc_view_release(v);
}

TEST_F(Trackers, AResizePastTheOppositeCornerIsNormalisedAndStaysInTheDrawing) {
  RgBoxTracker t{};
  t.port = port;
  t.extent = extent;
  t.working = t.shown = GeoRect{2000, -4000, 5000, -1000};
  t.last = t.current = GeoPoint{5000, -4000};
  t.edges = RG_EDGE_RIGHT | RG_EDGE_BOTTOM;
  EXPECT_EQ(rg_box_tracker(WIN_TRACK_START, &t), 0);
  move(&t, rg_box_tracker, GeoPoint{1000, 500});  // past the top-left corner, above the drawing
  EXPECT_TRUE(geo_rect_equal(t.shown, GeoRect{1000, -1000, 2000, 0}))
      << t.shown.x1 << " " << t.shown.y1 << " " << t.shown.x2 << " " << t.shown.y2;
  EXPECT_EQ(rg_box_tracker(WIN_TRACK_UP, &t), 5) << "the button went up: ends the loop";
  EXPECT_EQ(rg_box_tracker(WIN_TRACK_END, &t), 0);
  EXPECT_EQ(t.cancelled, 0);
  EXPECT_EQ(rg_box_tracker(WIN_TRACK_ESCAPE, &t), 1);
  EXPECT_EQ(t.cancelled, 1);
}

TEST_F(Trackers, ADragShorterThanTheToleranceMovesNothingAndALongOneStaysInside) {
  struct {
    GeoPoint to;
    int16_t moved;
    int32_t dx, dy;
  } cases[] = {
      {{3060, -2060}, 0, 0, 0},        // within 67 both ways
      {{3067, -2000}, 1, 67, 0},       // the tolerance itself
      {{3500, -2500}, 1, 500, -500},
      {{20000, -2000}, 1, 7000, 0},    // pinned to the right edge
      {{3000, 5000}, 1, 0, 1000},      // pinned to the top
  };
  for (auto& c : cases) {
    RgDragTracker t{};
    t.port = port;
    t.tolerance[0] = t.tolerance[1] = 67;
    t.extent = extent;
    t.bounds = t.shown = GeoRect{2000, -3000, 5000, -1000};
    t.start = t.current = GeoPoint{3000, -2000};
    EXPECT_EQ(rg_drag_tracker(WIN_TRACK_START, &t), 0);
    move(&t, rg_drag_tracker, c.to);
    // The next move's first call decides whether the pointer left the start.
    move(&t, rg_drag_tracker, c.to);
    EXPECT_EQ(rg_drag_tracker(WIN_TRACK_UP, &t), 5);
    EXPECT_EQ(rg_drag_tracker(WIN_TRACK_END, &t), 0);
    EXPECT_EQ(t.moved, c.moved) << c.to.x << ", " << c.to.y;
    EXPECT_EQ(t.offset[0], c.dx) << c.to.x << ", " << c.to.y;
    EXPECT_EQ(t.offset[1], c.dy) << c.to.x << ", " << c.to.y;
  }
}

// A kind whose drawing fails.
uint16_t failing_handler(const BdObjectKey* object, void* message) {
  if (rg_message_code(message) == RG_MSG_DRAW) err_raise(BD_ERR_INVALID);
  return rg_figure_handler(object, message);
}

TEST_F(Painting, AHandlerThatRaisesLeavesTheBaseCursorAndColourAsTheyWere) {
  start();
  MdocView* v = measured_view(6000, 5000, 2, 2);
  {
    ShellBaseScope scope(v->base);
    add_figure(RG_FIGURE_RECTANGLE, GeoRect{2500, -4500, 5500, -1500});
  }
  MmHandle base = bd_base_current();
  pl::HCURSOR cursor = win_get_cursor();
  GpColour fore{1, 2, 3};
  gp_set_fore_colour(v->port, fore);
  EXPECT_EQ(paint_with(v, failing_handler, v->extent), BD_ERR_INVALID);
  EXPECT_EQ(bd_base_current(), base);
  EXPECT_EQ(win_get_cursor(), cursor);
  GpColour after = gp_get_fore_colour(v->port);
  EXPECT_EQ(after.red, fore.red);
  EXPECT_EQ(after.green, fore.green);
  EXPECT_EQ(after.blue, fore.blue);
  mdoc_view_release(v);
}

// A modal dialog over the diagram: the screen of the selected entity, opened
// by a double click on it, and the Entities list of the Model menu. Around
// the dialog the diagram keeps every pixel it showed before, but where the
// tool palette stood, which hides while the program is modal.
class BehindADialog : public MeasuredView {
 protected:
  std::vector<uint32_t> screen() const {
    return std::vector<uint32_t>(pl::screen_pixels(),
                                 pl::screen_pixels() + static_cast<size_t>(pl::screen_width()) * static_cast<size_t>(pl::screen_height()));
  }
  static bool inside(const pl::RECT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }
};

TEST_F(BehindADialog, TheDiagramAroundTheDialogKeepsItsPicture) {
  v->normal_size[0] = 1;
  const GeoPoint entity{2500, -2500};
  expect_committed([&] { diag_tool_new_entity(v, entity); });
  expect_committed([&] { diag_tool_new_relationship(v, GeoPoint{8500, -6500}); });
  expect_committed([&] { diag_tool_new_entity(v, GeoPoint{9500, -1500}); });
  expect_committed([&] { diag_tool_new_entity(v, GeoPoint{11000, -9000}); });
  set_selected(reps(), false);
  set_selected({reps().front()}, true);  // the entity the double click opens
  struct Case {
    const char* name;
    std::function<void()> open;
  } cases[] = {
      {"the entity's screen",
       [&] {
         driver->advance(1000);
         pl::POINT s = screen_of(entity);
         driver->double_click(s.x, s.y);
       }},
      {"the Entities list", [&] { command(1537); }},
  };
  pl::HWND frame = pl::GetParent(pl::GetParent(v->window));
  for (const Case& c : cases) {
    win_activate(v->window);
    win_invalidate(v->window, nullptr);
    driver->settle();
    std::vector<pl::HWND> palettes;
    for (pl::HWND w = pl::GetWindow(frame, pl::GW_HWNDFIRST); w; w = pl::GetWindow(w, pl::GW_HWNDNEXT))
      if (w != frame && pl::IsWindowVisible(w)) palettes.push_back(w);
    std::vector<pl::RECT> hidden;
    for (pl::HWND w : palettes) {
      pl::RECT r{};
      pl::GetWindowRect(w, &r);
      hidden.push_back(r);
    }
    std::vector<uint32_t> before = screen();
    c.open();
    driver->settle();
    pl::HWND dialog = pl::GetActiveWindow();
    ASSERT_NE(dialog, frame) << c.name << " is open";
    pl::RECT over{};
    pl::GetWindowRect(dialog, &over);
    hidden.push_back(over);
    std::vector<uint32_t> during = screen();
    pl::RECT client{};
    pl::GetClientRect(v->window, &client);
    pl::POINT origin{0, 0};
    pl::ClientToScreen(v->window, &origin);
    size_t compared = 0, differ = 0;
    for (int y = origin.y; y < origin.y + client.bottom; ++y)
      for (int x = origin.x; x < origin.x + client.right; ++x) {
        if (std::any_of(hidden.begin(), hidden.end(), [&](const pl::RECT& r) { return inside(r, x, y); })) continue;
        size_t i = size_t(y) * size_t(pl::screen_width()) + size_t(x);
        ++compared;
        differ += before[i] != during[i];
      }
    EXPECT_GT(compared, size_t{10000}) << c.name << ": enough of the diagram shows around it";
    EXPECT_EQ(differ, 0u) << c.name << ": pixels of the diagram changed behind it";
    press(2);
    driver->settle();
  }
}

// Every window and its children asked to paint their whole client areas.
void invalidate_all(pl::HWND w) {
  for (; w; w = pl::GetWindow(w, pl::GW_HWNDNEXT)) {
    pl::InvalidateRect(w, nullptr, 1);
    invalidate_all(pl::GetWindow(w, pl::GW_CHILD));
  }
}

// A dialog opened from another: the entity's screen from a row of the
// Entities list. Outside the screen, the diagram and the list keep every
// pixel they showed before it opened, and the whole desktop is what a
// repaint of every window would show.
TEST_F(BehindADialog, TheWindowsBeneathASecondDialogKeepTheirPictures) {
  v->normal_size[0] = 1;
  expect_committed([&] { diag_tool_new_entity(v, GeoPoint{2500, -2500}); });
  expect_committed([&] { diag_tool_new_relationship(v, GeoPoint{8500, -6500}); });
  expect_committed([&] { diag_tool_new_entity(v, GeoPoint{9500, -1500}); });
  expect_committed([&] { diag_tool_new_entity(v, GeoPoint{11000, -9000}); });
  set_selected(reps(), false);
  pl::HWND frame = pl::GetParent(pl::GetParent(v->window));
  win_activate(v->window);
  win_invalidate(v->window, nullptr);
  driver->settle();
  command(1537);
  pl::HWND list_dialog = pl::GetActiveWindow();
  ASSERT_NE(list_dialog, frame) << "the Entities list is open";
  pl::HWND list = 0;
  for (pl::HWND c = pl::GetWindow(list_dialog, pl::GW_CHILD); c && !list; c = pl::GetWindow(c, pl::GW_HWNDNEXT)) {
    char name[32] = "";
    pl::GetClassName(c, name, sizeof name);
    if (std::string(name) == "ListBox") list = c;
  }
  ASSERT_NE(list, pl::HWND{0});
  pl::RECT row{};
  pl::SendMessage(list, pl::LB_GETITEMRECT, 0, reinterpret_cast<pl::LPARAM>(&row));
  pl::POINT at{static_cast<int16_t>((row.left + row.right) / 2), static_cast<int16_t>((row.top + row.bottom) / 2)};
  pl::ClientToScreen(list, &at);
  // The row is chosen first: the picture compared is the list as the double
  // click found it.
  driver->click(at.x, at.y);
  driver->settle();
  std::vector<uint32_t> before = screen();
  driver->advance(1000);
  driver->double_click(at.x, at.y);
  driver->settle();
  pl::HWND screen_dialog = pl::GetActiveWindow();
  ASSERT_NE(screen_dialog, list_dialog) << "the entity's screen is open";
  ASSERT_NE(screen_dialog, frame);
  std::vector<uint32_t> during = screen();
  pl::RECT over{}, beneath{};
  pl::GetWindowRect(screen_dialog, &over);
  pl::GetWindowRect(list_dialog, &beneath);
  pl::RECT client{};
  pl::GetClientRect(v->window, &client);
  pl::POINT origin{0, 0};
  pl::ClientToScreen(v->window, &origin);
  // The list dialog's caption turns inactive and its list box loses the
  // focus: both are left out.
  const int caption = 24;
  pl::RECT rows{};
  pl::GetWindowRect(list, &rows);
  size_t of_list = 0, of_diagram = 0, differ = 0;
  for (int y = origin.y; y < origin.y + client.bottom; ++y)
    for (int x = origin.x; x < origin.x + client.right; ++x) {
      if (inside(over, x, y)) continue;
      bool in_list = inside(beneath, x, y);
      if (in_list && (y < beneath.top + caption || inside(rows, x, y))) continue;
      size_t i = size_t(y) * size_t(pl::screen_width()) + size_t(x);
      ++(in_list ? of_list : of_diagram);
      differ += before[i] != during[i];
    }
  EXPECT_GT(of_list, size_t{1000}) << "enough of the list shows beside the screen";
  EXPECT_GT(of_diagram, size_t{10000}) << "enough of the diagram shows around both";
  EXPECT_EQ(differ, 0u) << "pixels beneath the second dialog changed";
  invalidate_all(pl::GetWindow(frame, pl::GW_HWNDFIRST));
  driver->settle();
  EXPECT_TRUE(during == screen()) << "a repaint of every window shows another picture";
  press(2);
  driver->settle();
  press(2);
  driver->settle();
}

}  // namespace
}  // namespace shell_test
