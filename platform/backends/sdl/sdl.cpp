/*
 * Shows the virtual screen in an SDL window and turns SDL events into injected input. Both wait
 * and poll first bring the window up to date through present, then drain the event queue into
 * handle. The texture keeps a full copy of the screen, so only the damaged part is uploaded
 * although the whole texture is drawn each time. The renderer's logical size equals the screen's,
 * which lets SDL scale the picture and deliver mouse positions in screen pixels even after the
 * window is resized.
 */
#include "platform/backends/sdl/sdl.h"

#include <SDL.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <string>

#include "platform/cp1252.h"
#include "platform/input.h"
#include "platform/msg.h"
#include "platform/screen.h"
#include "platform/win_system.h"

namespace pl {

namespace {

constexpr const char* kHostTitle = "QUILLSTAR-DQM";
constexpr int kFirstWidth = 1024;  // the host window before the screen's size is known
constexpr int kFirstHeight = 768;
constexpr int kBytesPerPixel = 4;

// The system cursors of the layer (stock.h) and their host shapes.
struct CursorPair {
  uint16_t id;
  SDL_SystemCursor host;
};
// Ids not listed here, including 0, get the arrow in cursor_changed.
constexpr CursorPair kCursors[] = {{32512, SDL_SYSTEM_CURSOR_ARROW},
                                   {32513, SDL_SYSTEM_CURSOR_IBEAM},
                                   {32514, SDL_SYSTEM_CURSOR_WAIT},
                                   {32515, SDL_SYSTEM_CURSOR_CROSSHAIR}};

struct KeyPair {
  int32_t sdl;
  uint8_t vk;
};
// Left and right modifiers share one virtual key, and the keypad's Enter counts as Return.
// Letters, digits and function keys are computed in sdl_virtual_key and need no entry.
constexpr KeyPair kKeys[] = {
    {SDLK_BACKSPACE, VK_BACK},   {SDLK_TAB, VK_TAB},         {SDLK_RETURN, VK_RETURN},
    {SDLK_KP_ENTER, VK_RETURN},  {SDLK_LSHIFT, VK_SHIFT},    {SDLK_RSHIFT, VK_SHIFT},
    {SDLK_LCTRL, VK_CONTROL},    {SDLK_RCTRL, VK_CONTROL},   {SDLK_LALT, VK_MENU},
    {SDLK_RALT, VK_MENU},        {SDLK_CAPSLOCK, VK_CAPITAL}, {SDLK_ESCAPE, VK_ESCAPE},
    {SDLK_SPACE, VK_SPACE},      {SDLK_PAGEUP, VK_PRIOR},    {SDLK_PAGEDOWN, VK_NEXT},
    {SDLK_END, VK_END},          {SDLK_HOME, VK_HOME},       {SDLK_LEFT, VK_LEFT},
    {SDLK_UP, VK_UP},            {SDLK_RIGHT, VK_RIGHT},     {SDLK_DOWN, VK_DOWN},
    {SDLK_INSERT, VK_INSERT},    {SDLK_DELETE, VK_DELETE},   {SDLK_HELP, VK_HELP},
    {SDLK_PRINTSCREEN, VK_SNAPSHOT}};

constexpr int kFunctionKeys = 12;

uint8_t mouse_vk(uint8_t button) {
  switch (button) {
    case SDL_BUTTON_LEFT: return VK_LBUTTON;
    case SDL_BUTTON_RIGHT: return VK_RBUTTON;
    case SDL_BUTTON_MIDDLE: return VK_MBUTTON;
    // Zero makes handle drop the event, so extra buttons neither press nor move anything.
    default: return 0;
  }
}

class SdlBackend : public Backend {
 public:
  SdlBackend() = default;
  // Releases in the reverse order of creation, since the texture belongs to the renderer and the
  // renderer to the window. Each test matters because open may have stopped halfway.
  ~SdlBackend() override {
    if (cursor_) SDL_FreeCursor(cursor_);
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    // Undoes only this object's own initialisation; SDL counts these calls per subsystem.
    if (video_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  SdlBackend(const SdlBackend&) = delete;
  SdlBackend& operator=(const SdlBackend&) = delete;

  bool open(std::string* why) {
    video_ = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    if (video_) {
      window_ = SDL_CreateWindow(kHostTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kFirstWidth,
                                 kFirstHeight, SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
    }
    // The software renderer reads back exactly what it showed.
    if (window_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    // Each step above runs only if the one before succeeded, so a missing renderer stands for a
    // failure at any of them. What was already created is left to the destructor.
    if (!renderer_) {
      if (why) *why = std::string("no display opens (") + SDL_GetError() + ")";
      return false;
    }
    start_ = SDL_GetTicks();
    // SDL sends SDL_TEXTINPUT events only while text input is on.
    SDL_StartTextInput();
    return true;
  }

  // Unsigned subtraction stays right when the tick counter wraps: start 4294967290 and ticks 4
  // give 10.
  uint32_t now() override { return SDL_GetTicks() - start_; }

  void wait(uint32_t timeout_ms) override {
    // Done before sleeping, or the program's latest drawing would stay unseen until the next
    // input.
    present(false);
    SDL_Event e;
    // SDL takes the timeout as an int, so larger values are capped; 3000000000 would otherwise
    // turn negative.
    int got = timeout_ms == kWaitForever
                  ? SDL_WaitEvent(&e)
                  : SDL_WaitEventTimeout(&e, static_cast<int>(std::min<uint32_t>(timeout_ms, INT_MAX)));
    // The wait has already removed this event from the queue, so it is handled here before the
    // rest. On a timeout e holds nothing.
    if (got) handle(e);
    take_events();
  }

  void poll() override {
    present(false);
    take_events();
  }

  void cursor_changed(uint16_t id) override {
    SDL_SystemCursor shape = SDL_SYSTEM_CURSOR_ARROW;
    for (const CursorPair& c : kCursors)
      if (c.id == id) shape = c.host;
    SDL_Cursor* cursor = SDL_CreateSystemCursor(shape);
    // On failure the former cursor stays in use and stays owned.
    if (!cursor) return;
    // The new cursor is set before the old one is freed, so SDL is never left showing a freed
    // cursor.
    SDL_SetCursor(cursor);
    if (cursor_) SDL_FreeCursor(cursor_);
    cursor_ = cursor;
  }

  void clipboard_text(const std::string& text) override { SDL_SetClipboardText(cp1252_to_utf8(text).c_str()); }

  bool shown_pixels(std::vector<uint32_t>* pixels, int* width, int* height) override {
    present(false);
    if (!texture_) return false;
    int w = 0, h = 0;
    // This is the size of the host's output, which can differ from the virtual screen's once the
    // user resizes the window.
    if (SDL_GetRendererOutputSize(renderer_, &w, &h) != 0 || w <= 0 || h <= 0) return false;
    pixels->assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    // Presenting leaves the back buffer's contents undefined, so the picture is drawn again and
    // read before the next present.
    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    bool ok = SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGB888, pixels->data(), w * kBytesPerPixel) == 0;
    SDL_RenderPresent(renderer_);
    // Clears the byte that the pixel format leaves unused, giving plain 0x00RRGGBB words.
    for (uint32_t& p : *pixels) p &= 0x00FFFFFF;
    *width = w;
    *height = h;
    return ok;
  }

  const char* name() const override { return "sdl"; }

 private:
  // Copies the changed part of the screen (all of it when asked) to the host.
  void present(bool all) {
    const ScreenConfig& c = screen_config();
    // Runs on the first call and whenever the screen changes size; the host window is resized to
    // follow.
    if (!texture_ || texture_width_ != c.width || texture_height_ != c.height) {
      if (texture_) SDL_DestroyTexture(texture_);
      texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, c.width, c.height);
      // Returns before the damage is taken, and the null texture makes the next call try again.
      if (!texture_) return;
      texture_width_ = c.width;
      texture_height_ = c.height;
      SDL_SetWindowSize(window_, c.width, c.height);
      SDL_RenderSetLogicalSize(renderer_, c.width, c.height);
      // A new texture has no contents yet, so a partial upload would leave the rest undefined.
      all = true;
    }
    RECT d = screen_take_damage();
    if (all) d = make_rect(0, 0, c.width, c.height);
    // Clipping keeps the source pointer and the box inside the pixel buffer.
    d = rect_intersect(d, make_rect(0, 0, c.width, c.height));
    if (rect_empty(d)) return;
    SDL_Rect box{d.left, d.top, rect_width(d), rect_height(d)};
    // Points at the first damaged pixel: on a screen 1024 wide, top 2 and left 5 give 2 * 1024 + 5
    // = 2053. The pitch below is a full screen row, because the source rows are not packed to the
    // box.
    const uint32_t* from = screen_pixels() + static_cast<size_t>(d.top) * static_cast<size_t>(c.width) + d.left;
    SDL_UpdateTexture(texture_, &box, from, c.width * kBytesPerPixel);
    // The back buffer does not survive a present, so each frame is rebuilt whole, including any
    // bars around the scaled picture.
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    SDL_RenderPresent(renderer_);
  }

  void take_events() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) handle(e);
  }

