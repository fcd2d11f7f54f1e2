#include "objectdb/key.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "bd_fixture.h"
#include "foundation/arr.h"
#include "objectdb/object_record.h"

namespace {

using bd_test::BdTest;

std::vector<std::pair<MmHandle, MmHandle>> g_duplicates;
void record_duplicate(MmHandle object, const MetaClassRecord*, const MetaKeyRecord*, MmHandle other) {
  g_duplicates.push_back({object, other});
}

class KeyTest : public BdTest {
 protected:
  void SetUp() override {
    BdTest::SetUp();
    bd_base_open(0);
    bd_work.depth = 1;
    g_duplicates.clear();
    bd_key_duplicate_hook = record_duplicate;
  }
  void TearDown() override {
    bd_key_duplicate_hook = bd_key_duplicate_refuse;
    BdTest::TearDown();
  }
  BdObjectKey named(const char* c, const char* name) {
    BdObjectKey o = add(c);
    set_text(o, c, "nom", name);
    return o;
  }
  // Re-indexes the objects as the commit's check walk does: the sub-log
  // starts empty and fills as objects are re-indexed.
  void reindex(std::initializer_list<const BdObjectKey*> objects) {
    bd_sublog_clear();
    for (const BdObjectKey* o : objects) bd_key_index_update(bd_key_handle(o));
    bd_sublog_clear();
  }
  // The object of the key with that name (under owner for a link key), 0 for none.
  MmHandle find(const MetaKeyRecord* key, const BdObjectKey* owner, const char* name) {
    MmHandle h = val_text_new(name);
    BdValueRoom v{};
    bd_value_set(&v, VAL_CHAINE, &h);
    BdObjectKey out{};
    uint16_t found = bd_find_by_key(owner, key, &out, &v);
    mm_release(h, 0);
    EXPECT_EQ(found, out.null ? 0 : 1);
    return bd_key_handle(&out);
  }
};

TEST_F(KeyTest, AClassIdentifierFindsObjectsByItsValuesInItsCollation) {
  const MetaKeyRecord* id = bd_class_identifier(cls("projet"));
  BdObjectKey a = named("projet", "Alpha"), b = named("projet", "beta"), c = named("projet", "Gamma");
  reindex({&c, &a, &b});
  EXPECT_EQ(find(id, nullptr, "alpha"), bd_key_handle(&a));  // NOCASE
  EXPECT_EQ(find(id, nullptr, "BETA"), bd_key_handle(&b));
  EXPECT_EQ(find(id, nullptr, "gamma"), bd_key_handle(&c));
  EXPECT_EQ(find(id, nullptr, "delta"), 0u);
  EXPECT_TRUE(g_duplicates.empty());
  EXPECT_LT(bd_obj_compare_keys(&a, &b, id), 0);
}

// A descending part orders the index from the greatest value down, and a
// search through it still finds each value.
TEST_F(KeyTest, ADescendingPartOrdersTheIndexFromTheGreatest) {
  const MetaKeyRecord* id = bd_class_identifier(cls("projet"));
  MetaKeyPartRecord* part = nullptr;
  for (uint16_t i = 0; i < id->parts().size() && !part; ++i)
    if (id->parts()[i]->order() != BD_ORDER_OFF) part = const_cast<MetaKeyPartRecord*>(id->parts()[i]);
  ASSERT_NE(part, nullptr);
  uint64_t& order = part->field[meta_field<META_T_KEY_PART, 14>()].number;
  const uint64_t saved = order;
  order = BD_ORDER_DESCENDING;
  BdObjectKey a = named("projet", "Alpha"), b = named("projet", "beta"), c = named("projet", "Gamma");
  BdObjectKey d = named("projet", "delta");
  reindex({&b, &d, &a, &c});
  bool list = false;
  MmHandle content = bd_slot_content(0, cls("projet"), id->slot_offset(), &list);
  std::vector<MmHandle> index(content ? arr_count(content) : 0);
  if (!index.empty()) arr_get(content, 0, index.data(), static_cast<uint32_t>(index.size()));
  std::vector<MmHandle> found;
  for (const char* name : {"alpha", "BETA", "gamma", "Delta"}) found.push_back(find(id, nullptr, name));
  order = saved;
  EXPECT_EQ(index, (std::vector<MmHandle>{bd_key_handle(&c), bd_key_handle(&d), bd_key_handle(&b), bd_key_handle(&a)}));
  EXPECT_EQ(found, (std::vector<MmHandle>{bd_key_handle(&a), bd_key_handle(&b), bd_key_handle(&c), bd_key_handle(&d)}));
}

TEST_F(KeyTest, ADuplicateIdentifierIsRefused) {
  BdObjectKey a = named("projet", "Alpha");
  reindex({&a});
  BdObjectKey twin = named("projet", "ALPHA");
  reindex({&twin});
  ASSERT_EQ(g_duplicates.size(), 1u);
  EXPECT_EQ(g_duplicates[0], std::make_pair(bd_key_handle(&twin), bd_key_handle(&a)));
  // Without a recorder the insertion raises 277.
  bd_key_duplicate_hook = bd_key_duplicate_refuse;
  BdObjectKey third = named("projet", "alpha");
  bd_sublog_clear();
  EXPECT_EQ(err_catch([&] { bd_key_index_update(bd_key_handle(&third)); }), BD_ERR_DUPLICATE);
}

// Names whose letters of both cases meet punctuation, digits and letters of
// other places: each one an index holds is found again, and a name equal to
// one of a unique index is a duplicate, whatever order the names came in.
TEST_F(KeyTest, EveryNameOfAnIndexIsFoundWhateverItsCharacters) {
  struct Case {
    const char* key_class;  // projet: NOCASE names, modele: names as typed
    std::vector<const char*> names;
    const char* again;      // a new name equal to one of them
  } cases[] = {
      {"modele", {"xa", "xA", "x_", "x:"}, nullptr},  // an index per project
      {"modele", {"xa", "xA", "x_", "xb"}, nullptr},
      {"projet", {"x5", "x:", "xa", "x6"}, nullptr},  // one class-wide index
      {"projet", {"y5", "y:", "ya", "yb"}, "YA"},     // the same index, unique
  };
  for (const Case& c : cases) {
    g_duplicates.clear();
    BdObjectKey owner = add("projet");
    const MetaKeyRecord* id = bd_class_identifier(cls(c.key_class));
    const BdObjectKey* scope = std::strcmp(c.key_class, "modele") == 0 ? &owner : nullptr;
    std::vector<BdObjectKey> objects;
    for (const char* n : c.names) {
      objects.push_back(named(c.key_class, n));
      if (scope) link(objects.back(), "modele", "le_projet", owner);
      reindex({&objects.back()});
    }
    EXPECT_TRUE(g_duplicates.empty()) << c.names[0];
    for (size_t i = 0; i < objects.size(); ++i)
      EXPECT_EQ(find(id, scope, c.names[i]), bd_key_handle(&objects[i])) << c.key_class << " " << c.names[i];
    if (c.again) {
      BdObjectKey twin = named(c.key_class, c.again);
      reindex({&twin});
      EXPECT_EQ(g_duplicates.size(), 1u) << c.key_class << " " << c.again << " is there already";
    }
    bd_log_clear();
  }
}

TEST_F(KeyTest, ALinkKeyIsHeldByItsOwnerAndFollowsAMove) {
  const MetaKeyRecord* id = bd_class_identifier(cls("modele"));
  BdObjectKey p = add("projet"), q = add("projet");
  BdObjectKey m1 = named("modele", "M1"), m2 = named("modele", "M2");
  link(m1, "modele", "le_projet", p);
  link(m2, "modele", "le_projet", p);
  reindex({&m1, &m2});
  EXPECT_EQ(find(id, &p, "M2"), bd_key_handle(&m2));
  EXPECT_EQ(find(id, &q, "M2"), 0u);
  // The same name under another owner is no duplicate.
  BdObjectKey other = named("modele", "M2");
  link(other, "modele", "le_projet", q);
  reindex({&other});
  EXPECT_TRUE(g_duplicates.empty());
  bd_log_clear();
  // Moving m2 to q: out of p's index, into q's, where it now is a duplicate.
  link(m2, "modele", "le_projet", q);
  reindex({&m2});
  EXPECT_EQ(find(id, &p, "M2"), 0u);
  EXPECT_EQ(find(id, &p, "M1"), bd_key_handle(&m1));
  EXPECT_EQ(g_duplicates.size(), 1u);
}

TEST_F(KeyTest, ARenamedObjectMovesInTheIndexWhenItIsReindexed) {
  const MetaKeyRecord* id = bd_class_identifier(cls("projet"));
  BdObjectKey a = named("projet", "A"), c = named("projet", "C"), e = named("projet", "E");
  reindex({&a, &c, &e});
  bd_log_clear();
  set_text(a, "projet", "nom", "F");
  // Not re-indexed yet: it is still placed, and found, by its old name.
  EXPECT_EQ(find(id, nullptr, "F"), 0u);
  reindex({&a});
  EXPECT_EQ(find(id, nullptr, "F"), bd_key_handle(&a));
  EXPECT_EQ(find(id, nullptr, "A"), 0u);
  EXPECT_EQ(find(id, nullptr, "E"), bd_key_handle(&e));
  // A deleted object leaves the index.
  bd_log_clear();
  bd_obj_delete(&c);
  reindex({&c});
  EXPECT_EQ(find(id, nullptr, "C"), 0u);
}

TEST_F(KeyTest, ANameGivenUpByARenameIsFreeForANewObjectReindexedFirst) {
  const MetaKeyRecord* id = bd_class_identifier(cls("projet"));
  BdObjectKey a = named("projet", "ORDER");
  reindex({&a});
  bd_log_clear();
  set_text(a, "projet", "nom", "ORDER.1");
  BdObjectKey b = named("projet", "ORDER");
  // The new object comes first in the walk, while the renamed one still
  // stands under its old name.
  reindex({&b, &a});
  EXPECT_TRUE(g_duplicates.empty());
  EXPECT_EQ(find(id, nullptr, "ORDER"), bd_key_handle(&b));
  EXPECT_EQ(find(id, nullptr, "ORDER.1"), bd_key_handle(&a));
  // A rename onto a name still taken is a duplicate when it is re-indexed.
  bd_log_clear();
  set_text(a, "projet", "nom", "order");
  reindex({&a});
  EXPECT_EQ(g_duplicates.size(), 1u);
}

TEST_F(KeyTest, ARebuildSortsEveryIndexAndReportsEachEqualPairOnce) {
  const MetaKeyRecord* projet_id = bd_class_identifier(cls("projet"));
  const MetaKeyRecord* modele_id = bd_class_identifier(cls("modele"));
  std::vector<BdObjectKey> projets;
  for (const char* n : {"d", "b", "e", "a", "c", "b"}) projets.push_back(named("projet", n));
  BdObjectKey p = projets[0];
  BdObjectKey m1 = named("modele", "Z"), m2 = named("modele", "Y");
  link(m1, "modele", "le_projet", p);
  link(m2, "modele", "le_projet", p);
  bd_key_index_rebuild();
  for (size_t i = 0; i < 5; ++i) {
    const char* n = i == 0 ? "d" : i == 1 ? "b" : i == 2 ? "e" : i == 3 ? "a" : "c";
    EXPECT_NE(find(projet_id, nullptr, n), 0u) << n;
  }
  EXPECT_EQ(find(modele_id, &p, "Y"), bd_key_handle(&m2));
  ASSERT_EQ(g_duplicates.size(), 1u);
  auto [x, y] = g_duplicates[0];
  EXPECT_TRUE((x == bd_key_handle(&projets[1]) && y == bd_key_handle(&projets[5])) ||
              (x == bd_key_handle(&projets[5]) && y == bd_key_handle(&projets[1])));
}

TEST_F(KeyTest, ARebuildReportsEachObjectEqualToTheOneBeforeItOnce) {
  std::vector<BdObjectKey> x;
  for (const char* n : {"x", "y", "x", "x", "x"}) x.push_back(named("projet", n));
  bd_key_index_rebuild();
  std::vector<std::pair<MmHandle, MmHandle>> expected;
  for (size_t i : {2u, 3u, 4u}) expected.push_back({bd_key_handle(&x[i]), bd_key_handle(&x[i == 2 ? 0 : i - 1])});
  EXPECT_EQ(g_duplicates, expected);
}

TEST_F(KeyTest, EqualObjectsKeepTheirArrivalOrderAndEachLeavesFromWhereItStands) {
  const MetaKeyRecord* id = bd_class_identifier(cls("projet"));
  std::vector<BdObjectKey> a;
  for (int i = 0; i < 5; ++i) {
    a.push_back(named("projet", "A"));
    reindex({&a.back()});
  }
  EXPECT_EQ(g_duplicates.size(), 4u);
  auto index = [&] {
    bool list = false;
    MmHandle content = bd_slot_content(0, cls("projet"), id->slot_offset(), &list);
    std::vector<MmHandle> out(content ? arr_count(content) : 0);
    if (!out.empty()) arr_get(content, 0, out.data(), static_cast<uint32_t>(out.size()));
    return out;
  };
  auto handles = [&](std::initializer_list<int> which) {
    std::vector<MmHandle> out;
    for (int i : which) out.push_back(bd_key_handle(&a[i]));
    return out;
  };
  EXPECT_EQ(index(), handles({0, 1, 2, 3, 4}));
  bd_log_clear();
  for (int i : {2, 0, 4}) {
    bd_obj_delete(&a[i]);
    reindex({&a[i]});
  }
  EXPECT_EQ(index(), handles({1, 3}));
}

// A commit's walk gathers new objects bound for a long list and merges them
// in one pass: the list, the duplicates reported and the finds meanwhile
// are those of inserting them one at a time (a stable sort by the key, the
// list's own elements before equal newcomers).
TEST_F(KeyTest, GatheredInsertionsLeaveTheListAsOneByOneInsertionsWould) {
  const MetaKeyRecord* id = bd_class_identifier(cls("projet"));
  std::vector<std::pair<std::string, MmHandle>> arrived;  // in arrival order
  auto name_of = [](uint32_t i, bool upper) {
    std::string n = (upper ? "P" : "p") + std::to_string(i);
    return n;
  };
  std::vector<BdObjectKey> keep;
  for (uint32_t i = 0; i < 1100; ++i) {
    std::string n = name_of(i * 7 % 1100, false);
    keep.push_back(named("projet", n.c_str()));
    reindex({&keep.back()});
    arrived.push_back({n, bd_key_handle(&keep.back())});
  }
  ASSERT_TRUE(g_duplicates.empty());
  bd_sublog_clear();
  std::vector<BdObjectKey> fresh;
  for (uint32_t i = 0; i < 1300; ++i) {
    // Every fifth newcomer repeats a name of the list, every seventh one of an earlier newcomer;
    // then every other one the same name of the list, in either case, a run of equal ones
    // longer than the runs the waiting ones are kept in.
    uint32_t n = i >= 700 ? (i % 2 ? 2000 + i : 5)
                 : i % 5 == 0 ? i * 3 % 1100
                 : i % 7 == 0 && i ? 1100 + (i - 7) * 11 % 900
                                   : 1100 + i * 11 % 900;
    std::string text = name_of(n, i >= 700 ? i / 2 % 2 == 1 : i % 2 == 1);
    fresh.push_back(named("projet", text.c_str()));
    bd_key_index_update(bd_key_handle(&fresh.back()), true);
    arrived.push_back({text, bd_key_handle(&fresh.back())});
  }
  uint32_t waiting = bd_key_pending_lists;
  EXPECT_GT(waiting, 0u);
  // The key's own order.
  auto compare = [id](MmHandle a, MmHandle b) {
    BdObjectKey x{}, y{};
    bd_key_set(&x, a);
    bd_key_set(&y, b);
    return bd_obj_compare_keys(&x, &y, id);
  };
  // The duplicates, each against the last equal object before it.
  std::vector<std::pair<MmHandle, MmHandle>> expected;
  for (size_t i = 1100; i < arrived.size(); ++i)
    for (size_t j = i; j-- > 0;)
      if (compare(arrived[j].second, arrived[i].second) == 0) {
        expected.push_back({arrived[i].second, arrived[j].second});
        break;
      }
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(g_duplicates, expected);
  // A find meanwhile sees the newcomers.
  EXPECT_NE(find(id, nullptr, arrived.back().first.c_str()), 0u);
  EXPECT_EQ(bd_key_pending_lists, waiting - 1);
  bd_key_pending_flush_all();
  bd_sublog_clear();
  std::stable_sort(arrived.begin(), arrived.end(),
                   [&](const auto& a, const auto& b) { return compare(a.second, b.second) < 0; });
  bool list = false;
  MmHandle content = bd_slot_content(0, cls("projet"), id->slot_offset(), &list);
  ASSERT_TRUE(list);
  std::vector<MmHandle> index(arr_count(content));
  arr_get(content, 0, index.data(), static_cast<uint32_t>(index.size()));
  std::vector<MmHandle> want;
  for (const auto& a : arrived) want.push_back(a.second);
  EXPECT_EQ(index, want);
}

// Deleted objects leaving a long list wait and leave it in one pass: a find
// meanwhile no longer sees them, a newcomer meanwhile is no duplicate of one
// of them, and an object's list left with one element becomes that handle.
TEST_F(KeyTest, GatheredRemovalsLeaveTheListsAsOneByOneRemovalsWould) {
  const MetaKeyRecord* id = bd_class_identifier(cls("projet"));
  const MetaKeyRecord* model_id = bd_class_identifier(cls("modele"));
  auto members = [](MmHandle owner, const MetaClassRecord* c, const MetaKeyRecord* key) {
    return bd_slot_members(owner, c, key->slot_offset());
  };
  std::vector<BdObjectKey> projects, models;
  for (uint32_t i = 0; i < 1100; ++i) {
    projects.push_back(named("projet", ("p" + std::to_string(i * 7 % 1100)).c_str()));
    reindex({&projects.back()});
  }
  const BdObjectKey& owner = projects[0];
  for (uint32_t i = 0; i < 1030; ++i) {
    models.push_back(named("modele", ("m" + std::to_string(i)).c_str()));
    link(models.back(), "modele", "le_projet", owner);
    reindex({&models.back()});
  }
  const MmHandle kept_model = bd_key_handle(&models[517]);
  std::vector<MmHandle> want = members(0, cls("projet"), id);
  ASSERT_EQ(want.size(), 1100u);
  ASSERT_EQ(members(bd_key_handle(&owner), cls("projet"), model_id).size(), 1030u);
  bd_log_clear();
  bd_sublog_clear();
  std::vector<uint32_t> gone;
  for (uint32_t i = 1; i < 1100; i += 3) gone.push_back(i);
  for (uint32_t i : gone) {
    bd_obj_delete(&projects[i]);
    bd_key_index_update(bd_key_handle(&projects[i]), true);
    want.erase(std::find(want.begin(), want.end(), bd_key_handle(&projects[i])));
  }
  for (uint32_t i = 0; i < models.size(); ++i) {
    if (bd_key_handle(&models[i]) == kept_model) continue;
    bd_obj_delete(&models[i]);
    bd_key_index_update(bd_key_handle(&models[i]), true);
  }
  EXPECT_GT(bd_key_pending_lists, 0u);
  const std::string gone_name = "p" + std::to_string(gone[5] * 7 % 1100);
  const std::string kept_name = "p" + std::to_string(2 * 7 % 1100);
  EXPECT_EQ(find(id, nullptr, gone_name.c_str()), 0u);
  EXPECT_EQ(find(id, nullptr, kept_name.c_str()), bd_key_handle(&projects[2]));
  EXPECT_EQ(members(0, cls("projet"), id), want);
  // A newcomer takes a deleted one's name.
  BdObjectKey again = named("projet", gone_name.c_str());
  bd_key_index_update(bd_key_handle(&again), true);
  bd_key_pending_flush_all();
  bd_sublog_clear();
  EXPECT_TRUE(g_duplicates.empty());
  EXPECT_EQ(find(id, nullptr, gone_name.c_str()), bd_key_handle(&again));
  EXPECT_EQ(members(0, cls("projet"), id).size(), want.size() + 1);
  bool list = true;
  EXPECT_EQ(bd_slot_content(bd_key_handle(&owner), cls("projet"), model_id->slot_offset(), &list), kept_model);
  EXPECT_FALSE(list);
}

TEST_F(KeyTest, WrongKeysValuesAndOwnersGive256) {
  const MetaKeyRecord* modele_id = bd_class_identifier(cls("modele"));
  const MetaKeyRecord* arc_key = cls("arc")->keys()[0];
  BdObjectKey e = add("entite");
  BdValueRoom v{};
  bd_value_set(&v, VAL_CHAINE, nullptr);
  BdObjectKey out{};
  EXPECT_EQ(err_catch([&] { bd_find_by_key(nullptr, arc_key, &out, &v, &v); }), BD_ERR_INVALID);
  EXPECT_EQ(err_catch([&] { bd_find_by_key(nullptr, modele_id, &out, &v); }), BD_ERR_INVALID);
  EXPECT_EQ(err_catch([&] { bd_find_by_key(&e, modele_id, &out, &v); }), BD_ERR_INVALID);
  EXPECT_EQ(err_catch([&] { bd_find_by_key(&e, modele_id, &out, &v, &v); }), BD_ERR_INVALID);
}

TEST_F(KeyTest, IdentifierValuesHoldTheirOwnTextsButNotTheObjectsTheyLinkTo) {
  BdObjectKey m = named("modele", "Ventes");
  BdObjectKey e = named("entite", "Client");
  link(e, "entite", "le_modele", m);
  const uint16_t model_refs = mm_ref_count(bd_key_handle(&m));
  MmHandle block = bd_ident_values_build(&e, bd_class_identifier(cls("entite")));
  const auto* head = mm_deref_as<BdIdentHeader>(block, 0);
  ASSERT_EQ(head->count, 2);
  EXPECT_EQ(head->cls, cls("entite"));
  const auto* entries = reinterpret_cast<const BdIdentEntry*>(head + 1);
  EXPECT_EQ(entries[0].attribute, attr("entite", "nom"));
  EXPECT_EQ(entries[0].depth, 1);
  MmHandle text = bd_key_handle(&entries[0].value);
  EXPECT_EQ(mm_ref_count(text), 2);
  EXPECT_EQ(bd_key_handle(&entries[1].value), bd_key_handle(&m));
  EXPECT_EQ(mm_ref_count(bd_key_handle(&m)), model_refs);
  bd_ident_values_free(block);
  EXPECT_EQ(mm_ref_count(text), 1);
  EXPECT_EQ(mm_ref_count(bd_key_handle(&m)), model_refs);
}

}  // namespace
