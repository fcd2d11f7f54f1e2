// Printing: the driver table, device modes, documents through the escapes,
// the abort procedure, and the files the drivers write.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <cstring>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/gdi.h"
#include "platform/bitmap.h"
#include "platform/font.h"
#include "platform/print.h"
#include "platform/stock.h"

using namespace pl;
namespace fs = std::filesystem;

namespace {

// Each test gets its own output folder, named from the process id and the test's name, so tests
// running at the same time don't see each other's files. The folder and the output setting live
// from SetUp to TearDown. The counters are static because the abort procedure is a plain function
// pointer and can't reach the fixture object.
class Printing : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("quill_print_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
    print_set_output_dir(dir.string());
    // Static members outlast a fixture object, so without this reset a test would start with the
    // count and the limit its predecessor left.
    abort_calls = 0;
    abort_after = 1000;
  }
  void TearDown() override {
    // The setting is kept outside the fixture and would outlast it, so it is replaced before the
    // folder it names is deleted.
    print_set_output_dir("");
    fs::remove_all(dir);
  }
  // Counts the direct entries of the output folder only and does not go down into subfolders.
  // `ext` includes the dot, as in ".pdf".
  int files(const std::string& ext) const {
    int n = 0;
    for (const auto& e : fs::directory_iterator(dir)) n += e.path().extension() == ext;
    return n;
  }
  // Prints `pages` pages with a frame on each; answers the last escape's result.
  int print(HDC dc, const char* name, int pages) {
    // A lambda without captures converts to ABORTPROC; one that captured `this` would not. The
    // escape is handed the address of the pointer, not the function itself.
    ABORTPROC proc = [](HDC, int16_t code) -> BOOL {
      ++abort_calls;
      // The call is counted before it is compared, so abort_after is the number of calls answered
      // with yes: 0 refuses the first call, 1 allows one and refuses the second. A nonzero code is
      // refused as well. The count is not reset between two print calls in one test.
      return code == 0 && abort_calls <= abort_after;
    };
    EXPECT_EQ(Escape(dc, SETABORTPROC, 0, &proc, nullptr), 1);
    int r = Escape(dc, STARTDOC, static_cast<int>(std::strlen(name)), name, nullptr);
    // A failed escape ends the run here, so the caller sees the failing code and neither NEWFRAME
    // nor ENDDOC is sent to a document that did not start.
    if (r <= 0) return r;
    for (int p = 0; p < pages; ++p) {
      Rectangle(dc, 100, 100, 1000, 800);
      r = Escape(dc, NEWFRAME, 0, nullptr, nullptr);
      if (r <= 0) return r;
    }
    return Escape(dc, ENDDOC, 0, nullptr, nullptr);
  }
  fs::path dir;
  static inline int abort_calls = 0;
  static inline int abort_after = 1000;
};

// Copies a black block of w x h pixels from a memory bitmap to (x, y).
void blit_black_block(HDC dc, int x, int y, int w, int h) {
  HDC mem = CreateCompatibleDC(dc);
  HBITMAP bm = CreateCompatibleBitmap(dc, w, h);
  HGDIOBJ old = SelectObject(mem, bm);
  PatBlt(mem, 0, 0, w, h, BLACKNESS);
  BitBlt(dc, x, y, w, h, mem, 0, 0, SRCCOPY);
  // The bitmap has to be selected out of the memory DC before either is deleted, since a GDI
  // object must not be deleted while a DC holds it.
  SelectObject(mem, old);
  DeleteDC(mem);
  DeleteObject(bm);
}

// Gives back what the command printed on standard output. The exit status is dropped, and a
// command that can't start gives an empty string, so callers take empty output as a missing tool.
// The text goes through the shell, so paths with spaces need quotes.
std::string run(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    // A line longer than 255 characters comes in several pieces, which the loop joins again.
    char buf[256];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  return out;
}

}  // namespace

// "png" is found here in lower case while the other tests open "PNG", so case does not matter in
// the lookup. An unknown driver gives a null entry and a DC of 0.
TEST_F(Printing, DriversAreLookedUpByName) {
  EXPECT_NE(find_printer_driver("PDF"), nullptr);
  EXPECT_NE(find_printer_driver("png"), nullptr);
  EXPECT_EQ(find_printer_driver("HPPCL"), nullptr);
  EXPECT_EQ(find_printer_driver(nullptr), nullptr);
  EXPECT_EQ(CreateDC("HPPCL", "LaserJet", "LPT1:", nullptr, 0), 0);
}

