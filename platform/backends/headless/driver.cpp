/*
 * Passes a single turn between the test's thread and the program's thread through turn_, which
 * mutex_ guards and cv_ signals. Input helpers queue their events and call settle, which gives the
 * turn away and blocks until the program waits again or ends. The program gives it back from
 * inside the backend's wait, through the waiter that start installs. Because only the holder of
 * the turn runs, window state and the clock are read here without further locking. Before start,
 * settle dispatches the queue on the caller's own thread instead.
 */
#include "platform/backends/headless/driver.h"

#include <cstdio>

#include "platform/backends/headless/headless.h"
#include "platform/dlg.h"
#include "platform/kernel.h"
#include "platform/msg.h"
#include "platform/win_internal.h"

namespace pl {

using namespace detail;

namespace {

// Thrown out of the program's wait when the driver goes away.
struct SessionEnded {};

constexpr int kMaxTimerSteps = 100000;  // a timer of 0 ms must not hold the clock forever

// Valid only while the headless backend is installed, from the constructor's platform_start until
// platform_stop.
HeadlessBackend& headless() { return *headless_backend(); }

void describe(std::string& out, HWND hwnd, int depth) {
  Window* w = win_ptr(hwnd);
  if (!w) return;
  WinState& s = win_state();
  RECT r = window_screen_rect(w);
  char line[160];
  // The starred width pads an empty string, so depth 2 indents by four spaces. A long title is cut
  // to fit the buffer.
  std::snprintf(line, sizeof line, "%*s%s \"%s\"", depth * 2, "", w->class_name.c_str(), w->text.c_str());
  out += line;
  if (!is_top_level(w) && w->id) out += " id=" + std::to_string(w->id);
  std::snprintf(line, sizeof line, " (%d,%d %dx%d)", r.left, r.top, rect_width(r), rect_height(r));
  out += line;
  if (!(w->style & WS_VISIBLE)) out += " hidden";
  if (w->style & WS_DISABLED) out += " disabled";
  if (w->style & WS_MAXIMIZE) out += " maximised";
  if (w->style & WS_MINIMIZE) out += " minimised";
  if (s.active == hwnd) out += " active";
  if (s.focus == hwnd) out += " focus";
  out += '\n';
  for (HWND c : w->children) describe(out, c, depth + 1);
}

// Tests each child before its descendants and never returns hwnd itself. A null class or text
// matches anything; a given text must match exactly.
HWND find_in(HWND hwnd, const char* class_name, const char* text) {
  Window* w = win_ptr(hwnd);
  if (!w) return 0;
  for (HWND c : w->children) {
    Window* k = win_ptr(c);
    if ((!class_name || class_name_equal(k->class_name, class_name)) && (!text || k->text == text)) return c;
    if (HWND h = find_in(c, class_name, text)) return h;
  }
  return 0;
}

}  // namespace

HeadlessDriver::HeadlessDriver(const PlatformSettings& settings) {
  platform_start(std::make_unique<HeadlessBackend>(), settings);
}

HeadlessDriver::~HeadlessDriver() {
  if (started_ && !finished_) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Giving the turn with stopping_ set wakes the program inside wait_from_program, which then
      // throws instead of returning.
      stopping_ = true;
      turn_ = Turn::kProgram;
    }
    cv_.notify_all();
  }
  // The join comes before platform_stop because the unwinding program may still use windows. A
  // finished program's thread needs joining as well.
  if (thread_.joinable()) thread_.join();
  platform_stop();
}

void HeadlessDriver::start(std::function<int()> program) {
  started_ = true;
  // Installed before the thread exists, so the program's very first wait already finds it.
  headless().set_waiter([this](uint32_t timeout) { wait_from_program(timeout); });
  thread_ = std::thread([this, program = std::move(program)] {
    {
      // Holds the new thread until hand_over below. The lock ends with this block because the
      // program's own waits lock the same mutex.
      std::unique_lock<std::mutex> lock(mutex_);
      cv_.wait(lock, [this] { return turn_ == Turn::kProgram; });
    }
    int code = 0;
    std::exception_ptr failure;
    try {
      if (!stopping_) code = program();
    } catch (const SessionEnded&) {
    } catch (...) {
      // An exception leaving a thread function would terminate the process, so it is kept for
      // failure(). SessionEnded is dropped and leaves exit code 0.
      failure = std::current_exception();
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // The results are stored under the lock before the turn changes, so the test sees them as
      // soon as hand_over returns.
      exit_code_ = code;
      failure_ = failure;
      finished_ = true;
      turn_ = Turn::kTest;
    }
    cv_.notify_all();
  });
  hand_over();
}

void HeadlessDriver::start_message_loop() {
  start([] {
    MSG m;
    while (GetMessage(&m, 0, 0, 0)) {
      HWND active = GetActiveWindow();
      // A message the dialog has consumed must not be dispatched too, or it would be handled
      // twice.
      if (class_name_equal(window_class_name(active), kDialogClass) && IsDialogMessage(active, &m)) continue;
      TranslateMessage(&m);
      DispatchMessage(&m);
    }
    return static_cast<int>(m.wParam);
  });
}

// The timeout is ignored: however short it is, the program sleeps until the test returns the turn,
// and advance makes timers due by moving the clock.
void HeadlessDriver::wait_from_program(uint32_t) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Catches a program that waits again while it is being ended; blocking here would leave the
  // destructor's join hanging.
  if (stopping_) throw SessionEnded{};
  turn_ = Turn::kTest;
  cv_.notify_all();
  cv_.wait(lock, [this] { return turn_ == Turn::kProgram; });
  if (stopping_) throw SessionEnded{};
}

