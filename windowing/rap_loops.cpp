/*
 * Gives every hook pointer a default function, so a call through one needs no null test before the
 * developer tools set it. The file dialog answers 0 and the alert 2, while the mouse and text
 * entry defaults leave their output arguments as the caller set them.
 */
#include "windowing/rap_loops.h"

#include "windowing/rap.h"

namespace {

void record_mouse_nothing(uint16_t, const GeoPoint*) {}
void play_mouse_nothing(pl::HWND, GeoPoint*, WinTracker, void*) {}
// A missing answer is read as the cancel a user could have given.
uint16_t play_alert_cancel(const char*, uint16_t) { return 2; }
void record_alert_nothing(uint16_t) {}
uint16_t play_file_none(FileRef*) { return 0; }
void record_file_nothing(FileRef, uint16_t) {}
void play_text_nothing(MmHandle*, GpFontSpec*, GeoRect*) {}
void record_text_nothing(MmHandle, const GpFontSpec&, const GeoRect&) {}

}  // namespace

void (*rap_record_mouse)(uint16_t, const GeoPoint*) = record_mouse_nothing;
void (*rap_play_mouse)(pl::HWND, GeoPoint*, WinTracker, void*) = play_mouse_nothing;
uint16_t (*rap_play_alert_answer)(const char*, uint16_t) = play_alert_cancel;
void (*rap_record_alert_answer)(uint16_t) = record_alert_nothing;
uint16_t (*rap_play_file_dialog)(FileRef*) = play_file_none;
void (*rap_record_file_dialog)(FileRef, uint16_t) = record_file_nothing;
void (*rap_play_text_entry)(MmHandle*, GpFontSpec*, GeoRect*) = play_text_nothing;
void (*rap_record_text_entry)(MmHandle, const GpFontSpec&, const GeoRect&) = record_text_nothing;

// Saving the earlier value lets scopes nest: an inner one saves 0 and puts 0 back, and the
// outermost restores the original flag.
RapRecordingOff::RapRecordingOff() : saved_(rap_recording) { rap_recording = 0; }
RapRecordingOff::~RapRecordingOff() { rap_recording = saved_; }
