// The journal and script syntax: tokens as the reader cuts them, and values
// written by the writer read back unchanged.

#include "devtools/rap_token.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/mm.h"

namespace {

// A stream over a text, as a script file would be.
struct Stream {
  // Writing leaves the position at the end of the file, so it is rewound for the reader. The
  // temporary file goes away when it is closed. A Stream must not be copied, as both copies would
  // close the same file.
  explicit Stream(const std::string& text) : file(std::tmpfile()) {
    std::fwrite(text.data(), 1, text.size(), file);
    std::rewind(file);
  }
  ~Stream() { std::fclose(file); }
  FILE* file;
};

// One token as the reader gave it, and whether it was the last on its line.
struct Read {
  std::string text;
  bool last;
};

std::vector<Read> tokens_of(const std::string& text) {
  Stream s(text);
  std::vector<Read> out;
  RapToken t;
  while (rap_read_token(s.file, &t)) out.push_back({t.text, t.last_on_line != 0});
  return out;
}

// What the writer puts out for a value. With a count of 0 the value ends at its terminator; a
// larger count takes that many bytes, zeros included. The position after writing gives the size to
// read back.
std::string written(const char* text, uint32_t count = 0) {
  FILE* f = std::tmpfile();
  rap_write_text(f, text, count);
  std::string out(static_cast<size_t>(std::ftell(f)), '\0');
  std::rewind(f);
  size_t n = std::fread(out.data(), 1, out.size(), f);
  out.resize(n);
  std::fclose(f);
  return out;
}

class RapTokenTest : public testing::Test {
 protected:
  void SetUp() override { mm_module_init(); }
  void TearDown() override {
    // The hook is global: left in place, it would go on replacing "$" names in the tests that
    // follow.
    rap_substitute_hook = nullptr;
    mm_module_term();
  }
};

TEST_F(RapTokenTest, CutsLinesIntoTokens) {
  struct Case {
    const char* text;
    std::vector<Read> tokens;
  } cases[] = {
      {"FM 2 $0\nDF\n", {{"FM", false}, {"2", false}, {"$0", true}, {"DF", true}}},
      {"abc#comment\nnext", {{"abc", true}, {"next", true}}},
      {"\"hello world\" x", {{"hello world", false}, {"x", true}}},
      {"'it\"s' y", {{"it\"s", false}, {"y", true}}},
      {"\"two\nlines\"", {{"two\r\nlines", true}}},
      {"a \\\n b", {{"a", false}, {"b", true}}},                    // a continued line
      {"a # note \\\n b\nc", {{"a", false}, {"b", true}, {"c", true}}},  // a continued comment
      {"\"\" x", {{"", false}, {"x", true}}},
      {"a\\ b \\x41\\x2a \\t\\0", {{"a b", false}, {"A*", false}, {std::string("\t\0", 2), true}}},
      {"l\\nm", {{"l\r\nm", true}}},
      {"\\#not-a-comment", {{"#not-a-comment", true}}},
      {"x\r\ny\r\n", {{"x", true}, {"y", true}}},                    // lines ended by CR LF
      {"tail   \t  ", {{"tail", true}}},
      {"\"open to the end", {{"open to the end", true}}},
      {"\\xZ", {{"xZ", true}}},
      {"   \n  # only a comment\n", {}},
  };
  for (const Case& c : cases) {
    std::vector<Read> got = tokens_of(c.text);
    // Checked first, because the loop below indexes both lists by the number of tokens read.
    ASSERT_EQ(got.size(), c.tokens.size()) << c.text;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].text, c.tokens[i].text) << c.text << " token " << i;
      EXPECT_EQ(got[i].last, c.tokens[i].last) << c.text << " token " << i;
    }
  }
}

TEST_F(RapTokenTest, LongTokenIsWholeAndNotInline) {
  std::string hundred(100, 'q');
  Stream s(hundred + " z");
  RapToken t;
  ASSERT_TRUE(rap_read_token(s.file, &t));
  EXPECT_EQ(t.text, hundred);
  // The length counts the terminator too: 100 letters and one more byte.
  EXPECT_EQ(t.length(), 101u);
  EXPECT_EQ(t.is_inline(), 0);
  // The same token object is used again, so this also shows that nothing of the long text stays
  // behind.
  ASSERT_TRUE(rap_read_token(s.file, &t));
  EXPECT_EQ(t.text, "z");
  EXPECT_EQ(t.is_inline(), 1);
}

TEST_F(RapTokenTest, SubstitutesUnescapedDollarOnly) {
  // The hook gets the name without its dollar sign and replaces the token's text. Quotes do not
  // prevent this, but a backslash before the dollar does.
  rap_substitute_hook = [](const char* name, RapToken* token) { token->text = std::string("<") + name + ">"; };
  std::vector<Read> got = tokens_of("$win \"$q\" \\$lit");
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].text, "<win>");
  EXPECT_EQ(got[1].text, "<q>");
  EXPECT_EQ(got[2].text, "$lit");
  EXPECT_TRUE(got[2].last);
  // A skipped line is read as it is written.
  Stream s("SKIP $a $b\nNEXT");
  RapToken t;
  // The last argument 0 turns substitution off for this read, though the hook is still installed.
  rap_read_token(s.file, &t, 0);
  EXPECT_EQ(t.text, "SKIP");
  rap_skip_line(s.file, t);
  ASSERT_TRUE(rap_read_token(s.file, &t));
  EXPECT_EQ(t.text, "NEXT");
}

