// The demo on a display: `win_demo [--platform=headless|sdl] [--smoke]`.
// With --smoke it opens its windows, lets them paint, and answers 0 when the
// host window shows more than one colour (1 when it is blank, 2 when no
// display opens, 77 when this build has no SDL display), instead of running
// until the frame is closed.

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/msg.h"
#include "platform/win_system.h"
#include "tests/platform/demo/demo.h"

namespace {

constexpr pl::HINSTANCE kInstance = 1;
constexpr const char* kPlatformOption = "--platform=";
constexpr int kBlank = 1;
constexpr int kNoDisplay = 2;
constexpr int kSkipped = 77;  // CTest's skip code: the build has no SDL display

// Dispatches everything the windows have to do before the program would wait.
void settle() {
  pl::MSG m;
  while (pl::PeekMessage(&m, 0, 0, 0, pl::PM_REMOVE)) {
    pl::TranslateMessage(&m);
    pl::DispatchMessage(&m);
  }
}

int smoke() {
  settle();
  std::vector<uint32_t> pixels;
  int w = 0, h = 0;
  if (!pl::backend().shown_pixels(&pixels, &w, &h)) {
    std::fprintf(stderr, "win_demo: the %s display shows nothing\n", pl::backend().name());
    return kBlank;
  }
  std::set<uint32_t> colours(pixels.begin(), pixels.end());
  std::printf("win_demo: %dx%d shown in %zu colours\n", w, h, colours.size());
  return colours.size() > 1 ? 0 : kBlank;
}

}  // namespace

int main(int argc, char** argv) {
  std::string option;
  bool smoke_only = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], kPlatformOption, std::strlen(kPlatformOption)) == 0) option = argv[i] + std::strlen(kPlatformOption);
    else if (std::strcmp(argv[i], "--smoke") == 0) smoke_only = true;
  }
  pl::BackendKind kind = pl::BackendKind::kHeadless;
  std::string why = "unknown platform \"" + option + "\"";
  if (smoke_only && option == "sdl" && !pl::sdl_available()) return kSkipped;
  std::unique_ptr<pl::Backend> b = pl::choose_backend(option, &kind) ? pl::make_backend(kind, &why) : nullptr;
  if (!b) {
    std::fprintf(stderr, "win_demo: %s\n", why.c_str());
    return kNoDisplay;
  }
  pl::platform_start(std::move(b));
  pl::demo::demo_open(kInstance);
  int code = smoke_only ? smoke() : pl::demo::demo_loop();
  pl::platform_stop();
  return code;
}
