/*
 * Opens floating tool windows and keeps each one in step with a document window and an occurrence.
 * pane_create allocates a record for the descriptor, pane_open passes the record's handle to the
 * dialog as creator data, and from FM_CREER on the window's events find the record through the
 * window's user data. Events run through pane_run, which holds the record's lock around the
 * handler, and pane_dialog_event spreads them over the helpers. The list is rebuilt whole by
 * fill_rows, whatever asked for it. pane_create must come before the other calls, because they
 * reach the record through the descriptor or its window.
 */
#include "screens/ecran_pane.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/arr.h"
#include "graphics/gp.h"
#include "objectdb/object.h"
#include "objectdb/op.h"
#include "objectdb/prog.h"
#include "objectdb/trigger.h"
#include "platform/kernel.h"
#include "screens/ecran.h"
#include "screens/ecran_internal.h"
#include "windowing/ctl.h"
#include "windowing/dlg.h"

// The pane record in its block:
//
// | offset            | size                   | field                         |
// |-------------------|------------------------|-------------------------------|
// | 0                 | sizeof(PaneRecord)     | the record (ecran_pane.h)      |
// | sizeof(PaneRecord)| desc->module_part_size | the module's own state         |
//
// The pane window's user data holds the block's handle (4 bytes).

namespace {

constexpr uint16_t kSpace = 1;

// Every pane descriptor that received a record, for the placement of a new
// pane beside the others.
std::vector<PalPaneDesc*> g_panes;

// mm_lock answers a pointer to the block's pointer, hence the extra dereference. The lock taken
// here must be given back with mm_unlock(h, 1), and the record may be used only until then.
PaneRecord* record_of(MmHandle h) { return *reinterpret_cast<PaneRecord**>(mm_lock(h, 1)); }

// Meaningful only after FM_CREER, when pane_record_lock stores the handle in the window.
MmHandle handle_of(pl::HWND window) {
  uint32_t h = 0;
  win_get_data(window, 0, sizeof h, &h);
  return h;
}

// The rightmost right edge of the other open panes, or none.
bool rightmost_other(const PalPaneDesc* self, int32_t* right) {
  // The first open pane seeds *right instead of a start value of 0, so negative edges work: -300
  // and -100 give -100. With no other pane open, *right is left as it was.
  bool any = false;
  for (PalPaneDesc* d : g_panes) {
    if (d == self || !d->window || !win_exists(d->window)) continue;
    GeoRect r;
    win_get_rect(d->window, 0, &r, nullptr);
    *right = any ? std::max(*right, r.x2) : r.x2;
    any = true;
  }
  return any;
}

// Where a pane opened for the first time goes: below the owner's top left,
// as wide and high as its control, and right of the other panes.
void place_first_time(PaneRecord* pane) {
  PalPaneDesc* d = pane->desc;
  GeoRect owner, now;
  win_get_rect(pane->owner, 0, &owner, nullptr);
  win_get_rect(pane->window, WIN_RECT_CLIENT, &now, nullptr);
  int32_t width = now.x2 - now.x1, height = now.y2 - now.y1;
  // A fitted pane is measured by its palette if it has one, else by its list: palette 12 and list
  // 15 give 12, palette 0 and list 15 give 15. With neither, or without fit, the present client
  // size stands.
  uint16_t control = d->fit && d->palette_id ? d->palette_id : d->list_id ? d->list_id : d->palette_id;
  if (d->fit && control) {
    GeoRect c;
    dlg_get_item_rect(pane->window, control, &c);
    // A pane as narrow as its palette still shows its whole name: it widens.
    width = std::max(c.x2 - c.x1, win_caption_client_width(pane->window));
    height = c.y2 - c.y1;
  }
  int32_t left = owner.x1 + PANE_LEFT_INSET;
  int32_t right = 0;
  // With the owner's left edge at 1000 the pane starts at 1200. Another pane ending at 3000 pushes
  // it to 3500, while one ending at 500 leaves it at 1200.
  if (rightmost_other(d, &right)) left = std::max(left, right + PANE_GAP);
  win_place_under_menu_bar(pane->window, pane->owner, left, width, height);
}

// Sets has_list, which fill_rows, drawing and the list events test, so this must run before any of
// them can work on a new window.
void place(PaneRecord* pane) {
  PalPaneDesc* d = pane->desc;
  if (d->list_id) {
    GeoRect list;
    dlg_get_item_rect(pane->window, d->list_id, &list);
    pane->list_width = list.x2 - list.x1;
    win_get_port(pane->window, &pane->port);
    pane->has_list = 1;
  }
  // One coordinate other than zero is enough to count as a remembered rectangle, which is then
  // restored unchanged.
  if (d->rect.x1 || d->rect.y1 || d->rect.x2 || d->rect.y2) {
    win_set_rect(pane->window, WIN_RECT_WORLD, 0, &d->rect);
    return;
  }
  place_first_time(pane);
  win_get_rect(pane->window, 0, &d->rect, nullptr);
}

// ---------------------------------------------------------------- rows

uint16_t row_size(const PalPaneDesc* d) { return static_cast<uint16_t>(sizeof(PaneRow) + d->row_extra); }

// Gives back the text reference that each row holds before the array goes. The bytes of row_extra
// are dropped as they are, so nothing they refer to is released here. Clearing the handle makes a
// second call harmless.
void free_rows(PaneRecord* pane) {
  if (!pane->rows) return;
  std::vector<uint8_t> row(row_size(pane->desc));
  for (uint32_t i = 0; i < arr_count(pane->rows); ++i) {
    arr_get(pane->rows, i, row.data(), 1);
    MmHandle text = reinterpret_cast<PaneRow*>(row.data())->text;
    if (text) mm_release(text, 0);
  }
  arr_destroy(pane->rows);
  pane->rows = 0;
}

// The rows of the target occurrence, by the module's routine or its query.
void fill_rows(PaneRecord* pane) {
  PalPaneDesc* d = pane->desc;
  // A hidden pane is not queried; FM_MONTRER calls this again when it is shown.
  if (!pane->has_list || !pane->window || !win_is_shown(pane->window)) return;
  int32_t top = 0;
  // The scroll position is read before the rows go, so that a refill does not throw the user back
  // to the first row.
  dlg_list_get_top(pane->window, d->list_id, &top);
  free_rows(pane);
  uint32_t n = 0;
  // Without a target occurrence no array is made, and the list ends with a count of 0.
  if (!pane->target_key.null && bd_key_handle(&pane->target_key)) {
    arr_create(&pane->rows, 0, row_size(d), PANE_ROWS_PER_PAGE, 4);
    if (d->rows) {
      // The module's routine must insert elements of row_size(d) bytes, and each text it stores
      // must carry a reference of its own, since free_rows releases one per row.
      d->rows(pane->rows, pane);
    } else if (d->query) {
      BdObjectKey target = pane->target_key, row{};
      BdValueRoom text{};
      BdCursor c = bd_cursor_open(d->query, static_cast<BdValue*>(&target), static_cast<BdValue*>(&row),
                                  static_cast<BdValue*>(&text));
      std::vector<uint8_t> element(row_size(d), 0);
      // An error is held back until the cursor is closed, then raised again. Rows inserted before
      // it stay in pane->rows for the next free_rows.
      ErrCode code = err_catch([&] {
        while (bd_cursor_fetch(c)) {
          PaneRow r{bd_key_handle(&row), text.null ? 0 : bd_key_handle(&text)};
          // The row's own reference, the one free_rows gives back.
          if (r.text) mm_add_ref(r.text);
          // Only the head of the element is written; the row_extra bytes after it stay zero for
          // rows that come from the query.
          std::memcpy(element.data(), &r, sizeof r);
          arr_insert(pane->rows, ARR_END, element.data(), 1);
        }
      });
      bd_cursor_close(c);
      if (code) err_raise(code);
    }
    n = arr_count(pane->rows);
  }
  dlg_list_set_count(pane->window, d->list_id, n);
  // The old position is cut to the last row: 40 with 12 rows left becomes 11.
  if (n) dlg_list_set_top(pane->window, d->list_id, std::min<int32_t>(top, static_cast<int32_t>(n) - 1), false);
}

// A client area of 3000 by 5000 gives the list the rectangle 0, 27, 2973, 5000. The window must
// have its final size first.
void fit_list(PaneRecord* pane) {
  int32_t w = 0, h = 0;
  win_get_client_size(pane->window, &w, &h);
  GeoRect r{0, PANE_LIST_INSET, w - PANE_LIST_INSET, h};
  dlg_set_item_rect(pane->window, pane->desc->list_id, r);
}

void draw_row(PaneRecord* pane, WinEvent* event) {
  PalPaneDesc* d = pane->desc;
  uint32_t index = event->liste_dessine.elem;
  // The control learns its new count only at the end of fill_rows, so it may ask for a row that is
  // already gone; such a row is left undrawn.
  if (!pane->rows || index >= arr_count(pane->rows)) return;
  std::vector<uint8_t> element(row_size(d));
  arr_get(pane->rows, index, element.data(), 1);
  if (d->draw_row) {
    // A module's drawing routine replaces the standard one entirely, bullet included.
    d->draw_row(element.data(), pane, event);
    return;
  }
  const auto* row = reinterpret_cast<const PaneRow*>(element.data());
  if (!row->text) return;
  const auto* raw = reinterpret_cast<const uint8_t*>(&event->liste_dessine);
  GeoPoint pen;
  GeoRect rect;
  // Copied byte by byte, so that nothing depends on how the event aligns these fields.
  std::memcpy(&pen, raw + offsetof(FmListeDessineParams, point), sizeof pen);
  std::memcpy(&rect, raw + offsetof(FmListeDessineParams, rect), sizeof rect);
  BdObjectKey k{};
  bd_key_set(&k, row->object);
  if (pane_object_service && pane_object_service(PANE_MSG_BULLET, &k)) {
    char bullet[4] = "";
    uint16_t set = 1;
    boulet_to_str(bullet, sizeof bullet, &set);
    gp_move_to(pane->port, rect.x1, pen.y);
    gp_draw_text(pane->port, bullet, static_cast<int>(std::strlen(bullet)));
  }
  const char* text = mm_deref_as<const char>(row->text, 0);
  gp_move_to(pane->port, rect.x1 + PANE_TEXT_INDENT, pen.y);
  // The indent is taken off the width as well: a row 2000 wide leaves 1700 for the text before it
  // is shortened.
  gp_draw_text_ellipsis(pane->port, text, static_cast<int>(std::strlen(text)),
                        rect.x2 - rect.x1 - PANE_TEXT_INDENT);
}

// A double click: every selected row's occurrence opens, in row order.
void open_rows(PaneRecord* pane) {
  PaneRowsIter it{};
  pane_rows_begin(&it, pane);
  BdObjectKey k{};
  while (pane_rows_next(&it, &k)) {
    // An occurrence that is no longer live has no class looked up, and its row is passed over, as
    // is one whose class has no behaviour.
    const MetaClassRecord* cls = bd_obj_is_live(&k) ? bd_obj_class(&k) : nullptr;
    const MetaRoutineRecord* r = cls ? cls->behaviour() : nullptr;
    auto behaviour = r ? reinterpret_cast<EcranBehaviour>(r->routine()) : nullptr;
    PaneOpenMessage m{PANE_MSG_OPEN, {0, 0}, pane->target, {}};
    if (behaviour) behaviour(&k, &m);
  }
  pane_rows_end(&it);
}

// A drop of rows: on the target window the module takes them; anywhere but
// the pane itself is refused with a beep.
void dropped(PaneRecord* pane, const WinEvent* event) {
  pl::HWND on = event->liste_depl.hf;
  // A pane without a target has 0 here, so the test of on keeps a drop over no window from
  // matching it. A drop back on the pane falls through both branches and does nothing.
  if (on && on == pane->target) {
    if (pane->desc->drop) pane->desc->drop(pane, event, pane->drag_state);
  } else if (on != pane->window) {
    pl::MessageBeep(0);
  }
}

// The observers: a change refills the rows while the target is live.
void on_change(BdTriggerEvent* event) {
  MmHandle h = 0;
  // The user data is the record's handle, put there by pane_watch_class, not a pointer to the
  // record.
  std::memcpy(&h, event->user_data, sizeof h);
  PaneRecord* pane = record_of(h);
  ErrCode code = err_catch([&] {
    if (pane->has_list && bd_obj_is_live(&pane->target_key)) fill_rows(pane);
  });
  // The lock is given back before the error goes on; otherwise the count would never return to
  // zero.
  mm_unlock(h, 1);
  if (code) err_raise(code);
}

void pane_created(PaneRecord* pane) {
  PalPaneDesc* d = pane->desc;
  if (d->list_id) {
    if (!pane->observers) arr_create(&pane->observers, 0, sizeof(MmHandle), 64, 4);
    // Cleared before the subscribe message, so that a program the module stores during that call
    // is kept.
    d->query = 0;
    if (pane_object_service) pane_object_service(PANE_MSG_SUBSCRIBE, d);
  }
  // Placement comes before fitting and filling: fit_list measures the placed window, and fill_rows
  // does nothing until has_list is set.
  place(pane);
  d->window = pane->window;
  if (d->list_id && d->fit) fit_list(pane);
  if (pane->target) fill_rows(pane);
}

// Undoes what belongs to one opening: rows, query and observers. The record stays for the next
// pane_open. The query is freed here, so the module must not use the same program elsewhere.
void pane_destroyed(PaneRecord* pane) {
  free_rows(pane);
  PalPaneDesc* d = pane->desc;
  if (d->query) bd_prog_free(d->query);
  d->query = 0;
  if (pane->observers) {
    for (uint32_t i = 0; i < arr_count(pane->observers); ++i) {
      MmHandle t = 0;
      arr_get(pane->observers, i, &t, 1);
      bd_trigger_remove(t);
    }
    arr_destroy(pane->observers);
    pane->observers = 0;
  }
}

void pane_closed(PaneRecord* pane) {
  PalPaneDesc* d = pane->desc;
  // Must be read before win_close, while there is still a window to measure.
  win_get_rect(pane->window, 0, &d->rect, nullptr);
  // A zero window makes rightmost_other pass over this pane when it places another.
  d->window = 0;
  pane->target_key = BdObjectKey{};
  pane->target_key.null = 1;
  win_close(pane->window);
}

// A tool chosen in the pane goes to its document window, naming the pane.
int16_t forward_palette(PaneRecord* pane, WinEvent* event) {
  // A choice made with no document window to receive it still counts as taken.
  if (!pane->target || !win_exists(pane->target)) return 1;
  // The window handle travels in a pointer field; the receiver must convert it back and never
  // dereference it.
  event->palette.info = reinterpret_cast<void*>(static_cast<uintptr_t>(pane->window));
  return win_send(pane->target, event);
}

}  // namespace

