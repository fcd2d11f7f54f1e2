// ecran: the screen engine: compiled data-entry screens opened on database
// occurrences as page windows.
//
// How the files divide the work:
// - ecran_tables.h / .cpp: the records of the compiled screens (screens,
//   pages, blocks, fields, controls, actions, parameter records), read in place.
// - ecran_query.h / .cpp: the query programs compiled from the tables (block
//   read and search, list rows and columns, path values, path queries) and
//   their caches.
// - ecran_types.cpp: the field-type table, the shared load, store and compare
//   operations, and the behaviour of every field type.
// - ecran_engine.cpp: instances: the layout of their run-time areas, opening,
//   finding and freeing them, field values and masks, the module and its hooks.
// - ecran_list.cpp: occurrence lists, their column headers and clauses:
//   rows, selection, drawing, double click.
// - ecran_window.cpp: the page windows: showing a page and the engine's own
//   page event handler (ecran_window_event).
// - ecran_observe.cpp: the change observers that keep open screens current
//   after every commit, undo and redo.
// - ecran_api.h / .cpp: what other modules call on open screens, the row
//   move and the active selection.
// - choose.h / .cpp: query-bound lists and the choosers "Choose one:" and
//   "Choose zero, one or more:".
// - ecran_violation.h / .cpp: the words for the violations of a refused
//   commit: one alert per violation, or the report grouped by concept.
// The way in is ecran_open; the way out is the event that closes the last
// page window of an instance (or the close of its base), which frees it.
//
// An instance is one memory block laid out from its screen: the header
// below, then per block its EcranBlockState and per field its EcranFieldState
// (or the header's shared one) and its value area, then per page its
// EcranPageState and per page control its EcranControlState. The offsets are
// computed into the compiled records after every load of the tables; every
// area is addressed as instance address + offset. The engine never tests a
// field type: it calls the operations of the type's EcranFieldType. Page
// windows carry EcranPageWindowData as their user data; every operation that
// starts from a window checks that it is a page window of an open instance
// and raises ECRAN_ERR_NOT_PAGE otherwise.
#pragma once

#include <cstdint>

#include "foundation/err.h"
#include "foundation/mm.h"
#include "graphics/geo.h"
#include "objectdb/trigger.h"
#include "objectdb/value.h"
#include "platform/types.h"
#include "screens/ecran_tables.h"
#include "windowing/win.h"

// Error codes.
constexpr ErrCode ECRAN_ERR_TABLES = 2304;     // the tables do not match the code, or a limit is passed
constexpr ErrCode ECRAN_ERR_RADIO = 2306;      // a radio group's value is none of its texts
constexpr ErrCode ECRAN_ERR_ABANDON = 2308;    // an operation abandoned without a message
constexpr ErrCode ECRAN_ERR_NOT_PAGE = 2309;   // a window that is not a page window of an open screen
constexpr const char* ECRAN_FATAL_TYPE = "ECRAN : meta-dictionnaire";

// Limits and texts.
constexpr uint16_t ECRAN_TEXT_MAX = 240;        // characters of a field's text
constexpr uint16_t ECRAN_TEXT_BUFFER = 241;     // a field's text and its NUL
constexpr uint16_t ECRAN_TITLE_BUFFER = 242;    // a title template's text and its NUL
constexpr uint16_t ECRAN_STR_ONE_PAGE = 5200;   // "%0"
constexpr uint16_t ECRAN_STR_PAGE_OF = 5201;    // "%0 (%ui1/%ui2)"
constexpr uint16_t ECRAN_STR_POPUP_CAPTION = 5205, ECRAN_STR_SUBMENU = 5206,
                   ECRAN_STR_ITEM = 5207, ECRAN_STR_ITEM_OF = 5208;
constexpr uint16_t ECRAN_STR_BLANK = 5220;      // " "
constexpr uint16_t ECRAN_STR_NONE = 5221;       // "None"
constexpr uint16_t ECRAN_EVENT_FIELD_CHANGED = 1000;  // sent to a page window by a field whose text changed
constexpr uint16_t ECRAN_SUBMENU_BASE = 1000;   // command numbers of a navigation popup's sub-menus

