// The dialog, editor and mouse lines of the journal, and the installation of
// every hook of the window layer.

#include "devtools/rap_hooks.h"

#include <cstring>
#include <string>

#include "devtools/rap_internal.h"
#include "devtools/rap_interp.h"
#include "devtools/rap_record.h"
#include "devtools/rap_statements.h"
#include "foundation/intl.h"
#include "platform/gdi.h"
#include "platform/input.h"
#include "platform/win.h"
#include "windowing/font.h"
#include "windowing/prn_dialog.h"
#include "windowing/rap.h"
#include "windowing/track.h"
#include "windowing/win.h"

namespace {

// The recorder classifies a call by its low four bits only but writes the whole phase, so playback
// hands the tracker the full value. A phase of 0x11 counts as a move (0x11 & 0x0F = 1) and is
// written as 17.
constexpr uint16_t kPhaseMask = 0x0F;
constexpr uint16_t kPhaseMove = 1;
constexpr uint16_t kPhaseNeutral = 2;   // neither ends nor extends a run of moves
constexpr char kSamePoint = '.';

// Writes face, size and style in the order in which read_font takes them. The style goes out as a
// signed short, so 32769 appears as -32767; rap_read_hu accepts the negative number and its cast
// brings back 32769.
void write_font(const GpFontSpec& spec) {
  rap_write_string(g_rap.journal, spec.face);
  rap_journal_printf(" %hd %hd", spec.size, static_cast<short>(spec.style));
}

void read_font(GpFontSpec* spec) {
  RapToken face;
  rap_next_token(&face);
  // The zero fill and the copy of at most size - 1 characters together keep the face terminated,
  // since strncpy adds no terminator to a name that fills its limit.
  std::memset(spec->face, 0, sizeof spec->face);
  std::strncpy(spec->face, face.c_str(), sizeof spec->face - 1);  // longer faces are cut
  spec->size = static_cast<int16_t>(rap_read_hu());
  spec->style = rap_read_hu();
}

bool same_point(const GeoPoint& a, const GeoPoint& b) { return a.x == b.x && a.y == b.y; }

}  // namespace

// Alerts.

void rap_record_alert_answer_impl(uint16_t button) { rap_journal_printf("DA %hd\n", static_cast<short>(button)); }

uint16_t rap_play_alert_answer_impl(const char*, uint16_t) {
  // rap_require_word gives 0 when the word was found, so a true result means that the DA line is
  // missing or the play has aborted; 2 is the answer in both cases.
  if (rap_require_word("DA")) return 2;
  app_beep();
  return rap_read_hu();
}

// File dialogs.

void rap_record_file_dialog_impl(FileRef file, uint16_t answer) {
  rap_journal_printf("FI %hd", static_cast<short>(answer));
  // The name and the file type follow only a confirmed choice. For any other answer the line ends
  // after the number, and the player stops reading there too.
  if (answer == 1 && file) {
    char name[FILE_NAME_MAX];
    file_get_name(file, name, sizeof name);
    rap_journal_printf(" ");
    rap_write_string(g_rap.journal, name);
    rap_journal_printf(" ");
    FileType extension = file_get_extension(file);
    rap_write_block(g_rap.journal, extension, 0);
    file_type_free(extension);
  }
  rap_journal_printf("\n");
}

uint16_t rap_play_file_dialog_impl(FileRef* out) {
  if (rap_require_word("FI")) return 0;
  uint16_t flag = rap_read_hu();
  if (flag == 1) {
    RapToken name;
    rap_next_token(&name);
    // The catch turns a failure to build the file reference into a script error with the file's
    // name in the report. That error is an abort and raises, so the lines below run only with *out
    // set.
    if (err_catch([&] { file_make_sibling(out, rap_main_script(), name.c_str()); }))
      rap_error(RAP_SEVERITY_ABORT, RAP_MSG_CANNOT_OPEN, name.c_str());
    // The block must be read even though it is dropped: left in the stream, it would be taken for
    // the next statement.
    MmHandle extension = rap_read_block(rap_current_stream(), 1);  // its file type has no effect here
    if (extension) mm_release(extension, 0);
  }
  app_beep();
  return flag == 1 ? 1 : 0;
}

// The printer dialog.

void rap_record_printer_dialog_impl(const PrnJob* job, int16_t result) {
  if (result != 0) {
    // A cancelled dialog leaves only its result. Page range, copies and device are written for 0
    // alone, which is also the only case in which the player reads them.
    rap_journal_printf("PR %hd\n", result);
    return;
  }
  rap_journal_printf("PR 0 %hd %hd %hd\n", job->first_page, job->last_page, job->copies);
  // The whole fixed-size buffer is written, so it starts as zeros: a job without a printer gives
  // an empty device name, and no leftover stack bytes get into the journal.
  char device[PRN_DEVICE_SIZE] = {};
  if (job->printer) prn_device_name(job->printer, device);
  rap_write_text(g_rap.journal, device, PRN_DEVICE_SIZE);
  rap_journal_printf("\n");
}

