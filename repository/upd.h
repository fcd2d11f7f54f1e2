// upd: the update engine, which carries the differences of the project-level
// objects of one base into another.
//
// A run compares a source base with a target base (a model into a
// repository, a repository into a model, or a repository into another) and
// goes through four stages, each over the one array of occurrence records:
// the selection collects the source's occurrences reachable from its
// project (repo_update_select.cpp), the comparison pairs each with its
// counterpart in the target and decides whether it is added, modified or
// left alone, and which target occurrences are deleted
// (repo_update_compare.cpp), the transfer writes those decisions into the
// target inside one transaction (repo_update_transfer.cpp), and the report
// lists them in a text file (repo_update_report.cpp). In evaluate mode the
// transfer's transaction is undone at once, so the target ends as it was and
// only the report remains. Which classes and attributes take part, and what
// may be done to each, comes from the capability table and the concept
// table, both derived from the loaded schema (repo_update_concepts.cpp).
// Every access to either base is bracketed by upd_base_push and
// upd_base_pop, so the engine leaves current the base it found. A run that
// fails leaves the target and the model as they were. Start with upd_run.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/err.h"
#include "foundation/intl.h"
#include "foundation/mm.h"
#include "foundation/strm.h"
#include "objectdb/meta.h"
#include "objectdb/value.h"
#include "platform/types.h"

// Errors.
constexpr ErrCode UPD_ERR_NO_PRODUCT_DATA = 4877;  // a representation without its product data
constexpr ErrCode UPD_ERR_INTEGRITY = 4887;        // a violation other than a duplicate at the commit
constexpr ErrCode UPD_ERR_REPORT_WRITE = 4894;
constexpr ErrCode UPD_ERR_REPORT_CLOSE = 4898;

// Resources.
constexpr uint16_t UPD_LIST_LABELS = 23100;     // days, day, the source and target labels ...
constexpr uint16_t UPD_LIST_UPDATE = 23101;     // the wording of an update
constexpr uint16_t UPD_LIST_EVALUATE = 23102;   // the wording of an evaluation
constexpr uint16_t UPD_LIST_REASONS = 23103;    // rejection reasons 1 to 8
constexpr uint16_t UPD_LIST_SUBCONCEPTS = 23104;
constexpr uint16_t UPD_LIST_PROGRESS = 23108;   // bar captions and titles
constexpr uint16_t UPD_LIST_REPORT = 23110;     // the report's texts
constexpr uint16_t UPD_STRING_NO_MEMORY = 23105;

// Directions and modes.
constexpr uint8_t UPD_MODEL_TO_REPOSITORY = 0, UPD_REPOSITORY_TO_MODEL = 1, UPD_REPOSITORY_TO_REPOSITORY = 2;
constexpr uint8_t UPD_EVALUATE = 0, UPD_UPDATE = 1;

// Actions of an occurrence (state bits 0-1).
constexpr uint8_t UPD_MODIFY = 0, UPD_ADD = 1, UPD_DELETE = 2, UPD_NONE = 3;

// Flags of an occurrence.
constexpr uint16_t UPD_F_ADD = 1, UPD_F_MODIFY = 2, UPD_F_DELETE = 4, UPD_F_RETAINED = 8, UPD_F_IN_SCOPE = 16,
                   UPD_F_NOT_BY_IDENT = 32, UPD_F_CONFIRMED = 64;

// Rejection reasons: 1 to 8 are texts of list 23103; 9 to 11 are changes
// planned and not done, which no report section shows.
constexpr uint8_t UPD_R_PARENT_MISSING = 8, UPD_R_ADD_NOT_DONE = 9, UPD_R_MODIFY_NOT_DONE = 10,
                  UPD_R_DELETE_NOT_DONE = 11;

// Flag word bits of a capability.
constexpr uint16_t UPD_C_LINK = 1 << 6, UPD_C_TO_ONE = 1 << 7, UPD_C_CARRIED = 1 << 8,
                   UPD_C_TRANSFERABLE = 1 << 9, UPD_C_PROJECT = 1 << 10, UPD_C_BY_REFERENCE = 1 << 11,
                   UPD_C_WRITE_MODIFY = 1 << 12, UPD_C_WRITE_ADD = 1 << 13, UPD_C_USER_VALUES = 1 << 14,
                   UPD_C_FOLLOW_ALL = 1 << 15;
// Byte A.
constexpr uint8_t UPD_A_OWNING = 1, UPD_A_CASCADE = 4, UPD_A_COMPARED = 8, UPD_A_DATE_MODIF = 16,
                  UPD_A_SINGLE_REF = 32, UPD_A_FOLLOW_SELECTED = 64, UPD_A_SHOWN = 128;
