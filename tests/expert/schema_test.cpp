// A real database schema brought in through the import, as a modeller who
// documents an existing database does: ten tables of a film rental shop as
// entities with their columns, each foreign key a binary relationship,
// (1,1) or (0,1) on the referencing table's side and (0,N) on the other.
// Analyze Names is answered Continue throughout, then Normalize Model runs,
// and the fate of every entity is checked against the rule that decides it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "expert/exp.h"
#include "foundation/file.h"
#include "expert/exp_analyze.h"
#include "expert/exp_normalize.h"
#include "expert/exp_validate.h"
#include "expert/exp_verify_rel.h"
#include "objectdb/object.h"
#include "platform/dlg.h"
#include "platform/msg.h"
#include "platform/win.h"
#include "shell/shell_desc.h"
#include "tests/expert/exp_fixture.h"
#include "transfer/trf_import.h"
#include "transfer/trf_params.h"
#include "transfer/trf_window.h"
#include "windowing/alert.h"
#include "windowing/win.h"

namespace exp_test {
namespace {

const ExpSchema& S() { return exp_schema; }

// The fixture file and what it transfers: the dictionary (base types,
// domains, common items), the entities and relationships with their names,
// the attributes with their identifier and null flags, and the arcs with
// their connectivities, and the word of each name, which the import asks
// of every entity and relationship; the Expert's derived fields and flags
// are left to the triggers, as they are in a file converted from a database.
const char* const kConcepts[] = {"projet", "type_base", "domaine", "item_commun", "mot", "ent_ass",
                                 "entite", "association", "attribut", "arc"};
const char* const kDescriptors[] = {"attribut.sequence", "attribut.code_ident", "attribut.null_poss",
                                    "arc.conn_min",      "arc.conn_max",        "arc.code_ident",
                                    "ent_ass.type_role"};

bool listed(const char* const* list, size_t n, const std::string& name) {
  return std::find_if(list, list + n, [&](const char* s) { return name == s; }) != list + n;
}

class Schema : public ExpertProgram {
 protected:
  void SetUp() override {
    ExpertProgram::SetUp();
    trf_bind_shell();
    saved_alert_ = file_alert_hook;
    file_alert_hook = record_alert;
    alerts().clear();
  }
  void TearDown() override {
    file_alert_hook = saved_alert_;
    ExpertProgram::TearDown();
  }
  // The import's alerts are kept instead of shown.
  static std::vector<std::string>& alerts() {
    static std::vector<std::string> texts;
    return texts;
  }
  static uint16_t record_alert(const char*, const char* text, uint16_t, uint16_t, uint16_t) {
    alerts().push_back(text);
    return 1;
  }
  uint16_t (*saved_alert_)(const char*, const char*, uint16_t, uint16_t, uint16_t) = nullptr;
  pl::HWND top() { return pl::GetActiveWindow(); }
  bool asks_name() {
    return win_modal_depth() > 0 && pl::GetDlgItem(top(), EXP_FIX_ACTIONS) && pl::GetDlgItem(top(), EXP_FIX_CONTINUE);
  }
  bool asks_relationships() {
    return win_modal_depth() > 0 && pl::GetDlgItem(top(), EXP_VR_ACTIONS) && pl::GetDlgItem(top(), EXP_VR_HEADER);
  }

  // Imports the fixture into the model; 1 when it was read.
  uint16_t import() {
    TrfParameters r;
    trf_params_defaults(&r);
    trf_contents_build(&r);
    r.model = model();
    shell_read_link(&r.model, bd_class_attr_by_name(S().c_repres_quills, "le_projet"), &r.project);
    for (TrfConceptEntry& c : r.contents) {
      std::string n = c.cls->name();
      c.transferred = listed(kConcepts, std::size(kConcepts), n);
      for (TrfDescriptorEntry& d : c.descriptors) {
        std::string a = d.attribute->name();
        d.transferred = a.rfind("cle", 0) == 0 || a == "nom" ||
                        listed(kDescriptors, std::size(kDescriptors), n + "." + a);
      }
    }
    std::string file = std::string(QUILL_TEST_DATA) + "/fixtures/film_rental.txt";
    return trf_import_run(&r, file.c_str(), (scratch + "/Transfer.txt").c_str());
  }
  // Analyze Names with every question answered Continue; the questions asked.
  uint32_t analyse_answering_continue() {
    run_on_program([this] { exp_analyze_names(view(), 0); });
    uint32_t asked = 0;
    while (asks_name() && asked < kMostQuestions) {
      ++asked;
      press(EXP_FIX_CONTINUE);
    }
    pl::PostMessage(top(), pl::WM_COMMAND, EXP_PROGRESS_OK, 0);
    driver->settle();
    return asked;
  }
  static constexpr uint32_t kMostQuestions = 200;
  // Compares with tests/expert/golden/<name> (QUILL_UPDATE_GOLDEN=1 writes it).
  void expect_golden(const std::string& name, const std::string& text) {
    std::string path = std::string(QUILL_TEST_DATA) + "/golden/" + name;
    if (std::getenv("QUILL_UPDATE_GOLDEN")) {
      std::ofstream(path, std::ios::binary) << text;
      return;
    }
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(text, std::string(std::istreambuf_iterator<char>(in), {})) << "golden " << name;
  }

