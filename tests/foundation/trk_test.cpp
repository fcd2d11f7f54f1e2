/*
 * Checks that a scope remembers the blocks, arrays, windows, files and streams registered in it,
 * and that an abort releases them. A test opens a scope with trk_begin, acquires things through
 * the trk_ calls, and ends with trk_abort, which answers 1 when no release failed, or with
 * trk_end, which releases nothing. Hooks write closed windows and shown texts to one event list,
 * so the order of release can be compared.
 */
#include "foundation/trk.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/foundation/file_fixture.h"

namespace {

// Lets the hooks, which capture nothing, reach the event list of the running test.
std::vector<std::string>* g_events = nullptr;

class TrkTest : public FoundationFileFixture {
 protected:
  void SetUp() override {
    FoundationFileFixture::SetUp();
    // Started after the base fixture and ended before it, so the tracker lives inside what the
    // base sets up.
    trk_module_init();
    g_events = &events;
    saved_close_ = trk_close_window_hook;
    saved_window_ = strm_text_window_hook;
    trk_close_window_hook = [](pl::HWND w) { g_events->push_back("close window " + std::to_string(w)); };
    strm_text_window_hook = [](uint16_t, const char*, pl::HWND, const char* text) {
      g_events->push_back(std::string("show ") + text);
    };
  }
  void TearDown() override {
    trk_close_window_hook = saved_close_;
    strm_text_window_hook = saved_window_;
    g_events = nullptr;
    trk_module_term();
    FoundationFileFixture::TearDown();
  }
  // Asking the size of a released block raises, and err_catch answers 0 only when nothing was
  // raised.
  static bool exists(MmHandle h) { return err_catch([&] { mm_size(h); }) == 0; }

  std::vector<std::string> events;

