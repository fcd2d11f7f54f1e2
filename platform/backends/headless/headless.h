// headless: the backend without a display. The screen lives only in memory,
// input comes from tests, and time is a virtual clock that moves only when a
// test (or a wait with nothing else to do) moves it.
//
// A wait hands control to the waiter that the test driver installs
// (driver.h). Without a waiter, a wait with a timeout jumps the clock to it
// (the next timer), and a wait for input that can never come ends the session:
// the queue gets WM_QUIT, so that a program run headless without a script
// finishes instead of hanging.
#pragma once

#include <functional>

#include "platform/backends/backend.h"

namespace pl {

class HeadlessBackend : public Backend {
 public:
  uint32_t now() override { return clock_; }
  void wait(uint32_t timeout_ms) override;
  void clipboard_text(const std::string& text) override { clipboard_ = text; }
  const char* name() const override { return "headless"; }

  void set_clock(uint32_t ms) { clock_ = ms; }
  void set_waiter(std::function<void(uint32_t)> waiter) { waiter_ = std::move(waiter); }
  const std::string& mirrored_clipboard() const { return clipboard_; }

 private:
  uint32_t clock_ = 0;
  std::function<void(uint32_t)> waiter_;
  std::string clipboard_;
};

// The running backend when it is the headless one, else null.
HeadlessBackend* headless_backend();

}  // namespace pl
