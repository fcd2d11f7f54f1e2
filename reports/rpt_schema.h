// rpt_schema: what the meta-dictionary says of reports.
//
// The reports read four things of the meta-dictionary: whether a class is
// reportable (the class's reportable word, flags2 of the sources), which
// attributes of a class are printed, how a to-one link is shown (by the
// identifier of the linked occurrence, or inlined as the linked class's own
// attributes), which columns the table of a to-many link has, and the
// reference paths of a class that the scopes follow (to the selected flag of
// the graphical representations, and to the project). The class word is read
// from the compiled tables; the rest is held here as rules over the tables
// and one small table of names, checked against the loaded schema by the
// tests. Every answer is computed from the current schema only. Start with
// rpt_attr_reportable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "objectdb/meta.h"

// One column of the table of a to-many link, by the linked class's attribute name.
struct RptColumnSpec {
  const char* attribute;
  uint16_t order;
  int16_t percent;
};

// The reportable word of the class (scope 0's availability).
bool rpt_class_reportable(const MetaClassRecord* cls);
// The attribute is printed in its class's concept: a stored value that is
// transferred (not a unique id, a key mirror, a part of a composite, a
// geometry, colour or font value), a to-one link to a reportable class other
// than the project and the representation, or a to-many link that has columns.
bool rpt_attr_reportable(const MetaAttributeRecord* attr);
// A to-one link is shown by the identifier of the linked occurrence unless
// the linked occurrence is this one's own part (the link is one-to-one): then
// its attributes are inlined.
bool rpt_link_shown_by_identifier(const MetaAttributeRecord* link);
// The columns of a to-many link's table; null (count 0) when it has none.
const RptColumnSpec* rpt_link_columns(const MetaAttributeRecord* link, size_t* count);

// Reference paths: each path is the link attributes walked from an
// occurrence of the class, in order.
using RptPath = std::vector<const MetaAttributeRecord*>;
// The paths of the class that end at a graphical representation (whose
// est_select the scope of the diagram selection reads); empty when none.
std::vector<RptPath> rpt_selection_paths(const MetaClassRecord* cls);
// The class has a path to the project (scope of the data-entry selection).
bool rpt_class_reaches_project(const MetaClassRecord* cls);
