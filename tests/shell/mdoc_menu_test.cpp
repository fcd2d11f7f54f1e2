// The menu state of a model window: what the selection of its diagram
// enables, the display and Expert checks, the Palettes submenu's pane items,
// and the Project and Model commands that open list screens on the model.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "objectdb/base.h"
#include "objectdb/integrity.h"
#include "objectdb/object.h"
#include "objectdb/service.h"
#include "objectdb/trans.h"
#include "platform/msg.h"
#include "platform/menu.h"
#include "platform/win.h"
#include "screens/ecran.h"
#include "screens/ecran_listcb.h"
#include "screens/ecran_pane.h"
#include "foundation/arr.h"
#include "shell/mdoc_frame.h"
#include "shell/mdoc_view.h"
#include "shell/shell_desc.h"
#include "shell/shell_hooks.h"
#include "shell/shell_services.h"
#include "tests/shell/shell_fixture.h"
#include "windowing/menu.h"

namespace shell_test {
namespace {

// Checks the menus of a running program from the outside: a test starts the program, changes the
// model or sends a menu command, has the bar brought up to date, then reads grey and check states
// by item number. States are read again after a change, since a check shows only what the last
// update left. add_line() writes objects straight into the model's base for the selection test,
// while the palette tests read their windows from the shared mdoc_module_desc. Other tests count
// list screens, swap the opener hooks or call the row builder directly. A test that takes a view
// with first_view() holds it locked and releases it at its end.
class Menus : public Program {
 protected:
  // The view comes back locked, so the caller pairs this with mdoc_view_release() once it has
  // finished with the pointer.
  MdocView* first_view() { return mdoc_view_lock(mdoc_view_at(0)); }
  // A line drawn on the view's diagram, selected or hidden as asked.
  void add_line(MdocView* v, uint32_t number, bool selected, bool hidden) {
    // The object calls below name no base of their own, so they run inside this scope, which lasts
    // until the helper returns.
    ShellBaseScope scope(v->base);
    bd_trans_begin();
    // Three objects make one line: the rep_graphique with its rectangle and flags, the ligne, and
    // the rg_ligne that ties them together. The rep_graphique comes first because the rg_ligne
    // links to it; its own le_role link has to wait until the rg_ligne exists.
    BdObjectKey rep = add("rep_graphique");
    link(rep, "rep_graphique", "le_diagramme", v->diagram_key);
    link(rep, "rep_graphique", "le_repres_quills", v->repres_key);
    // The same number goes to the rep_graphique and to its ligne. Callers pass a different one for
    // each line, 1 and 2 in the selection test.
    shell_write_number(&rep, bd_class_attr_by_name(bd_class_by_name("rep_graphique"), "numero"), number);
    shell_write_rect(&rep, mdoc_attr(MDOC_A_REP_GRAPHIQUE_SURF), GeoRect{0, 0, 100, 100});
    shell_write_bool(&rep, mdoc_attr(MDOC_A_REP_GRAPHIQUE_EST_SELECT), selected);
    shell_write_bool(&rep, mdoc_attr(MDOC_A_REP_GRAPHIQUE_EST_CACHE), hidden);
    BdObjectKey kind = add("ligne");
    link(kind, "ligne", "le_repres_quills", v->repres_key);
    shell_write_number(&kind, bd_class_attr_by_name(bd_class_by_name("ligne"), "numero"), number);
    BdObjectKey line = add("rg_ligne");
    link(line, "rg_ligne", "le_rep_graphique", rep);
    link(line, "rg_ligne", "le_repres_quills", v->repres_key);
    link(line, "rg_ligne", "le_ligne", kind);
    link(rep, "rep_graphique", "le_role", line);
    // Ending the transaction under err_catch turns an error into a nonzero code. A failed ASSERT
    // leaves only this helper, so the calling test goes on running.
    ASSERT_EQ(err_catch(bd_trans_end), 0);
  }
  static std::string text(pl::HMENU menu, uint16_t id) {
    char buffer[64] = "";
    menu_get_item_text(menu, id, buffer, sizeof buffer);
    return buffer;
  }
};

// One menu item with the grey state expected in two situations; the name serves only the failure
// message.
struct ItemCase {
  uint16_t id;
  const char* name;
  bool greyed_bare;      // with nothing on the diagram
  bool greyed_selected;  // with one line selected and another hidden
};

// The same table is checked twice, on a bare diagram and after two lines are added. Item 1037 goes
// from greyed to enabled, 776 stays greyed because a line is not an entity, and 1032 is enabled
// both times. Both lines are present in the second pass, so a row does not tell which of them
// enabled its command.
TEST_F(Menus, TheSelectionOfTheDiagramEnablesItsCommands) {
  const ItemCase cases[] = {
      {771, "Cut (no text edit open)", true, true},
      {772, "Copy", true, false},
      {774, "Clear", true, false},
      {776, "Duplicate (no entity)", true, true},
      {777, "Select...", false, false},
      {778, "Select All", false, false},
      {1029, "Straighten Arcs (no arc)", true, true},
      {1028, "Reposition Labels (no label)", true, true},
      {1031, "Fit", true, false},
      {1032, "Automatic Fit", false, false},
      {1033, "Restore to Default Size (no symbol)", true, true},
      {1035, "Outline", true, false},
      {1036, "Remove Outline", true, false},
      {1037, "Hide", true, false},
      {1038, "Show All", true, false},
      {1034, "Graphical Layout (no entity)", true, true},
      {1545, "Specify (a line)", true, true},
  };
  start();
  pl::HMENU bar = updated_bar();
  for (const ItemCase& c : cases) EXPECT_EQ(greyed(bar, c.id), c.greyed_bare) << c.name << ", bare";
  MdocView* v = first_view();
  add_line(v, 1, true, false);
  add_line(v, 2, false, true);
  MdocSelectionCounts counts{};
  {
    // The braces end the base scope before the view is released and the menus are updated.
    ShellBaseScope scope(v->base);
    EXPECT_EQ(mdoc_count_selection(&v->diagram_key, &counts), 1u);
  }
  EXPECT_EQ(counts.hidden, 1u);
  EXPECT_EQ(counts.other, 1u);
  EXPECT_EQ(counts.entities + counts.arcs + counts.labels, 0u);
  mdoc_view_release(v);
  bar = updated_bar();
  for (const ItemCase& c : cases) EXPECT_EQ(greyed(bar, c.id), c.greyed_selected) << c.name << ", selected";
}

// The zoom states are written directly into the locked view and mdoc_view_init_menu() is called on
// it, so each combination is reached without really zooming. The preference items further down go
// through real commands instead.
TEST_F(Menus, ZoomPresentationAndPreferenceItemsFollowTheViewAndTheModel) {
  start();
  MdocView* v = first_view();
  win_activate(v->window);
  driver->settle();
  struct Case {
    const char* name;
    uint16_t normal, at_fit;
    bool active;
    bool normal_greyed, reduce_greyed, size_greyed;
  };
  // The first flag greys 3841 and 3842, the second 3843 and 3844, and with both set all four are
  // grey. The last row has the same flags as "reduced", 0 and 0, yet expects all six items grey,
  // so the active window alone makes that difference.
  const Case cases[] = {
      {"at normal size", 1, 0, true, true, false, false},
      {"reduced", 0, 0, true, false, false, false},
      {"at the fit ratio", 0, 1, true, false, true, false},
      {"both at once", 1, 1, true, true, true, false},
      {"another model's window active", 0, 0, false, true, true, true},
  };
  for (const Case& c : cases) {
    v->normal_size[0] = c.normal;
    v->at_fit = c.at_fit;
    // The new model takes over as the active window and no later row brings the first one back, so
    // this case has to stay last in the table.
    if (!c.active) command(SHELL_CMD_NEW);
    pl::HMENU bar = 0;
    menu_get_window_menu(win_frame(), &bar);
    mdoc_view_init_menu(v);
    EXPECT_EQ(greyed(bar, 3841), c.normal_greyed) << c.name;
    EXPECT_EQ(greyed(bar, 3842), c.normal_greyed) << c.name;
    EXPECT_EQ(greyed(bar, 3843), c.reduce_greyed) << c.name;
    EXPECT_EQ(greyed(bar, 3844), c.reduce_greyed) << c.name;
    EXPECT_EQ(greyed(bar, 1040), c.size_greyed) << c.name;
    EXPECT_EQ(greyed(bar, 1041), c.size_greyed) << c.name;
  }
  // The last case left another model's window active; the view's own window must be active again
  // before the commands below.
  win_activate(v->window);
  driver->settle();
  // The preferences: each toggle writes the model and the check follows.
  const uint16_t toggles[] = {4353, 4354};
  for (uint16_t id : toggles) {
    // The state is read before the command, so the check holds whichever way the preference
    // starts.
    bool before = checked(updated_bar(), id);
    command(id);
    EXPECT_NE(checked(updated_bar(), id), before) << id;
  }
  // Items 3585 and 3586 exclude each other. Choosing one and then the other shows the check moving
  // in both directions, whatever the starting choice was.
  command(3586);
  EXPECT_TRUE(checked(updated_bar(), 3586));
  EXPECT_FALSE(checked(updated_bar(), 3585));
  command(3585);
  EXPECT_TRUE(checked(updated_bar(), 3585));
  EXPECT_FALSE(checked(updated_bar(), 3586));
  mdoc_view_release(v);
}

TEST_F(Menus, DisplayAndExpertItemsFollowTheViewsOptions) {
  start();
  pl::HMENU bar = updated_bar();
  EXPECT_TRUE(checked(bar, 1032)) << "Automatic Fit is on for a new model";
  EXPECT_TRUE(checked(bar, 3073));
  EXPECT_TRUE(checked(bar, 3074));
  EXPECT_TRUE(checked(bar, 3075));
  EXPECT_FALSE(checked(bar, 3076)) << "no arc labels";
  EXPECT_TRUE(checked(bar, 3329)) << "names";
  EXPECT_FALSE(checked(bar, 3330));
  EXPECT_FALSE(greyed(bar, 2049));
  EXPECT_FALSE(checked(bar, 2049));
  EXPECT_TRUE(greyed(bar, 2051)) << "Expert items wait for Expert Mode";
  // The three commands change checks in different ways: 3076 goes on, 1032 goes off, and 3331
  // takes the check away from 3329.
  command(3076);
  command(3331);
  command(1032);
  bar = updated_bar();
  EXPECT_TRUE(checked(bar, 3076));
  EXPECT_TRUE(checked(bar, 3331));
  EXPECT_FALSE(checked(bar, 3329));
  EXPECT_FALSE(checked(bar, 1032));
}

TEST_F(Menus, ThePalettesSubmenuListsThePanesAndOpensTheClosedOne) {
  start();
  // Called for its effect on the menus; the popup's handle is read only afterwards.
  updated_bar();
  pl::HMENU popup = mdoc_palettes_popup;
  ASSERT_EQ(menu_get_count(popup), SHELL_PANE_COUNT);
  EXPECT_EQ(text(popup, MDOC_PALETTES_BASE + 1), "DQM Tools");
  EXPECT_EQ(text(popup, MDOC_PALETTES_BASE + 2), "Drawing Tools");
  EXPECT_EQ(text(popup, MDOC_PALETTES_BASE + 3), "Colors");
  EXPECT_EQ(text(popup, MDOC_PALETTES_BASE + 6), "Data Structures");
  // Positions count from 0, so this is the fourth slot. It still counts towards SHELL_PANE_COUNT.
  EXPECT_EQ(menu_get_item_id(popup, 3), 0) << "the unused slot is a separator";
  // Item numbers count from 1 but the value they carry is the pane's index from 0: base + 5 holds
  // 4, just as base + 2 belongs to panes[1].
  EXPECT_EQ(menu_get_item_value(popup, MDOC_PALETTES_BASE + 5), 4u);
  EXPECT_TRUE(checked(popup, MDOC_PALETTES_BASE + 1)) << "open at start";
  EXPECT_FALSE(checked(popup, MDOC_PALETTES_BASE + 2));

  command(MDOC_PALETTES_BASE + 2);
  PalPaneDesc& drawing = mdoc_module_desc.panes[1];
  ASSERT_NE(drawing.window, 0u);
  EXPECT_TRUE(win_is_shown(drawing.window));
  updated_bar();
  EXPECT_EQ(menu_get_count(popup), SHELL_PANE_COUNT) << "the items are made once";
  EXPECT_TRUE(checked(popup, MDOC_PALETTES_BASE + 2));
  // The close event goes straight to the pane's window, not through its menu item, so the check
  // must follow the window's state and not the last command.
  WinEvent close = win_event(FM_FERMER);
  win_send(drawing.window, &close);
  updated_bar();
  EXPECT_FALSE(checked(popup, MDOC_PALETTES_BASE + 2));
}

// A palette's item shows the palette on the screen at once and, checked,
// closes it again: for the one open at start and for one opened later.
TEST_F(Menus, ThePalettesItemsShowAndCloseTheirPane) {
  start();
  updated_bar();
  pl::HMENU popup = mdoc_palettes_popup;
  struct Case {
    uint16_t item;
    size_t pane;
    bool open_at_start;
  };
  // The pane that starts closed is first opened through its item; the other already has its
  // window. From there both take the same path: on top, closed, opened again.
  for (Case c : {Case{MDOC_PALETTES_BASE + 2, 1, false}, Case{MDOC_PALETTES_BASE + 1, 0, true}}) {
    PalPaneDesc& pane = mdoc_module_desc.panes[c.pane];
    if (!c.open_at_start) {
      command(c.item);
      ASSERT_NE(pane.window, 0u) << c.item;
    }
    ASSERT_TRUE(pl::IsWindowVisible(pane.window)) << c.item;
    pl::RECT r;
    pl::GetWindowRect(pane.window, &r);
    // The probe lies halfway across and 3 pixels above the bottom, because a rectangle's bottom
    // edge is itself outside it: left 100, right 300, bottom 200 gives (200, 197). The hit may be
    // a control inside the pane, and IsChild() is false for the pane itself, so both are accepted.
    pl::HWND seen = pl::WindowFromPoint({static_cast<int16_t>(r.left + pl::rect_width(r) / 2), static_cast<int16_t>(r.bottom - 3)});
    EXPECT_TRUE(seen == pane.window || pl::IsChild(pane.window, seen)) << c.item << ": the pane is on top where it lies";
    updated_bar();
    EXPECT_TRUE(checked(popup, c.item)) << c.item;
    command(c.item);
    // Closed may mean no handle, a destroyed window or a hidden one. The order matters: the handle
    // is tested before the window is asked whether it is shown.
    EXPECT_FALSE(pane.window && win_exists(pane.window) && win_is_shown(pane.window)) << c.item << ": closed again";
    updated_bar();
    EXPECT_FALSE(checked(popup, c.item)) << c.item;
    command(c.item);
    ASSERT_TRUE(pane.window && pl::IsWindowVisible(pane.window)) << c.item << ": and opened once more";
  }
}

// Alt with a menu's letter opens that menu in the model window, and a
// menu left with Escape leaves the keys to the window again; Alt+F is the
// accelerator of Presentation > Fit, which leaves no menu behind.
TEST_F(Menus, AltAndALetterOpenThatMenu) {
  start();
  pl::HMENU bar = pl::GetMenu(win_frame());
  struct Case {
    uint8_t letter;
    int position;  // on the bar, counted from its last item
  };
  int n = pl::GetMenuItemCount(bar);
  // Counting from the end keeps the positions right if items are added at the front of the bar.
  // With 9 items, E is at 2, P at 3, M at 5 and H at 8.
  for (Case c : {Case{'E', n - 7}, Case{'P', n - 6}, Case{'M', n - 4}, Case{'H', n - 1}}) {
    driver->key(c.letter, pl::kAlt);
    int sel = -2;
    EXPECT_EQ(pl::menu_tracked(&sel), pl::GetSubMenu(bar, c.position)) << c.letter << ": its menu is open";
    // The first Escape closes the open popup, the second leaves the menu bar itself.
    driver->key(pl::VK_ESCAPE);
    driver->key(pl::VK_ESCAPE);
    EXPECT_EQ(pl::menu_tracked(nullptr), 0) << c.letter;
  }
  driver->key('F', pl::kAlt);
  EXPECT_EQ(pl::menu_tracked(nullptr), 0) << "the accelerator leaves no menu loop";
}

TEST_F(Menus, BrowseCommandsOpenTheListScreenOnTheModelAndCheckTheirItem) {
  start();
  // Counting from this baseline leaves out screens already open. The screens opened below are not
  // closed, so the expected count climbs by one each time.
  uint32_t before = ecran_instance_count();
  pl::HMENU bar = updated_bar();
  EXPECT_FALSE(checked(bar, 1537));
  command(1537);
  ASSERT_EQ(ecran_instance_count(), before + 1) << "Entities";
  bar = updated_bar();
  EXPECT_TRUE(checked(bar, 1537));
  EXPECT_FALSE(checked(bar, 1538));

  command(1544);
  ASSERT_EQ(ecran_instance_count(), before + 2) << "Model Description";
  bar = updated_bar();
  EXPECT_TRUE(checked(bar, 1544));

  command(1288);
  ASSERT_EQ(ecran_instance_count(), before + 3) << "Representations";
  bar = updated_bar();
  EXPECT_TRUE(checked(bar, 1288));
}

// A command of the frame sent to the model window itself, as a journal
// played back sends what the user chose there, opens the frame's window.
pl::HWND g_opened_for = 0;
// Takes the place of a real opener: it records the frame it was given and opens nothing.
void note_open(pl::HWND frame, ShellModuleDesc*) { g_opened_for = frame; }

TEST_F(Menus, ReportAndImportExportOpenFromTheModelWindow) {
  struct Case {
    uint16_t id;
    // The address of the hook variable, not its value, so the loop can replace the hook and put it
    // back.
    void (**open)(pl::HWND, ShellModuleDesc*);
  };
  const Case cases[] = {{1794, &rpt_open_parameters_window}, {1795, &trf_open_window}};
  start();
  pl::HWND model = model_windows().at(0);
  for (const Case& c : cases) {
    // The hook is shared by the whole program, so the old one is kept and restored right after the
    // send, before the checks.
    void (*was)(pl::HWND, ShellModuleDesc*) = *c.open;
    *c.open = note_open;
    // Cleared for each case, or the second could pass on what the first recorded.
    g_opened_for = 0;
    WinEvent e = win_event(FM_MENU);
    e.menu.action = c.id;
    int16_t handled = win_send(model, &e);
    *c.open = was;
    EXPECT_NE(handled, 0) << c.id;
    EXPECT_EQ(g_opened_for, win_frame()) << c.id << ": opened for the frame";
  }
}

// The project's representations list every representation, the model that
// is a diagram too (the project's description counts it), in the order of
// their names.
TEST_F(Menus, TheRepresentationsListHoldsEveryRepresentationByName) {
  start();
  MdocView* v = first_view();
  ShellBaseScope scope(v->base);
  bd_trans_begin();
  // A second representation with its role, linked in both directions. It is created after the
  // model's own, so its place at the head of the list can only come from its name.
  BdObjectKey other = add("represent");
  link(other, "represent", "le_projet", v->project_key);
  shell_write_text(&other, mdoc_attr(MDOC_A_REPRESENT_NOM), "Alpha");
  shell_write_text(&other, bd_class_attr_by_name(bd_class_by_name("represent"), "version"), "1.0");
  BdObjectKey role = add("autre_repres");
  link(role, "autre_repres", "le_projet", v->project_key);
  link(role, "autre_repres", "le_represent", other);
  link(other, "represent", "le_role", role);
  ASSERT_EQ(commit(), 0);
  EcranFieldState fs{};
  bd_value_copy(&fs.current, &v->project_key);
  // Builds the list afresh at each call and returns the handles in row order. The array is
  // destroyed here once copied; an error or a zero handle gives an empty vector.
  auto listed = [&] {
    std::vector<uint32_t> out;
    MmHandle rows = 0;
    EXPECT_EQ(err_catch([&] { rows = ecran_project_representation_rows(nullptr, nullptr, nullptr, &fs); }), 0);
    for (uint32_t i = 0; rows && i < arr_count(rows); ++i) {
      uint32_t h = 0;
      arr_get(rows, i, &h, 1);
      out.push_back(h);
    }
    if (rows) arr_destroy(rows);
    return out;
  };
  const MetaAttributeRecord* est = mdoc_attr(MDOC_A_REPRES_QUILLS_EST_DIAGRAMME);
  // Written once before both listings, so that the two differ only in the diagram flag, first 0
  // and then 1. The expected list is the same for both.
  shell_write_number(&v->represent_key, bd_class_attr_by_name(bd_class_by_name("represent"), "type_role"),
                     mdoc_class(MDOC_C_REPRES_QUILLS)->code());
  shell_write_bool(&v->repres_key, est, 0);
  EXPECT_EQ(listed(), (std::vector<uint32_t>{bd_key_handle(&other), bd_key_handle(&v->represent_key)}))
      << "by name: Alpha, then Model1";
  shell_write_bool(&v->repres_key, est, 1);
  EXPECT_EQ(listed(), (std::vector<uint32_t>{bd_key_handle(&other), bd_key_handle(&v->represent_key)}))
      << "the diagram's model is listed too";
  // The project key is replaced by a null value; the result must be a zero handle, which leaves no
  // array to destroy.
  fs.current = BdValueRoom{};
  fs.current.null = 1;
  EXPECT_EQ(ecran_project_representation_rows(nullptr, nullptr, nullptr, &fs), 0u) << "no project";
  mdoc_view_release(v);
}

}  // namespace
}  // namespace shell_test
