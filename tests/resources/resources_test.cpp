// The resource compiler: a script of every kind compiles into bytes that the
// platform's readers give back exactly, and faulty scripts fail with their
// file and line.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/dlgtemplate.h"
#include "platform/icontemplate.h"
#include "platform/menutemplate.h"
#include "platform/resource.h"
#include "resources/resources.h"

// Checks the resource compiler from both ends. The first group finds compiled test resources
// through the platform's own calls, compares them with byte lists worked out by hand, then feeds
// dialogs, menus, icons and bitmaps to the template readers; several are written again and must
// give the same bytes. Truncated input must be refused by those readers. The second group runs the
// compiler as a separate process on small broken scripts in a temporary directory and checks its
// exit status, message and lack of output.
const pl::ResDirectory& test_resources();

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// The installed directory is state shared by the whole process, so each test puts the test
// directory in and hands back the one it displaced. A test outside this fixture therefore still
// sees the program's resources.
class Compiled : public testing::Test {
 protected:
  void SetUp() override { saved_ = pl::resource_install(&test_resources()); }
  void TearDown() override { pl::resource_install(saved_); }

  // Copies the resource out before it is unlocked and freed, so the caller holds no pointer into
  // it. A missing resource records a failure and gives an empty vector, because a helper that
  // returns a value cannot use ASSERT.
  static Bytes bytes(uint16_t type, uint16_t id) {
    pl::HRSRC r = pl::FindResource(1, pl::MAKEINTRESOURCE(id), pl::MAKEINTRESOURCE(type));
    EXPECT_NE(r, 0) << "type " << type << " id " << id;
    if (!r) return {};
    pl::HGLOBAL h = pl::LoadResource(1, r);
    const uint8_t* p = static_cast<const uint8_t*>(pl::LockResource(h));
    Bytes b(p, p + pl::SizeofResource(1, r));
    pl::UnlockResource(h);
    pl::FreeResource(h);
    return b;
  }
  // The compiler refuses strings longer than 255 bytes, so 300 leaves room for the longest one and
  // its NUL.
  static std::string str(unsigned id) {
    char buffer[300];
    pl::LoadString(1, static_cast<pl::UINT>(id), buffer, sizeof buffer);
    return buffer;
  }
  const pl::ResDirectory* saved_ = nullptr;
};

// Deliberately a plain TEST: the Compiled fixture would have replaced the directory whose
// installation is checked here.
TEST(ProgramResources, InstallThemselvesAtStartUp) {
  EXPECT_EQ(pl::resource_installed(), &resources_program());
  char buffer[80];
  // The returned length leaves out the terminating NUL: carriage return and line feed make 2.
  EXPECT_EQ(pl::LoadString(1, 3050, buffer, sizeof buffer), 2);
  EXPECT_STREQ(buffer, "\r\n");
  pl::LoadString(1, 51, buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "Cancel");
  pl::LoadString(1, 52, buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "Out of resource memory. Close some windows and save your work.");
}

TEST_F(Compiled, DirectoryIsSortedAndUnique) {
  const pl::ResDirectory& d = test_resources();
  // Pairs compare by type first, then id. The comparison is strict, so a repeated type and id
  // fails as well as a wrong order.
  for (size_t i = 1; i < d.count; ++i)
    EXPECT_LT(std::make_pair(d.entries[i - 1].type, d.entries[i - 1].id),
              std::make_pair(d.entries[i].type, d.entries[i].id));
}

TEST_F(Compiled, StringsAreInCodePage1252) {
  EXPECT_EQ(str(1), "Caf\xE9 \xE0 la cr\xE8me \x96 \x93quoted\x94");
  EXPECT_EQ(str(2), "tab\there\r\n");
  EXPECT_EQ(str(17), "");
  EXPECT_EQ(str(20), "\x80\xFF\\\"");
  // Block 2 holds strings 16 to 31: 17 empty, 20 set, the rest missing.
  Bytes block = bytes(pl::RT_STRING, 2);
  Bytes want(15, 0);  // the length bytes of the 15 other slots
  // Each slot is a length byte followed by its characters. String 20 is slot 4, so four zero
  // lengths (16 to 19) come first, then length 4 with four characters, then eleven zeros: 20 bytes
  // in all.
  want.insert(want.begin() + 4, {4, 0x80, 0xFF, '\\', '"'});
  EXPECT_EQ(block, want);
}

