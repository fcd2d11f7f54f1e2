// The words of integrity violations: the report over a refused transaction
// whose violations of several concepts were recorded interleaved (a golden
// text), the alerts of a refused commit read from the alert box on the test
// desktop, and the report a document load offers.

#include "screens/ecran_violation.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/file.h"
#include "foundation/res.h"
#include "objectdb/doc.h"
#include "platform/dlg.h"
#include "platform/win.h"
#include "tests/screens/screens_fixture.h"
#include "windowing/alert.h"

namespace screens_test {
namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The wording of violations of another subsystem: the report's line keeps
// its "%" as written.
void custom_text(const BdViolation*, char* text, uint16_t size, uint16_t flag) {
  std::snprintf(text, size, "%s", flag == BD_VIOL_TEXT_ALERT ? "The layout check failed."
                                                            : "    Layout check: 100% of the pages overlap.\r\n");
}

class Violations : public ScreenDesktop {
 protected:
  void SetUp() override {
    ScreenDesktop::SetUp();
    run([] { viol_module_init(); });
  }
  void TearDown() override {
    run([] { viol_module_term(); });
    ScreenDesktop::TearDown();
  }

  // A project "Quill", its representation "Main" of that version and the model of it.
  struct Model {
    BdObjectKey project, representation, model;
  };
  static Model model(const char* version) {
    Model m{create("projet"), create("represent"), create("repres_quills")};
    text(m.project, "projet", "nom", "Quill");
    text(m.representation, "represent", "nom", "Main");
    text(m.representation, "represent", "version", version);
    link(m.representation, "represent", "le_projet", m.project);
    link(m.model, "repres_quills", "le_represent", m.representation);
    link(m.model, "repres_quills", "le_projet", m.project);
    return m;
  }
  static const MetaKeyRecord* key(const char* c, int16_t kind) {
    MetaList<MetaKeyRecord> keys = cls(c)->keys();
    for (uint16_t i = 0; i < keys.size(); ++i)
      if (keys[i]->kind() == kind) return keys[i];
    return nullptr;
  }
  static void add(uint16_t code, const BdObjectKey& o, const char* c, const char* a = nullptr,
                  const MetaKeyRecord* k = nullptr, const BdObjectKey* other = nullptr,
                  BdViolationText routine = nullptr) {
    bd_violation_add(code, &o, cls(c), a ? attr(c, a) : nullptr, k, other, 0, routine);
  }

  // The report of the current violations into a memory stream.
  template <class... A>
  static std::string report(A... omitted) {
    StrmStream s;
    EXPECT_EQ(strm_open(s, STRM_KIND_MEMORY, 0, {}, nullptr), STRM_OK);
    EXPECT_EQ(viol_write_report(s, omitted...), STRM_OK);
    StrmHandover out;
    if (strm_close(s, &out) == STRM_EMPTY) return "";
    std::string text = mm_deref_as<char>(out.text, 0);
    mm_release(out.text, 0);
    return text;
  }

