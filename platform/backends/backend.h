// backend: what the window layer needs of the host: a clock, a way to wait for
// input, the display of the virtual screen, the host cursor and the host
// clipboard.
//
// One backend is installed while the platform runs (win_system.h). The headless
// backend keeps a virtual clock that only a test moves and hands its waits to
// the test driver; the SDL backend shows the screen in a host window and turns
// host events into injected input (input.h). A backend never calls the
// program: it only injects input and answers these calls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/types.h"
#include "platform/win_types.h"

namespace pl {

constexpr uint32_t kWaitForever = UINT32_MAX;

class Backend {
 public:
  virtual ~Backend() = default;
  // Milliseconds since the platform started.
  virtual uint32_t now() = 0;
  // Waits until input may have arrived or timeout_ms have passed.
  virtual void wait(uint32_t timeout_ms) = 0;
  // Takes host input that is waiting, without waiting.
  virtual void poll() {}
  // A part of the screen changed (screen pixels).
  virtual void screen_changed(const RECT&) {}
  // The cursor shown over the screen changed (a system cursor id, or 0 for a program's).
  virtual void cursor_changed(uint16_t) {}
  // The clipboard's text changed (code page 1252); mirrored to the host.
  virtual void clipboard_text(const std::string&) {}
  // What the host shows of the screen, read back (0x00RRGGBB words, rows top
  // to bottom); false when the backend shows nothing.
  virtual bool shown_pixels(std::vector<uint32_t>*, int* /*width*/, int* /*height*/) { return false; }
  virtual const char* name() const = 0;
};

}  // namespace pl
