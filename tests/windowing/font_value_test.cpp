// Fonts written into and read back from a parameter file as typed tokens.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "foundation/err.h"
#include "foundation/file.h"
#include "foundation/mm.h"
#include "foundation/val.h"
#include "objectdb/val_db.h"
#include "objectdb/value.h"
#include "windowing/font.h"

namespace {

// The font type as the compiled tables give it: its two text routines.
class FontTokens : public ::testing::Test {
 protected:
  // The type table belongs to the database layer and outlives a test, so the entry under VAL_FONTE
  // is saved here before type_ takes its place.
  void SetUp() override {
    mm_module_init();
    to_text_.field[meta_field<META_T_ROUTINE, 44>()].routine = reinterpret_cast<ResRoutine>(fonte_to_str);
    from_text_.field[meta_field<META_T_ROUTINE, 44>()].routine = reinterpret_cast<ResRoutine>(str_to_fonte);
    type_.field[meta_field<META_T_TYPE, 24>()].record = reinterpret_cast<ResCell*>(&to_text_);
    type_.field[meta_field<META_T_TYPE, 20>()].record = reinterpret_cast<ResCell*>(&from_text_);
    saved_ = bd_type(VAL_FONTE);
    bd_type_set(VAL_FONTE, &type_);
    // mkdtemp overwrites the six X's in the buffer it is given, so the pattern must be a writable
    // string.
    std::string pattern = (std::filesystem::temp_directory_path() / "quill-font-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    file_ = file_from_path((dir_ / "params").c_str());
  }
  void TearDown() override {
    // The file reference is released while the memory module still runs, and the old type goes
    // back before type_ is destroyed with the fixture; otherwise the table would point at a dead
    // record.
    file_free(file_);
    bd_type_set(VAL_FONTE, saved_);
    std::filesystem::remove_all(dir_);
    mm_module_term();
  }
  std::string bytes() {
    std::string out;
    FILE* f = std::fopen((dir_ / "params").c_str(), "rb");
    // c is an int so that a 0xFF byte stays distinct from EOF. A file that cannot be opened gives
    // an empty string.
    for (int c; f && (c = std::fgetc(f)) != EOF;) out += static_cast<char>(c);
    if (f) std::fclose(f);
    return out;
  }

  MetaTypeRecord type_{};
  MetaRoutineRecord to_text_{}, from_text_{};
  MetaTypeRecord* saved_ = nullptr;
  std::filesystem::path dir_;
  FileRef file_ = nullptr;
};

GpFontSpec spec_of(const char* face, int16_t size, uint16_t style) {
  GpFontSpec s;
  gp_font_spec_set(&s, face, size, style);
  return s;
}

TEST_F(FontTokens, FontsComeBackAsTheyWereWritten) {
  // These cover a face with spaces inside a space-separated token, the largest int16_t size, all
  // style bits set and an empty face.
  GpFontSpec fonts[] = {spec_of("Arial", 8, 0), spec_of("Times New Roman", 12, GP_STYLE_BOLD | GP_STYLE_ITALIC),
                        spec_of("Courier", 32767, 0xFFFF), spec_of("", 10, GP_STYLE_STRIKEOUT)};
  file_open(file_, FILE_MODE_WRITE);
  for (const GpFontSpec& f : fonts) font_value_to_text(file_, f);
  file_close(file_);
  // "Arial 8 0" has 9 characters, so the token takes 10 bytes with its length. The literal is
  // split because the A of Arial is a hex digit and would otherwise join the \x09 escape.
  EXPECT_EQ(bytes().substr(0, 10), std::string("\x09" "Arial 8 0", 10)) << "one length-prefixed token each";

  file_open(file_, FILE_MODE_READ);
  for (const GpFontSpec& f : fonts) {
    // The target starts with values found in none of the fonts, so a field left unread shows up.
    GpFontSpec back = spec_of("Other", 1, 1);
    back.ascent = 77;
    font_value_from_text(file_, &back);
    EXPECT_STREQ(back.face, f.face);
    EXPECT_EQ(back.size, f.size) << f.face;
    EXPECT_EQ(back.style, f.style) << f.face;
    EXPECT_EQ(back.ascent, 77) << "the metrics are not the token's";
  }
  // Past the last token the file layer refuses the read.
  GpFontSpec none;
  EXPECT_EQ(err_catch([&] { font_value_from_text(file_, &none); }), FILE_ERR_BAD_STRING);
  file_close(file_);
}

TEST_F(FontTokens, ATypeWithoutItsRoutinesIsRefused) {
  MetaTypeRecord bare{};
  GpFontSpec f = spec_of("Arial", 8, 0);
  FontValue v{};
  file_open(file_, FILE_MODE_WRITE);
  // Writing tells a missing type from a type without a to-text routine; reading below reports the
  // bare type as VAL_ERR_NO_TYPE.
  EXPECT_EQ(err_catch([&] { val_write_typed(file_, &v, nullptr); }), VAL_ERR_NO_TYPE);
  EXPECT_EQ(err_catch([&] { val_write_typed(file_, &v, &bare); }), VAL_ERR_NO_TO_TEXT);
  // One good token is written so that the read below has data and can fail only over its type.
  font_value_to_text(file_, f);
  file_close(file_);
  file_open(file_, FILE_MODE_READ);
  EXPECT_EQ(err_catch([&] { val_read_typed(file_, &v, &bare); }), VAL_ERR_NO_TYPE);
  file_close(file_);
}

}  // namespace
