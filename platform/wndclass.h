// wndclass: the table of registered window classes.
//
// A class is registered once per instance under a name compared without case;
// registering a name that the instance has already registered fails. The
// layer's own classes ("Button", "Edit", "Static", "ListBox", "mdiclient" and
// the dialog class) are system classes, found from every instance after the
// instance's own. The window layer looks classes up here when it creates a
// window. Icons, cursors and brushes are kept as the handles the caller gave.
#pragma once

#include <string>

#include "platform/types.h"

namespace pl {

constexpr UINT CS_VREDRAW    = 0x0001;
constexpr UINT CS_HREDRAW    = 0x0002;
constexpr UINT CS_DBLCLKS    = 0x0008;
constexpr UINT CS_OWNDC      = 0x0020;
constexpr UINT CS_SAVEBITS   = 0x0800;

struct WNDCLASS {
  UINT style = 0;
  WNDPROC lpfnWndProc = nullptr;
  int16_t cbClsExtra = 0;
  int16_t cbWndExtra = 0;
  HINSTANCE hInstance = 0;
  HICON hIcon = 0;
  HCURSOR hCursor = 0;
  HBRUSH hbrBackground = 0;
  const char* lpszMenuName = nullptr;   // a name or MAKEINTRESOURCE(id)
  const char* lpszClassName = nullptr;
};

// A registered class, as the window layer reads it back.
struct WindowClass {
  UINT style = 0;
  WNDPROC proc = nullptr;
  int16_t class_extra = 0;
  int16_t window_extra = 0;
  HINSTANCE instance = 0;
  HICON icon = 0;
  HCURSOR cursor = 0;
  HBRUSH background = 0;
  std::string menu_name;   // empty when none or numeric
  uint16_t menu_id = 0;    // nonzero for a numeric menu resource
  std::string name;
  bool system = false;
};

ATOM RegisterClass(const WNDCLASS& wc);                    // 0 on failure
BOOL UnregisterClass(const char* name, HINSTANCE instance);
// The instance's class of that name, else the system class; null when unknown.
const WindowClass* find_window_class(const char* name, HINSTANCE instance);
BOOL GetClassInfo(HINSTANCE instance, const char* name, WNDCLASS* out);  // 0 when unknown
ATOM register_system_class(const WNDCLASS& wc);             // the layer's own classes
void unregister_all_classes();                              // for tests and shut-down
bool class_name_equal(const std::string& a, const char* b);  // class names compare without case

// The default procedure of every window (win_defproc.cpp; also in win.h).
LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

}  // namespace pl
