// Every list page of occurrences under an owner, worked as a user works it
// in the whole program: the edit fields beside the list typed with the
// keyboard and the buttons clicked with the mouse. Add makes the occurrence
// under the page's owner, lists and selects it and clears the fields; a
// selected row loads the fields and Modify writes them; Delete asks, takes
// the occurrence away and is one undo step.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "diagram/diag.h"
#include "foundation/arr.h"
#include "model/mod.h"
#include "model/mod_util.h"
#include "objectdb/base.h"
#include "objectdb/object.h"
#include "objectdb/op.h"
#include "objectdb/service.h"
#include "objectdb/trans.h"
#include "platform/ctl.h"
#include "platform/dlg.h"
#include "platform/msg.h"
#include "platform/win.h"
#include "screens/ecran.h"
#include "screens/ecran_api.h"
#include "screens/ecran_cc.h"
#include "shell/mdoc_view.h"
#include "shell/shell_desc.h"
#include "shell/shell_services.h"
#include "tests/shell/shell_fixture.h"
#include "windowing/alert.h"
#include "windowing/dlg.h"
#include "windowing/win.h"

namespace model_test {
namespace {

// The owners the pages show: the project and the model of the view, or an
// occurrence made for the test under them.
enum class Owner { kProject, kModel, kEntity, kRelationship, kDomain, kWord, kStructure, kComponent, kMeasured };

// A field typed before a click: an edit gets the text, a check box is clicked
// when the text is "x".
struct Typed {
  // For a text that starts with '#', this is the id of the concept list, and a row is clicked
  // there instead of an edit being typed into.
  uint16_t id;
  // Because "x" and a leading '#' have these meanings, neither can be typed as ordinary text
  // through this table. An empty text clears the edit.
  const char* text;
};
// What the occurrence holds afterwards: an attribute's text (a link: the
// name of what it leads to; a number or a flag: its decimal value).
struct Held {
  const char* attr;
  const char* text;
};

// One row describes a page completely: how to open it, its controls, what to type and what must be
// stored afterwards. The rows are filled by position, so a field added or moved here shifts the
// values in the tables below.
struct Case {
  const char* what;
  Owner owner;
  uint16_t command;                     // the menu command that opens the page on its owner, else 0
  const char *screen, *block;           // the screen opened on an owner of the test's own
  // An index into the screen's pages. It is also needed for pages opened from the menu, since the
  // page's window is looked up through it.
  uint16_t page;                        // its page
  // These ids differ from page to page, for instance Delete is 4, 7 or 9. Control 2, which closes
  // the page, is the same throughout and so is not part of the row.
  uint16_t list, add, modify, remove;   // the controls
  const char* cls;                      // what the page makes
  const char* owner_attr;               // its link to the owner
  std::vector<Typed> create;            // its name first (after a concept row)
  // May be empty when there is nothing to check beyond the name and the link to the owner.
  std::vector<Held> created;
  // Typed over the selected row before Modify. The value in changed must hold after that and again
  // once the deletion has been undone.
  Typed change;
  Held changed;
};

// Starts the program, puts one owner of each kind into the view's base and offers the user's
// gestures beside direct reads of the base. The tests act through the windows and check through
// the base, so a list that shows something not stored, or the reverse, is noticed.
class ListPages : public shell_test::Program {
 protected:
  void SetUp() override {
    Program::SetUp();
    // Both bindings are made between the base fixture's set-up and the start of the program; keep
    // them ahead of start().
    diag_bind_shell();
    mod_bind_shell();
    start();
    view_ = view();
    ASSERT_NE(view_, nullptr);
    // The object calls below work on the view's base, which this scope selects until SetUp
    // returns. The helpers that read the base later each open a scope of their own.
    ShellBaseScope scope(view_->base);
    bd_trans_begin();
    // The names matter beyond this function: the tables type CUSTOMER, AMOUNT, DOCUMENTS and
    // customer into link fields, and the pages must find these occurrences by them.
    entity_ = made_under_model("entite", "CUSTOMER");
    relationship_ = made_under_model("association", "ORDERS");
    domain_ = named_under_project("domaine", "AMOUNT");
    structure_ = named_under_project("structure", "ADDRESS");
    category_ = named_under_project("categ_comp", "DOCUMENTS");
    // The two categories differ in struct_itc: 0 for the one of INVOICE, 1 for the one of
    // SHIPMENT. The component characteristics page is opened on SHIPMENT.
    shell_write_number(&category_, mod_attr("categ_comp", "struct_itc"), 0);
    component_ = named_under_project("composante", "INVOICE");
    link(component_, "composante", "le_categ_comp", category_);
    BdObjectKey measures = named_under_project("categ_comp", "MEASURES");
    shell_write_number(&measures, mod_attr("categ_comp", "struct_itc"), 1);
    measured_ = named_under_project("composante", "SHIPMENT");
    link(measured_, "composante", "le_categ_comp", measures);
    // A word belongs to the model and not to the project, so it is linked here by hand.
    word_ = named("mot", "customer");
    link(word_, "mot", "le_repres_quills", view_->repres_key);
    // Everything above is one transaction, and a failed commit stops the test before any page is
    // opened.
    ASSERT_EQ(commit(), 0);
  }
  void TearDown() override {
    // gtest calls TearDown even when SetUp stopped at an assertion, so the view may still be null.
    // It is released before the program itself is taken down.
    if (view_) mdoc_view_release(view_);
    Program::TearDown();
  }

