// Occurrence forms: the form's record, the operations of each kind of bound
// control, loading, validating and saving, and the standard event routine.
#include "screens/occed.h"

#include <cstring>
#include <vector>

#include "foundation/coll.h"
#include "foundation/res_image.h"
#include "objectdb/integrity.h"
#include "objectdb/object.h"
#include "objectdb/op.h"
#include "objectdb/prog.h"
#include "objectdb/trans.h"
#include "platform/kernel.h"
#include "screens/ecran.h"
#include "screens/ecran_internal.h"
#include "screens/ecran_violation.h"
#include "windowing/alert.h"
#include "windowing/dlg.h"

namespace {

struct OccedForm;
struct OccedField;

// The operations of one kind of bound control; none where the kind has none.
struct OccedFieldType {
  uint16_t kind;
  void (*init)(OccedField&);
  void (*free)(OccedField&);
  void (*changed)(OccedForm&, OccedField&);
  void (*show)(OccedForm&, OccedField&);
  // A kind without a read routine only displays: validation, saving and the update of loaded
  // values all pass its fields over.
  void (*read)(OccedForm&, OccedField&);
};

// kChanged means that the control's content has still to be taken into current; kRefused means
// that the kept text fails its check and reads as null.
constexpr uint16_t kChanged = 1, kRefused = 2;  // OccedField flags

struct OccedField {
  OccedFieldSpec spec;  // with the type's routines filled in
  const MetaAttributeRecord* attribute;
  const MetaTypeRecord* type;
  const OccedFieldType* kind;
  // Index into the form's groups, which build fills in the order of the specification.
  uint16_t group;
  uint16_t flags;
  BdValueRoom loaded;   // as read from the database, holding a reference
  BdValueRoom current;  // as read from the control, holding a reference
  // The control's side: an edit's kept text and selection, a check box's
  // state, a multi-line edit's text block.
  uint16_t sel_start, sel_end;
  char text[OCCED_TEXT_BUFFER];
  uint16_t check;
  MmHandle block;
};

struct OccedGroup {
  const MetaClassRecord* cls;
  BdObjectKey occurrence;  // null: none
};

// What occed_run hands the dialog at its creation; the form writes its
// result there.
struct OccedRun {
  const OccedFormSpec* spec;
  const BdObjectKey* const* keys;
  pl::HWND owner;
  uint16_t placement;
  pl::HWND place_window;
  const void* rect;
  uint16_t result;
};

// Allocated by build, reached through a pointer in the window's data and deleted at FM_DETRUIRE.
// The fields vector does not grow after build, so pointers from field_of and designated stay valid
// as long as the form.
struct OccedForm {
  OccedFormSpec spec;
  pl::HWND window;
  uint32_t context;
  std::vector<OccedGroup> groups;
  std::vector<OccedField> fields;
  OccedRun* run;
};

OccedForm* form_of(pl::HWND window) {
  OccedForm* f = nullptr;
  win_get_data(window, 0, sizeof f, &f);
  return f;
}

// Null is a normal answer, as for a button id that no field of the specification names;
// bound_field is the variant that raises.
OccedField* field_of(OccedForm& form, uint16_t control) {
  for (OccedField& f : form.fields)
    if (f.spec.control == control) return &f;
  return nullptr;
}

OccedField& bound_field(pl::HWND window, uint16_t control) {
  OccedField* f = field_of(*form_of(window), control);
  if (!f) err_raise(DLG_E_NO_CONTROL);
  return *f;
}

// A null value still carries its type code, because the read routines pass v.type on to
// bd_value_set. A field without a type counts as text.
BdValueRoom null_of(const OccedField& f) {
  BdValueRoom v{};
  v.null = 1;
  v.type = f.type ? f.type->code() : static_cast<uint16_t>(VAL_CHAINE);
  return v;
}

// Tells whether payloads of this type are counted references. Every addref and release in this
// file depends on it.
bool shares(const OccedField& f) { return f.type && f.type->by_reference(); }

// Drops a value's reference and leaves it null.
void drop(OccedField& f, BdValueRoom* v) {
  if (shares(f) && !v->null) bd_value_release(v);
  *v = null_of(f);
}

// v := a copy of value holding a reference of its own.
void take(OccedField& f, BdValueRoom* v, const BdValue* value) {
  BdValueRoom copy{};
  bd_value_copy(&copy, value);
  // The new reference is taken before the old value is dropped. If both share one payload,
  // dropping first could free it while it is being taken over.
  if (shares(f) && !copy.null) bd_value_addref(&copy);
  drop(f, v);
  *v = copy;
}

// ---------------------------------------------------------------- edits (kind 1)

void edit_init(OccedField& f) { f.text[0] = 0; }

// Sets the flags afresh, which clears an earlier refusal. edit_show also comes through here, so a
// value just shown is parsed back from its text at the next read.
void edit_mark(OccedField& f) {
  f.flags = kChanged;
  if (!f.spec.text_check(f.text)) f.flags |= kRefused;
}

void edit_show(OccedForm& form, OccedField& f) {
  f.text[0] = 0;
  if (!f.current.null) f.spec.to_text(f.text, sizeof f.text, f.current.payload());
  edit_mark(f);
  dlg_set_item_text(form.window, f.spec.control, f.text);
  dlg_set_edit_selection(form.window, f.spec.control, 0, 0);
  f.sel_start = f.sel_end = 0;
}

// A text that passes the check, or a blank one, is kept; any other is
// refused and the previous text comes back with its selection.
void edit_changed(OccedForm& form, OccedField& f) {
  char text[OCCED_TEXT_BUFFER];
  dlg_get_item_text(form.window, f.spec.control, text, sizeof text);
  // With a check that accepts digits only, typing x after 12 gives 12x, which is refused, and 12
  // returns. Deleting everything leaves a blank, which is kept even if the check fails, and then
  // reads as null.
  if (!f.spec.text_check(text) && !val_text_is_blank(text)) {
    dlg_set_item_text(form.window, f.spec.control, f.text);
    dlg_set_edit_selection(form.window, f.spec.control, f.sel_start, f.sel_end);
    pl::MessageBeep(0);
  } else {
    val_text_copy(f.text, text, sizeof f.text);
    // Remembered for the next refusal, which puts the caret or selection back to where it was
    // after the last accepted change.
    dlg_get_edit_selection(form.window, f.spec.control, &f.sel_start, &f.sel_end);
  }
  edit_mark(f);
}

// A kept text that fails the check (a blank one) reads as null.
void edit_read(OccedForm&, OccedField& f) {
  // Without a change since the last read, current already matches the kept text and is left alone.
  if (!(f.flags & kChanged)) return;
  BdValueRoom v = null_of(f);
  if (!(f.flags & kRefused)) {
    v.null = 0;
    f.spec.from_text(v.payload(), f.text);
  }
  drop(f, &f.current);
  f.current = v;  // the new payload's reference is the value's own
  f.flags &= static_cast<uint16_t>(~kChanged);
}

// ---------------------------------------------------------------- check boxes (kind 2)

void check_init(OccedField& f) { f.check = 0; }

void check_show(OccedForm& form, OccedField& f) {
  // A null value is shown as unchecked, the same as a stored 0.
  f.check = 0;
  if (!f.current.null) std::memcpy(&f.check, f.current.payload(), sizeof f.check);
  dlg_set_check(form.window, f.spec.control, f.check);
}

void check_changed(OccedForm& form, OccedField& f) { dlg_get_check(form.window, f.spec.control, &f.check); }

// The kept state is converted whatever the flags say. A null that was shown as unchecked thus
// comes back as 0 and is written as such by a save.
void check_read(OccedForm&, OccedField& f) {
  BdValueRoom v = null_of(f);
  bd_value_set(&v, v.type, &f.check);
  f.current = v;
}

// ---------------------------------------------------------------- multi-line edits (kind 11)

void text_init(OccedField& f) { f.block = val_text_new(""); }

// Clearing the handle makes a second call harmless, which matters because text_show, text_read and
// destroy all come through here.
void text_free(OccedField& f) {
  if (f.block) mm_release(f.block, 0);
  f.block = 0;
}

void text_show(OccedForm& form, OccedField& f) {
  MmHandle shown = 0;
  if (f.current.null) {
    shown = val_text_new("");
  } else {
    shown = bd_key_handle(&f.current);
    // The control's side and current each hold a reference to the same block, so text_free can
    // later drop one without taking the text from the other.
    mm_add_ref(shown);
  }
  text_free(f);
  f.block = shown;
  dlg_set_item_text_handle(form.window, f.spec.control, f.block);
}

// Only marks the field; the text itself is fetched from the control in text_read, which does not
// look at the mark.
void text_changed(OccedForm&, OccedField& f) { f.flags |= kChanged; }

void text_read(OccedForm& form, OccedField& f) {
  MmHandle block = 0;
  dlg_get_item_text_handle(form.window, f.spec.control, 0, &block);
  text_free(f);
  f.block = block;
  BdValueRoom v = null_of(f);
  // The block fetched stays with the control's side in either case. A text that is not blank gets
  // a second reference for current, while a blank one becomes null.
  if (!val_text_is_blank(mm_deref_as<const char>(block, 0))) {
    mm_add_ref(block);
    bd_value_set(&v, v.type, &block);
  }
  drop(f, &f.current);
  f.current = v;
  f.flags &= static_cast<uint16_t>(~kChanged);
}

// ---------------------------------------------------------------- static texts (kind 4)

void static_show(OccedForm& form, OccedField& f) {
  char text[OCCED_TEXT_BUFFER] = "";
  if (!f.current.null) f.spec.to_text(text, sizeof text, f.current.payload());
  dlg_set_item_text(form.window, f.spec.control, text);
}

// Rows are matched to the type that the dialog reports for a control. Null entries are tested by
// the callers, except kinds missing altogether, for which type_of_kind raises.
constexpr OccedFieldType kTypes[] = {
    {DLG_TYPE_EDIT, edit_init, nullptr, edit_changed, edit_show, edit_read},
    {DLG_TYPE_CHECK, check_init, nullptr, check_changed, check_show, check_read},
    {DLG_TYPE_BUTTON, nullptr, nullptr, nullptr, nullptr, nullptr},
    {DLG_TYPE_STATIC, nullptr, nullptr, nullptr, static_show, nullptr},
    {DLG_TYPE_MULTI_EDIT, text_init, text_free, text_changed, text_show, text_read},
};

const OccedFieldType* type_of_kind(uint16_t kind) {
  for (const OccedFieldType& t : kTypes)
    if (t.kind == kind) return &t;
  err_raise(ECRAN_ERR_TABLES);
}

// ---------------------------------------------------------------- building

const MetaAttributeRecord* resolve(const void* attribute, const MetaClassRecord* cls) {
  // The pointer may be an attribute record, an attribute-name record or a character string, told
  // apart by looking it up in the two record tables. Whatever lies in neither is read as a string.
  // Null means an unbound field and is no error.
  if (!attribute) return nullptr;
  const MetaAttributeRecord* a = nullptr;
  if (res_table_contains(attribute, META_T_ATTRIBUTE)) a = static_cast<const MetaAttributeRecord*>(attribute);
  else if (res_table_contains(attribute, META_T_ATTR_NAME))
    a = bd_name_attr_for_class(cls, static_cast<const MetaAttrNameRecord*>(attribute));
  else a = bd_class_attr_by_name(cls, static_cast<const char*>(attribute));
  if (!a) err_raise(ECRAN_ERR_TABLES);
  return a;
}

void chaine_copy(char* buffer, size_t size, const void* payload) { chaine_to_str(buffer, size, payload); }

OccedForm* build(pl::HWND window, OccedRun& run) {
  auto* form = new OccedForm{*run.spec, window, 0, {}, {}, &run};
  ErrCode code = err_catch([&] {
    for (uint16_t g = 0; g < run.spec->count; ++g) {
      const OccedGroupSpec& gs = run.spec->groups[g];
      OccedGroup group{gs.cls, {}};
      // The empty initialiser leaves null at 0, which would mean an existing occurrence, so the
      // absence has to be set explicitly.
      group.occurrence.null = 1;
      const BdObjectKey* key = run.keys ? run.keys[g] : nullptr;
      if (key && !key->null) group.occurrence = *key;
      // A group without a class takes that of its occurrence. This must come before the fields,
      // since resolve looks names up in the class.
      if (!group.cls && !group.occurrence.null) group.cls = bd_obj_class(&group.occurrence);
      form->groups.push_back(group);
      for (uint16_t i = 0; i < gs.count; ++i) {
        OccedField f{};
        f.spec = gs.fields[i];
        f.group = g;
        f.attribute = resolve(f.spec.attribute, group.cls);
        // The specification's type wins, then the attribute's, then plain text. The checks and
        // conversions left open in the specification are chosen from the result.
        f.type = f.spec.type ? f.spec.type : f.attribute ? f.attribute->type() : bd_type(VAL_CHAINE);
        if (!f.spec.key_check) f.spec.key_check = ecran_key_check_of(nullptr, f.type);
        if (!f.spec.text_check) f.spec.text_check = ecran_text_check_of(f.type);
        if (!f.spec.to_text) f.spec.to_text = ecran_to_text_of(f.type);
        if (!f.spec.to_text) f.spec.to_text = chaine_copy;
        if (!f.spec.from_text) f.spec.from_text = ecran_from_text_of(f.type);
        f.loaded = f.current = null_of(f);
        uint16_t kind = 0;
        dlg_get_item_type(window, f.spec.control, &kind);
        f.kind = type_of_kind(kind);
        // Marked from the start, so that the first read takes in the control even if nothing has
        // been shown or typed.
        f.flags = kChanged;
        if (f.kind->init) f.kind->init(f);
        form->fields.push_back(f);
      }
    }
  });
  // Only the control sides need freeing: loaded and current are still null at this stage and hold
  // no references. The error then goes on to the caller.
  if (code) {
    for (OccedField& f : form->fields)
      if (f.kind && f.kind->free) f.kind->free(f);
    delete form;
    err_raise(code);
  }
  return form;
}

void focus(OccedForm& form, const OccedField& f) {
  dlg_focus_item(form.window, f.spec.control);
  dlg_set_edit_selection(form.window, f.spec.control, 0, 0x7FFF);
}

// Releases both values of each field before the control's side, then the form itself. The caller
// clears the window's pointer first.
void destroy(OccedForm* form) {
  for (OccedField& f : form->fields) {
    drop(f, &f.loaded);
    drop(f, &f.current);
    f.flags |= kChanged;
    if (f.kind->free) f.kind->free(f);
  }
  delete form;
}

// ---------------------------------------------------------------- saving

// The field a violation designates: its attribute (a missing value) or the
// first part of its key bound in the group of the violation's occurrence.
OccedField* designated(OccedForm& form, const BdViolation& v) {
  for (OccedField& f : form.fields) {
    const OccedGroup& g = form.groups[f.group];
    if (g.occurrence.null || bd_key_handle(&g.occurrence) != bd_key_handle(&v.object) || !f.attribute)
      continue;
    if (v.code == BD_VIOL_NULL && f.attribute == v.attribute) return &f;
  }
  if (v.code != BD_VIOL_DUPLICATE || !v.key) return nullptr;
  MetaList<MetaKeyPartRecord> parts = v.key->parts();
  // The key's part order decides, not the form's. For a key of number and name on a form that
  // lists name first, the number field is still the one designated.
  for (uint16_t i = 0; i < parts.size(); ++i)
    for (OccedField& f : form.fields) {
      const OccedGroup& g = form.groups[f.group];
      if (!g.occurrence.null && bd_key_handle(&g.occurrence) == bd_key_handle(&v.object) &&
          f.attribute == parts[i]->attribute())
        return &f;
    }
  return nullptr;
}

void read_all(OccedForm& form) {
  for (OccedField& f : form.fields)
    if (f.attribute && f.kind->read) f.kind->read(form, f);
}

// Writes every readable bound field of the group, changed or not, and nothing when the group has
// no occurrence. It runs inside the transaction that occed_validate_and_save opens.
void write_group(OccedForm& form, uint16_t g) {
  const OccedGroup& group = form.groups[g];
  if (group.occurrence.null) return;
  for (OccedField& f : form.fields) {
    if (f.group != g || !f.attribute || !f.kind->read) continue;
    BdValueRoom v = f.current;
    // Without this reference the object and current would share a single one, and dropping current
    // later would take the object's value away.
    if (shares(f) && !v.null) bd_value_addref(&v);  // the object's own reference
    bd_op(bd_modifier, &group.occurrence, f.attribute, static_cast<BdValue*>(&v));
  }
}

}  // namespace

