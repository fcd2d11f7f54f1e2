// win_system: starting and stopping the window layer, its fixed settings and
// the backend that connects it to the host.
//
// platform_start registers the layer's own window classes, creates the
// desktop window over the whole virtual screen and installs the backend;
// platform_stop destroys every window, forgets the queue, the clipboard and the
// classes, and removes the backend, so that a test can start afresh. The
// screen's size and resolution are fixed at start (1024 x 768 at 96 dpi unless
// given), never read from the host, so that every run draws the same pixels.
#pragma once

#include <memory>
#include <string>

#include "platform/backends/backend.h"

namespace pl {

struct PlatformSettings {
  int width = 1024;
  int height = 768;
  int dpi = 96;
};

enum class BackendKind { kHeadless, kSdl };

// Starting and stopping. Starting twice stops the first run.
void platform_start(std::unique_ptr<Backend> backend, const PlatformSettings& settings = {});
void platform_stop();
bool platform_running();
const PlatformSettings& platform_settings();

// The backend of this run (a headless one when none was started).
Backend& backend();

// Makes the backend of a kind: headless always; SDL when it was built and a
// display opens, else null with the reason in *why.
std::unique_ptr<Backend> make_backend(BackendKind kind, std::string* why);
// The kind chosen from a --platform= value ("headless", "sdl" or empty for the
// default: SDL when a display is there). Answers false for an unknown name.
bool choose_backend(const std::string& option, BackendKind* kind);

// The SDL backend (backends/sdl), or null with the reason.
std::unique_ptr<Backend> make_sdl_backend(std::string* why);
bool sdl_available();  // this build has the SDL backend

int screen_width();
int screen_height();

}  // namespace pl
