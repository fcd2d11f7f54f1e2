// The open repository documents: their records, the list that finds one by
// its base, the names and titles of bases, and the lookups of the
// repository windows.

#include <cstring>

#include "foundation/arr.h"
#include "foundation/file.h"
#include "foundation/msg.h"
#include "foundation/res.h"
#include "objectdb/base.h"
#include "objectdb/op.h"
#include "objectdb/prog.h"
#include "objectdb/service.h"
#include "repository/repo.h"
#include "repository/repo_internal.h"
#include "repository/upd.h"
#include "shell/mdoc_doc.h"
#include "shell/shell_desc.h"
#include "shell/shell_services.h"
#include "windowing/menu.h"

namespace {

constexpr uint16_t kSpace = 1;  // the program's memory space
constexpr uint16_t kEntriesPerPage = 2048;
constexpr uint16_t kGrowth = 4;
constexpr uint16_t kMenuCount = 5;
constexpr uint16_t kFirstMenu = 1000;

struct RepoEntry {
  uint32_t base;
  uint32_t document;
};

// Holds 0 before repo_module_init and after repo_module_term; repo_doc_find takes 0 as an empty
// list.
MmHandle g_documents = 0;
pl::HMENU g_menus[kMenuCount] = {};

// The first object of a class in the current base; a null key for none.
void first_of(const MetaClassRecord* cls, BdObjectKey* out) {
  *out = repo_no_object();
  BdObjectKey o{};
  BdCursor c = bd_cursor_open(bd_generic_table, cls, &o);
  if (bd_cursor_fetch(c)) *out = o;
  bd_cursor_close(c);
}

}  // namespace

// Schema.

const MetaClassRecord* repo_class(const char* name) {
  const MetaClassRecord* c = bd_class_by_name(name);
  if (!c) err_raise(BD_ERR_INVALID);
  return c;
}

const MetaAttributeRecord* repo_attr(const char* cls, const char* name) {
  const MetaAttributeRecord* a = bd_class_attr_by_name(repo_class(cls), name);
  if (!a) err_raise(BD_ERR_INVALID);
  return a;
}

BdObjectKey repo_create(const char* cls) {
  BdObjectKey k{};
  bd_service<BD_SVC_CREATE>(&k, repo_class(cls));
  return k;
}

BdObjectKey repo_follow(const BdObjectKey& object, const char* cls, const char* name) {
  BdObjectKey out{};
  shell_read_link(&object, repo_attr(cls, name), &out);
  return out;
}

void repo_link(const BdObjectKey& object, const char* cls, const char* name, const BdObjectKey& target) {
  // The early return leaves whatever link the object already had, so this function cannot be used
  // to clear one.
  if (target.null) return;
  shell_write_link(&object, repo_attr(cls, name), &target);
}

void repo_copy_value(const BdObjectKey& from, const MetaAttributeRecord* from_attr, const BdObjectKey& to,
                     const MetaAttributeRecord* to_attr, uint16_t keep_null) {
  constexpr uint16_t kOwnLimit = 100;  // texts shared below this many holders, else copied
  BdValueRoom value{};
  bd_op(bd_consulter, static_cast<const BdValue*>(&from), from_attr, static_cast<BdValue*>(&value));
  // With keep_null 0 a null source leaves the target's present value in place; with 1 the null is
  // written over it.
  if (value.null && !keep_null) return;
  // Must come before the write, which would otherwise hand the target the very handle read from
  // the source.
  if (!value.null) bd_value_own_handle(&value, kOwnLimit);
  bd_op(bd_modifier, static_cast<const BdValue*>(&to), to_attr, static_cast<const BdValue*>(&value));
}

pl::HMENU repo_menu() { return g_menus[REPO_MENU - kFirstMenu]; }

// The module.

void repo_module_init() {
  // Slot i holds menu kFirstMenu + i, so slots 0 to 4 hold menus 1000 to 1004, and repo_menu must
  // subtract kFirstMenu from the menu's number.
  for (uint16_t i = 0; i < kMenuCount; ++i) menu_load(&g_menus[i], MENU_KIND_BAR, kFirstMenu + i);
  arr_create(&g_documents, 0, sizeof(RepoEntry), kEntriesPerPage, kGrowth);
}

