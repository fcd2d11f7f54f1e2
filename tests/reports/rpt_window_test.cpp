// The Report Parameters window: one per document window, its caption and
// unit, the characters its edits accept, the text an edit falls back to,
// and closing without a question when nothing changed.
#include <gtest/gtest.h>

#include "objectdb/op.h"
#include "reports/rpt_window.h"
#include "tests/reports/rpt_fixture.h"
#include "platform/ctl.h"
#include "platform/dlg.h"
#include "platform/msg.h"
#include "platform/screen.h"
#include "platform/win.h"
#include "windowing/dlg.h"

namespace {

using rpt_test::cls;
using rpt_test::ReportDesk;

// Both document windows belong to the same model, so differences between their parameter windows
// come from the document window and the unit passed to open.
class ParametersWindow : public ReportDesk {
 protected:
  void SetUp() override {
    ReportDesk::SetUp();
    model = build_model(1);
    document = open_document("document");
    other = open_document("other");
  }
  // Returns the handle whether the window was made or merely activated, so comparing two results
  // tells which of them happened.
  pl::HWND open(pl::HWND doc, uint32_t unit = RPT_UNIT_CM) {
    pl::HWND w = 0;
    run([&] { w = rpt_window_open_or_activate(RptOpener{base_, model.representation, doc, frame, unit}); });
    return w;
  }
  std::string text(pl::HWND w, uint16_t id) {
    // Zeroed first, so the result is an empty string if the call writes nothing.
    char buffer[256] = {};
    run([&] { dlg_get_item_text(w, id, buffer, sizeof buffer); });
    return buffer;
  }
  rpt_test::Model model;
  pl::HWND document = 0, other = 0;
};

TEST_F(ParametersWindow, OneWindowPerDocumentWindowShowsTheRecord) {
  pl::HWND w = open(document);
  ASSERT_NE(w, 0);
  EXPECT_EQ(open(document), w) << "the second request activates the first window";
  pl::HWND second = open(other, RPT_UNIT_INCH);
  EXPECT_NE(second, w);
  char caption[256] = {};
  run([&] { win_get_text(w, caption, sizeof caption); });
  EXPECT_STREQ(caption, "Report Parameters : Orders (Report)");
  EXPECT_EQ(text(w, 15), "Unit (CM)");
  EXPECT_EQ(text(second, 15), "Unit (Inch)");
  // Both windows show the same measure in their own unit: 0.5 inch times 2.54 is 1.27 cm.
  EXPECT_EQ(text(w, 9), "1.27");
  EXPECT_EQ(text(second, 9), "0.5");
  EXPECT_EQ(text(w, 7), "80");
  EXPECT_EQ(rpt_window_is_report(w), 1);
  // The answer is 1 for a parameters window and also for the document window it was opened for,
  // but 0 for the frame, which has none.
  EXPECT_EQ(rpt_window_is_report(document), 1) << "it has a Report Parameters window";
  EXPECT_EQ(rpt_window_is_report(frame), 0);
}

TEST_F(ParametersWindow, RenamingTheModelChangesTheCaption) {
  pl::HWND w = open(document);
  // The name is changed in the model while the window stays open, so the caption must follow
  // without a second call of open.
  set_text(model.model, "represent", "nom", "Invoices");
  char caption[256] = {};
  run([&] { win_get_text(w, caption, sizeof caption); });
  EXPECT_STREQ(caption, "Report Parameters : Invoices (Report)");
}

TEST_F(ParametersWindow, TheCharacteristicsOfTheProjectAreFollowedWhileTheWindowIsOpen) {
  pl::HWND w = open(document);
  RptParameters* r = rpt_window_record(w);
  // Walks the concepts again on each call, so it keeps no reference into descriptor lists that the
  // changes below rebuild or alter.
  auto characteristics = [&] {
    std::vector<std::string> names;
    for (const RptConceptEntry& c : r->concepts)
      if (c.cls == cls("entite"))
        for (const RptDescriptor& d : c.descriptors)
          if (d.kind == RPT_K_CHARACTERISTIC) names.push_back(d.text);
    return names;
  };
  BdObjectKey c = make("caracter_cplt");
  // The class code written to no_composante ties the characteristic to entite, the concept whose
  // descriptors the lambda reads.
  uint32_t number = cls("entite")->code();
  write(c, "caracter_cplt", "no_composante", &number);
  set_link(c, "caracter_cplt", "le_projet", model.project);
  // The class and project are already set here, so the missing name alone keeps it off the list.
  // Naming it below makes it appear.
  EXPECT_TRUE(characteristics().empty()) << "a characteristic without a name";
  set_text(c, "caracter_cplt", "nom", "Colour");
  EXPECT_EQ(characteristics(), std::vector<std::string>{"Colour"});
  set_text(c, "caracter_cplt", "nom", "Hue");
  EXPECT_EQ(characteristics(), std::vector<std::string>{"Hue"});
  run([&] { bd_op(bd_detruire, static_cast<const BdValue*>(&c)); });
  EXPECT_TRUE(characteristics().empty());
}

TEST_F(ParametersWindow, TheEditsAcceptTheirCharactersAndFallBackToTheLastGoodText) {
  pl::HWND w = open(document);
  struct {
    uint16_t id;
    char c;
    bool refused;
  } cases[] = {{9, '5', false}, {9, '.', false}, {9, '-', true}, {9, 'a', true},
               {5, '7', false}, {5, '+', false}, {5, '.', true}, {6, '1', true}};
  for (const auto& c : cases) {
    WinEvent e = win_event(FM_VALIDCAR);
    e.validcar.item = c.id;
    e.validcar.car = static_cast<uint8_t>(c.c);
    int16_t answer = 0;
    // The handler is called directly because the test needs its return value: nonzero refuses the
    // character, 0 lets it through.
    run([&] { answer = rpt_parameters_window_handler(w, &e); });
    EXPECT_EQ(answer != 0, c.refused) << c.id << " '" << c.c << "'";
  }
  run([&] {
    // The text is set directly, so it does not pass the character check and the action has to
    // judge it whole. "2x" is rejected entirely instead of being read as 2, and the edit returns
    // to 1.27.
    dlg_set_item_text(w, 9, "2x");
    WinEvent e = win_event(FM_ACTION);
    e.action.action = 9;
    rpt_parameters_window_handler(w, &e);
  });
  EXPECT_EQ(text(w, 9), "1.27");
  // The record counts as modified even though the edit went back to its former text.
  EXPECT_TRUE(rpt_window_record(w)->flags & RPT_MODIFIED);
}

TEST_F(ParametersWindow, ClosingAnUnchangedWindowAsksNothing) {
  pl::HWND w = open(document);
  run([&] {
    WinEvent e = win_event(FM_FERMER);
    win_send(w, &e);
  });
  EXPECT_EQ(alerts, 0);
  // Starts as true, so the check below fails unless win_exists really answers no.
  bool exists = true;
  run([&] { exists = win_exists(w); });
  EXPECT_FALSE(exists);
  // The document window stops counting as a report once its parameters window is gone.
  EXPECT_EQ(rpt_window_is_report(document), 0);
}

}  // namespace