// Null until a module installs its service, so it is tested before each call; without one, rows
// have no bullets and panes no subscriptions.
uint16_t (*pane_object_service)(uint16_t message, const void* operand) = nullptr;

void pane_create(pl::HWND owner, PalPaneDesc* pane) {
  uint32_t size = sizeof(PaneRecord) + pane->module_part_size;
  MmHandle h = mm_alloc(kSpace, size);
  PaneRecord* r = record_of(h);
  // Clears the module's part too, so a module finds its own state all zero at first.
  std::memset(static_cast<void*>(r), 0, size);
  r->desc = pane;
  r->self = h;
  r->owner = owner;
  r->target_key.null = 1;
  mm_unlock(h, 1);
  pane->record = h;
  // A descriptor created twice is listed once.
  if (std::find(g_panes.begin(), g_panes.end(), pane) == g_panes.end()) g_panes.push_back(pane);
  if (pane->open_at_start) {
    // Opens with no target and no occurrence, so the list stays empty until pane_set_target
    // supplies them.
    pane_open(pane, 0, nullptr);
  } else {
    pane->window = 0;
  }
}

void pane_open(PalPaneDesc* pane, pl::HWND target, const BdObjectKey* key) {
  PaneRecord* r = record_of(pane->record);
  // Stored before the dialog opens, because pane_created reads the target and key during FM_CREER.
  // A null key pointer leaves the record's key as it was.
  r->target = target;
  if (key) r->target_key = *key;
  mm_unlock(pane->record, 1);
  uint32_t h = pane->record;
  pl::HWND window = 0;
  win_open_dialog(&window, 0, pane->dialog_id, WIN_DLG_FLOATING,
                  pane->routine ? pane->routine : pane_default_routine, sizeof h, &h);
  pane->window = window;
}