  // Begins and ends no transaction, so it must be called between bd_trans_begin and commit, as
  // SetUp does.
  static BdObjectKey named(const char* cls, const char* name) {
    BdObjectKey o = add(cls);
    shell_write_text(&o, mod_attr(cls, "nom"), name);
    return o;
  }
  BdObjectKey named_under_project(const char* cls, const char* name) {
    BdObjectKey o = named(cls, name);
    link(o, cls, "le_projet", view_->project_key);
    return o;
  }
  // An entity or a relationship: its role and the part common to both.
  BdObjectKey made_under_model(const char* role_class, const char* name) {
    // The name goes on the common part alone, and both parts are linked to the model.
    BdObjectKey common = named("ent_ass", name);
    BdObjectKey role = add(role_class);
    link(role, role_class, "le_ent_ass", common);
    link(role, role_class, "le_repres_quills", view_->repres_key);
    link(common, "ent_ass", "le_repres_quills", view_->repres_key);
    // The common part is returned because an attribute's le_ent_ass leads to it and not to the
    // role, and the tests compare that link with the owner.
    return common;
  }

  BdObjectKey owner_of(Owner o) const {
    switch (o) {
      case Owner::kProject: return view_->project_key;
      case Owner::kModel: return view_->repres_key;
      case Owner::kEntity: return entity_;
      case Owner::kRelationship: return relationship_;
      case Owner::kDomain: return domain_;
      case Owner::kWord: return word_;
      case Owner::kStructure: return structure_;
      case Owner::kComponent: return component_;
      case Owner::kMeasured: return measured_;
    }
    // Reached only for a value outside the enumeration; the switch has no default, so that a
    // compiler can warn about an owner left out.
    return {};
  }

  // The page of the case, opened as the program opens it: from the menu, or
  // on the owner as opening it from its list does.
  pl::HWND open(const Case& c) {
    // Instances are counted first because the new one is then found at exactly this index.
    uint32_t before = ecran_instance_count();
    if (c.command) {
      command(c.command);
    } else {
      EcranScreen* s = ecran_screen_by_name(c.screen);
      EXPECT_NE(s, nullptr) << c.screen;
      // The failure is already recorded, and a function that returns a value cannot use ASSERT.
      // Returning no window lets the caller's own ASSERT end the test.
      if (!s) return 0;
      EcranBlock* b = ecran_block_by_name(s, c.block);
      BdObjectKey owner = owner_of(c.owner);
      MmHandle h = 0;
      ShellBaseScope scope(view_->base);
      // The run is a list of one owner. Page 0 is passed as no page at all, while any other page
      // is named explicitly.
      ecran_open(&h, model_windows().at(0), s, c.page ? s->pages()[c.page] : nullptr, EcranRun{b, 1, &owner});
      driver->settle();
    }
    EXPECT_EQ(ecran_instance_count(), before + 1) << c.what;
    // The count is tested a second time because EXPECT does not leave the function, and without a
    // new instance the index below would lead to nothing.
    if (ecran_instance_count() != before + 1) return 0;
    EcranInstance* inst = mm_deref_as<EcranInstance>(ecran_instance_at(before), 0);
    return ecran_page_window(inst, inst->screen->pages()[c.page]);
  }

