// The mouse tracking loop (phases, Escape, auto-scroll on the virtual clock),
// the list drag (proposed positions, its timer, drops) and the in-place text
// editor; and that an error passing through a loop gives the capture back.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/mm.h"
#include "platform/ctl.h"
#include "platform/dlg.h"
#include "platform/msg.h"
#include "platform/win.h"
#include "tests/windowing/interact_fixture.h"
#include "windowing/dlg.h"
#include "windowing/track.h"

namespace interact_test {
namespace {

constexpr uint16_t kRowsTemplate = 210, kRows = 10;
constexpr int32_t kScrollStep = 2540;  // world units a tick scrolls: 96 pixels
constexpr int kStepPixels = 96;
constexpr int kDocumentWidth = 400;
constexpr uint32_t kRowCount = 30;

// What the tracker heard, and what it answers.
struct TrackLog {
  std::vector<uint16_t> phases;
  // The release of the left button, 36 in the lists of phases below, so a plain release ends the
  // loop.
  uint16_t stop_on = WIN_TRACK_UP + WIN_TRACK_BUTTON;  // the phase answered nonzero
  uint16_t start_answer = 0;
  uint16_t escape_answer = 0;
  uint16_t raise_on = 0;
};

int16_t tracker(uint16_t phase, void* data) {
  auto* log = static_cast<TrackLog*>(data);
  // Recorded before the error is raised, so the phase that raised it is in the list too.
  log->phases.push_back(phase);
  if (phase == log->raise_on) err_raise(1234);
  if (phase == WIN_TRACK_START) return log->start_answer;
  if (phase == WIN_TRACK_ESCAPE) return log->escape_answer;
  return phase == log->stop_on;
}

// The document's handler scrolls while there is room left.
int g_room = 0;
int16_t document_handler(pl::HWND window, WinEvent* event) {
  int16_t answer = win_test::Desktop::handler(window, event);
  if (event->code == FM_SCROLL && g_room > 0) {
    // One scroll uses up one unit of room. At 0 the event is still logged but the window stays
    // put, which is how a test makes a tick that scrolls nothing.
    --g_room;
    win_scroll(window, -kScrollStep, 0);
  }
  return answer;
}

// The rows dialog's handler accepts every drag and proposal; desktop drags when asked.
bool g_desktop = false;
bool g_refuse_with_error = false;
int16_t rows_handler(pl::HWND window, WinEvent* event) {
  int16_t answer = win_test::Desktop::handler(window, event);
  if (event->code == FM_LISTE_DEPL_VALIDE && g_refuse_with_error) err_raise(4321);
  if (event->code == FM_LISTE_DEPL_DEBUT) {
    event->liste_depl_debut.desktop = g_desktop;
    return 1;
  }
  return answer;
}

class Track : public Screen {
 protected:
  void SetUp() override {
    Screen::SetUp();
    g_room = 0;
    g_desktop = false;
    g_refuse_with_error = false;
    start();
    win_open_document(&doc, frame, document_handler, 0, nullptr);
    name(doc, "doc");
    driver->settle();
    // 400 pixels wide, away from the MDI area's top-left corner.
    pl::RECT outer;
    pl::GetWindowRect(doc, &outer);
    pl::GetClientRect(doc, &client);
    // MoveWindow takes the outer size: the frame's share is the outer width less the client's, so
    // an outer width of 308 over a client of 300 gives 400 + 8 = 408.
    pl::MoveWindow(doc, 60, 40, kDocumentWidth + (outer.right - outer.left) - client.right, 300, 1);
    driver->settle();
    pl::GetClientRect(doc, &client);
    clear_log();
  }
  // Starts tracking on the program thread; it runs until the loop ends.
  void track() {
    // run returns as soon as the loop waits for input, so the test can feed it events; ended tells
    // whether the loop has finished, and code holds what it raised, 0 for none.
    run([this] {
      GeoPoint p{};
      code = err_catch([&] { win_track_mouse(doc, &p, tracker, &log); });
      ended = true;
    });
  }
  pl::POINT at(int x, int y) const { return pl::HeadlessDriver::client_point(doc, x, y); }
  size_t count(uint16_t code_of) const { return log_of(code_of).size(); }

