/*
 * Builds dialogs from stored templates, runs modal ones and turns keys into focus moves and
 * commands. Each dialog's state sits in one map keyed by window handle; create_dialog parks it
 * under handle 0, and DefDlgProc copies it to the real handle at WM_NCCREATE and erases it at
 * WM_NCDESTROY. Controls are then made in template order, WM_INITDIALOG is sent, and only after
 * that may the dialog show. Messages pass through IsDialogMessage, which asks the focused control
 * through WM_GETDLGCODE which keys it keeps. Any message sent can run program code that destroys
 * the dialog, so state and handles are looked up again afterwards.
 */
#include "platform/dlg.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

#include "platform/ctl.h"
#include "platform/dlgtemplate.h"
#include "platform/input.h"
#include "platform/kernel.h"
#include "platform/msg.h"
#include "platform/resource.h"
#include "platform/win_internal.h"

namespace pl {

using namespace detail;

// The upper-case letter after the first single '&', or 0 when there is none. A doubled "&&" is a
// literal ampersand and is skipped as a pair, so "Save && &Exit" gives 'E'. An '&' at the very end
// marks nothing.
char text_mnemonic(const std::string& text) {
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '&') continue;
    if (text[i + 1] == '&') {
      ++i;
      continue;
    }
    char c = text[i + 1];
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return 0;
}

namespace {

// The dialog base units of the fixed system font, in pixels.
constexpr int kBaseUnitX = 8;
constexpr int kBaseUnitY = 16;

// What the manager keeps for one dialog. The defaults matter: a dialog that ends without EndDialog
// answers 0, and one without a default push button keeps IDOK as its default id.
struct DialogState {
  DLGPROC proc = nullptr;
  int result = 0;
  // Set by EndDialog and polled by the modal loop; the window itself still exists at that point.
  bool ended = false;
  bool modal = false;
  HWND owner = 0;
  bool owner_disabled = false;  // by the modal loop, until the dialog ends
  // The control to get the focus back when the dialog is activated or given the focus itself. It
  // may be stale, so it is tested with IsChild before use.
  HWND saved_focus = 0;
  int default_id = IDOK;
  int base_x = kBaseUnitX;
  int base_y = kBaseUnitY;
};

// A std::map keeps its entries in place while others are added, so opening a nested dialog does
// not disturb a DialogState pointer held for the outer one.
std::map<HWND, DialogState>& dialogs() {
  static std::map<HWND, DialogState> d;
  return d;
}

// Null for a window that is not a live dialog. The pointer dies with the map entry, so fetch it
// again after anything that may destroy the dialog.
DialogState* state_of(HWND hwnd) {
  auto it = dialogs().find(hwnd);
  return it == dialogs().end() ? nullptr : &it->second;
}

// Scales dialog units to pixels. The right and bottom edges are scaled as edges, not as sizes, so
// that neighbours still meet after the division. With base units 8 and 16, x 7, y 14, cx 50, cy 14
// become left 14, top 28, right 114, bottom 56.
RECT to_pixels(const DialogState& s, int x, int y, int cx, int cy) {
  return make_rect(x * s.base_x / 4, y * s.base_y / 8, (x + cx) * s.base_x / 4, (y + cy) * s.base_y / 8);
}

// Asks with an empty message instead of a null pointer, for questions about the kind of control
// and not about a certain key.
LRESULT dlg_code(HWND ctl) {
  MSG none;
  return SendMessage(ctl, WM_GETDLGCODE, 0, reinterpret_cast<LPARAM>(&none));
}

// A control takes the focus when it is shown and enabled itself, even while
// its dialog is still hidden (WM_INITDIALOG comes before the dialog shows).
bool usable(HWND ctl) {
  Window* w = win_ptr(ctl);
  return w && (w->style & WS_VISIBLE) && !(w->style & WS_DISABLED);
}

// The control of a dialog that holds hwnd (hwnd itself, or an ancestor below the dialog).
HWND control_of(HWND dialog, HWND hwnd) {
  // Climbs the parents, so that a window nested inside a control counts as that control. The
  // dialog itself, or a window outside it, gives 0.
  for (Window* w = win_ptr(hwnd); w; w = win_ptr(w->parent))
    if (w->parent == dialog) return w->self;
  return 0;
}

HWND first_tab_stop(HWND dialog) {
  Window* d = win_ptr(dialog);
  if (!d) return 0;
  // Children are kept front to back; the template order is back to front.
  for (auto it = d->children.rbegin(); it != d->children.rend(); ++it) {
    Window* c = win_ptr(*it);
    if ((c->style & WS_TABSTOP) && usable(*it)) return *it;
  }
  return 0;
}

// Children in the template's order.
std::vector<HWND> controls(HWND dialog) {
  Window* d = win_ptr(dialog);
  if (!d) return {};
  // A copy, so that callers can send messages while they walk it even if the dialog's child list
  // changes.
  return std::vector<HWND>(d->children.rbegin(), d->children.rend());
}

bool is_push_button(HWND ctl) { return (dlg_code(ctl) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) != 0; }

// Puts the default frame on one push button of a dialog and takes it off the
// others, so that the frame always shows what Return presses.
void frame_default(HWND dialog, HWND framed) {
  // Each button is asked for its present state first, and BM_SETSTYLE goes only to those whose
  // frame must change.
  for (HWND c : controls(dialog)) {
    LRESULT code = dlg_code(c);
    if (!(code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))) continue;
    bool want = c == framed;
    if (want == ((code & DLGC_DEFPUSHBUTTON) != 0)) continue;
    SendMessage(c, BM_SETSTYLE, want ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, 1);
  }
}