// Byte B.
constexpr uint8_t UPD_B_PARENT = 1;

// A set of attributes by bit number (1 to 47; 48 and above never enter).
constexpr uint16_t UPD_SET_BITS = 48;
struct UpdDescriptorSet {
  uint8_t bits[6];
  void set(uint16_t n);
  void clear(uint16_t n);
  bool test(uint16_t n) const;
  void clear_all();
  void set_all();
  bool any() const;
};

// What the engine may do with one attribute.
struct UpdCapability {
  const MetaAttributeRecord* attr;
  uint16_t flags;
  uint8_t a, b;
  uint8_t bit;  // the attribute's bit number, 0 for none
  uint16_t hook; // 1: the add and modify writes use the database's constant instead
};

// What the engine may do with the occurrences of a concept in one direction.
struct UpdOptionBlock {
  uint16_t add, modify, del, compared, selected;
  uint8_t replace;
  int16_t parent;  // the position of the descriptor that decides, -1 none
};

struct UpdSelection;
struct UpdOccurrence;
using UpdHook = uint16_t (*)(UpdSelection& s, UpdOccurrence& r);

// A project-level class, or a kind of occurrence within one.
struct UpdConceptDescriptor {
  const MetaClassRecord* cls;
  uint8_t position;
  uint8_t name_position;
  const MetaKeyRecord* internal_key;  // kind 1, rank 1
  const MetaKeyRecord* ident;         // kind 2, rank 1
  UpdHook hook;
  UpdOptionBlock blocks[3];
  uint8_t options_rank;
  int16_t class_descriptor;  // a sub-concept's class, -1 for a class
  int16_t sub_concept;       // item of list 23104, -1 for a class
  uint16_t has_resolver;
  uint16_t in_report, match_key, match_ident, always_ident, selectable;
};

struct UpdConceptTable {
  std::vector<UpdConceptDescriptor> d;
  uint16_t project;              // the project's position
  BdObjectKey source_current{};  // the current representation, direction 1
  BdObjectKey target_current{};
  uint16_t stale = 1;
};

// One occurrence of a run.
struct UpdOccurrence {
  BdObjectKey source{};  // null: it exists only in the target
  BdObjectKey target{};
  uint8_t state = UPD_NONE;
  uint16_t flags = 0;
  uint8_t reason = 0;
  uint8_t descriptor = 0;
  UpdDescriptorSet differences{};
  uint32_t conflicts = 0;
  std::string text;            // a deletion's display text, kept before the object goes
  std::vector<std::string> values;  // per differing or conflicting attribute: name, old, new
  uint32_t report_rank = 0xFFFFFFFF;
  uint8_t action() const { return state & 3; }
};

struct UpdOptions {
  uint8_t direction = 0;
  uint16_t dated_modifications = 0;
  uint16_t include_comments = 0;
  uint16_t rewrite_keys = 1;
  DateTime started{};
  DateTime ended{};
  uint16_t match_method = 0;
  uint16_t target_changed = 0;
};

struct UpdSelection {
  MmHandle source = 0;
  MmHandle target = 0;
  std::vector<UpdOccurrence> occurrences;
  UpdConceptTable* concepts = nullptr;
  UpdOptions* options = nullptr;
  uint8_t direction = 0;
  uint8_t scope = 0;  // 0 all occurrences, 1 selected occurrences
  BdObjectKey project{};
  BdObjectKey target_project{};
  std::vector<BdObjectKey> selected;  // scope 1
  MmHandle selection_base = 0;        // the base they were selected in
  MmHandle screen = 0;                // the data-entry screen instance they were selected in
  std::vector<std::pair<BdObjectKey, uint8_t>> links;  // deletion candidates
  uint8_t mode = 0;
  uint16_t order = 4;
};

// One section of the report.
struct UpdReportSection {
  uint32_t count;
  std::vector<uint32_t> per_concept;
  uint16_t* detail;
};

struct UpdReport {
  uint8_t mode = 0;
  uint16_t wording = UPD_LIST_EVALUATE;
  StrmStream stream{};
  uint16_t parameters = 1;
  uint16_t additions = 1, modifications = 1, deletions = 1, rejections = 1;
  uint16_t values = 0, old_new_values = 0;
  uint16_t conflicts = 1, conflict_values = 1;
  uint16_t open = 0;
  UpdReportSection sections[5];
};

struct UpdContext {
  MmHandle source = 0;
  MmHandle target = 0;
  UpdConceptTable concepts;
  UpdOptions options;
  UpdSelection selection;
  UpdReport report;
  std::vector<UpdCapability> capabilities;  // in the attribute table's order
  std::vector<MmHandle> base_stack;
  uint16_t model_prepared = 0;
};

