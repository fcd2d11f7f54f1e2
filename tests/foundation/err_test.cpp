/*
 * Checks the chain of error frames and the display of errors. err_catch runs a callable under a
 * new frame and returns 0, or the code that err_raise sent to it. Cleanup records linked with
 * err_link_marked sit on the same chain and run when a raise passes them, unless unlinked first.
 * The chain head is shared state, so several tests check that it is back where it began.
 */
#include "foundation/err.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/kernel.h"

namespace {

TEST(ErrFrames, RaiseReachesInnermostCatchingFrame) {
  std::vector<std::string> log;
  ErrCode outer = err_catch([&] {
    ErrCode inner = err_catch([&] {
      log.push_back("inner work");
      err_raise(0x0C02);
    });
    // The raise ended only the inner callable, so work goes on here; 0x0C02 is 12 * 256 + 2 =
    // 3074.
    log.push_back("inner caught " + std::to_string(inner));
    err_raise(77);
  });
  EXPECT_EQ(outer, 77);
  EXPECT_EQ(log, (std::vector<std::string>{"inner work", "inner caught 3074"}));
  EXPECT_EQ(err_chain_head(), nullptr);
}

TEST(ErrFrames, ZeroArrivesAsOne) {
  // Zero is what err_catch returns when nothing was raised, so a raised zero must change to stay
  // visible.
  EXPECT_EQ(err_catch([] { err_raise(0); }), 1);
}

TEST(ErrFrames, ChainIsRestoredOnBothPaths) {
  ErrFrame* before = err_chain_head();
  EXPECT_EQ(err_catch([] {}), 0);
  EXPECT_EQ(err_chain_head(), before);
  EXPECT_EQ(err_catch([] { err_raise(5); }), 5);
  EXPECT_EQ(err_chain_head(), before);
}

struct Counter {
  int runs = 0;
  static void bump(void* arg) { ++static_cast<Counter*>(arg)->runs; }
};

TEST(ErrFrames, CleanupRecordRunsExactlyOnceWhenARaisePassesIt) {
  Counter c;
  // Declared outside the catch so that it is still alive when the raise reaches it.
  ErrCleanup record(Counter::bump, &c);
  ErrCode code = err_catch([&] {
    err_link_marked(record);
    err_catch([] { err_raise(9); });  // an inner catch does not reach the record
    EXPECT_EQ(c.runs, 0);
    err_raise(42);
  });
  EXPECT_EQ(code, 42);
  EXPECT_EQ(c.runs, 1);
  EXPECT_EQ(err_chain_head(), nullptr);
  // A later raise does not run it again.
  EXPECT_EQ(err_catch([] { err_raise(43); }), 43);
  EXPECT_EQ(c.runs, 1);
}

TEST(ErrFrames, CleanupRecordRunsWhileUnwindingThroughABareFrame) {
  Counter c;
  ErrCleanup record(Counter::bump, &c);
  ErrCode code = err_catch([&] {
    // Links itself when constructed, so the raise meets the record first, then this frame, then
    // the catching one.
    ErrFrame guard;
    err_link_marked(record);
    err_raise(8);
  });
  EXPECT_EQ(code, 8);
  EXPECT_EQ(c.runs, 1);
}

TEST(ErrFrames, RecordStaysLinkedAcrossCallsUntilUnlinked) {
  Counter c;
  ErrCleanup record(Counter::bump, &c);
  ErrCode code = err_catch([&] {
    // Leaving the inner catch removes its own frame but not the record linked above it.
    err_catch([&] { err_link_marked(record); });  // an operation that stays open
    EXPECT_EQ(err_chain_head(), &record);
    err_frame_unlink_marked();                    // the operation ends
    err_raise(3);
  });
  EXPECT_EQ(code, 3);
  EXPECT_EQ(c.runs, 0);
}

TEST(ErrFrames, UnlinkMarkedRemovesTheInnermostMarkedFrameWherever) {
  Counter c;
  ErrCleanup m(Counter::bump, &c);
  err_catch([&] {
    ErrFrame* f1 = err_chain_head();
    err_link_marked(m);
    // Puts a plain frame on top of the record, so the unlink must take the record from the middle
    // and join f2 to f1.
    ErrFrame f2;
    ASSERT_EQ(f2.enclosing(), &m);
    err_frame_unlink_marked();
    EXPECT_EQ(err_chain_head(), &f2);
    EXPECT_EQ(f2.enclosing(), f1);
  });
  err_catch([&] {
    ErrFrame* f1 = err_chain_head();
    err_link_marked(m);
    err_frame_unlink_marked();
    EXPECT_EQ(err_chain_head(), f1);
  });
  EXPECT_EQ(c.runs, 0);
}

TEST(ErrShow, ShowsHighAndLowByte) {
  unsigned beeps = pl::beep_count();
  testing::internal::CaptureStderr();
  // The high and low bytes are shown in decimal, 12 and 2, with one beep a call.
  err_show(0x0C02);
  err_show(0x0402);
  std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, "\nErreur 12 2\n\nErreur 4 2\n");
  EXPECT_EQ(pl::beep_count(), beeps + 2);
}

TEST(ErrShow, FatalTextIsCutTo49Characters) {
  std::string sixty(60, 'x');
  // Varied letters would reveal a cut at the wrong end, which sixty equal ones would hide.
  for (int i = 0; i < 60; ++i) sixty[i] = static_cast<char>('a' + i % 26);
  testing::internal::CaptureStderr();
  ErrCode code = err_catch([&] { err_fatal(sixty.c_str()); });
  std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, ERR_FATAL);
  EXPECT_EQ(std::string(err_fatal_text()), sixty.substr(0, 49));
  EXPECT_EQ(out, "Bombe!\n" + sixty.substr(0, 49) + "\n");
}

}  // namespace
