// The table compiler, run as the build runs it: the fixture's stored bytes
// against the reviewed golden, its counts, and the refusal of faulty sources.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/res_image_layout.h"

namespace fs = std::filesystem;

namespace {

// Reads in binary so the sizes and offsets taken from the string are those of the stored bytes. A
// file that cannot be opened gives an empty string, just as an empty file does, so a missing
// golden shows up as a difference and not as an error of its own.
std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Joins two stored bytes, low byte first, whatever the byte order of the machine that runs the
// test. The caller must keep at + 1 inside b, since nothing here checks it.
uint16_t get16(const std::string& b, size_t at) {
  // Each byte goes through uint8_t because a plain char may be signed, and a negative low byte
  // would set all the bits above it. The bytes E8 03 give 0xE8 | 0x0300, which is 1000.
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}

// Two digits a byte with one space between bytes and none at the ends. The loop also stops at the
// end of b, so the last line of a dump is simply shorter: from 16 with n 16 in a 20-byte string
// gives four pairs.
std::string hex(const std::string& b, size_t from, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (size_t i = from; i < from + n && i < b.size(); ++i) {
    if (i > from) out += ' ';
    out += digits[static_cast<uint8_t>(b[i]) >> 4];
    out += digits[static_cast<uint8_t>(b[i]) & 15];
  }
  return out;
}

// A readable dump of the compiled fixture: every resource, a table's records
// one a line, everything else 16 bytes a line.
std::string dump(const fs::path& dir) {
  std::string header = read_all(dir / "1000.bin");
  uint16_t n = get16(header, 0);
  std::string out;
  // Tables take the ids 1001 to 1000 + n, after the header at 1000, and two more ids follow them.
  // An id without a file is skipped, so its absence appears in the dump as a missing "resource"
  // line.
  for (uint16_t id = 1000; id <= 1002 + n; ++id) {
    fs::path file = dir / (std::to_string(id) + ".bin");
    if (!fs::exists(file)) continue;
    std::string b = read_all(file);
    out += "resource " + std::to_string(id) + ": " + std::to_string(b.size()) + " bytes\n";
    size_t line = 16;
    // The header holds a 16-bit count and then entries of 22 bytes, with the record size at byte 8
    // of an entry. Resource 1012 is table 11, so its record size is read at 2 + 22 * 11 + 8 = 252.
    // The header itself and the ids past the tables keep 16.
    if (id > 1000 && id <= 1000 + n) line = get16(header, 2 + 22 * (id - 1001) + 8);
    for (size_t at = 0; at < b.size(); at += line) out += "  " + hex(b, at, line) + "\n";
  }
  return out;
}

// What one run left behind: the exit code and the full text of both output streams, held as copies
// that outlive the folder.
struct Outcome {
  int status;
  std::string out, err;
};

// Runs the compiler on sources in a fresh folder.
class Compiler {
 public:
  // The address alone does not tell two objects apart, because a Compiler made in a loop body can
  // get the same address each time round; the counter does. A later process may still arrive at
  // the same name, so whatever is left under it is removed before the folder is made.
  Compiler() {
    dir_ = fs::temp_directory_path() /
           ("tablec_test_" + std::to_string(reinterpret_cast<uintptr_t>(this)) + "_" +
            std::to_string(counter_++));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  // The sources and all results go with the object, so a test has to read what it needs from out.d
  // while its Compiler is in scope.
  ~Compiler() { fs::remove_all(dir_); }

  // The stream is a temporary that closes at the end of its statement, so the text is on disk
  // before the path is returned and a run can follow at once. Writing a name again replaces the
  // earlier text.
  fs::path write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name, std::ios::binary) << text;
    return dir_ / name;
  }

  // The arguments are pasted into a shell command without quotes, so a path in them must hold no
  // space or shell character. The shell creates out and err before the compiler starts, so a run
  // that is given the whole folder has them beside its sources.
  Outcome run(const std::string& args) {
    std::string cmd = std::string(QUILL_TABLEC) + " " + args + " >" + (dir_ / "out").string() +
                      " 2>" + (dir_ / "err").string();
    int status = std::system(cmd.c_str());
    // std::system returns a wait status, not the exit code, which WEXITSTATUS takes out of it. A
    // shell that cannot find the program exits with 127, so the tests can tell that from a
    // refusal, which is 1.
    return {WEXITSTATUS(status), read_all(dir_ / "out"), read_all(dir_ / "err")};
  }

