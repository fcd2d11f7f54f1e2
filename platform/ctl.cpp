#include "platform/ctl.h"

#include <algorithm>

#include "platform/ctl_internal.h"
#include "platform/stock.h"
#include "platform/win_internal.h"

namespace pl::detail {

void notify_parent(HWND ctl, UINT code) {
  HWND parent = GetParent(ctl);
  if (parent) SendMessage(parent, WM_COMMAND, static_cast<WPARAM>(GetDlgCtrlID(ctl)), MAKELPARAM(ctl, code));
}

int scrolled_top(WPARAM code, int pos, int top, int page, int last_top) {
  switch (code) {
    case SB_LINEUP: --top; break;
    case SB_LINEDOWN: ++top; break;
    case SB_PAGEUP: top -= page; break;
    case SB_PAGEDOWN: top += page; break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: top = pos; break;
    case SB_TOP: top = 0; break;
    case SB_BOTTOM: top = last_top; break;
    default: return -1;
  }
  return std::clamp(top, 0, std::max(last_top, 0));
}

namespace {

void register_one(const char* name, WNDPROC proc, HCURSOR cursor, UINT style) {
  WNDCLASS wc;
  wc.style = style;
  wc.lpfnWndProc = proc;
  wc.hCursor = cursor;
  wc.lpszClassName = name;
  register_system_class(wc);
}

}  // namespace

void register_control_classes() {
  HCURSOR arrow = LoadCursor(0, IDC_ARROW);
  register_one("Button", button_proc, arrow, CS_DBLCLKS);
  register_one("Static", static_proc, arrow, 0);
  register_one("Edit", edit_proc, LoadCursor(0, IDC_IBEAM), CS_DBLCLKS);
  register_one("ListBox", listbox_proc, arrow, CS_DBLCLKS);
}

}  // namespace pl::detail
