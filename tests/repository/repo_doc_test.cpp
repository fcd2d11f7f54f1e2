// Repository documents on the whole program: Util > Repository makes a
// dictionary from the model's project; its window shows the project and
// gives the frame the Repository menu; Save writes an HLB that Open reads
// back; the close prompt, the Save password and damaged or foreign files
// behave as a user expects.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/mm.h"
#include "foundation/val_util.h"
#include "objectdb/base.h"
#include "objectdb/op.h"
#include "objectdb/prog.h"
#include "objectdb/trans.h"
#include "platform/dlg.h"
#include "objectdb/service.h"
#include "platform/win.h"
#include "repository/repo.h"
#include "repository/repo_internal.h"
#include "shell/mdoc_doc.h"
#include "shell/mdoc_view.h"
#include "shell/shell_desc.h"
#include "shell/shell_hooks.h"
#include "shell/shell_password.h"
#include "shell/shell_services.h"
#include "tests/shell/shell_fixture.h"
#include "windowing/filedlg.h"
#include "windowing/menu.h"
#include "windowing/win.h"

namespace shell_test {
namespace {

namespace fs = std::filesystem;

// Runs the program through its menu commands and dialogs, then checks the repository window and
// the object base behind it. Each test calls start() first, and most then send kUtilRepository,
// which opens a window on a new base holding a copy of the model's project. The fixture's helpers
// look up the window and its document afresh on each call, so a test can close or replace the
// document and go on using them. Project reads and writes go through ShellBaseScope, because the
// cursor and attribute calls take no base argument. Checks on the base count show whether
// documents open and close their bases.
constexpr uint16_t kUtilRepository = 1793, kSaveForRepository = 522;

class Repository : public Program {
 protected:
  // repo_bind_shell runs after the general set-up and before any test calls start(), so the
  // repository commands are bound when the program comes up.
  void SetUp() override {
    Program::SetUp();
    repo_bind_shell();
  }
  // The repository window, 0 when none.
  static pl::HWND window() {
    // The handle counts only when the lookup reports success; otherwise the result is 0 whatever w
    // holds.
    pl::HWND w = 0;
    return repo_find_window(&w) ? w : 0;
  }
  // The handle is read from the window's own data and stays 0 if nothing is copied. Open can
  // replace the window, so ask again after each command rather than keeping the result.
  static MmHandle document() {
    MmHandle d = 0;
    win_get_data(window(), 0, sizeof d, &d);
    return d;
  }
  // Gives the text the window displays, so a match also proves that the window was refreshed after
  // a commit.
  static std::string field(uint16_t id) { return text_of(pl::GetDlgItem(window(), id)); }
  // Writes a text attribute of the project of a base in its own transaction.
  static void set_project_text(MmHandle base, const char* attr, const char* text) {
    // The scope has to last through the commit, since the cursor, the transaction and the write
    // all act on the current base. A failed ASSERT here leaves only this helper; the calling test
    // carries on.
    ShellBaseScope scope(base);
    BdObjectKey project{};
    BdCursor c = bd_cursor_open(bd_generic_table, repo_class("projet"), &project);
    bd_cursor_fetch(c);
    bd_cursor_close(c);
    bd_trans_begin();
    shell_write_text(&project, repo_attr("projet", attr), text);
    ASSERT_EQ(commit(), 0);
  }
  // Takes the first project the cursor yields in the current base, so the caller must already hold
  // a ShellBaseScope.
  static BdObjectKey project_of() {
    BdObjectKey project{};
    BdCursor c = bd_cursor_open(bd_generic_table, repo_class("projet"), &project);
    bd_cursor_fetch(c);
    bd_cursor_close(c);
    return project;
  }
  // Asks only whether the attribute has a value, which suits the date and password attributes
  // whose content the tests do not compare.
  static bool project_null(MmHandle base, const char* attr) {
    ShellBaseScope scope(base);
    BdObjectKey project = project_of();
    return shell_is_null(&project, repo_attr("projet", attr));
  }
  static std::string project_text(MmHandle base, const char* attr) {
    ShellBaseScope scope(base);
    BdObjectKey project = project_of();
    char text[VAL_TEXT_BUFFER] = "";
    shell_read_text(&project, repo_attr("projet", attr), text, sizeof text);
    return text;
  }
  // The base handle is copied out before the view is released, because the view must not be used
  // afterwards. Without a view the result is 0.
  MmHandle model_base() const {
    MdocView* v = view();
    MmHandle b = v ? v->base : 0;
    mdoc_view_release(v);
    return b;
  }
  // Returns the masked state bit, either MENU_STATE_GREYED or 0, so compare it with those values
  // and not with true.
  uint16_t save_greyed() {
    pl::HMENU bar = 0;
    menu_get_window_menu(win_frame(), &bar);
    // The menu bar belongs to the frame, but the repository window sets the item states when it
    // gets FM_INITMENU. Without this event the state read below could be left over from before the
    // last change.
    WinEvent e;
    e.code = FM_INITMENU;
    win_send(window(), &e);
    return menu_get_item_state(bar, REPO_CMD_SAVE) & MENU_STATE_GREYED;
  }
};

// Calls the kind, name and title functions directly on the model's base, with no repository window
// open.
TEST_F(Repository, AModelBaseCountsAsARepresentation) {
  start();
  MmHandle base = model_base();
  ASSERT_NE(base, 0u);
  EXPECT_EQ(repo_base_kind(base), REPO_KIND_REPRESENTATION);
  char text[REPO_NAME_MAX + 1];
  repo_doc_name(text, base);
  EXPECT_STREQ(text, "Untitled") << "a model without a file";
  MdocView* v = view();
  {
    ShellBaseScope scope(base);
    bd_trans_begin();
    // The view is held until after the commit because its representation key is the target of both
    // writes. The title then joins name and version with a comma: "Orders" and "3" give "Orders,
    // 3".
    shell_write_text(&v->represent_key, mdoc_attr(MDOC_A_REPRESENT_NOM), "Orders");
    shell_write_text(&v->represent_key, mdoc_attr(MDOC_A_REPRESENT_VERSION), "3");
    ASSERT_EQ(commit(), 0);
  }
  mdoc_view_release(v);
  repo_base_title(text, base);
  EXPECT_STREQ(text, "Orders, 3");
  EXPECT_EQ(repo_window_exists(), 0u) << "before the first Util > Repository";
  EXPECT_EQ(repo_dictionary_base(), 0u);
}

TEST_F(Repository, UtilRepositoryCopiesTheModelsProjectIntoANewDictionary) {
  start();
  set_project_text(model_base(), "nom", "Sales");
  set_project_text(model_base(), "organisation", "North");
  // Counted before the command, so that the first Util > Repository must add exactly one base and
  // the second none.
  uint32_t bases = bd_base_count();
  command(kUtilRepository);
  ASSERT_NE(window(), 0u);
  EXPECT_EQ(bd_base_count(), bases + 1);
  EXPECT_EQ(text_of(window()), "Repository: Untitled");
  EXPECT_EQ(field(REPO_C_PROJECT), "Sales");
  EXPECT_EQ(field(REPO_C_ORGANISATION), "North");
  // The model was given no owner, so the copied project shows an empty field.
  EXPECT_EQ(field(REPO_C_OWNER), "");
  MmHandle dictionary = repo_dictionary_base();
  ASSERT_NE(dictionary, 0u);
  EXPECT_NE(dictionary, model_base());
  EXPECT_EQ(repo_base_kind(dictionary), REPO_KIND_DICTIONARY);
  EXPECT_EQ(repo_window_exists(), 1u);
  EXPECT_EQ(save_greyed(), MENU_STATE_GREYED) << "the creation is no change to save";
  {
    ShellBaseScope scope(dictionary);
    EXPECT_EQ(bd_work.undo_head, 0u) << "nothing to undo after the creation";
  }

  // A second Util > Repository brings the window forward instead.
  command(kUtilRepository);
  EXPECT_EQ(bd_base_count(), bases + 1);

  // A change elsewhere shows after its commit.
  set_project_text(dictionary, "nom", "Sales and Marketing");
  EXPECT_EQ(field(REPO_C_PROJECT), "Sales and Marketing");
  EXPECT_EQ(save_greyed(), 0u);
  EXPECT_EQ(project_text(model_base(), "nom"), "Sales") << "the model keeps its own project";
}

TEST_F(Repository, SaveWritesADictionaryThatOpenReadsBack) {
  start();
  set_project_text(model_base(), "nom", "Sales");
  command(kUtilRepository);
  // The owner goes into the dictionary and not into the model. A dictionary made afresh from the
  // model would show "Sales" but no owner, so "Ann" at the end can only have come from the file.
  set_project_text(repo_dictionary_base(), "responsable", "Ann");
  command(REPO_CMD_SAVE);
  answer_file_dialog("sales.hlb");
  ASSERT_TRUE(fs::exists(scratch + "/sales.hlb"));
  EXPECT_EQ(text_of(window()), "Repository: sales.hlb");
  EXPECT_EQ(save_greyed(), MENU_STATE_GREYED) << "saved until the next change";
  EXPECT_FALSE(project_null(repo_dictionary_base(), "date_modif")) << "the save stamps the project";

  // Close asks nothing for a saved document; Open reads it back.
  uint32_t bases = bd_base_count();
  command(REPO_CMD_CLOSE);
  EXPECT_EQ(window(), 0u);
  EXPECT_EQ(bd_base_count(), bases - 1) << "the document's base goes with its window";
  command(kUtilRepository);
  // Kept to tell a replaced window from one that was merely refilled.
  pl::HWND before = window();
  command(REPO_CMD_OPEN);
  EXPECT_EQ(window(), before) << "the open window stays until the chosen file is read";
  answer_file_dialog("sales.hlb");
  EXPECT_FALSE(pl::IsWindow(before)) << "then it gives way to the file's";
  ASSERT_NE(window(), 0u);
  EXPECT_EQ(text_of(window()), "Repository: sales.hlb");
  EXPECT_EQ(field(REPO_C_PROJECT), "Sales");
  EXPECT_EQ(field(REPO_C_OWNER), "Ann");
  EXPECT_EQ(save_greyed(), MENU_STATE_GREYED);
}

TEST_F(Repository, ClosingAModifiedDocumentAsksAndCancelKeepsIt) {
  start();
  command(kUtilRepository);
  set_project_text(repo_dictionary_base(), "nom", "Changed");
  command(REPO_CMD_CLOSE);
  ASSERT_EQ(win_modal_depth(), 1u) << "the save prompt";
  // In this prompt 2 is Cancel, 3 is Yes and 4 is No.
  press(2);  // Cancel
  EXPECT_NE(window(), 0u);
  // Yes, then Cancel in the Save As dialog: still open.
  command(REPO_CMD_CLOSE);
  // The document has no file yet, so Yes leads to the Save As dialog, and cancelling that must
  // also cancel the close.
  press(3);
  ASSERT_EQ(win_modal_depth(), 1u) << "the Save As dialog";
  press(2);
  EXPECT_NE(window(), 0u);
  // No closes without saving; New Repository then makes a new one.
  command(REPO_CMD_NEW);
  // New has to get rid of the modified document first, so it raises the same prompt.
  press(4);
  ASSERT_NE(window(), 0u);
  EXPECT_NE(field(REPO_C_PROJECT), "Changed");
}

TEST_F(Repository, TheSavePasswordIsAskedOnceOrAtEverySave) {
  start();
  command(kUtilRepository);
  MmHandle base = repo_dictionary_base();
  // Set the Save password through the Passwords dialog.
  command(REPO_CMD_PASSWORDS);
  ASSERT_EQ(win_modal_depth(), 1u);
  // The new password is typed twice, each time followed by OK; the third OK closes the Passwords
  // dialog itself.
  press(SHELL_PWS_ID_MODIFY_SAVE);
  driver->type("lion");
  press(SHELL_PW_ID_OK);
  driver->type("lion");
  press(SHELL_PW_ID_OK);
  press(SHELL_PW_ID_OK);
  ASSERT_EQ(win_modal_depth(), 0u);
  EXPECT_FALSE(project_null(base, "mot_passe_maj"));

  struct Case {
    const char* name;
    bool every_save;
    int prompts;  // of two saves, the correct password given each time
  };
  // With two saves per case, asking at the first save only gives 1 prompt and asking at every save
  // gives 2.
  for (const Case& c : {Case{"first save only", false, 1}, Case{"every save", true, 2}}) {
    SCOPED_TRACE(c.name);
    {
      ShellBaseScope scope(base);
      BdObjectKey project = *repo_doc_project(document());
      bd_trans_begin();
      // The attribute has the opposite sense to every_save: 1 means ask at the first save only, 0
      // means ask each time.
      shell_write_bool(&project, repo_attr("projet", "mp_prem_sauve"), c.every_save ? 0 : 1);
      ASSERT_EQ(commit(), 0);
    }
    // Puts the document back to its state before a first save, so the second case does not inherit
    // what the first one left.
    repo_doc(document())->save_password_pending = 1;
    int prompts = 0;
    for (int i = 0; i < 2; ++i) {
      // Alternating "A" and "B" makes each round a real change, so there is something to save.
      set_project_text(base, "organisation", i ? "B" : "A");
      command(REPO_CMD_SAVE);
      // The file dialog also gives a modal depth of 1, so the password prompt is recognised by its
      // label.
      if (win_modal_depth() == 1 && text_of(pl::GetDlgItem(pl::GetActiveWindow(), SHELL_PW_ID_TEXT)) ==
                                        "Enter the Save password") {
        ++prompts;
        driver->type("lion");
        press(SHELL_PW_ID_OK);
      }
      // Only a document without a file asks for a name, so later saves skip this step.
      if (win_modal_depth() == 1) answer_file_dialog("locked.hlb");
      EXPECT_EQ(save_greyed(), MENU_STATE_GREYED) << "save " << i;
    }
    EXPECT_EQ(prompts, c.prompts);
  }

  // A wrong password saves nothing.
  set_project_text(base, "organisation", "C");
  command(REPO_CMD_SAVE);
  ASSERT_EQ(win_modal_depth(), 1u);
  // The last case left the document asking at every save, so this prompt is certain to appear.
  driver->type("bear");
  press(SHELL_PW_ID_OK);
  press(SHELL_PW_ID_CANCEL);
  while (win_modal_depth() > 0) press(2);
  EXPECT_EQ(save_greyed(), 0u) << "still modified";
}

TEST_F(Repository, OpenRefusesDamagedAndForeignFiles) {
  start();
  // A model file is another kind of document.
  command(SHELL_CMD_SAVE);
  answer_file_dialog("model.hlb");
  ASSERT_TRUE(fs::exists(scratch + "/model.hlb"));
  const char junk[] = "VERSION\0\xff\xff\xff\x7f junk";
  // The text contains a zero byte, so its length is passed explicitly, less the terminator. The
  // temporary stream closes at the end of the statement, which completes the file before Open
  // reads it.
  std::ofstream(scratch + "/junk.hlb", std::ios::binary) << std::string(junk, sizeof junk - 1);
  // A dictionary file cut short.
  command(kUtilRepository);
  command(REPO_CMD_SAVE);
  answer_file_dialog("cut.hlb");
  ASSERT_TRUE(fs::exists(scratch + "/cut.hlb"));
  fs::resize_file(scratch + "/cut.hlb", fs::file_size(scratch + "/cut.hlb") / 2);
  // Taken once the dictionary is open; every refusal must bring the count back to this same
  // number.
  uint32_t bases = bd_base_count();

  for (const char* name : {"model.hlb", "junk.hlb", "cut.hlb"}) {
    SCOPED_TRACE(name);
    pl::HWND before = window();
    ASSERT_NE(before, 0u);
    std::string caption = text_of(before);
    command(REPO_CMD_OPEN);
    answer_file_dialog(name);
    // The number of messages may differ between the files, so at least one is required and the
    // loop dismisses them all.
    EXPECT_GE(win_modal_depth(), 1u) << "the user is told why";
    while (win_modal_depth() > 0) press(1);
    EXPECT_EQ(window(), before) << "the window open before stays as it was";
    EXPECT_EQ(text_of(before), caption);
    EXPECT_EQ(bd_base_count(), bases) << "no base of the refused file stays open";
  }
}

// What Save for Repository writes, Open Repository offers and reads: the
// representation opens in the repository window as one.
TEST_F(Repository, ARepresentationSavedForTheRepositoryOpensThere) {
  start();
  set_project_text(model_base(), "nom", "Sales");
  command(kUtilRepository);
  pl::HWND before = window();
  ASSERT_NE(before, 0u);
  // Save for Repository acts on the model, so a model window must be active; the repository window
  // is activated again before Open.
  win_activate(model_windows()[0]);
  command(kSaveForRepository);
  ASSERT_EQ(win_modal_depth(), 1u) << "the common item options";
  press(1);
  // Tells the file dialog from the question on attributes, as either one can follow the options
  // dialog.
  auto file_dialog_open = [] {
    return mm_deref_as<WinRecord>(win_record_of(pl::GetActiveWindow()), 0)->template_id == DLG_FILE_SAVE_TEMPLATE;
  };
  if (win_modal_depth() == 1 && !file_dialog_open()) press(3);  // attributes without common items: go on
  ASSERT_TRUE(file_dialog_open());
  answer_file_dialog("sales.hlr");
  ASSERT_TRUE(fs::exists(scratch + "/sales.hlr"));
  win_activate(before);
  command(REPO_CMD_OPEN);
  answer_file_dialog("sales.hlr");
  EXPECT_EQ(win_modal_depth(), 0u) << "no refusal";
  ASSERT_NE(window(), 0u);
  // The window held a dictionary before, so the changed kind shows that the opened file took its
  // place.
  EXPECT_EQ(repo_doc(document())->kind, REPO_KIND_REPRESENTATION);
  EXPECT_EQ(field(REPO_C_PROJECT), "Sales");
}

}  // namespace
}  // namespace shell_test
