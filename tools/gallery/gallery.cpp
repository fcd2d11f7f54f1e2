#include "tools/gallery/gallery.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/ctl.h"
#include "platform/dlg.h"
#include "platform/dlgtemplate.h"
#include "platform/gdi.h"
#include "platform/msg.h"
#include "platform/bitmap.h"
#include "platform/font.h"
#include "platform/resource.h"
#include "platform/screen.h"
#include "platform/stock.h"
#include "platform/win.h"
#include "platform/wndclass.h"

using namespace pl;

namespace {

// The program's one instance: the dialogs find their icons through it.
constexpr HINSTANCE kProgram = 1;

// Where every dialog is shown, in screen pixels.
constexpr int kShownAt = 8;

// Controls that the code places, not the template, so the checks of place
// leave them alone: the alert box lays out every control for its text and
// buttons when it opens (its buttons wait off the box, hidden); the font
// chooser keeps "Shadow" (17) and "Outline" (18) beyond its right edge, where
// they hold their state unseen; the text viewer keeps its OK (1) and Cancel
// (2) beyond its edges, so that Enter and Escape still close it; the
// password prompt types into an edit (6) beyond its right edge and shows
// only stars; Cleanup keeps Cancel (2) and Select All (12) beyond its right
// edge, where Escape still reaches Cancel, and so does the Shortcuts window
// with its Cancel (2), whose two hidden column markers (4, 5) lie over its
// list and only lend their edges to its rows; the common items generator shows
// one of its titles (10, 13 to 16), which share one place; the update
// dialog shows one of its titles (3, 17 to 19) and keeps Options (11) and
// Selection (15) hidden in one place, its Report dialog shows one of its two
// titles (12, 13), and its Contents dialog one of its two titles (5, 19) and
// one of its representation boxes (6, 20, 21).
constexpr int kEveryControl = -1;
struct PlacedByCode {
  uint16_t dialog;
  int control;
};
constexpr PlacedByCode kPlacedByCode[] = {{50, kEveryControl}, {9007, 17}, {9007, 18}, {3025, 1}, {3025, 2}, {9003, 6},
                                     {4500, 2}, {4500, 12}, {9910, 2}, {9910, 4}, {9910, 5}, {4700, 10}, {4700, 14},
                                     {4700, 15}, {4700, 16}, {23101, 17}, {23101, 18}, {23101, 19}, {23101, 11},
                                     {23101, 15}, {23104, 13}, {23105, 19}, {23105, 20}, {23105, 21}};

bool placed_by_code(uint16_t dialog, uint16_t control) {
  return std::any_of(std::begin(kPlacedByCode), std::end(kPlacedByCode), [&](const PlacedByCode& p) {
    return p.dialog == dialog && (p.control == kEveryControl || p.control == control);
  });
}

// Stand-ins.

// A control of the program's own classes, shown without the program: its
// rectangle framed, the class named inside.
LRESULT stand_in_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg != WM_PAINT) return DefWindowProc(hwnd, msg, wp, lp);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT r;
  GetClientRect(hwnd, &r);
  HBRUSH grey = CreateSolidBrush(GetSysColor(COLOR_BTNSHADOW));
  FrameRect(dc, &r, grey);
  DeleteObject(grey);
  char name[64];
  GetClassName(hwnd, name, sizeof name);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
  DrawText(dc, name, -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  EndPaint(hwnd, &ps);
  return 0;
}

// Registers a stand-in for a class that nothing registered; a dialog's own
// class behaves as the dialog class does.
void register_stand_in(const std::string& name, bool dialog) {
  WNDCLASS known;
  if (name.empty() || GetClassInfo(kProgram, name.c_str(), &known)) return;
  WNDCLASS wc;
  wc.lpfnWndProc = dialog ? DefDlgProc : stand_in_proc;
  wc.hInstance = kProgram;
  wc.hCursor = LoadCursor(0, IDC_ARROW);
  wc.hbrBackground = COLOR_WINDOW + 1;
  wc.lpszClassName = name.c_str();
  RegisterClass(wc);
}

// The controls of a shown dialog.

struct Control {
  int item;  // place in the template, from 1
  HWND hwnd;
  uint16_t id;
  std::string text;
  DWORD style;
  bool group_box;
  RECT rect;  // in the dialog's client area
};

std::string window_text_of(HWND hwnd) {
  std::string text(static_cast<size_t>(GetWindowTextLength(hwnd)) + 1, '\0');
  text.resize(static_cast<size_t>(GetWindowText(hwnd, text.data(), static_cast<int>(text.size()))));
  return text;
}

bool is_button(HWND hwnd) {
  char name[16];
  GetClassName(hwnd, name, sizeof name);
  return class_name_equal(name, "Button");
}

