/*
 * Sets up the desktop on which the report tests run, and fills its base with a small model, one
 * object and one attribute at a time. SetUp lays out the folder, the WIN.INI and the module table
 * first, then starts the program, and only then opens the base and installs the printers through
 * run(). The setters for text, numbers and links all end in write, and build_model composes them
 * with make and entity into a Model. record turns that model into report parameters, which
 * print_only narrows to one concept before a generation. TearDown goes the other way: windows,
 * base, desktop, then the folder.
 */
#include "tests/reports/rpt_fixture.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "foundation/app.h"
#include "foundation/res_image.h"
#include "graphics/prn.h"
#include "objectdb/base.h"
#include "objectdb/integrity.h"
#include "objectdb/module.h"
#include "objectdb/op.h"
#include "objectdb/service.h"
#include "objectdb/trans.h"
#include "platform/print.h"
#include "reports/rpt_scope.h"
#include "reports/rpt_window.h"
#include "screens/ecran.h"
#include "windowing/rap.h"
#include "windowing/rap_loops.h"
#include "windowing/win.h"

const pl::ResDirectory& resources_program();
const pl::ResDirectory& test_resources() { return resources_program(); }

namespace rpt_test {

namespace fs = std::filesystem;

namespace {

constexpr const char* kWinIni =
    "[windows]\ndevice=Document,PDF,OUT:\n"
    "[devices]\nDocument=PDF,OUT:\nPages=PNG,FILE:\n";

// Both arguments are ignored, so a test learns how many alerts came up but not which; it tells
// them apart by checking the count after each step.
uint16_t answer_alert(const char*, uint16_t) {
  ++ReportDesk::alerts;
  return 1;
}

}  // namespace

// Binary mode keeps "\r\n" as it stands, which comparisons with the golden files depend on. A file
// that cannot be opened gives an empty string, not a failure.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void expect_golden(const std::string& name, const std::string& bytes) {
  fs::path golden = fs::path(QUILL_TEST_DATA) / "golden" / name;
  if (std::getenv("QUILL_UPDATE_GOLDEN")) {
    // In update mode nothing is compared, so such a run passes whatever the bytes are.
    std::ofstream(golden, std::ios::binary) << bytes;
    return;
  }
  ASSERT_TRUE(fs::exists(golden)) << golden;
  EXPECT_EQ(bytes, read_file(golden)) << "differs from " << golden;
}

