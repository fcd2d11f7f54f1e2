// Components dropped on a diagram: applied to an entity's symbol, placed as
// a new entity, or processed by their data structure; the attributes they
// make or update, the correspondences they leave and the copy's log; and
// the drag from a category's palette that sends them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "diagram/diag.h"
#include "diagram/diag_component.h"
#include "diagram/diag_mouse.h"
#include "foundation/mm.h"
#include "model/dict_struct.h"
#include "model/mod.h"
#include "objectdb/base.h"
#include "objectdb/object.h"
#include "objectdb/prog.h"
#include "objectdb/service.h"
#include "objectdb/trans.h"
#include "platform/dlg.h"
#include "platform/kernel.h"
#include "platform/win.h"
#include "repository/repo.h"
#include "repository/repo_internal.h"
#include "shell/mdoc_doc.h"
#include "shell/mdoc_view.h"
#include "shell/shell_desc.h"
#include "shell/shell_services.h"
#include "tests/expert/exp_fixture.h"
#include "tests/repository/repo_fixture.h"
#include "windowing/dlg.h"
#include "windowing/win.h"

namespace repo_test {
namespace {

using exp_test::Node;

struct Characteristic {
  const char* name;
  const char* alias;
  uint32_t sequence;
};

std::string text(const BdObjectKey& o, const char* cls, const char* attr) {
  char t[VAL_TEXT_BUFFER] = "";
  shell_read_text(&o, repo_attr(cls, attr), t, sizeof t);
  return t;
}

class ComponentCopy : public exp_test::ExpertProgram {
 protected:
  void SetUp() override {
    ExpertProgram::SetUp();
    // As the program binds them: the drop places symbols and names attributes.
    diag_bind_shell();
    mod_bind_shell();
    repo_bind_shell();
    start_model();
  }
  void TearDown() override {
    close_log();
    ExpertProgram::TearDown();
  }
  // A component of the model's project with its characteristics, in a
  // category applied by characteristics (1) or by data structure (0).
  BdObjectKey component(const char* name, std::vector<Characteristic> characteristics, uint32_t struct_itc = 1) {
    bd_trans_begin();
    const BdObjectKey& project = view()->project_key;
    BdObjectKey category{};
    repo_categ_comp_get(project, &category, struct_itc ? 71500 : 70200, struct_itc ? 22722 : 22723, struct_itc);
    BdObjectKey c = add("composante");
    link(c, "composante", "le_projet", project);
    link(c, "composante", "le_categ_comp", category);
    shell_write_text(&c, repo_attr("composante", "nom"), name);
    shell_write_text(&c, repo_attr("composante", "notice"), "From the repository");
    for (const Characteristic& ch : characteristics) {
      BdObjectKey k = add("caract");
      link(k, "caract", "le_projet", project);
      link(k, "caract", "le_composante", c);
      shell_write_text(&k, repo_attr("caract", "nom"), ch.name);
      if (ch.alias) shell_write_text(&k, repo_attr("caract", "alias"), ch.alias);
      shell_write_number(&k, repo_attr("caract", "sequence"), ch.sequence);
      shell_write_number(&k, repo_attr("caract", "longueur"), 12);
    }
    EXPECT_EQ(commit(), 0);
    return c;
  }
  // An attribute of the node, without domain or common item.
  void own_attribute(const Node& n, const char* name, const char* alias, uint32_t sequence) {
    bd_trans_begin();
    BdObjectKey a = add("attribut");
    link(a, "attribut", "le_ent_ass", n.ea);
    link(a, "attribut", "le_repres_quills", model());
    shell_write_text(&a, repo_attr("attribut", "nom"), name);
    if (alias) shell_write_text(&a, repo_attr("attribut", "alias"), alias);
    shell_write_number(&a, repo_attr("attribut", "sequence"), sequence);
    EXPECT_EQ(commit(), 0) << name;
  }
  // The entity's symbol, which the diagram made with it.
  static BdObjectKey symbol(const Node& n) {
    std::vector<BdObjectKey> symbols = shell_related(&n.role, repo_attr("entite", "les_rg_entite"));
    EXPECT_EQ(symbols.size(), 1u);
    return symbols.empty() ? repo_no_object() : symbols.front();
  }
  // Drops the component through the object service; the error it raised.
  ErrCode drop(const BdObjectKey& c, const BdObjectKey* on, uint16_t options, uint16_t apply_mode = 1) {
    RepoComponentRequest r{};
    r.head.kind = REPO_SERVICE_COMPONENT;
    r.point = GeoPoint{9000, 9000};
    r.target_kind = on;
    r.mask2 = options;
    r.mask3 = 1;
    r.component = &c;
    r.struct_itc = apply_mode;
    r.view = view();
    ErrCode code = 0;
    run_on_program([&] { code = err_catch([&] { shell_object_service(&r.head, 0, 0); }); });
    return code;
  }
  // The palette of the component's category, opened as from the Palettes
  // menu; its window.
  pl::HWND open_palette(const BdObjectKey& c) {
    BdObjectKey category = repo_follow(c, "composante", "le_categ_comp");
    PalComponentList* list = pal_component_list(view());
    for (uint32_t i = 0; i < list->entries.size(); ++i)
      if (bd_key_handle(&list->entries[i].category) == bd_key_handle(&category)) {
        run_on_program([&] { pal_component_palette_open(view(), i); });
        return pal_component_list(view())->entries[i].window;
      }
    ADD_FAILURE() << "the category has no palette";
    return 0;
  }
  // A click on a button of one of the palette's strips.
  void click(pl::HWND palette, uint16_t strip, uint16_t cell) {
    WinEvent e = win_event(FM_CASIER_ACTION);
    e.casier_action.item = strip;
    e.casier_action.casier = cell;
    run_on_program([&] { win_send(palette, &e); });
  }
  // Drags the rows of the palette and releases them over the window at the
  // world point; the error the drop raised.
  ErrCode drag(pl::HWND palette, std::initializer_list<int32_t> rows, pl::HWND over, GeoPoint at) {
    WinEvent e = win_event(FM_LISTE_DEPL_FIN);
    e.liste_depl.item = PAL_ITEM_LIST_ID;
    e.liste_depl.hf = over;
    std::memcpy(&e.liste_depl.pt, &at, sizeof at);
    ErrCode code = 0;
    run_on_program([&] {
      dlg_list_select(palette, PAL_ITEM_LIST_ID, -1, false);
      for (int32_t row : rows) dlg_list_select(palette, PAL_ITEM_LIST_ID, row, true);
      code = err_catch([&] { win_send(palette, &e); });
    });
    return code;
  }
  // The middle of the diagram's symbols, and a point well clear of them.
  GeoPoint middle() {
    GeoRect r{};
    diag_objects_extent(view(), &r, 0);
    return GeoPoint{(r.x1 + r.x2) / 2, (r.y1 + r.y2) / 2};
  }
  GeoPoint clear_of_symbols() {
    GeoRect r{};
    diag_objects_extent(view(), &r, 0);
    return GeoPoint{r.x2 + 6000, r.y2 + 6000};
  }
  // The log window's text, the window then closed; empty when none is open.
  std::string take_log() {
    pl::HWND w = log_window();
    if (!w) return "";
    std::string t = control_text(w, SHELL_TEXT_CONTROL);
    close_log();
    return t;
  }
  static pl::HWND log_window() {
    for (uint32_t i = 0;; ++i) {
      pl::HWND w = win_window_at(i);
      if (!w) return 0;
      if (text_of(w).rfind("Component: ", 0) == 0 && !pal_palette_strips(w)) return w;  // not a palette
    }
  }
  void close_log() {
    if (pl::HWND w = log_window()) run_on_program([w] { win_close(w); });
  }
  // The attributes of a node in sequence order: "name/alias/sequence".
  static std::vector<std::string> attributes(const Node& n) {
    std::vector<std::pair<uint32_t, std::string>> rows;
    for (const BdObjectKey& a : shell_related(&n.ea, repo_attr("ent_ass", "les_attribut"))) {
      uint16_t present = 0;
      uint32_t sequence = shell_read_number(&a, repo_attr("attribut", "sequence"), &present);
      rows.emplace_back(sequence, text(a, "attribut", "nom") + "/" + text(a, "attribut", "alias") + "/" +
                                      std::to_string(sequence));
    }
    std::sort(rows.begin(), rows.end());
    std::vector<std::string> out;
    for (auto& r : rows) out.push_back(r.second);
    return out;
  }
  // The correspondences of an entity or relationship: "category<-component", sorted.
  static std::vector<std::string> correspondences(const Node& n) {
    bool entity = bd_obj_class(&n.role) == repo_class("entite");
    const char* cls = entity ? "comp_entite" : "comp_asso";
    std::vector<std::string> out;
    for (const BdObjectKey& c :
         shell_related(&n.role, entity ? repo_attr("entite", "les_comp_entite_desti")
                                       : repo_attr("association", "les_comp_asso_desti"))) {
      BdObjectKey category = repo_follow(c, cls, "le_categ_corresp");
      BdObjectKey origin = repo_follow(c, cls, "le_composante_origi");
      out.push_back(text(category, "categ_corresp", "nom") + "<-" + text(origin, "composante", "nom"));
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  // The model's entities and relationships by name.
  std::vector<std::pair<std::string, Node>> nodes() {
    std::vector<std::pair<std::string, Node>> out;
    for (const char* role : {"les_entite", "les_association"})
      for (const BdObjectKey& r : shell_related(&view()->repres_key, repo_attr("repres_quills", role))) {
        const char* cls = std::string(role) == "les_entite" ? "entite" : "association";
        BdObjectKey ea = repo_follow(r, cls, "le_ent_ass");
        out.emplace_back(text(ea, "ent_ass", "nom"), Node{ea, r});
      }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return out;
  }
};

TEST_F(ComponentCopy, ApplyingToASymbolMergesReplacesOrOnlyDescribes) {
  struct Case {
    const char* what;
    uint16_t options;
    std::vector<std::string> attributes;
    bool equivalence;  // the object now describes the component

    bool logged;  // a name had to be extended
  } cases[] = {
      // "amount" matches "Amount" whatever the case and is updated; the
      // alias AMT is taken by "Code", so the stored one becomes AMT.1.
      {"merge",
       REPO_APPLY_MERGE,
       {"Amount/AMT.1/10", "Code/AMT/20", "Note//30", "Rate//40"},
       false,
       true},
      {"replace and describe",
       REPO_APPLY_REPLACE | REPO_APPLY_DESCRIBE,
       {"Amount/AMT/10", "Rate//20"},
       true,
       false},
      {"describe only", REPO_APPLY_DESCRIBE, {"amount//10", "Code/AMT/20", "Note//30"}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Node order = entity((std::string("Order ") + c.what).c_str());
    own_attribute(order, "amount", nullptr, 10);
    own_attribute(order, "Code", "AMT", 20);
    own_attribute(order, "Note", nullptr, 30);
    std::string name = std::string("Invoice ") + c.what;
    BdObjectKey invoice = component(name.c_str(), {{"Rate", nullptr, 2}, {"Amount", "AMT", 1}});
    BdObjectKey on = symbol(order);
    ASSERT_EQ(drop(invoice, &on, c.options), 0);
    EXPECT_EQ(attributes(order), c.attributes);
    EXPECT_EQ(correspondences(order),
              c.equivalence ? std::vector<std::string>{"Equivalence<-" + name} : std::vector<std::string>{});
    EXPECT_EQ(text(order.ea, "ent_ass", "nom") == name, c.equivalence);
    EXPECT_EQ(text(order.ea, "ent_ass", "notice") == "From the repository", c.equivalence);
    std::string log = take_log();
    EXPECT_EQ(log.find("Warning: An extension has been added at the alias of attribute") != std::string::npos,
              c.logged)
        << log;
  }
}

TEST_F(ComponentCopy, OneEquivalencePerObjectAndAnotherComponentReplacesIt) {
  Node order = entity("Order");
  BdObjectKey on = symbol(order);
  BdObjectKey invoice = component("Invoice", {{"Amount", nullptr, 1}});
  BdObjectKey receipt = component("Receipt", {{"Total", nullptr, 1}});
  ASSERT_EQ(drop(invoice, &on, REPO_APPLY_DESCRIBE), 0);
  ASSERT_EQ(drop(invoice, &on, REPO_APPLY_DESCRIBE), 0);
  EXPECT_EQ(correspondences(order), (std::vector<std::string>{"Equivalence<-Invoice"}));
  ASSERT_EQ(drop(receipt, &on, REPO_APPLY_DESCRIBE), 0);
  EXPECT_EQ(correspondences(order), (std::vector<std::string>{"Equivalence<-Receipt"}));
  EXPECT_EQ(repo_test::count_of("categ_corresp"), 1u) << "the category is made once and reused";
  EXPECT_EQ(take_log(), "") << "nothing to say: no log is shown";
  // Each drop is one undoable step.
  EXPECT_TRUE(bd_can_undo());
}

TEST_F(ComponentCopy, APlacedComponentIsANewEntityWithBothCorrespondences) {
  BdObjectKey invoice = component("Invoice", {{"Rate", nullptr, 3}, {"Amount", nullptr, 1}, {"Tax", nullptr, 2}});
  uint32_t entities = count_of("entite"), symbols = count_of("rg_entite");
  ASSERT_EQ(drop(invoice, nullptr, 0), 0);
  ASSERT_EQ(count_of("entite"), entities + 1);
  EXPECT_EQ(count_of("rg_entite"), symbols + 1) << "placed on the diagram";
  Node made{};
  for (auto& [name, n] : nodes())
    if (name == "Invoice") made = n;
  ASSERT_FALSE(made.role.null);
  // In the characteristics' order (the diagram keeps the sequences in steps of ten).
  EXPECT_EQ(attributes(made), (std::vector<std::string>{"Amount//10", "Tax//20", "Rate//30"}));
  EXPECT_EQ(correspondences(made), (std::vector<std::string>{"Creation<-Invoice", "Equivalence<-Invoice"}));
  EXPECT_EQ(take_log(), "");
  // A second one would bear the name of the first: the commit refuses it,
  // the log says why and nothing of it stays.
  uint32_t attributes_before = count_of("attribut");
  ASSERT_EQ(drop(invoice, nullptr, 0), 0);
  EXPECT_EQ(count_of("entite"), entities + 1);
  EXPECT_EQ(count_of("attribut"), attributes_before);
  std::string log = take_log();
  EXPECT_NE(log.find("Duplicates on descriptor(s) \"key of the model, name\""), std::string::npos) << log;
  EXPECT_NE(log.find("Invoice"), std::string::npos) << log;
}

TEST_F(ComponentCopy, AComponentOfAStructureCategoryIsRefusedOnASymbolAndWithoutStructureLogsAnError) {
  Node order = entity("Order");
  BdObjectKey on = symbol(order);
  BdObjectKey screen = component("Screen", {}, 0);
  uint32_t attributes_before = count_of("attribut");
  EXPECT_EQ(drop(screen, &on, REPO_APPLY_MERGE, 0), REPO_ERR_APPLY_BY_STRUCTURE);
  EXPECT_EQ(take_log(), "");
  uint32_t entities = count_of("entite");
  ASSERT_EQ(drop(screen, nullptr, 0, 0), 0);
  EXPECT_EQ(take_log(), "\r\nError: This component does not have a data structure!");
  EXPECT_EQ(count_of("entite"), entities);
  EXPECT_EQ(count_of("attribut"), attributes_before);
  EXPECT_TRUE(correspondences(order).empty());
}

TEST_F(ComponentCopy, AProcessedStructureLinksEveryObjectItMadeToTheComponent) {
  BdObjectKey order{};
  ASSERT_EQ(in_transaction([&] { dict_create_structure_if_missing(&view()->project_key, "ORDER", &order); }), 0);
  BdObjectKey root = repo_follow(order, "structure", "le_noeud_struct");
  BdObjectKey member{};
  ASSERT_EQ(in_transaction([&] {
              dict_add_member(&view()->project_key, &root, 10, "LINE", DICT_KIND_SUBSTRUCTURE, &member);
              dict_add_member(&view()->project_key, &root, 20, "NUMBER", DICT_KIND_ELEMENT, &member);
            }),
            0);
  BdObjectKey form = component("Order form", {}, 0);
  ASSERT_EQ(in_transaction([&] { link(form, "composante", "le_structure", order); }), 0);
  ASSERT_EQ(drop(form, nullptr, 0, 0), 0);
  std::vector<std::string> made;
  for (auto& [name, n] : nodes()) {
    made.push_back(name);
    EXPECT_EQ(correspondences(n), (std::vector<std::string>{"Creation<-Order form"})) << name;
  }
  EXPECT_EQ(made, (std::vector<std::string>{"LINE", "ORDER", "R-1"}));
  EXPECT_EQ(take_log(), "");
}

// The user drags components from their category's palette: with strip 2's
// first button on (describe) onto the entity's symbol, which then describes
// the component; with strip 3's entity button on, two at once onto empty
// space, each a new entity made from it.
TEST_F(ComponentCopy, ComponentsDraggedFromAPaletteOntoASymbolAndOntoEmptySpace) {
  Node order = entity("Order");
  component("Invoice", {{"Amount", nullptr, 1}});
  BdObjectKey receipt = component("Receipt", {{"Total", nullptr, 1}});
  component("Voucher", {{"Value", nullptr, 1}});
  pl::HWND palette = open_palette(receipt);
  ASSERT_NE(palette, 0u);
  unsigned beeps = pl::beep_count();

  click(palette, PAL_STRIP2_ID, 0);
  ASSERT_EQ(drag(palette, {0}, view()->window, middle()), 0);
  EXPECT_EQ(correspondences(order), (std::vector<std::string>{"Equivalence<-Invoice"}));
  EXPECT_EQ(text(order.ea, "ent_ass", "nom"), "Invoice");

  uint32_t entities = count_of("entite"), symbols = count_of("rg_entite");
  click(palette, PAL_STRIP3_ID, 0);
  ASSERT_EQ(drag(palette, {1, 2}, view()->window, clear_of_symbols()), 0);
  EXPECT_EQ(count_of("entite"), entities + 2);
  EXPECT_EQ(count_of("rg_entite"), symbols + 2) << "placed on the diagram";
  std::vector<std::string> made;
  for (auto& [name, n] : nodes()) {
    made.push_back(name);
    if (name == "Invoice") continue;
    EXPECT_EQ(correspondences(n), (std::vector<std::string>{"Creation<-" + name, "Equivalence<-" + name}));
  }
  EXPECT_EQ(made, (std::vector<std::string>{"Invoice", "Receipt", "Voucher"}));
  EXPECT_EQ(correspondences(order), (std::vector<std::string>{"Equivalence<-Invoice"})) << "the symbol is left alone";
  EXPECT_EQ(pl::beep_count(), beeps);
  EXPECT_EQ(take_log(), "");
}

// Drops with nothing to produce or released anywhere but on the diagram
// make nothing; all but one released over the palette itself beep.
TEST_F(ComponentCopy, APaletteDropThatCannotBeCarriedOutBeeps) {
  Node order = entity("Order");
  BdObjectKey invoice = component("Invoice", {{"Amount", nullptr, 1}});
  pl::HWND palette = open_palette(invoice);
  ASSERT_NE(palette, 0u);
  PalButtonStrips* strips = pal_palette_strips(palette);
  ASSERT_NE(strips, nullptr);
  enum Over { kDiagram, kPalette, kFrame };
  struct Case {
    const char* what;
    uint16_t mask2, mask3;
    Over over;
    bool on_symbol;
    unsigned beeps;
  } cases[] = {
      {"no button on", 0, 0, kDiagram, true, 1},
      {"no button on, over the palette", 0, 0, kPalette, false, 1},
      {"released over the palette itself", 0, 0b01, kPalette, false, 0},
      {"released outside the diagram", 0, 0b01, kFrame, false, 1},
      {"describing empty space: no symbol to describe", 0b001, 0, kDiagram, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    run_on_program([&] {
      pal_buttons_set(&strips->strip2, c.mask2, palette, PAL_STRIP2_ID);
      pal_buttons_set(&strips->strip3, c.mask3, palette, PAL_STRIP3_ID);
    });
    uint32_t entities = count_of("entite");
    unsigned beeps = pl::beep_count();
    pl::HWND over = c.over == kDiagram ? view()->window : c.over == kPalette ? palette : win_frame();
    ASSERT_EQ(drag(palette, {0}, over, c.on_symbol ? middle() : clear_of_symbols()), 0);
    EXPECT_EQ(pl::beep_count() - beeps, c.beeps);
    EXPECT_EQ(count_of("entite"), entities);
    EXPECT_TRUE(correspondences(order).empty());
    EXPECT_EQ(take_log(), "");
  }
}

// Which object a drop goes to: with strip 2 on, a symbol only of a kind
// strip 3's table lists; with strip 3 on, none is needed.
TEST_F(ComponentCopy, ADropGoesToASymbolOnlyOfAKindStrip3Lists) {
  Node order = entity("Order");
  BdObjectKey on = symbol(order);
  constexpr uint32_t kEntity = 74000, kRelationship = 73700;
  struct Case {
    const char* what;
    uint16_t strip2_on, strip3_on;
    std::vector<uint32_t> codes;
    bool on_symbol;
    uint16_t answer;
  } cases[] = {
      {"strip 2, the entity's kind listed", 1, 0, {kEntity, kRelationship}, true, 1},
      {"strip 2, only relationships listed", 1, 0, {kRelationship}, true, 0},
      {"strip 2, no symbol", 1, 0, {kEntity, kRelationship}, false, 0},
      {"strip 3: no target needed", 0, 1, {kRelationship}, true, 2},
      {"strip 3 on empty space", 0, 1, {}, false, 2},
      {"nothing on", 0, 0, {kEntity}, true, 0},
  };
  for (const Case& c : cases) {
    PalButtonStrips strips;
    strips.strip2.push_back(PalButton{0, c.strip2_on, 0});
    for (size_t i = 0; i < std::max<size_t>(c.codes.size(), 1); ++i)
      strips.strip3.push_back(PalButton{0, static_cast<uint16_t>(i == 0 ? c.strip3_on : 0),
                                        i < c.codes.size() ? c.codes[i] : 0});
    EXPECT_EQ(pal_drop_target_ok(strips, c.on_symbol ? &on : nullptr), c.answer) << c.what;
  }
}

// An error of the object service ends the drop and reaches the palette's
// caller, the diagram's view unlocked again.
TEST_F(ComponentCopy, AnErrorOfTheServiceReachesTheDropsCallerWithTheViewUnlocked) {
  BdObjectKey invoice = component("Invoice", {{"Amount", nullptr, 1}});
  pl::HWND palette = open_palette(invoice);
  ASSERT_NE(palette, 0u);
  auto previous = shell_object_service_hook;
  run_on_program([] {
    shell_object_service_hook = [](ShellServiceRequest* request, uint16_t, uint16_t) -> uint16_t {
      if (request->kind == PAL_SERVICE_COMPONENT_DROP) err_raise(REPO_ERR_APPLY_BY_STRUCTURE);
      return 0;
    };
  });
  uint16_t locks = mm_lock_count(view()->handle);
  ErrCode code = drag(palette, {0}, view()->window, clear_of_symbols());
  run_on_program([previous] { shell_object_service_hook = previous; });
  EXPECT_EQ(code, REPO_ERR_APPLY_BY_STRUCTURE);
  EXPECT_EQ(mm_lock_count(view()->handle), locks);
}

// A double click on a palette's component opens its screen and gives the
// diagram's view back as it found it.
TEST_F(ComponentCopy, OpeningAPalettesComponentLeavesTheViewUnlocked) {
  BdObjectKey invoice = component("Invoice", {{"Amount", nullptr, 1}});
  pl::HWND palette = open_palette(invoice);
  ASSERT_NE(palette, 0u);
  uint16_t locks = mm_lock_count(view()->handle);
  WinEvent e = win_event(FM_LISTE_EXEC);
  run_on_program([&] {
    dlg_list_select(palette, PAL_ITEM_LIST_ID, -1, false);
    dlg_list_select(palette, PAL_ITEM_LIST_ID, 0, true);
    EXPECT_EQ(err_catch([&] { win_send(palette, &e); }), 0);
  });
  EXPECT_EQ(mm_lock_count(view()->handle), locks);
}

// A model's component palettes show while a window of that model is the
// active one: another model's window hides them, and coming back shows them.
TEST_F(ComponentCopy, APaletteShowsWhileAWindowOfItsModelIsActive) {
  BdObjectKey invoice = component("Invoice", {{"Amount", nullptr, 1}});
  pl::HWND first = view()->window;
  run_on_program([&] { win_activate(first); });
  pl::HWND palette = open_palette(invoice);
  ASSERT_NE(palette, 0u);
  EXPECT_TRUE(pl::IsWindowVisible(palette));
  command(SHELL_CMD_NEW);
  ASSERT_EQ(model_windows().size(), 2u);
  EXPECT_FALSE(pl::IsWindowVisible(palette)) << "another model's window is active";
  run_on_program([&] { win_activate(first); });
  driver->settle();
  EXPECT_TRUE(pl::IsWindowVisible(palette)) << "its own model's window is active again";
}

// The rows of a palette name each component's representation: renaming it
// redraws them.
TEST_F(ComponentCopy, RenamingTheRepresentationRedrawsThePalettesRows) {
  BdObjectKey invoice = component("Invoice", {{"Amount", nullptr, 1}});
  bd_trans_begin();
  link(invoice, "composante", "le_represent", view()->represent_key);
  EXPECT_EQ(commit(), 0);
  pl::HWND palette = open_palette(invoice);
  ASSERT_NE(palette, 0u);
  auto picture = [&](const char* name) {
    driver->settle();
    std::string path = scratch + "/" + name;
    EXPECT_TRUE(driver->screenshot(path));
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  std::string before = picture("before.png");
  bd_trans_begin();
  shell_write_text(&view()->represent_key, repo_attr("represent", "version"), "9.9 renamed");
  EXPECT_EQ(commit(), 0);
  EXPECT_NE(picture("after.png"), before) << "the row shows the new version";
}

// Save for Repository turns a drop's correspondence into one between the
// component and the component the entity becomes.
TEST_F(ComponentCopy, TheExportCarriesADropsCorrespondenceFromItsComponent) {
  Node order = entity("Order");
  BdObjectKey on = symbol(order);
  BdObjectKey invoice = component("Invoice", {{"Amount", nullptr, 1}});
  ASSERT_EQ(drop(invoice, &on, REPO_APPLY_DESCRIBE), 0);
  BdObjectKey entity_component = repo_no_object();
  std::vector<std::string> found;
  bd_trans_begin();
  repo_export_transform(view()->project_key, view()->represent_key);
  for (const BdObjectKey& c : shell_related(&view()->project_key, repo_attr("projet", "les_composante")))
    if (!repo_follow(c, "composante", "le_represent").null) entity_component = c;
  BdObjectKey correspondence{};
  BdCursor cursor = bd_cursor_open(bd_generic_table, repo_class("correspond"), &correspondence);
  while (bd_cursor_fetch(cursor)) {
    BdObjectKey from = repo_follow(correspondence, "correspond", "le_composante_orig");
    BdObjectKey to = repo_follow(correspondence, "correspond", "le_composante_desti");
    BdObjectKey category = repo_follow(correspondence, "correspond", "le_categ_corresp");
    found.push_back(text(category, "categ_corresp", "nom") + ": " + std::to_string(bd_key_handle(&from) ==
                                                                                   bd_key_handle(&invoice)) +
                    std::to_string(bd_key_handle(&to) == bd_key_handle(&entity_component)));
  }
  bd_cursor_close(cursor);
  bd_trans_reset();
  EXPECT_EQ(found, (std::vector<std::string>{"Equivalence: 11"}));
}

}  // namespace
}  // namespace repo_test
