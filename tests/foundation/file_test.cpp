/*
 * Exercises the file layer on real files in a temporary folder that the fixture makes current. A
 * reference is made from a path, opened, used and freed; making one does not touch the disk.
 * Failures are raised as codes and caught by err_catch, after which file_report_error shows the
 * last one as an alert that the fixture collects in alerts. FileReplaceTest starts each test with
 * a document and an open scratch file beside it. Some tests change process-wide state, such as the
 * current folder, permissions or the file size limit, and set it back themselves.
 */
#include "foundation/file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/foundation/file_fixture.h"

namespace {

namespace fs = std::filesystem;

class FileTest : public FoundationFileFixture {};

std::string path_of(FileRef ref) {
  char buffer[FILE_PATH_MAX];
  // The last argument 1 asks for the whole path; 0 gives the folder alone with its closing slash,
  // or an empty text when the path has no slash.
  file_get_path(ref, buffer, sizeof buffer, 1);
  return buffer;
}

std::string name_of(FileRef ref) {
  char buffer[FILE_NAME_MAX];
  file_get_name(ref, buffer, sizeof buffer);
  return buffer;
}

// Takes over the type and frees it, so the text is copied out first and the caller must not use
// the type again.
std::string type_text(FileType t) {
  std::string s = mm_deref_as<char>(t, 0);
  file_type_free(t);
  return s;
}

TEST_F(FileTest, PathSplitsAtTheLastSlash) {
  FileRef ref = file_from_path("/work/REPORT.TXT");
  char dir[FILE_PATH_MAX];
  file_get_path(ref, dir, sizeof dir, 0);
  EXPECT_STREQ(dir, "/work/");
  EXPECT_EQ(name_of(ref), "REPORT.TXT");
  EXPECT_EQ(type_text(file_get_extension(ref)), "TXT");
  // A path too long for the buffer is cut, not refused: four characters and the terminator.
  char cut[5];
  file_get_path(ref, cut, sizeof cut, 1);
  EXPECT_STREQ(cut, "/wor");
  file_free(ref);

  FileRef bare = file_from_path("notes");
  EXPECT_EQ(name_of(bare), "notes");
  file_get_path(bare, dir, sizeof dir, 0);
  EXPECT_STREQ(dir, "");
  file_free(bare);
}

TEST_F(FileTest, ExtensionIsAtMostThreeCharactersAfterTheFirstDot) {
  struct Case {
    const char* path;
    const char* extension;
  };
  // "ARCHIVE.TEXT" is cut to TEX, "x.tar.gz" stops at the second dot, and the dot in "/d.x/name"
  // belongs to the folder and does not count.
  const Case cases[] = {
      {"/d/README", ""},        {"/d/ARCHIVE.TEXT", "TEX"}, {"/d/A.", ""},
      {"/d/x.tar.gz", "tar"},   {"/d.x/name", ""},          {"/d/MODEL.DQM", "DQM"},
  };
  for (const Case& c : cases) {
    FileRef ref = file_from_path(c.path);
    EXPECT_EQ(type_text(file_get_extension(ref)), c.extension) << c.path;
    file_free(ref);
  }
  EXPECT_EQ(type_text(file_type_from_list(FILE_TYPE_LIST_TEXT)), "TXT");
}

TEST_F(FileTest, PathsAndNamesBeyondTheHostLimitsAreRefused) {
  // Both limits count the terminator, so a name of FILE_NAME_MAX characters is one too long and
  // FILE_NAME_MAX - 1 is the longest accepted.
  std::string long_path = "/" + std::string(FILE_PATH_MAX, 'a');
  EXPECT_EQ(err_catch([&] { file_from_path(long_path.c_str()); }), FILE_ERR_IO);
  std::string long_name = "/d/" + std::string(FILE_NAME_MAX, 'n');
  EXPECT_EQ(err_catch([&] { file_from_path(long_name.c_str()); }), FILE_ERR_IO);
  std::string longest = "/d/" + std::string(FILE_NAME_MAX - 1, 'n');
  FileRef ref = file_from_path(longest.c_str());
  EXPECT_EQ(name_of(ref).size(), FILE_NAME_MAX - 1u);
  file_free(ref);
}

TEST_F(FileTest, SiblingStaysInTheFolder) {
  FileRef doc = file_from_path("/a/b/model.dqm");
  FileRef sib = nullptr;
  file_make_sibling(&sib, doc, "SCRATCH.0");
  EXPECT_EQ(path_of(sib), "/a/b/SCRATCH.0");
  file_free(sib);
  // A sibling or new name must be one plain name: no slash, not empty, and neither of the two
  // folder names "." and "..". Otherwise a scratch file or a rename could land outside the
  // document's folder.
  for (const char* bad : {"", ".", "..", "../x", "x/y", "/etc/passwd"}) {
    FileRef none = nullptr;
    EXPECT_EQ(err_catch([&] { file_make_sibling(&none, doc, bad); }), FILE_ERR_IO) << bad;
    EXPECT_EQ(err_catch([&] { file_rename(doc, bad); }), FILE_ERR_IO) << bad;
  }
  file_free(doc);
}

TEST_F(FileTest, WriteSeekReadRoundTrip) {
  FileRef ref = file_from_path(in_dir("data.bin").c_str());
  EXPECT_EQ(file_exists(ref), 0);
  file_open(ref, FILE_MODE_CREATE);
  EXPECT_EQ(file_write(ref, "hello world", 11), 11u);
  EXPECT_EQ(file_seek(ref, 0, FILE_SEEK_END), 11);
  EXPECT_EQ(file_seek(ref, 6, FILE_SEEK_START), 6);
  char buffer[16] = {};
  // From position 6 only five of the eleven bytes remain. A short read is no error, so callers
  // must look at the count; the zeroed buffer ends the text here.
  EXPECT_EQ(file_read(ref, buffer, sizeof buffer), 5u);
  EXPECT_STREQ(buffer, "world");
  file_close(ref);
  file_close(ref);  // closing a closed file does nothing
  EXPECT_EQ(file_exists(ref), 1);

  file_rename(ref, "renamed.bin");
  EXPECT_EQ(path_of(ref), in_dir("data.bin"));  // the reference keeps its path
  EXPECT_EQ(file_exists(ref), 0);
  EXPECT_TRUE(fs::exists(in_dir("renamed.bin")));
  file_delete(ref);  // a missing file is no error
  file_free(ref);

  FileRef dir_ref = file_from_path(dir().c_str());
  EXPECT_EQ(file_exists(dir_ref), 0);  // a folder is not a file
  file_free(dir_ref);
}

TEST_F(FileTest, DeleteNeverRemovesAFolder) {
  // An empty folder is the hard case, because the POSIX remove call deletes one as readily as a
  // file.
  fs::create_directory(in_dir("empty.dqm"));
  FileRef ref = file_from_path(in_dir("empty.dqm").c_str());
  EXPECT_EQ(err_catch([&] { file_delete(ref); }), FILE_ERR_FOLDER);
  EXPECT_TRUE(fs::is_directory(in_dir("empty.dqm")));
  file_free(ref);
}

TEST_F(FileTest, ProgramTextsBecomeUtf8NamesOnTheHost) {
  // The bytes are one-byte characters: E9 becomes C3 A9, and 80 becomes E2 82 AC, the euro sign,
  // as in Windows-1252 and not Latin-1.
  FileRef ref = file_from_path(in_dir("\xE9t\xE9 \x80.txt").c_str());
  file_open(ref, FILE_MODE_WRITE);
  file_close(ref);
  EXPECT_TRUE(fs::exists(fs::path(dir()) / "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC.txt"));
  file_free(ref);
}

TEST_F(FileTest, ErrorNumbersMapToCodesAndMessages) {
  struct Case {
    int host_errno;
    ErrCode code;
    const char* message;  // null: nothing shown
  };
  const Case cases[] = {
      {ENOENT, FILE_ERR_NOT_FOUND, "plan.dqm not found."},
      {EACCES, FILE_ERR_ACCESS,
       "plan.dqm is write-protected or is used by another process, or the disk is write-protected."},
      {EROFS, FILE_ERR_ACCESS,
       "plan.dqm is write-protected or is used by another process, or the disk is write-protected."},
      {EMFILE, FILE_ERR_TOO_MANY, "Too many open files."},
      {ENOSPC, FILE_ERR_DISK_FULL, "Insufficient disk space."},
      {EIO, FILE_ERR_IO, "plan.dqm could not be read or written. Check the disk and try again."},
      {EISDIR, FILE_ERR_FOLDER, "plan.dqm is a folder, not a file."},
  };
  FileRef ref = file_from_path("/somewhere/plan.dqm");
  for (const Case& c : cases) {
    alerts.clear();
    EXPECT_EQ(err_catch([&] {
                // Set just before the call, since file_raise_error takes the cause from errno and
                // any host call in between could change it.
                errno = c.host_errno;
                file_raise_error(ref);
              }),
              c.code);
    file_report_error();
    if (c.message) {
      ASSERT_EQ(alerts.size(), 1u) << c.host_errno;
      EXPECT_EQ(alerts[0], c.message);
    } else {
      EXPECT_TRUE(alerts.empty()) << c.host_errno;
    }
  }
  file_free(ref);
}

TEST_F(FileTest, HostFailuresRaiseTheirCodes) {
  FileRef missing = file_from_path(in_dir("missing.txt").c_str());
  EXPECT_EQ(err_catch([&] { file_open(missing, FILE_MODE_READ); }), FILE_ERR_NOT_FOUND);
  file_report_error();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0], "missing.txt not found.");
  // A failed open leaves the reference closed.
  EXPECT_EQ(err_catch([&] { file_read(missing, nullptr, 0); }), FILE_ERR_IO);
  file_free(missing);

  // The disk that is always full: the buffered byte fails when the close writes it.
  FileRef full = file_from_path("/dev/full");
  file_open(full, FILE_MODE_WRITE);
  // Succeeds because the byte only reaches the buffer. A writer therefore knows its data was
  // accepted only once the close has returned without raising.
  file_write(full, "x", 1);
  EXPECT_EQ(err_catch([&] { file_close(full); }), FILE_ERR_DISK_FULL);
  file_free(full);
}

