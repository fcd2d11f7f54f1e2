// Long key index lists that take single-object commits: whatever reads a
// list afterwards (a find, an iteration in key order, a duplicate, an undo,
// a redo, a rollback, a rename, a deletion, a save) sees it exactly as if
// every newcomer had gone into it the moment it was committed.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "db_fixture.h"
#include "objectdb/integrity.h"
#include "objectdb/key.h"
#include "objectdb/object_record.h"
#include "objectdb/trans.h"

namespace {

constexpr uint32_t kListed = 1100;  // committed at once: a list long enough to be gathered
constexpr uint32_t kSingles = 30;   // then one commit each

// A class-wide key (projects by name) or a key held by an owner (models by
// name under their project).
struct ListKind {
  const char* what;
  const char* member;
  bool owned;
};
constexpr ListKind kKinds[] = {{"a class-wide key", "projet", false}, {"a key held by its owner", "modele", true}};

using Arrivals = std::vector<std::pair<std::string, MmHandle>>;  // name and object, in arrival order

// The objects in key order, equal ones in the order they came.
std::vector<MmHandle> in_key_order(Arrivals arrivals, const MetaKeyRecord* key) {
  std::stable_sort(arrivals.begin(), arrivals.end(), [key](const auto& a, const auto& b) {
    BdObjectKey x{}, y{};
    bd_key_set(&x, a.second);
    bd_key_set(&y, b.second);
    return bd_obj_compare_keys(&x, &y, key) < 0;
  });
  std::vector<MmHandle> out;
  for (const auto& a : arrivals) out.push_back(a.second);
  return out;
}

class KeyListTest : public db_test::ModelTest {
 public:
  using DbTest::write_text;
  const MetaKeyRecord* key() const { return bd_class_identifier(cls(kind_.member)); }

  // A member of that name (under the owner for an owned key), in the open transaction.
  BdObjectKey member(const std::string& name) {
    BdObjectKey o = make(kind_.member);
    write_text(o, kind_.member, "nom", name.c_str());
    if (kind_.owned) write_link(o, "modele", "le_projet", owner_);
    arrived_.push_back({name, bd_key_handle(&o)});
    return o;
  }
  // A member in a commit of its own; the commit's code. A refused one is no arrival.
  ErrCode commit_member(const std::string& name, BdObjectKey* out = nullptr) {
    size_t before = arrived_.size();
    ErrCode code = err_catch([&] {
      bd_trans_begin();
      BdObjectKey o = member(name);
      if (out) *out = o;
      bd_trans_end();
    });
    if (code) arrived_.resize(before);
    return code;
  }
  static std::string single_name(uint32_t i) {
    // Between the listed names, every other one in capitals (the key ignores case).
    std::string n = "p" + std::to_string(i * 37 % kListed) + "m";
    if (i % 2) std::transform(n.begin(), n.end(), n.begin(), [](char c) { return char(std::toupper(c)); });
    return n;
  }
  // The list, then the single commits; the single ones are still waiting.
  void build(const ListKind& kind) {
    kind_ = kind;
    arrived_.clear();
    if (kind_.owned) {
      bd_trans_begin();
      owner_ = make("projet");
      write_text(owner_, "projet", "nom", "owner");
      bd_trans_end();
    }
    bd_trans_begin();
    for (uint32_t i = 0; i < kListed; ++i) member("p" + std::to_string(i * 7 % kListed));
    bd_trans_end();
    singles_.clear();
    for (uint32_t i = 0; i < kSingles; ++i) {
      BdObjectKey o{};
      ASSERT_EQ(commit_member(single_name(i), &o), 0) << i;
      singles_.push_back(o);
    }
  }
  MmHandle holder() const { return kind_.owned ? bd_key_handle(&owner_) : 0; }
  const MetaClassRecord* holder_class() const { return kind_.owned ? cls("projet") : cls(kind_.member); }
  std::vector<MmHandle> index() { return bd_slot_members(holder(), holder_class(), key()->slot_offset()); }
  std::vector<MmHandle> keyed() {
    BdIter it;
    BdObjectKey out{};
    bd_iter_open(&it, BD_IT_KEYED, kind_.owned ? &owner_ : nullptr, key(), &out);
    std::vector<MmHandle> seen;
    while (bd_iter_next(&it)) seen.push_back(bd_key_handle(&out));
    bd_iter_close(&it);
    return seen;
  }
  MmHandle find(const std::string& name) {
    BdValueRoom v = text_value(name.c_str());
    BdObjectKey out{};
    uint16_t found = bd_find_by_key(kind_.owned ? &owner_ : nullptr, key(), &out, &v);
    bd_value_release(&v);
    return found ? bd_key_handle(&out) : 0;
  }
  // Every arrival inserted one at a time.
  std::vector<MmHandle> expected() { return in_key_order(arrived_, key()); }
  void forget_arrival(MmHandle h) {
    arrived_.erase(std::find_if(arrived_.begin(), arrived_.end(), [h](const auto& a) { return a.second == h; }));
  }

