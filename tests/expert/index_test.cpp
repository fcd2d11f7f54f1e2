// The name indexes of the Expert: the key under which names meet, and
// lookups through an index scope answering what a walk of the list answers
// while the model changes under them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expert/exp.h"
#include "expert/exp_index.h"
#include "foundation/coll.h"
#include "objectdb/object.h"
#include "objectdb/op.h"
#include "objectdb/trans.h"
#include "objectdb/trigger.h"
#include "tests/expert/exp_fixture.h"

namespace exp_test {
namespace {

const ExpSchema& S() { return exp_schema; }

bool equal_names(const std::string& a, const std::string& b) {
  return coll_compare(a.c_str(), b.c_str(), COLL_TO_UPPER | COLL_UNACCENT, 0) == 0;
}

TEST(NameKeys, NamesMeetExactlyWhenTheComparisonFindsThemEqual) {
  struct {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"Order", "ORDER", true},          {"Caf\xE9", "CAFE", true},       {"Order", "Order ", true},
      {"Order", "Order\t", true},        {"Or der", "Order", false},      {"a_b", "a-b", false},
      {"R-1", "R-10", false},            {"R-1", "r-1", true},            {"\xC6", "AE", false},
      {"", " ", true},                   {"x[", "X[", true},              {"1", "2", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(equal_names(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(exp_name_match_key(c.a) == exp_name_match_key(c.b), c.equal) << c.a << " / " << c.b;
  }
  // Every text of up to three characters of a mixed alphabet against every
  // other: letters of both cases with and without accents, blanks, digits
  // and punctuation around the letters.
  const char alphabet[] = {'a', 'A', '\xE9', '\xC9', 'e', ' ', '\t', '_', '[', '1', '9', '-', '\xDF'};
  std::vector<std::string> texts{""};
  for (size_t from = 0, length = 0; length < 3; ++length) {
    size_t to = texts.size();
    for (size_t i = from; i < to; ++i)
      for (char c : alphabet) texts.push_back(texts[i] + c);
    from = to;
  }
  std::vector<std::u16string> keys;
  for (const std::string& t : texts) keys.push_back(exp_name_match_key(t));
  size_t wrong = 0;
  for (size_t i = 0; i < texts.size(); ++i)
    for (size_t j = 0; j < texts.size(); ++j)
      if (equal_names(texts[i], texts[j]) != (keys[i] == keys[j]) && ++wrong < 5)
        ADD_FAILURE() << "\"" << texts[i] << "\" / \"" << texts[j] << "\"";
  EXPECT_EQ(wrong, 0u);
}

class NameIndex : public ExpertProgram {
 public:
  // The walk's answer: the handles of the model's entities and
  // relationships of that name, in the list's order.
  std::vector<MmHandle> walked(const std::string& name) {
    std::vector<MmHandle> out;
    for (const BdObjectKey& ea : exp_related(&model(), S().rq.les_ent_ass))
      if (equal_names(exp_text(&ea, S().ea.nom), name)) out.push_back(bd_key_handle(&ea));
    return out;
  }
  std::vector<MmHandle> found(const std::string& name) {
    std::vector<MmHandle> out;
    for (const BdObjectKey& ea : exp_find_all_named(&model(), S().rq.les_ent_ass, S().ea.nom, name))
      out.push_back(bd_key_handle(&ea));
    return out;
  }
  // Every name asked answers as the walk does, the first one included.
  void expect_as_walked(std::initializer_list<const char*> names, const char* when) {
    for (const char* name : names) {
      std::vector<MmHandle> w = walked(name);
      EXPECT_EQ(found(name), w) << name << " " << when;
      BdObjectKey first = exp_find_named(&model(), S().rq.les_ent_ass, S().ea.nom, name);
      EXPECT_EQ(exp_live(&first) ? bd_key_handle(&first) : 0, w.empty() ? 0 : w.front()) << name << " " << when;
    }
    // The whole list, handed over backwards, comes back in its own order.
    std::vector<BdObjectKey> all = exp_related(&model(), S().rq.les_ent_ass);
    std::vector<MmHandle> in_order;
    for (const BdObjectKey& ea : all) in_order.push_back(bd_key_handle(&ea));
    std::vector<BdObjectKey> members(all.rbegin(), all.rend());
    if (!exp_index_in_order(&model(), S().rq.les_ent_ass, S().ea.nom, &members)) return;
    std::vector<MmHandle> ordered;
    for (const BdObjectKey& ea : members) ordered.push_back(bd_key_handle(&ea));
    EXPECT_EQ(ordered, in_order) << when;
  }
};

// Lookups made in the trigger passes of later commits, each against a walk.
NameIndex* g_checking = nullptr;
const char* g_when = "";
uint32_t g_passes_checked = 0;
void check_in_pass(BdTriggerEvent*) {
  ++g_passes_checked;
  g_checking->expect_as_walked({"order", "ORDER ", "Part", "part", "Purchase", "Customer", "Caf\xE9", "cafe", "Again", "Renamed"},
                               g_when);
}

class NameIndexAcrossPasses : public NameIndex {
 protected:
  void SetUp() override {
    NameIndex::SetUp();
    g_checking = this;
    g_passes_checked = 0;
  }
  void TearDown() override {
    g_checking = nullptr;
    NameIndex::TearDown();
  }
  // Every commit that writes a name looks names up in its pass.
  void watch_names() {
    const MetaAttributeRecord* names[] = {S().ea.nom};
    BdTriggerLists lists;
    lists.attributes = names;
    lists.attr_count = 1;
    bd_trigger_add(BD_EVENT_ATTRIBUTE | BD_TRG_ATTRIBUTE | BD_TRG_FIRST_PASS | BD_TRG_OF_CREATED, check_in_pass, lists);
  }
  // A commit whose pass checks, after the step named.
  void checked_commit(const char* when, const std::function<void()>& f) {
    g_when = when;
    uint32_t before = g_passes_checked;
    ASSERT_EQ(in_transaction(f), 0) << when;
    EXPECT_GT(g_passes_checked, before) << when;
  }
};

TEST_F(NameIndexAcrossPasses, AnIndexKeptFromAnEarlierCommitAnswersAsTheWalk) {
  start_model();
  watch_names();
  Node order, customer;
  checked_commit("when first built", [&] { order = entity("Order"); });
  checked_commit("after a create", [&] { customer = entity("Customer"); });
  checked_commit("after a create of a name taken", [&] { entity("ORDER"); });
  checked_commit("after a rename", [&] { exp_write_text(&order.ea, S().ea.nom, "Purchase"); });
  checked_commit("after a rename onto a name taken later", [&] { exp_write_text(&order.ea, S().ea.nom, "cafe"); });
  ASSERT_EQ(in_transaction([&] {
              bd_op(bd_detruire, &customer.role);
              bd_op(bd_detruire, &customer.ea);
            }),
            0);
  checked_commit("after a rename past the delete", [&] { exp_write_text(&order.ea, S().ea.nom, "Caf\xE9"); });
  // Forgetting the undo log frees the deleted objects: their handles are
  // given to the next ones made, which join the list at its end.
  bd_log_clear();
  checked_commit("after a delete and a create", [&] {
    entity("Again");
    entity("Part");
  });
  ASSERT_EQ(in_transaction([&] { exp_write_text(&order.ea, S().ea.nom, "Renamed"); }), 0);
  ASSERT_TRUE(bd_can_undo());
  bd_undo_step();
  checked_commit("after an undo", [&] { entity("part"); });
  // A base closed, and the same model opened again in another base (which
  // may be given the closed one's handle).
  save_close_and_open("kept.dqm");
  watch_names();
  checked_commit("after the model was opened again", [&] { entity("Customer"); });
  checked_commit("after a rename in the opened model", [&] {
    BdObjectKey purchase = exp_find_named(&model(), S().rq.les_ent_ass, S().ea.nom, "cafe");
    ASSERT_TRUE(exp_live(&purchase));
    exp_write_text(&purchase, S().ea.nom, "Order");
  });
}

TEST_F(NameIndex, LookupsInAScopeFollowWhatIsMadeRenamedDeletedAndRolledBack) {
  start_model();
  Node order = entity("Order");
  entity("Part");
  ExpIndexScope scope;
  const std::initializer_list<const char*> names = {"order", "ORDER ", "Part", "part", "Purchase", "Customer",
                                                    "Caf\xE9", "cafe"};
  expect_as_walked(names, "at first");
  Node customer = entity("Customer");
  entity("PART");
  entity("cafe");
  expect_as_walked(names, "after three were made");
  ASSERT_EQ(in_transaction([&] { exp_write_text(&order.ea, S().ea.nom, "Purchase"); }), 0);
  expect_as_walked(names, "after a rename");
  ASSERT_EQ(in_transaction([&] { exp_write_text(&order.ea, S().ea.nom, "Caf\xE9"); }), 0);
  expect_as_walked(names, "after a rename onto a name taken later");
  ASSERT_EQ(in_transaction([&] {
              bd_op(bd_detruire, &customer.role);
              bd_op(bd_detruire, &customer.ea);
            }),
            0);
  expect_as_walked(names, "after a deletion");
  // A transaction abandoned after a rename gives the old name back, which
  // the index must find again.
  bd_trans_begin();
  exp_write_text(&order.ea, S().ea.nom, "Order");
  expect_as_walked(names, "inside the transaction");
  bd_trans_reset();
  expect_as_walked(names, "after the rollback");
}

}  // namespace
}  // namespace exp_test
