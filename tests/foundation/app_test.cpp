/*
 * Puts a recording initialiser and terminator in every place of the application's module table,
 * runs app_run or WinMain, and compares the log with the order expected. A test picks a position
 * that raises through g_fail_init or g_fail_term, or swaps the shell hook, before it starts the
 * run. Module table, shell hook and registered window classes are shared by the whole process, so
 * the fixture saves the first two, clears the classes, and restores all of it after each test.
 */
#include "foundation/app.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/stock.h"
#include "platform/wndclass.h"

namespace {

std::vector<std::string> g_log;
int g_fail_init = 0;  // position whose initialiser raises, 0 none
int g_fail_term = 0;  // position whose terminator raises, 0 none

template <int K>
void init() {
  // Logged before the raise, so a position that fails still shows up in the log; the expected
  // lists count on that.
  g_log.push_back("init " + std::to_string(K));
  if (K == g_fail_init) err_raise(0x0402);
}
template <int K>
void term() {
  g_log.push_back("term " + std::to_string(K));
  if (K == g_fail_term) err_raise(0x0C05);
}

// The sequence runs from 0 and positions from 1, hence K + 1. Each position gets functions of its
// own, because the table's functions take no argument that could tell them where they stand.
template <int... K>
void bind_all(std::integer_sequence<int, K...>) {
  (app_module_bind(K + 1, init<K + 1>, term<K + 1>), ...);
}

class AppRun : public testing::Test {
 protected:
  void SetUp() override {
    saved_.assign(app_module_table(), app_module_table() + APP_MODULE_COUNT);
    Rebind();
  }
  // Binds the recording modules afresh, keeping the table saved by SetUp.
  void Rebind() {
    bind_all(std::make_integer_sequence<int, APP_MODULE_COUNT>{});
    app_modules_reset();
    g_log.clear();
    g_fail_init = g_fail_term = 0;
    pl::unregister_all_classes();
  }
  void TearDown() override {
    std::copy(saved_.begin(), saved_.end(), app_module_table());
    shell_main_run_hook = saved_shell_;
    pl::unregister_all_classes();
  }
  // Gives initialisers 1 to init_to, then terminators from term_from down to 1; a zero leaves that
  // half out. For example, expected(5, 4) is init 1 to 5, then term 4 to 1.
  static std::vector<std::string> expected(int init_to, int term_from) {
    std::vector<std::string> v;
    for (int k = 1; k <= init_to; ++k) v.push_back("init " + std::to_string(k));
    for (int k = term_from; k >= 1; --k) v.push_back("term " + std::to_string(k));
    return v;
  }
  std::vector<AppModule> saved_;
  // Read when the fixture is constructed, so before a test body can replace the hook.
  void (*saved_shell_)() = shell_main_run_hook;
};

TEST_F(AppRun, NormalRunInitialisesInOrderAndTerminatesInReverse) {
  shell_main_run_hook = [] { g_log.push_back("shell"); };
  EXPECT_EQ(app_run(), 0);
  std::vector<std::string> want = expected(APP_MODULE_COUNT, 0);
  want.push_back("shell");
  for (int k = APP_MODULE_COUNT; k >= 1; --k) want.push_back("term " + std::to_string(k));
  EXPECT_EQ(g_log, want);
}

TEST_F(AppRun, RaisingInitialiserStopsTheWalkAndOnlyEarlierModulesTerminate) {
  // First, middle and last position. At 1 no earlier module exists, so no terminator may run.
  for (int k : {1, 5, APP_MODULE_COUNT}) {
    Rebind();
    g_fail_init = k;
    testing::internal::CaptureStderr();
    EXPECT_EQ(app_run(), 0x0402) << "position " << k;
    // The code is shown as its high and low byte in decimal: 0x0402 gives 4 2, and 0x1402 further
    // down gives 20 2.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "\nErreur 4 2\n");
    EXPECT_EQ(g_log, expected(k, k - 1)) << "position " << k;
    EXPECT_EQ(app_module_table()[k - 1].initialised, 0);
  }
}

TEST_F(AppRun, ErrorEscapingTheShellIsShownAndEveryModuleTerminates) {
  shell_main_run_hook = [] { err_raise(0x1402); };
  testing::internal::CaptureStderr();
  EXPECT_EQ(app_run(), 0x1402);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "\nErreur 20 2\n");
  EXPECT_EQ(g_log, expected(APP_MODULE_COUNT, APP_MODULE_COUNT));
}

