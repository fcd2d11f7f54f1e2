// dict_tools: the tools of the project dictionary that the Project and Model
// menus open: the base types and domains generator and the coded names
// generator and the common items generator.
//
// Each tool is a modal dialog over an options record and a run that does the
// work in one transaction of its own. The runs are separate from their
// dialogs so that the menu command and a caller without a window do the same
// thing. The base types generator only adds what the project lacks; the coded
// names generator writes every coded name it derives (or, in a partial run,
// only the missing ones) and numbers a clash within the occurrence's parent,
// ending with MOD_ERR_NO_FREE_NAME past DICT_NAME_COUNTER_MAX. Start with
// gen_base_types_run and gen_coded_names_run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "foundation/strm.h"
#include "objectdb/meta.h"

#include "objectdb/value.h"
#include "windowing/win.h"

// Commands of the model window that reach the tools.
constexpr uint16_t DICT_CMD_PROJECT_BASE_TYPES = 1298;
constexpr uint16_t DICT_CMD_PROJECT_CODED_NAMES = 1299;
constexpr uint16_t DICT_CMD_MODEL_CODED_NAMES = 1551;

// Resources.
constexpr uint16_t GEN_LIST_DBMS = 4600;        // "name;number" per system offered
constexpr uint16_t GEN_LIST_RESULTS = 4602;     // the texts of the report alert
constexpr uint16_t GEN_LIST_TYPES_BASE = 4610;  // + the system's number: its types
constexpr uint16_t GEN_DIALOG_BASE_TYPES = 4601;
constexpr uint16_t GEN_ID_DBMS = 4, GEN_ID_ABBREVIATED = 5, GEN_ID_DOMAINS = 6;
constexpr uint16_t GEN_DIALOG_CODED_NAMES = 4750;
constexpr uint16_t GEN_STRING_CODED_DONE = 4750;
constexpr uint16_t GEN_LIST_CODED_PROJECT = 4750;  // class codes, in their order of processing
constexpr uint16_t GEN_LIST_CODED_MODEL = 20110;
constexpr uint16_t GEN_ID_COMPLETE = 4, GEN_ID_PARTIAL = 5, GEN_ID_REPLACEMENT = 9, GEN_ID_MAX_LENGTH = 10,
                   GEN_ID_PER_WORD = 12;

// Base types and domains.
struct GenBaseTypesOptions {
  uint16_t dbms;         // the number of the system (list 4600)
  uint16_t abbreviated;  // drop the bracketed part of a type's name
  uint16_t domains;      // add a domain of the same name per type
  uint16_t cancelled;
};
struct GenBaseTypesCounts {
  uint32_t types;
  uint32_t domains;
};

// The name and the uniform-value flag of one entry of a types list
// ("CHAR[ACTER];0"): the bracketed part dropped when abbreviated, else kept
// without its brackets.
void gen_base_type_entry(const char* entry, uint16_t abbreviated, char* name, size_t size, uint16_t* uniform);
// Adds the missing base types (and domains) of the system in one transaction.
GenBaseTypesCounts gen_base_types_run(const BdValue* project, const GenBaseTypesOptions& options);
// The text of the alert that ends the command.
void gen_base_types_result_text(char* buffer, size_t size, const GenBaseTypesCounts& counts, uint16_t domains);
// Appends one item per system to the menu, command id first + the system's number.
void gen_fill_dbms_menu(pl::HMENU menu, uint16_t first);
// 1 unless the user cancelled.
uint16_t gen_base_types_dialog(GenBaseTypesOptions* options);
int16_t gen_base_types_event(pl::HWND dialog, WinEvent* event);
void gen_base_types_command(pl::HWND window, const BdValue* project, uint16_t dbms);

// Coded names.
struct GenCodedOptions {
  uint16_t accepted;
  char replacement;
  uint16_t max_length;  // 4 to 240
  uint16_t per_word;    // 1 to max_length
  uint16_t partial;     // keep the coded names already set
};
// The options of the run: the dialog offers the last values again.
GenCodedOptions& gen_coded_options();
// The coded name of a name (null name: empty text and 0); 1 otherwise.
uint16_t gen_coded_name(const char* name, const GenCodedOptions& options, char* out, size_t size);
// The candidate numbered n: the coded name cut to leave room for n's digits.
void gen_coded_numbered(const char* coded, uint32_t n, uint16_t max_length, char* out, size_t size);
// Numbers the coded name (1, 2 ...) until is_free accepts it; raises
// MOD_ERR_NO_FREE_NAME when every number up to DICT_NAME_COUNTER_MAX is taken.
void gen_coded_make_unique(char* coded, size_t size, uint16_t max_length,
                           const std::function<bool(const char*)>& is_free);
