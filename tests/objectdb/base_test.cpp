#include "objectdb/base.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bd_fixture.h"
#include "foundation/date.h"
#include "foundation/mm_heap.h"
#include "../foundation/clock_fixture.h"
#include "objectdb/key.h"
#include "objectdb/trans.h"

namespace {

using bd_test::BdTest;
using bd_test::handle_gone;

using BaseTest = BdTest;

TEST_F(BaseTest, TheLayoutPlacesStoredAttributesSlotsAndKeyIndexes) {
  MetaClassRecord* modele = cls("modele");
  // cle TS 6, nom 4, cadre RECT (its one component, with room for the whole
  // rectangle) 16, le_projet 4, cle_projet 6: stored in that order.
  struct Case {
    const char* name;
    uint16_t flags;  // without the state index
    uint16_t state;
  };
  const Case cases[] = {
      {"cle", BD_LAYOUT_STORED, 0},
      {"nom", BD_LAYOUT_STORED, 1},
      {"cadre", BD_LAYOUT_STORED, 2},
      {"cadre_x", BD_LAYOUT_STORED, 3},
      {"le_projet", BD_LAYOUT_STORED | BD_LAYOUT_LINK | BD_LAYOUT_MIN_SET | BD_LAYOUT_MIN_ONE |
                        BD_LAYOUT_MAX_ONE | BD_LAYOUT_BOUNDED, 4},
      {"cle_projet", BD_LAYOUT_STORED, 5},
      {"les_entite", BD_LAYOUT_LINK | BD_LAYOUT_SLOT, BD_NO_STATE},
      {"la_note", BD_LAYOUT_LINK | BD_LAYOUT_SLOT | BD_LAYOUT_MAX_ONE | BD_LAYOUT_BOUNDED, BD_NO_STATE},
  };
  for (const Case& c : cases) {
    const MetaAttributeRecord* a = attr("modele", c.name);
    EXPECT_EQ(bd_attr_layout(a) & 0x7F, c.flags) << c.name;
    EXPECT_EQ(bd_attr_state_index(a), c.state) << c.name;
  }
  EXPECT_EQ(attr("modele", "cadre")->offset(), attr("modele", "cadre_x")->offset());
  EXPECT_EQ(modele->stored_count(), 6);
  EXPECT_EQ(modele->area_size(), 6 + 4 + 16 + 4 + 6);
  // Slots after the state bytes; the modele identifier's index lives in projet.
  const MetaAttributeRecord* les_entite = attr("modele", "les_entite");
  EXPECT_EQ(les_entite->offset(), BD_OBJ_HEADER + 2 * modele->area_size() + 6);
  MetaKeyRecord* modele_id = bd_class_identifier(modele);
  MetaClassRecord* projet = cls("projet");
  EXPECT_EQ(modele_id->slot_offset() + 4, projet->record_size());
  // The link part of a link-ordered key is switched off; types get their file numbers.
  MetaKeyRecord* entite_id = bd_class_identifier(cls("entite"));
  EXPECT_EQ(entite_id->parts()[1]->order(), 0);
  EXPECT_EQ(bd_type(VAL_CHAINE)->file_number(), BD_TYPE_FILE_BASE + VAL_CHAINE);
  EXPECT_EQ(bd_type(VAL_CHAINE), bd_type_by_name("CHAINE"));
}

TEST_F(BaseTest, TwoBasesKeepTheirOwnObjectsCountersAndContexts) {
  MmHandle one = bd_base_open(0);
  BdObjectKey p1 = add("projet");
  bd_work.step_count = 7;
  bd_work.depth = 1;
  MmHandle two = bd_base_open(0);
  EXPECT_EQ(bd_base_current(), two);
  EXPECT_EQ(bd_work.step_count, 0u);
  EXPECT_EQ(bd_work.depth, 0);
  EXPECT_EQ(bd_work.undo_limit, 1u);
  EXPECT_EQ(extent("projet"), 0u);
  add("projet");
  add("projet");
  EXPECT_EQ(extent("projet"), 2u);
  EXPECT_EQ(bd_base_select(one), two);
  EXPECT_EQ(extent("projet"), 1u);
  EXPECT_EQ(bd_work.step_count, 7u);
  EXPECT_EQ(bd_work.depth, 1);
  EXPECT_EQ(bd_work.undo_head, bd_key_handle(&p1));
  EXPECT_EQ(bd_base_select(0), one);  // changes nothing
  EXPECT_EQ(bd_base_current(), one);
  bd_base_select(two);
  EXPECT_EQ(extent("projet"), 2u);
  bd_base_close(two);
  EXPECT_EQ(bd_base_current(), one);
  bd_base_close(one);
  EXPECT_EQ(bd_base_current(), 0u);
}

TEST_F(BaseTest, ClosingTheCurrentBaseMakesTheFirstOpenOneCurrent) {
  MmHandle a = bd_base_open(0), b = bd_base_open(0), c = bd_base_open(0);
  bd_base_select(b);
  bd_base_close(b);
  EXPECT_EQ(bd_base_current(), a);
  bd_base_select(c);
  bd_base_close(a);  // not current: the current one stays
  EXPECT_EQ(bd_base_current(), c);
  EXPECT_EQ(bd_base_count(), 1u);
  bd_base_close(c);
  EXPECT_EQ(bd_base_current(), 0u);
  // A closed base, or a block that is no base, is refused.
  EXPECT_EQ(err_catch([&] { bd_base_select(c); }), BD_ERR_INVALID);
  EXPECT_EQ(err_catch([&] { bd_base_close(c); }), BD_ERR_INVALID);
  EXPECT_EQ(err_catch([&] { bd_base_close(0); }), BD_ERR_INVALID);
}

TEST_F(BaseTest, ClosingFreesEveryObjectTextListAndName) {
  MmHandle base = bd_base_open(0);
  bd_work.depth = 1;
  BdObjectKey projet = add("projet");
  set_text(projet, "projet", "nom", "P");
  std::vector<MmHandle> handles = {bd_key_handle(&projet)};
  for (int i = 0; i < 3; ++i) {
    BdObjectKey m = add("modele");
    set_text(m, "modele", "nom", "M");
    link(m, "modele", "le_projet", projet);
    handles.push_back(bd_key_handle(&m));
  }
  BdObjectKey gone = add("modele");
  link(gone, "modele", "le_projet", projet);
  bd_obj_delete(&gone);  // kept in the undo log until it is cleared
  handles.push_back(bd_key_handle(&gone));
  BdValueRoom nom{};
  bd_attr_read_raw(&projet, attr("projet", "nom"), &nom);
  MmHandle text = bd_key_handle(&nom);
  bool list = false;
  MmHandle members = bd_slot_content(bd_key_handle(&projet), cls("projet"),
                                     attr("projet", "les_modele")->offset(), &list);
  ASSERT_TRUE(list);
  MmHandle name = val_text_new("Document");
  bd_base_name_set(base, name);
  EXPECT_EQ(bd_base_name_get(base), name);
  bd_base_close(base);
  for (MmHandle h : handles) EXPECT_EQ(handle_gone(h), MM_ERR_BAD_HANDLE);
  EXPECT_EQ(handle_gone(text), MM_ERR_BAD_HANDLE);
  EXPECT_EQ(handle_gone(members), MM_ERR_BAD_HANDLE);
  EXPECT_EQ(handle_gone(name), MM_ERR_BAD_HANDLE);
}

// What outlives a closed base keeps its place in the swap-out list; a record
// that a key still holds comes after it, as the lock that frees it leaves it.
TEST_F(BaseTest, ClosingKeepsTheSwapOutOrderOfWhatOutlivesTheBase) {
  MmHandle base = bd_base_open(0);
  bd_work.depth = 1;
  std::vector<MmHandle> others;
  BdObjectKey projet = add("projet");
  BdObjectKey kept{};
  for (int i = 0; i < 4; ++i) {
    others.push_back(mm_alloc(1, 40));
    BdObjectKey m = add("modele");
    set_text(m, "modele", "nom", std::string(1, char('a' + i)).c_str());
    link(m, "modele", "le_projet", projet);
    if (i == 1) kept = m;
  }
  bd_value_addref(&kept);
  mm_lock(others[2], 0);  // out of creation order
  mm_unlock(others[2], 0);
  MmHandle held = bd_key_handle(&kept);
  auto survivors = [&] {
    std::vector<MmHandle> order;
    for (MmHandle h : mm_swapout_order())
      if (h == held || std::find(others.begin(), others.end(), h) != others.end()) order.push_back(h);
    return order;
  };
  std::vector<MmHandle> expected = survivors();
  expected.erase(std::find(expected.begin(), expected.end(), held));
  expected.push_back(held);
  bd_base_close(base);
  EXPECT_EQ(survivors(), expected);
  EXPECT_EQ(bd_obj_class(&kept), nullptr);
  bd_value_release(&kept);
  for (MmHandle h : others) mm_release(h, 0);
  EXPECT_TRUE(mm_heap_consistent());
}

// The blocks named by a live handle of the first space.
uint32_t live_blocks() {
  uint32_t n = 0;
  for (uint32_t i = 1; i <= g_mm.spaces[0].count; ++i) n += mm_live_desc(MmHandle(1) << 24 | i) != nullptr;
  return n;
}

// A base large enough for long index lists, with a committed transaction
// and one in the undo log, gives back every block it took.
TEST_F(BaseTest, ClosingABaseOfManyObjectsFreesEveryBlockItTook) {
  uint32_t before = live_blocks();
  MmHandle base = bd_base_open(0);
  bd_trans_begin();
  BdObjectKey first = add("projet");
  set_text(first, "projet", "nom", "p0");
  for (int i = 1; i < 1500; ++i) set_text(add("projet"), "projet", "nom", ("p" + std::to_string(i)).c_str());
  for (int i = 0; i < 1500; ++i) {
    BdObjectKey m = add("modele");
    set_text(m, "modele", "nom", ("m" + std::to_string(i)).c_str());
    link(m, "modele", "le_projet", first);
  }
  bd_trans_end();
  bd_trans_begin();
  BdObjectKey gone = add("modele");
  link(gone, "modele", "le_projet", first);
  bd_obj_delete(&gone);
  bd_trans_end();
  ASSERT_GT(live_blocks(), before + 6000);
  bd_base_close(base);
  EXPECT_EQ(live_blocks(), before);
  EXPECT_TRUE(mm_heap_consistent());
}

// One project and its models of a base.
struct Filled {
  BdObjectKey projet{};
  std::vector<BdObjectKey> models;
};
// Closing one base gives back what it took and leaves every block of the
// other one in use: its names, keys, links, undo and redo and its own close.
TEST_F(BaseTest, ClosingOneBaseLeavesTheOtherWhole) {
  // The key indexes follow the objects as a commit's check walk would.
  auto reindex = [](const Filled& f) {
    bd_sublog_clear();
    for (const BdObjectKey& m : f.models) bd_key_index_update(bd_key_handle(&m));
    bd_sublog_clear();
  };
  // The project and its models named after the letter, committed; then
  // every other model renamed in a second step, whose undo log keeps the
  // old names.
  auto fill = [&](char letter) {
    Filled f;
    bd_trans_begin();
    f.projet = add("projet");
    set_text(f.projet, "projet", "nom", std::string(1, letter).c_str());
    for (int i = 0; i < 40; ++i) {
      BdObjectKey m = add("modele");
      set_text(m, "modele", "nom", (std::string(1, letter) + std::to_string(i)).c_str());
      link(m, "modele", "le_projet", f.projet);
      f.models.push_back(m);
    }
    reindex(f);
    bd_trans_end();
    bd_trans_begin();
    for (int i = 0; i < 40; i += 2)
      set_text(f.models[i], "modele", "nom", (std::string(1, letter) + "r" + std::to_string(i)).c_str());
    reindex(f);
    bd_trans_end();
    return f;
  };
  uint32_t before = live_blocks();
  MmHandle kept = bd_base_open(0);
  Filled k = fill('k');
  uint32_t with_kept = live_blocks();
  MmHandle gone = bd_base_open(0);
  Filled g = fill('g');
  ASSERT_GT(live_blocks(), with_kept + 80);
  bd_base_close(gone);
  EXPECT_EQ(live_blocks(), with_kept);
  EXPECT_EQ(handle_gone(bd_key_handle(&g.projet)), MM_ERR_BAD_HANDLE);
  EXPECT_EQ(bd_obj_is_live(&g.models[0]), 0);
  EXPECT_TRUE(mm_heap_consistent());

  ASSERT_EQ(bd_base_current(), kept);
  EXPECT_EQ(text(k.projet, "projet", "nom"), "k");
  EXPECT_EQ(related(k.projet, "projet", "les_modele"), 40u);
  const MetaKeyRecord* identifier = bd_class_identifier(cls("modele"));
  for (int i = 0; i < 40; ++i) {
    std::string name = std::string("k") + (i % 2 ? "" : "r") + std::to_string(i);
    EXPECT_EQ(text(k.models[i], "modele", "nom"), name);
    EXPECT_EQ(target(k.models[i], "modele", "le_projet"), bd_key_handle(&k.projet));
    BdValueRoom v{};
    MmHandle h = val_text_new(name.c_str());
    bd_value_set(&v, VAL_CHAINE, &h);
    BdObjectKey found{};
    EXPECT_TRUE(bd_find_by_key(&k.projet, identifier, &found, &v)) << name;
    EXPECT_EQ(bd_key_handle(&found), bd_key_handle(&k.models[i]));
    bd_value_release(&v);
  }
  bd_undo_step();  // the old names come back from the undo log
  EXPECT_EQ(text(k.models[0], "modele", "nom"), "k0");
  bd_redo_step();
  EXPECT_EQ(text(k.models[0], "modele", "nom"), "kr0");
  bd_trans_begin();
  bd_obj_delete(&k.models[1]);
  set_text(k.models[2], "modele", "nom", "renamed");
  bd_trans_end();
  EXPECT_EQ(related(k.projet, "projet", "les_modele"), 39u);
  bd_base_close(kept);
  EXPECT_EQ(live_blocks(), before);
  EXPECT_TRUE(mm_heap_consistent());
}

TEST_F(BaseTest, UniqueIdsDifferInTheirCounter) {
  bd_base_open(0);
  DateStamp a = *bd_new_unique_id();
  DateStamp b = *bd_new_unique_id();
  EXPECT_EQ(static_cast<uint16_t>(a.sequence + 1), b.sequence);
  BdObjectKey x = add("vide"), y = add("vide");
  DateStamp ix = *bd_obj_unique_id(&x), iy = *bd_obj_unique_id(&y);
  EXPECT_NE(ix.sequence, iy.sequence);
  EXPECT_NE(ix.date, 0u);
}

// A second holds 65,536 ids; more in the same second go on at the next
// second, ahead of the clock, and stay unique when the clock catches up.
TEST_F(BaseTest, UniqueIdsStayUniquePastASecondsCounter) {
  DateTime at{2026, 12, 27, 16, 30, 0, 0};
  MovedClock clock(at);
  DatePacked first = 0, second = 0, third = 0;
  date_pack_id(first, at);
  second = date_pack_id_next(first);
  third = date_pack_id_next(second);
  std::set<std::pair<DatePacked, uint16_t>> seen;
  auto take = [&](uint32_t n, DatePacked expected) {
    for (uint32_t i = 0; i < n; ++i) {
      DateStamp id = *bd_new_unique_id();
      ASSERT_EQ(id.date, expected) << i;
      ASSERT_TRUE(seen.insert({id.date, id.sequence}).second) << i;
    }
  };
  take(0x10000, first);
  take(10, second);
  at.second = 1;  // the clock reaches the second the ids went ahead to
  clock.set(at);
  take(0x10000 - 10, second);
  take(1, third);
  at.second = 5;  // and passes it
  clock.set(at);
  DatePacked now = 0;
  date_pack_id(now, at);
  take(1, now);
}

TEST_F(BaseTest, ASecondSchemaIsLaidOutOnceAndSwitchedWithItsBase) {
  MmHandle one = bd_base_open(0);
  add("projet");
  MmHandle other = res_image_load(RES_HEADER_ID, bd_value_routine, nullptr);
  ASSERT_NE(other, schema_);
  MmHandle two = bd_base_open(other);
  EXPECT_EQ(res_image_current().self, other);
  EXPECT_EQ(extent("projet"), 0u);
  bd_base_select(one);
  EXPECT_EQ(res_image_current().self, schema_);
  EXPECT_EQ(extent("projet"), 1u);
  EXPECT_EQ(bd_type(VAL_CHAINE), bd_type_by_name("CHAINE"));
  bd_base_close(two);
  bd_base_close(one);
}

}  // namespace