// A folder where a file is expected, and a document of no byte, are told as
// what they are, in every mode.
TEST_F(FileTest, AFolderOrAnEmptyFileIsToldAsSuch) {
  fs::create_directory(in_dir("plans.dqm"));
  FileRef folder = file_from_path(in_dir("plans.dqm").c_str());
  for (uint16_t mode : {FILE_MODE_READ, FILE_MODE_WRITE, FILE_MODE_UPDATE, FILE_MODE_CREATE}) {
    alerts.clear();
    EXPECT_EQ(err_catch([&] { file_open(folder, mode); }), FILE_ERR_FOLDER) << mode;
    EXPECT_EQ(file_report_error(), 1);
    EXPECT_EQ(alerts, std::vector<std::string>{"plans.dqm is a folder, not a file."}) << mode;
  }
  EXPECT_TRUE(fs::is_directory(in_dir("plans.dqm")));
  file_free(folder);

  touch("empty.dqm");
  write_text("one.dqm", "x");
  FileRef empty = file_from_path(in_dir("empty.dqm").c_str());
  FileRef one = file_from_path(in_dir("one.dqm").c_str());
  file_open(empty, FILE_MODE_READ);
  file_open(one, FILE_MODE_READ);
  alerts.clear();
  EXPECT_EQ(err_catch([&] { file_check_not_empty(empty); }), FILE_ERR_EMPTY);
  EXPECT_EQ(file_report_error(), 1);
  EXPECT_EQ(alerts, std::vector<std::string>{"empty.dqm is empty."});
  // One byte is enough to pass.
  EXPECT_EQ(err_catch([&] { file_check_not_empty(one); }), 0);
  file_free(empty);
  file_free(one);
}

