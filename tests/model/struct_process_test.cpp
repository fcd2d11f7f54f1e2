// Data structure processing without the Expert bound: the error that says
// so, and nothing written.

#include <gtest/gtest.h>

#include <vector>

#include "model/dict_struct.h"
#include "model/dict_struct_process.h"
#include "shell/mdoc_view.h"
#include "tests/model/model_fixture.h"

namespace model_test {
namespace {

class UnboundProcessing : public ModelDesk {};

TEST_F(UnboundProcessing, RaisesItsErrorAndWritesNothing) {
  // The expected error depends on this slot being empty, so a run with the Expert bound stops here
  // instead of failing further down for a less obvious reason.
  ASSERT_EQ(dict_expert_ops.set_batch, nullptr) << "the model's tests run without the Expert";
  BdObjectKey s{};
  work([&] {
    ASSERT_EQ(transaction([&] {
                BdObjectKey project = create("projet");
                dict_create_structure_if_missing(&project, "ORDER", &s);
              }),
              0);
  });
  MdocView view{};
  std::vector<DictProcessChange> changes;
  ErrCode code = 0;
  // The error comes back as the transaction's result, and changes starts out empty, so the checks
  // after it show that nothing was reported before the error.
  work([&] { code = transaction([&] { dict_process_data_structure(&s, &view, &changes, 0, 0); }); });
  EXPECT_EQ(code, DICT_ERR_NO_EXPERT);
  EXPECT_TRUE(changes.empty());
  EXPECT_EQ(read_text(&s, "structure", "cle_ent_ass"), "<null>");
}

}  // namespace
}  // namespace model_test
