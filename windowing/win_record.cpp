// Window records, the event send and the windows' family.

#include <cstring>

#include "foundation/arr.h"
#include "windowing/rap.h"
#include "windowing/win_internal.h"

namespace {

// Keeps a record for each window, found by handle through g_win.window_map, and uses it to deliver
// events and maintain the parent and child links. Lookups go through win_rec_or_null, or through
// win_rec, which raises WIN_E_UNKNOWN instead of returning null. win_send calls the handler stored
// in the record, and the chain, upward and children sends are built on it. A record has to be in
// the map before win_register runs, since that call reads it to link the window and announce its
// creation; win_unregister undoes the links but leaves the map entry.
int g_send_depth = 0;

// Keeps the nesting count right when a handler raises.
struct SendDepth {
  SendDepth() { ++g_send_depth; }
  ~SendDepth() { --g_send_depth; }
};

}  // namespace

// Paged arrays of window handles.

MmHandle win_list_create() {
  // Starts empty. The array belongs to whoever keeps the handle; win_unregister destroys the one
  // made for a window's children.
  MmHandle a;
  arr_create(&a, 0, sizeof(pl::HWND), WIN_CHILDREN_PER_PAGE, WIN_CHILDREN_GROWTH);
  return a;
}

void win_list_push_front(MmHandle list, pl::HWND window) { arr_insert(list, 0, &window, 1); }

void win_list_remove(MmHandle list, pl::HWND window) {
  if (list) arr_remove_value(list, &window);
}

bool win_list_contains(MmHandle list, pl::HWND window) {
  uint32_t index;
  return list && arr_find(list, &window, &index);
}

pl::HWND win_list_at(MmHandle list, uint32_t index) {
  // A missing list and an index past the end both give 0, so callers can walk a list until they
  // get 0 without asking for its count.
  if (!list || index >= arr_count(list)) return 0;
  pl::HWND w;
  arr_get(list, index, &w, 1);
  return w;
}

// Reading the record.

WinRecord* win_rec_or_null(pl::HWND window) {
  if (!g_win.window_map || window == 0) return nullptr;
  MmHandle h = win_map_find(g_win.window_map, window);
  return h ? mm_deref_as<WinRecord>(h, 1) : nullptr;
}

WinRecord* win_rec(pl::HWND window) {
  WinRecord* r = win_rec_or_null(window);
  if (!r) err_raise(WIN_E_UNKNOWN);
  return r;
}

WinDocumentExtension* win_doc_extension(pl::HWND window) {
  WinRecord* r = win_rec(window);
  if (r->kind != WIN_KIND_DOCUMENT) return nullptr;
  // The extension lies directly behind the WinRecord in the same block, so only a document's
  // record may be read this way.
  return reinterpret_cast<WinDocumentExtension*>(reinterpret_cast<uint8_t*>(r) + sizeof(WinRecord));
}

MmHandle win_record_of(pl::HWND window) {
  MmHandle h = g_win.window_map && window ? win_map_find(g_win.window_map, window) : 0;
  if (!h) err_raise(WIN_E_UNKNOWN);
  return h;
}

void win_get_kind(pl::HWND window, WinKind* kind) { *kind = win_rec(window)->kind; }
pl::HWND win_get_parent(pl::HWND window) { return win_rec(window)->parent; }
MmHandle win_get_children(pl::HWND window) { return win_rec(window)->children; }
WinHandler win_get_handler(pl::HWND window) { return win_rec(window)->handler; }
void win_get_port(pl::HWND window, MmHandle* port) { *port = win_rec(window)->port; }
uint8_t win_get_flags(pl::HWND window) { return win_rec(window)->flags; }
// Tests membership of the window list, not the map: after win_unregister this is false while
// win_is_registered can still be true.
bool win_exists(pl::HWND window) { return win_list_contains(g_win.window_list, window); }
bool win_is_registered(pl::HWND window) { return win_rec_or_null(window) != nullptr; }

// Returns the match nearest the front of the list, or 0 if there is none. Handles without a record
// are skipped.
pl::HWND win_find_kind(WinKind kind) {
  // Floating tool windows never take the activation, so they are not in the
  // window list: their own list, in the order they were opened, stands for it.
  MmHandle list = kind == WIN_KIND_FLOATING ? g_win.floating_list : g_win.window_list;
  for (uint32_t i = 0;; ++i) {
    pl::HWND w = win_list_at(list, i);
    if (!w) return 0;
    WinRecord* r = win_rec_or_null(w);
    if (r && r->kind == kind) return w;
  }
}

pl::HWND win_window_at(uint32_t index) { return win_list_at(g_win.window_list, index); }

void win_get_data(pl::HWND window, uint16_t offset, uint16_t length, void* buffer) {
  WinRecord* r = win_rec(window);
  // The range must end within creator_size: with a size of 16, offset 10 and length 6 pass, while
  // length 7 raises before anything is copied.
  if (uint32_t{offset} + length > r->creator_size) err_raise(WIN_E_DATA_GET);
  std::memcpy(buffer, reinterpret_cast<uint8_t*>(r) + r->user_offset + offset, length);
}

void win_set_data(pl::HWND window, uint16_t offset, uint16_t length, const void* buffer) {
  WinRecord* r = win_rec(window);
  if (uint32_t{offset} + length > r->creator_size) err_raise(WIN_E_DATA_SET);
  std::memcpy(reinterpret_cast<uint8_t*>(r) + r->user_offset + offset, buffer, length);
}

