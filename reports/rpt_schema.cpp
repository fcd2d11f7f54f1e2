/*
 * Answers which classes, attributes and links a report shows, from the loaded schema and a few
 * constant tables. The attribute rule branches on the value type, using the class rule for to-one
 * links and the column tables for to-many links. Classes and links are matched by name, so a name
 * that the schema does not have gives a negative or empty result and not an error. No state is
 * kept between calls.
 */
#include "reports/rpt_schema.h"

#include <cstring>

#include "foundation/val.h"

namespace {

// The word of a class record that marks it reportable, and the attribute
// word that marks a value transferred.
constexpr uint16_t kClassReportableWord = 68;
constexpr uint16_t kAttrTransferWord = 84;

// Value types that a report never prints: identifiers, keys, discriminators,
// geometry, colours, fonts, pictures.
constexpr uint16_t kUnprinted[] = {VAL_TS, VAL_CLE, VAL_ROLE, VAL_DOMAINE, VAL_HM, VAL_HM_HIERAR,
                                   VAL_COORD_X, VAL_COORD_Y, VAL_RECT, VAL_POINT, VAL_FONTE,
                                   VAL_COULEUR, VAL_PRINT};

struct LinkColumns {
  const char* cls;
  const char* link;
  const RptColumnSpec* columns;
  size_t count;
};

// The percentages of a table add up to 100, here 40 + 30 + 15 + 15.
constexpr RptColumnSpec kAttributes[] = {
    {"nom", 0, 40}, {"le_domaine", 1, 30}, {"longueur", 2, 15}, {"nb_decimale", 3, 15}};
constexpr RptColumnSpec kArcs[] = {{"nom", 0, 40}, {"conn_min", 1, 30}, {"conn_max", 2, 30}};
constexpr RptColumnSpec kValues[] = {{"valeur", 0, 40}, {"notice", 1, 60}};

// The tables of the to-many links that a report shows.
constexpr LinkColumns kLinkColumns[] = {
    {"ent_ass", "les_attribut", kAttributes, std::size(kAttributes)},
    {"entite", "les_arc", kArcs, std::size(kArcs)},
    {"association", "les_arc", kArcs, std::size(kArcs)},
    {"domaine", "les_valeur_dom", kValues, std::size(kValues)},
};

// The paths of the diagram selection: from an occurrence to its graphical representation.
struct SelectionPath {
  const char* cls;
  // The walk stops at the first null, so a path may be shorter than the array.
  const char* steps[3];
};
constexpr SelectionPath kSelectionPaths[] = {
    {"entite", {"les_rg_entite", "le_rep_graphique", nullptr}},
    {"association", {"le_rg_asso", "le_rep_graphique", nullptr}},
    {"arc", {"le_rg_arc", "le_rep_graphique", nullptr}},
};

uint16_t type_code(const MetaAttributeRecord* attr) {
  return attr->type() ? attr->type()->code() : 0;
}

bool named(const MetaClassRecord* cls, const char* name) {
  return cls && cls->name() && std::strcmp(cls->name(), name) == 0;
}

MetaClassRecord* link_target(const MetaAttributeRecord* attr) {
  return attr->link() ? attr->link()->target() : nullptr;
}

}  // namespace

bool rpt_class_reportable(const MetaClassRecord* cls) {
  return cls && cls->number<kClassReportableWord>() != 0;
}

// The type decides first. Links and choice values return before the composite and unique id tests,
// so those bear on the remaining values alone, which then still need a nonzero transfer word.
bool rpt_attr_reportable(const MetaAttributeRecord* attr) {
  uint16_t code = type_code(attr);
  if (code == VAL_CONN_1) {
    MetaClassRecord* target = link_target(attr);
    return rpt_class_reportable(target) && !named(target, "projet") && !named(target, "repres_quills");
  }
  if (code == VAL_CONN_N) {
    size_t n = 0;
    return rpt_link_columns(attr, &n) != nullptr;
  }
  if (code == VAL_CHOIX) return attr->number<kAttrTransferWord>() != 0;
  for (uint16_t u : kUnprinted)
    if (u == code) return false;
  if (attr->composite() || attr == attr->owner_class()->unique_id()) return false;
  return attr->number<kAttrTransferWord>() != 0;
}

bool rpt_link_shown_by_identifier(const MetaAttributeRecord* link) {
  const MetaLinkRecord* l = link->link();
  // An inverse with max 1 answers false; a link without an inverse answers true, as nothing then
  // shows the target to be this occurrence's own part.
  return !(l && l->inverse() && l->inverse()->max() == 1);
}

const RptColumnSpec* rpt_link_columns(const MetaAttributeRecord* link, size_t* count) {
  *count = 0;
  for (const LinkColumns& c : kLinkColumns) {
    // Matches the class that owns the attribute, so the table's cls must name that owner.
    if (named(link->owner_class(), c.cls) && std::strcmp(link->name(), c.link) == 0) {
      *count = c.count;
      return c.columns;
    }
  }
  return nullptr;
}

std::vector<RptPath> rpt_selection_paths(const MetaClassRecord* cls) {
  std::vector<RptPath> out;
  for (const SelectionPath& p : kSelectionPaths) {
    if (!named(cls, p.cls)) continue;
    RptPath path;
    const MetaClassRecord* at = cls;
    for (const char* step : p.steps) {
      if (!step) break;
      const MetaAttributeRecord* a = at ? bd_class_attr_by_name(at, step) : nullptr;
      if (!a) {
        // One missing step drops the whole path, since a partial one would end at the wrong class.
        path.clear();
        break;
      }
      path.push_back(a);
      at = link_target(a);
    }
    // The end must be rep_graphique because selected_in_diagram() reads that class's est_select on
    // whatever the path reaches.
    if (!path.empty() && named(at, "rep_graphique")) out.push_back(path);
  }
  return out;
}

// Looks for a direct link by name and does not follow links any further.
bool rpt_class_reaches_project(const MetaClassRecord* cls) {
  if (!cls) return false;
  return named(cls, "projet") || bd_class_attr_by_name(cls, "le_projet") ||
         bd_class_attr_by_name(cls, "le_repres_quills");
}