TEST_F(Compiled, ListsArePackedSixteenToAResource) {
  // Lists 20 and 21 are slots 4 and 5 of resource 2.
  Bytes want(32, 0);
  // The resource opens with sixteen 2-byte offsets, so slot 4's offset is at byte 8 and the first
  // list starts right after the table, at 32.
  want[8] = 32;
  // List 20 takes 8 bytes of header and 8 + 7 + 13 bytes of strings with their NULs, 36 together,
  // so list 21 starts at 32 + 36 = 68.
  want[10] = 68;
  // A list is its count, then one offset per string measured from the start of the list: 8 after
  // the header, 8 + 8 = 16, 16 + 7 = 23.
  Bytes list20 = {3, 0, 8, 0, 16, 0, 23, 0};
  for (const char* s : {"Project", "Entity", "Relationship"}) list20.insert(list20.end(), s, s + strlen(s) + 1);
  want.insert(want.end(), list20.begin(), list20.end());
  // List 21 is defined but empty: it has an offset and a count of 0, whereas a list that is not
  // defined has offset 0.
  want.insert(want.end(), {0, 0});
  EXPECT_EQ(bytes(pl::RT_STRINGLIST, 2), want);
  // List 36 (one empty string) is slot 4 of resource 3.
  Bytes want3(32, 0);
  want3[8] = 32;
  want3.insert(want3.end(), {1, 0, 4, 0, 0});
  EXPECT_EQ(bytes(pl::RT_STRINGLIST, 3), want3);
  // No list from 0 to 15 is defined, so their resource is left out altogether rather than written
  // with an empty table.
  EXPECT_EQ(pl::FindResource(1, pl::MAKEINTRESOURCE(1), pl::MAKEINTRESOURCE(pl::RT_STRINGLIST)), 0);
}

TEST_F(Compiled, TextsKeepTheirBytes) {
  // Takes a std::string so that an embedded NUL counts as data; the expected bytes also show that
  // no terminator is added.
  auto text = [](const std::string& s) { return Bytes(s.begin(), s.end()); };
  EXPECT_EQ(bytes(pl::RT_TEXT, 5), text("First line\r\nsecond"));
  EXPECT_EQ(bytes(pl::RT_TEXT, 6), text("Line one\nLigne deux \x96 fin"));
  EXPECT_EQ(bytes(pl::RT_TEXT, 7), text(std::string("ab\0cd", 5)));
  EXPECT_EQ(bytes(1000, 1001), text(std::string("RAW\0BYTES\xFF", 10)));
}

TEST_F(Compiled, DialogTemplatesHaveTheDocumentedLayout) {
  Bytes small = bytes(pl::RT_DIALOG, 51);
  // Four bytes of style, one of item count, then x, y, width and height as words. 0xFF announces
  // an ordinal, here menu 3; the class name and an empty caption follow. Without a font there is
  // no point size or face at all.
  Bytes want = {0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 0, 10, 0, 0xFF, 3, 0, 'M', 'y', 'C', 'l', 'a', 's', 's', 0, 0};
  EXPECT_EQ(small, want);

  Bytes b = bytes(pl::RT_DIALOG, 50);
  pl::DialogTemplate d;
  ASSERT_TRUE(pl::dialog_template_read(b.data(), b.size(), d));
  EXPECT_EQ(d.style, 0x40C000C0u) << "FONT sets the font bit";
  EXPECT_EQ(d.x, 10);
  EXPECT_EQ(d.y, -20);
  EXPECT_EQ(d.cx, 200);
  EXPECT_EQ(d.cy, 100);
  EXPECT_FALSE(d.menu.is_ordinal);
  EXPECT_EQ(d.menu.text, "");
  EXPECT_EQ(d.caption, "Alert");
  EXPECT_EQ(d.point_size, 8);
  EXPECT_EQ(d.face, "Helv");
  ASSERT_EQ(d.items.size(), 3u);
  EXPECT_EQ(d.items[0].text.text, "OK");
  EXPECT_EQ(d.items[0].id, 1);
  EXPECT_EQ(d.items[0].class_ordinal, pl::DLGT_CLASS_BUTTON);
  EXPECT_EQ(d.items[0].style, 0xA0000001u) << "the platform's WS_CHILD | WS_VISIBLE";
  EXPECT_EQ(d.items[0].y, 80);
  EXPECT_EQ(d.items[0].cy, 14);
  EXPECT_TRUE(d.items[1].text.is_ordinal);
  EXPECT_EQ(d.items[1].text.ordinal, 6);
  EXPECT_EQ(d.items[1].class_ordinal, pl::DLGT_CLASS_STATIC);
  // Ordinal 0 means that the class is given by name instead.
  EXPECT_EQ(d.items[2].class_ordinal, 0);
  EXPECT_EQ(d.items[2].class_name, "PALETTE");
  EXPECT_EQ(d.items[2].text.text, "201 14 7 2");

  Bytes again;
  ASSERT_TRUE(pl::dialog_template_write(d, again));
  EXPECT_EQ(again, b);
  // Every shorter prefix, the empty one included, must be refused, so the reader has to check the
  // remaining length before each field.
  for (size_t cut = 0; cut < b.size(); ++cut)
    EXPECT_FALSE(pl::dialog_template_read(b.data(), cut, d)) << "cut at " << cut;
}