// The push button Return presses while ctl has the focus: ctl itself when it
// is one, else the dialog's default.
HWND default_for(HWND dialog, HWND ctl) {
  if (ctl && is_push_button(ctl)) return ctl;
  DialogState* s = state_of(dialog);
  HWND def = s ? GetDlgItem(dialog, s->default_id) : 0;
  return def && is_push_button(def) ? def : 0;
}

// Tabbing into a group of radio buttons lands on the checked one, so that
// the focus never sits on one choice while another is the one made.
HWND tab_target(HWND dialog, HWND ctl) {
  // Anything but an unchecked radio button is its own target, and so is null. The walk below goes
  // round the group once and falls back to ctl when no button in it is checked.
  if (!ctl || !(dlg_code(ctl) & DLGC_RADIOBUTTON) || SendMessage(ctl, BM_GETCHECK, 0, 0)) return ctl;
  for (HWND c = GetNextDlgGroupItem(dialog, ctl, 0); c && c != ctl; c = GetNextDlgGroupItem(dialog, c, 0))
    if ((dlg_code(c) & DLGC_RADIOBUTTON) && SendMessage(c, BM_GETCHECK, 0, 0)) return c;
  return ctl;
}

// Moves the focus as the keyboard does: a control with selectable text gets all of it selected (0
// to -1), so that typing replaces it. The state is looked up after SetFocus, because the focus
// messages run other procedures.
void focus_control(HWND dialog, HWND ctl) {
  if (!ctl) return;
  if (dlg_code(ctl) & DLGC_HASSETSEL) SendMessage(ctl, EM_SETSEL, 0, MAKELPARAM(0, -1));
  SetFocus(ctl);
  if (DialogState* s = state_of(dialog)) s->saved_focus = ctl;
}

