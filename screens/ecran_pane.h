// ecran_pane: the database-backed panes: floating tool windows that an
// application module attaches to its document windows.
//
// A module describes each pane by a PalPaneDesc; pane_create makes the pane's
// record at start-up and opens the panes marked open at start; pane_open
// opens a pane's dialog as a floating tool window whose creator data is the
// record's handle. The pane follows a target: the document window to which it
// forwards its palette events, and the occurrence whose related occurrences a
// pane with a list shows. The record lives from pane_create until the program
// ends; the window from pane_open until FM_FERMER, which keeps its rectangle
// in the descriptor for the next opening. A pane with a list shows rows
// related to its target occurrence: from the module's rows routine, else from
// the module's query (arg 0 the target, arg 1 each row's occurrence, arg 2
// its display text), filled again when the target changes, when the pane is
// shown, on pane_refresh and after a change its observers were subscribed to
// (while the target is live). A double click opens every selected row's
// occurrence through its class behaviour (message 13), in row order. The
// module's object service answers whether a row gets a bullet (message 5)
// and subscribes a new pane to further changes (message 6). Start with
// pane_create and pane_dialog_event.
#pragma once

#include <cstdint>

#include "foundation/mm.h"
#include "graphics/geo.h"
#include "objectdb/value.h"
#include "windowing/win.h"

struct PaneRecord;

// A pane of a module, in the order of its fields.
struct PalPaneDesc {
  uint16_t dialog_id;         // DIALOG of the pane window; 0 = no pane
  uint16_t palette_id;        // its PALETTE control, 0 none
  uint16_t list_id;           // its list control, 0 = the pane lists nothing
  WinHandler routine;         // the pane window's handler; null = pane_default_routine
  uint16_t module_part_size;  // bytes of the module's own state after the record
  uint16_t open_at_start;
  uint16_t fit;               // the pane takes the width of its PALETTE (else list) control
  void (*drop)(PaneRecord* pane, const WinEvent* drop, uint16_t state);
  void (*rows)(MmHandle rows, PaneRecord* pane);
  void (*draw_row)(const void* row, PaneRecord* pane, WinEvent* event);
  MmHandle query;             // the rows' program, prepared by the module
  uint16_t key_offset;        // where the pane's key lies in the module's view record
  uint16_t row_extra;         // bytes kept with each row
  pl::HWND window;            // while open
  MmHandle record;
  GeoRect rect;               // the last rectangle, all zero until placed once
};

// The run-time record of a pane, then the descriptor's module part.
struct PaneRecord {
  PalPaneDesc* desc;
  MmHandle self;
  pl::HWND window;
  pl::HWND owner;
  pl::HWND target;
  uint16_t release;
  MmHandle port;
  BdObjectKey target_key;
  uint16_t has_list;
  MmHandle rows;
  int32_t list_width;
  MmHandle observers;         // paged array of the BdTrigger handles
  uint16_t drag_state;        // of the drag of rows that started last
};

// One row of a pane's list, then the descriptor's row_extra bytes.
struct PaneRow {
  uint32_t object;            // the row's object handle
  MmHandle text;              // its display text, one reference held; 0 none
};
constexpr uint16_t PANE_ROWS_PER_PAGE = 1024;
constexpr int32_t PANE_TEXT_INDENT = 300;  // world units from the row's left edge to its text
constexpr int32_t PANE_LIST_INSET = 27;    // the fitted list's top and right margins

// Messages to the module's object service and to a row's class behaviour.
constexpr uint16_t PANE_MSG_BULLET = 5, PANE_MSG_SUBSCRIBE = 6, PANE_MSG_OPEN = 13;
// The module's object service: (message, operand: the row's BdObjectKey for
// message 5, the PalPaneDesc for message 6) -> answer. None: 0.
extern uint16_t (*pane_object_service)(uint16_t message, const void* operand);
// The record of message 13: the code, two zero words, the target window and
// 16 zero bytes.
struct PaneOpenMessage {
  uint16_t code;
  uint16_t zero[2];
  pl::HWND target;
  uint8_t spare[16];
};

// Placement of a pane opened for the first time (world units, y upward).
constexpr int32_t PANE_LEFT_INSET = 200;
constexpr int32_t PANE_GAP = 500;

// Creating and opening (memory errors; 2248 when no window slot is free).
void pane_create(pl::HWND owner, PalPaneDesc* pane);
void pane_open(PalPaneDesc* pane, pl::HWND target, const BdObjectKey* key);
void pane_set_target(pl::HWND pane_window, pl::HWND target, const BdObjectKey* key);

// Subscribes the pane to changes of a class (watch_class 1: created and
// deleted objects) or of an attribute, with the extra event bits.
void pane_watch_class(PalPaneDesc* pane, uint16_t watch_class, const void* what, uint16_t extra);
// Fills the rows of an open pane again.
void pane_refresh(pl::HWND pane_window);
// The selected rows in row order: begin, then next until it answers 0 (key
// receives each row's occurrence), then end.
struct PaneRowsIter {
  pl::HWND window;
  uint16_t list;
  MmHandle rows;
  int32_t at;
};
void pane_rows_begin(PaneRowsIter* it, PaneRecord* pane);
uint16_t pane_rows_next(PaneRowsIter* it, BdObjectKey* key);
void pane_rows_end(PaneRowsIter* it);

// The module part after the record.
void* pane_module_part(PaneRecord* pane);

// Event handling: the default routine of a pane window, and the standard
// handling that module routines call for what they do not take.
int16_t pane_default_routine(pl::HWND window, WinEvent* event);
int16_t pane_dialog_event(PaneRecord* pane, WinEvent* event);
// Locks the record of a pane window (for a module's routine), and unlocks it,
// freeing a record marked for release when this was its last lock.
PaneRecord* pane_record_lock(pl::HWND window, WinEvent* event);
void pane_record_unlock(PaneRecord* pane);
// A module routine's event handled on the locked record, unlocked however
// it ends; answers the handling's answer.
int16_t pane_run(pl::HWND window, WinEvent* event, int16_t (*handle)(PaneRecord* pane, WinEvent* event));
