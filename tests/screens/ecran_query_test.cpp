// The programs that screens read the database with: a block reads every
// field in one row, joining a shared path prefix once and reading null past
// a missing link; a path query walks a path backwards to its starts.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "objectdb/prog.h"
#include "screens/ecran_query.h"
#include "tests/screens/screens_fixture.h"

namespace screens_test {
namespace {

// The opcodes of a compiled program, in order.
std::vector<uint8_t> opcodes(MmHandle program) {
  auto* p = mm_locked_as<BdProgram>(mm_lock(program, 0));
  bd_arena_open(&p->arena);
  std::vector<uint8_t> out;
  BdInstr* in = nullptr;
  BdArenaWalker w{};
  bd_walker_init(&w, &p->arena, 0, reinterpret_cast<void**>(&in));
  while (bd_walker_next(&w)) out.push_back(in->opcode);
  bd_walker_reset(&w);
  bd_arena_close(&p->arena);
  mm_unlock(program, 0);
  return out;
}

class Queries : public ScreenDesktop {
 protected:
  // The occurrences that a path query yields from an occurrence at its end.
  std::vector<BdObjectKey> starts(uint16_t flag, std::vector<const void*> path, const BdObjectKey& end) {
    std::vector<BdObjectKey> out;
    run([&] {
      MmHandle q = ecran_path_query(flag, static_cast<uint16_t>(path.size()), path.data());
      BdObjectKey from = end, start{};
      BdCursor c = bd_cursor_open(q, &from, static_cast<BdValue*>(&start));
      while (bd_cursor_fetch(c)) out.push_back(start);
      bd_cursor_close(c);
    });
    return out;
  }
  std::set<MmHandle> handles(const std::vector<BdObjectKey>& keys) {
    std::set<MmHandle> out;
    for (const BdObjectKey& k : keys) out.insert(bd_key_handle(&k));
    return out;
  }
};

TEST_F(Queries, ABlockJoinsASharedPathPrefixOnce) {
  // The common item's domain is read for the nested block; its code and its
  // base type both follow le_domaine, which one join serves.
  run([&] {
    MmHandle p = ecran_block_read_program(block("evkp_item_commun", "tvkpit_item_commun"));
    std::vector<uint8_t> ops = opcodes(p);
    EXPECT_EQ(std::count(ops.begin(), ops.end(), uint8_t{bd_join}), 3)
        << "le_domaine for the nested block, le_domaine once for both paths, le_type_base";
  });
}

TEST_F(Queries, AMissingLinkReadsNullAndTheOtherFieldsKeepTheirValues) {
  BdObjectKey domain = named("domaine", "Money");
  write_text(domain, "domaine", "nom_code", "MNY");
  BdObjectKey item = named("item_commun", "Amount");
  write_text(item, "item_commun", "nom_code", "AMT");
  write_link(item, "item_commun", "le_domaine", domain);
  BdObjectKey lone = named("item_commun", "Label");
  struct Case {
    const char* what;
    BdObjectKey occurrence;
    const char *name, *code, *domain, *domain_code, *base_type;
  } cases[] = {
      {"a domain without a base type", item, "Amount", "AMT", "Money", "MNY", ""},
      {"no domain at all", lone, "Label", "", "", "", ""},
  };
  for (const Case& c : cases) {
    MmHandle h = open("evkp_item_commun", "tvkpit_item_commun", c.occurrence);
    pl::HWND w = window_of(h, 0);
    ASSERT_NE(w, 0) << c.what;
    EXPECT_EQ(text_of(w, 11), c.name) << c.what;
    EXPECT_EQ(text_of(w, 12), c.code) << c.what;
    EXPECT_EQ(text_of(w, 14), c.domain) << c.what;
    EXPECT_EQ(text_of(w, 15), c.domain_code) << c.what;
    EXPECT_EQ(text_of(w, 16), c.base_type) << c.what;
  }
  picture("evkp_item_commun");
}

TEST_F(Queries, ThePathQueryYieldsTheStartsOfAPath) {
  BdObjectKey number = named("type_base", "Number");
  BdObjectKey money = named("domaine", "Money"), count = named("domaine", "Count"),
              text = named("domaine", "Text");
  write_link(money, "domaine", "le_type_base", number);
  write_link(count, "domaine", "le_type_base", number);
  BdObjectKey b = named("item_commun", "b"), a = named("item_commun", "a"),
              c = named("item_commun", "c");
  write_link(b, "item_commun", "le_domaine", money);
  write_link(a, "item_commun", "le_domaine", count);
  write_link(c, "item_commun", "le_domaine", text);
  const void* item = cls("item_commun");
  const void* le_domaine = attr("item_commun", "le_domaine");
  const void* le_type_base = attr("domaine", "le_type_base");
  // Two links walked back from a base type: the items whose domain has it.
  EXPECT_EQ(handles(starts(0, {le_domaine, le_type_base}, number)),
            handles({b, a}));
  // A path that starts with its class keeps the class's occurrences that
  // reach the end; with the flag they come in identifier order.
  std::vector<BdObjectKey> keyed = starts(1, {item, le_domaine, le_type_base}, number);
  ASSERT_EQ(keyed.size(), 2u);
  EXPECT_EQ(read_text(keyed[0], "item_commun", "nom"), "a");
  EXPECT_EQ(read_text(keyed[1], "item_commun", "nom"), "b");
  EXPECT_EQ(handles(starts(0, {item, le_domaine}, text)), handles({c}));
  EXPECT_TRUE(starts(0, {le_domaine, le_type_base}, named("type_base", "Unused")).empty());
}

}  // namespace
}  // namespace screens_test

