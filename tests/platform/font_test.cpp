// Fonts: the face table and its files, fixed metrics, measuring equal to
// drawing, enumeration and the OEM character set.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "platform/font.h"
#include "platform/gdi_internal.h"
#include "platform/screen.h"
#include "platform/stock.h"

using namespace pl;

namespace {

// Gives each test a configured screen, started fonts and a DC on a region of 1024 by 768. Fonts
// recorded in made are deleted at the end.
class Fonts : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(screen_configure({}));
    std::string missing;
    ASSERT_TRUE(font_startup(&missing)) << missing;
    dc = screen_dc_open(0, 0, Region(0, 0, 1024, 768));
  }
  void TearDown() override {
    // A font that is still selected into a DC must not be deleted, so the stock font takes its
    // place first.
    SelectObject(dc, GetStockObject(SYSTEM_FONT));
    for (HFONT f : made) DeleteObject(f);
    DeleteDC(dc);
  }
  // Follows the CreateFont rule for heights: a negative one asks for the character height, a
  // positive one for the cell height with its internal leading.
  HFONT use(int height, const char* face, int weight = FW_NORMAL) {
    HFONT f = CreateFont(height, 0, 0, 0, weight, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, face);
    made.push_back(f);
    SelectObject(dc, f);
    return f;
  }
  HDC dc = 0;
  std::vector<HFONT> made;
};

}  // namespace

// Each face's files, read as FreeType reads them: the family the face is
// drawn with, in the weight and slant asked for, never a substitute.
TEST_F(Fonts, EveryFaceHasItsFiles) {
  const std::pair<const char*, const char*> families[] = {
      {"Arial", "Liberation Sans"}, {"Times New Roman", "Liberation Serif"}, {"Courier New", "Liberation Mono"},
      {"Helv", "Liberation Sans"},  {"Tms Rmn", "Liberation Serif"},         {"Courier", "Liberation Mono"},
      {"System", "Liberation Sans"}, {"Terminal", "DejaVu Sans Mono"}};
  // A face added to the table without a row here stops the test.
  ASSERT_EQ(std::size(families), static_cast<size_t>(face_count()));
  FT_Library lib = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  for (const auto& [name, family] : families) {
    ASSERT_NE(find_face(name), nullptr) << name;
    for (bool bold : {false, true})
      for (bool italic : {false, true}) {
        std::string path = face_file(name, bold, italic);
        FT_Face face = nullptr;
        ASSERT_EQ(FT_New_Face(lib, path.c_str(), 0, &face), 0) << name << " " << path;
        EXPECT_STREQ(face->family_name, family) << path;
        // System is drawn with a bold file even when the normal weight is asked for.
        bool drawn_bold = bold || std::strcmp(name, "System") == 0;
        EXPECT_EQ((face->style_flags & FT_STYLE_FLAG_BOLD) != 0, drawn_bold) << path;
        EXPECT_EQ((face->style_flags & FT_STYLE_FLAG_ITALIC) != 0, italic) << path;
        FT_Done_Face(face);
      }
  }
  FT_Done_FreeType(lib);
  EXPECT_EQ(face_file("Wingdings", false, false), "");
  // Lookup by name ignores case, but an unknown name gives no face, unlike CreateFont, which picks
  // a substitute.
  EXPECT_NE(find_face("times new roman"), nullptr);
  EXPECT_EQ(find_face("Lucida"), nullptr);
}