void repo_module_term() {
  if (g_documents) arr_destroy(g_documents);
  // Cleared after the destruction so that a later repo_doc_find counts no entries instead of
  // reading a destroyed array.
  g_documents = 0;
  for (pl::HMENU& m : g_menus) m = 0;  // the window layer destroys every menu at its end
  upd_context_destroy();
}

// Documents.

RepoDocument* repo_doc(MmHandle document) { return mm_deref_as<RepoDocument>(document, 1); }

// The block is allocated first and filled under err_catch, so a failure releases it before the
// error is raised again. The caller gets either a listed document or an error.
MmHandle repo_doc_create(pl::HWND window, MmHandle base, FileRef file, pl::HWND frame, uint16_t needs_file_name,
                         uint16_t kind) {
  MmHandle h = mm_alloc(kSpace, sizeof(RepoDocument));
  ErrCode code = err_catch([&] {
    uint32_t steps = 0;
    {
      // The step count must be read with the document's base current. It is the unmodified state
      // that repo_doc_is_modified compares with.
      ShellBaseScope scope(base);
      steps = bd_work.step_count;
    }
    RepoDocument d{h, frame, 0, 0, base, file, window, kind, needs_file_name, steps, 1};
    std::memcpy(mm_deref(h, 1), &d, sizeof d);
    RepoEntry e{static_cast<uint32_t>(base), static_cast<uint32_t>(h)};
    // Listing is the last step that can fail, so no entry is left behind for a block that the
    // error path releases.
    arr_insert(g_documents, ARR_END, &e, 1);
  });
  if (code) {
    mm_release(h, 1);
    err_raise(code);
  }
  return h;
}

void repo_doc_destroy(MmHandle document) {
  // A copy, because the base is still needed after the document's block has been released.
  RepoDocument d = *repo_doc(document);
  uint32_t index = 0;
  if (repo_doc_find(d.base, &index, nullptr)) arr_delete(g_documents, index, 1);
  if (!d.needs_file_name && d.file) file_free(d.file);
  mm_release(document, 1);
  if (shell_base_is_open(d.base)) bd_service<BD_SVC_BASE_CLOSE>(d.base);
}

// Scans in list order and stops at the first match. Either out parameter may be null, and both are
// left untouched when 0 is returned, so callers set their defaults beforehand.
uint16_t repo_doc_find(MmHandle base, uint32_t* index, MmHandle* document) {
  uint32_t n = g_documents ? arr_count(g_documents) : 0;
  for (uint32_t i = 0; i < n; ++i) {
    RepoEntry e{};
    arr_get(g_documents, i, &e, 1);
    if (e.base != static_cast<uint32_t>(base)) continue;
    if (index) *index = i;
    if (document) *document = e.document;
    return 1;
  }
  return 0;
}

MmHandle repo_doc_base(MmHandle document) { return repo_doc(document)->base; }

uint16_t repo_doc_is_modified(MmHandle document) {
  RepoDocument* d = repo_doc(document);
  uint32_t saved = d->saved_step_count;
  // A lower count is a difference too: saved at step 12, the document is modified at 13 and also
  // at 11, and unmodified again at 12.
  return mdoc_change_count(d->base) != saved;
}

uint16_t repo_base_kind(MmHandle base) {
  MmHandle document = 0;
  // A base with no entry in the list counts as a representation.
  return repo_doc_find(base, nullptr, &document) ? repo_doc(document)->kind : REPO_KIND_REPRESENTATION;
}

// Names and titles.

void repo_doc_name(char* text, MmHandle base) {
  MmHandle document = 0;
  FileRef file = nullptr;
  bool untitled;
  if (repo_doc_find(base, nullptr, &document)) {
    RepoDocument* d = repo_doc(document);
    // While needs_file_name is set a chosen file is not shown: write_document keeps the flag set
    // until the write succeeds, so a failed first save leaves the document untitled.
    untitled = d->needs_file_name || !d->file;
    file = d->file;
  } else {
    untitled = !mdoc_file_list_find(base, nullptr, &file);
  }
  if (untitled) {
    res_load_string(text, REPO_NAME_MAX + 1, REPO_STRING_UNTITLED);
    return;
  }
  file_get_name(file, text, REPO_NAME_MAX + 1);
}

