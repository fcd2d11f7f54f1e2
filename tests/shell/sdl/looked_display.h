// The SDL display of the tests run under a virtual X server: the SDL
// backend with one change, that its waits hand the turn to the test's looks
// instead of waiting for the host, one look a wait. A wait after the last
// look means the run did not end when the last look asked it to, and ends it.
#pragma once

#ifdef QUILL_HAVE_SDL

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/msg.h"
#include "platform/win_system.h"

namespace shell_test {

class LookedAtDisplay : public pl::Backend {
 public:
  LookedAtDisplay(std::unique_ptr<pl::Backend> shown, std::deque<std::function<void()>> looks)
      : shown_(std::move(shown)), looks_(std::move(looks)) {}
  uint32_t now() override { return shown_->now(); }
  void wait(uint32_t) override {
    if (!looks_.empty()) {
      std::function<void()> look = std::move(looks_.front());
      looks_.pop_front();
      look();
      return;
    }
    ADD_FAILURE() << "the program waits again after its last look";
    pl::PostQuitMessage(1);
  }
  void poll() override { shown_->poll(); }
  void screen_changed(const pl::RECT& r) override { shown_->screen_changed(r); }
  void cursor_changed(uint16_t id) override { shown_->cursor_changed(id); }
  void clipboard_text(const std::string& text) override { shown_->clipboard_text(text); }
  bool shown_pixels(std::vector<uint32_t>* pixels, int* width, int* height) override {
    return shown_->shown_pixels(pixels, width, height);
  }
  const char* name() const override { return shown_->name(); }

 private:
  std::unique_ptr<pl::Backend> shown_;
  std::deque<std::function<void()>> looks_;
};

}  // namespace shell_test

#endif
