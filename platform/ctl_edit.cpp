// The "Edit" class: single and multi-line text editing with a selection, the
// clipboard, one level of undo and a length limit.

#include <algorithm>
#include <string.h>  // explicit_bzero

#include <cstring>

#include "platform/clip.h"
#include "platform/ctl_internal.h"
#include "platform/input.h"
#include "platform/kernel.h"
#include "platform/win_internal.h"

namespace pl::detail {

namespace {

// Keeps the text, selection and view of each edit and turns window messages into changes of them.
// Typing, pasting, cutting and EM_REPLACESEL meet in replace_selection, which applies the style
// and the limit, saves the undo state and ends in changed, where the view is placed and the parent
// told. Rows are not stored: they are worked out from text, font and width whenever a key, a
// click, a message or a paint needs them. Positions are byte offsets into the text, and they hold
// for the password display too, which has the same length.
struct EditState {
  std::string text;
  int anchor = 0;   // the fixed end of the selection
  int caret = 0;    // the moving end
  // Bounds what replace_selection puts in; a text set by WM_SETTEXT or at creation is not measured
  // against it and may be longer.
  int limit = kEditDefaultLimit;
  bool modified = false;
  bool can_undo = false;
  // The whole text as it was before the last change, not a difference.
  std::string undo_text;
  int undo_anchor = 0;
  int undo_caret = 0;
  // Index of a row after wrapping, not of a CR LF line.
  int first_line = 0;
  bool tracking = false;
  char password = '*';
  HFONT font = 0;
  bool placing = false;  // the view is being placed: the bar's own resizing places nothing
};

// A password edit holds its text in one buffer that it wipes before the text
// is replaced or the control goes, so no copy of a typed password stays in
// freed memory.
constexpr size_t kPasswordRoom = 256;

void wipe(std::string& t) {
  // Growing to the capacity moves nothing, and it lets the zeroes reach bytes behind the current
  // end that a longer text left there. explicit_bzero is used because a plain memset before clear
  // could be optimised away.
  t.resize(t.capacity());
  explicit_bzero(t.data(), t.size());
  t.clear();
}

ControlStates<EditState>& edits() {
  static ControlStates<EditState> s;
  return s;
}

DWORD style_of(HWND hwnd) { return static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE)); }

// Leaves the anchor and caret as they are, so a caller that goes on using the edit must set them
// to fit the new text.
void wipe_password(HWND hwnd, EditState& s) {
  if (!(style_of(hwnd) & ES_PASSWORD)) return;
  wipe(s.text);
  wipe(s.undo_text);
}
bool multiline(HWND hwnd) { return style_of(hwnd) & ES_MULTILINE; }
// The caret may stand before the anchor, after a Shift+Left for instance; equal ends mean that
// nothing is selected.
int sel_start(const EditState& s) { return std::min(s.anchor, s.caret); }
int sel_end(const EditState& s) { return std::max(s.anchor, s.caret); }

// What the edit shows: its text, or as many password characters.
std::string shown_text(HWND hwnd, const EditState& s) {
  std::string shown = s.text;
  // CR and LF stay, so that rows break at the same positions as in the real text.
  if (style_of(hwnd) & ES_PASSWORD)
    for (char& c : shown)
      if (c != '\r' && c != '\n') c = s.password;
  return shown;
}

// Lines are the runs between CR LF pairs; a multi-line edit that does not
// scroll sideways wraps them into rows at blanks, and every line message
// counts those rows, as a reader sees them.
bool wraps(HWND hwnd) {
  DWORD style = style_of(hwnd);
  return (style & ES_MULTILINE) && !(style & ES_AUTOHSCROLL);
}

std::vector<EditRow> rows_of(HWND hwnd, const EditState& s) {
  return edit_rows(hwnd, s.font, shown_text(hwnd, s), wraps(hwnd));
}

const EditRow& row_at(const std::vector<EditRow>& rows, int pos) {
  return rows[static_cast<size_t>(edit_row_of(rows, pos))];
}