namespace {

// The Report Contents dialog, opened from the window's button; its events
// are sent as its controls send them.
class ContentsDialog : public ParametersWindow {
 protected:
  void SetUp() override {
    ParametersWindow::SetUp();
    w = open(document);
    r = rpt_window_record(w);
    run([&] {
      WinEvent e = win_event(FM_ACTION);
      e.action.action = 1;
      rpt_parameters_window_handler(w, &e);
    });
    // The handler hands back no dialog, so it is taken from the active window. If that is still w,
    // nothing was opened and the tests cannot go on.
    dialog = pl::GetActiveWindow();
    ASSERT_NE(dialog, w) << "the dialog is not open";
  }
  void select(uint16_t list, const std::vector<int32_t>& rows) {
    // Row -1 clears the whole selection first, so the rows of an earlier call do not add to these.
    // One event follows after the last row, and the dialog then sees the complete selection.
    dlg_list_select(dialog, list, -1, false);
    for (int32_t row : rows) dlg_list_select(dialog, list, row, true);
    WinEvent e = win_event(FM_LISTE_SELECT);
    e.liste.item = list;
    win_send(dialog, &e);
  }
  void press(uint16_t id) {
    WinEvent e = win_event(FM_ACTION);
    e.action.action = id;
    win_send(dialog, &e);
  }
  uint32_t rows(uint16_t list) {
    uint32_t n = 0;
    dlg_list_get_count(dialog, list, &n);
    return n;
  }
  // Button 2 is Cancel. Settling afterwards lets the closing finish before a test looks at the
  // record.
  void close() {
    press(2);
    driver->settle();
  }
  pl::HWND w = 0, dialog = 0;
  RptParameters* r = nullptr;
};

TEST_F(ContentsDialog, ListsTheConceptsOfTheScopeAndModifiesTheSelection) {
  uint32_t in_scope = 0;
  for (const RptConceptEntry& c : r->concepts) in_scope += (c.flags & RPT_C_IN_SCOPE) ? 1 : 0;
  EXPECT_EQ(rows(10), in_scope);
  EXPECT_LT(in_scope, r->concepts.size()) << "the diagram classes are not offered";
  select(10, {0, 1});
  EXPECT_EQ(rows(19), 0u) << "two concepts show no descriptors";
  EXPECT_TRUE(dlg_item_is_enabled(dialog, 1)) << "Modify";
  // Going from two rows to one makes the dialog load that concept's descriptors and flags, which
  // leaves Modify with nothing to do.
  select(10, {0});
  EXPECT_EQ(rows(19), r->concepts[0].descriptors.size());
  EXPECT_FALSE(dlg_item_is_enabled(dialog, 1)) << "the boxes show the concept's flags";
  // Setting the box changes its picture alone. The press that follows tells the dialog about it
  // and enables Modify, and pressing Modify writes the flag to the concept.
  dlg_set_check(dialog, 4, 1);
  press(4);
  EXPECT_TRUE(dlg_item_is_enabled(dialog, 1));
  press(1);
  close();
  EXPECT_TRUE(r->concepts[0].flags & RPT_C_PRINTED) << "Cancel keeps what Modify did";
  EXPECT_TRUE(r->flags & RPT_MODIFIED);
}

// Both lists show their names readably: whole letters in the second row (the
// first is the selected concept), not the fringe of a line drawn below it,
// and clear of the list's left border.
TEST_F(ContentsDialog, BothListsShowTheirNamesInTheirRows) {
  select(10, {0});
  driver->settle();
  for (uint16_t list : {uint16_t{10}, uint16_t{19}}) {
    pl::HWND l = pl::GetDlgItem(dialog, list);
    ASSERT_TRUE(l) << list;
    pl::RECT c;
    pl::GetClientRect(l, &c);
    // The client origin is converted because screen_pixel takes screen coordinates.
    pl::POINT o{0, 0};
    pl::ClientToScreen(l, &o);
    int height = static_cast<int>(pl::SendMessage(l, pl::LB_GETITEMHEIGHT, 0, 0));
    // A height of 0 would leave the pixel loop below without a row to scan.
    ASSERT_GT(height, 4) << list;
    int text = 0, upper = 0, at_border = 0;
    ASSERT_GE(rows(list), 2u) << list;
    // The second row covers y from height up to 2 * height. With a height of 16 that is 16 to 31,
    // and its upper half ends at 23.
    for (int y = height; y < 2 * height; ++y)
      for (int x = 0; x < c.right; ++x) {
        // A pixel counts as ink when it has exactly the window text colour, so blended edge pixels
        // are left out of the counts.
        bool ink = pl::screen_pixel(o.x + x, o.y + y) == pl::GetSysColor(pl::COLOR_WINDOWTEXT);
        text += ink;
        upper += ink && y < height + height / 2;
        at_border += ink && x < 2;
      }
    EXPECT_GT(text, 30) << list << ": the second row's name";
    EXPECT_GT(upper, 5) << list << ": the letters' upper half is in the row";
    EXPECT_EQ(at_border, 0) << list << ": the name keeps off the border";
  }
  close();
}

TEST_F(ContentsDialog, ADraggedConceptKeepsItsNewPlaceAsTheScopesOrder) {
  const MetaClassRecord* moved = r->concepts[0].cls;
  WinEvent e = win_event(FM_LISTE_DEPL_FIN);
  e.liste_depl.item = 10;
  e.liste_depl.elem = 0;
  // The event moves the row in elem to place a, here from 0 to 3.
  e.liste_depl.a = 3;
  win_send(dialog, &e);
  close();
  EXPECT_EQ(r->concepts[3].cls, moved);
  // Dragging stores the new place in the order of scope 0 at once: Modify is not pressed, and
  // leaving through Cancel does not undo it.
  EXPECT_EQ(r->concepts[3].scope_order[0], 3);
}

}  // namespace
