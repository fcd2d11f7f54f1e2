// win: the window manager: window records, the program's window events and
// their send, the windows' family, the main and nested loops, placement,
// scrolling and cursors, and the exported window procedures.
//
// Every window of the program (the frame, each document window, each dialog)
// has one WinRecord, a memory block found from the window handle through the
// window map. System messages never reach the program's logic: the window
// procedures (win_proc.cpp, win_dlgproc.cpp) turn them into a WinEvent, with
// points and rectangles already in the receiving window's world coordinates,
// and hand it to win_send, which calls the window's WinHandler; a nonzero
// answer means handled and becomes the message's answer. Invariants: a window
// is in the window map from its creation message until win_destroy has
// finished; the window list and each parent's children array hold the most
// recently activated window first; at most WIN_MAX_WINDOWS document windows
// and modeless dialogs are open together; while a modal or blocking dialog is
// open, the frame and the other dialogs are disabled. Menu commands go to the
// active window (win_get_active) and then up its parents until one handles
// them. Start with win_send and win_open_dialog; the state is in
// win_internal.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/err.h"
#include "foundation/mm.h"
#include "graphics/geo.h"
#include "graphics/gp.h"
#include "platform/input.h"
#include "platform/types.h"

// Error codes.
constexpr ErrCode WIN_E_DATA_SET = 2052;     // user data written beyond the creator-data size
constexpr ErrCode WIN_E_DATA_GET = 2053;     // user data read beyond the creator-data size
constexpr ErrCode WIN_E_STATE = 2056;        // not now: a modal dialog is open, or too many control ids
constexpr ErrCode WIN_E_UNKNOWN = 2070;      // a window that is not in the window map
constexpr ErrCode WIN_E_SLOT_SET = 2148;     // a slot beyond the highest control id
constexpr ErrCode WIN_E_SLOT_GET = 2149;
constexpr ErrCode WIN_E_MOVE_FLAGS = 2158;   // centring or cascading without a target
constexpr ErrCode WIN_E_CREATE = 2248;       // ten windows open, or the system made no window

// Limits.
constexpr uint16_t WIN_MAX_WINDOWS = 10;     // document windows plus modeless dialogs
constexpr uint16_t WIN_MAX_CONTROL_ID = 100;
constexpr uint16_t WIN_DOCUMENT_HIGHEST_ID = 2;  // slots 0 to 2 of a document window
constexpr uint16_t WIN_SCROLL_UNITS = 1000;      // a scroll bar always runs 0 to this
constexpr uint16_t WIN_FIRST_MDI_CHILD = 32512;  // ids of the window-list popup
constexpr uint16_t WIN_EDITOR_ID = 3;            // the in-place text editor inside a document window
constexpr uint16_t WIN_MAP_GROWTH = 10;
constexpr uint16_t WIN_CHILDREN_PER_PAGE = 8192;
constexpr uint16_t WIN_CHILDREN_GROWTH = 4;
constexpr uint16_t WIN_CURSOR_NO_DROP = 129;     // cursor resource
constexpr uint16_t WIN_ACCELERATORS = 1;         // accelerator table resource
constexpr uint16_t WIN_FRAME_CAPTION_LIST = 9800;  // type-2000 list; item 0 is the frame's caption
constexpr uint16_t WIN_STRING_CANCEL = 51;
constexpr uint16_t WIN_STRING_NO_RESOURCES = 52;
constexpr int WIN_CANCEL_CAPTION_MAX = 15;       // characters of a button caption compared with it
constexpr int WIN_RESOURCE_MESSAGE_MAX = 160;

// Window kinds (WinKind).
using WinKind = uint16_t;
constexpr WinKind WIN_KIND_FRAME = 1;
constexpr WinKind WIN_KIND_DIALOG = 2;
constexpr WinKind WIN_KIND_DOCUMENT = 3;
constexpr WinKind WIN_KIND_FLOATING = 4;

