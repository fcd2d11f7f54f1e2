// The font chooser driven as the user drives it: faces, sizes, styles, the
// size field's checks, OK and Cancel, a printer's faces, and the recorder.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "graphics/prn.h"
#include "platform/clip.h"
#include "platform/ctl.h"
#include "platform/dlg.h"
#include "platform/msg.h"
#include "platform/win.h"
#include "tests/windowing/win_fixture.h"
#include "windowing/dlg.h"
#include "windowing/font.h"
#include "windowing/rap.h"

namespace win_test {
namespace {

GpFontSpec spec_of(const char* face, int16_t size, uint16_t style) {
  GpFontSpec s;
  gp_font_spec_set(&s, face, size, style);
  return s;
}

class Chooser : public Desktop {
 protected:
  void SetUp() override {
    Desktop::SetUp();
    start();
  }
  // Opens the chooser on the program thread; the dialog is active when it returns.
  void open(const GpFontSpec& s, uint32_t printer = 0) {
    spec = s;
    run([this, printer] { result = font_choose(frame, printer, &spec); });
    dialog = pl::GetActiveWindow();
    ASSERT_NE(dialog, frame) << "the chooser is not open";
  }
  pl::HWND item(uint16_t id) { return pl::GetDlgItem(dialog, id); }
  void click_item(uint16_t id) {
    pl::POINT p = pl::HeadlessDriver::center_of(item(id));
    driver->click(p.x, p.y);
  }
  void click_row(uint16_t list, int32_t row) {
    pl::SendMessage(item(list), pl::LB_SETTOPINDEX, static_cast<pl::WPARAM>(row), 0);
    pl::RECT r{};
    pl::SendMessage(item(list), pl::LB_GETITEMRECT, static_cast<pl::WPARAM>(row), reinterpret_cast<pl::LPARAM>(&r));
    pl::POINT p = pl::HeadlessDriver::client_point(item(list), r.left + 4, (r.top + r.bottom) / 2);
    driver->click(p.x, p.y);
  }
  int32_t selected(uint16_t list) { return static_cast<int32_t>(pl::SendMessage(item(list), pl::LB_GETCURSEL, 0, 0)); }
  uint32_t rows(uint16_t list) { return static_cast<uint32_t>(pl::SendMessage(item(list), pl::LB_GETCOUNT, 0, 0)); }
  std::string field() {
    char text[32];
    dlg_get_item_text(dialog, FONT_ID_SIZE_FIELD, text, sizeof text);
    return text;
  }
  uint16_t checked(uint16_t id) {
    uint16_t state = 0;
    dlg_get_check(dialog, id, &state);
    return state;
  }
  // The row of a screen face in the face list.
  int32_t face_row(const char* face) {
    GpFontListEntry e;
    for (int i = 0; gp_font_list_entry(gp_screen_fonts, i, &e); ++i)
      if (std::strcmp(e.name, face) == 0) return i;
    ADD_FAILURE() << face << " is not a screen face";
    return -1;
  }
  void ok() {
    click_item(FONT_ID_OK);
    driver->settle();
  }

