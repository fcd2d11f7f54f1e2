// The progress dialog: its session, its layout, its bars and the one call.
//
// | operation          | arguments                                          | pumps            |
// |--------------------|----------------------------------------------------|------------------|
// | 3 PROG_OPEN        | number of bars (low byte), Cancel shown (low word)  | yes              |
// | 10 PROG_CAPTION    | text                                               | yes              |
// | 9 PROG_ROW_CAPTION | row (0-6), text                                    | yes              |
// | 6 PROG_COLOUR      | bar (0-6), GpColour address, slot (low byte)        | no               |
// | 2 PROG_NEXT_BAR    | total steps, starting step count                   | yes              |
// | 0 PROG_ADVANCE     | count of steps                                     | when it redrew   |
// | 1 PROG_FILL        | -                                                  | when it redrew   |
// | 5 PROG_REDRAW      | -                                                  | yes              |
// | 4 PROG_CLOSE       | -                                                  | no               |
// | 8 PROG_FORGET      | - (after trk_abort released the dialog and session) | no               |
// | 7 PROG_NOTHING     | -                                                  | no               |
#include "windowing/prog.h"

#include <algorithm>

#include "foundation/trk.h"
#include "platform/dlg.h"
#include "platform/win.h"
#include "windowing/dlg.h"
#include "windowing/menu.h"
#include "windowing/win.h"

