// Data structures: the display of hierarchical names, the change codes of a
// member edit, and, on the test desktop, the triggers that keep the trees
// consistent (root nodes, orphan nodes, sequences, bounds, renames), the
// recursion rule, and the member changes carried out on the database.

#include <gtest/gtest.h>

#include <cstring>

#include "foundation/mm.h"
#include "foundation/val.h"
#include "model/dict_struct.h"
#include "objectdb/integrity.h"
#include "objectdb/service.h"
#include "model/mod_util.h"
#include "objectdb/op.h"
#include "objectdb/trans.h"
#include "objectdb/object.h"
#include "shell/shell_hooks.h"
#include "shell/shell_registry.h"
#include "tests/model/model_fixture.h"
#include "windowing/alert.h"

namespace model_test {
namespace {

// Folds the parts from left to right: each step hands the name built so far to
// dict_hier_name_stored with the next kind digit and name. From ORDER, the part {2, ADDRESS} gives
// ORDER, 0x7F, 2, 0x7F, ADDRESS, and a following {1, STREET} is appended in the same way.
std::string stored(std::initializer_list<std::pair<int, const char*>> parts, const char* root) {
  std::string s = root;
  for (const auto& p : parts) s = dict_hier_name_stored(s.c_str(), static_cast<uint16_t>(p.first), p.second);
  return s;
}

TEST(StructNames, StoredNamesDisplayWithoutTheirKindDigits) {
  struct Case {
    std::string stored;
    const char* separator;
    const char* display;
  } cases[] = {
      {"ORDER", "/", "ORDER"},
      {"STRUCT\x7F" "1\x7F" "CODE", "/", "STRUCT/CODE"},
      {stored({{2, "ADDRESS"}, {1, "STREET"}}, "ORDER"), "/", "ORDER/ADDRESS/STREET"},
      {stored({{2, "ADDRESS"}, {1, "STREET"}}, "ORDER"), " - ", "ORDER - ADDRESS - STREET"},
      {"", "/", ""},
  };
  // The literals are split after \x7F because a hex escape takes in every hex digit that follows:
  // written as one, the 2 or the A of ADDRESS would become part of the character code.
  EXPECT_EQ(stored({{2, "ADDRESS"}}, "ORDER"), "ORDER\x7F" "2\x7F" "ADDRESS");
  for (const Case& c : cases) EXPECT_EQ(dict_hier_name_display(c.stored.c_str(), c.separator), c.display) << c.display;
}

// The code depends on the kind before and after and on whether a link is set; between two linked
// states of one kind the names are compared too. S to T is 0 for a substructure, S to S is 14, no
// change. When the kind changes, equal names do not count as unchanged: S to S from substructure
// to element is still 1.
TEST(StructNames, TheChangeCodeOfEveryKindAndLinkChange) {
  struct Case {
    uint16_t from_sub;
    const char* from_link;
    uint16_t to_sub;
    const char* to_link;
    uint16_t code;
  } cases[] = {
      {1, "S", 1, "T", 0},   {1, "S", 0, "I", 1},  {1, "S", 1, "", 2},    {1, "S", 0, "", 3},
      {0, "I", 1, "I", 4},   {0, "I", 0, "J", 5},  {0, "I", 1, "", 6},    {0, "I", 0, "", 7},
      {1, "", 1, "S", 8},    {1, "", 0, "I", 9},   {1, "", 0, "", 10},    {0, "", 1, "S", 11},
      {0, "", 0, "I", 12},   {0, "", 1, "", 13},   {1, "S", 1, "S", 14},  {0, "", 0, "", 14},
      {1, "S", 0, "S", 1},   {0, "I", 1, "S", 4},
  };
  for (const Case& c : cases) {
    MemberEditState s, t;
    s.is_substructure = c.from_sub;
    t.is_substructure = c.to_sub;
    std::strcpy(s.link_name, c.from_link);
    std::strcpy(t.link_name, c.to_link);
    EXPECT_EQ(dict_member_change_code(&s, &t), c.code)
        << c.from_sub << " '" << c.from_link << "' -> " << c.to_sub << " '" << c.to_link << "'";
  }
}

class Structures : public ModelDesk {
 protected:
  BdObjectKey project_{};

