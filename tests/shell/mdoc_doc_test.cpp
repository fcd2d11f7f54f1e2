// The life of a model document: Save through the Save As dialog, Close, Open
// again; the modification count and date a save stamps; the question before
// closing a modified model; command-line documents; files that are not
// models or are damaged.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "objectdb/base.h"
#include "objectdb/op.h"
#include "objectdb/prog.h"
#include "objectdb/trans.h"
#include "platform/msg.h"
#include "platform/win.h"
#include "shell/mdoc_doc.h"
#include "shell/mdoc_view.h"
#include "shell/shell_desc.h"
#include "shell/shell_services.h"
#include "tests/shell/shell_fixture.h"
#include "windowing/alert.h"
#include "windowing/menu.h"

namespace shell_test {
namespace {

namespace fs = std::filesystem;

class Document : public Program {
 protected:
  // Renames the model's representation in one transaction: one change.
  void rename(const char* name) {
    MdocView* v = view();
    ShellBaseScope scope(v->base);
    shell_write_text(&v->represent_key, mdoc_attr(MDOC_A_REPRESENT_NOM), name);
    mdoc_view_release(v);
  }
  uint32_t count_of(uint16_t cls) {
    uint32_t n = 0;
    BdObjectKey o{};
    BdCursor c = bd_cursor_open(bd_generic_table, mdoc_class(cls), &o);
    while (bd_cursor_fetch(c)) ++n;
    bd_cursor_close(c);
    return n;
  }
  uint32_t nb_modif() {
    MdocView* v = view();
    ShellBaseScope scope(v->base);
    uint32_t n = shell_read_number(&v->repres_key, mdoc_attr(MDOC_A_REPRES_QUILLS_NB_MODIF), nullptr);
    mdoc_view_release(v);
    return n;
  }
  bool save_greyed() {
    pl::HMENU bar = 0;
    menu_get_window_menu(win_frame(), &bar);
    pl::SendMessage(win_frame(), pl::WM_INITMENU, bar, 0);
    return menu_get_item_state(bar, SHELL_CMD_SAVE) & MENU_STATE_GREYED;
  }
  bool modal_open() const { return pl::GetActiveWindow() != win_frame() && win_modal_depth() > 0; }
  // The text of the alert that is open.
  std::string alert_text() const {
    DlgAlertBlock* b = nullptr;
    win_get_data(pl::GetActiveWindow(), 0, sizeof b, &b);
    return b && b->text ? b->text : "";
  }
};

TEST_F(Document, SaveCloseAndOpenBringTheModelBackClean) {
  start();
  rename("Orders");
  EXPECT_FALSE(save_greyed());
  command(SHELL_CMD_SAVE);
  ASSERT_TRUE(modal_open()) << "the Save As dialog";
  answer_file_dialog("orders.dqm");
  ASSERT_TRUE(fs::exists(scratch + "/orders.dqm"));
  EXPECT_TRUE(save_greyed());
  EXPECT_EQ(text_of(model_windows()[0]), "Project1 Orders 1.0");
  EXPECT_EQ(nb_modif(), 1u);

  command(SHELL_CMD_CLOSE);
  EXPECT_FALSE(modal_open()) << "a saved model closes without a question";
  EXPECT_TRUE(model_windows().empty());
  EXPECT_EQ(bd_base_count(), 0u);
  EXPECT_EQ(mdoc_file_list_count(), 0u);

  command(SHELL_CMD_OPEN);
  ASSERT_TRUE(modal_open()) << "the Open dialog";
  answer_file_dialog("orders.dqm");
  ASSERT_EQ(model_windows().size(), 1u);
  EXPECT_EQ(text_of(model_windows()[0]), "Project1 Orders 1.0");
  EXPECT_TRUE(save_greyed());
  EXPECT_EQ(mdoc_file_list_count(), 1u);
  MdocView* v = view();
  ShellBaseScope scope(v->base);
  EXPECT_EQ(count_of(MDOC_C_PROJET), 1u);
  EXPECT_EQ(count_of(MDOC_C_REPRESENT), 1u);
  EXPECT_EQ(count_of(MDOC_C_REPRES_QUILLS), 1u);
  EXPECT_EQ(count_of(MDOC_C_DIAGRAMME), 1u);
  EXPECT_EQ(count_of(MDOC_C_FONTE), 8u);
  mdoc_view_release(v);
}

TEST_F(Document, ASaveRaisesTheCountOncePerViewAndStampsTheDate) {
  start();
  MdocView* v = view();
  {
    ShellBaseScope scope(v->base);
    shell_write_number(&v->represent_key, mdoc_attr(MDOC_A_REPRESENT_DATE_MODIF), 0);
  }
  mdoc_view_release(v);
  command(SHELL_CMD_SAVE);
  answer_file_dialog("m.dqm");
  EXPECT_EQ(nb_modif(), 1u) << "the first save with changes";
  rename("Second");
  command(SHELL_CMD_SAVE);
  EXPECT_FALSE(modal_open()) << "a saved model saves to its file";
  EXPECT_EQ(nb_modif(), 1u) << "the same view raises it once";
  command(SHELL_CMD_SAVE);
  EXPECT_EQ(nb_modif(), 1u) << "a clean model still saves";
  v = view();
  ShellBaseScope scope(v->base);
  EXPECT_NE(shell_read_number(&v->represent_key, mdoc_attr(MDOC_A_REPRESENT_DATE_MODIF), nullptr), 0u);
  mdoc_view_release(v);
}

TEST_F(Document, CloseAsksOnlyWhileChangesRemain) {
  start();
  rename("Changed");
  command(SHELL_CMD_CLOSE);
  ASSERT_TRUE(modal_open());
  EXPECT_EQ(alert_text(), "There have been some modifications in \"Project1 Changed 1.0\". Do you want to save them?");
  press(2);  // Cancel
  ASSERT_EQ(model_windows().size(), 1u) << "Cancel keeps the model";
  MdocView* v = view();
  {
    ShellBaseScope scope(v->base);
    while (bd_can_undo()) bd_undo_step();
  }
  mdoc_view_release(v);
  command(SHELL_CMD_CLOSE);
  EXPECT_FALSE(modal_open()) << "every change undone: nothing to ask";
  EXPECT_TRUE(model_windows().empty());
}

// Closing a model activates the window of another, which makes that
// model current while the closed window's place is kept: the place must go
// to the closed model, and the other one stays as it was.
TEST_F(Document, ClosingAnotherModelLeavesTheStartUpModelUntouched) {
  start();
  MdocView* first = view();
  GeoRect before{};
  {
    ShellBaseScope scope(first->base);
    shell_read_rect(&first->diagram_key, mdoc_attr(MDOC_A_DIAGRAMME_POS), &before);
  }
  command(SHELL_CMD_NEW);
  ASSERT_EQ(model_windows().size(), 2u);
  command(SHELL_CMD_CLOSE);
  EXPECT_FALSE(modal_open()) << "the new model was never changed";
  ASSERT_EQ(model_windows().size(), 1u);
  EXPECT_EQ(mdoc_is_modified(first), 0);
  {
    ShellBaseScope scope(first->base);
    GeoRect after{};
    shell_read_rect(&first->diagram_key, mdoc_attr(MDOC_A_DIAGRAMME_POS), &after);
    EXPECT_TRUE(after.x1 == before.x1 && after.y1 == before.y1 && after.x2 == before.x2 && after.y2 == before.y2);
  }
  mdoc_view_release(first);
  command(SHELL_CMD_EXIT);
  EXPECT_FALSE(modal_open()) << "Exit has nothing to ask";
  EXPECT_TRUE(driver->finished());
}

TEST_F(Document, ACommandLineModelOpensAtStartUp) {
  start();
  rename("Stored");
  command(SHELL_CMD_SAVE);
  answer_file_dialog("stored.dqm");
  command(SHELL_CMD_EXIT);
  ASSERT_TRUE(driver->finished());
  std::ifstream in(scratch + "/stored.dqm", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  ASSERT_FALSE(bytes.empty());
  TearDown();
  SetUp();
  std::ofstream(scratch + "/x.dqm", std::ios::binary) << bytes;
  start({"x.dqm"});
  ASSERT_EQ(model_windows().size(), 1u);
  EXPECT_EQ(text_of(model_windows()[0]), "Project1 Stored 1.0");
}

// What the loader says of a file that is not a model, is damaged, or is cut
// inside the header strings of the older format: a message, and nothing left.
TEST_F(Document, AFileThatIsNoModelShowsTheLoadersMessageAndLeavesNothing) {
  struct Case {
    const char* what;
    std::string bytes;
    const char* message;
  };
  const Case cases[] = {
      {"text", "hello, world", "This file does not belong to QUILLSTAR-DQM"},
      {"cut in an older header's strings", std::string("\x03" "DQM\x03" "2.1\x05MODEL\x03" "2.1\x03WIN\x05" "ab", 26),
       "This file is corrupted."},
      {"cut in its sections", std::string("\x07VERSION\x40\x00\x00\x00\x03" "DQM", 16), "This file is corrupted."},
      {"another product", std::string("\x03XYZ\x01M\x03" "2.1\x03" "2.1\x03WIN", 19),
       "This file does not belong to QUILLSTAR-DQM"},
      {"empty", "", "bad.dqm is empty."},
  };
  start();
  command(SHELL_CMD_CLOSE);
  for (const Case& k : cases) {
    std::ofstream(scratch + "/bad.dqm", std::ios::binary) << k.bytes;
    command(SHELL_CMD_OPEN);
    answer_file_dialog("bad.dqm");
    ASSERT_TRUE(modal_open()) << k.what << ": a message";
    EXPECT_EQ(alert_text(), k.message) << k.what;
    press(1);
    EXPECT_TRUE(model_windows().empty()) << k.what;
    EXPECT_EQ(bd_base_count(), 0u) << k.what;
    EXPECT_EQ(mdoc_file_list_count(), 0u) << k.what;
    EXPECT_EQ(mdoc_view_count(), 0u) << k.what;
  }
}

}  // namespace
}  // namespace shell_test

namespace shell_test {
namespace {

// A save that cannot write its file tells the user, keeps the model
// modified and keeps its undo history, and takes nothing away: the empty
// folder that stands in the file's place stays, and no scratch file is left.
TEST_F(Document, AFailedSaveTellsTheUserAndKeepsTheChangesAndTheirUndo) {
  start();
  rename("Kept");
  fs::create_directory(scratch + "/taken.dqm");  // a folder where the file would go
  MdocView* v = view();
  mdoc_file_list_add(v->base, file_from_path((scratch + "/taken.dqm").c_str()));
  mdoc_view_release(v);
  command(SHELL_CMD_SAVE);
  ASSERT_TRUE(modal_open()) << "the failure is told";
  EXPECT_EQ(alert_text(), "taken.dqm is a folder, not a file.");
  press(1);
  EXPECT_FALSE(save_greyed()) << "still modified";
  EXPECT_TRUE(fs::is_directory(scratch + "/taken.dqm")) << "the folder is kept";
  std::vector<std::string> left;
  for (const fs::directory_entry& e : fs::directory_iterator(scratch)) left.push_back(e.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"taken.dqm"}) << "nothing else is made or left";
  v = view();
  ShellBaseScope scope(v->base);
  EXPECT_TRUE(bd_can_undo()) << "the undo history is kept";
  mdoc_view_release(v);
}

}  // namespace
}  // namespace shell_test

namespace shell_test {
namespace {

// Undo that takes a saved model back to its saved state makes it clean
// again: Save is greyed and Close asks nothing; Redo makes it modified.
TEST_F(Document, UndoBackToTheSavedStateGreysSaveAndClosesWithoutAQuestion) {
  start();
  command(SHELL_CMD_SAVE);
  answer_file_dialog("kept.dqm");
  ASSERT_TRUE(save_greyed());
  rename("Changed");
  EXPECT_FALSE(save_greyed());
  command(SHELL_CMD_UNDO);
  EXPECT_TRUE(save_greyed()) << "back at the saved state";
  command(SHELL_CMD_UNDO);
  EXPECT_FALSE(save_greyed()) << "redone";
  command(SHELL_CMD_UNDO);
  command(SHELL_CMD_CLOSE);
  EXPECT_FALSE(modal_open()) << "every change undone: nothing to ask";
  EXPECT_TRUE(model_windows().empty());
}

}  // namespace
}  // namespace shell_test