namespace {

// Cannot clash with a real bar, as on_create limits the bars to PROG_MAX_BARS.
constexpr uint8_t kNoBar = 255;
constexpr int16_t kCaptionIds[PROG_MAX_BARS] = {1, 4, 6, 8, 10, 12, 14};
// Row i has caption kCaptionIds[i] and bar kBarIds[i]. The bar ids must ascend, because draw_bar
// compares an id with that of the last used bar.
constexpr int16_t kBarIds[PROG_MAX_BARS] = {3, 5, 7, 9, 11, 13, 15};
constexpr uint16_t kFilledGrey = 49152;

// The session: one block, registered with the resource tracker.
struct ProgSession {
  pl::HWND dialog;
  int32_t steps;    // 27-unit steps drawn so far on the current bar
  int16_t bar_id;   // the current bar's control
};

// The dialog's user data.
struct ProgState {
  pl::HWND frame;
  pl::HWND owner;
  uint8_t current;  // kNoBar before the first bar
  uint8_t bars;
  int16_t captions[PROG_MAX_BARS];
  int16_t ids[PROG_MAX_BARS];
  int16_t cancel_shown;
  MmHandle bar_blocks[PROG_MAX_BARS];  // each used bar's ProgBar
};

// One bar, named from the dialog's user data.
struct ProgBar {
  float units;      // world units per counted step
  float position;   // running position, fractions kept
  GeoRect rect;     // world coordinates of the dialog's port
  // Equals rect.x1 while the bar is empty and rect.x2 once fill has run.
  int32_t edge;     // right end of the filled part
  int32_t full;
  GpColour colours[4];  // filled, empty, first and second frame colours
  int32_t start;        // starting step count
};

// 0 means that no dialog is open; prog_call_args tests it before anything calls session().
MmHandle g_session = 0;
// Both at -1 means that no dialog has closed yet, and the next one stays where it was created.
pl::POINT g_last_position{-1, -1};  // top-left corner of the last dialog when it closed

ProgSession& session() { return *mm_deref_as<ProgSession>(g_session, 1); }

// Returns a copy: a change to it is lost unless save_state writes it back.
ProgState state_of(pl::HWND dialog) {
  ProgState s;
  win_get_data(dialog, 0, sizeof s, &s);
  return s;
}
void save_state(pl::HWND dialog, const ProgState& s) { win_set_data(dialog, 0, sizeof s, &s); }

// Finds a used bar's block by its control id; captions, Cancel and the hidden bars give 0.
MmHandle bar_block(pl::HWND dialog, int16_t id) {
  ProgState s = state_of(dialog);
  for (int i = 0; i < s.bars; ++i)
    if (s.ids[i] == id) return s.bar_blocks[i];
  return 0;
}
ProgBar& bar_of(MmHandle h) { return *mm_deref_as<ProgBar>(h, 1); }

// The error that Cancel raises leaves through here, so callers finish updating the session and the
// bar before they pump, and nothing after the call can be relied on to run.
void pump() {
  if (g_session) win_pump_messages(session().dialog);
}

// Client pixels of a control.
pl::RECT client_rect(pl::HWND dialog, int id) {
  pl::RECT r{};
  pl::HWND control = pl::GetDlgItem(dialog, id);
  pl::GetWindowRect(control, &r);
  pl::POINT a{r.left, r.top}, b{r.right, r.bottom};
  pl::ScreenToClient(dialog, &a);
  pl::ScreenToClient(dialog, &b);
  return pl::RECT{a.x, a.y, b.x, b.y};
}

void move_control(pl::HWND dialog, int id, const pl::RECT& r) {
  pl::MoveWindow(pl::GetDlgItem(dialog, id), r.left, r.top, r.right - r.left, r.bottom - r.top, 1);
}

// Cancel moves up to follow the last used bar; the dialog ends as far below
// the last used element as the first bar lies below its top.
void lay_out(pl::HWND dialog, const ProgState& s) {
  pl::RECT first = client_rect(dialog, kBarIds[0]);
  int32_t last_bottom = first.top;
  if (s.bars > 0) last_bottom = client_rect(dialog, s.ids[s.bars - 1]).bottom;
  if (s.cancel_shown) {
    // dy is the distance from the last used bar to the seventh. With the first bar's top at 20,
    // the last used bottom at 60, the seventh's at 200 and Cancel at 210 to 230, dy is 140 and
    // Cancel moves to 70 to 90.
    int dy = client_rect(dialog, kBarIds[PROG_MAX_BARS - 1]).bottom - last_bottom;
    pl::RECT c = client_rect(dialog, PROG_CANCEL_ID);
    c.top = static_cast<int16_t>(c.top - dy);
    c.bottom = static_cast<int16_t>(c.bottom - dy);
    move_control(dialog, PROG_CANCEL_ID, c);
    last_bottom = c.bottom;
  }
  pl::RECT window{}, client{};
  pl::GetWindowRect(dialog, &window);
  pl::GetClientRect(dialog, &client);
  int chrome = (window.bottom - window.top) - (client.bottom - client.top);
  // Chrome is the height of the title and borders, as SetWindowPos takes the outer size. In the
  // example above the client part becomes 90 + 20 = 110 pixels high.
  int height = chrome + last_bottom + first.top;
  pl::SetWindowPos(dialog, 0, 0, 0, window.right - window.left, height,
                   pl::SWP_NOMOVE | pl::SWP_NOZORDER | pl::SWP_NOACTIVATE);
}

void make_bars(pl::HWND dialog, ProgState& s) {
  for (int i = 0; i < s.bars; ++i) {
    MmHandle h = mm_alloc(1, sizeof(ProgBar));
    GeoRect r;
    dlg_get_item_rect(dialog, static_cast<uint16_t>(s.ids[i]), &r);
    ProgBar& b = bar_of(h);
    b = ProgBar{};
    b.rect = r;
    b.edge = r.x1;
    b.full = r.x2 - r.x1;
    gp_colour_set(&b.colours[PROG_COLOUR_FILLED], kFilledGrey, kFilledGrey, kFilledGrey);
    gp_colour_set(&b.colours[PROG_COLOUR_EMPTY], 0xFFFF, 0xFFFF, 0xFFFF);
    s.bar_blocks[i] = h;
    // Saved after every allocation, so on_destroy can release the blocks made so far if a later
    // one fails.
    save_state(dialog, s);
  }
}

void on_create(pl::HWND dialog, const ProgState* given) {
  // Registered first, so that trk_abort can close the window if a later step of the creation
  // raises an error.
  trk_add_window(dialog);
  ProgState s = *given;
  s.current = kNoBar;
  // Must precede the loops that index the seven-element arrays by the number of bars.
  s.bars = std::min(s.bars, PROG_MAX_BARS);
  std::copy(std::begin(kCaptionIds), std::end(kCaptionIds), s.captions);
  std::copy(std::begin(kBarIds), std::end(kBarIds), s.ids);
  save_state(dialog, s);
  lay_out(dialog, s);
  for (int i = s.bars; i < PROG_MAX_BARS; ++i) {
    dlg_show_item(dialog, static_cast<uint16_t>(s.captions[i]), false);
    dlg_show_item(dialog, static_cast<uint16_t>(s.ids[i]), false);
  }
  if (!s.cancel_shown) dlg_show_item(dialog, PROG_CANCEL_ID, false);
  // One bar takes its caption's place too (before its record takes its rectangle).
  if (s.bars == 1) {
    pl::RECT caption = client_rect(dialog, s.captions[0]), bar = client_rect(dialog, s.ids[0]);
    bar.left = caption.left;
    move_control(dialog, s.ids[0], bar);
    dlg_show_item(dialog, static_cast<uint16_t>(s.captions[0]), false);
  }
  make_bars(dialog, s);
  if (g_last_position.x != -1 || g_last_position.y != -1)
    pl::SetWindowPos(dialog, 0, g_last_position.x, g_last_position.y, 0, 0,
                     pl::SWP_NOSIZE | pl::SWP_NOZORDER | pl::SWP_NOACTIVATE);
}

void on_destroy(pl::HWND dialog) {
  ProgState s = state_of(dialog);
  for (MmHandle& h : s.bar_blocks)
    if (h) mm_release(h, 1), h = 0;
  // The cleared handles are saved so that the window's data no longer names released blocks.
  save_state(dialog, s);
  pl::RECT r{};
  pl::GetWindowRect(dialog, &r);
  g_last_position = {r.left, r.top};
}

void draw_bar(pl::HWND dialog, uint16_t id) {
  ProgState s = state_of(dialog);
  // A cheap first test by id. Cancel and the captions can pass it, but bar_block then gives 0 and
  // nothing is drawn.
  if (s.bars == 0 || id > static_cast<uint16_t>(s.ids[s.bars - 1])) return;
  MmHandle h = bar_block(dialog, static_cast<int16_t>(id));
  if (!h) return;
  ProgBar b = bar_of(h);
  MmHandle port = 0;
  win_get_port(dialog, &port);
  GpColour saved = gp_get_fore_colour(port);
  const GeoRect& r = b.rect;
  constexpr int32_t m = PROG_STEP;
  // The filled and empty parts keep a margin of PROG_STEP around them and between them. With x1 at
  // 100, x2 at 1000 and the edge at 400, grey runs from 127 to 400 and the empty colour from 427
  // to 973. A part with no width is not painted.
  if (b.edge > r.x1 + m) {
    gp_set_fore_colour(port, b.colours[PROG_COLOUR_FILLED]);
    gp_paint_rect(port, {r.x1 + m, r.y1 + m, b.edge, r.y2 - m});
  }
  if (r.x2 - m > b.edge + m) {
    gp_set_fore_colour(port, b.colours[PROG_COLOUR_EMPTY]);
    gp_paint_rect(port, {b.edge + m, r.y1 + m, r.x2 - m, r.y2 - m});
  }
  gp_set_fore_colour(port, b.colours[PROG_COLOUR_FRAME1]);
  gp_move_to(port, r.x1, r.y1 + m);
  gp_line_to(port, r.x1, r.y2);
  gp_line_to(port, r.x2 - m, r.y2);
  // Carries on from the point where the first frame colour stopped, so the order of these lines
  // matters: each colour draws two adjoining sides.
  gp_set_fore_colour(port, b.colours[PROG_COLOUR_FRAME2]);
  gp_line_to(port, r.x2 - m, r.y1 + m);
  gp_line_to(port, r.x1 + m, r.y1 + m);
  gp_set_fore_colour(port, saved);
}

int16_t prog_handler(pl::HWND dialog, WinEvent* e) {
  switch (e->code) {
    case FM_CREER: on_create(dialog, static_cast<const ProgState*>(e->creer.params)); return 1;
    case FM_ACTION:
      // Runs inside the pump of a progress operation, and the error unwinds from there to the
      // frame of the long operation.
      if (e->action.action == PROG_CANCEL_ID) err_raise(PROG_E_CANCELLED);
      return 1;
    case FM_FERMER: trk_close_window(dialog); return 1;
    case FM_DETRUIRE: on_destroy(dialog); return 1;
    case FM_ITEM_DESSINE: draw_bar(dialog, e->item_dessine.item); return 1;
    default: return 0;
  }
}

void open(uint8_t bars, bool cancel) {
  prog_enable_frame_menu(false);
  trk_alloc(&g_session, sizeof(ProgSession));
  session() = ProgSession{};
  ProgState s{};
  s.frame = win_frame();
  // Looked up before the progress dialog exists, so it can only find a dialog that was already
  // open; without one the frame is the owner.
  s.owner = win_find_kind(WIN_KIND_DIALOG);
  s.bars = bars;
  s.cancel_shown = cancel ? 1 : 0;
  pl::HWND dialog = 0;
  win_open_dialog(&dialog, s.owner ? s.owner : s.frame, PROG_DIALOG, WIN_DLG_BLOCKING, prog_handler, sizeof s, &s);
  // The session must know the dialog before the first pump, which reads it from there.
  session().dialog = dialog;
  pump();
}

void next_bar(uint32_t total, uint32_t start) {
  pl::HWND dialog = session().dialog;
  ProgState s = state_of(dialog);
  uint8_t next = s.current == kNoBar ? 0 : static_cast<uint8_t>(s.current + 1);
  // A call after the last bar is ignored, and later steps still count on that last bar.
  if (next >= s.bars) return;
  s.current = next;
  save_state(dialog, s);
  session().bar_id = s.ids[next];
  session().steps = 0;
  ProgBar& b = bar_of(bar_block(dialog, s.ids[next]));
  b.start = static_cast<int32_t>(start);
  // A total of 0 counts as 1 to avoid a division by zero. A bar 2700 units wide with 200 steps
  // gets 13.5 units a step.
  b.units = static_cast<float>(b.full) / static_cast<float>(total ? total : 1);
  b.edge = b.rect.x1;
  dlg_invalidate_item(dialog, static_cast<uint16_t>(s.ids[next]), nullptr);
  pump();
}

// The current bar's block, 0 before the first bar.
MmHandle current_bar() {
  if (!session().bar_id) return 0;
  return bar_block(session().dialog, session().bar_id);
}

bool advance(uint32_t count) {
  MmHandle h = current_bar();
  if (!h || count == 0) return false;
  ProgBar& b = bar_of(h);
  // Fractions are kept between calls. At 13.5 units a step and a start of 0, the first call
  // reaches 13.5, crosses no step of 27 and returns false; the second reaches 27 and moves the
  // edge by 27 units.
  b.position = static_cast<float>(count) * b.units + b.position;
  auto whole = static_cast<int32_t>(b.position);
  int32_t steps = whole / PROG_STEP;
  int32_t edge = b.rect.x1 + whole;
  // An edge that would reach the right end is refused too, so counting alone never completes a
  // bar; PROG_FILL does that.
  if (steps <= session().steps + b.start || edge >= b.rect.x2) return false;
  // Taken before the edge moves, so that only the newly filled strip is invalidated.
  GeoRect strip{b.edge, b.rect.y1 + PROG_STEP, edge, b.rect.y2 - PROG_STEP};
  b.edge = edge;
  session().steps = b.start + steps;
  dlg_invalidate_item(session().dialog, static_cast<uint16_t>(session().bar_id), &strip);
  return true;
}

bool fill() {
  MmHandle h = current_bar();
  if (!h) return false;
  ProgBar& b = bar_of(h);
  if (b.edge >= b.rect.x2) return false;
  GeoRect rest{b.edge, b.rect.y1, b.rect.x2, b.rect.y2};
  b.edge = b.rect.x2;
  dlg_invalidate_item(session().dialog, static_cast<uint16_t>(session().bar_id), &rest);
  return true;
}

void redraw() {
  pl::HWND dialog = session().dialog;
  ProgState s = state_of(dialog);
  for (int i = 0; i < s.bars; ++i) dlg_invalidate_item(dialog, static_cast<uint16_t>(s.ids[i]), nullptr);
  pump();
}

// Stores the colour without invalidating the bar, so it shows at the next repaint, for instance
// after PROG_REDRAW.
void set_colour(uint32_t index, const void* colour, uint32_t slot) {
  if (index >= PROG_MAX_BARS || !colour || (slot & 0xFF) > PROG_COLOUR_FRAME2) return;
  pl::HWND dialog = session().dialog;
  ProgState s = state_of(dialog);
  if (index >= s.bars) return;
  if (MmHandle h = bar_block(dialog, s.ids[index]))
    bar_of(h).colours[slot & 0xFF] = *static_cast<const GpColour*>(colour);
}

void close() {
  prog_enable_frame_menu(true);
  trk_close_window(session().dialog);
  MmHandle h = g_session;
  // Cleared before the release, so that g_session never names a released block; the dialog had to
  // be closed first, as its handle is in the session.
  g_session = 0;
  trk_release(h);
}

}  // namespace

