// The dictionary item palettes: component palettes per category, and the
// Common Items and Data Structures panes with their drops.

#include "diagram/diag_component.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "diagram/diag_mouse.h"
#include "diagram/diag_tool.h"
#include "diagram/rg.h"
#include "foundation/arr.h"
#include "foundation/coll.h"
#include "foundation/intl.h"
#include "foundation/msg.h"
#include "foundation/res.h"
#include "foundation/val.h"
#include "graphics/gp.h"
#include "objectdb/base.h"
#include "objectdb/meta.h"
#include "objectdb/object.h"
#include "objectdb/prog.h"
#include "objectdb/service.h"
#include "objectdb/trigger.h"
#include "shell/mdoc_view.h"
#include "shell/shell_desc.h"
#include "windowing/ctl.h"
#include "windowing/dlg.h"
#include "windowing/menu.h"

namespace {

constexpr uint16_t kTextMax = 256;
constexpr uint16_t kCommonItemsTitle = 0, kStructuresTitle = 1;

// Held by unique_ptr so that a list keeps its address when the vector grows or closes a gap: the
// two pointers below and the callers of pal_component_list rely on it. There is one list per base
// and representation.
std::vector<std::unique_ptr<PalComponentList>> g_lists;
pl::HMENU g_items_popup = 0;                // the Palettes popup that holds the items
const PalComponentList* g_items_list = nullptr;  // the list they show
const PalComponentList* g_shown_list = nullptr;  // the list whose palettes the last activation showed
// The hook that was installed before on_base_close, which calls it last.
void (*g_base_close_previous)(MmHandle base) = nullptr;

// Raises an error on an unknown class instead of returning null, so callers use the result
// unchecked; attr does the same for attributes.
const MetaClassRecord* cls(const char* name) {
  const MetaClassRecord* c = bd_class_by_name(name);
  if (!c) err_raise(BD_ERR_INVALID);
  return c;
}

const MetaAttributeRecord* attr(const char* class_name, const char* name) {
  const MetaAttributeRecord* a = bd_class_attr_by_name(cls(class_name), name);
  if (!a) err_raise(BD_ERR_INVALID);
  return a;
}

// Looks up "nom" in the object's own class, so one function serves categories, components, common
// items and structures alike.
std::string name_of(const BdObjectKey* object) {
  char text[kTextMax];
  shell_read_text(object, attr(bd_obj_class(object)->name(), "nom"), text, sizeof text);
  return text;
}

// By name, ignoring case; an insertion sort, which ends and keeps every
// object whatever the collation answers.
void sort_by_name(std::vector<BdObjectKey>* objects) {
  // The names are read once, then swapped in step with the keys, so that index i means the same
  // object in both vectors.
  std::vector<std::string> names;
  for (const BdObjectKey& o : *objects) names.push_back(name_of(&o));
  // Strictly greater is the test for a swap, so equal names keep their order: "b", "A", "a"
  // becomes "A", "b", "a" and then "A", "a", "b", where "A" and "a" compare equal and stop the
  // move.
  for (size_t i = 1; i < objects->size(); ++i)
    for (size_t j = i; j > 0 && coll_compare(names[j - 1].c_str(), names[j].c_str(), COLL_TO_UPPER | COLL_UNACCENT, 0) > 0; --j) {
      std::swap(names[j - 1], names[j]);
      std::swap((*objects)[j - 1], (*objects)[j]);
    }
}

bool same_key(const BdObjectKey& a, const BdObjectKey& b) { return bd_key_handle(&a) == bd_key_handle(&b); }

// The button tables of the module answer which categories get a palette.
bool has_buttons(uint32_t struct_itc) {
  // Kind 0 looks at slots 0 and 1 of pane_items, kind 1 at slots 2 and 3; one filled table of the
  // two is enough. Any other kind gets no palette.
  const ShellModuleDesc* desc = shell_current_desc;
  if (!desc || struct_itc > 1) return false;
  return desc->pane_items[2 * struct_itc].table || desc->pane_items[2 * struct_itc + 1].table;
}

// Reads the categories of the list's project again. The list's base must be current, which both
// callers see to. The new entries replace the old ones at the very end, so an error on the way
// leaves the list as it was.
void rebuild_entries(PalComponentList* list) {
  std::vector<PalComponentEntry> entries;
  for (const BdObjectKey& c : shell_related(&list->project, attr("projet", "les_categ_comp"))) {
    uint16_t present = 0;
    uint32_t kind = shell_read_number(&c, attr("categ_comp", "struct_itc"), &present);
    // A category without a struct_itc value counts as kind 0.
    if (!has_buttons(present ? kind : 0)) continue;
    PalComponentEntry e;
    e.category = c;
    // A category that was already listed keeps its whole old entry, and with it the open window
    // and the remembered position.
    for (const PalComponentEntry& old : list->entries)
      if (same_key(old.category, c)) e = old;
    entries.push_back(e);
  }
  list->entries = std::move(entries);
  // Tells pal_component_menu_items to build the menu items again.
  list->changed = 1;
}

// The entry whose palette is the window, with its list; null when none.
PalComponentEntry* entry_of_window(pl::HWND window, PalComponentList** owner) {
  for (auto& l : g_lists)
    for (PalComponentEntry& e : l->entries)
      if (e.window == window) {
        if (owner) *owner = l.get();
        return &e;
      }
  return nullptr;
}

// Change notifications, after each commit of the current base.
void on_category_change(BdTriggerEvent*) {
  MmHandle base = bd_base_current();
  for (auto& l : g_lists) {
    if (l->base != base) continue;
    // The old entries are copied because the rebuild drops those of vanished categories, and their
    // open windows can then be found nowhere else.
    std::vector<PalComponentEntry> before = l->entries;
    rebuild_entries(l.get());
    for (const PalComponentEntry& e : before) {
      bool kept = false;
      for (const PalComponentEntry& now : l->entries) kept |= same_key(now.category, e.category);
      if (!kept && e.window && win_exists(e.window)) win_close(e.window);
    }
  }
}

void on_category_name(BdTriggerEvent* event) {
  BdObjectKey category{};
  bd_key_set(&category, bd_key_handle(&event->change->object));
  for (auto& l : g_lists)
    for (PalComponentEntry& e : l->entries)
      if (same_key(e.category, category) && e.window && win_exists(e.window))
        win_set_text(e.window, pal_component_title(&category).c_str());
}

void refill(pl::HWND window);

void on_component_change(BdTriggerEvent*) {
  // Refills every open palette without working out which category was touched; a component that
  // moves from one category to another changes two of them.
  for (auto& l : g_lists)
    for (PalComponentEntry& e : l->entries)
      if (e.window && win_exists(e.window)) refill(e.window);
}

// A closing base takes its lists and their palettes along.
void on_base_close(MmHandle base) {
  // The index advances only past lists that stay: after an erase the next list has moved into
  // position i.
  for (size_t i = 0; i < g_lists.size();) {
    if (g_lists[i]->base != base) {
      ++i;
      continue;
    }
    for (PalComponentEntry& e : g_lists[i]->entries)
      if (e.window && win_exists(e.window)) win_close(e.window);
    // Both pointers must be cleared before the erase below frees the list they may point to.
    if (g_items_list == g_lists[i].get()) g_items_list = nullptr;
    if (g_shown_list == g_lists[i].get()) g_shown_list = nullptr;
    g_lists.erase(g_lists.begin() + static_cast<std::ptrdiff_t>(i));
  }
  if (g_base_close_previous) g_base_close_previous(base);
}

// The palette window.

struct PaletteState {
  BdObjectKey category;
  uint32_t struct_itc;
  std::vector<BdObjectKey> components;
  bool* owned;      // set when the window has taken the state
  PalButtonStrips strips;
};

// The window's data is a pointer to the state, stored while FM_CREER is handled and freed in
// FM_DETRUIRE. Handlers must not use it outside that span.
PaletteState* state_of(pl::HWND window) {
  PaletteState* s = nullptr;
  win_get_data(window, 0, sizeof s, &s);
  return s;
}

void refill(pl::HWND window) {
  PaletteState* s = state_of(window);
  // The control is given just a row count; draw_component looks each row up in this vector. The
  // vector is therefore replaced first, so that row n means the same component to both.
  s->components = pal_components_of(&s->category);
  dlg_list_clear(window, PAL_ITEM_LIST_ID);
  dlg_list_set_count(window, PAL_ITEM_LIST_ID, static_cast<uint32_t>(s->components.size()));
}

void draw_component(pl::HWND window, const FmListeDessineParams& p) {
  PaletteState* s = state_of(window);
  // A row past the end of the vector is skipped, not read.
  if (p.elem >= s->components.size()) return;
  const BdObjectKey& c = s->components[p.elem];
  MmHandle port = 0;
  win_get_port(window, &port);
  GeoRect r;
  std::memcpy(&r, &p.rect, sizeof r);
  // The name gets the left 60 per cent of the row: from x 0 to 500 the split falls at 300, which
  // leaves 200 for the representation.
  int32_t split = r.x1 + (r.x2 - r.x1) * 6 / 10;
  std::string name = name_of(&c);
  gp_move_to(port, r.x1, p.point.y);
  gp_draw_text_ellipsis(port, name.c_str(), static_cast<int>(name.size()), split - r.x1);
  BdObjectKey rep{};
  shell_read_link(&c, attr("composante", "le_represent"), &rep);
  // A component without a representation shows its name alone.
  if (rep.null) return;
  char rep_name[kTextMax], version[kTextMax], text[2 * kTextMax];
  shell_read_text(&rep, attr("represent", "nom"), rep_name, sizeof rep_name);
  shell_read_text(&rep, attr("represent", "version"), version, sizeof version);
  msg_format(text, sizeof text, "^0 ^1", rep_name, version);
  gp_move_to(port, split, p.point.y);
  gp_draw_text_ellipsis(port, text, static_cast<int>(std::strlen(text)), r.x2 - split);
}

void place_palette(pl::HWND window, const PalComponentEntry& e) {
  // An all-zero rectangle means that no position has been remembered yet; close_palette stores one
  // when the user closes the palette.
  if (e.rect.x1 || e.rect.y1 || e.rect.x2 || e.rect.y2) {
    win_set_rect(window, WIN_RECT_WORLD, 0, &e.rect);
    return;
  }
  // At the frame's right, under its menu bar with its whole caption, as the
  // other palettes open.
  GeoRect frame{}, own{}, client{};
  win_get_rect(win_frame(), 0, &frame, nullptr);
  win_get_rect(window, 0, &own, nullptr);
  win_get_rect(window, WIN_RECT_CLIENT, &client, nullptr);
  int32_t width = std::max(client.x2 - client.x1, win_caption_client_width(window));
  int32_t border = (own.x2 - own.x1) - (client.x2 - client.x1);
  // This is the left edge of the client area, not of the window. With a client 3000 wide, a border
  // of 100 in all and the client starting 50 inside, the window spans 3100 and its outer right
  // edge lands exactly the inset away from the frame's right edge.
  int32_t left = frame.x2 - PAL_PALETTE_RIGHT_INSET - (width + border) + (client.x1 - own.x1);
  win_place_under_menu_bar(window, win_frame(), left, width, client.y2 - client.y1);
}

void close_palette(pl::HWND window) {
  PalComponentList* list = nullptr;
  if (PalComponentEntry* e = entry_of_window(window, &list)) {
    // The position is saved for the next opening, and the entry lets go of the window before it
    // closes, so FM_DETRUIRE finds no entry for it.
    uint16_t state = 0;
    win_get_rect(window, 0, &e->rect, &state);
    e->window = 0;
  }
  win_close(window);
}

// The components of the selected rows, copied: what is done with them may
// refill the list.
std::vector<BdObjectKey> selected_components(pl::HWND window) {
  PaletteState* s = state_of(window);
  std::vector<BdObjectKey> rows;
  // Starts before the first row with -1; each row found is then the starting point for the next
  // search.
  for (int32_t row = -1; dlg_list_next_selected(window, PAL_ITEM_LIST_ID, row, &row);)
    if (row >= 0 && static_cast<size_t>(row) < s->components.size()) rows.push_back(s->components[row]);
  return rows;
}

// A double click: every selected component opens its screen over the
// document window that commands go to. The dictionary classes read the
// record the panes send (the code, two zero words, the window).
void open_components(pl::HWND window) {
  // The hold covers the whole loop, since opening a screen runs other code while the view is still
  // needed. Without an active view the message carries window 0.
  MdocViewHold hold(diag_active_view());
  MdocView* view = hold.get();
  for (const BdObjectKey& c : selected_components(window)) {
    // Checked for each component in turn, because handling an earlier one may have deleted a later
    // one.
    if (bd_obj_is_live(&c) != 1) continue;
    PaneOpenMessage m{RG_MSG_OPEN, {0, 0}, view ? view->window : pl::HWND{0}, {}};
    rg_send(&c, &m);
  }
}

// The button strips.

PalButtons* strip_of(PalButtonStrips* strips, uint16_t control) {
  if (control == PAL_STRIP2_ID) return &strips->strip2;
  if (control == PAL_STRIP3_ID) return &strips->strip3;
  return nullptr;
}

template <typename Cell>
void load_strip(const ShellPaneItems& items, uint32_t (*code)(const Cell&), PalButtons* out) {
  // The table is untyped, so the caller must name the cell type that matches the slot. A null
  // table gives an empty strip.
  const auto* cells = static_cast<const Cell*>(items.table);
  // Capped because the lit buttons of a strip travel as a 16-bit mask, one bit per button.
  uint16_t count = cells ? std::min(items.count, PAL_MAX_BUTTONS) : 0;
  out->reserve(count);  // so that no bitmap is loaded into a push that fails
  for (uint16_t i = 0; i < count; ++i)
    out->push_back(PalButton{gp_load_bitmap(cells[i].bitmap), cells[i].on ? uint16_t{1} : uint16_t{0}, code(cells[i])});
}

// Sizes the strip's control to its buttons, hidden when it has none; its height.
int32_t size_strip(pl::HWND window, uint16_t control, const PalButtons& strip) {
  // An empty strip reports height 0, so it takes no room in the palette's layout.
  if (strip.empty()) {
    dlg_show_item(window, control, false);
    return 0;
  }
  ctl_casier_setup(window, control, 1, static_cast<int16_t>(strip.size()), nullptr, true);
  dlg_show_item(window, control, true);
  // The height is read back after the setup, since the control sizes itself to its cells.
  GeoRect r{};
  dlg_get_item_rect(window, control, &r);
  return r.y2 - r.y1;
}

// Places a strip with its lower edge 27 above the bottom, its left edge at
// left or, when left is negative, its right edge at -left.
void place_strip(pl::HWND window, uint16_t control, int32_t left) {
  if (!dlg_item_is_visible(window, control)) return;
  GeoRect r{};
  dlg_get_item_rect(window, control, &r);
  int32_t w = r.x2 - r.x1, h = r.y2 - r.y1;
  // A left of -1000 with a strip 300 wide gives x = 700, so the right edge is at 1000.
  int32_t x = left >= 0 ? left : -left - w;
  dlg_set_item_rect(window, control, GeoRect{x, PAL_LAYOUT_MARGIN, x + w, PAL_LAYOUT_MARGIN + h});
}

// Callers pass just the two casier events: whatever is not a draw request is read as a click.
int16_t strips_event(pl::HWND window, WinEvent* event, PalButtonStrips* strips, uint16_t kind, uint16_t pane_flag) {
  if (event->code == FM_CASIER_DESSINE) {
    PalButtons* strip = strip_of(strips, event->casier_dessine.item);
    if (!strip || event->casier_dessine.casier >= strip->size()) return 0;
    MmHandle port = 0;
    win_get_port(window, &port);
    GeoRect r;
    std::memcpy(&r, &event->casier_dessine.rect, sizeof r);
    pal_button_draw(port, (*strip)[event->casier_dessine.casier], r);
    return 1;
  }
  pal_button_click(window, event->casier_action, strips, kind, pane_flag);
  return 1;
}

// The panes.

// The module part of a pane's record: the descriptor and the strips.
struct PanePart {
  const ShellModuleDesc* desc;
  PalButtonStrips* strips;
};

PanePart* pane_part(PaneRecord* pane) { return static_cast<PanePart*>(pane_module_part(pane)); }

// The pane is told by its drop routine; any routine other than pal_drop_data_structure counts as
// common items.
bool is_common_items_pane(const PalPaneDesc* pane) { return pane->drop != pal_drop_data_structure; }

void pane_rows(MmHandle rows, PaneRecord* pane) {
  bool common = is_common_items_pane(pane->desc);
  std::vector<BdObjectKey> objects =
      shell_related(&pane->target_key, attr("projet", common ? "les_item_commun" : "les_structure"));
  sort_by_name(&objects);
  // An element is a PaneRow followed by the pane's own extra bytes. The loop overwrites the head
  // alone, so the extra bytes of each inserted row start at zero.
  std::vector<uint8_t> element(sizeof(PaneRow) + pane->desc->row_extra, 0);
  for (const BdObjectKey& o : objects) {
    PaneRow r{bd_key_handle(&o), val_text_new(name_of(&o).c_str())};
    std::memcpy(element.data(), &r, sizeof r);
    ErrCode code = err_catch([&] { arr_insert(rows, ARR_END, element.data(), 1); });
    // Until the insertion succeeds no row holds the new text, so it is released here before the
    // error goes on.
    if (code) {
      mm_release(r.text, 0);
      err_raise(code);
    }
  }
}

int16_t item_list_event(PaneRecord* pane, WinEvent* event) {
  uint16_t common = is_common_items_pane(pane->desc) ? 1 : 0;
  PanePart* part = pane_part(pane);
  switch (event->code) {
    case FM_CREER: {
      MdocView* view = pane->target ? mdoc_view_of_window(pane->target) : nullptr;
      part->desc = view ? view->desc : shell_current_desc;
      // Cleared before anything can fail, because the size, drag and destroy branches test this
      // pointer.
      part->strips = nullptr;
      char title[kTextMax];
      res_list_string(title, sizeof title, PAL_LIST_PANE_TITLES, common ? kCommonItemsTitle : kStructuresTitle);
      win_set_text(pane->window, title);
      // Attached to the pane before loading, so bitmaps already loaded still belong to the pane if
      // the load raises an error.
      part->strips = new PalButtonStrips;
      pal_buttons_load(pane->window, PAL_TABLES_PANE, common, part->strips);
      int16_t result = pane_dialog_event(pane, event);
      // Comes last: it needs the strip height that pal_buttons_load worked out.
      pal_palette_layout(pane->window, part->strips->height);
      return result;
    }
    case FM_DETRUIRE:
      if (part->strips) {
        // The bitmaps are freed explicitly, as deleting the strips would only drop their handles.
        // The pointer is then cleared for events that may still arrive.
        pal_buttons_clear(&part->strips->strip2);
        pal_buttons_clear(&part->strips->strip3);
        delete part->strips;
        part->strips = nullptr;
      }
      return pane_dialog_event(pane, event);
    case FM_LISTE_DEPL_DEBUT:
      if (part->strips) pal_list_drag_guard(pane->window, *part->strips);
      return pane_dialog_event(pane, event);
    case FM_TAILLE:
      pal_palette_layout(pane->window, part->strips ? part->strips->height : 0);
      return 0;
    case FM_CASIER_DESSINE:
    case FM_CASIER_ACTION:
      return part->strips ? strips_event(pane->window, event, part->strips, PAL_SERVICE_ROW_VALUE, common) : 0;
    default:
      return pane_dialog_event(pane, event);
  }
}

void send_drop(PaneRecord* pane, const WinEvent* drop, uint16_t state, uint16_t common_items) {
  MdocView* view = mdoc_view_of_window(pane->target);
  if (!view) return;
  // Keeps the view held while the service handles the drop, as that may run arbitrary commands.
  MdocViewHold hold(view);
  GeoPoint point{};
  std::memcpy(&point, &drop->liste_depl.pt, sizeof point);
  PalDropRequest request{};
  // A common item needs an object under the point and is dropped silently on empty space. A data
  // structure is sent on either way, with target keys that name no object after a miss.
  if (!pal_drop_request(view, pane, common_items, state, point, &request) && common_items) return;
  shell_object_service(&request.head, 0, 0);
}

}  // namespace