 private:
  decltype(trk_close_window_hook) saved_close_ = nullptr;
  decltype(strm_text_window_hook) saved_window_ = nullptr;
};

TEST_F(TrkTest, AbortedOperationReleasesEverythingOnce) {
  MmHandle block = 0, array = 0;
  StrmStream shown, memory;
  StrmData over_frame;
  over_frame.window = 1;
  trk_begin(0, nullptr);
  ErrCode code = err_catch([&] {
    trk_alloc(&block, 100);
    // Locked twice and never unlocked, as an error in mid-operation would leave it; the abort must
    // release it all the same.
    mm_lock(block, 0);
    mm_lock(block, 0);
    trk_array_create(&array, 10, 8);
    trk_table_lock(array);
    trk_add_window(9);
    // A failed ASSERT leaves only the lambda; the code would then be 0, so the check for 4894
    // below fails as well.
    ASSERT_EQ(trk_stream_open(memory, STRM_KIND_MEMORY, 0, {}, nullptr), STRM_OK);
    ASSERT_EQ(trk_stream_open(shown, STRM_KIND_MEMORY_DIALOG, 0, over_frame, "Dump"), STRM_OK);
    // The records change with every write; the tracker must still find the streams.
    strm_printf(memory, "%0", std::string(5000, 'm').c_str());
    strm_printf(shown, "first ");
    strm_printf(shown, "second");
    err_raise(4894);
  });
  EXPECT_EQ(code, 4894);
  EXPECT_EQ(trk_abort(), 1);
  EXPECT_FALSE(exists(block));
  EXPECT_FALSE(exists(array));
  EXPECT_EQ(strm_is_open(memory), 0);
  EXPECT_EQ(strm_is_open(shown), 0);
  // Streams go first, windows after them.
  EXPECT_EQ(events, (std::vector<std::string>{"show first second", "close window 9"}));
}

TEST_F(TrkTest, WhatWasReleasedBeforeTheErrorIsNotReleasedAgain) {
  MmHandle block = 0, array = 0;
  StrmStream s;
  trk_begin(0, nullptr);
  trk_alloc(&block, 16);
  trk_release(block);
  trk_array_create(&array, 0, 4);
  ArrTable* table = trk_table_lock(array);
  // Locking takes the array's handle, but unlocking takes the table pointer that the lock
  // returned.
  trk_table_unlock(table);
  trk_array_destroy(array);
  trk_add_window(4);
  trk_close_window(4);
  ASSERT_EQ(trk_stream_open(s, STRM_KIND_MEMORY_DIALOG, 0, {}, nullptr), STRM_OK);
  strm_printf(s, "written");
  EXPECT_EQ(trk_stream_close(s, nullptr), STRM_OK);
  // The regular close calls above have already left events; only those of the abort matter from
  // here on.
  events.clear();
  // A second release of any of them would fail, and the answer would be 0.
  EXPECT_EQ(trk_abort(), 1);
  EXPECT_TRUE(events.empty());
}

TEST_F(TrkTest, FailedReleaseIsReportedAndTheWalkGoesOn) {
  MmHandle gone = 0, kept = 0;
  trk_begin(0, nullptr);
  trk_alloc(&gone, 8);
  trk_alloc(&kept, 8);
  mm_release(gone, 0);  // behind the tracker's back
  // The 0 reports that the first block was already gone; it does not mean that the walk stopped
  // there.
  EXPECT_EQ(trk_abort(), 0);
  EXPECT_FALSE(exists(kept));
}

TEST_F(TrkTest, NestedScopesReleaseOnlyTheirOwn) {
  MmHandle outer = 0, inner = 0, later = 0;
  trk_begin(0, nullptr);
  trk_alloc(&outer, 8);
  trk_begin(0, nullptr);
  trk_alloc(&inner, 8);
  EXPECT_EQ(trk_abort(), 1);
  EXPECT_FALSE(exists(inner));
  EXPECT_TRUE(exists(outer));
  // The abort of the inner scope closed it, so this block belongs to the outer one and goes with
  // the second abort.
  trk_alloc(&later, 8);  // the outer scope is current again
  EXPECT_EQ(trk_abort(), 1);
  EXPECT_FALSE(exists(outer));
  EXPECT_FALSE(exists(later));
}

TEST_F(TrkTest, NormalEndKeepsWhatIsRegistered) {
  // Static so that the lambdas can set it without a capture, and reset by hand because it outlives
  // a single run.
  static uint32_t called_with = 0;
  called_with = 0;
  MmHandle block = 0;
  trk_begin(77, [](uint32_t arg) { called_with = arg; });
  trk_alloc(&block, 8);
  // The callback given to trk_begin is for aborts only: a normal end neither calls it nor touches
  // the block, which the test must now release.
  trk_end();
  EXPECT_EQ(called_with, 0u);
  EXPECT_TRUE(exists(block));
  mm_release(block, 0);

  trk_begin(78, [](uint32_t arg) { called_with = arg; });
  EXPECT_EQ(trk_abort(), 1);
  EXPECT_EQ(called_with, 78u);

  // With no scope open: nothing to end or abort, nothing registered.
  trk_end();
  EXPECT_EQ(trk_abort(), 1);
  // The allocation works without a scope, but nobody will clean up after it.
  trk_alloc(&block, 8);
  EXPECT_TRUE(exists(block));
  mm_release(block, 0);
}

TEST_F(TrkTest, AbortClosesFilesAndFileStreams) {
  StrmStream report, empty;
  StrmData data;
  data.file = file_from_path(in_dir("report.txt").c_str());
  StrmData quiet;
  quiet.file = file_from_path(in_dir("empty.txt").c_str());
  FileRef extra = file_from_path(in_dir("extra.bin").c_str());
  file_open(extra, FILE_MODE_WRITE);
  trk_begin(0, nullptr);
  ASSERT_EQ(trk_stream_open(report, STRM_KIND_FILE, FILE_MODE_WRITE, data, nullptr), STRM_OK);
  ASSERT_EQ(trk_stream_open(empty, STRM_KIND_FILE, STRM_MODE_QUIET | FILE_MODE_WRITE, quiet, nullptr), STRM_OK);
  trk_add_file(extra);
  // The text may still be buffered here; finding it on disk afterwards shows that the abort closed
  // the stream properly.
  strm_printf(report, "partial report$n");
  file_write(extra, "xyz", 3);
  EXPECT_EQ(trk_abort(), 1);
  EXPECT_EQ(read_text("report.txt"), "partial report\r\n");
  // The abort closes a stream as a normal close would, so a file with nothing written is deleted.
  EXPECT_FALSE(std::filesystem::exists(in_dir("empty.txt")));
  EXPECT_EQ(read_text("extra.bin"), "xyz");  // closed, so written out
}

TEST_F(TrkTest, StreamThatDoesNotOpenIsNotRegistered) {
  StrmStream s;
  trk_begin(0, nullptr);
  EXPECT_EQ(trk_stream_open(s, STRM_KIND_NONE, 0, {}, nullptr), STRM_NOT_OPENED);
  EXPECT_EQ(trk_stream_open(s, STRM_KIND_FILE, 0x3001, {}, nullptr), STRM_NOT_OPENED);  // Save As cancelled
  // The answer 1 shows that the abort met nothing it failed to release.
  EXPECT_EQ(trk_abort(), 1);
}

TEST_F(TrkTest, TermDropsTheScopesLeftOpen) {
  MmHandle block = 0;
  trk_begin(0, nullptr);
  trk_begin(0, nullptr);
  trk_alloc(&block, 8);
  trk_module_term();
  EXPECT_TRUE(exists(block));  // released by nobody: the lists go, not what they hold
  mm_release(block, 0);
  // Started again because TearDown ends the module once more; the abort that follows finds no
  // scope left from before.
  trk_module_init();
  EXPECT_EQ(trk_abort(), 1);
}

}  // namespace
