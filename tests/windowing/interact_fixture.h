// The desktop of the tests of tracking, the custom controls and the standard
// dialogs: the window manager's test desktop with the standard dialogs and
// custom controls installed, and a comparison of the screen with goldens.
#pragma once

#include <string>

#include "tests/windowing/win_fixture.h"

namespace interact_test {

class Screen : public win_test::Desktop {
 protected:
  void SetUp() override;
  // Compares the screen with tests/windowing/golden/<name>.png
  // (QUILL_UPDATE_GOLDEN=1 writes the golden instead).
  void expect_golden(const std::string& name) const;
  // The active window: the modal dialog the program waits in.
  static pl::HWND active();
  // A screen point of a control of a dialog, in its middle.
  static pl::POINT middle_of(pl::HWND dialog, int id);
};

}  // namespace interact_test
