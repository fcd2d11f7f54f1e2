// The tools of a view and the Colors pane: which tool a click runs and which
// one the view returns to, what the palettes' clicks choose, and what the
// paint and pick-up tools do to the objects and to the current colours.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "diagram/diag_colour.h"
#include "diagram/diag_tool.h"
#include "diagram/rg_pts.h"
#include "screens/ecran_pane.h"
#include "objectdb/op.h"
#include "objectdb/trans.h"
#include "shell/mdoc_frame.h"
#include "shell/shell_services.h"
#include "tests/diagram/diag_fixture.h"
#include "windowing/ctl.h"
#include "windowing/font.h"

namespace shell_test {
namespace {

// What the stand-ins of the mouse handler's routines heard.
struct Heard {
  // Running totals since SetUp. A test that clicks several times compares sums, not the calls of
  // the last click.
  int pointer = 0, magnify = 0, comment = 0, hits = 0;
  BdObjectKey under{};  // what the hit test finds; null: empty space
};
Heard g_heard;

// Takes the place of the hit test and ignores the point: the answer is whatever the test put in
// under. The call is counted even when nothing is found, and then rep and kind are left untouched.
// Otherwise kind is read through the link of the representation.
int16_t hit(MdocView*, GeoPoint, BdObjectKey* rep, BdObjectKey* kind) {
  ++g_heard.hits;
  if (g_heard.under.null || !bd_key_handle(&g_heard.under)) return 0;
  *rep = g_heard.under;
  shell_read_link(rep, mdoc_attr(MDOC_A_REP_GRAPHIQUE_LE_ROLE), kind);
  return 1;
}

bool same(const GpColour& a, const GpColour& b) { return gp_colour_equal(a, b); }

// The channels run from 0 to 65535.
constexpr GpColour kRed{65535, 0, 0}, kGreen{0, 65535, 0}, kBlue{0, 0, 65535}, kYellow{65535, 65535, 0};

class Tools : public MeasuredView {
 protected:
  void SetUp() override {
    MeasuredView::SetUp();
    // The record is global and keeps its values from one test to the next, so it is cleared here.
    // A zeroed key does not count as null, hence the flag set by hand to mean empty space.
    g_heard = Heard{};
    g_heard.under.null = 1;
  }
  StandIn<DiagHitTest> hit_{diag_tool_hit_test, hit};
  StandIn<DiagToolRoutine> pointer_{diag_pointer_tool_hook, [](MdocView*, GeoPoint, uint16_t) { ++g_heard.pointer; }};
  StandIn<DiagToolRoutine> magnify_{diag_magnify_tool_hook, [](MdocView*, GeoPoint, uint16_t) { ++g_heard.magnify; }};
  StandIn<DiagToolRoutine> comment_{diag_comment_tool_hook, [](MdocView*, GeoPoint, uint16_t) { ++g_heard.comment; }};
  PalPaneDesc& pane(uint16_t i) { return v->desc->panes[i]; }
  // A click in a palette as its pane forwards it to the diagram window.
  void palette(uint16_t pane_index, uint16_t tool, uint16_t action, uint16_t etat = 0) {
    PalPaneDesc& p = pane(pane_index);
    WinEvent e = win_event(FM_PALETTE);
    e.palette.item = p.palette_id;
    e.palette.action = action;
    e.palette.etat = etat;
    e.palette.no_curs = tool;
    ctl_palette_get_cursor(p.window, p.palette_id, tool, &e.palette.curseur);
    // The event names the pane's window in its info pointer, so the handle is widened to pointer
    // size first.
    e.palette.info = reinterpret_cast<void*>(static_cast<uintptr_t>(p.window));
    EXPECT_EQ(diag_palette_event(v, &e), 1);
  }
  void choose_once(uint16_t pane_index, uint16_t tool) { palette(pane_index, tool, 0); }
  // A double click arrives as two events, action 0 and then action 1. The first chooses the tool
  // for one use and the second makes it stay.
  void choose_for_good(uint16_t pane_index, uint16_t tool) {
    palette(pane_index, tool, 0);
    palette(pane_index, tool, 1);
  }
  // Reads the mark shown by the palette itself, which the tests compare with the tool the view
  // remembers. It gives 0 when the palette marks no tool.
  uint16_t marked(uint16_t pane_index, uint16_t which) {
    uint16_t tool = 0;
    ctl_palette_get_tool(pane(pane_index).window, pane(pane_index).palette_id, which, &tool);
    return tool;
  }
  // Both numbers matter, because a tool number has a meaning only within its pane: 208 is known in
  // pane 0 but not in pane 1.
  static void expect_tool(MdocTool t, uint16_t pane_index, uint16_t tool, const char* what) {
    EXPECT_EQ(t.pane, pane_index) << what;
    EXPECT_EQ(t.tool, tool) << what;
  }
  BdObjectKey add_box(const GeoRect& r) { return add_figure(RG_FIGURE_RECTANGLE, r); }
  // Gives the outline, background and text colours in that order, the same order as current() and
  // pal_set_current_colours.
  static void colours_of(const BdObjectKey& rep, GpColour out[3]) {
    const uint16_t attrs[3] = {MDOC_A_REP_GRAPHIQUE_COULEUR, MDOC_A_REP_GRAPHIQUE_COUL_BGD,
                               MDOC_A_REP_GRAPHIQUE_COUL_TXT};
    for (int i = 0; i < 3; ++i) {
      BdValueRoom c{};
      bd_op(bd_consulter, static_cast<const BdValue*>(&rep), mdoc_attr(attrs[i]), static_cast<BdValue*>(&c));
      // A missing colour comes out as 1, 1, 1, which equals none of the test colours and so cannot
      // pass for one that was painted.
      out[i] = GpColour{1, 1, 1};
      if (!c.null) std::memcpy(&out[i], c.payload(), sizeof(GpColour));
    }
  }
  // The result of the commit is not looked at here, so callers wrap this in expect_committed.
  static void select(const BdObjectKey& rep, uint16_t on) {
    bd_trans_begin();
    shell_write_bool(&rep, mdoc_attr(MDOC_A_REP_GRAPHIQUE_EST_SELECT), on);
    bd_trans_end();
  }
  static void current(GpColour out[3]) { pal_current_colours(pal_colours_window(), &out[0], &out[1], &out[2]); }
  void send_to_pane(WinEvent* e) { win_send(pal_colours_window(), e); }

