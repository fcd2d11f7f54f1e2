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
// in the descriptor for the next opening. What start-up needs is here: the
// record, the window, its placement and the forwarding of palette events;
// the rows of the list panes are filled by the screen engine. Start with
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
  MmHandle observers;
};

// Placement of a pane opened for the first time (world units, y upward).
constexpr int32_t PANE_LEFT_INSET = 200;
constexpr int32_t PANE_TOP_OFFSET = 1000;
constexpr int32_t PANE_GAP = 500;

// Creating and opening (memory errors; 2248 when no window slot is free).
void pane_create(pl::HWND owner, PalPaneDesc* pane);
void pane_open(PalPaneDesc* pane, pl::HWND target, const BdObjectKey* key);
void pane_set_target(pl::HWND pane_window, pl::HWND target, const BdObjectKey* key);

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
