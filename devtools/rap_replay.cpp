// Replay of recorded events: the journal's GH, FF, FM, DD and DF lines, and
// the statements that run inside a modal loop that a replayed event opened.

#include <cstring>
#include <string>

#include "devtools/rap_hooks.h"
#include "devtools/rap_internal.h"
#include "devtools/rap_interp.h"
#include "devtools/rap_record.h"
#include "devtools/rap_statements.h"
#include "foundation/intl.h"
#include "windowing/ctl.h"
#include "windowing/dlg.h"
#include "windowing/win.h"

namespace {

template <class T>
void put_field(WinEvent* event, uint16_t offset, T value) {
  std::memcpy(reinterpret_cast<uint8_t*>(event) + offset, &value, sizeof value);
}

template <class T>
T get_field(const WinEvent* event, uint16_t offset) {
  T value;
  std::memcpy(&value, reinterpret_cast<const uint8_t*>(event) + offset, sizeof value);
  return value;
}

void read_parameter(WinEvent* event, const WinEventParam& p) {
  switch (p.type) {
    case WIN_PARAM_UINT:
    case WIN_PARAM_BOOL: put_field(event, p.offset, rap_read_hu()); break;
    case WIN_PARAM_UDINT: put_field(event, p.offset, rap_read_lu()); break;
    case WIN_PARAM_LONG: put_field(event, p.offset, rap_read_ld()); break;
    case WIN_PARAM_CHAR: put_field(event, p.offset, static_cast<int8_t>(rap_read_hd())); break;
    case WIN_PARAM_RECT: {
      GeoRect r;
      r.x1 = rap_read_ld(), r.y1 = rap_read_ld(), r.x2 = rap_read_ld(), r.y2 = rap_read_ld();
      put_field(event, p.offset, r);
      break;
    }
    case WIN_PARAM_POINT: {
      GeoPoint pt;
      pt.x = rap_read_ld(), pt.y = rap_read_ld();
      put_field(event, p.offset, pt);
      break;
    }
    case WIN_PARAM_WINDOW: put_field(event, p.offset, rap_read_window()); break;
    default: {  // not replayable: the "?" of the journal; the value stays 0
      RapToken dropped;
      rap_next_token(&dropped);
      break;
    }
  }
}

void apply_action(pl::HWND window, uint16_t id) {
  uint16_t type = DLG_TYPE_NONE;
  dlg_get_item_type(window, id, &type);
  switch (type) {
    case DLG_TYPE_BUTTON: dlg_enable_item(window, id, true); break;
    case DLG_TYPE_EDIT: {
      RapToken text;
      rap_next_token(&text);
      dlg_set_item_text(window, id, text.c_str());
      break;
    }
    case DLG_TYPE_CHECK: dlg_set_check(window, id, rap_read_hu()); break;
    case DLG_TYPE_RADIO: {
      uint16_t first = 0, last = 0;
      dlg_get_radio_group(window, id, &first, &last);
      dlg_set_radio(window, id, first, last);
      break;
    }
    case DLG_TYPE_MULTI_EDIT: {
      MmHandle block = rap_read_block(rap_current_stream(), 0);
      if (block) {
        dlg_set_item_text_handle(window, id, block);
        mm_release(block, 0);
      }
      break;
    }
    case DLG_TYPE_POPUP:
    case DLG_TYPE_PALETTE:
    case DLG_TYPE_DESSIN:
      app_beep();
      break;
    default: break;
  }
}

// The selected rows: runs "first ," or "first last ,", the last ending in ".".
void apply_selection(pl::HWND window, uint16_t id) {
  dlg_list_select(window, id, -1, false);
  for (;;) {
    RapToken t;
    if (!rap_next_token(&t) || t.text == ".") return;
    int32_t first = rap_number_of(t);
    RapToken next;
    rap_next_token(&next);
    int32_t last = first;
    if (next.text != "," && next.text != ".") {
      last = rap_number_of(next);
      rap_next_token(&next);
    }
    for (int32_t row = first; row <= last; ++row) dlg_list_select(window, id, row, true);
    if (next.text != ",") return;
  }
}

constexpr uint16_t kPlacedByRecord = 0x10;  // win_set_rect: the state comes with the rectangle
constexpr uint16_t kSurfaceCurrent = 2;     // ctl_surface_set: the current columns and rows

void apply_extras(pl::HWND window, WinEvent* event) {
  switch (event->code) {
    case FM_ACTION: apply_action(window, event->action.action); break;
    case FM_LISTE_SELECT:
    case FM_LISTE_DEPL_FIN: apply_selection(window, get_field<uint16_t>(event, 2)); break;
    case FM_ACTIVER: win_activate(window); break;
    case FM_TAILLE:
    case FM_DEPLACER: {
      GeoRect r;
      r.x1 = rap_read_ld(), r.y1 = rap_read_ld(), r.x2 = rap_read_ld(), r.y2 = rap_read_ld();
      uint16_t state = rap_read_hu();
      win_set_rect(window, static_cast<uint16_t>(state | kPlacedByRecord), 0, &r);
      break;
    }
    case FM_SURFACE: {
      GeoPoint counts;
      counts.x = rap_read_ld(), counts.y = rap_read_ld();
      ctl_surface_set(window, event->surface.item, kSurfaceCurrent, counts);
      break;
    }
    case FM_MOUSE_MOVE: rap_move_cursor(window, get_field<GeoPoint>(event, 2)); break;
    case FM_PALETTE: {  // the journal has no cursor: the palette's own for the tool, when it has the tool
      pl::HCURSOR cursor = 0;
      err_catch([&] { ctl_palette_get_cursor(window, event->palette.item, event->palette.no_curs, &cursor); });
      event->palette.curseur = cursor;
      break;
    }
    default: break;
  }
}

}  // namespace

