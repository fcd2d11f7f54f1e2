// The host's entry: reads the host options, wires the subsystems into the
// module table, and hands the rest of the command line to WinMain.

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "diagram/diag.h"
#include "foundation/app.h"
#include "graphics/gp.h"
#include "objectdb/module.h"
#include "screens/ecran.h"
#include "shell/shell_main.h"
#include "platform/win_system.h"
#include "windowing/win.h"

namespace {

constexpr pl::HINSTANCE kInstance = 1;
constexpr int kShowNormal = 1;

constexpr const char* kPlatformOption = "--platform=";

// Takes --platform=headless|sdl; answers false for any other argument.
bool take_platform_option(const char* arg, std::string* choice) {
  if (std::strncmp(arg, kPlatformOption, std::strlen(kPlatformOption)) != 0) return false;
  *choice = arg + std::strlen(kPlatformOption);
  return true;
}

// Starts the platform on the chosen display, headless when it cannot open.
void start_platform(const std::string& choice) {
  pl::BackendKind kind = pl::BackendKind::kHeadless;
  if (!pl::choose_backend(choice, &kind))
    std::fprintf(stderr, "quillstar: unknown platform \"%s\", running headless\n", choice.c_str());
  std::string why;
  std::unique_ptr<pl::Backend> backend = pl::make_backend(kind, &why);
  if (!backend) {
    std::fprintf(stderr, "quillstar: %s, running headless\n", why.c_str());
    backend = pl::make_backend(pl::BackendKind::kHeadless, &why);
  }
  pl::platform_start(std::move(backend));
}

}  // namespace

int main(int argc, char** argv) {
  std::string command_line;
  std::string platform;
  std::vector<const char*> documents;  // the arguments that are not switches
  for (int i = 1; i < argc; ++i) {
    if (take_platform_option(argv[i], &platform)) continue;
    if (argv[i][0] != '-') documents.push_back(argv[i]);
    if (!command_line.empty()) command_line += ' ';
    // The shell splits the line at blanks outside double quotes.
    bool quote = std::strchr(argv[i], ' ') != nullptr;
    if (quote) command_line += '"';
    command_line += argv[i];
    if (quote) command_line += '"';
  }
  start_platform(platform);
  app_module_bind(APP_MOD_GRAPHICS, gp_startup, gp_shutdown);
  app_module_bind(APP_MOD_DATABASE, bd_module_init, bd_module_term);
  app_module_bind(APP_MOD_WINDOWS, win_module_init, win_module_term);
  app_module_bind(APP_MOD_SHELL, mdoc_module_init, mdoc_module_term);
  app_module_bind(APP_MOD_SCREENS, ecran_module_init, ecran_module_term);
  shell_main_run_hook = shell_main_run;
  diag_bind_shell();
  shell_set_command_files(static_cast<uint16_t>(documents.size()), documents.data());
  win_install_class_procs();
  int code = WinMain(kInstance, 0, command_line.c_str(), kShowNormal);
  pl::platform_stop();
  return code;
}
