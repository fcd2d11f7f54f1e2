// The SDL display, on SDL's offscreen video driver: what it shows of the
// screen, and host events turned into the layer's input.

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "platform/input.h"
#include "platform/msg.h"
#include "platform/win.h"
#include "platform/win_system.h"
#include "tests/platform/win_log.h"

#ifdef QUILL_HAVE_SDL
#include <SDL.h>

#include "platform/backends/sdl/sdl.h"
#endif

namespace pl {
namespace {

#ifdef QUILL_HAVE_SDL

// Checks both directions of the SDL display: host keys, mouse events, text and quit requests must
// come out as window messages, and drawing and clipboard text must reach the host. The fixture
// starts the platform on a 320 by 240 screen with one logging window. A test pushes SDL events,
// and pump then takes and dispatches what they became, so input is seen only after a pump. A build
// without SDL gets one skipped test instead.
TEST(WinSdlKeys, HostKeysBecomeVirtualKeys) {
  struct Case {
    int32_t sdl;
    uint8_t vk;
  };
  const Case cases[] = {{SDLK_a, 'A'},          {SDLK_z, 'Z'},          {SDLK_0, '0'},        {SDLK_9, '9'},
                        {SDLK_F1, VK_F1},       {SDLK_F10, VK_F10},     {SDLK_F12, VK_F12},   {SDLK_RETURN, VK_RETURN},
                        {SDLK_KP_ENTER, VK_RETURN}, {SDLK_LSHIFT, VK_SHIFT}, {SDLK_RCTRL, VK_CONTROL},
                        {SDLK_LALT, VK_MENU},   {SDLK_PAGEDOWN, VK_NEXT}, {SDLK_DELETE, VK_DELETE},
                        {SDLK_ESCAPE, VK_ESCAPE}, {SDLK_F13, 0},        {SDLK_LGUI, 0}};
  for (const Case& c : cases) EXPECT_EQ(sdl_virtual_key(c.sdl), c.vk) << SDL_GetKeyName(c.sdl);
}

class WinSdl : public testing::Test {
 protected:
  void SetUp() override {
    // SDL reads this variable when its video part starts, so it must be set before the backend is
    // made.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    std::string why;
    std::unique_ptr<Backend> b = make_sdl_backend(&why);
    if (!b) GTEST_SKIP() << why;
    PlatformSettings s;
    s.width = 320;
    s.height = 240;
    platform_start(std::move(b), s);
    WNDCLASS wc;
    wc.lpfnWndProc = log_proc;
    wc.hInstance = kTestInstance;
    wc.hbrBackground = COLOR_WINDOW + 1;
    wc.lpszClassName = "LOGGED";
    RegisterClass(wc);
    log().clear();
    window = CreateWindow("LOGGED", "Shown", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20, 20, 200, 150, 0, 0,
                          kTestInstance, 0);
  }
  void TearDown() override { platform_stop(); }
  // Takes and dispatches what is queued; answers the messages taken.
  std::vector<MSG> pump() {
    std::vector<MSG> taken;
    MSG m;
    while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
      taken.push_back(m);
      // Quit ends the pumping and is not dispatched, since it belongs to no window; it is still
      // among the messages answered.
      if (m.message == WM_QUIT) break;
      TranslateMessage(&m);
      DispatchMessage(&m);
    }
    return taken;
  }
  static bool has(const std::vector<MSG>& taken, UINT message, WPARAM wp) {
    for (const MSG& m : taken)
      if (m.message == message && m.wParam == wp) return true;
    return false;
  }
  HWND window = 0;
};

TEST_F(WinSdl, ShowsTheScreenInTheHostWindow) {
  // The new window paints in answer to queued messages, so the pixels are worth reading only after
  // these are handled.
  pump();
  std::vector<uint32_t> pixels;
  int w = 0, h = 0;
  ASSERT_TRUE(backend().shown_pixels(&pixels, &w, &h));
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 240);
  std::set<uint32_t> colours(pixels.begin(), pixels.end());
  EXPECT_GT(colours.size(), 3u) << "the desktop, a frame, a caption and a client area";
  RECT r;
  GetWindowRect(window, &r);
  // The window covers 20 to 220 across and 20 to 170 down, so this point is (120, 150), at index
  // 150 * 320 + 120 = 48120. Pixel 5 is in the top row, left of the window.
  int x = r.left + 100, y = r.bottom - 20;
  EXPECT_EQ(pixels[static_cast<size_t>(y * w + x)], 0x00FFFFFFu) << "the window's white client area";
  EXPECT_EQ(pixels[5], 0x00008080u) << "the desktop";
}

TEST_F(WinSdl, HostEventsArriveAsInputMessages) {
  pump();
  SDL_Event e{};
  e.type = SDL_MOUSEBUTTONDOWN;
  e.button.button = SDL_BUTTON_LEFT;
  e.button.x = 70;
  e.button.y = 90;
  SDL_PushEvent(&e);
  std::vector<MSG> taken = pump();
  bool clicked = false;
  for (const MSG& m : taken)
    if (m.message == WM_LBUTTONDOWN && m.hwnd == window) {
      // SDL gives the place on the screen and the message carries it relative to the client area,
      // so the expected point is converted.
      POINT p = make_point(70, 90);
      ScreenToClient(window, &p);
      EXPECT_EQ(m.lParam, point_lparam(p));
      clicked = true;
    }
  EXPECT_TRUE(clicked);

  e = SDL_Event{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = SDLK_F5;
  SDL_PushEvent(&e);
  e = SDL_Event{};
  e.type = SDL_TEXTINPUT;
  SDL_strlcpy(e.text.text, "\xC3\xA9", sizeof e.text.text);  // é
  SDL_PushEvent(&e);
  e = SDL_Event{};
  e.type = SDL_TEXTINPUT;
  // The euro alone would fit the code page, as 0x80. Its absence shows that one unfit character
  // drops the text before any of it is sent.
  SDL_strlcpy(e.text.text, "\xE2\x82\xAC\xE4\xB8\x80", sizeof e.text.text);  // a euro and a CJK character
  SDL_PushEvent(&e);
  taken = pump();
  EXPECT_TRUE(has(taken, WM_KEYDOWN, VK_F1 + 4));
  EXPECT_TRUE(has(taken, WM_CHAR, 0xE9));
  EXPECT_FALSE(has(taken, WM_CHAR, 0x80)) << "a text with a character outside the code page is dropped whole";

  e = SDL_Event{};
  e.type = SDL_QUIT;
  SDL_PushEvent(&e);
  EXPECT_TRUE(has(pump(), WM_QUIT, 0));
}

TEST_F(WinSdl, ClipboardTextGoesToTheHostAsUtf8) {
  backend().clipboard_text("caf\xE9");
  char* host = SDL_GetClipboardText();
  ASSERT_TRUE(host);
  EXPECT_STREQ(host, "caf\xC3\xA9");
  // SDL allocates the text it answers, and the caller has to free it.
  SDL_free(host);
}

#else

TEST(WinSdl, NotBuilt) { GTEST_SKIP() << "this build has no SDL display"; }

#endif

}  // namespace
}  // namespace pl
