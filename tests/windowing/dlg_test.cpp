// The dialog toolkit's list, radio and edit calls, and the menu registry.

#include <gtest/gtest.h>

#include "foundation/err.h"
#include "foundation/mm.h"
#include "platform/ctl.h"
#include "platform/dlg.h"
#include "platform/mdi.h"
#include "platform/menu.h"
#include "platform/msg.h"
#include "tests/windowing/win_fixture.h"
#include "windowing/dlg.h"
#include "windowing/menu.h"

namespace win_test {
namespace {

// Opens template 100 modeless for each test. The tests use its edit 10, the multiple-selection
// list 11, the radios 20 to 22 and the single-selection list 24.
class Toolkit : public Desktop {
 protected:
  void SetUp() override {
    Desktop::SetUp();
    start();
    dialog = open_modeless("dialog", 100);
  }
  pl::HWND list() { return pl::GetDlgItem(dialog, 11); }
  pl::HWND dialog = 0;
};

TEST_F(Toolkit, EveryControlIdHasASlotInsideTheRecord) {
  MmHandle record = win_record_of(dialog);
  // One slot of 4 bytes for each id from 0 to 24, the highest in the template: 25 slots, or 100
  // bytes after slot_offset.
  EXPECT_GE(mm_size(record), mm_deref_as<WinRecord>(record, 0)->slot_offset + 4u * (24 + 1));
  // All are written before any is read back, and each value differs, so slots that overlapped
  // would show.
  for (uint16_t id : {1, 10, 24}) win_set_slot(dialog, id, 0xA5000000u + id);
  for (uint16_t id : {1, 10, 24}) {
    uint32_t v = 0;
    win_get_slot(dialog, id, &v);
    EXPECT_EQ(v, 0xA5000000u + id) << id;
  }
  // Id 25 is the first beyond the slots and must raise instead of writing past them.
  EXPECT_EQ(err_catch([&] { win_set_slot(dialog, 25, 1); }), WIN_E_SLOT_SET);
}

TEST_F(Toolkit, SetCountEmptiesTheListOnlyWhenHalfOfItWouldGo) {
  struct Case {
    uint32_t from, to;
    bool emptied;
  };
  // 100 to 40 drops 60 rows, more than half, so the list is emptied and filled anew. 60 to 40
  // drops a third and 10 to 20 grows, and both keep the rows that stay.
  for (const Case& c : {Case{100, 40, true}, Case{60, 40, false}, Case{10, 20, false}}) {
    dlg_list_clear(dialog, 11);
    dlg_list_set_count(dialog, 11, c.from);
    // A mark on row 0. It survives when rows are taken from or added at the end, and is lost when
    // the list is emptied.
    pl::SendMessage(list(), pl::LB_SETITEMDATA, 0, 77);
    dlg_list_set_count(dialog, 11, c.to);
    uint32_t n = 0;
    dlg_list_get_count(dialog, 11, &n);
    EXPECT_EQ(n, c.to);
    EXPECT_EQ(pl::SendMessage(list(), pl::LB_GETITEMDATA, 0, 0) != 77, c.emptied) << c.from << " to " << c.to;
  }
}

TEST_F(Toolkit, NextSelectedWalksBeyondTheFirstTen) {
  dlg_list_set_count(dialog, 11, 30);
  for (int32_t r = 0; r < 12; ++r) dlg_list_select(dialog, 11, r * 2, true);
  std::vector<int32_t> rows;
  // -1 stands before the first row. Each call looks beyond the row it is given and writes the next
  // selected one back to r, until none is left.
  int32_t r = -1;
  while (dlg_list_next_selected(dialog, 11, r, &r)) rows.push_back(r);
  ASSERT_EQ(rows.size(), 12u);
  // Every other row is selected, so entry 10 is row 20: the walk must not stop after ten.
  EXPECT_EQ(rows[10], 20);
  EXPECT_EQ(rows[11], 22);
  uint32_t count = 0;
  dlg_list_selected_count(dialog, 11, &count);
  EXPECT_EQ(count, 12u);
  // A single-selection list.
  dlg_list_set_count(dialog, 24, 3);
  EXPECT_FALSE(dlg_list_next_selected(dialog, 24, -1, &r));
  dlg_list_select(dialog, 24, 2, true);
  // The walk works the same way with one selection: from row 1 it finds row 2, and from row 2 it
  // ends.
  EXPECT_TRUE(dlg_list_next_selected(dialog, 24, 1, &r));
  EXPECT_EQ(r, 2);
  EXPECT_FALSE(dlg_list_next_selected(dialog, 24, 2, &r));
}

TEST_F(Toolkit, RowHeightChangesOnlyOnAnEmptyList) {
  dlg_list_set_count(dialog, 11, 2);
  int32_t h = 0;
  dlg_list_get_row_height(dialog, 11, &h);
  // A list with rows refuses a new height and has to be cleared first.
  EXPECT_EQ(err_catch([&] { dlg_list_set_row_height(dialog, 11, h * 2); }), DLG_E_LIST_NOT_EMPTY);
  dlg_list_clear(dialog, 11);
  dlg_list_set_row_height(dialog, 11, h * 2);
  int32_t now = 0;
  dlg_list_get_row_height(dialog, 11, &now);
  // The height is held in whole pixels, so the value read back may be off by about one.
  EXPECT_NEAR(now, h * 2, 30);
  // Changing the height must leave the list with its standard window procedure. The handle is
  // fetched anew in case the window is another one.
  EXPECT_EQ(pl::GetWindowLongPtr(list(), pl::GWLP_WNDPROC), reinterpret_cast<pl::LONG_PTR>(LISTBOXWNDPROC));
}

TEST_F(Toolkit, RadiosCheckOneOfTheirGroup) {
  uint16_t id = 0;
  // With no radio checked there is no id to give, and the call raises rather than leaving 0.
  EXPECT_EQ(err_catch([&] { dlg_get_radio(dialog, &id, 20, 22); }), DLG_E_NO_RADIO);
  dlg_set_radio(dialog, 21, 20, 22);
  dlg_get_radio(dialog, &id, 20, 22);
  EXPECT_EQ(id, 21);
  uint16_t first = 0, last = 0;
  // Any member can be asked for its group; here the last one leads back to 20.
  dlg_get_radio_group(dialog, 22, &first, &last);
  EXPECT_EQ(first, 20);
  EXPECT_EQ(last, 22);
}

TEST_F(Toolkit, TypesOfControls) {
  struct Case {
    uint16_t id, type;
  };
  // Ids 23 and 99 give DLG_TYPE_NONE and no error, so a caller can ask about any id.
  for (const Case& c : {Case{10, DLG_TYPE_EDIT}, Case{11, DLG_TYPE_LIST}, Case{20, DLG_TYPE_RADIO},
                        Case{23, DLG_TYPE_NONE}, Case{1, DLG_TYPE_BUTTON}, Case{99, DLG_TYPE_NONE}}) {
    uint16_t type = 0xFF;
    dlg_get_item_type(dialog, c.id, &type);
    EXPECT_EQ(type, c.type) << c.id;
  }
}

TEST_F(Toolkit, EditSelectionIsCutToTheText) {
  dlg_set_item_text(dialog, 10, "abc");
  // Both ends lie beyond the three characters and are cut to 3, which leaves an empty selection at
  // the end.
  dlg_set_edit_selection(dialog, 10, 5, 99);
  uint16_t start = 0, end = 0;
  dlg_get_edit_selection(dialog, 10, &start, &end);
  EXPECT_EQ(start, 3);
  EXPECT_EQ(end, 3);
}

TEST_F(Toolkit, ThePopupOfAResourceMenuIsRegisteredByItsHighByte) {
  pl::HMENU bar = pl::GetMenu(frame);
  ASSERT_TRUE(bar);
  pl::HMENU edit = 0;
  int16_t position = -1;
  // The search goes down from the bar and gives the popup that holds the item, with its position
  // there.
  ASSERT_TRUE(menu_find(bar, 769, &edit, &position));
  EXPECT_EQ(position, 0);
  // A popup has no id in the resource, so it gets its first item's with the low byte cleared: 1281
  // is 0x501, which gives 0x500 = 1280. The first popup on the bar, with item 513, becomes 512 in
  // the same way.
  EXPECT_EQ(menu_get_item_id(edit, 1), 1280) << "the More popup begins with 1281";
  EXPECT_EQ(menu_get_item_id(bar, 0), 512);
  EXPECT_EQ(err_catch([&] { menu_get_item_state(bar, 4242); }), MENU_E_NOT_FOUND);
}

TEST_F(Toolkit, GreyingAllItemsLeavesTheSubMenusAlone) {
  pl::HMENU bar = pl::GetMenu(frame);
  pl::HMENU edit = 0;
  int16_t position;
  menu_find(bar, 769, &edit, &position);
  menu_set_item_state(edit, MENU_ALL_ITEMS, MENU_SET_GREY, MENU_STATE_GREYED);
  EXPECT_EQ(menu_get_item_state(bar, 769), MENU_STATE_GREYED);
  EXPECT_EQ(menu_get_item_state(bar, 771), MENU_STATE_GREYED);
  // Item 1281 sits in the More popup below this menu, and the call for all items does not go down
  // into it.
  EXPECT_EQ(menu_get_item_state(bar, 1281), 0);
  menu_set_item_state(bar, 1281, MENU_SET_CHECK, MENU_STATE_CHECKED);
  EXPECT_EQ(menu_get_item_state(bar, 1281), MENU_STATE_CHECKED);
}

TEST_F(Toolkit, ASubMenuMovesWithoutBeingDestroyed) {
  pl::HMENU bar = pl::GetMenu(frame);
  pl::HMENU more = 0;
  // Taken while the popup is still on the bar, since this handle is needed to put it back.
  menu_get_submenu(bar, 1280, &more);
  ASSERT_TRUE(more);
  menu_remove_item(bar, 1280);
  // Removing the item detaches the popup without destroying it, so the handle can be inserted
  // elsewhere.
  EXPECT_TRUE(pl::IsMenu(more));
  pl::HMENU file = 0;
  int16_t position;
  menu_find(bar, 513, &file, &position);
  int16_t at = menu_insert_item(file, -1, 1280, MENU_ITEM_POPUP, 0, "&More", &more, 42);
  // -1 appended it, and the position given back is the real one: four items stood before it.
  EXPECT_EQ(at, 4);
  pl::HMENU found = 0;
  ASSERT_TRUE(menu_find(bar, 1282, &found, &position));
  // The items are found again from the bar through their new parent, with no fresh registration.
  EXPECT_EQ(found, more);
  EXPECT_EQ(menu_get_item_value(bar, 1280), 42u);
}

TEST_F(Toolkit, MaximisedDocumentsShiftTheBarsPositions) {
  pl::HWND doc = open_document("doc");
  pl::SendMessage(win_mdi_client(), pl::WM_MDIMAXIMIZE, doc, 0);
  // The bar gets its extra entries when the document is maximised, so this has to be finished
  // before positions are checked.
  driver->settle();
  pl::HMENU bar = pl::GetMenu(frame);
  // The toolkit's positions leave out the document's system menu, so position 0 is still the first
  // popup of the program.
  EXPECT_EQ(menu_get_item_id(bar, 0), 512);
  char text[16];
  menu_get_item_text(bar, 769, text, sizeof text);
  EXPECT_STREQ(text, "&Undo");
  menu_set_item_text(bar, 512, "&Fichier");
  EXPECT_EQ(pl::GetMenuItemCount(bar), 4) << "the document's system menu first, its restore box last";
  char sys[16] = {};
  pl::GetMenuString(bar, 1, sys, sizeof sys, pl::MF_BYPOSITION);
  EXPECT_STREQ(sys, "&Fichier") << "registry position 0 is system position 1";
}

}  // namespace
}  // namespace win_test
