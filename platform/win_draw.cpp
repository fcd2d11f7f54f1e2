// Drawing of the window layer: device contexts of windows, frames, backgrounds.
// (The pixels come with the GDI; until it is linked these draw nothing.)

#include "platform/win_internal.h"
#include "platform/win_system.h"

namespace pl {

namespace detail {

HDC window_dc(HWND, bool, const RECT*) { return 0; }
void release_window_dc(HDC) {}
bool scroll_screen_pixels(HWND, const RECT&, int, int) { return false; }
void paint_frame(HWND) {}
BOOL erase_background(HWND hwnd, HDC) {
  Window* w = win_ptr(hwnd);
  return w && w->background;
}
void invert_client_rect(HWND, const RECT&) {}
void screen_start(const PlatformSettings&) {}
bool write_screen_png(const std::string&) { return false; }
void delete_clipboard_metafile(uint16_t) {}

}  // namespace detail

}  // namespace pl