// 0 until the items are first put into a menu; pal_component_menu_command takes no id before that.
uint16_t pal_component_base_id = 0;

// The object service's defaults.

uint16_t pal_service_row_flags(const PalRowFlagsRequest& r) {
  auto clicked = static_cast<uint16_t>(1u << (r.bit & 15));
  // Strip3 behaves like radio buttons: the clicked button ends up lit and the others dark, even if
  // it was lit already.
  if (!r.strip2) return clicked;
  if (!r.turning_on || r.bit == 0) return r.proposed;
  // Button 0 of strip2 combines with one other button. With 0 and 1 lit (binary 011), a click on 2
  // proposes 111 and this answers 101. Turning a button off, or clicking button 0 itself, takes
  // the proposal as it is.
  return static_cast<uint16_t>((r.proposed & 1u) | clicked);
}

uint16_t pal_service_row_value(const PalRowFlagsRequest& r) { return static_cast<uint16_t>(1u << (r.bit & 15)); }

uint16_t pal_object_service(ShellServiceRequest* request, uint16_t a, uint16_t b) {
  // The kind decides which record the request really is. The casts depend on the head being the
  // first member of each request type, so a new kind must keep that layout.
  switch (request->kind) {
    case PAL_SERVICE_ROW_FLAGS: return pal_service_row_flags(*reinterpret_cast<PalRowFlagsRequest*>(request));
    case PAL_SERVICE_ROW_VALUE: return pal_service_row_value(*reinterpret_cast<PalRowFlagsRequest*>(request));
    case PAL_SERVICE_LOOKUP: return pal_service_find_item(&reinterpret_cast<PalLookupRequest*>(request)->object);
    case PAL_SERVICE_PREPARE:
      pal_service_prepare_list(reinterpret_cast<PalPrepareRequest*>(request)->pane);
      return 1;
    default: return shell_object_service_default(request, a, b);
  }
}