void prog_call_args(uint16_t operation, const ProgArg* args, int count) {
  // A missing argument reads as 0 or null, so PROG_NEXT_BAR with only a total starts from 0.
  auto number = [&](int i) { return i < count ? args[i].number : 0u; };
  auto address = [&](int i) { return i < count ? args[i].address : nullptr; };
  if (operation == PROG_OPEN) {
    // A second open while a dialog is up is ignored, and the first one keeps its bars.
    if (!g_session) open(static_cast<uint8_t>(number(0) & 0xFF), (number(1) & 0xFFFF) != 0);
    return;
  }
  // Handled ahead of the session test, so the menu is enabled again even when opening failed
  // before a session existed. The dialog is not touched, as trk_abort has already released it.
  if (operation == PROG_FORGET) {
    prog_enable_frame_menu(true);
    g_session = 0;
    return;
  }
  if (!g_session) return;
  switch (operation) {
    case PROG_CAPTION:
      win_set_text(session().dialog, static_cast<const char*>(address(0)));
      pump();
      break;
    case PROG_ROW_CAPTION:
      // The number is unsigned, so a negative row becomes a large one and is refused. The caption
      // of a hidden row can be set but is not seen, which includes row 0 of a dialog with a single
      // bar.
      if (number(0) < PROG_MAX_BARS && address(1))
        dlg_set_item_text(session().dialog, static_cast<uint16_t>(kCaptionIds[number(0)]),
                          static_cast<const char*>(address(1)));
      pump();
      break;
    case PROG_COLOUR: set_colour(number(0), address(1), number(2)); break;
    case PROG_NEXT_BAR: next_bar(number(0), number(1)); break;
    case PROG_ADVANCE:
      // The pump runs only when the edge moved, so between two redraws Cancel waits in the queue.
      if (advance(number(0))) pump();
      break;
    case PROG_FILL:
      if (fill()) pump();
      break;
    case PROG_REDRAW: redraw(); break;
    case PROG_CLOSE: close(); break;
    default: break;
  }
}

void prog_enable_frame_menu(bool enable) {
  pl::HWND frame = win_frame();
  if (!frame) return;
  pl::HMENU bar = 0;
  menu_get_window_menu(frame, &bar);
  if (bar) menu_set_item_state(bar, MENU_ALL_ITEMS, MENU_SET_GREY, enable ? 0 : MENU_STATE_GREYED);
}

pl::HWND prog_dialog() { return g_session ? session().dialog : 0; }
