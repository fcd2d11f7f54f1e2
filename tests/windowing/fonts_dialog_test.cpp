// The Fonts dialog of diagrams over a base of the shipped schema: the rows it
// lists, "Change Font..." through the font chooser, OK writing into every
// diagram in one undoable step, and Cancel writing nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/app.h"
#include "foundation/res_image.h"
#include "graphics/prn.h"
#include "objectdb/base.h"
#include "objectdb/integrity.h"
#include "objectdb/meta.h"
#include "objectdb/module.h"
#include "objectdb/object.h"
#include "objectdb/op.h"
#include "objectdb/prog.h"
#include "objectdb/service.h"
#include "objectdb/trans.h"
#include "platform/ctl.h"
#include "platform/dlg.h"
#include "platform/msg.h"
#include "platform/win.h"
#include "schema/meta_codes.h"
#include "tests/windowing/print_fixture.h"
#include "windowing/dlg.h"
#include "windowing/font.h"
#include "windowing/font_diagram.h"

const pl::ResDirectory& fonts_test_resources();

namespace win_test {
namespace {

// Slot numbers as the font objects store them in their fonte_numero attribute; the dialog shows a
// name for each.
constexpr uint16_t kEntityName = 10080, kRelationshipName = 10081, kArcLabel = 10083, kStampContent = 10086;


const MetaAttributeRecord* attribute(uint32_t code) { return bd_class_attr_by_code(nullptr, code); }

// A font as plain values. FontValue holds its face through a memory handle, so comparing two of
// those would compare handles and not the face text.
struct Font {
  std::string face;
  uint16_t size, style;
  bool operator==(const Font&) const = default;
};

// The service hooks below are lambdas without captures, so they reach the test's state through
// these globals. SetUp resets both, since they outlast a single test.
int g_printer_asks = 0;
uint16_t g_left_out = PRN_FONT_NO_SLOT;

class FontsDialog : public PrintDesktop {
 protected:
  void SetUp() override {
    PrintDesktop::SetUp();
    pl::resource_install(&fonts_test_resources());
    // The database module is bound before start(), so that it is in place when the program thread
    // comes up and the base can be opened there.
    app_module_bind(APP_MOD_DATABASE, bd_module_init, bd_module_term);
    saved_services_ = prn_diagram_services;
    g_printer_asks = 0;
    g_left_out = PRN_FONT_NO_SLOT;
    // The view handed out is just the address of g_left_out, and release_view reads the slot
    // number back through it. A test can therefore change g_left_out before each open() without
    // installing the hooks again.
    prn_diagram_services.view_of_object = [](const void*) -> void* { return &g_left_out; };
    prn_diagram_services.release_view = [](void* view, PrnFontSlots* slots) {
      *slots = {PRN_FONT_FIRST_SLOT, PRN_FONT_SLOT_NAMES, *static_cast<uint16_t*>(view)};
    };
    // Answers with no printer record, so the chooser lists screen faces only; the count shows how
    // often the dialog asked.
    prn_diagram_services.stored_printer = [](void*) -> MmHandle {
      ++g_printer_asks;
      return 0;
    };
    start();
    // The base is opened on the program thread, where the dialog and the tests' own database calls
    // also run. The resource header is loaded before it.
    run([this] {
      res_image_load(RES_HEADER_ID, bd_value_routine, nullptr);
      base_ = bd_base_open(0);
      // The diagrams stand alone, without the representation and the
      // project that the schema asks of them: the commit checks are off.
      bd_hook_disable<BD_SVC_COMMIT_CHECKS>(bd_integrity_check);
    });
  }
  void TearDown() override {
    // The base is closed on the program thread while the desktop still runs;
    // PrintDesktop::TearDown comes last.
    run([this] { bd_base_close(base_); });
    prn_diagram_services = saved_services_;
    PrintDesktop::TearDown();
  }

