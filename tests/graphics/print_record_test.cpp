// Printer records: making them from WIN.INI through the built-in drivers,
// looking devices up, contexts and page sizes, the printer list, stored
// records from outside, the messages, and printer information ports.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "graphics/prn.h"
#include "platform/print.h"
#include "tests/graphics/print_fixture.h"

using gp_test::PrintDesk;

namespace {

// Each device stands for a case: Pages has two ports, Document uses the other built-in driver,
// LaserJet names a driver that is not built in, and Blank has no value.
constexpr const char* kIni =
    "[windows]\ndevice=Pages,PNG,FILE:\n"
    "[devices]\nPages=PNG,FILE:,LPT2:\nDocument=PDF,OUT:\nLaserJet=HPPCL,LPT1:\nBlank=\n";

std::vector<uint8_t> bytes_of(MmHandle h) {
  const auto* b = static_cast<const uint8_t*>(mm_deref(h, 0));
  return {b, b + mm_size(h)};
}
// Reads a signed little-endian word, so the bytes FF FF come out as -1, the mark for a record
// without a font list.
int16_t word(MmHandle h, uint32_t at) {
  const auto* b = static_cast<const uint8_t*>(mm_deref(h, 0));
  return static_cast<int16_t>(b[at] | (b[at + 1] << 8));
}
// The value is made unsigned before it is shifted, so a negative number gives its plain bytes,
// lowest first.
void put32(std::vector<uint8_t>& b, size_t at, int32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}
std::string device(MmHandle h) {
  char d[PRN_DEVICE_SIZE];
  prn_device_name(h, d);
  return d;
}
std::string driver_of(MmHandle h) {
  char d[PRN_DRIVER_SIZE];
  prn_driver_name(h, d);
  return d;
}
std::string port_of(MmHandle h) {
  char p[PRN_PORT_SIZE];
  prn_port_name(h, p);
  return p;
}

class Records : public PrintDesk {
 protected:
  void SetUp() override {
    PrintDesk::SetUp();
    win_ini(kIni);
  }
};

}  // namespace

TEST_F(Records, ANewRecordIsNinetySixZerosWithLengthTwo) {
  MmHandle r = prn_new_printer();
  // The word at 92 is a length that counts its own two bytes, so 2 means no settings follow.
  std::vector<uint8_t> expect(96, 0);
  expect[92] = 2;
  EXPECT_EQ(bytes_of(r), expect);
  int32_t w, h;
  // With no page size stored the call answers 0 but still fills in a fallback of 203 by 254 mm, so
  // the caller has usable numbers either way.
  EXPECT_EQ(prn_page_size(r, &w, &h), 0);
  EXPECT_EQ(w, 20300);
  EXPECT_EQ(h, 25400);
  prn_free_printer(r);
}

TEST_F(Records, SilentRecordTakesDriverPortAndSettings) {
  MmHandle r = prn_make_printer("Pages", 0, true);
  EXPECT_EQ(device(r), "Pages");
  EXPECT_EQ(driver_of(r), "PNG");
  EXPECT_EQ(port_of(r), "FILE:") << "only the first port is used";
  // The length L at 92 covers itself and the settings, which start at 94. The font count follows
  // at 92 + L. With L = 10 there are 8 bytes of settings, the count is at 102 and the record
  // without a font list is 104 bytes long, 96 + L - 2.
  int16_t len = word(r, 92);
  ASSERT_GT(len, 2);
  EXPECT_EQ(mm_size(r), 96u + static_cast<uint32_t>(len - 2));
  EXPECT_EQ(std::memcmp(static_cast<uint8_t*>(mm_deref(r, 0)) + 94, "QPDM", 4), 0);
  EXPECT_EQ(word(r, 92 + static_cast<uint32_t>(len)), -1) << "no font list yet";
  EXPECT_EQ(prn_lookup_device(r, true), 1);
  prn_free_printer(r);
}