  void handle(const SDL_Event& e) {
    switch (e.type) {
      case SDL_QUIT:
        PostQuitMessage(0);
        break;
      case SDL_WINDOWEVENT:
        // The host lost or rescaled its picture though the virtual screen did not change, so there
        // may be no damage to go by.
        if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) present(true);
        break;
      case SDL_MOUSEMOTION:
        input_mouse_move(e.motion.x, e.motion.y);
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        if (uint8_t vk = mouse_vk(e.button.button)) {
          // The button carries its own position, which is injected first so that the press lands
          // there.
          input_mouse_move(e.button.x, e.button.y);
          input_mouse_button(vk, e.type == SDL_MOUSEBUTTONDOWN);
        }
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        // Keys without a virtual key are dropped. Host auto-repeat passes through as further
        // key-down events.
        if (uint8_t vk = sdl_virtual_key(e.key.keysym.sym)) input_key(vk, e.type == SDL_KEYDOWN);
        break;
      case SDL_TEXTINPUT: {
        // With Ctrl or Alt the key itself means what it types (menus, accelerators).
        if (SDL_GetModState() & (KMOD_CTRL | KMOD_ALT)) break;
        std::string text;
        // One event may hold several characters in UTF-8. If the conversion fails, nothing of it
        // is injected.
        if (utf8_to_cp1252(e.text.text, text, Cp1252Empty::refuse))
          for (char ch : text) input_char(static_cast<uint8_t>(ch));
        break;
      }
      default:
        break;
    }
  }

