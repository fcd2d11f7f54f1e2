// driver: a headless desktop that a test drives.
//
// The driver starts the platform headless with fixed settings and a virtual
// clock at 0. The program under test runs on a thread of its own, strictly
// alternating with the test: it runs until it waits for a message (in its
// main loop, a modal dialog, a menu or a capture loop), then the test runs
// until it hands the turn back by injecting input or moving the clock. So a
// test can act while the program sits in a modal loop, and nothing ever runs
// at the same time as anything else. Without a program thread, the test
// pumps the queue itself (pump). Destroying the driver ends a program that
// still waits by throwing out of its wait (so its loops unwind as they would
// for any error), then stops the platform. Start with start and settle.
#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/input.h"
#include "platform/win_system.h"

namespace pl {

// Modifier keys held around a key (driver.key).
constexpr unsigned kShift = 1;
constexpr unsigned kCtrl = 2;
constexpr unsigned kAlt = 4;

class HeadlessDriver {
 public:
  explicit HeadlessDriver(const PlatformSettings& settings = {});
  ~HeadlessDriver();
  HeadlessDriver(const HeadlessDriver&) = delete;
  HeadlessDriver& operator=(const HeadlessDriver&) = delete;

  // The program under test: runs on its own thread until it first waits.
  void start(std::function<int()> program);
  // A program that only runs the message loop, with IsDialogMessage for an active dialog.
  void start_message_loop();
  bool finished() const { return finished_; }
  int exit_code() const { return exit_code_; }
  std::exception_ptr failure() const { return failure_; }  // what escaped the program
  // Gives the program its turn until it waits again (or, without a program
  // thread, dispatches everything queued on the test's own thread).
  void settle();

  // The virtual clock: moves it by ms, letting the program take every timer
  // that falls due on the way, at its own time.
  void advance(uint32_t ms);
  uint32_t now() const;

  // Input; each call settles afterwards. Points are screen pixels.
  void move(int x, int y);
  void press(int x, int y, int button = VK_LBUTTON);
  void release(int x, int y, int button = VK_LBUTTON);
  void click(int x, int y, int button = VK_LBUTTON);
  void double_click(int x, int y);
  void drag(int x1, int y1, int x2, int y2);
  void key(uint8_t vk, unsigned modifiers = 0);
  // Holds the modifier keys down (or lets them go), for presses with them.
  void hold(unsigned modifiers, bool down);
  void type(const std::string& text);  // code page 1252 characters

  // Points of windows, for clicks.
  static POINT client_point(HWND hwnd, int x, int y);  // a client point in screen pixels
  static POINT center_of(HWND hwnd);                    // the middle of the window

  // Observation.
  std::string window_tree() const;  // one line per window, children indented
  HWND find(const char* class_name, const char* text = nullptr) const;  // depth first, visible or not
  unsigned beeps() const;
  bool screenshot(const std::string& png_path) const;

 private:
  enum class Turn { kTest, kProgram };
  void wait_from_program(uint32_t timeout_ms);
  void hand_over();
  void pump();

  std::mutex mutex_;
  std::condition_variable cv_;
  Turn turn_ = Turn::kTest;
  std::thread thread_;
  bool started_ = false;
  bool finished_ = false;
  bool stopping_ = false;
  int exit_code_ = 0;
  std::exception_ptr failure_;
};

}  // namespace pl
