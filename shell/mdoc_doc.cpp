/*
 * Creates, loads, saves and closes the models an application has open, each model living in its
 * own database base with one view per diagram. New and Open fill a base, clear its undo log and
 * build the views, which remember the base's step count; a later count that differs means the
 * model is modified. A save stamps the model, writes the file, updates the list that pairs a base
 * with its file, and takes the count again. Closing asks about unsaved changes, then closes the
 * base, and the base-close callback destroys its views. The remaining callbacks give new objects
 * their default values and fonts, keep windows in step with the data, and check arcs at the end of
 * a load.
 */
#include "shell/mdoc_doc.h"

#include <cstring>

#include "foundation/arr.h"
#include "foundation/date.h"
#include "foundation/intl.h"
#include "foundation/msg.h"
#include "foundation/res.h"
#include "foundation/val.h"
#include "foundation/val_util.h"
#include "objectdb/base.h"
#include "objectdb/copy.h"
#include "objectdb/doc.h"
#include "objectdb/doc_convert.h"
#include "objectdb/integrity.h"
#include "objectdb/key.h"
#include "objectdb/object.h"
#include "objectdb/op.h"
#include "objectdb/prog.h"
#include "objectdb/service.h"
#include "objectdb/trans.h"
#include "screens/ecran_pane.h"
#include "screens/ecran_violation.h"
#include "shell/mdoc_frame.h"
#include "shell/mdoc_query.h"
#include "shell/mdoc_view.h"
#include "shell/shell_desc.h"
#include "shell/shell_hooks.h"
#include "shell/shell_password.h"
#include "shell/shell_services.h"
#include "windowing/alert.h"
#include "windowing/filedlg.h"
#include "windowing/font.h"