  void SetUp() override {
    ModelDesk::SetUp();
    work([&] { ASSERT_EQ(transaction([&] { project_ = create("projet"); }), 0); });
  }
  // Writes the name and the project link but no root node. The node comes from the commit, or
  // earlier from root() when members are added in the same transaction. Callers must already be
  // inside one.
  BdObjectKey structure(const char* name) {
    BdObjectKey s = create("structure");
    text(&s, "structure", "nom", name);
    link(&s, "structure", "le_projet", &project_);
    return s;
  }
  static BdObjectKey root(const BdValue* s) {
    BdObjectKey r{};
    dict_ensure_root_node(s, &r);
    return r;
  }
  // The node that holds the member's own children, as opposed to le_noeud_struct_pere, the node
  // the member itself hangs under.
  static BdObjectKey own(const BdValue* m) {
    return key_of(m, "sous_struct", "le_noeud_struct");
  }
  // Reads a link attribute and copies its handle into a key. A null link becomes handle 0, which
  // gives a key whose null flag is set; tests check that flag to see that nothing is linked.
  static BdObjectKey key_of(const BdValue* o, const char* cls, const char* attr) {
    BdValueRoom v{};
    bd_op(bd_consulter, o, bd_class_attr_by_name(bd_class_by_name(cls), attr), static_cast<BdValue*>(&v));
    BdObjectKey k{};
    bd_key_set(&k, v.null ? 0 : bd_key_handle(&v));
    return k;
  }
  // A sequence of 0, the default, asks for the place after the last member. A refusal is recorded
  // with EXPECT_EQ because a fatal ASSERT_EQ can only be used in a function returning void.
  BdObjectKey add(const BdValue* parent, const char* name, uint16_t kind, uint32_t sequence = 0) {
    BdObjectKey m{};
    EXPECT_EQ(dict_add_member(&project_, parent, sequence, name, kind, &m), 1) << name;
    return m;
  }
  static std::string hier(const BdValue* node) {
    return dict_hier_name_display(read_text(node, "noeud_struct", "nom_hierar").c_str(), "/");
  }
  // The stored and the displayed name of a member's own node.
  static std::string own_stored(const BdValue* m) {
    BdObjectKey n = own(m);
    return read_text(&n, "noeud_struct", "nom_hierar");
  }
  static std::string own_hier(const BdValue* m) {
    BdObjectKey n = own(m);
    return hier(&n);
  }
  // Follows the order of dict_node_members, which goes by sequence and not by creation, so
  // comparing against a vector checks positions as well as names.
  static std::vector<std::string> names(const BdValue* node) {
    std::vector<std::string> out;
    for (const BdObjectKey& m : dict_node_members(node)) out.push_back(read_text(&m, "sous_struct", "nom"));
    return out;
  }
  // A member change in a transaction of its own, abandoned when refused.
  uint16_t apply(const BdValue* member, uint16_t code, const char* link) {
    uint16_t answer = 0;
    bd_trans_begin();
    // err_catch holds a raised error here so that the branch below can reset the transaction; an
    // error that escaped would leave it open. Error and refusal both come back as 0, so a caller
    // cannot tell them apart.
    ErrCode e = err_catch([&] { answer = dict_apply_member_change(member, code, link, &project_); });
    if (e || !answer) {
      bd_trans_reset();
      return 0;
    }
    bd_trans_end();
    return answer;
  }
  static std::vector<int64_t> sequences(const BdValue* node) {
    std::vector<int64_t> out;
    for (const BdObjectKey& m : dict_node_members(node)) out.push_back(read_number(&m, "sous_struct", "sequence"));
    return out;
  }
};

// Hierarchical names are stored in the nodes, so a change high in the tree has to be carried down
// to nodes that were not touched themselves. STREET goes from ORDER/ADDRESS/STREET to
// SALE/ADDRESS/STREET, then to SALE/PLACE/STREET, and to SALE/STREET once it moves under the root.
TEST_F(Structures, ANewStructureGetsItsRootAndARenameRewritesTheWholeTree) {
  work([&] {
    BdObjectKey order{}, address{}, street{};
    ASSERT_EQ(transaction([&] { order = structure("ORDER"); }), 0);
    // Read straight from the link and not through root(), which would create a missing node and so
    // hide a commit that made none.
    BdObjectKey r = key_of(&order, "structure", "le_noeud_struct");
    ASSERT_FALSE(r.null) << "the commit gave the structure its root node";
    EXPECT_EQ(read_text(&r, "noeud_struct", "nom_hierar"), "ORDER");
    ASSERT_EQ(transaction([&] {
      address = add(&r, "ADDRESS", DICT_KIND_SUBSTRUCTURE);
      BdObjectKey a = own(&address);
      street = add(&a, "STREET", DICT_KIND_ELEMENT);
    }), 0);
    EXPECT_EQ(own_stored(&street), stored({{2, "ADDRESS"}, {1, "STREET"}}, "ORDER"));

    ASSERT_EQ(transaction([&] { text(&order, "structure", "nom", "SALE"); }), 0);
    EXPECT_EQ(read_text(&r, "noeud_struct", "nom_hierar"), "SALE");
    EXPECT_EQ(own_stored(&address), stored({{2, "ADDRESS"}}, "SALE"));
    EXPECT_EQ(own_hier(&street), "SALE/ADDRESS/STREET");

    // Two changes meet in one stored name: the parent's rename replaces ADDRESS by PLACE, and the
    // new kind turns STREET's digit from 1 to 2. The check below reads the stored form because the
    // display drops the digits and would miss the second change.
    ASSERT_EQ(transaction([&] {
      text(&address, "sous_struct", "nom", "PLACE");
      number(&street, "sous_struct", "categorie", DICT_KIND_SUBSTRUCTURE);
    }), 0);
    EXPECT_EQ(own_stored(&street), stored({{2, "PLACE"}, {2, "STREET"}}, "SALE"));

    // A move under the root renames the moved member's subtree too.
    ASSERT_EQ(transaction([&] { link(&street, "sous_struct", "le_noeud_struct_pere", &r); }), 0);
    EXPECT_EQ(own_hier(&street), "SALE/STREET");
  });
}

TEST_F(Structures, ANodeThatNothingOwnsIsGoneAfterTheCommit) {
  work([&] {
    // No structure or member links to loose, while the root node of KEPT appears in the same
    // commit. Testing both shows that the cleanup goes by ownership and spares new root nodes.
    BdObjectKey loose{}, s{};
    ASSERT_EQ(transaction([&] {
      loose = create("noeud_struct");
      s = structure("KEPT");
    }), 0);
    EXPECT_EQ(bd_obj_is_live(&loose), 0);
    BdObjectKey r = key_of(&s, "structure", "le_noeud_struct");
    EXPECT_EQ(bd_obj_is_live(&r), 1);
  });
}

TEST_F(Structures, SequencesComeLastByTenAndInsertionsRenumberWhenNoGapIsLeft) {
  work([&] {
    BdObjectKey s{}, r{}, first{};
    ASSERT_EQ(transaction([&] {
      s = structure("S");
      r = root(&s);
      first = add(&r, "A", DICT_KIND_ELEMENT);
    }), 0);
    EXPECT_EQ(read_number(&first, "sous_struct", "sequence"), 10) << "the first member";
    // D gives no sequence, so it gets the highest one plus ten: 35 + 10 = 45, not the next
    // multiple of ten.
    ASSERT_EQ(transaction([&] {
      add(&r, "B", DICT_KIND_ELEMENT, 20);
      add(&r, "C", DICT_KIND_ELEMENT, 35);
      add(&r, "D", DICT_KIND_ELEMENT);
    }), 0);
    EXPECT_EQ(sequences(&r), (std::vector<int64_t>{10, 20, 35, 45}));

    BdObjectKey s2{}, r2{}, x{}, y{};
    ASSERT_EQ(transaction([&] {
      s2 = structure("T");
      r2 = root(&s2);
      x = add(&r2, "X", DICT_KIND_ELEMENT, 10);
      y = add(&r2, "Y", DICT_KIND_ELEMENT, 11);
    }), 0);
    uint32_t between = 0;
    // No whole number lies between 10 and 11, so dict_insert_sequence renumbers X and Y to 10 and
    // 20 and returns the middle, 15. Adding the member is left to the caller, here in the same
    // transaction so that renumbering and insertion are committed together.
    ASSERT_EQ(transaction([&] {
      between = dict_insert_sequence(&r2, &x, &y);
      add(&r2, "Z", DICT_KIND_ELEMENT, between);
    }), 0);
    EXPECT_EQ(between, 15u);
    EXPECT_EQ(names(&r2), (std::vector<std::string>{"X", "Z", "Y"}));
    EXPECT_EQ(sequences(&r2), (std::vector<int64_t>{10, 15, 20}));
    EXPECT_EQ(dict_insert_sequence(&r2, &y, nullptr), 0u) << "nothing after: no sequence, it comes last";

    BdObjectKey s3{}, r3{};
    ASSERT_EQ(transaction([&] {
      s3 = structure("U");
      r3 = root(&s3);
      add(&r3, "P", DICT_KIND_ELEMENT, 5);
      add(&r3, "Q", DICT_KIND_ELEMENT, 5);
      add(&r3, "R", DICT_KIND_ELEMENT, 7);
    }), 0);
    // Renumbering goes by position, not by value: 5, 5 and 7 become 10, 20 and 30, which also
    // separates the two members that shared a sequence.
    ASSERT_EQ(transaction([&] { dict_renumber_members(&r3); }), 0);
    EXPECT_EQ(names(&r3), (std::vector<std::string>{"P", "Q", "R"}));
    EXPECT_EQ(sequences(&r3), (std::vector<int64_t>{10, 20, 30}));
  });
}

// The two checks differ in strictness: adding ignores letter case within one kind, while
// dict_member_name_free compares exactly. So street is refused as a new element beside Street, but
// STREET passes as a rename.
TEST_F(Structures, SiblingsOfOneKindMayNotShareANameIgnoringCase) {
  BdObjectKey r{}, m{};
  work([&] {
    ASSERT_EQ(transaction([&] {
      BdObjectKey s = structure("S");
      r = root(&s);
      add(&r, "Street", DICT_KIND_ELEMENT);
    }), 0);
    ASSERT_EQ(transaction([&] {
      EXPECT_EQ(dict_add_member(&project_, &r, 0, "street", DICT_KIND_ELEMENT, &m), 0);
      EXPECT_TRUE(m.null);
      EXPECT_EQ(dict_add_member(&project_, &r, 0, "Street", DICT_KIND_SUBSTRUCTURE, &m), 1);
    }), 0);
    EXPECT_EQ(names(&r), (std::vector<std::string>{"Street", "Street"}));
  });
  // A rename may take a case variant of a sibling's name, never the name itself.
  uint16_t free = 9;
  run([&] { free = dict_member_name_free("STREET", DICT_KIND_ELEMENT, &r, nullptr); });
  EXPECT_EQ(free, 1);
  run([&] { free = dict_member_name_free("Street", DICT_KIND_SUBSTRUCTURE, &r, &m); });
  EXPECT_EQ(free, 1) << "the member itself does not count";
  // Leaving m out does not help this time, because the data element is also called Street. The
  // alert is up when run returns, so free is read after the button has been pressed.
  run([&] { free = dict_member_name_free("Street", DICT_KIND_ELEMENT, &r, &m); });
  EXPECT_EQ(alert_text(), "There is another data element with the same name at the same level.");
  press(DLG_OK);
  EXPECT_EQ(free, 0);
}

// A rename to a sibling's name in other letter case passes the member's own
// check but not the commit: the two nodes' hierarchical names are one
// identifier without case, a duplicate (277).
TEST_F(Structures, ARenameOntoASiblingsNameInOtherCaseIsADuplicateAtTheCommit) {
  BdObjectKey city{};
  work([&] {
    ASSERT_EQ(transaction([&] {
      BdObjectKey s = structure("S");
      BdObjectKey r = root(&s);
      add(&r, "Street", DICT_KIND_ELEMENT);
      city = add(&r, "City", DICT_KIND_ELEMENT);
    }), 0);
    // The checks up to the matching disable use EXPECT, because a failed ASSERT would return from
    // the lambda and leave the hook enabled.
    bd_hook_enable<BD_SVC_COMMIT_CHECKS>(bd_integrity_check);  // as the program commits
    ErrCode code = transaction([&] { text(&city, "sous_struct", "nom", "STREET"); });
    EXPECT_TRUE(code == BD_ERR_DUPLICATE || code == BD_ERR_VIOLATIONS) << code;
    // The commit may raise the duplicate as its own code or collect it among several violations;
    // in the second case the list is searched for it.
    if (code == BD_ERR_VIOLATIONS) {
      bool duplicate = false;
      for (uint32_t i = 0; i < bd_violation_count(); ++i) {
        BdViolation v;
        bd_violation_get(i, &v);
        duplicate = duplicate || v.code == BD_VIOL_DUPLICATE;
      }
      EXPECT_TRUE(duplicate);
    }
    bd_hook_disable<BD_SVC_COMMIT_CHECKS>(bd_integrity_check);
    EXPECT_EQ(read_text(&city, "sous_struct", "nom"), "City") << "the refused rename is undone";
  });
}

TEST_F(Structures, NewMembersGetTheirKindsBoundsUnlessStampingIsOff) {
  work([&] {
    BdObjectKey r{}, element{}, sub{};
    ASSERT_EQ(transaction([&] {
      BdObjectKey s = structure("S");
      r = root(&s);
      element = add(&r, "E", DICT_KIND_ELEMENT);
      sub = add(&r, "U", DICT_KIND_SUBSTRUCTURE);
    }), 0);
    // The bounds are compared as text because prefix_max can hold N. An element gets a prefix of
    // 1..1 and no suffix, a substructure a prefix of 0..N and a suffix of 1..1.
    struct Case {
      const BdObjectKey* member;
      const char* attr;
      const char* value;
    } cases[] = {
        {&element, "prefix_min", "1"}, {&element, "prefix_max", "1"}, {&element, "suffix_min", "<null>"},
        {&element, "suffix_max", "<null>"}, {&sub, "prefix_min", "0"}, {&sub, "prefix_max", "N"},
        {&sub, "suffix_min", "1"},       {&sub, "suffix_max", "1"},
    };
    for (const Case& c : cases) EXPECT_EQ(read_text(c.member, "sous_struct", c.attr), c.value) << c.attr;
    for (const BdObjectKey* m : {&element, &sub}) {
      EXPECT_EQ(read_number(m, "sous_struct", "prefix_ident"), 0);
      EXPECT_EQ(read_number(m, "sous_struct", "suffix_dep"), 0);
    }

    // The switch is put back before code is asserted: a failed ASSERT would leave the lambda with
    // stamping still off for whatever runs next.
    mod_stamping_off = 1;
    BdObjectKey quiet{};
    ErrCode code = transaction([&] { quiet = add(&r, "Q", DICT_KIND_SUBSTRUCTURE); });
    mod_stamping_off = 0;
    ASSERT_EQ(code, 0);
    EXPECT_EQ(read_text(&quiet, "sous_struct", "prefix_max"), "<null>");
    EXPECT_EQ(read_number(&quiet, "sous_struct", "suffix_dep"), 0) << "the flags are set even so";
  });
}

TEST_F(Structures, AStructureMayNotContainItselfThroughReuse) {
  work([&] {
    BdObjectKey a{}, b{}, c{}, in_a{}, in_b{}, deep{};
    ASSERT_EQ(transaction([&] {
      a = structure("A");
      b = structure("B");
      c = structure("C");
      // TO_B in A reuses B, and B holds HOLDER, which holds DEEP. The path from A is thus TO_B, B,
      // HOLDER, DEEP, so A would contain itself if DEEP reused it.
      BdObjectKey ra = root(&a), rb = root(&b);
      in_a = add(&ra, "TO_B", DICT_KIND_SUBSTRUCTURE);
      EXPECT_EQ(dict_link_structure(&in_a, &b, 1), 1);
      in_b = add(&rb, "HOLDER", DICT_KIND_SUBSTRUCTURE);
      BdObjectKey holder = own(&in_b);
      deep = add(&holder, "DEEP", DICT_KIND_SUBSTRUCTURE);
    }), 0);
    ASSERT_EQ(transaction([&] {
      EXPECT_EQ(dict_link_structure(&in_b, &b, 1), 0) << "a member of B reusing B";
      EXPECT_EQ(dict_link_structure(&deep, &a, 1), 0) << "B reaches A's member through reuse, at depth";
      EXPECT_EQ(dict_link_structure(&in_a, &a, 1), 0);
      EXPECT_EQ(dict_link_structure(&deep, &c, 1), 1) << "an unrelated structure";
    }), 0);
    EXPECT_EQ(key_of(&deep, "sous_struct", "le_structure").null, false);

    // A damaged file whose reuse links form a loop: the check still ends.
    BdObjectKey stranger{};
    ASSERT_EQ(transaction([&] {
      // The last argument 0 links without the recursion test, so the link refused above with 1
      // goes through and closes the loop A, B, A. It also replaces DEEP's link to C, which puts X,
      // added to C next, out of A's reach.
      EXPECT_EQ(dict_link_structure(&deep, &a, 0), 1);
      BdObjectKey rc = root(&c);
      stranger = add(&rc, "X", DICT_KIND_ELEMENT);
    }), 0);
    BdObjectKey ra = key_of(&a, "structure", "le_noeud_struct");
    // X is in neither A nor B, so a search that followed reuse links without remembering where it
    // had been would go round the loop for ever. DEEP is still found.
    EXPECT_EQ(dict_structure_contains(&ra, &stranger), 0);
    EXPECT_EQ(dict_structure_contains(&ra, &deep), 1);
  });
}

// A dropped structure or common item becomes a member named after it, with
// its values; a refused one leaves nothing behind.
TEST_F(Structures, AnObjectAddedAsAMemberBringsItsValuesOrLeavesNothing) {
  BdObjectKey s{}, item{}, other{}, r{}, foreign{};
  work([&] {
    ASSERT_EQ(transaction([&] {
      s = structure("S");
      other = structure("ADDRESS");
      text(&other, "structure", "alias", "ADR");
      item = create("item_commun");
      text(&item, "item_commun", "nom", "CODE");
      number(&item, "item_commun", "longueur", 6);
      link(&item, "item_commun", "le_projet", &project_);
      foreign = create("item_commun");
      text(&foreign, "item_commun", "nom", "ELSEWHERE");
      r = root(&s);
    }), 0);
  });
  // 9 is neither of the two answers, so a call that did not get as far as the assignment shows up
  // in the check.
  uint16_t answer = 9;
  run([&] { answer = dict_add_member_for_object(&r, &item); });
  EXPECT_EQ(answer, 1);
  run([&] { answer = dict_add_member_for_object(&r, &other); });
  EXPECT_EQ(answer, 1);
  run([&] { answer = dict_add_member_for_object(&r, &foreign); });
  EXPECT_EQ(answer, 0) << "an item of no project is not of the node's project";
  work([&] {
    ASSERT_EQ(names(&r), (std::vector<std::string>{"CODE", "ADDRESS"}));
    BdObjectKey code = dict_node_members(&r)[0], address = dict_node_members(&r)[1];
    EXPECT_EQ(read_number(&code, "sous_struct", "longueur"), 6);
    EXPECT_EQ(read_text(&address, "sous_struct", "alias"), "ADR");
    // The member links to the dropped structure itself and not to a copy of it, as the equal
    // handles show.
    BdObjectKey reused = key_of(&address, "sous_struct", "le_structure");
    EXPECT_EQ(bd_key_handle(&reused), bd_key_handle(&other));
  });

  struct Case {
    const BdObjectKey* object;
    const char* message;
  } cases[] = {
      {&item, "There is another data element with the same name at the same level."},
      {&s, "This data structure name is not allowed. Attempt to make a data structure recursive. "},
  };
  for (const Case& c : cases) {
    run([&] { answer = dict_add_member_for_object(&r, c.object); });
    EXPECT_EQ(alert_text(), c.message);
    press(DLG_OK);
    EXPECT_EQ(answer, 0);
  }
  work([&] { EXPECT_EQ(names(&r), (std::vector<std::string>{"CODE", "ADDRESS"})); });
}

TEST_F(Structures, RemovingAReuseCopiesTheCompositionAndTurningIntoAnElementClearsBounds) {
  // S holds GROUP with CODE inside, and PART in T reuses S, so PART has no members of its own
  // until the reuse is removed.
  BdObjectKey s{}, t{}, sub{}, inner{}, copied{};
  work([&] {
    ASSERT_EQ(transaction([&] {
      s = structure("S");
      BdObjectKey rs = root(&s);
      BdObjectKey group = add(&rs, "GROUP", DICT_KIND_SUBSTRUCTURE);
      BdObjectKey g = own(&group);
      inner = add(&g, "CODE", DICT_KIND_ELEMENT);
      text(&inner, "sous_struct", "alias", "CD");
      t = structure("T");
      BdObjectKey rt = root(&t);
      sub = add(&rt, "PART", DICT_KIND_SUBSTRUCTURE);
      dict_link_structure(&sub, &s, 1);
    }), 0);
    // Code 2 is a substructure that loses its link and stays a substructure. The copy goes down
    // level by level: PART gets its own GROUP, and that its own CODE with the alias CD, whose name
    // follows its new place, T/PART/GROUP/CODE.
    ASSERT_EQ(transaction([&] { EXPECT_EQ(dict_apply_member_change(&sub, 2, "", &project_), 1); }), 0);
    EXPECT_TRUE(key_of(&sub, "sous_struct", "le_structure").null);
    copied = own(&sub);
    ASSERT_EQ(names(&copied), (std::vector<std::string>{"GROUP"}));
    BdObjectKey group_copy = dict_node_members(&copied)[0];
    BdObjectKey below = own(&group_copy);
    ASSERT_EQ(names(&below), (std::vector<std::string>{"CODE"}));
    BdObjectKey code_copy = dict_node_members(&below)[0];
    EXPECT_NE(bd_key_handle(&code_copy), bd_key_handle(&inner)) << "a copy, with its own node";
    EXPECT_EQ(read_text(&code_copy, "sous_struct", "alias"), "CD");
    EXPECT_EQ(own_hier(&code_copy), "T/PART/GROUP/CODE");
    BdObjectKey rs = key_of(&s, "structure", "le_noeud_struct");
    EXPECT_EQ(names(&rs), (std::vector<std::string>{"GROUP"})) << "the reused structure is unchanged";

  });

  // Becoming a data element (code 10, nothing linked): the composition is
  // asked about; cancelling changes nothing, OK drops it.
  uint16_t answer = 9;
  // The change stops at an alert, so it goes through run, and the transaction opened by apply
  // stays open while the question is shown. answer is filled in after press and therefore has to
  // live in the test's scope.
  run([&] { answer = apply(&sub, 10, ""); });
  EXPECT_EQ(alert_text(), "The composition of this substructure will be lost. Do you still want to pursue this action?");
  press(DLG_CANCEL);
  EXPECT_EQ(answer, 0);
  // copied is the key of PART's own node and serves for both outcomes: one member after
  // cancelling, none after OK.
  work([&] { EXPECT_EQ(names(&copied).size(), 1u); });
  run([&] { answer = apply(&sub, 10, ""); });
  press(DLG_OK);
  EXPECT_EQ(answer, 1);
  work([&] {
    EXPECT_TRUE(names(&copied).empty());
    EXPECT_EQ(read_text(&sub, "sous_struct", "suffix_max"), "<null>");
  });
}

// A substructure with members of its own that starts reusing a structure:
// a new structure takes the members over, an existing one drops them.
TEST_F(Structures, LinkingASubstructureMovesOrDropsItsOwnMembers) {
  BdObjectKey first{}, second{}, street{}, r{};
  work([&] {
    ASSERT_EQ(transaction([&] {
      BdObjectKey s = structure("ORDER");
      r = root(&s);
      first = add(&r, "SHIP", DICT_KIND_SUBSTRUCTURE);
      BdObjectKey f = own(&first);
      street = add(&f, "STREET", DICT_KIND_ELEMENT);
      second = add(&r, "BILL", DICT_KIND_SUBSTRUCTURE);
      BdObjectKey b = own(&second);
      add(&b, "CITY", DICT_KIND_ELEMENT);
    }), 0);
  });
  uint16_t answer = 9;
  // Code 8 gives an unlinked substructure a link. No structure is called ADDRESS, so one is
  // created once confirmed, and STREET moves from SHIP's own node to the new root. Its name is
  // rebuilt from there: ORDER/SHIP/STREET becomes ADDRESS/STREET.
  run([&] { answer = apply(&first, 8, "ADDRESS"); });
  EXPECT_EQ(alert_text(), "This data structure does not exist. Do you want to create it?");
  press(DLG_OK);
  EXPECT_EQ(answer, 1);
  work([&] {
    BdObjectKey address = key_of(&first, "sous_struct", "le_structure");
    ASSERT_FALSE(address.null);
    EXPECT_EQ(read_text(&address, "structure", "nom"), "ADDRESS");
    BdObjectKey ra = key_of(&address, "structure", "le_noeud_struct");
    EXPECT_EQ(names(&ra), (std::vector<std::string>{"STREET"}));
    EXPECT_EQ(own_hier(&street), "ADDRESS/STREET");
    BdObjectKey f = own(&first);
    EXPECT_TRUE(names(&f).empty());
  });

  // The name now exists, in other letter case, so the question is about losing CITY and not about
  // creating a structure: BILL takes the existing composition in place of its own.
  run([&] { answer = apply(&second, 8, "address"); });
  EXPECT_EQ(alert_text(), "The composition of this substructure will be lost. Do you still want to pursue this action?");
  press(DLG_OK);
  EXPECT_EQ(answer, 1);
  work([&] {
    BdObjectKey b = own(&second);
    EXPECT_TRUE(names(&b).empty());
    BdObjectKey reused = key_of(&second, "sous_struct", "le_structure"),
                address = key_of(&first, "sous_struct", "le_structure");
    EXPECT_EQ(bd_key_handle(&reused), bd_key_handle(&address)) << "the existing structure, found ignoring case";
  });
}

TEST_F(Structures, RelinkingAnElementCopiesNoValuesAndBecomingASubstructureClearsLength) {
  work([&] {
    BdObjectKey element{}, a{}, b{};
    ASSERT_EQ(transaction([&] {
      a = create("item_commun");
      text(&a, "item_commun", "nom", "A");
      link(&a, "item_commun", "le_projet", &project_);
      b = create("item_commun");
      text(&b, "item_commun", "nom", "B");
      text(&b, "item_commun", "alias", "BB");
      link(&b, "item_commun", "le_projet", &project_);
      BdObjectKey s = structure("S");
      BdObjectKey r = root(&s);
      element = add(&r, "E", DICT_KIND_ELEMENT);
      dict_link_common_item(&element, &a);
      // The length is set on the member alone and the alias BB on b alone, so the checks can tell
      // a copied value from one that was left as it was.
      number(&element, "sous_struct", "longueur", 8);
    }), 0);
    ASSERT_EQ(transaction([&] { EXPECT_EQ(dict_apply_member_change(&element, 5, "b", &project_), 1); }), 0);
    BdObjectKey linked = key_of(&element, "sous_struct", "le_item_commun");
    EXPECT_EQ(bd_key_handle(&linked), bd_key_handle(&b));
    EXPECT_EQ(read_text(&element, "sous_struct", "alias"), "<null>") << "an existing item gives no values";
    EXPECT_EQ(read_number(&element, "sous_struct", "longueur"), 8);

    // The test writes the new kind itself and then applies code 13 in the same transaction, so
    // both are in place at the commit. The length of 8 reads back as -1 once it has been cleared.
    ASSERT_EQ(transaction([&] {
      number(&element, "sous_struct", "categorie", DICT_KIND_SUBSTRUCTURE);
      EXPECT_EQ(dict_apply_member_change(&element, 13, "", &project_), 1);
    }), 0);
    EXPECT_EQ(read_number(&element, "sous_struct", "longueur"), -1);
  });
}

TEST_F(Structures, CancellingTheCreationOfALinkedObjectLeavesNothingBehind) {
  BdObjectKey element{};
  work([&] {
    ASSERT_EQ(transaction([&] {
      BdObjectKey s = structure("S");
      BdObjectKey r = root(&s);
      element = add(&r, "E", DICT_KIND_ELEMENT);
    }), 0);
  });
  uint16_t answer = 9;
  run([&] { answer = apply(&element, 12, "NEW_ITEM"); });
  EXPECT_EQ(alert_text(), "This common item does not exist. Do you want to create it?");
  press(DLG_CANCEL);
  EXPECT_EQ(answer, 0);
  work([&] {
    // Looks at the project's list as well as the member's link, since an item that was created and
    // then left unlinked would show up only there.
    EXPECT_TRUE(mod_related(&project_, bd_class_attr_by_name(bd_class_by_name("projet"), "les_item_commun")).empty());
    EXPECT_TRUE(key_of(&element, "sous_struct", "le_item_commun").null);
  });

  // The same request again: the cancelled attempt left no item of that name, so the question
  // returns, and OK creates and links one.
  run([&] { answer = apply(&element, 12, "NEW_ITEM"); });
  press(DLG_OK);
  EXPECT_EQ(answer, 1);
  work([&] { EXPECT_FALSE(key_of(&element, "sous_struct", "le_item_commun").null); });
}

}  // namespace
}  // namespace model_test

