// mdoc_doc: the life of a model document: New, Open (by the Open dialog or
// from the command line), Save and Save As, Close; the list of loaded model
// files; the default values of new projects, models and diagrams; and the
// change callbacks that keep views and windows in step with the diagrams.
//
// A model is one base holding one project part, one representation
// (represent and repres_quills) and its diagrams, and, from its open or its
// first save on, one entry in the loaded-file list. It holds no unsaved
// change exactly when the base's change count equals its views' stored
// count. A failed load leaves no base, entry or view behind; a failed save
// tells the user, keeps the model modified and keeps its undo history. Start
// with mdoc_new and mdoc_save.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/file.h"
#include "foundation/mm.h"
#include "objectdb/doc.h"
#include "objectdb/trigger.h"
#include "objectdb/value.h"
#include "windowing/win.h"

struct MdocView;
struct ShellModuleDesc;

// One entry of the loaded-model-file list.
struct MdocFileEntry {
  uint32_t base;
  FileRef file;   // the file it was read from or last saved to
};

// Answers of mdoc_save.
constexpr uint16_t MDOC_SAVED = 3, MDOC_NOT_SAVED = 2;
constexpr uint16_t MDOC_STRING_MODIFIED = 9009;  // "There have been some modifications in ..."
constexpr uint16_t MDOC_STRING_PRODUCT = 9015;   // the product the model files belong to
// Violations of a loaded model (and the strings that word them): an arc
// without its relationship, or without its entity.
constexpr uint16_t MDOC_VIOL_ARC_NO_RELATIONSHIP = 9020, MDOC_VIOL_ARC_NO_ENTITY = 9021;
constexpr size_t MDOC_TITLE_MAX = 240;

// The module's start: the file list.
void mdoc_file_list_create();
void mdoc_file_list_add(MmHandle base, FileRef file);
void mdoc_file_list_remove(MmHandle base);
uint16_t mdoc_file_list_find(MmHandle base, uint32_t* index, FileRef* file);
uint32_t mdoc_file_list_count();

// The life cycle.
// Copies every project of source, with its project-level objects, into
// target (the current base, inside the caller's transaction).
void mdoc_copy_projects(MmHandle source, MmHandle target);
void mdoc_check_window_slots();  // raises 2248 when no window slot is free
MmHandle mdoc_new();
MmHandle mdoc_open();  // 0 when cancelled or refused
uint16_t mdoc_open_command_line(uint16_t mode, uint16_t count, const char* const* names, ShellModuleDesc* desc);
// Loads one model file into a new base; 0 after the user was told why, with
// no base, entry or view left behind.
MmHandle mdoc_load_file(FileRef file, ShellModuleDesc* desc);
uint16_t mdoc_save(MdocView* view, uint16_t save_as);
// The Save As dialog for a model file of the view's kind (title null: the
// dialog's own); 1 with *out chosen, 0 when cancelled.
uint16_t mdoc_choose_model_file(MdocView* view, const char* title, const char* name, FileRef* out);
uint16_t mdoc_save_to(MdocView* view, FileRef file);  // a save to a file already chosen
uint16_t mdoc_close(MdocView* view);  // null: every model
uint16_t mdoc_check_save_password(MdocView* view);
// Writes each shown diagram's window rectangle and state into its diagram
// (inside the caller's transaction).
void mdoc_record_window_places();

// Clone: a copy of the open model written to a new file under new
// identities, the open model left exactly as it was. mdoc_clone is the
// command (nonzero when a clone was written); mdoc_clone_prepare makes the
// clone's changes inside a transaction it begins and leaves open;
// mdoc_clone_save writes the base as Save does, with the model's Open
// password.
constexpr uint16_t MDOC_LIST_CLONE = 9035;  // the file dialog's title, "CLONE", the closing message
uint16_t mdoc_clone(MdocView* view);
void mdoc_clone_prepare(const BdValue* repres);
uint16_t mdoc_clone_save(MdocView* view, FileRef* file);
// The objects reached from an object through a link, gathered before any
// of them is written.
std::vector<BdObjectKey> mdoc_reached(const BdValue* from, const MetaAttributeRecord* role);
void mdoc_open_views(MmHandle base);
void mdoc_build_views(MmHandle base);
// 1 when the base's change count differs from the view's stored count.
uint16_t mdoc_is_modified(MdocView* view);
// The base's change count (the base made current for the read).
uint32_t mdoc_change_count(MmHandle base);

// Texts and windows.
void mdoc_window_title(char* buffer, size_t size, MdocView* view);
// The model of the active model window, or of the most recently active one
// when the active window belongs to no model; 0 when no model is open.
uint16_t mdoc_active_representation(BdObjectKey* out);
pl::HWND mdoc_document_window_of(pl::HWND window);

// Change callbacks (installed by the module's start).
void mdoc_on_diagram_created(BdTriggerEvent* event);
void mdoc_on_diagram_shown(BdTriggerEvent* event);
void mdoc_on_base_close(MmHandle base);
void mdoc_on_comments_font(BdTriggerEvent* event);
void mdoc_on_save_password_change(BdTriggerEvent* event);
// The previous handler of the close-base service, called by mdoc_on_base_close.
extern void (*mdoc_base_close_previous)(MmHandle base);

// Defaults of new projects, models and diagrams.
void mdoc_default_values(ShellModuleDesc* desc, BdTriggerEvent* event);
// Writes the current moment (packed unless the attribute holds unpacked
// dates); with only_if_null, nothing when the attribute has a value.
void mdoc_set_date_now(const BdValue* object, const MetaAttributeRecord* attr, uint16_t only_if_null);
// Writes the port's default font (a FONTE value) into the attribute.
void mdoc_write_default_font(const BdValue* object, const MetaAttributeRecord* attr);

// The model kind's conversion hook, as doc_load calls it.
uint16_t mdoc_convert_hook(uint16_t kind, uintptr_t context, const DocHookArgs& args);
