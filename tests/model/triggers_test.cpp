// The triggers of the dictionary: creation and modification stamps, the
// uniform lengths of domains and base types (and that a write of the value
// already held is no change, so that the forcing ends), the defaults of new
// occurrences, and the refusal of links to the product's own categories.

#include <gtest/gtest.h>

#include "model/mod.h"
#include "objectdb/base.h"
#include "objectdb/integrity.h"
#include "objectdb/service.h"
#include "objectdb/op.h"
#include "objectdb/trans.h"
#include "objectdb/trigger.h"
#include "screens/ecran_action.h"
#include "shell/shell_hooks.h"
#include "tests/model/model_fixture.h"

namespace model_test {
namespace {

using Triggers = ModelDesk;

// The stamps are compared with the fixture's clock, which gives packed(2024, 3, 1, 9) until
// set_clock moves it. Each check reads after its transaction has ended, so it sees what the
// triggers left rather than what the lambda wrote.
TEST_F(Triggers, ANewOccurrenceIsStampedUnlessItsCreatorGaveADate) {
  work([&] {
    BdObjectKey plain{}, dated{};
    ASSERT_EQ(transaction([&] {
      plain = create("item_commun");
      dated = create("item_commun");
      // One given date in the creating transaction turns off both stamps: date_creation keeps the
      // 2001 value, and date_modif is left null, which read_number reports as -1.
      number(&dated, "item_commun", "date_creation", packed(2001, 5, 4, 3));
    }), 0);
    EXPECT_EQ(read_number(&plain, "item_commun", "date_creation"), packed(2024, 3, 1, 9));
    EXPECT_EQ(read_number(&plain, "item_commun", "date_modif"), packed(2024, 3, 1, 9));
    EXPECT_EQ(read_number(&dated, "item_commun", "date_creation"), packed(2001, 5, 4, 3));
    EXPECT_EQ(read_number(&dated, "item_commun", "date_modif"), -1) << "a date_modif not given stays null";

    // The clock moves so that a fresh date_modif can be told from the creation stamp, which must
    // stay at 9 o'clock on 1 March.
    set_clock(2024, 6, 2, 10);
    ASSERT_EQ(transaction([&] { text(&plain, "item_commun", "nom", "TAXE"); }), 0);
    EXPECT_EQ(read_number(&plain, "item_commun", "date_modif"), packed(2024, 6, 2, 10));
    EXPECT_EQ(read_number(&plain, "item_commun", "date_creation"), packed(2024, 3, 1, 9));
    ASSERT_EQ(transaction([&] {
      text(&plain, "item_commun", "alias", "T");
      // The alias change alone would stamp date_modif with the current clock, 2 June 2024. The
      // value written in the same transaction wins, even though it is older than the creation
      // date.
      number(&plain, "item_commun", "date_modif", packed(1999, 1, 1, 1));
    }), 0);
    EXPECT_EQ(read_number(&plain, "item_commun", "date_modif"), packed(1999, 1, 1, 1)) << "a given date_modif is kept";
  });
}

TEST_F(Triggers, WithStampingOffNothingIsStampedButAUniformDomainStillForces) {
  work([&] {
    BdObjectKey domain{}, item{};
    ASSERT_EQ(transaction([&] {
      domain = create("domaine");
      number(&domain, "domaine", "longueur", 10);
      number(&domain, "domaine", "nb_decimale", 2);
      number(&domain, "domaine", "valeur_unif", 1);
    }), 0);
    // The switch is global. The domain is committed before it goes off, so only the item's
    // transaction runs unstamped.
    mod_stamping_off = 1;
    ErrCode code = transaction([&] {
      item = create("item_commun");
      link(&item, "item_commun", "le_domaine", &domain);
      // The 4 is there to be overruled: the uniform domain turns it into 10. The decimals are
      // never given and still become 2.
      number(&item, "item_commun", "longueur", 4);
    });
    // The result is held in code so that the switch is restored before the ASSERT, which leaves
    // the lambda at once on failure and would otherwise keep stamping off for later tests.
    mod_stamping_off = 0;
    ASSERT_EQ(code, 0);
    EXPECT_EQ(read_number(&item, "item_commun", "date_creation"), -1);
    EXPECT_EQ(read_number(&item, "item_commun", "longueur"), 10);
    EXPECT_EQ(read_number(&item, "item_commun", "nb_decimale"), 2);
  });
}

// Counts the changes of item_commun.longueur that reach a trigger.
int g_length_changes = 0;
// bd_trigger_add gets a plain function that captures nothing, so the count lives in a global that
// the test zeroes before each transaction it measures.
void count_length_change(BdTriggerEvent*) { ++g_length_changes; }

TEST_F(Triggers, AWriteOfTheValueHeldIsNoChange) {
  work([&] {
    const MetaAttributeRecord* length = bd_class_attr_by_name(bd_class_by_name("item_commun"), "longueur");
    BdTriggerLists l;
    // The lists want an array of attribute records; the address of the single pointer length
    // serves as an array of one, matching attr_count.
    l.attributes = &length;
    l.attr_count = 1;
    MmHandle t = bd_trigger_add(0x5088, count_length_change, l);
    BdObjectKey item{};
    ASSERT_EQ(transaction([&] { item = create("item_commun"); }), 0);
    // Zeroed after the creation has committed, so that a length event raised by the creation
    // itself cannot be counted.
    g_length_changes = 0;
    ASSERT_EQ(transaction([&] { number(&item, "item_commun", "longueur", 10); }), 0);
    EXPECT_EQ(g_length_changes, 1);
    g_length_changes = 0;
    // The second write repeats the stored 10. It commits normally but must bring no call, so the
    // count stays at 0 where the first write made it 1.
    ASSERT_EQ(transaction([&] { number(&item, "item_commun", "longueur", 10); }), 0);
    EXPECT_EQ(g_length_changes, 0);
    bd_trigger_remove(t);
  });
}

// Two directions are tested: switching the domain to uniform pushes its values to the occurrences
// already linked, and writing a length on such an occurrence afterwards is undone.
TEST_F(Triggers, AUniformDomainRewritesWhatUsesItExceptTheProductsOwnCharacteristics) {
  work([&] {
    BdObjectKey domain{}, item{}, sub{}, extra{}, attribute{}, own_categ{}, product_categ{}, own{}, product{},
        c_own{}, c_product{};
    ASSERT_EQ(transaction([&] {
      domain = create("domaine");
      number(&domain, "domaine", "longueur", 10);
      number(&domain, "domaine", "nb_decimale", 2);
      item = create("item_commun");
      sub = create("sous_struct");
      extra = create("caracter_cplt");
      attribute = create("attribut");
      // The item alone among the four gets a length before the link. Its 3 must survive while the
      // domain is not uniform and become 10 once it is.
      number(&item, "item_commun", "longueur", 3);
      // Only the first entry names std::pair; it fixes the element type as key pointer and C
      // string, and the braced entries convert to it.
      for (auto [o, c] : {std::pair{&item, "item_commun"}, {&sub, "sous_struct"}, {&extra, "caracter_cplt"},
                          {&attribute, "attribut"}})
        link(o, c, "le_domaine", &domain);
      own_categ = create("categ_comp");
      // The two categories differ only in est_quillstar. A characteristic reaches its category
      // through its component, so this flag, two links away, decides whether the domain may
      // rewrite it.
      number(&own_categ, "categ_comp", "est_quillstar", 0);
      product_categ = create("categ_comp");
      number(&product_categ, "categ_comp", "est_quillstar", 1);
      own = create("composante");
      link(&own, "composante", "le_categ_comp", &own_categ);
      product = create("composante");
      link(&product, "composante", "le_categ_comp", &product_categ);
      c_own = create("caract");
      link(&c_own, "caract", "le_composante", &own);
      c_product = create("caract");
      link(&c_product, "caract", "le_composante", &product);
      // The 7 differs from the domain's 10, so an unwanted rewrite would show. The characteristic
      // is linked to the same domain as the others, which leaves its category as the reason for
      // the exemption.
      number(&c_product, "caract", "longueur", 7);
      link(&c_own, "caract", "le_domaine", &domain);
      link(&c_product, "caract", "le_domaine", &domain);
    }), 0);
    EXPECT_EQ(read_number(&item, "item_commun", "longueur"), 3) << "a non-uniform domain keeps a given length";
    // Only the domain is written here. The dependents change within the same commit, the item from
    // 3 to 10.
    ASSERT_EQ(transaction([&] { number(&domain, "domaine", "valeur_unif", 1); }), 0);
    for (auto [o, c] : {std::pair{&item, "item_commun"}, {&sub, "sous_struct"}, {&extra, "caracter_cplt"},
                        {&attribute, "attribut"}, {&c_own, "caract"}}) {
      EXPECT_EQ(read_number(o, c, "longueur"), 10) << c;
      EXPECT_EQ(read_number(o, c, "nb_decimale"), 2) << c;
    }
    EXPECT_EQ(read_number(&c_product, "caract", "longueur"), 7) << "the product's own characteristic";
    // A length typed on an item of a uniform domain is overwritten in the same commit.
    ASSERT_EQ(transaction([&] { number(&item, "item_commun", "longueur", 25); }), 0);
    EXPECT_EQ(read_number(&item, "item_commun", "longueur"), 10);
  });
}

TEST_F(Triggers, ANonUniformDomainFillsOnlyANewOrNewlyLinkedOccurrenceWithoutValues) {
  work([&] {
    BdObjectKey domain{}, empty{}, sized{};
    ASSERT_EQ(transaction([&] {
      domain = create("domaine");
      number(&domain, "domaine", "longueur", 8);
      number(&domain, "domaine", "nb_decimale", 1);
    }), 0);
    ASSERT_EQ(transaction([&] {
      empty = create("item_commun");
      link(&empty, "item_commun", "le_domaine", &domain);
      sized = create("item_commun");
      // A single given value blocks the whole filling. The sized item keeps 30 and its decimals
      // stay null instead of taking the domain's 1, whereas the empty item takes both 8 and 1.
      number(&sized, "item_commun", "longueur", 30);
      link(&sized, "item_commun", "le_domaine", &domain);
    }), 0);
    EXPECT_EQ(read_number(&empty, "item_commun", "longueur"), 8);
    EXPECT_EQ(read_number(&empty, "item_commun", "nb_decimale"), 1);
    EXPECT_EQ(read_number(&sized, "item_commun", "longueur"), 30);
    EXPECT_EQ(read_number(&sized, "item_commun", "nb_decimale"), -1);
  });
}

TEST_F(Triggers, AUniformBaseTypeForcesTheLengthOfItsDomains) {
  work([&] {
    BdObjectKey type{}, domain{};
    ASSERT_EQ(transaction([&] {
      type = create("type_base");
      number(&type, "type_base", "longueur", 12);
      domain = create("domaine");
      link(&domain, "domaine", "le_type_base", &type);
    }), 0);
    EXPECT_EQ(read_number(&domain, "domaine", "longueur"), 12) << "a new domain without a length";
    EXPECT_EQ(read_number(&type, "type_base", "valeur_unif"), 0) << "the default of a new base type";
    // While the base type is not uniform, its 12 only fills a missing length, so a later 40 on the
    // domain is accepted.
    ASSERT_EQ(transaction([&] { number(&domain, "domaine", "longueur", 40); }), 0);
    EXPECT_EQ(read_number(&domain, "domaine", "longueur"), 40);
    // Forcing from above: the domain is not touched, yet its 40 returns to 12 when the base type
    // becomes uniform.
    ASSERT_EQ(transaction([&] { number(&type, "type_base", "valeur_unif", 1); }), 0);
    EXPECT_EQ(read_number(&domain, "domaine", "longueur"), 12);
    // Forcing from below: the same 40 that was accepted before is now replaced by 12 in its own
    // commit.
    ASSERT_EQ(transaction([&] { number(&domain, "domaine", "longueur", 40); }), 0);
    EXPECT_EQ(read_number(&domain, "domaine", "longueur"), 12);
  });
}

TEST_F(Triggers, ANewProjectIsNamedAfterTheOpenBasesUnlessNamed) {
  work([&] {
    // With the fixture's base_ these make three open bases, hence the expected name Project3.
    MmHandle second = bd_base_open(0);
    MmHandle third = bd_base_open(0);
    // The fixture's base is selected again so that the projects are created there and not in a
    // base just opened.
    bd_base_select(base_);
    BdObjectKey unnamed{}, named{};
    ASSERT_EQ(transaction([&] {
      unnamed = create("projet");
      named = create("projet");
      text(&named, "projet", "nom", "Orders");
    }), 0);
    EXPECT_EQ(read_text(&unnamed, "projet", "nom"), "Project3");
    EXPECT_EQ(read_text(&named, "projet", "nom"), "Orders");
    bd_service<BD_SVC_BASE_CLOSE>(second);
    bd_service<BD_SVC_BASE_CLOSE>(third);
    bd_base_select(base_);
  });
}

TEST_F(Triggers, AScreenCannotCreateOrLinkToAProductCategory) {
  work([&] {
    BdObjectKey by_screen{}, by_program{};
    // This global marks the writes that follow as coming from a screen; the triggers read it, so
    // the same code gives another result once it is back to 0.
    ecran_store_in_progress = 1;
    ASSERT_EQ(transaction([&] {
      by_screen = create("categ_corresp");
      // The screen's 1 is not refused: the transaction returns 0 and the flag is simply found as 0
      // afterwards.
      number(&by_screen, "categ_corresp", "est_quillstar", 1);
    }), 0);
    ecran_store_in_progress = 0;
    ASSERT_EQ(transaction([&] {
      // Made with the screen mark off, because a screen could not produce the product category
      // that the link test below needs.
      by_program = create("categ_corresp");
      number(&by_program, "categ_corresp", "est_quillstar", 1);
    }), 0);
    EXPECT_EQ(read_number(&by_screen, "categ_corresp", "est_quillstar"), 0);
    EXPECT_EQ(read_number(&by_program, "categ_corresp", "est_quillstar"), 1);

    ecran_store_in_progress = 1;
    // Unlike the creation, the link makes the whole transaction fail. The result is kept so that
    // the screen mark is cleared before anything is checked.
    ErrCode refused = transaction([&] {
      BdObjectKey c = create("correspond");
      link(&c, "correspond", "le_categ_corresp", &by_program);
    });
    ecran_store_in_progress = 0;
    EXPECT_EQ(refused, 272);
    ASSERT_EQ(bd_violation_count(), 1u);
    BdViolation v{};
    bd_violation_get(0, &v);
    char words[128] = "";
    // The violation carries a function that writes its message into the caller's buffer; the
    // pointer is checked before the call.
    ASSERT_NE(v.text, nullptr);
    v.text(&v, words, sizeof words, BD_VIOL_TEXT_ALERT);
    EXPECT_EQ(v.code, 8020);
    EXPECT_STREQ(words, "You cannot link to a QUILLSTAR occurrence!");
    // The violations outlive the failed transaction, so they are freed before the next one starts.
    bd_violations_free();
    EXPECT_EQ(transaction([&] {
      BdObjectKey c = create("correspond");
      link(&c, "correspond", "le_categ_corresp", &by_program);
    }), 0) << "a program may link to it";
  });
}

TEST_F(Triggers, ACharacteristicTakesTheNextSequenceOfItsComponent) {
  work([&] {
    BdObjectKey comp{}, first{}, second{}, given{};
    ASSERT_EQ(transaction([&] {
      comp = create("composante");
      first = create("caract");
      link(&first, "caract", "le_composante", &comp);
    }), 0);
    EXPECT_EQ(read_number(&first, "caract", "sequence"), 10);
    ASSERT_EQ(transaction([&] {
      given = create("caract");
      link(&given, "caract", "le_composante", &comp);
      // A sequence given by the creator is kept. It also becomes the base for the next one: 45 +
      // 10 gives 55, neither 20 after the first characteristic nor a rounded 50.
      number(&given, "caract", "sequence", 45);
      second = create("caract");
      link(&second, "caract", "le_composante", &comp);
    }), 0);
    EXPECT_EQ(read_number(&given, "caract", "sequence"), 45);
    EXPECT_EQ(read_number(&second, "caract", "sequence"), 55);
  });
}

TEST_F(Triggers, DetachingACharacteristicStampsItsFormerComponent) {
  work([&] {
    BdObjectKey comp{}, c{};
    ASSERT_EQ(transaction([&] {
      comp = create("composante");
      c = create("caract");
      link(&c, "caract", "le_composante", &comp);
    }), 0);
    // Without moving the clock, the stamp from the component's creation would equal the expected
    // one and prove nothing.
    set_clock(2025, 1, 2, 8);
    // Nothing is written on the component itself. After the change the characteristic no longer
    // points to it, so the stamp has to follow the link as it was before.
    ASSERT_EQ(transaction([&] { link(&c, "caract", "le_composante", nullptr); }), 0);
    EXPECT_EQ(read_number(&comp, "composante", "date_modif"), packed(2025, 1, 2, 8));
  });
}

}  // namespace
}  // namespace model_test