// Dialog modes (WinDialogMode); WIN_DLG_FLOATING asks for a floating tool window.
using WinDialogMode = uint16_t;
constexpr WinDialogMode WIN_DLG_MODELESS = 0;
constexpr WinDialogMode WIN_DLG_MODAL = 1;
constexpr WinDialogMode WIN_DLG_BLOCKING = 2;
constexpr WinDialogMode WIN_DLG_FLOATING = 4;

// Record flags.
constexpr uint8_t WIN_FLAG_CLOSING = 1;
constexpr uint8_t WIN_FLAG_SETTING_RANGE = 2;
constexpr uint8_t WIN_FLAG_HIDDEN = 4;

// Modifier keys in events (win_key_state).
constexpr uint16_t WIN_KEY_SHIFT = 1;
constexpr uint16_t WIN_KEY_CTRL = 2;
constexpr uint16_t WIN_KEY_ALT = 4;

// Window states (FM_TAILLE etat, win_get_rect).
constexpr uint16_t WIN_STATE_MAXIMISED = 128;
constexpr uint16_t WIN_STATE_MINIMISED = 256;

// Event codes.
enum : uint16_t {
  FM_NULL = 0, FM_CREER, FM_ACTION, FM_FERMER, FM_DETRUIRE, FM_CAR, FM_VALIDCAR, FM_LISTE_DESSINE,
  FM_LISTE_SELECT, FM_LISTE_EXEC, FM_LISTE_DEPL_DEBUT, FM_LISTE_DEPL_FIN, FM_ITEM_DESSINE,
  FM_ACTIVER, FM_DESACTIVER, FM_MONTRER, FM_CACHER, FM_POPUP, FM_TAILLE, FM_DESSINE, FM_INITMENU,
  FM_INITPOPUP, FM_SCROLL, FM_CLICK, FM_DOUBLECLICK, FM_EDIT, FM_MOUSE_MOVE, FM_FLUSH_TEXTE,
  FM_CLICK_TEXTE, FM_PALETTE, FM_SURFACE, FM_SETMENU, FM_MENU, FM_FAMILLE, FM_LISTE_MATCH,
  FM_DESSIN_ACTION, FM_DEPLACER, FM_LISTE_DEPL_VALIDE, FM_OUVRIR_APPLICATION, FM_OUVRIR_DOCUMENT,
  FM_IMPRIMER_DOCUMENT, FM_CASIER_DESSINE, FM_CASIER_ACTION, FM_CTRL
};
constexpr uint16_t WIN_EVENT_COUNT = 44;

// FM_FAMILLE messages.
constexpr uint16_t WIN_FAMILY_ATTACHED = 0, WIN_FAMILY_DETACHED = 1, WIN_FAMILY_ACTIVATED = 2;

// FM_SCROLL: bars (item) and commands (cmd).
constexpr uint16_t WIN_BAR_HORZ = 1, WIN_BAR_VERT = 2;
constexpr uint16_t WIN_SCROLL_LINE_UP = 0, WIN_SCROLL_LINE_DOWN = 1, WIN_SCROLL_PAGE_UP = 2,
                   WIN_SCROLL_PAGE_DOWN = 3, WIN_SCROLL_THUMB_TRACK = 4, WIN_SCROLL_THUMB_DONE = 5;

