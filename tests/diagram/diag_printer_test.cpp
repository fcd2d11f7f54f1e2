// Printing a diagram: the Print command's page loop reads the view's
// diagram and draws its objects through their class handlers on the pages
// of the printer, and Page Setup stores the chosen printer in the diagram.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "diagram/diag_create.h"
#include "platform/print.h"
#include "tests/diagram/diag_fixture.h"
#include "windowing/rap.h"

struct PrnJob;
extern int16_t (*rap_play_printer_dialog)(PrnJob* job);

namespace shell_test {
namespace {

namespace fs = std::filesystem;

class Printing : public Editor {
 protected:
  void SetUp() override {
    Editor::SetUp();
    start_active();
    out = fs::path(scratch) / "out";
    fs::create_directories(out);
    std::string ini = scratch + "/win.ini";
    std::ofstream(ini) << "[windows]\ndevice=Document,PDF,OUT:\n[devices]\nDocument=PDF,OUT:\n";
    setenv("QUILLSTAR_WININI", ini.c_str(), 1);
    pl::print_set_output_dir(out.string());
  }
  void TearDown() override {
    if (saved_hook_) rap_play_printer_dialog = saved_hook_;
    rap_playing = 0;
    Editor::TearDown();
    unsetenv("QUILLSTAR_WININI");
  }
  void play_printer_dialogs_with(int16_t (*hook)(PrnJob*)) {
    saved_hook_ = rap_play_printer_dialog;
    rap_play_printer_dialog = hook;
    rap_playing = 1;
  }
  void read_stored_printer(BdValueRoom* out) {
    ShellBaseScope scope(view()->base);
    bd_op(bd_consulter, static_cast<const BdValue*>(&view()->diagram_key),
          mdoc_attr_named(MDOC_C_DIAGRAMME, "format_imp"), static_cast<BdValue*>(out));
  }
  // The text of the one document printed.
  std::string printed_text() {
    std::string pdf;
    for (const auto& f : fs::directory_iterator(out)) pdf = f.path().string();
    EXPECT_FALSE(pdf.empty()) << "nothing was printed";
    if (pdf.empty()) return {};
    std::string text = scratch + "/pages.txt";
    EXPECT_EQ(std::system(("pdftotext '" + pdf + "' '" + text + "'").c_str()), 0);
    std::ifstream in(text);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  fs::path out;

 private:
  int16_t (*saved_hook_)(PrnJob*) = nullptr;
};

// The printer dialogs answer OK without showing themselves, as a journal
// that chose OK would. The editor's own draw message and the printing
// layer's may not meet in one file, so the hook is named here alone.
int16_t printer_ok(PrnJob*) { return 0; }

TEST_F(Printing, PrintShowsTheDiagramsSymbolsOnThePage) {
  diag_tool_new_entity(view(), GeoPoint{4000, -3000});
  diag_tool_new_relationship(view(), GeoPoint{9000, -6000});
  play_printer_dialogs_with(printer_ok);
  command(525);
  std::string text = printed_text();
  EXPECT_NE(text.find("E-1"), std::string::npos) << text;
  EXPECT_NE(text.find("R-1"), std::string::npos) << text;
}

// A drawing of 2 x 2 pages: each page shows the names of the symbols that
// lie on it, the pages coming down the first column first; a symbol
// running a little across the line between two pages keeps its name on
// the page that holds its middle.
TEST_F(Printing, EachPageShowsWhatLiesOnIt) {
  MdocView* v = view();
  const int32_t w = v->page_size[0], h = v->page_size[1];
  {
    ShellBaseScope scope(v->base);
    bd_trans_begin();
    shell_write_point(&v->diagram_key, mdoc_attr_named(MDOC_C_DIAGRAMME, "nb_page"), 2, 2);
    bd_trans_end();
  }
  diag_tool_new_entity(v, GeoPoint{4000, -4000});              // E-1, page 1
  diag_tool_new_entity(v, GeoPoint{4000, -h - 4000});          // E-2, page 2
  diag_tool_new_entity(v, GeoPoint{w + 4000, -4000});          // E-3, page 3
  diag_tool_new_entity(v, GeoPoint{w + 4000, -h - 4000});      // E-4, page 4
  diag_tool_new_entity(v, GeoPoint{w - 1500, -h / 2});         // E-5, page 1 and the edge of 3
  play_printer_dialogs_with(printer_ok);
  command(525);
  std::string text = printed_text();
  std::vector<std::string> pages;
  for (size_t start = 0;;) {
    size_t end = text.find('\f', start);
    pages.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  ASSERT_GE(pages.size(), 4u) << text;
  const char* names[] = {"E-1", "E-2", "E-3", "E-4", "E-5"};
  const bool shown[4][5] = {{1, 0, 0, 0, 1}, {0, 1, 0, 0, 0}, {0, 0, 1, 0, 0}, {0, 0, 0, 1, 0}};
  for (int p = 0; p < 4; ++p)
    for (int n = 0; n < 5; ++n)
      EXPECT_EQ(pages[p].find(names[n]) != std::string::npos, shown[p][n])
          << "page " << p + 1 << ", " << names[n] << ":\n" << pages[p];
}

TEST_F(Printing, PageSetupStoresThePrinterInTheDiagram) {
  BdValueRoom before{};
  read_stored_printer(&before);
  EXPECT_TRUE(before.null) << "a new diagram stores no printer";
  play_printer_dialogs_with(printer_ok);
  command(524);
  BdValueRoom after{};
  read_stored_printer(&after);
  EXPECT_FALSE(after.null);
  command(SHELL_CMD_UNDO);
  read_stored_printer(&after);
  EXPECT_TRUE(after.null) << "Page Setup is one undo step";
}

}  // namespace
}  // namespace shell_test