  GpFontSpec spec;
  int16_t result = -1;
  pl::HWND dialog = 0;
};

TEST_F(Chooser, OpensOnTheSpecsFaceSizeAndStyle) {
  // Helv has the raster sizes 8, 10, 12, 14, 18 and 24.
  struct Case {
    GpFontSpec spec;
    const char* face;     // the face row selected
    uint32_t sizes;       // rows of the size list
    int32_t size_row;     // the size row selected
    const char* field;
  } cases[] = {
      {spec_of("Helv", 11, 0), "Helv", 6, 1, "11"},
      {spec_of("Helv", 24, 0), "Helv", 6, 5, "24"},
      {spec_of("Helv", 6, 0), "Helv", 6, 0, "6"},
      {spec_of("Arial", 9, 0), "Arial", 0, -1, "9"},
      {spec_of("Nowhere", 9, 0), "Arial", 0, -1, "9"},  // row 0 when the face is not listed
  };
  for (const Case& c : cases) {
    open(c.spec);
    EXPECT_EQ(selected(FONT_ID_FACES), face_row(c.face)) << c.spec.face;
    EXPECT_EQ(rows(FONT_ID_FACES), static_cast<uint32_t>(gp_font_list_count(gp_screen_fonts)));
    EXPECT_EQ(rows(FONT_ID_SIZES), c.sizes) << c.spec.face;
    EXPECT_EQ(selected(FONT_ID_SIZES), c.size_row) << c.spec.face << " " << c.spec.size;
    EXPECT_EQ(field(), c.field);
    EXPECT_EQ(checked(FONT_ID_PLAIN), 1);
    ok();
    EXPECT_EQ(result, 1);
  }
}

TEST_F(Chooser, EveryStyleBitHasItsBoxAndPlainFollows) {
  uint16_t style = GP_STYLE_BOLD | GP_STYLE_UNDERLINE | GP_STYLE_SHADOW | GP_STYLE_OUTLINE;
  open(spec_of("Arial", 10, style));
  struct Box {
    uint16_t id;
    uint16_t on;
  } boxes[] = {{FONT_ID_BOLD, 1},   {FONT_ID_ITALIC, 0},  {FONT_ID_UNDERLINE, 1}, {FONT_ID_STRIKEOUT, 0},
               {FONT_ID_SHADOW, 1}, {FONT_ID_OUTLINE, 1}, {FONT_ID_PLAIN, 0}};
  for (const Box& b : boxes) EXPECT_EQ(checked(b.id), b.on) << b.id;
  // Unchecking a box takes its bit away, checking one adds it.
  click_item(FONT_ID_BOLD);
  click_item(FONT_ID_ITALIC);
  click_item(FONT_ID_STRIKEOUT);
  EXPECT_EQ(checked(FONT_ID_BOLD), 0);
  EXPECT_EQ(checked(FONT_ID_PLAIN), 0);
  ok();
  EXPECT_EQ(result, 1);
  EXPECT_EQ(spec.style, GP_STYLE_ITALIC | GP_STYLE_UNDERLINE | GP_STYLE_STRIKEOUT | GP_STYLE_SHADOW | GP_STYLE_OUTLINE);

  // Plain clears every box, hidden ones too; the last box unchecked checks Plain.
  open(spec_of("Arial", 10, GP_STYLE_SHADOW | GP_STYLE_BOLD));
  click_item(FONT_ID_PLAIN);
  for (const Box& b : boxes) {
    if (b.id == FONT_ID_PLAIN) continue;
    EXPECT_EQ(checked(b.id), 0) << b.id;
  }
  EXPECT_EQ(checked(FONT_ID_PLAIN), 1);
  click_item(FONT_ID_PLAIN);
  EXPECT_EQ(checked(FONT_ID_PLAIN), 1) << "Plain stays checked while the style is plain";
  click_item(FONT_ID_ITALIC);
  EXPECT_EQ(checked(FONT_ID_PLAIN), 0);
  click_item(FONT_ID_ITALIC);
  EXPECT_EQ(checked(FONT_ID_PLAIN), 1);
  ok();
  EXPECT_EQ(spec.style, 0);
}

TEST_F(Chooser, ChoosingAFaceTakesItsSizeRowAndASizeRowTakesItsSize) {
  open(spec_of("Arial", 11, 0));
  click_row(FONT_ID_FACES, face_row("Helv"));
  EXPECT_EQ(rows(FONT_ID_SIZES), 6u);
  EXPECT_EQ(selected(FONT_ID_SIZES), 1) << "the last size up to 11";
  EXPECT_EQ(field(), "10");
  click_row(FONT_ID_SIZES, 3);
  EXPECT_EQ(field(), "14");
  // A face without raster sizes keeps the size of the field.
  click_row(FONT_ID_FACES, face_row("Times New Roman"));
  EXPECT_EQ(rows(FONT_ID_SIZES), 0u);
  EXPECT_EQ(field(), "14");
  ok();
  EXPECT_EQ(result, 1);
  EXPECT_STREQ(spec.face, "Times New Roman");
  EXPECT_EQ(spec.size, 14);
}

TEST_F(Chooser, TheSizeFieldTakesOnlyNumbersInRange) {
  // Typed text reaches the field one keystroke at a time, a paste at once.
  struct Case {
    const char* text;
    bool pasted;
    const char* shown;
    int16_t size;
  } cases[] = {
      {"12", false, "12", 12},
      {"0", false, "9", 9},         // 0 puts the font spec's size back
      {"40000", true, "9", 9},      // and so does a number of 32768 or more
      {"40000", false, "4000", 4000},
      {"32767", true, "32767", 32767},
      {"7x!", false, "7", 7},       // other keystrokes are refused
      {"+", false, "9", 9},         // not a number: the last accepted text comes back
      {"70000", true, "9", 9},
      {"70000", false, "7000", 7000},
  };
  for (const Case& c : cases) {
    open(spec_of("Arial", 9, 0));
    EXPECT_EQ(field(), "9");
    // The field has the focus, its text all selected.
    if (c.pasted) {
      pl::set_clipboard_text(c.text);
      pl::SendMessage(item(FONT_ID_SIZE_FIELD), pl::WM_PASTE, 0, 0);
    } else {
      driver->type(c.text);
    }
    EXPECT_EQ(field(), c.shown) << c.text;
    ok();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(spec.size, c.size) << c.text;
  }
  // A typed size selects the size row it falls on.
  open(spec_of("Helv", 8, 0));
  driver->type("13");
  EXPECT_EQ(selected(FONT_ID_SIZES), 2);
  ok();
  EXPECT_EQ(spec.size, 13);
}

TEST_F(Chooser, CancelAndClosingLeaveTheSpecAlone) {
  GpFontSpec before = spec_of("Helv", 10, GP_STYLE_BOLD);
  open(before);
  click_row(FONT_ID_FACES, face_row("Courier New"));
  click_item(FONT_ID_ITALIC);
  click_item(FONT_ID_CANCEL);
  driver->settle();
  EXPECT_EQ(result, 0);
  EXPECT_STREQ(spec.face, "Helv");
  EXPECT_EQ(spec.size, 10);
  EXPECT_EQ(spec.style, GP_STYLE_BOLD);

  open(before);
  driver->key(pl::VK_ESCAPE);
  driver->settle();
  EXPECT_EQ(result, 0);
  EXPECT_FALSE(pl::IsWindow(dialog));
  EXPECT_EQ(win_modal_depth(), 0);
}

TEST_F(Chooser, APrintersOwnFacesFollowTheScreens) {
  // A record in the stored layout: no driver settings, one face of its own.
  std::vector<uint8_t> b(96 + 36 + 2, 0);
  std::memcpy(b.data(), "Office Laser", 12);
  b[92] = 2;
  b[94] = 1;
  std::memcpy(b.data() + 96, "Line Printer", 12);
  b[96 + 34] = 1;
  b[96 + 36] = 12;
  MmHandle record = prn_printer_from_bytes(b.data(), b.size());
  ASSERT_NE(record, 0u);
  auto saved_fonts = gp_printer_fonts_hook;
  prn_install();
  uint32_t screen = static_cast<uint32_t>(gp_font_list_count(gp_screen_fonts));
  open(spec_of("Arial", 14, 0), record);
  EXPECT_EQ(rows(FONT_ID_FACES), screen + 1);
  click_row(FONT_ID_FACES, static_cast<int32_t>(screen));
  EXPECT_EQ(rows(FONT_ID_SIZES), 1u);
  EXPECT_EQ(field(), "12");
  ok();
  EXPECT_EQ(result, 1);
  EXPECT_STREQ(spec.face, "Line Printer");
  EXPECT_EQ(spec.size, 12);
  gp_printer_fonts_hook(0);
  gp_printer_fonts_hook = saved_fonts;
  prn_free_printer(record);
}

TEST_F(Chooser, TheRecorderJournalsAndReplaysTheChoice) {
  static GpFontSpec journalled;
  static int16_t journalled_result;
  auto saved_play = rap_play_font_dialog;
  auto saved_record = rap_record_font_dialog;
  rap_record_font_dialog = [](const GpFontSpec* s, int16_t r) {
    journalled = *s;
    journalled_result = r;
  };
  rap_recording = 1;
  open(spec_of("Arial", 10, 0));
  click_item(FONT_ID_BOLD);
  ok();
  rap_recording = 0;
  EXPECT_EQ(journalled_result, FONT_OK);
  EXPECT_EQ(journalled.style, GP_STYLE_BOLD);

  // Replaying, the journal answers and no dialog opens.
  rap_play_font_dialog = [](GpFontSpec* s) {
    *s = journalled;
    return FONT_OK;
  };
  rap_playing = 1;
  GpFontSpec replayed = spec_of("Helv", 8, 0);
  int16_t r = font_choose(frame, 0, &replayed);
  rap_playing = 0;
  EXPECT_EQ(r, 1);
  EXPECT_STREQ(replayed.face, "Arial");
  EXPECT_EQ(replayed.style, GP_STYLE_BOLD);
  rap_play_font_dialog = saved_play;
  rap_record_font_dialog = saved_record;
}

}  // namespace
}  // namespace win_test