// The parameters of the events. An event record is byte-packed: the code,
// then the parameters of that code at the offsets of the event table
// (win_event_descriptor). Pointers are native, so a record that ends with a
// pointer is longer than 32 bits would make it; every pointer comes last, so
// no other offset moves. Copy points and rectangles out before taking their
// address: inside the record they are not aligned.
#pragma pack(push, 1)
struct FmCreerParams { void* params; };
struct FmActionParams { uint16_t action; };
struct FmCarParams { uint8_t car; uint16_t compte; uint16_t etat; };           // FM_CAR, FM_CTRL
struct FmValidCarParams { uint16_t item; uint8_t car; uint16_t compte; uint16_t etat; };
struct FmListeDessineParams { uint16_t item; uint32_t elem; GeoPoint point; GeoRect rect; };
struct FmListeParams { uint16_t item; };                                       // SELECT, EXEC
struct FmListeDeplDebutParams {
  uint16_t item; uint32_t elem; uint32_t nb_elem; uint16_t desktop; uint16_t etat; uint32_t min; uint32_t max;
};
struct FmListeDeplParams { uint16_t item; uint32_t elem; uint32_t a; pl::HWND hf; GeoPoint pt; };  // FIN, VALIDE
struct FmItemDessineParams { uint16_t item; GeoPoint point; GeoRect rect; };
struct FmPopupParams { uint16_t item; uint16_t elem; uint16_t etat; };
struct FmTailleParams { GeoPoint taille; uint16_t etat; };
struct FmDessineParams { GeoRect rect; };
struct FmInitMenuParams { uint16_t etat; };
struct FmInitPopupParams { uint16_t item; uint16_t etat; };
struct FmScrollParams { uint16_t item; uint16_t cmd; int32_t pos; };
struct FmClickParams { GeoPoint point; uint16_t etat; };                       // CLICK, DOUBLECLICK
struct FmEditParams { uint16_t cmd; };
struct FmMouseMoveParams { GeoPoint point; };
struct FmPaletteParams {
  uint16_t item; uint16_t action; uint16_t etat; uint16_t no_curs; pl::HCURSOR curseur; void* info;
};
struct FmSurfaceParams { uint16_t item; GeoPoint nb_page; };
struct FmMenuParams { uint16_t action; uint16_t etat; };
struct FmFamilleParams { uint16_t msg; };
struct FmListeMatchParams { uint16_t item; const char* string; };
struct FmDessinActionParams { uint16_t item; uint16_t action; uint16_t etat; void* info; };
struct FmFichiersParams { uint16_t count; const char* const* names; };          // OUVRIR, IMPRIMER
struct FmCasierDessineParams { uint16_t item; uint16_t casier; GeoRect rect; };
struct FmCasierActionParams { uint16_t item; uint16_t action; uint16_t casier; uint16_t etat; GeoRect rect; };

constexpr size_t WIN_EVENT_PARAM_BYTES = 32;

struct WinEvent {
  WinEvent() : raw{} {}
  uint16_t code = FM_NULL;
  union {
    uint8_t raw[WIN_EVENT_PARAM_BYTES];
    FmCreerParams creer;
    FmActionParams action;
    FmCarParams car;
    FmValidCarParams validcar;
    FmListeDessineParams liste_dessine;
    FmListeParams liste;
    FmListeDeplDebutParams liste_depl_debut;
    FmListeDeplParams liste_depl;
    FmItemDessineParams item_dessine;
    FmPopupParams popup;
    FmTailleParams taille;
    FmDessineParams dessine;
    FmInitMenuParams initmenu;
    FmInitPopupParams initpopup;
    FmScrollParams scroll;
    FmClickParams click;
    FmEditParams edit;
    FmMouseMoveParams mouse;
    FmPaletteParams palette;
    FmSurfaceParams surface;
    FmMenuParams menu;
    FmFamilleParams famille;
    FmListeMatchParams liste_match;
    FmDessinActionParams dessin_action;
    FmFichiersParams fic;
    FmCasierDessineParams casier_dessine;
    FmCasierActionParams casier_action;
  };
};
#pragma pack(pop)

inline WinEvent win_event(uint16_t code) {
  WinEvent e;
  e.code = code;
  return e;
}