void pane_set_target(pl::HWND pane_window, pl::HWND target, const BdObjectKey* key) {
  MmHandle h = handle_of(pane_window);
  PaneRecord* r = record_of(h);
  ErrCode code = err_catch([&] {
    r->target = target;
    BdObjectKey none{};
    none.null = 1;
    // A null pointer means no occurrence; the local null key gives the comparison and the copy
    // something to read.
    if (!key) key = &none;
    // The target window changes on every call, but the rows are read again only for a different
    // occurrence. A pane without a list does not store the key at all.
    if (r->desc->list_id && bd_op(bd_ne, key, &r->target_key)) {
      r->target_key = *key;
      fill_rows(r);
    }
  });
  mm_unlock(h, 1);
  if (code) err_raise(code);
}

void pane_refresh(pl::HWND pane_window) {
  MmHandle h = handle_of(pane_window);
  PaneRecord* r = record_of(h);
  ErrCode code = err_catch([&] { fill_rows(r); });
  mm_unlock(h, 1);
  if (code) err_raise(code);
}

// watch_class decides what the untyped pointer is: a class record when it is nonzero, an attribute
// record when it is 0. Only the matching one of the two casts is used.
void pane_watch_class(PalPaneDesc* pane, uint16_t watch_class, const void* what, uint16_t extra) {
  PaneRecord* r = record_of(pane->record);
  BdTriggerLists l{};
  const MetaClassRecord* cls = static_cast<const MetaClassRecord*>(what);
  const MetaAttributeRecord* attr = static_cast<const MetaAttributeRecord*>(what);
  uint16_t flags = static_cast<uint16_t>(
      (watch_class ? BD_EVENT_OBJECT | BD_TRG_CREATED | BD_TRG_DELETED : BD_EVENT_ATTRIBUTE | BD_TRG_ATTRIBUTE) |
      extra | BD_TRG_USER_DATA);
  if (watch_class) {
    l.classes = &cls;
    l.class_count = 1;
  } else {
    l.attributes = &attr;
    l.attr_count = 1;
  }
  MmHandle self = pane->record;
  l.data = &self;
  l.data_size = sizeof self;
  ErrCode code = err_catch([&] {
    if (!r->observers) arr_create(&r->observers, 0, sizeof(MmHandle), 64, 4);
    MmHandle t = bd_trigger_add(flags, on_change, l);
    // Kept so that pane_destroyed can remove the trigger. A subscription therefore lasts for one
    // opening and must be made again at the next.
    arr_insert(r->observers, ARR_END, &t, 1);
  });
  mm_unlock(pane->record, 1);
  if (code) err_raise(code);
}

