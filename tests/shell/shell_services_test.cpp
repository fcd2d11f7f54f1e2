// The shell's services: the routine registry, the error report of the
// module run, the Undo/Redo item, the text viewer's share of a long file,
// and the next sequence number.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "foundation/strm.h"
#include "objectdb/base.h"
#include "resources/resources.h"
#include "objectdb/trans.h"
#include "objectdb/doc_convert.h"
#include "screens/ecran.h"
#include "screens/ecran_tables.h"
#include "shell/mdoc_doc.h"
#include "shell/mdoc_view.h"
#include "shell/shell_desc.h"
#include "shell/shell_registry.h"
#include "shell/shell_services.h"
#include "tests/shell/shell_fixture.h"
#include "platform/dlg.h"
#include "platform/win.h"
#include "windowing/alert.h"
#include "windowing/menu.h"

namespace shell_test {
namespace {

// Every number from 0 through SHELL_ROUTINE_MAX must give a callable routine, even one whose state
// is SHELL_ROUTINE_NONE, so a caller needs no null check inside that range. The first number past
// it gives null. The table then pins the state and family of chosen numbers, so rebinding one of
// them means changing its entry here.
TEST(Registry, EveryNumberResolvesAndSaysWhatBindsIt) {
  for (uint16_t n = 0; n <= SHELL_ROUTINE_MAX; ++n) {
    EXPECT_NE(MetaRoutineRegistry(n), nullptr) << n;
    EXPECT_NE(shell_routine_state(n), 0) << n;
  }
  EXPECT_EQ(MetaRoutineRegistry(SHELL_ROUTINE_MAX + 1), nullptr);
  struct Case {
    uint16_t number;
    ShellRoutineState state;
    ShellRoutineFamily family;
  };
  const Case cases[] = {
      {14, SHELL_ROUTINE_BOUND, SHELL_FAMILY_TYPE},      {62, SHELL_ROUTINE_NONE, SHELL_FAMILY_SCREEN_ACTION},
      {67, SHELL_ROUTINE_BOUND, SHELL_FAMILY_TYPE},      {83, SHELL_ROUTINE_BOUND, SHELL_FAMILY_PAGE},
      {93, SHELL_ROUTINE_BOUND, SHELL_FAMILY_TO_TEXT},   {94, SHELL_ROUTINE_BOUND, SHELL_FAMILY_TO_TEXT},
      {125, SHELL_ROUTINE_BOUND, SHELL_FAMILY_PAGE},     {127, SHELL_ROUTINE_NONE, SHELL_FAMILY_BEHAVIOUR},
      {160, SHELL_ROUTINE_BOUND, SHELL_FAMILY_BEHAVIOUR}, {164, SHELL_ROUTINE_PENDING, SHELL_FAMILY_BEHAVIOUR}, {163, SHELL_ROUTINE_NONE, SHELL_FAMILY_BEHAVIOUR},
      {113, SHELL_ROUTINE_BOUND, SHELL_FAMILY_PAGE},   {126, SHELL_ROUTINE_BOUND, SHELL_FAMILY_PAGE},   {0, SHELL_ROUTINE_BOUND, SHELL_FAMILY_SCREEN_ACTION},
      {53, SHELL_ROUTINE_BOUND, SHELL_FAMILY_SCREEN_ACTION}, {121, SHELL_ROUTINE_BOUND, SHELL_FAMILY_PAGE},
      {91, SHELL_ROUTINE_BOUND, SHELL_FAMILY_TO_TEXT},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shell_routine_state(c.number), c.state) << c.number;
    EXPECT_EQ(shell_routine_family(c.number), c.family) << c.number;
  }
  // Numbers may share a routine: 83 and 125 give the same one, and 113 to 118 all give
  // p210ent_lie_exec. 126 is in the same family as 113 but must give the engine's routine.
  EXPECT_EQ(MetaRoutineRegistry(83), MetaRoutineRegistry(125));
  for (uint16_t n = 113; n <= 118; ++n)
    EXPECT_EQ(MetaRoutineRegistry(n), reinterpret_cast<ResRoutine>(p210ent_lie_exec)) << n;
  EXPECT_EQ(MetaRoutineRegistry(126), ecran_routine(126));
  // The screen actions, pages and texts that the engine has are its own routines.
  for (uint16_t n : {0, 1, 2, 3, 51, 52, 53, 54, 55, 61, 63, 81, 82, 104, 105, 109, 110, 87, 98, 119, 124, 94, 112, 160})
    EXPECT_EQ(MetaRoutineRegistry(n), ecran_routine(n)) << n;
  // A behaviour of no function answers 0 to any message.
  auto none = reinterpret_cast<ShellBehaviour>(MetaRoutineRegistry(163));
  // The object key passed below is null, so the routine has to answer without reading through it.
  uint16_t message[4] = {13, 0, 0, 0};
  EXPECT_EQ(none(nullptr, message), 0);
}

// The code is split into two unsigned bytes: 2560 is 10 * 256 + 0, 272 is 1 * 256 + 16, and -1 has
// all bits set, which gives 255 and 255 rather than negative numbers.
TEST(ErrorReport, TheReferenceGivesTheHighAndLowByte) {
  struct Case {
    ErrCode code;
    const char* line;
  };
  const Case cases[] = {{2560, "Technical Support Reference (10,0)"},
                        {272, "Technical Support Reference (1,16)"},
                        {-1, "Technical Support Reference (255,255)"}};
  // This test runs without the Program fixture, so it installs the program's resources itself. The
  // checks in the loop are EXPECTs, which do not return early, so the earlier directory is put
  // back even after a mismatch.
  const pl::ResDirectory* saved = pl::resource_install(&resources_program());
  for (const Case& c : cases) {
    char text[128];
    shell_error_reference(text, sizeof text, c.code);
    EXPECT_STREQ(text, c.line) << c.code;
  }
  pl::resource_install(saved);
}

// The expected values are 32767 * 100 / size rounded down, with 100 for a file that fits. 32768
// gives 99.997, so 99; 65535 gives 49.999, so 49; 65534 gives exactly 50. Size 0 must give 100
// without a division by zero.
TEST(TextViewer, ShowsTheShareOfALongFile) {
  struct Case {
    uint32_t size;
    uint16_t percentage;
  };
  const Case cases[] = {{0, 100}, {32767, 100}, {32768, 99}, {65535, 49}, {65534, 50}, {327670, 10}};
  for (const Case& c : cases) EXPECT_EQ(shell_viewer_percentage(c.size), c.percentage) << c.size;
}

class Services : public Program {
 protected:
  // Refreshes the item and reads it back from the frame's menu bar, adding " (greyed)" when it is
  // disabled. The update runs with the first model's base as the current one, so at least one
  // model window must be open. The view is released once its base has been taken and is not used
  // after that.
  std::string undo_item() {
    pl::HMENU bar = 0;
    menu_get_window_menu(win_frame(), &bar);
    MdocView* v = mdoc_view_of_window(model_windows()[0]);
    ShellBaseScope scope(v->base);
    mdoc_view_release(v);
    shell_update_undo_item(bar, SHELL_CMD_UNDO);
    char text[64];
    menu_get_item_text(bar, SHELL_CMD_UNDO, text, sizeof text);
    bool greyed = menu_get_item_state(bar, SHELL_CMD_UNDO) & MENU_STATE_GREYED;
    return std::string(text) + (greyed ? " (greyed)" : "");
  }
};

// There is one level of undo, and the same command serves both ways: after a write it undoes, then
// the item turns to Redo and the command brings the write back. With nothing written yet the item
// is a greyed Undo, not a Redo.
TEST_F(Services, TheUndoItemReadsRedoOnlyWhenNothingCanBeUndone) {
  start();
  EXPECT_EQ(undo_item(), "&Undo\tAlt+Backspace (greyed)");
  MdocView* v = mdoc_view_of_window(model_windows()[0]);
  {
    // The inner block ends this scope before the undo command is sent, so the command does not run
    // under a base that the test made current.
    ShellBaseScope scope(v->base);
    shell_write_text(&v->represent_key, mdoc_attr(MDOC_A_REPRESENT_NOM), "Other");
  }
  EXPECT_EQ(undo_item(), "&Undo\tAlt+Backspace");
  command(SHELL_CMD_UNDO);
  EXPECT_EQ(undo_item(), "&Redo\tAlt+Backspace");
  command(SHELL_CMD_UNDO);
  EXPECT_EQ(undo_item(), "&Undo\tAlt+Backspace");
  mdoc_view_release(v);
}

TEST_F(Services, NewWithEveryWindowSlotTakenSaysSoAndGoesOn) {
  start();
  // Counting starts at 1 because start() has already opened one model window. The loop fills the
  // remaining WIN_MAX_WINDOWS - 1 slots, and the New after it is the first to fail.
  for (int i = 1; i < WIN_MAX_WINDOWS; ++i) command(SHELL_CMD_NEW);
  ASSERT_EQ(model_windows().size(), static_cast<size_t>(WIN_MAX_WINDOWS));
  size_t before = model_windows().size();
  command(SHELL_CMD_NEW);
  ASSERT_NE(win_modal_depth(), 0) << "the alert";
  // The alert's window data begins with a pointer to its block, so sizeof b is the size of a
  // pointer. The text is read before press(1) closes the alert.
  DlgAlertBlock* b = nullptr;
  win_get_data(pl::GetActiveWindow(), 0, sizeof b, &b);
  EXPECT_STREQ(b->text, "There are too many opened windows.");
  press(1);
  EXPECT_EQ(model_windows().size(), before);
  EXPECT_FALSE(driver->finished());
}

}  // namespace
}  // namespace shell_test