  const fs::path& dir() const { return dir_; }

 private:
  static inline int counter_ = 0;
  fs::path dir_;
};

TEST(TableCompiler, FixtureMatchesTheReviewedGolden) {
  std::string got = dump(QUILL_FIXTURE_TABLES);
  std::string want = read_all(fs::path(QUILL_TEST_DATA) / "golden" / "fixture.txt");
  // The dumps are compared as whole strings, so a changed byte, a resource more or less, or
  // another record size each fail the test.
  if (got != want) {
    // The new dump goes beside the compiled tables. It cannot disturb the next run, because dump
    // opens only files named by a number and ".bin".
    fs::path actual = fs::path(QUILL_FIXTURE_TABLES) / "fixture.actual.txt";
    std::ofstream(actual, std::ios::binary) << got;
    FAIL() << "the compiled fixture differs from golden/fixture.txt; review " << actual;
  }
}

TEST(TableCompiler, StatsReportTheFixturesCounts) {
  Compiler c;
  // There is no --out here: the counts come on the standard output, which must equal the golden
  // byte for byte.
  Outcome r = c.run("--stats " + (fs::path(QUILL_TEST_DATA) / "fixture").string());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, read_all(fs::path(QUILL_TEST_DATA) / "golden" / "fixture_stats.txt"));
}

TEST(TableCompiler, HeaderDescribesTheFortyLayouts) {
  std::string header = read_all(fs::path(QUILL_FIXTURE_TABLES) / "1000.bin");
  // This stops the test on a mismatch, because the offsets below are worked out from the constant
  // and would point at the wrong bytes if the header had another count.
  ASSERT_EQ(get16(header, 0), RES_TABLE_COUNT);
  // The field descriptors start after the count and the 22-byte entries, two of which belong to no
  // table layout. With 40 tables that is 2 + 22 * 42 = 926.
  size_t at = 2 + 22 * (RES_TABLE_COUNT + 2);
  for (uint16_t k = 0; k < RES_TABLE_COUNT; ++k) {
    const ResTableLayout& l = kResTableLayouts[k];
    EXPECT_EQ(get16(header, 2 + 22 * k), l.field_count) << "table " << k;
    EXPECT_EQ(get16(header, 2 + 22 * k + 8), l.record_size) << "table " << k;
    // The position runs on from table to table and is never set back: descriptors are 4 bytes
    // each, kind then param, packed in table order. A wrong field count in one table therefore
    // shifts all the later comparisons.
    for (uint16_t f = 0; f < l.field_count; ++f, at += 4) {
      EXPECT_EQ(get16(header, at), l.fields[f].kind) << "table " << k << " field " << f;
      EXPECT_EQ(get16(header, at + 2), l.fields[f].param) << "table " << k << " field " << f;
    }
  }
  // The walk must end exactly at the end of the resource, so nothing may follow the last
  // descriptor.
  EXPECT_EQ(at, header.size());
}

// A source the compiler must refuse, with the place and the reason.
struct Refusal {
  // Only labels the failure output; the check itself looks for message inside the error text.
  const char* what;
  std::string text;
  std::string message;
};