void pane_rows_begin(PaneRowsIter* it, PaneRecord* pane) {
  *it = PaneRowsIter{pane->window, pane->desc->list_id, pane->rows, -1};
}

// The field at holds the last row answered, starting from -1, so each call goes on from there. A
// selected row beyond the array ends the walk.
uint16_t pane_rows_next(PaneRowsIter* it, BdObjectKey* key) {
  if (!it->rows || !it->window) return 0;
  int32_t row = -1;
  if (!dlg_list_next_selected(it->window, it->list, it->at, &row)) return 0;
  if (row < 0 || static_cast<uint32_t>(row) >= arr_count(it->rows)) return 0;
  it->at = row;
  PaneRow r{};
  // The element size comes from the array, since the iterator does not carry the descriptor and
  // its row_extra.
  std::vector<uint8_t> element(arr_element_size(it->rows));
  arr_get(it->rows, static_cast<uint32_t>(row), element.data(), 1);
  std::memcpy(&r, element.data(), sizeof r);
  if (key) bd_key_set(key, r.object);
  return 1;
}

// Nothing to release: the iterator borrows the rows' handle, which holds good only until the rows
// are filled again.
void pane_rows_end(PaneRowsIter*) {}

// Valid only while the record is locked, and module_part_size bytes long.
void* pane_module_part(PaneRecord* pane) { return reinterpret_cast<uint8_t*>(pane) + sizeof(PaneRecord); }