// The errors of a scratch file, and of the replace that puts it in place,
// name the document it is written for: the file the user chose.
TEST_F(FileTest, AScratchFilesErrorsNameTheDocument) {
  fs::create_directory(in_dir("locked"));
  FileRef doc = file_from_path(in_dir("locked/plan.dqm").c_str());
  FileRef scratch = nullptr;
  file_make_scratch(&scratch, doc);
  EXPECT_EQ(name_of(scratch), "SCRATCH.0");
  // Without write permission on the folder no new file can be made in it, so creating the scratch
  // file fails.
  fs::permissions(in_dir("locked"), fs::perms::owner_read | fs::perms::owner_exec);
  ErrCode code = err_catch([&] { file_open(scratch, FILE_MODE_CREATE); });
  // Set back before any check, because the steps below and the fixture's removal of the folder
  // need to write here.
  fs::permissions(in_dir("locked"), fs::perms::owner_all);
  // Root is not held back by permissions, so for root the open succeeds and there is no error to
  // check.
  if (geteuid() != 0) {
    EXPECT_EQ(code, FILE_ERR_ACCESS);
    alerts.clear();
    file_report_error();
    EXPECT_EQ(alerts, std::vector<std::string>{
                          "plan.dqm is write-protected or is used by another process, or the disk is write-protected."});
  }
  // As root the scratch file is open at this point and must be closed before it is opened again
  // below; otherwise this does nothing.
  err_catch([&] { file_close(scratch); });
  // A replace over a folder of the document's name.
  fs::create_directory(in_dir("locked/plan.dqm"));
  file_open(scratch, FILE_MODE_CREATE);
  EXPECT_EQ(err_catch([&] { file_replace(&doc, scratch); }), FILE_ERR_FOLDER);
  alerts.clear();
  file_report_error();
  EXPECT_EQ(alerts, std::vector<std::string>{"plan.dqm is a folder, not a file."});
  file_free(scratch);
  file_free(doc);
}

