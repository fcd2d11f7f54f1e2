// repo: repository documents, their windows and their files.
//
// A repository document is a project dictionary kept apart from any model:
// one base of the object database holding a project and its project-level
// objects. A dictionary (kind 23000) is saved as an HLB file, a
// representation (kind 23001) as an HLR file; both are document files whose
// APPL section holds the project's Open password as model files hold
// theirs, and both are read through the container's checks, so a damaged or
// foreign file is refused before anything of it stays open. Each open
// document is shown in one modeless repository window, which gives the
// frame the Repository menu (MENU 1004) while it is active, keeps its
// fields current through change notifications and asks before a modified
// document is closed. A base that no document holds (a model's) counts as a
// representation wherever a kind is asked. repo_bind_shell puts the module
// behind the shell's hooks and into the module table. Start with
// repo_module_init and repo_open_window.
#pragma once

#include <cstddef>
#include <cstdint>

#include "diagram/diag_component.h"
#include "foundation/date.h"
#include "foundation/file.h"
#include "foundation/mm.h"
#include "foundation/strm.h"
#include "graphics/geo.h"
#include "objectdb/trigger.h"
#include "objectdb/value.h"
#include "shell/shell_hooks.h"
#include "shell/shell_services.h"
#include "windowing/win.h"

struct MdocView;

// Kinds: also the ids of the window template, the file type list and the
// caption item.
constexpr uint16_t REPO_KIND_DICTIONARY = 23000;
constexpr uint16_t REPO_KIND_REPRESENTATION = 23001;

// Resources.
constexpr uint16_t REPO_MENU = 1004;
constexpr uint16_t REPO_LIST_CAPTIONS = 23012;       // "Repository", "QUILLSTAR Representation"
constexpr uint16_t REPO_STRING_UNTITLED = 23010;     // "Untitled"
constexpr uint16_t REPO_STRING_SAVE_BEFORE = 23020;  // "Save \"%0\" before closing?"
constexpr uint16_t REPO_STRING_PRODUCT = 23040;      // the name a refused file's message gives
constexpr uint16_t REPO_STRING_EXPORT_NAME = 23012; // the default name of an export
constexpr size_t REPO_NAME_MAX = 240;

// Errors.
constexpr ErrCode REPO_ERR_NO_COMPONENT = 4633;  // a correspondence's end has no component

// The phase of the document writer that writes the objects of the DB section.
constexpr uint16_t REPO_SAVE_PHASE_OBJECTS = 3;

// Commands of MENU 1004 (high byte 0x0B).
constexpr uint16_t REPO_CMD_POPUP = 2816, REPO_CMD_NEW = 2817, REPO_CMD_OPEN = 2818, REPO_CMD_CLOSE = 2820,
                   REPO_CMD_SAVE = 2821, REPO_CMD_SAVE_AS = 2822, REPO_CMD_PASSWORDS = 2823,
                   REPO_CMD_UPDATE_IMPACTS = 2825, REPO_CMD_UPDATE_MODEL = 2826,
                   REPO_CMD_UPDATE_REPOSITORY = 2827;

// Controls of the window templates.
constexpr uint16_t REPO_C_PROJECT = 1;
constexpr uint16_t REPO_C_ORGANISATION = 2, REPO_C_OWNER = 3;  // DIALOG 23000
constexpr uint16_t REPO_C_REPRES_NAME = 2, REPO_C_VERSION = 3, REPO_C_FORMALISM = 4,
                   REPO_C_REPRES_OWNER = 5;  // DIALOG 23001

// One open repository document, in its own memory block.
struct RepoDocument {
  MmHandle self;
  pl::HWND frame;
  MmHandle attribute_subscription;
  MmHandle class_subscription;
  MmHandle base;
  FileRef file;              // meaningful only when needs_file_name is 0
  pl::HWND window;
  uint16_t kind;
  uint16_t needs_file_name;  // Save asks for a name as Save As does
  uint32_t saved_step_count; // the base's committed steps when created or last saved
  uint32_t save_password_pending;
};