const pl::ResDirectory& resources_program();

namespace {

// The shipped meta-dictionary lays out and holds an object of every class.
TEST(ShippedLayout, EveryClassHoldsObjectsThatCloseWithTheirBase) {
  mm_module_init();
  res_image_module_init();
  const pl::ResDirectory* previous = pl::resource_install(&resources_program());
  bd_store_init();
  res_image_load(RES_HEADER_ID, bd_value_routine, nullptr);
  MmHandle base = bd_base_open(0);
  bd_work.depth = 1;
  uint16_t n = meta_count(META_T_CLASS);
  ASSERT_GT(n, 0);
  std::vector<MmHandle> made;
  for (uint16_t i = 0; i < n; ++i) {
    const MetaClassRecord* c = meta_record<MetaClassRecord>(i);
    EXPECT_LE(c->record_size(), MM_MAX_BLOCK) << c->name();
    BdObjectKey k{};
    bd_obj_create(&k, c);
    EXPECT_EQ(bd_obj_is_live(&k), 1) << c->name();
    made.push_back(bd_key_handle(&k));
  }
  for (MmHandle h : made) {
    BdObjectKey k{};
    bd_key_set(&k, h);
    if (bd_obj_is_live(&k) == 1) bd_obj_delete(&k);
  }
  for (uint16_t i = 0; i < n; ++i)
    EXPECT_EQ(bd_count_related(nullptr, nullptr, meta_record<MetaClassRecord>(i), nullptr), 0u);
  bd_base_close(base);
  for (MmHandle h : made) EXPECT_EQ(handle_gone(h), MM_ERR_BAD_HANDLE);
  bd_store_term();
  res_image_module_term();
  pl::resource_install(previous);
  mm_module_term();
}

}  // namespace