// A file made anew replaces whatever bore its name, a link included, and
// never writes through it.
TEST_F(FileTest, AFileMadeAnewReplacesALinkAndLeavesItsTarget) {
  write_text("precious.txt", "precious");
  fs::create_symlink(in_dir("precious.txt"), in_dir("report.txt"));
  // A hard link shares its contents with precious.txt, so truncating and writing the existing file
  // would destroy the original, just as writing through the symbolic link would.
  fs::create_hard_link(in_dir("precious.txt"), in_dir("other.txt"));
  for (const char* name : {"report.txt", "other.txt", "new.txt"}) {
    FileRef ref = file_from_path(in_dir(name).c_str());
    file_open_anew(ref);
    file_write(ref, "report", 6);
    file_close(ref);
    file_free(ref);
    EXPECT_FALSE(fs::is_symlink(in_dir(name))) << name;
    EXPECT_EQ(read_text(name), "report") << name;
  }
  EXPECT_EQ(read_text("precious.txt"), "precious");
  // The full listing also shows that no helper file stays behind.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"new.txt", "other.txt", "precious.txt", "report.txt"}));
}

TEST_F(FileTest, LengthPrefixedStrings) {
  FileRef ref = file_from_path(in_dir("strings.bin").c_str());
  file_open(ref, FILE_MODE_CREATE);
  file_write_pstring(ref, "");
  file_write_pstring(ref, "VERSION");
  file_write_pstring(ref, std::string(300, 'z').c_str());
  // Each string is a length byte and its characters: 1 for the empty one, 1 + 7 for VERSION, and 1
  // + 255 for the 300 letters, which are cut to what one byte can count.
  EXPECT_EQ(file_seek(ref, 0, FILE_SEEK_END), 1 + 8 + 256);
  file_seek(ref, 0, FILE_SEEK_START);
  char buffer[FILE_PSTRING_BUFFER];
  EXPECT_EQ(file_read_pstring(ref, buffer), 0);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(file_read_pstring(ref, buffer), 7);
  EXPECT_STREQ(buffer, "VERSION");
  EXPECT_EQ(file_read_pstring(ref, buffer), 255);
  EXPECT_EQ(std::string(buffer), std::string(255, 'z'));
  // At the end of the file, and after a length byte of 5 with nothing behind it.
  EXPECT_EQ(err_catch([&] { file_read_pstring(ref, buffer); }), FILE_ERR_BAD_STRING);
  const unsigned char five = 5;
  file_write(ref, &five, 1);
  // Back onto the length byte just written, which promises five characters that the file does not
  // have.
  file_seek(ref, -1, FILE_SEEK_END);
  EXPECT_EQ(err_catch([&] { file_read_pstring(ref, buffer); }), FILE_ERR_BAD_STRING);
  file_free(ref);
}

