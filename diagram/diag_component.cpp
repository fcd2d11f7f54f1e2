// The dictionary item palettes: component palettes per category, and the
// Common Items and Data Structures panes with their drops.

#include "diagram/diag_component.h"

#include <cstring>
#include <memory>

#include "diagram/diag_mouse.h"
#include "foundation/arr.h"
#include "foundation/coll.h"
#include "foundation/intl.h"
#include "foundation/msg.h"
#include "foundation/res.h"
#include "foundation/val.h"
#include "objectdb/base.h"
#include "objectdb/meta.h"
#include "objectdb/object.h"
#include "objectdb/prog.h"
#include "objectdb/service.h"
#include "objectdb/trigger.h"
#include "shell/mdoc_view.h"
#include "shell/shell_desc.h"
#include "windowing/dlg.h"
#include "windowing/menu.h"

namespace {

constexpr uint16_t kTextMax = 256;
constexpr uint16_t kCommonItemsTitle = 0, kStructuresTitle = 1;

std::vector<std::unique_ptr<PalComponentList>> g_lists;
pl::HMENU g_items_popup = 0;                // the Palettes popup that holds the items
const PalComponentList* g_items_list = nullptr;  // the list they show
void (*g_base_close_previous)(MmHandle base) = nullptr;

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

std::string name_of(const BdObjectKey* object) {
  char text[kTextMax];
  shell_read_text(object, attr(bd_obj_class(object)->name(), "nom"), text, sizeof text);
  return text;
}

// By name, ignoring case; an insertion sort, which ends and keeps every
// object whatever the collation answers.
void sort_by_name(std::vector<BdObjectKey>* objects) {
  std::vector<std::string> names;
  for (const BdObjectKey& o : *objects) names.push_back(name_of(&o));
  for (size_t i = 1; i < objects->size(); ++i)
    for (size_t j = i; j > 0 && coll_compare(names[j - 1].c_str(), names[j].c_str(), COLL_TO_UPPER | COLL_UNACCENT, 0) > 0; --j) {
      std::swap(names[j - 1], names[j]);
      std::swap((*objects)[j - 1], (*objects)[j]);
    }
}

bool same_key(const BdObjectKey& a, const BdObjectKey& b) { return bd_key_handle(&a) == bd_key_handle(&b); }

// The button tables of the module answer which categories get a palette.
bool has_buttons(uint32_t struct_itc) {
  const ShellModuleDesc* desc = shell_current_desc;
  if (!desc || struct_itc > 1) return false;
  return desc->pane_items[2 * struct_itc].table || desc->pane_items[2 * struct_itc + 1].table;
}

void rebuild_entries(PalComponentList* list) {
  std::vector<PalComponentEntry> entries;
  for (const BdObjectKey& c : shell_related(&list->project, attr("projet", "les_categ_comp"))) {
    uint16_t present = 0;
    uint32_t kind = shell_read_number(&c, attr("categ_comp", "struct_itc"), &present);
    if (!has_buttons(present ? kind : 0)) continue;
    PalComponentEntry e;
    e.category = c;
    for (const PalComponentEntry& old : list->entries)
      if (same_key(old.category, c)) e = old;
    entries.push_back(e);
  }
  list->entries = std::move(entries);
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
  for (auto& l : g_lists)
    for (PalComponentEntry& e : l->entries)
      if (e.window && win_exists(e.window)) refill(e.window);
}

// A closing base takes its lists and their palettes along.
void on_base_close(MmHandle base) {
  for (size_t i = 0; i < g_lists.size();) {
    if (g_lists[i]->base != base) {
      ++i;
      continue;
    }
    for (PalComponentEntry& e : g_lists[i]->entries)
      if (e.window && win_exists(e.window)) win_close(e.window);
    if (g_items_list == g_lists[i].get()) g_items_list = nullptr;
    g_lists.erase(g_lists.begin() + static_cast<std::ptrdiff_t>(i));
  }
  if (g_base_close_previous) g_base_close_previous(base);
}

// The palette window.

struct PaletteState {
  BdObjectKey category;
  std::vector<BdObjectKey> components;
  bool* owned;      // set when the window has taken the state
};

PaletteState* state_of(pl::HWND window) {
  PaletteState* s = nullptr;
  win_get_data(window, 0, sizeof s, &s);
  return s;
}

void refill(pl::HWND window) {
  PaletteState* s = state_of(window);
  s->components = pal_components_of(&s->category);
  dlg_list_clear(window, PAL_ITEM_LIST_ID);
  dlg_list_set_count(window, PAL_ITEM_LIST_ID, static_cast<uint32_t>(s->components.size()));
}

void draw_component(pl::HWND window, const FmListeDessineParams& p) {
  PaletteState* s = state_of(window);
  if (p.elem >= s->components.size()) return;
  const BdObjectKey& c = s->components[p.elem];
  MmHandle port = 0;
  win_get_port(window, &port);
  GeoRect r;
  std::memcpy(&r, &p.rect, sizeof r);
  int32_t split = r.x1 + (r.x2 - r.x1) * 6 / 10;
  std::string name = name_of(&c);
  gp_move_to(port, r.x1, p.point.y);
  gp_draw_text_ellipsis(port, name.c_str(), static_cast<int>(name.size()), split - r.x1);
  BdObjectKey rep{};
  shell_read_link(&c, attr("composante", "le_represent"), &rep);
  if (rep.null) return;
  char rep_name[kTextMax], version[kTextMax], text[2 * kTextMax];
  shell_read_text(&rep, attr("represent", "nom"), rep_name, sizeof rep_name);
  shell_read_text(&rep, attr("represent", "version"), version, sizeof version);
  msg_format(text, sizeof text, "^0 ^1", rep_name, version);
  gp_move_to(port, split, p.point.y);
  gp_draw_text_ellipsis(port, text, static_cast<int>(std::strlen(text)), r.x2 - split);
}

void place_palette(pl::HWND window, const PalComponentEntry& e) {
  if (e.rect.x1 || e.rect.y1 || e.rect.x2 || e.rect.y2) {
    win_set_rect(window, WIN_RECT_WORLD, 0, &e.rect);
    return;
  }
  GeoRect frame{}, own{};
  uint16_t state = 0;
  win_get_rect(win_frame(), 0, &frame, &state);
  win_get_rect(window, 0, &own, &state);
  int32_t w = own.x2 - own.x1, h = own.y2 - own.y1;
  GeoRect at{frame.x2 - PAL_PALETTE_RIGHT_INSET - w, frame.y2 - PAL_PALETTE_TOP_OFFSET - h,
             frame.x2 - PAL_PALETTE_RIGHT_INSET, frame.y2 - PAL_PALETTE_TOP_OFFSET};
  win_set_rect(window, WIN_RECT_WORLD, 0, &at);
}

void close_palette(pl::HWND window) {
  PalComponentList* list = nullptr;
  if (PalComponentEntry* e = entry_of_window(window, &list)) {
    uint16_t state = 0;
    win_get_rect(window, 0, &e->rect, &state);
    e->window = 0;
  }
  win_close(window);
}

// The panes.

bool is_common_items_pane(const PalPaneDesc* pane) { return pane->drop != pal_drop_data_structure; }

void pane_rows(MmHandle rows, PaneRecord* pane) {
  bool common = is_common_items_pane(pane->desc);
  std::vector<BdObjectKey> objects =
      shell_related(&pane->target_key, attr("projet", common ? "les_item_commun" : "les_structure"));
  sort_by_name(&objects);
  std::vector<uint8_t> element(sizeof(PaneRow) + pane->desc->row_extra, 0);
  for (const BdObjectKey& o : objects) {
    PaneRow r{bd_key_handle(&o), val_text_new(name_of(&o).c_str())};
    std::memcpy(element.data(), &r, sizeof r);
    ErrCode code = err_catch([&] { arr_insert(rows, ARR_END, element.data(), 1); });
    if (code) {
      mm_release(r.text, 0);
      err_raise(code);
    }
  }
}

int16_t item_list_event(PaneRecord* pane, WinEvent* event) {
  if (event->code == FM_CREER) {
    char title[kTextMax];
    res_list_string(title, sizeof title, PAL_LIST_PANE_TITLES,
                    is_common_items_pane(pane->desc) ? kCommonItemsTitle : kStructuresTitle);
    win_set_text(pane->window, title);
  }
  return pane_dialog_event(pane, event);
}

void send_drop(PaneRecord* pane, const WinEvent* drop, uint16_t state, uint16_t common_items) {
  MdocView* view = mdoc_view_of_window(pane->target);
  if (!view) return;
  MdocViewHold hold(view);
  GeoPoint point{};
  std::memcpy(&point, &drop->liste_depl.pt, sizeof point);
  PalDropRequest request{};
  if (!pal_drop_request(view, pane, common_items, state, point, &request) && common_items) return;
  shell_object_service(&request.head, 0, 0);
}

}  // namespace

