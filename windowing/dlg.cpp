// The dialog and control toolkit: texts, values, buttons, state and placement.
// Lists are in dlg_list.cpp.

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/clip.h"
#include "platform/ctl.h"
#include "platform/dlg.h"
#include "platform/font.h"
#include "platform/input.h"
#include "platform/msg.h"
#include "windowing/dlg.h"
#include "windowing/dlg_internal.h"
#include "windowing/win_internal.h"

namespace {

// Gives dialogs access to their controls by id: texts, values, fonts, selections, check states,
// focus and rectangles. Most calls go through dlg_item, which raises when the control is missing;
// those that search ranges of ids or send straight to an item pass over a missing one. Rectangles
// cross here between the world coordinates of the dialog's port and window pixels. Edit commands
// act on the focused control, or on the focus remembered while a menu dialog is open.
pl::DWORD style_of(pl::HWND hwnd) { return static_cast<pl::DWORD>(pl::GetWindowLong(hwnd, pl::GWL_STYLE)); }

// The control that edit commands act on: the menu dialog's focus while one is remembered.
pl::HWND command_focus() { return g_win.menu_dialog ? g_win.menu_dialog_focus : pl::GetFocus(); }

bool has_selection(pl::HWND edit) {
  // The start of the selection is in the low word and its end in the high one; when they are equal
  // there is just a caret.
  auto sel = pl::SendMessage(edit, pl::EM_GETSEL, 0, 0);
  return pl::LOWORD(sel) != pl::HIWORD(sel);
}

MmHandle port_of(pl::HWND window) {
  MmHandle port;
  win_get_port(window, &port);
  return port;
}

// The control's rectangle in the dialog's client pixels.
pl::RECT client_rect_of(pl::HWND dialog, pl::HWND control) {
  pl::RECT r{};
  pl::GetWindowRect(control, &r);
  pl::POINT c[2] = {{r.left, r.top}, {r.right, r.bottom}};
  // The mapping starts from 0, the screen, because GetWindowRect gives screen coordinates.
  pl::MapWindowPoints(0, dialog, c, 2);
  return pl::RECT{c[0].x, c[0].y, c[1].x, c[1].y};
}

}  // namespace

// A count rather than a flag, so that an inner scope ending doesn't end the outer one.
ChangingScope::ChangingScope() { ++g_win.changing; }
ChangingScope::~ChangingScope() { --g_win.changing; }

pl::HWND dlg_item(pl::HWND dialog, uint16_t id) {
  pl::HWND control = pl::GetDlgItem(dialog, id);
  // Raising here lets callers use the result without testing it.
  if (!control) err_raise(DLG_E_NO_CONTROL);
  return control;
}

// Texts and values.

void dlg_get_item_text(pl::HWND dialog, uint16_t id, char* buffer, uint16_t size) {
  // The lookup comes first, so a missing control raises even when the size is 0.
  pl::HWND control = dlg_item(dialog, id);
  if (size == 0) return;
  buffer[0] = 0;
  if (size >= 2) pl::GetWindowText(control, buffer, size - 1);
}

void dlg_set_item_text(pl::HWND dialog, uint16_t id, const char* text) {
  pl::HWND control = dlg_item(dialog, id);
  // Setting an edit's text sends its change notices to the dialog before the call returns; the
  // count is above zero while they arrive.
  ChangingScope changing;
  pl::SetWindowText(control, text);
}

void dlg_get_item_text_handle(pl::HWND dialog, uint16_t id, uint16_t flags, MmHandle* block) {
  std::string text = pl::window_text(dlg_item(dialog, id));
  // The closing zero is stored too, so "abc" takes 4 bytes.
  auto size = static_cast<uint32_t>(text.size() + 1);
  // Bit 0 reuses the caller's block, which must then be a valid handle; otherwise a new block is
  // made for the caller.
  if (flags & 1) mm_resize(*block, size, 0);
  else *block = mm_alloc(1, size);
  std::memcpy(mm_deref(*block, 1), text.c_str(), size);
}

void dlg_set_item_text_handle(pl::HWND dialog, uint16_t id, MmHandle block) {
  // The block needs no closing zero, since its size bounds the copy. If it holds a zero, the text
  // ends there.
  std::string text(static_cast<const char*>(mm_deref(block, 0)), mm_size(block));
  dlg_set_item_text(dialog, id, text.c_str());
}

void dlg_get_item_text_direct(pl::HWND dialog, uint16_t id, char* buffer, uint16_t size) {
  if (size == 0) return;
  // A missing control doesn't raise here and leaves the buffer as an empty text.
  buffer[0] = 0;
  if (size >= 2)
    pl::SendDlgItemMessage(dialog, id, pl::WM_GETTEXT, static_cast<pl::WPARAM>(size - 1),
                           reinterpret_cast<pl::LPARAM>(buffer));
}

