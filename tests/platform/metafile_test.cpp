// Metafiles: recording, bits in and out, playing into a rectangle, and the
// refusal of damaged metafiles, with the fuzz corpus replayed.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/bitmap.h"
#include "platform/font.h"
#include "platform/gdi.h"
#include "platform/gdi_internal.h"
#include "platform/kernel.h"
#include "platform/metafile.h"
#include "platform/screen.h"
#include "platform/stock.h"

using namespace pl;

namespace {

// Records one picture and checks that playing it matches drawing it directly, that its bytes
// survive a trip through global memory, and that damaged bytes are refused before anything is
// drawn. draw_picture is the common source: it runs on the screen DC for the reference and,
// through record(), on a recording DC. The fixture's screen is twice this size each way, so the
// picture can also be played at double scale.
constexpr int kW = 200, kH = 150;

// Draws a diagram-like picture; the same calls go to a screen DC or a recorder.
void draw_picture(HDC dc) {
  HPEN pen = CreatePen(PS_SOLID, 2, RGB(0, 0, 160));
  HBRUSH fill = CreateSolidBrush(RGB(255, 240, 200));
  HBRUSH hatch = CreateHatchBrush(HS_BDIAGONAL, RGB(0, 128, 0));
  HFONT font = CreateFont(-12, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
  HGDIOBJ old_pen = SelectObject(dc, pen);
  HGDIOBJ old_brush = SelectObject(dc, fill);
  HGDIOBJ old_font = SelectObject(dc, font);
  Rectangle(dc, 10, 10, 90, 50);
  RoundRect(dc, 110, 10, 190, 50, 16, 16);
  SelectObject(dc, hatch);
  Ellipse(dc, 60, 70, 140, 140);
  const POINT arc[] = {{50, 30}, {50, 100}, {150, 100}, {150, 30}};
  Polyline(dc, arc, 4);
  SetBkMode(dc, TRANSPARENT);
  TextOut(dc, 14, 20, "Customer", 8);
  SetTextColor(dc, RGB(160, 0, 0));
  TextOut(dc, 116, 20, "Order", 5);
  SetROP2(dc, R2_XORPEN);
  MoveTo(dc, 0, 149);
  LineTo(dc, 199, 0);
  SetROP2(dc, R2_COPYPEN);
  // The old objects go back so that the new ones can be deleted. Text colour and background mode
  // stay changed, so a caller that reuses the DC has to save and restore it.
  SelectObject(dc, old_pen);
  SelectObject(dc, old_brush);
  SelectObject(dc, old_font);
  for (HGDIOBJ o : {HGDIOBJ(pen), HGDIOBJ(fill), HGDIOBJ(hatch), HGDIOBJ(font)}) DeleteObject(o);
}

class Metafiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(screen_configure({kW * 2, kH * 2, 96}));
    dc = screen_dc_open(0, 0, Region(0, 0, kW * 2, kH * 2));
    clear();
  }
  void TearDown() override { DeleteDC(dc); }
  void clear() {
    RECT all{0, 0, kW * 2, kH * 2};
    FillRect(dc, &all, GetStockObject(WHITE_BRUSH));
  }
  // Twice the width and twice the height make four times kW * kH, or 120000 words.
  std::vector<uint32_t> pixels() const { return {screen_pixels(), screen_pixels() + kW * kH * 4}; }
  // Closing ends the recording DC and yields the metafile, which the caller then has to delete or
  // hand over.
  HMETAFILE record() {
    HDC rec = CreateMetaFile(nullptr);
    draw_picture(rec);
    return CloseMetaFile(rec);
  }
  HDC dc = 0;
};