// ---------------------------------------------------------------- the calls

void occed_load_values(pl::HWND window) {
  OccedForm& form = *form_of(window);
  for (uint16_t g = 0; g < form.groups.size(); ++g) {
    const OccedGroup& group = form.groups[g];
    // Sized for all fields of the form, so that index i means the same field in both loops;
    // entries of other groups are left unused.
    std::vector<BdValueRoom> read(form.fields.size());
    if (!group.occurrence.null) {
      bd_prog_begin(nullptr);
      for (size_t i = 0; i < form.fields.size(); ++i) {
        read[i] = null_of(form.fields[i]);
        if (form.fields[i].group == g && form.fields[i].attribute)
          bd_op(bd_consulter, &group.occurrence, form.fields[i].attribute, static_cast<BdValue*>(&read[i]));
      }
      bd_prog_end_first();
    }
    // Controls are filled only after the program has ended. A group without an occurrence passes
    // through here too and gets its fields cleared to null.
    for (size_t i = 0; i < form.fields.size(); ++i) {
      OccedField& f = form.fields[i];
      if (f.group != g || !f.attribute) continue;
      BdValueRoom v = group.occurrence.null ? null_of(f) : read[i];
      take(f, &f.loaded, &v);
      take(f, &f.current, &f.loaded);
      if (f.kind->show) f.kind->show(form, f);
    }
  }
}