// The event table: per code its name and parameters (name, type, byte
// offset from the start of the record), for the recorder and the player.
using WinParamType = uint16_t;
constexpr WinParamType WIN_PARAM_UINT = 1, WIN_PARAM_UDINT = 3, WIN_PARAM_BOOL = 5, WIN_PARAM_CHAR = 9,
                       WIN_PARAM_RECT = 21, WIN_PARAM_POINT = 22, WIN_PARAM_WINDOW = 116,
                       WIN_PARAM_LONG = 117, WIN_PARAM_POINTER = 118, WIN_PARAM_TEXT = 119,
                       WIN_PARAM_CURSOR = 120, WIN_PARAM_FILES = 121;
struct WinEventParam {
  const char* name;
  WinParamType type;
  uint16_t offset;
};
struct WinEventDescriptor {
  uint16_t code;
  const char* name;
  uint16_t count;
  const WinEventParam* params;  // count entries
};
const WinEventDescriptor* win_event_descriptor(uint16_t code);  // null beyond FM_CTRL

// A window's handler: nonzero means handled (or refused, as each event says).
using WinHandler = int16_t (*)(pl::HWND window, WinEvent* event);

// A document window's scroll range, in world units.
struct WinScrollRange {
  int32_t minimum = 0, maximum = 0, position = 0, spare = 0;
};

// The record of one window, in its own memory block. A document window's
// record continues with a WinDocumentExtension; then, for every kind, the
// user data area (creator-data size bytes) at user_offset and one 4-byte slot
// per control id from 0 to highest_id at slot_offset.
struct WinRecord {
  WinKind kind;
  WinDialogMode mode;
  pl::HWND parent;              // the program's own family, not the system's
  MmHandle children;            // paged array of HWND, most recently activated first
  WinHandler handler;
  uint16_t creator_size;
  void* creator_data;           // handed to the handler with FM_CREER
  MmHandle port;
  uint16_t template_id;
  uint16_t user_offset;
  uint16_t slot_offset;
  uint16_t highest_id;
  pl::HGLOBAL template_copy;    // a font-less copy of the template, 0 none
  int16_t cancel_id;            // -1 none
  int16_t list_row_height;      // pixels, for owner-drawn lists re-created in this dialog
  uint8_t flags;                // WIN_FLAG_*
};
struct WinDocumentExtension {
  WinScrollRange horizontal;
  WinScrollRange vertical;
  GpFontSpec editor_font;       // the in-place text editor's font
};

// Window map: 16-bit handle -> 32-bit value, a ring of cells in one block.
// Lookups move the found cell to the front; key 0 marks a free cell.
MmHandle win_map_create(uint16_t growth);                   // memory errors
void win_map_destroy(MmHandle map);
void win_map_add(MmHandle map, uint16_t key, uint32_t value);  // grows by the growth count; memory errors
// The value of key (0 when absent); key -1 answers the first used cell's key, key 0 answers 1 when a cell is free.
uint32_t win_map_find(MmHandle map, int32_t key);
uint32_t win_map_remove(MmHandle map, uint16_t key);         // its value, 0 when absent
void win_map_grow(MmHandle map);                            // memory errors
uint16_t win_map_cells(MmHandle map);                       // cells in the ring

// The event send.
int16_t win_send(pl::HWND window, WinEvent* event);   // the handler's answer; 2070 for an unknown window
int win_send_depth();                                 // sends in progress
// Sends to the window and each ancestor: mode 1 the outermost first, 0 the window first.
void win_send_chain(pl::HWND window, WinEvent* event, uint16_t mode);
// Sends to each child until a result, as a bool, equals stop; the last result,
// or stop != 1 without children.
bool win_send_children(pl::HWND window, WinEvent* event, bool stop);
// Sends to the window, then its parents, until one answers nonzero; that answer or 0.
int16_t win_send_up(pl::HWND window, WinEvent* event);

