// The model semantics' test desktop: the window manager's desktop with the
// database and the screen engine in the module table, the program's
// compiled tables loaded through the routine registry with the model's
// behaviours bound, one base open, every class started as the shell starts
// them, and a clock the test sets. Work on the database runs on the program
// thread (run); an alert it opens waits there until the test answers it.
#pragma once

#include <string>

#include "foundation/intl.h"
#include "objectdb/meta.h"
#include "objectdb/value.h"
#include "tests/windowing/win_fixture.h"

namespace model_test {

class ModelDesk : public win_test::Desktop {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The clock that date_now reads, and the packed form of a moment.
  static void set_clock(uint16_t year, uint8_t month, uint8_t day, uint8_t hour);
  static uint32_t packed(uint16_t year, uint8_t month, uint8_t day, uint8_t hour);

  // Changes and reads on the program thread (inside run), each write its own
  // transaction nested in the caller's.
  static BdObjectKey create(const char* cls);
  static void text(const BdValue* o, const char* cls, const char* attr, const char* value);
  static void number(const BdValue* o, const char* cls, const char* attr, uint32_t value);
  static void link(const BdValue* o, const char* cls, const char* attr, const BdValue* target);
  static std::string read_text(const BdValue* o, const char* cls, const char* attr);  // "<null>" for null
  static int64_t read_number(const BdValue* o, const char* cls, const char* attr);     // -1 for null
  // Runs f on the program thread and checks that it ended without raising.
  void work(const std::function<void()>& f);
  // A transaction around work; answers the error its end raised (0 none).
  static ErrCode transaction(const std::function<void()>& work);

  // The alert open on the program thread: its text, and a press of a button.
  std::string alert_text();
  void press(uint16_t id);

  MmHandle image_ = 0;  // the program's compiled tables
  MmHandle base_ = 0;
};

}  // namespace model_test
