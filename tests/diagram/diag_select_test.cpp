// The Select dialog: the kinds' rules as a table, selecting by kind with
// an attribute test through a link (adding to the selection, never a hidden
// object, in one undo step), and the dialog itself.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "diagram/diag.h"
#include "objectdb/meta.h"
#include "objectdb/trans.h"
#include "platform/msg.h"
#include "platform/win.h"
#include "tests/diagram/diag_fixture.h"
#include "foundation/arr.h"
#include "graphics/gp.h"
#include "shell/shell_registry.h"
#include "windowing/dlg.h"

namespace shell_test {
namespace {

// Accepted rules have one, three or four numbers. Three are class, attribute and value, so "74100
// 2 7" leaves second_attribute at 0. Four put the second attribute before the value, so "74100 2 2
// 3" gives attribute 2, second 2 and value 3. Two numbers, an empty string, a word or class 0 are
// refused.
TEST(SelectKinds, ARuleNamesAClassAndPerhapsAnAttributeTest) {
  struct Case {
    const char* rule;
    bool ok;
    uint32_t cls, attribute, second;
    int32_t value;
  };
  const Case cases[] = {
      {"74000", true, 74000, 0, 0, 0},
      {"74100 2 7", true, 74100, 2, 0, 7},
      {"74100 2 2 3", true, 74100, 2, 2, 3},
      {"74100 2", false, 0, 0, 0, 0},
      {"", false, 0, 0, 0, 0},
      {"figure", false, 0, 0, 0, 0},
      {"0", false, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    DiagSelectKind k{};
    EXPECT_EQ(diag_select_parse(c.rule, &k), c.ok) << c.rule;
    // After a refusal only the return value is checked, so the parser is not held to any content
    // of the structure in that case.
    if (!c.ok) continue;
    EXPECT_EQ(k.class_code, c.cls) << c.rule;
    EXPECT_EQ(k.attribute, c.attribute) << c.rule;
    EXPECT_EQ(k.second_attribute, c.second) << c.rule;
    EXPECT_EQ(k.value, c.value) << c.rule;
  }
}

class Select : public Editor {};

TEST_F(Select, AKindJoinsTheSelectionButNeverAHiddenObject) {
  start();
  BdObjectKey rect = add_figure(RG_FIGURE_RECTANGLE, GeoRect{6000, -4000, 9000, -1000});
  BdObjectKey oval = add_figure(RG_FIGURE_ELLIPSE, GeoRect{10000, -4000, 13000, -1000});
  BdObjectKey oval2 = add_figure(RG_FIGURE_ELLIPSE, GeoRect{14000, -4000, 17000, -1000});
  BdObjectKey hidden_oval = add_figure(RG_FIGURE_ELLIPSE, GeoRect{6000, -9000, 9000, -6000});
  // The selection is set by hand for all four figures, so an oval found selected later can only
  // have been selected by diag_select_kind.
  set_selected({oval, oval2, hidden_oval}, false);
  set_selected({rect}, true);
  {
    ShellBaseScope scope(view()->base);
    // Hiding is committed in a transaction of its own, before the selecting, so the undo at the
    // end takes back the selection alone.
    bd_trans_begin();
    shell_write_bool(&hidden_oval, mdoc_attr(MDOC_A_REP_GRAPHIQUE_EST_CACHE), 1);
    ASSERT_EQ(err_catch(bd_trans_end), 0);
  }
  // The figures whose figure is an ellipse: rg_figure, through le_figure, categorie 2.
  const MetaClassRecord* rg = bd_class_by_name("rg_figure");
  const MetaClassRecord* figure = bd_class_by_name("figure");
  DiagSelectKind ellipses{};
  // The codes are looked up by name, so the test does not depend on their numbers. This is the
  // four-number form: the class, its link, the attribute read on the linked object, and the value
  // 2.
  std::string rule = std::to_string(rg->code()) + " " +
                     std::to_string(bd_class_attr_by_name(rg, "le_figure")->code()) + " " +
                     std::to_string(bd_class_attr_by_name(figure, "categorie")->code()) + " 2";
  ASSERT_TRUE(diag_select_parse(rule.c_str(), &ellipses));
  {
    ShellBaseScope scope(view()->base);
    // diag_select_kind runs inside the caller's transaction. Whatever it selects is committed
    // together, which makes it one undo step.
    bd_trans_begin();
    diag_select_kind(view(), ellipses);
    ASSERT_EQ(err_catch(bd_trans_end), 0);
  }
  EXPECT_TRUE(selected(rect)) << "what was selected stays";
  EXPECT_TRUE(selected(oval));
  EXPECT_TRUE(selected(oval2));
  EXPECT_FALSE(selected(hidden_oval));
  // A single undo has to release both ovals, while rect, selected before the transaction, must
  // stay as it was.
  command(SHELL_CMD_UNDO);
  EXPECT_TRUE(selected(rect));
  EXPECT_FALSE(selected(oval) || selected(oval2));
}

TEST_F(Select, TheDialogListsTheModulesKindsAndOkWithoutARowChangesNothing) {
  start();
  BdObjectKey rect = add_figure(RG_FIGURE_RECTANGLE, GeoRect{6000, -4000, 9000, -1000});
  uint16_t n = 0;
  // The array belongs to the caller, which destroys it below once the first record has been copied
  // out and checked.
  MmHandle kinds = diag_select_kinds_build(&n);
  ASSERT_EQ(n, 5u);
  DiagSelectKind first{};
  arr_get(kinds, 0, &first, 1);
  EXPECT_STREQ(first.label, "Entities");
  EXPECT_EQ(first.class_code, 74000u);
  arr_destroy(kinds);
  win_activate(view()->window);
  driver->settle();
  // The command is posted, so this call returns before it runs; settle then lets it be handled,
  // and the dialog is found as the active window.
  pl::PostMessage(win_frame(), pl::WM_COMMAND, 777, 0);
  driver->settle();
  pl::HWND dialog = pl::GetActiveWindow();
  EXPECT_EQ(text_of(dialog), "Select");
  // Button 1 is OK. No row was picked, so the dialog must close and leave rect selected.
  press(1);
  EXPECT_NE(pl::GetActiveWindow(), dialog);
  EXPECT_TRUE(selected(rect));
}


// Fit measures on the printer's information port while Printer Fit is on
// and a printer is installed, else on the window; the window has its own
// port back once the command is over.
int16_t g_fit_port_kind = -1;
// Answers the Fit message itself by noting the kind of port the view holds at that moment. Other
// messages go on to the ordinary figure handler, so figures can still be created and drawn while
// this one is installed.
uint16_t fit_recording_handler(const BdObjectKey* object, void* message) {
  if (auto* m = rg_message_as<RgRepMessage>(message, RG_MSG_FIT)) {
    g_fit_port_kind = gp_port_kind(m->view->port);
    return 1;
  }
  return rg_figure_handler(object, message);
}

// Replaces the handler in the behaviour record of class rg_figure, which is shared by all objects
// of the class and outlives the test. That is why TearDown must put the saved routine back.
class Fit : public Select {
 protected:
  void TearDown() override {
    // The handler is restored before the base fixture is taken down, so the teardown runs with the
    // ordinary one. A null routine_ means the test replaced nothing.
    if (routine_) *routine_ = saved_;
    Select::TearDown();
    unsetenv("QUILLSTAR_WININI");
  }
  // The figures' class is handled by the handler until the test ends.
  void handle_figures_with(ShellBehaviour handler) {
    MetaRoutineRecord* slot = bd_class_by_name("rg_figure")->behaviour();
    routine_ = &slot->field[meta_field<META_T_ROUTINE, 44>()].routine;
    // Only one routine is remembered, so call this at most once in a test: a second call would
    // save the first replacement instead of the original.
    saved_ = *routine_;
    *routine_ = reinterpret_cast<ResRoutine>(handler);
  }

 private:
  ResRoutine* routine_ = nullptr;
  ResRoutine saved_{};
};

// Each row rewrites the ini file and the Printer Fit flag, then runs Fit on the same figure. The
// printer's port is expected only in the row where both the flag and a listed device are present.
TEST_F(Fit, MeasuresOnThePrinterOnlyWithPrinterFitAndAPrinter) {
  start_active();
  BdObjectKey rect = add_figure(RG_FIGURE_RECTANGLE, GeoRect{6000, -4000, 9000, -1000});
  set_selected({rect}, true);
  handle_figures_with(fit_recording_handler);
  const char* printer = "[windows]\ndevice=Pages,PDF,FILE:\n[devices]\nPages=PDF,FILE:\n";
  struct Case {
    const char* what;
    bool printer_fit;
    const char* ini;
    int16_t measured_on;
  } cases[] = {
      {"Printer Fit off", false, printer, GP_PORT_WINDOW},
      {"Printer Fit on", true, printer, GP_PORT_PRINTER_INFO},
      {"no printer installed", true, "[windows]\ndevice=Absent,NONE,LPT1:\n", GP_PORT_WINDOW},
  };
  std::string ini = scratch + "/win.ini";
  setenv("QUILLSTAR_WININI", ini.c_str(), 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // command looks for a printer.
    std::ofstream(ini, std::ios::trunc) << c.ini;
    {
      ShellBaseScope scope(view()->base);
      bd_trans_begin();
      shell_write_bool(&view()->repres_key, mdoc_attr(MDOC_A_REPRES_QUILLS_S_CADRE_IMP), c.printer_fit);
      EXPECT_EQ(err_catch(bd_trans_end), 0);
    }
    MmHandle window_port = view()->port;
    // Reset for each row, so a Fit that never reaches the handler cannot pass on the kind recorded
    // by the row before.
    g_fit_port_kind = -1;
    command(1031);
    EXPECT_EQ(g_fit_port_kind, c.measured_on);
    EXPECT_EQ(view()->port, window_port);
    // A saved port of 0 means that no exchange of ports is still pending.
    EXPECT_EQ(view()->saved_port, 0u);
  }
}

// Clear removes a figure whole: its representation, its kind object and the
// figure the kind shows, in one undo step.
TEST_F(Select, ClearDeletesTheFigureWithItsRepresentation) {
  start_active();
  BdObjectKey rect = add_figure(RG_FIGURE_RECTANGLE, GeoRect{6000, -4000, 9000, -1000});
  BdObjectKey kept = add_figure(RG_FIGURE_ELLIPSE, GeoRect{10000, -4000, 13000, -1000});
  set_selected({kept}, false);
  set_selected({rect}, true);
  BdObjectKey kind = kind_of(rect), figure{};
  // The kind and the figure are reached by links from the representation, so their keys are read
  // now, while all three objects still exist.
  shell_read_link(&kind, bd_class_attr_by_name(bd_class_by_name("rg_figure"), "le_figure"), &figure);
  ASSERT_FALSE(figure.null);
  BdObjectKey kept_kind = kind_of(kept), kept_figure{};
  shell_read_link(&kept_kind, bd_class_attr_by_name(bd_class_by_name("rg_figure"), "le_figure"), &kept_figure);
  command(774);
  ShellBaseScope scope(view()->base);
  EXPECT_NE(bd_obj_is_live(&rect), 1);
  EXPECT_NE(bd_obj_is_live(&kind), 1);
  EXPECT_NE(bd_obj_is_live(&figure), 1) << "no figure is left without its symbol";
  // The ellipse's figure is checked as well, to show that the deletion stops at the cleared
  // symbol.
  EXPECT_EQ(bd_obj_is_live(&kept_figure), 1);
  command(SHELL_CMD_UNDO);
  EXPECT_EQ(bd_obj_is_live(&rect), 1);
  EXPECT_EQ(bd_obj_is_live(&figure), 1);
}


// A Fit that fails commits nothing, yet the window has its own port back.
uint16_t failing_fit_handler(const BdObjectKey* object, void* message) {
  // The error breaks off Fit in the middle of its measuring, which is when the view's ports could
  // be left exchanged.
  if (rg_message_as<RgRepMessage>(message, RG_MSG_FIT)) err_raise(BD_ERR_INVALID);
  return rg_figure_handler(object, message);
}

TEST_F(Fit, AFailedFitGivesTheWindowItsPortBack) {
  start_active();
  BdObjectKey rect = add_figure(RG_FIGURE_RECTANGLE, GeoRect{6000, -4000, 9000, -1000});
  set_selected({rect}, true);
  {
    ShellBaseScope scope(view()->base);
    bd_trans_begin();
    shell_write_bool(&view()->repres_key, mdoc_attr(MDOC_A_REPRES_QUILLS_S_CADRE_IMP), 1);
    EXPECT_EQ(err_catch(bd_trans_end), 0);
  }
  handle_figures_with(failing_fit_handler);
  MmHandle window_port = view()->port;
  WinEvent e = win_event(FM_MENU);
  e.menu.action = 1031;
  // The event goes straight to diag_view_event, so that err_catch receives the very error the
  // handler raised.
  EXPECT_EQ(err_catch([&] { diag_view_event(view(), &e); }), BD_ERR_INVALID);
  EXPECT_EQ(view()->port, window_port);
  EXPECT_EQ(view()->saved_port, 0u);
}

}  // namespace
}  // namespace shell_test
