/*
 * Sets up the process for a run of the program, drives that run, and clears up after it. SetUp
 * prepares folder, resources and modules but starts nothing; start() then runs WinMain on the
 * driver, and the other helpers act on the live program by posting messages and letting it settle.
 * begin_program and end_program must come in pairs, because they change state shared by the whole
 * process.
 */
#include "tests/shell/shell_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

#include "foundation/app.h"
#include "graphics/gp.h"
#include "objectdb/integrity.h"
#include "objectdb/meta.h"
#include "objectdb/module.h"
#include "objectdb/service.h"
#include "objectdb/trans.h"
#include "platform/dlg.h"
#include "platform/msg.h"
#include "platform/screen.h"
#include "platform/win.h"
#include "resources/resources.h"
#include "screens/ecran.h"
#include "shell/shell_main.h"
#include "shell/shell_desc.h"
#include "windowing/menu.h"

namespace shell_test {

namespace {

// Reads the bytes unchanged. A file that cannot be opened gives an empty string, so a missing
// golden fails the comparison with a written picture.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The directory that was installed before begin_program, put back by end_program. There is one
// slot, so runs cannot be nested.
const pl::ResDirectory* g_saved_resources = nullptr;

// A path of the temporary folder that no other test takes, nor the same test
// run at once from another build.
std::string own_temp_path(const std::string& what) {
  // For process 812, test Foo and "_startup.png" the name is shell_812_Foo_startup.png. It needs a
  // running test, as current_test_info() is null outside one.
  return testing::TempDir() + "shell_" + std::to_string(getpid()) + "_" +
         testing::UnitTest::GetInstance()->current_test_info()->name() + what;
}

}  // namespace

std::string begin_program() {
  std::string scratch = own_temp_path("");
  // A process number can come round again, so a folder left by an earlier run is emptied first.
  std::filesystem::remove_all(scratch);
  std::filesystem::create_directories(scratch);
  std::filesystem::current_path(scratch);
  g_saved_resources = pl::resource_install(&resources_program());
  app_modules_reset();
  app_module_bind(APP_MOD_GRAPHICS, gp_startup, gp_shutdown);
  app_module_bind(APP_MOD_DATABASE, bd_module_init, bd_module_term);
  app_module_bind(APP_MOD_WINDOWS, win_module_init, win_module_term);
  app_module_bind(APP_MOD_SHELL, mdoc_module_init, mdoc_module_term);
  app_module_bind(APP_MOD_SCREENS, ecran_module_init, ecran_module_term);
  win_install_class_procs();
  shell_main_run_hook = shell_main_run;
  return scratch;
}

void end_program() {
  pl::resource_install(g_saved_resources);
  shell_main_run_hook = [] {};
  app_modules_reset();
  shell_set_command_files(0, nullptr);
}

void expect_screen_golden(const std::string& name) {
  std::string out = own_temp_path("_" + name + ".png");
  ASSERT_TRUE(pl::screen_write_png(out));
  std::string golden = std::string(QUILL_TEST_DATA) + "/golden/" + name + ".png";
  if (std::getenv("QUILL_UPDATE_GOLDEN")) {
    std::filesystem::copy_file(out, golden, std::filesystem::copy_options::overwrite_existing);
    return;
  }
  // Compares the PNG files byte for byte, with no slack for differing pixels.
  EXPECT_TRUE(read_file(out) == read_file(golden)) << "compare " << out << " with " << golden;
}

void Program::SetUp() {
  driver = std::make_unique<pl::HeadlessDriver>();
  // The program is not running yet, so a test can still change module settings before it calls
  // start().
  scratch = begin_program();
}

void Program::start(std::initializer_list<const char*> documents) {
  for (const char* d : documents) documents_.push_back(d);
  // A second loop, because documents_ may move its strings as it grows, and pointers taken during
  // the first would then dangle. Both lists are only appended to, so start() is meant to be called
  // once a test.
  for (const std::string& d : documents_) names_.push_back(d.c_str());
  shell_set_command_files(static_cast<uint16_t>(names_.size()), names_.data());
  driver->start([] { return WinMain(1, 0, "", 1); });
  ASSERT_FALSE(driver->finished()) << "the program ended at start-up";
}

void Program::command(uint16_t id) {
  // Posted, not sent: the program handles it in its own loop, so a command that opens a modal
  // dialog does not hold up the test.
  pl::PostMessage(win_frame(), pl::WM_COMMAND, id, 0);
  driver->settle();
}

pl::HMENU Program::updated_bar() {
  pl::HMENU bar = 0;
  menu_get_window_menu(win_frame(), &bar);
  // Sent, so the items are up to date before the bar is handed back to greyed() and checked().
  pl::SendMessage(win_frame(), pl::WM_INITMENU, bar, 0);
  return bar;
}
bool Program::greyed(pl::HMENU menu, uint16_t id) { return menu_get_item_state(menu, id) & MENU_STATE_GREYED; }
bool Program::checked(pl::HMENU menu, uint16_t id) { return menu_get_item_state(menu, id) & MENU_STATE_CHECKED; }

void Program::answer_file_dialog(const std::string& name) {
  pl::HWND dialog = pl::GetActiveWindow();
  pl::SetDlgItemText(dialog, 3, name.c_str());
  driver->key(pl::VK_RETURN);
}

void Program::press(uint16_t id) {
  pl::HWND dialog = pl::GetActiveWindow();
  pl::PostMessage(dialog, pl::WM_COMMAND, id, 0);
  driver->settle();
}

std::string Program::text_of(pl::HWND window) {
  char text[256] = "";
  pl::GetWindowText(window, text, sizeof text);
  return text;
}

MdocView* Program::view() const {
  std::vector<pl::HWND> w = model_windows();
  return w.empty() ? nullptr : mdoc_view_of_window(w[0]);
}

BdObjectKey Program::add(const char* cls) {
  BdObjectKey k{};
  bd_service<BD_SVC_CREATE>(&k, bd_class_by_name(cls));
  return k;
}

void Program::link(const BdObjectKey& o, const char* cls, const char* attr, const BdObjectKey& target) {
  shell_write_link(&o, bd_class_attr_by_name(bd_class_by_name(cls), attr), &target);
}

ErrCode Program::commit() {
  // The raised error becomes a code, 0 for a good commit. A test that expects a refusal catches
  // bd_trans_end itself, since here each violation counts as a failure.
  ErrCode code = err_catch(bd_trans_end);
  for (uint32_t i = 0; i < bd_violation_count(); ++i) {
    BdViolation x{};
    bd_violation_get(i, &x);
    ADD_FAILURE() << x.code << " " << x.cls->name() << " " << (x.attribute ? x.attribute->name() : "");
  }
  return code;
}

std::vector<pl::HWND> Program::model_windows() const {
  std::vector<pl::HWND> out;
  for (pl::HWND w = pl::GetWindow(win_mdi_client(), pl::GW_CHILD); w; w = pl::GetWindow(w, pl::GW_HWNDNEXT))
    out.push_back(w);
  return out;
}

void Program::TearDown() {
  if (!driver->finished()) {
    // WinMain must return before the driver is destroyed, and the driver must be gone before
    // end_program takes away the modules and resources the program uses.
    pl::PostQuitMessage(0);
    driver->settle();
  }
  driver.reset();
  end_program();
}

}  // namespace shell_test