// Finds the first usable control, in template order, whose text carries the character, ignoring
// ASCII case. True means the key is used up.
bool press_mnemonic(HWND dialog, uint8_t ch) {
  char want = (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : static_cast<char>(ch);
  std::vector<HWND> list = controls(dialog);
  for (size_t i = 0; i < list.size(); ++i) {
    HWND c = list[i];
    if (!usable(c) || text_mnemonic(win_ptr(c)->text) != want) continue;
    LRESULT code = dlg_code(c);
    if (code & DLGC_STATIC) {
      // A label gives the focus to the next control that can take it.
      for (size_t j = i + 1; j < list.size(); ++j)
        if (usable(list[j]) && !(dlg_code(list[j]) & DLGC_STATIC)) {
          focus_control(dialog, list[j]);
          return true;
        }
      // A label with no usable control after it still uses up the key.
      return true;
    }
    // The focus moves before the click, so the button's command is sent with the focus already on
    // it.
    if (code & DLGC_BUTTON) {
      focus_control(dialog, c);
      SendMessage(c, BM_CLICK, 0, 0);
      return true;
    }
    focus_control(dialog, c);
    return true;
  }
  return false;
}

// Sends the command for Return. A focused push button wins over the default; otherwise the dialog
// is asked by message, so that its own procedure can answer for it.
void press_default(HWND dialog, HWND focus) {
  int id = IDOK;
  HWND button = 0;
  if (focus && is_push_button(focus)) {
    button = focus;
    id = GetDlgCtrlID(focus);
  } else {
    LRESULT def = SendMessage(dialog, DM_GETDEFID, 0, 0);
    if (HIWORD(def) == DC_HASDEFID) id = LOWORD(def);
    button = GetDlgItem(dialog, id);
    // A disabled default button must not be pressed from the keyboard. When no control has the id
    // at all, the command below still goes out, with a zero handle.
    if (button && !IsWindowEnabled(button)) {
      MessageBeep(0);
      return;
    }
  }
  SendMessage(dialog, WM_COMMAND, static_cast<WPARAM>(id), MAKELPARAM(button, BN_CLICKED));
}

// Gives a key its dialog meaning; false leaves it to be translated and dispatched as usual. The
// control sees the actual message in WM_GETDLGCODE, so it can decide key by key.
bool dialog_key(HWND dialog, MSG* msg) {
  HWND ctl = control_of(dialog, msg->hwnd);
  LRESULT code = ctl ? SendMessage(ctl, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg)) : 0;
  if (code & DLGC_WANTALLKEYS) return false;
  bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
  switch (msg->wParam) {
    case VK_TAB: {
      if (code & DLGC_WANTTAB) return false;
      // Back from a checked radio button that is not its group's first, the
      // group's tab stop is the group itself: go on past it.
      HWND next = GetNextDlgTabItem(dialog, ctl, shift);
      if (next && next != ctl && tab_target(dialog, next) == ctl) next = GetNextDlgTabItem(dialog, next, shift);
      focus_control(dialog, tab_target(dialog, next));
      return true;
    }
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN: {
      if (code & DLGC_WANTARROWS) return false;
      bool back = msg->wParam == VK_LEFT || msg->wParam == VK_UP;
      HWND next = GetNextDlgGroupItem(dialog, ctl, back);
      // Alone in its group, or not a control of the dialog: the arrow is used up without effect.
      if (!next || next == ctl) return true;
      focus_control(dialog, next);
      // An automatic radio button is clicked as well, so that the choice follows the focus; others
      // only get the focus.
      if ((dlg_code(next) & DLGC_RADIOBUTTON) && (win_ptr(next)->style & BS_TYPEMASK) == BS_AUTORADIOBUTTON)
        SendMessage(next, BM_CLICK, 0, 0);
      return true;
    }
    case VK_RETURN:
      press_default(dialog, ctl);
      return true;
    case VK_ESCAPE:
      // Sent whether or not the dialog has a control with this id; without one the handle part is
      // 0.
      SendMessage(dialog, WM_COMMAND, IDCANCEL, MAKELPARAM(GetDlgItem(dialog, IDCANCEL), BN_CLICKED));
      return true;
    default:
      return false;
  }
}

