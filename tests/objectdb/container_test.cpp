/*
 * Checks the layout of document files as bytes: named sections that each carry the offset of their
 * end, and the version, character table and password payloads inside them. The tests write a
 * section and compare the raw bytes, or build bytes by hand and read them back, so a change of
 * layout shows even when writer and reader change together. Section readers and writers are
 * callbacks that receive one uintptr_t argument, and a reader's return value becomes the result of
 * the section read. Malformed sections surface as error codes, while refused version records
 * return 0 and add a text to the fixture's alerts. The character table and the password hook are
 * shared by the whole program, so tests that touch them affect later ones.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "doc_fixture.h"
#include "foundation/coll.h"
#include "foundation/val_util.h"
#include "objectdb/doc.h"
#include "objectdb/doc_convert.h"

namespace {

// Adds to the document fixture what a section test needs: a file opened, worked on and freed in
// one call, with an error raised on the way handed back as a code that a test can compare with 0
// or DOC_ERR_CORRUPT.
class Container : public DocFixture {
 protected:
  // Runs work on a file of the test folder opened in mode; the file is freed after.
  template <class F>
  ErrCode with_file(const std::string& name, uint16_t mode, F&& work) {
    FileRef f = file_from_path(in_dir(name).c_str());
    // An error raised in work skips file_close and ends up in code. file_free stands outside
    // err_catch, so it runs on both paths.
    ErrCode code = err_catch([&] {
      file_open(f, mode);
      work(f);
      file_close(f);
    });
    file_free(f);
    return code;
  }
  // Packs a pointer into the callback argument. The callback casts it back to the type it expects,
  // with no check, so the pointer type here and the cast there must agree.
  static uintptr_t arg(const void* p) { return reinterpret_cast<uintptr_t>(p); }
};

// Writes three bare bytes, with no length byte and no terminator: the payload is bounded by the
// section's end offset alone.
void write_abc(FileRef f, uintptr_t) { file_write(f, "abc", 3); }

TEST_F(Container, ASectionIsItsNameItsEndOffsetAndItsPayload) {
  // Each name takes a length byte and 3 characters, and each end offset 4 bytes. ONE therefore has
  // 8 bytes of header and 3 of payload and ends at 11; TWO, with no writer and so no payload, ends
  // at 11 + 8 = 19. Offsets count from the start of the file, not of the section.
  ASSERT_EQ(with_file("s", FILE_MODE_CREATE, [](FileRef f) {
              doc_section_write(f, "ONE", write_abc, 0);
              doc_section_write(f, "TWO", nullptr, 0);
            }), 0);
  EXPECT_EQ(read_bytes("s"), pstr("ONE") + u32le(11) + "abc" + pstr("TWO") + u32le(19));
}

// Reads whatever lies between the current position and the section's end, as the payload stores no
// length of its own. For TWO in the next test that is 21 - 19 = 2 bytes. The buffer limits it to
// payloads of at most 16 bytes.
uint16_t read_payload(FileRef f, uintptr_t out, uint32_t end) {
  auto* s = reinterpret_cast<std::string*>(out);
  char buffer[16] = {};
  uint32_t n = end - doc_tell(f);
  file_read(f, buffer, n);
  *s = std::string(buffer, n);
  return 1;
}

TEST_F(Container, SectionsAreOptionalButOrdered) {
  write_bytes("s", pstr("ONE") + u32le(11) + "abc" + pstr("TWO") + u32le(21) + "xy");
  std::string payload;
  ASSERT_EQ(with_file("s", FILE_MODE_READ, [&](FileRef f) {
              // A missing section leaves the file where it was for the next one.
              EXPECT_EQ(doc_section_read(f, "ZERO", read_payload, arg(&payload)), 0u);
              EXPECT_EQ(doc_tell(f), 0u);
              // With no reader the section still counts as found, and the file moves to its end
              // offset, 11, where the name of TWO begins.
              EXPECT_EQ(doc_section_read(f, "ONE", nullptr, 0), 1u);  // skipped
              EXPECT_EQ(doc_tell(f), 11u);
              EXPECT_EQ(doc_section_read(f, "TWO", read_payload, arg(&payload)), 1u);
              EXPECT_EQ(doc_section_read(f, "THREE", nullptr, 0), 0u);  // the end: a short name
            }), 0);
  EXPECT_EQ(payload, "xy");
}

TEST_F(Container, ASectionEndingOutsideTheFileIsRefused) {
  // The header of ONE takes 8 bytes, so a valid end lies between 8 and the file's size, 11. The
  // reads pass no reader, which shows that the offset is checked even for a section that is merely
  // skipped.
  const std::string cases[] = {
      pstr("ONE") + u32le(100) + "abc",  // past the end of the file
      pstr("ONE") + u32le(4) + "abc",    // before its own payload
      pstr("ONE") + "\x0B\x00",          // the end offset cut short
  };
  for (const std::string& bytes : cases) {
    write_bytes("s", bytes);
    EXPECT_EQ(with_file("s", FILE_MODE_READ, [](FileRef f) { doc_section_read(f, "ONE", nullptr, 0); }),
              DOC_ERR_CORRUPT);
  }
}

TEST_F(Container, AModelCarriesTheVersionRecordOfItsRelease) {
  DocVersion v;
  doc_version_build(&v, DOC_LIST_MODEL_21);
  EXPECT_STREQ(v.product, "DQM");
  EXPECT_STREQ(v.release, "2.1");
  EXPECT_STREQ(v.kind, "MODEL");
  EXPECT_STREQ(v.compatible, "2.1");
  EXPECT_STREQ(v.platform, "WIN");
  // The VERSION name takes 8 bytes and the end offset 4, hence the 12 added to the payload's size
  // below. The five fields follow as length-prefixed strings in the order product, release, kind,
  // compatible, platform.
  ASSERT_EQ(with_file("v", FILE_MODE_CREATE, [&](FileRef f) {
              doc_section_write(f, DOC_SECTION_VERSION, doc_version_write, arg(&v));
            }), 0);
  std::string payload = pstr("DQM") + pstr("2.1") + pstr("MODEL") + pstr("2.1") + pstr("WIN");
  EXPECT_EQ(read_bytes("v"), pstr("VERSION") + u32le(12 + payload.size()) + payload);

  // A kind letter that list 9008 does not hold stays a letter.
  doc_version_build(&v, DOC_LIST_DICTIONARY_21);
  EXPECT_STREQ(v.kind, "D");
}

TEST_F(Container, AVersionRecordIsMatchedAgainstTheAcceptedOnes) {
  // The 0 ends the list. The position reported is the index in this array of the entry that
  // matched, so release 2.0.5 gives 1 and 2.0 gives 2.
  const uint16_t models[] = {DOC_LIST_MODEL_21, DOC_LIST_MODEL_205, DOC_LIST_MODEL_20, 0};
  struct Case {
    DocVersion record;
    uint16_t accepted;
    uint16_t position;
    const char* message;
  } cases[] = {
      {{"DQM", "2.1", "MODEL", "2.1", "WIN"}, 1, 0, nullptr},
      {{"DQM", "2.0.5", "MODEL", "2.0.5", "MAC"}, 1, 1, nullptr},  // the platform is not compared
      {{"DQM", "2.0", "MODEL", "2.0", "WIN"}, 1, 2, nullptr},
      {{"XYZ", "2.1", "MODEL", "2.1", "WIN"}, 0, 0, "This file does not belong to QUILLSTAR-DQM"},
      {{"XYZ", "9", "OTHER", "9", "WIN"}, 0, 0, "This file does not belong to QUILLSTAR-DQM"},
      {{"DQM", "2.1", "PARAM RAPPORT", "2.1", "WIN"}, 0, 0, "This file is not a model"},
      {{"DQM", "3.0", "MODEL", "3.0", "WIN"}, 0, 0,
       "File and application release numbers are not compatible."},
      {{"DQM", "2.1", "MODEL", "2.0", "WIN"}, 0, 0,
       "File and application release numbers are not compatible."},
  };
  // The refused cases fix the order of the checks: product first, then kind, then release. A
  // record wrong in everything gets only the product message. Release 2.1 with compatible 2.0
  // fails although each number occurs in an accepted record, because both must match the same
  // entry.
  for (const Case& c : cases) {
    alerts.clear();
    uint16_t position = 99;
    DocVersion scratch{};
    EXPECT_EQ(doc_version_accept(c.record, models, doc_test::kProductString, &position, &scratch), c.accepted)
        << c.record.product << " " << c.record.release;
    if (c.accepted) {
      EXPECT_EQ(position, c.position);
      EXPECT_STREQ(scratch.release, c.record.release);
      EXPECT_TRUE(alerts.empty());
    } else {
      ASSERT_EQ(alerts.size(), 1u);
      EXPECT_EQ(alerts[0], c.message);
    }
  }
}

// A kind that list 9008 does not describe (a repository dictionary's "D")
// is named by the product expected: the message is whole.
TEST_F(Container, AnotherKindThanOneTheListDoesNotDescribeIsStillNamed) {
  const uint16_t dictionaries[] = {DOC_LIST_DICTIONARY_21, 0};
  DocVersion expected{};
  doc_version_build(&expected, DOC_LIST_DICTIONARY_21);
  DocVersion record = expected;
  // Only the kind now differs from the expected record, so the product check passes and the kind
  // check is the one that refuses.
  val_text_copy(record.kind, "MODEL", DOC_FIELD_SIZE);
  alerts.clear();
  EXPECT_EQ(doc_version_accept(record, dictionaries, doc_test::kProductString, nullptr, nullptr), 0);
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0], "This file is not a QUILLSTAR-DQM");
}

TEST_F(Container, KindsAreFoundByLetterOrByName) {
  char letter[DOC_FIELD_SIZE], name[DOC_FIELD_SIZE], description[DOC_FIELD_SIZE];
  // The second argument selects the search: 0 by letter, 1 by name. The result is the position in
  // the list, or -1 when nothing matches, as for a name searched among the letters. Outputs that
  // are not wanted may be null.
  EXPECT_EQ(doc_kind_lookup("T", 0, letter, name, description), 2);
  EXPECT_STREQ(name, "PARAM TRANSFERT");
  EXPECT_STREQ(description, "transfer parameters");
  EXPECT_EQ(doc_kind_lookup("PARAM RAPPORT", 1, letter, nullptr, nullptr), 1);
  EXPECT_STREQ(letter, "R");
  EXPECT_EQ(doc_kind_lookup("MODEL", 0, nullptr, nullptr, nullptr), -1);
}

TEST_F(Container, HeadersOfBothFormsAreChecked) {
  const uint16_t models[] = {DOC_LIST_MODEL_21, 0};
  std::string version = pstr("DQM") + pstr("2.1") + pstr("MODEL") + pstr("2.1") + pstr("WIN");
  write_bytes("sectioned", pstr("VERSION") + u32le(12 + version.size()) + version);
  write_bytes("older", version + pstr("") + pstr("") + pstr("") + pstr(""));
  // Seven bytes hold the whole product field and then the release's length byte with two of its
  // three characters, so the record breaks off inside its second field.
  write_bytes("cut", version.substr(0, 7));
  // Fields beyond the 30 characters of a record are cut, never copied whole.
  write_bytes("long", pstr(std::string(200, 'D')) + pstr("2.1") + pstr("MODEL") + pstr("2.1") + pstr("WIN"));
  for (const char* name : {"sectioned", "older"}) {
    // The file is handed over unopened, unlike in with_file: the header check opens it itself.
    FileRef f = file_from_path(in_dir(name).c_str());
    uint16_t position = 9;
    EXPECT_EQ(doc_check_header(f, doc_test::kProductString, models, &position, nullptr), 1) << name;
    EXPECT_EQ(position, 0);
    file_free(f);
  }
  for (const char* name : {"cut", "long"}) {
    alerts.clear();
    FileRef f = file_from_path(in_dir(name).c_str());
    EXPECT_EQ(doc_check_header(f, doc_test::kProductString, models, nullptr, nullptr), 0) << name;
    ASSERT_EQ(alerts.size(), 1u) << name;
    EXPECT_EQ(alerts[0], "This file does not belong to QUILLSTAR-DQM");
    file_free(f);
  }
  // A file that does not exist gives 0 like a refused header, and no error is raised.
  FileRef missing = file_from_path(in_dir("missing").c_str());
  EXPECT_EQ(doc_check_header(missing, doc_test::kProductString, models, nullptr, nullptr), 0);
  file_free(missing);
}

TEST_F(Container, TheCharacterTableSectionIsReadWithItsLineTerminator) {
  ASSERT_EQ(with_file("c", FILE_MODE_CREATE, [](FileRef f) { doc_section_write(f, DOC_SECTION_CVT, doc_cvt_write, 0); }),
            0);
  std::string bytes = read_bytes("c");
  // The header takes 1 + 3 + 4 = 8 bytes. The payload is a flag byte at offset 8, the 128 bytes of
  // the table, and from offset 137 the terminator with its length byte.
  ASSERT_EQ(bytes.size(), 1 + 3 + 4 + 1 + 128 + 3u);
  EXPECT_EQ(bytes.substr(8, 1), "\x80");
  EXPECT_EQ(bytes.substr(8 + 129), pstr("\r\n"));
  ASSERT_EQ(with_file("c", FILE_MODE_READ, [](FileRef f) { doc_section_read(f, DOC_SECTION_CVT, doc_cvt_read, 0); }),
            0);
  // The reader leaves its result in the program's shared table, not in an argument. Reading back
  // what the program itself wrote must leave no difference to report.
  EXPECT_EQ(doc_char_table().flags, DOC_CVT_READ | DOC_CVT_LINE_END);
  EXPECT_STREQ(doc_char_table().line_end, "\r\n");
  EXPECT_EQ(doc_cvt_table_differs(), 0);

  // A terminator longer than the three characters it may have is refused.
  std::string table(128, '\0');
  std::string payload = std::string(1, '\x80') + table + pstr("\r\n\r\n");
  write_bytes("long", pstr("CVT") + u32le(8 + payload.size()) + payload);
  EXPECT_EQ(with_file("long", FILE_MODE_READ,
                      [](FileRef f) { doc_section_read(f, DOC_SECTION_CVT, doc_cvt_read, 0); }),
            DOC_ERR_CORRUPT);
  // A table cut short by the section's end is refused too.
  write_bytes("short", pstr("CVT") + u32le(8 + 10) + std::string(1, '\x80') + std::string(9, 'x'));
  EXPECT_EQ(with_file("short", FILE_MODE_READ,
                      [](FileRef f) { doc_section_read(f, DOC_SECTION_CVT, doc_cvt_read, 0); }),
            DOC_ERR_CORRUPT);
}

// Replaces the password prompt: it records the bytes it is given and returns the answer the test
// has set. Its members are static because the hook is a plain function with no object behind it.
struct PasswordSeen {
  static inline std::string stored;
  static inline uint16_t answer = 1;
  static uint16_t check(const char* bytes, size_t length) {
    stored.assign(bytes, length);
    return answer;
  }
};

TEST_F(Container, AModelsPasswordIsStoredWithItsLengthAndCheckedOnLoad) {
  char scrambled[] = "secret";
  val_scramble_text(scrambled);
  MmHandle password = 0;
  // The 7 bytes are the six scrambled characters and the terminator. The file holds a length of 6
  // and no terminator, which makes a payload of 2 + 6 = 8 bytes.
  val_handle_from_bytes(&password, scrambled, 7);
  ASSERT_EQ(with_file("p", FILE_MODE_CREATE, [&](FileRef f) {
              doc_section_write(f, DOC_SECTION_APPL, doc_appl_write_password, password);
              doc_section_write(f, "NEXT", nullptr, 0);
            }), 0);
  mm_release(password, 0);
  EXPECT_EQ(read_bytes("p").substr(0, 15), pstr("APPL") + u32le(5 + 4 + 8) + "\xFF\x06" + std::string(scrambled, 4));

  // The hook outlives the test, so the earlier one is put back after the loop; the last read below
  // depends on it.
  auto saved = doc_password_check_hook;
  doc_password_check_hook = PasswordSeen::check;
  // A refusal must consume the section just as an acceptance does, so NEXT has to be found after
  // either answer.
  for (uint16_t answer : {1, 0}) {
    PasswordSeen::answer = answer;
    uint16_t result = 9;
    ASSERT_EQ(with_file("p", FILE_MODE_READ, [&](FileRef f) {
                result = doc_section_read(f, DOC_SECTION_APPL, doc_appl_read_password, 0);
                EXPECT_EQ(doc_section_read(f, "NEXT", nullptr, 0), 1);  // the file stands after APPL
              }), 0);
    EXPECT_EQ(result, answer);
    EXPECT_EQ(PasswordSeen::stored, std::string(scrambled, 6));
  }
  doc_password_check_hook = saved;

  // Without the shell the prompt answers as cancelled.
  uint16_t result = 9;
  ASSERT_EQ(with_file("p", FILE_MODE_READ, [&](FileRef f) {
              result = doc_section_read(f, DOC_SECTION_APPL, doc_appl_read_password, 0);
            }), 0);
  EXPECT_EQ(result, 0);
}

TEST_F(Container, PasswordsOfImpossibleLengthsAreRefused) {
  // The length is given explicitly because the zero byte would otherwise end the literal and be
  // lost from the file.
  write_bytes("none", pstr("APPL") + u32le(11) + std::string("\xFF\x00", 2));
  write_bytes("cut", pstr("APPL") + u32le(13) + "\xFF\x09" + "ab");            // 9 announced, 2 in the section
  write_bytes("old", pstr("APPL") + u32le(9 + 300) + "\x03" + std::string(299, 'x'));  // older form, over 255
  uint16_t result = 0;
  EXPECT_EQ(with_file("none", FILE_MODE_READ, [&](FileRef f) {
              result = doc_section_read(f, DOC_SECTION_APPL, doc_appl_read_password, 0);
            }), 0);
  EXPECT_EQ(result, 1);  // no password: accepted
  for (const char* name : {"cut", "old"}) {
    EXPECT_EQ(with_file(name, FILE_MODE_READ, [](FileRef f) {
                doc_section_read(f, DOC_SECTION_APPL, doc_appl_read_password, 0);
              }), DOC_ERR_CORRUPT) << name;
  }
}

TEST_F(Container, FileTypesComeFromTheDocumentTypeLists) {
  const uint16_t lists[] = {doc_test::kTypeList, FILE_TYPE_LIST_TEXT, 0};
  MmHandle types = 0;
  uint16_t count = 0;
  // Each list, up to the closing 0, yields one type here, in the order of the lists. The result is
  // a block of handles, so reading a type takes two dereferences: the array first, then the text
  // its element names.
  doc_filetypes_build(lists, &types, &count);
  ASSERT_EQ(count, 2);
  EXPECT_STREQ(static_cast<const char*>(mm_deref(mm_deref_as<FileType>(types, 0)[0], 0)), "DQM");
  EXPECT_STREQ(static_cast<const char*>(mm_deref(mm_deref_as<FileType>(types, 0)[1], 0)), "TXT");
  doc_filetypes_free(types);
}

}  // namespace