// A driver that is not built in is never loaded: the record has no settings,
// no context can be made for it, and a prompting call gives nothing.
TEST_F(Records, DriversOutsideTheTableMakeNoSettings) {
  MmHandle r = prn_make_printer("LaserJet", 0, true);
  EXPECT_EQ(driver_of(r), "HPPCL");
  EXPECT_EQ(word(r, 92), 2);
  EXPECT_EQ(mm_size(r), 96u);
  EXPECT_EQ(prn_create_dc(r, false), 0);
  prn_free_printer(r);
  // The last argument asks for silence. Without it a device whose driver is unknown, or one that
  // WIN.INI does not list, gives 0 instead of a record.
  EXPECT_EQ(prn_make_printer("LaserJet", 0, false), 0u);
  EXPECT_EQ(prn_make_printer("Missing", 0, false), 0u);
  MmHandle missing = prn_make_printer("Missing", 0, true);
  EXPECT_EQ(driver_of(missing), "") << "a silent call always answers a record";
  prn_free_printer(missing);
}

TEST_F(Records, LookupWithCheckNoticesAChangedPort) {
  // With the check on, a device must still have the driver and port in the record. The port
  // changes first, then the driver with the old port back in place, so each is seen to matter
  // alone. The last lookup runs without the check and fails because the device has no value.
  MmHandle r = prn_make_printer("Document", 0, true);
  EXPECT_EQ(prn_lookup_device(r, true), 1);
  win_ini("[devices]\nDocument=PDF,LPT3:\n");
  EXPECT_EQ(prn_lookup_device(r, true), 0) << "re-installed on another port: missing";
  win_ini("[devices]\nDocument=PNG,OUT:\n");
  EXPECT_EQ(prn_lookup_device(r, true), 0);
  win_ini("[devices]\nDocument=\n");
  EXPECT_EQ(prn_lookup_device(r, false), 0) << "an empty value lists no printer";
  prn_free_printer(r);
}

TEST_F(Records, ContextsFillThePageSizeAndTheFontList) {
  MmHandle r = prn_make_printer("Pages", 0, true);
  int16_t len = word(r, 92);
  pl::HDC ic = prn_create_dc(r, false);
  ASSERT_NE(ic, 0);
  pl::DeleteDC(ic);
  int32_t w, h;
  EXPECT_EQ(prn_page_size(r, &w, &h), 1);
  EXPECT_EQ(w, 21000) << "the drivers' A4 page, in whole millimetres";
  EXPECT_EQ(h, 29700);
  // Making the first context also stored a font list, so the word after the settings is now a
  // count and no longer -1.
  EXPECT_NE(word(r, 92 + static_cast<uint32_t>(len)), -1);
  // The list comes back as a block of its own, which the caller releases. Its count has to agree
  // with the one in the record.
  MmHandle fonts = prn_font_list(r);
  ASSERT_NE(fonts, 0u);
  EXPECT_EQ(gp_font_list_count(fonts), word(r, 92 + static_cast<uint32_t>(len)));
  mm_release(fonts, 1);
  std::vector<uint8_t> before = bytes_of(r);
  ic = prn_create_dc(r, false);
  pl::DeleteDC(ic);
  EXPECT_EQ(bytes_of(r), before) << "a record that has its fonts keeps them";
  prn_free_printer(r);
}

TEST_F(Records, SetupChangesTheSettingsAndCancelKeepsThem) {
  // The driver's setup turns the page to landscape.
  pl::printer_setup_hook = [](pl::HWND, const char*, uint8_t* mode, size_t) {
    mode[6] = 2;
    return pl::IDOK;
  };
  MmHandle r = prn_make_printer("Pages", 0, false);
  ASSERT_NE(r, 0u);
  pl::DeleteDC(prn_create_dc(r, false));
  int32_t w, h;
  prn_page_size(r, &w, &h);
  // Width and height have changed places against the upright 21000 by 29700, so the setting made
  // in the hook reached the driver's context.
  EXPECT_EQ(w, 29700);
  EXPECT_EQ(h, 21000);
  // Modifying starts from the current settings.
  pl::printer_setup_hook = [](pl::HWND, const char*, uint8_t* mode, size_t) {
    // This hook accepts only when it is shown the landscape setting. A record coming back
    // therefore proves that the settings of r were passed in as the starting point.
    return mode[6] == 2 ? pl::IDOK : pl::IDCANCEL;
  };
  MmHandle again = prn_make_printer("Pages", r, false);
  ASSERT_NE(again, 0u);
  prn_free_printer(again);
  pl::printer_setup_hook = [](pl::HWND, const char*, uint8_t*, size_t) { return pl::IDCANCEL; };
  std::vector<uint8_t> before = bytes_of(r);
  // A cancelled setup returns 0 and leaves the record it was given as it was, so the caller can go
  // on using r.
  EXPECT_EQ(prn_make_printer("Pages", r, false), 0u);
  EXPECT_EQ(bytes_of(r), before);
  prn_free_printer(r);
}