bool dialog_char(HWND dialog, MSG* msg, bool alt) {
  HWND ctl = control_of(dialog, msg->hwnd);
  LRESULT code = ctl ? SendMessage(ctl, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg)) : 0;
  if (code & DLGC_WANTALLKEYS) return false;
  auto ch = static_cast<uint8_t>(msg->wParam);
  // The characters of keys that the dialog took are eaten.
  if (ch == '\r' || ch == 27 || ch == '\t') return !(ch == '\t' && (code & DLGC_WANTTAB));
  // A control that wants characters, such as an edit field, keeps plain letters, so typing there
  // cannot trigger a mnemonic.
  if (!alt && (code & DLGC_WANTCHARS)) return false;
  if (press_mnemonic(dialog, ch)) return true;
  if (!alt && (code & DLGC_WANTCHARS)) return false;
  // On a button or label, an unmatched plain character is eaten; for other controls it goes on to
  // them.
  return !alt && ctl != 0 && (code & (DLGC_BUTTON | DLGC_STATIC));
}

// A modal loop's cleanup on every path: the owner enabled again, the capture
// released, the dialog destroyed.
struct ModalGuard {
  HWND dialog;
  HWND owner;
  // An owner that was disabled before the dialog opened must stay disabled afterwards.
  bool owner_was_enabled;
  ~ModalGuard() {
    if (GetCapture()) ReleaseCapture();
    // The owner is enabled before the dialog is destroyed, because a disabled window could not
    // take over the activation.
    if (owner && owner_was_enabled) EnableWindow(owner, 1);
    if (IsWindow(dialog)) DestroyWindow(dialog);
  }
};

// Makes the window hidden, then its controls, then runs WM_INITDIALOG and shows it if the template
// says so. Returns 0 for a bad template, a failed window or control, or a dialog destroyed during
// its own setup.
HWND create_dialog(HINSTANCE instance, const uint8_t* bytes, size_t size, HWND owner, DLGPROC proc,
                   LPARAM param, bool modal) {
  DialogTemplate t;
  if (!bytes || !dialog_template_read(bytes, size, t)) return 0;
  DialogState st;
  st.proc = proc;
  st.modal = modal;
  DWORD ex = (t.style & DS_MODALFRAME) ? WS_EX_DLGMODALFRAME : 0;
  // WS_VISIBLE is held back so that the dialog does not appear half built. The low 16 bits hold
  // the DS_ styles, which mean nothing to the window itself.
  DWORD style = (t.style & ~(WS_VISIBLE | 0xFFFFu)) | WS_CLIPSIBLINGS;
  if (!(style & WS_CHILD)) style |= WS_POPUP;
  RECT client = to_pixels(st, t.x, t.y, t.cx, t.cy);
  RECT r = client;
  // The template gives the client area, so the outer rectangle is grown by the frame and caption.
  AdjustWindowRectEx(&r, style, 0, ex);
  POINT origin{};
  if (owner && !(t.style & DS_ABSALIGN)) ClientToScreen(owner, &origin);
  const char* cls = t.class_name.empty() ? kDialogClass : t.class_name.c_str();
  // The state must be there before the first message; the handle is known only after.
  HWND pending = 0;
  // DefDlgProc reads this entry at WM_NCCREATE, inside CreateWindowEx, and it is removed right
  // after the call.
  dialogs()[pending] = st;
  HWND dialog = CreateWindowEx(ex, cls, t.caption.c_str(), style, r.left + origin.x, r.top + origin.y,
                               rect_width(r), rect_height(r), owner, 0, instance, 0);
  dialogs().erase(pending);
  if (!dialog) return 0;
  try {
    for (const DlgItem& item : t.items) {
      RECT ir = to_pixels(st, item.x, item.y, item.cx, item.cy);
      // An ordinal becomes text such as "#32513", the form in which an icon static names its icon.
      std::string text = item.text.is_ordinal ? std::string("#").append(std::to_string(item.text.ordinal)) : item.text.text;
      // WS_CHILD is forced and WS_POPUP removed whatever the template says. The creation data
      // points into the local template, so a control must copy what it wants to keep.
      HWND c = CreateWindowEx(WS_EX_NOPARENTNOTIFY, dialog_item_class(item), text.c_str(), (item.style | WS_CHILD) & ~WS_POPUP,
                              ir.left, ir.top, rect_width(ir), rect_height(ir), dialog, item.id, instance,
                              item.data.empty() ? 0 : reinterpret_cast<LPARAM>(item.data.data()));
      if (!c) {
        DestroyWindow(dialog);
        return 0;
      }
    }
    // The first control that reports itself as the default push button sets the default id;
    // otherwise it stays IDOK.
    if (DialogState* s = state_of(dialog))
      for (HWND c : controls(dialog))
        if (dlg_code(c) & DLGC_DEFPUSHBUTTON) {
          s->default_id = GetDlgCtrlID(c);
          break;
        }
    // A dialog that opens on its buttons opens on its default one, so that
    // Return answers what the frame shows.
    HWND focus = first_tab_stop(dialog);
    if (focus && is_push_button(focus))
      if (HWND def = default_for(dialog, 0); def && usable(def)) focus = def;
    // The procedure gets the proposed focus in wParam and answers zero when it has set the focus
    // itself. It may also have destroyed the dialog or that control, hence the tests.
    if (SendMessage(dialog, WM_INITDIALOG, focus, param) && IsWindow(dialog) && focus && IsWindow(focus))
      focus_control(dialog, tab_target(dialog, focus));
    if (IsWindow(dialog) && (t.style & WS_VISIBLE)) ShowWindow(dialog, SW_SHOW);
  } catch (...) {
    if (IsWindow(dialog)) DestroyWindow(dialog);
    throw;
  }
  return IsWindow(dialog) ? dialog : 0;
}