void dlg_set_item_text_direct(pl::HWND dialog, uint16_t id, const char* text) {
  // Unlike dlg_set_item_text, this neither raises for a missing control nor raises the changing
  // count.
  pl::SendDlgItemMessage(dialog, id, pl::WM_SETTEXT, 0, reinterpret_cast<pl::LPARAM>(text));
}

void dlg_get_item_value(void* value, ValFromText from_text, pl::HWND dialog, uint16_t id) {
  char text[DLG_VALUE_TEXT];
  // The converter sees at most what fits in DLG_VALUE_TEXT; a longer text is cut first.
  dlg_get_item_text(dialog, id, text, sizeof text);
  from_text(value, text);
}

void dlg_set_item_value(pl::HWND dialog, uint16_t id, const void* value, ValToText to_text) {
  char text[DLG_VALUE_TEXT] = {};
  to_text(text, sizeof text, value);
  dlg_set_item_text(dialog, id, text);
}

void dlg_set_item_font(pl::HWND dialog, uint16_t id, const GpFontSpec& spec) {
  pl::HWND control = dlg_item(dialog, id);
  pl::LOGFONT lf;
  gp_font_spec_to_logfont(spec, 0, gp_screen.px_per_hu_y, &lf);
  pl::HFONT font = pl::CreateFontIndirect(&lf);
  auto old = static_cast<pl::HFONT>(pl::SendMessage(control, pl::WM_GETFONT, 0, 0));
  // The new font is in place before the old one is deleted, so the control doesn't go on using a
  // dead handle. WM_GETFONT gives 0 for the system font, and then there is nothing to delete.
  pl::SendMessage(control, pl::WM_SETFONT, font, 1);
  if (old) pl::DeleteObject(old);
}

// Edit controls.

void dlg_get_edit_selection(pl::HWND dialog, uint16_t id, uint16_t* start, uint16_t* end) {
  auto sel = pl::SendMessage(dlg_item(dialog, id), pl::EM_GETSEL, 0, 0);
  *start = pl::LOWORD(sel);
  *end = pl::HIWORD(sel);
}

void dlg_set_edit_selection(pl::HWND dialog, uint16_t id, uint16_t start, uint16_t end) {
  pl::HWND control = dlg_item(dialog, id);
  // The focus must move before the selection is set, because the dialog's focus change selects the
  // whole text of an edit.
  pl::SendMessage(dialog, pl::WM_NEXTDLGCTL, control, 1);
  auto length = static_cast<uint16_t>(pl::GetWindowTextLength(control));
  // The end is cut to the text first, then the start to the end. In a text of 10 characters, 4 to
  // 65535 becomes 4 to 10, and 20 to 30 becomes a caret at 10.
  end = std::min(end, length);
  start = std::min(start, end);
  pl::SendMessage(control, pl::EM_SETSEL, 0, pl::MAKELPARAM(start, end));
}

void dlg_edit_command(pl::HWND, uint16_t command) {
  // The command is the index, so the order must follow the DLG_EDIT_ values; entry 0 just fills
  // the unused place.
  static constexpr pl::UINT kMessages[] = {0, pl::WM_CUT, pl::WM_PASTE, pl::WM_COPY, pl::WM_CLEAR, pl::WM_UNDO};
  if (command < DLG_EDIT_CUT || command > DLG_EDIT_UNDO) return;
  if (pl::HWND focus = command_focus()) pl::SendMessage(focus, kMessages[command], 0, 0);
}

bool dlg_can_edit_command(pl::HWND, uint16_t command) {
  pl::HWND focus = command_focus();
  if (!focus || win_control_class(focus) != WIN_CLASS_EDIT) return false;
  switch (command) {
    case DLG_EDIT_CUT:
    case DLG_EDIT_COPY:
    case DLG_EDIT_CLEAR:
      return has_selection(focus);
    case DLG_EDIT_PASTE: {
      // Another program may hold the clipboard open, and pasting then counts as not possible. Once
      // opened, it must be closed again or others stay locked out.
      if (!pl::OpenClipboard(g_win.frame)) return false;
      bool text = pl::IsClipboardFormatAvailable(pl::CF_TEXT);
      pl::CloseClipboard();
      return text;
    }
    case DLG_EDIT_UNDO:
      return pl::SendMessage(focus, pl::EM_CANUNDO, 0, 0) != 0;
    default:
      return false;
  }
}

// Buttons.

void dlg_get_check(pl::HWND dialog, uint16_t id, uint16_t* state) {
  *state = static_cast<uint16_t>(pl::SendMessage(dlg_item(dialog, id), pl::BM_GETCHECK, 0, 0));
}

void dlg_set_check(pl::HWND dialog, uint16_t id, uint16_t state) {
  // BM_SETCHECK changes the button without sending the dialog a click.
  pl::SendMessage(dlg_item(dialog, id), pl::BM_SETCHECK, state, 0);
}

