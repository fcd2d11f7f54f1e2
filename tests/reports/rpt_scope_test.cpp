// Scopes: which concepts each scope offers, and the occurrence lists of a
// generation under each scope for a model with a diagram selection and an
// open data-entry screen.
#include <gtest/gtest.h>

#include <algorithm>

#include "objectdb/value.h"
#include "reports/rpt_scope.h"
#include "screens/ecran.h"
#include "screens/ecran_api.h"
#include "tests/reports/rpt_fixture.h"

namespace {

using rpt_test::attr;
using rpt_test::cls;
using rpt_test::ReportDesk;

// A scope is named by its index, 0 to 2, and the same number is its place in rpt_scope_table() and
// its bit in scope_set.
class Scopes : public rpt_test::ModelReport {
 protected:
  // The name must be a concept of the report: the result of rpt_concept_find is used as an index
  // without a check.
  bool available(const char* name, uint16_t scope) {
    const RptConceptEntry& c = r->concepts[static_cast<size_t>(rpt_concept_find(r, cls(name)))];
    // Bit s stands for scope s, so a scope_set of 5 (bits 0 and 2) means offered in scopes 0 and 2
    // but not in 1, as for attribut.
    return c.scope_set & (1u << scope);
  }
  // The occurrences of the class that a generation under the scope lists.
  std::vector<MmHandle> listed(const char* name, uint16_t scope) {
    std::vector<MmHandle> out;
    run([&] {
      r->scope = scope;
      print_only(r, name, {});
      rpt_scope_send(r, scope, RPT_SCOPE_BUILD_LISTS);
      const RptConceptEntry& c = r->concepts[static_cast<size_t>(rpt_concept_find(r, cls(name)))];
      // Copied here because the DROP_LISTS send below empties the vector that c refers to.
      out = c.occurrences;
      // The flag has to agree with the list in both directions, so a call that expects no
      // occurrences also checks that the flag is clear.
      EXPECT_EQ(c.has_occurrences, !out.empty());
      rpt_scope_send(r, scope, RPT_SCOPE_DROP_LISTS);
      EXPECT_TRUE(c.occurrences.empty());
    });
    return out;
  }
  static MmHandle h(const BdObjectKey& k) { return bd_key_handle(&k); }
};

TEST_F(Scopes, EachScopeOffersTheConceptsItsPathsReach) {
  struct {
    const char* cls;
    bool scope[3];
  } cases[] = {
      {"entite", {true, true, true}},
      {"association", {true, true, true}},
      {"attribut", {true, false, true}},
      {"projet", {true, false, true}},
      {"rep_graphique", {false, false, true}},  // the diagram classes are not reported alone
      {"caract", {false, false, true}},
  };
  for (const auto& c : cases)
    for (uint16_t s = 0; s < 3; ++s) EXPECT_EQ(available(c.cls, s), c.scope[s]) << c.cls << " scope " << s;
  uint16_t counted = 0;
  // Mask 2 is bit 1, the graphic window, so the count in the table has to match the concepts that
  // carry that bit.
  for (const RptConceptEntry& c : r->concepts) counted += (c.scope_set & 2) ? 1 : 0;
  EXPECT_EQ(rpt_scope_table()[1].count, counted);
  EXPECT_EQ(rpt_scope_table()[1].name, "The graphic window");
}

TEST_F(Scopes, NoRestrictionListsTheReportsModelOnly) {
  std::vector<MmHandle> expect;
  for (const BdObjectKey& e : model.entities) expect.push_back(h(e));
  EXPECT_EQ(listed("entite", 0), expect) << "not the entity of the other representation";
  EXPECT_EQ(listed("repres_quills", 0), std::vector<MmHandle>{h(model.representation)});
}

TEST_F(Scopes, TheGraphicWindowListsWhatTheSelectedSymbolsShow) {
  EXPECT_EQ(listed("entite", 1), std::vector<MmHandle>{h(model.entities[0])});
  // Clearing est_select is enough, because the next call of listed builds its lists afresh and
  // reads the changed diagram.
  set_number(model.graphics[0], "rep_graphique", "est_select", 0);
  EXPECT_TRUE(listed("entite", 1).empty()) << "nothing selected";
}

TEST_F(Scopes, TheDataEntryWindowListsTheScreensSelectionAndWhatItsRolesReach) {
  EXPECT_TRUE(listed("entite", 2).empty()) << "no screen open";
  MmHandle screen = 0;
  run([&] {
    EcranScreen* s = ecran_screen_by_name("e47entite");
    ASSERT_NE(s, nullptr);
    // The screen works on commons[1], so under scope 2 entite must give entities[1]. A list taken
    // from the diagram's selection would give entities[0] and fail.
    ecran_open(&screen, frame, s, nullptr, EcranRun{ecran_block_by_name(s, "t47ent_ass"), 1, &model.commons[1]});
  });
  EXPECT_EQ(listed("ent_ass", 2), std::vector<MmHandle>{h(model.commons[1])});
  EXPECT_EQ(listed("entite", 2), std::vector<MmHandle>{h(model.entities[1])}) << "through the role of ent_ass";
}

TEST_F(Scopes, ApplyingAScopeSortsItsConceptsFirstInItsOrder) {
  run([&] {
    rpt_scope_send(r, 1, RPT_SCOPE_APPLY);
    size_t in = 0;
    while (in < r->concepts.size() && (r->concepts[in].flags & RPT_C_IN_SCOPE)) ++in;
    // The loop stops at the first concept without the flag, so this checks the length of the
    // leading run. The next loop then shows that no concept in scope lies behind it.
    EXPECT_EQ(in, rpt_scope_table()[1].count);
    for (size_t i = in; i < r->concepts.size(); ++i) EXPECT_FALSE(r->concepts[i].flags & RPT_C_IN_SCOPE);
    for (size_t i = 1; i < in; ++i) EXPECT_LE(r->concepts[i - 1].order, r->concepts[i].order);
    // The swap changes nothing but positions in the vector. STORE_ORDER has to turn those
    // positions into the order of scope 1.
    std::swap(r->concepts[0], r->concepts[1]);
    rpt_scope_send(r, 1, RPT_SCOPE_STORE_ORDER);
    const MetaClassRecord* first = r->concepts[0].cls;
    // Applying scope 0 in between sorts the vector for another scope, so the last apply must
    // restore the swapped order from what was stored.
    rpt_scope_send(r, 0, RPT_SCOPE_APPLY);
    rpt_scope_send(r, 1, RPT_SCOPE_APPLY);
    EXPECT_EQ(r->concepts[0].cls, first) << "the stored positions are the scope's order";
  });
}

}  // namespace