  pl::HWND doc = 0;
  pl::RECT client{};
  TrackLog log;
  ErrCode code = 0;
  bool ended = false;
};

TEST_F(Track, PhasesReachTheTrackerInOrder) {
  pl::POINT p = at(50, 50);
  driver->move(p.x, p.y);
  track();
  driver->move(p.x + 5, p.y);
  driver->press(p.x + 5, p.y);
  driver->release(p.x + 5, p.y);
  EXPECT_TRUE(ended);
  // The driver moves the pointer to where it presses and releases, so each
  // button event comes after a move to its own point.
  const std::vector<uint16_t> expected = {16, 65, 66, 65, 66, 65, 66, 68, 65, 66, 65, 66, 36, 80};
  // Five pairs of 65 and 66: one for the move, one for the press's own move and one for the press
  // itself before its 68, then one for the release's move and one for the release itself before
  // its 36. The last 80 comes when the loop ends.
  EXPECT_EQ(log.phases, expected);
  EXPECT_EQ(pl::GetCapture(), 0);
}

TEST_F(Track, AStartRefusedSkipsTheLoopButEndsIt) {
  log.start_answer = 1;
  track();
  EXPECT_TRUE(ended);
  // The end phase 80 is sent although no input was taken, so a tracker can pair it with 16.
  EXPECT_EQ(log.phases, (std::vector<uint16_t>{16, 80}));
}

TEST_F(Track, EscapeEndsTrackingOnlyWhenTheTrackerAgrees) {
  track();
  driver->key(pl::VK_ESCAPE);
  EXPECT_FALSE(ended);
  // The first Escape was answered 0 and the loop went on. The tracker reads log at each call, so
  // changing it here alters the answer to the second.
  log.escape_answer = 1;
  driver->key(pl::VK_ESCAPE);
  EXPECT_TRUE(ended);
  EXPECT_EQ(log.phases, (std::vector<uint16_t>{16, 256, 256, 80}));
}

TEST_F(Track, BeyondTheRightEdgeTheWindowScrollsByItself) {
  g_room = 100;
  ASSERT_EQ(client.right, kDocumentWidth);
  // With 400 pixels the threshold is 3 * 100 = 300. Three ticks scroll 288, which is not above it,
  // and 300 / 96 + 1 = 4 ticks scroll 384.
  int threshold = 3 * (client.right / 4);
  int ticks_to_repaint = threshold / kStepPixels + 1;  // more than 300 pixels: the fourth tick
  ASSERT_EQ(ticks_to_repaint, 4);
  track();
  pl::POINT beyond = at(client.right + 30, 40);
  driver->move(beyond.x, beyond.y);
  EXPECT_EQ(log.phases, (std::vector<uint16_t>{16, 65})) << "beyond the edge the point does not move";
  driver->advance(WIN_TRACK_FIRST_MS - 1);
  EXPECT_EQ(count(FM_SCROLL), 0u);
  driver->advance(1);
  ASSERT_EQ(count(FM_SCROLL), 1u);
  const WinEvent& first = win_test::g_log.back().event;
  EXPECT_EQ(first.scroll.item, WIN_BAR_HORZ);
  EXPECT_EQ(first.scroll.cmd, 1);
  int32_t pos = first.scroll.pos;
  EXPECT_EQ(pos, -1);
  driver->advance(WIN_TRACK_NEXT_MS - 1);
  EXPECT_EQ(count(FM_SCROLL), 1u);
  driver->advance(1);
  EXPECT_EQ(count(FM_SCROLL), 2u);
  // Painting waits until more than three quarters of the width has scrolled.
  clear_log();
  // Ticks 1 and 2 have already passed, so the loop runs for tick 3 alone; the one after it crosses
  // the threshold and brings a single paint.
  for (int tick = 3; tick < ticks_to_repaint; ++tick) driver->advance(WIN_TRACK_NEXT_MS);
  EXPECT_EQ(count(FM_DESSINE), 0u);
  driver->advance(WIN_TRACK_NEXT_MS);
  EXPECT_EQ(count(FM_DESSINE), 1u);
  // A tick that scrolls nothing repaints at once.
  g_room = 0;
  driver->advance(WIN_TRACK_NEXT_MS);
  // Two ticks without scrolling let painting still due from the earlier scrolls take place before
  // the log is cleared, so the one paint counted below belongs to the InvalidateRect.
  driver->advance(WIN_TRACK_NEXT_MS);
  clear_log();
  pl::InvalidateRect(doc, nullptr, 1);
  driver->advance(WIN_TRACK_NEXT_MS);
  EXPECT_EQ(count(FM_SCROLL), 1u);
  EXPECT_EQ(count(FM_DESSINE), 1u);
  // Back inside: the scrolling stops and the point moves again.
  log.phases.clear();
  pl::POINT inside = at(20, 40);
  driver->move(inside.x, inside.y);
  // Only 66 comes: the 65 for leaving the old point was sent when the pointer went beyond the
  // edge.
  EXPECT_EQ(log.phases, (std::vector<uint16_t>{66}));
  clear_log();
  driver->advance(1000);
  EXPECT_EQ(count(FM_SCROLL), 0u);
  driver->release(inside.x, inside.y);
  EXPECT_TRUE(ended);
}

TEST_F(Track, AnErrorInTheTrackerGivesTheCaptureBack) {
  log.raise_on = 66;
  track();
  // The loop is waiting with the capture held; the move below sends 65 and then 66, which raises.
  EXPECT_EQ(pl::GetCapture(), doc);
  pl::POINT p = at(30, 30);
  driver->move(p.x, p.y);
  EXPECT_TRUE(ended);
  EXPECT_EQ(code, 1234);
  EXPECT_EQ(pl::GetCapture(), 0);
  EXPECT_TRUE(pl::IsWindowEnabled(frame));
}

TEST_F(Track, TheInPlaceEditorStoresItsText) {
  GpFontSpec spec = gp_font_port_default;
  dlg_inplace_begin(doc, 0, spec, nullptr, GeoPoint{500, 2000});
  ASSERT_TRUE(dlg_inplace_is_open(doc));
  // A window has one entry at a time: a second begin raises instead of replacing the first, and
  // err_catch turns that into a code.
  EXPECT_EQ(err_catch([&] { dlg_inplace_begin(doc, 0, spec, nullptr, GeoPoint{0, 0}); }), DLG_E_INPLACE_OPEN);
  pl::HWND edit = pl::GetDlgItem(doc, WIN_EDITOR_ID);
  EXPECT_EQ(pl::GetFocus(), edit);
  GpFontSpec stored;
  dlg_inplace_get_font(doc, &stored);
  EXPECT_GT(stored.line_height, 0) << "realised on the desktop port";
  pl::RECT r;
  pl::GetWindowRect(edit, &r);
  int fw = pl::GetSystemMetrics(pl::SM_CXFRAME), fh = pl::GetSystemMetrics(pl::SM_CYFRAME);
  // Room for 16 of the widest characters, converted to pixels, plus the sizing frame and one more
  // pixel on both sides: a frame of 4 pixels adds 2 * (4 + 1) = 10.
  EXPECT_EQ(r.right - r.left, gp_fixmul(16 * stored.max_char_width, gp_screen.px_per_hu_x) + 2 * (fw + 1));
  // The system keeps a sizing frame's minimum height.
  EXPECT_GE(r.bottom - r.top, gp_fixmul(stored.line_height, gp_screen.px_per_hu_y) + 2 * fh + 2);
  driver->type("CLIENT");
  MmHandle text = 0;
  GeoRect area;
  dlg_inplace_end(doc, 0, &text, &stored, &area);
  EXPECT_STREQ(static_cast<const char*>(mm_deref(text, 0)), "CLIENT");
  // Six letters and the terminating zero. With flag 0 and no block given, dlg_inplace_end made
  // this one and the test has to release it.
  EXPECT_EQ(mm_size(text), 7u);
  EXPECT_LT(area.x1, area.x2);
  EXPECT_LT(area.y1, area.y2);
  mm_release(text, 0);
  clear_log();
  // dlg_inplace_end has read the text but left the editor open, so Enter still reaches it;
  // dlg_inplace_close is what removes it.
  driver->key(pl::VK_RETURN);
  EXPECT_EQ(count(FM_FLUSH_TEXTE), 1u) << "Enter asks the window to end the entry";
  dlg_inplace_close(doc);
  EXPECT_FALSE(dlg_inplace_is_open(doc));
  EXPECT_EQ(pl::GetFocus(), doc);
  EXPECT_EQ(err_catch([&] { dlg_inplace_end(doc, 0, &text, &stored, &area); }), DLG_E_INPLACE_CLOSED);
  EXPECT_EQ(err_catch([&] { dlg_inplace_set_font(doc, spec); }), DLG_E_INPLACE_NO_FONT);
}

TEST_F(Track, AnEditorOverARectangleStartsWithTheText) {
  MmHandle text = mm_alloc(1, 6);
  std::memcpy(mm_deref(text, 1), "Order", 6);
  GeoRect over{1000, 1000, 4000, 2000};
  dlg_inplace_begin(doc, text, gp_font_port_default, &over, GeoPoint{});
  pl::HWND edit = pl::GetDlgItem(doc, WIN_EDITOR_ID);
  EXPECT_EQ(pl::window_text(edit), "Order");
  MmHandle out = text;
  GpFontSpec spec;
  GeoRect area;
  dlg_inplace_end(doc, 1, &out, &spec, &area);
  EXPECT_EQ(out, text) << "flag 1 reads into the given block";
  dlg_inplace_set_font(doc, gp_font_comments);
  dlg_inplace_close(doc);
  // Still the test's to release: neither opening nor closing the editor frees a block passed in.
  mm_release(text, 0);
}

class ListDrag : public Track {
 protected:
  void SetUp() override {
    Track::SetUp();
    win_open_dialog(&rows, frame, kRowsTemplate, WIN_DLG_MODELESS, rows_handler, 0, nullptr);
    name(rows, "rows");
    dlg_list_set_count(rows, kRows, kRowCount);
    driver->settle();
    list = pl::GetDlgItem(rows, kRows);
    height = static_cast<int>(pl::SendMessage(list, pl::LB_GETITEMHEIGHT, 0, 0));
    clear_log();
  }
  pl::POINT row_point(int boundary) const {
    // Rows are numbered from the list's start but points are measured from its visible top, so the
    // first visible row is subtracted: with row 2 on top, boundary 6 lies 4 heights down.
    int top = static_cast<int>(pl::SendMessage(list, pl::LB_GETTOPINDEX, 0, 0));
    return pl::HeadlessDriver::client_point(list, 10, (boundary - top) * height);
  }
  std::vector<uint32_t> proposed() const {
    std::vector<uint32_t> out;
    for (const win_test::Logged& l : win_test::g_log)
      if (l.event.code == FM_LISTE_DEPL_VALIDE) out.push_back(l.event.liste_depl.a);
    return out;
  }
  void press_row(int row) {
    // Aims at the middle of the row and assumes that the list is not scrolled. The right button is
    // the one that starts a drag.
    pl::POINT p = pl::HeadlessDriver::client_point(list, 10, row * height + height / 2);
    driver->move(p.x, p.y);
    driver->press(p.x, p.y, pl::VK_RBUTTON);
  }
  pl::HWND rows = 0, list = 0;
  int height = 1;
};

TEST_F(ListDrag, ReorderingProposesTheBoundariesOutsideTheDraggedRow) {
  press_row(3);
  ASSERT_EQ(log_of(FM_LISTE_DEPL_DEBUT).size(), 1u);
  EXPECT_EQ(pl::GetCapture(), list);
  for (int boundary : {3, 4, 7, 1}) {
    pl::POINT p = row_point(boundary);
    driver->move(p.x, p.y);
  }
  // Row 3 lies between boundaries 3 and 4, so dropping there would change nothing and no proposal
  // is sent. Positions past the row are counted without it: boundary 7 becomes 7 - 1 = 6, while 1
  // stays 1.
  EXPECT_EQ(proposed(), (std::vector<uint32_t>{6, 1}));
  pl::POINT p = row_point(1);
  driver->release(p.x, p.y, pl::VK_RBUTTON);
  EXPECT_EQ(pl::GetCapture(), 0);
  const WinEvent& fin = win_test::g_log.back().event;
  ASSERT_EQ(fin.code, FM_LISTE_DEPL_FIN);
  EXPECT_EQ(fin.liste_depl.a, 1u);
  EXPECT_EQ(fin.liste_depl.elem, 3u);
}

TEST_F(ListDrag, BelowTheListItScrollsEveryHundredMilliseconds) {
  press_row(0);
  pl::RECT r;
  pl::GetClientRect(list, &r);
  pl::POINT below = pl::HeadlessDriver::client_point(list, 10, r.bottom + 10);
  driver->move(below.x, below.y);
  driver->advance(WIN_LIST_DRAG_MS - 1);
  EXPECT_EQ(pl::SendMessage(list, pl::LB_GETTOPINDEX, 0, 0), 0);
  driver->advance(1);
  EXPECT_EQ(pl::SendMessage(list, pl::LB_GETTOPINDEX, 0, 0), 1);
  driver->advance(WIN_LIST_DRAG_MS);
  EXPECT_EQ(pl::SendMessage(list, pl::LB_GETTOPINDEX, 0, 0), 2);
  // Escape cancels: the selection event instead of the end of the drag.
  driver->key(pl::VK_ESCAPE);
  EXPECT_EQ(pl::GetCapture(), 0);
  EXPECT_EQ(win_test::g_log.back().event.code, FM_LISTE_SELECT);
  EXPECT_TRUE(log_of(FM_LISTE_DEPL_FIN).empty());
}

TEST_F(ListDrag, AnErrorInTheDialogEndsTheDragAndGivesEverythingBack) {
  g_refuse_with_error = true;
  ErrCode code = 0;
  bool ended = false;
  run([&] {
    WinEvent start = win_event(FM_LISTE_DEPL_DEBUT);
    start.liste_depl_debut.item = kRows;
    start.liste_depl_debut.elem = 2;
    start.liste_depl_debut.nb_elem = 1;
    start.liste_depl_debut.max = kRowCount - 1;
    // The drag is started directly, not by a press, so the error raised in rows_handler comes out
    // in this err_catch.
    code = err_catch([&] { dlg_list_drag(list, &start); });
    ended = true;
  });
  EXPECT_EQ(pl::GetCapture(), list);
  pl::RECT r;
  pl::GetClientRect(list, &r);
  pl::POINT below = pl::HeadlessDriver::client_point(list, 10, r.bottom + 10);
  driver->move(below.x, below.y);  // the list's timer runs
  // Boundary 6 is away from row 2, so this move sends a proposal, and the handler answers it with
  // error 4321.
  pl::POINT p = row_point(6);
  driver->move(p.x, p.y);
  EXPECT_TRUE(ended);
  EXPECT_EQ(code, 4321);
  EXPECT_EQ(pl::GetCapture(), 0);
  EXPECT_EQ(win_get_cursor(), app_arrow_cursor);
  // Taken after the drag has ended; ten timer periods without a change show that no timer is left
  // scrolling.
  int64_t top = pl::SendMessage(list, pl::LB_GETTOPINDEX, 0, 0);
  driver->advance(10 * WIN_LIST_DRAG_MS);
  EXPECT_EQ(pl::SendMessage(list, pl::LB_GETTOPINDEX, 0, 0), top) << "its timer is gone";
}

TEST_F(ListDrag, RowsDropOnADocumentWindowOnly) {
  g_desktop = true;
  press_row(2);
  // SetUp placed the document at 60, 40, which leaves the point 5, 5 of the MDI area uncovered.
  pl::POINT empty = pl::HeadlessDriver::client_point(win_mdi_client(), 5, 5);
  pl::RECT d;
  pl::GetWindowRect(doc, &d);
  ASSERT_FALSE(pl::PtInRect(&d, empty)) << "the MDI area's corner is free";
  driver->move(empty.x, empty.y);
  driver->release(empty.x, empty.y, pl::VK_RBUTTON);
  EXPECT_TRUE(log_of(FM_LISTE_DEPL_FIN).empty()) << "the frame's empty area takes nothing";
  driver->advance(pl::GetDoubleClickTime() + 1);  // the next press is no double click
  press_row(2);
  pl::POINT on = at(10, client.bottom - 10);
  pl::RECT dialog;
  pl::GetWindowRect(rows, &dialog);
  ASSERT_FALSE(pl::PtInRect(&dialog, on));
  driver->move(on.x, on.y);
  driver->release(on.x, on.y, pl::VK_RBUTTON);
  // The log was not cleared after the first drop, so a count of 1 covers both drops.
  ASSERT_EQ(log_of(FM_LISTE_DEPL_FIN).size(), 1u);
  EXPECT_EQ(win_test::g_log.back().event.liste_depl.hf, doc);
}

}  // namespace
}  // namespace interact_test
