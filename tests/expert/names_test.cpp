// Reading attribute names into words in both languages, and the words of a
// name recorded in the model.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "expert/exp.h"
#include "expert/exp_names.h"
#include "foundation/coll.h"
#include "objectdb/meta.h"
#include "tests/expert/exp_fixture.h"

namespace exp_test {
namespace {

// A model of a few names and abbreviations, compared as the model compares them.
ExpNameLookup lookup_of(std::vector<std::string> names, std::map<std::string, std::string> abbreviations) {
  // Zero from coll_compare means equal. The two flags make it fold case and accents, which is why
  // "NUMBER_OF_CUSTOMER" in the cases below still finds the model name "Customer".
  auto same = [](const std::string& a, const std::string& b) {
    return coll_compare(a.c_str(), b.c_str(), COLL_TO_UPPER | COLL_UNACCENT, 0) == 0;
  };
  ExpNameLookup l;
  // The lambdas are called after lookup_of has returned, so names, abbreviations and same are
  // captured by value. A reference to a parameter would dangle.
  l.names_ent_ass = [names, same](const std::string& n) {
    for (const std::string& e : names)
      if (same(e, n)) return true;
    return false;
  };
  // The key is the short form and the value the full word: with {"no", "number"}, "customer no"
  // reads as "number". nullopt tells the parser that the word is not an abbreviation.
  l.abbreviation = [abbreviations, same](const std::string& a) -> std::optional<std::string> {
    for (const auto& [short_form, word] : abbreviations)
      if (same(short_form, a)) return word;
    return std::nullopt;
  };
  return l;
}

// The words as "text/kind" joined by "|".
std::string shape(const ExpParsedName& p) {
  std::string out;
  // The condition reads out before the append, so the first word gets no bar. Two words give
  // "CUSTOMER/2|NUMBER/1", and a name without words gives "".
  for (const ExpNameWord& w : p.words) out += (out.empty() ? "" : "|") + w.text + "/" + std::to_string(w.kind);
  return out;
}

// One name and what the parser must make of it. In words, the digit after the slash is the kind;
// kind 2 marks a name the model knows, and its presence must agree with entity_found.
struct ParseCase {
  uint16_t language;
  const char* name;
  const char* owner;
  const char* words;       // "" when the name fails
  // Text left out of the words. It comes from parentheses, as in "date (of shipment)", or from
  // what remains beside an entity name, as "big" in "big customer". With both, as in "big customer
  // (old)", the parenthesised text is expected.
  const char* complement;
  bool failed;
};

TEST(NameParse, ReadsNamesOfBothLanguages) {
  // The English cases turn the name round at "of", so "number of item" gives item before number,
  // while the French ones keep the order as written. The owner matters too: in "Customer number of
  // order" owned by Customer, the owner's name falls to the complement and order is the entity.
  const ParseCase cases[] = {
      {EXP_LANGUAGE_ENGLISH, "NUMBER_OF_CUSTOMER", "Order", "CUSTOMER/2|NUMBER/1", "", false},
      {EXP_LANGUAGE_ENGLISH, "number of item", "Order", "item/1|number/1", "", false},
      {EXP_LANGUAGE_ENGLISH, "date (of shipment)", "Order", "date/1", "of shipment", false},
      {EXP_LANGUAGE_ENGLISH, "quantity in stock", "Order", "quantity-in-stock/1", "", false},
      {EXP_LANGUAGE_ENGLISH, "quantity in", "Order", "quantity-in/1", "", false},
      {EXP_LANGUAGE_ENGLISH, "to", "Order", "", "", true},
      {EXP_LANGUAGE_ENGLISH, "in stock", "Order", "", "", true},
      {EXP_LANGUAGE_ENGLISH, "by user", "Order", "", "", true},
      {EXP_LANGUAGE_ENGLISH, "name by user", "Order", "", "", true},
      {EXP_LANGUAGE_ENGLISH, "order name by user", "Customer", "order/2", "name by user", false},
      {EXP_LANGUAGE_ENGLISH, "customer no", "Order", "customer/2|number/1", "", false},
      {EXP_LANGUAGE_ENGLISH, "the customer", "Order", "customer/2", "", false},
      {EXP_LANGUAGE_ENGLISH, "sales order date", "Customer", "sales order/2|date/1", "", false},
      {EXP_LANGUAGE_ENGLISH, "customer who pays", "Order", "customer/2", "pays", false},
      {EXP_LANGUAGE_ENGLISH, "big customer", "Order", "customer/2", "big", false},
      {EXP_LANGUAGE_ENGLISH, "big customer (old)", "Order", "customer/2", "old", false},
      {EXP_LANGUAGE_ENGLISH, "Customer number of order", "Customer", "order/2|number/1", "Customer", false},
      {EXP_LANGUAGE_ENGLISH, "  ", "Order", "", "", false},
      {1, "numero de client", "Commande", "numero/1|client/2", "", false},
      {1, "client qui paie", "Commande", "client/2", "paie", false},
      {1, "numero_d'adresse", "Commande", "numero/1|adresse/1", "", false},
      {1, "quantite en stock", "Commande", "quantite-en-stock/1", "", false},
      {1, "par client", "Commande", "", "", true},
      {1, "client grand", "Commande", "client/2", "grand", false},
      {1, "date (de livraison)", "Commande", "date/1", "de livraison", false},
  };
  // "Order" and "Sales Order" are both present so that "sales order date" proves the longer name
  // wins over the single word.
  ExpNameLookup model = lookup_of({"Customer", "Order", "Sales Order", "Client", "Commande"}, {{"no", "number"}});
  for (const ParseCase& c : cases) {
    // The language is global state that the parser reads, and the table mixes languages, so it is
    // set before each parse.
    exp_set_language(c.language);
    ExpParsedName p = exp_parse_attribute_name(c.name, c.owner, model);
    EXPECT_EQ(p.failed, c.failed) << c.name;
    // Words and complement are compared for failed names as well: a failure must leave both empty,
    // as "by user" does. The blank name "  " also has no words, yet it is not a failure.
    EXPECT_EQ(shape(p), c.words) << c.name;
    EXPECT_EQ(p.complement, c.complement) << c.name;
    if (!c.failed) {
      EXPECT_EQ(p.entity_found, std::string(c.words).find("/2") != std::string::npos) << c.name;
    }
  }
}

TEST(NameParse, TheResultingNameJoinsTheWordsAndShowsTheComplementByLanguage) {
  ExpNameLookup model = lookup_of({"Customer"}, {});
  exp_set_language(EXP_LANGUAGE_ENGLISH);
  // The uneven spaces disappear because the name is rebuilt from the words: customer comes first,
  // then number, with one space between, while "main" goes to the complement.
  ExpParsedName p = exp_parse_attribute_name("number   of  customer (main)", "Order", model);
  EXPECT_EQ(p.name, "customer number");
  EXPECT_EQ(exp_name_with_complement(p.name, p.complement), "(main) customer number");
  EXPECT_EQ(exp_name_with_complement(p.name, ""), "customer number");
  // The side on which the complement appears depends on the language at the time of this call, not
  // on the one in force when the name was parsed.
  exp_set_language(1);
  EXPECT_EQ(exp_name_with_complement("numero client", "principal"), "numero client (principal)");
}

TEST(NameParse, ANameWithoutAClosingParenthesisKeepsItsText) {
  exp_set_language(EXP_LANGUAGE_ENGLISH);
  // The closing parenthesis comes before the opening one, so there is no pair to take a complement
  // from. The brackets stay part of their words, and turning "rate)" and "(tax" round at "of"
  // gives "(tax rate)".
  ExpParsedName p = exp_parse_attribute_name("rate) of (tax", "Order", lookup_of({}, {}));
  EXPECT_FALSE(p.failed);
  EXPECT_EQ(p.complement, "");
  EXPECT_EQ(p.name, "(tax rate)");
}

class NameWords : public ExpertProgram {
 protected:
  const MetaAttributeRecord* use_attr(const char* name) { return bd_class_attr_by_name(exp_schema.c_mot_attr, name); }
  // The tests index this list directly, so they rely on the uses coming back in word order: u[0]
  // is the first word of the parsed name.
  std::vector<BdObjectKey> uses(const BdObjectKey& a) {
    return exp_related(&a, bd_class_attr_by_name(exp_schema.c_attribut, "les_mot_attr"));
  }
};

TEST_F(NameWords, StoringTheWordsOfANameWritesOneUsePerWord) {
  start_model();
  Node order = entity("Order");
  Node customer = entity("Customer");
  BdObjectKey a = attribute(order, "number of customer");
  ExpParsedName p = exp_parse_attribute_name("number of customer", "Order", exp_model_name_lookup(&model()));
  ASSERT_FALSE(p.failed);
  ASSERT_EQ(p.name, "customer number");
  ASSERT_EQ(in_transaction([&] { exp_store_name_words(&a, &order.ea, &model(), p.words); }), 0);
  // The second store works on an attribute that already has its uses. Were they added to rather
  // than replaced, the size check below would see four instead of two.
  ASSERT_EQ(in_transaction([&] { exp_store_name_words(&a, &order.ea, &model(), p.words); }), 0)
      << "storing again replaces the uses";
  std::vector<BdObjectKey> u = uses(a);
  ASSERT_EQ(u.size(), 2u);
  BdObjectKey first = exp_link(&u[0], exp_schema.mot_attr.le_mot), second = exp_link(&u[1], exp_schema.mot_attr.le_mot);
  BdObjectKey customer_word = exp_link(&customer.ea, exp_schema.ea.le_mot);
  // Handles are compared, not texts, since a second word object spelled "customer" would pass a
  // comparison of text.
  EXPECT_EQ(bd_key_handle(&first), bd_key_handle(&customer_word)) << "the entity's own word is reused";
  EXPECT_EQ(exp_text(&second, exp_schema.mot.nom), "number");
  EXPECT_EQ(number(&second, exp_schema.mot.categorie), EXP_WORD_DESCRIPTOR);
  EXPECT_EQ(number(&u[0], use_attr("numero")), 1u);
  EXPECT_EQ(number(&u[1], use_attr("numero")), 2u);
  EXPECT_EQ(number(&u[1], use_attr("nb_mot")), 2u);
  // Prefix and suffix follow the phrase as spoken, "number of customer", not the stored order. The
  // first use is customer, so "number" stands before it as its prefix and nothing follows it.
  EXPECT_EQ(exp_text(&u[0], exp_schema.mot_attr.prefixe), "number");
  EXPECT_TRUE(exp_is_null(&u[0], exp_schema.mot_attr.suffixe));
  EXPECT_TRUE(exp_is_null(&u[1], exp_schema.mot_attr.prefixe));
  EXPECT_EQ(exp_text(&u[1], exp_schema.mot_attr.suffixe), "customer");
  BdObjectKey owner = exp_link(&u[1], use_attr("le_ent_ass"));
  EXPECT_EQ(bd_key_handle(&owner), bd_key_handle(&order.ea));
}

TEST_F(NameWords, FrenchWordUsesCountFromTheEnd) {
  start_model();
  // The language is switched before both the parse and the store. The names mirror the English
  // test, so the differences below come from the language.
  exp_set_language(1);
  Node order = entity("Commande");
  BdObjectKey a = attribute(order, "numero de client");
  ExpParsedName p = exp_parse_attribute_name("numero de client", "Commande", exp_model_name_lookup(&model()));
  ASSERT_EQ(in_transaction([&] { exp_store_name_words(&a, &order.ea, &model(), p.words); }), 0);
  std::vector<BdObjectKey> u = uses(a);
  ASSERT_EQ(u.size(), 2u);
  // The first of two French words is second from the end, hence 2. In the English test it is the
  // last use, number, that carries 2.
  EXPECT_EQ(number(&u[0], use_attr("nb_mot")), 2u);
  EXPECT_TRUE(exp_is_null(&u[0], exp_schema.mot_attr.prefixe));
  EXPECT_EQ(exp_text(&u[0], exp_schema.mot_attr.suffixe), "client");
  EXPECT_EQ(exp_text(&u[1], exp_schema.mot_attr.prefixe), "numero");
  BdObjectKey w = exp_link(&u[1], exp_schema.mot_attr.le_mot);
  EXPECT_EQ(exp_text(&w, exp_schema.mot.nom), "client");
}

}  // namespace
}  // namespace exp_test
