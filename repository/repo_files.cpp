// The repository's commands: Util > Repository, New, Open, Save, Save As
// and Passwords of a repository document, and the module's binding into
// the shell.

#include <cstring>

#include "foundation/app.h"
#include "objectdb/base.h"
#include "objectdb/doc.h"
#include "objectdb/op.h"
#include "objectdb/prog.h"
#include "objectdb/service.h"
#include "objectdb/trans.h"
#include "repository/repo.h"
#include "repository/repo_internal.h"
#include "repository/upd.h"
#include "shell/mdoc_doc.h"
#include "shell/shell_desc.h"
#include "shell/shell_hooks.h"
#include "shell/shell_password.h"
#include "shell/shell_services.h"
#include "windowing/filedlg.h"

namespace {

uint16_t g_update_context = 0;

// The files Open Repository offers: dictionaries, and the representations
// that Save for Repository and Save Repository write; the position of a
// file's version record among these is its kind's.
constexpr uint16_t kOpenVersions[] = {DOC_LIST_DICTIONARY_21, DOC_LIST_REPRESENTATION_21, 0};
constexpr uint16_t kOpenTypes[] = {REPO_KIND_DICTIONARY, REPO_KIND_REPRESENTATION, 0};
constexpr uint16_t kOpenKinds[] = {REPO_KIND_DICTIONARY, REPO_KIND_REPRESENTATION};

uint16_t version_list(uint16_t kind) {
  return kind == REPO_KIND_DICTIONARY ? DOC_LIST_DICTIONARY_21 : DOC_LIST_REPRESENTATION_21;
}

MmHandle open_base() {
  return bd_service<BD_SVC_BASE_OPEN>(static_cast<uint32_t>(shell_current_desc->table_image));
}

void close_base(MmHandle base) {
  if (shell_base_is_open(base)) bd_service<BD_SVC_BASE_CLOSE>(base);
}

// The stored bytes of a password attribute of the project: its own block,
// 0 when null.
MmHandle stored_password(const BdObjectKey* project, const char* attr) {
  BdValueRoom stored{};
  bd_op(bd_consulter, static_cast<const BdValue*>(project), repo_attr("projet", attr),
        static_cast<BdValue*>(&stored));
  return stored.null ? 0 : bd_key_handle(&stored);
}

// Asks the Save password when this save must; 1 go on.
uint16_t ask_save_password(MmHandle document) {
  RepoDocument* d = repo_doc(document);
  if (d->kind != REPO_KIND_DICTIONARY) return 1;
  uint32_t pending = d->save_password_pending;
  BdObjectKey project = *repo_doc_project(document);
  ShellBaseScope scope(repo_doc_base(document));
  const MetaAttributeRecord* first_save = repo_attr("projet", "mp_prem_sauve");
  bool every_save = !shell_is_null(&project, first_save) && !shell_read_bool(&project, first_save);
  if (!every_save && !pending) return 1;
  MmHandle text = stored_password(&project, "mot_passe_maj");
  if (!text) return 1;
  uint16_t accepted =
      shell_ask_password(win_frame(), nullptr, static_cast<const char*>(mm_deref(text, 0)), mm_size(text) - 1, 0);
  if (accepted) repo_doc(document)->save_password_pending = 0;
  return accepted;
}

// Writes the document to its file (choosing one first when it must);
// 1 when written.
uint16_t write_document(MmHandle document, uint16_t save_as) {
  RepoDocument* d = repo_doc(document);
  uint16_t kind = d->kind;
  MmHandle base = d->base;
  if (d->needs_file_name || save_as) {
    char name[REPO_NAME_MAX + 1] = "";
    repo_doc_name(name, base);
    FileRef chosen = nullptr;
    if (!repo_choose_file(kind, name, &chosen)) return 0;
    d = repo_doc(document);
    if (!d->needs_file_name && d->file) file_free(d->file);
    d->file = chosen;
    d->needs_file_name = 1;  // until the write succeeds, the file is only chosen
  }
  ShellBaseScope scope(base);
  ShellCursorScope hourglass;
  BdObjectKey project = *repo_doc_project(document);
  if (!project.null) mdoc_set_date_now(&project, repo_attr("projet", "date_modif"), 0);
  MmHandle open_password = project.null ? 0 : stored_password(&project, "mot_passe_lec");
  FileRef file = repo_doc(document)->file;
  uint16_t saved = doc_save(&file, version_list(kind), doc_appl_write_password, open_password, nullptr);
  d = repo_doc(document);
  d->file = file;
  if (saved) {
    d->needs_file_name = 0;
    d->saved_step_count = bd_work.step_count;
  }
  return saved;
}

}  // namespace

