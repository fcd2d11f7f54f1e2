#include "screens/ecran_pane.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "objectdb/op.h"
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

PaneRecord* record_of(MmHandle h) { return *reinterpret_cast<PaneRecord**>(mm_lock(h, 1)); }

MmHandle handle_of(pl::HWND window) {
  uint32_t h = 0;
  win_get_data(window, 0, sizeof h, &h);
  return h;
}

// The rightmost right edge of the other open panes, or none.
bool rightmost_other(const PalPaneDesc* self, int32_t* right) {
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
  uint16_t control = d->fit && d->palette_id ? d->palette_id : d->list_id ? d->list_id : d->palette_id;
  if (d->fit && control) {
    GeoRect c;
    dlg_get_item_rect(pane->window, control, &c);
    width = c.x2 - c.x1;
    height = c.y2 - c.y1;
  }
  int32_t left = owner.x1 + PANE_LEFT_INSET;
  int32_t right = 0;
  if (rightmost_other(d, &right)) left = std::max(left, right + PANE_GAP);
  // The pane's own top edge, caption included, goes below the owner's top, so
  // that it opens under the frame's menu bar, not over it.
  int32_t top = owner.y2 - PANE_TOP_OFFSET;
  GeoRect client{left, top - height, left + width, top};
  win_set_rect(pane->window, WIN_RECT_CLIENT | WIN_RECT_WORLD, 0, &client);
  GeoRect outer;
  win_get_rect(pane->window, 0, &outer, nullptr);
  int32_t caption = outer.y2 - top;
  client.y1 -= caption;
  client.y2 -= caption;
  win_set_rect(pane->window, WIN_RECT_CLIENT | WIN_RECT_WORLD, 0, &client);
}

void place(PaneRecord* pane) {
  PalPaneDesc* d = pane->desc;
  if (d->list_id) {
    GeoRect list;
    dlg_get_item_rect(pane->window, d->list_id, &list);
    pane->list_width = list.x2 - list.x1;
    win_get_port(pane->window, &pane->port);
    pane->has_list = 1;
  }
  if (d->rect.x1 || d->rect.y1 || d->rect.x2 || d->rect.y2) {
    win_set_rect(pane->window, WIN_RECT_WORLD, 0, &d->rect);
    return;
  }
  place_first_time(pane);
  win_get_rect(pane->window, 0, &d->rect, nullptr);
}

void pane_created(PaneRecord* pane) {
  place(pane);
  pane->desc->window = pane->window;
}

void pane_closed(PaneRecord* pane) {
  PalPaneDesc* d = pane->desc;
  win_get_rect(pane->window, 0, &d->rect, nullptr);
  d->window = 0;
  pane->target_key = BdObjectKey{};
  win_close(pane->window);
}

// A tool chosen in the pane goes to its document window, naming the pane.
int16_t forward_palette(PaneRecord* pane, WinEvent* event) {
  if (!pane->target || !win_exists(pane->target)) return 1;
  event->palette.info = reinterpret_cast<void*>(static_cast<uintptr_t>(pane->window));
  return win_send(pane->target, event);
}

}  // namespace

void pane_create(pl::HWND owner, PalPaneDesc* pane) {
  uint32_t size = sizeof(PaneRecord) + pane->module_part_size;
  MmHandle h = mm_alloc(kSpace, size);
  PaneRecord* r = record_of(h);
  std::memset(static_cast<void*>(r), 0, size);
  r->desc = pane;
  r->self = h;
  r->owner = owner;
  mm_unlock(h, 1);
  pane->record = h;
  if (std::find(g_panes.begin(), g_panes.end(), pane) == g_panes.end()) g_panes.push_back(pane);
  if (pane->open_at_start) {
    pane_open(pane, 0, nullptr);
  } else {
    pane->window = 0;
  }
}

void pane_open(PalPaneDesc* pane, pl::HWND target, const BdObjectKey* key) {
  PaneRecord* r = record_of(pane->record);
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
  r->target = target;
  if (r->desc->list_id && key && bd_op(bd_ne, key, &r->target_key)) r->target_key = *key;
  mm_unlock(h, 1);
}

void* pane_module_part(PaneRecord* pane) { return reinterpret_cast<uint8_t*>(pane) + sizeof(PaneRecord); }

PaneRecord* pane_record_lock(pl::HWND window, WinEvent* event) {
  MmHandle h = 0;
  if (event->code == FM_CREER) {
    std::memcpy(&h, event->creer.params, sizeof h);
    win_set_data(window, 0, sizeof h, &h);
  } else {
    h = handle_of(window);
  }
  PaneRecord* r = record_of(h);
  if (event->code == FM_CREER) {
    r->window = window;
    r->release = 0;
  }
  return r;
}

void pane_record_unlock(PaneRecord* pane) {
  MmHandle h = pane->self;
  bool release = pane->release && mm_lock_count(h) == 1;
  mm_unlock(h, 1);
  if (release) mm_release(h, 0);
}

int16_t pane_dialog_event(PaneRecord* pane, WinEvent* event) {
  switch (event->code) {
    case FM_CREER:
      pane_created(pane);
      return 1;
    case FM_FERMER:
      pane_closed(pane);
      return 1;
    case FM_PALETTE:
      return forward_palette(pane, event);
    default:
      return 0;
  }
}

int16_t pane_run(pl::HWND window, WinEvent* event, int16_t (*handle)(PaneRecord* pane, WinEvent* event)) {
  PaneRecord* pane = pane_record_lock(window, event);
  int16_t result = 0;
  ErrCode code = err_catch([&] { result = handle(pane, event); });
  pane_record_unlock(pane);
  if (code) err_raise(code);
  return result;
}

int16_t pane_default_routine(pl::HWND window, WinEvent* event) { return pane_run(window, event, pane_dialog_event); }