// Sources the compiler must refuse, with the place and the reason.
TEST(TableCompiler, RefusesFaultySourcesWithFileAndLine) {
  const std::string base =
      "type TS code=31 width=6\ntype CHAINE code=11 width=4\n"
      "type CONN_1 code=10 width=4 link\ntype CONN_N code=15 width=4 link\n"
      "owner DQV\nclass a code=100\nattr 1 cle TS uid\nrole 2 les_b\n"
      "class b code=200\nattr 1 cle TS uid\nrole 2 le_a\n"
      "link b.le_a 1..1 <-> a.les_b 0..n\n";  // lines 1 to 12
  // An attribute's code is its class code plus its number: attr 1 of a class with code=99 gets
  // 100, which class a already holds. The range cases stand just past their limits where they can,
  // such as 181 after 180 and 256 characters after 255.
  const std::vector<Refusal> cases = {
      {"unknown class", "key zz kind=2\n", "s.def:13: unknown class zz"},
      {"unknown attribute", "key a kind=2\npart nom\n", "s.def:14: class a has no attribute nom"},
      {"class code twice", "class c code=200\n", "s.def:13: code 200 is declared twice"},
      {"attribute code twice", "class c code=99\nattr 1 x CHAINE\n",
       "s.def:14: code 100 is declared twice"},
      {"class declared twice", "class a code=300\n", "s.def:13: class a is declared twice"},
      {"routine number twice", "routine 5 x\nroutine 5 y\n",
       "s.def:14: routine number 5 is declared twice"},
      {"routine number past the registry", "routine 181 x\n", "s.def:13: 181 lies outside 0 to 180"},
      {"text longer than 255", "class c code=300 long=" + std::string(256, 'X') + "\n",
       "s.def:13: a text of 256 characters passes 255"},
      {"value too wide for its field", "class c code=300 display=70000\n",
       "s.def:13: 70000 lies outside 0 to 65535"},
      {"role in no link", "class c code=300\nrole 1 le_x\n", "s.def:14: role c.le_x is in no link"},
      {"role in two links", "link b.le_a 1..1 <-> a.les_b 0..n\n", "s.def:13: b.le_a is in two links"},
      {"unknown type", "class c code=300\nattr 1 x ENTIER\n", "s.def:14: unknown value type ENTIER"},
      {"unknown option", "class c code=300 colour=1\n", "s.def:13: class has no option colour"},
      {"character outside code page 1252", "class c code=300 long=\"\xe2\x86\x92\"\n",
       "s.def:13: a character of the text has no place in code page 1252"},
      {"screen block of an unknown class", "screen e\nblock t class=zz\n", "s.def:14: unknown class zz"},
      {"screen field of an unknown attribute", "screen e\nblock t class=a\nfield f 5 attr=nom\n",
       "s.def:15: the class of this block has no attribute nom"},
  };
  for (const Refusal& k : cases) {
    Compiler c;
    c.write("s.def", base + k.text);
    // The compiler gets a full path, while the expected messages begin at "s.def:"; searching for
    // them as a part of the error text lets the folder in front vary.
    Outcome r = c.run((c.dir() / "s.def").string() + " --out " + (c.dir() / "out.d").string());
    // The loop uses EXPECT and not ASSERT, so one failing case does not hide the ones after it.
    EXPECT_EQ(r.status, 1) << k.what;
    EXPECT_NE(r.err.find(k.message), std::string::npos) << k.what << ": " << r.err;
    EXPECT_FALSE(fs::exists(c.dir() / "out.d")) << k.what << ": nothing is written";
  }
  Compiler ok;
  ok.write("s.def", base);
  EXPECT_EQ(ok.run((ok.dir() / "s.def").string()).status, 0);
}

// A meta-dictionary of two linked classes (lines 1 to 10) and a resource
// script with one dialog, one STRING and one string list.
const char* kSchema =
    "type TS code=31 width=6\ntype CHAINE code=11 width=4\n"
    "type CONN_1 code=10 width=4 link\ntype CONN_N code=15 width=4 link\n"
    "owner DQV\nclass a code=100\nattr 1 nom CHAINE\nrole 2 les_b\n"
    "class b code=200\nrole 1 le_a\n";
const char* kLinks = "link b.le_a 1..1 <-> a.les_b 0..n\n";
// The cases below depend on these ids: STRING 10, string list 20 with two entries, and dialog 100
// with controls 11 and 12. They ask for a neighbour that is absent, such as STRING 11, list 21,
// dialog 101 or control 13.
const char* kScript =
    "STRINGTABLE\nBEGIN\n  10 \"Go\"\nEND\nSTRINGLIST 20\nBEGIN\n  \"0\", \"1\"\nEND\n"
    "DIALOG 100, 0, 0, 100, 50\nCAPTION \"A\"\nBEGIN\n"
    "  CONTROL \"\", 11, \"EDIT\", WS_CHILD, 1, 1, 20, 12\n"
    "  CONTROL \"\", 12, \"BUTTON\", WS_CHILD, 1, 20, 20, 10\n"
    "END\n";