namespace shell_test {
namespace {

TEST_F(Services, TheAboutBoxNamesTheProductAndItsRelease) {
  start();
  command(SHELL_CMD_ABOUT);
  ASSERT_NE(win_modal_depth(), 0);
  expect_screen_golden("about");
  press(1);
  EXPECT_EQ(win_modal_depth(), 0);
}

// Only files of an older release go through the module's conversion.
uint16_t g_phases = 0;
// Counts the calls and answers 0. The phase number is ignored, so the test checks how often the
// hook is called, not with which phase.
uint16_t count_phase(uint16_t, MdocConvHook*) { return ++g_phases, 0; }

TEST(ConversionHook, ConvertsOlderReleasesOnly) {
  const pl::ResDirectory* saved = pl::resource_install(&resources_program());
  MdocConvHook hook{count_phase, 0, nullptr, nullptr};
  // The hook is set in a local copy, so the shared mdoc_module_desc stays unchanged for other
  // tests.
  ShellModuleDesc desc = mdoc_module_desc;
  desc.conv_hook = &hook;
  struct Case {
    const char* release;
    uint16_t phases;
  };
  const Case cases[] = {{"2.1", 0}, {"2.0.5", 2}, {"2.0", 2}};
  for (const Case& c : cases) {
    DocLoadContext context;
    // The description travels as an integer in arg, and the context itself is passed the same way
    // below. Both are locals that must live until the hook calls return.
    context.arg = reinterpret_cast<uintptr_t>(&desc);
    std::strcpy(context.file.release, c.release);
    // Without this reset the counts would add up over the cases, and "2.0" would read 4 instead of
    // 2.
    g_phases = 0;
    for (uint16_t kind : {DOC_HOOK_BEGIN, DOC_HOOK_END})
      mdoc_convert_hook(kind, reinterpret_cast<uintptr_t>(&context), DocHookArgs{});
    EXPECT_EQ(g_phases, c.phases) << c.release;
  }
  pl::resource_install(saved);
}

}  // namespace
}  // namespace shell_test