// "Arial" 8 points at 96 dpi: the metrics, fixed once reviewed.
TEST_F(Fonts, ArialEightPointMetrics) {
  // Eight points at 96 dpi are 10.67 pixels. Adding 36, half of 72, before the division rounds to
  // nearest: 804 / 72 truncates to 11, so the height passed is -11.
  use(-(8 * 96 + 36) / 72, "Arial");
  TEXTMETRIC tm;
  ASSERT_TRUE(GetTextMetrics(dc, &tm));
  // The numbers hang together: ascent 10 and descent 2 make the height 12, and taking off the
  // internal leading of 1 leaves the 11 pixels asked for.
  EXPECT_EQ(tm.tmHeight, 12);
  EXPECT_EQ(tm.tmAscent, 10);
  EXPECT_EQ(tm.tmDescent, 2);
  EXPECT_EQ(tm.tmInternalLeading, 1);
  EXPECT_EQ(tm.tmExternalLeading, 0);
  EXPECT_EQ(tm.tmAveCharWidth, 6);
  EXPECT_EQ(tm.tmMaxCharWidth, 11);
  EXPECT_EQ(tm.tmCharSet, ANSI_CHARSET);
  EXPECT_EQ(tm.tmPitchAndFamily & TMPF_TRUETYPE, TMPF_TRUETYPE);
  struct Advance {
    char c;
    int16_t w;
  };
  const Advance advances[] = {{' ', 3}, {'!', 2}, {'0', 6}, {'9', 6}, {'@', 11}, {'A', 8}, {'E', 6},
                              {'I', 2}, {'M', 8}, {'W', 10}, {'a', 6}, {'f', 4}, {'i', 2}, {'m', 8},
                              {'t', 3}, {'w', 10}, {'_', 6}, {'.', 3}};
  for (const Advance& a : advances) {
    int16_t w = 0;
    ASSERT_TRUE(GetCharWidth(dc, static_cast<uint8_t>(a.c), static_cast<uint8_t>(a.c), &w));
    EXPECT_EQ(w, a.w) << a.c;
  }
  SIZE s = GetTextExtent(dc, "Entity Name", 11);
  EXPECT_EQ(s.cx, 56);
  EXPECT_EQ(s.cy, 12);
  char face[LF_FACESIZE];
  // The answer is the length of the name without its terminator.
  EXPECT_EQ(GetTextFace(dc, sizeof face, face), 5);
  EXPECT_STREQ(face, "Arial");
}

TEST_F(Fonts, MeasuringEqualsDrawing) {
  use(-15, "Times New Roman");
  const char* text = "Relationship (0,n)";
  int n = static_cast<int>(std::strlen(text));
  SIZE whole = GetTextExtent(dc, text, n);
  int sum = 0;
  for (int i = 0; i < n; ++i) sum += GetTextExtent(dc, text + i, 1).cx;
  // Holds only while each character has a whole advance of its own, with no kerning or rounding
  // spread over the string.
  EXPECT_EQ(whole.cx, sum);
  // Text drawn at the current position moves it by the measured width.
  SetTextAlign(dc, TA_UPDATECP);
  MoveTo(dc, 100, 100);
  // With TA_UPDATECP the coordinates passed here are ignored and the text starts at the current
  // position, 100, 100.
  TextOut(dc, 0, 0, text, n);
  EXPECT_EQ(GetCurrentPosition(dc).x, 100 + whole.cx);
  // And nothing is drawn right of that width on a white background.
  RECT r{0, 0, 400, 200};
  FillRect(dc, &r, GetStockObject(WHITE_BRUSH));
  // Replaces the whole alignment, which switches TA_UPDATECP off again, so the next TextOut obeys
  // its coordinates.
  SetTextAlign(dc, TA_TOP);
  SetBkMode(dc, TRANSPARENT);
  TextOut(dc, 10, 10, text, n);
  int rightmost = 0;
  for (int y = 10; y < 10 + whole.cy; ++y)
    for (int x = 10; x < 300; ++x)
      if (screen_pixel(x, y) != RGB(255, 255, 255)) rightmost = std::max(rightmost, x);
  // The last inked column must lie within the final 8 pixels of the measured width and never on or
  // past its end. A lower bound is needed too, or text that was not drawn at all would pass.
  EXPECT_GT(rightmost, 10 + whole.cx - 8);
  EXPECT_LT(rightmost, 10 + whole.cx);
  // Tabs go to the stops.
  int16_t stop = 100;
  // The tab moves from the end of the a to the stop at 100, so only the width of the b is added.
  EXPECT_EQ(GetTabbedTextExtent(dc, "a\tb", 3, 1, &stop).cx, 100 + GetTextExtent(dc, "b", 1).cx);
}

TEST_F(Fonts, ScaledMappingScalesTheFont) {
  use(-20, "Arial");
  TEXTMETRIC one;
  GetTextMetrics(dc, &one);
  SIZE w1 = GetTextExtent(dc, "Diagram", 7);
  // The extents count only in a mode such as MM_ANISOTROPIC; MM_TEXT ignores them. Two logical
  // units to one pixel turn the font height of 20 into 10 pixels.
  SetMapMode(dc, MM_ANISOTROPIC);
  SetWindowExt(dc, 2, 2);
  SetViewportExt(dc, 1, 1);
  TEXTMETRIC half;
  GetTextMetrics(dc, &half);  // in logical units: about the same numbers
  EXPECT_NEAR(half.tmHeight, one.tmHeight, 2);
  EXPECT_NEAR(GetTextExtent(dc, "Diagram", 7).cx, w1.cx, w1.cx / 8);  // hinting is not linear
}

