// win_internal: the window record and the window manager's state, shared by
// the window layer's sources (win*.cpp, msg.cpp, input.cpp, menu*, mdi*, dlg*,
// ctl*). Not for the program: it talks to windows through win.h and msg.h.
//
// A record lives in the window table from CreateWindow until the end of
// DestroyWindow; `dying` is set when its destruction begins so that nothing
// starts a second one. Rectangles are in the parent's client coordinates.
#pragma once

#include <string>
#include <vector>

#include "platform/handles.h"
#include "platform/stock.h"
#include "platform/win.h"
#include "platform/win_system.h"

namespace pl::detail {

struct ScrollBar {
  int min = 0;
  int max = 100;
  int pos = 0;
};

struct Window {
  HWND self = 0;
  // What the class gave.
  WNDPROC proc = nullptr;
  std::string class_name;
  UINT class_style = 0;
  HBRUSH background = 0;
  HCURSOR cursor = 0;
  HICON icon = 0;
  HINSTANCE instance = 0;
  // The window's own.
  std::string text;
  DWORD style = 0;
  DWORD ex_style = 0;
  HWND parent = 0;  // the desktop for a top-level window
  HWND owner = 0;
  uint16_t id = 0;
  HMENU menu = 0;   // menu bar of a top-level window
  RECT rect;        // whole window, parent's client coordinates
  RECT client;      // client area, parent's client coordinates
  RECT normal;      // the rectangle to restore while minimised or maximised
  std::vector<HWND> children;  // front to back
  std::vector<uint8_t> extra;
  // Painting.
  RECT update;      // client coordinates; empty when nothing waits
  bool erase = false;
  // Between BeginPaint and EndPaint the window's other client DCs (its
  // GetDC ones, which a window's own drawing port keeps) draw only inside
  // the rectangle being painted, as the paint DC does: a partial repaint
  // never wipes what lies outside it.
  int painting = 0;
  RECT paint_rect;  // client coordinates
  bool nc_dirty = false;
  ScrollBar bars[2];
  bool dying = false;
  bool created = false;  // WM_NCCREATE accepted: the procedures may be told of its end
};

struct WinState {
  HandleTable<Window> windows;
  HWND desktop = 0;
  HWND active = 0;
  HWND focus = 0;
  HWND capture = 0;
  bool app_active = false;
  int default_slot = 0;  // cascades the default positions of top-level windows
};

WinState& win_state();
Window* win_ptr(HWND hwnd);  // null for 0, a dead or unknown handle
bool is_top_level(const Window* w);
HWND top_level_of(HWND hwnd);   // the top-level ancestor (itself for a top-level window)
bool is_descendant(HWND ancestor, HWND hwnd);  // hwnd is ancestor or below it
RECT window_screen_rect(const Window* w);
RECT client_screen_rect(const Window* w);
POINT client_origin(const Window* w);   // screen point of the client area's (0, 0)
bool visible_chain(const Window* w);    // it and its ancestors are shown

// Non-client layout, in window coordinates (origin at the window's top-left).
struct NcLayout {
  RECT inner;     // inside the frame
  RECT caption;   // empty without one
  RECT sysbox, minbox, maxbox;
  RECT menubar;
  RECT vscroll, hscroll, corner;
  RECT client;
  int frame = 0;
};
NcLayout nc_layout(const Window* w);

// A window scroll bar's parts along its length (pixels from the bar's start).
struct ScrollGeometry {
  RECT area;          // window coordinates; empty when the bar is not there
  bool vertical = true;
  int arrow = 0;      // length of each arrow box
  int track = 0;      // length between the arrows
  int thumb = 0;      // start of the thumb
  int thumb_size = 0;
};
ScrollGeometry scroll_geometry(const Window* w, int bar);
void recalc_client(Window* w);  // through WM_NCCALCSIZE; answers nothing
RECT maximised_rect(Window* w);
constexpr int kCaptionTextPad = 8;     // kept free beside a caption's text
int caption_font(HDC dc, const std::string& text, int room);  // the stock font a caption is drawn in
constexpr int kIconTitleHeight = 28;  // two lines of an icon's title below the icon
RECT icon_slot_rect(const Window* parent, int slot);  // where the slot-th icon of parent's children goes
int icon_row_height();                                 // the band of icons along the bottom  // parent's client coordinates: the frame and a child's caption out of sight

// Painting.
void invalidate_screen(const RECT& screen);  // everything visible there, frames included
void invalidate_tree(HWND hwnd);             // the window, its frame and all its descendants
HWND next_paint_window(HWND filter);         // 0 when none needs WM_PAINT
void nc_repaint(HWND hwnd);                  // frame redrawn at the next WM_PAINT

// Device contexts and drawing of the layer (win_draw.cpp, over the GDI).
// whole: the window's rectangle, else its client area; clip (client
// coordinates) narrows it; the visible part of the window clips it always.
// Every such DC follows its window until it is released: refresh_window_dcs
// (called whenever a window moves, resizes, shows, hides, changes its place in
// the z-order or parent, or dies) moves each one and renews its visible
// region; a DC of a dead window draws nothing.
HDC window_dc(HWND hwnd, bool whole, const RECT* clip);
HDC screen_window_dc();  // the whole screen, over every window (GetDC(0))
void release_window_dc(HDC dc);
void refresh_window_dcs();
// Moves the screen pixels of a client area by (dx, dy); false when it cannot.
bool scroll_screen_pixels(HWND hwnd, const RECT& client_area, int dx, int dy);
void fill(HDC dc, const RECT& r, COLORREF c);   // one colour, no brush kept
void frame(HDC dc, const RECT& r, COLORREF c);  // a one-pixel frame in one colour
void raised_box(HDC dc, RECT r);                  // face, light top-left, shadow bottom-right, black frame
void draw_arrow(HDC dc, const RECT& r, int dir);  // a small arrow in r: 0 up, 1 down, 2 left, 3 right
void system_box(HDC dc, const RECT& r);           // the system-menu box of a caption
void restore_box(HDC dc, const RECT& r);          // the restore box of a maximised window
void paint_frame(HWND hwnd);                       // default WM_NCPAINT
void invert_client_rect(HWND hwnd, const RECT& r);  // the caret's drawing
void screen_start(const PlatformSettings& settings); // the framebuffer for this run
bool write_screen_png(const std::string& path);
BOOL erase_background(HWND hwnd, HDC dc);          // default WM_ERASEBKGND

// Starting and stopping the layer's modules (win_system.cpp calls them).
void register_layer_classes();  // controls, dialogs, MDI client, menus
void layer_reset();             // menus, clipboard, dialog state
void register_dialog_class();   // dlg.cpp
void dialog_focus_moved(HWND focus);  // dlg.cpp: the default frame follows the focus inside a dialog
void register_control_classes();  // ctl_*.cpp
void dialog_reset();
void register_menu_class();  // menu_track.cpp
void menu_reset();
void register_mdi_class();   // mdi.cpp
void mdi_reset();
void clipboard_reset();
void delete_clipboard_metafile(uint16_t metafile);  // win_draw.cpp, through the GDI
constexpr HBRUSH kDesktopBrush = COLOR_BACKGROUND + 1;

// Lifecycle hooks filled by the other modules of the layer.
HMENU class_menu(const WindowClass& cls, HINSTANCE instance);  // menu.cpp: 0 without one
void queue_forget_window(HWND hwnd);  // msg.cpp: posted messages and timers of a dead window
void caret_forget_window(HWND hwnd);  // input.cpp
void menu_forget_window(HWND hwnd);   // menu.cpp: destroys a dead window's menu bar and system menu

// Input as it waits in the queue (input.cpp makes it, msg.cpp takes it).
struct InputEvent {
  enum class Kind : uint8_t { kMove, kButton, kKey, kChar } kind = Kind::kMove;
  uint8_t vk = 0;
  bool down = false;
  bool has_ch = false;
  uint8_t ch = 0;
  POINT pt;      // the pointer when it happened (screen)
  DWORD time = 0;
};
void queue_input(const InputEvent& e);
void queue_reset();        // forgets everything queued, timers included
void queue_clear_input();
bool queue_next_timer(DWORD* due);  // the earliest due time of any timer; false without timers
void key_state_taken(uint8_t vk, bool down);  // input.cpp: the queue's key state follows a taken message
uint8_t last_key_down_taken();                // input.cpp: the key or button of the last press taken
void input_state_reset();                     // input.cpp: keys, pointer, cursor and caret forgotten

// Activation used by the input queue.
void activate_window(HWND top, WPARAM how);
// Menus of the non-client area (menu.cpp): SC_MOUSEMENU and SC_KEYMENU on a
// top-level window's bar, and the system menu's popup.
void menu_bar_command(HWND top, WPARAM sc, LPARAM lp);
void menu_system_popup(HWND hwnd);
void paint_menu_bar(HWND top, HDC dc, const RECT& bar);  // window coordinates of dc
// Default behaviour of WM_SYSCOMMAND and of non-client mouse messages (win_nc.cpp).
LRESULT nc_default(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

}  // namespace pl::detail