// A blank, a tab, a line break or an empty value calls for quotes, while "#", "$" and a leading
// quote mark need only a backslash. CR LF is written as a bare line feed inside quotes, which the
// reader turns back into CR LF.
TEST_F(RapTokenTest, WriterQuotesAndEscapesOnlyWhatItMust) {
  struct Case {
    const char* value;
    const char* expected;
  } cases[] = {
      {"plain", "plain"},
      {"a b", "\"a b\""},
      {"", "\"\""},
      {"x#y", "x\\#y"},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"back\\slash", "back\\\\slash"},
      {"tab\there", "\"tab\\there\""},
      {"$5", "\\$5"},
      {"'q", "\\'q"},
      {"line\r\nnext", "\"line\nnext\""},
      {"\xE9t\xE9", "\xE9t\xE9"},
      {"\x01", "\\x01"},
  };
  for (const Case& c : cases) EXPECT_EQ(written(c.value), c.expected) << c.value;
  // The literal holds four bytes, a, b and two zeros counting its own terminator, and the count of
  // 4 keeps both zeros.
  EXPECT_EQ(written("ab\0", 4), "\"ab\\0\\0\"");
}

// Every value the recorder may write comes back unchanged, alone or among
// other tokens on its line, however long it is.
TEST_F(RapTokenTest, WrittenValuesReadBackUnchanged) {
  // Codes 1 to 255 without CR, 254 characters in one value. Zero is left out because
  // rap_write_string takes a string that ends there. The line feed is in, so one without a CR
  // before it must survive as well.
  std::string all_codes;
  for (int c = 1; c < 256; ++c)
    if (c != '\r') all_codes.push_back(static_cast<char>(c));
  const std::vector<std::string> values = {
      "plain", "a b", "", "x#y", "$var", "'quote", "\"dq\"", "\\", "line\r\nnext\r\n",
      std::string(180, 'w'), "tab\tand blank ", all_codes, "ends with backslash\\",
  };
  for (const std::string& v : values) {
    FILE* f = std::tmpfile();
    std::fputs("FM 2 $0 ", f);
    rap_write_string(f, v.c_str());
    std::fputs(" 7\n", f);
    std::rewind(f);
    RapToken t;
    for (const char* expected : {"FM", "2", "$0"}) {
      ASSERT_TRUE(rap_read_token(f, &t));
      EXPECT_EQ(t.text, expected);
    }
    ASSERT_TRUE(rap_read_token(f, &t));
    EXPECT_EQ(t.text, v);
    // The 7 after the value shows that it ended where it should: a closing backslash or blank that
    // was not protected could have joined the two.
    EXPECT_FALSE(t.last_on_line);
    ASSERT_TRUE(rap_read_token(f, &t));
    EXPECT_EQ(t.text, "7");
    EXPECT_TRUE(t.last_on_line);
    EXPECT_EQ(rap_read_token(f, &t), nullptr);
    std::fclose(f);
  }
}

// The block is written twice, in two ways. The first copy comes back with all four bytes, both
// zeros included; the second comes back as text, three bytes with one terminator.
TEST_F(RapTokenTest, BlocksKeepTheirFullSize) {
  MmHandle ext = mm_alloc(1, 4);
  std::memcpy(mm_deref(ext, 1), "TX\0\0", 4);
  FILE* f = std::tmpfile();
  rap_write_block(f, ext, 0);
  // The blank keeps the two blocks apart as separate tokens.
  std::fputc(' ', f);
  rap_write_block(f, ext, 1);
  std::rewind(f);
  MmHandle full = rap_read_block(f, 1);
  ASSERT_EQ(mm_size(full), 4u);
  EXPECT_EQ(std::memcmp(mm_deref(full, 0), "TX\0\0", 4), 0);
  MmHandle text = rap_read_block(f, 0);
  ASSERT_EQ(mm_size(text), 3u);
  EXPECT_STREQ(static_cast<const char*>(mm_deref(text, 0)), "TX");
  // At the end of the file there is no block to read, and the handle is 0.
  EXPECT_EQ(rap_read_block(f, 0), 0u);
  std::fclose(f);
  for (MmHandle h : {ext, full, text}) mm_release(h, 1);
}

// The fuzz target's corpus: every token of every file, written with its full
// size, reads back as the same text.
TEST_F(RapTokenTest, CorpusTokensSurviveTheWriter) {
  for (const auto& entry : std::filesystem::directory_iterator(std::string(QUILL_TEST_DATA) + "/corpus")) {
    FILE* in = std::fopen(entry.path().c_str(), "rb");
    ASSERT_NE(in, nullptr);
    RapToken t;
    int count = 0;
    // Substitution is off on both reads, so a "$" name is compared as it is written in the file.
    while (rap_read_token(in, &t, 0)) {
      ++count;
      FILE* out = std::tmpfile();
      // The explicit size keeps zeros inside a token. For an empty token it is 0, which makes the
      // writer go by the terminator and still write a pair of quotes.
      rap_write_text(out, t.text.data(), static_cast<uint32_t>(t.text.size()));
      std::rewind(out);
      RapToken back;
      ASSERT_TRUE(rap_read_token(out, &back, 0)) << entry.path();
      EXPECT_EQ(back.text, t.text) << entry.path() << " token " << count;
      std::fclose(out);
    }
    std::fclose(in);
    // A file that gives no token at all would otherwise pass without having tested anything.
    EXPECT_GT(count, 0) << entry.path();
  }
}

}  // namespace