namespace model_test {
namespace {

class Import : public ModelDesk {
 protected:
  BdObjectKey project_{};
  void SetUp() override {
    ModelDesk::SetUp();
    work([&] { ASSERT_EQ(transaction([&] { project_ = create("projet"); }), 0); });
  }
  // One import line as a test writes it. A null pointer or -1 stands for a value not given, and
  // lines() then leaves the attribute unwritten instead of storing an empty text or a zero.
  struct Line {
    const char* parent;
    const char* child;
    int kind;              // -1: none
    const char* type = nullptr;
    const char* prefix_max = nullptr;
    const char* suffix_max = nullptr;
    int ident = -1;        // -1: not given
  };
  // Creates the struct_ext objects in list order, which matters to the build because a line
  // without a parent continues the one before it. Needs an open transaction.
  void lines(std::initializer_list<Line> ls) {
    for (const Line& l : ls) {
      BdObjectKey x = create("struct_ext");
      link(&x, "struct_ext", "le_projet", &project_);
      if (l.parent) text(&x, "struct_ext", "pere_nom", l.parent);
      text(&x, "struct_ext", "fils_nom", l.child);
      if (l.kind >= 0) number(&x, "struct_ext", "categorie", static_cast<uint32_t>(l.kind));
      if (l.type) text(&x, "struct_ext", "fils_type", l.type);
      if (l.prefix_max) text(&x, "struct_ext", "prefix_max", l.prefix_max);
      if (l.suffix_max) text(&x, "struct_ext", "suffix_max", l.suffix_max);
      if (l.ident >= 0) number(&x, "struct_ext", "prefix_ident", static_cast<uint32_t>(l.ident));
    }
  }
  std::vector<BdObjectKey> all(const char* list) {
    return mod_related(&project_, bd_class_attr_by_name(bd_class_by_name("projet"), list));
  }
  // The tree below a node as "NAME(seq)[...]" texts, in member order.
  static std::string tree(const BdValue* node) {
    // Substructures get brackets even when empty, so one without members reads NAME(10)[] and
    // differs from an element, NAME(10).
    std::string out;
    for (const BdObjectKey& m : dict_node_members(node)) {
      out += read_text(&m, "sous_struct", "nom") + "(" + std::to_string(read_number(&m, "sous_struct", "sequence")) +
             ")";
      if (read_number(&m, "sous_struct", "categorie") == DICT_KIND_SUBSTRUCTURE) {
        BdValueRoom v{};
        bd_op(bd_consulter, &m, bd_class_attr_by_name(bd_class_by_name("sous_struct"), "le_noeud_struct"),
              static_cast<BdValue*>(&v));
        BdObjectKey own{};
        bd_key_set(&own, v.null ? 0 : bd_key_handle(&v));
        out += "[" + tree(&own) + "]";
      }
    }
    return out;
  }
  std::string structure_tree(const char* name) {
    for (const BdObjectKey& s : all("les_structure")) {
      if (read_text(&s, "structure", "nom") != name) continue;
      BdObjectKey r{};
      dict_ensure_root_node(&s, &r);
      return tree(&r);
    }
    return "<none>";
  }
  static BdObjectKey member_named(const BdValue* node, const char* name) {
    for (const BdObjectKey& m : dict_node_members(node))
      if (read_text(&m, "sous_struct", "nom") == name) return m;
    return BdObjectKey{};
  }
  // Filled by the build: the first slot is 0 when there were no lines, the second is 1 when a line
  // stopped it. The starting 9 exposes a slot left unwritten.
  uint16_t status_[2] = {9, 9};
};

TEST_F(Import, LinesBuildTheTreeAndAreConsumed) {
  work([&] {
    ASSERT_EQ(transaction([&] {
      // CUSTOMER is already a member of ORDER when lines name it as parent, so NAME and CITY go
      // under that member. The line without a parent takes the parent of the line before, which
      // puts TIME in ORDER. The last line finds TOTAL without regard to case and adds nothing.
      lines({{"ORDER", "CUSTOMER", 2},
             {"CUSTOMER", "NAME", 1},
             {"CUSTOMER", "CITY", 1, "DATE"},
             {"ORDER", "DATE", 1, "DATE"},
             {nullptr, "TIME", 1},
             {"INVOICE", "TOTAL", 1},
             {"INVOICE", "LINE", 2},
             {"LINE", "TOTAL", 1},
             {"INVOICE", "total", 1}});
      dict_build_structures_from_import(status_, &project_);
    }), 0);
    EXPECT_EQ(status_[0], 1);
    EXPECT_EQ(status_[1], 0);
    EXPECT_EQ(structure_tree("ORDER"), "CUSTOMER(10)[NAME(10)CITY(20)]DATE(20)TIME(30)");
    EXPECT_EQ(structure_tree("INVOICE"), "TOTAL(10)LINE(20)[TOTAL(10)]") << "a repeated line merges into its member";
    EXPECT_TRUE(mod_all(bd_class_by_name("struct_ext")).empty());
    ASSERT_EQ(all("les_domaine").size(), 1u) << "one domain DATE, made once and reused";
    ASSERT_EQ(all("les_type_base").size(), 1u);
    BdObjectKey domain = all("les_domaine")[0];
    EXPECT_EQ(read_text(&domain, "domaine", "nom"), "DATE");
  });
}

TEST_F(Import, TheBoundsOfImportedMembers) {
  // For a substructure, a suffix_max of N, a prefix_max of 1 or a prefix_ident of 1 each turns the
  // usual 0..N 1..1 into 1..1 0..N. For an element, prefix_ident holds the maximum at 1 even when
  // the line says N; without it the N is kept.
  struct Case {
    Line line;
    const char* bounds;  // prefix min..max, suffix min..max
  } cases[] = {
      {{"S", "PLAIN", 2}, "0..N 1..1"},
      {{"S", "MANY_SUFFIX", 2, nullptr, nullptr, "N"}, "1..1 0..N"},
      {{"S", "ONE_PREFIX", 2, nullptr, "1"}, "1..1 0..N"},
      {{"S", "IDENT_SUB", 2, nullptr, "N", nullptr, 1}, "1..1 0..N"},
      {{"S", "ELEMENT", 1}, "1..1 <null>..<null>"},
      {{"S", "IDENT", 1, nullptr, "N", nullptr, 1}, "1..1 <null>..<null>"},
      {{"S", "ELEMENT_MANY", 1, nullptr, "N"}, "1..N <null>..<null>"},
  };
  for (const Case& c : cases) {
    BdObjectKey root{};
    work([&] {
      ASSERT_EQ(transaction([&] {
        lines({c.line});
        dict_build_structures_from_import(status_, &project_);
      }), 0);
      BdObjectKey s = all("les_structure")[0];
      dict_ensure_root_node(&s, &root);
      // The child names differ between the cases, so this lookup cannot pick up a member left by
      // an earlier case in the same project.
      BdObjectKey m = member_named(&root, c.line.child);
      ASSERT_FALSE(m.null) << c.line.child;
      std::string got = read_text(&m, "sous_struct", "prefix_min") + ".." + read_text(&m, "sous_struct", "prefix_max") +
                        " " + read_text(&m, "sous_struct", "suffix_min") + ".." +
                        read_text(&m, "sous_struct", "suffix_max");
      EXPECT_EQ(got, c.bounds) << c.line.child;
    });
  }
}

TEST_F(Import, ALineWithoutAKindStopsTheBuildAndNoLinesMeanNothing) {
  work([&] {
    ASSERT_EQ(transaction([&] { dict_build_structures_from_import(status_, &project_); }), 0);
    EXPECT_EQ(status_[0], 0);
    EXPECT_EQ(status_[1], 0);
    ASSERT_EQ(transaction([&] {
      // The build works in line order: A's line is used up, B has no kind and stops it, and C is
      // not reached. The stop is reported in the second slot and not raised, so the transaction
      // still commits and two lines remain.
      lines({{"S", "A", 1}, {"S", "B", -1}, {"S", "C", 1}});
      dict_build_structures_from_import(status_, &project_);
    }), 0);
    EXPECT_EQ(status_[0], 1);
    EXPECT_EQ(status_[1], 1);
    EXPECT_EQ(mod_all(bd_class_by_name("struct_ext")).size(), 2u) << "the stopping line and those after it stay";
  });
}

}  // namespace
}  // namespace model_test