  // The user's hand: a click in the middle of a control, a row clicked, an
  // edit's text replaced by typing.
  void click(pl::HWND w, uint16_t id) {
    pl::HWND control = pl::GetDlgItem(w, id);
    ASSERT_NE(control, pl::HWND{}) << id;
    // A click on a greyed control would simply have no effect and the failure would appear much
    // later. As in any helper, the assertion leaves only this function and the test itself goes
    // on.
    ASSERT_TRUE(pl::IsWindowEnabled(control)) << id << " is greyed";
    pl::POINT p = pl::HeadlessDriver::center_of(control);
    driver->click(p.x, p.y);
    driver->settle();
  }
  void click_row(pl::HWND w, uint16_t list, int32_t row) {
    pl::HWND control = pl::GetDlgItem(w, list);
    pl::RECT r{};
    // Scrolls the row into view first; the rectangle of a row further down would lie outside the
    // visible list and the click would miss it.
    pl::SendMessage(control, pl::LB_SETTOPINDEX, static_cast<pl::WPARAM>(row), 0);
    ASSERT_NE(pl::SendMessage(control, pl::LB_GETITEMRECT, static_cast<pl::WPARAM>(row), reinterpret_cast<pl::LPARAM>(&r)),
              pl::LB_ERR);
    // The rectangle is in the list's own coordinates. The point is a few pixels in from the left
    // edge and halfway down the row.
    pl::POINT p = pl::HeadlessDriver::client_point(control, r.left + 4, (r.top + r.bottom) / 2);
    driver->click(p.x, p.y);
    driver->settle();
  }
  // "#class": the row of that class in a user-defined-field page's concepts.
  void type(pl::HWND w, const Typed& t) {
    // A click is all that is done, so the outcome depends on the state the control had before.
    if (std::string(t.text) == "x") return click(w, t.id);
    if (t.text[0] == '#') return click_row(w, t.id, concept_row(t.text + 1));
    click(w, t.id);
    // End and then Shift+Home select the whole text, wherever the first click put the caret, so
    // that typing replaces it. An empty text needs the Delete key, since typing nothing would
    // leave the old text in place.
    driver->key(pl::VK_END);
    driver->key(pl::VK_HOME, pl::kShift);
    if (*t.text) driver->type(t.text);
    else driver->key(pl::VK_DELETE);
    driver->settle();
  }
  static int32_t concept_row(const char* cls) {
    // The array belongs to this function and is destroyed below. Its index is taken as the row in
    // the list box, so the page must show the concepts in the same order.
    MmHandle rows = cc_concept_list(0);
    int32_t found = -1;
    for (uint32_t i = 0; i < arr_count(rows) && found < 0; ++i) {
      const MetaClassRecord* c = nullptr;
      arr_get(rows, i, &c, 1);
      // Class records are compared by address, not by name.
      if (c == bd_class_by_name(cls)) found = static_cast<int32_t>(i);
    }
    arr_destroy(rows);
    EXPECT_GE(found, 0) << cls;
    return found;
  }
  static std::string text_of(pl::HWND w, uint16_t id) {
    // Starts empty, so a read that writes nothing gives an empty string.
    char text[256] = "";
    dlg_get_item_text(w, id, text, sizeof text);
    return text;
  }
  // The alerts over the page, each answered with Return.
  std::vector<std::string> answer_alerts(pl::HWND page) {
    std::vector<std::string> texts;
    // Stops when the page, the frame or no window is active. The limit of five keeps an alert that
    // comes back each time from holding the test for ever.
    for (pl::HWND a = pl::GetActiveWindow(); a && a != page && a != win_frame() && texts.size() < 5;
         a = pl::GetActiveWindow()) {
      DlgAlertBlock* b = nullptr;
      // The text is read before Return is pressed, because the alert's window is closed by the
      // key. A window without the alert's data is reported as "?".
      win_get_data(a, 0, sizeof b, &b);
      texts.push_back(b ? b->text : "?");
      driver->key(pl::VK_RETURN);
      driver->settle();
    }
    return texts;
  }
  std::vector<uint32_t> rows_of(pl::HWND w, uint16_t list) {
    std::vector<uint32_t> out;
    uint32_t n = 0;
    dlg_list_get_count(w, list, &n);
    for (uint32_t i = 0; i < n; ++i) {
      BdObjectKey k{};
      ecran_window_list_row_key(w, list, i, &k);
      // Each row yields one entry, with 0 for a row without an occurrence, so the size of the
      // result is also the number of rows and an index is a row number.
      out.push_back(k.null ? 0 : bd_key_handle(&k));
    }
    return out;
  }
  static std::vector<int32_t> selected(pl::HWND w, uint16_t list) {
    std::vector<int32_t> out;
    int32_t r = -1;
    while (dlg_list_next_selected(w, list, r, &r)) out.push_back(r);
    return out;
  }

