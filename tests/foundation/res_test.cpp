/*
 * Checks that strings, string lists and long texts come out of a resource directory intact, and
 * that regional settings read from an ini file turn into the expected date and time pictures. The
 * Res tests install a test directory and start the memory manager, because loaded lists and texts
 * arrive as its blocks, which the test then releases. ResDamaged builds broken directories by
 * hand. The Intl tests write win.ini, have it read and then ask for the result. Both groups change
 * process-wide state, so they put it back when done.
 */
#include "foundation/res.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/app.h"
#include "foundation/intl.h"
#include "platform/kernel.h"
#include "platform/resource.h"

const pl::ResDirectory& test_resources();

namespace {

namespace fs = std::filesystem;

class Res : public testing::Test {
 protected:
  void SetUp() override {
    // The installed directory is process-wide, so the previous one is kept and TearDown puts it
    // back for later tests.
    saved_ = pl::resource_install(&test_resources());
    mm_module_init();
  }
  void TearDown() override {
    mm_module_term();
    pl::resource_install(saved_);
  }
  // The length comes from mm_size and not from a NUL, so embedded NULs and surplus bytes at the
  // end show up in a comparison.
  static std::string block_bytes(MmHandle h) {
    const char* p = static_cast<const char*>(mm_deref(h, 0));
    return std::string(p, mm_size(h));
  }
  const pl::ResDirectory* saved_ = nullptr;
};

TEST_F(Res, LoadStringCutsToTheBufferAndRefusesMissingOrEmpty) {
  char buffer[16];
  EXPECT_EQ(res_load_string(buffer, sizeof buffer, 7), 7);
  EXPECT_STREQ(buffer, "Project");
  // Size 5 leaves room for four characters and the NUL; the answer counts the characters copied,
  // not the full 7.
  EXPECT_EQ(res_load_string(buffer, 5, 7), 4);
  EXPECT_STREQ(buffer, "Proj");
  for (uint16_t id : {8, 9, 40000})
    EXPECT_EQ(err_catch([&] { res_load_string(buffer, sizeof buffer, id); }), RES_ERR_MISSING) << id;
}

TEST_F(Res, ListStringCutsToTheBuffer) {
  char buffer[16];
  res_list_string(buffer, 5, 20, 0);
  EXPECT_STREQ(buffer, "Proj");
  res_list_string(buffer, sizeof buffer, 20, 2);
  EXPECT_STREQ(buffer, "Relationship");
  res_list_string(buffer, sizeof buffer, 15, 0);
  EXPECT_STREQ(buffer, "last of the fir");
}

// Where a list lives: resource n / 16 + 1, slot n mod 16.
TEST_F(Res, ListFindAnswersTheListInsideItsLockedResource) {
  // List 20 gives 20 / 16 + 1 = 2 and 20 mod 16 = 4; list 15 sits in the last slot of resource 1.
  struct Case {
    uint16_t list, resource, slot;
  } cases[] = {{20, 2, 4}, {15, 1, 15}, {21, 2, 5}};
  for (const Case& c : cases) {
    pl::HRSRC r = pl::FindResource(1, pl::MAKEINTRESOURCE(c.resource), pl::MAKEINTRESOURCE(pl::RT_STRINGLIST));
    ASSERT_NE(r, 0) << c.list;
    pl::HGLOBAL loaded = pl::LoadResource(1, r);
    // This lock is the test's own and yields the base address; res_list_find adds a second one on
    // the same handle, so two unlocks are needed below.
    const uint8_t* base = static_cast<const uint8_t*>(pl::LockResource(loaded));
    pl::HGLOBAL h = 0;
    const uint8_t* list = res_list_find(c.list, &h);
    EXPECT_EQ(h, loaded) << c.list;
    // A slot is a 16-bit offset, low byte first, counted from the start of the resource.
    EXPECT_EQ(list, base + (base[2 * c.slot] | base[2 * c.slot + 1] << 8)) << c.list;
    EXPECT_NE(pl::UnlockResource(h), 0) << "the caller's lock is still held";
    EXPECT_EQ(pl::UnlockResource(h), 0);
  }
}

TEST_F(Res, ListCountAndMissingEntries) {
  // Starts at a value neither list has, so a call that leaves it untouched cannot pass.
  uint16_t count = 99;
  res_list_count(&count, 20);
  EXPECT_EQ(count, 3);
  res_list_count(&count, 21);
  EXPECT_EQ(count, 0);
  char buffer[16];
  pl::HGLOBAL h = 0;
  EXPECT_EQ(err_catch([&] { res_list_string(buffer, sizeof buffer, 20, 3); }), RES_ERR_MISSING) << "index == count";
  EXPECT_EQ(err_catch([&] { res_list_string(buffer, sizeof buffer, 21, 0); }), RES_ERR_MISSING) << "empty list";
  EXPECT_EQ(err_catch([&] { res_list_count(&count, 22); }), RES_ERR_MISSING) << "empty slot";
  EXPECT_EQ(err_catch([&] { res_list_find(100, &h); }), RES_ERR_MISSING) << "missing resource";
}

TEST_F(Res, ListLoadCopiesTheWholeListWithItsOffsets) {
  MmHandle h = 0;
  EXPECT_EQ(res_list_load(&h, 20), 3);
  // The count 3, then the offsets 8, 16 and 23 from the start of the block: the header takes 2 + 3
  // * 2 = 8 bytes, "Project" with its NUL 8 more, "Entity" 7. The lengths are given because the
  // literals contain NULs.
  std::string want("\x03\x00\x08\x00\x10\x00\x17\x00", 8);
  want += std::string("Project\0Entity\0Relationship\0", 28);
  EXPECT_EQ(block_bytes(h), want);
  mm_release(h, 0);
  // An empty list still gets a block, holding just the two bytes of its zero count.
  EXPECT_EQ(res_list_load(&h, 21), 0);
  EXPECT_EQ(block_bytes(h), std::string(2, '\0'));
  mm_release(h, 0);
}

TEST_F(Res, TextLoadStopsAtTheFirstNul) {
  struct Case {
    uint16_t id;
    // Includes the closing NUL, so the block must be exactly one byte longer than the text.
    std::string want;
  } cases[] = {
      {1, std::string("Hello\r\nworld\0", 13)},
      {2, std::string(1, '\0')},  // 64 zero bytes: an empty text
      {3, std::string("ab\0", 3)},
      {4, std::string(1, '\0')},
  };
  for (const Case& c : cases) {
    MmHandle h = 0;
    res_text_load(&h, c.id);
    EXPECT_EQ(block_bytes(h), c.want) << c.id;
    mm_release(h, 0);
  }
  MmHandle h = 0;
  EXPECT_EQ(err_catch([&] { res_text_load(&h, 5); }), RES_ERR_MISSING);
}

// List resources whose offsets leave the resource are refused, never followed.
TEST(ResDamaged, ListsThatLeaveTheirResourceAreMissing) {
  // Builds the 32-byte table of sixteen slots, with the offset of list 0 in the first.
  auto header = [](uint16_t slot0) {
    std::vector<unsigned char> b(32, 0);
    b[0] = static_cast<unsigned char>(slot0);
    b[1] = static_cast<unsigned char>(slot0 >> 8);
    return b;
  };
  // Slot 0 points to byte 32 of a resource that is only two bytes long.
  std::vector<unsigned char> shorter = {32, 0};
  std::vector<unsigned char> past = header(0xFFF0);
  std::vector<unsigned char> counted = header(32);
  // Nine strings would need 2 + 9 * 2 = 20 bytes of count and offsets, but only four bytes follow
  // the table.
  counted.insert(counted.end(), {9, 0, 4, 0});
  std::vector<unsigned char> offset = header(32);
  // The count fits, but the string offset 200 lies beyond the six bytes of the list.
  offset.insert(offset.end(), {1, 0, 200, 0, 'a', 0});
  std::vector<unsigned char> unended = header(32);
  // The string starts inside the resource but reaches its end without a NUL.
  unended.insert(unended.end(), {1, 0, 4, 0, 'a', 'b'});
  const std::vector<unsigned char>* cases[] = {&shorter, &past, &counted, &offset, &unended};
  for (const auto* bytes : cases) {
    pl::ResEntry e = {pl::RT_STRINGLIST, 1, static_cast<uint32_t>(bytes->size()), bytes->data()};
    pl::ResDirectory d = {&e, 1};
    const pl::ResDirectory* saved = pl::resource_install(&d);
    char buffer[8];
    EXPECT_EQ(err_catch([&] { res_list_string(buffer, sizeof buffer, 0, 0); }), RES_ERR_MISSING)
        << bytes - &shorter;
    // Put back inside the loop, because the directory and its entry are locals of this pass.
    pl::resource_install(saved);
  }
}

// ---- Regional settings --------------------------------------------------------

class Intl : public testing::Test {
 protected:
  void SetUp() override {
    // A writable array, since mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/intl_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    setenv("QUILLSTAR_WININI", (dir_ / "win.ini").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("QUILLSTAR_WININI");
    fs::remove_all(dir_);
    // Read once more after the variable and the file are gone, so the last case's settings do not
    // reach later tests.
    app_intl_read();
  }
  std::string picture(const std::string& ini, uint16_t flags) {
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is read; opening it also discards the previous case's text.
    std::ofstream(dir_ / "win.ini") << "[intl]\n" << ini;
    app_intl_read();
    char buffer[APP_INTL_PICTURES_SIZE];
    app_intl_picture(buffer, flags);
    return buffer;
  }
  fs::path dir_;
};

TEST_F(Intl, PicturesFollowTheRegionalSettings) {
  // Flag 1 asks for the date, 2 for the time, 3 for both with a blank between. Only the first
  // character of a separator counts, so "ab" gives "yyyyammadd", and an empty one falls back to
  // "-".
  struct Case {
    const char* ini;
    uint16_t flags;
    const char* want;
  } cases[] = {
      {"", 3, "yyyy-mm-dd hh24:mi:ss"},
      {"", 1, "yyyy-mm-dd"},
      {"", 2, "hh24:mi:ss"},
      {"", 0, ""},
      {"iDate=1\nsDate=.\n", 1, "dd.mm.yyyy"},
      {"iDate=0\nsDate=/\n", 1, "mm/dd/yyyy"},
      {"iDate=3\n", 1, "yyyy-mm-dd"},
      {"iDate=-1\nsDate=ab\n", 1, "yyyyammadd"},
      {"sDate=ab\n", 1, "yyyyammadd"},
      {"sDate=\n", 1, "yyyy-mm-dd"},
      {"iTime=0\nsTime=:\n", 2, "hh12:mi:ss am"},
      {"iTime=0\nsTime=.\niDate=1\nsDate=/\n", 3, "dd/mm/yyyy hh12.mi.ss am"},
      {"iTime=2\nsTime=h\n", 2, "hh24hmihss"},
  };
  for (const Case& c : cases) EXPECT_EQ(picture(c.ini, c.flags), c.want) << c.ini << "/" << c.flags;
}

TEST_F(Intl, MetricUnlessMeasureSaysOtherwise) {
  // Called only to write and read the settings; the picture itself is not looked at.
  picture("", 1);
  EXPECT_EQ(app_intl_is_metric(), 1);
  picture("iMeasure=1\n", 1);
  EXPECT_EQ(app_intl_is_metric(), 0);
  picture("iMeasure=0\n", 1);
  EXPECT_EQ(app_intl_is_metric(), 1);
}

TEST_F(Intl, ModuleIsTheFirstOfTheTableAndReadsThePictures) {
  EXPECT_EQ(app_module_table()[APP_MOD_INTL - 1].init, app_intl_module_init);
  EXPECT_EQ(app_module_table()[APP_MOD_INTL - 1].term, app_intl_module_term);
  std::ofstream(dir_ / "win.ini") << "[intl]\niDate=1\nsDate=.\n";
  // The file is not read explicitly here, so the day-first picture below can only come from the
  // module's init.
  app_intl_module_init();
  char buffer[APP_INTL_PICTURES_SIZE];
  app_intl_picture(buffer, 1);
  EXPECT_STREQ(buffer, "dd.mm.yyyy");
  app_intl_module_term();
}

TEST(Services, ClockBeepAndTrace) {
  DateTime t{};
  date_now(&t);
  EXPECT_GE(t.year, 2024);
  EXPECT_TRUE(t.month >= 1 && t.month <= 12);
  EXPECT_TRUE(t.day >= 1 && t.day <= 31);
  EXPECT_LE(t.hour, 23);
  EXPECT_LE(t.minute, 59);
  EXPECT_LE(t.second, 59);
  EXPECT_LE(t.hundredths, 99);
  unsigned beeps = pl::beep_count();
  EXPECT_EQ(app_beep(), 0);
  EXPECT_EQ(pl::beep_count(), beeps + 1);
  EXPECT_EQ(app_trace("%d %s", 1, "x"), 0) << "the trace log is never open";
}

}  // namespace