void dlg_get_radio(pl::HWND dialog, uint16_t* id, uint16_t first, uint16_t last) {
  // The counter is wider than the ids: a 16-bit one would wrap at a last id of 65535 and never end
  // the loop.
  for (uint32_t i = first; i <= last; ++i) {
    pl::HWND control = pl::GetDlgItem(dialog, static_cast<int>(i));
    if (control && pl::SendMessage(control, pl::BM_GETCHECK, 0, 0)) {
      *id = static_cast<uint16_t>(i);
      return;
    }
  }
  // Reached when no button in the range is checked; the caller's id is then left as it was.
  err_raise(DLG_E_NO_RADIO);
}

void dlg_set_radio(pl::HWND dialog, uint16_t checked, uint16_t first, uint16_t last) {
  // Called for its raise alone, so a missing button stops the call before the others are cleared.
  dlg_item(dialog, checked);
  for (uint32_t i = first; i <= last; ++i)
    if (pl::HWND control = pl::GetDlgItem(dialog, static_cast<int>(i)))
      pl::SendMessage(control, pl::BM_SETCHECK, i == checked ? 1 : 0, 0);
}

// The group is found by id, not by tab order. It reaches down to the nearest control with
// WS_GROUP, which belongs to it, and up to the one before the next WS_GROUP. If 100 and 103 carry
// the style, asking for 101 gives 100 to 102. Unused ids are passed over.
void dlg_get_radio_group(pl::HWND dialog, uint16_t id, uint16_t* first, uint16_t* last) {
  dlg_item(dialog, id);
  uint16_t f = id;
  for (int i = id; i >= 0; --i) {
    pl::HWND c = pl::GetDlgItem(dialog, i);
    if (!c) continue;
    // If no control below carries WS_GROUP, the lowest existing id becomes the first.
    f = static_cast<uint16_t>(i);
    if (style_of(c) & pl::WS_GROUP) break;
  }
  uint16_t l = id;
  for (int i = id + 1; i <= WIN_MAX_CONTROL_ID; ++i) {
    pl::HWND c = pl::GetDlgItem(dialog, i);
    if (!c) continue;
    if (style_of(c) & pl::WS_GROUP) break;
    l = static_cast<uint16_t>(i);
  }
  *first = f;
  *last = l;
}

// State, focus and placement.

void dlg_show_item(pl::HWND dialog, uint16_t id, bool show) {
  pl::ShowWindow(dlg_item(dialog, id), show ? pl::SW_SHOWNA : pl::SW_HIDE);
}

bool dlg_item_is_visible(pl::HWND dialog, uint16_t id) { return pl::IsWindowVisible(dlg_item(dialog, id)); }
bool dlg_item_is_enabled(pl::HWND dialog, uint16_t id) { return pl::IsWindowEnabled(dlg_item(dialog, id)); }

void dlg_enable_item(pl::HWND dialog, uint16_t id, bool enable) {
  pl::HWND control = dlg_item(dialog, id);
  // The focus moves on before the control is disabled, as a disabled window that kept it would
  // swallow the keyboard.
  if (!enable && pl::GetFocus() == control) pl::SendMessage(dialog, pl::WM_NEXTDLGCTL, 0, 0);
  pl::EnableWindow(control, enable);
}

void dlg_focus_item(pl::HWND dialog, uint16_t id) {
  // WM_NEXTDLGCTL, unlike a bare SetFocus, also keeps the default button's border right and
  // selects an edit's text.
  pl::SendMessage(dialog, pl::WM_NEXTDLGCTL, dlg_item(dialog, id), 1);
}

bool dlg_get_focus_item(pl::HWND window, uint16_t* id) {
  pl::HWND focus = command_focus();
  // A focus outside this window gives false and leaves the id unset.
  if (!focus || !pl::IsChild(window, focus)) return false;
  *id = static_cast<uint16_t>(pl::GetDlgCtrlID(focus));
  return true;
}

void dlg_get_item_rect(pl::HWND dialog, uint16_t id, GeoRect* out) {
  pl::RECT r = client_rect_of(dialog, dlg_item(dialog, id));
  // Windows rectangles exclude their right and bottom edges, while the world rectangle is made
  // from the last pixels inside: 100 to 150 becomes 100 to 149. dlg_set_item_rect adds the 1 back.
  r = pl::make_rect(r.left, r.top, r.right - 1, r.bottom - 1);
  gp_device_to_world_rect(port_of(dialog), r, out);
  geo_rect_normalise(out);
}