// Screen sources the compiler must refuse: statements out of their scope,
// missing options, and ids that the resource scripts do not hold.
TEST(TableCompiler, RefusesFaultyScreenSourcesWithFileAndLine) {
  // Lines 1 to 3 of s.def: a screen, a page and a block, whose fields follow.
  const std::string screen = "screen e\npage p dialog=100\nblock t class=a main\n";
  // Lines 1 and 2: a screen and its page, whose controls follow.
  const std::string page = "screen e\npage p dialog=100\n";
  const std::vector<Refusal> cases = {
      {"a field outside a block", "screen e\nfield f 5 attr=nom\n", "s.def:2: field stands outside a block"},
      {"a control outside a page", "screen e\nblock t class=a\nfield f 5 attr=nom\ncontrol 11 t.f\n",
       "s.def:4: control stands outside a page"},
      {"a page without its dialog", "screen e\npage p\n", "s.def:2: page needs dialog="},
      {"a dialog the scripts lack", "screen e\npage p dialog=101\n", "s.def:2: no DIALOG 101 in the resources"},
      {"a control the dialog lacks", page + "control 13 t.f\nblock t class=a\nfield f 5 attr=nom\n",
       "s.def:3: DIALOG 100 has no control 13"},
      {"a field type no statement describes", screen + "field f 40 attr=nom\n",
       "s.def:4: field type 40 cannot be described by a field statement"},
      {"a popup choice of an attribute without coded values", screen + "field f 41 attr=nom\n",
       "s.def:4: a popup choice needs an attribute with coded values"},
      {"a radio group's list the scripts lack", screen + "field f 6 attr=nom buttons=2 list=21\n",
       "s.def:4: no string list 21 in the resources"},
      {"a radio group's buttons past the dialog",
       page + "control 11 t.f\nblock t class=a\nfield f 6 attr=nom buttons=3 list=20\n",
       "s.def:3: DIALOG 100 has no control 13"},
      {"a title part without its digit", screen + "field f 26 attr=nom page=p\n",
       "s.def:4: a title part needs digit="},
      {"a title part with no place", screen + "field f 26 attr=nom digit=0\n",
       "s.def:4: a title part needs page= or template="},
      {"a template without its name", page + "template 11\n", "s.def:3: a template needs name="},
      {"a title part of an unknown template", screen + "field f 26 attr=nom digit=0 template=zz\n",
       "s.def:4: this screen has no template zz"},
      {"a popup caption the scripts lack", page + "popup 12 caption=11\n",
       "s.def:3: no STRING 11 in the resources"},
      {"an item outside a popup", screen + "item p\n", "s.def:4: item stands outside a popup"},
      {"an item of an unknown page", page + "popup 12 caption=10\nitem q label=10\n", "s.def:4: no page q"},
      {"an item to another screen without its occurrence",
       page + "popup 12 caption=10\nitem e2.p2 label=10\nscreen e2\npage p2 dialog=100\n",
       "s.def:4: an item that opens another screen needs from= and to="},
      {"a separator with options", page + "popup 12 caption=10\nitem separator label=10\n",
       "s.def:4: a separator takes nothing"},
      {"a list of a plain attribute", screen + "field l 18 attr=nom\n",
       "s.def:4: an occurrence list needs attr= naming a link attribute"},
      {"a list column without its list", "screen e\npage p dialog=100\nblock t class=b\nfield c 3 attr=le_a\n",
       "s.def:4: a list column or clause needs list="},
      {"a list clause without its kind",
       "screen e\npage p dialog=100\nblock t class=b\nfield l 18 attr=le_a\nfield k 39 list=l attr=le_a\n",
       "s.def:5: a list clause needs kind="},
      {"a list order that is no key of the class",
       "screen e\npage p dialog=100\nblock t class=b\nfield l 18 attr=le_a order=3.1\n",
       "s.def:4: the class of this block has no key 3.1"},
      {"a nested block without its block", screen + "field n 30 attr=nom\n",
       "s.def:4: a nested-block field needs nested="},
      {"a linked occurrence without its source", screen + "field o 29 via=le_a\n",
       "s.def:4: a linked-occurrence field needs source="},
      {"a linked occurrence through a plain attribute", screen + "field o 29 source=t via=nom\n",
       "s.def:4: via= walks link attributes only"},
      {"a binding of an unknown action", page + "button 12\nbind _zz\n", "s.def:4: unknown action _zz"},
      {"a binding outside a button", screen + "bind _zz\n", "s.def:4: bind stands outside a button"},
  };
  for (const Refusal& k : cases) {
    Compiler c;
    c.write("a.def", std::string(kSchema) + kLinks);
    c.write("s.def", k.text);
    c.write("r.rc", kScript);
    Outcome r = c.run((c.dir() / "a.def").string() + " " + (c.dir() / "s.def").string() + " --resources " +
                      (c.dir() / "r.rc").string() + " --out " + (c.dir() / "out.d").string());
    EXPECT_EQ(r.status, 1) << k.what;
    EXPECT_NE(r.err.find(k.message), std::string::npos) << k.what << ": " << r.err;
    EXPECT_FALSE(fs::exists(c.dir() / "out.d")) << k.what << ": nothing is written";
  }
}

