/*
 * Keeps registered window classes in one handle table, where a class's handle serves as its atom.
 * Program classes and system classes share the table but are told apart by a flag, and every
 * lookup by name goes through the same search. Lookup tries the instance's own classes first and
 * then the system ones.
 */
#include "platform/wndclass.h"

#include "platform/handles.h"

namespace pl {

namespace {

HandleTable<WindowClass>& classes() {
  static HandleTable<WindowClass> table;
  return table;
}

// Folds ASCII letters only, so the result does not depend on the locale; accented letters must
// match exactly.
char fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

bool class_name_equal(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size(); ++i)
    if (b[i] == '\0' || fold(a[i]) != fold(b[i])) return false;
  // Both names must end together: "Edit" does not match "EDITOR".
  return b[i] == '\0';
}

namespace {

ATOM find_atom(const char* name, HINSTANCE instance, bool system) {
  ATOM found = 0;
  classes().for_each([&](uint16_t h, const WindowClass& c) {
    // The walk visits the whole table, so the test on found keeps the first match. The instance is
    // ignored for system classes.
    if (!found && c.system == system && (system || c.instance == instance) && class_name_equal(c.name, name))
      found = h;
  });
  return found;
}

ATOM add_class(const WNDCLASS& wc, bool system) {
  if (!wc.lpszClassName || IS_INTRESOURCE(wc.lpszClassName) || !wc.lpfnWndProc) return 0;
  if (wc.lpszClassName[0] == '\0') return 0;
  // Duplicates are sought only among classes of the same kind, so a program may register its own
  // "Button", which then hides the system one from that instance.
  if (find_atom(wc.lpszClassName, wc.hInstance, system)) return 0;
  WindowClass c;
  c.style = wc.style;
  c.proc = wc.lpfnWndProc;
  c.class_extra = wc.cbClsExtra;
  c.window_extra = wc.cbWndExtra;
  c.instance = wc.hInstance;
  c.icon = wc.hIcon;
  c.cursor = wc.hCursor;
  c.background = wc.hbrBackground;
  // A numeric menu resource is a small number carried in the pointer itself and must not be read
  // as text.
  if (wc.lpszMenuName && IS_INTRESOURCE(wc.lpszMenuName))
    c.menu_id = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(wc.lpszMenuName));
  else if (wc.lpszMenuName)
    c.menu_name = wc.lpszMenuName;
  c.name = wc.lpszClassName;
  c.system = system;
  return classes().add(std::move(c));
}

}  // namespace

ATOM RegisterClass(const WNDCLASS& wc) { return add_class(wc, false); }
ATOM register_system_class(const WNDCLASS& wc) { return add_class(wc, true); }

BOOL UnregisterClass(const char* name, HINSTANCE instance) {
  if (!name || IS_INTRESOURCE(name)) return 0;
  ATOM a = find_atom(name, instance, false);
  return a ? classes().remove(a) : 0;
}

const WindowClass* find_window_class(const char* name, HINSTANCE instance) {
  if (!name || IS_INTRESOURCE(name)) return nullptr;
  ATOM a = find_atom(name, instance, false);
  if (!a) a = find_atom(name, instance, true);
  return classes().get(a);
}

BOOL GetClassInfo(HINSTANCE instance, const char* name, WNDCLASS* out) {
  const WindowClass* c = find_window_class(name, instance);
  if (!c || !out) return 0;
  *out = WNDCLASS{};
  out->style = c->style;
  out->lpfnWndProc = c->proc;
  out->cbClsExtra = c->class_extra;
  out->cbWndExtra = c->window_extra;
  out->hInstance = c->instance;
  out->hIcon = c->icon;
  out->hCursor = c->cursor;
  out->hbrBackground = c->background;
  // Points into the table's entry, not to a copy, so it must not be used after the class is
  // unregistered.
  out->lpszClassName = c->name.c_str();
  return 1;
}

void unregister_all_classes() { classes().clear(); }

}  // namespace pl
