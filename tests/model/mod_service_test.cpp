// The model module's object service: common items dropped on an entity or
// relationship symbol become its attributes in one undoable step; a drop on
// anything else changes nothing; an alias already used in the owner is made
// unique, the name is kept as it is.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/mod_service.h"
#include "model/mod_util.h"
#include "objectdb/object.h"
#include "objectdb/trans.h"
#include "platform/dlg.h"
#include "windowing/alert.h"
#include "windowing/dlg.h"
#include "tests/model/model_fixture.h"

namespace model_test {
namespace {

// Each test hands common items and a target to mdoc_drop_common_items, checks its answer (1 for a
// drop taken, 0 for one refused) and reads the owner's attributes back from the database. SetUp
// lays the ground in one transaction: a project, a model, the owner CUSTOMER behind an entite, the
// owner ORDER behind an association, their symbols, two symbols that lead to no owner, and three
// common items. The keys it stores in the members are what the tests start from. Database calls go
// inside work, which runs them on the program thread.
class ObjectService : public ModelDesk {
 protected:
  BdObjectKey project{}, model{}, owner{}, entity_rep{}, relationship_rep{}, line_rep{}, bare_rep{};
  std::vector<BdObjectKey> items;

  void SetUp() override {
    ModelDesk::SetUp();
    work([&] {
      // The 0 expected here means that neither a step nor the commit raised. A failing ASSERT
      // inside a lambda leaves that lambda only, so the outer check does not see it.
      ASSERT_EQ(transaction([&] {
        project = create("projet");
        model = create("repres_quills");
        link(&model, "repres_quills", "le_projet", &project);
        owner = create("ent_ass");
        text(&owner, "ent_ass", "nom", "CUSTOMER");
        link(&owner, "ent_ass", "le_repres_quills", &model);
        BdObjectKey entity = create("entite");
        link(&entity, "entite", "le_ent_ass", &owner);
        link(&entity, "entite", "le_repres_quills", &model);
        entity_rep = symbol("rg_entite", "le_entite", &entity);
        BdObjectKey other = create("ent_ass");
        text(&other, "ent_ass", "nom", "ORDER");
        link(&other, "ent_ass", "le_repres_quills", &model);
        BdObjectKey relationship = create("association");
        link(&relationship, "association", "le_ent_ass", &other);
        link(&relationship, "association", "le_repres_quills", &model);
        relationship_rep = symbol("rg_asso", "le_association", &relationship);
        // This symbol has a kind, but the kind links to no model object; bare_rep below has no
        // kind at all. They are two separate ways of having no owner.
        line_rep = symbol("rg_ligne", nullptr, nullptr);
        bare_rep = create("rep_graphique");
        link(&bare_rep, "rep_graphique", "le_repres_quills", &model);
        for (const char* name : {"ACCOUNT_NUMBER", "BALANCE", "OPENED_ON"}) {
          BdObjectKey item = create("item_commun");
          text(&item, "item_commun", "nom", name);
          link(&item, "item_commun", "le_projet", &project);
          items.push_back(item);
        }
        // The items differ on purpose: the first carries the alias and the notice, the second the
        // length and the decimals, the third a name alone. Tests pick them by index, so the order
        // of the names above matters.
        text(&items[0], "item_commun", "alias", "ACC_NO");
        text(&items[0], "item_commun", "notice", "The number the bank gives.");
        number(&items[1], "item_commun", "longueur", 12);
        number(&items[1], "item_commun", "nb_decimale", 2);
      }), 0);
    });
  }

  // A rep_graphique of the model whose kind object (of class kind) links
  // to the model object.
  BdObjectKey symbol(const char* kind, const char* role, const BdObjectKey* object) {
    BdObjectKey rep = create("rep_graphique");
    link(&rep, "rep_graphique", "le_repres_quills", &model);
    BdObjectKey k = create(kind);
    link(&k, kind, "le_repres_quills", &model);
    // The two links go opposite ways: the kind points to its rep_graphique here, and the
    // rep_graphique points back through le_role below. With a null role the object is not read, so
    // it may be null too.
    link(&k, kind, "le_rep_graphique", &rep);
    if (role) link(&k, kind, role, object);
    link(&rep, "rep_graphique", "le_role", &k);
    return rep;
  }