int16_t rap_play_printer_dialog_impl(PrnJob* job) {
  if (rap_require_word("PR")) return 1;
  auto result = static_cast<int16_t>(rap_read_hu());
  if (result == 0) {
    job->first_page = static_cast<int16_t>(rap_read_hu());
    job->last_page = static_cast<int16_t>(rap_read_hu());
    job->copies = static_cast<int16_t>(rap_read_hu());
    MmHandle block = rap_read_block(rap_current_stream(), 1);
    if (block) {
      // The length is bounded by the block's size because the recorded text need not hold a
      // terminator. The string is a copy, so the block can be released before the name is used.
      std::string device(static_cast<const char*>(mm_deref(block, 0)), strnlen(static_cast<const char*>(mm_deref(block, 0)), mm_size(block)));
      mm_release(block, 0);
      // A device of the built-in table by its name; nothing recorded is loaded.
      MmHandle printer = prn_make_printer(device.c_str(), job->printer, true);
      if (printer) {
        // As the dialog does with the printer chosen: a context of it
        // stores its page size, so that printing finds the page unchanged.
        if (pl::HDC ic = prn_create_dc(printer, false)) pl::DeleteDC(ic);
        // The old printer is freed only now, since prn_make_printer takes it as an argument. When
        // no printer can be made from the name, the job keeps the one it had.
        prn_free_printer(job->printer);
        job->printer = printer;
      }
    }
  }
  app_beep();
  return result;
}

// The font dialog.

void rap_record_font_dialog_impl(const GpFontSpec* spec, int16_t result) {
  rap_journal_printf("FN %hd ", result);
  // The face, size and style are written for a result of 1 only; after any other result the player
  // leaves the caller's font as it was.
  if (result == 1) write_font(*spec);
  rap_journal_printf("\n");
}

int16_t rap_play_font_dialog_impl(GpFontSpec* spec) {
  if (rap_require_word("FN")) return 0;
  auto result = static_cast<int16_t>(rap_read_hu());
  if (result == 1) read_font(spec);
  return result;
}

// The in-place text editor.

void rap_record_text_entry_impl(MmHandle text, const GpFontSpec& spec, const GeoRect& rect) {
  rap_journal_printf("TX %ld %ld %ld %ld ", static_cast<long>(rect.x1), static_cast<long>(rect.y1),
                     static_cast<long>(rect.x2), static_cast<long>(rect.y2));
  write_font(spec);
  rap_journal_printf("\n");
  // A missing text is still written, as an empty string, because the player reads a block after
  // the font in every case.
  if (text) rap_write_block(g_rap.journal, text, 1);
  else rap_write_string(g_rap.journal, "");
  rap_journal_printf("\n");
}

void rap_play_text_entry_impl(MmHandle* text, GpFontSpec* spec, GeoRect* rect) {
  // Unlike the dialogs this uses rap_expect_word, so a missing TX line adds nothing to the report
  // and leaves text, font and rectangle untouched.
  if (!rap_expect_word("TX")) return;
  // The comma operator fixes the order of the reads to x1, y1, x2, y2, as recorded; as arguments
  // of one call they could be read in any order.
  rect->x1 = rap_read_ld(), rect->y1 = rap_read_ld(), rect->x2 = rap_read_ld(), rect->y2 = rap_read_ld();
  read_font(spec);
  *text = rap_read_block(rap_current_stream(), 0);
}

// The tracking loop.

