// Occurrence forms on the tests' DIALOG 9996: an abbreviation (group 0) and
// an arc (group 1) read into their controls, written back in one
// transaction on OK, with the alerts and the focus of missing values and of
// a refused commit.
#include <string>

#include <gtest/gtest.h>

#include "objectdb/integrity.h"
#include "objectdb/service.h"
#include "platform/backends/headless/driver.h"
#include "platform/dlg.h"
#include "platform/win.h"
#include "screens/occed.h"
#include "tests/screens/screens_fixture.h"
#include "windowing/alert.h"
#include "windowing/dlg.h"

namespace screens_test {
namespace {

// Each test seeds an abbreviation and an arc, opens the form over both on the program thread,
// works its controls and then compares the controls, the focus, the stored values and the count of
// transaction steps. The two field tables tie control ids to attribute names, one table for each
// group, and open_form hands them to occed_run with the keys in the same order. The form stays
// open while a test types and presses, so result_ is meaningful only after a button has closed it.
constexpr uint16_t kAbbrevName = 11, kArcName = 12, kArcCode = 13, kArcNotice = 14, kShown = 15;

// Two controls share "nom", so the same value appears in both. The DLG_OK entry names no attribute
// and so has no value to show. The order counts: the tests expect the first focus on kAbbrevName,
// the first entry.
const OccedFieldSpec kAbbrevFields[] = {{kAbbrevName, "nom", nullptr, nullptr, nullptr, nullptr, nullptr},
                                        {kShown, "nom", nullptr, nullptr, nullptr, nullptr, nullptr},
                                        {DLG_OK, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}};
const OccedFieldSpec kArcFields[] = {{kArcName, "nom", nullptr, nullptr, nullptr, nullptr, nullptr},
                                     {kArcCode, "nom_code", nullptr, nullptr, nullptr, nullptr, nullptr},
                                     {kArcNotice, "notice", nullptr, nullptr, nullptr, nullptr, nullptr}};

// The keys and the result are members, not locals of open_form, because occed_run keeps pointers
// to the keys and delivers its result after open_form has returned.
class Forms : public ScreenDesktop {
 protected:
  // Opens the form on the program thread; it is open when this returns.
  void open_form(const BdObjectKey& abbrev, const BdObjectKey& arc) {
    abbrev_ = abbrev;
    arc_ = arc;
    // 99 is neither the 1 expected after OK nor the 0 expected after Cancel, so a matching result
    // proves that occed_run returned.
    result_ = 99;
    run([this] {
      static const OccedGroupSpec groups[] = {{kAbbrevFields, 3, nullptr}, {kArcFields, 3, nullptr}};
      static const OccedFormSpec spec{9996, groups, 2};
      // Key i belongs to group i: the abbreviation to kAbbrevFields, the arc to kArcFields.
      const BdObjectKey* keys[] = {&abbrev_, &arc_};
      result_ = occed_run(frame, 0, 0, nullptr, nullptr, spec, keys);
    });
    form_ = pl::GetActiveWindow();
  }
  void type(uint16_t id, const char* text) {
    run([&] { pl::SetWindowText(pl::GetDlgItem(form_, id), text); });
  }
  void press(uint16_t id) { click_button(form_, id); }
  uint16_t focused() {
    uint16_t id = 0;
    run([&] { dlg_get_focus_item(form_, &id); });
    return id;
  }
  // Tests compare two readings of this count: one more means one commit, no change means that
  // nothing was stored.
  uint32_t steps() {
    uint32_t n = 0;
    run([&] { n = bd_work.step_count; });
    return n;
  }
  BdObjectKey abbrev_{}, arc_{};
  pl::HWND form_ = 0;
  uint16_t result_ = 0;
};

TEST_F(Forms, ShowsTheValuesAndStoresThemInOneStepABlankEditStoringNull) {
  BdObjectKey abbrev = named("abreviation", "CUST");
  BdObjectKey arc = named("arc", "places");
  write_text(arc, "arc", "nom_code", "PLC");
  write_text(arc, "arc", "notice", "An order\r\nis placed.");
  open_form(abbrev, arc);
  EXPECT_EQ(text_of(form_, kAbbrevName), "CUST");
  EXPECT_EQ(text_of(form_, kShown), "CUST");
  EXPECT_EQ(text_of(form_, kArcCode), "PLC");
  EXPECT_EQ(text_of(form_, kArcNotice), "An order\r\nis placed.");
  EXPECT_EQ(focused(), kAbbrevName) << "the first edit with an attribute";
  type(kAbbrevName, "CUSTOMER");
  type(kArcCode, "");
  type(kArcNotice, "  ");
  // Read after the seeding writes, so the difference measures just what OK commits.
  uint32_t before = steps();
  press(DLG_OK);
  // One more pass through the program thread, so that occed_run has returned and set result_
  // before it is read.
  run([] {});
  EXPECT_EQ(result_, 1);
  EXPECT_EQ(steps(), before + 1) << "both groups in one transaction";
  EXPECT_EQ(read_text(abbrev, "abreviation", "nom"), "CUSTOMER");
  EXPECT_EQ(read_text(arc, "arc", "nom"), "places");
  EXPECT_EQ(read_text(arc, "arc", "nom_code"), "<null>") << "an emptied edit stores null";
  EXPECT_EQ(read_text(arc, "arc", "notice"), "<null>") << "a blank text stores null";
}

TEST_F(Forms, TwoMissingValuesGiveTwoAlertsAndTheFocusGoesToTheFirst) {
  // Both occurrences are made without a name, so each group lacks its "nom" and gives one alert.
  BdObjectKey abbrev = make("abreviation");
  BdObjectKey arc = make("arc");
  open_form(abbrev, arc);
  // The focus is moved to the second group first; otherwise finding it on kAbbrevName would prove
  // nothing, as the form opens there.
  run([&] { dlg_focus_item(form_, kArcCode); });
  uint32_t before = steps();
  press(DLG_OK);
  std::vector<std::string> alerts = answer_alerts(form_, pl::VK_RETURN);
  ASSERT_EQ(alerts.size(), 2u);
  for (const std::string& a : alerts) EXPECT_EQ(a.rfind("A value for ", 0), 0u) << a;
  EXPECT_EQ(focused(), kAbbrevName);
  EXPECT_EQ(steps(), before) << "nothing stored";
  EXPECT_EQ(pl::GetActiveWindow(), form_) << "the form stays open";
  type(kAbbrevName, "TYPED");
  press(DLG_CANCEL);
  run([] {});
  EXPECT_EQ(result_, 0);
  EXPECT_EQ(steps(), before) << "Cancel stores nothing";
  EXPECT_EQ(read_text(abbrev, "abreviation", "nom"), "<null>");
}

TEST_F(Forms, ADuplicateIdentifierPutsTheFocusOnTheKeysField) {
  named("abreviation", "CUST");
  BdObjectKey abbrev = named("abreviation", "ORD");
  BdObjectKey arc = named("arc", "places");
  open_form(abbrev, arc);
  type(kAbbrevName, "CUST");
  run([&] { dlg_focus_item(form_, kArcName); });
  uint32_t before = steps();
  // The integrity check is hooked in just for this OK, after the seeding, and unhooked before the
  // expectations run. It is what refuses the second "CUST".
  run([] { bd_hook_enable<BD_SVC_COMMIT_CHECKS>(bd_integrity_check); });
  press(DLG_OK);
  std::vector<std::string> alerts = answer_alerts(form_, pl::VK_RETURN);
  run([] { bd_hook_disable<BD_SVC_COMMIT_CHECKS>(bd_integrity_check); });
  EXPECT_FALSE(alerts.empty());
  EXPECT_EQ(focused(), kAbbrevName);
  EXPECT_EQ(steps(), before);
  EXPECT_EQ(text_of(form_, kAbbrevName), "CUST") << "what the user typed stays";
  EXPECT_EQ(read_text(abbrev, "abreviation", "nom"), "ORD");
  press(DLG_CANCEL);
  run([] {});
  EXPECT_EQ(result_, 0);
}

}  // namespace
}  // namespace screens_test
