#include "platform/wndclass.h"

#include "platform/handles.h"

namespace pl {

namespace {

HandleTable<WindowClass>& classes() {
  static HandleTable<WindowClass> table;
  return table;
}

char fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool same_name(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size(); ++i)
    if (b[i] == '\0' || fold(a[i]) != fold(b[i])) return false;
  return b[i] == '\0';
}

ATOM find_atom(const char* name, HINSTANCE instance) {
  ATOM found = 0;
  classes().for_each([&](uint16_t h, const WindowClass& c) {
    if (!found && c.instance == instance && same_name(c.name, name)) found = h;
  });
  return found;
}

}  // namespace

ATOM RegisterClass(const WNDCLASS& wc) {
  if (!wc.lpszClassName || IS_INTRESOURCE(wc.lpszClassName) || !wc.lpfnWndProc) return 0;
  if (wc.lpszClassName[0] == '\0') return 0;
  if (find_atom(wc.lpszClassName, wc.hInstance)) return 0;
  WindowClass c;
  c.style = wc.style;
  c.proc = wc.lpfnWndProc;
  c.class_extra = wc.cbClsExtra;
  c.window_extra = wc.cbWndExtra;
  c.instance = wc.hInstance;
  c.icon = wc.hIcon;
  c.cursor = wc.hCursor;
  c.background = wc.hbrBackground;
  if (wc.lpszMenuName && IS_INTRESOURCE(wc.lpszMenuName))
    c.menu_id = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(wc.lpszMenuName));
  else if (wc.lpszMenuName)
    c.menu_name = wc.lpszMenuName;
  c.name = wc.lpszClassName;
  return classes().add(std::move(c));
}

BOOL UnregisterClass(const char* name, HINSTANCE instance) {
  ATOM a = find_atom(name, instance);
  return a ? classes().remove(a) : 0;
}

const WindowClass* find_window_class(const char* name, HINSTANCE instance) {
  return classes().get(find_atom(name, instance));
}

void unregister_all_classes() { classes().clear(); }

LRESULT DefWindowProc(HWND, UINT, WPARAM, LPARAM) { return 0; }

}  // namespace pl
