// The window manager's test desktop: the program runs WinMain on the
// headless driver's program thread, with the graphics port and the window
// manager bound into the module table and a shell run that opens the frame
// and runs the main loop. Handlers log the events they receive as
// "name:FM_CODE" and answer what the test asks per (window name, code).
// Work that must run on the program thread (a modal dialog) is handed to
// it as a menu command of the frame (kRunCommand).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/backends/headless/driver.h"
#include "platform/resource.h"
#include "windowing/win.h"

const pl::ResDirectory& test_resources();

namespace win_test {

constexpr uint16_t kRunCommand = 9001;

struct Logged {
  std::string window;
  WinEvent event;
};

class Desktop : public testing::Test {
 public:
  // Handlers and their log.
  static int16_t handler(pl::HWND window, WinEvent* event);
  static void name(pl::HWND window, const std::string& n);
  static void answer(const std::string& window, uint16_t code, int16_t result);

 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts the program; the frame exists when it returns.
  void start(const char* command_line = "");
  // Starts the program with documents named for the start-up event.
  void start_with_files(uint16_t count, const char* const* names);
  // Runs work on the program thread (it may wait there, in a modal loop).
  void run(std::function<void()> work);

  std::vector<std::string> log_of(uint16_t code) const;  // the windows that received code, in order
  void clear_log();

  pl::HWND open_document(const std::string& n, pl::HWND parent = 0);
  pl::HWND open_modeless(const std::string& n, uint16_t template_id = 100, WinDialogMode mode = WIN_DLG_MODELESS);

  std::unique_ptr<pl::HeadlessDriver> driver;
  pl::HWND frame = 0;
  const pl::ResDirectory* saved_resources = nullptr;
};

// What the handlers saw.
extern std::vector<Logged> g_log;

}  // namespace win_test