// Placement flags of a page request.
constexpr uint16_t ECRAN_PLACE_REPLACE = 0x8014;  // at the previous page window's place
constexpr uint16_t ECRAN_PLACE_CASCADE = 0x16;
constexpr uint16_t ECRAN_PLACE_CENTRE = 0x15;
constexpr uint16_t ECRAN_PLACE_MINIMISED = 4;
constexpr uint16_t ECRAN_PLACE_KEEP_SIZE = 0x8000;

// Masks (four bits: add, modify one, modify several, search key).
constexpr uint8_t ECRAN_MASK_ADD = 1, ECRAN_MASK_MODIFY = 2, ECRAN_MASK_MODIFY_N = 4,
                  ECRAN_MASK_SEARCH = 8, ECRAN_MASK_ALL = 15;

// Block state word bits.
constexpr uint16_t ECRAN_BLOCK_RELOAD = 1;
constexpr uint16_t ECRAN_BLOCK_COMPLETE_SHIFT = 1, ECRAN_BLOCK_CHANGED_SHIFT = 5;
constexpr uint16_t ECRAN_BLOCK_ACTION_AVAILABLE = 0x200;

// Field state flags.
constexpr uint8_t ECRAN_FIELD_ROWS_BUILT = 1, ECRAN_FIELD_ACTION_AVAILABLE = 2,
                  ECRAN_FIELD_COLLATED = 4;

// The run-time areas of an instance.
struct EcranBlockState {
  EcranBlock* block;
  BdObjectKey under_store;  // the occurrence being stored, null at open
  uint32_t count;           // occurrences shown
  BdObjectKey shown;        // valid when count is 1
  MmHandle shown_array;     // a paged array of BdObjectKey, valid when count is above 1
  uint16_t state;           // ECRAN_BLOCK_* bits and the two masks
  // The block state's second word: 1 once an action has stored the block's
  // occurrences (added or modified them) since the instance opened, else 0.
  uint16_t stored;
};

struct EcranFieldState {
  EcranField* field;
  MetaTypeRecord* type;   // of the field's attribute, null when it has none
  BdValueRoom current;
  BdValueRoom loaded;     // as last read from the database
  uint8_t masks;          // low nibble complete, high nibble changed
  uint8_t flags;          // ECRAN_FIELD_*
  MmHandle chosen;        // the occurrences an attach action chose
};

struct EcranPageState {
  EcranPage* page;
  uint8_t flags;          // bit 0: the page window is open
  uint8_t spare;
  pl::HWND window;
  MmHandle title;         // the title template, 0 none
};

struct EcranControlState {
  EcranControl* control;
  union {
    struct {
      uint16_t (*key_check)(uint16_t key);  // edit and long texts
      uint16_t sel_start, sel_end;          // edit texts: the selection of the last change
    } edit;
    MmHandle templ;                         // template texts: the compiled template
    MmHandle port;                          // occurrence lists: the page window's port
    struct {
      int32_t left, right;                  // list column headers: the header's world x
    } span;
  };
};

struct EcranInstance;

// Draws a value of a field cut to a span of the row or control being
// drawn, from the port's current point: a list column's or a drawn value's
// own routine, else ecran_draw_value.
using EcranValueDrawer = void (*)(MmHandle port, const EcranField* field, const BdValue* value,
                                  const GeoRect* span);
void ecran_draw_value(MmHandle port, const EcranField* field, const BdValue* value, const GeoRect* span);
// The text ecran_draw_value draws: empty for a null value.
void ecran_value_display_text(const EcranField* field, const BdValue* value, char* text, uint16_t size);

// The value area of an occurrence list: its rows are the object handles of
// a paged array of 4-byte elements, which the list fields build; the screen
// API reads a row's occurrence from it.
using EcranListRowRoutine = MmHandle (*)(EcranInstance*, ResCell* list, void* value, EcranFieldState*);
struct EcranListArea {
  ResCell* param;
  const void* source;       // the class, order key or inverse attribute the rows come from
  uint32_t count;
  MmHandle rows;            // 0: none
  uint16_t flags;           // ECRAN_LIST_REFILL
  EcranControl* served;     // the control a selection change is serving
  EcranListRowRoutine row_routine;
  // The rows a change notification found changed, to redraw after it.
  uint32_t changed_first = 0xFFFFFFFF;  // ECRAN_NO_ROW: none
  uint32_t changed_last = 0;
};
constexpr uint32_t ECRAN_NO_ROW = 0xFFFFFFFF;
// EcranListArea flags: the list is to be filled again, once the refresh
// after a change notification gets to it.
constexpr uint16_t ECRAN_LIST_REFILL = 1;

