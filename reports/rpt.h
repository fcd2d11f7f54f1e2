// rpt: the report parameters record, its concept and descriptor entries, and its defaults.
//
// A Report Parameters window edits one RptParameters record: the page layout
// of a report (margins, page numbering, line width, header and footer
// templates and fonts, header page), its scope and its contents, one concept
// entry per class of the meta-dictionary in table order, each with one
// descriptor per printable attribute or complementary characteristic of its
// class. What is printable, and how a link is shown, is the report view of
// the meta-dictionary (rpt_schema.h). The record is native: its texts are
// byte strings and its arrays vectors, so a copy is a whole independent
// record (the parameter file reader fills a copy and swaps it in only when
// the whole file was read). The subsystem's files divide the work so:
// rpt_schema (what the meta-dictionary says of reports), rpt (this record),
// rpt_file (report parameter files), rpt_template (header and footer
// templates), rpt_scope (scopes and occurrence lists), rpt_print (the
// generation driver and the page cycle), rpt_body (the body of a concept),
// rpt_text (text output), rpt_window and rpt_contents (the windows). Start
// with rpt_new_parameters.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/file.h"
#include "foundation/mm.h"
#include "graphics/gp.h"
#include "objectdb/meta.h"
#include "objectdb/value.h"
#include "platform/types.h"

// Flags of the record.
constexpr uint16_t RPT_MODIFIED = 1;
constexpr uint16_t RPT_UNTITLED = 2;

// Flags of a concept entry.
constexpr uint16_t RPT_C_NEW_PAGE = 1;   // "N.P.": each occurrence starts a new page
constexpr uint16_t RPT_C_COLUMNS = 2;    // "Col.": occurrences are rows of a table
constexpr uint16_t RPT_C_PRINTED = 4;    // "Pr."
constexpr uint16_t RPT_C_IN_SCOPE = 8;   // available in the scope last applied

// Flags of a descriptor.
constexpr uint16_t RPT_D_NEW_PAGE = 1;  // "N.P.": the descriptor starts a new page
constexpr uint16_t RPT_D_PRINTED = 2;   // "Pr."

// Kinds of a descriptor (and of a column of a sub-list).
constexpr uint16_t RPT_K_PLAIN = 1;           // a plain attribute
constexpr uint16_t RPT_K_LINK_ONE = 2;        // a to-one link shown by the linked identifier
constexpr uint16_t RPT_K_LINK_MANY = 3;       // a to-many link shown as a table
constexpr uint16_t RPT_K_CHARACTERISTIC = 4;  // a complementary characteristic
constexpr uint16_t RPT_K_CHOICE = 5;          // an enumerated value
constexpr uint16_t RPT_K_COMMON_ITEM = 6;     // le_item_commun of sous_struct
constexpr uint16_t RPT_K_STRUCTURE = 7;       // le_noeud_struct of structure

constexpr uint16_t RPT_SCOPE_COUNT = 3;
constexpr uint16_t RPT_ORDER_CHARACTERISTIC = 9999;  // the order of a new characteristic

// Resources.
constexpr uint16_t RPT_LIST_DEFAULTS = 1000;      // name, document name, codes, margins ...
constexpr uint16_t RPT_LIST_SCOPES = 1100;        // the scope names
constexpr uint16_t RPT_LIST_STRUCTURE = 1008;     // item 0 "Common Item / Structure"
constexpr uint16_t RPT_LIST_UNITS = 9006;         // "Unit (CM)", "Unit (Inch)"
constexpr uint16_t RPT_DEFAULT_REPORT_NAME = 12;  // item of list 1000: "rep_txt"

// Units of a representation.
constexpr uint32_t RPT_UNIT_CM = 1;
constexpr uint32_t RPT_UNIT_INCH = 2;

// One column of the sub-list of a to-many link, or one identifier part of a
// to-one link.
struct RptColumn {
  int16_t percent = 100;  // width in percent of the available width
  uint16_t order = 0;
  int32_t x = 0, width = 0;  // set when the table heading is drawn
  uint16_t kind = RPT_K_PLAIN;
  std::vector<RptColumn> parts;  // a column that is a link: its identifier parts
  const MetaAttributeRecord* attribute = nullptr;
};

