// Fonts: the default specs by version, the screen font list, realising and
// measuring specs, and the port's one-entry font cache.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "graphics/gp.h"
#include "tests/graphics/gp_fixture.h"

using gp_test::Desktop;

namespace {

class Fonts : public Desktop {
 protected:
  std::vector<std::string> faces(MmHandle list) {
    std::vector<std::string> out;
    GpFontListEntry e;
    for (int i = 0; gp_font_list_entry(list, i, &e); ++i) out.emplace_back(e.name);
    return out;
  }
  // An unlisted face records a failure without ending the test, so the caller's own checks still
  // run.
  GpFontListEntry entry(const char* face) {
    GpFontListEntry e{};
    for (int i = 0; gp_font_list_entry(gp_screen_fonts, i, &e); ++i)
      if (std::strcmp(e.name, face) == 0) return e;
    ADD_FAILURE() << face << " is not listed";
    return e;
  }
};

TEST_F(Fonts, DefaultSpecsAndTheirFacesByVersion) {
  // The platform answers 3.10: the faces are "Arial" but the dialog text's.
  struct Row {
    const GpFontSpec* spec;
    const char* face;
    uint16_t style;
  } at_start[] = {{&gp_font_port_default, "Arial", 0},
                  {&gp_font_comments, "Arial", 0},
                  {&gp_font_dialog_text, "Helv", GP_STYLE_BOLD},
                  {&gp_font_report_default, "Arial", 0}};
  for (const Row& r : at_start) {
    EXPECT_STREQ(r.spec->face, r.face);
    EXPECT_EQ(r.spec->size, 8);
    EXPECT_EQ(r.spec->style, r.style);
  }
  EXPECT_GT(gp_font_port_default.ascent, 0);
  // The line height is the sum of the three vertical metrics, which holds for the default spec as
  // soon as the module has started.
  EXPECT_EQ(gp_font_port_default.line_height, gp_font_port_default.ascent + gp_font_port_default.descent +
                                                  gp_font_port_default.extra_leading);
  EXPECT_FALSE(gp_non_ansi);

  struct Version {
    // The major version is in the high byte and the minor in the low one, so 0x0309 is 3.9 and
    // 0x030A is 3.10. These two rows pin the change from "Helv" to "Arial"; the dialog text keeps
    // "Helv" on both sides of it.
    uint16_t word;
    const char* face;
  } versions[] = {{0x0300, "Helv"}, {0x0309, "Helv"}, {0x030A, "Arial"}, {0x035F, "Arial"}, {0x0400, "Arial"}};
  for (const Version& v : versions) {
    gp_default_font_specs(v.word);
    EXPECT_STREQ(gp_font_port_default.face, v.face) << std::hex << v.word;
    EXPECT_STREQ(gp_font_comments.face, v.face);
    EXPECT_STREQ(gp_font_report_default.face, v.face);
    EXPECT_STREQ(gp_font_dialog_text.face, "Helv");
    EXPECT_EQ(gp_font_dialog_text.style, GP_STYLE_BOLD);
  }
}

TEST_F(Fonts, ScreenListHasTrueTypeFirstAndRasterSizes) {
  std::vector<std::string> names = faces(gp_screen_fonts);
  ASSERT_EQ(names.size(), 8u);
  EXPECT_EQ(names[0], "Arial");
  EXPECT_EQ(names[1], "Times New Roman");
  EXPECT_EQ(names[2], "Courier New");
  EXPECT_EQ(names[3], "Helv");
  EXPECT_EQ(gp_font_list_count(gp_screen_fonts), 8);

  GpFontListEntry helv = entry("Helv");
  EXPECT_EQ(helv.flags, 0);
  // Only the first count elements of the sizes array belong to the face.
  EXPECT_EQ(std::vector<int16_t>(helv.sizes, helv.sizes + helv.count),
            (std::vector<int16_t>{8, 10, 12, 14, 18, 24}));
  EXPECT_EQ(entry("Arial").count, 0);  // TrueType faces list no sizes
  EXPECT_EQ(entry("Terminal").flags, GP_FONT_OEM);

  // A printer whose faces the screen has lists none of them again.
  pl::HDC dc = gp_port_data(port)->dc;
  // The screen's own DC stands in for the printer's, so each face found is one the screen list
  // already has. The new list belongs to the test, which releases it.
  MmHandle printer = gp_enum_fonts(dc, true);
  EXPECT_EQ(gp_font_list_count(printer), 0);
  mm_release(printer, 1);
}

// Heights are points turned into pixels at 96 dpi and negated, which to GDI means the character
// height without internal leading. 8 points are 10.67 pixels, so -11; 10 points are 13.33, so -13.
// Outline and shadow have no field in a logical font and leave it plain. A face that is not listed
// keeps its name and gets the ANSI character set.
TEST_F(Fonts, SpecsBecomeLogicalFonts) {
  struct Case {
    const char* face;
    int16_t size;
    uint16_t style;
    int16_t height;
    int16_t weight;
    uint8_t italic, underline, strike, charset;
  } cases[] = {
      {"Arial", 8, 0, -11, 400, 0, 0, 0, pl::ANSI_CHARSET},
      {"Arial", 12, GP_STYLE_BOLD | GP_STYLE_ITALIC, -16, 700, 1, 0, 0, pl::ANSI_CHARSET},
      {"Times New Roman", 10, GP_STYLE_UNDERLINE | GP_STYLE_STRIKEOUT, -13, 400, 0, 1, 1, pl::ANSI_CHARSET},
      {"Helv", 8, GP_STYLE_OUTLINE | GP_STYLE_SHADOW, -11, 400, 0, 0, 0, pl::ANSI_CHARSET},
      {"Terminal", 9, 0, -12, 400, 0, 0, 0, pl::OEM_CHARSET},
      {"Nowhere", 8, 0, -11, 400, 0, 0, 0, pl::ANSI_CHARSET},
  };
  for (const Case& c : cases) {
    GpFontSpec spec;
    gp_font_spec_set(&spec, c.face, c.size, c.style);
    pl::LOGFONT lf;
    gp_font_spec_to_logfont(spec, 0, gp_screen.px_per_hu_y, &lf);
    EXPECT_EQ(lf.lfHeight, c.height) << c.face << " " << c.size;
    EXPECT_EQ(lf.lfWeight, c.weight) << c.face;
    EXPECT_EQ(lf.lfItalic, c.italic) << c.face;
    EXPECT_EQ(lf.lfUnderline, c.underline) << c.face;
    EXPECT_EQ(lf.lfStrikeOut, c.strike) << c.face;
    EXPECT_EQ(lf.lfCharSet, c.charset) << c.face;
    EXPECT_STREQ(lf.lfFaceName, c.face);
  }
  // On a device of four times the screen's resolution the height scales, the zoom never.
  GpFontSpec spec;
  gp_font_spec_set(&spec, "Arial", 8, 0);
  pl::LOGFONT lf;
  gp_font_spec_to_logfont(spec, 0, 4 * gp_screen.px_per_hu_y, &lf);
  // This is four times the 11 whole pixels of the screen. Converting 8 points directly at 384 dpi
  // would give 42.67, so 43.
  EXPECT_EQ(lf.lfHeight, -44);
}

TEST_F(Fonts, RealisedSpecsAreMeasured) {
  GpFontSpec small, big, bold;
  gp_font_spec_set(&small, "Arial", 8, 0);
  gp_font_spec_set(&big, "Arial", 16, 0);
  gp_font_spec_set(&bold, "Courier New", 10, GP_STYLE_BOLD);
  // gp_set_font writes the measured metrics back into the spec it is given; the checks below read
  // them from there.
  for (GpFontSpec* s : {&small, &big, &bold}) gp_set_font(port, s);
  EXPECT_GT(big.ascent, small.ascent);
  EXPECT_GT(big.line_height, small.line_height);
  for (const GpFontSpec* s : {&small, &big, &bold}) {
    EXPECT_EQ(s->line_height, s->ascent + s->descent + s->extra_leading);
    EXPECT_GT(s->max_char_width, 0);
    EXPECT_EQ(s->oem, 0);
  }
  // Arial 8 points at 96 dpi: metrics in hundredths of a millimetre, fixed once reviewed.
  EXPECT_EQ(small.ascent, 265);
  // One pixel at 96 dpi is 2540 / 96 = 26.46 hundredths of a millimetre. The ascent of 265 is
  // therefore 10 pixels, the descent of 53 two and the extra leading of 26 one.
  EXPECT_EQ(small.descent, 53);
  EXPECT_EQ(small.extra_leading, 26);
  GpFontSpec term;
  gp_font_spec_set(&term, "Terminal", 9, 0);
  gp_set_font(port, &term);
  EXPECT_EQ(term.oem, 1);

  int32_t w8, h8, w16, h16;
  gp_set_font(port, &small);
  gp_text_extent(port, "Entity", 6, &w8, &h8);
  gp_set_font(port, &big);
  gp_text_extent(port, "Entity", 6, &w16, &h16);
  EXPECT_EQ(h8, small.line_height);
  EXPECT_EQ(h16, big.line_height);
  // Twice the point size should come near twice the width; the bound of one and a half leaves room
  // for rounding.
  EXPECT_GT(w16, w8 * 3 / 2);
  // Measuring does not follow the zoom: widths are in viewport units.
  gp_set_window_rect(port, {0, 0, 100000, 100000});
  // The port still has the 16-point font here, so the width under the new window must equal w16.
  int32_t wz, hz;
  gp_text_extent(port, "Entity", 6, &wz, &hz);
  EXPECT_EQ(wz, w16);
}

TEST_F(Fonts, TheOneEntryCache) {
  GraphicsPort* p = gp_port_data(port);
  pl::HGDIOBJ a_font = pl::GetCurrentObject(p->dc, pl::OBJ_FONT);
  // A copy, not a reference, because the port's own font changes in the steps below.
  GpFontSpec a = gp_port_data(port)->font;

  // The current font again: no dirty bit, no GDI object.
  GpFontSpec same;
  // Same face, size and style but no metrics yet: the ascent checked below has to come from
  // gp_set_font.
  gp_font_spec_set(&same, a.face, a.size, a.style);
  gp_set_font(port, &same);
  EXPECT_EQ(gp_port_data(port)->dirty, 0u);
  EXPECT_EQ(pl::GetCurrentObject(gp_port_data(port)->dc, pl::OBJ_FONT), a_font);
  EXPECT_EQ(same.ascent, a.ascent);

  // B, then A again without drawing: the DC keeps B's object, A's metrics come back from the cache.
  GpFontSpec b;
  gp_font_spec_set(&b, "Times New Roman", 14, GP_STYLE_ITALIC);
  gp_set_font(port, &b);
  pl::HGDIOBJ b_font = pl::GetCurrentObject(gp_port_data(port)->dc, pl::OBJ_FONT);
  EXPECT_NE(b_font, a_font);
  // Setting a different font marks the attribute as changed since the last push, while the current
  // font set again left the mask at 0.
  EXPECT_EQ(gp_port_data(port)->dirty, gp_dirty_bit(GP_ATTR_FONT));
  GpFontSpec again;
  gp_font_spec_set(&again, a.face, a.size, a.style);
  gp_set_font(port, &again);
  EXPECT_EQ(pl::GetCurrentObject(gp_port_data(port)->dc, pl::OBJ_FONT), b_font);
  // Zero says that the port's font and the object in the DC differ. The metrics are already A's,
  // so text can be measured without making a new object.
  EXPECT_EQ(gp_port_data(port)->font_realised, 0);
  EXPECT_EQ(again.ascent, a.ascent);
  EXPECT_EQ(again.line_height, a.line_height);
  // Back to B: the DC's object is B's again, realised.
  gp_set_font(port, &b);
  EXPECT_EQ(gp_port_data(port)->font_realised, 1);
  EXPECT_EQ(pl::GetCurrentObject(gp_port_data(port)->dc, pl::OBJ_FONT), b_font);
  // A, then drawing: the font is made when it is needed.
  gp_set_font(port, &again);
  // Drawing is what forces A's font into the DC: the flag returns to 1 and B's object is no longer
  // selected.
  gp_draw_text(port, "A", 1);
  EXPECT_EQ(gp_port_data(port)->font_realised, 1);
  EXPECT_NE(pl::GetCurrentObject(gp_port_data(port)->dc, pl::OBJ_FONT), b_font);
}

TEST_F(Fonts, PicturePortsMeasureOnTheReferencePort) {
  // The request carries the bounds in and the finished picture out, so it has to live until the
  // port is closed.
  GpPictureRequest req{{0, 0, 5000, 5000}, 0};
  MmHandle pic = 0;
  gp_open_port(&pic, GP_PORT_PICTURE, reinterpret_cast<uintptr_t>(&req));
  GpFontSpec s;
  gp_font_spec_set(&s, "Times New Roman", 12, 0);
  gp_set_font(pic, &s);
  GpFontSpec on_screen = s;
  // The same spec is set on the window's port, whose metrics must agree with those the picture
  // port got without a screen DC of its own.
  gp_set_font(port, &on_screen);
  EXPECT_EQ(s.ascent, on_screen.ascent);
  int32_t wp, hp, ws, hs;
  gp_text_extent(pic, "Relationship", 12, &wp, &hp);
  gp_text_extent(port, "Relationship", 12, &ws, &hs);
  EXPECT_EQ(wp, ws);
  EXPECT_EQ(hp, hs);
  gp_close_port(&pic);
  // The picture outlives its port, so the test releases it after closing.
  mm_release(req.picture, 1);
}

}  // namespace