TEST_F(Compiled, DialogWithoutItsFontKeepsTheRest) {
  Bytes b = bytes(pl::RT_DIALOG, 50);
  pl::DialogTemplate d;
  ASSERT_TRUE(pl::dialog_template_read(b.data(), b.size(), d));
  // Only the style bit is cleared while the face stays in d, which shows that the writer goes by
  // the bit and not by the text.
  d.style &= ~pl::DLGT_SETFONT;
  Bytes bare;
  ASSERT_TRUE(pl::dialog_template_write(d, bare));
  EXPECT_EQ(bare.size(), b.size() - 2 - 5) << "point size and \"Helv\" dropped";
  pl::DialogTemplate back;
  ASSERT_TRUE(pl::dialog_template_read(bare.data(), bare.size(), back));
  EXPECT_EQ(back.face, "");
  EXPECT_EQ(back.items.size(), 3u);
  EXPECT_EQ(back.items[2].text.text, "201 14 7 2");
}

TEST_F(Compiled, MenusHaveTheDocumentedLayout) {
  Bytes b = bytes(pl::RT_MENU, 1);
  // Two zero header words, then the popup flag. A popup carries no id, so its text follows the
  // flags directly; an ordinary item has flags, id and text.
  Bytes want = {0, 0, 0, 0, 0x10, 0};
  auto text = [&](const char* s) { want.insert(want.end(), s, s + strlen(s) + 1); };
  text("&File");
  want.insert(want.end(), {0, 0, 101, 0});
  text("&Open...\tCtrl+O");
  // The separator: zero flags, zero id and an empty text, five bytes.
  want.insert(want.end(), {0, 0, 0, 0, 0});
  // 0x89 is the end mark 0x80 with checked 0x08 and grayed 0x01. The end mark closes the popup's
  // items and is gone from the flags once read.
  want.insert(want.end(), {0x89, 0, 102, 0});
  text("E&xit");
  // The last top-level item joins the help flag 0x4000 with the end mark 0x80; its id 0x0384 is
  // 900.
  want.insert(want.end(), {0x80, 0x40, 0x84, 0x03});
  text("&Help");
  EXPECT_EQ(b, want);

  std::vector<pl::MenuTemplateItem> m;
  ASSERT_TRUE(pl::menu_template_read(b.data(), b.size(), m));
  ASSERT_EQ(m.size(), 2u);
  EXPECT_TRUE(m[0].popup);
  ASSERT_EQ(m[0].items.size(), 3u);
  EXPECT_EQ(m[0].items[1].text, "") << "separator";
  EXPECT_EQ(m[0].items[2].flags, pl::MT_GRAYED | pl::MT_CHECKED);
  EXPECT_EQ(m[1].flags, pl::MT_HELP);
  Bytes again;
  ASSERT_TRUE(pl::menu_template_write(m, again));
  EXPECT_EQ(again, b);
  for (size_t cut = 0; cut < b.size(); ++cut)
    EXPECT_FALSE(pl::menu_template_read(b.data(), cut, m)) << "cut at " << cut;
}

TEST_F(Compiled, AcceleratorsHaveTheDocumentedLayout) {
  // Five bytes an entry: flags, key word, command word. Ctrl+O is stored as the control character
  // 15. The last entry's 0x93 is the end flag 0x80 added to the three flags checked below.
  Bytes want = {0x00, 15, 0, 101, 0, 0x00, 'a', 0, 102, 0, 0x0D, 'X', 0, 103, 0, 0x93, 0x70, 0, 0x84, 0x03};
  Bytes b = bytes(pl::RT_ACCELERATOR, 1);
  EXPECT_EQ(b, want);
  std::vector<pl::AccelEntry> table;
  ASSERT_TRUE(pl::accel_template_read(b.data(), b.size(), table));
  ASSERT_EQ(table.size(), 4u);
  EXPECT_EQ(table[3].flags, pl::ACC_VIRTKEY | pl::ACC_ALT | pl::ACC_NOINVERT);
  EXPECT_EQ(table[3].cmd, 900);
  // Dropping five bytes removes exactly the last entry, so what remains is whole entries without
  // an end mark, and the size alone cannot reveal the cut.
  EXPECT_FALSE(pl::accel_template_read(b.data(), b.size() - 5, table)) << "no end flag";
}

