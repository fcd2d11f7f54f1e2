// The window manager driven headless: the event send, the start-up event,
// menu commands up the ancestors, the limits and the modal dialogs.

#include <gtest/gtest.h>

#include "foundation/err.h"
#include "platform/dlg.h"
#include "platform/msg.h"
#include "platform/win.h"
#include "tests/windowing/win_fixture.h"
#include "windowing/rap.h"

namespace win_test {
namespace {

using Strings = std::vector<std::string>;

// These counters outlive a single test, so a test that reads them sets them to zero first.
int g_recorded = 0;
int g_forgotten = 0;
int g_depth_seen = 0;

void count_record(pl::HWND, const WinEvent*) {
  ++g_recorded;
  // Read during the send, because the depth is back at 0 once win_send returns.
  g_depth_seen = win_send_depth();
}
void count_forget(pl::HWND) { ++g_forgotten; }

TEST_F(Desktop, StartUpWithoutFilesOpensTheApplicationAndInstallsTheFrameMenu) {
  start();
  EXPECT_EQ(log_of(FM_OUVRIR_APPLICATION), Strings{"frame"});
  EXPECT_TRUE(log_of(FM_OUVRIR_DOCUMENT).empty());
  // Right behind the start-up event, with no document open.
  size_t i = 0;
  while (i < g_log.size() && g_log[i].event.code != FM_OUVRIR_APPLICATION) ++i;
  // Covers two cases at once: if the start-up event was not found, i equals the size and this
  // fails too, before g_log[i + 1] is read.
  ASSERT_LT(i + 1, g_log.size());
  EXPECT_EQ(g_log[i + 1].event.code, FM_SETMENU);
  EXPECT_EQ(g_log[i + 1].window, "frame");
}

TEST_F(Desktop, StartUpWithFilesSendsTheirNames) {
  static const char* const kFiles[] = {"a.dqm", "b.dqm"};
  start_with_files(2, kFiles);
  // Both files arrive in one event. The check also keeps the loop below from passing without
  // having compared anything.
  ASSERT_EQ(log_of(FM_OUVRIR_DOCUMENT), Strings{"frame"});
  EXPECT_TRUE(log_of(FM_OUVRIR_APPLICATION).empty());
  for (const Logged& l : g_log)
    if (l.event.code == FM_OUVRIR_DOCUMENT) {
      // The unary plus makes a plain value of the field, so the macro does not bind a reference
      // into the event record.
      ASSERT_EQ(+l.event.fic.count, 2);
      EXPECT_STREQ(l.event.fic.names[1], "b.dqm");
    }
}

TEST_F(Desktop, ASecondRunSendsNoStartUpEvent) {
  start();
  // Drops the start-up event of the first run, which would otherwise be found below.
  clear_log();
  run([] {
    win_quit();
    win_run();  // leaves at once on the quit message
  });
  EXPECT_TRUE(log_of(FM_OUVRIR_APPLICATION).empty());
}

TEST_F(Desktop, SendCountsNestingCallsTheRecorderAndReturnsTheAnswer) {
  start();
  answer("frame", FM_EDIT, 7);
  WinEvent e = win_event(FM_EDIT);
  // The handler's prepared answer comes back unchanged as the result of the send.
  EXPECT_EQ(win_send(frame, &e), 7);
  EXPECT_EQ(win_send_depth(), 0);
  g_recorded = g_forgotten = 0;
  rap_record_message = count_record;
  rap_forget_window = count_forget;
  win_send(frame, &e);
  EXPECT_EQ(g_recorded, 0) << "nothing is journalled while the recorder is off";
  rap_recording = 1;
  // This send and the events of opening and closing the document are all journalled. Their number
  // is not fixed here, hence the check for at least 2.
  win_send(frame, &e);
  pl::HWND doc = open_document("doc");
  win_close(doc);
  rap_recording = 0;
  EXPECT_GE(g_recorded, 2);
  // Each recorded event overwrites the depth, so this is the depth of the last one: a send that is
  // not nested in another.
  EXPECT_EQ(g_depth_seen, 1);
  EXPECT_EQ(g_forgotten, 1);
  // The hooks are global and stay set after the test, so they go back to doing nothing.
  rap_record_message = [](pl::HWND, const WinEvent*) {};
  rap_forget_window = [](pl::HWND) {};
  // The document is closed by now, and sending to its old handle raises an error.
  EXPECT_EQ(err_catch([&] { win_send(doc, &e); }), WIN_E_UNKNOWN);
}

TEST_F(Desktop, UserDataAndSlotsAreBoundedByTheirSizes) {
  start();
  pl::HWND doc = 0;
  uint8_t creator[6] = {1, 2, 3, 4, 5, 6};
  // The size given here fixes how much user data the window has: 6 bytes, the bound for every
  // check below.
  win_open_document(&doc, frame, handler, sizeof creator, creator);
  uint8_t data[6] = {9, 9, 9, 9, 9, 9};
  win_set_data(doc, 0, 6, data);
  uint8_t back[6] = {};
  // Offset 2 plus 4 bytes ends exactly at 6, the last read that fits. The next two calls reach 2 +
  // 5 = 7 and 6 + 1 = 7, and are refused.
  win_get_data(doc, 2, 4, back);
  EXPECT_EQ(back[0], 9);
  EXPECT_EQ(err_catch([&] { win_get_data(doc, 2, 5, back); }), WIN_E_DATA_GET);
  EXPECT_EQ(err_catch([&] { win_set_data(doc, 6, 1, back); }), WIN_E_DATA_SET);
  // Index 2 is the last slot of a document; 3 is refused for both setting and getting.
  win_set_slot(doc, 2, 0xDEADBEEF);
  uint32_t slot = 0;
  win_get_slot(doc, 2, &slot);
  EXPECT_EQ(slot, 0xDEADBEEFu);
  EXPECT_EQ(err_catch([&] { win_set_slot(doc, 3, 1); }), WIN_E_SLOT_SET);
  EXPECT_EQ(err_catch([&] { win_get_slot(doc, 3, &slot); }), WIN_E_SLOT_GET);
  // The pointers are compared, not the bytes: FM_CREER must carry the very pointer given to
  // win_open_document.
  bool sent_creer = false;
  for (const Logged& l : g_log)
    if (l.event.code == FM_CREER && l.event.creer.params == creator) sent_creer = true;
  EXPECT_TRUE(sent_creer);
}

TEST_F(Desktop, MenuCommandsTravelFromTheActiveWindowUpItsAncestors) {
  start();
  pl::HWND outer = open_document("outer");
  pl::HWND inner = open_document("inner", outer);
  // The command is posted to the frame, but the active window decides where its journey begins.
  win_activate(inner);
  driver->settle();
  clear_log();
  pl::PostMessage(frame, pl::WM_COMMAND, 513, 0);
  driver->settle();
  EXPECT_EQ(log_of(FM_MENU), (Strings{"inner", "outer", "frame"}));

  // A nonzero answer ends the journey, so the frame no longer sees the second command.
  answer("outer", FM_MENU, 1);
  clear_log();
  pl::PostMessage(frame, pl::WM_COMMAND, 513, 0);
  driver->settle();
  EXPECT_EQ(log_of(FM_MENU), (Strings{"inner", "outer"}));
  for (const Logged& l : g_log) {
    if (l.event.code == FM_MENU) {
      EXPECT_EQ(+l.event.menu.action, 513);
    }
  }
}

TEST_F(Desktop, AnActiveModelessDialogReceivesMenuCommandsFirst) {
  start();
  open_document("doc");
  pl::HWND dialog = open_modeless("dialog");
  pl::SetActiveWindow(dialog);
  driver->settle();
  clear_log();
  pl::PostMessage(frame, pl::WM_COMMAND, 514, 0);
  driver->settle();
  // "doc" is missing because the dialog was opened with the frame as its parent; only ancestors
  // are asked.
  EXPECT_EQ(log_of(FM_MENU), (Strings{"dialog", "frame"}));
}

TEST_F(Desktop, TenWindowsAtMost) {
  start();
  // Nine documents leave one place of ten, so the frame itself takes none. The floating window
  // leaves the count at 1, and the modeless dialog then uses the last place.
  for (int i = 0; i < 9; ++i) open_document("doc");
  // A floating tool window opens below ten and is not counted.
  pl::HWND floating = open_modeless("floating", 101, WIN_DLG_FLOATING);
  EXPECT_TRUE(pl::IsWindow(floating));
  EXPECT_EQ(win_slots_left(), 1);
  open_modeless("dialog");
  EXPECT_EQ(win_slots_left(), 0);
  pl::HWND w = 0;
  EXPECT_EQ(err_catch([&] { win_open_document(&w, frame, handler, 0, nullptr); }), WIN_E_CREATE);
  EXPECT_EQ(err_catch([&] { win_open_dialog(&w, frame, 101, WIN_DLG_MODELESS, handler, 0, nullptr); }),
            WIN_E_CREATE);
  // A floating window takes up no place, yet it is refused once the ten are used.
  EXPECT_EQ(err_catch([&] { win_open_dialog(&w, frame, 101, WIN_DLG_FLOATING, handler, 0, nullptr); }),
            WIN_E_CREATE);
  // A modal dialog may still open.
  bool modal_ran = false;
  // The work waits inside win_open_dialog until the dialog closes, so modal_ran turns true only
  // after the win_close below. Until then the dialog is reached as the active window, and the
  // captured locals must stay alive.
  run([&] {
    pl::HWND d = 0;
    EXPECT_EQ(err_catch([&] { win_open_dialog(&d, frame, 101, WIN_DLG_MODAL, handler, 0, nullptr); }), 0);
    modal_ran = true;
  });
  pl::HWND modal = pl::GetActiveWindow();
  EXPECT_TRUE(win_exists(modal));
  win_close(modal);
  driver->settle();
  EXPECT_TRUE(modal_ran);
}

// Floating tool windows never take the activation, yet a script binds them
// by their kind like any other window: the first one opened answers.
TEST_F(Desktop, FloatingToolWindowsAreFoundByTheirKind) {
  start();
  EXPECT_EQ(win_find_kind(WIN_KIND_FLOATING), 0);
  pl::HWND first = open_modeless("first", 101, WIN_DLG_FLOATING);
  pl::HWND second = open_modeless("second", 101, WIN_DLG_FLOATING);
  // Tries to activate the second window, to show that this does not change which one is found.
  pl::SetActiveWindow(second);
  driver->settle();
  EXPECT_EQ(win_find_kind(WIN_KIND_FLOATING), first);
  EXPECT_NE(win_find_kind(WIN_KIND_DIALOG), first);
  // Once the first is gone, the search must move on to the next one and not give a closed handle.
  win_close(first);
  driver->settle();
  EXPECT_EQ(win_find_kind(WIN_KIND_FLOATING), second);
}

TEST_F(Desktop, ModalDialogsDisableTheFrameAndTheOtherDialogs) {
  start();
  pl::HWND other = open_modeless("other", 101);
  EXPECT_TRUE(pl::IsWindowEnabled(frame));
  run([&] {
    pl::HWND d = 0;
    win_open_dialog(&d, frame, 100, WIN_DLG_MODAL, handler, 0, nullptr);
  });
  // The handle d belongs to work that is still waiting, so the dialog is taken from the active
  // window. The ASSERT makes sure that it is not the modeless one.
  pl::HWND modal = pl::GetActiveWindow();
  ASSERT_NE(modal, other);
  EXPECT_EQ(win_modal_depth(), 1);
  EXPECT_FALSE(pl::IsWindowEnabled(frame));
  EXPECT_FALSE(pl::IsWindowEnabled(other));
  pl::HWND w = 0;
  EXPECT_EQ(err_catch([&] { win_open_dialog(&w, frame, 101, WIN_DLG_MODELESS, handler, 0, nullptr); }),
            WIN_E_STATE);
  // The frame refuses to close meanwhile.
  clear_log();
  // SendMessage returns after the window has dealt with the message, so the log can be checked
  // without a settle.
  pl::SendMessage(frame, pl::WM_CLOSE, 0, 0);
  EXPECT_TRUE(log_of(FM_FERMER).empty());
  win_close(modal);
  driver->settle();
  EXPECT_EQ(win_modal_depth(), 0);
  EXPECT_TRUE(pl::IsWindowEnabled(frame));
  EXPECT_TRUE(pl::IsWindowEnabled(other));
}

TEST_F(Desktop, AnErrorInAModalDialogLeavesNothingDisabled) {
  start();
  answer("?", FM_ACTION, 0);
  run([&] {
    pl::HWND d = 0;
    // Caught inside the work, on the program thread where the error is raised. The dialog never
    // enters its modal loop, so run() returns with the work finished.
    ErrCode code = err_catch([&] { win_open_dialog(&d, frame, 102, WIN_DLG_MODAL, handler, 0, nullptr); });
    EXPECT_EQ(code, WIN_E_STATE) << "control ids above 100";
  });
  EXPECT_EQ(win_modal_depth(), 0);
  EXPECT_TRUE(pl::IsWindowEnabled(frame));
}

TEST_F(Desktop, ClosingTheLastDocumentGivesTheFrameItsMenu) {
  start();
  pl::HWND doc = open_document("doc");
  // The frame is already active when the document closes, so its menu event below comes from the
  // closing and not from a change of activation.
  pl::SetActiveWindow(frame);
  driver->settle();
  clear_log();
  win_close(doc);
  driver->settle();
  Strings setmenu = log_of(FM_SETMENU);
  ASSERT_FALSE(setmenu.empty());
  // More than one menu event is allowed, but none may go to the document being closed.
  for (const std::string& w : setmenu) EXPECT_EQ(w, "frame");
  EXPECT_EQ(log_of(FM_DETRUIRE), Strings{"doc"});
}

TEST_F(Desktop, ActivationSendsSetMenuUpUntilOneAnswers) {
  start();
  pl::HWND outer = open_document("outer");
  pl::HWND inner = open_document("inner", outer);
  answer("outer", FM_SETMENU, 1);
  clear_log();
  // Called directly, so the events are in the log on return. FM_SETMENU climbs until "outer"
  // answers 1, FM_ACTIVER stays with the window itself, and FM_FAMILLE goes to its parent.
  win_on_activate(inner);
  EXPECT_EQ(log_of(FM_SETMENU), (Strings{"inner", "outer"}));
  EXPECT_EQ(log_of(FM_ACTIVER), Strings{"inner"});
  EXPECT_EQ(log_of(FM_FAMILLE), Strings{"outer"});
}

TEST_F(Desktop, DetachingTheFramesLastChildRunsItsActivation) {
  start();
  pl::HWND doc = open_document("doc");
  clear_log();
  // Parent 0 detaches the document. It was the frame's only child, so the frame is told of the
  // change and then activated.
  win_set_parent(doc, 0);
  EXPECT_EQ(log_of(FM_FAMILLE), Strings{"frame"});
  EXPECT_EQ(log_of(FM_ACTIVER), Strings{"frame"});
  pl::HWND dialog = open_modeless("dialog", 101);
  // The same document now hangs under a dialog, so that the second detaching differs from the
  // first only in the kind of parent.
  win_set_parent(doc, dialog);
  clear_log();
  win_set_parent(doc, 0);
  EXPECT_TRUE(log_of(FM_ACTIVER).empty()) << "a dialog's last child leaves no activation";
}

TEST_F(Desktop, ChildrenOfAWindowAnswerUntilOneMatchesStop) {
  start();
  pl::HWND parent = open_document("parent");
  WinEvent e = win_event(FM_EDIT);
  // With no children there is no answer to compare, and the result is the opposite of the stop
  // value: false for true, true for false.
  EXPECT_FALSE(win_send_children(parent, &e, true));
  EXPECT_TRUE(win_send_children(parent, &e, false));
  open_document("a", parent);
  open_document("b", parent);
  answer("b", FM_EDIT, 1);
  clear_log();
  // "b" was opened last and is asked first. Its answer 1 matches stop, so "a" never gets the
  // event.
  EXPECT_TRUE(win_send_children(parent, &e, true));
  EXPECT_EQ(log_of(FM_EDIT), Strings{"b"}) << "the most recent child first";
}

}  // namespace
}  // namespace win_test
