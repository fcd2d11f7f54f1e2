// rap: the hooks through which the window side reaches the event recorder and player.
//
// The recorder journals window events and the player replays them; both live
// in the developer tools, above the window manager, so the window side calls
// them through these variables. Every hook does nothing until the tools set
// it, and the window side calls them only while the matching flag is on, so a
// program without the tools never journals. The flags are 16-bit words, 0 when
// off. Start with rap_record_message, which win_send calls before each handler.
#pragma once

#include <cstdint>

#include "platform/types.h"

struct WinEvent;

// The code that ends a play at a script error: its message is in the script's
// report, so the window side shows nothing more of it.
constexpr int16_t RAP_E_ABORT = 0x7700;

// Recorder state read by the window side.
extern uint16_t rap_recording;  // nonzero: events are journalled
extern uint16_t rap_playing;    // nonzero: a journal is replayed

// Journals one window event, before its handler runs (win_send).
extern void (*rap_record_message)(pl::HWND window, const WinEvent* event);
// Forgets a destroyed window (win_send, after FM_DETRUIRE, while recording or
// playing): its journal number, and any id a script holds for it.
extern void (*rap_forget_window)(pl::HWND window);
// Count the modal loops entered and left while recording (modal dialog boxes).
extern void (*rap_journal_modal_enter)();
extern void (*rap_journal_modal_leave)();
// Runs the journal statements waiting for the modal dialog just created
// (the dialog procedure, on WM_USER + 1 during playback).
extern void (*rap_play_pending_statements)();
