// libFuzzer target: reads any bytes as the settings file (WIN.INI), as the
// program asks it: values, section key lists into small and large buffers,
// and numbers. scripts/fuzz.sh builds it and runs it on
// tests/platform/corpus/profile.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/profile.h"

namespace {

const std::string& settings_path() {
  static const std::string path = [] {
    char name[] = "/tmp/quill-profile-fuzz-XXXXXX";
    int fd = mkstemp(name);
    if (fd >= 0) std::fclose(fdopen(fd, "w"));
    setenv("QUILLSTAR_WININI", name, 1);
    return std::string(name);
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* f = std::fopen(settings_path().c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  static const char* const kSections[] = {"intl", "windows", "devices", "INTL", "", "[x]"};
  static const char* const kKeys[] = {"sShortDate", "iMeasure", "device", "sTime", "", "=", nullptr};
  char small[4], large[512];
  for (const char* section : kSections)
    for (const char* key : kKeys) {
      pl::GetProfileString(section, key, "default", small, sizeof small);
      pl::GetProfileString(section, key, "default", large, sizeof large);
      if (key) pl::GetProfileInt(section, key, -7);
    }
  return 0;
}
