// MENU_WALK: every command of the frame's menu bar, as the bar stands when
// the statement runs, chosen in turn as a user would choose it, so that a
// script finds the commands that fail. Before each command the window that
// was active comes to the front again and the menu is brought up to date; a
// greyed command is not chosen. What a command opens is answered as a user
// who backs out: modal dialogs are cancelled (their cancel button, else
// closed, else their Stop), alerts take Cancel or No (OK when that is all they offer), the
// file, printer and font dialogs are cancelled, and the windows a command
// leaves open are closed again. One line per command goes to the report:
// its id, its menu path and what happened. A command is in error when an
// error reached the program's error alert or escaped the command, when no
// window handled it, or when a dialog it opened would not close; the word
// "Erreur" marks those lines. Ids written after the keyword are left out
// (Exit, say, which would end the program in the middle of the walk).

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "devtools/rap_interp.h"
#include "devtools/rap_statements.h"
#include "foundation/res.h"
#include "platform/win.h"
#include "windowing/alert.h"
#include "windowing/font.h"
#include "windowing/menu.h"
#include "windowing/prn_dialog.h"
#include "windowing/rap.h"
#include "windowing/rap_loops.h"
#include "windowing/win.h"

namespace {

constexpr uint16_t kAppErrorString = 6000;  // the program's alert for an error nothing else handled
constexpr int kCaptionMax = 80;
constexpr size_t kAlertShown = 60;          // characters of an alert's first line in the report

struct WalkItem {
  uint16_t id;
  std::string path;
};

struct Walk {
  std::string outcome;  // what the current command did, for its report line
  bool failed = false;
  bool closing = false;  // the command is done: its windows are being closed
  std::string app_error;
};

Walk* g_walk = nullptr;

void note(const std::string& text) { g_walk->outcome += " [" + text + "]"; }

void fail(const std::string& text) {
  g_walk->failed = true;
  note("Erreur : " + text);
}

std::string caption_of(pl::HWND window) {
  char caption[kCaptionMax + 1] = {};
  pl::GetWindowText(window, caption, sizeof caption);
  return caption;
}

void collect(pl::HMENU menu, const std::string& path, std::vector<WalkItem>* out) {
  uint16_t count = menu_get_count(menu);
  for (int16_t pos = 0; pos < count; ++pos) {
    uint16_t id = menu_get_item_id(menu, pos);
    if (!id) continue;
    char text[MENU_TEXT_MAX + 1] = {};
    menu_get_item_text(menu, id, text, sizeof text);
    pl::HMENU sub = 0;
    menu_get_submenu(menu, id, &sub);
    if (!text[0] && !sub) continue;  // a separator: the window list gives its own an id
    std::string here = path.empty() ? rap_menu_words(text) : path + " > " + rap_menu_words(text);
    if (sub) collect(sub, here, out);
    else out->push_back({id, here});
  }
}

std::vector<pl::HWND> open_windows() {
  std::vector<pl::HWND> list;
  for (uint32_t i = 0; pl::HWND w = win_window_at(i); ++i) list.push_back(w);
  return list;
}

// The answers of a user who backs out.

uint16_t answer_alert(const char* text, uint16_t buttons) {
  std::string line(text, strnlen(text, kAlertShown));
  line = line.substr(0, line.find_first_of("\r\n"));
  if (!g_walk->app_error.empty() && std::strncmp(text, g_walk->app_error.c_str(), g_walk->app_error.size()) == 0) {
    const char* reference = std::strrchr(text, '\n');
    fail(std::string("alert '") + (reference ? reference + 1 : text) + "'");
  } else {
    note("alert '" + line + "'");
  }
  switch (buttons) {
    case DLG_BUTTONS_OK: return DLG_OK;
    case DLG_BUTTONS_YES_NO: return DLG_NO;
    case DLG_BUTTONS_CANCEL_YES_NO: return g_walk->closing ? DLG_NO : DLG_CANCEL;
    default: return g_walk->closing ? DLG_OK : DLG_CANCEL;
  }
}

uint16_t cancel_file_dialog(FileRef*) {
  note("file dialog cancelled");
  return 0;
}

int16_t cancel_printer_dialog(PrnJob*) {
  note("printer dialog cancelled");
  return 1;
}

int16_t cancel_font_dialog(GpFontSpec*) {
  note("font dialog cancelled");
  return 0;
}

void leave_text_entry(MmHandle*, GpFontSpec*, GeoRect*) { note("text entry left as it was"); }

void leave_tracking(pl::HWND, GeoPoint*, WinTracker, void*) { note("mouse tracking skipped"); }

bool still_open(pl::HWND dialog) { return win_exists(dialog) && !(win_get_flags(dialog) & WIN_FLAG_CLOSING); }

void send_action(pl::HWND dialog, uint16_t id) {
  WinEvent e = win_event(FM_ACTION);
  e.action.action = id;
  win_send(dialog, &e);
}

// The modal dialog just opened: its cancel button, else its close box, else
// the button of the cancel id (a question's Stop), else OK.
void cancel_modal_dialog() {
  pl::HWND dialog = win_find_kind(WIN_KIND_DIALOG);
  if (!dialog) return;
  note("dialog '" + caption_of(dialog) + "' cancelled");
  int16_t cancel = mm_deref_as<WinRecord>(win_record_of(dialog), 0)->cancel_id;
  if (cancel != -1) send_action(dialog, static_cast<uint16_t>(cancel));
  if (still_open(dialog)) {
    WinEvent close = win_event(FM_FERMER);
    win_send(dialog, &close);
  }
  if (still_open(dialog) && cancel == -1) send_action(dialog, DLG_CANCEL);
  if (still_open(dialog)) send_action(dialog, DLG_OK);
  if (still_open(dialog)) {
    fail("the dialog would not close");
    win_close(dialog);
  }
}

// Swaps every player hook for the walk's answers and puts them back.
class WalkHooks {
 public:
  WalkHooks()
      : alert_(rap_play_alert_answer), file_(rap_play_file_dialog), printer_(rap_play_printer_dialog),
        font_(rap_play_font_dialog), text_(rap_play_text_entry), mouse_(rap_play_mouse),
        pending_(rap_play_pending_statements) {
    rap_play_alert_answer = answer_alert;
    rap_play_file_dialog = cancel_file_dialog;
    rap_play_printer_dialog = cancel_printer_dialog;
    rap_play_font_dialog = cancel_font_dialog;
    rap_play_text_entry = leave_text_entry;
    rap_play_mouse = leave_tracking;
    rap_play_pending_statements = cancel_modal_dialog;
  }
  ~WalkHooks() {
    g_walk = nullptr;
    rap_play_alert_answer = alert_;
    rap_play_file_dialog = file_;
    rap_play_printer_dialog = printer_;
    rap_play_font_dialog = font_;
    rap_play_text_entry = text_;
    rap_play_mouse = mouse_;
    rap_play_pending_statements = pending_;
  }
  WalkHooks(const WalkHooks&) = delete;
  WalkHooks& operator=(const WalkHooks&) = delete;

