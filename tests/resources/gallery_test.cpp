// The gallery's checks of dialog layouts: a dialog laid out by the rules
// passes, and each single fault put into it is found, named by its item;
// the controls that the code places are left alone in those dialogs only;
// pictures have the dialog's size.

#include "tools/gallery/gallery.h"

#include <cairo.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/backends/headless/driver.h"
#include "platform/ctl.h"
#include "platform/dlg.h"
#include "platform/dlgtemplate.h"
#include "platform/font.h"
#include "platform/stock.h"

namespace {

using testing::HasSubstr;

constexpr uint16_t kAnyDialog = 1;
constexpr uint16_t kLabel = 65535;

pl::DlgItem control(uint8_t cls, const char* text, uint16_t id, pl::DWORD style, int x, int y, int cx, int cy) {
  pl::DlgItem i;
  i.class_ordinal = cls;
  i.text.text = text;
  i.id = id;
  i.style = pl::WS_CHILD | pl::WS_VISIBLE | style;
  i.x = static_cast<int16_t>(x), i.y = static_cast<int16_t>(y);
  i.cx = static_cast<int16_t>(cx), i.cy = static_cast<int16_t>(cy);
  return i;
}

// Items, from 1: a label and its edit, a group box around two radio
// buttons, a picture of the program's own class, two texts whose "&" shows
// no mnemonic, and the button column.
pl::DialogTemplate laid_out() {
  pl::DialogTemplate t;
  t.style = pl::WS_POPUP | pl::WS_CAPTION | pl::DS_MODALFRAME;
  t.cx = 200, t.cy = 100;
  t.caption = "Sample";
  t.items = {
      control(pl::DLGT_CLASS_STATIC, "&Name:", kLabel, pl::SS_LEFT, 6, 8, 40, 8),
      control(pl::DLGT_CLASS_EDIT, "", 3, pl::WS_BORDER | pl::WS_TABSTOP, 48, 6, 100, 12),
      control(pl::DLGT_CLASS_BUTTON, "Kind", kLabel, pl::BS_GROUPBOX, 6, 24, 100, 40),
      control(pl::DLGT_CLASS_BUTTON, "&Entity", 4, pl::BS_AUTORADIOBUTTON, 12, 36, 80, 10),
      control(pl::DLGT_CLASS_BUTTON, "&Relationship", 5, pl::BS_AUTORADIOBUTTON, 12, 48, 90, 10),
      control(0, "", 6, pl::WS_BORDER, 112, 24, 36, 20),
      control(pl::DLGT_CLASS_STATIC, "A && B", kLabel, pl::SS_LEFT, 6, 70, 60, 8),
      control(pl::DLGT_CLASS_STATIC, "&Name", 7, pl::SS_LEFT | pl::SS_NOPREFIX, 6, 82, 60, 8),
      control(pl::DLGT_CLASS_BUTTON, "OK", 1, pl::BS_DEFPUSHBUTTON | pl::WS_TABSTOP, 154, 6, 40, 14),
      control(pl::DLGT_CLASS_BUTTON, "Cancel", 2, pl::BS_PUSHBUTTON | pl::WS_TABSTOP, 154, 24, 40, 14),
  };
  t.items[5].class_name = "DESSIN";
  return t;
}

std::vector<uint8_t> bytes_of(const pl::DialogTemplate& t) {
  std::vector<uint8_t> b;
  EXPECT_TRUE(pl::dialog_template_write(t, b));
  return b;
}

// The width in dialog units of a text in the System font, which the
// controls draw with (two pixels to a unit across).
int text_units(const char* text) {
  pl::HDC dc = pl::GetDC(0);
  pl::HGDIOBJ old = pl::SelectObject(dc, pl::GetStockObject(pl::SYSTEM_FONT));
  int px = pl::GetTextExtent(dc, text, static_cast<int>(std::char_traits<char>::length(text))).cx;
  pl::SelectObject(dc, old);
  pl::ReleaseDC(0, dc);
  return (px + 1) / 2;
}

class Gallery : public testing::Test {
 protected:
  std::vector<std::string> check(const pl::DialogTemplate& t, uint16_t id = kAnyDialog) {
    std::vector<uint8_t> b = bytes_of(t);
    pl::HWND dialog = gallery_open(b.data(), b.size());
    EXPECT_NE(dialog, 0);
    if (!dialog) return {"not shown"};
    std::vector<std::string> faults = gallery_check(id, dialog);
    gallery_close(dialog);
    return faults;
  }