void dlg_set_item_rect(pl::HWND dialog, uint16_t id, const GeoRect& rect) {
  pl::HWND control = dlg_item(dialog, id);
  GeoRect w = rect;
  // Callers may give the corners in either order; this puts them in order before the conversion.
  geo_rect_normalise(&w);
  pl::RECT d;
  gp_world_to_device_rect(port_of(dialog), w, &d);
  pl::MoveWindow(control, d.left, d.top, pl::rect_width(d) + 1, pl::rect_height(d) + 1, 1);
}

void dlg_invalidate_item(pl::HWND dialog, uint16_t id, const GeoRect* rect) {
  pl::HWND control = dlg_item(dialog, id);
  if (!rect) {
    pl::InvalidateRect(control, nullptr, 1);
    return;
  }
  GeoRect w = *rect;
  geo_rect_normalise(&w);
  pl::RECT d;
  gp_world_to_device_rect(port_of(dialog), w, &d);
  // The edges grow by one because InvalidateRect leaves out the right and bottom ones.
  pl::POINT c[2] = {{d.left, d.top}, {static_cast<int16_t>(d.right + 1), static_cast<int16_t>(d.bottom + 1)}};
  // The port works in the dialog's pixels, but the control is invalidated in its own.
  pl::MapWindowPoints(dialog, control, c, 2);
  pl::RECT r{c[0].x, c[0].y, c[1].x, c[1].y};
  pl::InvalidateRect(control, &r, 1);
}

int16_t win_control_class(pl::HWND window) {
  static constexpr struct {
    const char* prefix;
    int16_t code;
  } kClasses[] = {{"Butt", WIN_CLASS_BUTTON}, {"Edit", WIN_CLASS_EDIT},    {"List", WIN_CLASS_LISTBOX},
                  {"Stat", WIN_CLASS_STATIC}, {"PALE", WIN_CLASS_PALETTE}, {"SURF", WIN_CLASS_SURFACE},
                  {"DESS", WIN_CLASS_DESSIN}, {"POPU", WIN_CLASS_POPUP},   {"CASI", WIN_CLASS_CASIER}};
  char name[8] = {};
  // The short buffer cuts long class names, which is harmless as just the first four characters
  // are compared. Case matters in that comparison.
  pl::GetClassName(window, name, sizeof name);
  for (const auto& c : kClasses)
    if (std::strncmp(name, c.prefix, 4) == 0) return c.code;
  return WIN_CLASS_OTHER;
}

void dlg_get_item_type(pl::HWND dialog, uint16_t id, uint16_t* code) {
  *code = DLG_TYPE_NONE;
  // A missing control isn't an error here; the type stays DLG_TYPE_NONE.
  pl::HWND control = pl::GetDlgItem(dialog, id);
  if (!control) return;
  pl::DWORD style = style_of(control);
  switch (win_control_class(control)) {
    case WIN_CLASS_EDIT: *code = (style & pl::ES_MULTILINE) ? DLG_TYPE_MULTI_EDIT : DLG_TYPE_EDIT; break;
    case WIN_CLASS_BUTTON:
      // The button kinds are numbers in the low style bits, not separate flags, so they are masked
      // out and compared whole. Kinds not listed, such as group boxes, stay DLG_TYPE_NONE.
      switch (style & pl::BS_TYPEMASK) {
        case pl::BS_CHECKBOX: case pl::BS_AUTOCHECKBOX: *code = DLG_TYPE_CHECK; break;
        case pl::BS_RADIOBUTTON: case pl::BS_AUTORADIOBUTTON: *code = DLG_TYPE_RADIO; break;
        case pl::BS_PUSHBUTTON: case pl::BS_DEFPUSHBUTTON: *code = DLG_TYPE_BUTTON; break;
        default: break;
      }
      break;
    case WIN_CLASS_STATIC: *code = DLG_TYPE_STATIC; break;
    case WIN_CLASS_LISTBOX: *code = DLG_TYPE_LIST; break;
    case WIN_CLASS_POPUP: *code = DLG_TYPE_POPUP; break;
    case WIN_CLASS_PALETTE: *code = DLG_TYPE_PALETTE; break;
    case WIN_CLASS_SURFACE: *code = DLG_TYPE_SURFACE; break;
    case WIN_CLASS_DESSIN: *code = DLG_TYPE_DESSIN; break;
    case WIN_CLASS_CASIER: *code = DLG_TYPE_CASIER; break;
    default: break;
  }
}

uint16_t win_key_state() {
  uint16_t keys = 0;
  // GetKeyState sets the high bit while a key is down, which makes the result negative. It tells
  // the state as of the message being handled, not of this instant.
  if (pl::GetKeyState(pl::VK_SHIFT) < 0) keys |= WIN_KEY_SHIFT;
  if (pl::GetKeyState(pl::VK_CONTROL) < 0) keys |= WIN_KEY_CTRL;
  if (pl::GetKeyState(pl::VK_MENU) < 0) keys |= WIN_KEY_ALT;
  return keys;
}