TEST_F(Records, TheDefaultPrinterComesFromWindowsDevice) {
  MmHandle r = 0;
  prn_default_printer(&r);
  EXPECT_EQ(device(r), "Pages");
  EXPECT_EQ(driver_of(r), "PNG");
  int32_t w, h;
  // The page size is already known here although the test has made no context, unlike after
  // prn_make_printer.
  EXPECT_EQ(prn_page_size(r, &w, &h), 1);
  EXPECT_EQ(w, 21000);
  prn_free_printer(r);
  // With neither a default device nor a device list in WIN.INI, the call still gives a record. The
  // earlier one is freed first, because r is about to be overwritten.
  win_ini("");
  prn_default_printer(&r);
  EXPECT_EQ(device(r), "PDF Printer") << "the built-in default";
  EXPECT_EQ(driver_of(r), "PDF");
  prn_free_printer(r);
}

TEST_F(Records, CopyMakesTheDestinationEqual) {
  MmHandle a = prn_make_printer("Pages", 0, true), b = prn_new_printer();
  // The destination starts as a bare 96-byte record and has to grow to hold the settings of the
  // source.
  prn_copy_printer(b, a);
  EXPECT_EQ(bytes_of(a), bytes_of(b));
  prn_free_printer(a);
  prn_free_printer(b);
  // Freeing the zero handle is allowed and does nothing the test has to undo.
  prn_free_printer(0);
}

TEST_F(Records, ForeignRecordsKeepTheirPageSizeAtEightyTwo) {
  std::vector<uint8_t> b(96, 0);
  // All 33 bytes of the name field are filled, which leaves no closing zero. The name must then be
  // cut to 32 characters and not run on into the driver field.
  std::memset(b.data(), 'D', 33);
  b[92] = 2;
  // The two numbers lie at 82 and 86, and the call answers 1 for them: this layout has to be
  // recognised when the bytes are taken in.
  put32(b, 82, 12345);
  put32(b, 86, 23456);
  MmHandle r = prn_printer_from_bytes(b.data(), b.size());
  ASSERT_NE(r, 0u);
  int32_t w, h;
  EXPECT_EQ(prn_page_size(r, &w, &h), 1);
  EXPECT_EQ(w, 12345);
  EXPECT_EQ(h, 23456);
  EXPECT_EQ(device(r), std::string(32, 'D'));
  EXPECT_EQ(prn_font_list(r), 0u) << "their font list is not used";
  prn_free_printer(r);
}

TEST_F(Records, StoredBytesAreCheckedBeforeUse) {
  // A record with settings and a font list of one face in two sizes.
  MmHandle good = prn_make_printer("Pages", 0, true);
  std::vector<uint8_t> sound = bytes_of(good);
  // The settings end here, and the font count begins. The record is cut at this point so that a
  // font list of known content can be attached.
  size_t fonts = 92 + static_cast<size_t>(word(good, 92));
  prn_free_printer(good);
  sound.resize(fonts);
  std::vector<uint8_t> face = {1, 0};  // one face
  face.resize(2 + 32, 0);
  std::memcpy(face.data() + 2, "Mono", 4);
  // The list is 42 bytes: a count, a 32-byte name, the flags, the number of sizes, and the sizes
  // 10 and 12, each number being a two-byte word.
  face.insert(face.end(), {0, 0, 2, 0, 10, 0, 12, 0});  // flags, two sizes
  sound.insert(sound.end(), face.begin(), face.end());

  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"too short", std::vector<uint8_t>(sound.begin(), sound.begin() + 95)});
  // Changes one word of the sound record and nothing else, so a refusal can only come from that
  // word.
  auto with = [&](size_t at, uint8_t lo, uint8_t hi) {
    std::vector<uint8_t> b = sound;
    b[at] = lo;
    b[at + 1] = hi;
    return b;
  };
  // Each case breaks one rule. A length of 1 cannot even cover itself, 0x8000 is negative as a
  // signed word, and 0x7FFF faces cannot fit in the bytes left. A font count of -1 is allowed but
  // 0xFFFE, which is -2, is not.
  cases.push_back({"L below 2", with(92, 1, 0)});
  cases.push_back({"L negative", with(92, 0, 0x80)});
  cases.push_back({"L past the end", with(92, 0xF0, 0x00)});
  cases.push_back({"font count past the end", with(fonts, 0xFF, 0x7F)});
  cases.push_back({"font count below -1", with(fonts, 0xFE, 0xFF)});
  // The size count comes after the face count and the 34 bytes of name and flags. 21 sizes are one
  // of the refused values.
  cases.push_back({"too many sizes", with(fonts + 2 + 34, 21, 0)});
  cases.push_back({"font list cut", std::vector<uint8_t>(sound.begin(), sound.end() - 1)});
  for (const Case& c : cases) EXPECT_EQ(prn_printer_from_bytes(c.bytes.data(), c.bytes.size()), 0u) << c.what;
  EXPECT_EQ(prn_printer_from_bytes(nullptr, 0), 0u);
  std::vector<uint8_t> huge(MM_MAX_BLOCK + 1, 0);
  // The length is valid, so it is the size, one byte more than a block may have, that gets this
  // refused.
  huge[92] = 2;
  EXPECT_EQ(prn_printer_from_bytes(huge.data(), huge.size()), 0u);

  // The unchanged record is taken and comes back byte for byte, which shows that the refusals
  // above come from the changes.
  MmHandle back = prn_printer_from_bytes(sound.data(), sound.size());
  ASSERT_NE(back, 0u);
  EXPECT_EQ(bytes_of(back), sound);
  prn_free_printer(back);
}

