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
#include "platform/screen.h"
#include "platform/win_system.h"

namespace shell_test {

// The SDL backend shown on the host, with every call but the waits passed
// on to it; a test's display decides what a wait does.
class ShownDisplay : public pl::Backend {
 public:
  explicit ShownDisplay(std::unique_ptr<pl::Backend> shown) : shown_(std::move(shown)) {}
  uint32_t now() override { return shown_->now(); }
  void poll() override { shown_->poll(); }
  void screen_changed(const pl::RECT& r) override { shown_->screen_changed(r); }
  void cursor_changed(uint16_t id) override { shown_->cursor_changed(id); }
  void clipboard_text(const std::string& text) override { shown_->clipboard_text(text); }
  bool shown_pixels(std::vector<uint32_t>* pixels, int* width, int* height) override {
    return shown_->shown_pixels(pixels, width, height);
  }
  const char* name() const override { return shown_->name(); }

 protected:
  pl::Backend& shown() { return *shown_; }

 private:
  std::unique_ptr<pl::Backend> shown_;
};

class LookedAtDisplay : public ShownDisplay {
 public:
  LookedAtDisplay(std::unique_ptr<pl::Backend> shown, std::deque<std::function<void()>> looks)
      : ShownDisplay(std::move(shown)), looks_(std::move(looks)) {}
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

 private:
  std::deque<std::function<void()>> looks_;
};

// The host window shows the virtual screen pixel for pixel.
inline void expect_host_shows_screen(const std::string& what) {
  std::vector<uint32_t> shown;
  int width = 0, height = 0;
  ASSERT_TRUE(pl::backend().shown_pixels(&shown, &width, &height)) << what << ": the host window shows nothing";
  ASSERT_EQ(width, pl::screen_width());
  ASSERT_EQ(height, pl::screen_height());
  const uint32_t* screen = pl::screen_pixels();
  size_t differ = 0;
  for (size_t i = 0; i < shown.size(); ++i) differ += shown[i] != screen[i];
  EXPECT_EQ(differ, 0u) << what << ": pixels the host window shows otherwise than the screen";
}

}  // namespace shell_test

#endif
