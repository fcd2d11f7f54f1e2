// prog: the progress dialog of long operations, driven through one call.
//
// At most one progress dialog (DIALOG 9011) is open: up to PROG_MAX_BARS rows
// of a caption and a bar, and an optional Cancel button. It blocks the other
// windows and greys the frame's menu bar while it is open. Everything goes
// through prog_call with an operation code and its arguments (numbers and
// addresses, in the order of the table in prog.cpp). After most operations the
// dialog's queued messages are pumped, so it repaints and Cancel works while
// the operation runs; Cancel raises PROG_E_CANCELLED from inside the pump, and
// the error unwinds the operation to its frame. The session and the dialog
// are registered with the resource tracker, so the operation's frame releases
// them with trk_abort and then calls PROG_FORGET. Bars advance in whole steps
// of PROG_STEP world units and are redrawn only when a step is crossed. The
// pattern:
//
//   trk_begin(0, nullptr);
//   ErrCode code = err_catch([&] {
//     prog_call(PROG_OPEN, 1, 1); prog_call(PROG_NEXT_BAR, total, 0);
//     ... prog_call(PROG_ADVANCE, 1) ...; prog_call(PROG_FILL); prog_call(PROG_CLOSE);
//   });
//   if (code) { trk_abort(); prog_call(PROG_FORGET); } else trk_end();
#pragma once

#include <cstdint>
#include <type_traits>

#include "foundation/err.h"
#include "graphics/gp.h"
#include "platform/types.h"

constexpr ErrCode PROG_E_CANCELLED = 5122;

// Operations.
constexpr uint16_t PROG_ADVANCE = 0, PROG_FILL = 1, PROG_NEXT_BAR = 2, PROG_OPEN = 3, PROG_CLOSE = 4,
                   PROG_REDRAW = 5, PROG_COLOUR = 6, PROG_NOTHING = 7, PROG_FORGET = 8, PROG_ROW_CAPTION = 9,
                   PROG_CAPTION = 10;
// Colour slots of PROG_COLOUR.
constexpr uint8_t PROG_COLOUR_FILLED = 0, PROG_COLOUR_EMPTY = 1, PROG_COLOUR_FRAME1 = 2, PROG_COLOUR_FRAME2 = 3;

// Limits and the dialog.
constexpr uint8_t PROG_MAX_BARS = 7;
constexpr int32_t PROG_STEP = 27;        // world units of one counted step, and the bars' margin
constexpr uint16_t PROG_DIALOG = 9011;
constexpr uint16_t PROG_CANCEL_ID = 2;

// One argument of prog_call: a number (its low word or byte where a small one is meant) or an address.
struct ProgArg {
  uint32_t number = 0;
  const void* address = nullptr;
  template <class T, std::enable_if_t<std::is_integral_v<T>, int> = 0>
  ProgArg(T v) : number(static_cast<uint32_t>(v)) {}
  ProgArg(const char* text) : address(text) {}
  ProgArg(const GpColour* colour) : address(colour) {}
};

// Runs one operation; raises PROG_E_CANCELLED from the pump, memory and window errors.
void prog_call_args(uint16_t operation, const ProgArg* args, int count);
template <class... A>
void prog_call(uint16_t operation, const A&... args) {
  const ProgArg list[sizeof...(A) + 1] = {ProgArg(args)..., ProgArg(0)};
  prog_call_args(operation, list, static_cast<int>(sizeof...(A)));
}

// Greys (false) or enables (true) every item of the frame's menu bar.
void prog_enable_frame_menu(bool enable);
// The open dialog, 0 when none.
pl::HWND prog_dialog();
