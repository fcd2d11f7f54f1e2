// The update engine's context and its run driver: the stack of current
// bases, the name collation, the stages in order under one progress dialog,
// and what a failed run puts back and says.

#include <cctype>
#include <cstring>
#include <vector>

#include "foundation/coll.h"
#include "foundation/res.h"
#include "foundation/trk.h"
#include "objectdb/base.h"
#include "objectdb/op.h"
#include "objectdb/prog.h"
#include "objectdb/object.h"
#include "objectdb/op.h"
#include "objectdb/prog.h"
#include "objectdb/service.h"
#include "objectdb/trans.h"
#include "model/dict.h"
#include "repository/repo.h"
#include "repository/repo_internal.h"
#include "repository/upd.h"
#include "shell/mdoc_doc.h"
#include "shell/mdoc_view.h"
#include "shell/shell_desc.h"
#include "shell/shell_services.h"
#include "windowing/alert.h"
#include "windowing/prog.h"

// Runs one pass of the update engine between a source and a target base, and holds the single
// context the pass works on. upd_context_create must come first, because upd_base_push and
// upd_base_pop keep their stack in that context. upd_run then opens the progress dialog, rebuilds
// stale capabilities, prepares for the direction, and selects, compares and transfers before it
// writes the report. A failed run undoes the target and raises its first error again, and
// upd_run_failed turns such a code into messages. Helpers such as model_prepare catch an error,
// pop the base and only then raise, which keeps the stack balanced.
uint16_t upd_in_progress = 0;

namespace {

UpdContext* g_context = nullptr;

constexpr uint16_t kBars = 5;

std::string list_item(uint16_t list, uint16_t item) {
  char text[VAL_TEXT_BUFFER] = "";
  res_list_string(text, sizeof text, list, item);
  return text;
}

bool is_memory_error(ErrCode code) { return code == 1026 || code == 1027 || code == 1031; }
// The high byte gives the family, so 12 covers codes 3072 to 3327. The memory codes 1026, 1027 and
// 1031 have high byte 4, so the two tests never both hold.
bool is_file_error(ErrCode code) { return (code >> 8) == 12; }

void alert(const std::string& text) { dlg_alert(nullptr, text.c_str(), DLG_ICON_NONE, DLG_BUTTONS_OK, DLG_OK); }

uint16_t wording(uint8_t mode) { return mode == UPD_UPDATE ? UPD_LIST_UPDATE : UPD_LIST_EVALUATE; }

// Direction 0: the model's representation, in repository form for the run,
// inside a transaction that upd_model_finish takes back.
void model_prepare(UpdContext& c) {
  const UpdConceptDescriptor* current = upd_concept_sub(c.concepts, 0);
  // Nothing is prepared when sub-concept 0, the diagram's representation in this direction, may
  // neither be added nor modified. Its row starts as "am--sr", so the preparation goes ahead
  // unless both flags have been switched off.
  if (current && !current->blocks[0].add && !current->blocks[0].modify) return;
  upd_base_push(c.source);
  ErrCode code = err_catch([&] {
    BdObjectKey represent{};
    repo_diagram_representation(&represent);
    BdObjectKey project{};
    BdCursor cur = bd_cursor_open(bd_generic_table, repo_class("projet"), &project);
    uint16_t found = bd_cursor_fetch(cur);
    bd_cursor_close(cur);
    RepoTriggersSuspended suspended;
    bd_trans_begin();
    if (found && !represent.null) repo_export_transform(project, represent);
    bd_trans_end();
    c.model_prepared = 1;
  });
  // The pop comes before the raise; otherwise the source would stay current and its entry would
  // stay on the stack.
  upd_base_pop();
  if (code) err_raise(code);
}

void model_finish(UpdContext& c) {
  if (!c.model_prepared) return;
  // Cleared before the undo so that a second call does nothing. upd_run calls this at the end of a
  // good run and again after a failure, and one preparation may be undone only once.
  c.model_prepared = 0;
  upd_base_push(c.source);
  ErrCode code = err_catch([&] {
    if (bd_can_undo()) bd_undo_step();
    bd_service<BD_SVC_LOG_CLEAR>();
  });
  upd_base_pop();
  if (code) err_raise(code);
}

void open_progress(const UpdContext& c, uint8_t mode) {
  prog_call(PROG_OPEN, kBars, 1);
  // Item numbers in the progress list, in bar order. Only the fourth bar depends on the mode: item
  // 3 when updating, item 2 otherwise.
  const uint16_t captions[kBars] = {0, 1, 5, static_cast<uint16_t>(mode == UPD_UPDATE ? 3 : 2), 4};
  for (uint16_t i = 0; i < kBars; ++i)
    prog_call(PROG_ROW_CAPTION, i, list_item(UPD_LIST_PROGRESS, captions[i]).c_str());
  // Evaluation takes title 6 whatever the direction; the direction is looked at only for the other
  // modes.
  uint16_t title = mode == UPD_EVALUATE ? 6 : c.options.direction == UPD_REPOSITORY_TO_MODEL ? 8 : 7;
  prog_call(PROG_CAPTION, list_item(UPD_LIST_PROGRESS, title).c_str());
}

// The first bar: the rules are compiled again when they went stale.
void initialise(UpdContext& c) {
  constexpr uint32_t kRows = 40;
  // 6 * 40 gives 240 rows, for which upd_progress_step returns 10.
  prog_call(PROG_NEXT_BAR, 6 * kRows, upd_progress_step(6 * kRows));
  // Only the capabilities are rebuilt, from the options as they now stand; the concept table keeps
  // its rows. upd_concepts_build and a failed run both set the flag.
  if (c.concepts.stale) {
    upd_capabilities_build(&c.capabilities, c.options);
    c.concepts.stale = 0;
  }
  prog_call(PROG_FILL);
}

// Direction 1: the target model's current representation, found by its key
// in the source too.
void current_representations(UpdContext& c) {
  BdObjectKey target{};
  upd_base_push(c.target);
  repo_diagram_representation(&target);
  upd_base_pop();
  c.concepts.target_current = target;
  c.concepts.source_current = BdObjectKey{};
  // A null key equals no object in same_object, so the source side matches nothing while it is
  // unset.
  c.concepts.source_current.null = 1;
}

}  // namespace