const uint8_t* template_bytes(HINSTANCE instance, const char* name, size_t* size) {
  HRSRC res = FindResource(instance, name, MAKEINTRESOURCE(RT_DIALOG));
  if (!res) return nullptr;
  HGLOBAL loaded = LoadResource(instance, res);
  *size = SizeofResource(instance, res);
  return static_cast<const uint8_t*>(LockResource(loaded));
}

}  // namespace

// The program's procedure comes first, and a nonzero answer ends the matter. A zero answer falls
// through to the handling here.
LRESULT DefDlgProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE && state_of(0)) dialogs()[hwnd] = *state_of(0);
  DialogState* s = state_of(hwnd);
  if (s && s->proc) {
    LRESULT r = s->proc(hwnd, msg, wp, lp);
    // Returned even when zero, since create_dialog reads it to decide about the focus.
    if (msg == WM_INITDIALOG) return r;
    if (msg == WM_CTLCOLOR && r) return r;
    if (r) return r;
    // The procedure may have destroyed the dialog, which leaves the old pointer dangling.
    if (!(s = state_of(hwnd))) return 0;
  }
  switch (msg) {
    case WM_NCDESTROY:
      dialogs().erase(hwnd);
      return DefWindowProc(hwnd, msg, wp, lp);
    case WM_CLOSE:
      // Closing is turned into a cancel command, so the program's IDCANCEL handling decides what
      // happens; nothing is destroyed here.
      PostMessage(hwnd, WM_COMMAND, IDCANCEL, MAKELPARAM(GetDlgItem(hwnd, IDCANCEL), BN_CLICKED));
      return 0;
    case WM_ACTIVATE:
      if (!s) break;
      // Losing the activation records the focused control, and gaining it puts the focus back
      // there, or on the first tab stop if that control is gone.
      if (wp == WA_INACTIVE) {
        HWND f = GetFocus();
        if (IsChild(hwnd, f)) s->saved_focus = f;
      } else {
        HWND f = IsChild(hwnd, s->saved_focus) ? s->saved_focus : first_tab_stop(hwnd);
        if (f) SetFocus(f);
        else SetFocus(hwnd);
      }
      return 0;
    case WM_SETFOCUS:
      if (s && IsChild(hwnd, s->saved_focus)) SetFocus(s->saved_focus);
      else if (HWND f = first_tab_stop(hwnd)) SetFocus(f);
      return 0;
    case WM_NEXTDLGCTL:
      // With lParam nonzero, wParam is the control to focus; otherwise wParam tells the direction,
      // nonzero for backwards.
      if (lp) focus_control(hwnd, static_cast<HWND>(wp));
      else focus_control(hwnd, tab_target(hwnd, GetNextDlgTabItem(hwnd, GetFocus(), wp != 0)));
      return 0;
    case DM_GETDEFID:
      return s ? MAKELPARAM(s->default_id, DC_HASDEFID) : 0;
    case DM_SETDEFID:
      if (s) s->default_id = static_cast<int>(wp);
      // A focused push button keeps the frame; the new default shows it only while the focus is
      // elsewhere.
      frame_default(hwnd, default_for(hwnd, control_of(hwnd, GetFocus())));
      return 1;
    case WM_GETDLGCODE:
      return 0;
    default:
      break;
  }
  return DefWindowProc(hwnd, msg, wp, lp);
}