int visible_rows(HWND hwnd, const EditState& s) {
  RECT r;
  GetClientRect(hwnd, &r);
  // Counts whole rows, 100 / 16 = 6, and at least 1, so that a page key still moves in a very low
  // window.
  return std::max(1, rect_height(r) / edit_line_height(hwnd, s.font));
}

// Keeps the first row shown inside the text (and, when asked, the caret's
// row in view), and the scroll bar on it.
void place_view(HWND hwnd, EditState& s, bool follow_caret) {
  // Changing the scroll bar below can resize the client area and bring a WM_SIZE back here;
  // placing ends that second call at once.
  if (!multiline(hwnd) || s.placing) return;
  s.placing = true;
  std::vector<EditRow> rows = rows_of(hwnd, s);
  int shown = visible_rows(hwnd, s);
  // The highest first row that still fills the window: 10 rows with 4 shown give 6, and a text
  // that fits gives 0.
  int last_first = std::max(0, static_cast<int>(rows.size()) - shown);
  if (follow_caret) {
    int row = edit_row_of(rows, s.caret);
    // Scrolls no further than needed: with 4 rows shown, a caret on row 9 below the view makes 9 -
    // 4 + 1 = 6 the first row.
    if (row < s.first_line) s.first_line = row;
    if (row >= s.first_line + shown) s.first_line = row - shown + 1;
  }
  // Needed after a deletion or a wider window as well, when fewer rows may be left than the old
  // first row assumed.
  s.first_line = std::clamp(s.first_line, 0, last_first);
  // The bar stays, without a thumb, while the text fits: it has its room in
  // the layout, and the rows keep their width.
  if (style_of(hwnd) & WS_VSCROLL) {
    SetScrollRange(hwnd, SB_VERT, 0, last_first, 0);
    ShowScrollBar(hwnd, SB_VERT, 1);
    SetScrollPos(hwnd, SB_VERT, s.first_line, 1);
  }
  s.placing = false;
}

void scroll(HWND hwnd, EditState& s, WPARAM code, int pos) {
  int shown = visible_rows(hwnd, s);
  int first = scrolled_top(code, pos, s.first_line, shown, static_cast<int>(rows_of(hwnd, s).size()) - shown);
  // A negative answer means that there is nothing to scroll.
  if (first < 0) return;
  s.first_line = first;
  // Does not follow the caret, which would pull the view straight back; the caret may be scrolled
  // out of sight.
  place_view(hwnd, s, false);
  InvalidateRect(hwnd, nullptr, 1);
}

void changed(HWND hwnd, EditState& s) {
  // The notices go out last, so that a parent that queries the edit from its handler finds text,
  // selection and view already in step.
  place_view(hwnd, s, true);
  InvalidateRect(hwnd, nullptr, 1);
  notify_parent(hwnd, EN_UPDATE);
  notify_parent(hwnd, EN_CHANGE);
}

void redraw(HWND hwnd) { InvalidateRect(hwnd, nullptr, 1); }

