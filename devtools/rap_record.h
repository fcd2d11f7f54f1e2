// rap_record: the test harness's commands and the recorder of window events.
//
// While recording is on, every event that the window layer dispatches at the
// user's level is written to the journal as one "FM" line with its typed
// parameters and the facts needed to replay it (the text of an edit, a check
// state, the selected rows of a list, a window's rectangle); a window is
// named by its number in the recorder's table, introduced by an "FF" line the
// first time it is met, and numbers are never reused. Modal loops inside
// others are bracketed by "DD" and "DF". The text of a password edit control
// is never journalled: its events are left out, so a replay leaves the
// password to be typed. The harness's commands come from the "RAP" key
// sequences (keyseq.h). Start with rap_record_message.
#pragma once

#include <cstdint>
#include <ctime>

#include "foundation/file.h"
#include "platform/types.h"

struct WinEvent;

// Journal timing and the clock (the calendar clock in whole seconds; a test
// may set its own).
extern int64_t (*rap_clock)();
int64_t rap_elapsed();  // seconds since the time origin

// The harness's commands: 1 play, 2 play with timing, 3 record, 4 record
// with timing, 5 toggle timing, 6 pause or resume; 0 and others do nothing.
void rap_harness_command(uint16_t n);

// Recording. rap_record_toggle stops a recording, or asks for a journal in
// the Save As dialog (default "record.TXT") and starts one; nothing while
// playing. rap_record_begin starts on a chosen file: 1 when recording, 0 when
// the file would not open (nothing is shown). Both take the journal's timing.
void rap_record_toggle(uint16_t timing);
uint16_t rap_record_begin(FileRef journal, uint16_t timing);
void rap_write_header(uint16_t timing);

// The window layer's hooks (installed by rap_install).
void rap_record_message_impl(pl::HWND window, const WinEvent* event);
void rap_forget_window_impl(pl::HWND window);
void rap_journal_modal_enter_impl();
void rap_journal_modal_leave_impl();
// A window's journal number: a window not yet in the table is appended and
// *is_new set to 1; a null window gives -1.
int16_t rap_window_number(pl::HWND window, uint16_t* is_new);

// Pausing (recording and playback) and timed waits (playback with timing).
void rap_pause_toggle();
void rap_wait_until(int64_t seconds);

// Sets every hook of the window layer to the recorder and the player.
void rap_install();