// The two roles of a link each take their own options, and the value types
// may come in a file read after the classes that use them.
TEST(TableCompiler, EachSideOfALinkHasItsOwnOptions) {
  Compiler c;
  c.write("a.def",
          "owner DQV\nclass a code=100\nattr 1 cle TS uid\nrole 2 les_b\n"
          "class b code=200\nattr 1 cle TS uid\nrole 2 le_a\nattr 3 cle_a TS\n"
          "link b.le_a 0..1 key=cle_a display=11 <-> a.les_b 0..n display=12 flag=1\n");
  c.write("z.def", "type TS code=31 width=6\ntype CONN_1 code=10 width=4 link\n"
                   "type CONN_N code=15 width=4 link\n");
  // The source argument is the folder itself, so both files are found through it and not by an
  // order given on the command line.
  Outcome r = c.run(c.dir().string() + " --out " + (c.dir() / "out.d").string());
  ASSERT_EQ(r.status, 0) << r.err;
  std::string links = read_all(c.dir() / "out.d" / "1012.bin");  // table 11, 44-byte records
  // One link statement gives two records, one for each role, so 88 bytes in all. The size is
  // asserted first because the reads below reach into the second record.
  ASSERT_EQ(links.size(), 2u * 44);
  EXPECT_EQ(get16(links, 36), 11);       // b.le_a: its display STRING
  EXPECT_EQ(get16(links, 38), 0);        // and no list flag
  // The second record starts at byte 44, so its display is read at byte 80. Finding 12 here and 11
  // in the first record shows that neither side took the other's option.
  EXPECT_EQ(get16(links, 44 + 36), 12);  // a.les_b
  EXPECT_EQ(get16(links, 44 + 38), 1);

  // Display on both sides was accepted above; here it comes twice on one side, before the arrow,
  // and that is refused. The link is the ninth line of the source, as the message says.
  Compiler twice;
  twice.write("s.def", "type TS code=31 width=6\ntype CONN_1 code=10 width=4 link\n"
                       "type CONN_N code=15 width=4 link\nowner DQV\nclass a code=100\n"
                       "role 1 les_b\nclass b code=200\nrole 1 le_a\n"
                       "link b.le_a 0..1 display=1 display=2 <-> a.les_b 0..n\n");
  Outcome t = twice.run((twice.dir() / "s.def").string());
  EXPECT_EQ(t.status, 1);
  EXPECT_NE(t.err.find("s.def:9: option display is given twice"), std::string::npos) << t.err;
}

}  // namespace