  const MdocTool pointer{0, 208};
  const GeoPoint somewhere{3000, -3000};
};

TEST_F(Tools, AViewStartsWithThePointerEverywhere) {
  for (uint16_t which : {DIAG_TOOL_PRIMARY, DIAG_TOOL_SECONDARY, DIAG_TOOL_LAST})
    expect_tool(diag_get_tool(v, which), 0, 208, "start");
  // The view's record and the palette's marks are kept apart, so both are checked.
  EXPECT_EQ(marked(0, CTL_PRIMARY), 208);
  EXPECT_EQ(marked(0, CTL_SECONDARY), 208);
}

TEST_F(Tools, AOneShotToolServesOneClickAndADoubleClickedToolStays) {
  choose_once(2, PAL_PICK_TOOL);
  expect_tool(diag_get_tool(v, DIAG_TOOL_PRIMARY), 2, PAL_PICK_TOOL, "chosen once");
  EXPECT_EQ(marked(2, CTL_PRIMARY), PAL_PICK_TOOL);
  diag_tool_click(v, somewhere, 0);
  EXPECT_EQ(g_heard.hits, 1) << "the pick-up tool ran";
  expect_tool(diag_get_tool(v, DIAG_TOOL_PRIMARY), 0, 208, "back to the pointer");
  EXPECT_EQ(marked(2, CTL_PRIMARY), 0) << "the mark left the Colors pane";
  EXPECT_EQ(marked(0, CTL_PRIMARY), 208);
  // The choice was used up by the click before. This one must reach the pointer and leave the
  // count of hit tests at 1.
  diag_tool_click(v, somewhere, 0);
  EXPECT_EQ(g_heard.pointer, 1);
  EXPECT_EQ(g_heard.hits, 1);

  choose_for_good(2, PAL_PICK_TOOL);
  expect_tool(diag_get_tool(v, DIAG_TOOL_SECONDARY), 2, PAL_PICK_TOOL, "chosen for good");
  for (int i = 0; i < 3; ++i) diag_tool_click(v, somewhere, 0);
  // One hit test from the one-shot use plus three from these clicks make 4.
  EXPECT_EQ(g_heard.hits, 4) << "it stays after each click";
  expect_tool(diag_get_tool(v, DIAG_TOOL_PRIMARY), 2, PAL_PICK_TOOL, "still chosen");
  EXPECT_EQ(g_heard.pointer, 1);
}

TEST_F(Tools, AltClickReusesTheLastToolAndCtrlChoosesTheMagnifierOrTheComments) {
  choose_once(2, PAL_PICK_TOOL);
  diag_tool_click(v, somewhere, 0);
  EXPECT_EQ(g_heard.hits, 1);
  expect_tool(diag_get_tool(v, DIAG_TOOL_LAST), 2, PAL_PICK_TOOL, "the last tool");
  // The view is back at the pointer, but the last tool is still the pick-up tool, and Alt brings
  // it back for this click only.
  diag_tool_click(v, somewhere, WIN_KEY_ALT);
  EXPECT_EQ(g_heard.hits, 2) << "Alt+click used it again";
  expect_tool(diag_get_tool(v, DIAG_TOOL_PRIMARY), 0, 208, "and served once");
  diag_tool_click(v, somewhere, WIN_KEY_CTRL);
  EXPECT_EQ(g_heard.magnify, 1);
  diag_tool_click(v, somewhere, WIN_KEY_CTRL | WIN_KEY_SHIFT);
  EXPECT_EQ(g_heard.comment, 1);
  // The pointer's count is still 0 before this click, since the Alt and Ctrl clicks ran other
  // tools. Reaching 1 shows that Shift alone changes nothing.
  diag_tool_click(v, somewhere, WIN_KEY_SHIFT);
  EXPECT_EQ(g_heard.pointer, 1) << "Shift keeps the tool";
  expect_tool(diag_get_tool(v, DIAG_TOOL_PRIMARY), 0, 208, "the pointer again");
}

TEST_F(Tools, ZoomAndFontToolsAreNeverChosen) {
  struct {
    uint16_t pane, tool, action, etat;
  } cases[] = {
      {0, 214, 0, 0}, {0, 214, 1, 0}, {0, 207, 0, 0}, {0, 207, 1, 0}, {0, 202, 0, WIN_KEY_CTRL},
      {0, 205, 0, 0}, {0, 206, 1, 0},  // tools without a cursor
  };
  // Ctrl on the comment tool asks for the comments font instead; the chooser answers Cancel.
  static int chooser_asked = 0;
  chooser_asked = 0;
  StandIn<int16_t (*)(GpFontSpec*)> chooser(rap_play_font_dialog, [](GpFontSpec*) -> int16_t {
    ++chooser_asked;
    return 0;
  });
  rap_playing = 1;
  for (auto& c : cases) {
    palette(c.pane, c.tool, c.action, c.etat);
    expect_tool(diag_get_tool(v, DIAG_TOOL_PRIMARY), 0, 208, "primary");
    expect_tool(diag_get_tool(v, DIAG_TOOL_SECONDARY), 0, 208, "secondary");
  }
  rap_playing = 0;
  EXPECT_EQ(chooser_asked, 1) << "the Comments Font chooser";
  // The same tool without Ctrl is accepted, which shows that the key and not the tool number
  // caused the refusal above.
  palette(0, 202, 0);
  expect_tool(diag_get_tool(v, DIAG_TOOL_PRIMARY), 0, 202, "without Ctrl the comment tool is chosen");
}

TEST_F(Tools, AToolWhosePaletteIsClosedIsNotChosen) {
  ASSERT_EQ(pane(1).window, 0u) << "the Drawing Tools are closed at start";
  // The refusal is reported by 0, and the tool chosen before stays in force.
  EXPECT_EQ(diag_select_tool(v, DIAG_TOOL_PRIMARY, MdocTool{1, 9012}), 0);
  expect_tool(diag_get_tool(v, DIAG_TOOL_PRIMARY), 0, 208, "unchanged");
  expect_tool(diag_current_tool(v, DIAG_TOOL_PRIMARY), 0, 208, "the pointer");
}

TEST_F(Tools, TheToolTableAndTheCursors) {
  struct {
    uint16_t pane, tool;
    int16_t index;
  } table[] = {{0, 208, 0}, {0, 214, 2}, {1, 9010, 5}, {1, 9016, 6}, {1, 9014, 11}, {1, 9011, 12},
               {2, 9003, 14}, {0, 209, -1}, {1, 208, -1}};
  // A tool is looked up by pane and number together. An unknown number gives -1, and so does 208
  // in pane 1, although pane 0 has it at index 0.
  for (auto& c : table) EXPECT_EQ(pal_tool_index(v->desc, c.pane, c.tool), c.index) << c.pane << " " << c.tool;
  // An arbitrary value, there only to be recognised when a tool without a cursor of its own hands
  // back the caller's.
  const auto fallback = static_cast<pl::HCURSOR>(77);
  EXPECT_EQ(diag_tool_cursor(v->desc, 1, 9010, fallback), mdoc_ibeam_cursor);
  for (uint16_t tool : {9016, 9015, 9017, 9012, 9013, 9014})
    EXPECT_EQ(diag_tool_cursor(v->desc, 1, tool, fallback), mdoc_draw_cursor) << tool;
  for (uint16_t tool : {9011, 9002}) EXPECT_EQ(diag_tool_cursor(v->desc, tool == 9002 ? 2 : 1, tool, fallback), fallback);
}

TEST_F(Tools, TheMainPaletteIsHiddenNotClosedWhileADiagramIsActive) {
  pl::HWND main = pane(0).window;
  WinEvent e = win_event(FM_FERMER);
  win_send(main, &e);
  driver->settle();
  EXPECT_TRUE(win_exists(main));
  EXPECT_FALSE(win_is_shown(main));
  // The pane must keep the same handle, so that the hidden window can be shown again instead of a
  // second one being opened.
  EXPECT_EQ(pane(0).window, main) << "the pane keeps its window for the Palettes submenu";
}

TEST_F(Tools, AReopenedPaletteShowsTheDiagramsTools) {
  pane_open(&pane(1), v->window, &v->project_key);
  driver->settle();
  ASSERT_NE(pane(1).window, 0u);
  choose_for_good(1, 9013);
  expect_tool(diag_get_tool(v, DIAG_TOOL_SECONDARY), 1, 9013, "the rounded rectangle for good");
  WinEvent close = win_event(FM_FERMER);
  win_send(pane(1).window, &close);
  driver->settle();
  // The window is really gone here, unlike the main palette. The marks found after reopening
  // therefore come from the tools the view remembers, not from the old palette.
  EXPECT_EQ(pane(1).window, 0u) << "the Drawing Tools close";
  pane_open(&pane(1), v->window, &v->project_key);
  driver->settle();
  EXPECT_EQ(marked(1, CTL_PRIMARY), 9013);
  EXPECT_EQ(marked(1, CTL_SECONDARY), 9013);
  win_show(pane(1).window, true);
  driver->settle();
  expect_screen_golden("drawing_tools");
}

// Opens the Drawing Tools first, because a tool whose palette is closed cannot be chosen and
// choose_once would leave the pointer in place.
class Gestures : public Tools {
 protected:
  void SetUp() override {
    Tools::SetUp();
    pane_open(&pane(1), v->window, &v->project_key);
    driver->settle();
  }
  // A click with the current tool that plays the gesture.
  void click(const std::vector<GestureStep>& gesture) {
    // The drawing tools follow the mouse inside diag_tool_click, so the click is made while the
    // steps are being played. The first step also gives the point of the click, so a gesture may
    // not be empty.
    EXPECT_EQ(play_gesture(gesture, [&] { diag_tool_click(v, gesture.front().at, 0); }), 0);
  }
  // Moves with the button held belong to a drag; moves with the button up happen between the
  // clicks of a line.
  static constexpr uint16_t kDownMoved = WIN_TRACK_DOWN | WIN_TRACK_MOVED;
  static constexpr uint16_t kUpMoved = WIN_TRACK_UP | WIN_TRACK_MOVED;
  const std::vector<GestureStep> drag_out{{WIN_TRACK_START, {2000, -2000}},
                                   {WIN_TRACK_DOWN | WIN_TRACK_BEFORE_MOVE, {2000, -2000}},
                                   {kDownMoved, {5000, -4000}},
                                   {WIN_TRACK_UP | WIN_TRACK_BUTTON, {5000, -4000}}};
};

TEST_F(Gestures, ARectangleToolChosenOnceDrawsOneRectangleThenThePointerServes) {
  choose_once(1, 9012);
  click(drag_out);
  EXPECT_EQ(reps().size(), 1u);
  BdObjectKey rep = last_rep();
  GeoRect r{};
  shell_read_rect(&rep, mdoc_attr(MDOC_A_REP_GRAPHIQUE_SURF), &r);
  // The drag runs from y -2000 down to y -4000, but the stored rectangle has its corners in order,
  // with the smaller y first.
  EXPECT_TRUE(geo_rect_equal(r, GeoRect{2000, -4000, 5000, -2000})) << r.x1 << " " << r.y1 << " " << r.x2 << " " << r.y2;
  expect_tool(diag_get_tool(v, DIAG_TOOL_PRIMARY), 0, 208, "the pointer again");
  click(drag_out);
  EXPECT_EQ(reps().size(), 1u) << "the pointer draws nothing";
  EXPECT_EQ(g_heard.pointer, 1);
  choose_for_good(1, 9014);
  click(drag_out);
  click(drag_out);
  // One rectangle and two ellipses make 3; the drag with the pointer added nothing.
  EXPECT_EQ(reps().size(), 3u) << "an ellipse at every click";
  expect_tool(diag_get_tool(v, DIAG_TOOL_PRIMARY), 1, 9014, "the ellipse stays");
  // A click without a drag gives a figure as large as the hit tolerance.
  click({{WIN_TRACK_START, {2000, -2000}}, {WIN_TRACK_UP | WIN_TRACK_BUTTON, {2000, -2000}}});
  BdObjectKey small = last_rep();
  shell_read_rect(&small, mdoc_attr(MDOC_A_REP_GRAPHIQUE_SURF), &r);
  // The tolerance is 67 units here, laid out to the right and downwards from the press: x from
  // 2000 to 2067, y from -2000 to -2067.
  EXPECT_TRUE(geo_rect_equal(r, GeoRect{2000, -2067, 2067, -2000})) << r.x1 << " " << r.y1 << " " << r.x2 << " " << r.y2;
}

// The line is drawn by separate clicks, with the button up while the mouse moves. The second press
// and the double click fall on the same place, and they must end the line without storing a third
// point.
TEST_F(Gestures, ALineToolDrawsALineFromThePressToTheDoubleClick) {
  choose_once(1, 9016);
  click({{WIN_TRACK_START, {1000, -1000}},
         {WIN_TRACK_UP | WIN_TRACK_BUTTON, {1000, -1000}},
         {WIN_TRACK_UP | WIN_TRACK_BEFORE_MOVE, {1000, -1000}},
         {kUpMoved, {6000, -3000}},
         {WIN_TRACK_DOWN | WIN_TRACK_BUTTON, {6000, -3000}},
         {WIN_TRACK_UP | WIN_TRACK_BUTTON, {6000, -3000}},
         {WIN_TRACK_DOUBLE | WIN_TRACK_BUTTON, {6000, -3000}}});
  ASSERT_EQ(reps().size(), 1u);
  // The points are stored in the kind object, not in its representation.
  Points p = stored(kind_of(last_rep()));
  ASSERT_EQ(p.size(), 2u) << text(p);
  EXPECT_EQ(p[0].x, 1000);
  EXPECT_EQ(p[1].x, 6000);
  EXPECT_EQ(p[1].y, -3000);
  EXPECT_EQ(v->overlay, 0u) << "the overlay is let go";
  // Escape while drawing leaves nothing.
  choose_once(1, 9016);
  click({{WIN_TRACK_START, {1000, -5000}}, {kUpMoved, {3000, -6000}}, {WIN_TRACK_ESCAPE, {3000, -6000}}});
  // The count is still the one line drawn before, so Escape created no object.
  EXPECT_EQ(reps().size(), 1u);
}

// Colours.

TEST_F(Tools, TheColourGridIsReadRowByRow) {
  struct {
    uint16_t casier, grid;
  } cases[] = {{0, 0}, {1, 4}, {4, 1}, {5, 5}, {3, 12}, {12, 3}, {15, 15}};
  // The cells are numbered down the columns and the grid along the rows, four to each. Cell c maps
  // to (c % 4) * 4 + c / 4, so 3 gives 12, 12 gives 3, and the diagonal cells 0, 5 and 15 stay
  // themselves.
  for (auto& c : cases) EXPECT_EQ(pal_grid_cell(c.casier), c.grid) << c.casier;
  EXPECT_TRUE(same(pal_colour_grid[pal_grid_cell(1)], kRed)) << "the first cell of the second row";
}

TEST_F(Tools, PickingUpOnEmptySpaceGivesBlackOnWhiteWithBlackText) {
  // None of the three is the default for its place, so each of the checks below sees a real
  // change.
  pal_set_current_colours(kRed, kGreen, kBlue);
  pal_tool_pick_colours(v, somewhere, 0, nullptr, 0);
  GpColour c[3];
  current(c);
  EXPECT_TRUE(same(c[0], RG_BLACK));
  EXPECT_TRUE(same(c[1], RG_WHITE));
  EXPECT_TRUE(same(c[2], RG_BLACK));
}

TEST_F(Tools, PickingUpTakesTheObjectsColoursAndItsMissingOnesAsTheDefaults) {
  BdObjectKey box = add_box(GeoRect{1000, -3000, 3000, -1000});
  expect_committed([&] {
    bd_trans_begin();
    write_colour(box, mdoc_attr(MDOC_A_REP_GRAPHIQUE_COULEUR), &kRed);
    // A null pointer stores no colour at all, which differs from storing white. The text colour is
    // not written and stays as the box received it when it was created.
    write_colour(box, mdoc_attr(MDOC_A_REP_GRAPHIQUE_COUL_BGD), nullptr);
    bd_trans_end();
  });
  g_heard.under = box;
  pal_set_current_colours(kGreen, kGreen, kYellow);
  pal_tool_pick_colours(v, somewhere, 0, nullptr, 0);
  GpColour c[3];
  current(c);
  EXPECT_TRUE(same(c[0], kRed));
  EXPECT_TRUE(same(c[1], RG_WHITE)) << "no fill reads as white";
  EXPECT_TRUE(same(c[2], RG_BLACK));
  // The last argument asks for the defaults. The box is still under the mouse, so black shows that
  // neither its red nor the green set before the pick was used.
  pal_tool_pick_colours(v, somewhere, 0, nullptr, 1);
  current(c);
  EXPECT_TRUE(same(c[0], RG_BLACK)) << "revert";
}

TEST_F(Tools, PaintingAnUnselectedObjectColoursItAloneASelectedOneTheWholeSelection) {
  BdObjectKey a = add_box(GeoRect{1000, -3000, 3000, -1000});
  BdObjectKey b = add_box(GeoRect{4000, -3000, 6000, -1000});
  BdObjectKey c = add_box(GeoRect{7000, -3000, 9000, -1000});
  // Only b needs the write, since c was added last and is still selected.
  expect_committed([&] { select(b, 1); });  // b and c selected, a not
  pal_set_current_colours(kRed, kYellow, kBlue);
  g_heard.under = a;
  pal_tool_paint(v, somewhere);
  GpColour got[3];
  colours_of(a, got);
  EXPECT_TRUE(same(got[0], kRed) && same(got[1], kYellow) && same(got[2], kBlue));
  colours_of(b, got);
  EXPECT_TRUE(same(got[0], RG_BLACK)) << "b keeps its colours";
  pal_set_current_colours(kGreen, kGreen, kGreen);
  // b belongs to the selection, so painting it must reach c too, although only b is under the
  // mouse.
  g_heard.under = b;
  pal_tool_paint(v, somewhere);
  for (const BdObjectKey* o : {&b, &c}) {
    colours_of(*o, got);
    EXPECT_TRUE(same(got[0], kGreen) && same(got[1], kGreen) && same(got[2], kGreen));
  }
  colours_of(a, got);
  EXPECT_TRUE(same(got[0], kRed)) << "a is not selected";
  unsigned beeps = driver->beeps();
  // A default key is not null, so the flag is set to make the hit test report empty space.
  g_heard.under = BdObjectKey{};
  g_heard.under.null = 1;
  pal_tool_paint(v, somewhere);
  EXPECT_EQ(driver->beeps(), beeps + 1) << "empty space beeps";
}

TEST_F(Tools, ANewObjectTakesTheCurrentColours) {
  // Three different colours, so that two of them exchanged on the way to the new object would be
  // noticed.
  pal_set_current_colours(kBlue, kYellow, kRed);
  BdObjectKey box = add_box(GeoRect{1000, -3000, 3000, -1000});
  GpColour got[3];
  colours_of(box, got);
  EXPECT_TRUE(same(got[0], kBlue));
  EXPECT_TRUE(same(got[1], kYellow));
  EXPECT_TRUE(same(got[2], kRed));
}

TEST_F(Tools, TheBackgroundSampleThenARedCellChangeOnlyTheBackground) {
  WinEvent sample = win_event(FM_DESSIN_ACTION);
  sample.dessin_action.item = PAL_BACK_ID;
  // The pane remembers which sample was clicked, and the next cell sets that colour. The sample
  // must therefore be sent before the cell.
  send_to_pane(&sample);
  WinEvent cell = win_event(FM_CASIER_ACTION);
  cell.casier_action.item = PAL_GRID_ID;
  cell.casier_action.casier = 1;  // the first cell of the second row: red
  send_to_pane(&cell);
  GpColour c[3];
  current(c);
  EXPECT_TRUE(same(c[0], RG_BLACK));
  EXPECT_TRUE(same(c[1], kRed));
  EXPECT_TRUE(same(c[2], RG_BLACK));
  // Closing the pane hides it and keeps its colours.
  WinEvent close = win_event(FM_FERMER);
  send_to_pane(&close);
  // The window still exists after the close message, and the current colours are read from it
  // again.
  ASSERT_NE(pal_colours_window(), 0u);
  current(c);
  EXPECT_TRUE(same(c[1], kRed));
  win_show(pal_colours_window(), true);
  driver->settle();
  expect_screen_golden("colours_pane");
}

TEST_F(Tools, CtrlOnThePaintToolPaintsTheSelectionAndOnThePickUpToolReadsTheFirstSelected) {
  BdObjectKey a = add_box(GeoRect{1000, -3000, 3000, -1000});
  BdObjectKey b = add_box(GeoRect{4000, -3000, 6000, -1000});
  expect_committed([&] { select(a, 1); });
  pal_set_current_colours(kRed, kRed, kRed);
  WinEvent e = win_event(FM_PALETTE);
  e.palette.item = PAL_COLOURS_TOOLS_ID;
  e.palette.etat = WIN_KEY_CTRL;
  e.palette.no_curs = PAL_PAINT_TOOL;
  // The event goes to the Colors pane itself, not through palette() to the diagram, because with
  // Ctrl held the tool acts at once on the selection.
  send_to_pane(&e);
  GpColour got[3];
  for (const BdObjectKey* o : {&a, &b}) {
    colours_of(*o, got);
    EXPECT_TRUE(same(got[0], kRed) && same(got[1], kRed) && same(got[2], kRed));
  }
  // The current colours are made blue first, so the red read next can only come from the painted
  // objects.
  pal_set_current_colours(kBlue, kBlue, kBlue);
  e.palette.no_curs = PAL_PICK_TOOL;
  send_to_pane(&e);
  current(got);
  EXPECT_TRUE(same(got[0], kRed)) << "taken from the selection";
  // With both boxes released there is no object to read, and the same event must give the default
  // colours.
  expect_committed([&] {
    select(a, 0);
    select(b, 0);
  });
  send_to_pane(&e);
  current(got);
  EXPECT_TRUE(same(got[0], RG_BLACK) && same(got[1], RG_WHITE)) << "nothing selected: the defaults";
  expect_tool(diag_get_tool(v, DIAG_TOOL_PRIMARY), 0, 208, "Ctrl chooses no tool");
}

}  // namespace
}  // namespace shell_test