TEST_F(AppRun, RaisingTerminatorStopsTheShutDownWalk) {
  g_fail_term = 10;
  testing::internal::CaptureStderr();
  EXPECT_EQ(app_run(), 0x0C05);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "\nErreur 12 5\n");
  std::vector<std::string> want = expected(APP_MODULE_COUNT, 0);
  // Position 10 logs and then raises, so the walk ends there and modules 9 to 1 are never
  // terminated.
  for (int k = APP_MODULE_COUNT; k >= 10; --k) want.push_back("term " + std::to_string(k));
  EXPECT_EQ(g_log, want);
}

TEST_F(AppRun, WinMainRegistersTheSevenClasses) {
  EXPECT_EQ(WinMain(3, 0, "", 1), 0);
  EXPECT_EQ(app_instance(), 3);
  EXPECT_EQ(app_windows_version(), 0x030A);
  struct Want {
    const char* name;
    pl::UINT style;
    bool icon, menu, cursor, window_colour;
  };
  const Want want[] = {
      {"DESKTOP", 0x0808, true, true, true, false},  {"FENETRE", 0x0828, true, false, false, false},
      {"PALETTE", 0x0808, false, false, true, false}, {"SURFACE", 0x0808, false, false, true, true},
      {"DESSIN", 0x0808, false, false, true, false},  {"POPUP", 0x0808, false, false, true, true},
      {"CASIER", 0x0808, false, false, true, false},
  };
  for (const Want& w : want) {
    const pl::WindowClass* c = pl::find_window_class(w.name, 3);
    ASSERT_NE(c, nullptr) << w.name;
    EXPECT_EQ(c->style, w.style) << w.name;
    EXPECT_EQ(c->window_extra, 4) << w.name;
    EXPECT_EQ(c->class_extra, 0) << w.name;
    EXPECT_EQ(c->icon != 0, w.icon) << w.name;
    EXPECT_EQ(c->menu_id, w.menu ? 1 : 0) << w.name;
    EXPECT_EQ(c->cursor, w.cursor ? pl::LoadCursor(0, pl::IDC_ARROW) : 0) << w.name;
    // Windows takes a system colour in place of a brush when it is passed as the colour's number
    // plus one.
    EXPECT_EQ(c->background, w.window_colour ? pl::COLOR_WINDOW + 1 : pl::GetStockObject(pl::WHITE_BRUSH))
        << w.name;
  }
}

TEST_F(AppRun, SecondInstanceRegistersNothingAndStartsNormally) {
  // A previous instance other than 0 skips the registration, yet each module still starts and
  // terminates once.
  EXPECT_EQ(WinMain(3, 2, "", 1), 0);
  EXPECT_EQ(pl::find_window_class("DESKTOP", 3), nullptr);
  EXPECT_EQ(g_log.size(), 2u * APP_MODULE_COUNT);
}

TEST_F(AppRun, FailedRegistrationEndsAtOnceWithMinusOne) {
  pl::WNDCLASS taken{};
  taken.lpfnWndProc = pl::DefWindowProc;
  taken.hInstance = 3;
  taken.lpszClassName = "surface";  // names are compared without case
  ASSERT_NE(pl::RegisterClass(taken), 0);
  EXPECT_EQ(WinMain(3, 0, "", 1), -1);
  EXPECT_TRUE(g_log.empty());
  // Registration stops at the first class that fails: those before SURFACE stay registered, those
  // after it are not tried, and no module is started.
  EXPECT_NE(pl::find_window_class("PALETTE", 3), nullptr);
  EXPECT_EQ(pl::find_window_class("DESSIN", 3), nullptr);
}

}  // namespace
