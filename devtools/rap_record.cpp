// The harness's commands and the recorder of window events.

#include "devtools/rap_record.h"

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "devtools/rap_internal.h"
#include "devtools/rap_interp.h"
#include "foundation/intl.h"
#include "platform/ctl.h"
#include "platform/dlg.h"
#include "platform/msg.h"
#include "platform/win.h"
#include "windowing/dlg.h"
#include "windowing/filedlg.h"
#include "windowing/rap.h"
#include "windowing/win.h"

RapState g_rap;

namespace {

int64_t host_clock() { return static_cast<int64_t>(std::time(nullptr)); }

constexpr const char* kDefaultJournal = "record";
constexpr uint16_t kEditTextMax = 255;       // characters of an edit's text on its FM line
constexpr auto kWaitStep = std::chrono::milliseconds(50);

// Events never journalled: the window layer's own bookkeeping and painting.
bool never_journalled(uint16_t code) {
  switch (code) {
    case FM_CREER: case FM_DETRUIRE: case FM_VALIDCAR: case FM_LISTE_DESSINE: case FM_DESSINE:
    case FM_LISTE_DEPL_VALIDE: case FM_CASIER_DESSINE:
      return true;
    default:
      return false;
  }
}

WinKind kind_of(pl::HWND window) {
  WinKind kind = 0;
  win_get_kind(window, &kind);
  return kind;
}

uint16_t control_type(pl::HWND dialog, uint16_t id) {
  uint16_t type = DLG_TYPE_NONE;
  dlg_get_item_type(dialog, id, &type);
  return type;
}

bool is_edit(uint16_t type) { return type == DLG_TYPE_EDIT || type == DLG_TYPE_MULTI_EDIT; }

// A password box: what is typed there never reaches a journal.
bool is_password(pl::HWND dialog, uint16_t id) {
  pl::HWND control = pl::GetDlgItem(dialog, id);
  return control && (static_cast<uint32_t>(pl::GetWindowLong(control, pl::GWL_STYLE)) & pl::ES_PASSWORD);
}

template <class T>
T field(const WinEvent* event, uint16_t offset) {
  T value;
  std::memcpy(&value, reinterpret_cast<const uint8_t*>(event) + offset, sizeof value);
  return value;
}

// Parameters, by type code.
void write_parameter(const WinEvent* event, const WinEventParam& p) {
  switch (p.type) {
    case WIN_PARAM_UINT:
    case WIN_PARAM_BOOL: rap_journal_printf(" %hu", field<uint16_t>(event, p.offset)); break;
    case WIN_PARAM_UDINT: rap_journal_printf(" %lu", static_cast<unsigned long>(field<uint32_t>(event, p.offset))); break;
    case WIN_PARAM_LONG: rap_journal_printf(" %ld", static_cast<long>(field<int32_t>(event, p.offset))); break;
    case WIN_PARAM_CHAR: rap_journal_printf(" %hd", static_cast<short>(field<int8_t>(event, p.offset))); break;
    case WIN_PARAM_RECT: {
      GeoRect r = field<GeoRect>(event, p.offset);
      rap_journal_printf(" %ld %ld %ld %ld", static_cast<long>(r.x1), static_cast<long>(r.y1),
                         static_cast<long>(r.x2), static_cast<long>(r.y2));
      break;
    }
    case WIN_PARAM_POINT: {
      GeoPoint pt = field<GeoPoint>(event, p.offset);
      rap_journal_printf(" %ld %ld", static_cast<long>(pt.x), static_cast<long>(pt.y));
      break;
    }
    case WIN_PARAM_WINDOW: rap_journal_printf(" $%hd", rap_window_number(field<pl::HWND>(event, p.offset), nullptr)); break;
    default: rap_journal_printf(" ?"); break;
  }
}

void write_action_extra(pl::HWND window, uint16_t id) {
  uint16_t type = control_type(window, id);
  if (type == DLG_TYPE_EDIT) {
    char text[kEditTextMax + 2] = {};
    dlg_get_item_text(window, id, text, sizeof text);
    rap_journal_printf(" ");
    rap_write_string(g_rap.journal, text);
  } else if (type == DLG_TYPE_MULTI_EDIT) {
    MmHandle block = 0;
    dlg_get_item_text_handle(window, id, 0, &block);
    rap_journal_printf("\n");
    rap_write_block(g_rap.journal, block, 1);
    mm_release(block, 0);
  } else if (type == DLG_TYPE_CHECK) {
    uint16_t state = 0;
    dlg_get_check(window, id, &state);
    rap_journal_printf(" %hu", state);
  } else if (type == DLG_TYPE_POPUP || type == DLG_TYPE_PALETTE || type == DLG_TYPE_DESSIN) {
    app_beep();  // these controls' actions cannot be replayed
  }
}

// The selected rows as runs of consecutive rows: " first ," or " first last ,",
// the last "," replaced by " ."; " ." when no row is selected.
void write_selected_rows(pl::HWND window, uint16_t id) {
  int32_t row = -1;
  bool any = dlg_list_next_selected(window, id, -1, &row);
  while (any) {
    int32_t first = row, last = row, next = -1;
    bool more;
    while ((more = dlg_list_next_selected(window, id, last, &next)) && next == last + 1) last = next;
    if (first == last) rap_journal_printf(" %ld", static_cast<long>(first));
    else rap_journal_printf(" %ld %ld", static_cast<long>(first), static_cast<long>(last));
    rap_journal_printf(more ? " ," : " ");
    any = more;
    row = next;
  }
  rap_journal_printf(" .");
}

void write_extras(pl::HWND window, const WinEvent* event) {
  switch (event->code) {
    case FM_ACTION: write_action_extra(window, event->action.action); break;
    case FM_LISTE_SELECT:
    case FM_LISTE_DEPL_FIN: write_selected_rows(window, field<uint16_t>(event, 2)); break;
    case FM_TAILLE:
    case FM_DEPLACER: {
      GeoRect r;
      uint16_t state = 0;
      win_get_rect(window, 0, &r, &state);
      rap_journal_printf(" %ld %ld %ld %ld %hd", static_cast<long>(r.x1), static_cast<long>(r.y1),
                         static_cast<long>(r.x2), static_cast<long>(r.y2), static_cast<short>(state));
      break;
    }
    case FM_SURFACE: {
      GeoPoint pages = field<GeoPoint>(event, 4);
      rap_journal_printf(" %ld %ld", static_cast<long>(pages.x), static_cast<long>(pages.y));
      break;
    }
    default: break;
  }
}

// Whether this line takes the place of the last FM line: a run of edits of
// one control keeps its final text, a run of mouse moves its final point.
bool overwrites_last(pl::HWND window, const WinEvent* event) {
  if (window != g_rap.last_window || event->code != g_rap.last_code || g_rap.last_fm_position < 0) return false;
  if (event->code == FM_MOUSE_MOVE) return true;
  return event->code == FM_ACTION && event->action.action == g_rap.last_control &&
         is_edit(control_type(window, event->action.action));
}

void stop_recording() {
  --g_rap.modal_level;
  g_rap.windows.clear();
  if (g_rap.journal) {
    // A shorter line written over a longer one leaves the longer one's end
    // behind; nothing of it may follow the last line.
    std::fflush(g_rap.journal);
    if (ftruncate(fileno(g_rap.journal), std::ftell(g_rap.journal)) != 0) {
      // a journal that cannot be cut keeps its remains; write errors are ignored
    }
  }
  file_free(g_rap.journal_ref);
  g_rap.journal = nullptr;
  g_rap.journal_ref = nullptr;
  rap_recording = 0;
}

}  // namespace