  // The tests write the other end, le_ent_ass on the attribute, and find the attribute here in
  // les_attribut of its owner.
  std::vector<BdObjectKey> attributes_of(const BdObjectKey& o) {
    return mod_related(&o, mod_attr("ent_ass", "les_attribut"));
  }
  // The first match wins, so a test in which two attributes share a name has to count them
  // instead.
  BdObjectKey attribute_named(const BdObjectKey& o, const std::string& name) {
    for (const BdObjectKey& a : attributes_of(o))
      if (read_text(&a, "attribut", "nom") == name) return a;
    return BdObjectKey{};
  }
};

TEST_F(ObjectService, ThreeCommonItemsOnAnEntityBecomeItsAttributesInOneStep) {
  work([&] {
    EXPECT_EQ(mdoc_drop_common_items(items, &entity_rep), 1);
    ASSERT_EQ(attributes_of(owner).size(), 3u);
    BdObjectKey account = attribute_named(owner, "ACCOUNT_NUMBER"), balance = attribute_named(owner, "BALANCE");
    EXPECT_EQ(read_text(&account, "attribut", "alias"), "ACC_NO");
    EXPECT_EQ(read_text(&account, "attribut", "notice"), "The number the bank gives.");
    EXPECT_EQ(read_number(&balance, "attribut", "longueur"), 12);
    EXPECT_EQ(read_number(&balance, "attribut", "nb_decimale"), 2);
    // The attribute keeps a link to the item it came from, so the handle read back must be that of
    // BALANCE, index 1.
    BdValueRoom item{};
    mod_read(&balance, mod_attr("attribut", "le_item_commun"), &item);
    EXPECT_EQ(bd_key_handle(&item), bd_key_handle(&items[1]));
    // The lookup answers 1 while an attribute refers to the item and 0 again once the undo has
    // removed it.
    EXPECT_EQ(mdoc_object_lookup(&items[1]), 1) << "an attribute uses it now";

    ASSERT_TRUE(bd_can_undo());
    bd_undo_step();
    EXPECT_TRUE(attributes_of(owner).empty()) << "one undo takes all three away";
    EXPECT_EQ(mdoc_object_lookup(&items[1]), 0);
  });
}

TEST_F(ObjectService, ARelationshipSymbolTakesThemToo) {
  work([&] {
    // SetUp keeps no key for ORDER, so the test reaches it from the symbol, the way a drop must:
    // symbol, association, ent_ass.
    BdObjectKey relationship_owner = mdoc_symbol_owner(&relationship_rep);
    ASSERT_FALSE(relationship_owner.null);
    EXPECT_EQ(read_text(&relationship_owner, "ent_ass", "nom"), "ORDER");
    EXPECT_EQ(mdoc_drop_common_items({items[2]}, &relationship_rep), 1);
    EXPECT_EQ(attributes_of(relationship_owner).size(), 1u);
  });
}

TEST_F(ObjectService, ADropOnAnythingButAnEntityOrRelationshipChangesNothing) {
  work([&] {
    BdObjectKey none{};
    bd_key_set(&none, 0);
    BdObjectKey item_itself = items[0];
    struct Case {
      const char* what;
      const BdObjectKey* target;
    } cases[] = {{"a line", &line_rep}, {"a symbol without a kind", &bare_rep}, {"no object", &none},
                 {"the entity, not its symbol", &owner}, {"a common item", &item_itself}};
    // The cases share one state and nothing is reset between them, so a drop that wrote to
    // CUSTOMER would fail its own case and the later ones.
    for (const Case& c : cases) {
      EXPECT_TRUE(mdoc_symbol_owner(c.target).null) << c.what;
      EXPECT_EQ(mdoc_drop_common_items(items, c.target), 0) << c.what;
      EXPECT_TRUE(attributes_of(owner).empty()) << c.what;
    }
  });
}

TEST_F(ObjectService, AnAliasUsedInTheOwnerIsMadeUnique) {
  work([&] {
    ASSERT_EQ(transaction([&] {
      BdObjectKey taken = create("attribut");
      // The name differs from the item's, so the alias is the sole clash and attribute_named can
      // find only the new attribute.
      text(&taken, "attribut", "nom", "OLD_NUMBER");
      text(&taken, "attribut", "alias", "ACC_NO");
      link(&taken, "attribut", "le_ent_ass", &owner);
      link(&taken, "attribut", "le_repres_quills", &model);
    }), 0);
    EXPECT_EQ(mdoc_drop_common_items({items[0]}, &entity_rep), 1);
    BdObjectKey added = attribute_named(owner, "ACCOUNT_NUMBER");
    ASSERT_FALSE(added.null);
    // ACC_NO is held by OLD_NUMBER, so the copy of the item's ACC_NO gets the suffix .1.
    EXPECT_EQ(read_text(&added, "attribut", "alias"), "ACC_NO.1");
  });
}

// The name is copied as it is: whether a second attribute of one name may
// stand is the commit's checks' business, not the drop's.
TEST_F(ObjectService, TheNameIsNotRenumbered) {
  work([&] {
    ASSERT_EQ(transaction([&] {
      BdObjectKey taken = create("attribut");
      text(&taken, "attribut", "nom", "BALANCE");
      link(&taken, "attribut", "le_ent_ass", &owner);
      link(&taken, "attribut", "le_repres_quills", &model);
    }), 0);
    EXPECT_EQ(mdoc_drop_common_items({items[1]}, &entity_rep), 1);
    size_t named = 0;
    // Each comparison adds 0 or 1: the attribute made above and the dropped one give 2. A
    // renumbered name would leave 1.
    for (const BdObjectKey& a : attributes_of(owner)) named += read_text(&a, "attribut", "nom") == "BALANCE";
    EXPECT_EQ(named, 2u);
  });
}

}  // namespace
}  // namespace model_test