TEST_F(Compiled, PicturesHaveTheDocumentedLayout) {
  Bytes icon = bytes(pl::RT_ICON, 2);
  // Width, height and hot spot as words, then the mask at one bit a pixel, then the colours at
  // four. Rows are padded to two bytes: mask row 0x20 0 reads 0, 0, 1 and colour row 0xF9 0xA0
  // reads 15, 9, 10.
  EXPECT_EQ(icon, (Bytes{3, 0, 2, 0, 0, 0, 0, 0, 0x20, 0, 0x80, 0, 0x0F, 0x00, 0xF9, 0xA0}));
  pl::IconImage img;
  ASSERT_TRUE(pl::icon_template_read(icon.data(), icon.size(), img));
  EXPECT_EQ(img.mask, (Bytes{0, 0, 1, 1, 0, 0}));
  EXPECT_EQ(img.colour, (Bytes{0, 15, 0, 15, 9, 10}));

  Bytes cursor = bytes(pl::RT_CURSOR, 129);
  ASSERT_TRUE(pl::icon_template_read(cursor.data(), cursor.size(), img));
  EXPECT_EQ(img.width, 4);
  EXPECT_EQ(img.height, 2);
  EXPECT_EQ(img.hot_x, 1);
  EXPECT_EQ(img.hot_y, 0);
  Bytes again;
  ASSERT_TRUE(pl::icon_template_write(img, again));
  EXPECT_EQ(again, cursor);

  Bytes bitmap = bytes(pl::RT_BITMAP, 3);
  EXPECT_EQ(bitmap, (Bytes{3, 0, 2, 0, 4, 0, 0x01, 0x20, 0xFE, 0xD0}));
  pl::BitmapImage bm;
  ASSERT_TRUE(pl::bitmap_template_read(bitmap.data(), bitmap.size(), bm));
  EXPECT_EQ(bm.colour, (Bytes{0, 1, 2, 15, 14, 13}));
  EXPECT_FALSE(pl::bitmap_template_read(bitmap.data(), bitmap.size() - 1, bm));
  EXPECT_FALSE(pl::icon_template_read(icon.data(), icon.size() - 1, img));
}

// ---- Faulty scripts -----------------------------------------------------------

