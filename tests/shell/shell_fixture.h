// The desktop of the shell's tests: the whole program (module table, frame,
// model module, message loop) runs WinMain on the headless driver's program
// thread over the program's own resources, in a scratch folder. While the
// program waits for input the test has the turn and may read its state.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/backends/headless/driver.h"
#include "foundation/err.h"
#include "objectdb/value.h"
#include "shell/mdoc_view.h"
#include "platform/resource.h"
#include "windowing/win.h"

namespace shell_test {

// What a test of the whole program needs around WinMain, on any display: a
// scratch folder made current (its path answered), the program's resources,
// and the modules bound as the host's entry binds them; end_program puts
// the rest of the process back.
std::string begin_program();
void end_program();
// Compares the screen with tests/shell/golden/<name>.png
// (QUILL_UPDATE_GOLDEN=1 writes the golden instead).
void expect_screen_golden(const std::string& name);

class Program : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts the program (with documents for the command line); it waits in
  // its loop when this returns.
  void start(std::initializer_list<const char*> documents = {});
  // Sends a menu command to the frame, which routes it to the active window.
  void command(uint16_t id);
  // Types a name into the file dialog that is open and confirms it.
  void answer_file_dialog(const std::string& name);
  // Presses a button of the modal dialog that is open (an alert).
  void press(uint16_t id);
  // The text of a window, and the model windows open.
  static std::string text_of(pl::HWND window);
  std::vector<pl::HWND> model_windows() const;
  // The view of the first model window, locked for the test's use; null when none.
  MdocView* view() const;
  // Creates an object of a class of the current base, and links it to another.
  static BdObjectKey add(const char* cls);
  static void link(const BdObjectKey& o, const char* cls, const char* attr, const BdObjectKey& target);
  // Ends the transaction, each violation of a refused commit a failure; answers the error.
  static ErrCode commit();
  // The frame's menu bar after the menu update of the active window, and an item's state.
  static pl::HMENU updated_bar();
  static bool greyed(pl::HMENU menu, uint16_t id);
  static bool checked(pl::HMENU menu, uint16_t id);
  std::string scratch;  // the test's folder, made current

  std::unique_ptr<pl::HeadlessDriver> driver;
  std::vector<std::string> documents_;
  std::vector<const char*> names_;
};

}  // namespace shell_test
