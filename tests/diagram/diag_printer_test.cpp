// Printing a diagram: the Print command's page loop reads the view's
// diagram and draws its objects through their class handlers on the pages
// of the printer, and Page Setup stores the chosen printer in the diagram.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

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
