// Passwords of a model: File > Passwords sets, changes and removes them
// through the prompt; the stored form is the scrambled text, compared by its
// length; a model with an Open password refuses a wrong one when it is
// opened; the Save password is asked before a save, once or at every save.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "foundation/mm.h"
#include "foundation/val_util.h"
#include "objectdb/base.h"
#include "objectdb/op.h"
#include "platform/clip.h"
#include "platform/ctl.h"
#include "platform/dlg.h"
#include "platform/msg.h"
#include "platform/win.h"
#include "shell/mdoc_doc.h"
#include "shell/mdoc_view.h"
#include "shell/shell_desc.h"
#include "shell/shell_password.h"
#include "shell/shell_services.h"
#include "tests/shell/shell_fixture.h"
#include "windowing/win.h"

namespace shell_test {
namespace {

namespace fs = std::filesystem;

class Passwords : public Program {
 protected:
  // The stored bytes of a password attribute; "<null>" when absent.
  std::string stored(uint16_t attr) {
    MdocView* v = view();
    ShellBaseScope scope(v->base);
    BdValueRoom value{};
    bd_op(bd_consulter, static_cast<const BdValue*>(&v->repres_key), mdoc_attr(attr),
          static_cast<BdValue*>(&value));
    std::string out = "<null>";
    if (!value.null) {
      MmHandle h = bd_key_handle(&value);
      out.assign(static_cast<const char*>(mm_deref(h, 0)), mm_size(h) - 1);
    }
    mdoc_view_release(v);
    return out;
  }
  static std::string scrambled(const char* clear) {
    char text[64] = {};
    std::strcpy(text, clear);
    size_t n = std::strlen(text);
    val_scramble_text(text);
    return std::string(text, n);
  }
  pl::HWND active() const { return pl::GetActiveWindow(); }
  std::string item_text(uint16_t id) const { return text_of(pl::GetDlgItem(active(), id)); }
  // Types into the prompt that is open and presses OK.
  void enter(const std::string& typed) {
    driver->type(typed);
    press(SHELL_PW_ID_OK);
  }
  void open_passwords() {
    command(SHELL_CMD_PASSWORDS);
    ASSERT_EQ(win_modal_depth(), 1u) << "the Passwords dialog";
  }
  void modify(uint16_t button) { press(button); }
  // Gives the model an Open password, saves it under the name and closes it.
  void save_locked(const std::string& name, const std::string& password) {
    open_passwords();
    modify(SHELL_PWS_ID_MODIFY_OPEN);
    enter(password);
    enter(password);
    press(SHELL_PW_ID_OK);
    command(SHELL_CMD_SAVE);
    answer_file_dialog(name);
    ASSERT_TRUE(fs::exists(scratch + "/" + name));
    command(SHELL_CMD_CLOSE);
    ASSERT_TRUE(model_windows().empty());
  }
};

TEST_F(Passwords, SettingChangingAndRemovingGoThroughThePrompt) {
  start();
  EXPECT_EQ(stored(MDOC_A_REPRES_QUILLS_MOT_PASSE_LEC), "<null>");
  open_passwords();
  modify(SHELL_PWS_ID_MODIFY_OPEN);
  EXPECT_EQ(item_text(SHELL_PW_ID_TEXT), "Enter your new password");
  driver->type("tiger");
  EXPECT_EQ(item_text(SHELL_PW_ID_STARS), "*****") << "only stars are shown";
  press(SHELL_PW_ID_OK);
  EXPECT_EQ(item_text(SHELL_PW_ID_TEXT), "Reenter your password");
  EXPECT_EQ(item_text(SHELL_PW_ID_EDIT), "") << "the typing is cleared after each step";
  enter("tiger");
  EXPECT_EQ(win_modal_depth(), 1u) << "back in the Passwords dialog";
  EXPECT_EQ(stored(MDOC_A_REPRES_QUILLS_MOT_PASSE_LEC), "<null>") << "nothing is written before OK";
  press(SHELL_PW_ID_OK);
  EXPECT_EQ(stored(MDOC_A_REPRES_QUILLS_MOT_PASSE_LEC), scrambled("tiger"));

  // A changed password asks the old one first; an empty new one removes it.
  open_passwords();
  modify(SHELL_PWS_ID_MODIFY_OPEN);
  EXPECT_EQ(item_text(SHELL_PW_ID_TEXT), "Enter your old password");
  enter("tiger");
  EXPECT_EQ(item_text(SHELL_PW_ID_TEXT), "Enter your new password");
  enter("");
  enter("");
  press(SHELL_PW_ID_OK);
  EXPECT_EQ(stored(MDOC_A_REPRES_QUILLS_MOT_PASSE_LEC), "<null>");
}

TEST_F(Passwords, AFailedStepOrCancelChangesNothing) {
  start();
  struct Case {
    const char* name;
    std::vector<std::string> typed;  // the steps before the failure
    const char* message;
  };
  // First a Save password, then every way of not changing it.
  open_passwords();
  modify(SHELL_PWS_ID_MODIFY_SAVE);
  enter("lion");
  enter("lion");
  press(SHELL_PW_ID_OK);
  const std::string before = stored(MDOC_A_REPRES_QUILLS_MOT_PASSE_MAJ);
  ASSERT_EQ(before, scrambled("lion"));
  for (const Case& c : {Case{"wrong old password", {"bear"}, "This is not the correct password"},
                        Case{"retype differs", {"lion", "puma", "pumas"}, "The password has not been changed"}}) {
    SCOPED_TRACE(c.name);
    open_passwords();
    modify(SHELL_PWS_ID_MODIFY_SAVE);
    for (const std::string& t : c.typed) enter(t);
    EXPECT_EQ(item_text(SHELL_PW_ID_TEXT), c.message);
    EXPECT_FALSE(pl::IsWindowVisible(pl::GetDlgItem(active(), SHELL_PW_ID_OK))) << "OK is hidden";
    press(SHELL_PW_ID_CANCEL);
    press(SHELL_PW_ID_OK);
    EXPECT_EQ(stored(MDOC_A_REPRES_QUILLS_MOT_PASSE_MAJ), before);
  }
  // A change confirmed in the prompt but cancelled in the Passwords dialog.
  open_passwords();
  modify(SHELL_PWS_ID_MODIFY_SAVE);
  enter("lion");
  enter("wolf");
  enter("wolf");
  press(SHELL_PW_ID_CANCEL);
  EXPECT_EQ(win_modal_depth(), 0u);
  EXPECT_EQ(stored(MDOC_A_REPRES_QUILLS_MOT_PASSE_MAJ), before);
}

TEST_F(Passwords, TheTypedPasswordNeverReachesTheClipboard) {
  start();
  pl::set_clipboard_text("before");
  open_passwords();
  modify(SHELL_PWS_ID_MODIFY_OPEN);
  driver->type("secret");
  pl::HWND edit = pl::GetDlgItem(active(), SHELL_PW_ID_EDIT);
  pl::SendMessage(edit, pl::EM_SETSEL, 0, -1);
  pl::SendMessage(edit, pl::WM_COPY, 0, 0);
  pl::SendMessage(edit, pl::WM_CUT, 0, 0);
  driver->settle();
  EXPECT_EQ(pl::clipboard_text(), "before");
  press(SHELL_PW_ID_CANCEL);
  press(SHELL_PW_ID_CANCEL);
}

TEST_F(Passwords, StoredFormsAreComparedByTheirLength) {
  // A stored form with a NUL inside: strlen would see one byte.
  const char stored_form[] = {'A', '\0', 'B'};
  char typed[8] = "A";
  EXPECT_EQ(shell_password_matches(typed, stored_form, sizeof stored_form), 0u);
  EXPECT_STREQ(typed, "") << "the clear text is wiped";
  std::string s = scrambled("abc");
  char again[8] = "abc";
  EXPECT_EQ(shell_password_matches(again, s.data(), s.size()), 1u);
  char longer[8] = "abcd";
  EXPECT_EQ(shell_password_matches(longer, s.data(), s.size()), 0u);
}

// Only the whole password matches: not an empty one, not its beginning,
// not one longer or differing in one character or in case.
TEST_F(Passwords, OnlyTheWholePasswordMatches) {
  std::string s = scrambled("secret");
  struct Case {
    const char* typed;
    uint16_t matches;
  } cases[] = {{"secret", 1}, {"", 0}, {"s", 0}, {"secre", 0}, {"secrets", 0}, {"secreT", 0}, {"SECRET", 0},
               {"tecret", 0}};
  for (const Case& c : cases) {
    char typed[16];
    std::strcpy(typed, c.typed);
    EXPECT_EQ(shell_password_matches(typed, s.data(), s.size()), c.matches) << '"' << c.typed << '"';
  }
}

TEST_F(Passwords, TheOpenPasswordIsAskedWhenTheModelOpens) {
  start();
  save_locked("locked.dqm", "tiger");

  for (const char* typed : {"tigre", "tiger"}) {
    SCOPED_TRACE(typed);
    command(SHELL_CMD_OPEN);
    answer_file_dialog("locked.dqm");
    ASSERT_EQ(item_text(SHELL_PW_ID_TEXT), "Enter the Open password");
    enter(typed);
    if (std::string(typed) == "tigre") {
      EXPECT_EQ(item_text(SHELL_PW_ID_TEXT), "This is not the correct password");
      press(SHELL_PW_ID_CANCEL);
      // The refused load may tell the user why; answer whatever is open.
      while (win_modal_depth() > 0) press(1);
      EXPECT_TRUE(model_windows().empty()) << "a wrong password opens nothing";
    } else {
      EXPECT_EQ(model_windows().size(), 1u);
    }
  }
  EXPECT_EQ(stored(MDOC_A_REPRES_QUILLS_MOT_PASSE_LEC), scrambled("tiger")) << "the password stays with the model";
}

// The Open prompt names the file it guards. Once it says the password is
// wrong it takes no more typing, and Return closes it with the refusal: a
// right password typed then cannot seem accepted and open nothing.
TEST_F(Passwords, AFailedOpenPromptNamesItsFileAndTakesNoMoreTyping) {
  start();
  save_locked("locked.dqm", "tiger");

  command(SHELL_CMD_OPEN);
  answer_file_dialog("locked.dqm");
  ASSERT_EQ(item_text(SHELL_PW_ID_TEXT), "Enter the Open password");
  EXPECT_EQ(text_of(active()), "Password: locked.dqm");
  enter("tigre");
  ASSERT_EQ(item_text(SHELL_PW_ID_TEXT), "This is not the correct password");
  pl::HWND prompt = active();
  EXPECT_FALSE(pl::IsWindowEnabled(pl::GetDlgItem(prompt, SHELL_PW_ID_EDIT)));
  driver->type("tiger");
  EXPECT_EQ(item_text(SHELL_PW_ID_EDIT), "") << "the failed prompt takes no typing";
  EXPECT_EQ(item_text(SHELL_PW_ID_STARS), "     ");
  driver->key(pl::VK_RETURN);
  driver->settle();
  EXPECT_FALSE(pl::IsWindow(prompt)) << "Return closes the prompt";
  while (win_modal_depth() > 0) press(1);
  EXPECT_TRUE(model_windows().empty()) << "refused: nothing opens";

  command(SHELL_CMD_OPEN);
  answer_file_dialog("locked.dqm");
  enter("tiger");
  EXPECT_EQ(model_windows().size(), 1u) << "the right password opens it";
}

// The Passwords dialog says beside each password whether one is set, and
// follows a change made in it.
TEST_F(Passwords, TheDialogShowsWhichPasswordsAreSet) {
  start();
  open_passwords();
  EXPECT_EQ(item_text(SHELL_PWS_ID_OPEN_STATE), "None");
  EXPECT_EQ(item_text(SHELL_PWS_ID_SAVE_STATE), "None");
  modify(SHELL_PWS_ID_MODIFY_SAVE);
  enter("lion");
  enter("lion");
  EXPECT_EQ(item_text(SHELL_PWS_ID_SAVE_STATE), "Set") << "the change shows before OK";
  press(SHELL_PW_ID_OK);
  open_passwords();
  EXPECT_EQ(item_text(SHELL_PWS_ID_OPEN_STATE), "None");
  EXPECT_EQ(item_text(SHELL_PWS_ID_SAVE_STATE), "Set");
  press(SHELL_PW_ID_CANCEL);
}

TEST_F(Passwords, TheSavePasswordIsAskedOnceOrAtEverySave) {
  start();
  command(SHELL_CMD_SAVE);
  answer_file_dialog("m.dqm");
  EXPECT_EQ(win_modal_depth(), 0u) << "a model without a Save password saves without a prompt";
  open_passwords();
  modify(SHELL_PWS_ID_MODIFY_SAVE);
  enter("lion");
  enter("lion");
  press(SHELL_PW_ID_OK);  // "On the first save only" stays checked

  command(SHELL_CMD_SAVE);
  ASSERT_EQ(item_text(SHELL_PW_ID_TEXT), "Enter the Save password");
  enter("lion");
  EXPECT_EQ(win_modal_depth(), 0u);
  command(SHELL_CMD_SAVE);
  EXPECT_EQ(win_modal_depth(), 0u) << "asked once while the model stays open";

  open_passwords();
  pl::SendMessage(pl::GetDlgItem(active(), SHELL_PWS_ID_FIRST_SAVE), pl::BM_SETCHECK, 0, 0);
  press(SHELL_PW_ID_OK);
  for (int save = 0; save < 2; ++save) {
    command(SHELL_CMD_SAVE);
    ASSERT_EQ(item_text(SHELL_PW_ID_TEXT), "Enter the Save password") << "at every save";
    enter("lion");
  }
  command(SHELL_CMD_SAVE);
  enter("puma");
  EXPECT_EQ(item_text(SHELL_PW_ID_TEXT), "This is not the correct password");
  press(SHELL_PW_ID_CANCEL);
  EXPECT_EQ(win_modal_depth(), 0u) << "a refused Save password stops the save";
}

}  // namespace
}  // namespace shell_test
