// The dictionary tools: the base types and domains generator and the coded
// names generator, their runs over a project and a model.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "foundation/res.h"
#include "platform/ctl.h"
#include "platform/dlg.h"
#include "platform/msg.h"
#include "platform/win.h"
#include "windowing/alert.h"
#include "windowing/dlg.h"
#include "model/dict.h"
#include "model/dict_tools.h"
#include "model/mod_util.h"
#include "tests/model/model_fixture.h"

namespace model_test {
namespace {

// Runs the two dictionary generators over stored projects and models, and checks their text
// helpers without a database. The database tests share one pattern: inside work() they create
// occurrences in a transaction, run a generator under err_catch, where 0 means that no error was
// raised, and read the stored values back by class and attribute name. The dialog test goes
// through the input driver instead: it types into the edits, watches when OK is enabled and then
// reads the options that the command keeps.
class DictTools : public ModelDesk {
 protected:
  // The names (or coded names) of the project's list.
  static std::set<std::string> names(const BdObjectKey& project, const char* list, const char* cls,
                                     const char* attr = "nom") {
    std::set<std::string> out;
    for (const BdObjectKey& o : mod_related(&project, mod_attr("projet", list))) out.insert(read_text(&o, cls, attr));
    return out;
  }
  // Uses EXPECT because gtest's ASSERT macros need a function returning void. If the transaction
  // fails, the test goes on with whatever key is in p.
  static BdObjectKey project() {
    BdObjectKey p{};
    EXPECT_EQ(transaction([&] { p = create("projet"); }), 0);
    return p;
  }
  // The counts start at zero and stay so when the run raises an error, so a failed run also shows
  // up in the callers' checks of the counts.
  static GenBaseTypesCounts generate(const BdObjectKey& p, uint16_t dbms, uint16_t abbreviated, uint16_t domains) {
    GenBaseTypesCounts c{};
    EXPECT_EQ(err_catch([&] { c = gen_base_types_run(&p, GenBaseTypesOptions{dbms, abbreviated, domains, 0}); }), 0);
    return c;
  }
  // With domains 0 the text ends after the types sentence and keeps its trailing space, as in "3
  // base types added. "; with 1 the domains sentence follows it.
  static std::string result(const GenBaseTypesCounts& c, uint16_t domains) {
    char text[256];
    gen_base_types_result_text(text, sizeof text, c, domains);
    return text;
  }
};

// An entry is a name with an optional bracketed part, then a semicolon and the uniform flag.
// Abbreviating drops the bracketed part, otherwise it is joined on without its brackets. The space
// inside "LONG[ VARCHAR]" therefore matters: it gives "LONG VARCHAR" in full and leaves no
// trailing space in "LONG".
TEST(DictToolsEntry, ATypesEntryGivesItsNameWithOrWithoutTheBracketedPart) {
  struct Case {
    const char* entry;
    uint16_t abbreviated;
    const char* name;
    uint16_t uniform;
  } cases[] = {
      {"CHAR[ACTER];0", 1, "CHAR", 0},          {"CHAR[ACTER];0", 0, "CHARACTER", 0},
      {"LONG[ VARCHAR];1", 1, "LONG", 1},       {"LONG[ VARCHAR];1", 0, "LONG VARCHAR", 1},
      {"DOUBLE PRECISION;1", 1, "DOUBLE PRECISION", 1}, {"VARCHAR[ACTER];0", 0, "VARCHARACTER", 0},
  };
  for (const Case& c : cases) {
    char name[64];
    // 9 is a value that no case expects, so an entry that leaves the flag unwritten fails.
    uint16_t uniform = 9;
    gen_base_type_entry(c.entry, c.abbreviated, name, sizeof name, &uniform);
    EXPECT_STREQ(name, c.name) << c.entry << " abbreviated " << c.abbreviated;
    EXPECT_EQ(uniform, c.uniform) << c.entry;
  }
}

TEST_F(DictTools, AnotherSystemAddsOnlyTheTypesTheProjectLacks) {
  work([&] {
    BdObjectKey p = project();
    // The first run uses abbreviated names, so the project holds CHAR and INT rather than their
    // full forms.
    GenBaseTypesCounts db2 = generate(p, 2, 1, 0);
    EXPECT_EQ(db2.types, 16u);
    EXPECT_EQ(db2.domains, 0u);
    std::set<std::string> before = names(p, "les_type_base", "type_base");
    // The second run spells names in full. Types are matched by name, so CHARACTER counts as
    // lacking although CHAR is there.
    GenBaseTypesCounts ansi = generate(p, 0, 0, 0);
    std::set<std::string> after = names(p, "les_type_base", "type_base");
    std::set<std::string> added;
    for (const std::string& n : after)
      if (!before.count(n)) added.insert(n);
    EXPECT_EQ(added, (std::set<std::string>{"CHARACTER", "DECIMAL", "INTEGER"}));
    EXPECT_EQ(ansi.types, 3u);
    EXPECT_EQ(result(ansi, 0), "3 base types added. ");

    // The same system once more, now with domains: no type is new, yet domains are made, so a
    // domain does not depend on its type being added in the same run.
    GenBaseTypesCounts again = generate(p, 0, 0, 1);
    EXPECT_EQ(again.types, 0u);
    EXPECT_EQ(again.domains, 8u) << "domains for types that already exist";
    EXPECT_EQ(result(again, 1), "No base types added. 8 domains added.");
    for (const BdObjectKey& d : mod_related(&p, mod_attr("projet", "les_domaine"))) {
      BdValueRoom type{};
      // The link is read into a value room that then serves as the key of the type, so it must be
      // known not to be null before the name is read through it.
      mod_read(&d, mod_attr("domaine", "le_type_base"), &type);
      ASSERT_FALSE(type.null) << read_text(&d, "domaine", "nom");
      EXPECT_EQ(read_text(&type, "type_base", "nom"), read_text(&d, "domaine", "nom"));
    }
    // Repeating the run changes nothing, because the domains are now found by the generator too.
    GenBaseTypesCounts third = generate(p, 0, 0, 1);
    EXPECT_EQ(result(third, 1), "No base types added. No domains added.");
  });
}

TEST_F(DictTools, ATypeWhoseCodedNameIsTakenGetsNoCodedNameAndKeepsItsFlag) {
  work([&] {
    BdObjectKey p = project(), other{};
    // This type holds the coded name INT under a different name. The generator's INT is therefore
    // still missing by name but clashes by coded name.
    ASSERT_EQ(transaction([&] {
      other = create("type_base");
      link(&other, "type_base", "le_projet", &p);
      text(&other, "type_base", "nom", "WHOLE NUMBER");
      text(&other, "type_base", "nom_code", "INT");
    }), 0);
    GenBaseTypesCounts c = generate(p, 2, 1, 0);
    EXPECT_EQ(result(c, 0), "16 base types added. ");
    // The checks for INT sit inside a branch, so without this flag the test would pass if INT were
    // never generated.
    bool seen = false;
    for (const BdObjectKey& t : mod_related(&p, mod_attr("projet", "les_type_base"))) {
      std::string name = read_text(&t, "type_base", "nom");
      if (name == "INT") {
        seen = true;
        EXPECT_EQ(read_text(&t, "type_base", "nom_code"), "<null>");
        EXPECT_EQ(read_number(&t, "type_base", "valeur_unif"), 1);
      } else if (name == "CHAR") {
        // CHAR meets no clash and shows the normal outcome: the coded name equals the name, and
        // the flag is the 0 of its entry.
        EXPECT_EQ(read_text(&t, "type_base", "nom_code"), "CHAR");
        EXPECT_EQ(read_number(&t, "type_base", "valeur_unif"), 0);
      }
    }
    EXPECT_TRUE(seen);
  });
}

// Words are cut to per_word letters, put in capitals and joined by the replacement, then the whole
// is cut to max_length and loses trailing replacement characters. At length 4, "CUS_" becomes
// "CUS"; with 'X' as the replacement, "TAXXBOX" loses its own last letter and becomes "TAXXBO".
// Two spaces give two replacements, a hyphen counts as a separator like a space, and a name with
// nothing usable gives "A".
TEST(DictToolsCodedName, TheCodedNameOfANameFollowsTheOptions) {
  struct Case {
    const char* name;
    char replacement;
    uint16_t max_length, per_word;
    const char* coded;
  } cases[] = {
      {"Customer Account Number", '_', 18, 3, "CUS_ACC_NUM"},
      {"Customer Account Number", '_', 4, 3, "CUS"},
      {"Customer Account Number", '_', 18, 4, "CUST_ACCO_NUMB"},
      {"  ...  ", '_', 18, 3, "A"},
      {"Numéro  de client", '_', 18, 3, "NUM__DE_CLI"},
      {"Tax box", 'X', 18, 3, "TAXXBO"},
      {"Tax-free", '#', 18, 8, "TAX#FREE"},
  };
  for (const Case& c : cases) {
    GenCodedOptions o{1, c.replacement, c.max_length, c.per_word, 0};
    char out[256];
    EXPECT_EQ(gen_coded_name(c.name, o, out, sizeof out), 1);
    EXPECT_STREQ(out, c.coded) << c.name;
  }
  char out[32];
  // The number is appended when it fits: 11 characters and one digit stay within 18. The second
  // name already has 18, so it is cut to 16 before "12" is added.
  gen_coded_numbered("CUS_ACC_NUM", 1, 18, out, sizeof out);
  EXPECT_STREQ(out, "CUS_ACC_NUM1");
  gen_coded_numbered("CUSTOMER_ACCOUNT_N", 12, 18, out, sizeof out);
  EXPECT_STREQ(out, "CUSTOMER_ACCOUNT12") << "cut to leave room for the digits";
}

TEST(DictToolsCodedName, NumberingEndsWithAnErrorAtItsLimit) {
  char coded[32] = "CUS_ACC_NUM";
  uint32_t asked = 0;
  ASSERT_EQ(err_catch([&] {
    // The callback answers whether a candidate is free. The first call asks for the name itself,
    // so the twelfth asks for number 11; with a maximum of 12, the 11 characters are cut to 10 to
    // hold both digits.
    gen_coded_make_unique(coded, sizeof coded, 12, [&](const char* c) { return ++asked == 12 && c; });
  }), 0);
  EXPECT_STREQ(coded, "CUS_ACC_NU11") << "cut to the maximum length with its digits";
  asked = 0;
  ErrCode code = err_catch([&] {
    // No candidate is ever accepted here, which drives the counter to its limit.
    gen_coded_make_unique(coded, sizeof coded, 18, [&](const char*) { return ++asked == 0; });
  });
  EXPECT_EQ(code, MOD_ERR_NO_FREE_NAME);
  EXPECT_EQ(asked, DICT_NAME_COUNTER_MAX + 1) << "the name itself and every number";
}

// Three attributes of one entity and one of another share a name, so clashes arise within a parent
// and would also arise across parents if the check were not kept to the parent.
TEST_F(DictTools, CodedNamesAreUniqueWithinTheirParentAndAPartialRunKeepsThem) {
  work([&] {
    BdObjectKey model{}, entity{}, other{}, a[4]{};
    ASSERT_EQ(transaction([&] {
      model = create("repres_quills");
      entity = create("ent_ass");
      other = create("ent_ass");
      link(&entity, "ent_ass", "le_repres_quills", &model);
      link(&other, "ent_ass", "le_repres_quills", &model);
      text(&entity, "ent_ass", "nom", "Customer");
      text(&other, "ent_ass", "nom", "Customer Order");
      for (int i = 0; i < 4; ++i) {
        a[i] = create("attribut");
        link(&a[i], "attribut", "le_ent_ass", i < 3 ? &entity : &other);
        text(&a[i], "attribut", "nom", "Customer Account Number");
      }
      text(&a[1], "attribut", "nom_code", "kept");
    }), 0);
    // The last option is the partial flag: with 1, coded names already set are left alone but
    // still count as taken.
    GenCodedOptions partial{1, '_', 18, 3, 1};
    ASSERT_EQ(err_catch([&] { gen_coded_names_run(&model, partial); }), 0);
    EXPECT_EQ(read_text(&a[0], "attribut", "nom_code"), "CUS_ACC_NUM");
    EXPECT_EQ(read_text(&a[1], "attribut", "nom_code"), "kept") << "a partial run keeps what is set";
    EXPECT_EQ(read_text(&a[2], "attribut", "nom_code"), "CUS_ACC_NUM1");
    EXPECT_EQ(read_text(&a[3], "attribut", "nom_code"), "CUS_ACC_NUM") << "another parent";
    EXPECT_EQ(read_text(&entity, "ent_ass", "nom_code"), "CUS");
    EXPECT_EQ(read_text(&other, "ent_ass", "nom_code"), "CUS_ORD");

    ASSERT_EQ(transaction([&] { text(&a[1], "attribut", "nom_code", "cus_acc_num"); }), 0);
    // Writing a null text clears the coded name, so the next partial run has to fill it again.
    // CUS_ACC_NUM clashes with the lower-case one and CUS_ACC_NUM1 belongs to a[2], which leaves
    // number 2.
    ASSERT_EQ(transaction([&] { text(&a[0], "attribut", "nom_code", nullptr); }), 0);
    ASSERT_EQ(err_catch([&] { gen_coded_names_run(&model, partial); }), 0);
    EXPECT_EQ(read_text(&a[0], "attribut", "nom_code"), "CUS_ACC_NUM2")
        << "a kept coded name clashes ignoring case";

    // A complete run discards the present coded names, "cus_acc_num" included, and numbers the
    // clashes afresh from the first attribute on.
    GenCodedOptions complete{1, '_', 18, 3, 0};
    ASSERT_EQ(err_catch([&] { gen_coded_names_run(&model, complete); }), 0);
    EXPECT_EQ(read_text(&a[0], "attribut", "nom_code"), "CUS_ACC_NUM");
    EXPECT_EQ(read_text(&a[1], "attribut", "nom_code"), "CUS_ACC_NUM1");
    EXPECT_EQ(read_text(&a[2], "attribut", "nom_code"), "CUS_ACC_NUM2");
  });
}

// The two components differ in their category alone, so the est_quills flag decides whether a
// component and its characteristics are given coded names.
TEST_F(DictTools, QlComponentsAndTheirCharacteristicsKeepTheirCodedNames) {
  work([&] {
    BdObjectKey p = project(), ql{}, plain{}, c1{}, c2{}, x1{}, x2{};
    ASSERT_EQ(transaction([&] {
      ql = create("categ_comp");
      number(&ql, "categ_comp", "est_quills", 1);
      plain = create("categ_comp");
      number(&plain, "categ_comp", "est_quills", 0);
      c1 = create("composante");
      c2 = create("composante");
      x1 = create("caract");
      x2 = create("caract");
      for (BdObjectKey* c : {&c1, &c2}) {
        link(c, "composante", "le_projet", &p);
        text(c, "composante", "nom", "Order Entry");
      }
      link(&c1, "composante", "le_categ_comp", &ql);
      link(&c2, "composante", "le_categ_comp", &plain);
      link(&x1, "caract", "le_composante", &c1);
      link(&x2, "caract", "le_composante", &c2);
      for (BdObjectKey* x : {&x1, &x2}) {
        link(x, "caract", "le_projet", &p);
        text(x, "caract", "nom", "Size");
      }
    }), 0);
    ASSERT_EQ(err_catch([&] { gen_coded_names_run(&p, GenCodedOptions{1, '_', 18, 3, 0}); }), 0);
    // Nothing had a coded name before the run, so a null here means that the generator passed over
    // the component.
    EXPECT_EQ(read_text(&c1, "composante", "nom_code"), "<null>");
    EXPECT_EQ(read_text(&x1, "caract", "nom_code"), "<null>");
    EXPECT_EQ(read_text(&c2, "composante", "nom_code"), "ORD_ENT");
    EXPECT_EQ(read_text(&x2, "caract", "nom_code"), "SIZ");
  });
}

// Adds the mouse and keyboard side: the command's dialog is opened on an owner and worked through
// its controls.
class CodedDialog : public DictTools {
 protected:
  pl::HWND open_dialog(const BdObjectKey& owner) {
    // The owner is captured by value because the dialog is still open after this function has
    // returned. The caller compares the result with the frame, which would be the active window if
    // no dialog had opened.
    run([&, owner] { gen_coded_names_command(frame, &owner); });
    return pl::GetActiveWindow();
  }
  void click(pl::HWND d, uint16_t id) {
    pl::POINT p = pl::HeadlessDriver::center_of(pl::GetDlgItem(d, id));
    driver->click(p.x, p.y);
  }
  // Replaces the edit's text by typing, as the user does.
  void retype(pl::HWND d, uint16_t id, const char* text) {
    click(d, id);
    // The packed form of the message holds the start in the low word and the end in the high word,
    // so 0 to 0xFFFF selects the whole text and the typing replaces it.
    pl::SendMessage(pl::GetDlgItem(d, id), pl::EM_SETSEL, 0, static_cast<pl::LPARAM>(0xFFFFu << 16));
    driver->type(text);
  }
  static std::string item(pl::HWND d, uint16_t id) {
    char t[32];
    dlg_get_item_text(d, id, t, sizeof t);
    return t;
  }
};

TEST_F(CodedDialog, GenerateNeedsALengthFrom4To240AndAWordPartWithinIt) {
  BdObjectKey model{};
  work([&] { ASSERT_EQ(transaction([&] { model = create("repres_quills"); }), 0); });
  pl::HWND d = open_dialog(model);
  ASSERT_NE(d, frame);
  EXPECT_EQ(item(d, GEN_ID_REPLACEMENT), "_");
  EXPECT_EQ(item(d, GEN_ID_MAX_LENGTH), "18");
  EXPECT_EQ(item(d, GEN_ID_PER_WORD), "3");
  // The pairs are length and word part: 4 / 4 is the lowest length with the part equal to it, 3
  // and 241 lie just outside the range, 0 is no usable part, and 13 exceeds its length of 12. In
  // "2x0" the x is refused, which leaves 20.
  struct Case {
    const char *length, *per_word;
    bool enabled;
  } cases[] = {{"4", "4", true}, {"3", "3", false}, {"240", "0", false}, {"241", "1", false}, {"12", "13", false},
               {"2x0", "1", true}};
  for (const Case& c : cases) {
    retype(d, GEN_ID_MAX_LENGTH, c.length);
    retype(d, GEN_ID_PER_WORD, c.per_word);
    EXPECT_EQ(dlg_item_is_enabled(d, DLG_OK), c.enabled) << c.length << " / " << c.per_word;
  }
  EXPECT_EQ(item(d, GEN_ID_MAX_LENGTH), "20") << "only digits are typed";
  retype(d, GEN_ID_REPLACEMENT, "#");
  // A second character typed into the full edit is dropped and does not replace the first.
  driver->type("x");
  EXPECT_EQ(item(d, GEN_ID_REPLACEMENT), "#") << "one character";
  click(d, DLG_OK);
  EXPECT_EQ(alert_text(), "Generation completed.");
  press(DLG_OK);
  // The options outlive the dialog. Length 20 and part 1 come from the last case of the table, and
  // partial is 1 without the test having touched it.
  EXPECT_EQ(gen_coded_options().replacement, '#');
  EXPECT_EQ(gen_coded_options().max_length, 20);
  EXPECT_EQ(gen_coded_options().per_word, 1);
  EXPECT_EQ(gen_coded_options().partial, 1);
}

}  // namespace
}  // namespace model_test
