// mdoc_query: the query library over the diagram objects.
//
// Every diagram is a set of rep_graphique objects linked to their diagramme
// (diagramme.les_rep_graphique), each with its surface, its selected, hidden
// and outlined flags, its colours and the object of its kind (le_role).
// mdoc_rep_query keeps the fixed walks over them as 18 compiled programs,
// numbered 0 to 17, each compiled at its first request and again when the
// schema changed; callers open cursors on them with the arguments of the
// table in mdoc_query.cpp, every argument of the program given. A view or
// other caller datum travels in a MdocRefValue. Start with mdoc_rep_query.
#pragma once

#include <cstdint>

#include "foundation/mm.h"
#include "objectdb/value.h"

struct MdocView;
struct MetaKeyRecord;

constexpr uint16_t MDOC_QUERY_COUNT = 18;
// The messages the walks send to the class handler of a kind object.
constexpr uint16_t RG_MSG_EXCLUDE = 30;
constexpr uint16_t RG_MSG_CAN_SELECT = 34;

// A value that carries a native pointer into a program (the view, a caller's
// datum); type 0, never stored.
struct MdocRefValue : BdValueOf<8> {};
void mdoc_ref_value(MdocRefValue* out, const void* pointer);
const void* mdoc_ref_pointer(const BdValue* value);

// The programs. Raises what compiling raises.
MmHandle mdoc_rep_query(uint16_t number);  // 256 beyond 17
void mdoc_rep_cache_clear();
// The key of the drawing order: a diagram's objects by ascending numero.
const MetaKeyRecord* mdoc_drawing_order();  // 256 when the schema has none

// The predicates of the programs (bd_cmp: nonzero is true).
int16_t mdoc_rect_intersects(const BdValue* surface, const BdValue* rect);
int16_t mdoc_rect_inside(const BdValue* surface, const BdValue* rect);
int16_t mdoc_rep_filter(const BdValue* kind_object, const BdValue* view);
int16_t mdoc_rep_may_select(const BdValue* kind_object, const BdValue* value);
// The collector that query 15 offers every object, topmost first, with its
// datum; the diagram editor sets it (the default takes nothing).
extern int16_t (*diag_collect_selected)(const BdValue* object, const BdValue* datum);
