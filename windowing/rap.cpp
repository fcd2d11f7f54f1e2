/*
 * Defines the recorder's flags as off and points each hook at a function that does nothing, so
 * calling one needs no null test.
 */
#include "windowing/rap.h"

namespace {

void record_nothing(pl::HWND, const WinEvent*) {}
void forget_nothing(pl::HWND) {}
void nothing() {}

}  // namespace

uint16_t rap_recording = 0;
uint16_t rap_playing = 0;

void (*rap_record_message)(pl::HWND, const WinEvent*) = record_nothing;
void (*rap_forget_window)(pl::HWND) = forget_nothing;
void (*rap_journal_modal_enter)() = nothing;
void (*rap_journal_modal_leave)() = nothing;
void (*rap_play_pending_statements)() = nothing;