void repo_diagram_representation(BdObjectKey* represent) {
  *represent = repo_no_object();
  const MetaClassRecord* repres = repo_class("repres_quills");
  const MetaAttributeRecord* diagram = repo_attr("repres_quills", "est_diagramme");
  const MetaAttributeRecord* link = repo_attr("repres_quills", "le_represent");
  BdObjectKey project{};
  first_of(repo_class("projet"), &project);
  if (project.null) return;
  const MetaAttributeRecord* owner = repo_attr("repres_quills", "le_projet");
  BdObjectKey q{};
  BdCursor c = bd_cursor_open(bd_generic_table, repres, &q);
  // The search runs under err_catch so that the cursor is closed before an error goes on. The
  // return inside ends only the lambda, with *represent already set.
  ErrCode code = err_catch([&] {
    while (bd_cursor_fetch(c)) {
      BdObjectKey of{};
      shell_read_link(&q, owner, &of);
      if (of.null || std::memcmp(&of, &project, sizeof of) != 0) continue;
      if (!shell_read_bool(&q, diagram)) continue;
      BdObjectKey r{};
      shell_read_link(&q, link, &r);
      // A diagram row without a represent does not end the search; a later row may still supply
      // one.
      if (r.null) continue;
      *represent = r;
      return;
    }
  });
  bd_cursor_close(c);
  if (code) err_raise(code);
}

void repo_base_title(char* text, MmHandle base) {
  text[0] = '\0';
  if (repo_base_kind(base) == REPO_KIND_DICTIONARY) {
    repo_doc_name(text, base);
    return;
  }
  ShellBaseScope scope(base);
  BdObjectKey represent = repo_no_object();
  repo_diagram_representation(&represent);
  if (represent.null) return;
  char name[VAL_TEXT_BUFFER] = "", version[VAL_TEXT_BUFFER] = "";
  shell_read_text(&represent, repo_attr("represent", "nom"), name, sizeof name);
  shell_read_text(&represent, repo_attr("represent", "version"), version, sizeof version);
  msg_format(text, REPO_NAME_MAX + 1, "%0, %1", name, version);
}

const BdObjectKey* repo_doc_project(MmHandle document) {
  // Static storage: the next call, for whichever document, overwrites the key, so a caller that
  // keeps it must copy it. It is a null key when the base has no project.
  static BdObjectKey project;
  ShellBaseScope scope(repo_doc_base(document));
  first_of(repo_class("projet"), &project);
  return &project;
}

// Windows.

uint16_t repo_find_other_window(pl::HWND skip, pl::HWND* found) {
  for (uint32_t i = 0;; ++i) {
    pl::HWND w = win_window_at(i);
    if (!w) return 0;
    if (w == skip || win_get_handler(w) != repo_window_handler) continue;
    *found = w;
    return 1;
  }
}

// Passing 0 skips nothing, since the walk stops at a 0 handle before it compares.
uint16_t repo_find_window(pl::HWND* window) { return repo_find_other_window(0, window); }

uint16_t repo_any_window_exists() {
  pl::HWND w = 0;
  return repo_update_context_exists() && repo_find_window(&w) ? 1 : 0;
}

MmHandle repo_first_dictionary_base() {
  pl::HWND w = 0;
  if (!repo_find_window(&w)) return 0;
  MmHandle document = 0;
  // The document handle is read from the start of the window's data; when it is 0 the result is 0
  // too. The document's kind is not examined.
  win_get_data(w, 0, sizeof document, &document);
  return document ? repo_doc_base(document) : 0;
}

uint32_t repo_doc_stamp_get(MmHandle) { return 0; }
void repo_doc_stamp_set(MmHandle, uint32_t) {}
