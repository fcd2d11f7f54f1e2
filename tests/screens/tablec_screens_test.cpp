// The table compiler refuses faulty screen sources with the place and the
// reason: statements out of their scope, missing options, and ids that the
// resource scripts do not hold.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Reads the file byte for byte. A file that can't be opened gives an empty string, in which no
// expected message is found.
std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A meta-dictionary of two linked classes (lines 1 to 10) and a resource
// script with one dialog, one STRING and one string list.
const char* kSchema =
    "type TS code=31 width=6\ntype CHAINE code=11 width=4\n"
    "type CONN_1 code=10 width=4 link\ntype CONN_N code=15 width=4 link\n"
    "owner DQV\nclass a code=100\nattr 1 nom CHAINE\nrole 2 les_b\n"
    "class b code=200\nrole 1 le_a\n";
const char* kLinks = "link b.le_a 1..1 <-> a.les_b 0..n\n";
// The ids held here are STRING 10, string list 20, and DIALOG 100 with controls 11 and 12. Cases
// ask for the next number up to miss: string 11, list 21, dialog 101, control 13. Control 11
// exists, yet caption=11 still fails, because strings and controls are looked up separately.
const char* kScript =
    "STRINGTABLE\nBEGIN\n  10 \"Go\"\nEND\nSTRINGLIST 20\nBEGIN\n  \"0\", \"1\"\nEND\n"
    "DIALOG 100, 0, 0, 100, 50\nCAPTION \"A\"\nBEGIN\n"
    "  CONTROL \"\", 11, \"EDIT\", WS_CHILD, 1, 1, 20, 12\n"
    "  CONTROL \"\", 12, \"BUTTON\", WS_CHILD, 1, 20, 20, 10\n"
    "END\n";

// Runs the table compiler as a separate program on one small source per case, and checks its exit
// code, its error output and the absence of an output folder.
TEST(ScreenSources, AreRefusedWithFileAndLine) {
  // Lines 1 to 3 of s.def: a screen, a page and a block, whose fields follow.
  const std::string screen = "screen e\npage p dialog=100\nblock t class=a main\n";
  // Lines 1 and 2: a screen and its page, whose controls follow.
  const std::string page = "screen e\npage p dialog=100\n";
  // The label what appears in failure messages, text is the whole of s.def, and message is the
  // part that the error output must contain.
  struct Case {
    const char* what;
    std::string text;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"a field outside a block", "screen e\nfield f 5 attr=nom\n", "s.def:2: field stands outside a block"},
      {"a control outside a page", "screen e\nblock t class=a\nfield f 5 attr=nom\ncontrol 11 t.f\n",
       "s.def:4: control stands outside a page"},
      {"a page without its dialog", "screen e\npage p\n", "s.def:2: page needs dialog="},
      {"a dialog the scripts lack", "screen e\npage p dialog=101\n", "s.def:2: no DIALOG 101 in the resources"},
      {"a control the dialog lacks", page + "control 13 t.f\nblock t class=a\nfield f 5 attr=nom\n",
       "s.def:3: DIALOG 100 has no control 13"},
      {"a field type no statement describes", screen + "field f 41 attr=nom\n",
       "s.def:4: field type 41 cannot be described by a field statement"},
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
      {"a linked occurrence without its path", screen + "field o 29 source=t\n",
       "s.def:4: a linked-occurrence field needs source= and via="},
      {"a linked occurrence through a plain attribute", screen + "field o 29 source=t via=nom\n",
       "s.def:4: via= walks link attributes only"},
      {"a binding of an unknown action", page + "button 12\nbind _zz\n", "s.def:4: unknown action _zz"},
      {"a binding outside a button", screen + "bind _zz\n", "s.def:4: bind stands outside a button"},
  };
  for (const Case& k : cases) {
    // The case's index names its folder, the first being tablec_screens_0. The subtraction needs k
    // to be a reference into the vector; a copy would have an unrelated address.
    fs::path dir = fs::temp_directory_path() / ("tablec_screens_" + std::to_string(&k - cases.data()));
    // Clears what an interrupted run may have left, since an old out folder would make the last
    // check fail.
    fs::remove_all(dir);
    fs::create_directories(dir);
    // Each stream is a temporary, closed at the end of its statement, so the three sources are
    // complete on disk before the compiler starts.
    std::ofstream(dir / "a.def") << kSchema << kLinks;
    std::ofstream(dir / "s.def") << k.text;
    std::ofstream(dir / "r.rc") << kScript;
    // Both outputs are redirected to files because std::system gives back only a status, and the
    // error text has to be read afterwards.
    std::string cmd = std::string(QUILL_TABLEC) + " " + (dir / "a.def").string() + " " + (dir / "s.def").string() +
                      " --resources " + (dir / "r.rc").string() + " --out " + (dir / "out").string() + " >" +
                      (dir / "stdout").string() + " 2>" + (dir / "stderr").string();
    int status = std::system(cmd.c_str());
    std::string err = read_all(dir / "stderr");
    // The status is in the form wait uses, so the exit code must be extracted: code 1 arrives as
    // 256 on Linux. Asking for exactly 1 also tells a refusal from a command the shell can't find,
    // which gives 127.
    EXPECT_EQ(WEXITSTATUS(status), 1) << k.what;
    // The message is searched for within the output, so a folder path printed ahead of s.def does
    // not matter.
    EXPECT_NE(err.find(k.message), std::string::npos) << k.what << ": " << err;
    EXPECT_FALSE(fs::exists(dir / "out")) << k.what << ": nothing is written";
    // The checks above are EXPECTs, so a failed case still reaches this cleanup and the remaining
    // cases run.
    fs::remove_all(dir);
  }
}

}  // namespace