class Faulty : public testing::Test {
 protected:
  // mkdtemp writes the chosen name into its argument, so the pattern must be a writable array. A
  // failed ASSERT here keeps the test body from running.
  void SetUp() override {
    char pattern[] = "/tmp/rc_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Compiles text as bad.rc; answers the exit status and what was printed.
  int compile(const std::string& text, std::string* printed) {
    // The temporary stream is closed at the end of this statement, so the script is complete on
    // disk before the compiler starts. Binary mode keeps the malformed bytes as given.
    std::ofstream(dir_ / "bad.rc", std::ios::binary) << text;
    // popen reads standard output only, so the error stream is folded into it.
    std::string cmd = std::string(QUILL_RC) + " --name x --output " + (dir_ / "out.cpp").string() + " " +
                      (dir_ / "bad.rc").string() + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    char buffer[512];
    printed->clear();
    while (fgets(buffer, sizeof buffer, p)) *printed += buffer;
    int status = pclose(p);
    // A compiler killed by a signal gives -1, so a crash cannot pass for the ordinary failure
    // status 1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  fs::path dir_;
};

TEST_F(Faulty, FailsWithFileAndLine) {
  std::string big(70000, 'x');
  struct Case {
    const char* what;
    std::string script;
    // The line where the compiler notices the fault, which may come after its cause: an id without
    // text is reported at the END found in its place, but an empty popup at its POPUP line.
    int line;
    std::string message;
  } cases[] = {
      {"unmappable", "STRINGTABLE\nBEGIN\n  1 \"Ohm \xCE\xA9\"\nEND\n", 3, "character U+3A9 has no place in code page 1252"},
      {"unmappable in a comment", "// \xE2\x82\xAC is fine, \xE2\x80\x81 is not\n", 1, "character U+2001 has no place"},
      {"not UTF-8", "\n\nSTRINGTABLE BEGIN 1 \"\xC3(\" END\n", 3, "bytes that are not UTF-8"},
      {"string without its id's text", "STRINGTABLE\nBEGIN\n  5\nEND\n", 4, "expected a string, found 'END'"},
      {"unclosed string", "STRINGTABLE\nBEGIN\n  5 \"abc\n END\n", 3, "a string is not closed on its line"},
      {"unknown statement", "\nFOO 1\n", 2, "unknown resource statement 'FOO'"},
      {"unknown symbol", "DIALOG 1, 0, 0, 1, 1\nSTYLE WS_BOGUS\nBEGIN END\n", 2, "expected a number, found 'WS_BOGUS'"},
      {"bad number", "TEXT 12x BEGIN END\n", 1, "malformed number"},
      {"id out of range", "TEXT 70000 BEGIN END\n", 1, "resource id 70000 is outside 1 to 65535"},
      {"missing comma", "DIALOG 1, 0, 0 1, 1 BEGIN END\n", 1, "expected a comma"},
      {"STRING twice", "STRINGTABLE BEGIN\n1 \"a\"\n1 \"b\"\nEND\n", 3, "STRING 1 is defined twice (first at "},
      {"STRING too long", "STRINGTABLE BEGIN\n1 \"" + std::string(256, 'y') + "\"\nEND\n", 2, "longer than 255"},
      {"NUL outside a text", "STRINGLIST 1 BEGIN\n\"a\\0b\"\nEND\n", 2, "\\0 is only allowed in a TEXT"},
      {"list resource over 64 KB", "STRINGLIST 1 BEGIN \"" + big.substr(0, 200) + "\" END\n" +
           "STRINGLIST 2 BEGIN\n" + [&] {
             // Lists 1 and 2 share a resource. 400 strings of 200 characters, each with a NUL and
             // a 2-byte offset, take 81200 bytes, past 65535, while each string stays within 255
             // so that limit is not hit first.
             std::string items;
             for (int i = 0; i < 400; ++i) items += "\"" + big.substr(0, 200) + "\"\n";
             return items;
           }() + "END\n",
       2, "hold more than 65535 bytes together"},
      {"empty popup", "MENU 1\nBEGIN\n  POPUP \"&File\"\n  BEGIN\n  END\nEND\n", 3, "at least one item"},
      {"uneven picture", "ICON 1\nBEGIN\n\"00\"\n\"0\"\nEND\n", 4, "every row of a picture has the same length"},
      {"no pixel", "ICON 1\nBEGIN\n\"00\"\n\"0#\"\nEND\n", 4, "'#' is no pixel"},
      {"no bitmap pixel", "BITMAP 1\nBEGIN\n\"0.\"\nEND\n", 3, "'.' is no pixel (0-9, A-F)"},
      {"cursor without hot spot", "CURSOR 1\nBEGIN \"0\" END\n", 2, "a cursor needs HOTSPOT"},
      {"hot spot outside", "CURSOR 1 HOTSPOT 2, 0\nBEGIN \"00\" END\n", 1, "the hot spot lies outside"},
      {"PNG bitmap", "BITMAP 4 FILE \"x.png\"\n", 1, "not supported yet"},
      {"missing file", "\nRESOURCE 1000 1 FILE \"nosuch.bin\"\n", 2, "cannot read"},
      {"two of one resource", "TEXT 3 BEGIN END\nRESOURCE 3000 3 FILE \"bad.rc\"\n", 2, "is defined twice"},
      {"shift without virtkey", "ACCELERATORS 1\nBEGIN\n\"a\", 1, SHIFT\nEND\n", 3, "SHIFT, CONTROL and ALT need VIRTKEY"},
  };
  for (const Case& c : cases) {
    std::string printed;
    EXPECT_EQ(compile(c.script, &printed), 1) << c.what;
    std::string where = (dir_ / "bad.rc").string() + ":" + std::to_string(c.line) + ": ";
    // rfind from position 0 can match only at the start, so the file and line must be the very
    // first thing printed.
    EXPECT_EQ(printed.rfind(where, 0), 0u) << c.what << ": " << printed;
    EXPECT_NE(printed.find(c.message), std::string::npos) << c.what << ": " << printed;
    // The directory is shared by all the cases, so a file left by one would also fail those after
    // it.
    EXPECT_FALSE(fs::exists(dir_ / "out.cpp")) << c.what;
  }
}

}  // namespace