TEST_F(FileTest, ScratchIsTheFirstFreeNumber) {
  touch("SCRATCH.0");
  touch("SCRATCH.1");
  // file_exists gives 0 for a folder, so a search relying on it alone would settle on this number.
  fs::create_directory(in_dir("SCRATCH.2"));  // there, but no file to open
  FileRef doc = file_from_path(in_dir("model.dqm").c_str());
  FileRef scratch = nullptr;
  file_make_scratch(&scratch, doc);
  EXPECT_EQ(path_of(scratch), in_dir("SCRATCH.3"));
  EXPECT_FALSE(fs::exists(in_dir("SCRATCH.3")));  // named, not made
  file_free(scratch);
  file_free(doc);
}

class FileReplaceTest : public FileTest {
 protected:
  void SetUp() override {
    // Must come first, as it makes the folder that the document and scratch file go into.
    FileTest::SetUp();
    write_text("model.dqm", "old contents");
    target = file_from_path(in_dir("model.dqm").c_str());
    file_make_scratch(&scratch, target);
    file_open(scratch, FILE_MODE_CREATE);
  }
  void TearDown() override {
    // The references go before the base stops the memory manager.
    file_free(scratch);
    file_free(target);
    FileTest::TearDown();
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir())) out.push_back(e.path().filename().string());
    // Directory iteration has no fixed order.
    std::sort(out.begin(), out.end());
    return out;
  }
  FileRef target = nullptr;
  FileRef scratch = nullptr;
};

TEST_F(FileReplaceTest, ScratchTakesThePlaceOfTheOriginal) {
  EXPECT_EQ(name_of(scratch), "SCRATCH.0");
  file_write(scratch, "new contents", 12);
  // The scratch file is still open with its bytes perhaps only buffered; the replace flushes them
  // before the rename.
  file_replace(&target, scratch);
  EXPECT_EQ(read_text("model.dqm"), "new contents");
  EXPECT_EQ(names(), std::vector<std::string>{"model.dqm"});
  EXPECT_EQ(path_of(target), in_dir("model.dqm"));
  EXPECT_EQ(path_of(scratch), in_dir("SCRATCH.0"));  // still the old scratch path
}

TEST_F(FileReplaceTest, FailedFlushLeavesTheOriginalAndNoScratch) {
  // Files may hold 4 bytes: the buffered contents fail when the replace flushes them.
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct sigaction ignore = {}, previous = {};
  ignore.sa_handler = SIG_IGN;
  // By default this signal ends the process when a write passes the limit. Ignored, it lets the
  // write fail with an error that the file layer can raise.
  sigaction(SIGXFSZ, &ignore, &previous);
  struct rlimit small = saved;
  // Lowers only the soft limit, which an ordinary process may raise again up to the hard one.
  small.rlim_cur = 4;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  file_write(scratch, "new contents", 12);
  FileRef before = target;
  ErrCode code = err_catch([&] { file_replace(&target, scratch); });
  // Restored before the checks, since the limit holds for every file this process writes.
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &previous, nullptr);
  EXPECT_EQ(code, FILE_ERR_IO);
  EXPECT_EQ(target, before);
  EXPECT_EQ(read_text("model.dqm"), "old contents");
  EXPECT_EQ(names(), std::vector<std::string>{"model.dqm"});
}