namespace {

constexpr uint16_t kEntriesPerPage = 2048;
constexpr uint16_t kGrowth = 4;
constexpr uint16_t kFontNumberCount = 8;  // the seven slots and the free-text font
constexpr uint16_t kUnitCentimetres = 1, kUnitInches = 2;
constexpr int32_t kGridMetric = 1000, kGridInches = 2540;
constexpr uint16_t kNameWidth = 240;

// Array of MdocFileEntry, 0 until mdoc_file_list_create has run. An entry owns its FileRef:
// removing the entry frees it.
MmHandle g_files = 0;

// Objects.

BdObjectKey add_object(uint16_t cls) {
  BdObjectKey k{};
  bd_service<BD_SVC_CREATE>(&k, mdoc_class(cls));
  return k;
}

// Leaves out as a blank key when the current base holds no object of the class; init_project then
// looks at its null flag to decide whether to create one.
void first_of_class(uint16_t cls, BdObjectKey* out) {
  *out = BdObjectKey{};
  BdObjectKey o{};
  BdCursor c = bd_cursor_open(bd_generic_table, mdoc_class(cls), &o);
  if (bd_cursor_fetch(c)) *out = o;
  bd_cursor_close(c);
}

// The project of a new model: a copy of the source's projects (the open
// repository dictionary, else the model that was current), or a new one.
void init_project(BdObjectKey* project, MmHandle previous) {
  // The new base must already be current here: it is the target of the copy, and add_object
  // creates in it. That is why the caller has to pass the previous base in.
  MmHandle target = bd_base_current();
  MmHandle source = repo_dictionary_base();
  if (!source && shell_base_is_open(previous) && previous != target) source = previous;
  if (!source) {
    *project = add_object(MDOC_C_PROJET);
    return;
  }
  mdoc_copy_projects(source, target);
  first_of_class(MDOC_C_PROJET, project);
  // The source may hold no project at all, and the represent and repres objects still need one to
  // link to.
  if (project->null) *project = add_object(MDOC_C_PROJET);
}

// The texts of a view's title: project name, model name, version.
void title_parts(MdocView* view, char (*parts)[VAL_TEXT_BUFFER]) {
  shell_read_text(&view->project_key, mdoc_attr(MDOC_A_PROJET_NOM), parts[0], VAL_TEXT_BUFFER);
  shell_read_text(&view->represent_key, mdoc_attr(MDOC_A_REPRESENT_NOM), parts[1], VAL_TEXT_BUFFER);
  shell_read_text(&view->represent_key, mdoc_attr(MDOC_A_REPRESENT_VERSION), parts[2], VAL_TEXT_BUFFER);
}

// Saving.

void stamp_before_save(MdocView* view) {
  bd_trans_begin();
  // The flag lets the modification number rise only once for as long as the view carries it. With
  // a number of 4, the first save of a modified model writes 5, and a second save through the same
  // view leaves it at 5.
  if (!(view->flags & MDOC_FLAG_COUNT_RAISED) && mdoc_is_modified(view)) {
    view->flags |= MDOC_FLAG_COUNT_RAISED;
    const MetaAttributeRecord* n = mdoc_attr(MDOC_A_REPRES_QUILLS_NB_MODIF);
    shell_write_number(&view->repres_key, n, shell_read_number(&view->repres_key, n, nullptr) + 1);
  }
  mdoc_set_date_now(&view->represent_key, mdoc_attr(MDOC_A_REPRESENT_DATE_MODIF), 0);
  mdoc_record_window_places();
  bd_trans_end();
}

// file is passed by address because the save may replace the reference; callers must go on with
// the value it holds afterwards. The first of the module's model versions is the one written, and
// a model without a read password passes 0 as the stored one.
uint16_t write_file(MdocView* view, FileRef* file) {
  BdValueRoom password{};
  bd_op(bd_consulter, static_cast<const BdValue*>(&view->repres_key), mdoc_attr(MDOC_A_REPRES_QUILLS_MOT_PASSE_LEC),
        static_cast<BdValue*>(&password));
  uintptr_t stored = password.null ? 0 : bd_key_handle(&password);
  return doc_save(file, view->desc->model_versions[0], doc_appl_write_password, stored, nullptr);
}

// After a save through written (which the save may have made anew as
// saved): the base's entry names saved; an entry that named another file
// lets go of it.
void set_entry(MmHandle base, FileRef written, FileRef saved) {
  uint32_t index = 0;
  FileRef old = nullptr;
  if (!mdoc_file_list_find(base, &index, &old)) {
    mdoc_file_list_add(base, saved);
    return;
  }
  MdocFileEntry e{static_cast<uint32_t>(base), saved};
  arr_put(g_files, index, &e, 1);
  // A plain Save passes the entry's own reference as written, so old equals it and may be the very
  // reference just put back in the entry. Only a save to another file leaves an old reference that
  // nothing needs any more.
  if (old != written) file_free(old);
}

// Defaults.

// The first number from the count of open bases for which name + number is
// free in every open base, through the key and the values given.
void numbered_name(const char* stem, char* out, const MetaKeyRecord* key, uint16_t name_part,
                   BdValue** values, uint16_t count) {
  // With two bases open the first number tried is 2, then 3 and so on. Without a key no lookup is
  // made and the first number is accepted.
  for (uint32_t n = bd_base_count();; ++n) {
    val_numbered_name(stem, out, n, kNameWidth);
    MmHandle text = val_text_new(out);
    BdValueRoom name{};
    bd_value_set(&name, VAL_IDENT, &text);
    // The slot points at a local of this turn, so callers must not read values[name_part] after
    // the return.
    values[name_part] = &name;
    uint16_t used = key ? shell_find_in_all_bases(key, values, count) : 0;
    mm_release(text, 0);
    // At the highest number the search gives up and leaves that last name in out, even when it is
    // taken.
    if (!used || n >= VAL_NUMBERED_NAME_MAX) return;
  }
}

// Only null attributes are filled, so a project that arrives with its own name and dates keeps
// them.
void default_project(const BdValue* p) {
  if (shell_is_null(p, mdoc_attr(MDOC_A_PROJET_NOM))) {
    char stem[VAL_TEXT_BUFFER], name[VAL_TEXT_BUFFER];
    res_list_string(stem, sizeof stem, shell_current_desc->project_list, 0);
    BdValue* values[1] = {};
    numbered_name(stem, name, bd_class_identifier(mdoc_class(MDOC_C_PROJET)), 0, values, 1);
    shell_write_text(p, mdoc_attr(MDOC_A_PROJET_NOM), name);
  }
  mdoc_set_date_now(p, mdoc_attr(MDOC_A_PROJET_DATE_CREATION), 1);
  mdoc_set_date_now(p, mdoc_attr(MDOC_A_PROJET_DATE_MODIF), 1);
}

void default_represent(const BdValue* r) {
  BdObjectKey role{};
  shell_read_link(r, mdoc_attr(MDOC_A_REPRESENT_LE_ROLE), &role);
  // Defaults apply only when the represent's role is an object of the REPRES_QUILLS class that is
  // a diagram. A flag that is still null counts as a diagram, which agrees with the 1 that
  // default_repres gives it.
  if (role.null || bd_obj_class(&role) != mdoc_class(MDOC_C_REPRES_QUILLS)) return;
  const MetaAttributeRecord* est = mdoc_attr(MDOC_A_REPRES_QUILLS_EST_DIAGRAMME);
  if (!shell_is_null(&role, est) && !shell_read_bool(&role, est)) return;
  uint16_t list = shell_current_desc->type_name_list;
  char text[VAL_TEXT_BUFFER];
  // The version has to be written before the name is chosen, because the search for a free name
  // uses it as the third part of the key.
  if (shell_is_null(r, mdoc_attr(MDOC_A_REPRESENT_VERSION))) {
    res_list_string(text, sizeof text, list, 1);
    shell_write_text(r, mdoc_attr(MDOC_A_REPRESENT_VERSION), text);
  }
  if (shell_is_null(r, mdoc_attr(MDOC_A_REPRESENT_NOM))) {
    char stem[VAL_TEXT_BUFFER], name[VAL_TEXT_BUFFER];
    res_list_string(stem, sizeof stem, list, 0);
    BdValueRoom project{}, version{};
    bd_op(bd_consulter, r, mdoc_attr_named(MDOC_C_REPRESENT, "cle_projet"), static_cast<BdValue*>(&project));
    bd_op(bd_consulter, r, mdoc_attr(MDOC_A_REPRESENT_VERSION), static_cast<BdValue*>(&version));
    // The middle slot stays null for numbered_name, which puts each candidate name there; the
    // project and the version stay fixed, so the same name under another version does not count as
    // taken.
    BdValue* values[3] = {&project, nullptr, &version};
    numbered_name(stem, name, bd_class_identifier(mdoc_class(MDOC_C_REPRESENT)), 1, values, 3);
    shell_write_text(r, mdoc_attr(MDOC_A_REPRESENT_NOM), name);
  }
  if (shell_is_null(r, mdoc_attr(MDOC_A_REPRESENT_FORMALISME))) {
    res_list_string(text, sizeof text, list, 2);
    shell_write_text(r, mdoc_attr(MDOC_A_REPRESENT_FORMALISME), text);
  }
  mdoc_set_date_now(r, mdoc_attr(MDOC_A_REPRESENT_DATE_CREATION), 1);
  mdoc_set_date_now(r, mdoc_attr(MDOC_A_REPRESENT_DATE_MODIF), 1);
}

void default_number(const BdValue* o, const MetaAttributeRecord* a, uint32_t n) {
  if (shell_is_null(o, a)) shell_write_number(o, a, n);
}
void default_bool(const BdValue* o, const MetaAttributeRecord* a, uint16_t b) {
  if (shell_is_null(o, a)) shell_write_bool(o, a, b);
}

void default_repres(const BdValue* q) {
  // Regional settings choose the unit only while it is null, so a model made under metric settings
  // keeps centimetres when opened elsewhere.
  bool metric = app_intl_is_metric();
  default_number(q, mdoc_attr(MDOC_A_REPRES_QUILLS_UNITE_MESURE), metric ? kUnitCentimetres : kUnitInches);
  // While this is true, mdoc_check_save_password asks for the save password once and then
  // remembers the answer in the view.
  default_bool(q, mdoc_attr(MDOC_A_REPRES_QUILLS_MP_PREM_SAUVE), 1);
  default_number(q, mdoc_attr(MDOC_A_REPRES_QUILLS_NB_MODIF), 0);
  default_bool(q, mdoc_attr(MDOC_A_REPRES_QUILLS_EST_DIAGRAMME), 1);
  default_bool(q, mdoc_attr(MDOC_A_REPRES_QUILLS_S_COULEUR_IMP), 0);
  default_bool(q, mdoc_attr(MDOC_A_REPRES_QUILLS_S_CADRE_IMP), 0);
}

// Numbers are not reused: diagrams 1, 2 and 5 give 6. A diagram without a repres object gets 1.
uint32_t next_diagram_number(const BdValue* d) {
  BdObjectKey repres{};
  shell_read_link(d, mdoc_attr(MDOC_A_DIAGRAMME_LE_REPRES_QUILLS), &repres);
  uint32_t highest = 0;
  if (repres.null) return 1;
  BdIter it{};
  BdObjectKey other{};
  bd_iter_open(&it, 0, &repres, mdoc_attr(MDOC_A_REPRES_QUILLS_LES_DIAGRAMME), &other);
  // Errors are caught so that the iterator is closed before they are raised again. The same
  // pattern guards the cursors, views and file types below.
  ErrCode code = err_catch([&] {
    while (bd_iter_next(&it)) {
      uint16_t present = 0;
      uint32_t n = shell_read_number(&other, mdoc_attr(MDOC_A_DIAGRAMME_NUMERO), &present);
      // The diagram being numbered can be in this list with no number yet; the present flag keeps
      // a null one out of the maximum.
      if (present && n > highest) highest = n;
    }
  });
  bd_iter_close(&it);
  if (code) err_raise(code);
  return highest + 1;
}

void default_diagram(const BdValue* d) {
  default_number(d, mdoc_attr(MDOC_A_DIAGRAMME_NUMERO), next_diagram_number(d));
  default_number(d, mdoc_attr(MDOC_A_DIAGRAMME_NO_RG), 0);
  default_bool(d, mdoc_attr(MDOC_A_DIAGRAMME_EST_MONTRE), 1);
  default_bool(d, mdoc_attr(MDOC_A_DIAGRAMME_PAGE_MONTRE), 0);
  if (shell_is_null(d, mdoc_attr(MDOC_A_DIAGRAMME_GRILLE))) {
    // The same step serves both axes: 1000 under metric settings, 2540 otherwise.
    int32_t step = app_intl_is_metric() ? kGridMetric : kGridInches;
    shell_write_point(d, mdoc_attr(MDOC_A_DIAGRAMME_GRILLE), step, step);
  }
  default_bool(d, mdoc_attr(MDOC_A_DIAGRAMME_GRILLE_ACTIVE), 0);
  default_bool(d, mdoc_attr(MDOC_A_DIAGRAMME_GRILLE_MONTRE), 0);
}

// Fonts of a new diagram.

uint16_t font_number(uint16_t i) {
  // Indexes below the module's slot count give consecutive numbers, the rest the free-text number.
  // With 7 slots starting at 10, indexes 0 to 6 give 10 to 16 and index 7 the free-text font. With
  // fewer slots several indexes give that same number, which mdoc_on_diagram_created then skips.
  const ShellModuleDesc* desc = shell_current_desc;
  return i < desc->font_slot_count ? static_cast<uint16_t>(desc->first_font_slot + i) : desc->free_text_font_number;
}

bool diagram_has_font(const BdValue* diagram, uint16_t number) {
  BdIter it{};
  BdObjectKey f{};
  bool found = false;
  bd_iter_open(&it, 0, diagram, mdoc_attr(MDOC_A_DIAGRAMME_LES_FONTE), &f);
  ErrCode code = err_catch([&] {
    while (!found && bd_iter_next(&it)) {
      uint16_t present = 0;
      // The present flag is tested after the call that sets it, so a font whose number is null
      // never matches, whatever number the read returns for it.
      found = shell_read_number(&f, mdoc_attr(MDOC_A_FONTE_NUMERO), &present) == number && present;
    }
  });
  bd_iter_close(&it);
  if (code) err_raise(code);
  return found;
}

}  // namespace

