// The model module's start and end: the frame and a new model at start-up,
// the class messages in order, the module loop's recovery from errors, and
// File > Exit ending the run.

#include <gtest/gtest.h>

#include <array>
#include <utility>
#include <vector>

#include "objectdb/meta.h"
#include "platform/win.h"
#include "shell/shell_desc.h"
#include "shell/shell_main.h"
#include "shell/shell_registry.h"
#include "tests/shell/shell_fixture.h"

namespace shell_test {
namespace {

using MainRun = Program;

TEST_F(MainRun, StartsWithTheFrameAndANewModelWindow) {
  start();
  std::vector<pl::HWND> windows = model_windows();
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(text_of(windows[0]), "Project1 Model1 1.0");
  EXPECT_EQ(text_of(win_frame()), "QUILLSTAR-DQM");
  expect_golden("startup");
}

TEST_F(MainRun, ExitEndsTheRunWithCodeZero) {
  start();
  command(SHELL_CMD_EXIT);
  EXPECT_TRUE(driver->finished());
  EXPECT_EQ(driver->exit_code(), 0);
}

// Every class's behaviour is replaced by a logger that knows the class's
// number, so the log shows who received which message in which order.
std::vector<std::pair<uint16_t, uint16_t>> g_messages;
template <uint16_t I>
uint16_t log_message(const BdObjectKey*, void* message) {
  g_messages.push_back({static_cast<ShellClassMessage*>(message)->code, I});
  return 0;
}
template <uint16_t... I>
constexpr std::array<ResRoutine, sizeof...(I)> loggers(std::integer_sequence<uint16_t, I...>) {
  return {reinterpret_cast<ResRoutine>(log_message<I>)...};
}
constexpr uint16_t kMaxClasses = 64;

TEST_F(MainRun, ClassesGetTheStartMessageFirstToLastAndTheEndMessageLastToFirst) {
  start();
  uint16_t n = meta_count(META_T_CLASS);
  ASSERT_LE(n, kMaxClasses);
  auto log = loggers(std::make_integer_sequence<uint16_t, kMaxClasses>());
  std::vector<ResRoutine> saved;
  for (uint16_t i = 0; i < n; ++i) {
    ResCell& cell = meta_record<MetaClassRecord>(i)->behaviour()->field[meta_field<META_T_ROUTINE, 44>()];
    saved.push_back(cell.routine);
    cell.routine = log[i];
  }
  g_messages.clear();
  shell_send_class_message(RG_MSG_CLASS_INIT, &mdoc_module_desc);
  shell_send_class_message(RG_MSG_CLASS_TERM, &mdoc_module_desc);
  for (uint16_t i = 0; i < n; ++i)
    meta_record<MetaClassRecord>(i)->behaviour()->field[meta_field<META_T_ROUTINE, 44>()].routine = saved[i];
  ASSERT_EQ(g_messages.size(), 2u * n);
  for (uint16_t i = 0; i < n; ++i) {
    EXPECT_EQ(g_messages[i], std::make_pair(RG_MSG_CLASS_INIT, i));
    EXPECT_EQ(g_messages[n + i], std::make_pair(RG_MSG_CLASS_TERM, static_cast<uint16_t>(n - 1 - i)));
  }
}

}  // namespace
}  // namespace shell_test