// The context.

UpdContext* upd_context() { return g_context; }

// Returns the existing context if there is one, so repeated calls share it. On failure the
// half-built context is deleted and the error raised again.
UpdContext* upd_context_create() {
  if (g_context) return g_context;
  auto* c = new UpdContext;
  ErrCode code = err_catch([&] {
    upd_capabilities_build(&c->capabilities, c->options);
    // Published between the two builds on purpose: upd_concepts_build orders classes through
    // upd_capability_of, which looks in the current context and returns null without one.
    g_context = c;
    upd_concepts_build(&c->concepts);
    upd_report_init(c->report, static_cast<uint16_t>(c->concepts.d.size()));
  });
  if (code) {
    // Reset before the delete, so upd_context never returns a freed pointer.
    g_context = nullptr;
    delete c;
    err_raise(code);
  }
  return c;
}

void upd_context_destroy() {
  delete g_context;
  g_context = nullptr;
}

// Current bases.

MmHandle upd_base_push(MmHandle base) {
  // Needs an existing context. The previous base is pushed even when it is already the wanted one,
  // so each push must be matched by exactly one pop.
  MmHandle current = bd_base_current();
  g_context->base_stack.push_back(current);
  if (current != base) bd_base_select(base);
  return current;
}

void upd_base_pop() {
  // The stack must not be empty here. A null entry means no base was current at the push, and in
  // that case the selection is left as it is.
  MmHandle previous = g_context->base_stack.back();
  g_context->base_stack.pop_back();
  if (previous && bd_base_current() != previous) bd_base_select(previous);
}

// Helpers.

uint16_t upd_progress_step(uint32_t count) {
  // The limits are exclusive: 501 rows give step 1, 500 give 5, 250 give 10 and 100 give 15.
  if (count > 500) return 1;
  if (count > 250) return 5;
  if (count > 100) return 10;
  return 15;
}

// Compares without regard to case and treats '/' as ';', so "a/b" and "A;B" are equal. The first
// differing position decides, by collation weight and then by byte value, so 0 comes back only
// when the folded names are identical.
int16_t upd_name_compare(const char* a, const char* b) {
  size_t la = std::strlen(a), lb = std::strlen(b);
  size_t n = la > lb ? la : lb;
  auto fold = [](unsigned char ch) -> unsigned char {
    ch = static_cast<unsigned char>(std::toupper(ch));
    return ch == '/' ? ';' : ch;
  };
  for (size_t i = 0; i < n; ++i) {
    // Past its end the shorter name counts as byte 0, so a name and its own prefix still compare
    // as different.
    unsigned char x = i < la ? fold(static_cast<unsigned char>(a[i])) : 0;
    unsigned char y = i < lb ? fold(static_cast<unsigned char>(b[i])) : 0;
    if (x == y) continue;
    uint16_t wx = coll_weight(x), wy = coll_weight(y);
    if (wx != wy) return wx < wy ? -1 : 1;
    return x < y ? -1 : 1;
  }
  return 0;
}