// The base-close handler that was installed before this one. mdoc_on_base_close calls it without a
// test, so it must be set before the first base closes.
void (*mdoc_base_close_previous)(MmHandle base) = nullptr;

void mdoc_copy_projects(MmHandle source, MmHandle target) {
  BdCopyContext c{};
  bd_copy_begin(&c, source, target, 0, 0);
  ErrCode code = err_catch([&] {
    {
      // The query must run with the source base current, or it would mark the projects of
      // whichever base happens to be selected. The scope ends before the copy itself runs.
      ShellBaseScope in_source(source);
      bd_copy_mark_query(&c, mdoc_class(MDOC_C_PROJET), 0);
    }
    bd_copy_flag_shared(&c);
    bd_copy_run(&c);
  });
  // The context is ended and the marks of both bases are cleared on failure too, so that a later
  // copy does not start with objects marked by this one.
  bd_copy_end(&c);
  bd_marks_clear(source);
  bd_marks_clear(target);
  if (code) err_raise(code);
}

// The loaded-model-file list.

void mdoc_file_list_create() { arr_create(&g_files, 0, sizeof(MdocFileEntry), kEntriesPerPage, kGrowth); }
// Answers 0 before the list is created, so a search made that early simply finds nothing.
uint32_t mdoc_file_list_count() { return g_files ? arr_count(g_files) : 0; }