int64_t (*rap_clock)() = host_clock;

int64_t rap_elapsed() { return rap_clock() - g_rap.origin; }

// Commands.

void rap_harness_command(uint16_t n) {
  switch (n) {
    case 1: rap_play(0); break;
    case 2: rap_play(1); break;
    case 3: if (!rap_playing) rap_record_toggle(0); break;
    case 4: if (!rap_playing) rap_record_toggle(1); break;
    case 5:
      if (rap_recording) rap_write_header(g_rap.journal_timing ? 0 : 1);
      else if (rap_playing) g_rap.playback_timing = g_rap.playback_timing ? 0 : 1;
      break;
    case 6: rap_pause_toggle(); break;
    default: break;
  }
}

// Recording.

void rap_record_toggle(uint16_t timing) {
  if (rap_playing) return;
  if (rap_recording) {
    stop_recording();
    return;
  }
  FileType text = file_type_from_list(FILE_TYPE_LIST_TEXT);
  FileRef chosen = nullptr;
  uint16_t answer = dlg_save_file(&chosen, nullptr, kDefaultJournal, text);
  file_type_free(text);
  if (answer) rap_record_begin(chosen, timing);
}

uint16_t rap_record_begin(FileRef journal, uint16_t timing) {
  if (rap_playing || rap_recording) {
    file_free(journal);
    return 0;
  }
  FILE* stream = nullptr;
  if (err_catch([&] { stream = file_open(journal, FILE_MODE_WRITE); })) {
    file_free(journal);
    return 0;
  }
  g_rap.journal = stream;
  g_rap.journal_ref = journal;
  g_rap.windows.clear();
  g_rap.last_fm_position = -1;
  g_rap.last_window = 0;
  g_rap.last_code = 0;
  g_rap.modal_level = 0;
  rap_recording = 1;
  rap_write_header(timing);
  rap_journal_modal_enter_impl();
  return 1;
}