// Turns a pane message into a service request. The message fixes the operand's type: an object key
// for the bullet, a pane descriptor for the subscription.
uint16_t pal_pane_service(uint16_t message, const void* operand) {
  if (message == PANE_MSG_BULLET) {
    PalLookupRequest r{};
    r.head.kind = PAL_SERVICE_LOOKUP;
    bd_key_set(&r.object, bd_key_handle(static_cast<const BdObjectKey*>(operand)));
    return shell_object_service(&r.head, 0, 0);
  }
  if (message == PANE_MSG_SUBSCRIBE) {
    PalPrepareRequest r{};
    r.head.kind = PAL_SERVICE_PREPARE;
    // The constness is cast away because preparing the list writes into the descriptor.
    r.pane = static_cast<PalPaneDesc*>(const_cast<void*>(operand));
    return shell_object_service(&r.head, 0, 0);
  }
  return 0;
}

uint16_t pal_service_find_item(const BdObjectKey* object) {
  // The null and live tests come before the class is asked for, so the class is read from an
  // existing object. The answer is 1 for a common item with at least one substructure.
  if (object->null || bd_obj_is_live(object) != 1 || bd_obj_class(object) != cls("item_commun")) return 0;
  return bd_count_related(object, attr("item_commun", "les_sous_struct"), nullptr, nullptr) ? 1 : 0;
}

