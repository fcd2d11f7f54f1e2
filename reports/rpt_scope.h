// rpt_scope: the three report scopes, their messages and the occurrence lists.
//
// A scope decides which occurrences of each printed concept a report shows:
// all of the report's model (0, "No restriction"), those shown by the
// graphical objects selected in a diagram (1, "The graphic window"), or
// those selected in the active data-entry screen (2, "The data entry
// window"). Each scope keeps, in every concept entry, its own availability
// (a bit of the scope set) and its own order of the concepts; the messages
// below maintain them, and messages 4 and 5 build and drop the occurrence
// lists of one generation. The scope table is shared by all records. The
// diagram selection is read from the database (est_select of each
// rep_graphique), so it is whatever the diagram editor last committed.
// Start with rpt_scope_send.
#pragma once

#include <cstdint>
#include <vector>

#include "reports/rpt.h"

// Messages.
constexpr uint16_t RPT_SCOPE_AVAILABILITY = 0;  // availability bit, counted in the scope entry
constexpr uint16_t RPT_SCOPE_SET_ORDER = 1;     // scope order := concept order
constexpr uint16_t RPT_SCOPE_APPLY = 2;         // flag 8 and order from the scope; sort
constexpr uint16_t RPT_SCOPE_STORE_ORDER = 3;   // scope order := position in the array
constexpr uint16_t RPT_SCOPE_BUILD_LISTS = 4;   // the occurrence lists of the printed concepts
constexpr uint16_t RPT_SCOPE_DROP_LISTS = 5;

struct RptScope {
  uint16_t index = 0;
  std::string name;    // list 1100 item index
  uint16_t count = 0;  // concepts available, counted by message 0
};

// The shared table of the three scopes.
RptScope* rpt_scope_table();
// Names (once), indexes and zero counts, then message 0 for the three scopes.
void rpt_scopes_init(RptParameters* record);
// One message of one scope to every concept (messages 2 and 4 then finish
// over the whole array).
void rpt_scope_send(RptParameters* record, uint16_t scope, uint16_t message);
void rpt_scope_send_all(RptParameters* record, uint16_t message);

// The occurrences of the class that belong to the report's model (scope 0's
// retention), in extent order.
std::vector<MmHandle> rpt_model_occurrences(const RptParameters* record, const MetaClassRecord* cls);

// Characteristics kept current: a subscription to the creation, deletion and
// renaming of the project's characteristics that adds, removes and renames
// the record's kind-4 descriptors, and refreshes its open contents dialog.
MmHandle rpt_characteristic_trigger_add(RptParameters* record);
void rpt_characteristic_trigger_remove(MmHandle trigger);

// Walking the database (direct mode).
// Every occurrence the link attribute of the object leads to, in its order.
std::vector<MmHandle> rpt_related(MmHandle object, const MetaAttributeRecord* link);
// Every occurrence of the class, in extent order.
std::vector<MmHandle> rpt_extent(const MetaClassRecord* cls);