void upd_clear_undo(MmHandle base) {
  upd_base_push(base);
  ErrCode code = err_catch([] { bd_service<BD_SVC_LOG_CLEAR>(); });
  upd_base_pop();
  if (code) err_raise(code);
}

void upd_base_title(char* text, MmHandle base) { repo_base_title(text, base); }

// Returns 1 when the check of the common items fails and the caller must stop. A base without a
// project returns 0, because the lambda leaves before the check.
uint16_t upd_check_common_items(MmHandle base, uint16_t project_only) {
  upd_base_push(base);
  uint16_t stop = 0;
  ErrCode code = err_catch([&] {
    BdObjectKey project{};
    BdCursor cur = bd_cursor_open(bd_generic_table, repo_class("projet"), &project);
    uint16_t found = bd_cursor_fetch(cur);
    bd_cursor_close(cur);
    if (!found) return;
    // A model's current representation is the one its window shows.
    BdObjectKey model = repo_no_object();
    if (!project_only)
      if (MdocView* view = mdoc_view_of_base(base)) {
        model = view->repres_key;
        mdoc_view_release(view);
      }
    stop = dict_verify_common_items(static_cast<const BdValue*>(&project), static_cast<const BdValue*>(&model)) ? 0 : 1;
  });
  upd_base_pop();
  if (code) err_raise(code);
  return stop;
}

// Compares the stored project keys byte for byte. A missing project or a null key leaves an empty
// string, and two empty strings do not count as the same project.
uint16_t upd_same_project(MmHandle base, MmHandle other) {
  std::string keys[2];
  MmHandle bases[2] = {base, other};
  for (int i = 0; i < 2; ++i) {
    upd_base_push(bases[i]);
    BdObjectKey project{};
    BdCursor cur = bd_cursor_open(bd_generic_table, repo_class("projet"), &project);
    if (bd_cursor_fetch(cur)) {
      BdValueRoom v{};
      bd_op(bd_consulter, static_cast<const BdValue*>(&project), repo_attr("projet", "cle"), static_cast<BdValue*>(&v));
      keys[i].assign(reinterpret_cast<const char*>(v.payload()), v.null ? 0 : bd_value_width(&v));
    }
    bd_cursor_close(cur);
    upd_base_pop();
  }
  return !keys[0].empty() && keys[0] == keys[1];
}

// Linking two projects.

void upd_link_projects(MmHandle reference, MmHandle other) {
  const MetaClassRecord* projet = repo_class("projet");
  auto first_project = [projet] {
    BdObjectKey o{};
    BdCursor cur = bd_cursor_open(bd_generic_table, projet, &o);
    if (!bd_cursor_fetch(cur)) o.null = 1;
    bd_cursor_close(cur);
    return o;
  };
  // Declared outside both blocks because it carries the values from one base to the other.
  std::vector<std::pair<const MetaAttributeRecord*, BdValueRoom>> values;
  upd_base_push(reference);
  ErrCode code = err_catch([&] {
    BdObjectKey project = first_project();
    if (project.null) return;
    for (uint16_t i = 0; i < projet->attributes().size(); ++i) {
      const MetaAttributeRecord* a = projet->attributes()[i];
      const UpdCapability* cap = upd_capability_of(a);
      bool key = std::strcmp(a->name(), "cle") == 0;
      if (!cap || !cap->bit || (cap->flags & UPD_C_LINK) || a->keyed_link()) continue;
      // The key is let through by name: list L2 takes write-modify off projet's "cle", and this
      // test would otherwise leave out the very value that links the projects.
      if (!key && !(cap->flags & UPD_C_WRITE_MODIFY)) continue;
      BdValueRoom v{};
      bd_op(bd_consulter, static_cast<const BdValue*>(&project), a, static_cast<BdValue*>(&v));
      if (!v.null) bd_value_own_handle(&v, 100);
      // Null values are kept too, so an attribute that is empty in the reference is emptied in the
      // other project.
      values.emplace_back(a, v);
    }
  });
  upd_base_pop();
  if (code) err_raise(code);
  upd_base_push(other);
  code = err_catch([&] {
    bd_trans_begin();
    BdObjectKey project = first_project();
    if (!project.null) {
      for (auto& [a, v] : values) bd_op(bd_modifier, static_cast<const BdValue*>(&project), a, static_cast<const BdValue*>(&v));
      // The project-level objects hold the project's key beside their link to it.
      BdValueRoom key{};
      // Read back after the modifications, so the objects below receive the key just copied and
      // not the earlier one.
      bd_op(bd_consulter, static_cast<const BdValue*>(&project), repo_attr("projet", "cle"), static_cast<BdValue*>(&key));
      for (uint16_t i = 0; i < meta_count(META_T_CLASS); ++i) {
        const MetaClassRecord* cls = meta_record<MetaClassRecord>(i);
        if (std::strcmp(cls->owner(), "VKP") != 0 || cls == projet) continue;
        const MetaAttributeRecord* link = bd_class_attr_by_name(cls, "le_projet");
        const MetaAttributeRecord* held = link ? link->key_attribute() : nullptr;
        if (!held) continue;
        BdObjectKey o{};
        BdCursor cur = bd_cursor_open(bd_generic_table, cls, &o);
        // The members are gathered and the cursor closed before any is modified, so no write
        // happens under an open cursor on the same class.
        std::vector<BdObjectKey> members;
        while (bd_cursor_fetch(cur)) members.push_back(o);
        bd_cursor_close(cur);
        for (const BdObjectKey& m : members)
          bd_op(bd_modifier, static_cast<const BdValue*>(&m), held, static_cast<const BdValue*>(&key));
      }
    }
    bd_trans_end();
  });
  upd_base_pop();
  if (code) err_raise(code);
}