struct RptDescriptor {
  std::string text;  // the characteristic's name (kind 4)
  GpFontSpec label_font, value_font;
  uint16_t flags = RPT_D_PRINTED;
  int32_t x = 0, width = 0, line_height = 0, descent = 0;  // layout of one generation
  uint16_t order = 0;
  uint16_t kind = RPT_K_PLAIN;
  std::vector<RptColumn> sub;
  const MetaAttributeRecord* attribute = nullptr;  // null for kind 4
  const MetaAttributeRecord* parent = nullptr;     // the link through which it is reached
  // While a table row block is printed: the texts of this cell's rows.
  std::vector<std::string> cell_rows;
};

struct RptConceptEntry {
  uint16_t flags = 0;
  uint16_t scope_set = 0;                   // bit i: available in scope i
  uint16_t scope_order[RPT_SCOPE_COUNT] = {};
  uint16_t order = 0;                       // position in the current scope
  // Layout of one generation: table (value and label line height and
  // descent), record (widest caption, width of ":").
  int32_t value_height = 0, value_descent = 0, label_height = 0, label_descent = 0;
  int32_t caption_width = 0, colon_width = 0;
  std::vector<RptDescriptor> descriptors;
  const MetaClassRecord* cls = nullptr;
  std::vector<MmHandle> occurrences;  // one generation's occurrence list
  bool has_occurrences = false;       // the list exists (it holds at least one)
};

struct RptScope;

struct RptParameters {
  pl::HWND window = 0;
  BdObjectKey representation{};
  uint16_t flags = RPT_UNTITLED;
  FileRef file = nullptr;  // the parameter file, null while untitled; owned
  uint16_t first_page = 1;
  std::string name, document_name;
  std::string header_text, footer_text;  // display forms, empty until shown
  std::string header_code, footer_code;  // code forms: printed and saved
  GpFontSpec header_font, footer_font, header_page_font;
  float top = 0, bottom = 0, left = 0, right = 0;  // in the representation's unit
  uint16_t carriage_return = 0;
  uint16_t line_width = 80;
  uint16_t header_page = 0;
  uint16_t scope = 0;
  RptScope* scopes = nullptr;  // the table shared by all records
  pl::HWND contents_dialog = 0;
  MmHandle printer = 0;  // owned
  uint32_t unit = RPT_UNIT_CM;
  std::vector<RptConceptEntry> concepts;
};

// The module default font: a copy of the program's report font, changed by
// "Default Font...".
GpFontSpec& rpt_default_font();

// Creating and freeing.
// A new record for a representation: concepts built from the meta-dictionary
// of the current base, the scopes initialised, every default set. Raises
// what the memory manager and the database raise.
RptParameters* rpt_new_parameters(const BdObjectKey& representation, uint32_t unit);
// Frees the record with its file and printer records.
void rpt_free_parameters(RptParameters* record);
// The scalar defaults of list 1000 (margins in the record's unit), the
// default printer, cleared display texts, scope 0.
void rpt_record_defaults(RptParameters* record);
// Scalar defaults, then the defaults of every concept and descriptor, the
// descriptors sorted by order, the default font applied, each scope's order
// set from the concepts' default order.
void rpt_set_defaults(RptParameters* record);
// Applies a font to every font of the record (headers and labels bold).
void rpt_apply_default_font(RptParameters* record, const GpFontSpec& font);

// Building the entries.
void rpt_concepts_build(RptParameters* record);
// A kind-4 descriptor for a characteristic named name, reached through parent.
RptDescriptor rpt_characteristic_descriptor(const std::string& name, const MetaAttributeRecord* parent);
// A characteristic of the class: in its concept, and, reached through their
// links, in the concepts of the classes its ROLE attributes lead to. Each
// visits every such concept with the link (null for the class's own).
void rpt_characteristic_each(RptParameters* record, const MetaClassRecord* cls,
                             const std::function<void(RptConceptEntry&, const MetaAttributeRecord*)>& visit);
void rpt_characteristic_add(RptParameters* record, const MetaClassRecord* cls, const std::string& name);
// The index of the class's concept entry, -1 when none.
int32_t rpt_concept_find(const RptParameters* record, const MetaClassRecord* cls);
// Stable sort of a concept's descriptors by ascending order.
void rpt_sort_descriptors(RptConceptEntry* entry);

// Captions.
// Item n of a string list, "" when the list or the item is missing.
std::string rpt_list_item(uint16_t list, uint16_t item);
// First letter upper case, the others lower case.
std::string rpt_capitalised(const std::string& text);
// The caption of a concept: item 0 of its class's display list, capitalised.
std::string rpt_concept_caption(const MetaClassRecord* cls);
// The caption (plural 0) or plural caption (1) of a descriptor; a
// characteristic's name unchanged.
std::string rpt_descriptor_caption(const RptDescriptor& d, bool plural);
