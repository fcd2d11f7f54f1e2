// The desktop of the printer and progress dialogs' tests: the window
// manager's desktop on the program's own dialogs, with the resource tracker
// started and closing its windows through the window manager.
#pragma once

#include "foundation/trk.h"
#include "tests/windowing/win_fixture.h"

const pl::ResDirectory& print_test_resources();

namespace win_test {

class PrintDesktop : public Desktop {
 public:
  // Presses a button of a dialog as the user would.
  static void press(pl::HWND dialog, int id);

 protected:
  void SetUp() override;
  void TearDown() override;

 private:
  void (*saved_close_)(pl::HWND) = nullptr;
};

}  // namespace win_test