// A file that cannot be opened gives an empty vector. Binary mode keeps the bytes unchanged.
std::vector<uint8_t> read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST_F(Metafiles, PlayingGivesTheSamePixelsAsDrawing) {
  // Into the same place, and into a rectangle twice the size.
  for (int zoom : {1, 2}) {
    // Both routes get the same mapping. The picture sets none of its own, so the playing DC
    // decides the scale: 200 units become 200 or 400 pixels.
    auto map = [&](HDC d) {
      SetMapMode(d, MM_ANISOTROPIC);
      SetWindowExt(d, kW, kH);
      SetViewportExt(d, kW * zoom, kH * zoom);
    };
    clear();
    SaveDC(dc);
    map(dc);
    draw_picture(dc);
    RestoreDC(dc, -1);
    std::vector<uint32_t> direct = pixels();
    // The screen is cleared again, or pixels left from the direct drawing could hide a playback
    // that draws too little.
    clear();
    HMETAFILE mf = record();
    ASSERT_NE(mf, 0);
    SaveDC(dc);
    map(dc);
    EXPECT_TRUE(PlayMetaFile(dc, mf));
    RestoreDC(dc, -1);
    EXPECT_TRUE(pixels() == direct) << "zoom " << zoom;
    EXPECT_TRUE(DeleteMetaFile(mf));
  }
  // Playing leaves the DC's own objects selected.
  EXPECT_EQ(GetCurrentObject(dc, OBJ_PEN), GetStockObject(BLACK_PEN));
  EXPECT_EQ(GetCurrentObject(dc, OBJ_FONT), GetStockObject(SYSTEM_FONT));
}

TEST_F(Metafiles, BitsGoOutAndComeBack) {
  HMETAFILE mf = record();
  std::vector<uint8_t> bytes = metafile_bytes(mf);
  ASSERT_GT(bytes.size(), 18u);
  EXPECT_EQ(bytes[0], 1);   // in memory
  EXPECT_EQ(bytes[2], 9);   // header words
  EXPECT_EQ(bytes[5], 3);   // version 3.0
  // The size at byte 6 is a little-endian 32-bit count of 16-bit words and includes the header, so
  // doubling it gives the length in bytes.
  uint32_t words = bytes[6] | (bytes[7] << 8) | (bytes[8] << 16) | (bytes[9] << 24);
  EXPECT_EQ(words * 2, bytes.size());
  // The end record is three words, a 32-bit size of 3 and a function of 0, so its size starts six
  // bytes before the end.
  EXPECT_EQ(bytes[bytes.size() - 6], 3);  // the end record
  HGLOBAL g = GetMetaFileBits(mf);
  ASSERT_NE(g, 0);
  EXPECT_FALSE(DeleteMetaFile(mf));  // the handle went with the bits
  EXPECT_EQ(GlobalSize(g), bytes.size());
  // Ownership moves from the first metafile to the block and then to the new metafile, so each
  // earlier handle is dead after its step.
  HMETAFILE back = SetMetaFileBits(g);
  ASSERT_NE(back, 0);
  EXPECT_EQ(metafile_bytes(back), bytes);
  EXPECT_EQ(GlobalSize(g), 0u);  // the block went with the metafile
  HMETAFILE copy = CopyMetaFile(back, nullptr);
  EXPECT_EQ(metafile_bytes(copy), bytes);
  // A file name asks for a metafile on disk, which is refused here as it is in CreateMetaFile.
  EXPECT_EQ(CopyMetaFile(back, "file.wmf"), 0);
  DeleteMetaFile(back);
  DeleteMetaFile(copy);
  HGLOBAL junk = GlobalAlloc(GMEM_MOVEABLE, 4);
  // Four bytes cannot hold the 18-byte header. A refused block stays with the caller, who can
  // still free it; GlobalFree returns 0 on success.
  EXPECT_EQ(SetMetaFileBits(junk), 0);
  EXPECT_EQ(GlobalFree(junk), 0);
}

TEST_F(Metafiles, RecordingDcAnswersNoMeasurements) {
  HDC rec = CreateMetaFile(nullptr);
  TEXTMETRIC tm;
  EXPECT_FALSE(GetTextMetrics(rec, &tm));
  EXPECT_EQ(GetDeviceCaps(rec, TECHNOLOGY), DT_METAFILE);
  EXPECT_EQ(CreateMetaFile("disk.wmf"), 0);
  HMETAFILE mf = CloseMetaFile(rec);
  // The first close used up the recording DC, so a second one gets nothing.
  EXPECT_EQ(CloseMetaFile(rec), 0);
  DeleteMetaFile(mf);
}