  ListKind kind_{};
  BdObjectKey owner_{};
  Arrivals arrived_;
  std::vector<BdObjectKey> singles_;
};

TEST_F(KeyListTest, EveryReaderSeesSingleCommitsAsIfTheyHadGoneInAtOnce) {
  struct Case {
    const char* what;
    // Reads or changes the list first; then the list must be expected().
    void (*first)(KeyListTest* t);
  };
  const Case cases[] = {
      {"a find by key",
       [](KeyListTest* t) {
         for (uint32_t i = 0; i < kSingles; ++i)
           EXPECT_EQ(t->find(single_name(i)), bd_key_handle(&t->singles_[i])) << single_name(i);
         EXPECT_EQ(t->find("p77"), t->arrived_[11].second);
         EXPECT_EQ(t->find("p77M"), 0u);
       }},
      {"an iteration in key order", [](KeyListTest* t) { EXPECT_EQ(t->keyed(), t->expected()); }},
      {"a duplicate of a newcomer, refused on the new object",
       [](KeyListTest* t) {
         // Projects' names ignore case, models' are as typed.
         std::string twin = single_name(5);
         if (!t->kind_.owned)
           std::transform(twin.begin(), twin.end(), twin.begin(), [](char c) { return char(std::tolower(c)); });
         BdObjectKey refused{};
         ASSERT_EQ(t->commit_member(twin, &refused), BD_ERR_VIOLATIONS);
         std::vector<BdViolation> dup;
         for (uint32_t i = 0; i < bd_violation_count(); ++i) {
           BdViolation v;
           bd_violation_get(i, &v);
           if (v.code == BD_VIOL_DUPLICATE) dup.push_back(v);
         }
         ASSERT_EQ(dup.size(), 1u);
         EXPECT_EQ(bd_key_handle(&dup[0].object), bd_key_handle(&refused));
         EXPECT_EQ(bd_key_handle(&dup[0].other), bd_key_handle(&t->singles_[5]));
       }},
      {"an undo, then a redo",
       [](KeyListTest* t) {
         std::vector<MmHandle> all = t->expected();
         MmHandle last = t->arrived_.back().second;
         bd_undo_step();
         std::vector<MmHandle> without = all;
         without.erase(std::find(without.begin(), without.end(), last));
         EXPECT_EQ(t->index(), without);
         EXPECT_EQ(t->find(single_name(kSingles - 1)), 0u);
         bd_redo_step();
         EXPECT_EQ(t->index(), all);
       }},
      {"an abandoned transaction",
       [](KeyListTest* t) {
         bd_trans_begin();
         t->member("p500m2");
         bd_trans_reset();
         t->arrived_.pop_back();
       }},
      {"a rename of a newcomer",
       [](KeyListTest* t) {
         bd_trans_begin();
         t->write_text(t->singles_[3], t->kind_.member, "nom", "a first name");
         bd_trans_end();
         for (auto& a : t->arrived_)
           if (a.second == bd_key_handle(&t->singles_[3])) a.first = "a first name";
         EXPECT_EQ(t->index().front(), bd_key_handle(&t->singles_[3]));
         EXPECT_EQ(t->find(single_name(3)), 0u);
       }},
      {"a deletion of a newcomer",
       [](KeyListTest* t) {
         bd_trans_begin();
         bd_op(bd_detruire, &t->singles_[7]);
         bd_trans_end();
         t->forget_arrival(bd_key_handle(&t->singles_[7]));
         EXPECT_EQ(t->find(single_name(7)), 0u);
       }},
      {"more single commits than a list lets wait",
       [](KeyListTest* t) {
         for (uint32_t i = kSingles; i < 3 * kSingles; ++i) ASSERT_EQ(t->commit_member(single_name(i)), 0) << i;
         EXPECT_EQ(t->find(single_name(3 * kSingles - 1)), t->arrived_.back().second);
       }},
  };
  for (const ListKind& kind : kKinds) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(kind.what) + ": " + c.what);
      // Each case on a base of its own, closed with whatever it left waiting.
      MmHandle base = bd_base_open(0);
      build(kind);
      EXPECT_GT(bd_key_pending_lists, 0u);  // the single ones wait
      c.first(this);
      EXPECT_EQ(index(), expected());
      EXPECT_EQ(keyed(), expected());
      bd_base_close(base);
      bd_base_select(base_);
    }
  }
}