  pl::HeadlessDriver desktop_;
};

TEST_F(Gallery, DialogLaidOutByTheRulesPasses) { EXPECT_THAT(check(laid_out()), testing::IsEmpty()); }

struct FaultCase {
  const char* name;
  std::function<void(pl::DialogTemplate&)> change;
  const char* fault;  // the start of the one line expected
  const char* what;   // in that line
};

const FaultCase kFaultCases[] = {
    {"past the right edge", [](pl::DialogTemplate& t) { t.items[9].x = 170; },
     "dialog 1: item 10 (id 2 \"Cancel\")", "outside the dialog's 400 x 200 pixels"},
    {"above the top edge", [](pl::DialogTemplate& t) { t.items[8].y = -4; },
     "dialog 1: item 9 (id 1 \"OK\")", "outside"},
    {"on another control", [](pl::DialogTemplate& t) { t.items[9].y = 16; },
     "dialog 1: item 10 (id 2 \"Cancel\")", "overlaps item 9 (id 1)"},
    {"across a group box's edge", [](pl::DialogTemplate& t) { t.items[4].y = 58; },
     "dialog 1: item 5 (id 5 \"&Relationship\")", "overlaps item 3 (id 65535)"},
    {"a label too narrow", [](pl::DialogTemplate& t) { t.items[0].cx = 16; },
     "dialog 1: item 1 (id 65535 \"&Name:\")", "its text takes"},
    {"a wrapped label too low", [](pl::DialogTemplate& t) { t.items[6].text.text = "Entity Relationship Model"; },
     "dialog 1: item 7 (id 65535 \"Entity Relationship Model\")", "its box 120 x 16"},
    // Wide enough for the text, not for the text beside the box.
    {"a radio button's text beside its circle",
     [](pl::DialogTemplate& t) { t.items[3].cx = static_cast<int16_t>(text_units("Entity") + 2); },
     "dialog 1: item 4 (id 4 \"&Entity\")", "its text takes"},
    // Wide enough for the text, not for the text inside the bevel.
    {"a push button's text on its bevel",
     [](pl::DialogTemplate& t) { t.items[9].cx = static_cast<int16_t>(text_units("Cancel") + 1); },
     "dialog 1: item 10 (id 2 \"Cancel\")", "its text takes"},
    {"a mnemonic twice, in either case", [](pl::DialogTemplate& t) { t.items[4].text.text = "R&elationship"; },
     "dialog 1: item 5 (id 5 \"R&elationship\")", "its mnemonic E is also item 4's"},
    // The frame opens at three quarters of the 1024 x 768 screen: its client
    // area, inside the sizing border, caption and menu bar, is 760 x 528
    // pixels, 380 x 264 units; the dialog's own frame and caption make it
    // larger still.
    {"wider than the frame's client area", [](pl::DialogTemplate& t) { t.cx = 378; },
     "dialog 1: its", "do not fit the frame's client area of 760 x 528"},
    {"taller than the frame's client area", [](pl::DialogTemplate& t) { t.cy = 256; },
     "dialog 1: its", "do not fit the frame's client area"},
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class GalleryFault : public Gallery, public testing::WithParamInterface<FaultCase> {};

TEST_P(GalleryFault, IsFoundAndNamed) {
  pl::DialogTemplate t = laid_out();
  GetParam().change(t);
  std::vector<std::string> faults = check(t);
  ASSERT_EQ(faults.size(), 1u) << testing::PrintToString(faults);
  EXPECT_THAT(faults[0], testing::StartsWith(GetParam().fault));
  EXPECT_THAT(faults[0], HasSubstr(GetParam().what));
}

INSTANTIATE_TEST_SUITE_P(Layouts, GalleryFault, testing::ValuesIn(kFaultCases),
                         [](const testing::TestParamInfo<FaultCase>& info) {
                           std::string n;
                           for (const char* c = info.param.name; *c; ++c)
                             n += (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') ? *c : '_';
                           return n;
                         });

// The alert box places all of its controls; the font chooser parks two of
// its own beyond its edge. Nowhere else, and no other control of theirs.
TEST_F(Gallery, LeavesAloneOnlyWhatTheCodePlaces) {
  pl::DialogTemplate off = laid_out();
  off.items[9].x = 400;
  off.items[9].y = 400;
  EXPECT_THAT(check(off, 50), testing::IsEmpty());
  EXPECT_THAT(check(off, 9007), testing::SizeIs(1));

  pl::DialogTemplate parked = laid_out();
  parked.items[9].id = 17;
  parked.items[9].x = 300;
  EXPECT_THAT(check(parked, 9007), testing::IsEmpty());
  EXPECT_THAT(check(parked, 100), testing::SizeIs(1));
  // The exemption is of place only: a label that does not fit is found.
  parked.items[9].text.text = "Shadow and Outline";
  EXPECT_THAT(check(parked, 9007), testing::ElementsAre(HasSubstr("its text takes")));
}

TEST_F(Gallery, RefusesDamagedTemplates) {
  std::vector<uint8_t> b = bytes_of(laid_out());
  b.resize(b.size() - 3);
  EXPECT_EQ(gallery_open(b.data(), b.size()), 0);
}

TEST_F(Gallery, PicturesTheWholeWindow) {
  std::vector<uint8_t> b = bytes_of(laid_out());
  pl::HWND dialog = gallery_open(b.data(), b.size());
  ASSERT_NE(dialog, 0);
  pl::RECT r;
  pl::GetWindowRect(dialog, &r);
  std::string path = testing::TempDir() + "gallery_sample.png";
  ASSERT_TRUE(gallery_save(dialog, path));
  gallery_close(dialog);
  cairo_surface_t* png = cairo_image_surface_create_from_png(path.c_str());
  ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
  EXPECT_EQ(cairo_image_surface_get_width(png), pl::rect_width(r));
  EXPECT_EQ(cairo_image_surface_get_height(png), pl::rect_height(r));
  cairo_surface_destroy(png);
}

}  // namespace
