// Lines: drawing a point list and dragging a vertex, phase by phase as the
// tracking loop calls the trackers; the lines that the tools and the
// triggers make, and the messages their class handler answers.

#include <gtest/gtest.h>

#include <memory>

#include "diagram/diag_tool.h"
#include "diagram/rg_line.h"
#include "foundation/arr.h"
#include "objectdb/object.h"
#include "objectdb/op.h"
#include "objectdb/trans.h"
#include "shell/shell_services.h"
#include "tests/diagram/diag_fixture.h"
#include "tests/diagram/points_text.h"

namespace shell_test {
namespace {

// Fixture for tests that call the drawing and drag trackers directly, one phase per call, with no
// window loop running. A test fills a record, takes it through the phases in the loop's order and
// then reads the resulting list. A tracker answers 0 to go on and 1 to stop, so the expected
// values show which phase ends a gesture.
class Drawing : public Trackers {
 protected:
  // A drawing record as rg_pts_draw_new starts it.
  RgPtsDrawRecord record(uint16_t flags, GeoPoint start, uint16_t max = 0) {
    // Value initialisation leaves start_check and start_data null for the tests that set no check.
    RgPtsDrawRecord d{};
    d.port = port;
    d.flags = flags;
    d.extent = extent;
    arr_create(&d.list, 0, sizeof(GeoPoint), RG_PTS_PAGE, RG_PTS_GROWTH);
    // The three positions begin equal, so a START phase with no move before it already has the
    // clicked point to record.
    d.end = d.current = d.last_fixed = start;
    // A maximum of 0 sets no limit: the double-click test reaches a count of 3 with it.
    d.max_count = max;
    d.state = RG_PTS_GO_ON;
    d.double_click_state = RG_PTS_DONE;
    return d;
  }
  // The mouse moving with the button up, as between the clicks of a drawing.
  static void hover(RgPtsDrawRecord* d, GeoPoint to) {
    // The tracker is called once with the old position and once with the new one, so current has
    // to change between the two calls. Neither may end the drawing.
    EXPECT_EQ(rg_pts_draw_tracker(WIN_TRACK_UP | WIN_TRACK_BEFORE_MOVE, d), 0);
    d->current = to;
    EXPECT_EQ(rg_pts_draw_tracker(WIN_TRACK_UP | WIN_TRACK_MOVED, d), 0);
  }
  // Closes the drawing and copies its points out. The count reported through n must match the
  // block's own. A null block, which a cancelled drawing gives, becomes an empty list. The caller
  // owns the block, so it is released once the points are copied.
  static Points finish(RgPtsDrawRecord* d) {
    const int32_t tol[2] = {67, 67};
    uint32_t n = 0;
    MmHandle block = rg_pts_draw_finish(d, tol, &n);
    if (!block) return {};
    Points p = points_of(block);
    EXPECT_EQ(p.size(), n);
    mm_release(block, 0);
    return p;
  }
  // WIN_TRACK_BUTTON marks a change of the button; hover passes WIN_TRACK_UP without it for a
  // plain move.
  static constexpr uint16_t kPress = WIN_TRACK_DOWN | WIN_TRACK_BUTTON;
  static constexpr uint16_t kRelease = WIN_TRACK_UP | WIN_TRACK_BUTTON;
  static constexpr uint16_t kDouble = WIN_TRACK_DOUBLE | WIN_TRACK_BUTTON;
};

// START fixes (1000,-1000), the press fixes (5000,-3000) and the double click fixes that point
// again, so the record counts 3. Finishing simplifies within 67 units, which drops the repeated
// point and leaves two.
TEST_F(Drawing, APressThenADoubleClickElsewhereGiveExactlyTwoPoints) {
  RgPtsDrawRecord d = record(0, GeoPoint{1000, -1000});
  EXPECT_EQ(rg_pts_draw_tracker(WIN_TRACK_START, &d), 0) << "the clicked point is the first";
  // This is the release of the click that started the drawing; it must neither add a point nor end
  // anything.
  EXPECT_EQ(rg_pts_draw_tracker(kRelease, &d), 0);
  hover(&d, GeoPoint{5000, -3000});
  EXPECT_EQ(rg_pts_draw_tracker(kPress, &d), 0);
  EXPECT_EQ(rg_pts_draw_tracker(kRelease, &d), 0);
  EXPECT_EQ(rg_pts_draw_tracker(kDouble, &d), 1) << "the double click ends the drawing";
  EXPECT_EQ(d.count, 3) << "the double click fixes a duplicate";
  // The END phase still comes after a phase has answered 1, and it answers 0 itself.
  EXPECT_EQ(rg_pts_draw_tracker(WIN_TRACK_END, &d), 0);
  EXPECT_EQ(text(finish(&d)), "(1000,-1000)(5000,-3000)");
}

// Two points are already fixed when Escape arrives, so an empty result shows that the cancelled
// state decides, not the number of points.
TEST_F(Drawing, EscapeGivesNoLine) {
  RgPtsDrawRecord d = record(0, GeoPoint{1000, -1000});
  EXPECT_EQ(rg_pts_draw_tracker(WIN_TRACK_START, &d), 0);
  hover(&d, GeoPoint{5000, -3000});
  EXPECT_EQ(rg_pts_draw_tracker(kPress, &d), 0);
  EXPECT_EQ(rg_pts_draw_tracker(WIN_TRACK_ESCAPE, &d), 1);
  EXPECT_EQ(d.state, RG_PTS_CANCELLED);
  EXPECT_TRUE(finish(&d).empty());
  // Finishing clears the list handle in the record even when it returns no block.
  EXPECT_EQ(d.list, 0u);
}

// The right angle keeps the larger of the two distances from the last fixed point. For
// (5000,-1300) that is 4000 across against 300 down, so y goes back to -1000; for (1200,-6000) it
// is 200 against 5000, so x goes back to 1000. A point outside the extent is clamped on each axis:
// (20000,5000) becomes (12000,0).
TEST_F(Drawing, TheEndFollowsTheMouseSquaredOnARightAngledLineAndInsideTheDrawing) {
  struct {
    const char* what;
    uint16_t flags;
    GeoPoint to, end;
  } cases[] = {
      {"free", 0, {5000, -1300}, {5000, -1300}},
      {"right angle, wider than high", RG_PTS_RIGHT_ANGLE, {5000, -1300}, {5000, -1000}},
      {"right angle, higher than wide", RG_PTS_RIGHT_ANGLE, {1200, -6000}, {1000, -6000}},
      {"beyond the drawing's corner", 0, {20000, 5000}, {12000, 0}},
  };
  for (auto& c : cases) {
    RgPtsDrawRecord d = record(c.flags, GeoPoint{1000, -1000});
    EXPECT_EQ(rg_pts_draw_tracker(WIN_TRACK_START, &d), 0);
    hover(&d, c.to);
    // The adjusted position is read from end; current is what hover set to the raw mouse position.
    EXPECT_EQ(d.end.x, c.end.x) << c.what;
    EXPECT_EQ(d.end.y, c.end.y) << c.what;
    // No press comes before this double click, so it alone fixes the second point, and it must fix
    // the adjusted end rather than the mouse position.
    EXPECT_EQ(rg_pts_draw_tracker(kDouble, &d), 1);
    EXPECT_EQ(text(finish(&d)), text({{1000, -1000}, c.end})) << c.what;
  }
}

// START counts as the first of the two allowed points. The press fixes the second, reaches the
// maximum and ends the drawing with RG_PTS_DONE, without waiting for a double click.
TEST_F(Drawing, ADrawingWithAMaximumEndsAtItsLastPoint) {
  RgPtsDrawRecord d = record(0, GeoPoint{1000, -1000}, 2);
  EXPECT_EQ(rg_pts_draw_tracker(WIN_TRACK_START, &d), 0);
  hover(&d, GeoPoint{3000, -2000});
  EXPECT_EQ(rg_pts_draw_tracker(kPress, &d), 1);
  EXPECT_EQ(d.state, RG_PTS_DONE);
  EXPECT_EQ(text(finish(&d)), "(1000,-1000)(3000,-2000)");
}

// A start check that finds a line under the first point cancels the drawing.
int16_t found_a_line(uint16_t, GeoPoint*, uint16_t count, MmHandle, void* data) {
  *static_cast<int*>(data) += 1;
  // A count of 0 means that no point has been fixed yet, which is the case for the first point.
  return count == 0 ? RG_PTS_CANCELLED : RG_PTS_GO_ON;
}

// The check runs during START, and its RG_PTS_CANCELLED makes the tracker answer 1 at once. The
// counter passed through start_data shows that it was called exactly once.
TEST_F(Drawing, TheStartCheckHearsTheFirstPointAndMayCancel) {
  int heard = 0;
  RgPtsDrawRecord d = record(0, GeoPoint{1000, -1000});
  d.start_check = found_a_line;
  d.start_data = &heard;
  EXPECT_EQ(rg_pts_draw_tracker(WIN_TRACK_START, &d), 1);
  EXPECT_EQ(heard, 1);
  EXPECT_TRUE(finish(&d).empty());
}

// The pair goes in at (1000,-1800) on the vertical segment, and its first point is dragged to
// (1500,-1900). The vertex before it shares its x and follows to (1500,-1000); its twin shares its
// y and follows to (1000,-1900). The twin keeps x 1000, so the rest of the line stays put and a
// step appears.
TEST_F(Drawing, DraggingAnInsertedPairSidewaysMakesAStep) {
  const Points line{{0, -1000}, {1000, -1000}, {1000, -3000}, {2000, -3000}};
  MmHandle block = rg_pts_new(line.data(), 4);
  // Segments count from 1 and points from 0, so a pair put into segment 2 starts at index 2, the
  // vertex dragged below.
  uint32_t n = rg_pts_insert_points(block, 4, RG_PTS_RIGHT_ANGLE, 2, GeoPoint{1010, -1800});
  uint32_t index = 2;
  RgPtsDragRecord d{};
  // Count and index go by address because preparing the window can insert points and shift the
  // vertex. Here the neighbours are not the line's ends, so both stay as they are.
  rg_pts_drag_window(block, &n, RG_PTS_RIGHT_ANGLE, &index, &d);
  d.port = port;
  d.extent = extent;
  d.tolerance[0] = d.tolerance[1] = 67;
  d.current = GeoPoint{1010, -1800};
  EXPECT_EQ(rg_pts_drag_tracker(WIN_TRACK_START, &d), 0);
  move(&d, rg_pts_drag_tracker, GeoPoint{1500, -1900});
  EXPECT_EQ(rg_pts_drag_tracker(WIN_TRACK_UP | WIN_TRACK_BUTTON, &d), 1);
  EXPECT_EQ(rg_pts_drag_tracker(WIN_TRACK_END, &d), 0);
  EXPECT_EQ(d.moved, 1);
  // The tracker changes the window held in the record; the block gets the new points when the
  // window is applied.
  n = rg_pts_drag_apply(block, n, &d);
  EXPECT_EQ(text(points_of(block)), "(0,-1000)(1500,-1000)(1500,-1900)(1000,-1900)(1000,-3000)(2000,-3000)");
  EXPECT_EQ(n, 6u);
  mm_release(block, 0);
}

// The threshold is reached at the tolerance itself: 60 units on both axes leave moved at 0, while
// 67 on x alone sets it to 1. Escape sets cancelled but does not clear moved, so a caller has to
// look at both.
TEST_F(Drawing, AVertexDragWithinTheToleranceOrCancelledMovesNothing) {
  struct {
    GeoPoint to;
    bool escape;
    int16_t moved, cancelled;
  } cases[] = {{{1060, -1060}, false, 0, 0}, {{1067, -1000}, false, 1, 0}, {{3000, -3000}, true, 1, 1}};
  for (auto& c : cases) {
    const Points line{{0, 0}, {1000, -1000}, {2000, 0}};
    MmHandle block = rg_pts_new(line.data(), 3);
    uint32_t n = 3, index = 1;
    RgPtsDragRecord d{};
    // Without the right-angle flag the window adds no points, so the count stays 3 and the vertex
    // stays at index 1.
    rg_pts_drag_window(block, &n, 0, &index, &d);
    d.port = port;
    d.extent = extent;
    d.tolerance[0] = d.tolerance[1] = 67;
    d.current = GeoPoint{1000, -1000};
    EXPECT_EQ(rg_pts_drag_tracker(WIN_TRACK_START, &d), 0);
    move(&d, rg_pts_drag_tracker, c.to);
    if (c.escape) {
      EXPECT_EQ(rg_pts_drag_tracker(WIN_TRACK_ESCAPE, &d), 1);
    }
    EXPECT_EQ(rg_pts_drag_tracker(WIN_TRACK_END, &d), 0);
    EXPECT_EQ(d.moved, c.moved) << c.to.x << "," << c.to.y;
    EXPECT_EQ(d.cancelled, c.cancelled) << c.to.x << "," << c.to.y;
    mm_release(block, 0);
  }
}

// Lines in a diagram.
class Lines : public MeasuredView {
 protected:
  // Follows the link from the drawn line, an rg_ligne, to the ligne it stands for. The key stays
  // as initialised if the link gives nothing.
  static BdObjectKey ligne_of(const BdObjectKey& kind) {
    BdObjectKey ligne{};
    shell_read_link(&kind, attr("rg_ligne", "le_ligne"), &ligne);
    return ligne;
  }
  // The category is stored on the ligne, not on its rg_ligne, so callers go through ligne_of
  // first.
  static uint16_t category(const BdObjectKey& ligne) {
    return static_cast<uint16_t>(shell_read_number(&ligne, attr("ligne", "categorie"), nullptr));
  }
};

// The expected surface is the bounding box of the points, lower y first: x runs from 1000 to 7000
// and y from -3000 to -1000.
TEST_F(Lines, ALineMadeByTheToolHasItsPointsItsSurfaceAndItsNumber) {
  BdObjectKey rep = add_line(RG_LINE_FREE, {{1000, -1000}, {5000, -3000}, {7000, -2000}});
  BdObjectKey kind = kind_of(rep);
  ASSERT_EQ(bd_obj_class(&kind), bd_class_by_name("rg_ligne"));
  EXPECT_EQ(text(stored(kind)), "(1000,-1000)(5000,-3000)(7000,-2000)");
  EXPECT_TRUE(geo_rect_equal(surface(rep), GeoRect{1000, -3000, 7000, -1000}));
  // The top byte of the number holds the layer, hence the shift by 24.
  EXPECT_EQ(numero_of(rep) >> 24, 35u) << "the lines' layer";
  BdObjectKey ligne = ligne_of(kind);
  EXPECT_NE(shell_read_number(&ligne, attr("ligne", "numero"), nullptr), 0u);
}

// The ligne is made through a query with a category and no points, so its two points must come
// from the handling that gives it a representation, not from a drawing.
TEST_F(Lines, ALigneWithoutARepresentationGetsTwoPointsAroundTheWindowsCentre) {
  BdObjectKey ligne{};
  expect_committed([&] {
    bd_trans_begin();
    BdValueRoom c{};
    uint16_t free = RG_LINE_FREE;
    // The value is passed by address, so the category needs a variable of the attribute's width.
    bd_value_set(&c, attr("ligne", "categorie")->type()->code(), &free);
    bd_cursor_open(rg_query(2), &ligne, &v->repres_key, &c);
    bd_trans_end();
  });
  BdObjectKey kind{};
  shell_read_link(&ligne, attr("ligne", "le_rg_ligne"), &kind);
  // Stops here on a missing representation, since the reads below need a real key.
  ASSERT_FALSE(kind.null);
  GeoRect w = gp_get_window_rect(v->port);
  // Each bound is halved before adding, which cannot overflow but drops a half per odd bound: 3
  // and 5 give 1 + 2 = 3, not 4. The points are compared exactly, so the rounding matters.
  int32_t cx = w.x1 / 2 + w.x2 / 2, cy = w.y1 / 2 + w.y2 / 2;
  EXPECT_EQ(text(stored(kind)), text({{cx - 1000, cy - 1000}, {cx + 1000, cy + 1000}}));
}

// The line is 4000 wide and 2000 high, so it goes horizontal first and gains the elbow
// (5000,-1000). Changing on to a curve does not take the elbow out again.
TEST_F(Lines, BecomingRightAngledSquaresThePoints) {
  BdObjectKey rep = add_line(RG_LINE_FREE, {{1000, -1000}, {5000, -3000}});
  BdObjectKey kind = kind_of(rep), ligne = ligne_of(kind);
  expect_committed([&] {
    bd_trans_begin();
    rg_line_set_category(v, &kind, &ligne, RG_LINE_RIGHT_ANGLE);
    bd_trans_end();
  });
  EXPECT_EQ(category(ligne), RG_LINE_RIGHT_ANGLE);
  EXPECT_EQ(text(stored(kind)), "(1000,-1000)(5000,-1000)(5000,-3000)");
  expect_committed([&] {
    bd_trans_begin();
    rg_line_set_category(v, &kind, &ligne, RG_LINE_CURVE);
    bd_trans_end();
  });
  EXPECT_EQ(text(stored(kind)), "(1000,-1000)(5000,-1000)(5000,-3000)") << "a curve keeps its points";
}

// The skewed list is written straight to the attribute, without the tool or a change of category,
// and must still come out squared, with the surface recomputed from the result.
TEST_F(Lines, ARightAngledLineIsSquaredWhenItsPointsAreWritten) {
  BdObjectKey rep = add_line(RG_LINE_RIGHT_ANGLE, {{1000, -1000}, {5000, -1000}});
  BdObjectKey kind = kind_of(rep);
  const Points skewed{{1000, -1000}, {5000, -3000}};
  expect_committed([&] {
    bd_trans_begin();
    // The new block is handed to the store call; the test keeps no handle and does not release it.
    rg_pts_store(&kind, attr("rg_ligne", "les_points"), rg_pts_new(skewed.data(), 2));
    bd_trans_end();
  });
  EXPECT_EQ(text(stored(kind)), "(1000,-1000)(5000,-1000)(5000,-3000)");
  EXPECT_TRUE(geo_rect_equal(surface(rep), GeoRect{1000, -3000, 5000, -1000}));
}

// The move adds (500,-250) to the three points, and the surface shifts by the same amount.
// Straightening then drops the inner point (5500,-3250) and leaves the moved ends as they are.
TEST_F(Lines, MovingMovesEveryPointAndTheSurfaceFollowsStraighteningKeepsTheEnds) {
  BdObjectKey rep = add_line(RG_LINE_FREE, {{1000, -1000}, {5000, -3000}, {7000, -2000}});
  BdObjectKey kind = kind_of(rep);
  RgMoveMessage move{};
  move.code = RG_MSG_MOVE_BY;
  move.dx = 500;
  move.dy = -250;
  move.view = v;
  expect_committed([&] {
    bd_trans_begin();
    EXPECT_EQ(rg_send(&kind, &move), 1);
    bd_trans_end();
  });
  EXPECT_EQ(text(stored(kind)), "(1500,-1250)(5500,-3250)(7500,-2250)");
  EXPECT_TRUE(geo_rect_equal(surface(rep), GeoRect{1500, -3250, 7500, -1250}));
  RgRepMessage straighten{RG_MSG_STRAIGHTEN, &rep, v};
  expect_committed([&] {
    bd_trans_begin();
    EXPECT_EQ(rg_send(&kind, &straighten), 1);
    bd_trans_end();
  });
  EXPECT_EQ(text(stored(kind)), "(1500,-1250)(7500,-2250)");
}

// The line lies level at y -1000. A point at -1040 is 40 units away, within the tolerance of 67,
// and hits segment 1; a point at -1500 misses.
TEST_F(Lines, TheHandlerAnswersByCode) {
  BdObjectKey rep = add_line(RG_LINE_FREE, {{1000, -1000}, {5000, -1000}});
  BdObjectKey kind = kind_of(rep);
  GeoRect r = surface(rep);
  int16_t no = 0;
  RgHitMessage hit{};
  hit.code = RG_MSG_HIT_TEST;
  hit.point = GeoPoint{3000, -1040};
  // The message holds pointers to the surface and the selected flag, so both locals must outlive
  // the sends.
  hit.surface = &r;
  hit.tolerance[0] = hit.tolerance[1] = 67;
  hit.selected = &no;
  EXPECT_EQ(rg_send(&kind, &hit), 1);
  EXPECT_EQ(hit.segment, 1);
  hit.point = GeoPoint{3000, -1500};
  EXPECT_EQ(rg_send(&kind, &hit), 0);
  for (uint16_t code : {RG_MSG_CAN_DELETE, RG_MSG_CAN_OUTLINE, RG_MSG_CAN_HIDE}) {
    RgCodeMessage m{code};
    EXPECT_EQ(rg_send(&kind, &m), 1) << code;
  }
  RgCodeMessage snap{RG_MSG_SNAP};
  EXPECT_EQ(rg_send(&kind, &snap), 0) << "a line does not snap";
  RgCodeMessage term{RG_MSG_CLASS_TERM};
  // The class-wide message carries a null object key, so the handler has to answer it without
  // reading an object.
  EXPECT_EQ(rg_send_to_class(bd_class_by_name("rg_ligne"), nullptr, &term), 1) << "without an object";
}

// The points trigger as arcs run it: with follow, a list whose two ends
// moved together takes its inner points along.
void follow_ends(BdTriggerEvent* event) { rg_line_follow_ends(event, attr("rg_ligne", "les_points"), 0, 1); }

// Following applies when both ends moved by the same offset and the second point was left alone.
// In the first case the ends move by (500,-500), so (2000,-3000) becomes (2500,-3500). In the last
// they move by (-400,-8600), which would put the inner points at y -11600 and -10600; both are
// held at the extent's -10000.
TEST_F(Lines, AListWhoseEndsMoveTogetherTakesItsInnerPointsAlong) {
  const MetaAttributeRecord* points[1] = {attr("rg_ligne", "les_points")};
  MmHandle trigger = bd_trigger_add(0x5088, follow_ends, rg_watch(nullptr, 0, points, 1));
  struct {
    const char* what;
    // written is the list passed to the store call, kept the one read back after the trigger has
    // run.
    Points written, kept;
  } cases[] = {
      {"both ends by (500, -500), the second point still",
       {{1500, -1500}, {2000, -3000}, {3000, -2000}, {4500, -1500}},
       {{1500, -1500}, {2500, -3500}, {3500, -2500}, {4500, -1500}}},
      {"one end only", {{1500, -1500}, {2000, -3000}, {3000, -2000}, {4000, -1000}},
       {{1500, -1500}, {2000, -3000}, {3000, -2000}, {4000, -1000}}},
      {"the second point moved too", {{1500, -1500}, {2100, -3000}, {3000, -2000}, {4500, -1500}},
       {{1500, -1500}, {2100, -3000}, {3000, -2000}, {4500, -1500}}},
      {"the inner points pinned into the drawing", {{600, -9600}, {2000, -3000}, {3000, -2000}, {3600, -9600}},
       {{600, -9600}, {1600, -10000}, {2600, -10000}, {3600, -9600}}},
  };
  for (auto& c : cases) {
    // A fresh line per case gives the trigger the same old points to compare with.
    BdObjectKey rep = add_line(RG_LINE_FREE, {{1000, -1000}, {2000, -3000}, {3000, -2000}, {4000, -1000}});
    BdObjectKey kind = kind_of(rep);
    expect_committed([&] {
      bd_trans_begin();
      rg_pts_store(&kind, points[0], rg_pts_new(c.written.data(), static_cast<uint32_t>(c.written.size())));
      bd_trans_end();
    });
    EXPECT_EQ(text(stored(kind)), text(c.kept)) << c.what;
  }
  // Removed by hand, so that follow_ends no longer runs on later writes of points.
  bd_trigger_remove(trigger);
}

// A press on a line as the pointer tool sends it: the hit test's record,
// then the press with the drag that follows.
struct Press {
  BdObjectKey kind;
  GeoRect surface;
  int16_t selected;
  // Points into surface and selected of this same struct, so a Press must not be copied or moved
  // while its message is in use.
  RgHitMessage m;
};
// Fills p for a hit test at the given point. The message also keeps the address of rep, so the
// caller's key has to outlive p's use.
void press_on(MdocView* v, const BdObjectKey& rep, GeoPoint at, int16_t selected, Press* p) {
  shell_read_link(&rep, mdoc_attr(MDOC_A_REP_GRAPHIQUE_LE_ROLE), &p->kind);
  shell_read_rect(&rep, mdoc_attr(MDOC_A_REP_GRAPHIQUE_SURF), &p->surface);
  p->selected = selected;
  RgHitMessage& m = p->m;
  m = RgHitMessage{};
  m.code = RG_MSG_HIT_TEST;
  m.point = at;
  m.rep = &rep;
  m.surface = &p->surface;
  m.window = v->window;
  m.port = v->port;
  m.extent = v->extent;
  m.tolerance[0] = m.tolerance[1] = 67;
  m.selected = &p->selected;
  m.view = v;
}

// The press at x 3010 is 10 units off the vertical segment at x 3000 and counts as on it. Dragging
// to (4000,-3200) carries the upper part to x 4000, while the lower part stays at x 3000. The
// surface does not change, because the step's x of 4000 lies within the line's 6000.
TEST_F(Lines, PressingARightAngledLinesVerticalSegmentAndDraggingSidewaysMakesAStep) {
  BdObjectKey rep = add_line(RG_LINE_RIGHT_ANGLE, {{1000, -1000}, {3000, -1000}, {3000, -5000}, {6000, -5000}});
  Press p{};
  press_on(v, rep, GeoPoint{3010, -3000}, 1, &p);
  ASSERT_EQ(rg_send(&p.kind, &p.m), 1);
  EXPECT_EQ(p.m.segment, 2);
  // The same message goes back with a new code, so the press finds the segment that the hit test
  // wrote into it.
  p.m.code = RG_MSG_PRESS;
  expect_committed([&] {
    bd_trans_begin();
    // The message is sent from inside the gesture, so that the tracking it starts receives these
    // phases.
    EXPECT_EQ(play_gesture({{WIN_TRACK_START, {3010, -3000}},
                            {WIN_TRACK_DOWN | WIN_TRACK_BEFORE_MOVE, {3010, -3000}},
                            {WIN_TRACK_DOWN | WIN_TRACK_MOVED, {4000, -3200}},
                            {WIN_TRACK_UP | WIN_TRACK_BUTTON, {4000, -3200}}},
                           [&] { EXPECT_EQ(rg_send(&p.kind, &p.m), 1); }),
              0);
    bd_trans_end();
  });
  EXPECT_EQ(text(stored(p.kind)), "(1000,-1000)(4000,-1000)(4000,-3200)(3000,-3200)(3000,-5000)(6000,-5000)");
  EXPECT_TRUE(geo_rect_equal(surface(rep), GeoRect{1000, -5000, 6000, -1000}));
}

// The elbow's neighbours are both ends of the line, so they cannot simply follow it. The exact
// list is left open: (1000,-1000)(1000,-2000)(2000,-2000)(2000,-5000)(3000,-5000) would pass, for
// instance.
TEST_F(Lines, DraggingTheElbowNextToAnEndKeepsTheEndWhereItIs) {
  BdObjectKey rep = add_line(RG_LINE_RIGHT_ANGLE, {{1000, -1000}, {3000, -1000}, {3000, -5000}});
  BdObjectKey kind = kind_of(rep);
  GeoRect r = surface(rep);
  RgHandleMessage m{};
  m.code = RG_MSG_HANDLE_HIT;
  m.rep = &rep;
  m.surface = &r;
  m.window = v->window;
  m.port = v->port;
  m.extent = v->extent;
  m.tolerance[0] = m.tolerance[1] = 67;
  m.point = GeoPoint{3000, -1000};
  // The hit writes the vertex index, counted from 0, into the message, and the tracking request
  // below reuses it.
  ASSERT_EQ(rg_send(&kind, &m), 1);
  EXPECT_EQ(m.handle, 1);
  m.code = RG_MSG_TRACK;
  expect_committed([&] {
    bd_trans_begin();
    EXPECT_EQ(play_gesture({{WIN_TRACK_START, {3000, -1000}},
                            {WIN_TRACK_DOWN | WIN_TRACK_BEFORE_MOVE, {3000, -1000}},
                            {WIN_TRACK_DOWN | WIN_TRACK_MOVED, {2000, -2000}},
                            {WIN_TRACK_UP | WIN_TRACK_BUTTON, {2000, -2000}}},
                           [&] { EXPECT_EQ(rg_send(&kind, &m), 1); }),
              0);
    bd_trans_end();
  });
  Points after = stored(kind);
  // Reading front and back of an empty list is undefined, so the test stops here if nothing was
  // stored.
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(text({after.front()}), "(1000,-1000)") << text(after);
  EXPECT_EQ(text({after.back()}), "(3000,-5000)") << text(after);
  // Neighbouring points must share x or y; equal points pass as well.
  for (size_t i = 1; i < after.size(); ++i)
    EXPECT_TRUE(after[i].x == after[i - 1].x || after[i].y == after[i - 1].y) << "square: " << text(after);
}

// The pressed point is an end of the curve, so the hit test succeeds but reports segment -1. With
// no segment to put a point into, the press is answered with 1 and the stored list stays as it
// was. It is sent without a gesture, as no drag is expected.
TEST_F(Lines, PressingAnUnselectedCurveOnItsCurveChangesNothing) {
  BdObjectKey rep = add_line(RG_LINE_CURVE, {{1000, -1000}, {3000, -5000}, {5000, -1000}});
  Press p{};
  press_on(v, rep, GeoPoint{1000, -1000}, 0, &p);
  ASSERT_EQ(rg_send(&p.kind, &p.m), 1);
  EXPECT_EQ(p.m.segment, -1);
  p.m.code = RG_MSG_PRESS;
  expect_committed([&] {
    bd_trans_begin();
    EXPECT_EQ(rg_send(&p.kind, &p.m), 1);
    bd_trans_end();
  });
  EXPECT_EQ(text(stored(p.kind)), "(1000,-1000)(3000,-5000)(5000,-1000)");
}

// The hit test of the mouse handler, standing in: the first line of the view.
BdObjectKey g_hit_rep{};
// Ignores the point and answers with the line in g_hit_rep, or 0 when that key is null or no
// longer has a handle.
int16_t hit_the_line(MdocView*, GeoPoint, BdObjectKey* rep, BdObjectKey* kind) {
  if (g_hit_rep.null || !bd_key_handle(&g_hit_rep)) return 0;
  *rep = g_hit_rep;
  shell_read_link(rep, mdoc_attr(MDOC_A_REP_GRAPHIQUE_LE_ROLE), kind);
  return 1;
}

// The cases run in order on the same two lines, so each expectation builds on the one before.
// Without Shift the start check lets the drawing go on. With Shift it cancels and sets retarget,
// and the end of the tool gives its category to the line hit, or to both lines once the first is
// selected.
TEST_F(Lines, AShiftClickOnALineChangesItsCategoryOrEveryLinesWhenItIsSelected) {
  BdObjectKey first = add_line(RG_LINE_FREE, {{1000, -1000}, {5000, -3000}});
  BdObjectKey second = add_line(RG_LINE_FREE, {{1000, -6000}, {5000, -8000}});
  StandIn<DiagHitTest> stand_in(diag_tool_hit_test, hit_the_line);
  g_hit_rep = first;
  // The first line is not selected (the second one's creation deselected it).
  struct {
    uint16_t state;
    bool select_first;
    uint16_t first_category, second_category;
  } cases[] = {
      {0, false, RG_LINE_FREE, RG_LINE_FREE},                         // no Shift: a new line is drawn
      {WIN_KEY_SHIFT, false, RG_LINE_CURVE, RG_LINE_FREE},            // that line only
      {WIN_KEY_SHIFT, true, RG_LINE_RIGHT_ANGLE, RG_LINE_RIGHT_ANGLE},  // every line
  };
  uint16_t tool_category[] = {RG_LINE_CURVE, RG_LINE_CURVE, RG_LINE_RIGHT_ANGLE};
  for (size_t i = 0; i < 3; ++i) {
    auto& c = cases[i];
    if (c.select_first) {
      expect_committed([&] {
        bd_trans_begin();
        shell_write_bool(&first, mdoc_attr(MDOC_A_REP_GRAPHIQUE_EST_SELECT), 1);
        bd_trans_end();
      });
    }
    RgLineStartData data{};
    data.view = v;
    data.state = c.state;
    GeoPoint end{3000, -2000};
    // The start check is called as the tracker would call it for the first point, with a count of
    // 0.
    int16_t state = rg_line_start_check(WIN_TRACK_START, &end, 0, 0, &data);
    EXPECT_EQ(state, c.state ? RG_PTS_CANCELLED : RG_PTS_GO_ON) << i;
    EXPECT_EQ(data.retarget, c.state ? 1 : 0) << i;
    // No block of points is passed, since the drawing was cancelled; the retarget set in data
    // makes the tool change categories instead.
    if (state == RG_PTS_CANCELLED) expect_committed([&] { rg_line_tool_end(v, 0, 0, &data, tool_category[i]); });
    EXPECT_EQ(category(ligne_of(kind_of(first))), c.first_category) << i;
    EXPECT_EQ(category(ligne_of(kind_of(second))), c.second_category) << i;
  }
  EXPECT_EQ(text(stored(kind_of(second))), "(1000,-6000)(5000,-6000)(5000,-8000)") << "squared";
  // The key is global, so it is cleared to keep it from reaching a later test.
  g_hit_rep = BdObjectKey{};
}

}  // namespace
}  // namespace shell_test