namespace model_test {
namespace {

using HierRoutines = ModelDesk;

// The routines of hierarchical name values, as the registry binds them:
// shown in display form (also through the screens' routine 93), cut to the
// buffer, compared and matched by their texts rather than their blocks.
TEST_F(HierRoutines, NamesShowInDisplayFormAndCompareByText) {
  work([&] {
    std::string long_name = "ROOT";
    // Each step adds /SEGMENT, eight characters, to the display, so the whole text would be 4 + 30
    // * 8 = 244 characters long. The 241 expected below shows that the fixed buffer cut it.
    for (int i = 0; i < 30; ++i) long_name = dict_hier_name_stored(long_name.c_str(), 2, "SEGMENT");
    MmHandle a = val_text_new(stored({{2, "ADDRESS"}, {1, "STREET"}}, "ORDER").c_str());
    MmHandle same = val_text_new(stored({{2, "ADDRESS"}, {1, "STREET"}}, "ORDER").c_str());
    MmHandle other = val_text_new("SALE");
    MmHandle longer = val_text_new(long_name.c_str());

    // The cast is not checked by the language, so both numbers have to yield a routine with this
    // signature.
    for (uint16_t n : {68, 93}) {
      auto to_text = reinterpret_cast<ValToText>(MetaRoutineRegistry(n));
      char buffer[64];
      to_text(buffer, sizeof buffer, &a);
      EXPECT_STREQ(buffer, "ORDER/ADDRESS/STREET") << n;
    }
    char text[DICT_HIER_TEXT_SIZE];
    dict_hier_name_text(text, longer);
    EXPECT_EQ(std::strlen(text), 241u);
    EXPECT_EQ(std::string(text, 13), "ROOT/SEGMENT/");
    // dict_hier_name_build puts a block in this handle, and the test has to release it separately
    // from the values made above.
    MmHandle built = 0;
    dict_hier_name_build(&built, a, " > ");
    EXPECT_STREQ(static_cast<const char*>(mm_deref(built, 0)), "ORDER > ADDRESS > STREET");
    mm_release(built, 1);

    auto compare = reinterpret_cast<ValCompare>(MetaRoutineRegistry(71));
    EXPECT_EQ(compare(&a, &same), 0) << "two blocks of one text";
    EXPECT_NE(compare(&a, &other), 0);
    // Which text comes first is left open; what counts is that swapping the arguments changes the
    // sign, as a sort needs.
    EXPECT_EQ(compare(&a, &other), -compare(&other, &a));
    auto like = reinterpret_cast<ValLike>(MetaRoutineRegistry(72));
    // The percent sign matches whatever lies between ORDER and STREET, here the whole ADDRESS
    // level.
    MmHandle pattern = val_text_new("ORDER%STREET");
    EXPECT_EQ(like(&a, &pattern), 1);
    EXPECT_EQ(like(&other, &pattern), 0);
    for (MmHandle h : {a, same, other, longer, pattern}) mm_release(h, 1);
  });
}

}  // namespace
}  // namespace model_test
