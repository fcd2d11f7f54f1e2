/*
 * Checks how settings are read from an INI file with built-in defaults behind it. Each test writes
 * its text to a file in a fresh folder, which an environment variable names, and then asks for
 * values through the pl functions. Two helpers stand between most tests and the string lookup;
 * they compare the answered length with what is really in the buffer, so each lookup made through
 * them also checks the terminators. The environment belongs to the whole process, so the fixture
 * sets the variable before a test and removes it after.
 */
#include "platform/profile.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Each test gets a temporary folder and a WIN.INI there named by QUILLSTAR_WININI.
class Profile : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/profile_test_XXXXXX";
    // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array and
    // not a literal.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    ini_ = dir_ / "win.ini";
    setenv("QUILLSTAR_WININI", ini_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("QUILLSTAR_WININI");
    fs::remove_all(dir_);
  }
  // Binary mode keeps \r\n and \n exactly as the test gives them. The temporary stream closes at
  // the end of the statement, so the text is in the file before the next lookup.
  void write(const std::string& text) { std::ofstream(ini_, std::ios::binary) << text; }
  // `size` is what the lookup is told and must not exceed the 64 bytes of the buffer; smaller
  // values test the cutting. The answer must be the length without the terminator.
  std::string get(const char* section, const char* key, const char* def = "none", int size = 64) {
    char buffer[64];
    int n = pl::GetProfileString(section, key, def, buffer, size);
    EXPECT_EQ(n, static_cast<int>(std::strlen(buffer)));
    return buffer;
  }
  // A null-key answer: the names, each followed by "|", as a string.
  std::string keys(const char* section, int size, int* answer = nullptr) {
    char buffer[64];
    // The filler makes a missing terminator visible.
    std::memset(buffer, '#', sizeof buffer);
    int n = pl::GetProfileString(section, nullptr, "", buffer, size);
    if (answer) *answer = n;
    std::string out;
    for (int i = 0; i < n; ++i) out += buffer[i] ? buffer[i] : '|';
    EXPECT_EQ(buffer[n], '\0');
    // After a whole name, buffer[n - 1] is that name's own end and buffer[n] the second one. After
    // a cut name both ends come behind it, at n and n + 1. An empty list is checked at buffer[0]
    // only.
    EXPECT_EQ(buffer[n + (n > 0 && buffer[n - 1] != '\0' ? 1 : 0)], '\0') << "doubly ended";
    return out;
  }
  fs::path dir_, ini_;
};

TEST_F(Profile, SectionsAndKeysIgnoreCaseAndMissingKeysGiveTheDefault) {
  write("; comment\r\n[Windows]\r\n  Device = PDF Writer,pdf,FILE:  \r\nload=\r\n[devices]\nPDF Writer=pdf,FILE:\n");
  EXPECT_EQ(get("windows", "DEVICE"), "PDF Writer,pdf,FILE:");
  EXPECT_EQ(get("WINDOWS", "device"), "PDF Writer,pdf,FILE:");
  EXPECT_EQ(get("Devices", "pdf writer"), "pdf,FILE:");
  EXPECT_EQ(get("windows", "load"), "") << "an empty value is a value";
  EXPECT_EQ(get("windows", "run", "dflt"), "dflt");
  EXPECT_EQ(get("nosuch", "device", "dflt"), "dflt");
  // Size 5 leaves four characters and the end, and the space at the cut is kept.
  EXPECT_EQ(get("windows", "device", "", 5), "PDF ");
  EXPECT_EQ(get(nullptr, "device", "dflt"), "dflt");
}

TEST_F(Profile, FirstOfTwoEqualKeysHolds) {
  // The two intl sections count as one although their case differs: sDate keeps its first value,
  // and iDate is found in the later section.
  write("[intl]\nsDate=.\nSDATE=/\n[other]\nsDate=x\n[INTL]\nsdate=!\niDate=1\n");
  EXPECT_EQ(get("intl", "sDate"), ".");
  EXPECT_EQ(get("intl", "iDate"), "1");
}

TEST_F(Profile, FileKeysHideBuiltInDefaultsAndTheOthersRemain) {
  write("[intl]\niDate=1\n");
  EXPECT_EQ(get("intl", "iDate"), "1");
  EXPECT_EQ(get("intl", "sDate"), "-");
  EXPECT_EQ(get("intl", "iMeasure"), "0");
  fs::remove(ini_);
  EXPECT_EQ(get("intl", "iDate"), "2") << "a missing file is an empty one";
}

