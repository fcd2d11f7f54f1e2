// shell_desc: the application-module descriptor, the caches of the
// presentation schema, and the small readers and writers of their values.
//
// ShellModuleDesc describes a module to the shell: its menus, panes and
// tools, its document kinds and their accepted versions, its window and tool
// hooks, the conversion hook of its documents, the sizes of its view records
// and the handles of the presentation schema. The model module's descriptor
// (mdoc_module_desc) is a static record completed by shell_module_start; the
// current descriptor (shell_current_desc) is the one every model-side routine
// consults. The presentation schema is type-2000 list 9999: 30 classes and
// 129 attributes, numbered in list order across all groups, so a missing
// class leaves its slots null and every other slot where it belongs. Model
// code names them by the MDOC_C_ and MDOC_A_ numbers below. Start with
// ShellModuleDesc.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/mm.h"
#include "objectdb/doc.h"
#include "objectdb/meta.h"
#include "objectdb/prog.h"
#include "objectdb/value.h"
#include "platform/types.h"
#include "screens/ecran_pane.h"
#include "windowing/win.h"

struct MdocView;
struct RgLayerEntry;

// Counts of the descriptor's tables.
constexpr uint16_t SHELL_SCHEMA_CLASSES = 30;
constexpr uint16_t SHELL_SCHEMA_ATTRS = 129;
constexpr uint16_t SHELL_COMMAND_COUNT = 48;
constexpr uint16_t SHELL_TOOL_COUNT = 15;
constexpr uint16_t SHELL_PANE_COUNT = 6;
constexpr uint16_t SHELL_PANE_SLOTS = 8;
constexpr uint16_t SHELL_PRESENTATION_LIST = 9999;

// A tool: the pane whose PALETTE shows it and its id (also its cursor's).
struct PalToolEntry {
  uint16_t pane;
  uint16_t tool;
};

// The cell definitions of one pane slot's item palette.
struct ShellPaneItems {
  uint16_t count;
  const void* table;
};

// A cell of an item palette: {bitmap, class code, initial state}; slot 2's
// cells have no class code.
struct PalItemCell {
  uint16_t bitmap;
  uint32_t class_code;
  uint16_t on;
};
struct PalItemCellPlain {
  uint16_t bitmap;
  uint16_t on;
};

// The load-time conversion of a document kind: its routine is called with
// DOC_HOOK_BEGIN before and DOC_HOOK_END after the load of a file of an older
// release, never for the release this system writes. A hook that raises
// DOC_ERR_ABANDONED ends the load quietly (the user has been told or chose
// to stop).
struct MdocConvHook {
  uint16_t (*hook)(uint16_t phase, MdocConvHook* record);  // null: nothing to convert
  uint32_t reserved;
  DocVersion* file_version;      // the file's record, during the load
  DocVersion* expected_version;  // the accepted record it matched
};

// The descriptor, fields in order.
struct ShellModuleDesc {
  MmHandle table_image;
  uint16_t about_list;
  uint16_t frame_menu_id;
  uint16_t doc_type_list;
  const uint16_t* model_versions;
  const uint16_t* model_file_types;
  const uint16_t* report_versions;
  const uint16_t* report_file_types;
  const uint16_t* transfer_versions;
  const uint16_t* transfer_file_types;
  pl::HWND frame;
  pl::HMENU frame_menu;
  uint16_t pane_count;
  PalPaneDesc* panes;
  uint16_t pane_names_list;
  uint16_t current_pane;
  uint16_t current_tool;
  ShellPaneItems pane_items[SHELL_PANE_SLOTS];
  const RgLayerEntry* layers;
  const PalToolEntry* tools;
  uint16_t model_menu_id;
  const uint16_t* commands;
  uint16_t project_list;
  uint16_t type_name_list;
  uint16_t model_name_list;
  uint16_t windows_allowed;
  uint16_t max_shown;
  WinHandler window_handler;
  pl::HCURSOR (*tool_cursor)(MdocView* view, uint16_t pane, uint16_t tool, pl::HCURSOR fallback);
  void (*tool_action)(MdocView* view, GeoPoint point, uint16_t state, uint16_t pane, uint16_t tool);
  uint16_t (*move_hook)(MdocView* view, void* message, uint32_t count, uint16_t extend);  // set by the editor
  void (*paint_overlay)(MdocView* view, const GeoRect* rect);
  MdocConvHook* conv_hook;
  uint16_t hit_tolerance;
  uint16_t view_part_size;
  MmHandle popup_table;
  pl::HMENU model_menu;
  const MetaClassRecord* schema_classes[SHELL_SCHEMA_CLASSES];
  const MetaAttributeRecord* schema_attrs[SHELL_SCHEMA_ATTRS];
  uint16_t font_slot_count;
  uint16_t first_font_slot;
  uint16_t font_names_list;
  uint16_t free_text_font_number;
  uint16_t stamp_content_font_slot;
  uint16_t stamp_label_font_slot;
  uint16_t select_kind_count;
  uint16_t select_kinds_list;
};