void win_get_slot(pl::HWND window, uint16_t id, uint32_t* value) {
  WinRecord* r = win_rec(window);
  // highest_id is itself a valid id. Slots are 4 bytes each, so id 3 is read 12 bytes past
  // slot_offset.
  if (id > r->highest_id) err_raise(WIN_E_SLOT_GET);
  std::memcpy(value, reinterpret_cast<uint8_t*>(r) + r->slot_offset + 4u * id, 4);
}

void win_set_slot(pl::HWND window, uint16_t id, uint32_t value) {
  WinRecord* r = win_rec(window);
  if (id > r->highest_id) err_raise(WIN_E_SLOT_SET);
  std::memcpy(reinterpret_cast<uint8_t*>(r) + r->slot_offset + 4u * id, &value, 4);
}

// The event send.

int16_t win_send(pl::HWND window, WinEvent* event) {
  SendDepth depth;
  // Recorded before the handler runs, so an outer event is recorded ahead of those its handler
  // sends.
  if (rap_recording) rap_record_message(window, event);
  WinHandler handler = win_get_handler(window);
  int16_t result = handler ? handler(window, event) : 0;
  // Done only after the handler returns, so the window is still known to the recorder while it
  // handles its own destruction.
  if ((rap_recording || rap_playing) && event->code == FM_DETRUIRE) rap_forget_window(window);
  return result;
}

int win_send_depth() { return g_send_depth; }

void win_send_chain(pl::HWND window, WinEvent* event, uint16_t mode) {
  if (!window) return;
  // Mode 1 sends from the topmost ancestor down, any other mode from the window up. For C inside B
  // inside A, that is A, B, C against C, B, A. The recursion reads every parent before the first
  // send.
  if (mode == 1) {
    pl::HWND parent = win_get_parent(window);
    win_send_chain(parent, event, mode);
    win_send(window, event);
    return;
  }
  // The parent is read after the handler returns, so a window must still have its record then or
  // win_get_parent raises.
  for (pl::HWND w = window; w; w = win_get_parent(w)) win_send(w, event);
}

int16_t win_send_up(pl::HWND window, WinEvent* event) {
  // The first nonzero result ends the climb and is returned; 0 means no window on the way up
  // answered.
  for (pl::HWND w = window; w; w = win_get_parent(w)) {
    int16_t result = win_send(w, event);
    if (result) return result;
  }
  return 0;
}

bool win_send_children(pl::HWND window, WinEvent* event, bool stop) {
  // The children as they were when the walk began: a handler may close itself.
  MmHandle children = win_get_children(window);
  uint32_t n = children ? arr_count(children) : 0;
  // With no children the answer is the opposite of stop, the same as when every child was asked
  // and none gave the stop value.
  if (n == 0) return stop != 1;
  bool result = false;
  for (uint32_t i = 0; i < n; ++i) {
    pl::HWND child = win_list_at(win_get_children(window), i);
    if (!child) break;
    result = win_send(child, event) != 0;
    if (result == stop) break;
  }
  return result;
}

// The family.

void win_set_parent(pl::HWND window, pl::HWND parent) {
  pl::HWND old = win_get_parent(window);
  if (old) {
    MmHandle siblings = win_get_children(old);
    // Removed before the old parent is told, so its handler already sees the list without this
    // window.
    win_list_remove(siblings, window);
    WinEvent e = win_event(FM_FAMILLE);
    e.famille.msg = WIN_FAMILY_DETACHED;
    win_send(old, &e);
    // Runs when the frame has just lost its last child.
    if (old == g_win.frame && siblings && arr_count(siblings) == 0) win_on_activate(old);
  }
  win_rec(window)->parent = parent;
  if (parent) {
    WinEvent e = win_event(FM_FAMILLE);
    e.famille.msg = WIN_FAMILY_ATTACHED;
    win_send(parent, &e);
    // Fetched after the send, and the window is added only now: during WIN_FAMILY_ATTACHED the
    // parent's list does not yet hold it, though the window's own parent field is already set.
    MmHandle children = win_get_children(parent);
    if (children) win_list_push_front(children, window);
  }
}

void win_register(pl::HWND window) {
  win_list_push_front(g_win.window_list, window);
  MmHandle children = win_list_create();
  WinRecord* r = win_rec(window);
  r->children = children;
  pl::HWND parent = r->parent;
  // The record arrives with its parent filled in but not linked. Clearing it first keeps
  // win_set_parent from treating that parent as an old one and sending it WIN_FAMILY_DETACHED.
  r->parent = 0;
  if (parent) win_set_parent(window, parent);
  WinEvent e = win_event(FM_CREER);
  e.creer.params = win_rec(window)->creator_data;
  win_send(window, &e);
}

void win_unregister(pl::HWND window) {
  WinEvent e = win_event(FM_DETRUIRE);
  // Sent first, while the parent, the children and the list entry are still in place for the
  // handler to use.
  win_send(window, &e);
  win_set_parent(window, 0);
  MmHandle children = win_get_children(window);
  for (uint32_t i = 0;; ++i) {
    pl::HWND child = win_list_at(children, i);
    if (!child) break;
    // Children are orphaned by clearing the field directly, so no family events are sent for them
    // and their records stay.
    if (WinRecord* c = win_rec_or_null(child)) c->parent = 0;
  }
  if (children) arr_destroy(children);
  // Cleared because the array is gone; the list helpers accept 0 as an empty list.
  win_rec(window)->children = 0;
  win_list_remove(g_win.window_list, window);
}

void win_enter_map(pl::HWND window, MmHandle record) { win_map_add(g_win.window_map, window, record); }