PaneRecord* pane_record_lock(pl::HWND window, WinEvent* event) {
  MmHandle h = 0;
  // A window being created has no user data yet, so the handle comes from the creator data and is
  // stored for the events that follow.
  if (event->code == FM_CREER) {
    std::memcpy(&h, event->creer.params, sizeof h);
    win_set_data(window, 0, sizeof h, &h);
  } else {
    h = handle_of(window);
  }
  PaneRecord* r = record_of(h);
  if (event->code == FM_CREER) {
    r->window = window;
    // The record outlives its windows, so a mark left by an earlier one is cleared.
    r->release = 0;
  }
  return r;
}

void pane_record_unlock(PaneRecord* pane) {
  MmHandle h = pane->self;
  // Decided before the unlock, after which the record may not be read. When events nest, the inner
  // one sees a count of 2 and leaves the block; the outer one sees 1 and frees it.
  bool release = pane->release && mm_lock_count(h) == 1;
  mm_unlock(h, 1);
  if (release) mm_release(h, 0);
}

// Answers 1 for an event it has taken and 0 for one left to further handling. FM_MONTRER and
// FM_TAILLE do their work and still answer 0.
int16_t pane_dialog_event(PaneRecord* pane, WinEvent* event) {
  switch (event->code) {
    case FM_CREER:
      pane_created(pane);
      return 1;
    case FM_FERMER:
      pane_closed(pane);
      return 1;
    case FM_DETRUIRE:
      pane_destroyed(pane);
      return 1;
    case FM_LISTE_DESSINE:
      if (!pane->has_list || event->liste_dessine.item != pane->desc->list_id) return 0;
      draw_row(pane, event);
      return 1;
    case FM_LISTE_EXEC:
      if (!pane->has_list || event->liste.item != pane->desc->list_id) return 0;
      open_rows(pane);
      return 1;
    case FM_LISTE_DEPL_DEBUT:
      if (event->liste_depl_debut.etat == 1) return 0;
      // Remembered until the drag ends, when dropped hands it to the module's drop routine.
      pane->drag_state = event->liste_depl_debut.etat;
      // A pane that drops its rows drags them out onto the document window,
      // not within its own list.
      if (pane->desc->drop) event->liste_depl_debut.desktop = 1;
      return 1;
    case FM_LISTE_DEPL_FIN:
      dropped(pane, event);
      return 1;
    case FM_MONTRER:
      fill_rows(pane);
      return 0;
    case FM_TAILLE:
      if (pane->has_list && pane->desc->fit) fit_list(pane);
      return 0;
    case FM_MOUSE_MOVE:
      win_set_cursor(app_arrow_cursor);
      return 1;
    case FM_PALETTE:
      return forward_palette(pane, event);
    default:
      return 0;
  }
}

// The lock spans the whole handler, so the record stays in place even if the event closes the
// window. An error is raised again only after the unlock.
int16_t pane_run(pl::HWND window, WinEvent* event, int16_t (*handle)(PaneRecord* pane, WinEvent* event)) {
  PaneRecord* pane = pane_record_lock(window, event);
  int16_t result = 0;
  ErrCode code = err_catch([&] { result = handle(pane, event); });
  pane_record_unlock(pane);
  if (code) err_raise(code);
  return result;
}

int16_t pane_default_routine(pl::HWND window, WinEvent* event) { return pane_run(window, event, pane_dialog_event); }