  bool video_ = false;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  SDL_Cursor* cursor_ = nullptr;
  int texture_width_ = 0;
  int texture_height_ = 0;
  uint32_t start_ = 0;
};

}  // namespace

uint8_t sdl_virtual_key(int32_t key) {
  // SDL names letter keys by their small letters and virtual keys use capitals, so SDLK_c becomes
  // 'A' + 2 = 'C'.
  if (key >= SDLK_a && key <= SDLK_z) return static_cast<uint8_t>('A' + (key - SDLK_a));
  if (key >= SDLK_0 && key <= SDLK_9) return static_cast<uint8_t>('0' + (key - SDLK_0));
  // F5 gives VK_F1 + 4. Keys beyond F12 fail this test, are not in the table and yield 0.
  if (key >= SDLK_F1 && key < SDLK_F1 + kFunctionKeys) return static_cast<uint8_t>(VK_F1 + (key - SDLK_F1));
  for (const KeyPair& k : kKeys)
    if (k.sdl == key) return k.vk;
  return 0;
}

std::unique_ptr<Backend> make_sdl_backend(std::string* why) {
  auto b = std::make_unique<SdlBackend>();
  // Returning null here also destroys the partly opened backend, which frees whatever open had
  // created.
  if (!b->open(why)) return nullptr;
  return b;
}

bool sdl_available() { return true; }

}  // namespace pl
