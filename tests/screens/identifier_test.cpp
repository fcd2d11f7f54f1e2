// The shipped schema's identifiers and names unique within an owner, with the
// commit checks on: two occurrences that agree on every part of such a key
// are a duplicate (277) of that key, and the commit is refused with 272 and
// leaves nothing behind; occurrences that differ in one part, or leave a part
// of a mode-2 key unset, are no duplicate. (The bare occurrences made
// here miss links their classes require, so the commit is refused anyway:
// what counts is the duplicates it reports.)
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "foundation/err.h"
#include "objectdb/integrity.h"
#include "objectdb/object.h"
#include "platform/msg.h"
#include "platform/dlg.h"
#include "platform/win.h"
#include "tests/screens/screens_fixture.h"

namespace screens_test {
namespace {

class Identifiers : public ScreenDesktop {
 protected:
  static uint32_t all_objects() {
    uint32_t n = 0;
    for (uint16_t i = 0; i < meta_count(META_T_CLASS); ++i)
      n += bd_count_related(nullptr, nullptr, meta_record<MetaClassRecord>(i), nullptr);
    return n;
  }
  // Two members of one owner (or of two owners when `apart`), each given
  // its parts by `fill`. Owners and members differ in whatever else their
  // classes identify them by (name, sequence number) unless `fill` makes
  // them equal.
  static void pair(const char* owner_class, const char* member_class, const char* role, bool apart,
                   const std::function<void(const BdObjectKey&, int)>& fill) {
    BdObjectKey owners[2] = {create(owner_class), apart ? create(owner_class) : BdObjectKey{}};
    if (!apart) owners[1] = owners[0];
    for (int i = 0; i < (apart ? 2 : 1); ++i)
      if (bd_class_attr_by_name(cls(owner_class), "nom")) text(owners[i], owner_class, "nom", i ? "B" : "A");
    for (int i = 0; i < 2; ++i) {
      BdObjectKey m = create(member_class);
      link(m, member_class, role, owners[i]);
      if (bd_class_attr_by_name(cls(member_class), "sequence")) number(m, member_class, "sequence", 10u * (i + 1));
      if (bd_class_attr_by_name(cls(member_class), "nom")) text(m, member_class, "nom", i ? "second" : "first");
      fill(m, i);
    }
  }
};

TEST_F(Identifiers, EqualPartsAreRefusedAndDifferentOrMissingOnesAccepted) {
  using Fill = std::function<void()>;
  struct Case {
    const char* what;
    Fill work;
    std::vector<std::string> duplicates;  // the class and key (kind.rank) of each 277
  };
  const Case cases[] = {
      {"two attributes of one entity with one alias",
       [] { pair("ent_ass", "attribut", "le_ent_ass", false, [](auto& m, int) { text(m, "attribut", "alias", "AMT"); }); },
       {"attribut 2.2"}},
      {"one alias in two entities",
       [] { pair("ent_ass", "attribut", "le_ent_ass", true, [](auto& m, int) { text(m, "attribut", "alias", "AMT"); }); },
       {}},
      {"two attributes of one entity with one code",
       [] { pair("ent_ass", "attribut", "le_ent_ass", false, [](auto& m, int) { text(m, "attribut", "nom_code", "A1"); }); },
       {"attribut 2.3"}},
      {"two attributes of one entity with neither alias nor code",
       [] { pair("ent_ass", "attribut", "le_ent_ass", false, [](auto&, int) {}); }, {}},
      {"two attributes of one entity with one name but for letter case",
       [] {
         pair("ent_ass", "attribut", "le_ent_ass", false,
              [](auto& m, int i) { text(m, "attribut", "nom", i ? "AMOUNT" : "Amount"); });
       },
       {"attribut 2.1"}},
      {"one attribute name in two entities",
       [] { pair("ent_ass", "attribut", "le_ent_ass", true, [](auto& m, int) { text(m, "attribut", "nom", "Amount"); }); },
       {}},
      {"two domains of one project with one name",
       [] { pair("projet", "domaine", "le_projet", false, [](auto& m, int) { text(m, "domaine", "nom", "Amount"); }); },
       {"domaine 2.1"}},
      {"two words of one model with one name",
       [] { pair("repres_quills", "mot", "le_repres_quills", false, [](auto& m, int) { text(m, "mot", "nom", "order"); }); },
       {"mot 2.1"}},
      {"two arcs of one entity with one name",
       [] { pair("entite", "arc", "le_entite", false, [](auto& m, int) { text(m, "arc", "nom", "places"); }); },
       {"arc 2.1"}},
      {"two arcs of one entity with other names and one alias",
       [] {
         pair("entite", "arc", "le_entite", false, [](auto& m, int i) {
           text(m, "arc", "nom", i ? "places" : "receives");
           text(m, "arc", "alias", "ORD");
         });
       },
       {"arc 2.2"}},
      {"two arcs of one entity with other names and neither alias nor code",
       [] { pair("entite", "arc", "le_entite", false, [](auto& m, int i) { text(m, "arc", "nom", i ? "a" : "b"); }); },
       {}},
      {"two representations of a project with one name and version",
       [] {
         pair("projet", "represent", "le_projet", false, [](auto& m, int) {
           text(m, "represent", "nom", "Sales");
           text(m, "represent", "version", "1.0");
         });
       },
       {"represent 2.1"}},
      {"one name in two versions",
       [] {
         pair("projet", "represent", "le_projet", false, [](auto& m, int i) {
           text(m, "represent", "nom", "Sales");
           text(m, "represent", "version", i ? "2.0" : "1.0");
         });
       },
       {}},
      {"two figures of one diagram with one number",
       [] {
         pair("diagramme", "rep_graphique", "le_diagramme", false,
              [](auto& m, int) { number(m, "rep_graphique", "numero", 7); });
       },
       {"rep_graphique 2.1"}},
      {"two entity links of one category between the same entities",
       [] {
         BdObjectKey from = create("entite"), to = create("entite");
         pair("categ_corresp", "comp_entite", "le_categ_corresp", false, [&](auto& m, int) {
           link(m, "comp_entite", "le_entite", from);
           link(m, "comp_entite", "le_entite_desti", to);
         });
       },
       {"comp_entite 2.1"}},
      {"two relationship links of one category towards different relationships",
       [] {
         BdObjectKey from = create("association");
         pair("categ_corresp", "comp_asso", "le_categ_corresp", false, [&](auto& m, int) {
           link(m, "comp_asso", "le_association", from);
           link(m, "comp_asso", "le_association_desti", create("association"));
         });
       },
       {}},
  };
  run([] { bd_hook_enable<BD_SVC_COMMIT_CHECKS>(bd_integrity_check); });
  for (const Case& c : cases) {
    ErrCode code = 0;
    uint32_t before = 0, after = 0;
    std::vector<std::string> duplicates;
    run([&] {
      before = all_objects();
      code = err_catch([&] {
        bd_trans_begin();
        c.work();
        bd_trans_end();
      });
      after = all_objects();
      for (uint32_t i = 0; i < bd_violation_count(); ++i) {
        BdViolation v;
        bd_violation_get(i, &v);
        if (v.code == BD_VIOL_DUPLICATE)
          duplicates.push_back(std::string(v.cls->name()) + " " + std::to_string(v.key->kind()) + "." +
                               std::to_string(v.key->rank()));
      }
    });
    EXPECT_EQ(duplicates, c.duplicates) << c.what;
    if (!c.duplicates.empty()) {
      EXPECT_EQ(code, BD_ERR_VIOLATIONS) << c.what;
      EXPECT_EQ(after, before) << c.what << ": the refused transaction left nothing";
    }
  }
  run([] { bd_hook_disable<BD_SVC_COMMIT_CHECKS>(bd_integrity_check); });
}

// The Add of a page stores through the commit the checks guard: a second
// word of one name in one model is refused with its alert and leaves one.
TEST_F(Identifiers, ASecondAddOfOneNameIsRefused) {
  constexpr uint16_t kName = 3, kAdd = 7, kList = 10;
  BdObjectKey project = named("projet", "Sales");
  BdObjectKey model = make("repres_quills");
  BdObjectKey represent = named("represent", "Orders");
  write_link(model, "repres_quills", "le_projet", project);
  write_link(model, "repres_quills", "le_represent", represent);
  run([] { bd_hook_enable<BD_SVC_COMMIT_CHECKS>(bd_integrity_check); });
  MmHandle h = open("e51mots", "t51repres_quills", model);
  pl::HWND w = window_of(h, 0);
  for (const char* name : {"order", "ORDER"}) {
    run([&] { pl::SetWindowText(pl::GetDlgItem(w, kName), name); });
    click_button(w, kAdd);
    std::vector<std::string> told = answer_alerts(w, pl::VK_RETURN);
    if (std::string(name) == "order") EXPECT_TRUE(told.empty()) << (told.empty() ? "" : told[0]);
    else EXPECT_FALSE(told.empty()) << "a word named alike but for case is a duplicate";
  }
  EXPECT_EQ(rows_of(w, kList).size(), 1u);
  run([] { bd_hook_disable<BD_SVC_COMMIT_CHECKS>(bd_integrity_check); });
}

}  // namespace
}  // namespace screens_test
