// The alert box: arguments, layout at FM_CREER, drawing of the text area and
// the answer at FM_ACTION.

#include "windowing/alert.h"

#include <algorithm>
#include <cstring>

#include "foundation/arr.h"
#include "foundation/res.h"
#include "platform/kernel.h"
#include "platform/win.h"
#include "windowing/dlg.h"
#include "windowing/rap.h"
#include "windowing/rap_loops.h"
#include "windowing/win_internal.h"

namespace {

constexpr int32_t kWidthSlack = 54;        // added to the widest line: world units
constexpr uint16_t kLinesPerPage = 256;
constexpr int kLineEndMax = 8;
constexpr int kTextMax = INT16_MAX;        // offsets and lengths of the line table are 16-bit
constexpr size_t kCaptionMax = 255;        // what a caption bar can show of a title
constexpr char kCentreMark = '\t';

struct ButtonSet {
  uint8_t mask;
  uint8_t count;
};
// Indexed by the button-set argument minus 1. Bit n - 1 of a mask stands for id n, so 0xC holds
// ids 3 and 4 (Yes, No) and 0xE holds ids 2, 3 and 4.
constexpr ButtonSet kSets[] = {{0x1, 1}, {0x3, 2}, {0xC, 2}, {0xE, 3}};
constexpr uint16_t kIcons[] = {DLG_ALERT_STOP, DLG_ALERT_WARNING, 0};
// Placement from the right edge leftwards.
constexpr uint16_t kPlacement[] = {DLG_OK, DLG_CANCEL, DLG_NO, DLG_YES};

// Id 3 gives 1 << 2 = 4. Id 0 would shift by a negative count, so callers rule it out before they
// ask.
uint16_t bit_of(uint16_t id) { return static_cast<uint16_t>(1u << (id - 1)); }

DlgAlertBlock* block_of(pl::HWND dialog) {
  DlgAlertBlock* b = nullptr;
  win_get_data(dialog, 0, sizeof b, &b);
  return b;
}

MmHandle port_of(pl::HWND dialog) {
  MmHandle port;
  win_get_port(dialog, &port);
  return port;
}

// The port with the dialog text font; answers the realised spec.
GpFontSpec dialog_font(MmHandle port) {
  win_select_port_dc(port);
  // Works on a copy, so realising the font leaves the shared gp_font_dialog_text as it was.
  GpFontSpec spec = gp_font_dialog_text;
  gp_set_font(port, &spec);
  return spec;
}

int32_t text_width(MmHandle port, const char* text, int length) {
  int32_t w = 0, h = 0;
  gp_text_extent(port, text, length, &w, &h);
  return w;
}

const char* skip_blanks(const char* s) {
  while (*s == ' ') ++s;
  return s;
}

// Breaks the text into the line table: each paragraph into lines no wider
// than max_width; the blanks after a break are skipped. Answers the widest.
int32_t break_lines(MmHandle port, const char* text, int32_t max_width, MmHandle table, int32_t* count) {
  char line_end[kLineEndMax];
  res_load_string(line_end, sizeof line_end, DLG_STRING_LINE_END);
  int end_length = static_cast<int>(std::strlen(line_end));
  int length = static_cast<int>(std::min<size_t>(std::strlen(text), kTextMax));
  int32_t widest = 0;
  int at = 0;
  for (;;) {
    // With an empty line end the whole text is one paragraph. Searching for an empty string would
    // match at once, and the outer loop would never advance.
    const char* found = end_length ? std::search(text + at, text + length, line_end, line_end + end_length)
                                   : text + length;
    int stop = static_cast<int>(found - text);
    // The tab only marks the paragraph: pos starts behind it, so it is neither measured nor drawn.
    // The test at < stop keeps an empty paragraph from looking at the character after it.
    bool centred = at < stop && text[at] == kCentreMark;
    int pos = centred ? at + 1 : at;
    // The first pass runs even when pos equals stop, so an empty paragraph still gets its entry
    // and shows as a blank line.
    for (bool first = true; first || pos < stop; first = false) {
      // Blanks are skipped only on continuation lines; a paragraph's own leading blanks stay as
      // its indent.
      if (!first)
        while (pos < stop && text[pos] == ' ') ++pos;
      if (!first && pos >= stop) break;
      int n = gp_text_fit_length(port, text + pos, stop - pos, max_width, GP_FIT_WRAP);
      // Take at least one character, or a character wider than max_width would keep the loop in
      // place for ever.
      if (n < 1 && pos < stop) n = 1;
      widest = std::max(widest, text_width(port, text + pos, n));
      // Both casts fit because length is capped at kTextMax. The sign carries the centring to
      // alert_draw.
      DlgAlertLine line{static_cast<int16_t>(pos), static_cast<int16_t>(centred ? -n : n)};
      arr_insert(table, ARR_END, &line, 1);
      ++*count;
      pos += n;
    }
    // A text that ends with a line end comes round once more with at equal to length, which adds a
    // last empty line.
    if (stop >= length) return widest;
    at = stop + end_length;
  }
}

void place_item(pl::HWND dialog, uint16_t id, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  GeoRect r;
  geo_rect_set(&r, x1, y1, x2, y2);
  dlg_set_item_rect(dialog, id, r);
}

// Measures first and places afterwards: the width starts from the buttons' need, grows to the
// caption and then to the widest broken line, and only then does dlg_alert_layout turn it into
// rectangles.
void alert_create(pl::HWND dialog, DlgAlertBlock* b) {
  win_set_data(dialog, 0, sizeof b, &b);
  MmHandle port = port_of(dialog);
  GpFontSpec font = dialog_font(port);
  DlgAlertMetrics m{};
  // Half an icon, converted from pixels to world units, is the spacing unit of the whole layout.
  m.hw = gp_fixmul(pl::GetSystemMetrics(pl::SM_CXICON) / 2, gp_screen.hu_per_px_x);
  m.hh = gp_fixmul(pl::GetSystemMetrics(pl::SM_CYICON) / 2, gp_screen.hu_per_px_y);
  GeoRect button;
  dlg_get_item_rect(dialog, DLG_OK, &button);
  m.bw = button.x2 - button.x1;
  m.bh = button.y2 - button.y1;
  m.line_height = font.line_height;
  m.icon = b->icon_id != 0;
  m.width = dlg_alert_button_width(m.hw, m.bw, b->buttons >> 8, m.icon);
  // The title is the caption; without one the caption names the program.
  char caption[kCaptionMax + 1] = "";
  if (b->title) {
    const char* t = skip_blanks(b->title);
    size_t n = std::min<size_t>(std::strlen(t), kCaptionMax);
    std::memcpy(caption, t, n);
    caption[n] = '\0';
  } else if (pl::IsWindow(win_frame())) {
    pl::GetWindowText(win_frame(), caption, sizeof caption);
  }
  pl::SetWindowText(dialog, caption);
  b->title_width = text_width(port, caption, static_cast<int>(std::strlen(caption)));
  m.width = std::max(m.width, b->title_width + 2 * m.hw);
  int32_t screen_width = gp_fixmul(pl::GetSystemMetrics(pl::SM_CXSCREEN), gp_screen.hu_per_px_x);
  // Text may fill half the screen less two margins, but it is never wrapped narrower than the
  // buttons or the caption already make the dialog.
  int32_t max_width = std::max(screen_width / 2 - 2 * m.hw, m.width);
  arr_create(&b->lines, 0, sizeof(DlgAlertLine), kLinesPerPage, 0);
  // The line table must exist before this call, which fills it and counts up m.lines from zero.
  m.width = std::max(m.width, break_lines(port, b->text, max_width, b->lines, &m.lines));

  DlgAlertLayout l;
  dlg_alert_layout(m, &l);
  int32_t screen_height = gp_fixmul(pl::GetSystemMetrics(pl::SM_CYSCREEN), gp_screen.hu_per_px_y);
  GeoRect client;
  geo_rect_set(&client, (screen_width - l.client_width) / 2, (screen_height - l.client_height) / 2,
               (screen_width - l.client_width) / 2 + l.client_width,
               (screen_height - l.client_height) / 2 + l.client_height);
  // Centres the dialog on the screen; this position stands when there is no visible frame to
  // centre on.
  win_set_rect(dialog, WIN_RECT_CLIENT | WIN_RECT_WORLD, 0, &client);
  // In the middle of the frame the user works in, not of the whole screen.
  if (pl::IsWindow(win_frame()) && pl::IsWindowVisible(win_frame()))
    win_set_rect(dialog, WIN_RECT_CENTRE | WIN_RECT_OTHER | WIN_RECT_INSIDE, win_frame(), nullptr);

  place_item(dialog, DLG_ALERT_TEXT, l.text.x1, l.text.y1, l.text.x2, l.text.y2);
  for (uint16_t id : {DLG_ALERT_STOP, DLG_ALERT_WARNING}) dlg_show_item(dialog, id, id == b->icon_id);
  if (b->icon_id) place_item(dialog, b->icon_id, l.icon.x1, l.icon.y1, l.icon.x2, l.icon.y2);
  int32_t right = l.button_right;
  // Placed from the right, so Cancel/Yes/No reads Yes, No, Cancel from left to right. Buttons
  // outside the set are left as the template made them.
  for (uint16_t id : kPlacement) {
    if (!(b->buttons & bit_of(id))) continue;
    place_item(dialog, id, right - m.bw, m.hh, right, m.hh + m.bh);
    dlg_show_item(dialog, id, true);
    right -= m.bw + m.hw;
  }
  if (b->result) dlg_focus_item(dialog, b->result);
}

void draw_line(MmHandle port, const char* text, int length, int32_t x1, int32_t x2, int32_t baseline,
               bool centred) {
  int32_t x = centred ? x1 + (x2 - x1 - text_width(port, text, length)) / 2 : x1;
  gp_move_to(port, x, baseline);
  gp_draw_text(port, text, length);
}

void alert_draw(pl::HWND dialog, const GeoRect& r) {
  DlgAlertBlock* b = block_of(dialog);
  MmHandle port = port_of(dialog);
  GpFontSpec font = dialog_font(port);
  // World y grows upwards: with the top at 200, an ascent of 12 and a line height of 16, the
  // baselines are 188, 172 and so on.
  int32_t baseline = r.y2 - font.ascent;
  for (uint32_t i = 0, n = arr_count(b->lines); i < n; ++i) {
    DlgAlertLine line;
    arr_get(b->lines, i, &line, 1);
    bool centred = line.length < 0;
    draw_line(port, b->text + line.offset, centred ? -line.length : line.length, r.x1, r.x2, baseline, centred);
    baseline -= font.line_height;
  }
}

// The range test comes before bit_of, which needs an id of at least 1. Cancel in a Yes/No alert
// finds bit 2 missing from 0xC and is ignored; in an OK-only alert it becomes OK.
void alert_action(pl::HWND dialog, uint16_t id) {
  DlgAlertBlock* b = block_of(dialog);
  bool in_set = id >= DLG_OK && id <= DLG_NO && (b->buttons & bit_of(id));
  if (!in_set) {
    if ((b->buttons & 0xFF) != kSets[DLG_BUTTONS_OK - 1].mask) return;
    id = DLG_OK;
  }
  // Stored before the dialog closes, because dlg_alert reads the answer from the block once the
  // dialog has gone.
  b->result = id;
  win_close(dialog);
}

// A title of blanks only is no title.
const char* title_or_null(const char* title) {
  return title && *skip_blanks(title) ? title : nullptr;
}

}  // namespace

