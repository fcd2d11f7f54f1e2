// The host's entry: reads the host options, wires the subsystems into the
// module table, and hands the rest of the command line to WinMain.

#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/app.h"

namespace {

constexpr pl::HINSTANCE kInstance = 1;
constexpr int kShowNormal = 1;

bool take_platform_option(const char* arg) {
  const char* prefix = "--platform=";
  if (std::strncmp(arg, prefix, std::strlen(prefix)) != 0) return false;
  const char* name = arg + std::strlen(prefix);
  if (std::strcmp(name, "headless") != 0)
    std::fprintf(stderr, "quillstar: display \"%s\" is not available, running headless\n", name);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string command_line;
  for (int i = 1; i < argc; ++i) {
    if (take_platform_option(argv[i])) continue;
    if (!command_line.empty()) command_line += ' ';
    // The shell splits the line at blanks outside double quotes.
    bool quote = std::strchr(argv[i], ' ') != nullptr;
    if (quote) command_line += '"';
    command_line += argv[i];
    if (quote) command_line += '"';
  }
  return WinMain(kInstance, 0, command_line.c_str(), kShowNormal);
}