// Returns what EndDialog was given, -1 when the dialog could not be made, or 0 when it was
// destroyed or the program quit without an EndDialog.
int DialogBoxIndirectParam(HINSTANCE instance, const uint8_t* bytes, size_t size, HWND owner, DLGPROC proc,
                           LPARAM param) {
  bool owner_enabled = owner && IsWindowEnabled(owner);
  HWND dialog = 0;
  // Stands before the owner is disabled, so that an exception during creation also enables it
  // again.
  ModalGuard guard{0, owner, owner_enabled};
  if (owner_enabled) EnableWindow(owner, 0);
  dialog = create_dialog(instance, bytes, size, owner, proc, param, true);
  guard.dialog = dialog;
  if (!dialog) return -1;
  if (DialogState* s = state_of(dialog)) {
    s->owner = owner;
    s->owner_disabled = owner_enabled;
  }
  ShowWindow(dialog, SW_SHOW);
  for (;;) {
    DialogState* s = state_of(dialog);
    // Tested before waiting, so an EndDialog made during WM_INITDIALOG ends the loop without
    // needing another message.
    if (!s || s->ended) break;
    MSG m;
    if (!GetMessage(&m, 0, 0, 0)) {
      // WM_QUIT is meant for the outermost loop, so it is posted again for the caller's loop to
      // find.
      PostQuitMessage(static_cast<int>(m.wParam));
      break;
    }
    if (!IsDialogMessage(dialog, &m)) {
      TranslateMessage(&m);
      DispatchMessage(&m);
    }
  }
  DialogState* s = state_of(dialog);
  // The result is read before the guard's destructor destroys the dialog and its state.
  return s ? s->result : 0;
}

int DialogBoxParam(HINSTANCE instance, const char* name, HWND owner, DLGPROC proc, LPARAM param) {
  size_t size = 0;
  const uint8_t* bytes = template_bytes(instance, name, &size);
  return bytes ? DialogBoxIndirectParam(instance, bytes, size, owner, proc, param) : -1;
}

int DialogBox(HINSTANCE instance, const char* name, HWND owner, DLGPROC proc) {
  return DialogBoxParam(instance, name, owner, proc, 0);
}

HWND CreateDialogIndirectParam(HINSTANCE instance, const uint8_t* bytes, size_t size, HWND owner,
                               DLGPROC proc, LPARAM param) {
  return create_dialog(instance, bytes, size, owner, proc, param, false);
}

HWND CreateDialogParam(HINSTANCE instance, const char* name, HWND owner, DLGPROC proc, LPARAM param) {
  size_t size = 0;
  const uint8_t* bytes = template_bytes(instance, name, &size);
  return bytes ? CreateDialogIndirectParam(instance, bytes, size, owner, proc, param) : 0;
}