// The list takes over the reference. Nothing here looks for an existing entry of the same base;
// set_entry does so first, since a search would only ever find the earlier one.
void mdoc_file_list_add(MmHandle base, FileRef file) {
  MdocFileEntry e{static_cast<uint32_t>(base), file};
  arr_insert(g_files, ARR_END, &e, 1);
}

// Either output may be null, and both are left untouched when the base has no entry. The reference
// handed out still belongs to the list.
uint16_t mdoc_file_list_find(MmHandle base, uint32_t* index, FileRef* file) {
  for (uint32_t i = 0; i < mdoc_file_list_count(); ++i) {
    MdocFileEntry e{};
    arr_get(g_files, i, &e, 1);
    if (e.base != base) continue;
    if (index) *index = i;
    if (file) *file = e.file;
    return 1;
  }
  return 0;
}

void mdoc_file_list_remove(MmHandle base) {
  uint32_t index = 0;
  FileRef file = nullptr;
  // A model that was never saved has no entry, and closing it comes through here as well.
  if (!mdoc_file_list_find(base, &index, &file)) return;
  arr_delete(g_files, index, 1);
  file_free(file);
}

// Counts.

uint32_t mdoc_change_count(MmHandle base) {
  // bd_work describes the current base, so the base has to be selected for the read.
  ShellBaseScope scope(base);
  return bd_work.step_count;
}

// The test is for inequality, so a count below the saved one also means modified. The result
// depends on saved_count having been set by mdoc_build_views after the last load or save.
uint16_t mdoc_is_modified(MdocView* view) { return mdoc_change_count(view->base) != view->saved_count; }

void mdoc_check_window_slots() {
  if (!win_slots_left()) err_raise(SHELL_ERR_TOO_MANY_WINDOWS);
}

// New.

MmHandle mdoc_new() {
  // Checked before anything is opened, so running out of window slots leaves no half-made model
  // behind.
  mdoc_check_window_slots();
  ShellModuleDesc* desc = shell_current_desc;
  MmHandle previous = bd_base_current();
  MmHandle base = bd_service<BD_SVC_BASE_OPEN>(static_cast<uint32_t>(desc->table_image));
  ErrCode code = err_catch([&] {
    // One transaction makes the whole skeleton, in the order the links need: project, represent,
    // repres, then the first diagram. Each link is written once its target exists.
    bd_trans_begin();
    BdObjectKey project{};
    init_project(&project, previous);
    BdObjectKey represent = add_object(MDOC_C_REPRESENT);
    shell_write_link(&represent, mdoc_attr(MDOC_A_REPRESENT_LE_PROJET), &project);
    mdoc_write_default_font(&represent, mdoc_attr(MDOC_A_REPRESENT_FONTE_NOT));
    BdObjectKey repres = add_object(MDOC_C_REPRES_QUILLS);
    shell_write_link(&repres, mdoc_attr(MDOC_A_REPRES_QUILLS_LE_PROJET), &project);
    shell_write_link(&repres, mdoc_attr(MDOC_A_REPRES_QUILLS_LE_REPRESENT), &represent);
    BdObjectKey diagram = add_object(MDOC_C_DIAGRAMME);
    shell_write_link(&diagram, mdoc_attr(MDOC_A_DIAGRAMME_LE_REPRES_QUILLS), &repres);
    bd_trans_end();
    // Runs after the commit because it clears the log and records the count, so making these
    // objects is not itself a change to save. No file entry is added, which makes the first save
    // ask for a file.
    mdoc_open_views(base);
  });
  if (code) {
    // The failure may already have closed the new base, hence the test; the base that was current
    // before is then selected again if it is still open.
    if (shell_base_is_open(base)) bd_service<BD_SVC_BASE_CLOSE>(base);
    if (shell_base_is_open(previous)) bd_base_select(previous);
    err_raise(code);
  }
  return base;
}

// Open.

MmHandle mdoc_load_file(FileRef file, ShellModuleDesc* desc) {
  ShellCursorScope hourglass;
  DocLoadContext context;
  context.hook = mdoc_convert_hook;
  // The module description travels through the context as an integer; convert_older casts it back
  // to find the module's conversion routine.
  context.arg = reinterpret_cast<uintptr_t>(desc);
  MmHandle base = 0;
  // Marks the view list so that views made by a load that fails later can be rolled back without
  // touching those of other models.
  uint32_t views = mdoc_view_list_mark();
  ErrCode code = err_catch([&] {
    base = doc_load(file, static_cast<uint32_t>(desc->table_image), MDOC_STRING_PRODUCT, desc->model_versions,
                    doc_appl_read_password, 0, &context);
    if (base) {
      // From here the list holds the reference, which is how a later Save finds the file without
      // asking.
      mdoc_file_list_add(base, file);
      mdoc_open_views(base);
    }
  });
  doc_load_reset();
  if (code && base && shell_base_is_open(base)) {
    mdoc_file_list_remove(base);
    bd_service<BD_SVC_BASE_CLOSE>(base);
    base = 0;
  }
  if (code) mdoc_view_list_rollback(views);
  if (!base) {
    file_free(file);
  }
  if (code) err_raise(code);
  return base;
}