void rap_write_header(uint16_t timing) {
  g_rap.journal_timing = timing;
  if (timing) g_rap.origin = rap_clock();
  rap_journal_printf("GH %c %hd\n", RAP_PLATFORM_LETTER, static_cast<short>(timing));
}

// The window layer's hooks.

void rap_record_message_impl(pl::HWND window, const WinEvent* event) {
  const WinEventDescriptor* d = win_event_descriptor(event->code);
  if (!d || g_rap.modal_level < win_send_depth() || never_journalled(event->code)) return;
  WinKind kind = kind_of(window);
  if ((event->code == FM_CAR || event->code == FM_CTRL) && kind == WIN_KIND_DIALOG) return;
  if (event->code == FM_ACTION && is_edit(control_type(window, event->action.action)) &&
      is_password(window, event->action.action))
    return;

  uint16_t is_new = 0;
  int16_t number = rap_window_number(window, &is_new);
  if (is_new) rap_journal_printf("FF %hd %hd\n", static_cast<short>(kind), number);
  if (overwrites_last(window, event)) std::fseek(g_rap.journal, g_rap.last_fm_position, SEEK_SET);
  if (event->code == FM_ACTION) g_rap.last_control = event->action.action;

  g_rap.last_fm_position = std::ftell(g_rap.journal);
  rap_journal_printf("FM %hd $%hd", static_cast<short>(event->code), number);
  if (g_rap.journal_timing) rap_journal_printf(" %ld", static_cast<long>(rap_elapsed()));
  for (uint16_t i = 0; i < d->count; ++i) write_parameter(event, d->params[i]);
  write_extras(window, event);
  rap_journal_printf("\n");
  g_rap.last_window = window;
  g_rap.last_code = event->code;
}

void rap_forget_window_impl(pl::HWND window) {
  if (rap_playing) rap_forget_bound_window(window);
  for (pl::HWND& w : g_rap.windows)
    if (w == window) w = 0;
}

void rap_journal_modal_enter_impl() {
  if (g_rap.modal_level != 0) rap_journal_printf("DD\n");
  ++g_rap.modal_level;
}

void rap_journal_modal_leave_impl() {
  if (g_rap.modal_level != 1) rap_journal_printf("DF\n");
  --g_rap.modal_level;
}

int16_t rap_window_number(pl::HWND window, uint16_t* is_new) {
  if (!window) return -1;
  for (size_t i = 0; i < g_rap.windows.size(); ++i)
    if (g_rap.windows[i] == window) return static_cast<int16_t>(i);
  g_rap.windows.push_back(window);
  if (is_new) *is_new = 1;
  return static_cast<int16_t>(g_rap.windows.size() - 1);
}

// Pausing and waiting.

void rap_pause_toggle() {
  if (g_rap.paused) {
    g_rap.origin = rap_clock() - g_rap.paused_elapsed;
    g_rap.paused = false;
    return;
  }
  pl::HWND alive = win_find_kind(WIN_KIND_DOCUMENT);
  if (!alive) alive = win_find_kind(WIN_KIND_FRAME);
  if (!alive) return;
  g_rap.paused_elapsed = rap_elapsed();
  g_rap.paused = true;
  // The command that resumes is typed inside this loop.
  while (g_rap.paused && win_exists(alive)) {
    win_pump_messages(alive);
    if (g_rap.paused) pl::WaitMessage();
  }
  g_rap.paused = false;
}

void rap_wait_until(int64_t seconds) {
  if (!g_rap.playback_timing) return;
  while (rap_elapsed() < seconds) std::this_thread::sleep_for(kWaitStep);
}
