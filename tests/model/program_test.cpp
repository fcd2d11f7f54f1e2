// The whole program with the model semantics bound as the host binds them:
// a new model starts, is saved and opens again with every check of the
// commit on, its project stamped and its project-level data in place.

#include <gtest/gtest.h>

#include <filesystem>

#include "model/mod.h"
#include "model/mod_util.h"
#include "objectdb/base.h"
#include "platform/win.h"
#include "shell/mdoc_view.h"
#include "shell/shell_desc.h"
#include "shell/shell_services.h"
#include "tests/shell/shell_fixture.h"

namespace model_test {
namespace {

class WholeProgram : public shell_test::Program {
 protected:
  void SetUp() override {
    Program::SetUp();
    mod_bind_shell();
  }
  // The occurrences of a class in the shown model's base.
  size_t count(const char* cls) {
    MdocView* v = mdoc_view_of_window(model_windows()[0]);
    ShellBaseScope scope(v->base);
    size_t n = mod_all(bd_class_by_name(cls)).size();
    mdoc_view_release(v);
    return n;
  }
  bool project_dated() {
    MdocView* v = mdoc_view_of_window(model_windows()[0]);
    ShellBaseScope scope(v->base);
    bool dated = !shell_is_null(&v->project_key, mdoc_attr(MDOC_A_PROJET_DATE_CREATION));
    mdoc_view_release(v);
    return dated;
  }
};

TEST_F(WholeProgram, ANewModelIsSavedAndOpensAgainWithItsDictionaryData) {
  start();
  ASSERT_EQ(model_windows().size(), 1u);
  EXPECT_TRUE(project_dated());
  EXPECT_EQ(count("autre_repres"), 0u) << "the model's representation has its role";
  command(SHELL_CMD_SAVE);
  answer_file_dialog("dictionary.dqm");
  ASSERT_TRUE(std::filesystem::exists(scratch + "/dictionary.dqm"));
  command(SHELL_CMD_CLOSE);
  ASSERT_TRUE(model_windows().empty());
  command(SHELL_CMD_OPEN);
  answer_file_dialog("dictionary.dqm");
  ASSERT_EQ(model_windows().size(), 1u);
  EXPECT_EQ(pl::GetActiveWindow(), win_frame()) << "no alert";
  EXPECT_EQ(count("represent"), 1u);
  EXPECT_TRUE(project_dated());
}

}  // namespace
}  // namespace model_test