void pal_service_prepare_list(PalPaneDesc* pane) {
  bool common = is_common_items_pane(pane);
  const char* watched = common ? "item_commun" : "structure";
  pane_watch_class(pane, 1, cls(watched), 0);
  pane_watch_class(pane, 0, attr(watched, "nom"), 0);
  if (common) {
    // The bullet depends on an item's substructures, so the pane also watches their creation,
    // deletion and link to the item, not just the items.
    pane_watch_class(pane, 1, cls("sous_struct"), 0);
    pane_watch_class(pane, 0, attr("sous_struct", "le_item_commun"), 0);
  }
  pane->rows = pane_rows;
}

// The panes.

int16_t pal_item_list_routine(pl::HWND window, WinEvent* event) { return pane_run(window, event, item_list_event); }

uint16_t pal_drop_request(MdocView* view, PaneRecord* pane, uint16_t common_items, uint16_t state, GeoPoint point,
                          PalDropRequest* out) {
  *out = PalDropRequest{};
  out->head.kind = PAL_SERVICE_DROP;
  out->pane = pane;
  out->common_items = common_items;
  out->state = state;
  out->point = point;
  // Handle 0 makes both keys name no object, which is what the receiver sees when the hit test
  // finds nothing.
  bd_key_set(&out->target_rep, 0);
  bd_key_set(&out->target_kind, 0);
  // Without strips the masks keep the 0 from the reset above.
  if (PalButtonStrips* strips = pane ? pal_pane_strips(pane) : nullptr) {
    out->mask2 = pal_buttons_mask(strips->strip2);
    out->mask3 = pal_buttons_mask(strips->strip3);
  }
  return diag_hit_test(view, point, &out->target_rep, &out->target_kind) ? 1 : 0;
}