// The module.
void repo_module_init();
void repo_module_term();
// Sets the shell's repository hooks and binds the module into the module table.
void repo_bind_shell();

// Documents.
MmHandle repo_doc_create(pl::HWND window, MmHandle base, FileRef file, pl::HWND frame, uint16_t needs_file_name,
                         uint16_t kind);
void repo_doc_destroy(MmHandle document);  // closes the document's base last
uint16_t repo_doc_find(MmHandle base, uint32_t* index, MmHandle* document);
MmHandle repo_doc_base(MmHandle document);
RepoDocument* repo_doc(MmHandle document);  // good until the next allocation
uint16_t repo_doc_is_modified(MmHandle document);
uint16_t repo_base_kind(MmHandle base);
void repo_doc_name(char* text, MmHandle base);   // REPO_NAME_MAX + 1 bytes
void repo_base_title(char* text, MmHandle base); // REPO_NAME_MAX + 1 bytes
const BdObjectKey* repo_doc_project(MmHandle document);  // overwritten by the next call
uint16_t repo_find_window(pl::HWND* window);
uint16_t repo_find_other_window(pl::HWND window, pl::HWND* found);
// Behind the shell's hooks repo_window_exists and repo_dictionary_base:
// 1 when a repository window is open (0 until Util > Repository was first
// used), and the base of the first repository window in activation order.
uint16_t repo_any_window_exists();
MmHandle repo_first_dictionary_base();
uint32_t repo_doc_stamp_get(MmHandle base);
void repo_doc_stamp_set(MmHandle base, uint32_t stamp);

// The window.
void repo_open_doc_window(pl::HWND* out, MmHandle base, FileRef file, uint16_t needs_file_name, uint16_t kind);
int16_t repo_window_handler(pl::HWND window, WinEvent* event);
uint16_t repo_menu_command(MmHandle document, uint16_t command);
uint16_t repo_close_window();
uint16_t repo_close(MmHandle document);
void repo_window_caption(MmHandle document);
void repo_window_fill(MmHandle document);
void repo_window_refresh(BdTriggerEvent* event);

// Files and commands.
// Util > Repository, behind the shell's hook repo_open_window.
void repo_util_repository(pl::HWND frame);
void repo_new();
void repo_open();
uint16_t repo_save(MmHandle document, uint16_t save_as);
uint16_t repo_save_password_check(MmHandle document);
void repo_passwords(MmHandle document);
uint16_t repo_update_context_exists();

// Save for Repository (behind the shell's hook repo_save_for_repository).
// The export runs in one transaction that is taken back on every path.
void repo_save_for_repository_command(pl::HWND window);
// The Save As dialog and the export; 1 when written.
uint16_t repo_export_representation(const BdObjectKey& project, const BdObjectKey& represent);
// Turns the current base into repository form (inside the caller's transaction).
void repo_export_transform(const BdObjectKey& project, const BdObjectKey& represent);
// While one lives, the model's derived-value triggers (the stamps and the
// defaults of new objects) do nothing: the repository form of a model is
// work that must leave the model as it was.
class RepoTriggersSuspended {
 public:
  RepoTriggersSuspended() : previous_(mod_stamping_off) { mod_stamping_off = 1; }
  ~RepoTriggersSuspended() { mod_stamping_off = previous_; }
  RepoTriggersSuspended(const RepoTriggersSuspended&) = delete;
  RepoTriggersSuspended& operator=(const RepoTriggersSuspended&) = delete;

 private:
  uint16_t previous_;
};
// Writes the current base's project-level objects as a representation file.
uint16_t repo_export_save(FileRef* file);
// The category of components of a concept's class in the project, created
// when missing, found by its fixed key.
void repo_categ_comp_get(const BdObjectKey& project, BdObjectKey* out, uint32_t class_code, uint16_t list,
                         uint32_t struct_itc);
