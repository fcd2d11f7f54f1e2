// A message log for the platform tests: a window procedure that records every
// message it gets (by name) and passes it on to DefWindowProc.
#pragma once

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/dlgtemplate.h"
#include "platform/msg.h"
#include "platform/win.h"

namespace pl {

// Keeps one log of window messages that tests can read back. A window procedure, log_proc here or
// a test's own, appends an entry before handing the message to default processing, so a message
// sent from inside another stands after it. Tests usually clear the log, act, then ask for entries
// by window handle and message name. The log outlives a single test, so entries stay until clear()
// is called.
constexpr HINSTANCE kTestInstance = 1;

// An item of a dialog template made in memory, shown, as a child.
inline DlgItem dialog_item(uint8_t cls, uint16_t id, uint32_t style, const char* text, int16_t x, int16_t y,
                           int16_t cx, int16_t cy) {
  DlgItem i;
  i.class_ordinal = cls;
  i.id = id;
  i.style = style | WS_CHILD | WS_VISIBLE;
  i.text.text = text;
  i.x = x;
  i.y = y;
  i.cx = cx;
  i.cy = cy;
  return i;
}

// Messages missing from the table all come back as "?", so they are still logged but can only be
// told apart by their parameters. The table is built once, on the first call.
inline const char* message_name(UINT m) {
  static const std::map<UINT, const char*> names = {
      {WM_NCCREATE, "WM_NCCREATE"}, {WM_CREATE, "WM_CREATE"}, {WM_NCCALCSIZE, "WM_NCCALCSIZE"},
      {WM_GETMINMAXINFO, "WM_GETMINMAXINFO"}, {WM_DESTROY, "WM_DESTROY"}, {WM_NCDESTROY, "WM_NCDESTROY"},
      {WM_SHOWWINDOW, "WM_SHOWWINDOW"}, {WM_WINDOWPOSCHANGING, "WM_WINDOWPOSCHANGING"},
      {WM_WINDOWPOSCHANGED, "WM_WINDOWPOSCHANGED"}, {WM_MOVE, "WM_MOVE"}, {WM_SIZE, "WM_SIZE"},
      {WM_ENABLE, "WM_ENABLE"}, {WM_CLOSE, "WM_CLOSE"}, {WM_PARENTNOTIFY, "WM_PARENTNOTIFY"},
      {WM_SETTEXT, "WM_SETTEXT"}, {WM_GETTEXT, "WM_GETTEXT"}, {WM_GETTEXTLENGTH, "WM_GETTEXTLENGTH"},
      {WM_SETFONT, "WM_SETFONT"}, {WM_CHILDACTIVATE, "WM_CHILDACTIVATE"}, {WM_SYSCOMMAND, "WM_SYSCOMMAND"},
      {WM_COMMAND, "WM_COMMAND"}, {WM_TIMER, "WM_TIMER"}, {WM_GETDLGCODE, "WM_GETDLGCODE"},
      {WM_ACTIVATE, "WM_ACTIVATE"}, {WM_ACTIVATEAPP, "WM_ACTIVATEAPP"}, {WM_NCACTIVATE, "WM_NCACTIVATE"},
      {WM_MOUSEACTIVATE, "WM_MOUSEACTIVATE"}, {WM_SETFOCUS, "WM_SETFOCUS"}, {WM_KILLFOCUS, "WM_KILLFOCUS"},
      {WM_SETCURSOR, "WM_SETCURSOR"}, {WM_NCHITTEST, "WM_NCHITTEST"}, {WM_PAINT, "WM_PAINT"},
      {WM_NCPAINT, "WM_NCPAINT"}, {WM_ERASEBKGND, "WM_ERASEBKGND"}, {WM_CTLCOLOR, "WM_CTLCOLOR"},
      {WM_DRAWITEM, "WM_DRAWITEM"}, {WM_MEASUREITEM, "WM_MEASUREITEM"}, {WM_HSCROLL, "WM_HSCROLL"},
      {WM_VSCROLL, "WM_VSCROLL"}, {WM_INITMENU, "WM_INITMENU"}, {WM_INITMENUPOPUP, "WM_INITMENUPOPUP"},
      {WM_MENUSELECT, "WM_MENUSELECT"}, {WM_KEYDOWN, "WM_KEYDOWN"}, {WM_KEYUP, "WM_KEYUP"},
      {WM_CHAR, "WM_CHAR"}, {WM_SYSKEYDOWN, "WM_SYSKEYDOWN"}, {WM_SYSKEYUP, "WM_SYSKEYUP"},
      {WM_SYSCHAR, "WM_SYSCHAR"}, {WM_MOUSEMOVE, "WM_MOUSEMOVE"}, {WM_LBUTTONDOWN, "WM_LBUTTONDOWN"},
      {WM_LBUTTONUP, "WM_LBUTTONUP"}, {WM_LBUTTONDBLCLK, "WM_LBUTTONDBLCLK"},
      {WM_RBUTTONDOWN, "WM_RBUTTONDOWN"}, {WM_RBUTTONUP, "WM_RBUTTONUP"}, {WM_NCMOUSEMOVE, "WM_NCMOUSEMOVE"},
      {WM_NCLBUTTONDOWN, "WM_NCLBUTTONDOWN"}, {WM_NCLBUTTONUP, "WM_NCLBUTTONUP"},
      {WM_NCLBUTTONDBLCLK, "WM_NCLBUTTONDBLCLK"}, {WM_INITDIALOG, "WM_INITDIALOG"},
      {WM_MDIACTIVATE, "WM_MDIACTIVATE"}, {WM_USER, "WM_USER"}, {WM_USER + 1, "WM_USER+1"}};
  auto it = names.find(m);
  return it == names.end() ? "?" : it->second;
}

// wp and lp are the raw values. Where lp was a pointer to the sender's structure, that structure
// may be gone by the time the entry is read, so compare it but don't follow it.
struct LogEntry {
  HWND hwnd;
  std::string name;  // the window's text when it was created
  std::string msg;
  WPARAM wp;
  LPARAM lp;
};

struct MessageLog {
  std::vector<LogEntry> entries;
  // Filled at WM_NCCREATE and left alone by clear(), so windows made before a clear() keep their
  // names in later entries.
  std::map<HWND, std::string> names;
  void clear() { entries.clear(); }
  // The messages of one window, leaving out the noisy queries.
  std::vector<std::string> of(HWND h) const {
    std::vector<std::string> out;
    for (const auto& e : entries)
      if (e.hwnd == h && e.msg != "WM_NCHITTEST" && e.msg != "WM_GETTEXT" && e.msg != "WM_GETTEXTLENGTH" &&
          e.msg != "WM_SETCURSOR" && e.msg != "WM_MOUSEMOVE" && e.msg != "WM_GETDLGCODE")
        out.push_back(e.msg);
    return out;
  }
  std::vector<std::string> all_of(HWND h) const {
    std::vector<std::string> out;
    for (const auto& e : entries)
      if (e.hwnd == h) out.push_back(e.msg);
    return out;
  }
  // Returns copies, so the result stays usable after clear() or further logging.
  std::vector<LogEntry> entries_of(HWND h, const std::string& msg) const {
    std::vector<LogEntry> out;
    for (const auto& e : entries)
      if (e.hwnd == h && e.msg == msg) out.push_back(e);
    return out;
  }
  int count(HWND h, const std::string& msg) const { return static_cast<int>(entries_of(h, msg).size()); }
  // Looks at the unfiltered list, so a noisy query can be the answer; a window with no entries
  // gives "".
  std::string last_of(HWND h) const {
    auto v = all_of(h);
    return v.empty() ? "" : v.back();
  }
};

// A static local of an inline function is one object for the whole program, so all test sources
// that include this header share it.
inline MessageLog& log() {
  static MessageLog l;
  return l;
}

inline LRESULT log_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    // The name is stored before the entry is pushed, so the WM_NCCREATE entry already carries it.
    auto* cs = reinterpret_cast<const CREATESTRUCT*>(lp);
    log().names[hwnd] = cs->lpszName ? cs->lpszName : "";
  }
  // Looking up a handle that has no name yet adds an empty one. The push comes before
  // DefWindowProc because that call may send further messages, which would otherwise be logged
  // ahead of their cause.
  log().entries.push_back({hwnd, log().names[hwnd], message_name(msg), wp, lp});
  return DefWindowProc(hwnd, msg, wp, lp);
}

}  // namespace pl
