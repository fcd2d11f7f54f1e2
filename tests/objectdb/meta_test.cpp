/*
 * Checks what can be asked of a loaded schema image: records found by name or code, and the
 * pointers that join classes, attributes, links, collections, keys, types and routines. Each test
 * starts from the same state: the fixture resources are installed, the image is loaded with a
 * resolver for its routine numbers, and both are undone afterwards. Loops over whole tables check
 * that relations lead back to where they began, while spot checks compare named records with
 * literal facts of the fixture schema. Records are mostly compared by address, so two ways to the
 * same record must give one pointer, not merely equal contents.
 */
#include "objectdb/meta.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fixture_codes.h"
#include "foundation/mm.h"
#include "platform/resource.h"
#include "tests/objectdb/schema_lookup.h"

// Its address stays installed from SetUp to TearDown, so the directory must outlive each test.
const pl::ResDirectory& fixture_resources();

namespace {

// These two do nothing because only their addresses count: TypesAndRoutines compares them to see
// how a routine number was resolved.
void bound_routine() {}
void other_routine() {}
// Singles out one number and gives the rest a common answer, so a test can tell a correctly bound
// routine from any other: obj_projet yields bound_routine, cmp_conn_1 yields other_routine.
ResRoutine resolve(uint16_t number) {
  return number == META_ROUTINE_obj_projet ? bound_routine : other_routine;
}

// The fixture schema of tests/objectdb/fixture, loaded as the current image.
class MetaTest : public ::testing::Test {
 protected:
  // The order matters: both modules must be running and the fixture directory installed before the
  // image is loaded from it.
  void SetUp() override {
    mm_module_init();
    res_image_module_init();
    // The directory that was current is kept so that TearDown can put it back; otherwise later
    // tests would go on reading the fixture's resources.
    previous_ = pl::resource_install(&fixture_resources());
    res_image_load(RES_HEADER_ID, resolve, nullptr);
  }
  // Undoes SetUp backwards, so the image module ends while the memory manager it was started on is
  // still running.
  void TearDown() override {
    res_image_module_term();
    pl::resource_install(previous_);
    mm_module_term();
  }

  static MetaClassRecord* cls(const char* name) { return schema_test::cls(name); }
  static MetaAttributeRecord* attr(const char* c, const char* a) { return schema_test::attr(c, a); }

