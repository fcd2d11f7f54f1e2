// Presses in a diagram window: clicks select one object, Shift-clicks
// toggle without dragging, a handle of a selected object wins over an
// unselected object lying over it, the rubber band selects only what lies
// wholly inside it; each change is one undo step. The arrow keys nudge with
// Ctrl; Delete clears; the commands over the selection (Clear with partial
// consent, Duplicate, Hide and Show All); the window list.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "diagram/diag.h"
#include "objectdb/meta.h"
#include "objectdb/trans.h"
#include "screens/ecran_action.h"
#include "screens/ecran_pane.h"
#include "shell/mdoc_frame.h"
#include "shell/shell_registry.h"
#include "tests/diagram/diag_fixture.h"
#include "windowing/dlg.h"
#include "windowing/menu.h"
#include "windowing/track.h"
#include "platform/dlg.h"
#include "platform/win.h"

namespace shell_test {
namespace {

class Mouse : public Editor {
 protected:
  void SetUp() override {
    Editor::SetUp();
    start_active();
  }
  void TearDown() override {
    // real_ is set only by wrap_figures, so a test that wrapped nothing leaves the slot alone. The
    // slot belongs to the class record, not to the fixture, so the old behaviour must go back
    // while the base fixture's program is still up.
    if (real_) set_figure_behaviour(real_);
    Editor::TearDown();
  }
  // Puts a stand-in in front of the figures' behaviour (the test's own
  // answers first, the figures' for the rest).
  void wrap_figures(ShellBehaviour stand_in) {
    real_ = shell_class_behaviour(bd_class_by_name("rg_figure"));
    g_real = real_;
    set_figure_behaviour(stand_in);
  }
  static void set_figure_behaviour(ShellBehaviour b) {
    MetaRoutineRecord* slot = bd_class_by_name("rg_figure")->behaviour();
    // The slot stores an untyped routine pointer, so the compiler no longer checks the signature
    // after this cast; what goes in must really be a ShellBehaviour.
    slot->field[meta_field<META_T_ROUTINE, 44>()].routine = reinterpret_cast<ResRoutine>(b);
  }
 public:
  static ShellBehaviour g_real;
  static std::set<uint32_t> g_refusing;  // kind objects that refuse to be deleted