  std::vector<BdObjectKey> of_kind(bool relationships) {
    std::vector<BdObjectKey> out;
    for (const BdObjectKey& ea : exp_related(&model(), S().rq.les_ent_ass))
      if (exp_live(&ea) && exp_is_relationship(&ea) == relationships) out.push_back(ea);
    return out;
  }
  // Attributes of the model that no entity or relationship owns.
  std::vector<std::string> orphans() {
    std::vector<std::string> out;
    for (const BdObjectKey& a : exp_related(&model(), bd_class_attr_by_name(S().c_repres_quills, "les_attribut"))) {
      BdObjectKey owner = exp_link(&a, S().att.le_ent_ass);
      if (!exp_live(&owner)) out.push_back(exp_text(&a, S().att.nom));
    }
    return out;
  }
};

// The fate of each entity, with the rule of the normaliser that decides it.
struct Fate {
  const char* entity;
  const char* rule;
};
const Fate kFates[] = {
    // Kept: each table's name is a word of its own columns' names ("actor
    // id"), so its word is demanded and Treat Virtual Entities never takes
    // it; none has a mandatory single arc to a mandatory single partner, so
    // Merge Entities has no row; none is an entity that only joins others.
    {"actor", "kept: its word is demanded"},
    {"category", "kept: its word is demanded"},
    {"customer", "kept: its word is demanded"},
    {"film", "kept: its word is demanded"},
    {"inventory", "kept: its word is demanded"},
    {"language", "kept: its word is demanded"},
    {"payment", "kept: its word is demanded"},
    {"rental", "kept: its word is demanded"},
    // The link tables give their keys to the tables they name (Find
    // Relationships) and keep only (1,1) arcs: their word is demanded as
    // that of an entity that only joins others, and they are not turned
    // into relationships, since two of their five arcs identify them and
    // Transform Entities to Relationships wants all of them, or two arcs.
    {"film_actor", "kept: joins others, identified by two of five arcs"},
    {"film_category", "kept: joins others, identified by two of five arcs"},
    // Made by Find Entities: "last" qualifies two names of one entity
    // ("last name" and "last update" of actor).
    {"last", "made: a qualifier of two names of one entity"},
};

TEST_F(Schema, TheFilmRentalSchemaImportsAnalysesAndNormalises) {
  start_model();
  ASSERT_EQ(import(), 1) << read("Transfer.txt");
  EXPECT_EQ(alerts(), std::vector<std::string>{});
  // The import keeps the Expert's derived fields as its triggers count
  // them; the corrector makes sure of it whatever the import does.
  exp_correct_fields();
  EXPECT_EQ(of_kind(false).size(), 10u);
  EXPECT_EQ(of_kind(true).size(), 11u);
  expect_golden("film_rental_imported.txt", model_dump());
  uint32_t asked = analyse_answering_continue();
  EXPECT_LT(asked, kMostQuestions) << "Continue goes on to the next name";
  ASSERT_EQ(win_modal_depth(), 0u) << alert_text();
  run_on_program([this] { exp_normalize_model(view()); });
  ASSERT_EQ(alert_text().rfind("Normalization deletes every entity", 0), 0u) << alert_text();
  press(DLG_YES);
  while (asks_relationships()) press(EXP_VR_CONTINUE);
  ASSERT_EQ(win_modal_depth(), 0u) << "the run was completed: " << alert_text();
  expect_golden("film_rental_normalised.txt", model_dump());
  EXPECT_EQ(orphans(), std::vector<std::string>{}) << "every attribute has an owner";
  EXPECT_EQ(validator_faults("counts.out"), 0u) << read("counts.out");

  std::vector<std::string> expected, now;
  for (const Fate& f : kFates) expected.push_back(f.entity);
  for (const BdObjectKey& e : of_kind(false)) now.push_back(exp_text(&e, S().ea.nom));
  std::sort(expected.begin(), expected.end());
  std::sort(now.begin(), now.end());
  EXPECT_EQ(now, expected) << "no entity was removed or merged";
  for (const BdObjectKey& e : of_kind(false)) {
    std::string name = exp_text(&e, S().ea.nom);
    BdObjectKey word = exp_link(&e, S().ea.le_mot);
    uint32_t d = number(&e, S().ea.dimension), u = number(&e, S().ea.nb_arc_uo), i = number(&e, S().ea.nb_ident),
             ai = number(&e, S().ea.nb_attr_ident);
    SCOPED_TRACE(name);
    if (name == "last") {
      EXPECT_EQ(flag(&word, S().mot.dev_entite), 1) << "the word became an entity";
      continue;
    }
    EXPECT_EQ(flag(&word, S().mot.dem_entite), 1) << "not a virtual entity";
    bool joins_only = u == d && ai == 0 && d >= 2;
    EXPECT_EQ(joins_only, name.rfind("film_", 0) == 0);
    if (joins_only) {
      EXPECT_EQ(d, 5u);
      EXPECT_NE(i, d) << "not every arc identifies it";
    }
  }
}

}  // namespace
}  // namespace exp_test