 private:
  uint16_t (*alert_)(const char*, uint16_t);
  uint16_t (*file_)(FileRef*);
  int16_t (*printer_)(PrnJob*);
  int16_t (*font_)(GpFontSpec*);
  void (*text_)(MmHandle*, GpFontSpec*, GeoRect*);
  void (*mouse_)(pl::HWND, GeoPoint*, WinTracker, void*);
  void (*pending_)();
};

// One command.

// The bar of the frame brought up to date as when the user opens it.
pl::HMENU current_bar(pl::HWND frame) {
  WinEvent init = win_event(FM_INITMENU);
  pl::HWND target = 0;
  win_get_active(&target);
  if (target) win_send_chain(target, &init, 1);
  pl::HMENU bar = 0;
  menu_get_window_menu(frame, &bar);
  return bar;
}

// Closes what the command left open, as the user would, newest first.
void close_new_windows(const std::vector<pl::HWND>& before) {
  g_walk->closing = true;
  std::vector<pl::HWND> now = open_windows();
  for (pl::HWND w : now) {
    if (std::find(before.begin(), before.end(), w) != before.end() || !win_exists(w)) continue;
    note("closed '" + caption_of(w) + "'");
    WinEvent close = win_event(FM_FERMER);
    win_send(w, &close);
    win_pump_messages(win_frame());
  }
  g_walk->closing = false;
}

void run_command(pl::HWND frame, pl::HWND owner, const WalkItem& item) {
  if (owner && win_exists(owner)) win_activate(owner);
  pl::HMENU bar = current_bar(frame);
  pl::HMENU holder = 0;
  int16_t position = 0;
  if (!bar || !menu_find(bar, item.id, &holder, &position)) {
    g_walk->outcome = "absent";
    return;
  }
  if (menu_get_item_state(bar, item.id) & MENU_STATE_GREYED) {
    g_walk->outcome = "greyed";
    return;
  }
  g_walk->outcome = "ran";
  std::vector<pl::HWND> before = open_windows();
  WinEvent e = win_event(FM_MENU);
  e.menu.action = item.id;
  pl::HWND target = 0;
  win_get_active(&target);
  int16_t handled = 0;
  ErrCode code = err_catch([&] {
    handled = target ? win_send_up(target, &e) : 0;
    win_pump_messages(frame);
  });
  if (code)
    fail("(" + std::to_string(static_cast<uint16_t>(code) >> 8) + "," + std::to_string(code & 0xFF) + ")");
  else if (!handled)
    fail("no window handled it");
  close_new_windows(before);
}

}  // namespace

uint16_t rap_stmt_menu_walk(const RapToken& word, uint16_t) {
  std::vector<uint16_t> left_out;
  for (RapToken t = word; !t.last_on_line && rap_next_token(&t);)
    left_out.push_back(static_cast<uint16_t>(rap_number_of(t)));
  pl::HWND frame = win_frame();
  pl::HWND owner = 0;
  win_get_active(&owner);
  std::vector<WalkItem> items;
  if (pl::HMENU bar = frame ? current_bar(frame) : 0) collect(bar, "", &items);

  Walk walk;
  char error_text[RAP_MESSAGE_MAX + 1] = {};
  res_load_string(error_text, sizeof error_text, kAppErrorString);
  walk.app_error = error_text;
  g_walk = &walk;
  WalkHooks hooks;  // and no walk once the statement ends, however it ends
  uint32_t walked = 0, failures = 0;
  for (const WalkItem& item : items) {
    if (std::find(left_out.begin(), left_out.end(), item.id) != left_out.end()) continue;
    ++walked;
    walk.outcome.clear();
    walk.failed = false;
    run_command(frame, owner, item);
    if (walk.failed) ++failures;
    rap_report_print(("Menu " + std::to_string(item.id) + " " + item.path + " : " + walk.outcome + "\n").c_str());
  }
  rap_report_print(("Menu walk: " + std::to_string(walked) + " commands, " + std::to_string(failures) +
                    " in error\n").c_str());
  return 1;
}