int32_t dlg_alert_margin(int32_t hw, bool icon) { return icon ? 4 * hw : hw; }

int32_t dlg_alert_button_width(int32_t hw, int32_t bw, int count, bool icon) {
  // The client area adds the left margin, hw and the slack to this, which leaves room for every
  // button with hw on both sides of it. Counting at least two keeps an OK-only alert from becoming
  // too narrow. With hw 10, bw 60, three buttons and an icon: 70 * 3 - 40 = 170.
  return (bw + hw) * std::max(count, 2) - dlg_alert_margin(hw, icon);
}

// Stacks upwards from y = 0: hh, the buttons, hh plus extra, the text, then hh plus extra again.
// With hh 10, bh 20 and one line of 16 beside an icon, extra is 16, the text runs from 56 to 72
// and the client height is 98.
void dlg_alert_layout(const DlgAlertMetrics& m, DlgAlertLayout* out) {
  int32_t margin = dlg_alert_margin(m.hw, m.icon);
  int32_t w = m.width + kWidthSlack;
  int32_t text_height = m.lines * m.line_height;
  // One line gets a full line height and two lines get half of one each; the test for lines > 0
  // also prevents a division by zero.
  out->extra = m.icon && m.lines > 0 && m.lines < 3 ? m.line_height / m.lines : 0;
  int32_t h0 = 2 * m.hh + m.bh + out->extra;
  geo_rect_set(&out->text, margin, h0, w + margin, h0 + text_height);
  out->client_width = w + margin + m.hw;
  out->client_height = text_height + 3 * m.hh + m.bh + 2 * out->extra;
  int32_t icon_top = out->client_height - 3 * m.line_height / 2;
  // The icon spans hw to 3 hw, which leaves one hw before the text at 4 hw.
  geo_rect_set(&out->icon, m.hw, icon_top - 2 * m.hh, 3 * m.hw, icon_top);
  out->button_right = w + margin;
}