char fold_case(char c, DWORD style) {
  // Changes the letters a to z and A to Z alone; accented letters of the code page stay as typed.
  if ((style & ES_UPPERCASE) && c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
  if ((style & ES_LOWERCASE) && c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
  return c;
}

// Has to run before the text is touched. It overwrites the state saved before, so one step back is
// all there is.
void save_undo(EditState& s) {
  s.undo_text = s.text;
  s.undo_anchor = s.anchor;
  s.undo_caret = s.caret;
  s.can_undo = true;
}

// Puts text in place of the selection, as far as the limit lets it.
bool replace_selection(HWND hwnd, EditState& s, std::string in, bool undoable) {
  DWORD style = style_of(hwnd);
  if (!(style & ES_MULTILINE)) {
    // A single-line edit takes the input up to its first line end: "ab\r\ncd" puts in "ab".
    size_t cut = in.find_first_of("\r\n");
    if (cut != std::string::npos) in.resize(cut);
  }
  for (char& c : in) c = fold_case(c, style);
  int start = sel_start(s), end = sel_end(s);
  // The selected text is about to go, so its length counts as free: limit 10, 9 characters and 3
  // selected leave 10 - (9 - 3) = 4.
  int room = s.limit - (static_cast<int>(s.text.size()) - (end - start));
  bool truncated = false;
  if (room < static_cast<int>(in.size())) {
    // room is negative when the text is already longer than the limit, hence the max.
    in.resize(static_cast<size_t>(std::max(room, 0)));
    // The cut may have fallen inside a CR LF pair; the CR left at the end goes too.
    if (in.size() >= 2 && in[in.size() - 1] == '\r') in.pop_back();
    truncated = true;
  }
  // Nothing to put in and nothing to remove: the undo state stays and no EN_CHANGE is sent. The
  // false answer lets typed beep.
  if (in.empty() && start == end) {
    if (truncated) notify_parent(hwnd, EN_MAXTEXT);
    return false;
  }
  if (undoable) save_undo(s);
  s.text.replace(static_cast<size_t>(start), static_cast<size_t>(end - start), in);
  // The caret goes behind the new text with nothing selected.
  s.anchor = s.caret = start + static_cast<int>(in.size());
  s.modified = true;
  if (truncated) notify_parent(hwnd, EN_MAXTEXT);
  changed(hwnd, s);
  return true;
}

void copy_selection(const EditState& s, DWORD style) {
  // With nothing selected the clipboard keeps what it has. A password edit gives nothing to it
  // either.
  if (sel_start(s) == sel_end(s) || (style & ES_PASSWORD)) return;
  set_clipboard_text(s.text.substr(static_cast<size_t>(sel_start(s)), static_cast<size_t>(sel_end(s) - sel_start(s))));
}

void paste(HWND hwnd, EditState& s) {
  if (style_of(hwnd) & ES_READONLY) return;
  std::string t = clipboard_text();
  // An empty clipboard must not reach replace_selection, which would delete the selection and put
  // nothing in its place.
  if (!t.empty()) replace_selection(hwnd, s, t, true);
}

void undo(HWND hwnd, EditState& s) {
  if (!s.can_undo) return;
  // Swaps instead of copying, so the undone state becomes the saved one and a second undo brings
  // the change back; can_undo stays set for that.
  std::swap(s.text, s.undo_text);
  std::swap(s.anchor, s.undo_anchor);
  std::swap(s.caret, s.undo_caret);
  s.modified = true;
  changed(hwnd, s);
}

// One step left or right, a CR LF pair counting as one.
int step(const std::string& t, int pos, int dir) {
  if (dir < 0) {
    // In "a\r\nb" a step left from 3 lands on 1 and a step right from 1 lands on 3, so the caret
    // does not stop inside the pair.
    if (pos >= 2 && t[static_cast<size_t>(pos - 1)] == '\n' && t[static_cast<size_t>(pos - 2)] == '\r') return pos - 2;
    return std::max(pos - 1, 0);
  }
  if (pos + 1 < static_cast<int>(t.size()) && t[static_cast<size_t>(pos)] == '\r' && t[static_cast<size_t>(pos + 1)] == '\n')
    return pos + 2;
  return std::min(pos + 1, static_cast<int>(t.size()));
}

void move_caret(HWND hwnd, EditState& s, int to, bool extend) {
  s.caret = std::clamp(to, 0, static_cast<int>(s.text.size()));
  // Without extend the anchor comes along and the selection ends; with it the anchor stays and the
  // selection reaches to the new caret.
  if (!extend) s.anchor = s.caret;
  place_view(hwnd, s, true);
  redraw(hwnd);
}

// The character of another row nearest below or above the caret.
int position_in_row(HWND hwnd, const EditState& s, const EditRow& from, const EditRow& to) {
  std::string shown = shown_text(hwnd, s);
  auto part = [&](int a, int b) { return shown.substr(static_cast<size_t>(a), static_cast<size_t>(b - a)); };
  // Measures the shown characters, so password marks count with their own width. The min holds a
  // caret on a swallowed blank at the row's end. x is taken from the present caret each time, so
  // the way through a short row forgets the old column.
  int x = edit_text_width(hwnd, s.font, part(from.start, std::min(s.caret, from.end)));
  return to.start + edit_column_at(hwnd, s.font, part(to.start, to.end), x);
}

void key_down(HWND hwnd, EditState& s, WPARAM vk) {
  // The high bit of GetKeyState tells that the key is down.
  bool shift = GetKeyState(VK_SHIFT) & 0x8000;
  bool ctrl = GetKeyState(VK_CONTROL) & 0x8000;
  DWORD style = style_of(hwnd);
  bool readonly = style & ES_READONLY;
  std::vector<EditRow> rows = rows_of(hwnd, s);
  int row = edit_row_of(rows, s.caret);
  // Refers into rows, which has to live as long as here is used.
  const EditRow& here = rows[static_cast<size_t>(row)];
  switch (vk) {
    case VK_LEFT:
    case VK_RIGHT: {
      int dir = vk == VK_LEFT ? -1 : 1;
      // A plain arrow with a selection goes to the edge on its side and ends the selection,
      // without a further step.
      if (!shift && s.anchor != s.caret) move_caret(hwnd, s, dir < 0 ? sel_start(s) : sel_end(s), false);
      else move_caret(hwnd, s, step(s.text, s.caret, dir), shift);
      return;
    }
    case VK_HOME:
      move_caret(hwnd, s, ctrl ? 0 : here.start, shift);
      return;
    case VK_END:
      move_caret(hwnd, s, ctrl ? static_cast<int>(s.text.size()) : here.end, shift);
      return;
    case VK_UP:
    case VK_DOWN:
    case VK_PRIOR:
    case VK_NEXT: {
      if (!(style & ES_MULTILINE)) {
        // In a single line, up and down act as left and right; the page keys do nothing.
        if (vk == VK_UP || vk == VK_DOWN) move_caret(hwnd, s, step(s.text, s.caret, vk == VK_UP ? -1 : 1), shift);
        return;
      }
      int by = (vk == VK_UP || vk == VK_DOWN) ? 1 : visible_rows(hwnd, s);
      int last = static_cast<int>(rows.size()) - 1;
      // From row 2 a page of 6 would lead to 8; with 5 as the last row it stops at 5.
      int target = std::clamp(row + ((vk == VK_UP || vk == VK_PRIOR) ? -by : by), 0, last);
      if (target == row) return;
      move_caret(hwnd, s, position_in_row(hwnd, s, here, rows[static_cast<size_t>(target)]), shift);
      return;
    }
    case VK_DELETE:
      if (readonly) return;
      // Shift+Delete cuts; Ctrl+Insert and Shift+Insert below copy and paste.
      if (shift) {
        copy_selection(s, style);
        replace_selection(hwnd, s, "", true);
        return;
      }
      // With nothing selected, selects the next character and lets replace_selection remove it. At
      // the end of the text the step goes nowhere, and nothing changes.
      if (s.anchor == s.caret) s.caret = step(s.text, s.caret, 1);
      replace_selection(hwnd, s, "", true);
      return;
    case VK_INSERT:
      if (ctrl) copy_selection(s, style);
      else if (shift) paste(hwnd, s);
      return;
    default:
      return;
  }
}

void typed(HWND hwnd, EditState& s, uint8_t ch) {
  DWORD style = style_of(hwnd);
  bool readonly = style & ES_READONLY;
  switch (ch) {
    case 3:  // Ctrl+C
      copy_selection(s, style);
      return;
    case 24:  // Ctrl+X
      if (readonly) return;
      copy_selection(s, style);
      replace_selection(hwnd, s, "", true);
      return;
    case 22:  // Ctrl+V
      paste(hwnd, s);
      return;
    case 26:  // Ctrl+Z
      undo(hwnd, s);
      return;
    case '\b':
      if (readonly) return;
      // Works as Delete does, but to the left. The undo state is saved with this character
      // selected, so an undo in "abc" brings back the c as the selection.
      if (s.anchor == s.caret) s.caret = step(s.text, s.caret, -1);
      replace_selection(hwnd, s, "", true);
      return;
    case '\r':
    case '\n':
      if (!readonly && (style & ES_MULTILINE)) replace_selection(hwnd, s, "\r\n", true);
      return;
    default:
      // Other control characters, a tab among them, are not put in.
      if (ch < ' ' || readonly) return;
      if (!replace_selection(hwnd, s, std::string(1, static_cast<char>(ch)), true)) MessageBeep(0);
      return;
  }
}

// The character position nearest to a client point.
int position_at(HWND hwnd, const EditState& s, POINT p) {
  std::vector<EditRow> rows = rows_of(hwnd, s);
  // A point above the window counts as its top. With first_line 3, y = 40 and rows 16 high this
  // gives 3 + 40 / 16 = 5; the clamp below takes a point under the text to the last row.
  int row = multiline(hwnd) ? s.first_line + std::max(p.y, int16_t{0}) / edit_line_height(hwnd, s.font) : 0;
  const EditRow& r = rows[static_cast<size_t>(std::clamp(row, 0, static_cast<int>(rows.size()) - 1))];
  std::string shown = shown_text(hwnd, s).substr(static_cast<size_t>(r.start), static_cast<size_t>(r.end - r.start));
  return r.start + edit_column_at(hwnd, s.font, shown, p.x - kEditMargin);
}

LRESULT dialog_code(HWND hwnd, LPARAM lp) {
  LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
  // A single line does not ask for Enter, so a dialog can use it for its default button.
  if (!multiline(hwnd)) return code;
  if (style_of(hwnd) & ES_WANTRETURN) return code | DLGC_WANTALLKEYS;
  // lp may be 0 when the dialog asks in general and not about a certain key.
  auto* m = reinterpret_cast<const MSG*>(lp);
  // Ctrl+Enter breaks a line in a multi-line edit even inside a dialog.
  if (m && m->message == WM_KEYDOWN && m->wParam == VK_RETURN && (GetKeyState(VK_CONTROL) & 0x8000))
    code |= DLGC_WANTALLKEYS;
  return code;
}

}  // namespace

LRESULT edit_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  EditState* s = edits().get(hwnd);
  switch (msg) {
    case WM_NCCREATE: {
      EditState& n = edits().make(hwnd);
      auto* cs = reinterpret_cast<const CREATESTRUCT*>(lp);
      // The buffers are reserved before the first text goes in, so that a password up to this
      // length needs no second one.
      if (cs->style & ES_PASSWORD) {
        n.text.reserve(kPasswordRoom);
        n.undo_text.reserve(kPasswordRoom);
      }
      if (cs->lpszName) n.text = cs->lpszName;
      break;
    }
    case WM_CREATE:
      if (s) place_view(hwnd, *s, false);
      break;
    case WM_NCDESTROY:
      // Has to come before drop, which takes the state away.
      if (s) wipe_password(hwnd, *s);
      edits().drop(hwnd);
      break;
    case WM_GETDLGCODE:
      return dialog_code(hwnd, lp);
    case WM_SETTEXT:
      if (!s) return 0;
      // Clears the old buffer before the new text is written; an assignment alone could leave the
      // tail of a longer one behind.
      wipe_password(hwnd, *s);
      s->text = lp ? reinterpret_cast<const char*>(lp) : "";
      // A text set by the program starts afresh: caret at the front, not modified, nothing to
      // undo. EN_CHANGE is still sent, through changed.
      s->anchor = s->caret = 0;
      s->first_line = 0;
      s->modified = false;
      s->can_undo = false;
      changed(hwnd, *s);
      return 1;
    case WM_GETTEXT: {
      if (!s || !wp || !lp) return 0;
      // wp counts the closing zero: with wp = 4, "hello" is copied as "hel" and the answer is 3.
      size_t n = std::min(s->text.size(), static_cast<size_t>(wp - 1));
      std::memcpy(reinterpret_cast<char*>(lp), s->text.data(), n);
      reinterpret_cast<char*>(lp)[n] = '\0';
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH:
      return s ? static_cast<LRESULT>(s->text.size()) : 0;
    case WM_CHAR:
      if (s) typed(hwnd, *s, static_cast<uint8_t>(wp));
      return 0;
    case WM_KEYDOWN:
      if (s) key_down(hwnd, *s, wp);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      if (!s) return 0;
      SetFocus(hwnd);
      SetCapture(hwnd);
      s->tracking = true;
      // With Shift held the anchor stays, and the click extends the selection.
      move_caret(hwnd, *s, position_at(hwnd, *s, lparam_point(lp)), GetKeyState(VK_SHIFT) & 0x8000);
      return 0;
    case WM_MOUSEMOVE:
      if (s && s->tracking) move_caret(hwnd, *s, position_at(hwnd, *s, lparam_point(lp)), true);
      return 0;
    case WM_LBUTTONUP:
      if (s && s->tracking) {
        s->tracking = false;
        ReleaseCapture();
      }
      return 0;
    case WM_SETFOCUS:
      // The caret is made here without a place; the repaint asked for below sets it.
      CreateCaret(hwnd, 1, edit_line_height(hwnd, s ? s->font : 0));
      ShowCaret(hwnd);
      redraw(hwnd);
      notify_parent(hwnd, EN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      // Another window may have made its own caret by now, and that one must not be destroyed.
      if (caret_owner() == hwnd) DestroyCaret();
      redraw(hwnd);
      notify_parent(hwnd, EN_KILLFOCUS);
      return 0;
    case WM_CUT:
      if (s && !(style_of(hwnd) & ES_READONLY)) {
        copy_selection(*s, style_of(hwnd));
        replace_selection(hwnd, *s, "", true);
      }
      return 0;
    case WM_COPY:
      if (s) copy_selection(*s, style_of(hwnd));
      return 0;
    case WM_PASTE:
      if (s) paste(hwnd, *s);
      return 0;
    case WM_CLEAR:
      if (s && !(style_of(hwnd) & ES_READONLY)) replace_selection(hwnd, *s, "", true);
      return 0;
    case WM_UNDO:
    case EM_UNDO:
      if (s) undo(hwnd, *s);
      return s && s->can_undo;
    case EM_CANUNDO:
      return s && s->can_undo;
    case EM_EMPTYUNDOBUFFER:
      if (s) s->can_undo = false;
      return 0;
    case EM_GETSEL:
      return s ? MAKELPARAM(sel_start(*s), sel_end(*s)) : 0;
    case EM_SETSEL: {
      if (!s) return 0;
      int len = static_cast<int>(s->text.size());
      int a = LOSHORT(lp), b = HISHORT(lp);
      // An end of -1 means the end of the text, and a start of -1 takes the end's value, so
      // nothing is selected. In a text of 5, 2 and -1 select 2 to 5. The view does not move and
      // the parent is not told.
      if (b < 0 || b > len) b = len;
      if (a < 0) a = b;
      s->anchor = std::min(a, len);
      s->caret = b;
      redraw(hwnd);
      return 0;
    }
    case EM_REPLACESEL:
      if (s) replace_selection(hwnd, *s, lp ? reinterpret_cast<const char*>(lp) : "", true);
      return 0;
    case EM_LIMITTEXT:
      // Text already there is not cut to a smaller limit.
      if (s) s->limit = wp ? wp : kEditMaxLimit;
      return 0;
    case EM_GETMODIFY:
      return s && s->modified;
    case EM_SETMODIFY:
      if (s) s->modified = wp != 0;
      return 0;
    case EM_GETLINECOUNT:
      return s ? static_cast<LRESULT>(rows_of(hwnd, *s).size()) : 0;
    case EM_LINEINDEX: {
      if (!s) return -1;
      std::vector<EditRow> rows = rows_of(hwnd, *s);
      int line = static_cast<int16_t>(wp) < 0 ? edit_row_of(rows, s->caret) : wp;
      return line < static_cast<int>(rows.size()) ? rows[static_cast<size_t>(line)].start : -1;
    }
    case EM_LINEFROMCHAR:
      return s ? edit_row_of(rows_of(hwnd, *s), static_cast<int16_t>(wp) < 0 ? s->caret : wp) : 0;
    case EM_LINELENGTH: {
      if (!s) return 0;
      const EditRow& r = row_at(rows_of(hwnd, *s), static_cast<int16_t>(wp) < 0 ? s->caret : wp);
      return r.end - r.start;
    }
    case EM_GETLINE: {
      if (!s || !lp) return 0;
      std::vector<EditRow> rows = rows_of(hwnd, *s);
      if (wp >= rows.size()) return 0;
      const EditRow& r = rows[wp];
      auto* buf = reinterpret_cast<char*>(lp);
      uint16_t room;
      // The size stands in the bytes that the line will overwrite, so it is read first. No closing
      // zero is written; the caller goes by the length answered.
      std::memcpy(&room, buf, sizeof room);
      size_t n = std::min(static_cast<size_t>(r.end - r.start), static_cast<size_t>(room));
      std::memcpy(buf, s->text.data() + r.start, n);
      return static_cast<LRESULT>(n);
    }
    case EM_GETFIRSTVISIBLELINE:
      return s ? s->first_line : 0;
    case WM_VSCROLL:
      if (s) scroll(hwnd, *s, wp, LOSHORT(lp));
      return 0;
    case WM_SIZE:
      // Another width can wrap the text anew, and another height changes how many rows fit.
      if (s) place_view(hwnd, *s, false);
      break;
    case EM_SETREADONLY: {
      DWORD st = style_of(hwnd);
      // Needs no repaint, since paint_edit draws a read-only edit like any other.
      SetWindowLong(hwnd, GWL_STYLE, static_cast<LONG>(wp ? st | ES_READONLY : st & ~ES_READONLY));
      return 1;
    }
    case EM_SETPASSWORDCHAR:
      if (s) s->password = static_cast<char>(wp);
      redraw(hwnd);
      return 0;
    case EM_GETRECT: {
      RECT r;
      GetClientRect(hwnd, &r);
      r.left = static_cast<int16_t>(r.left + kEditMargin);
      if (lp) *reinterpret_cast<RECT*>(lp) = r;
      return 0;
    }
    case WM_SETFONT:
      if (s) {
        s->font = wp;
        // The font decides the row height and where lines wrap, so the old first row may no longer
        // fit.
        place_view(hwnd, *s, false);
      }
      if (lp) redraw(hwnd);
      return 0;
    case WM_GETFONT:
      return s ? s->font : 0;
    case WM_ENABLE:
      redraw(hwnd);
      return 0;
    case WM_PAINT:
      if (s) {
        std::string shown = shown_text(hwnd, *s);
        // Rows are cut from the same string that is drawn, so their offsets fit it.
        paint_edit(hwnd, shown, edit_rows(hwnd, s->font, shown, wraps(hwnd)), sel_start(*s), sel_end(*s), s->caret,
                   s->first_line, s->font);
      }
      return 0;
    default:
      break;
  }
  return DefWindowProc(hwnd, msg, wp, lp);
}

void edit_reset() { edits().clear(); }

}  // namespace pl::detail