uint16_t pal_component_base_id = 0;

// The object service's defaults.

uint16_t pal_service_row_flags(const PalRowFlagsRequest& r) {
  auto clicked = static_cast<uint16_t>(1u << (r.bit & 15));
  if (!r.strip2) return clicked;
  if (!r.turning_on || r.bit == 0) return r.proposed;
  return static_cast<uint16_t>((r.proposed & 1u) | clicked);
}

uint16_t pal_service_row_value(const PalRowFlagsRequest& r) { return static_cast<uint16_t>(1u << (r.bit & 15)); }

uint16_t pal_object_service(ShellServiceRequest* request, uint16_t a, uint16_t b) {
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
    r.pane = static_cast<PalPaneDesc*>(const_cast<void*>(operand));
    return shell_object_service(&r.head, 0, 0);
  }
  return 0;
}

uint16_t pal_service_find_item(const BdObjectKey* object) {
  if (object->null || bd_obj_is_live(object) != 1 || bd_obj_class(object) != cls("item_commun")) return 0;
  return bd_count_related(object, attr("item_commun", "les_sous_struct"), nullptr, nullptr) ? 1 : 0;
}

void pal_service_prepare_list(PalPaneDesc* pane) {
  bool common = is_common_items_pane(pane);
  const char* watched = common ? "item_commun" : "structure";
  pane_watch_class(pane, 1, cls(watched), 0);
  pane_watch_class(pane, 0, attr(watched, "nom"), 0);
  if (common) {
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
  bd_key_set(&out->target_rep, 0);
  bd_key_set(&out->target_kind, 0);
  return diag_hit_test(view, point, &out->target_rep, &out->target_kind) ? 1 : 0;
}

void pal_drop_common_item(PaneRecord* pane, const WinEvent* drop, uint16_t state) { send_drop(pane, drop, state, 1); }

void pal_drop_data_structure(PaneRecord* pane, const WinEvent* drop, uint16_t state) {
  send_drop(pane, drop, state, 0);
}

// The component palettes.

PalComponentList* pal_component_list(MdocView* view) {
  uint32_t rep = bd_key_handle(&view->repres_key);
  for (auto& l : g_lists)
    if (l->base == view->base && l->representation == rep) return l.get();
  auto list = std::make_unique<PalComponentList>();
  list->base = view->base;
  list->representation = rep;
  list->project = view->project_key;
  ShellBaseScope scope(view->base);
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
  for (size_t at = width ? name.find(product) : std::string::npos; at != std::string::npos;
       at = name.find(product, at + std::strlen(abbreviation)))
    name.replace(at, width, abbreviation);
  msg_format(title, sizeof title, "%0%1", prefix, name.c_str());
  return title;
}

void pal_component_menu_items(MdocView* view, pl::HMENU popup, uint16_t base) {
  if (!popup) return;
  PalComponentList* list = pal_component_list(view);
  if (g_items_popup != popup || menu_get_count(popup) <= view->desc->pane_count) {
    menu_insert_item(popup, -1, 0, MENU_ITEM_SEPARATOR, 0, nullptr, nullptr, 0);
    g_items_popup = popup;
    g_items_list = nullptr;
    pal_component_base_id = base;
  }
  ShellBaseScope scope(view->base);
  if (list->changed || g_items_list != list) {
    for (uint16_t i = 1; i <= PAL_MAX_COMPONENT_ITEMS; ++i) {
      pl::HMENU found = 0;
      int16_t position = 0;
      if (!menu_find(popup, static_cast<uint16_t>(base + i), &found, &position)) break;
      menu_delete_item(popup, static_cast<uint16_t>(base + i));
    }
    for (size_t i = 0; i < list->entries.size() && i < PAL_MAX_COMPONENT_ITEMS; ++i)
      menu_insert_item(popup, -1, static_cast<uint16_t>(base + 1 + i), MENU_ITEM_COMMAND, 0,
                       pal_component_title(&list->entries[i].category).c_str(), nullptr, 0);
    list->changed = 0;
    g_items_list = list;
  }
  for (size_t i = 0; i < list->entries.size() && i < PAL_MAX_COMPONENT_ITEMS; ++i) {
    pl::HWND w = list->entries[i].window;
    bool open = w && win_exists(w);
    menu_set_item_state(popup, base + 1 + static_cast<int32_t>(i), MENU_SET_CHECK, open ? MENU_STATE_CHECKED : 0);
  }
}

uint16_t pal_component_menu_command(MdocView* view, uint16_t id) {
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
  ShellBaseScope scope(view->base);
  bool owned = false;
  auto* state = new PaletteState{list->entries[entry].category, {}, &owned};
  pl::HWND window = 0;
  ErrCode code = err_catch([&] {
    win_open_dialog(&window, win_frame(), PAL_COMPONENT_DIALOG, WIN_DLG_FLOATING, pal_component_palette_routine,
                    sizeof state, &state);
  });
  if (code && !owned) delete state;
  if (code) err_raise(code);
  list = pal_component_list(view);
  list->entries[entry].window = window;
  place_palette(window, list->entries[entry]);
  win_show(window, true);
}

int16_t pal_component_palette_routine(pl::HWND window, WinEvent* event) {
  switch (event->code) {
    case FM_CREER: {
      PaletteState* s = *static_cast<PaletteState**>(event->creer.params);
      *s->owned = true;
      s->owned = nullptr;
      win_set_data(window, 0, sizeof s, &s);
      win_set_text(window, pal_component_title(&s->category).c_str());
      refill(window);
      return 1;
    }
    case FM_LISTE_DESSINE:
      draw_component(window, event->liste_dessine);
      return 1;
    case FM_FERMER:
      close_palette(window);
      return 1;
    case FM_DETRUIRE: {
      if (PalComponentEntry* e = entry_of_window(window, nullptr)) e->window = 0;
      delete state_of(window);
      return 1;
    }
    default:
      return 0;
  }
}

std::vector<BdObjectKey> pal_components_of(const BdObjectKey* category) {
  std::vector<BdObjectKey> out = shell_related(category, attr("categ_comp", "les_composante"));
  sort_by_name(&out);
  return out;
}

void pal_component_subscribe() {
  bd_hook_install<BD_SVC_BASE_CLOSE>(on_base_close, &g_base_close_previous);
  static const MetaClassRecord* category[1];
  static const MetaAttributeRecord* category_name[1];
  static const MetaClassRecord* component[1];
  static const MetaAttributeRecord* component_attrs[2];
  category[0] = cls("categ_comp");
  category_name[0] = attr("categ_comp", "nom");
  component[0] = cls("composante");
  component_attrs[0] = attr("composante", "nom");
  component_attrs[1] = attr("composante", "le_categ_comp");
  BdTriggerLists created;
  created.classes = category;
  created.class_count = 1;
  bd_trigger_add(BD_EVENT_OBJECT | BD_TRG_CREATED | BD_TRG_DELETED, on_category_change, created);
  BdTriggerLists named;
  named.attributes = category_name;
  named.attr_count = 1;
  bd_trigger_add(BD_EVENT_ATTRIBUTE | BD_TRG_ATTRIBUTE, on_category_change, named);
  bd_trigger_add(BD_EVENT_ATTRIBUTE | BD_TRG_ATTRIBUTE, on_category_name, named);
  BdTriggerLists components;
  components.classes = component;
  components.class_count = 1;
  bd_trigger_add(BD_EVENT_OBJECT | BD_TRG_CREATED | BD_TRG_DELETED, on_component_change, components);
  BdTriggerLists moved;
  moved.attributes = component_attrs;
  moved.attr_count = 2;
  bd_trigger_add(BD_EVENT_ATTRIBUTE | BD_TRG_ATTRIBUTE, on_component_change, moved);
}