// Reads the control first, so pending typing is included. No reference is added for out, unlike in
// take, so the field's current value remains the holder.
void occed_get_field_value(pl::HWND window, uint16_t control, BdValue* out) {
  OccedForm& form = *form_of(window);
  OccedField& f = bound_field(window, control);
  if (f.kind->read) f.kind->read(form, f);
  bd_value_copy(out, &f.current);
}

void occed_set_field_value(pl::HWND window, uint16_t control, const BdValue* value) {
  OccedForm& form = *form_of(window);
  OccedField& f = bound_field(window, control);
  // Only current changes; loaded keeps what was last read from or saved to the database.
  take(f, &f.current, value);
  if (f.kind->show) f.kind->show(form, f);
}

// Reads the controls, reports missing values, then writes everything in one transaction. Answers 1
// once committed and 0 when the user has been told what to correct; errors other than violations
// are raised.
uint16_t occed_validate_and_save(pl::HWND window) {
  OccedForm& form = *form_of(window);
  EcranWaitCursor wait;
  read_all(form);
  OccedField* first = nullptr;
  bool missing = false;
  for (OccedField& f : form.fields) {
    // Mandatory fields are checked before any transaction starts. Each empty one gets its own
    // alert, and afterwards the first that is an edit receives the focus.
    if (!f.attribute || !f.kind->read || !bd_attr_not_null(f.attribute) || !f.current.null) continue;
    BdViolation v{};
    v.code = BD_VIOL_NULL;
    v.attribute = f.attribute;
    char text[VIOL_TEXT_BUFFER];
    viol_alert_text(v, text);
    dlg_alert(nullptr, text, DLG_ICON_STOP, DLG_BUTTONS_OK, 0);
    missing = true;
    if (!first && f.kind->kind == DLG_TYPE_EDIT) first = &f;
  }
  if (missing) {
    if (first) focus(form, *first);
    return 0;
  }
  bd_trans_begin();
  ErrCode code = err_catch([&] {
    for (uint16_t g = 0; g < form.groups.size(); ++g) write_group(form, g);
  });
  // A failed write cancels the whole transaction before the error goes on, so no group is saved
  // without the others.
  if (code) {
    bd_trans_reset();
    err_raise(code);
  }
  code = err_catch([] { bd_trans_end(); });
  if (!code) {
    // After a successful commit the saved values become the loaded ones, each with a reference of
    // its own.
    for (OccedField& f : form.fields)
      if (f.attribute && f.kind->read) take(f, &f.loaded, &f.current);
    return 1;
  }
  if (code != BD_ERR_VIOLATIONS) err_raise(code);
  OccedField* named = nullptr;
  // The first missing-value or duplicate violation decides the focus, and other codes are skipped.
  // If that one names no field of this form, the search ends without a focus.
  for (uint32_t i = 0; i < bd_violation_count() && !named; ++i) {
    BdViolation v{};
    bd_violation_get(i, &v);
    if (v.code == BD_VIOL_NULL || v.code == BD_VIOL_DUPLICATE) {
      named = designated(form, v);
      if (!named) break;
    }
  }
  viol_show_alerts("");
  if (named && named->kind->kind == DLG_TYPE_EDIT) focus(form, *named);
  // The next save reads the controls again.
  for (OccedField& f : form.fields) {
    drop(f, &f.current);
    // Needed together with the drop: edit_read skips a field without this flag, so the next save
    // would find null and report a filled edit as missing.
    f.flags |= kChanged;
  }
  return 0;
}