// The user data of every page window. A window's data counts as page data
// only when it has this size, names a page of the current tables and an open
// instance, and that instance's state of the page names this window.
struct EcranPageWindowData {
  uint32_t zero;          // 0
  MmHandle instance;
  EcranPage* page;
};

// The creator data of a page window.
struct EcranPageRequest {
  EcranPageWindowData data;
  uint16_t flags;         // placement
  GeoRect rect;
};

constexpr uint16_t ECRAN_INSTANCE_REFRESHING = 1;  // EcranInstance flags: a change-notification pass runs

struct EcranInstance {
  MmHandle base;          // current when the instance was opened
  EcranScreen* screen;
  uint16_t flags;         // ECRAN_INSTANCE_REFRESHING
  MmHandle self;
  pl::HWND owner;         // the parent of the page windows
  uint16_t open_windows;
  EcranPage* current_page;  // of the event being handled
  pl::HWND current_window;
  uint16_t pending;       // modal screens only
  EcranPageRequest pending_request;
  uint16_t changes;       // pending changes of the running action
  EcranFieldState shared;
};

// Areas by offset.
template <class T>
inline T* ecran_area(EcranInstance* inst, uint16_t offset) {
  return reinterpret_cast<T*>(reinterpret_cast<uint8_t*>(inst) + offset);
}
inline EcranBlockState* ecran_block_state(EcranInstance* i, const EcranBlock* b) {
  return ecran_area<EcranBlockState>(i, b->state_offset());
}
inline EcranFieldState* ecran_field_state(EcranInstance* i, const EcranField* f) {
  return ecran_area<EcranFieldState>(i, f->state_offset());
}
inline void* ecran_value_area(EcranInstance* i, const EcranField* f) {
  return ecran_area<uint8_t>(i, f->value_offset());
}
inline EcranPageState* ecran_page_state(EcranInstance* i, const EcranPage* p) {
  return ecran_area<EcranPageState>(i, p->state_offset());
}
inline EcranControlState* ecran_control_state(EcranInstance* i, const EcranControl* c) {
  return ecran_area<EcranControlState>(i, c->state_offset());
}

// The operations of one kind of field behaviour (one record per kind).
struct EcranFieldType {
  uint16_t value_size = 0;
  uint16_t field_offset = 0xFFFF;  // of the EcranField in the parameter record, 0xFFFF none
  void (*init)(EcranInstance*, ResCell* param, void* value) = nullptr;
  void (*free)(EcranInstance*, ResCell* param, void* value) = nullptr;
  void (*show)(EcranInstance*, ResCell* param, EcranControl*) = nullptr;
  void (*release)(EcranInstance*, ResCell* param, EcranControl*) = nullptr;
  void (*reserved)() = nullptr;
  void (*activate)(EcranInstance*, ResCell* param, EcranControl*) = nullptr;
  void (*deactivate)(EcranInstance*, ResCell* param, EcranControl*) = nullptr;
  void (*after_set)(EcranInstance*, ResCell* param, void* value, EcranFieldState*) = nullptr;
  void (*read)(EcranInstance*, ResCell* param, void* value, EcranFieldState*) = nullptr;
  void (*load)(EcranInstance*, EcranField*, EcranFieldState*, const BdValue* source) = nullptr;
  uint16_t (*add)(EcranInstance*, EcranField*, EcranFieldState*, uint16_t mode) = nullptr;
  uint16_t (*modify)(EcranInstance*, EcranField*, EcranFieldState*, uint16_t mode) = nullptr;
  uint8_t (*compare)(EcranInstance*, EcranField*, uint16_t which) = nullptr;
};
constexpr uint16_t ECRAN_NO_FIELD = 0xFFFF;
constexpr uint16_t ECRAN_MODE_MODIFY = 256;  // added to the phase in the mode of modify