// In the template's order: children are kept front to back, and each control
// went behind the ones made before it.
std::vector<Control> controls_of(HWND dialog) {
  std::vector<HWND> children;
  for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) children.push_back(c);
  std::reverse(children.begin(), children.end());
  std::vector<Control> out;
  for (HWND c : children) {
    Control k;
    k.item = static_cast<int>(out.size()) + 1;
    k.hwnd = c;
    k.id = static_cast<uint16_t>(GetDlgCtrlID(c));
    k.text = window_text_of(c);
    k.style = static_cast<DWORD>(GetWindowLong(c, GWL_STYLE));
    k.group_box = is_button(c) && (k.style & BS_TYPEMASK) == BS_GROUPBOX;
    GetWindowRect(c, &k.rect);
    POINT corners[2] = {{k.rect.left, k.rect.top}, {k.rect.right, k.rect.bottom}};
    MapWindowPoints(0, dialog, corners, 2);
    k.rect = make_rect(corners[0].x, corners[0].y, corners[1].x, corners[1].y);
    out.push_back(k);
  }
  return out;
}

// The checks. Each adds one line per fault to out.

struct Report {
  uint16_t dialog;
  std::vector<std::string>* out;

  void add(const Control& c, const std::string& what) const {
    char head[48];
    std::snprintf(head, sizeof head, "dialog %u: item %d (id %u", dialog, c.item, c.id);
    std::string line = head;
    if (!c.text.empty()) line += " \"" + c.text + "\"";
    out->push_back(line + "): " + what);
  }
};

std::string size_text(int cx, int cy) { return std::to_string(cx) + " x " + std::to_string(cy); }

std::string rect_text(const RECT& r) {
  return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ") - (" + std::to_string(r.right) + ", " +
         std::to_string(r.bottom) + ")";
}

bool contains(const RECT& outer, const RECT& inner) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

bool overlap(const RECT& a, const RECT& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

void check_inside(const Report& report, const Control& c, const RECT& client) {
  if (!contains(client, c.rect))
    report.add(c, "lies at " + rect_text(c.rect) + ", outside the dialog's " + size_text(rect_width(client), rect_height(client)) + " pixels");
}

void check_overlaps(const Report& report, const std::vector<const Control*>& placed) {
  for (size_t i = 0; i < placed.size(); ++i)
    for (size_t j = i + 1; j < placed.size(); ++j) {
      const Control& a = *placed[i];
      const Control& b = *placed[j];
      if (!overlap(a.rect, b.rect)) continue;
      if ((a.group_box && contains(a.rect, b.rect)) || (b.group_box && contains(b.rect, a.rect))) continue;
      report.add(b, "overlaps item " + std::to_string(a.item) + " (id " + std::to_string(a.id) + ")");
    }
}

void check_label(const Report& report, const Control& c) {
  ControlLabel label;
  if (c.text.empty() || !control_label(c.hwnd, &label)) return;
  int room_x = rect_width(label.box), room_y = rect_height(label.box);
  if (label.text.cx > room_x || label.text.cy > room_y)
    report.add(c, "its text takes " + size_text(label.text.cx, label.text.cy) + " pixels, its box " +
                      size_text(room_x, room_y));
}

// The mnemonic a control shows: labels drawn without DT_NOPREFIX only.
char shown_mnemonic(const Control& c) {
  ControlLabel label;
  if (!control_label(c.hwnd, &label) || (label.format & DT_NOPREFIX)) return 0;
  return text_mnemonic(c.text);
}

void check_mnemonics(const Report& report, const std::vector<Control>& controls) {
  std::vector<const Control*> first(256, nullptr);  // the first control of each mnemonic
  for (const Control& c : controls) {
    auto m = static_cast<uint8_t>(shown_mnemonic(c));
    if (!m) continue;
    if (first[m])
      report.add(c, std::string("its mnemonic ") + static_cast<char>(m) + " is also item " + std::to_string(first[m]->item) + "'s");
    else
      first[m] = &c;
  }
}

// The client area of the program's frame as it first opens: a top-level
// window of the platform's default size, less its sizing border, caption and
// menu bar. A dialog opens over the frame, so a larger one lies across the
// frame's edge.
SIZE frame_client() {
  HWND probe = CreateWindowEx(0, "STATIC", "", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                              CW_USEDEFAULT, 0, 0, kProgram, 0);
  RECT outer{}, insets{};
  GetWindowRect(probe, &outer);
  DestroyWindow(probe);
  AdjustWindowRect(&insets, WS_OVERLAPPEDWINDOW, 1);
  return SIZE{static_cast<int16_t>(rect_width(outer) - rect_width(insets)),
              static_cast<int16_t>(rect_height(outer) - rect_height(insets))};
}

void check_fits_frame(uint16_t id, HWND dialog, std::vector<std::string>& out) {
  RECT r;
  GetWindowRect(dialog, &r);
  SIZE room = frame_client();
  if (rect_width(r) <= room.cx && rect_height(r) <= room.cy) return;
  out.push_back("dialog " + std::to_string(id) + ": its " + size_text(rect_width(r), rect_height(r)) +
                " pixels do not fit the frame's client area of " + size_text(room.cx, room.cy));
}

}  // namespace

