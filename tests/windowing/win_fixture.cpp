/*
 * Runs the program on a headless driver and records the events its windows receive. SetUp resets
 * the file-level state, binds the modules and installs shell_run, so that start() can launch
 * WinMain and receive the frame through g_frame. The static handler shares that state with the
 * fixture: it logs each event, runs any work handed over by run(), or looks up the prepared
 * answer. TearDown ends the program before the driver, resources and bindings are put back.
 */
#include "tests/windowing/win_fixture.h"

#include "foundation/app.h"
#include "graphics/gp.h"
#include "platform/msg.h"

namespace win_test {

std::vector<Logged> g_log;

namespace {

std::map<pl::HWND, std::string> g_names;
std::map<std::pair<std::string, uint16_t>, int16_t> g_answers;
std::function<void()> g_work;
pl::HWND* g_frame = nullptr;
uint16_t g_file_count = 0;
const char* const* g_files = nullptr;

void shell_run() {
  pl::HWND frame;
  win_open_frame(&frame, Desktop::handler, 0, nullptr);
  // The name is known only once the window is open, so events sent during the opening are logged
  // as "?".
  Desktop::name(frame, "frame");
  *g_frame = frame;
  if (g_file_count) win_set_command_files(g_file_count, g_files);
  win_run();
  win_close_frame(frame);
}

}  // namespace

int16_t Desktop::handler(pl::HWND window, WinEvent* event) {
  auto it = g_names.find(window);
  std::string n = it == g_names.end() ? "?" : it->second;
  // The record is copied, but pointers inside it still refer to the sender's data.
  g_log.push_back({n, *event});
  if (event->code == FM_MENU && event->menu.action == kRunCommand && g_work) {
    // Taken out before the call, since work may wait in a modal loop that enters this handler
    // again; a second kRunCommand then finds nothing to run.
    std::function<void()> work = std::move(g_work);
    g_work = nullptr;
    work();
    return 1;
  }
  auto a = g_answers.find({n, event->code});
  return a == g_answers.end() ? 0 : a->second;
}

void Desktop::name(pl::HWND window, const std::string& n) { g_names[window] = n; }
void Desktop::answer(const std::string& window, uint16_t code, int16_t result) { g_answers[{window, code}] = result; }

std::vector<std::string> Desktop::log_of(uint16_t code) const {
  std::vector<std::string> out;
  for (const Logged& l : g_log)
    if (l.event.code == code) out.push_back(l.window);
  return out;
}

void Desktop::clear_log() { g_log.clear(); }

void Desktop::SetUp() {
  g_log.clear();
  g_names.clear();
  g_answers.clear();
  g_work = nullptr;
  g_frame = &frame;
  g_file_count = 0;
  g_files = nullptr;
  driver = std::make_unique<pl::HeadlessDriver>();
  saved_resources = pl::resource_install(&test_resources());
  app_modules_reset();
  app_module_bind(APP_MOD_GRAPHICS, gp_startup, gp_shutdown);
  app_module_bind(APP_MOD_WINDOWS, win_module_init, win_module_term);
  win_install_class_procs();
  shell_main_run_hook = shell_run;
}

void Desktop::start(const char* command_line) {
  driver->start([command_line] { return WinMain(1, 0, command_line, 1); });
  // A failed ASSERT leaves only this function; the calling test goes on.
  ASSERT_TRUE(frame) << "the frame was not opened";
}

void Desktop::start_with_files(uint16_t count, const char* const* names) {
  // Only the pointer is kept, so the array must outlive the start-up.
  g_file_count = count;
  g_files = names;
  start();
}

void Desktop::run(std::function<void()> work) {
  g_work = std::move(work);
  // Posted, not sent, so work runs from the main loop. If it opens a modal dialog, run() returns
  // while work is still waiting there.
  pl::PostMessage(frame, pl::WM_COMMAND, kRunCommand, 0);
  driver->settle();
}

void Desktop::TearDown() {
  if (frame && !driver->finished()) {
    pl::PostQuitMessage(0);
    driver->settle();
  }
  EXPECT_TRUE(driver->finished());
  driver.reset();
  pl::resource_install(saved_resources);
  shell_main_run_hook = [] {};
  app_modules_reset();
}

pl::HWND Desktop::open_document(const std::string& n, pl::HWND parent) {
  pl::HWND w = 0;
  win_open_document(&w, parent ? parent : frame, handler, 0, nullptr);
  name(w, n);
  driver->settle();
  return w;
}

pl::HWND Desktop::open_modeless(const std::string& n, uint16_t template_id, WinDialogMode mode) {
  pl::HWND w = 0;
  win_open_dialog(&w, frame, template_id, mode, handler, 0, nullptr);
  name(w, n);
  driver->settle();
  return w;
}

}  // namespace win_test