void pal_drop_common_item(PaneRecord* pane, const WinEvent* drop, uint16_t state) { send_drop(pane, drop, state, 1); }

void pal_drop_data_structure(PaneRecord* pane, const WinEvent* drop, uint16_t state) {
  send_drop(pane, drop, state, 0);
}

// The component palettes.

PalComponentList* pal_component_list(MdocView* view) {
  // Both the base and the representation must match, because a handle identifies an object within
  // its own base.
  uint32_t rep = bd_key_handle(&view->repres_key);
  for (auto& l : g_lists)
    if (l->base == view->base && l->representation == rep) return l.get();
  auto list = std::make_unique<PalComponentList>();
  list->base = view->base;
  list->representation = rep;
  list->project = view->project_key;
  ShellBaseScope scope(view->base);
  // The list joins g_lists only after it has been filled, so an error here leaves no half-built
  // list to be found later.
  rebuild_entries(list.get());
  g_lists.push_back(std::move(list));
  return g_lists.back().get();
}

std::string pal_component_title(const BdObjectKey* category) {
  char prefix[kTextMax], product[kTextMax], abbreviation[kTextMax], title[2 * kTextMax];
  res_list_string(prefix, sizeof prefix, PAL_LIST_COMPONENT_TEXTS, PAL_COMPONENT_PREFIX);
  res_list_string(product, sizeof product, PAL_LIST_COMPONENT_TEXTS, PAL_PRODUCT_NAME);
  res_list_string(abbreviation, sizeof abbreviation, PAL_LIST_COMPONENT_TEXTS, PAL_PRODUCT_ABBREVIATION);
  std::string name = name_of(category);
  size_t width = std::strlen(product);
  // Each search resumes after the inserted abbreviation; otherwise an abbreviation that contains
  // the product name would be replaced for ever. An empty product name is skipped, as it would
  // match everywhere.
  for (size_t at = width ? name.find(product) : std::string::npos; at != std::string::npos;
       at = name.find(product, at + std::strlen(abbreviation)))
    name.replace(at, width, abbreviation);
  msg_format(title, sizeof title, "%0%1", prefix, name.c_str());
  return title;
}

void pal_component_menu_items(MdocView* view, pl::HMENU popup, uint16_t base) {
  if (!popup) return;
  PalComponentList* list = pal_component_list(view);
  // A different popup, or one holding no more than the module's panes, does not have the items
  // yet. It gets a separator, and the forgotten list forces the items to be inserted below.
  if (g_items_popup != popup || menu_get_count(popup) <= view->desc->pane_count) {
    menu_insert_item(popup, -1, 0, MENU_ITEM_SEPARATOR, 0, nullptr, nullptr, 0);
    g_items_popup = popup;
    g_items_list = nullptr;
    pal_component_base_id = base;
  }
  ShellBaseScope scope(view->base);
  if (list->changed || g_items_list != list) {
    // Deletion walks the ids upward and stops at the first one missing. This removes all old items
    // because they are inserted with consecutive ids.
    for (uint16_t i = 1; i <= PAL_MAX_COMPONENT_ITEMS; ++i) {
      pl::HMENU found = 0;
      int16_t position = 0;
      if (!menu_find(popup, static_cast<uint16_t>(base + i), &found, &position)) break;
      menu_delete_item(popup, static_cast<uint16_t>(base + i));
    }
    // Entry i gets the id base + 1 + i: with a base of 500 the third entry is 503, and
    // pal_component_menu_command turns it back with 503 - 500 - 1 = 2.
    for (size_t i = 0; i < list->entries.size() && i < PAL_MAX_COMPONENT_ITEMS; ++i)
      menu_insert_item(popup, -1, static_cast<uint16_t>(base + 1 + i), MENU_ITEM_COMMAND, 0,
                       pal_component_title(&list->entries[i].category).c_str(), nullptr, 0);
    list->changed = 0;
    g_items_list = list;
  }
  // The check marks are set on each call, even when the items stay, because opening or closing a
  // palette does not mark the list as changed.
  for (size_t i = 0; i < list->entries.size() && i < PAL_MAX_COMPONENT_ITEMS; ++i) {
    pl::HWND w = list->entries[i].window;
    bool open = w && win_exists(w);
    menu_set_item_state(popup, base + 1 + static_cast<int32_t>(i), MENU_SET_CHECK, open ? MENU_STATE_CHECKED : 0);
  }
}

