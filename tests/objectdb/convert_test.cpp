// The conversions of a document's values while its image loads: character
// tables, the other platform's byte order and print settings, attributes
// whose type changed, and the remapping of class and attribute codes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/coll.h"
#include "image_fixture.h"
#include "objectdb/bd_image.h"
#include "objectdb/doc_convert.h"

namespace {

void put32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}
uint32_t u32_at(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(s[at + i]);
  return v;
}

// Replaces every "from" of the dump by "to".
std::string replaced(std::string s, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) s.replace(at, from.size(), to);
  return s;
}

// The offset of the "CVT" table in a document this system wrote.
constexpr size_t kTableAt = 34 + 1 + 3 + 4 + 1;

class Convert : public ImageFixture {
 protected:
  void SetUp() override {
    ImageFixture::SetUp();
    build_sample();
    before_ = without_cle(dump());
    ASSERT_EQ(save("sample.dqm"), 1);
    doc_ = read_text("sample.dqm");
  }
  MmHandle load_bytes(const std::string& bytes, DocLoadContext* context = nullptr) {
    write_text("converted.dqm", bytes);
    return load("converted.dqm", context);
  }
  uint32_t code_of(const char* c, const char* a) { return attr(c, a)->code(); }
  // The offset of the signature word of an attribute code, searched in the valeurs class.
  size_t attr_word_at(const std::string& d, uint32_t code) {
    size_t image = d.find(std::string("\x02" "DB", 3)) + 7;
    for (size_t at = image; at + 4 <= d.size(); ++at)
      if ((u32_at(d, at) >> 8) == code && (u32_at(d, at) & 1)) return at;
    return std::string::npos;
  }
  std::string before_, doc_;
};

TEST_F(Convert, ADocumentOfThisSystemNeedsNoConversion) {
  DocLoadContext c;
  doc_version_build(&c.accepted, DOC_LIST_MODEL_21);
  c.file = c.accepted;
  doc_char_table() = DocCharTable{};
  std::memcpy(doc_char_table().table, coll_high_chars_table(), COLL_HIGH_CHARS_SIZE);
  doc_char_table().flags = DOC_CVT_READ;
  for (uint16_t code = 1; code <= VAL_TYPE_COUNT; ++code) {
    DocHookArgs a;
    a.type = bd_type(code);
    if (a.type) {
      EXPECT_EQ(doc_convert(DOC_HOOK_TYPE, reinterpret_cast<uintptr_t>(&c), a), 0) << code;
    }
  }
  doc_char_table() = DocCharTable{};
}

TEST_F(Convert, TextsWrittenUnderAnotherTableLoadWithTheirCharacters) {
  std::string bytes = doc_;
  bytes[kTableAt + (0xE9 - 0x80)] = static_cast<char>(0xEA);
  MmHandle loaded = load_bytes(bytes);
  ASSERT_NE(loaded, 0u);
  // NOCASE texts (the project's name) are not among the converted types.
  std::string expected = replaced(replaced(before_, "\\E9", "\\EA"), "Projet \\C9t\\EA", "Projet \\C9t\\E9");
  EXPECT_EQ(dump_of(loaded), expected);
}

TEST_F(Convert, LineTerminatorsAndHighCharactersOfABlock) {
  DocCharTable& t = doc_char_table();
  for (uint16_t i = 0; i < DOC_CVT_TABLE_COUNT; ++i) t.table[i] = static_cast<uint8_t>(0x80 + i);
  t.table[0xE9 - 0x80] = 'e';
  std::strcpy(t.line_end, "\r");
  t.flags = DOC_CVT_READ | DOC_CVT_LINE_END;
  MmHandle text = val_text_new("caf\xE9\rligne\r");
  doc_convert_text_block(text);
  EXPECT_STREQ(mm_deref_as<const char>(text, 0), "cafe\r\nligne\r\n");
  EXPECT_EQ(mm_size(text), 14u);
  doc_text_replace_all(text, "\r\n", "");
  EXPECT_STREQ(mm_deref_as<const char>(text, 0), "cafeligne");
  EXPECT_EQ(mm_size(text), 10u);
  mm_release(text, 0);
  // A password is converted in its clear form and scrambled again.
  char stored[] = "caf\xE9";
  val_scramble_text(stored);
  doc_convert_password(stored, 4);
  val_unscramble_text(stored, 4);
  EXPECT_EQ(std::string(stored, 4), "cafe");
  t = DocCharTable{};
}

