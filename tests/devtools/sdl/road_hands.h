// The hands and eyes of the SDL road tests: where to point, read off the
// window tree as a user reads the screen (a control by its label, a field
// beside its label, a list below its header, a tool of a palette), or off
// the screen's pixels where the window tree holds no text (the list row
// that reads a name, a title of the menu bar); the gestures a modeller
// makes with them (a menu command by its letters, a symbol drawn, an arc
// joined, a row added to a list page); and the runner that takes a road's
// steps at the program's waits, each once its window is in front. Nothing
// here calls a command: every gesture is pointer and key events put into
// SDL's queue (user_input.h).
#pragma once

#ifdef QUILL_HAVE_SDL

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/quillstar.h"
#include "foundation/app.h"
#include "graphics/gp.h"
#include "platform/bitmap.h"
#include "platform/ctl.h"
#include "platform/font.h"
#include "platform/gdi.h"
#include "platform/msg.h"
#include "platform/print.h"
#include "platform/screen.h"
#include "platform/stock.h"
#include "platform/win.h"
#include "platform/win_system.h"
#include "tests/shell/sdl/golden_picture.h"
#include "tests/shell/sdl/looked_display.h"
#include "tests/shell/sdl/user_input.h"
#include "tests/shell/shell_fixture.h"
#include "windowing/win.h"

