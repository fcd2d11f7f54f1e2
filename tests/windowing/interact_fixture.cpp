/*
 * Takes a screenshot into the test's temporary directory and compares it byte for byte with the
 * stored golden, or moves it over the golden when updating is asked for.
 */
#include "tests/windowing/interact_fixture.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/dlg.h"
#include "platform/screen.h"

namespace interact_test {

namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

void Screen::SetUp() {
  Desktop::SetUp();
}

void Screen::expect_golden(const std::string& name) const {
  std::string out = testing::TempDir() + name + ".png";
  ASSERT_TRUE(driver->screenshot(out));
  std::string golden = std::string(QUILL_TEST_DATA) + "/golden/" + name + ".png";
  // Only the variable's presence counts, whatever its value.
  if (std::getenv("QUILL_UPDATE_GOLDEN")) {
    std::rename(out.c_str(), golden.c_str());
    return;
  }
  // Compared inside EXPECT_TRUE so that a mismatch does not print both images' bytes.
  EXPECT_TRUE(read_file(out) == read_file(golden)) << "compare " << out << " with " << golden;
}

pl::HWND Screen::active() { return pl::GetActiveWindow(); }

pl::POINT Screen::middle_of(pl::HWND dialog, int id) { return pl::HeadlessDriver::center_of(pl::GetDlgItem(dialog, id)); }

}  // namespace interact_test