// The model module's descriptor, and the one in force.
extern ShellModuleDesc mdoc_module_desc;
extern ShellModuleDesc* shell_current_desc;

// Command ids of the module's command table that the shell itself runs.
constexpr uint16_t SHELL_CMD_ABOUT = 257, SHELL_CMD_NEW = 513, SHELL_CMD_OPEN = 514, SHELL_CMD_CLOSE = 516,
                   SHELL_CMD_SAVE = 517, SHELL_CMD_SAVE_AS = 518, SHELL_CMD_PASSWORDS = 519,
                   SHELL_CMD_CLONE = 521, SHELL_CMD_SAVE_FOR_REPOSITORY = 522, SHELL_CMD_EXIT = 527,
                   SHELL_CMD_UNDO = 769, SHELL_CMD_CUT = 771, SHELL_CMD_COPY = 772, SHELL_CMD_PASTE = 773,
                   SHELL_CMD_CLEAR = 774, SHELL_CMD_VIEW_TEXT = 1797,
                   SHELL_CMD_SHORTCUTS = 32001;
// The index of a command id in the descriptor's table; -1 when absent.
int16_t shell_command_index(const ShellModuleDesc* desc, uint16_t id);

// The presentation classes, by their number in list 9999.
enum MdocClass : uint16_t {
  MDOC_C_DIAGRAMME = 0, MDOC_C_FONTE = 1, MDOC_C_PROJET = 2, MDOC_C_REP_GRAPHIQUE = 3,
  MDOC_C_REPRESENT = 4, MDOC_C_REPRES_QUILLS = 5,
};
// The presentation attributes used by the shell, by their number in list 9999.
enum MdocAttr : uint16_t {
  MDOC_A_DIAGRAMME_EST_MONTRE = 0, MDOC_A_DIAGRAMME_GRILLE = 2, MDOC_A_DIAGRAMME_GRILLE_ACTIVE = 3,
  MDOC_A_DIAGRAMME_GRILLE_MONTRE = 4, MDOC_A_DIAGRAMME_LE_REPRES_QUILLS = 5, MDOC_A_DIAGRAMME_LES_FONTE = 6,
  MDOC_A_DIAGRAMME_LES_REP_GRAPHIQUE = 7, MDOC_A_DIAGRAMME_NO_RG = 9, MDOC_A_DIAGRAMME_NUMERO = 10,
  MDOC_A_DIAGRAMME_PAGE_MONTRE = 12, MDOC_A_DIAGRAMME_POS = 14, MDOC_A_DIAGRAMME_POS_ETAT = 15,
  MDOC_A_FONTE_FONTE = 17, MDOC_A_FONTE_LE_DIAGRAMME = 18, MDOC_A_FONTE_LE_REPRES_QUILLS = 19,
  MDOC_A_FONTE_NUMERO = 20,
  MDOC_A_PROJET_DATE_CREATION = 21, MDOC_A_PROJET_DATE_MODIF = 22, MDOC_A_PROJET_NOM = 24,
  MDOC_A_REP_GRAPHIQUE_EST_CACHE = 35, MDOC_A_REP_GRAPHIQUE_EST_EVIDENCE = 36,
  MDOC_A_REP_GRAPHIQUE_EST_SELECT = 37, MDOC_A_REP_GRAPHIQUE_LE_DIAGRAMME = 39,
  MDOC_A_REP_GRAPHIQUE_LE_ROLE = 40, MDOC_A_REP_GRAPHIQUE_SURF = 42, MDOC_A_REP_GRAPHIQUE_TYPE_ROLE = 43,
  MDOC_A_REP_GRAPHIQUE_COULEUR = 44, MDOC_A_REP_GRAPHIQUE_COUL_BGD = 45, MDOC_A_REP_GRAPHIQUE_COUL_TXT = 46,
  MDOC_A_REPRESENT_DATE_CREATION = 48, MDOC_A_REPRESENT_DATE_MODIF = 49, MDOC_A_REPRESENT_FORMALISME = 50,
  MDOC_A_REPRESENT_LE_PROJET = 51, MDOC_A_REPRESENT_NOM = 52, MDOC_A_REPRESENT_VERSION = 53,
  MDOC_A_REPRESENT_LE_ROLE = 54, MDOC_A_REPRESENT_FONTE_NOT = 56,
  MDOC_A_REPRES_QUILLS_LE_PROJET = 57, MDOC_A_REPRES_QUILLS_LE_REPRESENT = 58,
  MDOC_A_REPRES_QUILLS_LES_DIAGRAMME = 59, MDOC_A_REPRES_QUILLS_MOT_PASSE_LEC = 61,
  MDOC_A_REPRES_QUILLS_MOT_PASSE_MAJ = 62, MDOC_A_REPRES_QUILLS_MP_PREM_SAUVE = 63,
  MDOC_A_REPRES_QUILLS_NB_MODIF = 64, MDOC_A_REPRES_QUILLS_UNITE_MESURE = 65,
  MDOC_A_REPRES_QUILLS_EST_DIAGRAMME = 66, MDOC_A_REPRES_QUILLS_S_CADRE_IMP = 67,
  MDOC_A_REPRES_QUILLS_S_COULEUR_IMP = 68,
};

