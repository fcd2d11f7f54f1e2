// sdl: the display on the host: the virtual screen shown in one SDL2 window.
//
// The backend copies only the part of the framebuffer that changed since it
// last showed it (screen_take_damage) into a texture of the screen's size,
// scaled to the host window, and turns the host's mouse, key and text events
// into injected input (input.h): positions in screen pixels, keys as the
// layer's virtual keys, text as code page 1252 characters (a character the
// code page lacks is dropped). The host cursor follows the system cursor the
// layer sets; the clipboard's text goes to the host clipboard as UTF-8. Time
// is the host's clock. Closing the host window posts WM_QUIT. Made by
// make_sdl_backend (win_system.h), which fails with SDL's reason when no
// display opens.
#pragma once

#include <cstdint>

namespace pl {

// The virtual key of an SDL key code; 0 for a key the layer does not know.
uint8_t sdl_virtual_key(int32_t sdl_keycode);

}  // namespace pl