TEST_F(Profile, NullKeyListsTheKeysDoublyEnded) {
  write("[devices]\nAlpha=a,LPT1:\nBeta=b,LPT2:\n[intl]\nsTime=.\nExtra=1\n");
  // The file's names come first in file order, followed by the built-in ones.
  EXPECT_EQ(keys("devices", 64), "Alpha|Beta|PDF Printer|PNG Printer|");
  EXPECT_EQ(keys("intl", 64), "sTime|Extra|sDate|iDate|iTime|iMeasure|");
  EXPECT_EQ(keys("nosuch", 64), "");
  int n = 0;
  // Two bytes are kept for the double end, so size 9 leaves 7: "Alpha", its end and "B". Size 8
  // leaves just the whole name, and size 7 leaves "Alpha" without its own end.
  EXPECT_EQ(keys("devices", 9, &n), "Alpha|B");
  EXPECT_EQ(n, 7);
  EXPECT_EQ(keys("devices", 8, &n), "Alpha|");
  EXPECT_EQ(n, 6);
  EXPECT_EQ(keys("devices", 7, &n), "Alpha");
  EXPECT_EQ(n, 5);
}

TEST_F(Profile, GetProfileIntReadsLeadingDigits) {
  write("[n]\na=12\nb=12abc\nc=abc\nd= 7 \ne=-1\nf=\ng=+3\nh=70000\n");
  struct Case {
    const char* key;
    // The answer has 16 bits: -1 becomes 0xFFFF and 70000 becomes 4464. A key without digits gives
    // 0; the default of 42 is only for a missing key.
    unsigned want;
  } cases[] = {{"a", 12}, {"b", 12}, {"c", 0}, {"d", 7}, {"e", 0xFFFF}, {"f", 0}, {"g", 3}, {"h", 70000 & 0xFFFF},
               {"missing", 42}};
  for (const Case& c : cases) EXPECT_EQ(pl::GetProfileInt("n", c.key, 42), c.want) << c.key;
  EXPECT_EQ(pl::GetProfileInt("intl", "iTime", 9), 1u) << "built-in default";
}

TEST_F(Profile, PathComesFromTheEnvironment) {
  EXPECT_EQ(pl::profile_path(), ini_.string());
  const char* xdg = getenv("XDG_CONFIG_HOME");
  // Copied, because the pointer from getenv may no longer hold once the variable is changed.
  std::string saved_xdg = xdg ? xdg : "";
  unsetenv("QUILLSTAR_WININI");
  setenv("XDG_CONFIG_HOME", "/x/conf", 1);
  EXPECT_EQ(pl::profile_path(), "/x/conf/quillstar/win.ini");
  unsetenv("XDG_CONFIG_HOME");
  const char* home = getenv("HOME");
  EXPECT_EQ(pl::profile_path(), std::string(home ? home : "") + "/.config/quillstar/win.ini");
  if (xdg) setenv("XDG_CONFIG_HOME", saved_xdg.c_str(), 1);
}

// The fuzz target's corpus reads as the program reads it: the values it
// holds, the defaults of what it lacks, and no fault.
TEST_F(Profile, TheFuzzCorpusReads) {
  struct Case {
    const char* file;
    const char* section;
    const char* key;
    const char* value;
  } cases[] = {{"win.ini", "intl", "sShortDate", "dd/MM/yyyy"}, {"win.ini", "devices", "Pages", "PNG,FILE:"},
               {"odd.ini", "devices", "A", "B"}, {"bytes.ini", "nowhere", "k", "none"}};
  for (const Case& c : cases) {
    // Each corpus file is copied over the test's own INI, since that is the path the lookups read.
    fs::copy_file(fs::path(QUILL_TEST_DATA) / "corpus" / "profile" / c.file, ini_, fs::copy_options::overwrite_existing);
    EXPECT_EQ(get(c.section, c.key), c.value) << c.file;
  }
  int files = 0;
  for (const auto& e : fs::directory_iterator(fs::path(QUILL_TEST_DATA) / "corpus" / "profile")) {
    fs::copy_file(e.path(), ini_, fs::copy_options::overwrite_existing);
    for (const char* section : {"intl", "windows", "devices", "x"}) {
      keys(section, 5);
      keys(section, 64);
      get(section, "iMeasure", "none", 3);
      pl::GetProfileInt(section, "iMeasure", 1);
    }
    ++files;
  }
  // Without this count an empty corpus folder would pass unnoticed. It has to change when a file
  // is added.
  EXPECT_EQ(files, 3);
}

}  // namespace
