// A user's hands on the SDL display: pointer and keyboard events put into
// SDL's own event queue, where the backend takes them exactly as it takes
// the host's (motion, presses and releases at host pixels, key downs and
// ups, typed text). Nothing here calls into the program: what the events do
// is what a user's hands would do. A look of LookedAtDisplay queues the
// events of one gesture; the program takes them when the look returns.
#pragma once

#ifdef QUILL_HAVE_SDL

#include <SDL.h>

#include <cstdint>
#include <string>

namespace shell_test {

// The pointer moved to (x, y) of the screen, with the buttons held.
inline void pointer_to(int x, int y, uint32_t held = 0) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.x = x;
  e.motion.y = y;
  e.motion.state = held;
  SDL_PushEvent(&e);
}

inline void button(int x, int y, bool down, uint8_t which = SDL_BUTTON_LEFT) {
  SDL_Event e{};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.button = which;
  e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.button.clicks = 1;
  e.button.x = x;
  e.button.y = y;
  SDL_PushEvent(&e);
}

// A click: the pointer moves there, presses and releases.
inline void click(int x, int y, uint8_t which = SDL_BUTTON_LEFT) {
  pointer_to(x, y);
  button(x, y, true, which);
  button(x, y, false, which);
}

// A drag with the left button from one point to another, through a few
// points between them as a hand moves.
inline void drag(int x0, int y0, int x1, int y1, int steps = 8) {
  pointer_to(x0, y0);
  button(x0, y0, true);
  for (int i = 1; i <= steps; ++i)
    pointer_to(x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps, SDL_BUTTON_LMASK);
  button(x1, y1, false);
}

inline void key(SDL_Keycode code, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.sym = code;
  e.key.keysym.scancode = SDL_GetScancodeFromKey(code);
  SDL_PushEvent(&e);
}

// A key struck alone.
inline void stroke(SDL_Keycode code) {
  key(code, true);
  key(code, false);
}

// A key struck with a modifier held (SDLK_LALT, SDLK_LCTRL, SDLK_LSHIFT).
inline void chord(SDL_Keycode modifier, SDL_Keycode code) {
  key(modifier, true);
  stroke(code);
  key(modifier, false);
}

// Text typed: each character's key and the text it types, as a keyboard
// gives them (letters and digits have their own keys; the rest arrive as
// text only).
inline void type(const std::string& text) {
  for (char ch : text) {
    SDL_Keycode code = 0;
    if (ch >= 'a' && ch <= 'z') code = ch;
    if (ch >= 'A' && ch <= 'Z') code = ch - 'A' + 'a';
    if (ch >= '0' && ch <= '9') code = ch;
    if (ch == ' ') code = SDLK_SPACE;
    bool shifted = ch >= 'A' && ch <= 'Z';
    if (shifted) key(SDLK_LSHIFT, true);
    if (code) key(code, true);
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.text[0] = ch;
    SDL_PushEvent(&e);
    if (code) key(code, false);
    if (shifted) key(SDLK_LSHIFT, false);
  }
}

}  // namespace shell_test

#endif