int16_t dlg_alert_handler(pl::HWND dialog, WinEvent* event) {
  switch (event->code) {
    case FM_CREER:
      alert_create(dialog, static_cast<DlgAlertBlock*>(event->creer.params));
      return 0;
    case FM_ITEM_DESSINE:
      if (event->item_dessine.item == DLG_ALERT_TEXT) {
        GeoRect r;
        std::memcpy(&r, &event->item_dessine.rect, sizeof r);
        alert_draw(dialog, r);
      }
      return 0;
    case FM_ACTION:
      alert_action(dialog, event->action.action);
      return 0;
    case FM_DETRUIRE:
      // Clearing the handle keeps dlg_alert from destroying the table a second time.
      if (DlgAlertBlock* b = block_of(dialog); b && b->lines) {
        arr_destroy(b->lines);
        b->lines = 0;
      }
      return 0;
    default:
      return 0;
  }
}

uint16_t dlg_alert(const char* title, const char* text, uint16_t icon, uint16_t buttons,
                   uint16_t default_button) {
  if (rap_playing) return rap_play_alert_answer(text ? text : "", buttons);
  if (icon < DLG_ICON_STOP || icon > DLG_ICON_NONE || buttons < DLG_BUTTONS_OK ||
      buttons > DLG_BUTTONS_CANCEL_YES_NO)
    err_raise(DLG_E_ALERT_ARGS);
  const ButtonSet& set = kSets[buttons - 1];
  if (default_button != 0 && (default_button > DLG_NO || !(set.mask & bit_of(default_button))))
    err_raise(DLG_E_ALERT_ARGS);
  DlgAlertBlock block{};
  block.title = title_or_null(title);
  block.text = text ? text : "";
  block.icon_id = kIcons[icon - 1];
  // Cancel/Yes/No packs to 0xE | 3 << 8 = 0x30E.
  block.buttons = static_cast<uint16_t>(set.mask | set.count << 8);
  block.result = default_button;
  {
    // Lives only in this inner block, so the recorder is back in its former state when the answer
    // is recorded below.
    RapRecordingOff recording_off;
    ErrCode code = err_catch([&] {
      pl::HWND dialog = 0;
      win_open_dialog(&dialog, 0, DLG_ALERT_TEMPLATE, WIN_DLG_MODAL, dlg_alert_handler,
                      sizeof(DlgAlertBlock*), &block);
    });
    // Reached with a table still present when creation failed after alert_create had made it and
    // FM_DETRUIRE did not release it.
    if (block.lines) arr_destroy(block.lines);
    if (code) {
      pl::MessageBox(0, g_win.resource_message, "", pl::MB_OK | pl::MB_ICONSTOP);
      block.result = DLG_CANCEL;
    }
  }
  if (rap_recording) rap_record_alert_answer(block.result);
  return block.result;
}
