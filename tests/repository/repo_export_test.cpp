// Save for Repository on the whole program: the representation file holds
// the model as components, characteristics and memberships, only
// project-level objects and no Open password, while the model itself stays
// exactly as it was.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "foundation/file.h"
#include "objectdb/doc.h"
#include "foundation/val_util.h"
#include "objectdb/base.h"
#include "objectdb/op.h"
#include "objectdb/prog.h"
#include "objectdb/service.h"
#include "objectdb/trans.h"
#include "platform/dlg.h"
#include "repository/repo.h"
#include "repository/repo_internal.h"
#include "shell/mdoc_doc.h"
#include "shell/mdoc_view.h"
#include "shell/shell_desc.h"
#include "shell/shell_services.h"
#include "tests/expert/exp_fixture.h"
#include "tests/repository/repo_fixture.h"
#include "windowing/filedlg.h"
#include "windowing/win.h"

namespace repo_test {
namespace {

namespace fs = std::filesystem;

// Builds small models, exports them with Save for Repository and checks the outcome from three
// sides: the transformed objects inside an open transaction, the written file, and the model's
// base afterwards. The fixture starts a model and keeps its base and key, and export_to answers
// the dialogs in their order. The transformation works in the model's own base and is then taken
// back, so object counts and the change count must end where they began.
constexpr uint16_t kSaveForRepository = 522;

// Reads from the current base and returns an empty string when the class has no object, because a
// null key is never passed on to the read.
std::string first_text(const char* cls, const char* attr) {
  BdObjectKey o{};
  BdCursor c = bd_cursor_open(bd_generic_table, repo_class(cls), &o);
  bd_cursor_fetch(c);
  bd_cursor_close(c);
  char text[VAL_TEXT_BUFFER] = "";
  if (!o.null) shell_read_text(&o, repo_attr(cls, attr), text, sizeof text);
  return text;
}

class SaveForRepository : public exp_test::ExpertProgram {
 protected:
  // The repository is bound before the model starts, and the base and key are taken last because
  // the view exists only once start_model has run.
  void SetUp() override {
    ExpertProgram::SetUp();
    repo_bind_shell();
    start_model();
    base_ = view()->base;
    repres_ = view()->repres_key;
  }
  // Runs the command through its dialogs; true when the file was written.
  bool export_to(const std::string& name) {
    // Any dialog other than the expected one ends the walk with false, so a failure shows in the
    // caller's ASSERT instead of keys going to the wrong dialog.
    command(kSaveForRepository);
    if (win_modal_depth() != 1) return false;
    press(1);  // the common item options: OK
    // The question on attributes without common items: go on.
    if (win_modal_depth() == 1 && active_template() != DLG_FILE_SAVE_TEMPLATE) press(3);
    if (win_modal_depth() != 1 || active_template() != DLG_FILE_SAVE_TEMPLATE) return false;
    answer_file_dialog(name);
    return fs::exists(scratch + "/" + name);
  }
  // Identifies the active dialog by its template, since the modal depth alone cannot tell the file
  // dialog from the question before it.
  static uint16_t active_template() {
    return mm_deref_as<WinRecord>(win_record_of(pl::GetActiveWindow()), 0)->template_id;
  }
  MmHandle base_ = 0;
  BdObjectKey repres_{};
};

TEST_F(SaveForRepository, TheFileHoldsTheModelInRepositoryFormAndTheModelStaysAsItWas) {
  attribute(entity("Customer"), "Name");
  entity("Order");
  // An Open password on the model must not reach the export.
  {
    ShellBaseScope scope(base_);
    char text[16] = "tiger";
    // Scrambles the text in place, which is why it sits in a writable array; the attribute
    // receives the scrambled form.
    val_scramble_text(text);
    bd_trans_begin();
    shell_write_text(&repres_, mdoc_attr(MDOC_A_REPRES_QUILLS_MOT_PASSE_LEC), text);
    ASSERT_EQ(commit(), 0);
  }
  uint32_t steps = mdoc_change_count(base_);
  uint32_t bases = bd_base_count();
  MmHandle undo = 0;
  {
    ShellBaseScope scope(base_);
    // Read inside the scope so that it belongs to the model's base. It must be non-zero here, or
    // the empty log after the export would prove nothing.
    undo = bd_work.undo_head;
  }

  ASSERT_TRUE(export_to("orders.hlr"));
  EXPECT_EQ(mdoc_change_count(base_), steps) << "the model shows no change";
  EXPECT_EQ(bd_base_count(), bases);
  {
    ShellBaseScope scope(base_);
    EXPECT_EQ(bd_work.undo_head, 0u) << "the export leaves an empty undo log";
    EXPECT_NE(undo, 0u);
    EXPECT_EQ(count_of("composante"), 0u) << "the transformation was taken back";
    EXPECT_EQ(count_of("categ_comp"), 0u);
    // Customer and Order are still there, so taking back the transformation removed only what it
    // had added.
    EXPECT_EQ(count_of("entite"), 2u);
  }

}

TEST_F(SaveForRepository, TheTransformationMakesComponentsCharacteristicsAndMemberships) {
  attribute(entity("Customer"), "Name");
  entity("Order");
  // The transformation is called directly in a transaction of the test's own, which keeps its
  // objects in place for counting until the reset.
  bd_trans_begin();
  repo_export_transform(view()->project_key, view()->represent_key);
  EXPECT_EQ(count_of("composante"), 2u);
  EXPECT_EQ(count_of("caract"), 1u);
  EXPECT_EQ(first_text("caract", "nom"), "Name");
  BdObjectKey characteristic{};
  BdCursor c = bd_cursor_open(bd_generic_table, repo_class("caract"), &characteristic);
  bd_cursor_fetch(c);
  bd_cursor_close(c);
  BdObjectKey domain{};
  shell_read_link(&characteristic, repo_attr("caract", "le_domaine"), &domain);
  EXPECT_FALSE(domain.null) << "the attribute's domain goes with it";
  EXPECT_EQ(count_of("categ_comp"), 1u) << "entities only: no relationship category";
  EXPECT_EQ(first_text("categ_comp", "nom"), "QL Entity");
  // Two entities become two components, and each gets one membership of the representation.
  EXPECT_EQ(count_of("repres_comp"), 2u) << "the representation is a member of each component";
  EXPECT_EQ(count_of("repres_dom"), 1u);
  EXPECT_EQ(count_of("repres_rep"), 0u) << "and not of itself";
  // A second export into the same project reuses the category.
  repo_export_transform(view()->project_key, view()->represent_key);
  EXPECT_EQ(count_of("categ_comp"), 1u);
  // The second run adds two more components, 2 + 2 = 4, while the category count stays at 1.
  EXPECT_EQ(count_of("composante"), 4u);
  // One reset takes back both runs, as they share the transaction.
  bd_trans_reset();
  EXPECT_EQ(count_of("composante"), 0u);
}

TEST_F(SaveForRepository, TheFileReopensAsARepresentationOfProjectLevelObjectsOnly) {
  attribute(entity("Customer"), "Name");
  relationship("Places");
  ASSERT_TRUE(export_to("orders.hlr"));
  std::string bytes;
  {
    std::ifstream in(scratch + "/orders.hlr", std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  // The APPL section: its name, its end, and one zero byte.
  size_t appl = bytes.find(std::string("\x04" "APPL", 5));
  ASSERT_NE(appl, std::string::npos);
  uint32_t end = 0;
  // The end offset follows the 5 name bytes and is copied out because it may not be aligned. 5
  // name bytes, 4 offset bytes and 1 zero byte make 10, so a section at 100 ends at 110 with its
  // zero byte at 109. That leaves no room for a password.
  std::memcpy(&end, bytes.data() + appl + 5, sizeof end);
  EXPECT_EQ(end, appl + 10);
  EXPECT_EQ(bytes[appl + 9], '\0');

  const uint16_t lists[] = {DOC_LIST_REPRESENTATION_21, 0};
  FileRef file = file_from_path((scratch + "/orders.hlr").c_str());
  MmHandle base = doc_load(file, static_cast<uint32_t>(shell_current_desc->table_image), REPO_STRING_PRODUCT, lists,
                           doc_appl_read_password, 0, nullptr);
  // The file reference is needed only for the load. The loaded base belongs to the test, which
  // closes it at the end, outside its scope.
  file_free(file);
  ASSERT_NE(base, 0u) << "the representation file opens again";
  {
    ShellBaseScope scope(base);
    // The entity Customer and the relationship Places each become a component, and Name is the one
    // characteristic.
    EXPECT_EQ(count_of("composante"), 2u);
    EXPECT_EQ(count_of("caract"), 1u);
    EXPECT_EQ(count_of("repres_comp"), 2u);
    for (const char* model_class : {"entite", "association", "attribut", "diagramme"})
      EXPECT_EQ(count_of(model_class), 0u) << model_class;
  }
  bd_service<BD_SVC_BASE_CLOSE>(base);
}

TEST_F(SaveForRepository, CancelInTheFileDialogChangesNothing) {
  relationship("Places");
  // Taken after the relationship is made, so only the cancelled export could alter it.
  uint32_t steps = mdoc_change_count(base_);
  command(kSaveForRepository);
  ASSERT_EQ(win_modal_depth(), 1u);
  press(1);
  ASSERT_EQ(active_template(), DLG_FILE_SAVE_TEMPLATE) << "a relationship without attributes asks nothing";
  press(2);
  EXPECT_EQ(win_modal_depth(), 0u);
  EXPECT_EQ(mdoc_change_count(base_), steps);
  // Holds only while nothing else in this test writes to the scratch directory.
  EXPECT_TRUE(fs::is_empty(scratch)) << "no file";
}

}  // namespace
}  // namespace repo_test
