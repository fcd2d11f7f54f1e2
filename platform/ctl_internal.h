// ctl_internal: what the control procedures share: their per-window state
// and the notification of the parent. Not for the program.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/ctl.h"
#include "platform/msg.h"

namespace pl::detail {

// The states of one control class, by window; a state lives from WM_NCCREATE
// to WM_NCDESTROY.
template <class T>
class ControlStates {
 public:
  T* get(HWND hwnd) {
    auto it = states_.find(hwnd);
    return it == states_.end() ? nullptr : &it->second;
  }
  T& make(HWND hwnd) { return states_[hwnd] = T{}; }
  void drop(HWND hwnd) { states_.erase(hwnd); }
  void clear() { states_.clear(); }

 private:
  std::map<HWND, T> states_;
};

// WM_COMMAND to the parent: id, control | code << 16.
void notify_parent(HWND ctl, UINT code);

// The first row a list or an edit shows after a WM_VSCROLL code (pos: the
// thumb's), page rows being shown and last_top the last first row there is;
// -1 for a code that does not scroll.
int scrolled_top(WPARAM code, int pos, int top, int page, int last_top);

// Painting of the plain controls (ctl_draw.cpp); each answers WM_PAINT.
constexpr int kEditMargin = 2;       // pixels between an edit's edge and its text
constexpr int kListRowHeight = 16;   // rows of text lists, and the default of owner-drawn ones
void paint_button(HWND hwnd, WPARAM check, bool pushed, HFONT font);
struct StaticState {
  HFONT font = 0;
  HICON icon = 0;  // what an icon static shows; 0 when its text names no icon
};
void paint_static(HWND hwnd, const StaticState& st);
// A row of an edit's shown text: characters [start, end) show on it, and the
// next row starts at next, after the CR LF that ends its line or the blank
// at which it wraps (next == end where a word too long for a row is broken).
struct EditRow {
  int start = 0;
  int end = 0;
  int next = 0;
};
// The rows of a text: one per line; with wrap, each line is broken at blanks
// so that every row fits the room between the edit's margins.
std::vector<EditRow> edit_rows(HWND hwnd, HFONT font, const std::string& shown, bool wrap);
int edit_row_of(const std::vector<EditRow>& rows, int pos);  // the row a character position is on
void paint_edit(HWND hwnd, const std::string& shown, const std::vector<EditRow>& rows, int sel_start, int sel_end,
                int caret, int first_row, HFONT font);
int edit_line_height(HWND hwnd, HFONT font);
int edit_text_width(HWND hwnd, HFONT font, const std::string& text);
// The character of a row nearest to x pixels from its start.
int edit_column_at(HWND hwnd, HFONT font, const std::string& line, int x);
// A list row: owner-drawn rows through WM_DRAWITEM to the parent, text rows here.
void draw_owner_row(HWND list, HDC dc, int row, UINT action, bool selected, bool focus, const RECT& r, LPARAM data);
void draw_text_row(HDC dc, const std::string& text, const RECT& r, bool selected, bool focus, HFONT font);

// Forgetting every state (platform_stop).
void button_reset();
void static_reset();
void edit_reset();
void listbox_reset();

LRESULT button_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
LRESULT static_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
LRESULT edit_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
LRESULT listbox_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

}  // namespace pl::detail