// The run.

void upd_run(UpdContext* c, uint8_t mode) {
  // The earlier value is restored on both paths instead of zero, so a run started inside another
  // leaves the flag set.
  uint16_t was_in_progress = upd_in_progress;
  upd_in_progress = 1;
  c->model_prepared = 0;
  c->options.target_changed = 0;
  date_now(&c->options.started);
  UpdSelection& s = c->selection;
  // The selection points into the context itself, so it is valid only as long as the context
  // lives.
  s.source = c->source;
  s.target = c->target;
  s.concepts = &c->concepts;
  s.options = &c->options;
  s.direction = c->options.direction;
  s.mode = mode;
  trk_begin(0, nullptr);
  ErrCode code = err_catch([&] {
    open_progress(*c, mode);
    initialise(*c);
    if (c->options.direction == UPD_MODEL_TO_REPOSITORY) model_prepare(*c);
    if (c->options.direction == UPD_REPOSITORY_TO_MODEL) current_representations(*c);
    upd_select(s);
    upd_compare(s);
    upd_transfer(s);
    // Taken before the report is written, so the end time is already in the options the report is
    // given.
    date_now(&c->options.ended);
    upd_report_write(*c);
    model_finish(*c);
    s.occurrences.clear();
    s.links.clear();
    prog_call(PROG_CLOSE);
  });
  if (!code) {
    trk_end();
    upd_in_progress = was_in_progress;
    upd_clear_undo(c->target);
    upd_clear_undo(c->source);
    c->options.target_changed = 0;
    alert(list_item(wording(mode), 5));
    return;
  }
  ShellCursorScope hourglass;
  // Each cleanup step that may raise has its own err_catch, so a second error neither stops the
  // rest nor replaces the code raised at the end.
  err_catch([&] { upd_undo_target(c->options, c->target); });
  upd_in_progress = was_in_progress;
  upd_report_error(c->report, code, mode);
  err_catch([&] { model_finish(*c); });
  trk_abort();
  prog_call(PROG_FORGET);
  s.occurrences.clear();
  s.links.clear();
  // Makes the next run derive the capabilities again in initialise.
  c->concepts.stale = 1;
  err_catch([&] { upd_clear_undo(c->target); });
  err_raise(code);
}

// Lack of memory shows its own message alone. Violations and file errors show their detail and
// then the canceled notice; a cancel or a report error shows the notice only. Any other code shows
// the notice and is raised again, so callers must expect an error from here.
void upd_run_failed(ErrCode code, uint8_t mode) {
  std::string canceled = list_item(wording(mode), 4);
  if (is_memory_error(code)) {
    char text[VAL_TEXT_BUFFER] = "";
    res_load_string(text, sizeof text, UPD_STRING_NO_MEMORY);
    alert(text);
  } else if (code == BD_ERR_VIOLATIONS) {
    shell_report_error(code);
    alert(canceled);
  } else if (code == UPD_ERR_REPORT_WRITE || code == UPD_ERR_REPORT_CLOSE || code == PROG_E_CANCELLED) {
    alert(canceled);
  } else if (is_file_error(code)) {
    file_report_error();
    alert(canceled);
  } else {
    alert(canceled);
    err_raise(code);
  }
}