  // A diagram with a font object per slot number, each in its own font.
  BdObjectKey diagram(const std::vector<std::pair<uint16_t, Font>>& fonts) {
    BdObjectKey d{};
    run([&] {
      // The diagram and all its fonts are created in one transaction, so a later undo of the
      // dialog's step does not take back a part of this setup.
      bd_trans_begin();
      bd_service<BD_SVC_CREATE>(&d, bd_class_by_code(META_CLASS_diagramme));
      for (const auto& [number, font] : fonts) {
        BdObjectKey f{};
        bd_service<BD_SVC_CREATE>(&f, bd_class_by_code(META_CLASS_fonte));
        // bd_op takes a pointer to a non-const value, so the link to the diagram is passed as a
        // copy and d stays as the key to return.
        BdObjectKey link = d;
        bd_op(bd_modifier, &f, attribute(META_ATTR_fonte_le_diagramme), static_cast<BdValue*>(&link));
        BdValueRoom n{};
        bd_value_set(&n, VAL_UINT, &number);
        bd_op(bd_modifier, &f, attribute(META_ATTR_fonte_numero), static_cast<BdValue*>(&n));
        FontValue fv{val_text_new(font.face.c_str()), font.size, font.style};
        BdValueRoom v{};
        bd_value_set(&v, VAL_FONTE, &fv);
        bd_op(bd_modifier, &f, attribute(META_ATTR_fonte_fonte), static_cast<BdValue*>(&v));
      }
      bd_trans_end();
    });
    return d;
  }

  // The font of the diagram's slot as stored.
  Font stored(const BdObjectKey& d, uint16_t number) {
    Font out{"<none>", 0, 0};
    MmHandle p = 0;
    bd_prog_begin(&p);
    // The query joins from argument 0, the diagram, to its fonts in argument 1. The cursor binds
    // these to d and f, so each fetch leaves the next font's key in f.
    bd_op(bd_join, bd_arg(0), attribute(META_ATTR_diagramme_les_fonte), bd_arg(1));
    bd_prog_end();
    BdObjectKey f{};
    BdCursor c = bd_cursor_open(p, &d, &f);
    while (bd_cursor_fetch(c)) {
      BdValueRoom n{}, v{};
      bd_op(bd_consulter, &f, attribute(META_ATTR_fonte_numero), static_cast<BdValue*>(&n));
      uint16_t k = 0;
      // The payload is raw bytes, so the value is copied out rather than read through a cast
      // pointer.
      std::memcpy(&k, n.payload(), sizeof k);
      if (k != number) continue;
      bd_op(bd_consulter, &f, attribute(META_ATTR_fonte_fonte), static_cast<BdValue*>(&v));
      FontValue fv{};
      std::memcpy(&fv, v.payload(), sizeof fv);
      // The face text is copied into the std::string here, so the result does not depend on the
      // handle.
      out = {static_cast<const char*>(mm_deref(fv.face, 0)), fv.size, fv.style};
    }
    // The cursor runs the program p, so it is closed before p is freed.
    bd_cursor_close(c);
    bd_prog_free(p);
    return out;
  }

