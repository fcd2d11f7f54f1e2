// The screens' test desktop: the window manager's desktop with the database
// and the screen engine in the module table, the program's own compiled
// tables loaded through the screens' routine resolver, and one base open with
// its commit checks off (the occurrences stand alone). Helpers make
// occurrences and open screens as callers do, on the program thread.
#pragma once

#include <string>
#include <vector>

#include "objectdb/base.h"
#include "objectdb/integrity.h"
#include "objectdb/meta.h"
#include "objectdb/module.h"
#include "objectdb/op.h"
#include "objectdb/service.h"
#include "objectdb/trans.h"
#include "screens/ecran.h"
#include "tests/objectdb/schema_lookup.h"
#include "tests/windowing/win_fixture.h"

namespace screens_test {

using schema_test::attr;
using schema_test::cls;

class ScreenDesktop : public win_test::Desktop {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A new occurrence of a class, in its own transaction.
  BdObjectKey make(const char* class_name);
  BdObjectKey named(const char* class_name, const char* name);  // with its nom written
  void write_text(const BdObjectKey& o, const char* c, const char* a, const char* text);
  void write_number(const BdObjectKey& o, const char* c, const char* a, uint32_t n);
  void write_link(const BdObjectKey& o, const char* c, const char* a, const BdObjectKey& target);
  std::string read_text(const BdObjectKey& o, const char* c, const char* a);
  // The same changes made on the program thread, inside the caller's
  // transaction; a null text writes a null value, a number takes the
  // attribute's width.
  static BdObjectKey create(const char* class_name);
  static void text(const BdObjectKey& o, const char* c, const char* a, const char* value);
  static void number(const BdObjectKey& o, const char* c, const char* a, uint32_t n);
  static void link(const BdObjectKey& o, const char* c, const char* a, const BdObjectKey& target);

  EcranScreen* screen(const char* name);
  EcranBlock* block(const char* screen_name, const char* block_name);
  // Opens a screen on one occurrence of a block, on the program thread.
  MmHandle open(const char* screen_name, const char* block_name, const BdObjectKey& key,
                uint16_t page = 0);
  EcranInstance* instance(MmHandle h) { return mm_deref_as<EcranInstance>(h, 0); }
  pl::HWND window_of(MmHandle h, uint16_t page);  // 0 when that page is not open
  std::string text_of(pl::HWND window, uint16_t id);
  std::string caption_of(pl::HWND window);
  // Occurrence lists: the occurrences of a list control's rows in row order;
  // rows selected as the user does (the list tells its page afterwards); the
  // selected rows; the occurrences a block shows.
  std::vector<MmHandle> rows_of(pl::HWND w, uint16_t id);
  void select(pl::HWND w, uint16_t id, const std::vector<int32_t>& rows);
  std::vector<int32_t> selected(pl::HWND w, uint16_t id);
  std::vector<MmHandle> shown(MmHandle h, const char* screen_name, const char* block_name);
  // An attribute of an entity, named, at a sequence number.
  BdObjectKey attribute_of(const BdObjectKey& owner, const char* name, uint16_t sequence);
  // A click on a button of a dialog, as the user makes it.
  void click_button(pl::HWND dialog, uint16_t id);
  // The texts of the alert boxes over the window, each answered with the key.
  std::vector<std::string> answer_alerts(pl::HWND under, uint16_t key);
  // Writes a picture of the screen under the build folder; answers its path.
  std::string picture(const std::string& name);

  MmHandle base_ = 0;
  ResResolver resolver_ = ecran_routine;  // binds the routine numbers of the tables
};

}  // namespace screens_test