TEST_F(Printing, DeviceModesAreTheDriversOwn) {
  // With no output buffer and mode 0 the call answers the size in bytes. The buffer is made that
  // large and a second call with DM_COPY fills it.
  int size = ExtDeviceMode(0, "PDF", nullptr, "PDF Printer", "FILE:", nullptr, 0, 0);
  ASSERT_GT(size, 0);
  std::vector<uint8_t> mode(static_cast<size_t>(size));
  EXPECT_EQ(ExtDeviceMode(0, "PDF", mode.data(), "PDF Printer", "FILE:", nullptr, 0, DM_COPY), IDOK);
  HDC ic = CreateIC("PDF", "PDF Printer", "FILE:", mode.data(), mode.size());
  EXPECT_EQ(GetDeviceCaps(ic, HORZSIZE), 210);  // A4, portrait
  EXPECT_EQ(GetDeviceCaps(ic, VERTSIZE), 297);
  EXPECT_EQ(GetDeviceCaps(ic, LOGPIXELSY), 300);
  // 210 mm at 300 dots an inch is 210 / 25.4 * 300 = 2480.3, reported as 2480 whole pixels.
  EXPECT_EQ(GetDeviceCaps(ic, HORZRES), 2480);
  EXPECT_EQ(Escape(ic, STARTDOC, 1, "x", nullptr), 0);  // an information context prints nothing
  DeleteDC(ic);
  // Landscape, and settings that are not the driver's: the defaults.
  mode[6] = 2;
  // Only byte 6 differs from the portrait mode above. The stored paper sides are the same, and the
  // driver swaps them, so the 297 mm side now lies across.
  HDC land = CreateIC("PDF", "PDF Printer", "FILE:", mode.data(), mode.size());
  EXPECT_EQ(GetDeviceCaps(land, HORZSIZE), 297);
  DeleteDC(land);
  const uint8_t foreign[] = {'P', 'C', 'L', '5', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  std::vector<uint8_t> out(static_cast<size_t>(size));
  // DM_MODIFY offers the foreign bytes as input. The call still succeeds, and the 210 mm read back
  // below shows that the output holds the default portrait page.
  EXPECT_EQ(ExtDeviceMode(0, "PDF", out.data(), "PDF Printer", "FILE:", foreign, sizeof foreign, DM_COPY | DM_MODIFY), IDOK);
  HDC def = CreateIC("PDF", "PDF Printer", "FILE:", out.data(), out.size());
  EXPECT_EQ(GetDeviceCaps(def, HORZSIZE), 210);
  DeleteDC(def);
  // Prompting goes through the setup hook; a cancel changes nothing.
  printer_setup_hook = [](HWND, const char*, uint8_t*, size_t) { return IDCANCEL; };
  // The hook's answer comes back as the result of the call, even though DM_COPY is asked for
  // together with the prompt.
  EXPECT_EQ(ExtDeviceMode(0, "PDF", out.data(), "PDF Printer", "FILE:", nullptr, 0, DM_PROMPT | DM_COPY), IDCANCEL);
  printer_setup_hook = [](HWND, const char*, uint8_t*, size_t) { return IDOK; };
  // An unknown driver gives a negative answer instead of a size, so a caller must look at the sign
  // before using it to allocate.
  EXPECT_LT(ExtDeviceMode(0, "NONE", nullptr, "", "", nullptr, 0, 0), 0);
}

TEST_F(Printing, PdfHasThePagesAndTheirSize) {
  // No device mode is given, so the DC takes the driver's defaults; the page width of 2480 pixels
  // below is A4 at 300 dpi.
  HDC dc = CreateDC("PDF", "PDF Printer", "FILE:", nullptr, 0);
  ASSERT_NE(dc, 0);
  POINT page;
  EXPECT_EQ(Escape(dc, GETPHYSPAGESIZE, 0, nullptr, &page), 1);
  EXPECT_EQ(page.x, 2480);
  // The query reads the escape number as a 16-bit value through the pointer, and the 2 passed with
  // it is that value's size in bytes.
  int16_t code = NEWFRAME;
  EXPECT_EQ(Escape(dc, QUERYESCSUPPORT, 2, &code, nullptr), 1);
  EXPECT_GT(print(dc, "Model/Diagram 1", 3), 0);
  EXPECT_GE(abort_calls, 3);  // at least once a page
  DeleteDC(dc);
  // The slash in the document name becomes an underscore, so the name stays a single file and does
  // not point into a folder "Model". The space is kept, which is why the command below quotes the
  // path.
  fs::path pdf = dir / "Model_Diagram 1.pdf";
  ASSERT_TRUE(fs::exists(pdf));
  EXPECT_EQ(files(".pdf"), 1);
  std::string info = run("pdfinfo '" + pdf.string() + "' 2>/dev/null");
  // The checks above need no tool and have already run; only the page count and size are skipped.
  if (info.empty()) GTEST_SKIP() << "pdfinfo is not installed";
  EXPECT_NE(info.find("Pages:           3"), std::string::npos) << info;
  // PDF points are 1/72 inch: 210 / 25.4 * 72 = 595.276 and 297 / 25.4 * 72 = 841.89.
  EXPECT_NE(info.find("595.276 x 841.89 pts (A4)"), std::string::npos) << info;
}

TEST_F(Printing, PngWritesOnePagePerFrameAndNeverOverwrites) {
  HDC dc = CreateDC("PNG", "Pages", "FILE:", nullptr, 0);
  EXPECT_GT(print(dc, "doc", 2), 0);
  EXPECT_EQ(files(".png"), 2);
  EXPECT_TRUE(fs::exists(dir / "doc-1.png"));
  // The same document name again: the count must go from 2 to 3, because a page that reused the
  // name doc-1.png would leave it at 2.
  EXPECT_GT(print(dc, "doc", 1), 0);
  EXPECT_EQ(files(".png"), 3);
  DeleteDC(dc);
}

// A document the user gave a file goes to that file, replacing what was
// there once it ends well, and is reported as the last document; the PNG
// pages of one go beside it, named after it. A failed document replaces
// nothing.
TEST_F(Printing, ADocumentGoesToTheFileTheUserChose) {
  // The chosen file lies in a subfolder, so files() does not count it and can show that the output
  // folder itself stays empty.
  fs::create_directories(dir / "chosen");
  const fs::path chosen = dir / "chosen" / "road.pdf";
  std::FILE* old = std::fopen(chosen.c_str(), "wb");
  ASSERT_NE(old, nullptr);
  // This text is 17 bytes long, the size checked below to tell whether the old file is still
  // there.
  std::fputs("an older printout", old);
  std::fclose(old);

  HDC dc = CreateDC("PDF", "PDF Printer", "FILE:", nullptr, 0);
  // With a limit of 0 the very first call of the abort procedure says stop.
  abort_after = 0;
  ASSERT_TRUE(print_set_document_file(dc, chosen.string()));
  EXPECT_EQ(print(dc, "Project1 Model1", 1), SP_APPABORT);
  EXPECT_EQ(fs::file_size(chosen), 17u) << "an aborted document replaces nothing";
  abort_after = 1000;
  ASSERT_TRUE(print_set_document_file(dc, chosen.string()));
  EXPECT_GT(print(dc, "Project1 Model1", 2), 0);
  DeleteDC(dc);
  EXPECT_GT(fs::file_size(chosen), 17u);
  EXPECT_EQ(files(".pdf"), 0) << "nothing in the output folder";
  // The distance between the two iterators is the number of entries, so road.pdf must be the only
  // one.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "chosen"), fs::directory_iterator{}), 1)
      << "no scratch file left";
  EXPECT_EQ(print_last_document(), chosen.string());

  HDC png = CreateDC("PNG", "Pages", "FILE:", nullptr, 0);
  ASSERT_TRUE(print_set_document_file(png, (dir / "chosen" / "pages.png").string()));
  EXPECT_GT(print(png, "doc", 2), 0);
  EXPECT_TRUE(fs::exists(dir / "chosen" / "pages-1.png"));
  EXPECT_TRUE(fs::exists(dir / "chosen" / "pages-2.png"));
  // A document of several PNG files is reported by its first page, not by the name that was set,
  // since pages.png itself only serves as the pattern for the numbered names.
  EXPECT_EQ(print_last_document(), (dir / "chosen" / "pages-1.png").string());
  const char* name = "started";
  EXPECT_EQ(Escape(png, STARTDOC, 7, name, nullptr), 1);
  EXPECT_FALSE(print_set_document_file(png, chosen.string())) << "too late for a started document";
  DeleteDC(png);
  HDC ic = CreateIC("PDF", "PDF Printer", "FILE:", nullptr, 0);
  EXPECT_FALSE(print_set_document_file(ic, chosen.string())) << "an information context prints nothing";
  DeleteDC(ic);
}

// The settings of a device mode as a setup dialog reads and writes them,
// and the page they make; values out of the drivers' range are refused.
TEST_F(Printing, SettingsAreReadAndWrittenThroughTheDeviceMode) {
  int size = ExtDeviceMode(0, "PDF", nullptr, "PDF Printer", "FILE:", nullptr, 0, 0);
  std::vector<uint8_t> mode(static_cast<size_t>(size));
  ASSERT_EQ(ExtDeviceMode(0, "PDF", mode.data(), "PDF Printer", "FILE:", nullptr, 0, DM_COPY), IDOK);
  PrinterSettings s{};
  ASSERT_TRUE(printer_settings_read(mode.data(), mode.size(), &s));
  EXPECT_EQ(s.orientation, DMORIENT_PORTRAIT);
  // Paper sides are in tenths of a millimetre, so 2100 is 210 mm.
  EXPECT_EQ(s.paper_width, 2100);
  EXPECT_EQ(s.paper_height, 2970);
  EXPECT_EQ(s.dpi, 300);
  // The sides in the settings are those of the upright sheet; width_mm and height_mm are the page
  // that results. The landscape row swaps them and drops the fraction: 279.4 and 215.9 mm are
  // reported as 279 and 215.
  struct Case {
    PrinterSettings settings;
    bool written;
    int width_mm, height_mm;
  } cases[] = {
      {{DMORIENT_LANDSCAPE, 2159, 2794, 150}, true, 279, 215},
      {{DMORIENT_PORTRAIT, 2970, 4200, 600}, true, 297, 420},
      {{3, 2100, 2970, 300}, false, 297, 420},
      {{DMORIENT_PORTRAIT, 400, 2970, 300}, false, 297, 420},
      {{DMORIENT_PORTRAIT, 2100, 2970, 1200}, false, 297, 420},
  };
  // All rows write to the same buffer, so their order matters. The three refused rows (orientation
  // 3, a width of 40 mm, 1200 dpi) expect 297 x 420 because that is what the last accepted row
  // left there.
  for (const Case& c : cases) {
    EXPECT_EQ(printer_settings_write(c.settings, mode.data(), mode.size()), c.written) << c.settings.orientation;
    HDC ic = CreateIC("PDF", "PDF Printer", "FILE:", mode.data(), mode.size());
    EXPECT_EQ(GetDeviceCaps(ic, HORZSIZE), c.width_mm);
    EXPECT_EQ(GetDeviceCaps(ic, VERTSIZE), c.height_mm);
    DeleteDC(ic);
  }
  EXPECT_TRUE(printer_settings_read(mode.data(), mode.size(), &s));
  // The 600 dpi come from the second row, the last one that was written.
  EXPECT_EQ(s.dpi, 600);
  EXPECT_FALSE(printer_settings_write(s, mode.data(), 4)) << "too small a device mode";
  const uint8_t foreign[16] = {'P', 'C', 'L', '5'};
  // Starts as a copy with 600 dpi, so the check after the failed read shows that a refusal leaves
  // the caller's settings alone.
  PrinterSettings untouched = s;
  EXPECT_FALSE(printer_settings_read(foreign, sizeof foreign, &untouched));
  EXPECT_EQ(untouched.dpi, 600);
}

TEST_F(Printing, AbortingLeavesNoFile) {
  HDC dc = CreateDC("PDF", "PDF Printer", "FILE:", nullptr, 0);
  abort_after = 1;  // the abort procedure says stop at the second page
  EXPECT_EQ(print(dc, "aborted", 3), SP_APPABORT);
  EXPECT_EQ(files(".pdf"), 0);
  EXPECT_EQ(Escape(dc, NEWFRAME, 0, nullptr, nullptr), SP_ERROR);  // no document open now
  // A document whose DC goes away before its end leaves nothing either.
  abort_after = 1000;
  const char* name = "dropped";
  EXPECT_EQ(Escape(dc, STARTDOC, 7, name, nullptr), 1);
  EXPECT_EQ(Escape(dc, NEWFRAME, 0, nullptr, nullptr), 1);
  DeleteDC(dc);
  // Looks for any entry at all, not just for .pdf, so a scratch file left behind would fail it
  // too. One page was already complete when the DC was deleted.
  EXPECT_TRUE(fs::is_empty(dir));
  // ABORTDOC likewise.
  HDC png = CreateDC("PNG", "Pages", "FILE:", nullptr, 0);
  EXPECT_EQ(Escape(png, STARTDOC, 7, name, nullptr), 1);
  EXPECT_EQ(Escape(png, NEWFRAME, 0, nullptr, nullptr), 1);
  // NEWFRAME has finished a page by now, so aborting must also leave nothing of completed pages.
  EXPECT_EQ(Escape(png, ABORTDOC, 0, nullptr, nullptr), 1);
  EXPECT_TRUE(fs::is_empty(dir));
  DeleteDC(png);
}

TEST_F(Printing, UnwritableDirectoryFailsTheDocument) {
  // The folder is named but not created. print answers the first escape that fails, so the test
  // holds whether the error shows at STARTDOC or later.
  print_set_output_dir((dir / "missing").string());
  HDC dc = CreateDC("PDF", "PDF Printer", "FILE:", nullptr, 0);
  EXPECT_LT(print(dc, "nowhere", 1), 0);
  DeleteDC(dc);
}

// A PDF page holds what was drawn as paths and text in embedded fonts; only a
// raster operation that reads the page goes as an image, and only over the
// pixels it changed.
TEST_F(Printing, PdfPagesAreVectorsAndSearchableText) {
  if (run("command -v pdfimages pdftotext pdffonts pdftocairo").empty()) GTEST_SKIP() << "poppler-utils are not installed";
  // `over` is a plain function pointer, so the lambdas capture nothing. `images` is how many image
  // rows the page should have: 0 for shapes and text alone, 1 when the last drawing goes in as
  // pixels.
  struct Case {
    const char* name;
    void (*over)(HDC dc);  // drawn over the shapes
    int images;
  } cases[] = {
      {"shapes", [](HDC) {}, 0},
      {"inverted", [](HDC dc) {
         RECT r = make_rect(150, 150, 400, 400);
         InvertRect(dc, &r);
       }, 1},
      {"inverting line", [](HDC dc) {
         // R2_NOT inverts what is already on the page, so the result depends on the pixels below
         // the line. The mode is set back to R2_COPYPEN afterwards.
         SetROP2(dc, R2_NOT);
         MoveTo(dc, 100, 2000);
         LineTo(dc, 900, 2100);
         SetROP2(dc, R2_COPYPEN);
       }, 1},
      {"bitmap", [](HDC dc) { blit_black_block(dc, 1200, 2000, 64, 64); }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HDC dc = CreateDC("PDF", "PDF Printer", "FILE:", nullptr, 0);
    ASSERT_NE(dc, 0);
    ASSERT_EQ(Escape(dc, STARTDOC, static_cast<int>(std::strlen(c.name)), c.name, nullptr), 1);
    HBRUSH hatch = CreateHatchBrush(HS_CROSS, RGB(0, 0, 255));
    HGDIOBJ old_brush = SelectObject(dc, hatch);
    Rectangle(dc, 100, 100, 1000, 800);
    // Brush, pen and font are each put back before the DC goes away, so none is still selected
    // when it is deleted below.
    SelectObject(dc, old_brush);
    HPEN wide = CreatePen(PS_SOLID, 6, RGB(200, 0, 0));
    HGDIOBJ old_pen = SelectObject(dc, wide);
    Ellipse(dc, 1200, 100, 2000, 700);
    MoveTo(dc, 100, 1000);
    LineTo(dc, 2000, 1400);
    SelectObject(dc, old_pen);
    // A negative height asks for the character height itself, here 80 pixels, without the internal
    // leading. Arial is expected to come out as LiberationSans, which the font check below looks
    // for.
    HFONT font = CreateFont(-80, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
    HGDIOBJ old_font = SelectObject(dc, font);
    // \xE9 is the single-byte Windows code of e with an acute accent; pdftotext writes the same
    // letter in UTF-8 as C3 A9. The words on either side of the tab are looked for separately,
    // because the tab only sets a distance.
    const char* text = "Customer\tOrder Caf\xE9";
    TabbedTextOut(dc, 200, 1600, text, static_cast<int>(std::strlen(text)), 0, nullptr, 200);
    SelectObject(dc, old_font);
    c.over(dc);
    ASSERT_EQ(Escape(dc, NEWFRAME, 0, nullptr, nullptr), 1);
    ASSERT_EQ(Escape(dc, ENDDOC, 0, nullptr, nullptr), 1);
    DeleteDC(dc);
    DeleteObject(hatch);
    DeleteObject(wide);
    DeleteObject(font);
    std::string pdf = "'" + (dir / (std::string(c.name) + ".pdf")).string() + "'";
    std::string words = run("pdftotext " + pdf + " - 2>/dev/null");
    EXPECT_NE(words.find("Customer"), std::string::npos) << words;
    EXPECT_NE(words.find("Order Caf\xC3\xA9"), std::string::npos) << words;
    std::string images = run("pdfimages -list " + pdf + " 2>/dev/null");
    // One row an image, and one for its mask when it has one.
    int shown = 0;
    std::istringstream rows(images);
    for (std::string row; std::getline(rows, row);) {
      std::istringstream cells(row);
      std::string page, num, type;
      int width = 0;
      // The third column is the type. The heading has the word "type" there and the dashed line
      // has no third word, so both drop out with the mask rows.
      cells >> page >> num >> type >> width;
      if (type != "image") continue;
      ++shown;
      // The changed areas are about 250, 800 and 64 pixels wide, while the page is 2480, so a
      // limit of 1000 tells them apart.
      EXPECT_LT(width, 1000) << "only the changed pixels, never the page";
    }
    EXPECT_EQ(shown, c.images) << images;
    std::string fonts = run("pdffonts " + pdf + " 2>/dev/null");
    EXPECT_NE(fonts.find("LiberationSans"), std::string::npos) << fonts;
    // The search covers each yes/no column of pdffonts, so a font that is not a subset or has no
    // Unicode map fails here too.
    EXPECT_EQ(fonts.find(" no "), std::string::npos) << fonts;  // every font embedded
    // The ellipse is a curved path of the page.
    std::string svg = run("pdftocairo -svg " + pdf + " - 2>/dev/null");
    EXPECT_NE(svg.find(" C "), std::string::npos) << "no curve on the page";
  }
}

// What the DC's clip leaves out is not on the PDF page either.
TEST_F(Printing, PdfPagesKeepToTheClip) {
  if (run("command -v pdftotext").empty()) GTEST_SKIP() << "poppler-utils are not installed";
  HDC dc = CreateDC("PDF", "PDF Printer", "FILE:", nullptr, 0);
  ASSERT_EQ(Escape(dc, STARTDOC, 7, "clipped", nullptr), 1);
  // The clip ends at 1200 on both axes: the text at (200, 200) falls inside it and the one at
  // (1500, 1500) outside.
  IntersectClipRect(dc, 0, 0, 1200, 1200);
  TextOut(dc, 200, 200, "Inside", 6);
  TextOut(dc, 1500, 1500, "Outside", 7);
  ASSERT_EQ(Escape(dc, NEWFRAME, 0, nullptr, nullptr), 1);
  ASSERT_EQ(Escape(dc, ENDDOC, 0, nullptr, nullptr), 1);
  DeleteDC(dc);
  std::string words = run("pdftotext '" + (dir / "clipped.pdf").string() + "' - 2>/dev/null");
  // Shows that the page has text at all; on an empty page the missing "Outside" would prove
  // nothing.
  EXPECT_NE(words.find("Inside"), std::string::npos) << words;
  EXPECT_EQ(words.find("Outside"), std::string::npos) << words;
}


// Each page begins white, whatever the page before drew and however it drew it.
TEST_F(Printing, EachPageBeginsWhite) {
  struct Case {
    const char* name;
    void (*draw)(HDC dc);
  };
  const Case cases[] = {
      {"rectangle", [](HDC dc) { Rectangle(dc, 10, 10, 300, 200); }},
      {"thin line", [](HDC dc) { MoveTo(dc, 0, 0), LineTo(dc, 700, 900); }},
      {"wide polyline",
       [](HDC dc) {
         HPEN pen = CreatePen(PS_SOLID, 12, RGB(0, 0, 255));
         HGDIOBJ old = SelectObject(dc, pen);
         const POINT zig[] = {{-20, 40}, {500, 700}, {780, 30}};
         Polyline(dc, zig, 3);
         // SelectObject answers the object it replaces, so this puts the old pen back and deletes
         // the wide one in the right order.
         DeleteObject(SelectObject(dc, old));
       }},
      {"ellipse", [](HDC dc) { Ellipse(dc, 400, 500, 790, 1100); }},
      {"text", [](HDC dc) { TextOut(dc, 100, 900, "Entity", 6); }},
      {"pixel", [](HDC dc) { SetPixel(dc, 5, 7, RGB(1, 2, 3)); }},
      {"inverted box",
       [](HDC dc) {
         RECT r{600, 10, 816, 90};
         InvertRect(dc, &r);
       }},
      {"block from a bitmap", [](HDC dc) { blit_black_block(dc, 300, 300, 40, 30); }},
      {"figures apart",
       [](HDC dc) {
         // The ellipse lies far from the first rectangle, and the last rectangle lies inside the
         // first, so the drawn areas are both separate and nested.
         Rectangle(dc, 10, 10, 100, 50);
         Ellipse(dc, 500, 900, 700, 1000);
         Rectangle(dc, 40, 20, 60, 40);
       }},
      {"words along a line",
       [](HDC dc) {
         TextOut(dc, 100, 400, "Entity", 6);
         TextOut(dc, 140, 400, "Attribute", 9);
         TextOut(dc, 600, 400, "Key", 3);
         // Drawn last, yet it starts left of the first word and 20 pixels above it, so the inked
         // area grows up and to the left.
         TextOut(dc, 20, 380, "Header", 6);
       }},
      {"moved origin",
       [](HDC dc) {
         // With the origin at (200, 300) the rectangle from (-150, -250) to (100, 100) covers (50,
         // 50) to (300, 400) on the page. The origin is put back so that the next page starts from
         // the usual one.
         SetViewportOrg(dc, 200, 300);
         Rectangle(dc, -150, -250, 100, 100);
         SetViewportOrg(dc, 0, 0);
       }},
  };
  auto white = [](const fs::path& png, int* inked) {
    cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
    EXPECT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS) << png;
    int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    // Rows can be padded, so the step from one row to the next is the stride and not w * 4.
    int stride = cairo_image_surface_get_stride(s);
    *inked = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // memcpy reads the pixel without alignment or aliasing trouble. The mask drops the top
        // byte, which is alpha or unused, and leaves the three colours.
        uint32_t p;
        std::memcpy(&p, data + static_cast<ptrdiff_t>(y) * stride + x * 4, 4);
        *inked += (p & 0xFFFFFF) != 0xFFFFFF;
      }
    cairo_surface_destroy(s);
  };
  // One DC serves all the cases, so each document also follows whatever the one before it drew.
  HDC dc = CreateDC("PNG", "Pages", "FILE:", nullptr, 0);
  for (const Case& c : cases) {
    ASSERT_EQ(Escape(dc, STARTDOC, static_cast<int>(std::strlen(c.name)), c.name, nullptr), 1);
    c.draw(dc);
    ASSERT_EQ(Escape(dc, NEWFRAME, 0, nullptr, nullptr), 1);
    // Nothing is drawn between the two frames, so the second page shows only what was left over
    // from the first.
    ASSERT_EQ(Escape(dc, NEWFRAME, 0, nullptr, nullptr), 1);
    ASSERT_EQ(Escape(dc, ENDDOC, 0, nullptr, nullptr), 1);
    int first = 0, second = 0;
    white(dir / (std::string(c.name) + "-1.png"), &first);
    white(dir / (std::string(c.name) + "-2.png"), &second);
    // The first page must carry ink; otherwise a drawing that never arrived would make the white
    // second page meaningless.
    EXPECT_GT(first, 0) << c.name;
    EXPECT_EQ(second, 0) << c.name;
  }
  DeleteDC(dc);
}
