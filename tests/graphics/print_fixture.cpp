/*
 * Gives each printing test a private folder with its own WIN.INI and output directory, and puts
 * the printer layer's global hooks back afterwards. SetUp saves the hooks before prn_install and
 * collects alerts in messages; TearDown drops the cached font list, restores the hooks and deletes
 * the folder before the desktop goes.
 */
#include "tests/graphics/print_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

#include "platform/print.h"

namespace gp_test {

namespace fs = std::filesystem;

void PrintDesk::SetUp() {
  Desktop::SetUp();
  // The process id and the test name keep tests that run at the same time out of each other's
  // folders.
  dir = fs::temp_directory_path() / ("quill_prn_" + std::to_string(::getpid()) + "_" +
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
  fs::remove_all(dir);
  fs::create_directories(dir / "out");
  ::setenv("QUILLSTAR_WININI", (dir / "win.ini").c_str(), 1);
  pl::print_set_output_dir((dir / "out").string());
  messages.clear();
  saved_alert_ = prn_alert_hook;
  saved_open_ = gp_printer_open_hook;
  saved_fonts_ = gp_printer_fonts_hook;
  saved_services_ = prn_diagram_services;
  prn_alert_hook = [](const char* text, int16_t) { messages.push_back(text); };
  prn_install();
}

void PrintDesk::TearDown() {
  // This has to come before the hook is restored, or the call would reach the saved hook.
  gp_printer_fonts_hook(0);  // drops the list the port asked for last
  gp_printer_open_hook = saved_open_;
  gp_printer_fonts_hook = saved_fonts_;
  prn_alert_hook = saved_alert_;
  prn_diagram_services = saved_services_;
  // Tests replace the setup hook freely, so it is set back to one that accepts the settings
  // unchanged.
  pl::printer_setup_hook = [](pl::HWND, const char*, uint8_t*, size_t) { return pl::IDOK; };
  pl::print_set_output_dir("");
  ::unsetenv("QUILLSTAR_WININI");
  fs::remove_all(dir);
  Desktop::TearDown();
}

void PrintDesk::win_ini(const std::string& text) { std::ofstream(dir / "win.ini", std::ios::binary) << text; }

std::vector<std::string> PrintDesk::printed() const {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir / "out")) names.push_back(e.path().filename().string());
  // Page 10 comes after page 9.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    // Shorter names sort first, which puts "-9.png" before "-10.png" as long as the names share a
    // prefix.
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  return names;
}

}  // namespace gp_test