uint16_t rap_stmt_gh(const RapToken&, uint16_t) {
  RapToken letter;
  rap_next_token(&letter);
  g_rap.platform_letter = letter.text.empty() ? RAP_PLATFORM_LETTER : letter.text[0];
  g_rap.journal_timing = rap_read_hu();
  return 1;
}

uint16_t rap_stmt_ff(const RapToken&, uint16_t) {
  uint16_t kind = rap_read_hu();
  RapToken var;
  rap_next_token(&var);
  pl::HWND window = win_find_kind(kind);
  if (!window || !win_is_shown(window)) rap_error(RAP_SEVERITY_ABORT, RAP_MSG_NO_WINDOW, "");
  rap_var_assign(var.c_str(), rap_window_id(window));
  return 1;
}

uint16_t rap_stmt_fm(const RapToken&, uint16_t) {
  WinEvent event;
  event.code = rap_read_hu();
  pl::HWND window = rap_read_window();
  if (g_rap.journal_timing) rap_wait_until(rap_read_lu());
  const WinEventDescriptor* d = win_event_descriptor(event.code);
  if (!d) {
    rap_error(RAP_SEVERITY_ABORT, RAP_MSG_BAD_NUMBER, std::to_string(event.code).c_str());
    return 1;
  }
  for (uint16_t i = 0; i < d->count; ++i) read_parameter(&event, d->params[i]);
  apply_extras(window, &event);
  win_send(window, &event);
  win_pump_messages(window);
  return 1;
}

uint16_t rap_stmt_dd(const RapToken& word, uint16_t) {
  FILE* stream = rap_current_stream();
  if (stream) rap_skip_line(stream, word);
  return 1;
}

uint16_t rap_stmt_df(const RapToken&, uint16_t) {
  --g_rap.modal_level;
  return 0;
}

void rap_play_pending_statements_impl() {
  ++g_rap.modal_level;
  rap_expect_word("DD");
  while (rap_run_statement()) {
  }
}