MmHandle mdoc_open() {
  mdoc_check_window_slots();
  ShellModuleDesc* desc = shell_current_desc;
  MmHandle types = 0;
  uint16_t count = 0;
  doc_filetypes_build(desc->model_file_types, &types, &count);
  MmHandle base = 0;
  ErrCode code = err_catch([&] {
    FileRef file = nullptr;
    // Cancelling the dialog leaves base at 0, which is returned without an error. The type list is
    // freed whether or not the load succeeds.
    if (dlg_open_file(&file, nullptr, count, static_cast<const FileType*>(mm_deref(types, 0))))
      base = mdoc_load_file(file, desc);
  });
  doc_filetypes_free(types);
  if (code) err_raise(code);
  return base;
}

uint16_t mdoc_open_command_line(uint16_t mode, uint16_t count, const char* const* names, ShellModuleDesc* desc) {
  uint16_t loaded = 0;
  // The catch surrounds the whole loop: an error ends it, is reported and is not passed on. If the
  // second of three files raises one, the third is not tried and the answer is 1. A load that
  // answers 0 without an error is only left out of the count.
  ErrCode code = err_catch([&] {
    if (mode != FM_OUVRIR_DOCUMENT) return;
    FileNameList list{count, names};
    FileRef file = nullptr;
    while (file_find_first_existing(&list, &file))
      if (mdoc_load_file(file, desc)) ++loaded;
  });
  if (code) shell_report_error(code);
  return loaded;
}

void mdoc_open_views(MmHandle base) {
  {
    // The log must be cleared before the views are built, because building them records the step
    // count as the saved one; a clear made afterwards could change the count and make an untouched
    // model look modified.
    ShellBaseScope scope(base);
    bd_service<BD_SVC_LOG_CLEAR>();
  }
  mdoc_build_views(base);
}

void mdoc_build_views(MmHandle base) {
  ShellBaseScope scope(base);
  // One count is read for all the diagrams, so every view of the model agrees on whether it is
  // modified. mdoc_save_to calls this again after a save to move that point forward.
  uint32_t count = bd_work.step_count;
  BdObjectKey d{};
  BdCursor c = bd_cursor_open(mdoc_rep_query(0), &d);
  ErrCode code = err_catch([&] {
    while (bd_cursor_fetch(c)) {
      MdocView* v = mdoc_view_of_object(&d);
      if (v) v->saved_count = count;
      mdoc_view_release(v);
    }
  });
  bd_cursor_close(c);
  if (code) err_raise(code);
}

// Save.

void mdoc_record_window_places() {
  BdObjectKey d{};
  BdCursor c = bd_cursor_open(mdoc_rep_query(0), &d);
  ErrCode code = err_catch([&] {
    while (bd_cursor_fetch(c)) {
      MdocView* v = mdoc_view_of_object(&d);
      pl::HWND w = v ? v->window : 0;
      mdoc_view_release(v);
      // A diagram without an open window keeps the place recorded earlier. The writes below change
      // the model, and both callers begin a transaction first.
      if (!w) continue;
      GeoRect r{};
      uint16_t state = 0;
      win_get_rect(w, WIN_RECT_FRAME_RELATIVE, &r, &state);
      shell_write_rect(&d, mdoc_attr(MDOC_A_DIAGRAMME_POS), r);
      shell_write_number(&d, mdoc_attr(MDOC_A_DIAGRAMME_POS_ETAT), state);
    }
  });
  bd_cursor_close(c);
  if (code) err_raise(code);
}

// Only the file is written: no stamps, no file entry, no clearing of the log. The open model
// therefore stays tied to its own file and keeps its undo history.
uint16_t mdoc_clone_save(MdocView* view, FileRef* file) { return write_file(view, file); }

uint16_t mdoc_save_to(MdocView* view, FileRef file) {
  ShellBaseScope scope(view->base);
  ShellCursorScope hourglass;
  // The stamps are committed before the write so that the file contains them. They remain in the
  // model if the write then fails, and the view's flag stops a new attempt from raising the number
  // twice.
  stamp_before_save(view);
  // A separate variable keeps the reference the caller passed, which set_entry needs to compare
  // with the entry after the save may have replaced this one.
  FileRef target = file;
  uint16_t saved = write_file(view, &target);
  if (!saved) return MDOC_NOT_SAVED;
  set_entry(view->base, file, target);
  // The undo history goes only once the file is written.
  bd_service<BD_SVC_LOG_CLEAR>();
  mdoc_build_views(view->base);
  return MDOC_SAVED;
}

uint16_t mdoc_choose_model_file(MdocView* view, const char* title, const char* name, FileRef* out) {
  // The first of the module's model file types is the only one offered. Cancelling answers 0.
  FileType type = file_type_from_list(view->desc->model_file_types[0]);
  uint16_t ok = 0;
  ErrCode code = err_catch([&] { ok = dlg_save_file(out, title, name, type); });
  file_type_free(type);
  if (code) err_raise(code);
  return ok;
}

uint16_t mdoc_save(MdocView* view, uint16_t save_as) {
  FileRef file = nullptr;
  uint32_t index = 0;
  bool has_entry = mdoc_file_list_find(view->base, &index, &file);
  // Only a model that already has a file is saved without a dialog. Otherwise the dialog proposes
  // the present file's name or, for a model without a file, the model's name.
  if (has_entry && !save_as) return mdoc_save_to(view, file);
  char name[FILE_NAME_MAX] = "";
  if (has_entry) {
    file_get_name(file, name, sizeof name);
  } else {
    ShellBaseScope scope(view->base);
    shell_read_text(&view->represent_key, mdoc_attr(MDOC_A_REPRESENT_NOM), name, sizeof name);
  }
  FileRef chosen = nullptr;
  if (!mdoc_choose_model_file(view, nullptr, name, &chosen)) return MDOC_NOT_SAVED;
  uint16_t result = MDOC_NOT_SAVED;
  ErrCode code = err_catch([&] { result = mdoc_save_to(view, chosen); });
  // Once the save has succeeded the file list holds the reference, and freeing it then would leave
  // the entry dangling.
  if (result != MDOC_SAVED) file_free(chosen);
  if (code) err_raise(code);
  return result;
}

