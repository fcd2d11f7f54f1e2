// alert: the program's message box: a text of word-wrapped paragraphs, a
// title in its caption bar (the program's name without one), an optional
// stop or warning icon and one of four button sets, in a modal dialog that
// sizes itself and opens in the middle of the frame.
//
// dlg_alert checks its arguments before anything is shown (DLG_E_ALERT_ARGS),
// runs DIALOG 50 with dlg_alert_handler and answers the button pressed. The
// handler lays every control out at FM_CREER from the dialog text font, the
// system icon size and the size of button 1 (dlg_alert_layout holds the
// arithmetic, so it can be checked alone); paragraphs are separated by the
// system line end (STRING 3050), and one that begins with a tab is centred.
// A button that is not in the set (Escape's cancel id, Enter's OK) closes an
// OK-only alert with OK and is ignored by the others. The recorder is off
// while the alert runs; during playback the recorded answer is returned and
// nothing is shown. When the dialog cannot be made, the system message box
// says so and the answer is Cancel. Start with dlg_alert.
#pragma once

#include <cstdint>

#include "foundation/err.h"
#include "foundation/mm.h"
#include "graphics/geo.h"
#include "platform/types.h"
#include "windowing/win.h"

// Error code.
constexpr ErrCode DLG_E_ALERT_ARGS = 2080;  // icon, button set or default button out of range

// The template and its controls.
constexpr uint16_t DLG_ALERT_TEMPLATE = 50;
constexpr uint16_t DLG_ALERT_TEXT = 5;      // DESSIN control: the text area
constexpr uint16_t DLG_ALERT_STOP = 6;      // the system's stop icon
constexpr uint16_t DLG_ALERT_WARNING = 7;   // the system's exclamation icon
constexpr uint16_t DLG_STRING_LINE_END = 3050;

// Buttons (control ids and answers).
constexpr uint16_t DLG_OK = 1, DLG_CANCEL = 2, DLG_YES = 3, DLG_NO = 4;
// Icons (arguments).
constexpr uint16_t DLG_ICON_STOP = 1, DLG_ICON_WARNING = 2, DLG_ICON_NONE = 3;
// Button sets (arguments).
constexpr uint16_t DLG_BUTTONS_OK = 1, DLG_BUTTONS_OK_CANCEL = 2, DLG_BUTTONS_YES_NO = 3,
                   DLG_BUTTONS_CANCEL_YES_NO = 4;

// One line of the text: where it begins in the text and its length,
// negative for a line of a centred paragraph.
struct DlgAlertLine {
  int16_t offset;
  int16_t length;
};

// The alert's parameter block, on dlg_alert's stack; the dialog's user data
// holds its address.
struct DlgAlertBlock {
  const char* title;     // null: none
  const char* text;
  uint16_t icon_id;      // control 6 or 7, 0 none
  uint16_t buttons;      // low byte the mask of ids (bit n - 1 for id n), high byte their count
  uint16_t result;       // the default button on the way in (0 none), the answer on the way out
  int32_t title_width;   // world units, filled by the handler
  MmHandle lines;        // paged array of DlgAlertLine, filled by the handler
};

// The alert. Raises DLG_E_ALERT_ARGS when icon is not 1 to 3, buttons not 1
// to 4, or default_button neither 0 nor a button of the set.
uint16_t dlg_alert(const char* title, const char* text, uint16_t icon, uint16_t buttons,
                   uint16_t default_button);
int16_t dlg_alert_handler(pl::HWND dialog, WinEvent* event);

// The layout, in world units of the screen (origin at the client area's lower left).
struct DlgAlertMetrics {
  int32_t hw, hh;          // half the system icon's width and height
  int32_t bw, bh;          // the size of button 1
  int32_t line_height;
  int32_t width;           // W before the margin: the widest line, the caption or the buttons' need
  int32_t lines;           // L: the text's lines
  bool icon;
};
struct DlgAlertLayout {
  int32_t client_width, client_height;
  GeoRect text;            // the DESSIN control
  GeoRect icon;            // meaningful with an icon
  int32_t button_right;    // right edge of the first placed button; each next one bw + hw further left
  int32_t extra;           // e: the space added above and below a short text beside an icon
};
void dlg_alert_layout(const DlgAlertMetrics& m, DlgAlertLayout* out);
// W's start: what the buttons need, less the left margin.
int32_t dlg_alert_button_width(int32_t hw, int32_t bw, int count, bool icon);
// The margin left of the text: 4 hw with an icon, hw without.
int32_t dlg_alert_margin(int32_t hw, bool icon);
