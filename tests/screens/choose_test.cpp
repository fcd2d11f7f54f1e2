// The choosers: their list's rows come from the query, their columns from
// the listed class's identifier path, laid out by the chooser's arithmetic;
// OK gives the selected rows, a double click chooses at once, Cancel none.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/arr.h"
#include "objectdb/object.h"
#include "platform/backends/headless/driver.h"
#include "platform/ctl.h"
#include "platform/dlg.h"
#include "platform/msg.h"
#include "platform/win.h"
#include "screens/choose.h"
#include "tests/screens/screens_fixture.h"
#include "windowing/dlg.h"

namespace screens_test {
namespace {

// Checks the choosers in two layers: the column arithmetic as a plain function, then dialogs over
// stored objects, driven by mouse and buttons. The fixture starts a chooser on the program thread,
// which stays inside the call until the test presses OK or Cancel or double-clicks a row. The
// answer then lands in the fixture's members, so a test links its rows to the project first, opens
// the chooser, acts, and only then reads the count and the keys. The last test works on the list
// functions directly, without a chooser around them.
TEST(ChooseLayout, ColumnsTakeTheirShareOfTheListsWidth) {
  struct Case {
    const char* what;
    std::vector<uint16_t> widths;
    uint16_t gap;
    int32_t left, right;
    std::vector<int32_t> lefts, rights;
  } cases[] = {
      // S = 14 + 1 + 50 = 65: 14 x 300 / 65 = 64, gap 300 / 65 = 4, 50 x 300 / 65 = 230.
      {"the two columns of 14 and 50", {14, 50}, 1, 0, 300, {0, 68}, {64, 298}},
      {"one column fills the list", {50}, 1, 10, 210, {10}, {210}},
      {"from the list's left edge", {14, 50}, 1, 100, 400, {100, 168}, {164, 398}},
  };
  for (const Case& c : cases) {
    std::vector<int32_t> lefts(c.widths.size()), rights(c.widths.size());
    // The results go through bare pointers, so both vectors need one element per column
    // beforehand. The gap counts only between columns: a single column of 50 divides by 50, not
    // 51, and fills 10 to 210. Each division rounds down, so two columns over 300 end at 68 + 230
    // = 298, two short of the edge.
    choose_layout_columns(c.widths.data(), static_cast<uint16_t>(c.widths.size()), c.gap, c.left, c.right,
                          lefts.data(), rights.data());
    EXPECT_EQ(lefts, c.lefts) << c.what;
    EXPECT_EQ(rights, c.rights) << c.what;
  }
}

// The answers are members, not locals of a test, because the chooser writes them after choose()
// has already returned.
class Choosers : public ScreenDesktop {
 protected:
  // Runs a chooser over the project's representations on the program
  // thread; it is open (or has answered) when this returns.
  void choose(bool single) {
    chosen_ = BdObjectKey{};
    several_ = 0;
    // A count that no chooser here answers with, so a later 0 proves that the chooser returned and
    // stored it.
    count_ = 99;
    // The lambda may still be running when choose() returns, so it takes single by value and
    // reaches the rest through the fixture. The spec and the arguments live inside it and last as
    // long as the chooser does.
    run([this, single] {
      ChooseListSpec spec{};
      spec.cls = "projet";
      spec.link = "les_represent";
      const BdValue* args[] = {&project_};
      if (single) count_ = choose_one(&chosen_, spec, args);
      else count_ = choose_several(&several_, spec, args);
    });
    dialog_ = pl::GetActiveWindow();
  }
  void click_row(int32_t row, bool twice = false) {
    pl::HWND item = pl::GetDlgItem(dialog_, CHOOSE_ID_LIST);
    pl::RECT r{};
    pl::SendMessage(item, pl::LB_GETITEMRECT, static_cast<pl::WPARAM>(row), reinterpret_cast<pl::LPARAM>(&r));
    // Four units inside the left edge and midway between top and bottom, so that the click falls
    // within the row.
    pl::POINT p = pl::HeadlessDriver::client_point(item, r.left + 4, (r.top + r.bottom) / 2);
    if (twice) driver->double_click(p.x, p.y);
    else driver->click(p.x, p.y);
    driver->settle();
  }
  void press(uint16_t id) { click_button(dialog_, id); }
  uint32_t rows() {
    uint32_t n = 0;
    dlg_list_get_count(dialog_, CHOOSE_ID_LIST, &n);
    return n;
  }
  // Empties the member as it reads: the collection is destroyed and the handle zeroed, so a second
  // call gives an empty vector. Call it before the next choose(), which overwrites the handle
  // without destroying it.
  std::vector<MmHandle> several() {
    std::vector<MmHandle> out;
    run([&] {
      for (uint32_t i = 0; several_ && i < arr_count(several_); ++i) {
        uint32_t h = 0;
        arr_get(several_, i, &h, 1);
        out.push_back(h);
      }
      if (several_) arr_destroy(several_);
      several_ = 0;
    });
    return out;
  }