uint16_t mdoc_check_save_password(MdocView* view) {
  ShellBaseScope scope(view->base);
  // The answer is kept in the view found from the repres object, so that the model's diagrams can
  // share it; the view passed in serves only when none is found.
  MdocView* first = mdoc_view_of_object(&view->repres_key);
  MdocView* v = first ? first : view;
  const MetaAttributeRecord* first_save = mdoc_attr(MDOC_A_REPRES_QUILLS_MP_PREM_SAUVE);
  // Null counts as true. When true, a password given once is enough until
  // mdoc_on_save_password_change clears the flag; when false, it is asked at every save.
  bool once = shell_is_null(&v->repres_key, first_save) || shell_read_bool(&v->repres_key, first_save);
  bool given = v->flags & MDOC_FLAG_SAVE_PASSWORD;
  uint16_t go_on = 1;
  ErrCode code = err_catch([&] {
    if (once && given) return;
    BdValueRoom stored{};  // the object's own block, not a copy
    bd_op(bd_consulter, static_cast<const BdValue*>(&v->repres_key), mdoc_attr(MDOC_A_REPRES_QUILLS_MOT_PASSE_MAJ),
          static_cast<BdValue*>(&stored));
    if (stored.null) return;
    MmHandle text = bd_key_handle(&stored);
    // The block's size includes the terminating NUL, so the length passed is one less.
    go_on = shell_ask_password(win_frame(), nullptr, static_cast<const char*>(mm_deref(text, 0)), mm_size(text) - 1, 0);
    if (go_on) v->flags |= MDOC_FLAG_SAVE_PASSWORD;
  });
  // Only first was obtained here. When v fell back to the caller's view, that view is the caller's
  // to release.
  mdoc_view_release(first);
  if (code) err_raise(code);
  return go_on;
}

// Close.

uint16_t mdoc_close(MdocView* view) {
  if (!view) {
    // Without a view every model is closed. The walk goes from the last base to the first because
    // closing one takes it out of the list, which leaves the lower indexes valid. The first
    // refusal stops it, with the models closed so far staying closed.
    for (uint32_t i = bd_base_count(); i > 0; --i) {
      MmHandle base = bd_base_at(i - 1);
      MdocView* v = mdoc_view_of_base(base);
      if (!v) continue;
      {
        ShellBaseScope scope(base);
        // An edit still in progress is ended first, so that its text is in the model when the
        // modified test runs.
        mdoc_end_text_edits(base);
      }
      uint16_t closed = 0;
      ErrCode code = err_catch([&] { closed = mdoc_close(v); });
      mdoc_view_release(v);
      if (code) err_raise(code);
      if (!closed) return 0;
    }
    return 1;
  }
  if (view->window) {
    WinEvent e = win_event(FM_FERMER);
    // A child window can refuse the close, and this happens before the user is asked about saving.
    if (!win_send_children(view->window, &e, false)) return 0;
  }
  MmHandle base = view->base;
  // 0 means that no save was needed or wanted. It must differ from MDOC_NOT_SAVED, or an
  // unmodified model and a No answer would both keep the model open.
  uint16_t answer = 0;
  {
    ShellBaseScope scope(base);
    if (mdoc_is_modified(view)) {
      char title[MDOC_TITLE_MAX + 1], tmpl[MDOC_TITLE_MAX + 1], text[2 * MDOC_TITLE_MAX + 1];
      mdoc_window_title(title, sizeof title, view);
      res_load_string(tmpl, sizeof tmpl, MDOC_STRING_MODIFIED);
      msg_format(text, sizeof text, tmpl, title);
      uint16_t button = dlg_alert(nullptr, text, DLG_ICON_WARNING, DLG_BUTTONS_CANCEL_YES_NO, DLG_YES);
      if (button == DLG_CANCEL) return 0;
      // A refused password counts as a failed save, so the model stays open with its changes.
      if (button == DLG_YES) answer = mdoc_check_save_password(view) ? mdoc_save(view, 0) : MDOC_NOT_SAVED;
    }
  }
  if (answer == MDOC_NOT_SAVED) return 0;
  ShellCursorScope hourglass;
  pl::HWND window = view->window;
  ShellModuleDesc* desc = view->desc;
  // Panes let go of their targets while the base still exists, since those objects vanish with it.
  for (uint16_t i = 0; i < desc->pane_count; ++i)
    if (desc->panes[i].window && window) pane_set_target(desc->panes[i].window, 0, nullptr);
  mdoc_file_list_remove(base);
  // mdoc_on_base_close destroys the views of a closing base, so view must not be read after this
  // call.
  bd_service<BD_SVC_BASE_CLOSE>(base);
  return 1;
}

// Texts and windows.

void mdoc_window_title(char* buffer, size_t size, MdocView* view) {
  char parts[3][VAL_TEXT_BUFFER];
  title_parts(view, parts);
  // A project "Shop" with model "Orders" in version "2" gives "Shop Orders 2".
  msg_format(buffer, size, "%0 %1 %2", parts[0], parts[1], parts[2]);
}