// The field-type table: element -1 is the block pseudo-type.
const EcranFieldType* ecran_field_type(int16_t type);
void ecran_field_types_rebuild();
// The field a parameter record of a field type names, null when none.
EcranField* ecran_param_field(uint16_t type, ResCell* param);

// The module (the screen engine's entry of the module table).
void ecran_module_init();
void ecran_module_term();
// The shell's hook run after every load of the tables, before the engine's own work.
extern void (*ecran_load_hook)();
// The screens' routines by registry number (page and text routines of the
// screens), else the value types' routines: the resolver that the program's
// routine registry starts from.
ResRoutine ecran_routine(uint16_t number);
// Lays out every screen of the current tables (after a load).
void ecran_layout_screens();

// Opening and finding instances. A run is {block, count, occurrences}: with
// count 1 the occurrences name one BdObjectKey, with more the MmHandle of a
// paged array of keys, which the instance takes over.
struct EcranRun {
  EcranBlock* block;
  uint32_t count;
  const void* occurrences;
};
// Opens (or finds again) an instance and shows the page (null: the first);
// raises what opening raises, leaving no new instance behind.
void ecran_open_runs(MmHandle* out, pl::HWND owner, EcranScreen* screen, EcranPage* page,
                     const EcranRun* runs, uint16_t count);
template <class... R>
void ecran_open(MmHandle* out, pl::HWND owner, EcranScreen* screen, EcranPage* page, R... runs) {
  const EcranRun list[] = {runs..., {nullptr, 0, nullptr}};
  ecran_open_runs(out, owner, screen, page, list, sizeof...(R));
}
// 1 when an open instance of the screen shows the same main occurrences (and,
// with a page, has its window open); writes its handle.
uint16_t ecran_is_open_runs(MmHandle* out, EcranScreen* screen, EcranPage* page,
                            const EcranRun* runs, uint16_t count);
MmHandle ecran_find_instance(EcranScreen* screen, const EcranRun* runs, uint16_t count);
uint32_t ecran_instance_count();   // the open instances
MmHandle ecran_instance_at(uint32_t i);

// Instances.
void ecran_instance_init(EcranInstance* inst, EcranScreen* screen);
void ecran_instance_free(EcranInstance* inst, EcranScreen* screen);
void ecran_block_set_occurrences(EcranInstance* inst, EcranBlock* block, uint32_t count,
                                 const void* occurrences, uint16_t reload);
void ecran_field_set_value(EcranInstance* inst, EcranFieldState* fs, const BdValue* value,
                           uint16_t notify);
void ecran_field_set_loaded_value(EcranInstance* inst, EcranFieldState* fs, const BdValue* value);
void ecran_field_masks(EcranInstance* inst, EcranField* field);
// The occurrence a block shows when it shows exactly one, else a null key.
void ecran_block_single(EcranInstance* inst, const EcranBlock* block, BdObjectKey* out);

// Pages.
void ecran_show_page(EcranInstance* inst, EcranPage* page, uint16_t keep);
void ecran_close_page_windows(EcranInstance* inst);
int16_t ecran_window_event(pl::HWND window, WinEvent* event);
// The standard page handling that the routines of pages begin with and hand
// what they leave to. The shell sets its own, which takes the edit commands
// first; until then every event goes to ecran_window_event.
extern int16_t (*ecran_page_exec_hook)(pl::HWND window, WinEvent* event);
// The page data of a page window of an open instance; raises ECRAN_ERR_NOT_PAGE
// for any other window. ecran_page_data_of answers 0 instead of raising.
void ecran_page_data(pl::HWND window, EcranPageWindowData* out);
uint16_t ecran_page_data_of(pl::HWND window, EcranPageWindowData* out);
// The window of a page when it is open in the instance, else 0.
pl::HWND ecran_page_window(EcranInstance* inst, const EcranPage* page);
// 1-based position of a page in its screen.
uint16_t ecran_page_position(const EcranPage* page);

