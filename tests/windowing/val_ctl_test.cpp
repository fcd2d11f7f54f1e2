// The saved texts of dialog controls: save, compare, put back and free, on
// the edit of the test dialog.

#include "windowing/val_ctl.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/mm.h"
#include "tests/windowing/win_fixture.h"
#include "windowing/dlg.h"

namespace win_test {
namespace {

constexpr uint16_t kEdit = 10;
constexpr uint16_t kNoControl = 12;   // inside the slots, but the dialog has no such control
constexpr uint16_t kBeyondSlots = 25;  // above the dialog's highest control id

class ControlText : public Desktop {
 protected:
  // The base SetUp must come first: start() needs the driver, resources and module bindings it
  // creates. Template 100 supplies the edit with id 10.
  void SetUp() override {
    Desktop::SetUp();
    start();
    dialog = open_modeless("dialog", 100);
  }
  void TearDown() override {
    // Runs while the dialog still exists, since the base TearDown ends the program. Tests that
    // never saved, or already freed, pass through here too, so a free without a saved text must do
    // nothing.
    val_control_text_free(dialog, kEdit);
    Desktop::TearDown();
  }
  // What the user would type: the edit reports it.
  void type(const std::string& text) { dlg_set_item_text_direct(dialog, kEdit, text.c_str()); }
  std::string shown() {
    char text[512];
    dlg_get_item_text(dialog, kEdit, text, sizeof text);
    return text;
  }
  MmHandle slot() {
    uint32_t h = 0;
    win_get_slot(dialog, kEdit, &h);
    return h;
  }
  pl::HWND dialog = 0;
};

TEST_F(ControlText, TellsAChangeAndPutsTheSavedTextBackSilently) {
  type("CUSTOMER");
  val_control_text_save(dialog, kEdit);
  EXPECT_EQ(val_control_text_unchanged(dialog, kEdit), 1);
  type("CUSTOMERS");
  EXPECT_EQ(val_control_text_unchanged(dialog, kEdit), 0);
  type("customer");
  EXPECT_EQ(val_control_text_unchanged(dialog, kEdit), 0) << "byte for byte, case included";

  // type() itself logs FM_ACTION, so without this the check after the restore would see the typing
  // above.
  clear_log();
  val_control_text_restore(dialog, kEdit);
  EXPECT_EQ(shown(), "CUSTOMER");
  EXPECT_TRUE(log_of(FM_ACTION).empty()) << "putting the text back is no change of the user's";
  EXPECT_EQ(val_control_text_unchanged(dialog, kEdit), 1);

  type("");
  EXPECT_EQ(val_control_text_unchanged(dialog, kEdit), 0);
  val_control_text_save(dialog, kEdit);
  EXPECT_EQ(val_control_text_unchanged(dialog, kEdit), 1) << "an empty text is a saved text too";
}

TEST_F(ControlText, WithoutASavedTextOnlyTheComparisonFails) {
  type("ORDER");
  EXPECT_EQ(err_catch([&] { val_control_text_unchanged(dialog, kEdit); }), VAL_ERR_NO_SAVED_TEXT);
  val_control_text_restore(dialog, kEdit);
  EXPECT_EQ(shown(), "ORDER");
  val_control_text_free(dialog, kEdit);

  val_control_text_save(dialog, kEdit);
  val_control_text_free(dialog, kEdit);
  EXPECT_EQ(slot(), 0u);
  EXPECT_EQ(err_catch([&] { val_control_text_unchanged(dialog, kEdit); }), VAL_ERR_NO_SAVED_TEXT);
}

// The test holds one more reference on each saved block, so that its count
// shows how often the routines released it.
TEST_F(ControlText, EachSavedBlockIsReleasedOnce) {
  type("A");
  val_control_text_save(dialog, kEdit);
  // A fresh block has a count of 1 and the test's reference makes it 2. The next save drops its
  // own, leaving 1; a save that forgot to release would leave 2.
  MmHandle first = slot();
  mm_add_ref(first);
  val_control_text_save(dialog, kEdit);
  EXPECT_EQ(mm_ref_count(first), 1) << "a new save releases the old text";
  mm_release(first, 0);

  MmHandle second = slot();
  EXPECT_EQ(mm_ref_count(second), 1);
  mm_add_ref(second);
  val_control_text_free(dialog, kEdit);
  EXPECT_EQ(mm_ref_count(second), 1);
  val_control_text_free(dialog, kEdit);
  val_control_text_save(dialog, kEdit);
  EXPECT_EQ(mm_ref_count(second), 1) << "neither a second free nor a save after a free releases it again";
  mm_release(second, 0);
}

TEST_F(ControlText, OnlyTheFirst255CharactersCount) {
  std::string long_text(300, 'x');
  type(long_text);
  val_control_text_save(dialog, kEdit);
  // The block holds the 255 kept characters and a terminator, 256 bytes in all, although 300 were
  // typed.
  EXPECT_EQ(mm_size(slot()), VAL_CONTROL_TEXT_MAX + 1u);
  // Index 255 is the 256th character, the first one not kept, so the comparison still answers 1.
  long_text[VAL_CONTROL_TEXT_MAX] = 'y';
  type(long_text);
  EXPECT_EQ(val_control_text_unchanged(dialog, kEdit), 1) << "a change beyond the kept text is not seen";
  // Index 254 is the last kept character, so this change must be seen.
  long_text[VAL_CONTROL_TEXT_MAX - 1] = 'y';
  type(long_text);
  EXPECT_EQ(val_control_text_unchanged(dialog, kEdit), 0);
  // The restore writes back only what was kept: the 300 characters in the edit shrink to 255, and
  // the two 'y' are gone.
  val_control_text_restore(dialog, kEdit);
  EXPECT_EQ(shown(), std::string(VAL_CONTROL_TEXT_MAX, 'x'));
}

TEST_F(ControlText, ControlsThatAreNotThereAreRefused) {
  EXPECT_EQ(err_catch([&] { val_control_text_save(dialog, kBeyondSlots); }), WIN_E_SLOT_GET);
  EXPECT_EQ(err_catch([&] { val_control_text_unchanged(dialog, kBeyondSlots); }), WIN_E_SLOT_GET);
  EXPECT_EQ(err_catch([&] { val_control_text_save(dialog, kNoControl); }), DLG_E_NO_CONTROL);
  // Starts at 1 so that the 0 expected below can only come from win_get_slot.
  uint32_t h = 1;
  win_get_slot(dialog, kNoControl, &h);
  EXPECT_EQ(h, 0u) << "a failed save leaves no block behind";
}

}  // namespace
}  // namespace win_test