// Writes the coded names of the owner's classes (a projet or a
// repres_quills occurrence) in one transaction.
void gen_coded_names_run(const BdValue* owner, const GenCodedOptions& options);
int16_t gen_coded_names_event(pl::HWND dialog, WinEvent* event);
void gen_coded_names_command(pl::HWND frame, const BdValue* owner);

// Common items.
constexpr uint16_t GEN_ITEMS_DATA_ELEMENTS = 0, GEN_ITEMS_CHARACTERISTICS = 1, GEN_ITEMS_ATTRIBUTES = 2;
constexpr uint16_t GEN_LIST_ITEMS = 4700;         // report name, prompt, completion message
constexpr uint16_t GEN_LIST_ITEMS_TITLES = 4701;  // by kind; STRING 4701 for attributes
constexpr uint16_t GEN_STRING_ITEMS_TITLE = 4701;
constexpr uint16_t GEN_LIST_ITEMS_TEXTS = 4702;   // the report's words
constexpr uint16_t GEN_LIST_ITEMS_LINKED = 4703;  // the linked column, by kind; STRING 4704 for attributes
constexpr uint16_t GEN_STRING_ITEMS_LINKED = 4704;

struct GenItemsContext {
  uint16_t kind;
  BdObjectKey project;
  const MetaClassRecord* source_class;
  const MetaAttributeRecord* nom;
  const MetaAttributeRecord* item_link;  // the source's le_item_commun
  uint16_t complete;                     // also the sources already linked
  uint16_t link_only;                    // an item of the same name is linked, not copied
  uint16_t report_only;                  // the changes are abandoned at the end
  StrmStream* report;
};
// The dialog: the titles (one shown, by kind), the options.
constexpr uint16_t GEN_DIALOG_ITEMS = 4700;
constexpr uint16_t GEN_ID_ITEMS_TITLE_DATA = 13, GEN_ID_ITEMS_TITLE_CHARACTERISTICS = 10,
                   GEN_ID_ITEMS_TITLE_ATTRIBUTES = 15, GEN_ID_ITEMS_TITLE_COLUMNS = 14, GEN_ID_ITEMS_TITLE_BLANK = 16;
constexpr uint16_t GEN_ID_ITEMS_COMPLETE = 4, GEN_ID_ITEMS_PARTIAL = 5, GEN_ID_ITEMS_REPORT_ONLY = 6,
                   GEN_ID_ITEMS_LINK_ONLY = 8, GEN_ID_ITEMS_NEW_ITEM = 9;
// The report: a text file, always asked, deleted when it stays empty.
constexpr uint16_t GEN_ITEMS_REPORT_MODE = STRM_MODE_ASK | STRM_MODE_QUIET | 0x0001;
constexpr uint16_t DICT_CMD_ITEMS_ATTRIBUTES = 4097, DICT_CMD_ITEMS_DATA_ELEMENTS = 4098,
                   DICT_CMD_ITEMS_CHARACTERISTICS = 4099;
struct GenItemsRequest {
  BdObjectKey source;  // the project, or the model for attributes
  uint16_t kind;
};

// The sources of the kind: the model's attributes (source key a
// repres_quills), or the project's data elements or non-QL characteristics.
std::vector<BdObjectKey> gen_common_items_sources(const BdValue* source_key, uint16_t kind);
// Fills the kind, the project and the source class's attributes.
void gen_common_items_context(GenItemsContext* context, const BdValue* source_key, uint16_t kind);
// Generates and reports in one transaction, abandoned when report-only.
void gen_common_items_run(const std::vector<BdObjectKey>& sources, const GenItemsContext& context);
int16_t gen_common_items_event(pl::HWND dialog, WinEvent* event);
void gen_common_items_command(const BdValue* source, uint16_t kind);

// The model window's commands of the tools: 1 when the id is one of them.
uint16_t dict_tools_command(pl::HWND window, const BdValue* project, const BdValue* model, uint16_t id);