  // Opens the dialog on the program thread; it is active when this returns.
  void open(std::vector<BdObjectKey> over) {
    // The keys are kept in a member because the modal dialog is still using them after open()
    // returns; a local vector would be gone by then. result stays -1 until the dialog ends.
    diagrams_ = std::move(over);
    result = -1;
    run([this] {
      result = font_diagram_fonts_dialog(frame, diagrams_.data(), static_cast<uint16_t>(diagrams_.size()));
    });
    dialog = pl::GetActiveWindow();
    ASSERT_NE(dialog, frame) << "the Fonts dialog is not open";
  }
  // Joins each row as name, face and size, for example "Entity Name|Arial|10". The style is not
  // part of it, so a change to bold alone does not show here.
  std::vector<std::string> rows() {
    std::vector<std::string> out;
    FontRowTexts t;
    for (uint32_t i = 0; font_diagram_row_texts(dialog, i, &t); ++i)
      out.push_back(std::string(t.name) + "|" + t.face + "|" + t.size);
    return out;
  }
  void click_row(pl::HWND d, uint16_t list, int32_t row) {
    pl::HWND item = pl::GetDlgItem(d, list);
    pl::RECT r{};
    pl::SendMessage(item, pl::LB_GETITEMRECT, static_cast<pl::WPARAM>(row), reinterpret_cast<pl::LPARAM>(&r));
    // Aims 4 pixels in from the row's left edge and at half its height. The list is not scrolled
    // first, so the row has to be in view.
    pl::POINT p = pl::HeadlessDriver::client_point(item, r.left + 4, (r.top + r.bottom) / 2);
    driver->click(p.x, p.y);
  }
  void click_item(pl::HWND d, uint16_t id) {
    pl::POINT p = pl::HeadlessDriver::center_of(pl::GetDlgItem(d, id));
    driver->click(p.x, p.y);
  }
  // "Change Font..." on the selected rows, making the chooser's font bold.
  void change_to_bold() {
    // press() only posts the command; settle() lets the program handle it and open the chooser
    // before the active window is read.
    press(dialog, FONT_DIAGRAM_ID_CHANGE);
    driver->settle();
    pl::HWND chooser = pl::GetActiveWindow();
    ASSERT_NE(chooser, dialog) << "the chooser is not open";
    // A click toggles the box, so the first selected row must have a font that is not yet bold.
    click_item(chooser, FONT_ID_BOLD);
    press(chooser, FONT_ID_OK);
    driver->settle();
    ASSERT_EQ(pl::GetActiveWindow(), dialog);
  }

  MmHandle base_ = 0;
  std::vector<BdObjectKey> diagrams_;
  pl::HWND dialog = 0;
  int16_t result = -1;