void rap_record_mouse_impl(uint16_t phase, const GeoPoint* point) {
  // Only the place is noted. A move that comes next finds move_start equal to the end of the
  // journal and is appended, even when the two phases before it were moves.
  if (!point) {
    g_rap.move_start = std::ftell(g_rap.journal);
    return;
  }
  uint16_t p = phase & kPhaseMask;
  if (p == kPhaseMove) {
    // A third move in a row takes the place of the last move line, unless a
    // call without a point marked the place where it is simply written.
    bool collapse = g_rap.previous_phases[0] == kPhaseMove && g_rap.previous_phases[1] == kPhaseMove;
    // With moves A, B and C in a row, A and B are appended and move_start stands at B. C then
    // seeks back and is written from B's place, so a long drag keeps its first and its latest
    // move.
    if (collapse && g_rap.move_start >= 0 && g_rap.move_start != std::ftell(g_rap.journal)) {
      std::fseek(g_rap.journal, g_rap.move_start, SEEK_SET);
      // The line at move_start is being replaced, so the point in effect is again the one before
      // it. Without this, C could be shortened to a dot that refers to B, a point the player would
      // not have read.
      g_rap.last_point_written = g_rap.before_move_point;
    } else {
      g_rap.before_move_point = g_rap.last_point_written;
    }
    g_rap.move_start = std::ftell(g_rap.journal);
  }
  if (p != kPhaseNeutral) {
    g_rap.previous_phases[0] = g_rap.previous_phases[1];
    g_rap.previous_phases[1] = p;
  }
  rap_journal_printf("MM %hd", static_cast<short>(phase));
  // A point equal to the one before is shortened to a dot right after the phase: phase 1 at the
  // same place gives "MM 1." without coordinates. The player resolves the dot with
  // last_point_read, which has to follow the same sequence of points.
  if (same_point(*point, g_rap.last_point_written)) rap_journal_printf("%c", kSamePoint);
  else rap_journal_printf(" %ld %ld", static_cast<long>(point->x), static_cast<long>(point->y));
  if (g_rap.journal_timing) rap_journal_printf(" %ld", static_cast<long>(rap_elapsed()));
  rap_journal_printf("\n");
  g_rap.last_point_written = *point;
}

void rap_play_mouse_impl(pl::HWND window, GeoPoint* point, WinTracker tracker, void* data) {
  // Both ways out, the DF word and the end of the script, take this level off again.
  ++g_rap.modal_level;
  // The result is ignored, so a loop whose DD word has been read already, or is absent, plays all
  // the same.
  rap_expect_word("DD");
  RapToken word;
  while (rap_next_token(&word)) {
    if (word.text == "DF") {
      --g_rap.modal_level;
      return;
    }
    if (word.text == "FM") {
      // A message recorded inside the tracking loop is played here in its place between the mouse
      // calls.
      rap_stmt_fm(word, 0);
      continue;
    }
    if (word.text != "MM") rap_error(RAP_SEVERITY_ABORT, RAP_MSG_UNEXPECTED, word.c_str());
    RapToken phase_token;
    rap_next_token(&phase_token);
    GeoPoint pt = g_rap.last_point_read;
    // The dot is part of the phase's token, so "1." is cut to "1" and the previous point stays in
    // pt. Without a dot the two coordinates are the next tokens.
    if (!phase_token.text.empty() && phase_token.text.back() == kSamePoint) {
      phase_token.text.pop_back();
    } else {
      pt.x = rap_read_ld();
      pt.y = rap_read_ld();
    }
    auto phase = static_cast<uint16_t>(rap_number_of(phase_token));
    // The point as read is kept, not what the tracker may leave in *point, so a later dot refers
    // to the recorded position.
    g_rap.last_point_read = pt;
    if (g_rap.journal_timing) rap_wait_until(rap_read_lu());
    *point = pt;
    // The cursor is moved first, so that it already stands on the point when the tracker runs.
    rap_move_cursor(window, pt);
    win_call_tracker(tracker, phase, data, point);
  }
  --g_rap.modal_level;
}

void rap_move_cursor(pl::HWND window, GeoPoint point) {
  MmHandle port = 0;
  win_get_port(window, &port);
  if (!port) return;
  pl::POINT p{};
  // The point goes from world to device coordinates through the window's port, and then from the
  // client area to the screen, which SetCursorPos expects. A window without a port leaves the
  // cursor where it is.
  gp_world_to_device_point(port, point, &p);
  pl::ClientToScreen(window, &p);
  pl::SetCursorPos(p.x, p.y);
}

// Installation.

void rap_install() {
  // Each line points a hook of the window layer at its implementation. Recording and playing hooks
  // are installed together; nothing here depends on whether a script is being recorded or played.
  rap_record_message = rap_record_message_impl;
  rap_forget_window = rap_forget_window_impl;
  rap_journal_modal_enter = rap_journal_modal_enter_impl;
  rap_journal_modal_leave = rap_journal_modal_leave_impl;
  rap_play_pending_statements = rap_play_pending_statements_impl;
  rap_record_mouse = rap_record_mouse_impl;
  rap_play_mouse = rap_play_mouse_impl;
  rap_record_alert_answer = rap_record_alert_answer_impl;
  rap_play_alert_answer = rap_play_alert_answer_impl;
  rap_record_file_dialog = rap_record_file_dialog_impl;
  rap_play_file_dialog = rap_play_file_dialog_impl;
  rap_record_printer_dialog = rap_record_printer_dialog_impl;
  rap_play_printer_dialog = rap_play_printer_dialog_impl;
  rap_record_font_dialog = rap_record_font_dialog_impl;
  rap_play_font_dialog = rap_play_font_dialog_impl;
  rap_record_text_entry = rap_record_text_entry_impl;
  rap_play_text_entry = rap_play_text_entry_impl;
}