  // The live occurrences of the class whose name is the text.
  std::vector<BdObjectKey> named_now(const char* cls, const char* name) {
    // Looks through the whole base and not under one owner, so an occurrence of the same class and
    // name left by an earlier case would be counted too.
    ShellBaseScope scope(view_->base);
    std::vector<BdObjectKey> out;
    // A domain value has no nom; its value stands in for the name.
    const char* name_attr = std::string(cls) == "valeur_dom" ? "valeur" : "nom";
    for (const BdObjectKey& k : mod_all(mod_class(cls)))
      if (mod_read_text(&k, mod_attr(cls, name_attr)) == name) out.push_back(k);
    return out;
  }
  // Turns a stored value into the text form used in the tables, so that texts, numbers, flags and
  // links can be compared in the same way.
  std::string held(const BdObjectKey& o, const char* cls, const char* attr) {
    ShellBaseScope scope(view_->base);
    const MetaAttributeRecord* a = mod_attr(cls, attr);
    if (a->link()) {
      BdObjectKey to = mod_read_link(&o, a);
      if (to.null) return "<none>";
      // Whether the target can be shown by name is decided by its class. One without a nom is told
      // apart by comparing handles with the view's model.
      const MetaAttributeRecord* nom = bd_class_attr_by_name(a->link()->target(), "nom");
      if (nom) return mod_read_text(&to, nom);
      return bd_key_handle(&to) == bd_key_handle(&view_->repres_key) ? "the model" : "another";
    }
    BdValueRoom v{};
    mod_read(&o, a, &v);
    if (v.null) return "<null>";
    uint16_t code = a->type()->code();
    // These three types are read as text and any other as a number, so a length of 8 reads "8" and
    // a set flag "1".
    if (code == VAL_CHAINE || code == VAL_IDENT || code == VAL_TEXTE) return mod_read_text(&o, a);
    return std::to_string(mod_read_number(&o, a));
  }
  bool live(const BdObjectKey& o) {
    ShellBaseScope scope(view_->base);
    return bd_obj_is_live(&o) == 1;
  }
  bool linked_to(const BdObjectKey& o, const char* cls, const char* attr, const BdObjectKey& owner) {
    ShellBaseScope scope(view_->base);
    BdObjectKey to = mod_read_link(&o, mod_attr(cls, attr));
    // Handles are compared rather than key structures, and a null link never matches.
    return !to.null && bd_key_handle(&to) == bd_key_handle(&owner);
  }
  void undo() {
    // The page was the last window worked in, so the model window is told that it is active before
    // Undo is sent.
    pl::SendMessage(model_windows().at(0), pl::WM_MDIACTIVATE, 0, 0);
    command(SHELL_CMD_UNDO);
  }