namespace shell_test {

// The tools of the DQM Tools and Drawing Tools palettes.
inline constexpr uint16_t kArrowTool = 208, kEntityTool = 209, kRelationshipTool = 210;
inline constexpr uint16_t kRightAngleArc = 211, kFreeArc = 212, kCurveArc = 213;

// The screen is the reviewed golden picture tests/devtools/sdl/golden/
// <picture>.png (golden_root is that folder's parent), and the host window
// shows the screen exactly; the shot is written to the working folder.
inline void look_as_golden(const std::string& golden_root, const std::string& picture) {
  expect_host_shows_screen(picture);
  std::string shot = std::filesystem::current_path() / (picture + ".png");
  ASSERT_TRUE(pl::screen_write_png(shot));
  expect_near_golden(shot, golden_root + "/sdl/golden/" + picture + ".png", kMaxDiffering, picture);
}

// Where to point, read off the window tree as a user reads the screen.

// A window's class name, in lower case.
inline std::string class_of(pl::HWND w) {
  char name[32] = {};
  pl::GetClassName(w, name, sizeof name);
  std::string lower;
  for (const char* n = name; *n; ++n) lower += (*n >= 'A' && *n <= 'Z') ? static_cast<char>(*n - 'A' + 'a') : *n;
  return lower;
}

inline std::vector<pl::HWND> children(pl::HWND parent) {
  std::vector<pl::HWND> out;
  for (pl::HWND c = pl::GetWindow(parent, pl::GW_CHILD); c; c = pl::GetWindow(c, pl::GW_HWNDNEXT)) out.push_back(c);
  return out;
}

// The shown window of the kind that was activated last.
inline pl::HWND shown(WinKind kind) {
  for (uint32_t i = 0;; ++i) {
    pl::HWND w = win_window_at(i);
    if (!w) return 0;
    WinKind k = 0;
    win_get_kind(w, &k);
    if (k == kind && win_is_shown(w)) return w;
  }
}

// The screen point of a tool's picture in the shown palette that holds it.
inline pl::POINT tool_point(uint16_t tool) {
  for (uint32_t i = 0;; ++i) {
    pl::HWND w = win_window_at(i);
    if (!w) break;
    if (!win_is_shown(w)) continue;
    for (pl::HWND c : children(w)) {
      if (class_of(c) != "palette") continue;
      char text[64] = {};
      pl::GetWindowText(c, text, sizeof text);
      int first = 0, count = 0, rows = 0, columns = 0;
      if (std::sscanf(text, "%d %d %d %d", &first, &count, &rows, &columns) != 4) continue;
      if (tool < first || tool >= first + count || rows < 1) continue;
      pl::RECT r;
      pl::GetWindowRect(c, &r);
      int cell = tool - first;
      int width = (r.right - r.left) / columns, height = (r.bottom - r.top) / rows;
      return {static_cast<int16_t>(r.left + cell / rows * width + width / 2),
              static_cast<int16_t>(r.top + cell % rows * height + height / 2)};
    }
  }
  ADD_FAILURE() << "no shown palette holds tool " << tool;
  return {0, 0};
}

// A point of the model window's drawing, in pixels from its client area's
// top left corner.
inline pl::POINT in_drawing(int x, int y) {
  pl::HWND doc = shown(WIN_KIND_DOCUMENT);
  EXPECT_NE(doc, 0) << "no model window is shown";
  pl::POINT p{static_cast<int16_t>(x), static_cast<int16_t>(y)};
  pl::ClientToScreen(doc, &p);
  return p;
}

inline void click_at(pl::POINT p) { click(p.x, p.y); }
inline void double_click_at(pl::POINT p) {
  click_at(p);
  click_at(p);
}

// An item of Presentation > Palettes, by its place below the first
// (DQM Tools 0, Drawing Tools 1, Colors 2, Common Items 4, Data Structures
// 5; 3 is the separator), chosen with the arrow keys.
inline void palette_item(int place) {
  stroke(SDLK_LALT);
  stroke(SDLK_p);
  stroke(SDLK_e);
  for (int i = 0; i < place - (place > 3 ? 1 : 0); ++i) stroke(SDLK_DOWN);
  stroke(SDLK_RETURN);
}

// A menu command chosen with the keyboard: Alt alone, then the menu's
// letter and the item's.
inline void menu(char menu_letter, char item_letter) {
  stroke(SDLK_LALT);
  stroke(static_cast<SDL_Keycode>(menu_letter));
  stroke(static_cast<SDL_Keycode>(item_letter));
}

// A control's text as the screen shows it: its mnemonic's "&" left out.
inline std::string label_of(pl::HWND control) {
  char text[128] = {};
  pl::GetWindowText(control, text, sizeof text);
  std::string shown;
  for (const char* t = text; *t; ++t)
    if (*t != '&') shown += *t;
  return shown;
}

// The middle of the control of the window in front that reads the text
// (its mnemonic's "&" left out).
inline pl::POINT control_point(const std::string& label) {
  pl::HWND control = 0;
  for (pl::HWND c : children(pl::GetActiveWindow())) {
    std::string shown = label_of(c);
    if (shown == label) control = c;
  }
  EXPECT_NE(control, 0) << "the window in front has no control \"" << label << "\"";
  pl::RECT r{};
  pl::GetWindowRect(control, &r);
  return {static_cast<int16_t>((r.left + r.right) / 2), static_cast<int16_t>((r.top + r.bottom) / 2)};
}

// The middle of the field beside its label in the window in front: the
// nearest control to the label's right on its line.
inline pl::POINT field_point(const std::string& label) {
  std::vector<pl::HWND> all = children(pl::GetActiveWindow());
  for (pl::HWND l : all) {
    std::string shown = label_of(l);
    if (shown != label) continue;
    pl::RECT lr{}, best{};
    pl::GetWindowRect(l, &lr);
    bool found = false;
    for (pl::HWND c : all) {
      pl::RECT r{};
      pl::GetWindowRect(c, &r);
      if (c == l || r.left < lr.right - 2 || r.top >= lr.bottom || r.bottom <= lr.top) continue;
      if (!found || r.left < best.left) best = r, found = true;
    }
    if (found) return {static_cast<int16_t>(best.left + 8), static_cast<int16_t>((best.top + best.bottom) / 2)};
  }
  ADD_FAILURE() << "the window in front has no field labelled \"" << label << "\"";
  return {0, 0};
}

// The middle of the control that reads text on the line of a label of the
// window in front, where several controls read the same (a button of each
// group).
inline pl::POINT control_beside(const std::string& label, const std::string& text) {
  std::vector<pl::HWND> all = children(pl::GetActiveWindow());
  for (pl::HWND l : all) {
    if (label_of(l) != label) continue;
    pl::RECT lr{};
    pl::GetWindowRect(l, &lr);
    for (pl::HWND c : all) {
      pl::RECT r{};
      pl::GetWindowRect(c, &r);
      if (label_of(c) == text && r.top < lr.bottom && r.bottom > lr.top)
        return {static_cast<int16_t>((r.left + r.right) / 2), static_cast<int16_t>((r.top + r.bottom) / 2)};
    }
  }
  ADD_FAILURE() << "the window in front has no \"" << text << "\" beside \"" << label << "\"";
  return {0, 0};
}

// The field of a label given a value: what it held (a row chosen in the list
// fills the fields) is selected from its start to its end and typed over.
inline void type_into(const std::string& label, const char* value) {
  click_at(field_point(label));
  stroke(SDLK_HOME);
  key(SDLK_LSHIFT, true);
  stroke(SDLK_END);
  key(SDLK_LSHIFT, false);
  type(value);
}

// A row of a list page: each value typed into the field of its label, then
// Add.
inline void add_row(std::initializer_list<std::pair<const char*, const char*>> fields) {
  for (const auto& [label, value] : fields) type_into(label, value);
  click_at(control_point("Add"));
}

// The list below a label of the window in front: the list box whose top is
// under the label and whose left edge is near the label's.
inline pl::HWND list_below(const std::string& label) {
  std::vector<pl::HWND> all = children(pl::GetActiveWindow());
  pl::RECT lr{};
  for (pl::HWND l : all)
    if (label_of(l) == label) pl::GetWindowRect(l, &lr);
  for (pl::HWND c : all) {
    if (class_of(c) != "listbox") continue;
    pl::RECT r{};
    pl::GetWindowRect(c, &r);
    if (r.top < lr.bottom - 2 || r.left > lr.left + 4 || r.right < lr.left) continue;
    return c;
  }
  ADD_FAILURE() << "no list below \"" << label << "\"";
  return 0;
}

// The middle of the left end of a shown row of a list, in the screen.
inline pl::POINT row_point(pl::HWND list, int row) {
  pl::RECT r{};
  pl::GetWindowRect(list, &r);
  int height = static_cast<int>(pl::SendMessage(list, pl::LB_GETITEMHEIGHT, 0, 0));
  return {static_cast<int16_t>(r.left + 12), static_cast<int16_t>(r.top + 2 + height * row + height / 2)};
}

// The middle of a row of the list below a label of the window in front.
inline pl::POINT list_row_point(const std::string& label, int row) {
  pl::HWND list = list_below(label);
  return list ? row_point(list, row) : pl::POINT{0, 0};
}

// Reading a row as a user reads it: the rows of the program's lists are
// drawn by their owners, so a list holds no text to ask for. The text
// sought is drawn in the rows' font into a bitmap of its own, and a row
// reads it when the row's ink (its pixels not of the row's background, so
// that a selected row reads as well) is that drawing at some place near the
// row's left end, with nothing drawn right after it, which tells "Entity"
// from "Entity Attributes".
struct Ink {
  int width = 0, height = 0;
  std::vector<bool> on;  // row by row
  bool at(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height && on[y * width + x]; }
};

// The ink of a text as DrawText draws it in a font, with the format's
// flags ("&" underlines the next character unless DT_NOPREFIX).
inline Ink ink_drawn(const std::string& text, pl::HGDIOBJ font, pl::UINT format) {
  Ink ink;
  pl::HDC dc = pl::CreateCompatibleDC(0);
  pl::HGDIOBJ old_font = pl::SelectObject(dc, font);
  pl::RECT box{0, 0, 2000, 200};
  pl::DrawText(dc, text.data(), static_cast<int>(text.size()), &box, format | pl::DT_SINGLELINE | pl::DT_CALCRECT);
  ink.width = box.right - box.left;
  ink.height = box.bottom - box.top;
  pl::HBITMAP bitmap = pl::CreateCompatibleBitmap(dc, std::max(1, ink.width), std::max(1, ink.height));
  pl::HGDIOBJ old_bitmap = pl::SelectObject(dc, bitmap);
  pl::PatBlt(dc, 0, 0, ink.width, ink.height, pl::WHITENESS);
  pl::SetBkMode(dc, pl::TRANSPARENT);
  pl::SetTextColor(dc, pl::RGB(0, 0, 0));
  pl::RECT at{0, 0, static_cast<int16_t>(ink.width), static_cast<int16_t>(ink.height)};
  pl::DrawText(dc, text.data(), static_cast<int>(text.size()), &at, format | pl::DT_SINGLELINE);
  ink.on.resize(static_cast<size_t>(ink.width) * ink.height);
  for (int y = 0; y < ink.height; ++y)
    for (int x = 0; x < ink.width; ++x) ink.on[y * ink.width + x] = pl::GetPixel(dc, x, y) == pl::RGB(0, 0, 0);
  pl::SelectObject(dc, old_bitmap);
  pl::SelectObject(dc, old_font);
  pl::DeleteObject(bitmap);
  pl::DeleteDC(dc);
  return ink;
}

// The ink of a row's text: in the font every new drawing port starts with.
inline Ink ink_of(const std::string& text) {
  pl::LOGFONT lf{};
  gp_font_spec_to_logfont(gp_font_port_default, 0, gp_screen.px_per_hu_y, &lf);
  pl::HFONT font = pl::CreateFontIndirect(&lf);
  Ink ink = ink_drawn(text, font, pl::DT_NOPREFIX);
  pl::DeleteObject(font);
  return ink;
}

// Whether the row of the list at the screen rectangle shows the ink and
// nothing else from its left end to a little after the ink. The row's edges
// are left out: a focus frame may be drawn there.
inline bool row_reads(const pl::RECT& row, const Ink& ink) {
  const uint32_t* screen = pl::screen_pixels();
  int width = pl::screen_width();
  auto pixel = [&](int x, int y) { return screen[static_cast<size_t>(y) * width + x] & 0xFFFFFF; };
  uint32_t background = pixel(row.right - 2, row.top + (row.bottom - row.top) / 2);
  constexpr int kAfter = 5;  // background pixels after the text: no longer name goes on from it
  for (int dx = 0; dx <= 16; ++dx)
    for (int dy = -ink.height; dy <= row.bottom - row.top; ++dy) {
      bool same = true;
      for (int y = row.top + 1; same && y < row.bottom - 1; ++y)
        for (int x = row.left + 1; same && x < row.left + dx + ink.width + kAfter && x < row.right - 1; ++x)
          same = ink.at(x - row.left - dx, y - row.top - dy) == (pixel(x, y) != background);
      if (same) return true;
    }
  return false;
}

// The place among the shown rows of the list below a label of the window
// in front of the row that reads the text; -1 when none does.
inline int row_reading(const std::string& label, const std::string& text) {
  pl::HWND list = list_below(label);
  if (!list) return -1;
  Ink ink = ink_of(text);
  int count = static_cast<int>(pl::SendMessage(list, pl::LB_GETCOUNT, 0, 0));
  int top = static_cast<int>(pl::SendMessage(list, pl::LB_GETTOPINDEX, 0, 0));
  pl::RECT client{};
  pl::GetClientRect(list, &client);
  for (int i = top; i < count; ++i) {
    pl::RECT row{};
    pl::SendMessage(list, pl::LB_GETITEMRECT, i, reinterpret_cast<pl::LPARAM>(&row));
    if (row.top >= client.bottom) break;
    pl::POINT corner{row.left, row.top}, end{row.right, std::min(row.bottom, client.bottom)};
    pl::ClientToScreen(list, &corner);
    pl::ClientToScreen(list, &end);
    if (row_reads({corner.x, corner.y, end.x, end.y}, ink)) return i - top;
  }
  return -1;
}

// The middle of a title of the frame's menu bar, found where the bar shows
// it: its text in the bar's font, its mnemonic underlined ("&Report"). A
// click there opens the menu of whichever window is active, as the mouse
// does when the window in front has no menu bar of its own to open with Alt.
inline pl::POINT menu_title_point(const std::string& title) {
  Ink ink = ink_drawn(title, pl::GetStockObject(pl::SYSTEM_FONT), 0);
  pl::RECT frame{}, client{};
  pl::GetWindowRect(win_frame(), &frame);
  pl::GetClientRect(win_frame(), &client);
  pl::POINT top{0, 0};
  pl::ClientToScreen(win_frame(), &top);
  const uint32_t* screen = pl::screen_pixels();
  int width = pl::screen_width();
  auto pixel = [&](int x, int y) { return screen[static_cast<size_t>(y) * width + x] & 0xFFFFFF; };
  // The bar lies right above the client area, one line of the bar's font high and a little more.
  int bar_top = std::max<int>(frame.top, top.y - 2 * ink.height);
  uint32_t background = pixel(frame.right - 12, top.y - 4);
  for (int y = bar_top; y + ink.height <= top.y; ++y)
    for (int x = frame.left; x + ink.width <= frame.right; ++x) {
      bool same = true;
      for (int iy = 0; same && iy < ink.height; ++iy)
        for (int ix = 0; same && ix < ink.width; ++ix) same = ink.at(ix, iy) == (pixel(x + ix, y + iy) != background);
      if (same) return {static_cast<int16_t>(x + ink.width / 2), static_cast<int16_t>(y + ink.height / 2)};
    }
  ADD_FAILURE() << "the menu bar shows no \"" << title << "\"";
  return {0, 0};
}

// The middle of the row of the list below a label that reads the text.
inline pl::POINT row_point_reading(const std::string& label, const std::string& text) {
  int row = row_reading(label, text);
  EXPECT_GE(row, 0) << "no row of the list below \"" << label << "\" reads \"" << text << "\"";
  return list_row_point(label, std::max(row, 0));
}

// The rows of the list below a label of the window in front, as it holds
// them.
inline std::vector<std::string> list_texts(const std::string& label) {
  std::vector<std::string> rows;
  pl::HWND list = list_below(label);
  int count = list ? static_cast<int>(pl::SendMessage(list, pl::LB_GETCOUNT, 0, 0)) : 0;
  for (int i = 0; i < count; ++i) {
    char text[256] = {};
    pl::SendMessage(list, pl::LB_GETTEXT, static_cast<pl::WPARAM>(i), reinterpret_cast<pl::LPARAM>(text));
    rows.emplace_back(text);
  }
  return rows;
}

// A row clicked with Ctrl held, which adds it to the rows selected.
inline void ctrl_click_at(pl::POINT p) {
  key(SDLK_LCTRL, true);
  click_at(p);
  key(SDLK_LCTRL, false);
}

// The list below a label scrolled down by rows, a click on its scroll bar's
// down arrow a row.
inline void scroll_down(const std::string& label, int rows) {
  pl::HWND list = list_below(label);
  pl::RECT r{};
  pl::GetWindowRect(list, &r);
  for (int i = 0; i < rows; ++i) click(r.right - 9, r.bottom - 9);
}

// The middle of the check box under a column header of the window in front
// (the first header that reads the text, from the left).
inline pl::POINT box_under(const std::string& header) {
  std::vector<pl::HWND> all = children(pl::GetActiveWindow());
  pl::RECT hr{};
  bool found = false;
  for (pl::HWND h : all) {
    pl::RECT r{};
    pl::GetWindowRect(h, &r);
    if (label_of(h) == header && (!found || r.left < hr.left)) hr = r, found = true;
  }
  for (pl::HWND c : all) {
    if (class_of(c) != "button" || !found) continue;
    pl::RECT r{};
    pl::GetWindowRect(c, &r);
    int middle = (r.left + r.right) / 2;
    if (r.top >= hr.bottom && middle >= hr.left - 2 && middle <= hr.right + 2)
      return {static_cast<int16_t>(middle), static_cast<int16_t>((r.top + r.bottom) / 2)};
  }
  ADD_FAILURE() << "the window in front has no check box under \"" << header << "\"";
  return {0, 0};
}

// The first row of the Common Items palette dragged onto a symbol.
inline void drag_row_to(pl::POINT symbol) {
  for (uint32_t i = 0;; ++i) {
    pl::HWND w = win_window_at(i);
    if (!w) break;
    WinKind k = 0;
    win_get_kind(w, &k);
    if (k != WIN_KIND_FLOATING || !win_is_shown(w)) continue;
    for (pl::HWND c : children(w)) {
      if (class_of(c) != "listbox") continue;
      pl::RECT r{};
      pl::GetWindowRect(c, &r);
      int height = static_cast<int>(pl::SendMessage(c, pl::LB_GETITEMHEIGHT, 0, 0));
      pl::POINT to = in_drawing(symbol.x, symbol.y);
      drag(r.left + 12, r.top + 2 + height / 2, to.x, to.y);
      return;
    }
  }
  ADD_FAILURE() << "no palette with a list is shown";
}

inline void pick_tool(uint16_t tool) { click_at(tool_point(tool)); }

inline void draw(uint16_t tool, pl::POINT at) {
  pick_tool(tool);
  click_at(in_drawing(at.x, at.y));
}

inline void move_to(pl::POINT from, pl::POINT to) {
  for (int i = 1; i <= 8; ++i) pointer_to(from.x + (to.x - from.x) * i / 8, from.y + (to.y - from.y) * i / 8);
}

// An arc: a press on the relationship starts it, the pointer goes to the
// entity, through a bend pressed on the way where there is one, and a
// press there ends it.
inline void join(uint16_t tool, pl::POINT relationship, pl::POINT entity, const pl::POINT* bend = nullptr) {
  pick_tool(tool);
  pl::POINT from = in_drawing(relationship.x, relationship.y), to = in_drawing(entity.x, entity.y);
  click_at(from);
  if (bend) {
    pl::POINT at = in_drawing(bend->x, bend->y);
    move_to(from, at);
    click_at(at);
    from = at;
  }
  move_to(from, to);
  click_at(to);
}

// The in-place form of the symbol there, which Ctrl and a press open.
inline void open_in_place(pl::POINT at) {
  pick_tool(kArrowTool);
  pl::POINT p = in_drawing(at.x, at.y);
  key(SDLK_LCTRL, true);
  click_at(p);
  key(SDLK_LCTRL, false);
}

// The screen of the symbol there, which a double click opens.
inline void open_screen(pl::POINT at) {
  pick_tool(kArrowTool);
  double_click_at(in_drawing(at.x, at.y));
}

// An attribute typed into the fields of an attributes page and added: its
// name, code, domain (none when empty) and length, and whether it is the
// primary identifier.
inline void add_attribute(const char* name, const char* code, const char* domain, const char* length, bool primary) {
  click_at(control_point("Name:"));
  type(name);
  stroke(SDLK_TAB);
  type(code);
  stroke(SDLK_TAB);
  type(domain);
  stroke(SDLK_TAB);
  type(length);
  if (primary) click_at(control_point("Primary"));
  click_at(control_point("Add"));
}

inline void add_attribute(const char* name, const char* code, const char* length, bool primary) {
  add_attribute(name, code, "", length, primary);
}

// A page of the open Go To popup of a screen, by its number.
inline void go_to_page(int page) {
  for (int i = 0; i < page; ++i) stroke(SDLK_DOWN);
  stroke(SDLK_RETURN);
}

inline void type_and_enter(const char* text) {
  type(text);
  stroke(SDLK_RETURN);
}

inline std::string text_of(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A step of the road: the window it waits for in front (its caption; one
// ending in "(" is a caption's start), and what the user then looks at and
// does.
inline constexpr const char* kFrame = "";           // the frame: no dialog, no alert
inline constexpr const char* kAnyDialog = "*";      // a dialog or form of any caption
inline constexpr const char* kAlert = "*QUILLSTAR-DQM";  // a message box
struct Step {
  const char* front;
  std::function<void()> act;
};
inline Step step(const char* front, std::function<void()> act) { return {front, std::move(act)}; }

inline bool in_front(const char* front) {
  pl::HWND active = pl::GetActiveWindow();
  if (!*front) return active == win_frame();
  if (!active || active == win_frame()) return false;
  if (!std::strcmp(front, kAnyDialog)) return true;
  char text[128] = {};
  pl::GetWindowText(active, text, sizeof text);
  std::string caption = text, want = front[0] == '*' ? front + 1 : front;
  if (!want.empty() && want.back() == '(') return caption.rfind(want, 0) == 0;
  return caption == want;
}

// The SDL display with the road's steps at its waits: a wait takes the next
// step once its window is in front, and otherwise waits as the host does,
// so that a step never acts on a window still to come.
class RoadDisplay : public ShownDisplay {
 public:
  RoadDisplay(std::unique_ptr<pl::Backend> shown, std::deque<Step> steps)
      : ShownDisplay(std::move(shown)), steps_(std::move(steps)) {}
  void wait(uint32_t timeout) override {
    constexpr uint32_t kPatience = 500;  // waits of 10 ms for the window of one step
    if (steps_.empty()) {
      ADD_FAILURE() << "the program waits again after the road's last step";
      pl::PostQuitMessage(1);
      return;
    }
    if (in_front(steps_.front().front)) {
      Step next = std::move(steps_.front());
      steps_.pop_front();
      ++taken_;
      waited_ = 0;
      next.act();
      return;
    }
    if (++waited_ > kPatience) {
      char text[128] = {};
      pl::GetWindowText(pl::GetActiveWindow(), text, sizeof text);
      // The screen of the stuck step is kept beside the shots, to be seen.
      std::string stuck = std::filesystem::current_path() / ("stuck_at_step_" + std::to_string(taken_) + ".png");
      pl::screen_write_png(stuck);
      ADD_FAILURE() << "step " << taken_ << " waits for \"" << steps_.front().front << "\" but \"" << text
                    << "\" is in front; the screen is " << stuck;
      steps_.clear();
      pl::PostQuitMessage(1);
      return;
    }
    shown().wait(std::min<uint32_t>(timeout, 10));
  }
 private:
  std::deque<Step> steps_;
  int taken_ = 0;
  uint32_t waited_ = 0;
};

// The program run from its entry on the SDL display, with the road's steps
// at its waits and its prints going to a scratch folder of its own; its exit
// code, and in *scratch the folder, whose files stay for the test to read.
inline int take_road(std::deque<Step> steps, std::string* scratch) {
  std::string why;
  std::unique_ptr<pl::Backend> sdl = pl::make_sdl_backend(&why);
  if (!sdl) {
    ADD_FAILURE() << why;
    return -1;
  }
  *scratch = begin_program();
  pl::platform_start(std::make_unique<RoadDisplay>(std::move(sdl), std::move(steps)));
  pl::print_set_output_dir(*scratch);
  quillstar_bind(0, nullptr);
  int code = WinMain(1, 0, "", 1);
  quillstar_unbind();
  pl::platform_stop();
  end_program();
  return code;
}

}  // namespace shell_test

#endif
