// The Report Parameters window: one per document window, its caption and
// unit, the characters its edits accept, the text an edit falls back to,
// and closing without a question when nothing changed.
#include <gtest/gtest.h>

#include "reports/rpt_window.h"
#include "tests/reports/rpt_fixture.h"
#include "windowing/dlg.h"

namespace {

using rpt_test::cls;
using rpt_test::ReportDesk;

class ParametersWindow : public ReportDesk {
 protected:
  void SetUp() override {
    ReportDesk::SetUp();
    model = build_model(1);
    document = open_document("document");
    other = open_document("other");
  }
  pl::HWND open(pl::HWND doc, uint32_t unit = RPT_UNIT_CM) {
    pl::HWND w = 0;
    run([&] { w = rpt_window_open_or_activate(RptOpener{base_, model.representation, doc, frame, unit}); });
    return w;
  }
  std::string text(pl::HWND w, uint16_t id) {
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
  EXPECT_EQ(text(w, 9), "1.27");
  EXPECT_EQ(text(second, 9), "0.5");
  EXPECT_EQ(text(w, 7), "80");
  EXPECT_EQ(rpt_window_is_report(w), 1);
  EXPECT_EQ(rpt_window_is_report(document), 1) << "it has a Report Parameters window";
  EXPECT_EQ(rpt_window_is_report(frame), 0);
}

TEST_F(ParametersWindow, RenamingTheModelChangesTheCaption) {
  pl::HWND w = open(document);
  set_text(model.model, "represent", "nom", "Invoices");
  char caption[256] = {};
  run([&] { win_get_text(w, caption, sizeof caption); });
  EXPECT_STREQ(caption, "Report Parameters : Invoices (Report)");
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
    run([&] { answer = rpt_parameters_window_handler(w, &e); });
    EXPECT_EQ(answer != 0, c.refused) << c.id << " '" << c.c << "'";
  }
  run([&] {
    dlg_set_item_text(w, 9, "2x");
    WinEvent e = win_event(FM_ACTION);
    e.action.action = 9;
    rpt_parameters_window_handler(w, &e);
  });
  EXPECT_EQ(text(w, 9), "1.27");
  EXPECT_TRUE(rpt_window_record(w)->flags & RPT_MODIFIED);
}

TEST_F(ParametersWindow, ClosingAnUnchangedWindowAsksNothing) {
  pl::HWND w = open(document);
  run([&] {
    WinEvent e = win_event(FM_FERMER);
    win_send(w, &e);
  });
  EXPECT_EQ(alerts, 0);
  bool exists = true;
  run([&] { exists = win_exists(w); });
  EXPECT_FALSE(exists);
  EXPECT_EQ(rpt_window_is_report(document), 0);
}

}  // namespace