  // Null until SetUp has obtained it, which TearDown relies on.
  MdocView* view_ = nullptr;
  BdObjectKey entity_{}, relationship_{}, domain_{}, structure_{}, category_{}, component_{}, measured_{}, word_{};
};

// Takes each page through a whole life: add, select, modify, delete, undo, close and reopen.
// Values are checked in the base and rows in the list at each stage.
TEST_F(ListPages, EachPageAddsModifiesAndDeletesUnderItsOwner) {
  // The cases share one base, and each leaves its occurrence alive because the deletion is undone.
  // Names must therefore differ within a class, as with Number, Quantity and Street for the
  // attributes. In the component categories, two controls set one flag: clicking 14 stores 1 and
  // clicking 13 stores 0.
  const Case cases[] = {
      {"Entity Attributes", Owner::kEntity, 0, "e47entite", "t47ent_ass", 1, 16, 7, 8, 4, "attribut", "le_ent_ass",
       {{11, "Number"}, {12, "NUM"}, {13, "AMOUNT"}, {14, "8"}, {17, "x"}},
       {{"nom_code", "NUM"}, {"le_domaine", "AMOUNT"}, {"longueur", "8"}, {"code_ident", "1"},
        {"le_repres_quills", "the model"}},
       {14, "10"}, {"longueur", "10"}},
      {"Relationship Attributes", Owner::kRelationship, 0, "e49association", "t49ent_ass", 1, 13, 7, 8, 4,
       "attribut", "le_ent_ass", {{11, "Quantity"}, {12, "QTY"}, {14, "AMOUNT"}, {15, "4"}},
       {{"nom_code", "QTY"}, {"le_domaine", "AMOUNT"}, {"longueur", "4"}}, {12, "QUANT"}, {"nom_code", "QUANT"}},
      {"Attributes", Owner::kModel, 1539, nullptr, nullptr, 0, 17, 9, 15, 4, "attribut", "le_repres_quills",
       {{11, "Street"}, {12, "STR"}, {13, "CUSTOMER"}, {14, "AMOUNT"}, {16, "30"}},
       {{"le_ent_ass", "CUSTOMER"}, {"le_domaine", "AMOUNT"}, {"longueur", "30"}}, {11, "Road"}, {"nom", "Road"}},
      {"Common Items", Owner::kProject, 1281, nullptr, nullptr, 0, 40, 7, 8, 4, "item_commun", "le_projet",
       {{11, "Price"}, {12, "PRC"}, {13, "AMOUNT"}, {14, "9"}},
       {{"nom_code", "PRC"}, {"le_domaine", "AMOUNT"}, {"longueur", "9"}}, {12, "PRICE"}, {"nom_code", "PRICE"}},
      {"Base Types", Owner::kProject, 1284, nullptr, nullptr, 0, 40, 7, 8, 4, "type_base", "le_projet",
       {{11, "Money"}, {12, "MNY"}, {13, "12"}}, {{"nom_code", "MNY"}, {"longueur", "12"}}, {13, "14"},
       {"longueur", "14"}},
      {"Domains", Owner::kProject, 1283, nullptr, nullptr, 0, 40, 7, 8, 4, "domaine", "le_projet",
       {{11, "Rate"}, {12, "RT"}, {14, "5"}, {15, "2"}}, {{"nom_code", "RT"}, {"longueur", "5"}, {"nb_decimale", "2"}},
       {15, "3"}, {"nb_decimale", "3"}},
      {"Domain Values", Owner::kDomain, 0, "e6domaine", "t6domaine", 1, 10, 7, 8, 9, "valeur_dom", "le_domaine",
       {{5, "Low"}}, {}, {5, "Lowest"}, {"valeur", "Lowest"}},
      {"Data Structures", Owner::kProject, 1282, nullptr, nullptr, 0, 40, 7, 8, 4, "structure", "le_projet",
       {{11, "Parcel"}, {12, "PCL"}}, {{"nom_code", "PCL"}}, {12, "PARCEL"}, {"nom_code", "PARCEL"}},
      {"Integrity Constraints", Owner::kModel, 1541, nullptr, nullptr, 0, 40, 7, 8, 4, "contrainte_int",
       "le_repres_quills", {{11, "Positive"}, {12, "POS"}}, {{"nom_code", "POS"}}, {11, "Positives"},
       {"nom", "Positives"}},
      {"Abbreviations", Owner::kModel, 1542, nullptr, nullptr, 0, 10, 7, 8, 9, "abreviation", "le_repres_quills",
       {{3, "cust"}, {4, "customer"}}, {{"le_mot", "customer"}}, {3, "cst"}, {"nom", "cst"}},
      {"Words", Owner::kModel, 0, "e51mots", "t51repres_quills", 0, 10, 7, 8, 9, "mot", "le_repres_quills",
       {{3, "number"}}, {}, {3, "numbers"}, {"nom", "numbers"}},
      {"Word Abbreviations", Owner::kWord, 0, "e52mot", "t52mot", 0, 10, 7, 8, 9, "abreviation", "le_mot",
       {{3, "custo"}}, {{"le_repres_quills", "the model"}}, {3, "cus"}, {"nom", "cus"}},
      {"User Defined Fields", Owner::kProject, 1294, nullptr, nullptr, 0, 9, 4, 6, 7, "caracter_cplt", "le_projet",
       {{3, "Owner"}}, {}, {3, "Keeper"}, {"nom", "Keeper"}},
      {"Model User Defined Fields", Owner::kProject, 1547, nullptr, nullptr, 0, 9, 4, 6, 7, "caracter_cplt",
       "le_projet", {{10, "#entite"}, {3, "Volume"}}, {{"no_composante", "71500"}}, {3, "Size"}, {"nom", "Size"}},
      {"Components", Owner::kProject, 1289, nullptr, nullptr, 0, 40, 7, 8, 4, "composante", "le_projet",
       {{11, "Ledger"}, {12, "LDG"}, {13, "DOCUMENTS"}}, {{"nom_code", "LDG"}, {"le_categ_comp", "DOCUMENTS"}},
       {12, "LEDGER"}, {"nom_code", "LEDGER"}},
      {"Structure Components", Owner::kStructure, 0, "evkp_structure", "tvkpst_structure", 2, 10, 7, 8, 9,
       "composante", "le_structure", {{11, "Label"}, {12, "DOCUMENTS"}}, {{"le_projet", "Project1"}}, {11, "Labels"}, {"nom", "Labels"}},
      {"Component Characteristics", Owner::kMeasured, 0, "evkp_composante", "tvkpco_composante", 1, 40, 7, 8, 4,
       "caract", "le_composante", {{11, "Height"}, {12, "HGT"}, {13, "AMOUNT"}, {14, "3"}},
       {{"le_domaine", "AMOUNT"}, {"longueur", "3"}, {"le_projet", "Project1"}}, {14, "4"}, {"longueur", "4"}},
      {"Characteristics", Owner::kProject, 1290, nullptr, nullptr, 0, 40, 7, 8, 4, "caract", "le_projet",
       {{11, "Weight"}, {12, "WGT"}, {13, "AMOUNT"}, {14, "6"}},
       {{"nom_code", "WGT"}, {"le_domaine", "AMOUNT"}, {"longueur", "6"}}, {14, "7"}, {"longueur", "7"}},
      {"Component Categories", Owner::kProject, 1291, nullptr, nullptr, 0, 40, 7, 8, 4, "categ_comp", "le_projet",
       {{11, "Forms"}, {12, "FRM"}, {14, "x"}}, {{"nom_code", "FRM"}, {"struct_itc", "1"}}, {13, "x"},
       {"struct_itc", "0"}},
      {"Correspondence Categories", Owner::kProject, 1292, nullptr, nullptr, 0, 40, 7, 8, 4, "categ_corresp",
       "le_projet", {{11, "Derived"}, {12, "DRV"}}, {{"nom_code", "DRV"}}, {12, "DER"}, {"nom_code", "DER"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pl::HWND w = open(c);
    ASSERT_NE(w, pl::HWND{});
    const BdObjectKey owner = owner_of(c.owner);
    // When the first entry picks a concept, the name is the second one: for "#entite" followed by
    // "Volume" it is Volume.
    const Typed& named_by = c.create[c.create.front().text[0] == '#' ? 1 : 0];
    const char* name = named_by.text;
    // Taken before anything is typed, so the owner's existing rows, such as the domains SetUp
    // made, do not disturb the comparison.
    size_t before = rows_of(w, c.list).size();

    for (const Typed& t : c.create) type(w, t);
    click(w, c.add);
    // Compared with an empty list, so any message put up by Add fails the test and its text is
    // shown.
    EXPECT_EQ(answer_alerts(w), std::vector<std::string>{});
    std::vector<BdObjectKey> made = named_now(c.cls, name);
    // Must stop here on failure, since the first element is used next.
    ASSERT_EQ(made.size(), 1u) << "one " << c.cls << " named " << name;
    BdObjectKey o = made[0];
    EXPECT_TRUE(linked_to(o, c.cls, c.owner_attr, owner)) << "made under the page's owner";
    for (const Held& h : c.created) EXPECT_EQ(held(o, c.cls, h.attr), h.text) << h.attr;
    std::vector<uint32_t> rows = rows_of(w, c.list);
    ASSERT_EQ(rows.size(), before + 1) << "listed";
    auto at = std::find(rows.begin(), rows.end(), bd_key_handle(&o));
    // The row is searched for by handle because the list may place it anywhere, not just at the
    // end.
    ASSERT_NE(at, rows.end()) << "listed under its owner";
    int32_t row = static_cast<int32_t>(at - rows.begin());
    EXPECT_EQ(selected(w, c.list), std::vector<int32_t>{row}) << "the new row is selected";
    for (const Typed& t : c.create) {
      // Check boxes and concept rows hold no typed text, so clearing does not apply to them.
      if (std::string(t.text) == "x" || t.text[0] == '#') continue;
      EXPECT_EQ(text_of(w, t.id), "") << t.id << " cleared for the next one";
    }

    // The row is already selected, but Add has cleared the fields; the click is what loads them
    // again.
    click_row(w, c.list, row);
    EXPECT_EQ(text_of(w, named_by.id), name) << "the selected row fills the fields";
    type(w, c.change);
    click(w, c.modify);
    EXPECT_EQ(answer_alerts(w), std::vector<std::string>{});
    EXPECT_EQ(held(o, c.cls, c.changed.attr), c.changed.text) << "modified";

    // Uses the row number found after Add, so a modified occurrence is expected to stay in its
    // place in the list.
    click_row(w, c.list, row);
    click(w, c.remove);
    // Delete asks first, and Return gives the default answer. The question's text is not checked
    // here.
    answer_alerts(w);
    EXPECT_FALSE(live(o)) << "deleted";
    EXPECT_EQ(rows_of(w, c.list).size(), before);

    undo();
    EXPECT_TRUE(live(o)) << "one undo brings it back";
    // The modified value must still be there: undo takes back the deletion as one step and leaves
    // the earlier Modify alone.
    EXPECT_EQ(held(o, c.cls, c.changed.attr), c.changed.text);
    rows = rows_of(w, c.list);
    EXPECT_NE(std::find(rows.begin(), rows.end(), bd_key_handle(&o)), rows.end()) << "listed again";
    click(w, 2);
    answer_alerts(w);

    w = open(c);
    // The page is opened afresh so that its rows are read from the base again and do not come from
    // what the first window kept.
    ASSERT_NE(w, pl::HWND{});
    // The new page has no concept selected yet, and its list depends on the concept, so that row
    // is picked again before the rows are read.
    for (const Typed& t : c.create)
      if (t.text[0] == '#') type(w, t);
    rows = rows_of(w, c.list);
    EXPECT_NE(std::find(rows.begin(), rows.end(), bd_key_handle(&o)), rows.end()) << "listed on reopening";
    click(w, 2);
    answer_alerts(w);
  }
}

// Occurrences kept in order under their owner take the next sequence when
// the user types none: a second one added straight after the first is
// kept too, and listed after it.
TEST_F(ListPages, OccurrencesAddedOneAfterAnotherAreKeptInOrder) {
  // Reuses the page description with its checks and its change left empty, since here nothing is
  // modified or deleted.
  struct Twice {
    Case page;
    const char* second;  // the name typed for the second add, the other fields as for the first
  };
  // These are pages whose classes have a sequence attribute, and no row types a value for it.
  const Twice cases[] = {
      {{"Entity Attributes", Owner::kEntity, 0, "e47entite", "t47ent_ass", 1, 16, 7, 8, 4, "attribut", "le_ent_ass",
        {{11, "Number"}, {13, "AMOUNT"}}, {}, {}, {}},
       "Rank"},
      {{"Relationship Attributes", Owner::kRelationship, 0, "e49association", "t49ent_ass", 1, 13, 7, 8, 4,
        "attribut", "le_ent_ass", {{11, "Quantity"}, {14, "AMOUNT"}}, {}, {}, {}},
       "Discount"},
      {{"Domain Values", Owner::kDomain, 0, "e6domaine", "t6domaine", 1, 10, 7, 8, 9, "valeur_dom", "le_domaine",
        {{5, "Low"}}, {}, {}, {}},
       "High"},
      {{"Component Characteristics", Owner::kMeasured, 0, "evkp_composante", "tvkpco_composante", 1, 40, 7, 8, 4,
        "caract", "le_composante", {{11, "Height"}, {13, "AMOUNT"}}, {}, {}, {}},
       "Width"},
      {{"User Defined Fields", Owner::kProject, 1294, nullptr, nullptr, 0, 9, 4, 6, 7, "caracter_cplt", "le_projet",
        {{3, "Owner"}}, {}, {}, {}},
       "Keeper"},
      {{"Model User Defined Fields", Owner::kProject, 1547, nullptr, nullptr, 0, 9, 4, 6, 7, "caracter_cplt",
        "le_projet", {{10, "#entite"}, {3, "Volume"}}, {}, {}, {}},
       "Size"},
  };
  for (const Twice& t : cases) {
    const Case& c = t.page;
    SCOPED_TRACE(c.what);
    pl::HWND w = open(c);
    ASSERT_NE(w, pl::HWND{});
    // Kept as an index because it is also where the second round of typing starts, which skips the
    // concept row before it.
    const size_t named_by = c.create.front().text[0] == '#' ? 1 : 0;
    std::vector<BdObjectKey> made;
    for (const char* name : {c.create[named_by].text, t.second}) {
      // The concept stays selected: the second name is typed straight after the first add.
      for (size_t i = made.empty() ? 0 : named_by; i < c.create.size(); ++i)
        type(w, i == named_by ? Typed{c.create[i].id, name} : c.create[i]);
      // The first add leaves its new row selected, so the second add also shows that this
      // selection does not get in its way.
      click(w, c.add);
      EXPECT_EQ(answer_alerts(w), std::vector<std::string>{}) << name;
      std::vector<BdObjectKey> now = named_now(c.cls, name);
      ASSERT_EQ(now.size(), 1u) << "one " << c.cls << " named " << name;
      EXPECT_TRUE(linked_to(now[0], c.cls, c.owner_attr, owner_of(c.owner))) << name;
      EXPECT_NE(held(now[0], c.cls, "sequence"), "<null>") << name << " takes a sequence";
      // Kept in the order of adding, so element 0 is the first one made in the comparisons below.
      made.push_back(now[0]);
    }
    auto sequence = [&](const BdObjectKey& o) {
      std::string text = held(o, c.cls, "sequence");
      // A missing sequence becomes -1 because std::stol would throw on "<null>". Two missing ones
      // still fail the comparison, as -1 is not less than -1.
      return text == "<null>" ? -1L : std::stol(text);
    };
    EXPECT_LT(sequence(made[0]), sequence(made[1]));
    std::vector<uint32_t> rows = rows_of(w, c.list);
    auto first = std::find(rows.begin(), rows.end(), bd_key_handle(&made[0]));
    auto second = std::find(rows.begin(), rows.end(), bd_key_handle(&made[1]));
    ASSERT_NE(first, rows.end());
    // Both must be found before their places are compared: the end of the list lies after any row,
    // so a missing second one would otherwise seem correctly placed.
    ASSERT_NE(second, rows.end());
    EXPECT_LT(first, second) << "the second is listed after the first";
    click(w, 2);
    answer_alerts(w);
  }
}

// Project > Representations lists the model the project's description
// counts; selected, it may be opened but not deleted.
TEST_F(ListPages, RepresentationsListTheModelThatTheProjectCounts) {
  constexpr uint16_t kRepresentations = 1288, kList = 40, kDelete = 4;
  // The remaining members stay zero or null, which is enough for open() with a menu command: page
  // 0 and no screen name.
  Case c{};
  c.what = "Representations";
  c.command = kRepresentations;
  pl::HWND w = open(c);
  ASSERT_NE(w, pl::HWND{});
  // The key compared is represent_key, not the repres_key that serves as the model elsewhere in
  // these tests. The comparison also requires that nothing else is listed.
  EXPECT_EQ(rows_of(w, kList), std::vector<uint32_t>{bd_key_handle(&view_->represent_key)});
  // The row is selected first so that the greyed Delete concerns this model and not merely an
  // empty selection.
  click_row(w, kList, 0);
  EXPECT_FALSE(pl::IsWindowEnabled(pl::GetDlgItem(w, kDelete))) << "a diagram's model is not deleted here";
  click(w, 2);
}

}  // namespace
}  // namespace model_test