// Damaged metafiles are refused whole: nothing is drawn.
TEST_F(Metafiles, DamagedMetafilesAreRefused) {
  HMETAFILE mf = record();
  const std::vector<uint8_t> good = metafile_bytes(mf);
  DeleteMetaFile(mf);
  auto put16 = [](std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  // A small metafile: header, one record, end.
  auto small = [&](std::vector<uint16_t> record, uint16_t objects = 0) {
    // The header words are type, header size, version, total size in two words, object slots,
    // largest record in two words, and a last unused one. The sizes stay 0, which is no reason for
    // refusal: the unknown record below plays with them.
    std::vector<uint16_t> w{1, 9, 0x300, 0, 0, objects, 0, 0, 0};
    w.insert(w.end(), record.begin(), record.end());
    w.insert(w.end(), {3, 0, 0});
    std::vector<uint8_t> b;
    for (uint16_t x : w) b.push_back(static_cast<uint8_t>(x)), b.push_back(static_cast<uint8_t>(x >> 8));
    return b;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}});
  cases.push_back({"header only", std::vector<uint8_t>(good.begin(), good.begin() + 18)});
  cases.push_back({"cut in the middle", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2)});
  cases.push_back({"no end record", std::vector<uint8_t>(good.begin(), good.end() - 6)});
  std::vector<uint8_t> bad_type = good;
  put16(bad_type, 0, 7);
  cases.push_back({"bad type", bad_type});
  std::vector<uint8_t> zero_size = good;
  // Byte 18 is where the first record starts with its size in words. A size of 0 would keep a
  // reader on the same record for ever.
  put16(zero_size, 18, 0);
  cases.push_back({"record of size 0", zero_size});
  std::vector<uint8_t> long_record = good;
  put16(long_record, 18, 0xFFFF);
  cases.push_back({"record past the end", long_record});
  // The table has two slots, but no record has created an object to put in slot 0.
  cases.push_back({"select an empty slot", small({4, 0, 0x012D, 0}, 2)});
  cases.push_back({"delete past the table", small({4, 0, 0x01F0, 5}, 2)});
  cases.push_back({"create past the table", small({8, 0, 0x02FA, 0, 1, 0, 0, 0})});
  // Eight words leave room for the count and two points after the record's head, while the count
  // claims 100.
  cases.push_back({"polyline count past the record", small({8, 0, 0x0325, 100, 1, 2, 3, 4})});
  // 0xFFFF is -1 when read as a signed 16-bit count.
  cases.push_back({"negative polygon count", small({6, 0, 0x0324, 0xFFFF, 1, 2})});
  cases.push_back({"text past the record", small({6, 0, 0x0521, 40, 0x4141, 0})});
  cases.push_back({"rectangle without its corners", small({5, 0, 0x041B, 1, 2})});
  // The width words 0xFFFF and 0x7FFF combine to 2147483647, and multiplying that by 24 bits per
  // pixel overflows 32 bits.
  cases.push_back({"bitmap with a huge width", small({25, 0, 0x0B41, 0x20, 0xCC, 1, 1, 0, 0, 1, 1, 0, 0,
                                                      40, 0, 0xFFFF, 0x7FFF, 1, 0, 1, 0, 24, 0, 0, 0, 0, 0})});
  cases.push_back({"too many objects", small({}, METAFILE_MAX_OBJECTS + 1)});
  const std::vector<uint32_t> before = pixels();
  for (const Case& c : cases) {
    EXPECT_FALSE(metafile_play_bytes(dc, c.bytes.data(), c.bytes.size())) << c.what;
    // The return value alone is not enough: the metafile cut in the middle still begins with good
    // records, and those must not be drawn either.
    EXPECT_TRUE(pixels() == before) << c.what;
  }
  // The untouched one plays, and an unknown record kind is passed over.
  EXPECT_TRUE(metafile_play_bytes(dc, good.data(), good.size()));
  std::vector<uint8_t> unknown = small({5, 0, 0x0999, 1, 2});
  EXPECT_TRUE(metafile_play_bytes(dc, unknown.data(), unknown.size()));
  EXPECT_FALSE(metafile_play_bytes(0, good.data(), good.size()));
}

TEST_F(Metafiles, CorpusReplays) {
  std::filesystem::path dir = std::filesystem::path(QUILL_TEST_DATA) / "corpus" / "metafile";
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::vector<uint8_t> bytes = read_file(entry.path());
    metafile_play_bytes(dc, bytes.data(), bytes.size());  // refused or drawn, never a crash
    ++files;
  }
  // An empty folder would otherwise let the test pass without playing a file.
  EXPECT_GT(files, 0);
}