// Reading and writing the record; each raises 2070 for an unknown window.
MmHandle win_record_of(pl::HWND window);
void win_get_kind(pl::HWND window, WinKind* kind);
pl::HWND win_get_parent(pl::HWND window);
MmHandle win_get_children(pl::HWND window);
WinHandler win_get_handler(pl::HWND window);
void win_get_port(pl::HWND window, MmHandle* port);
bool win_exists(pl::HWND window);                       // in the window list
pl::HWND win_find_kind(WinKind kind);                   // the most recently activated of that kind (floating: the first opened), 0 none
pl::HWND win_window_at(uint32_t index);                  // the window list, most recently activated first; 0 past it
void win_get_data(pl::HWND window, uint16_t offset, uint16_t length, void* buffer);        // 2053
void win_set_data(pl::HWND window, uint16_t offset, uint16_t length, const void* buffer);  // 2052
void win_get_slot(pl::HWND window, uint16_t id, uint32_t* value);  // 2149
void win_set_slot(pl::HWND window, uint16_t id, uint32_t value);   // 2148
uint8_t win_get_flags(pl::HWND window);

// The family and the registration (the window procedures' calls).
void win_register(pl::HWND window);    // window list, children, parent; sends FM_CREER
void win_unregister(pl::HWND window);  // sends FM_DETRUIRE; detaches it and orphans its children
void win_set_parent(pl::HWND window, pl::HWND parent);  // 0: none

// Creating and destroying windows.
// Each raises 2248 when the window cannot be made (or ten are open), memory errors.
void win_open_frame(pl::HWND* out, WinHandler handler, uint16_t creator_size, void* creator_data);
void win_open_document(pl::HWND* out, pl::HWND parent, WinHandler handler, uint16_t creator_size,
                       void* creator_data);
// A modal or blocking dialog answers when it has ended; 2056 for a non-modal
// request while a modal dialog is open; 2070 when the template is missing.
pl::HWND win_open_dialog(pl::HWND* out, pl::HWND parent, uint16_t template_id, WinDialogMode mode,
                         WinHandler handler, uint16_t creator_size, void* creator_data);
void win_destroy(pl::HWND window);
void win_close(pl::HWND window);        // any window, from its handler
void win_close_frame(pl::HWND window);  // the frame, at the end of the run
uint16_t win_slots_left();              // 10 - document windows - modeless dialogs
uint16_t win_modal_depth();
pl::HWND win_frame();
pl::HWND win_mdi_client();

// Activation and routing.
void win_on_activate(pl::HWND window);  // the activation bookkeeping
void win_activate(pl::HWND window);
void win_get_active(pl::HWND* out);     // who receives menu commands; 0 none
void win_enable_all(pl::HWND except, bool enable);  // the frame and every dialog of kind 2
void win_show_floating(bool show);

// Loops.
void win_run();                          // the main loop; returns at the quit message
void win_pump_messages(pl::HWND dialog); // what is queued, while the dialog lives
void win_quit();
// The documents named on the command line, for the first run's start-up
// event (the shell sets them; the count is cleared when they have been sent).
void win_set_command_files(uint16_t count, const char* const* names);

// Placement, visibility, painting and scrolling (world coordinates).
constexpr uint16_t WIN_RECT_CENTRE = 1, WIN_RECT_CASCADE = 2, WIN_RECT_INSIDE = 4, WIN_RECT_OTHER = 8,
                   WIN_RECT_WORLD = 16, WIN_RECT_POSITION = 32, WIN_RECT_CLIENT = 64,
                   WIN_RECT_MAXIMISE = 128, WIN_RECT_MINIMISE = 256, WIN_RECT_FRAME_RELATIVE = 1024;
