// The font chooser's choice list: the screen's faces, then a printer's own.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/arr.h"
#include "graphics/gp_font_choice.h"
#include "graphics/prn.h"
#include "tests/graphics/print_fixture.h"

namespace {

using gp_test::PrintDesk;

struct Face {
  std::string name;
  int16_t printer;
  std::vector<int16_t> sizes;
  bool operator==(const Face&) const = default;
};

// Copies the list and its size arrays into plain values, so that two lists compare with == and
// outlive the handles. The caller still owns the list.
std::vector<Face> faces_of(MmHandle list) {
  std::vector<Face> out;
  for (uint32_t i = 0; i < arr_count(list); ++i) {
    GpFontChoice c;
    arr_get(list, i, &c, 1);
    Face f{c.name, c.printer, {}};
    EXPECT_EQ(c.sizes != 0, c.count > 0) << c.name << ": a size array exactly when there are sizes";
    if (c.sizes) {
      EXPECT_EQ(arr_count(c.sizes), static_cast<uint32_t>(c.count));
      f.sizes.resize(c.count);
      arr_get(c.sizes, 0, f.sizes.data(), static_cast<uint32_t>(c.count));
    }
    out.push_back(f);
  }
  return out;
}

// Stores the low byte first, whatever the host's byte order: 300 (0x012C) becomes 2C 01, and -1
// becomes FF FF.
void put16(std::vector<uint8_t>& b, size_t at, int16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
}

// A record without driver settings (L = 2) and the given printer faces,
// or with byte 32 set as records of another program have it.
std::vector<uint8_t> record_bytes(const std::vector<Face>& faces, bool foreign = false) {
  // The length field L sits at offset 92 and the face count at 94. Faces follow from offset 96,
  // each with its name at 0, its size count at 34 and two bytes per size from 36. "Line Printer"
  // with sizes 10 and 12 so takes 40 bytes.
  std::vector<uint8_t> b(94, 0);
  std::memcpy(b.data(), "Office Laser", 12);
  if (foreign) std::memset(b.data(), 'D', 33);
  put16(b, 92, 2);
  b.resize(96);
  put16(b, 94, static_cast<int16_t>(faces.size()));
  for (const Face& f : faces) {
    size_t at = b.size();
    // The new bytes are zero, which also ends the face name copied in next.
    b.resize(at + 36 + 2 * f.sizes.size(), 0);
    std::memcpy(b.data() + at, f.name.c_str(), f.name.size());
    put16(b, at + 34, static_cast<int16_t>(f.sizes.size()));
    for (size_t k = 0; k < f.sizes.size(); ++k) put16(b, at + 36 + 2 * k, f.sizes[k]);
  }
  return b;
}

class Choices : public PrintDesk {
 protected:
  // Builds the expected faces straight from the screen font list, with printer 0, so the choice
  // list is checked against its source.
  std::vector<Face> screen() {
    std::vector<Face> out;
    GpFontListEntry e;
    for (int i = 0; gp_font_list_entry(gp_screen_fonts, i, &e); ++i)
      out.push_back({e.name, 0, std::vector<int16_t>(e.sizes, e.sizes + e.count)});
    return out;
  }
  std::vector<Face> choices(uint32_t record) {
    MmHandle list = 0;
    uint32_t n = gp_font_choice_list(record, &list);
    // The faces are copied out before the list is freed; the returned count must match the list's
    // own length.
    std::vector<Face> out = faces_of(list);
    EXPECT_EQ(n, out.size());
    gp_font_choice_free(list);
    return out;
  }
};

TEST_F(Choices, ScreenFacesComeFirstThenThePrintersOwn) {
  std::vector<Face> on_screen = screen();
  ASSERT_FALSE(on_screen.empty());
  EXPECT_EQ(choices(0), on_screen) << "without a printer, the screen's faces with their sizes";

  // One face with sizes and one without, so both forms of a printer's face are covered. The 1 is
  // the printer mark that screen faces have as 0.
  std::vector<Face> printer = {{"Line Printer", 1, {10, 12}}, {"Scalable", 1, {}}};
  std::vector<uint8_t> bytes = record_bytes(printer);
  MmHandle record = prn_printer_from_bytes(bytes.data(), bytes.size());
  ASSERT_NE(record, 0u);
  std::vector<Face> expected = on_screen;
  expected.insert(expected.end(), printer.begin(), printer.end());
  EXPECT_EQ(choices(record), expected);
  prn_free_printer(record);
}

TEST_F(Choices, PrintersWithoutAUsableListAddNothing) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"an empty record", record_bytes({})},
      {"a record of another program", record_bytes({{"Line Printer", 1, {10}}}, true)},
  };
  std::vector<uint8_t> unlisted = record_bytes({});
  // A count of -1 replaces the 0 of an empty list. The record still loads, and must add as little
  // as an empty one.
  put16(unlisted, 94, -1);
  std::vector<Face> on_screen = screen();
  for (const Case& c : cases) {
    MmHandle record = prn_printer_from_bytes(c.bytes.data(), c.bytes.size());
    ASSERT_NE(record, 0u) << c.what;
    EXPECT_EQ(choices(record), on_screen) << c.what;
    prn_free_printer(record);
  }
  MmHandle record = prn_printer_from_bytes(unlisted.data(), unlisted.size());
  ASSERT_NE(record, 0u);
  EXPECT_EQ(choices(record), on_screen) << "a record whose list was never built";
  prn_free_printer(record);
}

}  // namespace
