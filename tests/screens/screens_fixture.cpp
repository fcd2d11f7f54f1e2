/*
 * Brings up a desktop with the database and screen modules, opens one base, and gives tests the
 * means to fill it, open screens and look at what they show. Work on the database goes through
 * run, and results come back through variables captured by reference. The write helpers wrap the
 * static ones, which call the database directly and suit a lambda already inside run. Mouse clicks
 * and keys go through the headless driver instead, followed by a settle so that their effects are
 * there before the test reads them.
 */
#include "tests/screens/screens_fixture.h"

#include <filesystem>

#include "foundation/app.h"
#include "foundation/arr.h"
#include "foundation/res_image.h"
#include "platform/backends/headless/driver.h"
#include "platform/dlg.h"
#include "platform/win.h"
#include "screens/ecran_api.h"
#include "windowing/alert.h"
#include "windowing/dlg.h"

// The program's resources and the tests' own screens (fixture/lists).
const pl::ResDirectory& lists_resources();
const pl::ResDirectory& test_resources() { return lists_resources(); }

namespace screens_test {

void ScreenDesktop::SetUp() {
  Desktop::SetUp();
  // Both modules are bound before start. Loading the resources and opening the base come after it,
  // on the program thread.
  app_module_bind(APP_MOD_DATABASE, bd_module_init, bd_module_term);
  app_module_bind(APP_MOD_SCREENS, ecran_module_init, ecran_module_term);
  start();
  run([this] {
    res_image_load(RES_HEADER_ID, resolver_, nullptr);
    base_ = bd_base_open(0);
    bd_hook_disable<BD_SVC_COMMIT_CHECKS>(bd_integrity_check);
  });
}

void ScreenDesktop::TearDown() {
  // The base closes first, so a test may leave its screens open: the count below is expected to be
  // 0 once the close has freed them. The desktop goes last.
  run([this] { bd_service<BD_SVC_BASE_CLOSE>(base_); });
  EXPECT_EQ(ecran_instance_count(), 0u) << "closing the base frees its screens";
  Desktop::TearDown();
}

BdObjectKey ScreenDesktop::make(const char* class_name) {
  BdObjectKey k{};
  run([&] {
    bd_trans_begin();
    k = create(class_name);
    bd_trans_end();
  });
  return k;
}

// The class must have an attribute called nom. The occurrence is created in make's transaction,
// which has ended before the name is written.
BdObjectKey ScreenDesktop::named(const char* class_name, const char* name) {
  BdObjectKey o = make(class_name);
  write_text(o, class_name, "nom", name);
  return o;
}

void ScreenDesktop::write_text(const BdObjectKey& o, const char* c, const char* a, const char* t) {
  run([&] { text(o, c, a, t); });
}

void ScreenDesktop::write_number(const BdObjectKey& o, const char* c, const char* a, uint32_t n) {
  run([&] { number(o, c, a, n); });
}

void ScreenDesktop::write_link(const BdObjectKey& o, const char* c, const char* a, const BdObjectKey& target) {
  run([&] { link(o, c, a, target); });
}

BdObjectKey ScreenDesktop::create(const char* class_name) {
  BdObjectKey k{};
  bd_service<BD_SVC_CREATE>(&k, cls(class_name));
  return k;
}

void ScreenDesktop::text(const BdObjectKey& o, const char* c, const char* a, const char* value) {
  BdValueRoom v{};
  MmHandle h = value ? val_text_new(value) : 0;
  // The value takes its type code from the attribute. A null text passes a null pointer instead of
  // a handle's address, which makes a null value, unlike an empty string, which gets a text
  // handle.
  bd_value_set(&v, static_cast<uint16_t>(attr(c, a)->type()->code()), value ? &h : nullptr);
  bd_op(bd_modifier, &o, attr(c, a), static_cast<BdValue*>(&v));
}

void ScreenDesktop::number(const BdObjectKey& o, const char* c, const char* a, uint32_t n) {
  BdValueRoom v{};
  // A number must fit the attribute's width, since higher bytes are dropped: 70000 written to a
  // two-byte attribute leaves 4464.
  bd_value_set(&v, static_cast<uint16_t>(attr(c, a)->type()->code()), &n);  // the low bytes: little-endian
  bd_op(bd_modifier, &o, attr(c, a), static_cast<BdValue*>(&v));
}

void ScreenDesktop::link(const BdObjectKey& o, const char* c, const char* a, const BdObjectKey& target) {
  BdObjectKey v = target;
  bd_op(bd_modifier, &o, attr(c, a), static_cast<BdValue*>(&v));
}

std::string ScreenDesktop::read_text(const BdObjectKey& o, const char* c, const char* a) {
  // The marker stays when the value is null, so a test can tell null from an empty text. The
  // characters are copied into the string inside run, so the result doesn't depend on the handle
  // afterwards.
  std::string out = "<null>";
  run([&] {
    BdValueRoom v{};
    bd_op(bd_consulter, &o, attr(c, a), static_cast<BdValue*>(&v));
    if (!v.null) out = static_cast<const char*>(mm_deref(bd_key_handle(&v), 0));
  });
  return out;
}

EcranScreen* ScreenDesktop::screen(const char* name) {
  EcranScreen* s = ecran_screen_by_name(name);
  EXPECT_NE(s, nullptr) << name;
  return s;
}

EcranBlock* ScreenDesktop::block(const char* screen_name, const char* block_name) {
  EcranBlock* b = ecran_block_by_name(screen(screen_name), block_name);
  EXPECT_NE(b, nullptr) << screen_name << "." << block_name;
  return b;
}

MmHandle ScreenDesktop::open(const char* screen_name, const char* block_name, const BdObjectKey& key,
                             uint16_t page) {
  MmHandle h = 0;
  EcranScreen* s = screen(screen_name);
  EcranBlock* b = block(screen_name, block_name);
  run([&] {
    // Page 0 means no particular page, and a null page is passed on. Another number is used
    // directly as an index into the screen's pages.
    EcranPage* p = page ? s->pages()[page] : nullptr;
    ecran_open(&h, frame, s, p, EcranRun{b, 1, &key});
  });
  return h;
}

pl::HWND ScreenDesktop::window_of(MmHandle h, uint16_t page) {
  EcranInstance* inst = instance(h);
  return ecran_page_window(inst, inst->screen->pages()[page]);
}

std::string ScreenDesktop::text_of(pl::HWND window, uint16_t id) {
  char text[256];
  dlg_get_item_text(window, id, text, sizeof text);
  return text;
}

std::string ScreenDesktop::caption_of(pl::HWND window) {
  char text[256];
  win_get_text(window, text, sizeof text);
  return text;
}

void ScreenDesktop::click_button(pl::HWND dialog, uint16_t id) {
  pl::POINT p = pl::HeadlessDriver::center_of(pl::GetDlgItem(dialog, id));
  driver->click(p.x, p.y);
  driver->settle();
}

std::vector<std::string> ScreenDesktop::answer_alerts(pl::HWND under, uint16_t key) {
  std::vector<std::string> texts;
  // The active window is asked for again after each key, so stacked boxes are answered from the
  // top down: two boxes give two texts, the topmost first. The key must close the box, as the loop
  // ends only at the window under it, at the frame, or with no active window.
  for (pl::HWND w = pl::GetActiveWindow(); w && w != under && w != frame; w = pl::GetActiveWindow()) {
    DlgAlertBlock* b = nullptr;
    win_get_data(w, 0, sizeof b, &b);
    // The text is copied before the key is sent, while the box and its block still exist.
    texts.push_back(b->text);
    driver->key(key);
  }
  driver->settle();
  return texts;
}

std::vector<MmHandle> ScreenDesktop::rows_of(pl::HWND w, uint16_t id) {
  std::vector<MmHandle> out;
  run([&] {
    uint32_t n = 0;
    dlg_list_get_count(w, id, &n);
    for (uint32_t i = 0; i < n; ++i) {
      BdObjectKey k{};
      ecran_window_list_row_key(w, id, i, &k);
      // A row without a key gives 0 rather than being left out, so positions in the result match
      // the list's row numbers.
      out.push_back(k.null ? 0 : bd_key_handle(&k));
    }
  });
  return out;
}

void ScreenDesktop::select(pl::HWND w, uint16_t id, const std::vector<int32_t>& rows) {
  run([&] {
    // Row -1 with false clears the earlier selection, so the rows passed in are the whole new one.
    // The event follows once, after the last row: for rows 0 and 2 the page is told a single time.
    dlg_list_select(w, id, -1, false);
    for (int32_t r : rows) dlg_list_select(w, id, r, true);
    WinEvent e = win_event(FM_LISTE_SELECT);
    e.liste.item = id;
    win_send(w, &e);
  });
}

std::vector<int32_t> ScreenDesktop::selected(pl::HWND w, uint16_t id) {
  std::vector<int32_t> out;
  run([&] {
    // The search starts before the first row, and each row found becomes the start of the next
    // search.
    int32_t r = -1;
    while (dlg_list_next_selected(w, id, r, &r)) out.push_back(r);
  });
  return out;
}

std::vector<MmHandle> ScreenDesktop::shown(MmHandle h, const char* screen_name, const char* block_name) {
  const EcranBlockState* bs = ecran_block_state(instance(h), block(screen_name, block_name));
  std::vector<MmHandle> out;
  // A single occurrence is held in the state itself, and several are held in shown_array. A count
  // of 0 passes both tests by and gives an empty result.
  if (bs->count == 1) out.push_back(bd_key_handle(&bs->shown));
  for (uint32_t i = 0; bs->count > 1 && i < bs->count; ++i) {
    BdObjectKey k{};
    arr_get(bs->shown_array, i, &k, 1);
    out.push_back(bd_key_handle(&k));
  }
  return out;
}

BdObjectKey ScreenDesktop::attribute_of(const BdObjectKey& owner, const char* name, uint16_t sequence) {
  BdObjectKey a = named("attribut", name);
  write_link(a, "attribut", "le_ent_ass", owner);
  write_number(a, "attribut", "sequence", sequence);
  return a;
}

std::string ScreenDesktop::picture(const std::string& name) {
  std::filesystem::create_directories(QUILL_PICTURES);
  // Pending work is finished first, so the picture shows the screen's final state.
  driver->settle();
  std::string path = std::string(QUILL_PICTURES) + "/" + name + ".png";
  EXPECT_TRUE(driver->screenshot(path));
  return path;
}

}  // namespace screens_test