HWND CreateDialog(HINSTANCE instance, const char* name, HWND owner, DLGPROC proc) {
  return CreateDialogParam(instance, name, owner, proc, 0);
}

// Only records the result and hides a modal dialog; its loop then leaves and destroys it. For a
// modeless dialog nothing but the record changes, and the window stays.
void EndDialog(HWND dialog, int result) {
  DialogState* s = state_of(dialog);
  if (!s) return;
  s->result = result;
  s->ended = true;
  if (!s->modal) return;
  // The owner comes back before the dialog hides, so that it takes the activation.
  if (s->owner_disabled && IsWindow(s->owner)) EnableWindow(s->owner, 1);
  s->owner_disabled = false;
  ShowWindow(dialog, SW_HIDE);
}

// Nonzero means the message is finished, either used as a dialog key or already dispatched here,
// so the caller must not dispatch it again. Messages for windows outside the dialog give 0.
BOOL IsDialogMessage(HWND dialog, MSG* msg) {
  if (!msg || !IsWindow(dialog) || !is_descendant(dialog, msg->hwnd)) return 0;
  switch (msg->message) {
    case WM_KEYDOWN:
      if (dialog_key(dialog, msg)) return 1;
      break;
    case WM_CHAR:
      if (dialog_char(dialog, msg, false)) return 1;
      break;
    case WM_SYSCHAR:
      if (press_mnemonic(dialog, static_cast<uint8_t>(msg->wParam))) return 1;
      break;
    default:
      break;
  }
  TranslateMessage(msg);
  DispatchMessage(msg);
  return 1;
}

// Looks at direct children only. If an id occurs twice, the frontmost control wins.
HWND GetDlgItem(HWND dialog, int id) {
  Window* d = win_ptr(dialog);
  if (!d) return 0;
  for (HWND c : d->children)
    if (win_ptr(c)->id == id) return c;
  return 0;
}

LRESULT SendDlgItemMessage(HWND dialog, int id, UINT msg, WPARAM wp, LPARAM lp) {
  HWND c = GetDlgItem(dialog, id);
  return c ? SendMessage(c, msg, wp, lp) : 0;
}

void SetDlgItemText(HWND dialog, int id, const char* text) { SetWindowText(GetDlgItem(dialog, id), text); }

int GetDlgItemText(HWND dialog, int id, char* buffer, int size) {
  HWND c = GetDlgItem(dialog, id);
  if (!c) {
    // The buffer is emptied for a missing control, so the caller never reads stale text.
    if (buffer && size > 0) buffer[0] = '\0';
    return 0;
  }
  return GetWindowText(c, buffer, size);
}

// The signed form shows the low 16 bits: 65535 appears as "-1", but as "65535" when unsigned.
void SetDlgItemInt(HWND dialog, int id, UINT value, BOOL is_signed) {
  char buf[16];
  if (is_signed)
    std::snprintf(buf, sizeof buf, "%d", static_cast<int16_t>(value));
  else
    std::snprintf(buf, sizeof buf, "%u", static_cast<unsigned>(value));
  SetDlgItemText(dialog, id, buf);
}

// The whole text must be a number in 16-bit range: "12x" and empty text fail, and "40000" passes
// only as unsigned. Failure returns 0, which only ok tells apart from a real zero.
UINT GetDlgItemInt(HWND dialog, int id, BOOL* ok, BOOL is_signed) {
  char buf[32];
  GetDlgItemText(dialog, id, buf, sizeof buf);
  char* end = nullptr;
  long v = std::strtol(buf, &end, 10);
  bool good = end != buf && *end == '\0' && (is_signed ? (v >= INT16_MIN && v <= INT16_MAX) : (v >= 0 && v <= UINT16_MAX));
  if (ok) *ok = good;
  return good ? static_cast<UINT>(v) : 0;
}

void CheckDlgButton(HWND dialog, int id, UINT check) { SendDlgItemMessage(dialog, id, BM_SETCHECK, check, 0); }