  // The texts of the alert boxes open on the program thread, each closed
  // with Enter, until none is left.
  std::vector<std::string> close_alerts() {
    std::vector<std::string> texts;
    for (pl::HWND w = pl::GetActiveWindow(); w && w != frame; w = pl::GetActiveWindow()) {
      DlgAlertBlock* b = nullptr;
      win_get_data(w, 0, sizeof b, &b);
      texts.push_back(b->text);
      EXPECT_EQ(b->title, nullptr);
      EXPECT_EQ(b->icon_id, DLG_ALERT_STOP);
      driver->key(pl::VK_RETURN);
    }
    return texts;
  }
};

// One refused transaction: occurrences added and modified, with a
// violation of every kind recorded against them in no particular order.
// Abbreviations and words share a display order and still get one header each.
TEST_F(Violations, TheReportGroupsInterleavedViolationsUnderOneHeaderPerConcept) {
  std::string written;
  run([&] {
    bd_trans_begin();
    auto [p, r, q] = model("2");
    BdObjectKey order = create("mot");
    text(order, "mot", "nom", "order");
    link(order, "mot", "le_repres_quills", q);
    BdObjectKey ord = create("abreviation");
    text(ord, "abreviation", "nom", "ord");
    link(ord, "abreviation", "le_repres_quills", q);
    link(ord, "abreviation", "le_mot", order);
    BdObjectKey customer = create("ent_ass");
    text(customer, "ent_ass", "nom", "Customer");
    link(customer, "ent_ass", "le_repres_quills", q);
    BdObjectKey amount = create("attribut");
    text(amount, "attribut", "nom", "Amount");
    link(amount, "attribut", "le_ent_ass", customer);
    number(amount, "attribut", "sequence", 10);
    bd_trans_end();

    bd_trans_begin();
    BdObjectKey order2 = create("mot");
    text(order2, "mot", "nom", "Order");
    link(order2, "mot", "le_repres_quills", q);
    text(order, "mot", "nom", nullptr);
    BdObjectKey p2 = create("projet");
    text(p2, "projet", "nom", "quill");
    BdObjectKey price = create("attribut");
    text(price, "attribut", "nom", "Price");
    link(price, "attribut", "le_ent_ass", customer);
    number(price, "attribut", "sequence", 10);
    number(amount, "attribut", "sequence", 20);
    text(r, "represent", "nom", "Main view");

    BdObjectKey p3 = create("projet");

    add(BD_VIOL_DUPLICATE, order2, "mot", nullptr, key("mot", META_KEY_IDENTIFIER), &order);
    add(BD_VIOL_NULL, order, "mot", "nom");
    add(BD_VIOL_MIN, ord, "abreviation", "le_mot");
    add(BD_VIOL_DUPLICATE, p2, "projet", nullptr, key("projet", META_KEY_IDENTIFIER), &p);
    add(BD_VIOL_DUPLICATE, price, "attribut", nullptr, key("attribut", 3), &amount);
    add(BD_VIOL_MIN, r, "represent", "le_projet");
    add(8020, order2, "mot", nullptr, nullptr, nullptr, custom_text);
    add(BD_VIOL_DUPLICATE, amount, "attribut", nullptr, key("attribut", 3), &price);
    add(BD_VIOL_MAX, p2, "projet", "les_represent");
    add(2, order, "mot");
    add(BD_VIOL_NULL, p3, "projet", "nom");
    add(3, price, "attribut");
    add(BD_VIOL_DUPLICATE, p, "projet", nullptr, key("projet", META_KEY_IDENTIFIER), &p2);
    EXPECT_EQ(err_catch([] { bd_trans_end(); }), BD_ERR_VIOLATIONS);
    // The representation's own parts are left out of every value text.
    written = report(attr("represent", "nom"), attr("represent", "version"), nullptr);
  });
  EXPECT_EQ(written, slurp(std::string(QUILL_TEST_DATA) + "/golden/violation_report.txt")) << written;
}

// The line under a violation says what was being done to the occurrence.
TEST_F(Violations, TheOperationLineFollowsWhatTheTransactionDidToTheOccurrence) {
  std::string written;
  run([&] {
    bd_trans_begin();
    BdObjectKey kept = create("projet");
    text(kept, "projet", "nom", "Kept");
    BdObjectKey gone = create("projet");
    text(gone, "projet", "nom", "Gone");
    bd_trans_end();
    bd_trans_begin();
    BdObjectKey added = create("projet");
    text(added, "projet", "nom", "New");
    text(kept, "projet", "nom", "Renamed");
    add(BD_VIOL_MIN, added, "projet", "les_represent");
    add(BD_VIOL_MIN, kept, "projet", "les_represent");
    bd_op(bd_detruire, &gone);
    add(BD_VIOL_MIN, gone, "projet", "les_represent");
    // Written before the end: the rollback of a deletion is not what this
    // shows. A deleted occurrence has no identifier values left to show.
    written = report(nullptr);
    err_catch([] { bd_trans_end(); });
  });
  EXPECT_EQ(written,
            "\r\nErrors for concept \"project\":\r\n"
            "    Missing \"representation\" when\r\n        adding \"New\".\r\n"
            "    Missing \"representation\" when\r\n        modifying \"Renamed\".\r\n"
            "    Missing \"representation\" when\r\n        deleting \"\".\r\n");
}

// The alert of each kind of violation; a duplicate names the key's parts,
// a key of a link by the class it leads to.
TEST_F(Violations, EachViolationHasTheAlertOfItsKind) {
  struct Case {
    const char* what;
    uint16_t code;
    const char* cls;
    const char* attr;
    int16_t key_kind;  // 0: none
    bool added;        // else modified
    BdViolationText routine;
    const char* alert;  // null: no alert
  };
  const Case cases[] = {
      {"a mandatory name", BD_VIOL_NULL, "mot", "nom", 0, true, nullptr, "A value for name must be given."},
      {"too few", BD_VIOL_MIN, "abreviation", "le_mot", 0, false, nullptr,
       "The minimum connectivity for word is not respected."},
      {"too many", BD_VIOL_MAX, "projet", "les_represent", 0, true, nullptr,
       "The maximum connectivity for representations is not respected."},
      {"a duplicate identifier of two parts", BD_VIOL_DUPLICATE, "mot", nullptr, META_KEY_IDENTIFIER, false,
       nullptr, "There is another word with the same model and the same name."},
      {"a duplicate of two links, being added", BD_VIOL_DUPLICATE, "repres_comp", nullptr, META_KEY_IDENTIFIER,
       true, nullptr, "There is another component presence with the same representation and the same component."},
      {"another key of a class of two links, being added", BD_VIOL_DUPLICATE, "repres_comp", nullptr,
       META_KEY_UNIQUE_ID, true, nullptr, nullptr},
      {"another key of a class of two links, being modified", BD_VIOL_DUPLICATE, "repres_comp", nullptr,
       META_KEY_UNIQUE_ID, false, nullptr, "There is another component presence with the same key."},
      {"another subsystem's code", 8020, "mot", nullptr, 0, true, custom_text, "The layout check failed."},
      {"a code nobody words", 9, "mot", nullptr, 0, true, nullptr, "A database error occurred!"},
  };
  run([&] {
    bd_trans_begin();
    BdObjectKey existing[sizeof cases / sizeof cases[0]];
    for (size_t i = 0; i < std::size(cases); ++i) existing[i] = create(cases[i].cls);
    bd_trans_end();
    bd_trans_begin();
    for (size_t i = 0; i < std::size(cases); ++i) {
      const Case& c = cases[i];
      BdObjectKey o = existing[i];
      if (c.added) o = create(c.cls);
      add(c.code, o, c.cls, c.attr, c.key_kind ? key(c.cls, c.key_kind) : nullptr, &existing[i], c.routine);
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
      BdViolation v;
      bd_violation_get(static_cast<uint32_t>(i), &v);
      char text[VIOL_TEXT_BUFFER];
      uint16_t shown = viol_alert_text(v, text);
      EXPECT_EQ(shown, cases[i].alert ? 1 : 0) << cases[i].what;
      if (cases[i].alert) {
        EXPECT_STREQ(text, cases[i].alert) << cases[i].what;
      }
    }
    err_catch([] { bd_trans_end(); });
  });
}

// A coded value is written as its shown text. No shipped key has a coded
// part, so the model's unique-id key is given one for the test.
TEST_F(Violations, ACodedValueIsWrittenAsItsShownText) {
  std::string written;
  run([&] {
    bd_trans_begin();
    BdObjectKey q = model("2").model;
    number(q, "repres_quills", "unite_mesure", 2);
    bd_trans_end();
    bd_trans_begin();
    BdObjectKey q2 = create("repres_quills");
    link(q2, "repres_quills", "le_represent", model("3").representation);
    number(q2, "repres_quills", "unite_mesure", 2);
    const MetaKeyRecord* uid = key("repres_quills", META_KEY_UNIQUE_ID);
    ResCell& part = uid->parts()[0]->field[meta_field<META_T_KEY_PART, 4>()];
    ResCell* was = part.record;
    part.record = reinterpret_cast<ResCell*>(attr("repres_quills", "unite_mesure"));
    add(BD_VIOL_DUPLICATE, q2, "repres_quills", nullptr, uid, &q);
    written = report(nullptr);
    part.record = was;
    err_catch([] { bd_trans_end(); });
  });
  EXPECT_EQ(written,
            "\r\nErrors for concept \"model\":\r\n"
            "    Duplicates on descriptor(s) \"unit of measure\" when\r\n"
            "        adding \"Quill, Main, 3\" on \"inches\" (used by \"Quill, Main, 2\").\r\n");
}

// Every template, each variant of the alerts included, is in the program's
// STRING table.
TEST_F(Violations, EveryTemplateExists) {
  std::vector<uint16_t> ids = {VIOL_STR_AND, VIOL_STR_DATABASE};
  for (uint16_t first : {VIOL_STR_NULL, VIOL_STR_DUPLICATE, VIOL_STR_MIN, VIOL_STR_MAX, VIOL_STR_SAME})
    for (uint16_t variant = 0; variant < 3; ++variant) ids.push_back(static_cast<uint16_t>(first + variant));
  for (uint16_t id = VIOL_STR_CONCEPT; id <= VIOL_STR_TOO_MANY_OF; ++id) ids.push_back(id);
  run([&] {
    for (uint16_t id : ids) {
      char text[VIOL_TEXT_BUFFER];
      EXPECT_EQ(err_catch([&] { res_load_string(text, sizeof text, id); }), 0) << id;
    }
  });
}

TEST_F(Violations, AnEmptyListWritesNothingAndShowsNothing) {
  run([&] {
    EXPECT_EQ(bd_violation_count(), 0u);
    EXPECT_EQ(report(nullptr), "");
    EXPECT_EQ(viol_show_alerts(""), 0);
  });
}

TEST_F(Violations, AProjectWithoutANameIsRefusedWithItsAlert) {
  run([&] {
    bd_hook_enable<BD_SVC_COMMIT_CHECKS>(bd_integrity_check);
    ErrCode code = err_catch([] {
      bd_trans_begin();
      create("projet");
      bd_trans_end();
    });
    EXPECT_EQ(code, BD_ERR_VIOLATIONS);
    bd_hook_disable<BD_SVC_COMMIT_CHECKS>(bd_integrity_check);
  });
  uint16_t shown = 0;
  run([&] { shown = viol_show_alerts(""); });
  EXPECT_EQ(close_alerts(), std::vector<std::string>{"A value for name must be given."});
  EXPECT_EQ(shown, 1);
}

// A model file with a second project that has no name and two words that
// differ only in case: its load's commit is refused, and the user is asked
// whether to have the report (the parts of the project and of the
// representation, which every occurrence would repeat, are left out of the
// value texts).
class LoadReport : public Violations {
 protected:
  void SetUp() override {
    Violations::SetUp();
    std::string pattern = (std::filesystem::temp_directory_path() / "quill-violation-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    g_report_path = dir_ + "/report.txt";
    g_dialogs = 0;
    saved_dialog_ = strm_save_dialog_hook;
    strm_save_dialog_hook = [](FileRef* out, const char*, const char*, FileType) -> uint16_t {
      ++g_dialogs;
      *out = file_from_path(g_report_path.c_str());
      return 1;
    };
    model_ = dir_ + "/nameless.dqm";
    run([&] {
      bd_trans_begin();
      BdObjectKey q = model(nullptr).model;
      for (const char* name : {"order", "Order"}) {
        BdObjectKey m = create("mot");
        link(m, "mot", "le_repres_quills", q);
        text(m, "mot", "nom", name);
      }
      create("projet");
      bd_trans_end();
      FileRef f = file_from_path(model_.c_str());
      EXPECT_EQ(doc_save(&f, DOC_LIST_MODEL_21, doc_appl_write_password, 0, nullptr), 1);
      file_free(f);
    });
  }
  void TearDown() override {
    strm_save_dialog_hook = saved_dialog_;
    std::filesystem::remove_all(dir_);
    Violations::TearDown();
  }

  // Loads the model with the commit checks on; the program waits in the
  // question, whose text is answered.
  std::string load() {
    loaded_ = 1;
    run([&] {
      bd_hook_enable<BD_SVC_COMMIT_CHECKS>(bd_integrity_check);
      FileRef f = file_from_path(model_.c_str());
      loaded_ = doc_load(f, 0, ECRAN_STR_NONE, kModels, doc_appl_read_password, 0, nullptr);
      file_free(f);
      bd_hook_disable<BD_SVC_COMMIT_CHECKS>(bd_integrity_check);
      bd_base_select(base_);
    });
    DlgAlertBlock* b = nullptr;
    win_get_data(pl::GetActiveWindow(), 0, sizeof b, &b);
    return b ? b->text : "";
  }

  static constexpr uint16_t kModels[] = {DOC_LIST_MODEL_21, 0};
  static inline std::string g_report_path;
  static inline int g_dialogs = 0;
  std::string dir_, model_;
  MmHandle loaded_ = 0;
  decltype(strm_save_dialog_hook) saved_dialog_ = nullptr;
};

TEST_F(LoadReport, YesWritesTheReportOfTheLoadsViolations) {
  EXPECT_EQ(load(), "Errors have been detected while opening this model. Do you want an error report?");
  driver->key(pl::VK_RETURN);  // Yes, the default
  EXPECT_EQ(loaded_, 0u);
  EXPECT_EQ(g_dialogs, 1);
  EXPECT_EQ(slurp(g_report_path),
            "\r\nErrors for concept \"project\":\r\n"
            "    No value for descriptor \"name\" when\r\n        adding \"\".\r\n"
            "\r\nErrors for concept \"word\":\r\n"
            "    Duplicates on descriptor(s) \"key of the model, name\" when\r\n        adding \"Order\".\r\n");
}

TEST_F(LoadReport, NoWritesNothing) {
  EXPECT_EQ(load(), "Errors have been detected while opening this model. Do you want an error report?");
  pl::POINT no = pl::HeadlessDriver::center_of(pl::GetDlgItem(pl::GetActiveWindow(), DLG_NO));
  driver->click(no.x, no.y);
  EXPECT_EQ(loaded_, 0u);
  EXPECT_EQ(g_dialogs, 0);
  EXPECT_FALSE(std::filesystem::exists(g_report_path));
}

}  // namespace
}  // namespace screens_test
