/*
 * Brings the test desktop up and down and gives the tests short calls for database work. SetUp
 * binds the modules and the clock, starts the program, then on its thread loads the tables, opens
 * a base and starts the classes; TearDown ends the classes before it closes that base. The write
 * and read helpers look up an attribute record by class and attribute name, wrap the value in the
 * attribute's own type and pass it through bd_op. They run on the calling thread, so they belong
 * inside run or work.
 */
#include "tests/model/model_fixture.h"

#include <cstring>

#include "foundation/app.h"
#include "foundation/date.h"
#include "foundation/res_image.h"
#include "model/mod.h"
#include "objectdb/base.h"
#include "objectdb/integrity.h"
#include "objectdb/module.h"
#include "objectdb/op.h"
#include "objectdb/service.h"
#include "objectdb/trans.h"
#include "platform/backends/headless/driver.h"
#include "platform/dlg.h"
#include "platform/win.h"
#include "screens/ecran.h"
#include "shell/shell_desc.h"
#include "shell/shell_main.h"
#include "shell/shell_registry.h"
#include "windowing/alert.h"

namespace model_test {

namespace {

// The hook is a plain function, so the time it answers lives at file scope. SetUp sets it again,
// which keeps one test's set_clock from reaching the next.
DateTime g_now{2024, 3, 1, 9, 0, 0, 0};
void fixed_clock(DateTime* out) { *out = g_now; }

// Classes are started in index order and ended in reverse: with three classes, 0, 1, 2 and then 2,
// 1, 0. The module description goes along with the start message alone.
void send_to_classes(uint16_t code) {
  uint16_t n = meta_count(META_T_CLASS);
  ShellClassMessage m{code, code == MOD_MSG_CLASS_INIT ? &mdoc_module_desc : nullptr};
  for (uint16_t k = 0; k < n; ++k) {
    uint16_t i = code == MOD_MSG_CLASS_INIT ? k : static_cast<uint16_t>(n - 1 - k);
    shell_class_behaviour(meta_record<MetaClassRecord>(i))(nullptr, &m);
  }
}

const MetaAttributeRecord* attribute(const char* cls, const char* attr) {
  const MetaAttributeRecord* a = bd_class_attr_by_name(bd_class_by_name(cls), attr);
  EXPECT_NE(a, nullptr) << cls << "." << attr;
  return a;
}

}  // namespace

void ModelDesk::SetUp() {
  Desktop::SetUp();
  app_module_bind(APP_MOD_DATABASE, bd_module_init, bd_module_term);
  app_module_bind(APP_MOD_SCREENS, ecran_module_init, ecran_module_term);
  mod_bind_shell();
  g_now = DateTime{2024, 3, 1, 9, 0, 0, 0};
  date_now_hook = fixed_clock;
  start();
  // The start value is not 0, so the check below also fails when the program ends before the
  // lambda has run.
  ErrCode code = -2;
  run([&] {
    code = err_catch([&] {
      image_ = res_image_load(RES_HEADER_ID, MetaRoutineRegistry, nullptr);
      base_ = bd_base_open(0);
      // The occurrences of the tests stand alone: no identifier or
      // mandatory link is checked at commit.
      bd_hook_disable<BD_SVC_COMMIT_CHECKS>(bd_integrity_check);
      // The loop takes its count from the class tables, so the image has to be loaded first.
      send_to_classes(MOD_MSG_CLASS_INIT);
    });
  });
  ASSERT_EQ(code, 0) << "the start of the classes";
}

void ModelDesk::TearDown() {
  ErrCode code = -2;
  run([&] {
    code = err_catch([&] {
      send_to_classes(MOD_MSG_CLASS_TERM);
      bd_service<BD_SVC_BASE_CLOSE>(base_);
    });
  });
  EXPECT_EQ(code, 0) << "the end of the classes";
  Desktop::TearDown();
  // The host clock comes back last, so the program still sees the fixed time while it shuts down.
  date_now_hook = date_host_clock;
}

void ModelDesk::set_clock(uint16_t year, uint8_t month, uint8_t day, uint8_t hour) {
  g_now = DateTime{year, month, day, hour, 0, 0, 0};
}

uint32_t ModelDesk::packed(uint16_t year, uint8_t month, uint8_t day, uint8_t hour) {
  DatePacked p = 0;
  date_pack(p, DateTime{year, month, day, hour, 0, 0, 0});
  return p;
}

BdObjectKey ModelDesk::create(const char* cls) {
  BdObjectKey k{};
  bd_service<BD_SVC_CREATE>(&k, bd_class_by_name(cls));
  return k;
}

void ModelDesk::text(const BdValue* o, const char* cls, const char* attr, const char* value) {
  const MetaAttributeRecord* a = attribute(cls, attr);
  BdValueRoom v{};
  // A null pointer writes a null value, while "" writes a text of no characters; read_text tells
  // the two apart.
  if (value) {
    MmHandle h = val_text_new(value);
    bd_value_set(&v, a->type()->code(), &h);
  } else {
    bd_value_set(&v, a->type()->code(), nullptr);
  }
  bd_op(bd_modifier, o, a, static_cast<BdValue*>(&v));
}

void ModelDesk::number(const BdValue* o, const char* cls, const char* attr, uint32_t value) {
  const MetaAttributeRecord* a = attribute(cls, attr);
  // The zeroed room lets one 32-bit number serve types up to eight bytes wide. In little-endian
  // order 12 is 0C 00 00 00 and so on, so a narrower type takes the low bytes.
  uint8_t payload[8] = {};
  std::memcpy(payload, &value, sizeof value);
  BdValueRoom v{};
  bd_value_set(&v, a->type()->code(), payload);
  bd_op(bd_modifier, o, a, static_cast<BdValue*>(&v));
}

void ModelDesk::link(const BdValue* o, const char* cls, const char* attr, const BdValue* target) {
  BdObjectKey k{};
  // No target gives handle 0, which writes the link as empty.
  bd_key_set(&k, target ? bd_key_handle(target) : 0);
  bd_op(bd_modifier, o, attribute(cls, attr), static_cast<BdValue*>(&k));
}

std::string ModelDesk::read_text(const BdValue* o, const char* cls, const char* attr) {
  BdValueRoom v{};
  bd_op(bd_consulter, o, attribute(cls, attr), static_cast<BdValue*>(&v));
  if (v.null) return "<null>";
  return static_cast<const char*>(mm_deref(bd_key_handle(&v), 0));
}

int64_t ModelDesk::read_number(const BdValue* o, const char* cls, const char* attr) {
  BdValueRoom v{};
  bd_op(bd_consulter, o, attribute(cls, attr), static_cast<BdValue*>(&v));
  if (v.null) return -1;
  uint32_t n = 0;
  // At most four bytes are copied over a zeroed n, without sign: a two-byte FFFF reads as 65535.
  // The answer -1 therefore stands for null alone.
  std::memcpy(&n, v.payload(), std::min<uint16_t>(4, bd_value_width(&v)));
  if (bd_value_width(&v) == 2) n &= 0xFFFF;
  return n;
}

void ModelDesk::work(const std::function<void()>& f) {
  bool done = false;
  ErrCode code = -2;
  run([&] {
    code = err_catch(f);
    // Set after a raise as well, since err_catch returns then too. It stays false when f has not
    // come to its end, for instance while an alert waits; such work has to go through run.
    done = true;
  });
  ASSERT_TRUE(done) << "the program ended before the work";
  EXPECT_EQ(code, 0) << "the work raised";
}

ErrCode ModelDesk::transaction(const std::function<void()>& work) {
  return err_catch([&] {
    bd_trans_begin();
    work();
    bd_trans_end();
  });
}

std::string ModelDesk::alert_text() {
  pl::HWND w = pl::GetActiveWindow();
  // With the frame itself active no alert is open, and the answer is an empty text.
  if (!w || w == frame) return "";
  DlgAlertBlock* b = nullptr;
  win_get_data(w, 0, sizeof b, &b);
  return b && b->text ? b->text : "";
}

void ModelDesk::press(uint16_t id) {
  // A click at the button's centre takes the same path as the user's mouse, while the program
  // thread waits in the alert.
  pl::POINT p = pl::HeadlessDriver::center_of(pl::GetDlgItem(pl::GetActiveWindow(), id));
  driver->click(p.x, p.y);
}

}  // namespace model_test