void ReportDesk::SetUp() {
  Desktop::SetUp();
  // The process id and the test name keep tests that run side by side out of each other's files. A
  // folder left under the same name is cleared first, so printed() counts this test's documents
  // only.
  dir = fs::temp_directory_path() / ("quill_rpt_" + std::to_string(::getpid()) + "_" +
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
  fs::remove_all(dir);
  fs::create_directories(dir / "out");
  std::ofstream(dir / "win.ini", std::ios::binary) << kWinIni;
  ::setenv("QUILLSTAR_WININI", (dir / "win.ini").c_str(), 1);
  pl::print_set_output_dir((dir / "out").string());
  // The counter is static and outlives each fixture, so it is reset here for the tests that expect
  // exact counts.
  alerts = 0;
  rap_playing = 1;
  rap_play_alert_answer = answer_alert;
  app_module_bind(APP_MOD_DATABASE, bd_module_init, bd_module_term);
  app_module_bind(APP_MOD_SCREENS, ecran_module_init, ecran_module_term);
  start();
  run([this] {
    res_image_load(RES_HEADER_ID, ecran_routine, nullptr);
    base_ = bd_base_open(0);
    // make commits a bare object and write fills it afterwards, so an integrity check at commit
    // would meet objects without their names and links.
    bd_hook_disable<BD_SVC_COMMIT_CHECKS>(bd_integrity_check);
    prn_install();
  });
}

void ReportDesk::TearDown() {
  // A parameters window goes with its document, before the document's base:
  // left open, the next window closed would hand it the activation.
  run([this] {
    // The index advances only past windows that stay. A destroyed window leaves its place to the
    // next one: with a parameters window at 1 of 3, index 1 is looked at again and finds the
    // former third.
    for (uint32_t i = 0; pl::HWND w = win_window_at(i);) {
      if (rpt_window_record(w)) win_destroy(w);
      else ++i;
    }
    bd_service<BD_SVC_BASE_CLOSE>(base_);
  });
  rap_playing = 0;
  Desktop::TearDown();
  pl::print_set_output_dir("");
  ::unsetenv("QUILLSTAR_WININI");
  if (!std::getenv("QUILL_KEEP")) fs::remove_all(dir);
}

// The lambda fills k by reference, so run must have finished before k is returned. The transaction
// is closed by then, and later writes can use the key.
BdObjectKey ReportDesk::make(const char* class_name) {
  BdObjectKey k{};
  run([&] {
    bd_trans_begin();
    bd_service<BD_SVC_CREATE>(&k, cls(class_name));
    bd_trans_end();
  });
  return k;
}

// Writes the payload as the value of the attribute, typed by it.
void ReportDesk::write(const BdObjectKey& o, const char* c, const char* a, const void* payload) {
  // The type comes from the attribute and the payload is untyped, so the caller must point at
  // storage of the matching kind: an MmHandle for texts and links, a uint16_t for numbers.
  run([&] {
    BdValueRoom v{};
    bd_value_set(&v, static_cast<uint16_t>(attr(c, a)->type()->code()), payload);
    bd_op(bd_modifier, &o, attr(c, a), static_cast<BdValue*>(&v));
  });
}

void ReportDesk::set_text(const BdObjectKey& o, const char* c, const char* a, const char* text) {
  MmHandle h = 0;
  run([&] { h = val_text_new(text); });
  write(o, c, a, &h);
}

void ReportDesk::set_number(const BdObjectKey& o, const char* c, const char* a, uint16_t n) { write(o, c, a, &n); }

void ReportDesk::set_link(const BdObjectKey& o, const char* c, const char* a, const BdObjectKey& target) {
  MmHandle h = bd_key_handle(&target);
  write(o, c, a, &h);
}

// An entity is two objects. The ent_ass carries the name and comment, and the attributes link to
// it; the entite, which is returned, only points to it. A null comment leaves "notice" unwritten.
BdObjectKey ReportDesk::entity(BdObjectKey* out, const BdObjectKey& representation, const char* name,
                               const std::vector<std::pair<const char*, uint16_t>>& attributes,
                               const char* comment) {
  BdObjectKey e = make("entite"), common = make("ent_ass");
  set_link(common, "ent_ass", "le_repres_quills", representation);
  set_text(common, "ent_ass", "nom", name);
  if (comment) set_text(common, "ent_ass", "notice", comment);
  set_link(e, "entite", "le_ent_ass", common);
  set_link(e, "entite", "le_repres_quills", representation);
  *out = common;
  for (const auto& [attribute, sequence] : attributes) {
    BdObjectKey a = make("attribut");
    set_text(a, "attribut", "nom", attribute);
    set_number(a, "attribut", "sequence", sequence);
    set_link(a, "attribut", "le_ent_ass", common);
    set_link(a, "attribut", "le_repres_quills", representation);
    bool code = std::strcmp(attribute, "code") == 0, label = std::strcmp(attribute, "label") == 0;
    // An attribute with another name, or one made while the domain keys are still empty, gets no
    // domain, length or decimals at all.
    if ((code && !amount_.null && bd_key_handle(&amount_)) || (label && !text_.null && bd_key_handle(&text_))) {
      set_link(a, "attribut", "le_domaine", code ? amount_ : text_);
      set_number(a, "attribut", "longueur", code ? 8 : 30);
      set_number(a, "attribut", "nb_decimale", code ? 2 : 0);
    }
  }
  return e;
}

Model ReportDesk::build_model(int count) {
  Model m;
  m.project = make("projet");
  set_text(m.project, "projet", "nom", "Sales");
  set_text(m.project, "projet", "organisation", "North Office");
  m.model = make("represent");
  set_text(m.model, "represent", "nom", "Orders");
  set_text(m.model, "represent", "version", "2");
  set_text(m.model, "represent", "createur", "Ann");
  set_link(m.model, "represent", "le_projet", m.project);
  m.representation = make("repres_quills");
  set_link(m.representation, "repres_quills", "le_projet", m.project);
  set_link(m.representation, "repres_quills", "le_represent", m.model);
  m.other_representation = make("repres_quills");
  set_link(m.other_representation, "repres_quills", "le_projet", m.project);
  for (auto [domain, name] : {std::pair{&m.amount, "Amount"}, std::pair{&m.text, "Text"}}) {
    *domain = make("domaine");
    set_text(*domain, "domaine", "nom", name);
    set_link(*domain, "domaine", "le_projet", m.project);
  }
  // Set before the entities are made, because entity reads these two members to give "code" and
  // "label" their domains.
  amount_ = m.amount;
  text_ = m.text;
  for (int i = 0; i < count; ++i) {
    std::string name = "E" + std::to_string(i + 1);
    BdObjectKey common{};
    // "code" is created first but has the higher sequence, so creation order and sequence order
    // differ. The comment holds an empty line, which rpt_text_segments would cut into three
    // segments, the middle one empty.
    m.entities.push_back(entity(&common, m.representation, name.c_str(), {{"code", 20}, {"label", 10}},
                                "Kept for each sale.\r\n\r\nSee the ledger"));
    m.commons.push_back(common);
  }
  BdObjectKey foreign{};
  // Same project, other representation: if it slipped into a report on m.representation, the tests
  // that expect three pages would find a fourth.
  m.foreign_entity = entity(&foreign, m.other_representation, "Elsewhere", {}, nullptr);
  // With three entities, E1 has a selected graphic, E2 an unselected one and E3 none. The size
  // check covers models of fewer than two entities.
  for (size_t i = 0; i < 2 && i < m.entities.size(); ++i) {
    BdObjectKey rg = make("rep_graphique"), symbol = make("rg_entite");
    set_number(rg, "rep_graphique", "est_select", i == 0 ? 1 : 0);
    set_link(symbol, "rg_entite", "le_rep_graphique", rg);
    set_link(symbol, "rg_entite", "le_entite", m.entities[i]);
    m.graphics.push_back(rg);
  }
  return m;
}

void ModelReport::SetUp() {
  ReportDesk::SetUp();
  model = build_model(3);
  r = record(model);
}

void ModelReport::TearDown() {
  // The record was made on an object of the base, so it is freed while the base is still open.
  run([this] { rpt_free_parameters(r); });
  ReportDesk::TearDown();
}

RptParameters* ReportDesk::record(const Model& m) {
  RptParameters* r = nullptr;
  run([&] { r = rpt_new_parameters(m.representation, RPT_UNIT_CM); });
  return r;
}

void ReportDesk::print_only(RptParameters* r, const char* class_name, std::vector<std::string> descriptors,
                            bool columns) {
  for (RptConceptEntry& c : r->concepts) {
    bool chosen = std::string(c.cls->name()) == class_name;
    // New-page is cleared too, so a test that wants it must set it after this call. Repeated calls
    // start afresh.
    c.flags = static_cast<uint16_t>(c.flags & ~(RPT_C_PRINTED | RPT_C_COLUMNS | RPT_C_NEW_PAGE));
    if (!chosen) continue;
    c.flags |= RPT_C_PRINTED;
    if (columns) c.flags |= RPT_C_COLUMNS;
    for (RptDescriptor& d : c.descriptors) {
      // An empty list shows every descriptor. Otherwise a descriptor without an attribute can
      // match no name and is hidden.
      bool shown = descriptors.empty();
      for (const std::string& n : descriptors) shown = shown || (d.attribute && n == d.attribute->name());
      d.flags = shown ? RPT_D_PRINTED : 0;
    }
  }
  rpt_scope_send(r, r->scope, RPT_SCOPE_APPLY);
}

std::vector<std::string> ReportDesk::printed() const {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir / "out")) names.push_back(e.path().filename().string());
  // Directory iteration has no defined order.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace rpt_test