TEST_F(FileReplaceTest, FailedRenameLeavesTheOriginalAndNoScratch) {
  file_free(target);
  fs::create_directory(in_dir("folder"));
  // A file inside lets the test see that the folder's contents survive too.
  touch("folder/inside");
  target = file_from_path(in_dir("folder").c_str());
  file_write(scratch, "new", 3);
  EXPECT_NE(err_catch([&] { file_replace(&target, scratch); }), 0);
  EXPECT_TRUE(fs::is_directory(in_dir("folder")));
  EXPECT_TRUE(fs::exists(in_dir("folder/inside")));
  EXPECT_EQ(names(), (std::vector<std::string>{"folder", "model.dqm"}));
}

TEST_F(FileTest, FirstExistingNameBecomesTheCurrentFolder) {
  fs::create_directory(in_dir("docs"));
  touch("docs/b.dqm");
  touch("c.dqm");
  const std::string b = dir() + "/docs/b.dqm";
  const char* names[] = {"missing.dqm", b.c_str(), "c.dqm", "gone.dqm"};
  FileNameList list{4, names};
  FileRef found = nullptr;
  ASSERT_EQ(file_find_first_existing(&list, &found), 1);
  EXPECT_EQ(path_of(found), b);
  EXPECT_EQ(fs::current_path(), fs::path(dir()) / "docs");
  // The search uses up the name it found and those before it, so the next call goes on at "c.dqm"
  // with two names left.
  EXPECT_EQ(list.count, 2);
  file_free(found);
  // The first search moved into docs, where the relative "c.dqm" would not be found.
  fs::current_path(dir());
  ASSERT_EQ(file_find_first_existing(&list, &found), 1);  // relative to the current folder
  EXPECT_EQ(path_of(found), dir() + "/c.dqm");
  file_free(found);
  EXPECT_EQ(file_find_first_existing(&list, &found), 0);
  EXPECT_EQ(list.count, 0);
}

TEST_F(FileTest, CurrentFolderReference) {
  FileRef ref = nullptr;
  file_in_current_dir(&ref);
  EXPECT_EQ(path_of(ref), dir() + "/0");
  file_free(ref);
}

TEST_F(FileTest, OnlyADashMarksASwitch) {
  fs::create_directory(in_dir("work"));
  const std::string work_switch = "-D" + dir() + "/work";
  struct Case {
    std::vector<const char*> args;
    int first_document;
    std::string folder_after;
  };
  // The result is the index of the first argument that is no switch, which equals the argument
  // count when there is no document. Switches after it are not acted on: "-D/" behind "a.dqm"
  // leaves the folder alone. A folder that does not exist, or "-D" with none, is passed over
  // without an error.
  const std::vector<Case> cases = {
      {{"quillstar"}, 1, dir()},
      {{"quillstar", work_switch.c_str(), "model.dqm"}, 2, dir() + "/work"},
      {{"quillstar", "/DX", "model.dqm"}, 1, dir()},  // a leading "/" is a path
      {{"quillstar", "-x", "--platform=headless", "a.dqm", "-D/"}, 3, dir()},
      {{"quillstar", "-D/no/such/folder", "a.dqm"}, 2, dir()},
      {{"quillstar", "-D", "a.dqm"}, 2, dir()},
  };
  for (const Case& c : cases) {
    // An earlier case may have moved to another folder.
    fs::current_path(dir());
    EXPECT_EQ(file_parse_command_line(static_cast<int>(c.args.size()), c.args.data()), c.first_document);
    EXPECT_EQ(fs::current_path().string(), c.folder_after);
  }
}

TEST_F(FileTest, ModuleRemembersTheStartupFolder) {
  // Takes the folder current at this call, which the fixture has already set to the temporary one.
  file_module_init();
  EXPECT_EQ(std::string(file_startup_directory()), dir());
  file_module_term();
}

}  // namespace
