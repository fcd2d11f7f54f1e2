// rap_loops: the recorder's and the player's hooks for the tracking loop, the
// in-place text editor and the standard dialogs (alert, Open and Save).
//
// Like the hooks of rap.h, each does nothing (or answers as a user who
// cancels) until the developer tools set it, and the window side calls a
// recording hook only while rap_recording is on and a playing hook only while
// rap_playing is on. The alert box and the Open and Save dialogs switch the
// recording flag off while they run (RapRecordingOff), so their own events
// are not journalled: only their answers are. Start with rap_record_mouse.
#pragma once

#include <cstdint>

#include "foundation/file.h"
#include "foundation/mm.h"
#include "graphics/geo.h"
#include "graphics/gp.h"
#include "platform/types.h"

// The caller's tracking function (phase, data) of the mouse tracking loop.
using WinTracker = int16_t (*)(uint16_t phase, void* data);

// Mouse tracking: one phase ("MM" line), point null for none; the player
// replaces the whole loop.
extern void (*rap_record_mouse)(uint16_t phase, const GeoPoint* point);
extern void (*rap_play_mouse)(pl::HWND window, GeoPoint* point, WinTracker tracker, void* data);

// The alert's answer ("DA" line); the player is shown the alert's text and
// button set (DLG_BUTTONS_*), as the user would see them.
extern uint16_t (*rap_play_alert_answer)(const char* text, uint16_t buttons);
extern void (*rap_record_alert_answer)(uint16_t button);

// The Open and Save dialogs' choice ("FI" line): 1 with *file, 0 without.
extern uint16_t (*rap_play_file_dialog)(FileRef* file);
extern void (*rap_record_file_dialog)(FileRef file, uint16_t answer);

// The in-place text editor's result ("TX" line): text block, font, world rectangle.
extern void (*rap_play_text_entry)(MmHandle* text, GpFontSpec* spec, GeoRect* rect);
extern void (*rap_record_text_entry)(MmHandle text, const GpFontSpec& spec, const GeoRect& rect);

// Switches the recording flag off for its lifetime and back as it was, also
// when an error passes through.
class RapRecordingOff {
 public:
  RapRecordingOff();
  ~RapRecordingOff();
  RapRecordingOff(const RapRecordingOff&) = delete;
  RapRecordingOff& operator=(const RapRecordingOff&) = delete;

 private:
  uint16_t saved_;
};
