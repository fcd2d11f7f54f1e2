/*
 * Holds the one running instance of the window layer: its backend, its settings and a running
 * flag, kept in a single static record. Starting stores the settings and backend first, because
 * the screen and the desktop window are built from them, then registers classes and creates the
 * desktop. Stopping goes the other way, destroying windows while the backend is still there and
 * releasing it last. The rest picks a backend from an option or the host's environment.
 */
#include "platform/win_system.h"

#include <cstdlib>

#include "platform/backends/headless/headless.h"
#include "platform/input.h"
#include "platform/msg.h"
#include "platform/ctl_internal.h"
#include "platform/win_internal.h"

namespace pl {

using namespace detail;

namespace {

constexpr const char* kDesktopClass = "#desktop";

struct System {
  std::unique_ptr<Backend> backend;
  PlatformSettings settings;
  bool running = false;
};

System& sys() {
  static System s;
  return s;
}

LRESULT desktop_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) { return DefWindowProc(hwnd, msg, wp, lp); }

void make_desktop() {
  WNDCLASS wc;
  wc.lpfnWndProc = desktop_proc;
  wc.lpszClassName = kDesktopClass;
  wc.hbrBackground = kDesktopBrush;
  register_system_class(wc);
  Window w;
  w.proc = desktop_proc;
  w.class_name = kDesktopClass;
  w.background = kDesktopBrush;
  w.style = WS_VISIBLE | WS_CLIPCHILDREN;
  w.rect = make_rect(0, 0, sys().settings.width, sys().settings.height);
  w.client = w.rect;
  w.normal = w.rect;
  w.created = true;
  WinState& s = win_state();
  // The handle exists only once the table has taken the window, so self is filled in afterwards
  // through a new lookup.
  s.desktop = s.windows.add(std::move(w));
  win_ptr(s.desktop)->self = s.desktop;
  invalidate_tree(s.desktop);
}

}  // namespace

namespace detail {

void register_layer_classes() {
  register_dialog_class();
  register_control_classes();
  register_menu_class();
  register_mdi_class();
}

void layer_reset() {
  mdi_reset();
  menu_reset();
  dialog_reset();
  clipboard_reset();
  button_reset();
  static_reset();
  edit_reset();
  listbox_reset();
}

}  // namespace detail

void platform_start(std::unique_ptr<Backend> b, const PlatformSettings& settings) {
  if (sys().running) platform_stop();
  sys().settings = settings;
  sys().backend = std::move(b);
  sys().running = true;
  screen_start(settings);
  register_layer_classes();
  make_desktop();
}

void platform_stop() {
  if (!sys().running) return;
  WinState& s = win_state();
  if (Window* d = win_ptr(s.desktop)) {
    // A copy, because destroying windows changes the desktop's child list; one destruction may
    // take others with it, so each handle is checked first.
    std::vector<HWND> tops = d->children;
    for (HWND h : tops)
      if (win_ptr(h)) DestroyWindow(h);
  }
  layer_reset();
  // The desktop was not among the windows destroyed above; its entry goes here, before the state
  // that holds its handle is reset.
  s.windows.clear();
  s = WinState{};
  queue_reset();
  input_state_reset();
  unregister_all_classes();
  sys().backend.reset();
  sys().running = false;
}

bool platform_running() { return sys().running; }
const PlatformSettings& platform_settings() { return sys().settings; }

Backend& backend() {
  // Static, so callers get a valid reference before the start and after the stop and need no null
  // test.
  static HeadlessBackend idle;
  return sys().backend ? *sys().backend : idle;
}

int screen_width() { return sys().settings.width; }
int screen_height() { return sys().settings.height; }

std::unique_ptr<Backend> make_backend(BackendKind kind, std::string* why) {
  if (kind == BackendKind::kHeadless) return std::make_unique<HeadlessBackend>();
  return make_sdl_backend(why);
}

bool choose_backend(const std::string& option, BackendKind* kind) {
  if (option == "headless") {
    *kind = BackendKind::kHeadless;
  } else if (option == "sdl") {
    *kind = BackendKind::kSdl;
  } else if (option.empty()) {
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // A variable that is set but empty counts as no display.
    bool shown = (display && *display) || (wayland && *wayland);
    *kind = shown && sdl_available() ? BackendKind::kSdl : BackendKind::kHeadless;
  } else {
    return false;
  }
  return true;
}

#ifndef QUILL_HAVE_SDL
std::unique_ptr<Backend> make_sdl_backend(std::string* why) {
  if (why) *why = "this build has no SDL display";
  return nullptr;
}
bool sdl_available() { return false; }
#endif

}  // namespace pl
