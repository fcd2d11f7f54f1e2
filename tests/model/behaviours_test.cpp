// The behaviours' answers to the screen engine: which action bits each
// class rule clears on the product's own data, the may-attach check with
// its alert, the page checks, and a code that a behaviour does not know.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "model/mod.h"
#include "objectdb/key.h"
#include "screens/ecran.h"
#include "screens/ecran_action.h"
#include "screens/ecran_tables.h"
#include "shell/shell_registry.h"
#include "tests/model/model_fixture.h"
#include "windowing/alert.h"

namespace model_test {
namespace {

// Sends hand-built messages to the class behaviours and checks the bits, return value, alert or
// screen that results. The objects are created in a transaction first, because a rule can judge an
// object by what it links to, such as a component by its category. Most behaviours are fetched by
// class name, and the may-do message carries data both ways: its bits come back changed. Calls
// expected to raise an alert go through run, which returns while the alert is still open, so their
// answer is read only after press. The last tests check dates, attribute owners, an identifier and
// the routine registry instead of answers.
constexpr uint16_t kAll = 0x7F;
// The bits that the rules clear together on product data in use. They must also be part of kAll,
// or the rows that expect kAll & ~kChanges would not show them being cleared.
constexpr uint16_t kChanges = ECRAN_OP_MODIFY | ECRAN_OP_DELETE | ECRAN_OP_DETACH_N;

// Adds no state to the desk; both helpers are static. category writes to the base, so it is called
// inside a transaction, while allowed is called after the transaction has ended.
class Behaviours : public ModelDesk {
 protected:
  // The bits left after the class's behaviour answered the may-do message.
  static uint16_t allowed(const char* cls, const BdObjectKey* object, uint16_t bits, const BdObjectKey* owner = nullptr) {
    EcranMayDoMessage m{};
    m.code = ECRAN_MSG_MAY_DO;
    // The value is set up as an empty link first and the owner's handle is written into it
    // afterwards. In the other order this call would overwrite the owner.
    bd_value_set(&m.value, VAL_CONN_1, nullptr);
    if (owner) bd_key_set(reinterpret_cast<BdObjectKey*>(&m.value), bd_key_handle(owner));
    m.bits = bits;
    // The behaviour edits m.bits in place and returns 1 to say that it answered. EXPECT is used
    // because a gtest ASSERT cannot stand in a function that returns a value.
    EXPECT_EQ(shell_class_behaviour(bd_class_by_name(cls))(object, &m), 1) << cls;
    return m.bits;
  }
  // The default of -1 leaves struct_itc unwritten, as for categ_corresp; 0 and 1 are both real
  // values and are stored. The caller receives the key of the new object.
  static BdObjectKey category(const char* cls, uint16_t product, int struct_itc = -1) {
    BdObjectKey c = create(cls);
    number(&c, cls, "est_quillstar", product);
    if (struct_itc >= 0) number(&c, cls, "struct_itc", static_cast<uint32_t>(struct_itc));
    return c;
  }
};

TEST_F(Behaviours, EachRuleClearsTheBitsOfWhatItForbids) {
  work([&] {
    // Declared outside the transaction because the table below keeps pointers to these keys and
    // the behaviours read them after the transaction has ended.
    BdObjectKey product_cc{}, used_cc{}, own_cc{}, product_comp_cat{}, used_comp_cat{}, own_comp_cat{},
        no_chars_cat{}, corr_product{}, corr_own{}, comp_product{}, comp_own{}, caract_product{}, caract_own{},
        model_rep{}, diagram_rep{}, other_rep{}, plain_rep{}, model{}, diagram{}, other{};
    ASSERT_EQ(transaction([&] {
      product_cc = category("categ_corresp", 1);
      // Same values as product_cc, but corr_product links to this one. That link is the only
      // difference between the two rows, and it decides whether the delete bit is cleared as well.
      used_cc = category("categ_corresp", 1);
      own_cc = category("categ_corresp", 0);
      corr_product = create("correspond");
      link(&corr_product, "correspond", "le_categ_corresp", &used_cc);
      corr_own = create("correspond");
      link(&corr_own, "correspond", "le_categ_corresp", &own_cc);
      product_comp_cat = category("categ_comp", 1, 1);
      // The same pairing for component categories: comp_product uses this one, while
      // product_comp_cat stays without components and keeps its delete bit.
      used_comp_cat = category("categ_comp", 1, 1);
      own_comp_cat = category("categ_comp", 0, 1);
      no_chars_cat = category("categ_comp", 0, 0);
      comp_product = create("composante");
      link(&comp_product, "composante", "le_categ_comp", &used_comp_cat);
      comp_own = create("composante");
      link(&comp_own, "composante", "le_categ_comp", &own_comp_cat);
      caract_product = create("caract");
      // A characteristic has no category of its own: the rule has to go from caract to composante
      // and from there to categ_comp to find est_quillstar.
      link(&caract_product, "caract", "le_composante", &comp_product);
      caract_own = create("caract");
      link(&caract_own, "caract", "le_composante", &comp_own);
      model = create("repres_quills");
      // The two models differ only in est_diagramme. With 0 the representation loses modify and
      // detach but keeps delete; with 1 it loses delete alone.
      number(&model, "repres_quills", "est_diagramme", 0);
      diagram = create("repres_quills");
      number(&diagram, "repres_quills", "est_diagramme", 1);
      model_rep = create("represent");
      link(&model_rep, "represent", "le_role", &model);
      diagram_rep = create("represent");
      link(&diagram_rep, "represent", "le_role", &diagram);
      // Stays without le_role, so the add rule also meets an owner whose link is empty; adding
      // must then remain allowed.
      plain_rep = create("represent");
      other_rep = create("represent");
      other = create("autre_repres");
      link(&other_rep, "represent", "le_role", &other);
    }), 0);

    // A row about an existing object fills object and leaves owner null. A row about adding does
    // the reverse, since the new object does not exist yet and only its future owner can be
    // judged.
    struct Case {
      const char* what;
      const char* cls;
      const BdObjectKey* object;
      const BdObjectKey* owner;
      uint16_t in, out;
    };
    const Case cases[] = {
        {"correspondence of a product category", "correspond", &corr_product, nullptr, kAll, kAll & ~kChanges},
        {"correspondence of an own category", "correspond", &corr_own, nullptr, kAll, kAll},
        {"product correspondence category, unused", "categ_corresp", &product_cc, nullptr, kAll,
         kAll & ~(ECRAN_OP_MODIFY | ECRAN_OP_DETACH_N)},
        {"product correspondence category in use", "categ_corresp", &used_cc, nullptr, kAll, kAll & ~kChanges},
        {"own correspondence category", "categ_corresp", &own_cc, nullptr, kAll, kAll},
        {"product component category, unused", "categ_comp", &product_comp_cat, nullptr, kAll,
         kAll & ~(ECRAN_OP_MODIFY | ECRAN_OP_DETACH_N)},
        {"product component category in use", "categ_comp", &used_comp_cat, nullptr, kAll, kAll & ~kChanges},
        {"own component category", "categ_comp", &own_comp_cat, nullptr, kAll, kAll},
        {"component of a product category", "composante", &comp_product, nullptr, kAll & ~ECRAN_OP_ADD,
         kAll & ~ECRAN_OP_ADD & ~kChanges},
        {"component added to a product model", "composante", nullptr, &model_rep, ECRAN_OP_ADD, 0},
        {"component added to another representation", "composante", nullptr, &other_rep, ECRAN_OP_ADD,
         ECRAN_OP_ADD},
        {"component added to a representation without role", "composante", nullptr, &plain_rep, ECRAN_OP_ADD,
         ECRAN_OP_ADD},
        {"characteristic of a product category", "caract", &caract_product, nullptr, kChanges, 0},
        {"characteristic of an own category", "caract", &caract_own, nullptr, kChanges, kChanges},
        {"characteristic added to a product component", "caract", nullptr, &comp_product, ECRAN_OP_ADD, 0},
        {"characteristic added to a component taking them", "caract", nullptr, &comp_own, ECRAN_OP_ADD,
         ECRAN_OP_ADD},
        {"the product's model", "represent", &model_rep, nullptr, kAll, kAll & ~(ECRAN_OP_MODIFY | ECRAN_OP_DETACH_N)},
        {"the product's diagram model", "represent", &diagram_rep, nullptr, kAll, kAll & ~ECRAN_OP_DELETE},
        {"another representation", "represent", &other_rep, nullptr, kAll, kAll},
    };
    // EXPECT lets the remaining rows run after a failure, and the row's text tells which one
    // failed.
    for (const Case& c : cases) EXPECT_EQ(allowed(c.cls, c.object, c.in, c.owner), c.out) << c.what;

    // Neither this component's category nor comp_own's is a product one, so struct_itc alone
    // decides: with 1 the add bit stayed in the table above, with 0 the result is 0.
    BdObjectKey comp_without{};
    ASSERT_EQ(transaction([&] {
      comp_without = create("composante");
      link(&comp_without, "composante", "le_categ_comp", &no_chars_cat);
    }), 0);
    EXPECT_EQ(allowed("caract", nullptr, ECRAN_OP_ADD, &comp_without), 0) << "struct_itc 0";
  });
}

TEST_F(Behaviours, OpeningACommonItemShowsItsScreen) {
  BdObjectKey item{};
  work([&] { ASSERT_EQ(transaction([&] { item = create("item_commun"); }), 0); });
  work([&] {
    // Lays out the open message locally: the code, two reserved words, then the window. The order
    // and widths of the fields must match what the behaviour reads through the untyped pointer.
    struct {
      uint16_t code, reserved[2];
      pl::HWND window;
    } m{MOD_MSG_OPEN, {0, 0}, frame};
    // Serves twice: as the count to compare with and as the index of the new instance. If 2
    // instances exist before, the new one is at index 2.
    uint32_t before = ecran_instance_count();
    EXPECT_EQ(obj_item_commun(&item, &m), 1);
    // Must be an ASSERT, because the next line dereferences the instance at that index.
    ASSERT_EQ(ecran_instance_count(), before + 1);
    EXPECT_STREQ(mm_deref_as<EcranInstance>(ecran_instance_at(before), 0)->screen->name(), "evkp_item_commun");
  });
}

TEST_F(Behaviours, AnUnknownCodeIsAnswered0) {
  work([&] {
    for (const char* cls : {"projet", "domaine", "caract", "represent", "composante", "structure"}) {
      // Only the first word, the code, is 57; the other 15 are zero and give a behaviour room to
      // read a longer message. The object is null, so the code alone has to lead to the answer 0.
      uint16_t message[16] = {57};
      EXPECT_EQ(shell_class_behaviour(bd_class_by_name(cls))(nullptr, message), 0) << cls;
    }
  });
}

TEST_F(Behaviours, LinkingToAProductCategoryFromAnotherScreenIsRefusedWithItsAlert) {
  BdObjectKey product{};
  work([&] {
    ASSERT_EQ(transaction([&] { product = category("categ_corresp", 1); }), 0);
  });
  // 9 is neither of the two answers, so a behaviour that never returned cannot pass for one that
  // did. The variable is declared out here because the call finishes only after press.
  uint16_t answer = 9;
  run([&] {
    EcranScreen* other = ecran_screen_by_name("evkp_composante");
    // The block belongs to the component screen, not to the category's own screen, and that is
    // what makes the link to a product category refused.
    EcranMaySelectMessage m{ECRAN_MSG_MAY_SELECT, ecran_block_by_name(other, "tvkpco_composante")};
    answer = shell_class_behaviour(bd_class_by_name("categ_corresp"))(&product, &m);
  });
  EXPECT_EQ(alert_text(), "You cannot link to a QUILLSTAR occurrence!");
  press(DLG_OK);
  EXPECT_EQ(answer, 1);
  work([&] {
    EcranScreen* own = ecran_screen_by_name("evkp_categ_corresp");
    ASSERT_NE(own, nullptr);
    // Same object and same message code, but with a block of the category's own screen: the answer
    // is 0 and no alert opens, so work is enough here.
    EcranMaySelectMessage m{ECRAN_MSG_MAY_SELECT, own->blocks()[0]};
    EXPECT_EQ(shell_class_behaviour(bd_class_by_name("categ_corresp"))(&product, &m), 0);
  });
  EXPECT_EQ(alert_text(), "");
}

TEST_F(Behaviours, TheCharacteristicsPageOpensOnlyForAComponentThatTakesThem) {
  work([&] {
    BdObjectKey with{}, without{}, bare{};
    ASSERT_EQ(transaction([&] {
      BdObjectKey yes = category("categ_comp", 0, 1), no = category("categ_comp", 0, 0);
      with = create("composante");
      link(&with, "composante", "le_categ_comp", &yes);
      without = create("composante");
      link(&without, "composante", "le_categ_comp", &no);
      bare = create("composante");
    }), 0);
    EcranPage* page = nullptr;
    EcranScreen* s = ecran_screen_by_name("evkp_composante");
    ASSERT_NE(s, nullptr);
    for (uint16_t i = 0; i < s->pages().size(); ++i)
      if (s->pages()[i]->dialog() == 8335) page = s->pages()[i];
    ASSERT_NE(page, nullptr) << "page 8335";
    // One message serves the three calls, so only the component differs: 0 lets the page open, 1
    // refuses it.
    EcranNavigateMessage m{ECRAN_MSG_MAY_NAVIGATE, page};
    ShellBehaviour b = shell_class_behaviour(bd_class_by_name("composante"));
    EXPECT_EQ(b(&with, &m), 0);
    EXPECT_EQ(b(&without, &m), 1);
    EXPECT_EQ(b(&bare, &m), 1) << "a component without category";
  });
}

// A category whose components are described by characteristics (1) takes
// no data structure; one described by data structures (0) does.
TEST_F(Behaviours, ACategoryWithoutStructuresCannotTakeADataStructure) {
  BdObjectKey flat{}, open{};
  work([&] {
    ASSERT_EQ(transaction([&] {
      flat = category("categ_comp", 0, 1);
      open = category("categ_comp", 0, 0);
    }), 0);
  });
  // The category block of the data structure screen, as the screen tables
  // will hold it: a block record of that name.
  static EcranBlock block{};
  // Only the name is filled in and the rest of the record stays zero, so the answer has to come
  // from the name.
  block.field[meta_field<ECRAN_T_BLOCK, 40>()].text = "tvkpst_categ_comp";
  uint16_t answer = 9;
  auto attach = [&](const BdObjectKey* c) {
    // c is captured by value because run returns while the alert is open, when the parameter of
    // attach is already gone. answer and block outlive the call and can be captured by reference.
    run([&, c] {
      EcranMaySelectMessage m{ECRAN_MSG_MAY_SELECT, &block};
      answer = shell_class_behaviour(bd_class_by_name("categ_comp"))(c, &m);
    });
  };
  attach(&flat);
  EXPECT_EQ(alert_text(), "You cannot link a data structure to a component of this category!");
  press(DLG_OK);
  EXPECT_EQ(answer, 1);
  // answer still holds 1 from the first call, so the 0 below also proves that this call ran to its
  // end without waiting for a button.
  attach(&open);
  EXPECT_EQ(alert_text(), "");
  EXPECT_EQ(answer, 0);
}

TEST_F(Behaviours, EditingADataElementDeepDownDatesItsStructure) {
  work([&] {
    BdObjectKey structure{}, element{};
    ASSERT_EQ(transaction([&] {
      structure = create("structure");
      BdObjectKey node = create("noeud_struct");
      link(&structure, "structure", "le_noeud_struct", &node);
      // Builds a chain of three elements. Levels 0 and 1 each hang an element under the current
      // node and give it a node of its own; level 2 stops at the break, so element ends as a leaf
      // three levels below the structure.
      for (int level = 0; level < 3; ++level) {
        BdObjectKey sub = create("sous_struct");
        link(&sub, "sous_struct", "le_noeud_struct_pere", &node);
        element = sub;
        if (level == 2) break;
        node = create("noeud_struct");
        link(&sub, "sous_struct", "le_noeud_struct", &node);
      }
    }), 0);
    // Set between the two transactions, so the dates expected below belong to the edit and not to
    // the creation.
    set_clock(2025, 4, 5, 6);
    ASSERT_EQ(transaction([&] { text(&element, "sous_struct", "nom", "CITY"); }), 0);
    EXPECT_EQ(read_number(&element, "sous_struct", "date_modif"), packed(2025, 4, 5, 6));
    // The edit touched only the element; this date has to be carried up through the nodes and
    // elements between them.
    EXPECT_EQ(read_number(&structure, "structure", "date_modif"), packed(2025, 4, 5, 6));
  });
}

TEST_F(Behaviours, OnlyLinksBetweenProjectClassesKeepTheProjectOwnerCode) {
  work([&] {
    struct Case {
      const char* cls;
      const char* attr;
      const char* owner;
    };
    // The owner is checked for each attribute, not for each class: domaine has VKP on its links to
    // the base type and DQV on les_attribut.
    const Case cases[] = {
        {"domaine", "le_type_base", "VKP"},    {"domaine", "cle_type_base", "VKP"},
        {"domaine", "les_attribut", "DQV"},    {"attribut", "le_domaine", "DQV"},
        {"attribut", "cle_domaine", "DQV"},    {"item_commun", "les_attribut", "DQV"},
        {"projet", "les_item_commun", "VKP"},  {"sous_struct", "le_ent_ass", "DQV"},
        {"item_commun", "nom", "VKP"},
    };
    for (const Case& c : cases)
      EXPECT_STREQ(bd_class_attr_by_name(bd_class_by_name(c.cls), c.attr)->owner(), c.owner) << c.cls << "." << c.attr;
  });
}

TEST_F(Behaviours, AUserDefinedValueIsToldApartByItsOccurrenceOnceItsDefinitionsClassStarts) {
  work([&] {
    const MetaKeyRecord* id = bd_class_identifier(bd_class_by_name("val_car_cplt"));
    ASSERT_NE(id, nullptr);
    BdKeyPart parts[BD_IDENT_MAX];
    // bd_key_parts returns how many entries it filled; only the first n of the array may be read.
    uint16_t n = bd_key_parts(parts, id);
    std::vector<std::string> names;
    for (uint16_t i = 0; i < n; ++i) names.push_back(parts[i].attribute->name());
    EXPECT_NE(std::find(names.begin(), names.end(), "cle_choix"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), "valeur"), names.end());
  });
}

TEST_F(Behaviours, TheRegistryBindsTheDictionarysBehavioursByNumber) {
  EXPECT_EQ(shell_routine_state(143), SHELL_ROUTINE_BOUND);
  EXPECT_EQ(reinterpret_cast<ShellBehaviour>(MetaRoutineRegistry(143)), &obj_domaine);
  EXPECT_EQ(reinterpret_cast<ShellBehaviour>(MetaRoutineRegistry(180)), &obj_val_car_cplt);
  // Only the state and a non-null address are checked for 160, while 143 and 180 are compared with
  // the exact function.
  EXPECT_EQ(shell_routine_state(160), SHELL_ROUTINE_BOUND) << "repres_quills is the screen engine's";
  EXPECT_NE(reinterpret_cast<ShellBehaviour>(MetaRoutineRegistry(160)), nullptr);
  EXPECT_EQ(shell_routine_state(127), SHELL_ROUTINE_NONE);
  work([&] {
    // Reaches the functions by class name, the way the other tests do, and not by routine number.
    EXPECT_EQ(shell_class_behaviour(bd_class_by_name("caract")), &obj_caract);
    EXPECT_EQ(shell_class_behaviour(bd_class_by_name("projet")), &obj_projet);
  });
}

}  // namespace
}  // namespace model_test