namespace screens_test {
namespace {

// The candidates of the filtered attach actions, by the class of the block:
// each rule keeps its own, across the project's representations, categories
// and structure nodes; a class without a rule has no program.
TEST_F(Queries, TheClassRulesOfTheFilteredAttachKeepTheirCandidates) {
  constexpr uint32_t kOther = 2200, kModel = 1100;  // autre_repres, repres_quills
  BdObjectKey project = named("projet", "Sales");
  auto in_project = [&](const char* c, const char* n) {
    BdObjectKey o = named(c, n);
    write_link(o, c, "le_projet", project);
    return o;
  };
  BdObjectKey other = in_project("represent", "Other"), model = in_project("represent", "Model");
  write_number(other, "represent", "type_role", kOther);
  write_number(model, "represent", "type_role", kModel);
  // Categories: own (est_quillstar) or not, data structures (struct_itc 0) or characteristics (1).
  BdObjectKey chars = in_project("categ_comp", "Chars"), own = in_project("categ_comp", "Own"),
              structs = in_project("categ_comp", "Structs");
  for (auto [c, flag, itc] : {std::tuple{chars, 0, 1}, std::tuple{own, 1, 1}, std::tuple{structs, 0, 0}}) {
    write_number(c, "categ_comp", "est_quillstar", static_cast<uint32_t>(flag));
    write_number(c, "categ_comp", "struct_itc", static_cast<uint32_t>(itc));
  }
  auto component = [&](const char* n, const BdObjectKey& categ, const BdObjectKey& rep) {
    BdObjectKey k = named("composante", n);
    write_link(k, "composante", "le_categ_comp", categ);
    write_link(k, "composante", "le_represent", rep);
    return k;
  };
  BdObjectKey k_chars = component("K1", chars, other), k_own = component("K2", own, other),
              k_structs = component("K3", structs, model);
  auto characteristic = [&](const char* n, const BdObjectKey& comp) {
    BdObjectKey x = named("caract", n);
    write_link(x, "caract", "le_composante", comp);
    return x;
  };
  BdObjectKey x_chars = characteristic("X1", k_chars);
  characteristic("X2", k_own);
  BdObjectKey x_structs = characteristic("X3", k_structs);
  BdObjectKey q_free = in_project("categ_corresp", "Free"), q_own = in_project("categ_corresp", "Fixed");
  write_number(q_free, "categ_corresp", "est_quillstar", 0);
  write_number(q_own, "categ_corresp", "est_quillstar", 1);
  auto substructure = [&](const char* n, uint32_t categorie) {
    BdObjectKey s = named("sous_struct", n);
    write_number(s, "sous_struct", "categorie", categorie);
    BdObjectKey node = make("noeud_struct");
    write_link(node, "noeud_struct", "le_projet", project);
    write_link(node, "noeud_struct", "le_role", s);
    return s;
  };
  BdObjectKey s_data = substructure("Element", 1), s_sub = substructure("Part", 2);

  struct Case {
    const char* what;
    const char* cls;
    uint16_t structure_screen, mode;
    std::vector<BdObjectKey> kept;
  };
  const std::vector<Case> cases = {
      {"representations of another kind", "represent", 0, 0, {other}},
      {"components of characteristics categories not owned", "composante", 0, 0, {k_chars}},
      {"components of structure categories on the structure screen", "composante", 1, 0, {k_structs}},
      {"characteristics of components whose category is not owned", "caract", 0, 0, {x_chars, x_structs}},
      {"categories not owned", "categ_comp", 0, 0, {chars, structs}},
      {"structure categories not owned on the structure screen", "categ_comp", 1, 0, {structs}},
      {"correspondence categories not owned", "categ_corresp", 0, 0, {q_free}},
      {"substructures of the mode's category", "sous_struct", 0, 2, {s_sub}},
      {"data elements of the mode's category", "sous_struct", 0, 1, {s_data}},
      {"no rule", "attribut", 0, 0, {}},
  };
  for (const Case& c : cases) {
    std::vector<BdObjectKey> rows;
    MmHandle p = 0;
    run([&] {
      p = ecran_class_filter_program(cls(c.cls), c.structure_screen, c.mode);
      if (!p) return;
      BdObjectKey row{};
      BdCursor cursor = bd_cursor_open(p, static_cast<BdValue*>(&row));
      while (bd_cursor_fetch(cursor)) rows.push_back(row);
      bd_cursor_close(cursor);
      bd_prog_free(p);
    });
    EXPECT_EQ(p != 0, std::string(c.cls) != "attribut") << c.what;
    EXPECT_EQ(handles(rows), handles(c.kept)) << c.what;
    EXPECT_EQ(rows.size(), c.kept.size()) << c.what;
  }
}

}  // namespace
}  // namespace screens_test
