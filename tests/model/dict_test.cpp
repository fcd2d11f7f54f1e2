// The dictionary's services: unique names (numbered, bounded), the
// occurrences of the template lists, and the common-item verification with
// its question and its dialog.

#include <gtest/gtest.h>

#include <string>

#include "foundation/val.h"
#include "model/dict.h"
#include "model/mod_util.h"
#include "objectdb/op.h"
#include "platform/dlg.h"
#include "platform/msg.h"
#include "platform/win.h"
#include "tests/model/model_fixture.h"
#include "windowing/alert.h"
#include "windowing/dlg.h"

namespace model_test {
namespace {

// Checks how the dictionary makes names unique and how template lists create objects, by working
// in a transaction and reading the stored values back. A name travels as an identifier value; if
// another object of the same owner holds it, a number is appended before it is stored. The tests
// go through the one-call store routine and also through a prepared name context, which can serve
// several names and can have its test routine replaced. The template tests pass list ids and check
// the fields and links of the objects that result.
class Dict : public ModelDesk {
 protected:
  // Overwrites out without releasing what it held, so a value that is used again must be released
  // first.
  static void ident(BdValueRoom* out, const char* text) {
    *out = BdValueRoom{};
    if (!text) {
      // A null name is still an identifier value, only without text, so it can be stored like any
      // other name.
      bd_value_set(out, VAL_IDENT, nullptr);
      return;
    }
    MmHandle h = val_text_new(text);
    bd_value_set(out, VAL_IDENT, &h);
  }
  // Stores the name through mod_store_unique_name; answers what was stored.
  static std::string store(const char* cls, const BdObjectKey& object, const BdObjectKey& owner, const char* name) {
    BdValueRoom v{};
    ident(&v, name);
    EXPECT_EQ(transaction([&] {
      mod_store_unique_name(bd_class_attr_by_name(bd_class_by_name(cls), "nom"), &object, &owner, &v);
    }), 0);
    // Only a real name had a text allocated for it; the null form has nothing to release.
    if (name) bd_value_release(&v);
    // The answer is read from the object and not from v, because the object shows what was really
    // stored.
    return read_text(&object, cls, "nom");
  }
};

TEST_F(Dict, AUsedNameGetsTheNextFreeNumberWithinItsOwner) {
  work([&] {
    BdObjectKey entity{}, other_entity{}, a[4]{};
    ASSERT_EQ(transaction([&] {
      entity = create("ent_ass");
      other_entity = create("ent_ass");
      for (int i = 0; i < 3; ++i) {
        a[i] = create("attribut");
        link(&a[i], "attribut", "le_ent_ass", &entity);
      }
      // The fourth attribute has a different owner, so names used by the first three must not
      // affect it.
      a[3] = create("attribut");
      link(&a[3], "attribut", "le_ent_ass", &other_entity);
    }), 0);
    // These calls depend on their order: a[2] gets number 2 only because a[0] already holds the
    // plain name and a[1] holds number 1.
    EXPECT_EQ(store("attribut", a[0], entity, "name"), "name");
    EXPECT_EQ(store("attribut", a[1], entity, "NAME"), "NAME.1") << "compared ignoring case";
    EXPECT_EQ(store("attribut", a[2], entity, "NAME"), "NAME.2");
    EXPECT_EQ(store("attribut", a[3], other_entity, "NAME"), "NAME") << "another entity";
    EXPECT_EQ(store("attribut", a[0], entity, "name"), "name") << "the object itself is no clash";
    // The null replaces NAME.2 and gets no number; read_text shows it as "<null>".
    EXPECT_EQ(store("attribut", a[2], entity, nullptr), "<null>");
  });
}

// A test routine that finds every candidate taken.
uint16_t always_taken(const MetaAttributeRecord*, const BdValue*, const BdValue*, const MetaAttributeRecord*,
                      const BdValue*) {
  // Zero is the answer for a name in use, so numbering moves on to the next candidate until it
  // gives up.
  return 0;
}

TEST_F(Dict, AGeneratorsNameIsUniqueInTheProjectCutToFitAndNumberingEnds) {
  work([&] {
    BdObjectKey project{}, taxe{}, item{}, long_item{};
    ASSERT_EQ(transaction([&] {
      project = create("projet");
      taxe = create("item_commun");
      // Only this item has a name when the context is prepared; the other two receive theirs
      // through it.
      text(&taxe, "item_commun", "nom", "TAXE");
      link(&taxe, "item_commun", "le_projet", &project);
      item = create("item_commun");
      link(&item, "item_commun", "le_projet", &project);
      long_item = create("item_commun");
      link(&long_item, "item_commun", "le_projet", &project);
    }), 0);
    const MetaAttributeRecord* nom = bd_class_attr_by_name(bd_class_by_name("item_commun"), "nom");
    DictNameContext c{};
    // The same context serves both names below, since they share the attribute, the owner, the
    // limit of 241 and the "." placed before a number.
    ASSERT_EQ(dict_name_context_prepare(nom, &project, 241, ".", &c), 1);
    ASSERT_NE(c.role, nullptr) << "the project's list of common items";
    EXPECT_STREQ(c.role->name(), "les_item_commun");
    BdValueRoom v{};
    ident(&v, "taxe");
    uint16_t numbered = 0;
    ASSERT_EQ(transaction([&] { numbered = dict_make_unique_name(&c, &item, &v); }), 0);
    bd_value_release(&v);
    EXPECT_EQ(numbered, 1);
    // The clash with TAXE is found ignoring case, but the new name keeps the case it was asked for
    // in.
    EXPECT_EQ(read_text(&item, "item_commun", "nom"), "taxe.1");

    // The limit of 241 leaves 240 characters, so 60 of these 300 are cut off. The shortened name
    // clashes with nothing, and the answer is 0 because cutting does not count as numbering.
    std::string long_name(300, 'x');
    ident(&v, long_name.c_str());
    ASSERT_EQ(transaction([&] { numbered = dict_make_unique_name(&c, &long_item, &v); }), 0);
    bd_value_release(&v);
    EXPECT_EQ(numbered, 0);
    EXPECT_EQ(read_text(&long_item, "item_commun", "nom"), std::string(240, 'x'));

    EXPECT_EQ(dict_name_context_prepare(bd_class_attr_by_name(bd_class_by_name("item_commun"), "notice"),
                                        &project, 241, ".", &c), 0) << "not an identifier";

    DictNameContext full{};
    ASSERT_EQ(dict_name_context_prepare(nom, &project, 241, ".", &full), 1);
    // With every candidate refused, the search has to end in an error and not go on forever.
    full.test = always_taken;
    ident(&v, "TAXE");
    // A failure inside comes back as the transaction's result, so the release on the next line is
    // reached either way.
    ErrCode code = transaction([&] { dict_make_unique_name(&full, &item, &v); });
    bd_value_release(&v);
    EXPECT_EQ(code, MOD_ERR_NO_FREE_NAME);
  });
}

TEST_F(Dict, TheSourcesTemplatesCreateTheirOccurrences) {
  work([&] {
    BdObjectKey project{}, sources{}, source{};
    uint32_t date = packed(2020, 2, 3, 4);
    BdValueRoom when{};
    bd_value_set(&when, VAL_PKDATE, &date);
    ASSERT_EQ(transaction([&] {
      project = create("projet");
      // First and last list are the same here, so each call works from one list. The project and
      // the date are passed in, and the checks below find them in the new objects.
      dict_create_template_objects(nullptr, &sources, DICT_LIST_SOURCES, DICT_LIST_SOURCES, {&project, &when});
      dict_create_template_objects(nullptr, &source, DICT_LIST_SOURCE, DICT_LIST_SOURCE, {&project, &when});
    }), 0);
    EXPECT_EQ(read_text(&sources, "represent", "nom"), "Sources");
    EXPECT_EQ(read_text(&sources, "represent", "version"), "2.0");
    EXPECT_EQ(read_text(&sources, "represent", "formalisme"), "DIC");
    EXPECT_EQ(read_text(&sources, "represent", "notice"), "<null>");
    EXPECT_EQ(read_number(&sources, "represent", "date_creation"), date);
    EXPECT_EQ(read_number(&sources, "represent", "date_modif"), date);
    EXPECT_EQ(read_text(&source, "categ_comp", "nom"), "Source");
    EXPECT_EQ(read_number(&source, "categ_comp", "est_quillstar"), 0);
    EXPECT_EQ(read_number(&source, "categ_comp", "struct_itc"), 1);
    EXPECT_EQ(read_text(&source, "categ_comp", "description"), "a faire - description");
    EXPECT_EQ(read_text(&source, "categ_comp", "notice"), "<null>");
    EXPECT_EQ(read_number(&source, "categ_comp", "date_creation"), date);
    for (auto [o, c] : {std::pair{&sources, "represent"}, {&source, "categ_comp"}}) {
      BdObjectKey p{};
      bd_op(bd_consulter, static_cast<const BdValue*>(o), bd_class_attr_by_name(bd_class_by_name(c), "le_projet"),
            static_cast<BdValue*>(&p));
      // Keys are compared by handle, which shows that both objects are linked to the very project
      // that was passed in.
      EXPECT_EQ(bd_key_handle(&p), bd_key_handle(&project)) << c;
    }
  });
}

TEST_F(Dict, ALaterObjectListLinksToAnEarlierOneAndABadLinkIsAnError) {
  work([&] {
    BdObjectKey parent{};
    // Two lists run in one call: the first creates Parent and the second creates Child, linked to
    // it. The key that comes back is the first list's object, and the child is reached through it.
    ASSERT_EQ(transaction([&] { dict_create_template_objects(nullptr, &parent, 9701, 9702, {}); }), 0);
    EXPECT_EQ(read_text(&parent, "categ_comp", "nom"), "Parent");
    std::vector<BdObjectKey> children =
        mod_related(&parent, bd_class_attr_by_name(bd_class_by_name("categ_comp"), "les_composante"));
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(read_text(&children[0], "composante", "nom"), "Child");
    BdObjectKey orphan{};
    // The link error does not escape as an exception; it is returned as the result of the
    // transaction.
    EXPECT_EQ(transaction([&] { dict_create_template_objects(nullptr, &orphan, 9704, 9704, {}); }),
              MOD_ERR_TEMPLATE_LINK);
  });
}

}  // namespace
}  // namespace model_test