// More long lists than may wait at once, each taking single commits in
// turn: the oldest ones are merged as others begin, and every list holds
// its own members in key order.
TEST_F(KeyListTest, MoreListsThanMayWaitEachHoldTheirOwnMembers) {
  constexpr uint32_t kOwners = 18, kEach = 1024;
  const MetaKeyRecord* id = bd_class_identifier(cls("modele"));
  std::vector<BdObjectKey> owners;
  std::vector<Arrivals> members(kOwners);
  auto add = [&](uint32_t k, const std::string& name) {
    BdObjectKey m = make("modele");
    write_text(m, "modele", "nom", name.c_str());
    write_link(m, "modele", "le_projet", owners[k]);
    members[k].push_back({name, bd_key_handle(&m)});
  };
  bd_trans_begin();
  for (uint32_t k = 0; k < kOwners; ++k) {
    owners.push_back(make("projet"));
    write_text(owners.back(), "projet", "nom", ("owner" + std::to_string(k)).c_str());
    for (uint32_t i = 0; i < kEach; ++i) add(k, "m" + std::to_string(i * 7 % kEach));
  }
  bd_trans_end();
  for (uint32_t round = 0; round < 2; ++round)
    for (uint32_t k = 0; k < kOwners; ++k) {
      bd_trans_begin();
      add(k, "m" + std::to_string((k + round * kOwners) * 37 % kEach) + "x");
      bd_trans_end();
      EXPECT_LE(bd_key_pending_lists, 16u);
    }
  EXPECT_GT(bd_key_pending_lists, 0u);
  for (uint32_t k = 0; k < kOwners; ++k)
    EXPECT_EQ(bd_slot_members(bd_key_handle(&owners[k]), cls("projet"), id->slot_offset()),
              in_key_order(members[k], id))
        << k;
}

// A base closed while insertions wait for its lists takes them with it: the
// next base, built the same way, holds only its own objects.
TEST_F(KeyListTest, ABaseClosedWithInsertionsWaitingLeavesNoneToTheNext) {
  for (const ListKind& kind : kKinds) {
    SCOPED_TRACE(kind.what);
    MmHandle first = bd_base_open(0);
    build(kind);
    ASSERT_GT(bd_key_pending_lists, 0u);
    bd_base_close(first);
    MmHandle next = bd_base_open(0);
    build(kind);
    EXPECT_EQ(index(), expected());
    EXPECT_EQ(find(single_name(2)), bd_key_handle(&singles_[2]));
    bd_base_close(next);
    bd_base_select(base_);
  }
}

// Two bases each with insertions waiting for the same class's list: each
// base's list takes its own, whichever base is current when it is read.
TEST_F(KeyListTest, EachBaseKeepsItsOwnWaitingInsertions) {
  kind_ = kKinds[0];
  MmHandle a = bd_base_open(0);
  build(kind_);
  std::vector<MmHandle> in_a = expected();
  MmHandle b = bd_base_open(0);
  build(kind_);
  std::vector<MmHandle> in_b = expected();
  bd_base_select(a);
  EXPECT_EQ(index(), in_a);
  bd_base_select(b);
  EXPECT_EQ(index(), in_b);
  bd_base_close(a);
  bd_base_close(b);
  bd_base_select(base_);
}

}  // namespace