// Needs a program that has not finished, since nobody else would ever return the turn. settle
// checks this first.
void HeadlessDriver::hand_over() {
  std::unique_lock<std::mutex> lock(mutex_);
  turn_ = Turn::kProgram;
  cv_.notify_all();
  cv_.wait(lock, [this] { return turn_ == Turn::kTest; });
}

void HeadlessDriver::pump() {
  MSG m;
  while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
    if (m.message == WM_QUIT) {
      // Reading WM_QUIT removed it from the queue, so it is posted again for whoever reads next.
      PostQuitMessage(static_cast<int>(m.wParam));
      return;
    }
    TranslateMessage(&m);
    DispatchMessage(&m);
  }
}

void HeadlessDriver::settle() {
  if (!started_) {
    pump();
    return;
  }
  if (!finished_) hand_over();
}

uint32_t HeadlessDriver::now() const { return headless().now(); }

// Jumps from one due timer to the next, settling at each. From 0, advance(100) with a repeating 40
// ms timer stops at 40 and 80, then ends at 100.
void HeadlessDriver::advance(uint32_t ms) {
  uint32_t target = now() + ms;
  for (int step = 0; step < kMaxTimerSteps; ++step) {
    DWORD due = 0;
    // The signed difference keeps the order right when the clock wraps: with target 14 and due
    // 4294967290 it is 20, so the timer still counts as due. Steps must therefore stay below 2^31
    // ms.
    if (!queue_next_timer(&due) || static_cast<int32_t>(target - due) < 0) break;
    // A timer already overdue is taken at the present time; the clock is not moved back.
    if (static_cast<int32_t>(due - now()) > 0) headless().set_clock(due);
    settle();
    if (started_ && finished_) break;
  }
  headless().set_clock(target);
  settle();
}

void HeadlessDriver::move(int x, int y) {
  input_mouse_move(x, y);
  settle();
}

void HeadlessDriver::press(int x, int y, int button) {
  // The move is queued first so that the button acts at this point.
  input_mouse_move(x, y);
  input_mouse_button(button, true);
  settle();
}

void HeadlessDriver::release(int x, int y, int button) {
  input_mouse_move(x, y);
  input_mouse_button(button, false);
  settle();
}

void HeadlessDriver::click(int x, int y, int button) {
  press(x, y, button);
  release(x, y, button);
}

void HeadlessDriver::double_click(int x, int y) {
  // The clock is not advanced between the clicks, so both carry the same virtual time.
  click(x, y);
  click(x, y);
}

void HeadlessDriver::drag(int x1, int y1, int x2, int y2) {
  press(x1, y1);
  // The stop halfway gives the program two separate moves with the button down.
  move((x1 + x2) / 2, (y1 + y2) / 2);
  move(x2, y2);
  release(x2, y2);
}

void HeadlessDriver::key(uint8_t vk, unsigned modifiers) {
  if (modifiers & kShift) input_key(VK_SHIFT, true);
  if (modifiers & kCtrl) input_key(VK_CONTROL, true);
  if (modifiers & kAlt) input_key(VK_MENU, true);
  input_key(vk, true);
  input_key(vk, false);
  // Modifiers go up in the reverse order, after the key, so they enclose it completely.
  if (modifiers & kAlt) input_key(VK_MENU, false);
  if (modifiers & kCtrl) input_key(VK_CONTROL, false);
  if (modifiers & kShift) input_key(VK_SHIFT, false);
  settle();
}

void HeadlessDriver::hold(unsigned modifiers, bool down) {
  if (modifiers & kShift) input_key(VK_SHIFT, down);
  if (modifiers & kCtrl) input_key(VK_CONTROL, down);
  if (modifiers & kAlt) input_key(VK_MENU, down);
  settle();
}

void HeadlessDriver::type(const std::string& text) {
  for (char c : text) {
    // Characters above 127 may be negative as char, which would spoil the range tests.
    auto ch = static_cast<uint8_t>(c);
    uint8_t vk = 0;
    bool shift = false;
    if (ch >= 'a' && ch <= 'z') {
      // Letter keys are named by their capitals: 'a' sends key 'A' without Shift, with 'a' as its
      // character.
      vk = static_cast<uint8_t>(ch - 'a' + 'A');
    } else if (ch >= 'A' && ch <= 'Z') {
      vk = ch;
      shift = true;
    } else if ((ch >= '0' && ch <= '9') || ch == ' ' || ch == '\r' || ch == '\t' || ch == '\b') {
      vk = ch == '\r' ? VK_RETURN : ch;
    }
    if (shift) input_key(VK_SHIFT, true);
    if (vk) {
      input_key(vk, true, ch);
      input_key(vk, false);
    } else {
      // Other characters, such as punctuation and accented letters, arrive as text with no key
      // press.
      input_char(ch);
    }
    if (shift) input_key(VK_SHIFT, false);
    settle();
  }
}

POINT HeadlessDriver::client_point(HWND hwnd, int x, int y) {
  POINT p = make_point(x, y);
  ClientToScreen(hwnd, &p);
  return p;
}

POINT HeadlessDriver::center_of(HWND hwnd) {
  RECT r;
  GetWindowRect(hwnd, &r);
  return make_point((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

std::string HeadlessDriver::window_tree() const {
  std::string out;
  // The desktop itself is not listed; its children start at depth 0.
  Window* d = win_ptr(win_state().desktop);
  if (d)
    for (HWND c : d->children) describe(out, c, 0);
  return out;
}

HWND HeadlessDriver::find(const char* class_name, const char* text) const {
  return find_in(win_state().desktop, class_name, text);
}

unsigned HeadlessDriver::beeps() const { return beep_count(); }

bool HeadlessDriver::screenshot(const std::string& png_path) const { return write_screen_png(png_path); }

}  // namespace pl
