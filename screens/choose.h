// choose: query-bound lists and the choosers built on them.
//
// A query-bound list is an owner-drawn list control whose rows are the
// occurrences a query yields for the caller's arguments and whose columns are
// values read from each row's occurrence. The caller describes it with a
// ChooseListSpec (all-zero fields meaning the defaults: a join through a
// link or a scan of a class, and columns that show the listed class's whole
// identifier path); choose_list_open builds its state into the control's
// window slot and fills it, choose_list_draw_row draws one row, and
// choose_list_close frees what the state built. The choosers are modal
// dialogs around one such list: "Choose one:" (DIALOG 5001) gives one
// occurrence, "Choose zero, one or more:" (DIALOG 5002) a paged array of
// object handles. Cancel, the close box and Escape choose nothing. Start
// with choose_one.
#pragma once

#include <cstdint>

#include "foundation/mm.h"
#include "foundation/val.h"
#include "graphics/geo.h"
#include "objectdb/meta.h"
#include "objectdb/value.h"
#include "windowing/win.h"

// Dialogs and their controls.
constexpr uint16_t CHOOSE_DIALOG_ONE = 5001, CHOOSE_DIALOG_SEVERAL = 5002;
constexpr uint16_t CHOOSE_ID_OK = 1, CHOOSE_ID_CANCEL = 2, CHOOSE_ID_LABEL = 3, CHOOSE_ID_LIST = 4;

// ChooseListSpec flags.
constexpr uint16_t CHOOSE_GROUPED = 1;   // one row per group of the second-to-last argument
constexpr uint16_t CHOOSE_ELEMENTS = 2;  // columns formatted from the caller's row elements
// ChooseDescriptor flags.
constexpr uint16_t CHOOSE_SINGLE = 1;
constexpr uint16_t CHOOSE_BARE_HANDLE = 4;  // the single result as a 4-byte handle (-1 none)

constexpr uint16_t CHOOSE_MAX_COLUMNS = 16;  // columns of a default column program

// A row test: nonzero keeps the row.
using ChooseFilter = uint16_t (*)(const BdValue* row, uintptr_t argument);
// Draws a column's text cut to its span from the port's current point.
using ChooseDrawer = void (*)(MmHandle port, const char* text, const GeoRect* span);

struct ChooseColumnSpec {
  const MetaAttributeRecord* attribute;  // none: the one the column program reads
  const MetaTypeRecord* type;            // none: the attribute's
  uint16_t width;                        // relative; 0: the type's default
  uint16_t header;                       // control whose rectangle places it; 0: proportional
  ValToText formatter;                   // none: the type's default
  ChooseDrawer drawer;                   // none: the text cut with "..."
  uint16_t offset;                       // of its field in a row element
};

struct ChooseListSpec {
  const void* cls;       // MetaClassRecord, or a class name
  const void* link;      // MetaAttributeRecord, MetaKeyRecord, or an attribute name; none
  const void* listed;    // MetaClassRecord or MetaKeyRecord listed without a link
  const void* const* excluded;  // links ("le_" names or attribute records) the default columns keep closed
  uint16_t excluded_count;
  uint16_t flags;        // CHOOSE_GROUPED, CHOOSE_ELEMENTS
  MmHandle query;        // its last argument receives each row; 0: the default query
  ChooseFilter filter;
  uintptr_t filter_argument;
  MmHandle elements;     // the rows, as the caller's elements (CHOOSE_ELEMENTS)
  MmHandle column_program;  // arg 0 the occurrence, args 1.. the columns; 0: the default
  const ChooseColumnSpec* columns;
  uint16_t column_count;    // with a column program of the caller
  uint16_t gap;             // between columns, in width units; 0: 1
  int32_t row_height;       // world units; 0: the list's own
};

// The choosers. The arguments are those of the list's query but its last
// (its last two when grouped).
uint16_t choose_one(BdObjectKey* out, const ChooseListSpec& spec, const BdValue* const* args = nullptr);
uint32_t choose_several(MmHandle* out, const ChooseListSpec& spec, const BdValue* const* args = nullptr);
using ChooseRoutine = int16_t (*)(pl::HWND dialog, WinEvent* event);
struct ChooseDescriptor {
  uint16_t flags;
  uint16_t dialog;       // 0: 5001 or 5002 with the standard controls and mode
  uint16_t mode;
  uint16_t list_id, ok_id, cancel_id;
  ChooseRoutine routine;  // none: the standard chooser
  uint32_t caller_value;
};
// out: a BdObjectKey (single), a uint32_t (single with CHOOSE_BARE_HANDLE)
// or an MmHandle (several). Answers the number of chosen rows.
uint32_t choose_general(void* out, const ChooseDescriptor* templ, const ChooseListSpec& spec,
                        const BdValue* const* args);
// The standard chooser's event routine, for callers' routines to fall back on.
int16_t choose_dialog_event(pl::HWND dialog, WinEvent* event);

// Query-bound lists.
uint32_t choose_list_open(pl::HWND window, uint16_t id, const ChooseListSpec& spec, const BdValue* const* args);
void choose_list_draw_row(pl::HWND window, const WinEvent* event);
MmHandle choose_list_rows(pl::HWND window, uint16_t id);
void choose_list_get_row(pl::HWND window, uint16_t id, uint32_t row, void* out);
uint32_t choose_list_set_rows(pl::HWND window, uint16_t id, MmHandle rows);
void choose_list_close(pl::HWND window, uint16_t id);

// Column placement: with no header, columns go left to right from left, each
// (width x W / S) wide followed by (gap x W / S), S the sum of the widths
// and the gaps between them, W = right - left.
void choose_layout_columns(const uint16_t* widths, uint16_t count, uint16_t gap, int32_t left, int32_t right,
                           int32_t* lefts, int32_t* rights);