// Settings bytes that are not the driver's are kept in the record, and the
// driver prints with its defaults instead of trusting them.
TEST_F(Records, ForeignSettingsAreKeptButNotTrusted) {
  // Built by hand with the device name at 0, the driver at 33 and the port at 42. The length 10
  // covers 8 bytes of settings at 94 to 101, and the FF FF at 102 says that there is no font list.
  std::vector<uint8_t> b(96 + 8, 0);
  std::memcpy(b.data(), "Pages", 5);
  std::memcpy(b.data() + 33, "PNG", 3);
  std::memcpy(b.data() + 42, "FILE:", 5);
  b[92] = 10;
  for (int i = 0; i < 8; ++i) b[94 + i] = static_cast<uint8_t>(0xA0 + i);
  b[102] = 0xFF;
  b[103] = 0xFF;
  MmHandle r = prn_printer_from_bytes(b.data(), b.size());
  ASSERT_NE(r, 0u);
  pl::HDC ic = prn_create_dc(r, false);
  ASSERT_NE(ic, 0);
  pl::DeleteDC(ic);
  int32_t w, h;
  prn_page_size(r, &w, &h);
  // The width is that of the driver's default A4 page, while the eight odd bytes are still in the
  // record after the context was made.
  EXPECT_EQ(w, 21000);
  const auto* kept = static_cast<const uint8_t*>(mm_deref(r, 0));
  for (int i = 0; i < 8; ++i) EXPECT_EQ(kept[94 + i], 0xA0 + i);
  prn_free_printer(r);
}