void pal_component_palettes_activate(MdocView* view) {
  PalComponentList* list = pal_component_list(view);
  const PalComponentList* before = g_shown_list ? g_shown_list : g_items_list;
  g_shown_list = list;
  // Palettes are swapped only between bases; moving to another representation of the same base
  // leaves the open ones in view.
  bool other = before && before->base != view->base;
  if (other)
    for (auto& l : g_lists) {
      if (l->base != before->base) continue;
      for (PalComponentEntry& e : l->entries)
        if (e.window && win_exists(e.window)) {
          win_show(e.window, false);
          // Remembers that this list was hidden by a switch, so its palettes come back when its
          // view is activated again.
          l->shown = 1;
        }
    }
  if (other || list->shown)
    for (PalComponentEntry& e : list->entries)
      if (e.window && win_exists(e.window)) win_show(e.window, true);
  list->shown = 0;
  if (g_items_popup) pal_component_menu_items(view, g_items_popup, pal_component_base_id);
}

uint16_t pal_component_menu_command(MdocView* view, uint16_t id) {
  // The id test also keeps the subtraction below from going under zero.
  if (!pal_component_base_id || id <= pal_component_base_id) return 0;
  PalComponentList* list = pal_component_list(view);
  uint32_t entry = id - pal_component_base_id - 1u;
  if (entry >= list->entries.size()) return 0;
  if (view->window) win_activate(view->window);
  pl::HWND w = list->entries[entry].window;
  if (w && win_exists(w)) {
    win_show(w, true);
    win_activate(w);
    return 1;
  }
  pal_component_palette_open(view, entry);
  return 1;
}

void pal_component_palette_open(MdocView* view, uint32_t entry) {
  PalComponentList* list = pal_component_list(view);
  // The entry must be a valid index; pal_component_menu_command checks it before calling.
  ShellBaseScope scope(view->base);
  bool owned = false;
  uint16_t present = 0;
  uint32_t struct_itc = shell_read_number(&list->entries[entry].category, attr("categ_comp", "struct_itc"), &present);
  auto* state = new PaletteState{list->entries[entry].category, present ? struct_itc : 0, {}, &owned, {}};
  pl::HWND window = 0;
  ErrCode code = err_catch([&] {
    win_open_dialog(&window, win_frame(), PAL_COMPONENT_DIALOG, WIN_DLG_FLOATING, pal_component_palette_routine,
                    sizeof state, &state);
  });
  // FM_CREER sets owned once the window has taken the state, and FM_DETRUIRE then frees it. If the
  // opening fails earlier, nobody else has it and it is freed here; without the flag it could be
  // freed twice.
  if (code && !owned) delete state;
  if (code) err_raise(code);
  // Opening the dialog runs event handlers, so the list is looked up again before the window is
  // recorded in it.
  list = pal_component_list(view);
  list->entries[entry].window = window;
  place_palette(window, list->entries[entry]);
  win_show(window, true);
}

int16_t pal_component_palette_routine(pl::HWND window, WinEvent* event) {
  switch (event->code) {
    case FM_CREER: {
      // The creation parameter is the address of the state pointer, hence the double indirection.
      PaletteState* s = *static_cast<PaletteState**>(event->creer.params);
      *s->owned = true;
      // The flag is a local of pal_component_palette_open, so the pointer must not outlive the
      // creation.
      s->owned = nullptr;
      win_set_data(window, 0, sizeof s, &s);
      win_set_text(window, pal_component_title(&s->category).c_str());
      pal_buttons_load(window, PAL_TABLES_COMPONENT, static_cast<uint16_t>(s->struct_itc), &s->strips);
      refill(window);
      pal_palette_layout(window, s->strips.height);
      return 1;
    }
    case FM_TAILLE:
      pal_palette_layout(window, state_of(window)->strips.height);
      return 1;
    case FM_LISTE_DESSINE:
      draw_component(window, event->liste_dessine);
      return 1;
    case FM_LISTE_EXEC:
      open_components(window);
      return 1;
    case FM_LISTE_DEPL_DEBUT: {
      PaletteState* s = state_of(window);
      pal_list_drag_guard(window, s->strips);
      if (event->liste_depl_debut.etat == 1) return 0;
      event->liste_depl_debut.desktop = 1;  // the components are dropped on the diagram
      return 1;
    }
    case FM_LISTE_DEPL_FIN:
      pal_component_drop(window, event);
      return 1;
    case FM_CASIER_DESSINE:
    case FM_CASIER_ACTION:
      return strips_event(window, event, &state_of(window)->strips, PAL_SERVICE_ROW_FLAGS, 0);
    case FM_FERMER:
      close_palette(window);
      return 1;
    case FM_DETRUIRE: {
      // Covers a window that goes away without close_palette, which has already cleared its entry.
      if (PalComponentEntry* e = entry_of_window(window, nullptr)) e->window = 0;
      PaletteState* s = state_of(window);
      pal_buttons_clear(&s->strips.strip2);
      pal_buttons_clear(&s->strips.strip3);
      delete s;
      return 1;
    }
    default:
      return 0;
  }
}

uint16_t pal_drop_target_ok(const PalButtonStrips& strips, const BdObjectKey* kind) {
  // A lit strip3 button answers 2: the drop is good anywhere and the target does not matter.
  // Otherwise a strip2 button must be lit and there must be a target.
  if (pal_buttons_count_on(strips.strip3, nullptr)) return 2;
  if (!pal_buttons_count_on(strips.strip2, nullptr) || !kind || kind->null) return 0;
  uint32_t code = bd_obj_class(kind)->code();
  // Strip3 serves here as the list of accepted classes, although none of its buttons is lit. A
  // target whose class code equals that of one button gives 1; buttons with code 0 are passed
  // over.
  for (const PalButton& b : strips.strip3)
    if (b.class_code && b.class_code == code) return 1;
  return 0;
}