// The context, made once and kept for the program's life.
UpdContext* upd_context_create();
UpdContext* upd_context();  // null until created
void upd_context_destroy();  // at the module's end: the context is built on the schema of its run
extern uint16_t upd_in_progress;

// Current bases.
MmHandle upd_base_push(MmHandle base);
void upd_base_pop();

// Helpers of every stage.
uint16_t upd_progress_step(uint32_t count);  // 1, 5, 10 or 15
int16_t upd_name_compare(const char* a, const char* b);
void upd_clear_undo(MmHandle base);
void upd_base_title(char* text, MmHandle base);  // REPO_NAME_MAX + 1 bytes
uint16_t upd_same_project(MmHandle base, MmHandle other);
// The common-item check of the base's project and, unless project_only, of
// its current representation; 1 when the user chose to stop.
uint16_t upd_check_common_items(MmHandle base, uint16_t project_only);
// The text cut to the width (world units, in the dialog's port) with "..."
// at its end when it is wider; only "..." when even that does not fit.
void upd_fit_title(pl::HWND dialog, char* text, size_t size, int32_t width);

// The run. The report is opened first (upd_report_open) by the caller;
// raises the run's error after the target was put back.
void upd_run(UpdContext* c, uint8_t mode);
// The message of a failed run; answers 1 when handled, else raises again.
void upd_run_failed(ErrCode code, uint8_t mode);

// Capabilities and concepts.
void upd_capabilities_build(std::vector<UpdCapability>* out, const UpdOptions& options);
const UpdCapability* upd_capability_of(const MetaAttributeRecord* attr);
void upd_concepts_build(UpdConceptTable* out);
const UpdConceptDescriptor* upd_concept_of_class(const UpdConceptTable& t, const MetaClassRecord* cls);
// The descriptor of an occurrence (its sub-concept when the class has one);
// null when the class has none. The occurrence's base is current.
const UpdConceptDescriptor* upd_concept_for(const UpdConceptTable& t, const MetaClassRecord* cls,
                                            uint8_t direction, const BdValue* occurrence);
const UpdConceptDescriptor* upd_concept_sub(const UpdConceptTable& t, int16_t sub);
uint16_t upd_any_deletion(const UpdConceptTable& t, uint8_t direction);
// The concept's display name, its first letter upper-cased.
std::string upd_concept_name(const UpdConceptDescriptor& d);

// Stages.
void upd_select(UpdSelection& s);
void upd_compare(UpdSelection& s);
uint16_t upd_permissions(UpdSelection& s, UpdOccurrence& r);
void upd_transfer(UpdSelection& s);
void upd_undo_target(UpdOptions& options, MmHandle target);
void upd_sort(UpdSelection& s, uint16_t order);
UpdOccurrence* upd_occurrence_find(UpdSelection& s, const BdObjectKey& object, int16_t descriptor);
uint32_t upd_source_count(MmHandle base);
// Takes the selected occurrences of the active data-entry screen page, but
// its main occurrence, whose concepts are selectable in the selection's
// direction; 1 when it kept at least one.
uint16_t upd_selection_from_screen(UpdSelection& s);
// Forgets the selected occurrences.
void upd_selection_forget(UpdSelection& s);

// The report.
void upd_report_init(UpdReport& r, uint16_t concept_count);
// Asks for the report's file (default "updt_rep.txt"); 1 when one was chosen.
uint16_t upd_report_open(UpdReport& r, uint8_t mode);
void upd_report_write(UpdContext& c);
void upd_report_error(UpdReport& r, ErrCode code, uint8_t mode);

// The update dialog and its Report dialog.
// The command of the Repository menu: the dialog, then the run it confirmed.
void upd_command(UpdContext* context, uint8_t mode, uint8_t direction);
// The direction of a pair of bases; 3 for two models, which no run takes.
uint8_t upd_pair_direction(MmHandle source, MmHandle target);
// Saves the option blocks of a direction (back 0) or puts them back (back 1).
void upd_options_copy(UpdContext& c, uint8_t direction, std::vector<UpdOptionBlock>* saved, uint16_t back);
void upd_report_dialog(UpdContext* context, uint8_t mode, pl::HWND parent);
// DIALOG 23106: 0 the source is the reference repository, 1 the target, 2 cancelled.
uint16_t upd_choose_reference(MmHandle source, MmHandle target);
// The other base's project takes the reference project's values, its key
// among them, and every project-level object of the other base follows the key.
void upd_link_projects(MmHandle reference, MmHandle other);
// Per concept of the context's direction: add, modify and delete; the
// representations and the comments.
void upd_contents_dialog(UpdContext* context, uint8_t mode, pl::HWND parent);
