/*
 * Drives text streams of each kind, from opening through writing or reading to the close, and
 * checks the answer codes and what becomes of the text. The fixture replaces the window layer's
 * dialogs with hooks that record each call in a DialogLog and answer from its fields, so a test
 * sets those fields before it opens or closes a stream. Output to a file is checked on disk after
 * the close, and output to memory through the block handed over at the close, which the test must
 * release. Alerts are collected by the base fixture.
 */
#include "foundation/strm.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/foundation/file_fixture.h"

namespace {

namespace fs = std::filesystem;

// What the dialogs of the window layer were asked, and what they answer.
struct DialogLog {
  std::vector<std::string> calls;
  std::string save_to;        // the path the Save As dialog chooses, empty: cancel
  std::string entered;        // the text typed into the text window, empty: cancel
  bool too_many_windows = false;
  std::string shown_text;     // what the text window showed
};
// The hooks capture nothing and so cannot see the fixture; they reach the running test's log
// through this pointer, which is valid only between SetUp and TearDown.
DialogLog* g_log = nullptr;

class StrmTest : public FoundationFileFixture {
 protected:
  void SetUp() override {
    FoundationFileFixture::SetUp();
    g_log = &log;
    // The hooks are globals, so the earlier ones are saved here before being replaced.
    saved_save_ = strm_save_dialog_hook;
    saved_open_ = strm_open_dialog_hook;
    saved_window_ = strm_text_window_hook;
    saved_entry_ = strm_text_entry_hook;
    strm_save_dialog_hook = [](FileRef* out, const char* caption, const char* name, FileType ext) -> uint16_t {
      g_log->calls.push_back(std::string("save ") + (caption ? caption : "-") + " " + (name ? name : "-") + " " +
                             mm_deref_as<char>(ext, 0));
      // Answering 0 means cancelled and leaves the file reference unset; 1 promises that it has
      // been filled in.
      if (g_log->save_to.empty()) return 0;
      *out = file_from_path(g_log->save_to.c_str());
      return 1;
    };
    strm_open_dialog_hook = [](FileRef*, const char* caption, uint16_t count, const FileType* ext) -> uint16_t {
      // Records the caption, the number of file types and the first of them, and then always
      // cancels.
      g_log->calls.push_back(std::string("open ") + (caption ? caption : "-") + " " + std::to_string(count) + " " +
                             mm_deref_as<char>(ext[0], 0));
      return 0;
    };
    strm_text_window_hook = [](uint16_t mode, const char* caption, pl::HWND over, const char* text) {
      g_log->calls.push_back("window " + std::to_string(mode) + " " + (caption ? caption : "-") + " " +
                             std::to_string(over));
      // Raised after the call is recorded, so the log shows the attempt even when no window opens.
      if (g_log->too_many_windows) err_raise(STRM_ERR_TOO_MANY_WINDOWS);
      g_log->shown_text = text;
    };
    strm_text_entry_hook = [](const char* caption, pl::HWND parent) -> MmHandle {
      g_log->calls.push_back(std::string("entry ") + (caption ? caption : "-") + " " + std::to_string(parent));
      if (g_log->entered.empty()) return 0;
      // One byte more than the text, for the NUL. The block passes to the stream, which releases
      // it at the close.
      MmHandle h = mm_alloc(1, static_cast<uint32_t>(g_log->entered.size() + 1));
      std::memcpy(mm_deref_as<char>(h, 1), g_log->entered.c_str(), g_log->entered.size() + 1);
      return h;
    };
  }
  void TearDown() override {
    strm_save_dialog_hook = saved_save_;
    strm_open_dialog_hook = saved_open_;
    strm_text_window_hook = saved_window_;
    strm_text_entry_hook = saved_entry_;
    g_log = nullptr;
    FoundationFileFixture::TearDown();
  }

  // Takes a memory stream's handed-over text and frees its block.
  static std::string take_text(MmHandle h) {
    // Copied into a string first, because the pointer is of no use once the block is released.
    std::string text = mm_deref_as<char>(h, 0);
    mm_release(h, 0);
    return text;
  }