void pal_component_drop(pl::HWND window, const WinEvent* drop) {
  PaletteState* s = state_of(window);
  const PalButtonStrips& strips = s->strips;
  if (!pal_buttons_count_on(strips.strip2, nullptr) && !pal_buttons_count_on(strips.strip3, nullptr)) {
    app_beep();
    return;
  }
  pl::HWND on = drop->liste_depl.hf;
  // Letting go over the palette itself is ignored without a beep.
  if (on == window) return;
  ErrCode code = 0;
  {
    MdocViewHold hold(diag_active_view());
    MdocView* view = hold.get();
    if (!view || !on || on != view->window) {
      app_beep();
      return;
    }
    // The error is kept and raised after the inner block, so that the hold on the view is released
    // first.
    code = err_catch([&] {
      PalComponentDropRequest request{};
      request.head.kind = PAL_SERVICE_COMPONENT_DROP;
      std::memcpy(&request.point, &drop->liste_depl.pt, sizeof request.point);
      BdObjectKey rep{}, kind{};
      bd_key_set(&rep, 0);
      bd_key_set(&kind, 0);
      uint16_t answer = diag_hit_test(view, request.point, &rep, &kind) ? pal_drop_target_ok(strips, &kind)
                                                                       : pal_drop_target_ok(strips, nullptr);
      if (!answer) {
        app_beep();
        return;
      }
      // With answer 2 the target pointers stay null even when the point lies on an object.
      if (answer == 1) {
        request.target_rep = &rep;
        request.target_kind = &kind;
      }
      request.mask2 = pal_buttons_mask(strips.strip2);
      request.mask3 = pal_buttons_mask(strips.strip3);
      request.struct_itc = static_cast<uint16_t>(s->struct_itc);
      request.view = view;
      // One request per selected component, all with the same target and masks; just the component
      // changes between them.
      for (const BdObjectKey& c : selected_components(window)) {
        request.component = &c;
        shell_object_service(&request.head, 0, 0);
      }
    });
  }
  if (code) err_raise(code);
}

std::vector<BdObjectKey> pal_components_of(const BdObjectKey* category) {
  std::vector<BdObjectKey> out = shell_related(category, attr("categ_comp", "les_composante"));
  sort_by_name(&out);
  return out;
}

void pal_component_subscribe() {
  // A module that starts has no views yet: lists of an earlier run go.
  g_lists.clear();
  g_items_popup = 0;
  g_items_list = nullptr;
  g_shown_list = nullptr;
  pal_component_base_id = 0;
  bd_hook_install<BD_SVC_BASE_CLOSE>(on_base_close, &g_base_close_previous);
  // Static, so that the pointers handed to rg_watch stay valid after this function returns.
  static const MetaClassRecord* category[1];
  static const MetaAttributeRecord* category_name[1];
  static const MetaClassRecord* component[1];
  static const MetaAttributeRecord* component_attrs[2];
  category[0] = cls("categ_comp");
  category_name[0] = attr("categ_comp", "nom");
  component[0] = cls("composante");
  component_attrs[0] = attr("composante", "nom");
  component_attrs[1] = attr("composante", "le_categ_comp");
  constexpr uint16_t kObject = BD_EVENT_OBJECT | BD_TRG_CREATED | BD_TRG_DELETED;
  constexpr uint16_t kAttribute = BD_EVENT_ATTRIBUTE | BD_TRG_ATTRIBUTE;
  bd_trigger_add(kObject, on_category_change, rg_watch(category, 1, nullptr, 0));
  // A renamed category also runs this handler: its entry stays, but the changed mark makes the
  // menu show the new title. The trigger below sees to the window's title.
  bd_trigger_add(kAttribute, on_category_change, rg_watch(nullptr, 0, category_name, 1));
  bd_trigger_add(kAttribute, on_category_name, rg_watch(nullptr, 0, category_name, 1));
  bd_trigger_add(kObject, on_component_change, rg_watch(component, 1, nullptr, 0));
  bd_trigger_add(kAttribute, on_component_change, rg_watch(nullptr, 0, component_attrs, 2));
  // The rows show the representation of each component by its name and version.
  static const MetaAttributeRecord* represent_attrs[2];
  represent_attrs[0] = attr("represent", "nom");
  represent_attrs[1] = attr("represent", "version");
  bd_trigger_add(kAttribute, on_component_change, rg_watch(nullptr, 0, represent_attrs, 2));
}

// The button strips.

void pal_buttons_load(pl::HWND window, uint16_t which, uint16_t index, PalButtonStrips* strips) {
  // Old bitmaps are freed first, so the strips can be loaded again without losing them.
  pal_buttons_clear(&strips->strip2);
  pal_buttons_clear(&strips->strip3);
  const ShellModuleDesc* desc = shell_current_desc;
  // Each pair of slots feeds strip2 and strip3. Component kinds 0 and 1 use pairs 0 and 1; the
  // structures pane (index 0) uses pair 2, slots 4 and 5, and the common items pane (index 1) pair
  // 3, slots 6 and 7.
  uint32_t pair = which == PAL_TABLES_PANE ? 2u + index : index;
  if (desc && 2 * pair + 1 < SHELL_PANE_SLOTS) {
    load_strip<PalItemCellPlain>(desc->pane_items[2 * pair], [](const PalItemCellPlain&) { return 0u; },
                                 &strips->strip2);
    load_strip<PalItemCell>(desc->pane_items[2 * pair + 1], [](const PalItemCell& c) { return c.class_code; },
                            &strips->strip3);
  }
  // Runs even when no table was found, so that the controls of empty strips are hidden.
  int32_t h2 = size_strip(window, PAL_STRIP2_ID, strips->strip2);
  int32_t h3 = size_strip(window, PAL_STRIP3_ID, strips->strip3);
  strips->height = std::max(h2, h3);
}

void pal_button_draw(MmHandle port, const PalButton& button, const GeoRect& rect) {
  if (!button.bitmap) return;
  int32_t w = 0, h = 0;
  gp_bitmap_size(button.bitmap, &w, &h);
  // Centres the bitmap: in a cell from 0 to 100, one 40 wide goes from 30 to 70. A lit button
  // inverts this area, not the whole cell.
  int32_t x = rect.x1 + (rect.x2 - rect.x1 - w) / 2, y = rect.y1 + (rect.y2 - rect.y1 - h) / 2;
  GeoRect at{x, y, x + w, y + h};
  gp_draw_bitmap(port, button.bitmap, at);
  if (button.on) gp_invert_rect(port, at);
}