// The form keeps this number for its caller and does not use it itself.
void occed_set_context(pl::HWND window, uint32_t value) { form_of(window)->context = value; }
uint32_t occed_get_context(pl::HWND window) { return form_of(window)->context; }

int16_t occed_dialog_event(pl::HWND window, WinEvent* event) {
  switch (event->code) {
    case FM_CREER: {
      auto* run = static_cast<OccedRun*>(event->creer.params);
      OccedForm* form = build(window, *run);
      // The pointer has to be in the window's data before the values are loaded, since
      // occed_load_values finds the form through form_of.
      win_set_data(window, 0, sizeof form, &form);
      occed_load_values(window);
      if (run->placement) {
        GeoRect r{};
        // With this flag the rectangle is four 16-bit numbers, which are widened one by one;
        // otherwise it is copied as a GeoRect. With no placement at all the dialog is centred on
        // its owner.
        if (run->placement & OCCED_PLACE_WORDS) {
          int16_t w[4];
          std::memcpy(w, run->rect, sizeof w);
          r = GeoRect{w[0], w[1], w[2], w[3]};
        } else if (run->rect) {
          std::memcpy(&r, run->rect, sizeof r);
        }
        win_set_rect(window, run->placement, run->place_window, &r);
      } else if (run->owner) {
        win_set_rect(window, WIN_RECT_CENTRE | WIN_RECT_INSIDE | WIN_RECT_OTHER, run->owner, nullptr);
      }
      for (const OccedField& f : form->fields)
        if (f.attribute && f.kind->kind == DLG_TYPE_EDIT) {
          focus(*form, f);
          break;
        }
      return 1;
    }
    case FM_ACTION: {
      OccedForm* form = form_of(window);
      uint16_t id = event->action.action;
      if (id == DLG_OK) {
        if (occed_validate_and_save(window)) {
          // Set only after a successful save, so Cancel leaves the 0 from occed_run. When the save
          // answers 0, the dialog stays open for corrections.
          form->run->result = 1;
          win_close(window);
        }
      } else if (id == DLG_CANCEL) {
        win_close(window);
      } else if (OccedField* f = field_of(*form, id); f && f->kind->changed) {
        f->kind->changed(*form, *f);
      }
      return 1;
    }
    case FM_VALIDCAR: {
      OccedField* f = field_of(*form_of(window), event->validcar.item);
      // An item without a field, or a character that its check accepts, is answered 0; a refused
      // character gets a beep and 1.
      if (!f || f->spec.key_check(event->validcar.car)) return 0;
      pl::MessageBeep(0);
      return 1;
    }
    case FM_DETRUIRE: {
      OccedForm* form = form_of(window);
      OccedForm* none = nullptr;
      // The window's pointer is cleared before the form is deleted, so form_of cannot hand out a
      // form that is gone.
      win_set_data(window, 0, sizeof none, &none);
      if (form) destroy(form);
      return 1;
    }
    default:
      return 0;
  }
}

uint16_t occed_run(pl::HWND owner, uint16_t placement, pl::HWND place_window, const void* rect,
                   WinHandler routine, const OccedFormSpec& spec, const BdObjectKey* const* keys) {
  // The record lives on this stack frame and the form keeps a pointer to it. That works because
  // the dialog is modal and the call below lasts as long as the dialog.
  OccedRun run{&spec, keys, owner, placement, place_window, rect, 0};
  pl::HWND dialog = 0;
  // A caller's routine takes the place of occed_dialog_event. The form is built only if FM_CREER
  // is passed on to that function, and the occed calls on the window need the form.
  win_open_dialog(&dialog, owner, spec.dialog, WIN_DLG_MODAL, routine ? routine : occed_dialog_event, sizeof run,
                  &run);
  return run.result;
}