// The category of correspondences of the project with the fixed key of the
// sequence, created from the list's texts when missing.
void repo_categ_corresp_get(const BdObjectKey& project, BdObjectKey* out, uint16_t sequence, uint16_t list);
// The fixed key of a category: 1970-01-01 00:00:00 and the sequence.
DateStamp repo_fixed_stamp(uint16_t sequence);

// Component data-structure copy: a component dropped from a component
// palette onto a diagram. Its characteristics become the attributes of the
// entity or relationship of the symbol dropped on, or of a new one placed
// at the drop point, or its data structure is processed into new model
// objects; each object keeps a correspondence with the component of the
// category "Equivalence" (it describes the component) or "Creation" (it was
// made from it), at most one of each. Each component is one transaction;
// what the copy has to say goes into a log shown when it closes.
constexpr uint16_t REPO_SERVICE_COMPONENT = 1;  // the object service's kind
constexpr uint16_t REPO_APPLY_DESCRIBE = 1, REPO_APPLY_REPLACE = 2, REPO_APPLY_MERGE = 4;
constexpr uint16_t REPO_LIST_EQUIVALENCE = 23020, REPO_LIST_CREATION = 23021;
constexpr uint16_t REPO_SEQUENCE_EQUIVALENCE = 724, REPO_SEQUENCE_CREATION = 725;
constexpr uint16_t REPO_STRING_NO_STRUCTURE = 23050;  // "$nError: This component does not have ..."
constexpr uint16_t REPO_STRING_LOG_TITLE = 23051;     // "Component: %0"
constexpr uint16_t REPO_STRING_EXTENDED = 22728;      // the warning on a name made unique
constexpr uint16_t REPO_LIST_EXTENDED = 22728;        // "to the ", "at the "
constexpr ErrCode REPO_ERR_APPLY_BY_STRUCTURE = 4649;  // such a component dropped on a symbol
// The request of one component, as a component palette sends it: the
// symbol is its target_kind (null when the drop has no target), the apply
// options (REPO_APPLY_*) its strip-2 mask, the kind of a new object its
// strip-3 mask (1: an entity, else a relationship), the apply mode its
// struct_itc (nonzero: by characteristics).
using RepoComponentRequest = PalComponentDropRequest;
void repo_copy_component_structure(const RepoComponentRequest& request, MdocView* view);
// The object service of the module: kind 1, every other kind to the
// service installed before it.
uint16_t repo_object_service(ShellServiceRequest* request, uint16_t a, uint16_t b);
void repo_object_service_install();  // over the service installed before
// Updates the entity or relationship of the symbol from the component.
void repo_component_apply(StrmStream& log, MdocView* view, const BdObjectKey& component, const BdObjectKey& symbol,
                          uint16_t options);
// A new entity (entity 1) or relationship at the point, filled from the component.
void repo_component_place(StrmStream& log, MdocView* view, const GeoPoint& point, const BdObjectKey& component,
                          uint16_t entity);
void repo_component_process_structure(StrmStream& log, MdocView* view, const BdObjectKey& component,
                                      uint16_t relationship);
// The copy inside the caller's transaction; object is the entite or
// association, common its ent_ass.
void repo_component_copy(StrmStream& log, MdocView* view, const BdObjectKey& component, uint16_t describe,
                         uint16_t create_link, uint16_t replace, uint16_t merge, const BdObjectKey& object,
                         const BdObjectKey& common);
void repo_component_describe(const BdObjectKey& component, const BdObjectKey& common);
// Replaces the object's correspondence of the category (list, sequence)
// through the role by one from the component.
void repo_component_link(const MetaAttributeRecord* role, const BdObjectKey& component, const BdObjectKey& object,
                         uint16_t list, uint16_t sequence, uint16_t same_origin);
// Stores a name made unique in its owner, logging when it had to change it.
void repo_store_name_logged(StrmStream& log, const MetaAttributeRecord* attr, const BdObjectKey& object,
                            const BdObjectKey& owner, const BdValue* name);