void win_get_rect(pl::HWND window, uint16_t flags, GeoRect* out, uint16_t* state);
void win_set_rect(pl::HWND window, uint16_t flags, pl::HWND other, const GeoRect* rect);  // 2158
void win_get_client_size(pl::HWND window, int32_t* width, int32_t* height);
int32_t win_caption_width(pl::HWND window);  // the outer width that shows its whole caption text
int32_t win_caption_client_width(pl::HWND window);  // the client width that shows its whole caption
// Places a floating palette opened for the first time: its client area of
// that width and height from left, its top edge, caption included, at the
// top of owner's client area, so that it opens under the owner's menu bar
// and not over it.
void win_place_under_menu_bar(pl::HWND window, pl::HWND owner, int32_t left, int32_t width, int32_t height);
void win_show(pl::HWND window, bool show);
bool win_is_shown(pl::HWND window);
void win_under_cursor(pl::HWND* out);
void win_invalidate(pl::HWND window, const GeoRect* rect);  // null: the whole client area
void win_scroll(pl::HWND window, int32_t dx, int32_t dy);
void win_scrolled_pixels(int32_t* dx, int32_t* dy);         // running totals of win_scroll
void win_set_scroll_range(pl::HWND window, uint16_t bar, const WinScrollRange& range);
void win_get_scroll_range(pl::HWND window, uint16_t bar, WinScrollRange* out);
void win_set_scroll_pos(pl::HWND window, uint16_t bar, int32_t position);
void win_get_scroll_pos(pl::HWND window, uint16_t bar, int32_t* out);
void win_get_text(pl::HWND window, char* buffer, uint16_t size);  // at most size - 2 characters
void win_set_text(pl::HWND window, const char* text);
void win_screen_to_logical(pl::POINT pixels, GeoPoint* out);
void win_logical_to_screen(GeoPoint world, pl::POINT* out);
void win_select_port_dc(MmHandle port);  // 0 releases the dialog DC

// Cursors.
constexpr uint16_t WIN_CURSOR_ARROW = 32768, WIN_CURSOR_IBEAM = 32769, WIN_CURSOR_WAIT = 32770;
void win_load_cursor(pl::HCURSOR* out, uint16_t id);
void win_set_cursor(pl::HCURSOR cursor);
pl::HCURSOR win_get_cursor();
void win_free_cursor(pl::HCURSOR cursor);
void win_cursor_bitmap(pl::HBITMAP* out, pl::HCURSOR cursor);

// The cursors the application keeps (set by win_module_init).
extern pl::HCURSOR app_arrow_cursor;
extern pl::HCURSOR app_arrow_cursor2;
extern pl::HCURSOR app_wait_cursor;

// The module (entry 10 of the module table).
void win_module_init();
void win_module_term();
void win_ui_init();
void win_ui_term();

// The exported window procedures; win_install_class_procs gives the first
// five to the class table before the classes are registered.
pl::LRESULT DESKTOPWNDPROC(pl::HWND hwnd, pl::UINT msg, pl::WPARAM wp, pl::LPARAM lp);
pl::LRESULT FENETREWNDPROC(pl::HWND hwnd, pl::UINT msg, pl::WPARAM wp, pl::LPARAM lp);
pl::LRESULT PROCDESSIN(pl::HWND hwnd, pl::UINT msg, pl::WPARAM wp, pl::LPARAM lp);
pl::BOOL DLGWNDPROC(pl::HWND hwnd, pl::UINT msg, pl::WPARAM wp, pl::LPARAM lp);
pl::BOOL ITEMPROC(pl::HWND control, pl::HWND dialog);
pl::LRESULT EDITWNDPROC(pl::HWND hwnd, pl::UINT msg, pl::WPARAM wp, pl::LPARAM lp);
pl::LRESULT LISTBOXWNDPROC(pl::HWND hwnd, pl::UINT msg, pl::WPARAM wp, pl::LPARAM lp);
pl::LRESULT DLGPALWNDPROC(pl::HWND hwnd, pl::UINT msg, pl::WPARAM wp, pl::LPARAM lp);
pl::LRESULT TEXTEPROC(pl::HWND hwnd, pl::UINT msg, pl::WPARAM wp, pl::LPARAM lp);
void win_install_class_procs();