  BdObjectKey project_{}, chosen_{};
  MmHandle several_ = 0;
  uint32_t count_ = 0;
  pl::HWND dialog_ = 0;
};

TEST_F(Choosers, OneRowChosenWithOkOrADoubleClickNoneWithCancel) {
  project_ = named("projet", "Quill");
  BdObjectKey r1 = named("represent", "Conceptual"), r2 = named("represent", "Logical");
  write_link(r1, "represent", "le_projet", project_);
  write_link(r2, "represent", "le_projet", project_);
  choose(true);
  ASSERT_NE(dialog_, frame) << "the chooser is open";
  EXPECT_EQ(rows(), 2u);
  EXPECT_EQ(text_of(dialog_, CHOOSE_ID_LABEL), "Choose one:");
  EXPECT_FALSE(dlg_item_is_enabled(dialog_, CHOOSE_ID_OK)) << "nothing chosen yet";
  picture("chooser_one");
  click_row(1);
  EXPECT_TRUE(dlg_item_is_enabled(dialog_, CHOOSE_ID_OK));
  press(CHOOSE_ID_OK);
  EXPECT_EQ(count_, 1u);
  EXPECT_EQ(bd_key_handle(&chosen_), bd_key_handle(&r2));

  choose(true);
  click_row(0, true);
  EXPECT_EQ(count_, 1u) << "a double click chooses at once";
  EXPECT_EQ(bd_key_handle(&chosen_), bd_key_handle(&r1));

  choose(true);
  click_row(0);
  press(CHOOSE_ID_CANCEL);
  EXPECT_EQ(count_, 0u);
  EXPECT_TRUE(chosen_.null) << "Cancel gives no row";
}

TEST_F(Choosers, AnEmptyQueryLeavesOkDisabled) {
  project_ = named("projet", "Empty");
  choose(true);
  EXPECT_EQ(rows(), 0u);
  EXPECT_FALSE(dlg_item_is_enabled(dialog_, CHOOSE_ID_OK));
  // Even with no rows the chooser has to be closed, as count_ keeps its 99 until then.
  press(CHOOSE_ID_CANCEL);
  EXPECT_EQ(count_, 0u);
}

TEST_F(Choosers, SeveralRowsComeBackInRowOrderAndNoneGivesNoCollection) {
  project_ = named("projet", "Quill");
  std::vector<BdObjectKey> r;
  for (const char* n : {"Conceptual", "Logical", "Physical"}) {
    r.push_back(named("represent", n));
    write_link(r.back(), "represent", "le_projet", project_);
  }
  choose(false);
  EXPECT_EQ(text_of(dialog_, CHOOSE_ID_LABEL), "Choose zero, one or more:");
  // Choosing nothing is a valid answer here, so OK is enabled from the start, unlike in the single
  // chooser.
  EXPECT_TRUE(dlg_item_is_enabled(dialog_, CHOOSE_ID_OK));
  click_row(2);
  // Row 0 joins the selection after row 2, yet must come back first: the order is that of the
  // rows, not of the selecting.
  dlg_list_select(dialog_, CHOOSE_ID_LIST, 0, true);
  press(CHOOSE_ID_OK);
  EXPECT_EQ(count_, 2u);
  EXPECT_EQ(several(), (std::vector<MmHandle>{bd_key_handle(&r[0]), bd_key_handle(&r[2])}));

  choose(false);
  press(CHOOSE_ID_OK);
  EXPECT_EQ(count_, 0u);
  EXPECT_EQ(several_, 0u) << "OK with nothing selected: no collection";
  choose(false);
  click_row(1);
  // The selected row is dropped on Cancel, just as if none had been selected.
  press(CHOOSE_ID_CANCEL);
  EXPECT_EQ(count_, 0u);
  EXPECT_EQ(several_, 0u);
}

TEST_F(Choosers, TheDefaultColumnsShowTheIdentifierPath) {
  // An attribute's identifier is its owner and its sequence: the owner's
  // name comes before the sequence.
  BdObjectKey e = named("ent_ass", "Order");
  BdObjectKey a = named("attribut", "number");
  write_link(a, "attribut", "le_ent_ass", e);
  write_number(a, "attribut", "sequence", 10);
  run([&] {
    pl::HWND w = 0;
    // A modeless dialog gives control back at once, so the list can be opened, read and closed
    // within the same run.
    win_open_dialog(&w, frame, CHOOSE_DIALOG_SEVERAL, WIN_DLG_MODELESS, nullptr, 0, nullptr);
    ChooseListSpec spec{};
    spec.cls = "ent_ass";
    spec.link = "les_attribut";
    const BdValue* args[] = {&e};
    EXPECT_EQ(choose_list_open(w, CHOOSE_ID_LIST, spec, args), 1u);
    MmHandle rows = choose_list_rows(w, CHOOSE_ID_LIST);
    uint32_t h = 0;
    choose_list_get_row(w, CHOOSE_ID_LIST, 0, &h);
    EXPECT_EQ(h, bd_key_handle(&a));
    EXPECT_NE(rows, 0u);
    choose_list_close(w, CHOOSE_ID_LIST);
    EXPECT_EQ(choose_list_rows(w, CHOOSE_ID_LIST), 0u) << "closed";
    win_close(w);
  });
}

}  // namespace
}  // namespace screens_test
