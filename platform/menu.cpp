#include "platform/win_internal.h"

namespace pl::detail {

HMENU class_menu(const WindowClass&, HINSTANCE) { return 0; }
void menu_forget_window(HWND) {}
void menu_bar_command(HWND, WPARAM, LPARAM) {}
void menu_system_popup(HWND) {}

void paint_menu_bar(HWND, HDC dc, const RECT& bar) {
  HBRUSH b = CreateSolidBrush(GetSysColor(COLOR_MENU));
  FillRect(dc, &bar, b);
  DeleteObject(b);
}

}  // namespace pl::detail