  DialogLog log;

 private:
  decltype(strm_save_dialog_hook) saved_save_ = nullptr;
  decltype(strm_open_dialog_hook) saved_open_ = nullptr;
  decltype(strm_text_window_hook) saved_window_ = nullptr;
  decltype(strm_text_entry_hook) saved_entry_ = nullptr;
};

TEST_F(StrmTest, KindTableAnswers) {
  StrmStream s;
  // An unknown kind raises, while the kind NONE is a legal request that merely answers "not
  // opened".
  EXPECT_EQ(err_catch([&] { strm_open(s, 5, 0, {}, nullptr); }), STRM_ERR_BAD_KIND);
  EXPECT_EQ(strm_open(s, STRM_KIND_NONE, 0, {}, nullptr), STRM_NOT_OPENED);

  ASSERT_EQ(strm_open(s, STRM_KIND_DISCARD, 0, {}, nullptr), STRM_OK);
  // Writing an empty text does not count as output, so the close below still answers STRM_EMPTY.
  // In the second round "text" is written, and the close answers STRM_OK although the text is
  // thrown away.
  EXPECT_EQ(strm_write(s, ""), STRM_OK);
  char buffer[8];
  EXPECT_EQ(strm_read(s, sizeof buffer, buffer), STRM_END);
  EXPECT_EQ(strm_close(s, nullptr), STRM_EMPTY);

  ASSERT_EQ(strm_open(s, STRM_KIND_DISCARD, 0, {}, nullptr), STRM_OK);
  EXPECT_EQ(strm_printf(s, "%0", "text"), STRM_OK);
  EXPECT_EQ(strm_close(s, nullptr), STRM_OK);
}

TEST_F(StrmTest, CancelledSaveAsOpensNothing) {
  StrmStream s;
  StrmData data;
  data.default_name = "VERIFY.TXT";
  EXPECT_EQ(strm_open(s, STRM_KIND_FILE, 0x3001, data, "Error file name:"), STRM_NOT_OPENED);
  // The caption, the suggested name and the file type all reach the dialog, and the cancel leaves
  // no file behind.
  EXPECT_EQ(log.calls, std::vector<std::string>{"save Error file name: VERIFY.TXT TXT"});
  EXPECT_TRUE(fs::is_empty(dir()));
}

TEST_F(StrmTest, FileChosenInSaveAsReceivesTheLines) {
  log.save_to = in_dir("report.txt");
  StrmStream s;
  StrmData data;
  data.default_name = "GEN_ITM";
  ASSERT_EQ(strm_open(s, STRM_KIND_FILE, 0x3001, data, "Generation Report Name:"), STRM_OK);
  // In the format, %0 stands for the first argument and $n for a CR LF pair, so this writes "first
  // line" and a line end.
  EXPECT_EQ(strm_printf(s, "first %0$n", "line"), STRM_OK);
  EXPECT_EQ(strm_printf(s, "second$n"), STRM_OK);
  EXPECT_EQ(strm_close(s, nullptr), STRM_OK);
  EXPECT_EQ(read_text("report.txt"), "first line\r\nsecond\r\n");
  EXPECT_EQ(s.state, 0u);  // nothing left to free
}

TEST_F(StrmTest, EmptyFileIsDeletedAtTheClose) {
  log.save_to = in_dir("empty.txt");
  StrmStream s;
  ASSERT_EQ(strm_open(s, STRM_KIND_FILE, 0x3001, {}, nullptr), STRM_OK);
  // The file is created by the open, not by the first write; that is why the close has something
  // to delete when nothing was written.
  EXPECT_TRUE(fs::exists(in_dir("empty.txt")));
  EXPECT_EQ(strm_close(s, nullptr), STRM_EMPTY);
  EXPECT_FALSE(fs::exists(in_dir("empty.txt")));
}

TEST_F(StrmTest, CallersFileIsUsedAndHandedBack) {
  StrmData data;
  data.file = file_from_path(in_dir("given.txt").c_str());
  StrmStream s;
  ASSERT_EQ(strm_open(s, STRM_KIND_FILE, FILE_MODE_WRITE, data, nullptr), STRM_OK);
  // A file in the data takes the place of the Save As dialog.
  EXPECT_TRUE(log.calls.empty());
  strm_write(s, "abc");
  StrmHandover out;
  EXPECT_EQ(strm_close(s, &out), STRM_OK);
  // The close hands back the same reference, closed but not freed, so freeing it stays with the
  // caller.
  EXPECT_EQ(out.file, data.file);
  EXPECT_EQ(read_text("given.txt"), "abc");
  file_free(out.file);
}

TEST_F(StrmTest, FileThatDoesNotOpenIsShownAndAnswersOne) {
  StrmData data;
  data.file = file_from_path(in_dir("no/such/folder.txt").c_str());
  StrmStream s;
  EXPECT_EQ(strm_open(s, STRM_KIND_FILE, FILE_MODE_WRITE, data, nullptr), STRM_NOT_OPENED);
  // The alert names only the last part of the path, though it is the folder that does not exist.
  EXPECT_EQ(alerts, std::vector<std::string>{"folder.txt not found."});
  file_free(data.file);  // a stream that did not open leaves the caller's file to the caller
}

TEST_F(StrmTest, FailedWritesAreShownOncePerStream) {
  const std::string big(8192, 'x');  // more than the stream buffers: the write reaches the disk
  for (int stream = 0; stream < 2; ++stream) {
    StrmData data;
    // On Linux this device accepts an open but fails each write with "no space left", which gives
    // a full disk on demand.
    data.file = file_from_path("/dev/full");
    StrmStream s;
    ASSERT_EQ(strm_open(s, STRM_KIND_FILE, FILE_MODE_WRITE, data, nullptr), STRM_OK);
    EXPECT_EQ(strm_write(s, big.c_str()), STRM_WRITE_FAILED);
    // The second failure gives the same code without another alert, and so does the close. Two
    // streams therefore give two alerts, which shows that the mark is kept per stream and not
    // globally.
    EXPECT_EQ(strm_write(s, big.c_str()), STRM_WRITE_FAILED);
    EXPECT_EQ(strm_close(s, nullptr), STRM_WRITE_FAILED);
  }
  EXPECT_EQ(alerts, (std::vector<std::string>{"Insufficient disk space.", "Insufficient disk space."}));
}

TEST_F(StrmTest, FileInputReadsLines) {
  write_text("in.txt", "alpha\nbeta");
  StrmData data;
  data.file = file_from_path(in_dir("in.txt").c_str());
  StrmStream s;
  ASSERT_EQ(strm_open(s, STRM_KIND_FILE, STRM_MODE_INPUT | FILE_MODE_READ, data, nullptr), STRM_OK);
  char line[16];
  EXPECT_EQ(strm_read_line(s, sizeof line, line), STRM_OK);
  EXPECT_STREQ(line, "alpha");
  // What did not fit stays in the stream: "beta" comes as "be" and then "ta", and the text after
  // the last newline still counts as a line.
  EXPECT_EQ(strm_read_line(s, 3, line), STRM_OK);  // cut at size - 1
  EXPECT_STREQ(line, "be");
  EXPECT_EQ(strm_read_line(s, sizeof line, line), STRM_OK);
  EXPECT_STREQ(line, "ta");
  EXPECT_EQ(strm_read_line(s, sizeof line, line), STRM_END);
  EXPECT_EQ(strm_close(s, nullptr), STRM_OK);

  // With no file in the data an input stream asks the Open dialog, which the hook cancels.
  EXPECT_EQ(strm_open(s, STRM_KIND_FILE, STRM_MODE_INPUT, {}, "Open log"), STRM_NOT_OPENED);
  EXPECT_EQ(log.calls, std::vector<std::string>{"open Open log 1 TXT"});
}

TEST_F(StrmTest, PrintfWritesAtMost240Characters) {
  StrmStream s;
  ASSERT_EQ(strm_open(s, STRM_KIND_MEMORY, 0, {}, nullptr), STRM_OK);
  const std::string long_text(300, 'p');
  strm_printf(s, "%0", long_text.c_str());
  StrmHandover out;
  EXPECT_EQ(strm_close(s, &out), STRM_OK);
  // The excess is dropped, not carried over to a further write: 300 characters go in and 240 come
  // out.
  EXPECT_EQ(take_text(out.text), std::string(STRM_LINE_MAX, 'p'));
}

TEST_F(StrmTest, MemoryStreamGrowsByWholeSteps) {
  StrmStream s;
  ASSERT_EQ(strm_open(s, STRM_KIND_MEMORY, 0, {}, nullptr), STRM_OK);
  std::string expected;
  const std::string chunk(STRM_LINE_MAX, 'm');
  // With chunks of 240 this stops after 17 of them, at 4080 characters; the fill of 15 then brings
  // the text to exactly 4095.
  while (expected.size() + chunk.size() <= 4095) {
    strm_write(s, chunk.c_str());
    expected += chunk;
  }
  const std::string fill(4095 - expected.size(), 'f');
  strm_write(s, fill.c_str());
  expected += fill;
  // This single character needs a 4097th byte, so the block must grow without losing what it
  // already holds.
  EXPECT_EQ(strm_write(s, "!"), STRM_OK);  // 4095 characters and the NUL filled 4096 bytes
  expected += "!";
  StrmHandover out;
  EXPECT_EQ(strm_close(s, &out), STRM_OK);
  EXPECT_EQ(mm_size(out.text), expected.size() + 1);  // shrunk to the text and its NUL
  EXPECT_EQ(take_text(out.text), expected);
}

TEST_F(StrmTest, MemoryStreamHoldsAtMost61439Characters) {
  StrmStream s;
  ASSERT_EQ(strm_open(s, STRM_KIND_MEMORY, 0, {}, nullptr), STRM_OK);
  const std::string chunk(4095, 'c');
  // Writes go in whole here; the 240-character limit belongs to strm_printf, not to strm_write.
  for (int i = 0; i < 15; ++i) ASSERT_EQ(strm_write(s, chunk.c_str()), STRM_OK);
  // 15 * 4095 = 61425, so 14 characters remain. With the NUL the text then fills 61440 bytes,
  // which is 15 steps of 4096.
  const std::string rest(61439 - 15 * 4095, 'r');
  EXPECT_EQ(strm_write(s, rest.c_str()), STRM_OK);
  EXPECT_EQ(err_catch([&] { strm_write(s, "x"); }), MM_ERR_TOO_BIG);
  StrmHandover out;
  EXPECT_EQ(strm_close(s, &out), STRM_OK);  // the stream stays usable after the raise
  // The size is unchanged, so the refused write left no part of itself behind.
  EXPECT_EQ(take_text(out.text).size(), 61439u);
}

TEST_F(StrmTest, MemoryInputReadsTheCallersText) {
  const char text[] = "one\r\ntwo";
  MmHandle h = mm_alloc(1, sizeof text);
  std::memcpy(mm_deref_as<char>(h, 1), text, sizeof text);
  StrmData data;
  data.text = h;
  StrmStream s;
  ASSERT_EQ(strm_open(s, STRM_KIND_MEMORY, STRM_MODE_INPUT, data, nullptr), STRM_OK);
  char line[16];
  EXPECT_EQ(strm_read_line(s, sizeof line, line), STRM_OK);
  // A CR ends a line and so does a LF, each on its own. A CR LF pair therefore yields the line and
  // then an empty one.
  EXPECT_STREQ(line, "one");
  EXPECT_EQ(strm_read_line(s, sizeof line, line), STRM_OK);  // the LF behind the CR
  EXPECT_STREQ(line, "");
  EXPECT_EQ(strm_read(s, sizeof line, line), STRM_OK);
  EXPECT_STREQ(line, "two");
  EXPECT_EQ(strm_read(s, sizeof line, line), STRM_END);
  EXPECT_EQ(strm_close(s, nullptr), STRM_OK);
  EXPECT_EQ(mm_lock_count(h), 0);  // the caller's block stays, unlocked
  mm_release(h, 0);

  MmHandle empty = mm_alloc(1, 1);
  mm_deref_as<char>(empty, 1)[0] = '\0';
  data.text = empty;
  // An empty text opens normally; only the read and the close tell that there was nothing in it.
  ASSERT_EQ(strm_open(s, STRM_KIND_MEMORY, STRM_MODE_INPUT, data, nullptr), STRM_OK);
  EXPECT_EQ(strm_read(s, sizeof line, line), STRM_END);
  EXPECT_EQ(strm_close(s, nullptr), STRM_EMPTY);
  mm_release(empty, 0);
}

TEST_F(StrmTest, TextWindowShowsTheTextAtTheClose) {
  StrmStream s;
  StrmData data;
  data.window = 7;
  ASSERT_EQ(strm_open(s, STRM_KIND_MEMORY_DIALOG, 0x1000, data, "Dump"), STRM_OK);
  // Unlike the file and discard kinds, this one answers STRM_OK and not STRM_EMPTY when nothing
  // was written.
  EXPECT_EQ(strm_close(s, nullptr), STRM_OK);  // nothing written, nothing shown
  EXPECT_TRUE(log.calls.empty());

  ASSERT_EQ(strm_open(s, STRM_KIND_MEMORY_DIALOG, 0x1001, data, "Dump"), STRM_OK);
  strm_printf(s, "object %0$n", "A");
  EXPECT_EQ(strm_close(s, nullptr), STRM_OK);
  EXPECT_EQ(log.calls, std::vector<std::string>{"window 1 Dump 7"});
  EXPECT_EQ(log.shown_text, "object A\r\n");

  log.too_many_windows = true;
  ASSERT_EQ(strm_open(s, STRM_KIND_MEMORY_DIALOG, 0, {}, nullptr), STRM_OK);
  strm_write(s, "lost");
  // The raise from the window hook is turned into an answer code by the close. No err_catch
  // surrounds this call, so a raise that got through would break the test.
  EXPECT_EQ(strm_close(s, nullptr), STRM_WRITE_FAILED);
}

TEST_F(StrmTest, TextWindowInput) {
  StrmStream s;
  StrmData data;
  data.window = 3;
  // The entry window returns no block, which counts as a cancel; the window was still asked, hence
  // two entries in the log at the end.
  EXPECT_EQ(strm_open(s, STRM_KIND_MEMORY_DIALOG, STRM_MODE_INPUT, data, "Script"), STRM_NOT_OPENED);
  log.entered = "typed";
  ASSERT_EQ(strm_open(s, STRM_KIND_MEMORY_DIALOG, STRM_MODE_INPUT, data, "Script"), STRM_OK);
  char buffer[16];
  EXPECT_EQ(strm_read(s, sizeof buffer, buffer), STRM_OK);
  EXPECT_STREQ(buffer, "typed");
  EXPECT_EQ(strm_close(s, nullptr), STRM_OK);  // releases the window's text
  EXPECT_EQ(log.calls, (std::vector<std::string>{"entry Script 3", "entry Script 3"}));
}

TEST_F(StrmTest, CopiesOfTheRecordAreOneStream) {
  StrmStream s;
  ASSERT_EQ(strm_open(s, STRM_KIND_MEMORY, 0, {}, nullptr), STRM_OK);
  // The record only refers to the stream, so the copy sees earlier writes and adds to the same
  // text. Closing through either one ends it for both.
  StrmStream copy = s;
  strm_write(s, "written through the record, ");
  strm_write(copy, "then through its copy");
  EXPECT_EQ(copy.id, s.id);
  StrmHandover out;
  EXPECT_EQ(strm_close(copy, &out), STRM_OK);
  EXPECT_EQ(take_text(out.text), "written through the record, then through its copy");

  StrmStream other;
  ASSERT_EQ(strm_open(other, STRM_KIND_MEMORY, 0, {}, nullptr), STRM_OK);
  // A new stream gets a new id, so a record left over from the closed one is not taken for it.
  EXPECT_NE(other.id, s.id);
  strm_close(other, nullptr);
}

}  // namespace
