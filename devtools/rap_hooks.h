// rap_hooks: the journal lines of the actions that never pass through the
// event send: answering an alert (DA), choosing a file (FI), a printer (PR)
// or a font (FN), ending the in-place text editor (TX), and the calls of a
// mouse-tracking loop (MM).
//
// For each the window layer calls a record hook after the action while
// recording, and the play hook instead of the action while playing; the play
// hook reads the recorded line and answers what the user chose then. A line
// that is missing is written to the report and answered as a user who
// cancels, so a journal that lacks a dialog's line cancels that dialog and
// goes on. A file named by an FI line is always taken in the main script's
// folder. The player replaces a whole tracking loop: it calls the tracker
// with the recorded phases and points. Start with rap_record_mouse_impl.
#pragma once

#include <cstdint>

#include "foundation/file.h"
#include "foundation/mm.h"
#include "graphics/geo.h"
#include "graphics/gp.h"
#include "graphics/prn.h"
#include "platform/types.h"
#include "windowing/rap_loops.h"

// Alerts.
void rap_record_alert_answer_impl(uint16_t button);
uint16_t rap_play_alert_answer_impl(const char* text, uint16_t buttons);  // 2 without a DA line
// The Open and Save dialogs.
void rap_record_file_dialog_impl(FileRef file, uint16_t answer);
uint16_t rap_play_file_dialog_impl(FileRef* out);  // 1 with *out, 0 cancelled or without an FI line
// The printer dialog: 0 chosen (the job's settings and printer replaced), else cancelled.
void rap_record_printer_dialog_impl(const PrnJob* job, int16_t result);
int16_t rap_play_printer_dialog_impl(PrnJob* job);  // 1 without a PR line
// The font dialog: 1 chosen (the font's face, size and style replaced), 0 cancelled.
void rap_record_font_dialog_impl(const GpFontSpec* spec, int16_t result);
int16_t rap_play_font_dialog_impl(GpFontSpec* spec);
// The in-place text editor's result: text, font and world rectangle.
void rap_record_text_entry_impl(MmHandle text, const GpFontSpec& spec, const GeoRect& rect);
void rap_play_text_entry_impl(MmHandle* text, GpFontSpec* spec, GeoRect* rect);
// The tracking loop: one call (point null: marks where a collapsed run of
// moves starts again), and the player of a whole loop.
void rap_record_mouse_impl(uint16_t phase, const GeoPoint* point);
void rap_play_mouse_impl(pl::HWND window, GeoPoint* point, WinTracker tracker, void* data);
// Moves the mouse cursor onto a world point of a window.
void rap_move_cursor(pl::HWND window, GeoPoint point);