// The process-wide caches (copies of the current descriptor's handles) and
// the role names that every class may have.
const MetaClassRecord* mdoc_class(uint16_t number);
const MetaAttributeRecord* mdoc_attr(uint16_t number);
extern const MetaAttrNameRecord* mdoc_role_projet;
extern const MetaAttrNameRecord* mdoc_role_repres_quills;
extern const MetaAttrNameRecord* mdoc_role_diagramme;
extern const MetaAttrNameRecord* mdoc_role_rep_graphique;
// An attribute of a presentation class that list 9999 does not name; 256
// when the class lacks it.
const MetaAttributeRecord* mdoc_attr_named(uint16_t class_number, const char* name);
// Fills the caches from the descriptor (the descriptor becomes current).
void mdoc_cache_schema(ShellModuleDesc* desc);
// Binds list 9999 into the descriptor's two tables.
void shell_bind_presentation_schema(ShellModuleDesc* desc);

// Values of attributes (direct reads and writes, each write its own
// transaction nested in the caller's).
// 1 when the value is not null and true.
uint16_t shell_read_bool(const BdValue* object, const MetaAttributeRecord* attr);
// The number held (unsigned types of any width); 0 for null, and *present 0.
uint32_t shell_read_number(const BdValue* object, const MetaAttributeRecord* attr, uint16_t* present);
// The text of a text attribute into buffer (cut to size - 1); empty for null.
void shell_read_text(const BdValue* object, const MetaAttributeRecord* attr, char* buffer, uint16_t size);
// The object a link to one names (a null key for none).
void shell_read_link(const BdValue* object, const MetaAttributeRecord* attr, BdObjectKey* out);
// 1 when the attribute is null.
uint16_t shell_is_null(const BdValue* object, const MetaAttributeRecord* attr);
void shell_write_bool(const BdValue* object, const MetaAttributeRecord* attr, uint16_t value);
void shell_write_number(const BdValue* object, const MetaAttributeRecord* attr, uint32_t value);
void shell_write_text(const BdValue* object, const MetaAttributeRecord* attr, const char* text);
void shell_write_link(const BdValue* object, const MetaAttributeRecord* attr, const BdValue* target);
// A POINT or RECT value from its coordinates.
void shell_write_point(const BdValue* object, const MetaAttributeRecord* attr, int32_t x, int32_t y);
void shell_write_rect(const BdValue* object, const MetaAttributeRecord* attr, const GeoRect& r);
// The rectangle held, and 1; 0 for null.
uint16_t shell_read_rect(const BdValue* object, const MetaAttributeRecord* attr, GeoRect* out);
// The objects a cursor delivers into o, the cursor closed whatever happens.
std::vector<BdObjectKey> shell_collect_keys(BdCursor cursor, const BdObjectKey& o);
// The objects a role reaches from a live object (none for a null or dead one).
std::vector<BdObjectKey> shell_related(const BdValue* object, const MetaAttributeRecord* role);
