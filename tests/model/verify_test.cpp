// The common-item verification: the kinds its options examine, the question
// it asks with a scripted answer, and its options dialog.

#include <gtest/gtest.h>

#include <string>

#include "model/dict.h"
#include "platform/dlg.h"
#include "platform/msg.h"
#include "platform/win.h"
#include "tests/model/model_fixture.h"
#include "windowing/alert.h"
#include "windowing/dlg.h"

namespace model_test {
namespace {

// The project is built by each test, not in SetUp, because the dialog tests derived from this
// class need only the options.
class Verify : public ModelDesk {
 protected:
  void SetUp() override {
    ModelDesk::SetUp();
    // The options are held outside the fixture, so each test sets them again. The first flag
    // covers data elements and the third the model's attributes.
    dict_common_item_options_set(0, 0, 1);
  }
  // A project with a model, one attribute linked to a common item, one
  // substructure and one data element without, one characteristic of a
  // product category without.
  void build() {
    work([&] {
      ASSERT_EQ(transaction([&] {
        project_ = create("projet");
        model_ = create("repres_quills");
        BdObjectKey item = create("item_commun");
        attribute_ = create("attribut");
        link(&attribute_, "attribut", "le_repres_quills", &model_);
        link(&attribute_, "attribut", "le_item_commun", &item);
        BdObjectKey sub = create("sous_struct");
        // The categorie value separates the two kinds kept in sous_struct: 2 for the substructure,
        // 1 for the data element. Neither gets a common item.
        number(&sub, "sous_struct", "categorie", 2);
        link(&sub, "sous_struct", "le_projet", &project_);
        member_ = create("sous_struct");
        number(&member_, "sous_struct", "categorie", 1);
        link(&member_, "sous_struct", "le_projet", &project_);
        BdObjectKey categ = create("categ_comp");
        // This flag is what keeps the characteristic below, which has no item either, out of the
        // reports.
        number(&categ, "categ_comp", "est_quillstar", 1);
        BdObjectKey comp = create("composante");
        link(&comp, "composante", "le_categ_comp", &categ);
        BdObjectKey c = create("caract");
        link(&c, "caract", "le_composante", &comp);
        link(&c, "caract", "le_projet", &project_);
      }), 0);
    });
  }
  // Starts the verification on the program thread; it may wait in its question.
  void start_verify() {
    // The verification returns 0 or 1 in these tests, so a 9 still standing means that it has not
    // returned.
    answer_ = 9;
    // The call may still be waiting in its question when this method returns, so the lambda uses
    // members and no local variables.
    run([&] { answer_ = dict_verify_common_items(&project_, &model_); });
  }
  BdObjectKey project_{}, model_{}, attribute_{}, member_{};
  uint16_t answer_ = 9;
};

constexpr const char* kDataElements =
    "Some data elements are not linked to a common item.\r\n\r\nDo you wish to continue?";

TEST_F(Verify, WithTheDefaultsOnlyTheModelsAttributesAreExamined) {
  build();
  start_verify();
  EXPECT_EQ(alert_text(), "");
  EXPECT_EQ(answer_, 1);
  // The data element lacks an item from the start without being reported; only removing the
  // attribute's link brings the question.
  work([&] { link(&attribute_, "attribut", "le_item_commun", nullptr); });
  start_verify();
  EXPECT_EQ(alert_text(), "Some attributes are not linked to a common item.\r\n\r\nDo you wish to continue?");
  press(DLG_NO);
  EXPECT_EQ(answer_, 0);
}

TEST_F(Verify, ADataElementWithoutItemAsksAndNoStops) {
  build();
  dict_common_item_options_set(1, 1, 1);
  start_verify();
  EXPECT_EQ(alert_text(), kDataElements);
  press(DLG_NO);
  EXPECT_EQ(answer_, 0);
  start_verify();
  EXPECT_EQ(alert_text(), kDataElements);
  // Yes lets the verification go on to the remaining kinds. An empty alert text then shows that no
  // second question is open, and the answer becomes 1.
  press(DLG_YES);
  EXPECT_EQ(alert_text(), "") << "the product's characteristic is not reported; the attributes are linked";
  EXPECT_EQ(answer_, 1);
  // Both sous_struct occurrences are now substructures, so no data element is left to report
  // although neither has a common item.
  work([&] { number(&member_, "sous_struct", "categorie", 2); });
  start_verify();
  EXPECT_EQ(alert_text(), "") << "a substructure is never reported";
  EXPECT_EQ(answer_, 1);
}

class Options : public Verify {
 protected:
  // The program thread stays inside the dialog while the test drives it, so the dialog is the
  // active window. Had none opened, the caller's comparison with frame would catch it.
  pl::HWND open_dialog() {
    dialog_answer_ = 9;
    run([&] { dialog_answer_ = dict_common_item_check_dialog(frame); });
    return pl::GetActiveWindow();
  }
  static uint16_t checked(pl::HWND d, uint16_t id) {
    uint16_t s = 0;
    dlg_get_check(d, id, &s);
    return s;
  }
  // The click goes through the driver at the control's centre, so the dialog handles it like a
  // user's mouse instead of having its state set directly.
  void click(pl::HWND d, uint16_t id) {
    pl::POINT p = pl::HeadlessDriver::center_of(pl::GetDlgItem(d, id));
    driver->click(p.x, p.y);
  }
  static std::vector<uint16_t> flags() {
    uint16_t a = 0, b = 0, c = 0;
    dict_common_item_options_get(&a, &b, &c);
    return {a, b, c};
  }
  uint16_t dialog_answer_ = 9;
};

TEST_F(Options, TheDialogShowsTheFlagsAndOnlyOkStoresThem) {
  pl::HWND d = open_dialog();
  ASSERT_NE(d, frame);
  char label[64];
  dlg_get_item_text(d, DICT_ID_MODEL_KIND, label, sizeof label);
  EXPECT_STREQ(label, "&For attributes");
  EXPECT_EQ(checked(d, DICT_ID_DATA_ELEMENTS), 0);
  EXPECT_EQ(checked(d, DICT_ID_MODEL_KIND), 1);
  click(d, DICT_ID_DATA_ELEMENTS);
  // The box was just switched to 1, and Cancel drops that: the stored flags are still 0, 0, 1.
  click(d, DLG_CANCEL);
  EXPECT_EQ(dialog_answer_, 0);
  EXPECT_EQ(flags(), (std::vector<uint16_t>{0, 0, 1}));

  d = open_dialog();
  click(d, DICT_ID_DATA_ELEMENTS);
  // Posting only queues the message; settle lets the dialog handle it before the answer is read.
  pl::PostMessage(d, pl::WM_CLOSE, 0, 0);
  driver->settle();
  EXPECT_EQ(dialog_answer_, 1) << "the close box confirms";
  EXPECT_EQ(flags(), (std::vector<uint16_t>{0, 0, 1})) << "but stores nothing";

  // The dialog opens from the stored flags, not from the abandoned clicks. One click each turns
  // data elements from 0 to 1 and attributes from 1 to 0, which OK stores as 1, 0, 0.
  d = open_dialog();
  click(d, DICT_ID_DATA_ELEMENTS);
  click(d, DICT_ID_MODEL_KIND);
  click(d, DLG_OK);
  EXPECT_EQ(dialog_answer_, 1);
  EXPECT_EQ(flags(), (std::vector<uint16_t>{1, 0, 0}));
}

}  // namespace
}  // namespace model_test