pl::HWND mdoc_document_window_of(pl::HWND window) {
  // The search starts with the window itself, so a document window answers its own handle; 0 means
  // that no window up the chain is a document.
  for (pl::HWND w = window; w; w = win_get_parent(w)) {
    WinKind kind = 0;
    win_get_kind(w, &kind);
    if (kind == WIN_KIND_DOCUMENT) return w;
  }
  return 0;
}

// out is written only when the answer is 1.
uint16_t mdoc_active_representation(BdObjectKey* out) {
  pl::HWND active = 0;
  win_get_active(&active);
  // A window of no model (the Import-Export window) leaves the most recently active model window's.
  pl::HWND doc = active ? mdoc_document_window_of(active) : 0;
  if (!doc) doc = win_find_kind(WIN_KIND_DOCUMENT);
  if (!doc) return 0;
  MdocView* v = mdoc_view_of_window(doc);
  if (v) *out = v->repres_key;
  mdoc_view_release(v);
  return v != nullptr;
}

// Change callbacks.

void mdoc_on_diagram_created(BdTriggerEvent* event) {
  const BdValue* d = &event->change->object;
  for (uint16_t i = 0; i < kFontNumberCount; ++i) {
    uint16_t number = font_number(i);
    // Fonts the diagram already has are kept. Each new font is linked to the diagram within its
    // turn, so this test also catches a number that font_number gives twice.
    if (diagram_has_font(d, number)) continue;
    BdObjectKey repres{};
    shell_read_link(d, mdoc_attr(MDOC_A_DIAGRAMME_LE_REPRES_QUILLS), &repres);
    BdObjectKey f = add_object(MDOC_C_FONTE);
    shell_write_number(&f, mdoc_attr(MDOC_A_FONTE_NUMERO), number);
    mdoc_write_default_font(&f, mdoc_attr(MDOC_A_FONTE_FONTE));
    shell_write_link(&f, mdoc_attr(MDOC_A_FONTE_LE_DIAGRAMME), d);
    if (!repres.null) shell_write_link(&f, mdoc_attr(MDOC_A_FONTE_LE_REPRES_QUILLS), &repres);
  }
}

void mdoc_on_diagram_shown(BdTriggerEvent* event) {
  BdObjectKey d = event->change->object;
  if (event->kind == BD_CHANGE_DELETED) {
    mdoc_view_destroy(&d);
    return;
  }
  // The key comes from a change record; its change mark is cleared before it is used to look up
  // the view of the object itself.
  d.change = 0;
  // An event without an attribute concerns the diagram as a whole, so only its view handle is
  // obtained; opening or closing the window waits for an event on the attribute.
  if (!event->attribute) {
    mdoc_view_handle_of_object(&d);
    return;
  }
  BdValueRoom pair{};
  uint16_t null = bd_change_attr_read(event->attribute, &pair);
  uint16_t value = 0;
  // Only the first 16 bits of what was read are used. A null value leaves 0 and closes the window
  // like a false one.
  if (!null) std::memcpy(&value, pair.payload(), sizeof value);
  MdocView* v = mdoc_view_of_object(&d);
  if (!v) return;
  ErrCode code = err_catch([&] {
    if (!null && value) mdoc_view_sync_window(v);
    else mdoc_view_close_window(v, 0);
  });
  mdoc_view_release(v);
  if (code) err_raise(code);
}

void mdoc_on_base_close(MmHandle base) {
  {
    ShellBaseScope scope(base);
    // Walked backwards because destroying a view takes it out of the list.
    for (uint32_t i = mdoc_view_count(); i > 0; --i) {
      MdocView* v = mdoc_view_lock(mdoc_view_at(i - 1));
      bool mine = v->base == base;
      // The key is copied while the view is locked, because the view is unlocked before it is
      // destroyed and v cannot be read after that. An error from closing the window is raised only
      // once the view is gone.
      BdObjectKey diagram = v->diagram_key;
      ErrCode code = mine ? err_catch([&] { mdoc_view_close_window(v, 0); }) : 0;
      mm_unlock(v->handle, 1);
      if (mine) mdoc_view_destroy(&diagram);
      if (code) err_raise(code);
    }
  }
  // Called after this base's views are gone and the scope on it has ended.
  mdoc_base_close_previous(base);
  pl::HWND doc = win_find_kind(WIN_KIND_DOCUMENT);
  MdocView* v = doc ? mdoc_view_of_window(doc) : nullptr;
  MmHandle next = v ? v->base : 0;
  mdoc_view_release(v);
  // The current base follows the model window that remains, so commands do not go on addressing
  // the base being closed.
  if (next && next != bd_base_current() && shell_base_is_open(next)) bd_base_select(next);
}

void mdoc_on_comments_font(BdTriggerEvent* event) { font_apply_comments_font(event); }

void mdoc_on_save_password_change(BdTriggerEvent* event) {
  BdObjectKey q = event->change->object;
  q.change = 0;
  MdocView* v = mdoc_view_of_object(&q);
  if (!v) return;
  if (event->attribute == mdoc_attr(MDOC_A_REPRES_QUILLS_MP_PREM_SAUVE)) {
    BdValueRoom pair{};
    uint16_t b = 0;
    if (!bd_change_attr_read(event->attribute, &pair)) std::memcpy(&b, pair.payload(), sizeof b);
    // Turning this option off leaves the flag alone, since mdoc_check_save_password heeds it only
    // while the option is on. A change to any other attribute that reaches here clears it, so the
    // password is asked for again at the next save.
    if (b) v->flags &= static_cast<uint16_t>(~MDOC_FLAG_SAVE_PASSWORD);
  } else {
    v->flags &= static_cast<uint16_t>(~MDOC_FLAG_SAVE_PASSWORD);
  }
  mdoc_view_release(v);
}

// Defaults and dates.