// Showing.

HWND gallery_open(const uint8_t* bytes, size_t size) {
  DialogTemplate t;
  if (!dialog_template_read(bytes, size, t)) return 0;
  register_stand_in(t.class_name, true);
  for (const DlgItem& item : t.items) register_stand_in(dialog_item_class(item), false);
  // A child dialog (a page inside another window) is shown on the desktop.
  HWND parent = (t.style & WS_CHILD) ? GetDesktopWindow() : 0;
  HWND dialog = CreateDialogIndirectParam(kProgram, bytes, size, parent, nullptr, 0);
  if (!dialog) return 0;
  SetWindowPos(dialog, 0, kShownAt, kShownAt, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  ShowWindow(dialog, SW_SHOW);
  UpdateWindow(dialog);
  return dialog;
}

void gallery_close(HWND dialog) {
  DestroyWindow(dialog);
  UpdateWindow(GetDesktopWindow());
}

bool gallery_save(HWND dialog, const std::string& path) {
  RECT r;
  return GetWindowRect(dialog, &r) && screen_write_png(path, r);
}

// Pictures.

bool gallery_pictures(uint16_t kind, const std::vector<uint16_t>& ids, const std::string& path) {
  constexpr int kCell = 56, kPerRow = 8, kLabel = 12, kHalfAt = 36;
  if (ids.empty()) return false;
  int rows = static_cast<int>((ids.size() + kPerRow - 1) / kPerRow);
  HWND sheet = CreateWindowEx(0, "STATIC", "", WS_POPUP | WS_VISIBLE, kShownAt, kShownAt, kPerRow * kCell,
                              rows * (kCell + kLabel), 0, 0, kProgram, 0);
  if (!sheet) return false;
  HDC dc = GetDC(sheet);
  RECT all{0, 0, static_cast<int16_t>(kPerRow * kCell), static_cast<int16_t>(rows * (kCell + kLabel))};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH)));
  SetBkMode(dc, TRANSPARENT);
  for (size_t i = 0; i < ids.size(); ++i) {
    int x = static_cast<int>(i % kPerRow) * kCell + 2, y = static_cast<int>(i / kPerRow) * (kCell + kLabel);
    char label[8];
    std::snprintf(label, sizeof label, "%u", ids[i]);
    TextOut(dc, x, y, label, static_cast<int>(std::strlen(label)));
    y += kLabel;
    int w = 32, h = 32;
    if (kind == RT_CURSOR) {
      DrawIcon(dc, x, y, LoadCursor(kProgram, MAKEINTRESOURCE(ids[i])));
    } else {
      HBITMAP bitmap = LoadBitmap(kProgram, MAKEINTRESOURCE(ids[i]));
      BITMAP bm{};
      if (!bitmap || !GetObject(bitmap, sizeof bm, &bm)) continue;
      w = std::min<int>(bm.bmWidth, kHalfAt - 2);
      h = std::min<int>(bm.bmHeight, kCell - 2);
      HDC mem = CreateCompatibleDC(0);
      HGDIOBJ old = SelectObject(mem, bitmap);
      BitBlt(dc, x, y, w, h, mem, 0, 0, SRCCOPY);
      SelectObject(mem, old);
      DeleteDC(mem);
      DeleteObject(bitmap);
    }
    StretchBlt(dc, x + kHalfAt - 2, y, (w + 1) / 2, (h + 1) / 2, dc, x, y, w, h, SRCCOPY);
  }
  ReleaseDC(sheet, dc);
  bool written = gallery_save(sheet, path);
  DestroyWindow(sheet);
  return written;
}

// Checking.

std::vector<std::string> gallery_check(uint16_t id, HWND dialog) {
  std::vector<std::string> out;
  Report report{id, &out};
  std::vector<Control> controls = controls_of(dialog);
  RECT client;
  GetClientRect(dialog, &client);
  std::vector<const Control*> placed;
  for (const Control& c : controls)
    if (!placed_by_code(id, c.id)) placed.push_back(&c);
  for (const Control* c : placed) check_inside(report, *c, client);
  check_overlaps(report, placed);
  for (const Control& c : controls) check_label(report, c);
  check_mnemonics(report, controls);
  check_fits_frame(id, dialog, out);
  return out;
}