TEST_F(Convert, ADocumentOfTheOtherPlatformKeepsItsDatesAndDropsItsPrintSettings) {
  MmHandle loaded = load_fixture("sample_mac.dqm");
  ASSERT_NE(loaded, 0u);
  EXPECT_EQ(dump_of(loaded), replaced(before_, "v_print='\\01\\02\\03'x1", "v_print=-"));
}

TEST_F(Convert, ADateLoadsIntoAPackedDateAndARefusedChangeGoesRaw) {
  // The file's DATE attribute now bears the code of the PKDATE one, and back.
  std::string bytes = doc_;
  uint32_t date = code_of("valeurs", "v_date"), packed = code_of("valeurs", "v_pkdate");
  size_t a = attr_word_at(bytes, date), b = attr_word_at(bytes, packed);
  ASSERT_NE(a, std::string::npos);
  ASSERT_NE(b, std::string::npos);
  uint32_t wa = u32_at(bytes, a), wb = u32_at(bytes, b);
  put32(bytes, a, packed << 8 | (wa & 0xFF));
  put32(bytes, b, date << 8 | (wb & 0xFF));
  MmHandle loaded = load_bytes(bytes);
  ASSERT_NE(loaded, 0u);
  std::string expected = replaced(before_, "v_date=\\CA\\07\\03\\11\\0E\\05\\09\\00", "v_date=-");
  EXPECT_EQ(dump_of(loaded), expected);
}

struct Remap {
  const char* text;
};
uint16_t remap_at_begin(uint16_t kind, uintptr_t context, const DocHookArgs&) {
  if (kind == DOC_HOOK_BEGIN)
    doc_parse_id_remap(reinterpret_cast<const Remap*>(reinterpret_cast<DocLoadContext*>(context)->arg)->text);
  return 0;
}

TEST_F(Convert, RemappingTextsRenameClassesAndAttributesBeforeTheMatch) {
  // The file names the words' class 99999 and their name attribute 4242.
  std::string bytes = doc_;
  size_t image = bytes.find(std::string("\x02" "DB", 3)) + 7;
  uint32_t mot = 83000;
  size_t at = bytes.find(std::string(reinterpret_cast<const char*>(&mot), 4), image);
  put32(bytes, at, 99999);
  uint32_t nom = code_of("mot", "nom");
  size_t word = at + 4 + 2;
  while ((u32_at(bytes, word) >> 8) != nom) word += 4;
  put32(bytes, word, 4242u << 8 | (u32_at(bytes, word) & 0xFF));
  std::string text = "99999\t83000\tmot\n4242\t" + std::to_string(nom) + "\n0\n0\n";
  struct Case {
    const char* text;
    bool words;
  } cases[] = {{"0", false}, {text.c_str(), true}};
  for (const Case& c : cases) {
    Remap remap{c.text};
    DocLoadContext context;
    context.hook = remap_at_begin;
    context.arg = reinterpret_cast<uintptr_t>(&remap);
    MmHandle loaded = load_bytes(bytes, &context);
    ASSERT_NE(loaded, 0u);
    EXPECT_EQ(dump_of(loaded).find("mot cle") != std::string::npos, c.words) << c.text;
    if (c.words) {
      EXPECT_EQ(dump_of(loaded), before_);
    }
  }
}

}  // namespace