void mdoc_default_values(ShellModuleDesc*, BdTriggerEvent* event) {
  // The module parameter is unused: the defaults read shell_current_desc, so the right module must
  // be current. Classes other than these four get no defaults.
  const BdValue* o = &event->change->object;
  const MetaClassRecord* cls = event->cls;
  if (cls == mdoc_class(MDOC_C_PROJET)) default_project(o);
  else if (cls == mdoc_class(MDOC_C_REPRESENT)) default_represent(o);
  else if (cls == mdoc_class(MDOC_C_REPRES_QUILLS)) default_repres(o);
  else if (cls == mdoc_class(MDOC_C_DIAGRAMME)) default_diagram(o);
}

void mdoc_set_date_now(const BdValue* object, const MetaAttributeRecord* attr, uint16_t only_if_null) {
  if (only_if_null && !shell_is_null(object, attr)) return;
  DateTime now{};
  date_now(&now);
  BdValueRoom v{};
  // Only VAL_DATE takes the full DateTime; any other type code is given the packed form, so attr
  // must be of one of the two kinds.
  if (attr->type()->code() == VAL_DATE) {
    bd_value_set(&v, VAL_DATE, &now);
  } else {
    // A moment past what the packed form holds is stamped as its last one,
    // so a later change never looks older.
    if (now.year > DATE_PACKED_LAST_YEAR) now = DateTime{DATE_PACKED_LAST_YEAR, 12, 31, 23, 59, 59, 0};
    DatePacked packed = 0;
    date_pack(packed, now);
    bd_value_set(&v, attr->type()->code(), &packed);
  }
  bd_op(bd_modifier, object, attr, static_cast<BdValue*>(&v));
}

namespace {

// The arc is named by its values, kept with the violation: the load's
// objects are gone by the time the report is written.
// A line of the report is indented under its concept's header.
void arc_violation_text(const BdViolation* v, char* text, uint16_t size, uint16_t flag) {
  char form[MDOC_TITLE_MAX];
  // The violation's code is also the number of its text in the string resources, so a new code
  // needs a string under the same number.
  res_load_string(form, sizeof form, v->code);
  std::string name = viol_values_text(v->object_values);
  if (flag == BD_VIOL_TEXT_ALERT) {
    msg_format(text, size, form, name.c_str());
    return;
  }
  char worded[MDOC_TITLE_MAX];
  // The sentence is formatted first and then placed in the indented report line with its line end;
  // an alert gets the bare sentence.
  msg_format(worded, sizeof worded, form, name.c_str());
  msg_format(text, size, "    %0\r\n", worded);
}

// An arc always joins an entity to a relationship, but the schema cannot say
// so (an arc is made before it is linked): a file that loads an arc without
// either end is damaged, and the load's commit refuses it with the report.
void check_loaded_arcs() {
  const MetaClassRecord* arc = bd_class_by_name("arc");
  if (!arc) return;
  // ends and codes are read with the same index and must stay in the same order.
  const MetaAttributeRecord* ends[] = {bd_class_attr_by_name(arc, "le_association"),
                                       bd_class_attr_by_name(arc, "le_entite")};
  const uint16_t codes[] = {MDOC_VIOL_ARC_NO_RELATIONSHIP, MDOC_VIOL_ARC_NO_ENTITY};
  BdIter it;
  BdObjectKey o{};
  bd_iter_open(&it, 0, nullptr, arc, &o);
  while (bd_iter_next(&it)) {
    for (size_t i = 0; i < 2; ++i) {
      // An end that the schema does not have is skipped. An arc with neither end linked adds two
      // violations, one for each.
      if (!ends[i] || !shell_is_null(&o, ends[i])) continue;
      bd_violation_add(codes[i], &o, arc, ends[i], nullptr, nullptr, 0, arc_violation_text);
    }
  }
  bd_iter_close(&it);
}

// The module's conversion routine, for files of an older release.
uint16_t convert_older(uint16_t kind, uintptr_t context) {
  auto* c = reinterpret_cast<DocLoadContext*>(context);
  auto* desc = reinterpret_cast<ShellModuleDesc*>(c->arg);
  MdocConvHook* hook = desc ? desc->conv_hook : nullptr;
  if (!hook || !hook->hook) return 0;
  DocVersion written{};
  doc_version_build(&written, desc->model_versions[0]);
  // Only the release text is compared. A file of the release being written needs no conversion and
  // answers 0.
  if (std::strcmp(c->file.release, written.release) == 0) return 0;
  // The hook record belongs to the module and outlives the load, but these two pointers lead into
  // this load's context and are valid only as long as it is.
  hook->file_version = &c->file;
  hook->expected_version = &c->accepted;
  return hook->hook(kind, hook);
}

}  // namespace

// Conversion of older models: only files of an older release than the one
// this system writes go through the module's conversion routine. Every
// model's load ends with the check of its arcs' ends.
uint16_t mdoc_convert_hook(uint16_t kind, uintptr_t context, const DocHookArgs&) {
  if (kind != DOC_HOOK_BEGIN && kind != DOC_HOOK_END) return 0;
  uint16_t answer = convert_older(kind, context);
  // The check comes after the conversion so that it sees the arcs as converted. It reports through
  // violations and leaves the conversion's answer unchanged.
  if (kind == DOC_HOOK_END) check_loaded_arcs();
  return answer;
}

void mdoc_write_default_font(const BdValue* object, const MetaAttributeRecord* attr) {
  // The note font of a new represent and each font added to a new diagram come from here, so they
  // all start out equal.
  FontValue v = font_value_from_spec(gp_font_port_default);
  BdValueRoom room{};
  bd_value_set(&room, VAL_FONTE, &v);
  bd_op(bd_modifier, object, attr, static_cast<BdValue*>(&room));
}
