// Cleanup: the rules each owner offers, collection before deletion, and the
// interactive and non-interactive runs agreeing.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "model/dict_cleanup.h"
#include "model/mod_util.h"
#include "objectdb/object.h"
#include "platform/dlg.h"
#include "platform/win.h"
#include "tests/model/model_fixture.h"
#include "windowing/alert.h"
#include "windowing/dlg.h"

namespace model_test {
namespace {

// Builds small project dictionaries and checks which occurrences the cleanup rules list and which
// ones they delete. A state made for an owner carries the rules that owner offers; collecting
// fills its rows, and deleting takes row indexes. Tests name rules by text id and the helpers turn
// the ids into positions, which is what the run functions take. Most outcomes are judged by the
// names still linked to the project. The later tests reach the same collection and deletion
// through clicks in the dialog, where commits made elsewhere can also change the list.
class Cleanup : public ModelDesk {
 protected:
  // A project with base types INT (used by domain AMOUNT) and DATE (no
  // domain), domain AMOUNT (used by nothing) and domain ORPHAN (no base type).
  static BdObjectKey dictionary() {
    // The checks here are EXPECT and not ASSERT because the function returns a value, and ASSERT
    // compiles only in functions returning void.
    BdObjectKey p{};
    EXPECT_EQ(transaction([&] {
      p = create("projet");
      BdObjectKey used = add(p, "type_base", "INT"), amount = add(p, "domaine", "AMOUNT");
      add(p, "type_base", "DATE");
      add(p, "domaine", "ORPHAN");
      // This single link keeps INT out of the base types without a domain and AMOUNT out of the
      // domains without a base type. DATE and ORPHAN lack such a link, so each matches one of
      // those rules.
      link(&amount, "domaine", "le_type_base", &used);
    }), 0);
    return p;
  }
  // Call it inside a transaction. The le_projet link is what lets live_names find the object again
  // from the project's side.
  static BdObjectKey add(const BdObjectKey& p, const char* cls, const char* name) {
    BdObjectKey o = create(cls);
    link(&o, cls, "le_projet", &p);
    text(&o, cls, "nom", name);
    return o;
  }
  static CleanState state_of(const BdObjectKey& owner) {
    CleanState s{};
    clean_state_init(&s, 0, &owner);
    return s;
  }
  // Turns text ids into positions in s.rules. The ids form the outer loop, so the positions come
  // back in the order asked for, and the row order expected from a collection depends on that.
  static std::vector<uint16_t> rules(const CleanState& s, std::initializer_list<uint16_t> text_ids) {
    std::vector<uint16_t> out;
    for (uint16_t id : text_ids)
      for (size_t i = 0; i < s.rules.size(); ++i)
        if (s.rules[i].text_id == id) out.push_back(static_cast<uint16_t>(i));
    // An id that matches no rule shows up here as a wrong count, before it can lead to a puzzling
    // row list.
    EXPECT_EQ(out.size(), text_ids.size());
    return out;
  }
  // Base types and domains go into one set, so order is lost and two objects with the same name
  // would count once. The names in dictionary() are therefore all different.
  static std::set<std::string> live_names(const BdObjectKey& p) {
    std::set<std::string> out;
    for (const char* list : {"les_type_base", "les_domaine"})
      for (const BdObjectKey& o : mod_related(&p, mod_attr("projet", list)))
        out.insert(read_text(&o, bd_obj_class(&o)->name(), "nom"));
    return out;
  }
  // Unlike live_names this keeps order and repeats, so a row listed twice would be noticed.
  static std::vector<std::string> row_texts(const CleanState& s) {
    std::vector<std::string> out;
    for (const CleanRow& r : s.rows) out.emplace_back(r.text);
    return out;
  }
};

TEST_F(Cleanup, AModelOffersFourRulesAndAProjectEleven) {
  work([&] {
    BdObjectKey p{}, m{};
    ASSERT_EQ(transaction([&] {
      p = create("projet");
      m = create("repres_quills");
    }), 0);
    // Multisets keep repeats, so a rule offered twice fails the comparison.
    std::multiset<uint16_t> model, project;
    // The loop binds to a data member of the returned state, which keeps that whole temporary
    // alive until the loop ends.
    for (const CleanRule& r : state_of(m).rules) model.insert(r.text_id);
    for (const CleanRule& r : state_of(p).rules) project.insert(r.text_id);
    EXPECT_EQ(model, (std::multiset<uint16_t>{11209, 11214, 4601, 4602}));
    EXPECT_EQ(project, (std::multiset<uint16_t>{11165, 11381, 11382, 8300, 8301, 8302, 8303, 8304, 8305, 8306, 8307}));
  });
}

TEST_F(Cleanup, ItCollectsEachOccurrenceOnceBeforeDeletingAnything) {
  work([&] {
    BdObjectKey p = dictionary();
    CleanState s = state_of(p);
    // Rule 11382 finds ORPHAN, then 8300 finds AMOUNT and ORPHAN again. The repeat is dropped,
    // which leaves two rows in rule order.
    clean_collect(&s, rules(s, {11382, 8300}));
    EXPECT_EQ(row_texts(s), (std::vector<std::string>{"Project1, ORPHAN", "Project1, AMOUNT"}))
        << "ORPHAN has no base type and is not used, and is listed once";

    // DATE has no domain; AMOUNT is not used, and deleting it leaves INT
    // without a domain, which the same run must not delete.
    ASSERT_EQ(err_catch([&] { clean_non_interactive(&s, rules(s, {11381, 8300})); }), 0);
    // The collection above had left two rows in this state; the non-interactive run leaves neither
    // those nor its own.
    EXPECT_TRUE(s.rows.empty());
    EXPECT_EQ(live_names(p), (std::set<std::string>{"INT"}));
  });
}

TEST_F(Cleanup, TheInteractiveRunDeletesWhatTheNonInteractiveOneDoes) {
  work([&] {
    // Deleting uses up the data, so each way of running gets its own identical project.
    BdObjectKey once = dictionary(), shown = dictionary();
    CleanState a = state_of(once), b = state_of(shown);
    ASSERT_EQ(err_catch([&] { clean_non_interactive(&a, rules(a, {11381, 8300, 11382})); }), 0);

    // Here the run is split into its two steps, and passing every row index stands for a user who
    // selects the whole list.
    clean_collect(&b, rules(b, {11381, 8300, 11382}));
    std::vector<uint32_t> all;
    for (size_t i = 0; i < b.rows.size(); ++i) all.push_back(static_cast<uint32_t>(i));
    ASSERT_EQ(err_catch([&] { clean_delete_rows(&b, all); }), 0);
    EXPECT_EQ(live_names(once), live_names(shown));
    EXPECT_EQ(live_names(shown), (std::set<std::string>{"INT"}));
    for (const CleanRow& r : b.rows) EXPECT_EQ(r.deleted, 1) << r.text << ": deleted rows stay in the list";
    // The old indexes still fit because deleting marks rows and does not remove them.
    ASSERT_EQ(err_catch([&] { clean_delete_rows(&b, all); }), 0) << "a second Delete finds nothing live";
    EXPECT_EQ(live_names(shown), (std::set<std::string>{"INT"}));
  });
}

// A run of more rows than a 16-bit index reaches: the rows past it are
// deleted too, not taken for the first ones again.
std::vector<BdObjectKey> g_many_rows;
// Serves as the collector of a made-up rule. It adds objects without looking for repeats, so one
// object can fill thousands of rows.
void collect_many(const CleanRule&, CleanState* s) {
  for (const BdObjectKey& o : g_many_rows) {
    // Both lists grow in step, so an index means the same object in each.
    s->occurrences.push_back(o);
    s->rows.push_back(CleanRow{});
  }
}

TEST_F(Cleanup, ARunDeletesTheRowsPastSixtyFiveThousand) {
  work([&] {
    BdObjectKey p = dictionary();
    BdObjectKey orphan{}, date{};
    for (const BdObjectKey& o : mod_related(&p, mod_attr("projet", "les_domaine")))
      if (read_text(&o, "domaine", "nom") == "ORPHAN") orphan = o;
    for (const BdObjectKey& o : mod_related(&p, mod_attr("projet", "les_type_base")))
      if (read_text(&o, "type_base", "nom") == "DATE") date = o;
    // ORPHAN fills indexes 0 to 65535 and DATE lands on 65536. Cut to 16 bits that index is 0, so
    // DATE would be missed and would survive. The repeated ORPHAN rows must also be passed over
    // without an error once the object is gone.
    g_many_rows.assign(65536, orphan);
    g_many_rows.push_back(date);
    CleanState s = state_of(p);
    s.rules.push_back(CleanRule{nullptr, 0, collect_many, "domaine"});
    // The project has eleven rules of its own, at positions 0 to 10, so the added one is at 11.
    std::vector<uint16_t> last{static_cast<uint16_t>(s.rules.size() - 1)};
    ASSERT_EQ(err_catch([&] { clean_non_interactive(&s, last); }), 0);
    g_many_rows.clear();
    EXPECT_EQ(live_names(p), (std::set<std::string>{"INT", "AMOUNT"})) << "DATE is the 65,537th row";
  });
}

// Works the dialog with pointer clicks at places computed from its control windows, so the
// dialog's own handlers do the collecting and deleting.
class CleanupDialog : public Cleanup {
 protected:
  // Clicks a few pixels inside the top left of the control: a list's first row.
  void click_top(pl::HWND d, uint16_t id) {
    pl::RECT r{};
    pl::GetWindowRect(pl::GetDlgItem(d, id), &r);
    driver->click(r.left + 8, r.top + 5);
  }
  void click(pl::HWND d, uint16_t id) {
    pl::POINT p = pl::HeadlessDriver::center_of(pl::GetDlgItem(d, id));
    driver->click(p.x, p.y);
  }
  static uint32_t count(pl::HWND d, uint16_t id) {
    uint32_t n = 0;
    dlg_list_get_count(d, id, &n);
    return n;
  }
};

TEST_F(CleanupDialog, DeleteIsOfferedOnlyForRowsNotYetDeleted) {
  BdObjectKey p{};
  work([&] { p = dictionary(); });
  // The key is captured by value, so the closure holds its own copy.
  run([&, p] { clean_command(frame, &p); });
  pl::HWND d = pl::GetActiveWindow();
  ASSERT_NE(d, frame);
  char title[64];
  dlg_get_item_text(d, CLEAN_ID_TITLE, title, sizeof title);
  EXPECT_STREQ(title, "Project Cleanup ");
  EXPECT_EQ(count(d, CLEAN_ID_RULES), 11u);
  EXPECT_FALSE(dlg_item_is_enabled(d, CLEAN_ID_SHOW));

  click_top(d, CLEAN_ID_RULES);  // "domains without a base type": ORPHAN
  EXPECT_TRUE(dlg_item_is_enabled(d, CLEAN_ID_SHOW));
  EXPECT_TRUE(dlg_item_is_enabled(d, CLEAN_ID_NON_INTERACTIVE));
  click(d, CLEAN_ID_SHOW);
  EXPECT_EQ(count(d, CLEAN_ID_OCCURRENCES), 1u);
  EXPECT_TRUE(dlg_item_is_enabled(d, CLEAN_ID_DELETE)) << "the shown rows are selected";
  click(d, CLEAN_ID_DELETE);
  EXPECT_EQ(count(d, CLEAN_ID_OCCURRENCES), 1u) << "a deleted row stays in the list";
  EXPECT_FALSE(dlg_item_is_enabled(d, CLEAN_ID_DELETE)) << "only a deleted row is selected";
  // Only ORPHAN is gone. AMOUNT is unused and DATE has no domain, but the rules that find them
  // were not selected.
  work([&] { EXPECT_EQ(live_names(p), (std::set<std::string>{"INT", "DATE", "AMOUNT"})); });

  click(d, CLEAN_ID_DONE);
  EXPECT_NE(pl::GetActiveWindow(), d);
}

// The shown list follows a commit made elsewhere that creates an occurrence
// of a shown rule's class; the dialog's own deletions do not search again.
TEST_F(CleanupDialog, TheShownListFollowsOccurrencesCreatedElsewhere) {
  BdObjectKey p{};
  work([&] { p = dictionary(); });
  run([&, p] { clean_command(frame, &p); });
  pl::HWND d = pl::GetActiveWindow();
  ASSERT_NE(d, frame);
  click_top(d, CLEAN_ID_RULES);  // "domains without a base type": ORPHAN
  click(d, CLEAN_ID_SHOW);
  ASSERT_EQ(count(d, CLEAN_ID_OCCURRENCES), 1u);

  // STRAY gets no base type, so it matches the rule on show and the count goes from 1 to 2.
  work([&] { ASSERT_EQ(transaction([&] { add(p, "domaine", "STRAY"); }), 0); });
  EXPECT_EQ(count(d, CLEAN_ID_OCCURRENCES), 2u) << "the new domain without a base type is shown";
  // TEXT has no domain, yet that concerns a rule on base types, which is not the one shown.
  work([&] { ASSERT_EQ(transaction([&] { add(p, "type_base", "TEXT"); }), 0); });
  EXPECT_EQ(count(d, CLEAN_ID_OCCURRENCES), 2u) << "a class no shown rule examines";

  click(d, CLEAN_ID_DELETE);
  // A new search would drop the deleted domains, so an unchanged count shows that none was made.
  EXPECT_EQ(count(d, CLEAN_ID_OCCURRENCES), 2u) << "its own deletions keep the rows, marked";
  EXPECT_FALSE(dlg_item_is_enabled(d, CLEAN_ID_DELETE));
  click(d, CLEAN_ID_DONE);
  EXPECT_NE(pl::GetActiveWindow(), d);
  // Closed, it watches nothing more.
  work([&] { ASSERT_EQ(transaction([&] { add(p, "domaine", "LATER"); }), 0); });
  // LATER has no base type and would have matched the rule shown, so a dialog still watching would
  // have had a reason to react.
  EXPECT_EQ(clean_change_pending(), 0);
}

}  // namespace
}  // namespace model_test
