// The state that the recorder, the player and the dialog hooks share. Only
// the devtools sources include it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "devtools/rap_token.h"
#include "foundation/file.h"
#include "graphics/geo.h"
#include "platform/types.h"

constexpr char RAP_PLATFORM_LETTER = 'W';  // the first letter of "WIN"

struct RapState {
  // The journal while recording; while playing, the current script's stream.
  FILE* journal = nullptr;
  FileRef journal_ref = nullptr;
  uint16_t journal_timing = 0;
  uint16_t playback_timing = 0;
  int64_t origin = 0;               // the time origin, in the clock's seconds
  int16_t modal_level = 0;
  char platform_letter = RAP_PLATFORM_LETTER;

  // Recording: the window table (index = number; 0 once destroyed) and the last FM line.
  std::vector<pl::HWND> windows;
  long last_fm_position = -1;
  pl::HWND last_window = 0;
  uint16_t last_code = 0;
  uint16_t last_control = 0;

  // Pausing.
  bool paused = false;
  int64_t paused_elapsed = 0;

  // The tracking loop: recording (the phases of the two previous calls, the
  // start position and the points of the collapsed run) and playback.
  uint16_t previous_phases[2] = {0, 0};
  long move_start = -1;
  GeoPoint last_point_written{};
  GeoPoint before_move_point{};     // the point in effect before the last move line
  GeoPoint last_point_read{};
};

extern RapState g_rap;

// The journal's writes; errors are ignored.
template <class... Args>
void rap_journal_printf(const char* format, Args... args) {
  if (g_rap.journal) std::fprintf(g_rap.journal, format, args...);
}