void pal_button_click(pl::HWND window, const FmCasierActionParams& click, PalButtonStrips* strips, uint16_t kind,
                      uint16_t pane_flag) {
  PalButtons* own = strip_of(strips, click.item);
  if (!own || click.casier >= own->size()) return;
  bool strip2 = click.item == PAL_STRIP2_ID;
  uint16_t other = strip2 ? PAL_STRIP3_ID : PAL_STRIP2_ID;
  // The strips exclude each other: a click in one darkens the other before the service is asked.
  pal_buttons_set(strip_of(strips, other), 0, window, other);
  PalRowFlagsRequest r{};
  r.head.kind = kind;
  r.window = window;
  r.pane_flag = pane_flag;
  r.bit = click.casier;
  r.turning_on = (*own)[click.casier].on ? 0 : 1;
  r.strip2 = strip2 ? 1 : 0;
  // The proposal flips the clicked bit: binary 101 with a click on button 1 becomes 111, and a
  // second click gives 101 again. The service's answer, not this proposal, is what gets lit.
  r.proposed = static_cast<uint16_t>(pal_buttons_mask(*own) ^ (1u << click.casier));
  pal_buttons_set(own, shell_object_service(&r.head, 0, 0), window, click.item);
}

void pal_buttons_set(PalButtons* strip, uint16_t mask, pl::HWND window, uint16_t control) {
  bool changed = false;
  for (size_t i = 0; i < strip->size(); ++i) {
    uint16_t on = (mask >> i) & 1u;
    changed |= (*strip)[i].on != on;
    (*strip)[i].on = on;
  }
  // Redraws only when a button really changed and the control can be seen; a null window sets the
  // state alone.
  if (changed && window && dlg_item_is_visible(window, control)) dlg_invalidate_item(window, control, nullptr);
}

uint16_t pal_buttons_mask(const PalButtons& strip) {
  uint16_t mask = 0;
  // Bit i stands for button i, as in pal_buttons_set: buttons 0 and 3 lit give 1 + 8 = 9.
  for (size_t i = 0; i < strip.size() && i < PAL_MAX_BUTTONS; ++i)
    if (strip[i].on) mask = static_cast<uint16_t>(mask | (1u << i));
  return mask;
}

uint16_t pal_buttons_count_on(const PalButtons& strip, int32_t* last) {
  uint16_t count = 0;
  // last stays -1 when no button is lit, else it ends as the highest lit index.
  if (last) *last = -1;
  for (size_t i = 0; i < strip.size(); ++i)
    if (strip[i].on) {
      ++count;
      if (last) *last = static_cast<int32_t>(i);
    }
  return count;
}

void pal_buttons_clear(PalButtons* strip) {
  // The strip owns its bitmaps but does not free them on destruction, so this must run before a
  // strip is discarded.
  for (PalButton& b : *strip)
    if (b.bitmap) gp_free_bitmap(b.bitmap);
  strip->clear();
}

void pal_palette_layout(pl::HWND window, int32_t strip_height) {
  static bool busy = false;  // the height set below sends FM_TAILLE again
  if (busy) return;
  busy = true;
  // Errors are caught so that busy is always reset; left set, it would stop the layout of all
  // palettes for good.
  ErrCode code = err_catch([&] {
    int32_t w = 0, h = 0;
    win_get_client_size(window, &w, &h);
    int32_t bottom = strip_height + 2 * PAL_LAYOUT_MARGIN;
    // The list takes what is left above the strips, at least one unit each way, however small the
    // window gets.
    GeoRect list{0, bottom, std::max(w - PAL_LAYOUT_MARGIN, int32_t{1}), std::max(h, bottom + 1)};
    dlg_set_item_rect(window, PAL_ITEM_LIST_ID, list);
    GeoRect actual{};
    // The control may settle on another height than it was given. With a client of 1000 and a
    // bottom of 200 it is given 800; if it takes 780, the window becomes 980 high.
    dlg_get_item_rect(window, PAL_ITEM_LIST_ID, &actual);
    int32_t height = actual.y2 - actual.y1 + bottom;
    if (height != h) {
      GeoRect client{};
      win_get_rect(window, WIN_RECT_CLIENT, &client, nullptr);
      // Moving y1 and keeping y2 leaves the top edge, and so the caption, in place.
      client.y1 = client.y2 - height;
      win_set_rect(window, WIN_RECT_CLIENT | WIN_RECT_WORLD, 0, &client);
      win_get_client_size(window, &w, &h);
      dlg_set_item_rect(window, PAL_ITEM_LIST_ID, GeoRect{0, bottom, actual.x2 - actual.x1, h});
    }
    place_strip(window, PAL_STRIP2_ID, 0);
    // The negative value asks place_strip to align the right edge, one margin inside the client
    // area.
    place_strip(window, PAL_STRIP3_ID, -(w - PAL_LAYOUT_MARGIN));
  });
  busy = false;
  if (code) err_raise(code);
}

void pal_list_drag_guard(pl::HWND window, const PalButtonStrips& strips) {
  // With a strip2 button lit the list is deselected before the drag starts. Otherwise the
  // selection stays and can be dropped as a whole.
  if (pal_buttons_count_on(strips.strip2, nullptr)) dlg_list_select(window, PAL_ITEM_LIST_ID, -1, false);
}

PalButtonStrips* pal_pane_strips(PaneRecord* pane) {
  // The module part has the PanePart layout only in panes run by this routine, so the routine is
  // checked before the part is read.
  if (!pane || !pane->desc || pane->desc->routine != pal_item_list_routine) return nullptr;
  return pane_part(pane)->strips;
}

PalButtonStrips* pal_palette_strips(pl::HWND window) {
  // Makes sure the window is a listed palette before its data is read as a state pointer. While a
  // palette is still being created it is not listed, and the answer is null.
  if (!entry_of_window(window, nullptr)) return nullptr;
  PaletteState* s = state_of(window);
  return s ? &s->strips : nullptr;
}
