// A base whose long key index lists took single-object commits saves to the
// bytes of the same base built in one commit, and loads back whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image_fixture.h"
#include "objectdb/key.h"

namespace {

constexpr uint32_t kListed = 1100;  // value holders of the model committed at once
constexpr uint32_t kSingles = 30;   // then one commit each

class KeyListSave : public ImageFixture {
 protected:
  // A project and its model, then the value holders under the model, named
  // so that the later ones fall between the first ones in the model's key.
  // With one_by_one the last kSingles holders are committed one at a time.
  BdObjectKey build(bool one_by_one) {
    bd_trans_begin();
    BdObjectKey projet = make("projet", 1);
    put_text(projet, "projet", "nom", "P");
    BdObjectKey model = make("modele", 2);
    put_text(model, "modele", "nom", "M");
    put_link(model, "modele", "le_projet", projet);
    for (uint32_t i = 0; i < kListed + kSingles; ++i) {
      bool single = one_by_one && i >= kListed;
      if (single) bd_trans_begin();
      BdObjectKey v = make("valeurs", static_cast<uint16_t>(10 + i));
      put_text(v, "valeurs", "v_chaine", name(i).c_str());
      put_link(v, "valeurs", "le_modele", model);
      if (single) bd_trans_end();
      if (one_by_one && i + 1 == kListed) bd_trans_end();
    }
    if (!one_by_one) bd_trans_end();
    return model;
  }
  static std::string name(uint32_t i) {
    return i < kListed ? "v" + std::to_string(i * 7 % kListed) : "v" + std::to_string((i - kListed) * 37) + "w";
  }
  uint16_t found(const BdObjectKey& model, uint32_t i) {
    BdValueRoom v = {};
    MmHandle h = val_text_new(name(i).c_str());
    bd_value_set(&v, VAL_CHAINE, &h);
    BdObjectKey out{};
    uint16_t hit = bd_find_by_key(&model, bd_class_identifier(cls("valeurs")), &out, &v);
    bd_value_release(&v);
    return hit;
  }
};

TEST_F(KeyListSave, SingleCommitsSaveAndLoadAsOneCommitWould) {
  build(true);
  EXPECT_GT(bd_key_pending_lists, 0u);  // the single ones still wait
  const std::string before = dump();
  ASSERT_EQ(save("one_by_one.dqm"), 1);
  MmHandle together = bd_base_open(0);
  build(false);
  ASSERT_EQ(save("together.dqm"), 1);
  EXPECT_EQ(read_text("one_by_one.dqm"), read_text("together.dqm"));
  bd_base_close(together);
  bd_base_select(base_);
  EXPECT_EQ(dump(), before);
  MmHandle loaded = load("one_by_one.dqm");
  ASSERT_NE(loaded, 0u);
  EXPECT_EQ(dump_of(loaded), before);
  bd_base_select(loaded);
  BdIter it;
  BdObjectKey model{};
  bd_iter_open(&it, BD_IT_SCAN, nullptr, cls("modele"), &model);
  ASSERT_EQ(bd_iter_next(&it), 1);
  bd_iter_close(&it);
  for (uint32_t i : {0u, 1u, kListed - 1, kListed, kListed + kSingles / 2, kListed + kSingles - 1})
    EXPECT_EQ(found(model, i), 1) << name(i);
}

}  // namespace