UINT IsDlgButtonChecked(HWND dialog, int id) {
  return static_cast<UINT>(SendDlgItemMessage(dialog, id, BM_GETCHECK, 0, 0));
}

// Both ends of the range are included and missing ids are skipped. A check outside the range
// clears the whole group.
void CheckRadioButton(HWND dialog, int first, int last, int check) {
  for (int id = first; id <= last; ++id)
    if (HWND c = GetDlgItem(dialog, id)) SendMessage(c, BM_SETCHECK, id == check, 0);
}

HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
  std::vector<HWND> list = controls(dialog);
  if (list.empty()) return 0;
  int n = static_cast<int>(list.size());
  int at = -1;
  for (int i = 0; i < n; ++i)
    if (list[static_cast<size_t>(i)] == control) at = i;
  // For an unknown or null control the start is chosen so that the first step lands on the first
  // control, or on the last when going back.
  if (at < 0) at = previous ? 0 : n - 1;
  for (int step = 1; step <= n; ++step) {
    // Adding n keeps the index positive when going back: with n 5, at 1 and step 3, -2 becomes 3.
    int i = ((at + (previous ? -step : step)) % n + n) % n;
    HWND c = list[static_cast<size_t>(i)];
    if ((win_ptr(c)->style & WS_TABSTOP) && usable(c)) return c;
  }
  return control;
}

// Walks round the control's own group, passing over hidden and disabled members. Gives 0 when
// control is not a direct child, and control itself when no member is usable.
HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous) {
  std::vector<HWND> list = controls(dialog);
  int n = static_cast<int>(list.size());
  int at = -1;
  for (int i = 0; i < n; ++i)
    if (list[static_cast<size_t>(i)] == control) at = i;
  if (at < 0) return 0;
  // The group runs from the nearest WS_GROUP at or before the control to the next one.
  int first = at;
  while (first > 0 && !(win_ptr(list[static_cast<size_t>(first)])->style & WS_GROUP)) --first;
  int last = at + 1;
  while (last < n && !(win_ptr(list[static_cast<size_t>(last)])->style & WS_GROUP)) ++last;
  int size = last - first;
  for (int step = 1; step <= size; ++step) {
    // The wrap is relative to the group: with first 2 and size 3, one step back from 2 gives 4.
    int i = first + (((at - first) + (previous ? -step : step)) % size + size) % size;
    if (usable(list[static_cast<size_t>(i)])) return list[static_cast<size_t>(i)];
  }
  return control;
}

// Converts in place. A window that is not a dialog gets the system font's units.
void MapDialogRect(HWND dialog, RECT* r) {
  DialogState* s = state_of(dialog);
  if (!r) return;
  DialogState def;
  *r = to_pixels(s ? *s : def, r->left, r->top, r->right - r->left, r->bottom - r->top);
}

LONG GetDialogBaseUnits() { return static_cast<LONG>(MAKELPARAM(kBaseUnitX, kBaseUnitY)); }

namespace detail {

void register_dialog_class() {
  WNDCLASS wc;
  wc.style = CS_DBLCLKS | CS_SAVEBITS;
  wc.lpfnWndProc = DefDlgProc;
  // A system colour stands in for a brush as its index plus one, so that zero can mean no brush.
  wc.hbrBackground = COLOR_WINDOW + 1;
  wc.hCursor = LoadCursor(0, IDC_ARROW);
  wc.lpszClassName = kDialogClass;
  register_system_class(wc);
}

// Drops the states only; no window is destroyed here.
void dialog_reset() { dialogs().clear(); }

// Keeps the default frame in step with the focus: a push button that gains it takes the frame, and
// any other control hands it back to the dialog's default. Windows whose parent is not a dialog
// are ignored.
void dialog_focus_moved(HWND focus) {
  Window* w = win_ptr(focus);
  if (!w || !state_of(w->parent)) return;
  frame_default(w->parent, default_for(w->parent, focus));
}

}  // namespace detail

}  // namespace pl