TEST_F(Fonts, UnknownFacesTakeTheFamilysFace) {
  struct Case {
    const char* face;
    uint8_t pitch_family;
    const char* want;
  };
  // A known name wins and comes back in the table's spelling. For an unknown one FF_ROMAN leads to
  // Times New Roman and FIXED_PITCH to Courier New, and an empty name with no family gives Arial.
  const Case cases[] = {{"Arial", 0, "Arial"},
                        {"Nonexistent", FF_ROMAN, "Times New Roman"},
                        {"Nonexistent", FIXED_PITCH, "Courier New"},
                        {"", 0, "Arial"},
                        {"tms rmn", 0, "Tms Rmn"}};
  for (const Case& c : cases) {
    HFONT f = CreateFont(-12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, c.pitch_family, c.face);
    made.push_back(f);
    SelectObject(dc, f);
    char face[LF_FACESIZE];
    GetTextFace(dc, sizeof face, face);
    EXPECT_STREQ(face, c.want) << c.face;
  }
}

namespace {

struct Seen {
  std::vector<std::string> names;
  std::vector<int> types;
  std::vector<int> sizes;
  int stop_after = 1000;
};

// Records one enumerated font in the Seen that data points to. A result of 0 ends the enumeration:
// with stop_after 2 the first call answers 1 and the second 0.
int collect(const LOGFONT* lf, const TEXTMETRIC* tm, int type, LPARAM data) {
  auto* s = reinterpret_cast<Seen*>(data);
  s->names.push_back(lf->lfFaceName);
  s->types.push_back(type);
  // Turns the character height in pixels into points at 96 dpi, with 48 added to round: 11 pixels
  // give (792 + 48) / 96, which is 8.
  s->sizes.push_back(((tm->tmHeight - tm->tmInternalLeading) * 72 + 48) / 96);
  return static_cast<int>(s->names.size()) < s->stop_after;
}

}  // namespace

TEST_F(Fonts, EnumerationListsTheFaces) {
  Seen all;
  EXPECT_NE(EnumFonts(dc, nullptr, collect, reinterpret_cast<LPARAM>(&all)), 0);
  const std::vector<std::string> want = {"Arial", "Times New Roman", "Courier New", "Helv",
                                         "Tms Rmn", "Courier", "System", "Terminal"};
  EXPECT_EQ(all.names, want);
  EXPECT_EQ(all.types[0], TRUETYPE_FONTTYPE);
  EXPECT_EQ(all.types[3], RASTER_FONTTYPE);
  Seen helv;
  // Naming a raster face lists its sizes, while Arial, a TrueType face, is listed further down
  // with four entries.
  EnumFonts(dc, "Helv", collect, reinterpret_cast<LPARAM>(&helv));
  EXPECT_EQ(helv.sizes, (std::vector<int>{8, 10, 12, 14, 18, 24}));
  Seen styles;
  EnumFonts(dc, "Arial", collect, reinterpret_cast<LPARAM>(&styles));
  EXPECT_EQ(styles.names.size(), 4u);
  Seen stopped;
  stopped.stop_after = 2;
  // EnumFonts hands back the callback's last answer, so an enumeration that was stopped gives 0.
  EXPECT_EQ(EnumFonts(dc, nullptr, collect, reinterpret_cast<LPARAM>(&stopped)), 0);
  EXPECT_EQ(stopped.names.size(), 2u);
}

TEST_F(Fonts, OemCharacterSet) {
  HFONT f = CreateFont(-12, 0, 0, 0, 0, 0, 0, 0, OEM_CHARSET, 0, 0, 0, 0, "Terminal");
  made.push_back(f);
  SelectObject(dc, f);
  TEXTMETRIC tm;
  GetTextMetrics(dc, &tm);
  EXPECT_EQ(tm.tmCharSet, OEM_CHARSET);
  struct Case {
    const char* ansi;
    const char* oem;
  };
  // The same letter has a different byte in each set: 0xE9 becomes 0x82. A letter the OEM set
  // lacks falls back to its base letter, as 0xC0 does to A, and a sign with no near match, 0x80,
  // becomes a question mark.
  const Case cases[] = {{"Entit\xE9", "Entit\x82"}, {"\xC0 la", "A la"}, {"\x80", "?"},
                        {"\xE7\xE0", "\x87\x85"},   {"abc", "abc"},     {"", ""}};
  for (const Case& c : cases) {
    char out[16];
    AnsiToOem(c.ansi, out);
    EXPECT_STREQ(out, c.oem) << c.ansi;
  }
  char back[16];
  OemToAnsi("Entit\x82", back);
  EXPECT_STREQ(back, "Entit\xE9");
}
