// The Open File and Save As dialogs over a folder of their own: what they
// list, choosing a row, typing a name, a pattern or a folder, the Replace
// question and cancelling; and the checks of names, patterns and filters.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/file.h"
#include "foundation/mm.h"
#include "platform/ctl.h"
#include "platform/dlg.h"
#include "platform/msg.h"
#include "tests/windowing/interact_fixture.h"
#include "windowing/alert.h"
#include "windowing/dlg.h"
#include "windowing/filedlg.h"

namespace fs = std::filesystem;

namespace interact_test {
namespace {

// Each test gets a temporary folder of its own as the current one. The dialogs run modally on the
// program thread; answer stays 99 until the first one returns, then holds 1 for a chosen file and
// 0 for a cancelled dialog.
class FileDialog : public Screen {
 protected:
  void SetUp() override {
    Screen::SetUp();
    saved_ = fs::current_path();
    std::string pattern = (fs::temp_directory_path() / "filedlgXXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs the writable buffer, and the real name is
    // known only after the call.
    ASSERT_TRUE(mkdtemp(pattern.data()));
    folder_ = pattern;
    // The set is mixed on purpose: extensions in both cases, a file without one, and a file whose
    // path also creates the folder sub.
    for (const char* name : {"model.dqm", "other.DQP", "notes.txt", "README", "sub/inner.dqm"}) write(name);
    fs::create_directory(folder_ / "empty");
    // The dialogs start in the current folder.
    fs::current_path(folder_);
  }
  void TearDown() override {
    // The references are given back before the program is taken down. The current folder is then
    // left before it is deleted.
    for (FileRef r : refs_) file_free(r);
    Screen::TearDown();
    fs::current_path(saved_);
    fs::remove_all(folder_);
  }
  void write(const std::string& name) {
    // Creates missing folders on the way, so "sub/inner.dqm" needs no step of its own.
    fs::create_directories((folder_ / name).parent_path());
    std::ofstream(folder_ / name) << "x";
  }
  FileType type(const char* ext) {
    FileType t = mm_alloc(1, 4);
    // Copies the terminating zero too: "DQM" takes 4 bytes. The tests keep to three letters, and
    // the caller frees the handle with file_type_free.
    std::memcpy(mm_deref(t, 1), ext, std::strlen(ext) + 1);
    return t;
  }
  // Runs the Open File dialog on the program thread for these extensions.
  pl::HWND open(std::vector<const char*> extensions) {
    // The vector is captured by value because open returns while the dialog is still running.
    run([this, extensions] {
      std::vector<FileType> types;
      for (const char* e : extensions) types.push_back(type(e));
      FileRef ref = nullptr;
      answer = dlg_open_file(&ref, nullptr, static_cast<uint16_t>(types.size()), types.data());
      // A reference is kept after a choice only; TearDown frees it. The types are freed once the
      // dialog has returned, as it works with them until then.
      if (answer) refs_.push_back(ref);
      for (FileType t : types) file_type_free(t);
    });
    return active();
  }
  pl::HWND save(const char* name, const char* ext) {
    // name may be null, which proposes a pattern in place of a name. The pointers are copied, so
    // the strings must outlive the dialog.
    run([this, name, ext] {
      FileType t = type(ext);
      FileRef ref = nullptr;
      answer = dlg_save_file(&ref, "Save the report", name, t);
      if (answer) refs_.push_back(ref);
      file_type_free(t);
    });
    return active();
  }
  // Reads the list through messages, in the order in which it is shown.
  static std::vector<std::string> rows(pl::HWND dialog, int id) {
    std::vector<std::string> out;
    pl::HWND list = pl::GetDlgItem(dialog, id);
    for (pl::LRESULT i = 0, n = pl::SendMessage(list, pl::LB_GETCOUNT, 0, 0); i < n; ++i) {
      char text[256] = {};
      pl::SendMessage(list, pl::LB_GETTEXT, i, reinterpret_cast<pl::LPARAM>(text));
      out.emplace_back(text);
    }
    return out;
  }
  static std::string text_of(pl::HWND dialog, int id) {
    char text[512];
    pl::GetDlgItemText(dialog, id, text, sizeof text);
    return text;
  }
  void click_row(pl::HWND dialog, int id, const std::string& row, bool twice = false) {
    std::vector<std::string> all = rows(dialog, id);
    auto it = std::find(all.begin(), all.end(), row);
    // This leaves the helper alone, not the test that called it, which goes on without the click.
    ASSERT_NE(it, all.end()) << row;
    pl::HWND list = pl::GetDlgItem(dialog, id);
    pl::RECT r;
    // The rectangle is in client coordinates of the list, so the row has to be scrolled into view
    // for the click to land on it.
    pl::SendMessage(list, pl::LB_GETITEMRECT, it - all.begin(), reinterpret_cast<pl::LPARAM>(&r));
    pl::POINT p = pl::HeadlessDriver::client_point(list, r.left + 4, (r.top + r.bottom) / 2);
    if (twice) driver->double_click(p.x, p.y);
    else driver->click(p.x, p.y);
  }
  void type_name(pl::HWND dialog, const std::string& text) {
    // The text is set in one go, replacing what was there, and Enter then accepts it as if it had
    // been typed.
    dlg_set_item_text(dialog, DLG_FILE_NAME, text.c_str());
    driver->key(pl::VK_RETURN);
  }
  std::string chosen() const {
    char path[FILE_PATH_MAX];
    // Needs at least one reference, as back() on an empty vector is undefined. The tests assert an
    // answer of 1 first.
    file_get_path(refs_.back(), path, sizeof path, 1);
    return path;
  }

  uint16_t answer = 99;
  fs::path folder_;
  fs::path saved_;
  std::vector<FileRef> refs_;
};

TEST_F(FileDialog, ListsTheFoldersAndTheFilesOfThePattern) {
  start();
  pl::HWND d = open({"DQM", "DQP"});
  // The extensions are compared without regard to case, so both files match the one pattern made
  // from DQM and DQP.
  EXPECT_EQ(rows(d, DLG_FILE_FILES), (std::vector<std::string>{"model.dqm", "other.DQP"}));
  // The way up comes first, then the folders by name; files are not among them.
  EXPECT_EQ(rows(d, DLG_FILE_FOLDERS), (std::vector<std::string>{"..", "empty", "sub"}));
  EXPECT_EQ(text_of(d, DLG_FILE_NAME), "*.DQ*");
  EXPECT_EQ(text_of(d, DLG_FILE_DIRECTORY), folder_.string());
  driver->key(pl::VK_ESCAPE);
  EXPECT_EQ(answer, 0) << "cancelled";
  EXPECT_FALSE(pl::IsWindow(d));
}

TEST_F(FileDialog, ChoosingAListedFileOpensIt) {
  start();
  pl::HWND d = open({"DQM"});
  EXPECT_EQ(rows(d, DLG_FILE_FILES), (std::vector<std::string>{"model.dqm"}));
  click_row(d, DLG_FILE_FILES, "model.dqm");
  // A single click puts the name in the field and leaves the dialog open; the double click below
  // accepts it.
  EXPECT_EQ(text_of(d, DLG_FILE_NAME), "model.dqm");
  click_row(d, DLG_FILE_FILES, "model.dqm", true);
  EXPECT_FALSE(pl::IsWindow(d));
  ASSERT_EQ(answer, 1);
  EXPECT_EQ(chosen(), (folder_ / "model.dqm").string());
}

TEST_F(FileDialog, AListedFileWithoutExtensionKeepsNone) {
  start();
  // With no extension given every file is listed, README too.
  pl::HWND d = open({});
  click_row(d, DLG_FILE_FILES, "README");
  // The closing dot says that the name has no extension. It is dropped again from the path of the
  // chosen file.
  EXPECT_EQ(text_of(d, DLG_FILE_NAME), "README.");
  driver->key(pl::VK_RETURN);
  ASSERT_EQ(answer, 1);
  EXPECT_EQ(chosen(), (folder_ / "README").string());
}

TEST_F(FileDialog, TypingAPatternAFolderOrAMissingName) {
  start();
  pl::HWND d = open({"DQM"});
  // A pattern does not close the dialog: it replaces the filter and the list is read again.
  type_name(d, "*.TXT");
  EXPECT_EQ(rows(d, DLG_FILE_FILES), (std::vector<std::string>{"notes.txt"}));
  EXPECT_EQ(text_of(d, DLG_FILE_NAME), "*.TXT");
  click_row(d, DLG_FILE_FOLDERS, "sub", true);
  EXPECT_EQ(text_of(d, DLG_FILE_DIRECTORY), (folder_ / "sub").string());
  // The typed pattern stays in force in the new folder, and sub holds only a .dqm file.
  EXPECT_EQ(rows(d, DLG_FILE_FILES), std::vector<std::string>{});
  EXPECT_EQ(rows(d, DLG_FILE_FOLDERS), std::vector<std::string>{".."});
  // A folder and a pattern may come together; the folder is entered and the pattern applied there.
  type_name(d, "../*.DQM");
  EXPECT_EQ(text_of(d, DLG_FILE_DIRECTORY), folder_.string());
  // A name that is not there: the file layer's message, and the dialog stays.
  type_name(d, "missing.dqm");
  pl::HWND alert = active();
  // The message is an alert above the dialog, so it becomes the active window.
  ASSERT_NE(alert, d);
  EXPECT_EQ(pl::window_class_name(pl::GetDlgItem(alert, DLG_ALERT_TEXT)), "DESSIN");
  driver->key(pl::VK_RETURN);
  EXPECT_TRUE(pl::IsWindow(d));
  // A name the host cannot hold: "is not a valid filename".
  type_name(d, "bad\x01name");
  // The control character makes the name invalid, and this too is answered by an alert. Enter
  // closes it before the next name is typed.
  ASSERT_NE(active(), d);
  driver->key(pl::VK_RETURN);
  type_name(d, "empty");
  EXPECT_EQ(text_of(d, DLG_FILE_DIRECTORY), (folder_ / "empty").string()) << "a folder's name enters it";
  // Relative to the folder now shown, empty, and not to the one where the dialog began. The name
  // opens although the list was last filtered by *.DQM.
  type_name(d, "../notes.txt");
  ASSERT_EQ(answer, 1);
  EXPECT_EQ(chosen(), (folder_ / "notes.txt").string());
}

TEST_F(FileDialog, SaveAsProposesTheNameAndAsksBeforeReplacing) {
  start();
  // Written before the dialog opens, so that the name proposed below already exists.
  write("report.DQP");
  pl::HWND d = save("report", "DQP");
  EXPECT_EQ(pl::window_text(d), "Save the report");
  EXPECT_EQ(text_of(d, DLG_FILE_NAME), "report.DQP");
  // The extension is added to a bare name before the file is looked for, which is why this meets
  // report.DQP.
  type_name(d, "report");
  pl::HWND question = active();
  ASSERT_NE(question, d);
  DlgAlertBlock* b = nullptr;
  win_get_data(question, 0, sizeof b, &b);
  EXPECT_STREQ(b->text, "Replace existing report.DQP?");
  pl::POINT no = middle_of(question, DLG_NO);
  driver->click(no.x, no.y);
  EXPECT_TRUE(pl::IsWindow(d));
  // No goes back to the dialog, which has not returned yet, so answer is still untouched.
  EXPECT_EQ(answer, 99);
  type_name(d, "report");
  driver->key(pl::VK_RETURN);  // Yes is the default
  ASSERT_EQ(answer, 1);
  EXPECT_EQ(chosen(), (folder_ / "report.DQP").string());
}

TEST_F(FileDialog, SaveAsANewNameAndCancel) {
  start();
  pl::HWND d = save(nullptr, "TXT");
  EXPECT_EQ(text_of(d, DLG_FILE_NAME), "*.TXT");
  type_name(d, "fresh");
  // No question this time, as no fresh.TXT exists.
  ASSERT_EQ(answer, 1);
  EXPECT_EQ(chosen(), (folder_ / "fresh.TXT").string());
  // answer still holds the 1 of the first dialog here; the cancelled one has to overwrite it with
  // 0.
  d = save("x", "TXT");
  pl::POINT cancel = middle_of(d, DLG_FILE_CANCELLED);
  driver->click(cancel.x, cancel.y);
  EXPECT_EQ(answer, 0);
}

TEST(FileDialogRules, Filters) {
  struct Case {
    // The filter is what the extensions share from the left, with a star where they part: DQM and
    // DQP give DQ*, DQ and DQM also DQ*. Equal ones need no star, and ABC and XYZ share nothing,
    // which leaves the star alone.
    std::vector<const char*> extensions;
    const char* filter;
  };
  const Case cases[] = {{{"DQM", "DQP"}, "DQ*"}, {{"DQM"}, "DQM"}, {{}, "*"}, {{"DQM", "DQM"}, "DQM"},
                        {{"ABC", "XYZ"}, "*"},   {{"DQ", "DQM"}, "DQ*"}};
  for (const Case& c : cases) {
    char out[DLG_FILE_EXTENSION];
    dlg_file_filter(out, sizeof out, static_cast<uint16_t>(c.extensions.size()), c.extensions.data());
    EXPECT_STREQ(out, c.filter);
  }
}

TEST(FileDialogRules, NamesAndPatterns) {
  // Long names, blanks and several dots are accepted. The byte 0xE9 must pass as well, though it
  // is negative where char is signed and could be taken for a control character.
  for (const char* good : {"MODEL.DQM", "my model.dqm", "a.b.c", ".profile", "TOOLONG12.TXT", "caf\xe9"})
    EXPECT_TRUE(dlg_file_name_valid(good)) << good;
  // The dot names and the slash would point to a folder, and bytes 9 and 127 are control
  // characters.
  for (const char* bad : {"", ".", "..", "a/b", "tab\there", "del\x7f"}) EXPECT_FALSE(dlg_file_name_valid(bad)) << bad;
  // FILE_NAME_MAX letters are one too many, so the longest valid name is shorter than that.
  EXPECT_FALSE(dlg_file_name_valid(std::string(FILE_NAME_MAX, 'a').c_str()));
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  // "*.*" also takes a name without a dot, and "?" stands for exactly one character. For "*a*b"
  // the b must end the name, so xxaxxbc fails, and "*" matches even an empty name.
  const Case cases[] = {{"*.DQ*", "model.dqm", true}, {"*.DQ*", "notes.txt", false}, {"*.*", "README", true},
                        {"*.*", "a.b", true},          {"?.txt", "a.txt", true},       {"?.txt", "ab.txt", false},
                        {"*a*b", "xxaxxb", true},      {"*a*b", "xxaxxbc", false},     {"*", "", true}};
  for (const Case& c : cases) EXPECT_EQ(dlg_file_pattern_match(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

}  // namespace
}  // namespace interact_test
