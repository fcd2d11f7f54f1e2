// The host's entry: reads the host options, wires the subsystems into the
// module table and the shell's hooks, and hands the rest of the command line
// to WinMain. With -script=PATH the program plays that test script once it
// has started and ends with the script's result: 0 when it ran to its end,
// 1 when a script error stopped it (the message is in rap_err.txt), 2 when
// the program failed during it. -script-steps=N, -script-seconds=N and
// -script-memory=N set the play's limits (0: none), -script-report=PATH where
// its report goes. --help prints the options; an option of the host that is
// not one of these is refused with them.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/quillstar.h"
#include "devtools/rap_interp.h"
#include "foundation/app.h"
#include "platform/win_system.h"

namespace {

constexpr pl::HINSTANCE kInstance = 1;
constexpr int kShowNormal = 1;

constexpr const char* kPlatformOption = "--platform=";

constexpr const char* kScriptOption = "-script=";
constexpr const char* kScriptStepsOption = "-script-steps=";
constexpr const char* kScriptSecondsOption = "-script-seconds=";
constexpr const char* kScriptMemoryOption = "-script-memory=";
constexpr const char* kScriptReportOption = "-script-report=";

constexpr int kUsageError = 2;

void print_usage(FILE* to) {
  std::fprintf(to,
      "Usage: quillstar [option...] [model file...]\n"
      "Opens the model files named (none: a new model).\n"
      "  --platform=sdl|headless  show a window (SDL), or run with no display; by\n"
      "                           default a window when a display is there\n"
      "  -D<folder>               make <folder> the working folder\n"
      "  -script=FILE             play the test script FILE once started, then exit:\n"
      "                           0 it ran to its end, 1 a script error stopped it,\n"
      "                           2 the program failed while it ran\n"
      "  -script-steps=N          stop the script after N statements (default %u)\n"
      "  -script-seconds=N        stop the script after N seconds (default %u)\n"
      "  -script-memory=N         stop the script when its variables hold more than\n"
      "                           N bytes (default %u; one value at most %u)\n"
      "  -script-report=FILE      write the script's error report to FILE (default\n"
      "                           %s beside the script)\n"
      "                           (a limit of 0 means none)\n"
      "  --help                   print this and exit\n",
      RAP_DEFAULT_STEP_LIMIT, RAP_DEFAULT_TIME_LIMIT, RAP_DEFAULT_MEMORY_LIMIT, RAP_VALUE_MAX, RAP_REPORT_NAME);
}

bool is_help(const char* arg) {
  return !std::strcmp(arg, "--help") || !std::strcmp(arg, "-help") || !std::strcmp(arg, "-h");
}

// An option of this host rather than a switch of the program's own command
// line ("-D<folder>", and letters that have no effect): "--" options, and
// the script's.
bool is_host_option(const char* arg) { return !std::strncmp(arg, "--", 2) || !std::strncmp(arg, "-script", 7); }

// Takes "<option><value>"; answers false for any other argument.
bool take_option(const char* arg, const char* option, std::string* value) {
  if (std::strncmp(arg, option, std::strlen(option)) != 0) return false;
  *value = arg + std::strlen(option);
  return true;
}

// A limit's value: a whole number of 32 bits; false for anything else.
bool limit_value(const std::string& text, uint32_t* out) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 10) return false;
  unsigned long long v = std::strtoull(text.c_str(), nullptr, 10);
  if (v > UINT32_MAX) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

struct ScriptOptions {
  std::string path;
  uint32_t steps = RAP_DEFAULT_STEP_LIMIT;
  uint32_t seconds = RAP_DEFAULT_TIME_LIMIT;
  uint32_t memory = RAP_DEFAULT_MEMORY_LIMIT;
  std::string report;
};

// Takes the script switches; false when the argument is none of them.
bool take_script_option(const char* arg, ScriptOptions* options, bool* bad) {
  std::string value;
  if (take_option(arg, kScriptOption, &value)) {
    options->path = value.empty() ? value : std::filesystem::absolute(value).string();
    *bad = *bad || value.empty();
    return true;
  }
  if (take_option(arg, kScriptStepsOption, &value)) {
    *bad = *bad || !limit_value(value, &options->steps);
    return true;
  }
  if (take_option(arg, kScriptSecondsOption, &value)) {
    *bad = *bad || !limit_value(value, &options->seconds);
    return true;
  }
  if (take_option(arg, kScriptMemoryOption, &value)) {
    *bad = *bad || !limit_value(value, &options->memory);
    return true;
  }
  if (take_option(arg, kScriptReportOption, &value)) {
    options->report = value.empty() ? value : std::filesystem::absolute(value).string();
    *bad = *bad || value.empty();
    return true;
  }
  return false;
}

// Starts the platform on the chosen display, headless when it cannot open.
void start_platform(const std::string& choice) {
  pl::BackendKind kind = pl::BackendKind::kHeadless;
  if (!pl::choose_backend(choice, &kind))
    std::fprintf(stderr, "quillstar: unknown platform \"%s\", running headless\n", choice.c_str());
  if (choice.empty() && kind == pl::BackendKind::kHeadless)
    std::fprintf(stderr, "quillstar: %s, running headless\n",
                 pl::sdl_available() ? "no display is set (DISPLAY)" : "this build has no SDL display");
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
  ScriptOptions script;
  bool bad_script_option = false;
  std::vector<const char*> documents;  // the arguments that are not switches
  for (int i = 1; i < argc; ++i) {
    if (is_help(argv[i])) {
      print_usage(stdout);
      return 0;
    }
    if (take_option(argv[i], kPlatformOption, &platform)) continue;
    if (take_script_option(argv[i], &script, &bad_script_option)) continue;
    if (is_host_option(argv[i])) {
      std::fprintf(stderr, "quillstar: unknown option \"%s\"\n", argv[i]);
      print_usage(stderr);
      return kUsageError;
    }
    if (argv[i][0] != '-') documents.push_back(argv[i]);
    if (!command_line.empty()) command_line += ' ';
    // The shell splits the line at blanks outside double quotes.
    bool quote = std::strchr(argv[i], ' ') != nullptr;
    if (quote) command_line += '"';
    command_line += argv[i];
    if (quote) command_line += '"';
  }
  if (bad_script_option) {
    std::fprintf(stderr, "quillstar: -script and -script-report need a file, and the limits whole numbers\n");
    print_usage(stderr);
    return kUsageError;
  }
  start_platform(platform);
  quillstar_bind(static_cast<int>(documents.size()), documents.data());
  if (!script.path.empty()) {
    rap_set_limits(script.steps, script.seconds);
    rap_set_memory_limit(script.memory);
    rap_set_report_path(script.report);
    rap_play_at_start(script.path.c_str());
  }
  int code = WinMain(kInstance, 0, command_line.c_str(), kShowNormal);
  quillstar_unbind();
  pl::platform_stop();
  if (code == 0 && !script.path.empty()) {
    code = rap_start_result();
    if (code == RAP_START_ABORTED) std::fprintf(stderr, "quillstar: the script stopped; see %s\n", rap_last_report().c_str());
    if (code == RAP_START_FAILED) std::fprintf(stderr, "quillstar: the program failed while the script ran\n");
  }
  return code;
}
