// The view records: one view for a diagram and everything drawn on it, a
// view destroyed while held freed at its release, and the module's limit of
// shown diagrams.

#include <gtest/gtest.h>

#include <utility>

#include "foundation/val.h"
#include "graphics/gp.h"
#include "objectdb/base.h"
#include "objectdb/integrity.h"
#include "objectdb/object.h"
#include "objectdb/op.h"
#include "objectdb/prog.h"
#include "objectdb/service.h"
#include "objectdb/trans.h"
#include "shell/mdoc_frame.h"
#include "shell/mdoc_query.h"
#include "platform/msg.h"
#include "platform/win.h"
#include "shell/mdoc_view.h"
#include "shell/shell_desc.h"
#include "shell/shell_services.h"
#include "tests/shell/shell_fixture.h"

namespace shell_test {
namespace {

// Runs the whole program on the headless driver and checks that views and windows follow the
// database. A test typically locks a view, makes its base current with ShellBaseScope, changes
// diagrams inside a transaction, then reads the view registry, the open model windows and the
// shown flag. A view pointer is good only between its lock and its release, so keys, handles and
// windows needed later are copied out first. The last two tests work from the window side instead,
// by palette events and window activation.
class Views : public Program {
 protected:
  MdocView* first_view() { return mdoc_view_lock(mdoc_view_at(0)); }
  // Commits a diagram in a transaction of its own, so the caller must have no transaction open and
  // must hold a ShellBaseScope on v's base, since add() creates in the current base. The commit
  // brings the diagram its view and its window: one call takes both counts from 1 to 2.
  BdObjectKey add_diagram(MdocView* v) {
    bd_trans_begin();
    BdObjectKey d = add("diagramme");
    link(d, "diagramme", "le_repres_quills", v->repres_key);
    bd_trans_end();
    return d;
  }
  void TearDown() override {
    // The descriptor is global to the process, so a limit of 2 set by one test would otherwise
    // hide diagrams in the next.
    mdoc_module_desc.max_shown = 0;
    Program::TearDown();
  }
};

TEST_F(Views, ASymbolItsRepresentationAndItsDiagramShareOneView) {
  start();
  MdocView* v = first_view();
  ShellBaseScope scope(v->base);
  bd_trans_begin();
  BdObjectKey rep = add("rep_graphique");
  link(rep, "rep_graphique", "le_diagramme", v->diagram_key);
  link(rep, "rep_graphique", "le_repres_quills", v->repres_key);
  shell_write_number(&rep, bd_class_attr_by_name(bd_class_by_name("rep_graphique"), "numero"), 1);
  shell_write_rect(&rep, mdoc_attr(MDOC_A_REP_GRAPHIQUE_SURF), GeoRect{0, 0, 100, 100});
  BdObjectKey kind = add("ligne");
  link(kind, "ligne", "le_repres_quills", v->repres_key);
  shell_write_number(&kind, bd_class_attr_by_name(bd_class_by_name("ligne"), "numero"), 1);
  BdObjectKey line = add("rg_ligne");
  link(line, "rg_ligne", "le_rep_graphique", rep);
  link(line, "rg_ligne", "le_repres_quills", v->repres_key);
  link(line, "rg_ligne", "le_ligne", kind);
  ASSERT_EQ(commit(), 0);
  // Keys of five different classes must lead to the same view. Each lookup takes its own lock, so
  // each is released at once, leaving only the lock taken by first_view().
  for (BdObjectKey key : {v->diagram_key, rep, line, v->repres_key, v->project_key}) {
    MdocView* found = mdoc_view_of_object(&key);
    EXPECT_EQ(found, v);
    mdoc_view_release(found);
  }
  // Query 10 walks the diagram's objects with their surfaces.
  BdObjectKey o{};
  BdValueRoom surf{};
  BdCursor c = bd_cursor_open(mdoc_rep_query(10), &v->diagram_key, &o, &surf);
  int rows = 0;
  while (bd_cursor_fetch(c)) ++rows;
  bd_cursor_close(c);
  // One rep_graphique was linked to the diagram and given a surface, so one row; the rg_ligne
  // under it must not add a second.
  EXPECT_EQ(rows, 1);
  mdoc_view_release(v);
}

TEST_F(Views, AViewDestroyedWhileHeldIsFreedWhenReleased) {
  start();
  MdocView* v = first_view();
  ShellBaseScope scope(v->base);
  BdObjectKey second = add_diagram(v);
  ASSERT_EQ(mdoc_view_count(), 2u);
  ASSERT_EQ(model_windows().size(), 2u);
  MdocView* held = mdoc_view_of_object(&second);
  ASSERT_NE(held, nullptr);
  // The handle is kept apart because held may not be read after its release, while the handle can
  // still be asked about.
  MmHandle h = held->handle;
  bd_trans_begin();
  BdIter it{};
  BdObjectKey font{};
  // The keys are gathered first and destroyed after the iterator is closed, so that the walk never
  // runs over a list that is being changed.
  std::vector<BdObjectKey> fonts;
  bd_iter_open(&it, 0, &second, mdoc_attr(MDOC_A_DIAGRAMME_LES_FONTE), &font);
  while (bd_iter_next(&it)) fonts.push_back(font);
  bd_iter_close(&it);
  for (const BdObjectKey& f : fonts) bd_op(bd_detruire, static_cast<const BdValue*>(&f));
  // The diagram goes in the same transaction as its fonts, so a single commit sees them all gone.
  bd_op(bd_detruire, static_cast<const BdValue*>(&second));
  ASSERT_EQ(err_catch(bd_trans_end), 0);
  EXPECT_EQ(mdoc_view_count(), 1u) << "out of the registry";
  EXPECT_EQ(held->window, 0) << "its window closed";
  // The one lock left is the test's own, which is why held->window could still be read above.
  EXPECT_EQ(mm_lock_count(h), 1) << "still held";
  mdoc_view_release(held);
  // Asking the size of a freed handle raises an error, and that error is the proof that the
  // release freed the view.
  EXPECT_NE(err_catch([&] { mm_size(h); }), 0) << "freed at the release";
  mdoc_view_release(v);
}

TEST_F(Views, AShownDiagramBeyondTheLimitHidesTheOneFoundFirstFromTheEnd) {
  mdoc_module_desc.max_shown = 2;
  start();
  MdocView* v = first_view();
  BdObjectKey first = v->diagram_key;
  ShellBaseScope scope(v->base);
  add_diagram(v);
  ASSERT_EQ(model_windows().size(), 2u);
  // The first diagram and the one added fill the limit of 2; this third one is shown only by
  // hiding another, so the window count stays at 2.
  add_diagram(v);
  EXPECT_EQ(model_windows().size(), 2u);
  EXPECT_FALSE(shell_read_bool(&first, mdoc_attr(MDOC_A_DIAGRAMME_EST_MONTRE)))
      << "the least recently activated window's diagram";
  mdoc_view_release(v);
}

TEST_F(Views, ARollbackRemovesTheViewsAddedAfterTheMarkAndTheirWindows) {
  start();
  MdocView* v = first_view();
  // The mark is the number of views at this moment: with 1 view the two diagrams raise the count
  // to 3, and the rollback brings it back to 1.
  uint32_t mark = mdoc_view_list_mark();
  {
    ShellBaseScope scope(v->base);
    add_diagram(v);
    add_diagram(v);
  }
  ASSERT_EQ(mdoc_view_count(), mark + 2);
  ASSERT_EQ(model_windows().size(), 3u);
  mdoc_view_list_rollback(mark);
  // The program gets the turn to finish closing the windows before they are counted.
  driver->settle();
  EXPECT_EQ(mdoc_view_count(), mark);
  EXPECT_EQ(model_windows().size(), 1u);
  EXPECT_EQ(mdoc_view_at(0), v->handle) << "the views before the mark stay";
  mdoc_view_release(v);
}

TEST_F(Views, ClosingOneOfTwoShownDiagramsHidesItAndClosingTheLastClosesTheModel) {
  constexpr uint16_t kNo = 4;  // the save prompt's No
  start();
  MdocView* v = first_view();
  BdObjectKey first = v->diagram_key;
  BdObjectKey second{};
  {
    ShellBaseScope scope(v->base);
    second = add_diagram(v);
  }
  // Released before any window closes, so that no lock of the test keeps a view alive; the checks
  // below use the copied key.
  mdoc_view_release(v);
  ASSERT_EQ(model_windows().size(), 2u);
  MdocView* other = mdoc_view_of_object(&second);
  pl::HWND second_window = other->window;
  mdoc_view_release(other);
  pl::PostMessage(second_window, pl::WM_CLOSE, 0, 0);
  driver->settle();
  ASSERT_EQ(model_windows().size(), 1u);
  EXPECT_FALSE(shell_read_bool(&second, mdoc_attr(MDOC_A_DIAGRAMME_EST_MONTRE)));
  EXPECT_TRUE(shell_read_bool(&first, mdoc_attr(MDOC_A_DIAGRAMME_EST_MONTRE)));
  EXPECT_EQ(mdoc_view_count(), 2u) << "the hidden diagram keeps its view";
  // Only one shown diagram is left, so the same message that merely hid the second now closes the
  // model, by way of the save prompt.
  pl::PostMessage(model_windows()[0], pl::WM_CLOSE, 0, 0);
  driver->settle();
  press(kNo);
  EXPECT_EQ(model_windows().size(), 0u);
  EXPECT_EQ(mdoc_view_count(), 0u) << "the model closed";
}

// The key and arc tools chosen again while current: with action 0 the key
// tool steps through its three variants and the arc tools flip; with any
// other action each goes back to its first variant.
TEST_F(Views, ChoosingAToolAgainStepsItsVariantOrResetsIt) {
  start();
  constexpr uint16_t kKey = 204, kArc = 211, kCtrl = 2;
  pl::HWND pane = mdoc_module_desc.panes[0].window;
  ASSERT_NE(pane, 0);
  // Sends the pane the event of a tool choice, brings the view's tool up to date, and answers the
  // key and arc variants then in force.
  auto choose_again = [&](uint16_t tool, uint16_t action) {
    WinEvent e = win_event(FM_PALETTE);
    e.palette.item = mdoc_module_desc.panes[0].palette_id;
    e.palette.etat = kCtrl;
    e.palette.action = action;
    e.palette.no_curs = tool;
    win_send(pane, &e);
    MdocView* v = view();
    mdoc_sync_tool(v);
    // Copied by value, since the pair is built after the view is released.
    MdocViewPart part = *mdoc_view_part(v);
    mdoc_view_release(v);
    return std::make_pair(part.key_tool_variant, part.arc_tool_variant);
  };
  // The cases run in order on one program, each starting from the variants the last one left. The
  // key tool goes 0, 1, 2, then action 2 takes it back to 0. The arc tool flips to 1 and is reset
  // to 0; the second reset in a row must leave it at 0, not flip it.
  struct Case {
    uint16_t tool, action, key, arc;
  } cases[] = {
      {kKey, 0, 1, 0}, {kKey, 0, 2, 0}, {kKey, 2, 0, 0}, {kKey, 0, 1, 0}, {kKey, 2, 0, 0},
      {kArc, 0, 0, 1}, {kArc, 2, 0, 0}, {kArc, 2, 0, 0}, {kArc, 0, 0, 1},
  };
  for (const Case& c : cases) {
    auto [key, arc] = choose_again(c.tool, c.action);
    EXPECT_EQ(key, c.key) << c.tool << " action " << c.action;
    EXPECT_EQ(arc, c.arc) << c.tool << " action " << c.action;
  }
}

// Each model keeps its comments font: the screens' notice fields take the
// font of the model whose window became active.
TEST_F(Views, AnActivatedModelWindowBringsItsCommentsFont) {
  start();
  command(SHELL_CMD_NEW);
  ASSERT_EQ(model_windows().size(), 2u);
  auto give_font = [](pl::HWND window, const char* face, uint16_t size) {
    MdocView* v = mdoc_view_of_window(window);
    // Makes the base of this window's model current, so that the font is written to that model and
    // not to the other.
    ShellBaseScope scope(v->base);
    FontValue font{val_text_new(face), size, 0};
    BdValueRoom value{};
    bd_value_set(&value, VAL_FONTE, &font);
    bd_trans_begin();
    bd_op(bd_modifier, &v->represent_key, mdoc_attr(MDOC_A_REPRESENT_FONTE_NOT), static_cast<BdValue*>(&value));
    EXPECT_EQ(commit(), 0);
    mdoc_view_release(v);
  };
  // Taken once, so that an index keeps meaning the same window however the activations reorder the
  // list.
  const std::vector<pl::HWND> windows = model_windows();
  give_font(windows[0], "Courier New", 10);
  give_font(windows[1], "Times New Roman", 12);
  // The second window's font was written last: the first activation of
  // each round takes it, the second must bring the first window's back.
  for (int round = 0; round < 2; ++round)
    for (size_t i : {size_t{1}, size_t{0}}) {
      // Index 1 must give Times New Roman 12 and index 0 Courier New 10; the second round also
      // checks the change from the first window back to the second.
      win_activate(windows[i]);
      driver->settle();
      EXPECT_STREQ(gp_font_comments.face, i == 0 ? "Courier New" : "Times New Roman") << i;
      EXPECT_EQ(gp_font_comments.size, i == 0 ? 10 : 12) << i;
    }
}

}  // namespace
}  // namespace shell_test