  const pl::ResDirectory* previous_ = nullptr;
};

TEST_F(MetaTest, TheLoadedSchemaHasTheLayoutsTheRecordsRead) {
  EXPECT_EQ(meta_schema_matches(), 1);
  // The table in the next test lists the same twelve classes; a class added to the fixture changes
  // both places.
  EXPECT_EQ(meta_count(META_T_CLASS), 12);
}

TEST_F(MetaTest, EveryClassIsFoundByNameAndByCode) {
  const std::pair<const char*, uint32_t> classes[] = {
      {"projet", META_CLASS_projet},     {"modele", META_CLASS_modele},
      {"entite", META_CLASS_entite},     {"relation", META_CLASS_relation},
      {"arc", META_CLASS_arc},           {"attribut", META_CLASS_attribut},
      {"domaine", META_CLASS_domaine},   {"type_base", META_CLASS_type_base},
      {"texte", META_CLASS_texte},       {"mot", META_CLASS_mot},
      {"note", META_CLASS_note},         {"vide", META_CLASS_vide},
  };
  for (auto [name, code] : classes) {
    MetaClassRecord* c = bd_class_by_name(name);
    // Stops here on a failed lookup, because the lines below dereference the record.
    ASSERT_NE(c, nullptr) << name;
    EXPECT_STREQ(c->name(), name);
    EXPECT_EQ(c->code(), code);
    // Both lookups must give the very same record, hence the comparison of pointers.
    EXPECT_EQ(bd_class_by_code(code), c) << name;
    EXPECT_EQ(res_table_contains(c, META_T_CLASS), 1);
  }
  EXPECT_STREQ(cls("projet")->owner(), "VKP");
  EXPECT_STREQ(cls("entite")->owner(), "DQV");
  // The escape ends after C8 because L is not a hexadecimal digit; a letter from A to F in that
  // place would be read as part of it.
  EXPECT_STREQ(cls("modele")->long_name(), "DQV_MOD\xC8LE");  // converted to code page 1252
  EXPECT_STREQ(cls("entite")->long_name(), "DQV_ENTITE");
  EXPECT_EQ(cls("modele")->display_first(), 1);
  EXPECT_EQ(cls("entite")->display_first(), META_NO_DISPLAY);
}

TEST_F(MetaTest, EveryAttributeIsFoundByNameAndByCode) {
  // Counts the attributes met over all classes. The total is compared with the size of the
  // attribute table at the end, so an attribute that no class lists would show up as a difference.
  uint16_t seen = 0;
  for (uint16_t i = 0; i < meta_count(META_T_CLASS); ++i) {
    MetaClassRecord* c = meta_record<MetaClassRecord>(i);
    MetaList<MetaAttributeRecord> attrs = c->attributes();
    for (uint16_t k = 0; k < attrs.size(); ++k, ++seen) {
      MetaAttributeRecord* a = attrs[k];
      SCOPED_TRACE(std::string(c->name()) + "." + a->name());
      EXPECT_EQ(a->owner_class(), c);
      // An attribute's code is its class's code plus its rank: in a class with code 100, the
      // attribute of rank 3 would have code 103.
      EXPECT_EQ(a->code(), c->code() + a->rank());
      EXPECT_EQ(bd_class_attr_by_name(c, a->name()), a);
      EXPECT_EQ(bd_class_attr_by_code(c, a->code()), a);
      // Without a class the code alone is enough, since it already implies the class. With a
      // class, the attribute must also belong to it, as UnknownNamesAndNumbersFindNothing shows.
      EXPECT_EQ(bd_class_attr_by_code(nullptr, a->code()), a);
      // The same attribute reached in two steps: the name gives a record shared by all classes,
      // and that record with a class gives the attribute.
      EXPECT_EQ(bd_name_attr_for_class(c, bd_attr_name_find(a->name())), a);
      EXPECT_EQ(a->name_record(), bd_attr_name_find(a->name()));
      ASSERT_NE(a->type(), nullptr);
    }
    // A class may have no unique id; where it has one, the attribute must point back to the class.
    if (c->unique_id()) {
      EXPECT_EQ(c->unique_id()->identifies(), c);
    }
  }
  EXPECT_EQ(seen, meta_count(META_T_ATTRIBUTE));
  EXPECT_EQ(attr("entite", "nom")->code(), META_ATTR_entite_nom);
  // A compound and its components point at each other, and cadre_x is the first component of
  // cadre.
  EXPECT_EQ(attr("modele", "cadre_x")->composite(), attr("modele", "cadre"));
  EXPECT_EQ(attr("modele", "cadre")->components()[0], attr("modele", "cadre_x"));
  // The type tells the kind of link: CONN_1 leads to one object, CONN_N to many, and ROLE to an
  // object of one of several classes.
  EXPECT_STREQ(attr("entite", "le_modele")->type()->name(), "CONN_1");
  EXPECT_STREQ(attr("modele", "les_entite")->type()->name(), "CONN_N");
  EXPECT_STREQ(attr("attribut", "le_role")->type()->name(), "ROLE");
}

TEST_F(MetaTest, OneNameRecordListsTheAttributesOfThatNameInEveryClass) {
  MetaAttrNameRecord* nom = bd_attr_name_find("nom");
  ASSERT_NE(nom, nullptr);
  // Eight of the twelve classes have an attribute called nom. The class vide is not among them and
  // gets null, while mot is and gets its own.
  EXPECT_EQ(nom->attributes().size(), 8);
  EXPECT_EQ(bd_name_attr_for_class(cls("vide"), nom), nullptr);
  EXPECT_EQ(bd_name_attr_for_class(cls("mot"), nom), attr("mot", "nom"));
}

// A failed lookup answers null and raises nothing, so callers have to test the result.
TEST_F(MetaTest, UnknownNamesAndNumbersFindNothing) {
  EXPECT_EQ(bd_class_by_name("inconnu"), nullptr);
  EXPECT_EQ(bd_class_by_name("Projet"), nullptr);  // case counts
  EXPECT_EQ(bd_class_by_code(1), nullptr);
  EXPECT_EQ(bd_class_attr_by_name(cls("entite"), "inconnu"), nullptr);
  EXPECT_EQ(bd_class_attr_by_name(cls("entite"), "auteur"), nullptr);  // an attribute of projet
  // The code exists, but in projet: naming a class restricts the search to that class.
  EXPECT_EQ(bd_class_attr_by_code(cls("entite"), META_ATTR_projet_auteur), nullptr);
  EXPECT_EQ(bd_class_attr_by_code(nullptr, 1), nullptr);
  EXPECT_EQ(bd_attr_name_find("inconnu"), nullptr);
  EXPECT_EQ(bd_type_by_name("ENTIER"), nullptr);
  EXPECT_EQ(bd_routine_by_name("inconnu"), nullptr);
}

// A link record describes one direction only, so every relation has two records that name each
// other as inverse and have their ends swapped.
TEST_F(MetaTest, EveryLinkLeadsToItsInverseAndBack) {
  for (uint16_t i = 0; i < meta_count(META_T_LINK); ++i) {
    MetaLinkRecord* l = meta_record<MetaLinkRecord>(i);
    MetaLinkRecord* inv = l->inverse();
    ASSERT_NE(inv, nullptr);
    EXPECT_EQ(inv->inverse(), l);
    EXPECT_EQ(inv->owner_class(), l->target());
    EXPECT_EQ(inv->target(), l->owner_class());
    // With a minimum of 0 or 1 and a maximum of 1 or many, a link has one of four cardinalities.
    EXPECT_TRUE(l->max() == 1 || l->max() == META_CARD_MANY);
    EXPECT_LE(l->min(), 1);
    MetaAttributeRecord* a = l->attribute();
    EXPECT_EQ(a->owner_class(), l->owner_class());
    // The role attribute of a collection serves one link for each alternative class, so its link()
    // could not equal all of them. Such links are left out here and tested through
    // bd_collection_link_for_class.
    if (!l->collection()) {
      EXPECT_EQ(a->link(), l);
    }
    // The link must also be listed at both ends: among the outgoing links of its owner and the
    // incoming links of its target.
    bool out = false, in = false;
    for (uint16_t k = 0; k < l->owner_class()->links_out().size(); ++k)
      out = out || l->owner_class()->links_out()[k] == l;
    for (uint16_t k = 0; k < l->target()->links_in().size(); ++k)
      in = in || l->target()->links_in()[k] == l;
    EXPECT_TRUE(out && in) << a->name();
  }
  // Every cardinality of the fixture, from both sides.
  struct Case {
    const char *cls, *role;
    uint16_t min, max;
    const char *inverse_cls, *inverse_role;
    uint16_t inverse_min, inverse_max;
  };
  // Each row gives a link and then its inverse. For arc.l_entite, 1..1 against 1..n means that an
  // arc needs exactly one entity and an entity needs at least one arc; the deletion tests of the
  // object layer rest on these numbers.
  const Case cases[] = {
      {"modele", "le_projet", 1, 1, "projet", "les_modele", 0, META_CARD_MANY},
      {"arc", "l_entite", 1, 1, "entite", "les_arc", 1, META_CARD_MANY},
      {"arc", "la_relation", 0, 1, "relation", "les_arc", 0, META_CARD_MANY},
      {"entite", "le_texte", 0, 1, "texte", "l_entite", 0, 1},
      {"note", "le_modele", 1, 1, "modele", "la_note", 0, 1},
      {"mot", "les_entite", 0, META_CARD_MANY, "entite", "les_mot", 0, META_CARD_MANY},
      {"domaine", "le_type_base", 1, 1, "type_base", "les_domaine", 1, META_CARD_MANY},
  };
  for (const Case& k : cases) {
    MetaLinkRecord* l = attr(k.cls, k.role)->link();
    ASSERT_NE(l, nullptr) << k.role;
    EXPECT_EQ(l->min(), k.min) << k.role;
    EXPECT_EQ(l->max(), k.max) << k.role;
    EXPECT_EQ(l->inverse(), attr(k.inverse_cls, k.inverse_role)->link()) << k.role;
    EXPECT_EQ(l->inverse()->min(), k.inverse_min) << k.role;
    EXPECT_EQ(l->inverse()->max(), k.inverse_max) << k.role;
  }
  // A link may have a companion attribute that mirrors the target's key, and the two name each
  // other. The link relation.le_modele has none, so null is a normal answer.
  EXPECT_EQ(attr("modele", "le_projet")->key_attribute(), attr("modele", "cle_projet"));
  EXPECT_EQ(attr("modele", "cle_projet")->keyed_link(), attr("modele", "le_projet"));
  EXPECT_EQ(attr("relation", "le_modele")->key_attribute(), nullptr);
}

TEST_F(MetaTest, CollectionLinksAreFoundForEachAlternativeClass) {
  MetaAttributeRecord* role = attr("attribut", "le_role");
  MetaCollectionRecord* coll = role->collection();
  ASSERT_NE(coll, nullptr);
  EXPECT_STREQ(coll->name(), "COLL_DIRE1");
  EXPECT_EQ(coll->holder(), cls("attribut"));
  EXPECT_EQ(coll->attribute(), role);
  // The discriminator is the attribute that holds the class code of the linked object, which tells
  // which alternative is in use.
  EXPECT_EQ(coll->discriminator(), attr("attribut", "type_role"));
  EXPECT_EQ(attr("attribut", "type_role")->discriminates(), coll);
  EXPECT_EQ(cls("attribut")->collections()[0], coll);
  for (const char* owner : {"entite", "relation"}) {
    MetaLinkRecord* l = bd_collection_link_for_class(role, cls(owner));
    ASSERT_NE(l, nullptr) << owner;
    // The link found starts at the alternative class; its inverse is the one that runs through the
    // role attribute and carries the collection.
    EXPECT_EQ(l, attr(owner, "les_attribut")->link());
    EXPECT_EQ(l->inverse()->collection(), coll);
    EXPECT_EQ(l->inverse()->attribute(), role);
    EXPECT_EQ(l->inverse()->min(), 1);
  }
  // Null in both ways of asking wrongly: a class that is no alternative of the collection, and an
  // attribute that is no role at all.
  EXPECT_EQ(bd_collection_link_for_class(role, cls("mot")), nullptr);
  EXPECT_EQ(bd_collection_link_for_class(attr("mot", "nom"), cls("entite")), nullptr);
}

TEST_F(MetaTest, IdentifiersAndTheirParts) {
  MetaKeyRecord* id = bd_class_identifier(cls("projet"));
  ASSERT_NE(id, nullptr);
  EXPECT_EQ(id->kind(), META_KEY_IDENTIFIER);
  EXPECT_EQ(id->parts()[0]->attribute(), attr("projet", "nom"));
  EXPECT_STREQ(id->parts()[0]->collation()->name(), "NOCASE");
  // A collation is a type record too, and it lists the key parts that use it.
  EXPECT_EQ(bd_type_by_name("NOCASE")->key_parts()[0], id->parts()[0]);
  EXPECT_EQ(bd_class_identifier(cls("vide")), nullptr);
  EXPECT_EQ(bd_class_identifier(cls("arc")), nullptr);  // only a key of kind 3
  EXPECT_EQ(bd_attr_in_identifier(attr("projet", "nom")), 1);
  EXPECT_EQ(bd_attr_in_identifier(attr("projet", "cle")), 0);  // in the unique-id key only
  EXPECT_EQ(bd_attr_in_identifier(attr("entite", "le_modele")), 1);
  EXPECT_EQ(bd_attr_in_identifier(attr("entite", "actif")), 0);
  // The key keeps its scope as the link from the entity to its model, while bd_find_key in the
  // next test is given the other side, modele.les_entite.
  EXPECT_EQ(bd_class_identifier(cls("entite"))->scope(), attr("entite", "le_modele")->link());
}

TEST_F(MetaTest, FindKeyMatchesExactlyThePartsOfAMaintainedKeyInItsScope) {
  MetaAttributeRecord* nom = attr("entite", "nom");
  MetaAttributeRecord* le_modele = attr("entite", "le_modele");
  MetaAttributeRecord* les_entite = attr("modele", "les_entite");
  MetaKeyRecord* entite_id = bd_class_identifier(cls("entite"));
  // After the scope come pairs of an attribute and its order, up to the closing nullptr. Scope,
  // number of pairs and each order must all agree with the key.
  EXPECT_EQ(bd_find_key(les_entite, nom, 1, le_modele, 1, nullptr), entite_id);
  EXPECT_EQ(bd_find_key(nullptr, nom, 1, le_modele, 1, nullptr), nullptr);  // another scope
  EXPECT_EQ(bd_find_key(les_entite, nom, 1, nullptr), nullptr);             // fewer pairs
  EXPECT_EQ(bd_find_key(les_entite, nom, 1, le_modele, 1, nom, 1, nullptr), nullptr);  // more
  EXPECT_EQ(bd_find_key(les_entite, nom, 2, le_modele, 1, nullptr), nullptr);  // another order
  // A null scope asks for a key that is not confined to the members of a link.
  EXPECT_EQ(bd_find_key(nullptr, attr("projet", "nom"), 1, nullptr),
            bd_class_identifier(cls("projet")));
  // Not maintained: found by nothing, whatever its parts.
  EXPECT_EQ(bd_find_key(nullptr, attr("modele", "le_projet"), 1, nullptr), nullptr);
  EXPECT_EQ(bd_find_key(nullptr, attr("arc", "l_entite"), 1, attr("arc", "la_relation"), 1,
                        nullptr),
            nullptr);
}

TEST_F(MetaTest, TypesAndRoutines) {
  MetaTypeRecord* chaine = bd_type_by_name("CHAINE");
  ASSERT_NE(chaine, nullptr);
  EXPECT_EQ(chaine->code(), 11);
  // The width is that of the stored handle, not of the text, which lives in a block of its own.
  EXPECT_EQ(chaine->width(), 4);
  EXPECT_EQ(chaine->by_reference(), 1);
  EXPECT_STREQ(chaine->compare()->name(), "cmp_chaine");
  EXPECT_STREQ(chaine->like()->name(), "like_chaine");
  EXPECT_EQ(chaine->char_test(), nullptr);
  EXPECT_EQ(bd_type_by_file_number(5), chaine);  // the first type of value class 5
  EXPECT_EQ(bd_type_by_name("RECT")->composite(), 1);
  EXPECT_EQ(bd_type_by_name("CONN_1")->is_link(), 1);
  MetaRoutineRecord* behaviour = cls("projet")->behaviour();
  ASSERT_NE(behaviour, nullptr);
  EXPECT_STREQ(behaviour->name(), "obj_projet");
  EXPECT_EQ(behaviour->routine(), &bound_routine);
  EXPECT_EQ(bd_routine_by_name("obj_projet"), behaviour);
  EXPECT_EQ(bd_routine_by_name("cmp_conn_1")->routine(), &other_routine);
  // A class need not have a behaviour routine, so callers must expect null.
  EXPECT_EQ(cls("modele")->behaviour(), nullptr);
}

TEST_F(MetaTest, SelectionsAndEnumeratedValues) {
  MetaSelectionRecord* sel = cls("entite")->selections()[0];
  ASSERT_NE(sel, nullptr);
  EXPECT_STREQ(sel->name(), "entites_actives");
  EXPECT_EQ(sel->to(), cls("modele"));
  EXPECT_EQ(sel->attribute(), attr("entite", "actif"));
  EXPECT_EQ(sel->value(), 1);
  MetaList<MetaEnumValueRecord> values = attr("arc", "cardinalite")->enum_values();
  // Stops if the count is wrong, because both entries are indexed below.
  ASSERT_EQ(values.size(), 2);
  EXPECT_EQ(values[1]->caption_list(), 9201);
  EXPECT_EQ(values[1]->value(), 1u);
  // Only the second value of cardinalite names a link; the first has none and answers null.
  EXPECT_EQ(values[1]->link(), attr("arc", "l_entite")->link());
  EXPECT_EQ(values[0]->link(), nullptr);
}

// Names are answered from the image that is current: a second image of the
// same schema answers with its own records, and the first again once it is
// selected back, whichever image was asked before.
TEST_F(MetaTest, NamesAreFoundInTheCurrentImageAfterAnotherWasSelected) {
  // Kept so that the first image can be selected again, as its records are the ones the later
  // pointers are compared with.
  MmHandle first = res_image_current().self;
  MetaClassRecord* entite = bd_class_by_name("entite");
  MetaAttributeRecord* nom = bd_class_attr_by_name(entite, "nom");
  ASSERT_NE(nom, nullptr);
  MmHandle second = res_image_load(RES_HEADER_ID, resolve, nullptr);
  ASSERT_EQ(res_image_current().self, second);
  // Round 0 asks the second image, so the record found must differ from entite. The select at the
  // end of the round brings back the first image, and round 1 must then find exactly the original
  // pointers.
  for (int round = 0; round < 2; ++round) {
    MetaClassRecord* now = bd_class_by_name("entite");
    ASSERT_NE(now, nullptr) << round;
    EXPECT_EQ(res_table_contains(now, META_T_CLASS), 1) << round;
    EXPECT_EQ(now == entite, round == 1) << round;
    MetaAttributeRecord* a = bd_class_attr_by_name(now, "nom");
    ASSERT_NE(a, nullptr) << round;
    EXPECT_EQ(a->owner_class(), now) << round;
    EXPECT_EQ(res_table_contains(a, META_T_ATTRIBUTE), 1) << round;
    EXPECT_EQ(a == nom, round == 1) << round;
    // Also asks for a name that is missing, so that a miss in one image is followed by a hit in
    // the other.
    EXPECT_EQ(bd_class_attr_by_name(now, "absent"), nullptr) << round;
    res_image_select(first);
  }
}

}  // namespace