// The may-navigate message to an occurrence's class behaviour. Its receivers
// read it in two shapes: the occurrence, given as the routine's first
// argument, with the code; or the code followed by the page that would open
// on it. The record carries both. A nonzero answer refuses the page.
constexpr uint16_t ECRAN_MSG_MAY_NAVIGATE = 102;
using EcranBehaviour = int16_t (*)(const BdObjectKey* occurrence, const void* message);
struct EcranNavigateMessage {
  uint16_t code;  // ECRAN_MSG_MAY_NAVIGATE
  EcranPage* page;
};
// 1 when the class of the occurrence lets the page open on it, else 0.
uint16_t ecran_may_navigate(const BdObjectKey* occurrence, EcranPage* page);

// Change observers (ecran_observe.cpp). Each block and occurrence list of
// the current tables has one observer: the triggers that watch what it
// shows, registered when the first instance opens it, and one record per
// open instance. The callbacks only mark what became stale; ecran_after_commit,
// on the notify service, clears the marks, runs the triggers and then
// reloads, rebuilds or redraws what they marked.
// A path observer watches the objects that a title part, drawn value or
// column reaches through links, and walks back to the rows or occurrence.
constexpr uint16_t ECRAN_OBS_BLOCKS = 0, ECRAN_OBS_BLOCK_PATHS = 1, ECRAN_OBS_LISTS = 2,
                   ECRAN_OBS_LIST_PATHS = 3, ECRAN_OBS_SETS = 4;
constexpr uint16_t ECRAN_PATH_ATTRS_MAX = 20;  // attributes watched by the path observers of one block or list
struct EcranObsRecord {
  MmHandle instance;
  const void* owner;  // the EcranBlock or EcranListParams observed
};
using EcranObsCallback = void (*)(BdTriggerEvent* event, const EcranObsRecord* record, MmHandle program);
void ecran_observe_init();  // called by ecran_module_init and ecran_module_term
void ecran_observe_term();
// The observers of each loaded image of the tables: made after its load,
// freed after its unload; raise 2304 when an image has none.
void ecran_obs_image_loaded(MmHandle image);
void ecran_obs_image_unloaded(MmHandle image);
void ecran_obs_image_selected(MmHandle image);
// Makes the entry of a set (freeing an older one) with its triggers, whose
// user data must name the entry, and an empty record list.
void ecran_obs_register(uint16_t set, uint32_t index, const MmHandle* triggers, uint16_t count,
                        EcranObsCallback callback, MmHandle program, const MetaClassRecord* filter);
// The same for a path observer, which shares its owner's records.
void ecran_obs_register_path(uint16_t owner_set, uint32_t owner_index, uint16_t set, uint32_t index,
                             MmHandle trigger, EcranObsCallback callback, MmHandle program,
                             const MetaClassRecord* filter);
uint16_t ecran_obs_has(uint16_t set, uint32_t index);  // 1 when the entry has its triggers
void ecran_obs_add(uint16_t set, uint32_t index, const EcranObsRecord* record);
uint16_t ecran_obs_remove(uint16_t set, uint32_t index, MmHandle instance);  // 1 when found
// The callback of every observer's trigger: the entry's callback once per record.
void ecran_obs_dispatch(BdTriggerEvent* event);
// An instance's blocks and its built lists join and leave their observers.
void ecran_obs_block_open(EcranInstance* inst, EcranBlock* block);
void ecran_obs_block_close(EcranInstance* inst, EcranBlock* block);
void ecran_obs_list_open(EcranInstance* inst, EcranListParams* list);
void ecran_obs_list_close(EcranInstance* inst, EcranListParams* list);
void ecran_on_block_change(BdTriggerEvent* event, const EcranObsRecord* record, MmHandle program);
void ecran_on_list_change(BdTriggerEvent* event, const EcranObsRecord* record, MmHandle program);
void ecran_on_block_path_change(BdTriggerEvent* event, const EcranObsRecord* record, MmHandle program);
void ecran_on_list_path_change(BdTriggerEvent* event, const EcranObsRecord* record, MmHandle program);
void ecran_after_commit();

// Title templates: a text with placeholders "^n" (a doubled caret is a caret).
MmHandle ecran_title_template_new(const char* text);
void ecran_title_template_set(MmHandle templ, uint16_t digit, const char* text);
void ecran_title_template_text(MmHandle templ, char* buffer, uint16_t size);