 private:
  PrnDiagramServices saved_services_{};
};

// The two fonts differ in face, size and style, so a mix-up of slots or diagrams shows in any of
// the three.
const Font kArial{"Arial", 10, 0};
const Font kTimes{"Times New Roman", 12, GP_STYLE_ITALIC};

TEST_F(FontsDialog, ListsTheSlotsInDisplayOrderLeavingOutTheModulesSlot) {
  struct Case {
    uint16_t left_out;
    std::vector<std::string> rows;
  } cases[] = {
      {PRN_FONT_NO_SLOT,
       {"Entity Name|Arial|10", "Relationship Name|Times New Roman|12", "Arc Label|Arial|10",
        "Stamp Content|Times New Roman|12"}},
      {kRelationshipName, {"Entity Name|Arial|10", "Arc Label|Arial|10", "Stamp Content|Times New Roman|12"}},
  };
  // Stored out of order: the list follows the display orders of the slot list.
  BdObjectKey d = diagram({{kStampContent, kTimes}, {kArcLabel, kArial}, {kEntityName, kArial},
                           {kRelationshipName, kTimes}});
  for (const Case& c : cases) {
    // Set before open(), because the dialog learns the slot to leave out while it is being built.
    g_left_out = c.left_out;
    open({d});
    EXPECT_EQ(rows(), c.rows) << c.left_out;
    uint32_t n = 0;
    dlg_list_get_count(dialog, FONT_DIAGRAM_ID_LIST, &n);
    EXPECT_EQ(n, c.rows.size());
    EXPECT_FALSE(dlg_item_is_enabled(dialog, FONT_DIAGRAM_ID_CHANGE)) << "nothing is selected yet";
    press(dialog, FONT_DIAGRAM_ID_CANCEL);
    driver->settle();
    EXPECT_EQ(result, 0);
  }
}

TEST_F(FontsDialog, ChangeFontGivesTheChosenFontToEverySelectedRow) {
  BdObjectKey d = diagram({{kEntityName, kArial}, {kRelationshipName, kTimes}, {kArcLabel, kArial}});
  open({d});
  click_row(dialog, FONT_DIAGRAM_ID_LIST, 0);
  EXPECT_TRUE(dlg_item_is_enabled(dialog, FONT_DIAGRAM_ID_CHANGE)) << "a row is selected";
  // Adds row 2 to the selection while row 0 stays selected; row 1 between them must keep its font.
  dlg_list_select(dialog, FONT_DIAGRAM_ID_LIST, 2, true);
  change_to_bold();
  EXPECT_EQ(g_printer_asks, 1) << "the chooser offers the diagram's printer's fonts";
  // The first selected row's font, made bold, goes to both selected rows.
  EXPECT_EQ(rows(), (std::vector<std::string>{"Entity Name|Arial|10", "Relationship Name|Times New Roman|12",
                                              "Arc Label|Arial|10"}));
  // The rows above read as before because they show no style, so the bold bit is checked in what
  // OK stores.
  press(dialog, FONT_DIAGRAM_ID_OK);
  driver->settle();
  EXPECT_EQ(result, 1);
  run([&] {
    EXPECT_EQ(stored(d, kEntityName), (Font{"Arial", 10, GP_STYLE_BOLD}));
    EXPECT_EQ(stored(d, kRelationshipName), kTimes);
    EXPECT_EQ(stored(d, kArcLabel), (Font{"Arial", 10, GP_STYLE_BOLD}));
  });
}

TEST_F(FontsDialog, OkWritesEachChangedSlotIntoEveryDiagramInOneUndoableStep) {
  BdObjectKey d1 = diagram({{kEntityName, kArial}, {kArcLabel, kArial}});
  BdObjectKey d2 = diagram({{kEntityName, kTimes}, {kArcLabel, kTimes}});
  BdObjectKey d3 = diagram({{kEntityName, kTimes}, {kArcLabel, kArial}});
  // The list shows the fonts of the first diagram, so row 0 starts as Arial 10 even though d2 and
  // d3 hold Times New Roman there.
  open({d1, d2, d3});
  click_row(dialog, FONT_DIAGRAM_ID_LIST, 0);
  change_to_bold();
  press(dialog, FONT_DIAGRAM_ID_OK);
  driver->settle();
  EXPECT_EQ(result, 1);
  const Font bold{"Arial", 10, GP_STYLE_BOLD};
  run([&] {
    for (const BdObjectKey& d : {d1, d2, d3}) EXPECT_EQ(stored(d, kEntityName), bold);
    // A slot the dialog did not change keeps each diagram's own font.
    EXPECT_EQ(stored(d2, kArcLabel), kTimes);
    // A single undo must bring back three fonts that were not alike: Arial in d1, Times New Roman
    // in d2 and d3. Had each diagram been written in a step of its own, only one would return.
    ASSERT_TRUE(bd_can_undo());
    bd_undo_step();
    EXPECT_EQ(stored(d1, kEntityName), kArial);
    EXPECT_EQ(stored(d2, kEntityName), kTimes);
    EXPECT_EQ(stored(d3, kEntityName), kTimes);
    ASSERT_TRUE(bd_can_redo());
    bd_redo_step();
    for (const BdObjectKey& d : {d1, d2, d3}) EXPECT_EQ(stored(d, kEntityName), bold);
  });
}

TEST_F(FontsDialog, CancelWritesNothing) {
  BdObjectKey d1 = diagram({{kEntityName, kArial}});
  BdObjectKey d2 = diagram({{kEntityName, kTimes}});
  open({d1, d2});
  click_row(dialog, FONT_DIAGRAM_ID_LIST, 0);
  // The change is accepted in the chooser first, so Cancel has a pending font to drop.
  change_to_bold();
  press(dialog, FONT_DIAGRAM_ID_CANCEL);
  driver->settle();
  EXPECT_EQ(result, 0);
  run([&] {
    EXPECT_EQ(stored(d1, kEntityName), kArial);
    EXPECT_EQ(stored(d2, kEntityName), kTimes);
  });
}

}  // namespace
}  // namespace win_test