 private:
  ShellBehaviour real_ = nullptr;
};
ShellBehaviour Mouse::g_real = nullptr;
std::set<uint32_t> Mouse::g_refusing;

// Right of the floating palettes, which lie over the window's top-left corner.
constexpr GeoRect kA{6000, -4000, 9000, -1000}, kB{10000, -4000, 13000, -1000}, kC{14000, -4000, 17000, -1000};

TEST_F(Mouse, AClickSelectsTheObjectAloneInOneUndoStep) {
  BdObjectKey a = add_figure(RG_FIGURE_RECTANGLE, kA), b = add_figure(RG_FIGURE_RECTANGLE, kB),
              c = add_figure(RG_FIGURE_RECTANGLE, kC);
  set_selected({a, b}, true);
  // A newly added figure comes out selected, so C is deselected explicitly; otherwise the click
  // would find it selected already.
  set_selected({c}, false);
  // On C's left edge and 500 below that edge's middle at -2500, so the press meets the frame
  // rather than a corner or the middle of the side.
  click_at(GeoPoint{kC.x1, -3000});
  EXPECT_FALSE(selected(a));
  EXPECT_FALSE(selected(b));
  EXPECT_TRUE(selected(c));
  EXPECT_EQ(diag_click_scan.just_selected, 1);
  EXPECT_TRUE(geo_rect_equal(surface(c), kC));  // a click without a move moves nothing
  // A single undo must bring back A and B and drop C together, which proves that the click did not
  // commit its deselections and its selection separately.
  command(SHELL_CMD_UNDO);
  EXPECT_TRUE(selected(a));
  EXPECT_TRUE(selected(b));
  EXPECT_FALSE(selected(c));
}

TEST_F(Mouse, AClickWithMoreThanTwentySelectedDeselectsThemAll) {
  std::vector<BdObjectKey> all;
  for (int i = 0; i < 23; ++i) {
    // Rows of eight squares of side 1000, spaced 1500 apart so none touch. The last, i = 22, is in
    // column 6 of row 2: x = 15000, top y = -3500. The other 22 are selected, which is past the
    // twenty of the test's name.
    int32_t x = 6000 + (i % 8) * 1500, y = -500 - (i / 8) * 1500;
    all.push_back(add_figure(RG_FIGURE_RECTANGLE, GeoRect{x, y - 1000, x + 1000, y}));
  }
  std::vector<BdObjectKey> first(all.begin(), all.end() - 1);
  set_selected(first, true);
  set_selected({all.back()}, false);
  GeoRect last = surface(all.back());
  click_at(GeoPoint{last.x1, (last.y1 + last.y2) / 2});
  // The count is 1 even though 22 selected objects had to be deselected, so it cannot be read as
  // the number of objects the click changed.
  EXPECT_EQ(diag_click_scan.count, 1);
  for (const BdObjectKey& o : first) EXPECT_FALSE(selected(o));
  EXPECT_TRUE(selected(all.back()));
}

TEST_F(Mouse, AShiftPressOnASelectedObjectDeselectsItAndDragsNothing) {
  BdObjectKey a = add_figure(RG_FIGURE_RECTANGLE, kA);
  ASSERT_TRUE(selected(a));
  // The mouse really travels 3000 with the button down, so an unchanged surface shows that Shift
  // suppressed the drag, not that there was none.
  drag_world(GeoPoint{kA.x1, -3000}, GeoPoint{kA.x1 + 3000, -3000}, pl::kShift);
  EXPECT_FALSE(selected(a));
  EXPECT_TRUE(geo_rect_equal(surface(a), kA));
  // Without Shift the same press drags it.
  set_selected({a}, true);
  drag_world(GeoPoint{kA.x1, -3000}, GeoPoint{kA.x1 + 3000, -3000});
  GeoRect moved = surface(a);
  // The move is asked to exceed 2900, not to equal 3000, because the drag passes through screen
  // pixels. The width is compared exactly, since a move must not resize.
  EXPECT_GT(moved.x1, kA.x1 + 2900);
  EXPECT_EQ(moved.x2 - moved.x1, kA.x2 - kA.x1);
  EXPECT_TRUE(selected(a));
}

TEST_F(Mouse, AHandleOfASelectedObjectUnderAnUnselectedOneResizesTheSelectedOne) {
  // The two rectangles share just the point (10000, -4000): the top right corner of the lower one
  // and the bottom left corner of the upper one. A press there could go to either, so the
  // selection has to decide.
  const GeoRect under{6000, -8000, 10000, -4000}, over{10000, -4000, 14000, -1000};
  BdObjectKey a = add_figure(RG_FIGURE_RECTANGLE, under), b = add_figure(RG_FIGURE_RECTANGLE, over);
  // B was added last and is therefore selected; left so, both objects would offer a handle at the
  // shared corner.
  set_selected({b}, false);
  set_selected({a}, true);
  drag_world(GeoPoint{10000, -4000}, GeoPoint{11500, -2500});
  GeoRect resized = surface(a);
  // The corner opposite the dragged one stays exactly where it was. The dragged corner heads for
  // (11500, -2500), and the bounds of 11000 and -3000 leave 500 of slack.
  EXPECT_EQ(resized.x1, under.x1);
  EXPECT_EQ(resized.y1, under.y1);
  EXPECT_GT(resized.x2, 11000);
  EXPECT_GT(resized.y2, -3000);
  EXPECT_TRUE(geo_rect_equal(surface(b), over));
  EXPECT_TRUE(selected(a));
  EXPECT_FALSE(selected(b));
}

TEST_F(Mouse, TheRubberBandSelectsOnlyWhatLiesWhollyInside) {
  BdObjectKey a = add_figure(RG_FIGURE_RECTANGLE, kA), b = add_figure(RG_FIGURE_ELLIPSE, kB);
  // Both start deselected, so what is selected afterwards was selected by a band.
  set_selected({a, b}, false);
  drag_world(GeoPoint{5500, -500}, GeoPoint{8000, -6000});  // cuts A
  EXPECT_FALSE(selected(a));
  // The right side at 9500 lies in the gap between A, which ends at 9000, and B, which begins at
  // 10000.
  drag_world(GeoPoint{5500, -500}, GeoPoint{9500, -6000});  // holds A
  EXPECT_TRUE(selected(a));
  EXPECT_FALSE(selected(b));
  drag_world(GeoPoint{9700, -500}, GeoPoint{13500, -6000}, pl::kShift);  // adds B
  EXPECT_TRUE(selected(a));
  EXPECT_TRUE(selected(b));
  // A click on empty space: with Shift nothing changes, without everything goes.
  click_at(GeoPoint{15000, -8000}, pl::kShift);
  EXPECT_TRUE(selected(a));
  EXPECT_TRUE(selected(b));
  click_at(GeoPoint{15000, -8000});
  EXPECT_FALSE(selected(a));
  EXPECT_FALSE(selected(b));
  EXPECT_EQ(diag_click_scan.just_selected, 0);
  // Undo takes back the last click alone: the Shift-click before it changed nothing, and the band
  // selections from earlier stay.
  command(SHELL_CMD_UNDO);
  EXPECT_TRUE(selected(a));
  EXPECT_TRUE(selected(b));
}

TEST_F(Mouse, CtrlArrowsNudgeTheFirstSelectedObject) {
  struct Case {
    const char* name;
    uint8_t key;
    unsigned modifiers;
    int32_t dx, dy;
  };
  const Case cases[] = {
      {"Ctrl+Right", pl::VK_RIGHT, pl::kCtrl, 27, 0},
      {"Ctrl+Alt+Up", pl::VK_UP, pl::kCtrl | pl::kAlt, 0, 135},
      {"Ctrl+Left", pl::VK_LEFT, pl::kCtrl, -27, 0},
      {"Ctrl+Alt+Down", pl::VK_DOWN, pl::kCtrl | pl::kAlt, 0, -135},
      {"Right alone scrolls", pl::VK_RIGHT, 0, 0, 0},
  };
  BdObjectKey a = add_figure(RG_FIGURE_RECTANGLE, kA);
  // The cases run on the same figure without a reset, so each is measured from where the previous
  // one left it. Ctrl moves by 27 and Ctrl with Alt by five times that, 27 x 5 = 135; up is
  // positive.
  for (const Case& c : cases) {
    GeoRect before = surface(a);
    driver->key(c.key, c.modifiers);
    GeoRect after = surface(a);
    EXPECT_EQ(after.x1 - before.x1, c.dx) << c.name;
    EXPECT_EQ(after.y1 - before.y1, c.dy) << c.name;
    EXPECT_EQ(after.x2 - after.x1, before.x2 - before.x1) << c.name;
  }
  int32_t dx = 0, dy = 0;
  // Zero means the key is no nudge: an arrow needs Ctrl, and Ctrl with a key other than an arrow
  // does not count either.
  EXPECT_EQ(diag_nudge_step(pl::VK_RIGHT, WIN_KEY_SHIFT, &dx, &dy), 0);
  EXPECT_EQ(diag_nudge_step(pl::VK_DELETE, WIN_KEY_CTRL, &dx, &dy), 0);
}

TEST_F(Mouse, TheDeleteKeyClears) {
  BdObjectKey a = add_figure(RG_FIGURE_RECTANGLE, kA);
  add_figure(RG_FIGURE_RECTANGLE, kB);
  ASSERT_EQ(reps().size(), 2u);
  // Adding the second figure left it as the sole selected one, so Delete takes that and the first
  // survives.
  driver->key(pl::VK_DELETE);
  ASSERT_EQ(reps().size(), 1u);
  EXPECT_EQ(bd_key_handle(&reps()[0]), bd_key_handle(&a));
}

TEST_F(Mouse, WithTheInPlaceEditorOpenClearActsOnItsTextNotOnTheDiagram) {
  add_figure(RG_FIGURE_RECTANGLE, kA);
  // Six bytes: the five letters and the terminating zero. The edit selection from 0 to 5 below
  // covers the whole word, so Clear has to leave an empty text.
  MmHandle text = mm_alloc(1, 6);
  std::memcpy(mm_deref(text, 1), "Order", 6);
  GeoRect over{10000, -4000, 14000, -3000};
  dlg_inplace_begin(view()->window, text, gp_font_port_default, &over, GeoPoint{});
  dlg_set_edit_selection(view()->window, WIN_EDITOR_ID, 0, 5);
  command(SHELL_CMD_CLEAR);
  EXPECT_EQ(reps().size(), 1u) << "the selected figure stays";
  EXPECT_EQ(pl::window_text(pl::GetDlgItem(view()->window, WIN_EDITOR_ID)), "");
  // The editor is closed before the block it was opened on is released, and before the second
  // Clear, which must reach the diagram.
  dlg_inplace_close(view()->window);
  mm_release(text, 0);
  command(SHELL_CMD_CLEAR);
  EXPECT_EQ(reps().size(), 0u) << "closed, Clear acts on the selection again";
}

uint16_t refuse_some(const BdObjectKey* object, void* message) {
  // Only the question whether a listed object can be deleted is answered here, with 0 for no. A
  // call without an object and all other messages go on to the figures' own behaviour, so unlisted
  // figures still consent.
  if (object && rg_message_code(message) == RG_MSG_CAN_DELETE && Mouse::g_refusing.count(bd_key_handle(object)))
    return 0;
  return Mouse::g_real(object, message);
}

TEST_F(Mouse, ClearDeletesWhatConsentsInOneUndoStep) {
  BdObjectKey a = add_figure(RG_FIGURE_RECTANGLE, kA), b = add_figure(RG_FIGURE_ELLIPSE, kB),
              c = add_figure(RG_FIGURE_ROUNDED, kC);
  set_selected({a, b, c}, true);
  // The class behaviour is asked about the kind object, not its graphic representation, so the
  // refusing set must hold the handle of kind_of(b); the handle of b itself would not be the one
  // looked up.
  BdObjectKey refusing = kind_of(b);
  g_refusing = {bd_key_handle(&refusing)};
  wrap_figures(refuse_some);
  command(SHELL_CMD_CLEAR);
  std::vector<BdObjectKey> left = reps();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(bd_key_handle(&left[0]), bd_key_handle(&b));
  // One undo goes from one object back to three, so both deletions were in the same step.
  command(SHELL_CMD_UNDO);
  EXPECT_EQ(reps().size(), 3u);
  g_refusing.clear();
}

// Answers Duplicate as a symbol does: a copy 500 to the right and lower,
// its key left in the message.
uint16_t duplicating(const BdObjectKey* object, void* message) {
  auto* m = rg_message_as<RgRepMessage>(message, RG_MSG_DUPLICATE);
  // The conversion yields null for any message other than Duplicate, which is then passed on
  // unchanged.
  if (!object || !m) return Mouse::g_real(object, message);
  GeoRect r{};
  // The message's key names the original on entry and the copy on return, so the original's
  // surface must be read before the key is overwritten. For kA the copy gets {6500, -4500, 9500,
  // -1500}.
  shell_read_rect(m->rep, mdoc_attr(MDOC_A_REP_GRAPHIQUE_SURF), &r);
  geo_rect_offset(&r, 500, -500);
  rg_figure_add(m->view, RG_FIGURE_RECTANGLE, r);
  BdObjectKey last{}, o{};
  BdValueRoom surf{};
  // Adding the figure is not used for its key, so the diagram's representations are walked to the
  // end and the last row is taken as the copy. This relies on the query returning the newest one
  // last.
  BdCursor cur = bd_cursor_open(mdoc_rep_query(10), &m->view->diagram_key, &o, &surf);
  while (bd_cursor_fetch(cur)) bd_key_set(&last, bd_key_handle(&o));
  bd_cursor_close(cur);
  *m->rep = last;
  return 1;
}

TEST_F(Mouse, DuplicateGivesTheCopyTheColourAndOutlineAndDeselectsTheOriginal) {
  BdObjectKey a = add_figure(RG_FIGURE_RECTANGLE, kA);
  {
    ShellBaseScope scope(view()->base);
    bd_trans_begin();
    shell_write_bool(&a, mdoc_attr(MDOC_A_REP_GRAPHIQUE_EST_EVIDENCE), 1);
    const GpColour red{65535, 0, 0};
    write_colour(a, mdoc_attr(MDOC_A_REP_GRAPHIQUE_COULEUR), &red);
    ASSERT_EQ(err_catch(bd_trans_end), 0);
  }
  wrap_figures(duplicating);
  command(776);
  std::vector<BdObjectKey> all = reps();
  ASSERT_EQ(all.size(), 2u);
  const BdObjectKey& copy = all[1];
  EXPECT_FALSE(selected(a));
  EXPECT_TRUE(shell_read_bool(&copy, mdoc_attr(MDOC_A_REP_GRAPHIQUE_EST_EVIDENCE)));
  BdValueRoom c{};
  bd_op(bd_consulter, static_cast<const BdValue*>(&copy), mdoc_attr(MDOC_A_REP_GRAPHIQUE_COULEUR),
        static_cast<BdValue*>(&c));
  // The value must be checked for null before its bytes are copied, as a null colour has no
  // payload to compare.
  ASSERT_FALSE(c.null);
  GpColour got{};
  std::memcpy(&got, c.payload(), sizeof got);
  EXPECT_EQ(got.red, 65535);
  EXPECT_EQ(got.green, 0);
  command(SHELL_CMD_UNDO);
  EXPECT_EQ(reps().size(), 1u);
  EXPECT_TRUE(selected(a));
}

TEST_F(Mouse, ShowAllShowsAndSelectsExactlyWhatWasHidden) {
  BdObjectKey a = add_figure(RG_FIGURE_RECTANGLE, kA), b = add_figure(RG_FIGURE_ELLIPSE, kB),
              c = add_figure(RG_FIGURE_ROUNDED, kC);
  set_selected({a, b}, true);
  set_selected({c}, false);
  command(1037);  // Hide
  EXPECT_TRUE(hidden(a) && hidden(b));
  EXPECT_FALSE(selected(a) || selected(b));
  EXPECT_FALSE(hidden(c));
  // C is selected before Show All so that its deselection can be seen: the command must replace
  // the selection with what it reveals, not add to it.
  set_selected({c}, true);
  command(1038);  // Show All
  EXPECT_FALSE(hidden(a) || hidden(b) || hidden(c));
  EXPECT_TRUE(selected(a) && selected(b));
  EXPECT_FALSE(selected(c));
  // With nothing hidden it only deselects.
  command(1038);
  EXPECT_FALSE(selected(a) || selected(b) || selected(c));
}

// A default size for figures: 1000 x 1000 at the same top-left corner.
uint16_t figure_default_size(const BdObjectKey*, BdObjectKey* rep, MdocView*) {
  GeoRect r{};
  shell_read_rect(rep, mdoc_attr(MDOC_A_REP_GRAPHIQUE_SURF), &r);
  // Top left is (x1, y2) because y grows upwards, so the height is taken off y2. For kA this gives
  // {6000, -2000, 7000, -1000}.
  shell_write_rect(rep, mdoc_attr(MDOC_A_REP_GRAPHIQUE_SURF), GeoRect{r.x1, r.y2 - 1000, r.x1 + 1000, r.y2});
  return 1;
}

TEST_F(Mouse, RestoreToDefaultSizeIsNeverReachedThroughTheScreensCode) {
  BdObjectKey a = add_figure(RG_FIGURE_RECTANGLE, kA);
  rg_set_default_size("rg_figure", figure_default_size);
  BdObjectKey kind = kind_of(a);
  // The screen engine's message of the same code, through the class slot.
  EcranMaySelectMessage screen{ECRAN_MSG_MAY_SELECT, nullptr};
  {
    ShellBaseScope scope(view()->base);
    // The message is sent inside a committed transaction so that a resize made by mistake would be
    // stored and show up in the surface check.
    bd_trans_begin();
    shell_class_behaviour(bd_class_by_name("rg_figure"))(&kind, &screen);
    ASSERT_EQ(err_catch(bd_trans_end), 0);
  }
  EXPECT_TRUE(geo_rect_equal(surface(a), kA));
  mdoc_batch_command(view(), RG_MSG_DEFAULT_SIZE);
  EXPECT_TRUE(geo_rect_equal(surface(a), (GeoRect{kA.x1, kA.y2 - 1000, kA.x1 + 1000, kA.y2})));
  // The default size is registered by class name and TearDown restores only the behaviour slot, so
  // the test has to take it out itself.
  rg_set_default_size("rg_figure", nullptr);
}

TEST_F(Mouse, RestoreToDefaultSizeFromTheMenuResizesTheSelectionOnly) {
  BdObjectKey a = add_figure(RG_FIGURE_RECTANGLE, kA), b = add_figure(RG_FIGURE_RECTANGLE, kB);
  rg_set_default_size("rg_figure", figure_default_size);
  set_selected({a}, true);
  set_selected({b}, false);
  command(1033);
  EXPECT_TRUE(geo_rect_equal(surface(a), (GeoRect{kA.x1, kA.y2 - 1000, kA.x1 + 1000, kA.y2})));
  EXPECT_TRUE(geo_rect_equal(surface(b), kB));
  rg_set_default_size("rg_figure", nullptr);
}

TEST_F(Mouse, TheWindowListHoldsEachWindowOnceAndActivatesIt) {
  command(SHELL_CMD_NEW);
  ASSERT_EQ(model_windows().size(), 2u);
  pl::HMENU menu = 0;
  menu_create(&menu, 0);
  menu_insert_item(menu, -1, 10, MENU_ITEM_COMMAND, 0, "First", nullptr, 0);
  menu_insert_item(menu, -1, 11, MENU_ITEM_COMMAND, 0, "Second", nullptr, 0);
  // The second round checks that filling the menu again replaces the earlier entries: the count
  // stays at the two own items, one item between, and two windows, 5 in all.
  for (int round = 0; round < 2; ++round) {
    shell_window_list_menu(menu);
    ASSERT_EQ(menu_get_count(menu), 2u + 1u + 2u) << round;
    EXPECT_EQ(menu_get_item_id(menu, 2), 12);
    std::set<std::string> titles;
    for (int16_t i = 3; i < 5; ++i) {
      char text[64] = "";
      menu_get_item_text(menu, menu_get_item_id(menu, i), text, sizeof text);
      titles.insert(text);
    }
    EXPECT_EQ(titles, (std::set<std::string>{text_of(model_windows()[0]), text_of(model_windows()[1])}));
  }
  // Ids run on from the menu's last own item, 11, so 12 is the item between and 14 belongs to a
  // window, whose handle is the item's value. The command returns 1 for a window's id and 0 for 12
  // or 10.
  pl::HWND target = static_cast<pl::HWND>(menu_get_item_value(menu, 14));
  EXPECT_EQ(shell_window_list_command(win_frame(), 14), 1);
  driver->settle();
  pl::HWND active = 0;
  win_get_active(&active);
  EXPECT_EQ(active, target);
  EXPECT_EQ(shell_window_list_command(win_frame(), 12), 0);
  EXPECT_EQ(shell_window_list_command(win_frame(), 10), 0);
  menu_destroy(menu);
}

// Drawing through the window's own mouse handler: the press comes as FM_CLICK
// from the desktop, the tool is the one marked in its palette, and the
// drawing follows the real mouse in the tracking loop.
TEST_F(Mouse, APressWithTheRectangleToolDrawsWhereTheMouseDragsThenThePointerServes) {
  MdocView* v = view();
  PalPaneDesc& drawing_tools = v->desc->panes[1];
  pane_open(&drawing_tools, v->window, &v->project_key);
  // The diagram window is activated again after the palette is opened, so that the tool and the
  // drag apply to it.
  win_activate(v->window);
  driver->settle();
  const PalToolEntry& rectangle = v->desc->tools[DIAG_TOOL_FIRST_FIGURE];
  ASSERT_EQ(diag_select_tool(v, DIAG_TOOL_PRIMARY, MdocTool{rectangle.pane, rectangle.tool}), 1);
  const GeoRect drawn{6000, -8000, 9000, -5000};
  // Dragged from the top left to the bottom right corner, hence y2 first. The result may differ by
  // one pixel on each side, since the mouse moves in whole pixels.
  drag_world(GeoPoint{drawn.x1, drawn.y2}, GeoPoint{drawn.x2, drawn.y1});
  std::vector<BdObjectKey> all = reps();
  ASSERT_EQ(all.size(), 1u) << "the press drew";
  BdObjectKey kind = kind_of(all[0]);
  ASSERT_EQ(bd_obj_class(&kind), bd_class_by_name("rg_figure"));
  GeoRect r = surface(all[0]);
  EXPECT_NEAR(r.x1, drawn.x1, RG_PIXEL);
  EXPECT_NEAR(r.y1, drawn.y1, RG_PIXEL);
  EXPECT_NEAR(r.x2, drawn.x2, RG_PIXEL);
  EXPECT_NEAR(r.y2, drawn.y2, RG_PIXEL);
  EXPECT_EQ(diag_get_tool(v, DIAG_TOOL_PRIMARY).tool, v->desc->tools[DIAG_TOOL_POINTER].tool) << "one press only";
  drag_world(GeoPoint{12000, -5000}, GeoPoint{15000, -8000});
  EXPECT_EQ(reps().size(), 1u) << "the pointer's drag on empty space draws nothing";
}

// The pointer hands a press on a selected right-angled line to the line's
// class with the segment its hit test found: dragging a vertical segment
// sideways makes a step, the line stays square and its ends stay.
TEST_F(Mouse, DraggingASelectedRightAngledLinesSegmentMakesAStep) {
  BdObjectKey rep = add_line(RG_LINE_RIGHT_ANGLE, {{7000, -2000}, {9000, -2000}, {9000, -6000}, {12000, -6000}});
  set_selected({rep}, true);
  // The press is halfway down the vertical segment from -2000 to -6000. For example, (7000,-2000),
  // (10000,-2000), (10000,-4000), (9000,-4000), (9000,-6000), (12000,-6000) satisfies the checks:
  // two points more than before, both ends unmoved.
  drag_world(GeoPoint{9000, -4000}, GeoPoint{10000, -4200});
  Points after = stored(kind_of(rep));
  ASSERT_EQ(after.size(), 6u) << text(after);
  EXPECT_EQ(text({after.front()}), "(7000,-2000)") << text(after);
  EXPECT_EQ(text({after.back()}), "(12000,-6000)") << text(after);
  EXPECT_NEAR(after[1].x, 10000, RG_PIXEL) << text(after);
  for (size_t i = 1; i < after.size(); ++i)
    EXPECT_TRUE(after[i].x == after[i - 1].x || after[i].y == after[i - 1].y) << "square: " << text(after);
  EXPECT_TRUE(selected(rep));
  command(SHELL_CMD_UNDO);
  EXPECT_EQ(stored(kind_of(rep)).size(), 4u) << "the step is one undo step";
}

// A line dragged along with the selection moves its points by the drag.
TEST_F(Mouse, DraggingASelectedFigureTakesASelectedLineAlong) {
  BdObjectKey box = add_figure(RG_FIGURE_RECTANGLE, kA);
  BdObjectKey line = add_line(RG_LINE_FREE, {{7000, -6000}, {11000, -8000}});
  set_selected({box, line}, true);
  drag_world(GeoPoint{7000, -4000}, GeoPoint{9000, -5000});  // on its frame, off its handles
  GeoRect moved = surface(box);
  // The shift is taken from where the box really landed, not from the 2000 and -1000 asked for.
  // The line's points can then be compared exactly, because both objects must move by the same
  // amount whatever the pixel rounding.
  int32_t dx = moved.x1 - kA.x1, dy = moved.y1 - kA.y1;
  EXPECT_NEAR(dx, 2000, RG_PIXEL);
  EXPECT_NEAR(dy, -1000, RG_PIXEL);
  Points after = stored(kind_of(line));
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(text(after), text({{7000 + dx, -6000 + dy}, {11000 + dx, -8000 + dy}}));
  // The line's stored surface must follow its points: it is the box around them, so the lower end
  // gives y1 and the upper end y2.
  EXPECT_TRUE(geo_rect_equal(surface(line), GeoRect{7000 + dx, -8000 + dy, 11000 + dx, -6000 + dy}));
}

}  // namespace
}  // namespace shell_test