uint16_t repo_choose_file(uint16_t kind, const char* name, FileRef* out) {
  FileType type = file_type_from_list(kind);
  uint16_t ok = 0;
  ErrCode code = err_catch([&] { ok = dlg_save_file(out, nullptr, name, type); });
  file_type_free(type);
  if (code) err_raise(code);
  return ok;
}

// Util > Repository.

uint16_t repo_update_context_exists() { return g_update_context; }

void repo_util_repository(pl::HWND) {
  upd_context_create();
  g_update_context = 1;
  pl::HWND w = 0;
  if (repo_find_window(&w)) {
    win_activate(w);
    return;
  }
  repo_new();
}

// New and Open.

void repo_new() {
  mdoc_check_window_slots();
  MmHandle previous = bd_base_current();
  MmHandle base = open_base();
  ErrCode code = err_catch([&] {
    if (!shell_base_is_open(previous) || previous == base) {
      bd_trans_begin();
      BdObjectKey project{};
      bd_service<BD_SVC_CREATE>(&project, repo_class("projet"));
      bd_trans_end();
    } else {
      bd_trans_begin();
      mdoc_copy_projects(previous, base);
      bd_trans_end();
    }
    bd_service<BD_SVC_LOG_CLEAR>();
    pl::HWND w = 0;
    repo_open_doc_window(&w, base, nullptr, 1, REPO_KIND_DICTIONARY);
  });
  if (code) {
    close_base(base);
    if (shell_base_is_open(previous)) bd_base_select(previous);
    err_raise(code);
  }
}

// The repository window open before stays until the chosen file is read:
// a refused file leaves it as it was.
void repo_open() {
  mdoc_check_window_slots();
  MmHandle types = 0;
  uint16_t count = 0;
  doc_filetypes_build(kOpenTypes, &types, &count);
  MmHandle base = 0;
  FileRef file = nullptr;
  ErrCode code = err_catch([&] {
    if (!dlg_open_file(&file, nullptr, count, static_cast<const FileType*>(mm_deref(types, 0)))) return;
    uint16_t position = 0;
    DocVersion version{};
    if (!doc_check_header(file, REPO_STRING_PRODUCT, kOpenVersions, &position, &version)) {
      file_free(file);
      return;
    }
    const uint16_t kind = kOpenKinds[position];
    const uint16_t versions[] = {kOpenVersions[position], 0};
    {
      ShellCursorScope hourglass;
      base = doc_load(file, static_cast<uint32_t>(shell_current_desc->table_image), REPO_STRING_PRODUCT,
                      versions, doc_appl_read_password, 0, nullptr);
    }
    doc_load_reset();
    if (!base || !repo_close_window()) {
      file_free(file);
      return;
    }
    {
      ShellBaseScope scope(base);
      bd_service<BD_SVC_LOG_CLEAR>();
    }
    FileFlags flags{};
    file_get_flags(file, &flags);
    uint16_t read_only = (flags.flags & FILE_FLAG_READ_ONLY) ? 1 : 0;
    if (read_only) file_free(file);
    pl::HWND w = 0;
    repo_open_doc_window(&w, base, read_only ? nullptr : file, read_only, kind);
    base = 0;
  });
  doc_filetypes_free(types);
  close_base(base);
  if (code) err_raise(code);
}

// Save.

uint16_t repo_save_password_check(MmHandle document) { return ask_save_password(document); }

uint16_t repo_save(MmHandle document, uint16_t save_as) {
  if (!repo_save_password_check(document)) return 0;
  uint16_t saved = 0;
  // A failure has been told by the layer that failed; the command only ends.
  err_catch([&] { saved = write_document(document, save_as); });
  repo_window_caption(document);
  return saved;
}

void repo_passwords(MmHandle document) {
  BdObjectKey project = *repo_doc_project(document);
  ShellBaseScope scope(repo_doc_base(document));
  shell_passwords_dialog(win_frame(), &project, repo_attr("projet", "mot_passe_lec"),
                         repo_attr("projet", "mot_passe_maj"), repo_attr("projet", "mp_prem_sauve"));
}

// The binding.

void repo_bind_shell() {
  app_module_bind(APP_MOD_REPOSITORY, repo_module_init, repo_module_term);
  repo_open_window = repo_util_repository;
  repo_window_exists = repo_any_window_exists;
  repo_dictionary_base = repo_first_dictionary_base;
  repo_save_for_repository = repo_save_for_repository_command;
  repo_object_service_install();
}