// The fuzz corpus of stored records, each taken or refused and, when taken,
// read as the program reads a record. QUILL_UPDATE_GOLDEN=1 writes the
// seeds anew: a made record with its fonts, a foreign one, and one whose
// settings are not its driver's.
TEST_F(Records, EveryCorpusSeedIsTakenOrRefusedAndReadWithinItsBytes) {
  const std::string corpus = std::string(QUILL_TEST_DATA) + "/corpus/printer";
  // With the variable set, the three seeds are written first, and the checks below then run on the
  // fresh files.
  if (std::getenv("QUILL_UPDATE_GOLDEN")) {
    MmHandle made = prn_make_printer("Pages", 0, true);
    pl::DeleteDC(prn_create_dc(made, false));
    std::vector<uint8_t> foreign(96, 0);
    std::memset(foreign.data(), 'D', 33);
    foreign[92] = 2;
    std::vector<uint8_t> settings(96 + 8, 0);
    std::memcpy(settings.data(), "Pages", 5);
    std::memcpy(settings.data() + 33, "PNG", 3);
    std::memcpy(settings.data() + 42, "FILE:", 5);
    settings[92] = 10;
    settings[102] = settings[103] = 0xFF;
    for (const auto& [name, b] : {std::pair{"made.prn", bytes_of(made)}, std::pair{"foreign.prn", foreign},
                                  std::pair{"settings.prn", settings}})
      std::ofstream(corpus + "/" + name, std::ios::binary)
          .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    prn_free_printer(made);
  }
  size_t taken = 0, seeds = 0;
  for (const auto& e : std::filesystem::directory_iterator(corpus)) {
    std::ifstream in(e.path(), std::ios::binary);
    std::vector<uint8_t> b{std::istreambuf_iterator<char>(in), {}};
    ++seeds;
    MmHandle r = prn_printer_from_bytes(b.data(), b.size());
    // A refused seed is fine and only counts towards the number seen.
    if (!r) continue;
    ++taken;
    // The comparison comes before the context is made, because making one may write a page size
    // and a font list into the record.
    EXPECT_EQ(bytes_of(r), b) << e.path() << ": kept as it came";
    // One buffer serves all three names in turn, so PRN_PORT_SIZE must not be smaller than the
    // sizes the other two need.
    char name[PRN_PORT_SIZE];
    prn_device_name(r, name);
    prn_driver_name(r, name);
    prn_port_name(r, name);
    int32_t w, h;
    prn_page_size(r, &w, &h);
    if (MmHandle fonts = prn_font_list(r)) mm_release(fonts, 1);
    if (pl::HDC ic = prn_create_dc(r, false)) pl::DeleteDC(ic);
    prn_free_printer(r);
  }
  // An empty corpus folder would pass the loop without testing anything; these two counts prevent
  // that.
  EXPECT_GE(seeds, 3u);
  EXPECT_GE(taken, 3u) << "the sound seeds are taken";
}

TEST_F(Records, TheListSkipsLongNamesAndEmptyValuesAndStopsAtTen) {
  std::string ini = "[devices]\n";
  // The name is 33 characters, one more than a record can hold.
  ini += std::string(33, 'X') + "=PNG,FILE:\n";
  // "One" has a driver but no port, and it is left out as well: the first entry listed is P1.
  ini += "Empty=\nOne=x\n";
  for (int i = 1; i <= 12; ++i) ini += "P" + std::to_string(i) + "=PNG,PORT" + std::to_string(i) + ":,LPT9:\n";
  win_ini(ini);
  PrnListEntry list[PRN_LIST_MAX];
  int current = 0;
  // Twelve usable devices are offered and ten are listed. The last argument receives the index of
  // the named device, which is 3 for P4 because counting starts at 0.
  int n = prn_list_printers(list, "P4", &current);
  ASSERT_EQ(n, 10);
  EXPECT_STREQ(list[0].device, "P1");
  EXPECT_STREQ(list[0].port, "PORT1:");
  EXPECT_STREQ(list[9].device, "P10");
  EXPECT_EQ(current, 3);
  prn_list_printers(list, "P12", &current);
  EXPECT_EQ(current, -1) << "the eleventh and twelfth are not listed";
}

TEST_F(Records, MessagesFillTheirDeviceName) {
  prn_message(PRN_S_CANNOT_ACCESS, "Pages", PRN_ICON_STOP);
  prn_message(PRN_S_GLOBAL_SETUP, "Old", PRN_ICON_WARNING);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0], "Unable to access printer \"Pages\".");
  EXPECT_EQ(messages[1], "For \"Old\", the setup will be global across the system.");
}

TEST_F(Records, InformationPortsCheckTheStoredPageSilently) {
  MmHandle r = prn_make_printer("Pages", 0, true);
  pl::DeleteDC(prn_create_dc(r, false));
  MmHandle port = 0;
  gp_open_port(&port, GP_PORT_PRINTER_INFO, r);
  // The information port takes its width from the record, in hundredths of a millimetre, and not
  // in dots.
  EXPECT_EQ(gp_port_data(port)->device_width, 21000);
  gp_close_port(&port);
  // A page size that the driver no longer reports fails, and is kept.
  auto* b = static_cast<uint8_t*>(mm_deref(r, 1));
  b[84] = 1;
  // Taken after the change, so the comparison shows that the failed opening did not correct the
  // stored size.
  std::vector<uint8_t> before = bytes_of(r);
  EXPECT_EQ(err_catch([&] { gp_open_port(&port, GP_PORT_PRINTER_INFO, r); }), GP_E_PRINTER_OPEN);
  EXPECT_EQ(bytes_of(r), before);
  EXPECT_TRUE(messages.empty()) << "information ports show nothing";
  prn_free_printer(r);
}