namespace shell_test {
namespace {

// Util > View a Text File: the file's name as the window's title, its text
// (the first 32,767 bytes) in the edit control, and before a longer file the
// share of it that shows.
TEST_F(Services, TheTextViewerShowsTheFileUnderItsName) {
  struct Case {
    uint32_t size;
    const char* message;  // null: none
  };
  // 32767 is the largest size shown whole, so it brings no message, while one byte more does.
  const Case cases[] = {{11, nullptr},
                        {32767, nullptr},
                        {32768, "Only 99% of the file will be visible."},
                        {65535, "Only 49% of the file will be visible."}};
  start();
  for (const Case& c : cases) {
    std::string text(c.size, 'x');
    // Ends a line at every 64th byte, at indexes 63, 127 and so on. The 11-byte file gets no line
    // end.
    for (uint32_t i = 63; i < c.size; i += 64) text[i] = '\n';
    // The stream is a temporary that is flushed and closed at the end of this statement, so the
    // file is complete before the viewer opens it.
    std::ofstream(scratch + "/notes.txt", std::ios::binary) << text;
    command(SHELL_CMD_VIEW_TEXT);
    ASSERT_NE(win_modal_depth(), 0) << c.size << ": the Open dialog";
    answer_file_dialog("notes.txt");
    if (c.message) {
      ASSERT_NE(win_modal_depth(), 0) << c.size << ": the message";
      DlgAlertBlock* b = nullptr;
      win_get_data(pl::GetActiveWindow(), 0, sizeof b, &b);
      EXPECT_STREQ(b->text, c.message) << c.size;
      press(1);
    }
    EXPECT_EQ(win_modal_depth(), 0) << c.size << ": the viewer is modeless";
    pl::HWND viewer = pl::GetActiveWindow();
    ASSERT_NE(viewer, win_frame()) << c.size;
    EXPECT_EQ(text_of(viewer), "notes.txt") << c.size;
    EXPECT_TRUE(pl::IsWindowVisible(viewer)) << c.size << ": the viewer is on the screen";
    // The buffer has room for one character beyond the limit and the terminator. A viewer that
    // showed one character too many would therefore fail the comparison instead of being cut to
    // the right length here.
    std::string shown(SHELL_VIEWER_MAX + 2, '\0');
    int length = pl::GetDlgItemText(viewer, SHELL_TEXT_CONTROL, shown.data(), static_cast<int>(shown.size()));
    shown.resize(static_cast<size_t>(length));
    EXPECT_EQ(shown, text.substr(0, SHELL_VIEWER_MAX)) << c.size;
    press(1);
    EXPECT_FALSE(pl::IsWindow(viewer)) << c.size << ": OK closes it";
  }
}

// The text window of the memory-dialog streams, left open by its caller.
TEST_F(Services, ATextWindowKeepsItsTextAfterItsCallerReturns) {
  start();
  // The window is modeless, so this call returns while it is still open, and the checks below read
  // its text afterwards.
  strm_text_window_hook(WIN_DLG_MODELESS, "Report", win_frame(), "one\r\ntwo");
  driver->settle();
  pl::HWND window = pl::GetActiveWindow();
  ASSERT_NE(window, win_frame());
  EXPECT_EQ(text_of(window), "Report");
  char shown[32] = "";
  pl::GetDlgItemText(window, SHELL_TEXT_CONTROL, shown, sizeof shown);
  EXPECT_STREQ(shown, "one\r\ntwo");
  press(1);
  EXPECT_FALSE(pl::IsWindow(window)) << "OK closes it";
}

// The pages of what is linked to a component name the model of the current
// base in their title, beside the component's own name.
TEST_F(Services, ALinksPageNamesTheCurrentModel) {
  start();
  MdocView* v = view();
  ShellBaseScope scope(v->base);
  char model_name[64];
  shell_read_text(&v->represent_key, mdoc_attr(MDOC_A_REPRESENT_NOM), model_name, sizeof model_name);
  // An empty name would let a title of "Invoice ()" pass, so the model must have one.
  ASSERT_NE(model_name[0], 0);
  // The component is created, linked to the project and named in one transaction, which is
  // committed before a page is opened on it.
  bd_trans_begin();
  BdObjectKey component = add("composante");
  link(component, "composante", "le_projet", v->project_key);
  shell_write_text(&component, bd_class_attr_by_name(bd_class_by_name("composante"), "nom"), "Invoice");
  ASSERT_EQ(commit(), 0);
  mdoc_view_release(v);
  EcranScreen* s = ecran_screen_by_name("evkp_composante");
  ASSERT_NE(s, nullptr);
  EcranBlock* main = ecran_block_by_name(s, "tvkpco_composante");
  struct Case {
    uint16_t dialog;
  } cases[] = {{15121}, {15122}};
  for (const Case& c : cases) {
    EcranPage* page = nullptr;
    for (uint16_t i = 0; i < s->pages().size(); ++i)
      if (s->pages()[i]->dialog() == c.dialog) page = s->pages()[i];
    ASSERT_NE(page, nullptr) << c.dialog;
    MmHandle h = 0;
    // The screen is opened directly on one page, with a run of one object: the component, in the
    // screen's main block.
    ecran_open(&h, win_frame(), s, page, EcranRun{main, 1, &component});
    driver->settle();
    pl::HWND w = ecran_page_window(mm_deref_as<EcranInstance>(h, 0), page);
    ASSERT_NE(w, 0) << c.dialog;
    EXPECT_EQ(text_of(pl::GetDlgItem(w, 50)), std::string("Invoice (") + model_name + ")") << c.dialog;
    // Each page is closed before the next case opens its own on the same screen and component.
    win_close(w);
    driver->settle();
  }
}

}  // namespace
}  // namespace shell_test
