// The field types: the table of their operation records, the shared load,
// store and compare, and the behaviour of each type: how it keeps the field's
// state in its value area, shows it in the page controls, reads an edited
// control back into a value and takes part in loading and storing.
#include <cstddef>
#include <cstring>
#include <string>

#include "foundation/coll.h"
#include "foundation/msg.h"
#include "foundation/res.h"
#include "objectdb/base.h"
#include "objectdb/integrity.h"
#include "objectdb/object.h"
#include "objectdb/op.h"
#include "objectdb/prog.h"
#include "objectdb/val_db.h"
#include "screens/ecran.h"
#include "screens/ecran_action.h"
#include "screens/ecran_internal.h"
#include "screens/ecran_query.h"
#include "graphics/gp.h"
#include "platform/kernel.h"
#include "windowing/ctl.h"
#include "windowing/dlg.h"
#include "windowing/menu.h"

namespace {

// ---------------------------------------------------------------- helpers

template <class F>
F routine_of(const MetaRoutineRecord* r) {
  // A missing record gives a null routine, which lets the callers below try one source after
  // another and end on a default.
  return r ? reinterpret_cast<F>(r->routine()) : nullptr;
}

// The field's own routine wins over its type's. Either argument may be null, and so may the
// result, so a caller has to test it before calling: value_text falls back on a plain copy, and
// ecran_to_text_of passes the null on.
ValToText to_text_routine(const EcranField* f, const MetaTypeRecord* t) {
  if (ValToText own = routine_of<ValToText>(f ? f->to_text() : nullptr)) return own;
  return routine_of<ValToText>(t ? t->to_text() : nullptr);
}
// Unlike to_text_routine this never returns null: a type without a routine, or no type at all, is
// treated as plain text. value_from_text relies on this when it calls the result directly.
ValFromText from_text_routine(const MetaTypeRecord* t) {
  ValFromText r = routine_of<ValFromText>(t ? t->from_text() : nullptr);
  return r ? r : str_to_chaine;
}
// Also never null, so edit_read and ecran_edit_changed call the result without a test.
ValTextCheck text_check_routine(const MetaTypeRecord* t) {
  ValTextCheck r = routine_of<ValTextCheck>(t ? t->value_test() : nullptr);
  return r ? r : valid_chaine;
}

// The text of a value: empty when null; else the routine's text, or a plain
// copy of the payload when there is none.
void value_text(const EcranField* f, const EcranFieldState* fs, char* buffer, uint16_t size) {
  // Written before the null test so that a null value yields an empty string; the buffer must
  // therefore hold at least one byte.
  buffer[0] = 0;
  if (fs->current.null) return;
  if (ValToText r = to_text_routine(f, fs->type)) {
    r(buffer, size, fs->current.payload());
    return;
  }
  uint16_t w = bd_value_width(&fs->current);
  // One byte is kept for the terminator. With size 10, a width of 4 copies 4 bytes and ends at
  // index 4; a width of 10 or 12 copies 9 and ends at index 9.
  size_t n = w < size ? w : size - 1u;
  std::memcpy(buffer, fs->current.payload(), n);
  buffer[n] = 0;
}

// A value of the field's type made from a text by the type's from-text routine.
void value_from_text(const EcranFieldState* fs, const char* text, BdValueRoom* out) {
  *out = BdValueRoom{};
  // The whole room is overwritten first, so a caller may pass one it had prepared as null. A field
  // without a type gets a text value, which matches the default routine from_text_routine then
  // supplies.
  out->type = fs->type ? fs->type->code() : uint16_t{VAL_CHAINE};
  from_text_routine(fs->type)(out->payload(), text);
}

// A null that still carries the field's type code, or 0 when the field has no type. The read and
// load routines start from it and replace it only once they have a real value.
BdValueRoom null_value(const EcranFieldState* fs) {
  BdValueRoom v{};
  v.null = 1;
  v.type = fs->type ? fs->type->code() : 0;
  return v;
}

// Gives null when the type has no field offset in the table, or when the parameter is null; see
// ecran_param_field.
EcranField* field_of(uint16_t type, ResCell* param) { return ecran_param_field(type, param); }

// Calls work(window, control) for every control of the list on an open page.
template <class F>
void each_open_control(EcranInstance* inst, EcranList<EcranControl> controls, F&& work) {
  // Controls on pages without a window are skipped. Nothing is lost by that: the state stays in
  // the field's value area, and the type's show routine fills the control from there when its page
  // is shown.
  for (uint16_t i = 0; i < controls.size(); ++i)
    if (pl::HWND w = ecran_page_window(inst, controls[i]->page())) work(w, controls[i]);
}

// The window of a control being shown: its page's window.
pl::HWND window_of(EcranInstance* inst, const EcranControl* c) {
  return ecran_page_window(inst, c->page());
}

// Tells the page window that an edit field has a new value. The event carries the address of the
// field's current value and not a copy, so the receiver sees the live state and should not keep
// the pointer as a snapshot.
void notify_changed(pl::HWND window, const EcranControl* c, EcranFieldState* fs) {
  WinEvent e;
  e.code = ECRAN_EVENT_FIELD_CHANGED;
  // Packed because the parameters are laid byte for byte into the event's raw area: the attribute
  // pointer follows the 2-byte id with no padding between them, and a reader has to use the same
  // layout.
  struct {
    uint16_t id;
    const MetaAttributeRecord* attribute;
    const BdValue* value;
  } __attribute__((packed)) params{c->id(), fs->field->attribute(), &fs->current};
  // The copy below would overrun the event's parameter area if the record grew; this stops the
  // build instead.
  static_assert(sizeof params <= WIN_EVENT_PARAM_BYTES);
  std::memcpy(e.raw, &params, sizeof params);
  win_send(window, &e);
}

// ---------------------------------------------------------------- shared operations

void fatal_init(EcranInstance*, ResCell*, void*) { err_fatal(ECRAN_FATAL_TYPE); }

// Most value types load this way: the source value is handed on as it came. A type that has to
// work its value out first, such as the linked occurrence, has a load of its own.
void shared_load(EcranInstance* inst, EcranField*, EcranFieldState* fs, const BdValue* source) {
  ecran_field_set_loaded_value(inst, fs, source);
}

// The store of one field by the phase in the low byte of the mode.
uint16_t shared_store(EcranInstance* inst, EcranField* f, EcranFieldState* fs, uint16_t mode) {
  // The masks byte holds two sets of category bits: the low four say for which actions the field
  // is complete, the high four for which it has changed. A masks byte of 0x3F gives changed = 3
  // and complete = 0xF.
  uint8_t changed = static_cast<uint8_t>(fs->masks >> 4);
  // The mode's flag picks the action being stored, modify or add; only a change that counts for
  // that action raises the instance's counter in phase 0.
  uint8_t bit = mode & ECRAN_MODE_MODIFY ? ECRAN_MASK_MODIFY : ECRAN_MASK_ADD;
  // By-reference types keep a counted block behind the value, so their reference count has to be
  // kept in step across the phases.
  bool shared_block = fs->type && fs->type->by_reference();
  switch (mode & 0xFF) {
    case 0:
      // Phase 0 writes nothing to the object: it counts the change and reports the changed bits,
      // so the caller can tell whether there is anything to store.
      if (changed & bit) ++inst->changes;
      return changed;
    case 1: {
      // Phase 1 takes an extra reference for the value handed to the object under store, since the
      // field's own state goes on holding the same block. Phase 3 gives that reference back under
      // the same two conditions; changing one test without the other unbalances the count.
      if (shared_block && !fs->current.null) bd_value_addref(&fs->current);
      // The operation is given a local copy, so whatever it does to its argument leaves the
      // field's current value alone.
      BdValueRoom v = fs->current;
      EcranBlockState* bs = ecran_block_state(inst, f->block());
      bd_op(bd_modifier, &bs->under_store, f->attribute(), static_cast<BdValue*>(&v));
      return 0;
    }
    case 3:
      // Undoes the reference added in phase 1. The current value must still be the one phase 1
      // saw, otherwise another block would be released.
      if (shared_block && !fs->current.null) bd_value_release(&fs->current);
      return 0;
    default:
      return 0;
  }
}

// The masks of a field from its categories, its attribute's null rule and
// its two values (which 0: changed, 1: complete).
uint8_t category_bits(const EcranField* f) {
  // One bit for each action the field takes part in. These bits line up with both halves of the
  // masks byte, so they can be combined with either by plain and/or.
  uint8_t m = 0;
  if (f->add_category()) m |= ECRAN_MASK_ADD;
  if (f->modify_one_category()) m |= ECRAN_MASK_MODIFY;
  if (f->modify_several_category()) m |= ECRAN_MASK_MODIFY_N;
  if (f->search_category()) m |= ECRAN_MASK_SEARCH;
  return m;
}
// The attribute's null-not-allowed flag, the one the commit's integrity
// check tests (a link's minimum cardinality is a rule of its own).
bool null_refused(const EcranField* f) {
  const MetaAttributeRecord* a = f->attribute();
  // A field with no attribute has no null rule, so null is accepted.
  return a && bd_attr_not_null(a);
}
// Two nulls count as equal and a null differs from any value. Both tests come before bd_ne, so the
// comparison runs only on two real values and a null's payload is never looked at.
uint8_t values_differ(EcranFieldState* fs) {
  if (fs->current.null != fs->loaded.null) return 1;
  if (fs->current.null) return 0;
  return bd_op(bd_ne, static_cast<BdValue*>(&fs->current), static_cast<BdValue*>(&fs->loaded));
}
// Called with which = 0 for the changed bits and otherwise for the complete bits. It reads the two
// values from the field state and returns the bits; storing them is left to the caller.
uint8_t shared_compare(EcranInstance* inst, EcranField* f, uint16_t which) {
  EcranFieldState* fs = ecran_field_state(inst, f);
  uint8_t cat = category_bits(f);
  // A changed field reports its own categories, except modify-several, which is always taken out
  // here. A field in add and modify-several therefore reports add alone.
  if (which == 0) return values_differ(fs) ? static_cast<uint8_t>(cat & ~ECRAN_MASK_MODIFY_N) : 0;
  uint8_t m = ECRAN_MASK_ALL;
  // A null in a mandatory field makes it incomplete for the actions it belongs to, but not for
  // search: the search bit is removed from the set being cleared, so one may still search with the
  // field empty. A field in add and search loses just the add bit.
  if (fs->current.null && null_refused(f)) m &= static_cast<uint8_t>(~(cat & ~ECRAN_MASK_SEARCH));
  return m;
}

// ---------------------------------------------------------------- action button (0)

// A button is offered when one of its bindings is available.
void button_show(EcranInstance* inst, ResCell* param, EcranControl* c) {
  // Only the enabled state is set here, and it reflects the moment of showing.
  dlg_enable_item(window_of(inst, c), c->id(),
                  ecran_button_available(inst, reinterpret_cast<EcranButtonParams*>(param)) != 0);
}

// ---------------------------------------------------------------- edit text (5)

struct EditArea {
  // Kept in the area because edit_after_set finds the field's controls through it and not through
  // the parameter it is passed.
  ResCell* param;
  // The text as shown, kept apart from the field's value: edit_show can refill a control from it
  // when a page opens, even where the text has no valid value.
  char text[ECRAN_TEXT_BUFFER];
};

void initial_text(const EcranField* f, char* text) {
  // Ends as an empty string when the field has no initial string, so the callers can test the
  // first character.
  text[0] = 0;
  if (f->init_string()) res_load_string(text, ECRAN_TEXT_BUFFER, f->init_string());
}

// Only the text is prepared here; the field's value is not touched. It is edit_after_set that
// turns an initial text into a value.
void edit_init(EcranInstance*, ResCell* param, void* value) {
  auto* a = static_cast<EditArea*>(value);
  a->param = param;
  initial_text(field_of(ECRAN_FT_EDIT, param), a->text);
}

// A field that no action stores or searches by shows what the database
// computed or stamped: it is greyed rather than an edit that drops typing.
bool takes_typing(const EcranField* f) {
  // Any one of the four categories is enough. The same test on a field used for search alone keeps
  // it open for typing, though nothing typed there is stored.
  return f->add_category() || f->modify_one_category() || f->modify_several_category() || f->search_category();
}

void edit_show(EcranInstance* inst, ResCell*, EcranControl* c) {
  EcranField* f = field_of(ECRAN_FT_EDIT, c->param());
  pl::HWND w = window_of(inst, c);
  // The text goes in before the control may be greyed. Nothing here enables a control, so the
  // page's own setting stands for a field that takes typing.
  dlg_set_item_text(w, c->id(), static_cast<EditArea*>(ecran_value_area(inst, f))->text);
  if (!takes_typing(f)) dlg_enable_item(w, c->id(), false);
}

void edit_read(EcranInstance* inst, ResCell*, void* value, EcranFieldState* fs) {
  auto* a = static_cast<EditArea*>(value);
  // Starts as null, so a text the type's check refuses, such as a blank one for a type that needs
  // characters, empties the field rather than keeping its earlier value.
  BdValueRoom v = null_value(fs);
  if (text_check_routine(fs->type)(a->text)) value_from_text(fs, a->text, &v);
  ecran_field_set_value(inst, fs, &v, 0);
}

// Runs after a value was put in the field: brings the text area in line with it, then each open
// control, then tells each of their windows.
void edit_after_set(EcranInstance* inst, ResCell* param, void* value, EcranFieldState* fs) {
  auto* a = static_cast<EditArea*>(value);
  EcranField* f = fs->field;
  if (fs->current.null) {
    // A null value shows the initial text. If there is one it is read back at once, so that the
    // field's value agrees with what the user sees; without it the screen would show a default
    // that would not be stored.
    initial_text(f, a->text);
    if (a->text[0]) edit_read(inst, param, value, fs);
  } else {
    // The value is put through the to-text routine again, so what is shown is the type's own form
    // of the value and not necessarily the characters that were typed.
    value_text(f, fs, a->text, ECRAN_TEXT_BUFFER);
  }
  // One field may have several controls, and on different pages; they all show the same area text.
  auto* p = reinterpret_cast<EcranEditParams*>(a->param);
  each_open_control(inst, p->controls(), [&](pl::HWND w, EcranControl* c) {
    dlg_set_item_text(w, c->id(), a->text);
    notify_changed(w, c, fs);
  });
}

// ---------------------------------------------------------------- radio group (6)

struct RadioArea {
  ResCell* param;
  uint16_t index;  // the checked button; ECRAN_NO_CHOICE when the value is none of the texts
};
// Also the item value of the "none" entry in a choice popup's menu, where it is compared with
// record indexes; a coded value's record index must therefore never equal it.
constexpr uint16_t ECRAN_NO_CHOICE = 0xFFFF;

// Index 0: until a value arrives the first button counts as checked.
void radio_init(EcranInstance*, ResCell* param, void* value) {
  *static_cast<RadioArea*>(value) = {param, 0};
}

// The group's buttons must have consecutive ids starting at the control's own. With id 20 and 3
// buttons the range is 20 to 22, and index 1 checks 21.
void radio_check(pl::HWND w, const EcranControl* c, const EcranRadioParams* p, uint16_t index) {
  uint16_t last = static_cast<uint16_t>(c->id() + p->buttons() - 1u);
  if (index == ECRAN_NO_CHOICE) {
    // dlg_set_radio needs one button to check, so the unknown value is shown by unchecking the
    // buttons one by one.
    for (uint16_t id = c->id(); id <= last; ++id) dlg_set_check(w, id, 0);
    return;
  }
  dlg_set_radio(w, static_cast<uint16_t>(c->id() + index), c->id(), last);
}

// Shows the area's index; the field's value is not converted again.
void radio_show(EcranInstance* inst, ResCell* param, EcranControl* c) {
  auto* p = reinterpret_cast<EcranRadioParams*>(param);
  auto* a = static_cast<RadioArea*>(ecran_value_area(inst, p->field()));
  radio_check(window_of(inst, c), c, p, a->index);
}

// The button's index picks a text from the value list, and that text becomes the value. The order
// of the list and the order of the buttons must agree, since nothing else ties them together.
void radio_read(EcranInstance* inst, ResCell* param, void* value, EcranFieldState* fs) {
  auto* p = reinterpret_cast<EcranRadioParams*>(param);
  auto* a = static_cast<RadioArea*>(value);
  if (a->index == ECRAN_NO_CHOICE) return;  // an unknown stored value stays as it is
  char text[ECRAN_TEXT_BUFFER];
  res_list_string(text, sizeof text, p->value_list(), a->index);
  // Not a null room: a checked button always stands for a value, so reading a radio group cannot
  // empty the field.
  BdValueRoom v{};
  value_from_text(fs, text, &v);
  ecran_field_set_value(inst, fs, &v, 0);
}

// A value that is none of the group's texts leaves no button checked and the
// field editable: choosing a button replaces it (the stored value is kept
// until then, so opening the screen changes nothing).
void radio_after_set(EcranInstance* inst, ResCell* param, void* value, EcranFieldState* fs) {
  auto* p = reinterpret_cast<EcranRadioParams*>(param);
  auto* a = static_cast<RadioArea*>(value);
  if (fs->current.null) {
    // A group has no way to show null, so the first button is checked and its value is read into
    // the field at once, keeping the two in agreement.
    a->index = 0;
    radio_read(inst, param, value, fs);
  } else {
    char text[ECRAN_TEXT_BUFFER], entry[ECRAN_TEXT_BUFFER];
    value_text(fs->field, fs, text, sizeof text);
    // Doubles as the loop's stop condition: the search ends at the first match, so of two equal
    // texts the earlier button wins. With the texts A, B, C a stored B gives index 1; a stored D
    // leaves no button checked.
    a->index = ECRAN_NO_CHOICE;
    for (uint16_t i = 0; i < p->buttons() && a->index == ECRAN_NO_CHOICE; ++i) {
      // The comparison is on text and is exact, case and spaces included, so the list has to hold
      // the form the to-text routine produces.
      res_list_string(entry, sizeof entry, p->value_list(), i);
      if (std::strcmp(entry, text) == 0) a->index = i;
    }
  }
  each_open_control(inst, p->controls(), [&](pl::HWND w, EcranControl* c) { radio_check(w, c, p, a->index); });
}

// ---------------------------------------------------------------- check box (23)

struct CheckArea {
  ResCell* param;
  // Two bytes wide on purpose: it is copied to and from the value's payload at this size and
  // handed as is to the dialog calls.
  uint16_t state;
};

void check_init(EcranInstance*, ResCell* param, void* value) {
  *static_cast<CheckArea*>(value) = {param, 0};
}

void check_show(EcranInstance* inst, ResCell* param, EcranControl* c) {
  auto* p = reinterpret_cast<EcranCheckParams*>(param);
  dlg_set_check(window_of(inst, c), c->id(), static_cast<CheckArea*>(ecran_value_area(inst, p->field()))->state);
}

// Always gives a real value, checked or not; an unchecked box is stored as 0 and never as null.
void check_read(EcranInstance* inst, ResCell*, void* value, EcranFieldState* fs) {
  BdValueRoom v{};
  uint16_t state = static_cast<CheckArea*>(value)->state;
  bd_value_set(&v, fs->type ? fs->type->code() : uint16_t{VAL_BOOL}, &state);
  ecran_field_set_value(inst, fs, &v, 0);
}

void check_after_set(EcranInstance* inst, ResCell* param, void* value, EcranFieldState* fs) {
  auto* p = reinterpret_cast<EcranCheckParams*>(param);
  auto* a = static_cast<CheckArea*>(value);
  if (fs->current.null) {
    // As with a radio group, null has no look of its own: the box is unchecked and 0 is read into
    // the field so that value and display agree.
    a->state = 0;
    check_read(inst, param, value, fs);
  } else {
    // The payload is read as a two-byte number, so the field's type must store its value in that
    // form.
    std::memcpy(&a->state, fs->current.payload(), sizeof a->state);
  }
  each_open_control(inst, p->controls(), [&](pl::HWND w, EcranControl* c) { dlg_set_check(w, c->id(), a->state); });
}

// ---------------------------------------------------------------- template text (17)

// Fills the placeholder of a title part with its field's current text.
void fill_part(EcranInstance* inst, MmHandle templ, const EcranTitlePart* part) {
  EcranFieldState* fs = ecran_field_state(inst, part->field());
  char text[ECRAN_TEXT_BUFFER];
  value_text(part->field(), fs, text, sizeof text);
  // The digit names the placeholder: a part with digit 2 fills ^2 in the template.
  ecran_title_template_set(templ, part->digit(), text);
}

// Works the whole text out again from the template, so a change to one placeholder keeps the
// others as they were last set.
void show_template(pl::HWND w, const EcranControl* c, MmHandle templ) {
  char text[ECRAN_TITLE_BUFFER];
  ecran_title_template_text(templ, text, sizeof text);
  dlg_set_item_text(w, c->id(), text);
}

// The text the control holds when its page is shown is the template itself. It has to be read
// before show_template writes the filled text over it, and from then on the template lives only in
// the control's state.
void template_show(EcranInstance* inst, ResCell* param, EcranControl* c) {
  auto* p = reinterpret_cast<EcranTemplateParams*>(param);
  pl::HWND w = window_of(inst, c);
  char text[ECRAN_TITLE_BUFFER];
  dlg_get_item_text(w, c->id(), text, ECRAN_TEXT_BUFFER + 1);
  EcranControlState* cs = ecran_control_state(inst, c);
  // A control with no text of its own gets a template made of a single placeholder, so it shows
  // just the part with digit 0.
  cs->templ = ecran_title_template_new(text[0] ? text : "^0");
  for (uint16_t i = 0; i < p->title_parts().size(); ++i) fill_part(inst, cs->templ, p->title_parts()[i]);
  show_template(w, c, cs->templ);
}

// The template handle belongs to the control's state from template_show until here. Setting it to
// 0 matters: title_after_set takes 0 to mean that the control has no template to update.
void template_release(EcranInstance* inst, ResCell*, EcranControl* c) {
  EcranControlState* cs = ecran_control_state(inst, c);
  if (cs->templ) mm_release(cs->templ, 0);
  cs->templ = 0;
}

// ---------------------------------------------------------------- title part (26)

void path_init(EcranInstance*, ResCell* param, void*) {
  auto* part = reinterpret_cast<EcranTitlePart*>(param);
  // A field without a path needs no program. With one, the program is asked for at init, before
  // any value is loaded.
  if (part->field()->path()->count) ecran_title_part_program(part);
}

// The text of a title part: its value's text, or the coded value's shown text.
void title_text(const EcranTitlePart* part, EcranFieldState* fs, char* text, uint16_t size) {
  const EcranField* f = part->field();
  const MetaAttributeRecord* a = f->attribute();
  // A to-text routine on the field itself takes precedence over the coded captions. Without one, a
  // value of an attribute with coded values is shown by its caption, entry 0 of the caption list.
  if (!fs->current.null && !f->to_text() && a && a->enum_values().size()) {
    uint32_t n = val_enum_number(fs->type, fs->current.payload());
    if (const MetaEnumValueRecord* e = val_enum_value_of(a, n)) {
      res_list_string(text, size, e->caption_list(), 0);
      return;
    }
  }
  // Also reached when the number matches no coded value, so an unknown code still shows its plain
  // text rather than nothing.
  value_text(f, fs, text, size);
}

void title_after_set(EcranInstance* inst, ResCell* param, void*, EcranFieldState* fs) {
  auto* part = reinterpret_cast<EcranTitlePart*>(param);
  char text[ECRAN_TEXT_BUFFER];
  title_text(part, fs, text, sizeof text);
  // A title part may feed a page's title, a template control, or both, so the two branches are
  // independent.
  if (EcranPage* page = part->page()) {
    EcranPageState* ps = ecran_page_state(inst, page);
    if (ps->title) {
      ecran_title_template_set(ps->title, part->digit(), text);
      // The placeholder is set in either case; the window's text is rewritten only when bit 0 of
      // the page's flags is set. Otherwise the new text waits in the template for the next time
      // the title is produced.
      if (ps->flags & 1) {
        char title[ECRAN_TITLE_BUFFER];
        ecran_title_template_text(ps->title, title, sizeof title);
        win_set_text(ps->window, title);
      }
    }
  }
  if (EcranTemplateParams* t = part->templ()) {
    each_open_control(inst, t->controls(), [&](pl::HWND w, EcranControl* c) {
      EcranControlState* cs = ecran_control_state(inst, c);
      // A control whose template has not been made yet, or was already released, is skipped;
      // template_show will fill in the current values itself.
      if (!cs->templ) return;
      ecran_title_template_set(cs->templ, part->digit(), text);
      show_template(w, c, cs->templ);
    });
  }
}

// A title part reached through a path reads its value with its own program:
// the block read program reads the path's end, which is the same value.

// ---------------------------------------------------------------- drawn value (28)

void drawn_after_set(EcranInstance* inst, ResCell* param, void*, EcranFieldState*) {
  // No text is kept for a drawn value. The control is only marked for redrawing, and
  // ecran_drawn_draw then takes the value straight from the field's state. Cell 2 of the parameter
  // record holds the list of controls.
  each_open_control(inst, EcranList<EcranControl>{param[2].list},
                    [&](pl::HWND w, EcranControl* c) { dlg_invalidate_item(w, c->id(), nullptr); });
}

// ---------------------------------------------------------------- linked occurrence (29)

void parent_init(EcranInstance*, ResCell* param, void*) {
  auto* link = reinterpret_cast<EcranParentLinkParams*>(param);
  if (link->path().size()) ecran_parent_link_program(link);
}

// Loaded when its source block is read: the occurrence its path reaches from
// the source block's single occurrence, or that occurrence itself.
void parent_load(EcranInstance* inst, EcranField* f, EcranFieldState* fs, const BdValue*) {
  auto* link = reinterpret_cast<EcranParentLinkParams*>(f->param());
  BdObjectKey from{};
  ecran_block_single(inst, link->source(), &from);
  // Stays null when the source block has no single occurrence, so the link is emptied along with
  // its source.
  BdValueRoom v = null_value(fs);
  if (!from.null) {
    // With a path, its program works out the value at the far end; without one, the source's key
    // is itself the value and is copied over the front of the room.
    if (link->path().size()) ecran_path_value(ecran_parent_link_program(link), &from, &v);
    else std::memcpy(&v, &from, sizeof from);
  }
  // Must come before the block is filled below, because the rest of the method tests and follows
  // fs->current.
  ecran_field_set_loaded_value(inst, fs, &v);
  // When the value has at most one occurrence of the field's block's class
  // (the role back from the value's side is to one), that block shows it.
  // The role read is the value's own: the field's attribute belongs to the
  // block's class, not to the value's.
  const MetaAttributeRecord* a = f->attribute();
  // Each step can be missing: no attribute, an attribute that is not a link, or a link without an
  // inverse. Any of these leaves back null, and the method stops with the value loaded but the
  // block untouched.
  const MetaLinkRecord* role = a && a->link() ? a->link()->inverse() : nullptr;
  const MetaAttributeRecord* back = role ? role->attribute() : nullptr;
  // With a maximum other than 1 the value could lead back to several occurrences, and none of them
  // could be chosen for the block.
  if (fs->current.null || !back || role->max() != 1) return;
  BdObjectKey found{};
  // A path of one step, the inverse role, followed from the loaded value. If it reaches an
  // occurrence the block shows that one; if it reaches none the block is set to no occurrences, so
  // nothing stays from the previous source.
  ecran_path_value(ecran_path_value_program(1, &back), &fs->current, &found);
  ecran_block_set_occurrences(inst, f->block(), found.null ? 0 : 1, &found, 1);
}

// ---------------------------------------------------------------- nested block (30)

void nested_after_set(EcranInstance* inst, ResCell* param, void*, EcranFieldState* fs) {
  auto* p = reinterpret_cast<EcranNestedBlockParams*>(param);
  // A main block is not driven by a field that points to it, so its occurrences are left alone.
  if (p->nested()->is_main()) return;
  // The nested block follows the field: a null empties it, a value makes that occurrence its only
  // one. The value is passed as an object key, so the field must be a link.
  if (fs->current.null) ecran_block_set_occurrences(inst, p->nested(), 0, nullptr, 1);
  else ecran_block_set_occurrences(inst, p->nested(), 1, &fs->current, 1);
}

// The same counting and writing as shared_store, without the reference handling: a link's value is
// an object key. Every phase other than 0 and 1 does nothing.
uint16_t nested_store(EcranInstance* inst, EcranField* f, EcranFieldState* fs, uint16_t mode) {
  uint8_t changed = static_cast<uint8_t>(fs->masks >> 4);
  uint8_t bit = mode & ECRAN_MODE_MODIFY ? ECRAN_MASK_MODIFY : ECRAN_MASK_ADD;
  if ((mode & 0xFF) == 0) {
    if (changed & bit) ++inst->changes;
    return changed;
  }
  if ((mode & 0xFF) == 1) {
    BdValueRoom v = fs->current;
    bd_op(bd_modifier, &ecran_block_state(inst, f->block())->under_store, f->attribute(),
          static_cast<BdValue*>(&v));
  }
  return 0;
}

// The masks of the nested block's search-key fields decide: a nested block
// whose key was not touched reports no change of its own.
uint8_t nested_compare(EcranInstance* inst, EcranField* f, uint16_t which) {
  auto* p = reinterpret_cast<EcranNestedBlockParams*>(f->param());
  // Opposite starting values because one is gathered with "and" and the other with "or": the key
  // is complete when every key field is, and changed when any one is. With no search field at all
  // it counts as complete and unchanged.
  uint8_t all_complete = ECRAN_MASK_ALL, any_changed = 0;
  EcranList<EcranField> fields = p->nested()->fields();
  for (uint16_t i = 0; i < fields.size(); ++i) {
    if (!fields[i]->search_category()) continue;
    EcranFieldState* k = ecran_field_state(inst, fields[i]);
    uint8_t changed = static_cast<uint8_t>(k->masks >> 4);
    // A collated field can be marked as changed although the database's own equality finds its two
    // values the same, for instance when they differ only in a way the collation ignores. Such a
    // change does not count as a new key, so its modify and search bits are dropped; an add bit
    // stays.
    if ((changed & ECRAN_MASK_MODIFY) && (k->flags & ECRAN_FIELD_COLLATED) &&
        bd_op(bd_eq, static_cast<BdValue*>(&k->loaded), static_cast<BdValue*>(&k->current)))
      changed &= static_cast<uint8_t>(~(ECRAN_MASK_MODIFY | ECRAN_MASK_SEARCH));
    all_complete &= static_cast<uint8_t>(k->masks & 0x0F);
    any_changed |= changed;
  }
  EcranFieldState* fs = ecran_field_state(inst, f);
  uint8_t cat = category_bits(f);
  if (which == 0) {
    // The link counts as changed when the typed key is both touched and complete for search, or
    // when the field's own occurrence differs from the loaded one. A half-typed key alone is not a
    // change.
    if (!((all_complete & any_changed) & ECRAN_MASK_SEARCH) && !values_differ(fs)) return 0;
    return static_cast<uint8_t>(cat & ~ECRAN_MASK_MODIFY_N);
  }
  const MetaLinkRecord* link = f->attribute() ? f->attribute()->link() : nullptr;
  // A link with a minimum of 1 needs an occurrence, so an incomplete key makes the field
  // incomplete for those of its categories that lie in the lowest three bits. For other links an
  // incomplete key is accepted.
  if (link && link->min() == 1 && !(all_complete & ECRAN_MASK_ADD))
    return static_cast<uint8_t>(ECRAN_MASK_ALL & ~(cat & 7));
  return ECRAN_MASK_ALL;
}

// ---------------------------------------------------------------- long text (32)

struct LongTextArea {
  ResCell* param;
  // The area holds a reference of its own, separate from the one in the field's value, and
  // releases it whenever the text is replaced or the area is freed.
  MmHandle text;    // 0: none
  // Set by the first edit and cleared when a value is set. While it is set the area or the
  // control, not the field's value, holds the newest text.
  uint16_t edited;
};

// Made by ecran_types_module_init and released by ecran_types_module_term; area_text needs it as
// soon as a field has no text, so the init must come first.
MmHandle g_empty_text = 0;  // the shared empty text

void text_init(EcranInstance*, ResCell* param, void* value) {
  *static_cast<LongTextArea*>(value) = {param, 0, 0};
}

// Zeroing the handle after the release makes a second call harmless.
void text_free(EcranInstance*, ResCell*, void* value) {
  auto* a = static_cast<LongTextArea*>(value);
  if (a->text) mm_release(a->text, 0);
  a->text = 0;
}

// The pointer is into the handle's memory and is good only while the area keeps that text; callers
// use it at once.
const char* area_text(const LongTextArea* a) {
  return static_cast<const char*>(mm_deref(a->text ? a->text : g_empty_text, 0));
}

// Shows the text held in the area, which may be newer than the field's value if the user edited it
// and then left the page.
void text_show(EcranInstance* inst, ResCell* param, EcranControl* c) {
  auto* p = reinterpret_cast<EcranLongTextParams*>(param);
  auto* a = static_cast<LongTextArea*>(ecran_value_area(inst, p->field()));
  dlg_set_item_text(window_of(inst, c), c->id(), area_text(a));
}

// Takes the control's text into a new handle; a blank text leaves none.
void take_text(LongTextArea* a, pl::HWND w, uint16_t id) {
  MmHandle h = 0;
  // The new text is fetched before the old handle is released, and the area ends up owning the new
  // one. A blank text is released and stored as 0, which text_store turns into a null value.
  dlg_get_item_text_handle(w, id, 0, &h);
  if (a->text) mm_release(a->text, 0);
  a->text = 0;
  if (val_text_is_blank(static_cast<const char*>(mm_deref(h, 0)))) mm_release(h, 0);
  else a->text = h;
}

void text_deactivate(EcranInstance* inst, ResCell* param, EcranControl* c) {
  auto* p = reinterpret_cast<EcranLongTextParams*>(param);
  auto* a = static_cast<LongTextArea*>(ecran_value_area(inst, p->field()));
  // The typed text exists only in the control until now, so it is taken before the page goes. An
  // unedited text is already in the area and need not be copied.
  if (a->edited) take_text(a, window_of(inst, c), c->id());
}

void text_after_set(EcranInstance* inst, ResCell* param, void* value, EcranFieldState* fs) {
  auto* a = static_cast<LongTextArea*>(value);
  // The previous text is dropped first; what the user had typed and not stored is lost, since the
  // newly set value takes over.
  if (a->text) mm_release(a->text, 0);
  a->text = 0;
  if (!fs->current.null) {
    std::memcpy(&a->text, fs->current.payload(), sizeof a->text);
    // The handle copied from the value is shared with it, so the area adds its own reference;
    // without it the later release here would take the value's.
    mm_add_ref(a->text);
  }
  a->edited = 0;
  auto* p = reinterpret_cast<EcranLongTextParams*>(param);
  each_open_control(inst, p->controls(), [&](pl::HWND w, EcranControl* c) {
    uint16_t s = 0, e = 0;
    // Replacing a control's text resets its selection, so it is read before and put back after,
    // which keeps the caret where the user had it.
    dlg_get_edit_selection(w, c->id(), &s, &e);
    dlg_set_item_text(w, c->id(), area_text(a));
    dlg_set_edit_selection(w, c->id(), s, e);
  });
}

// Works from the area's text and not from the field's current value, which does not follow the
// typing: this type has no read routine.
uint16_t text_store(EcranInstance* inst, EcranField* f, EcranFieldState* fs, uint16_t mode) {
  auto* a = static_cast<LongTextArea*>(ecran_value_area(inst, f));
  auto* p = reinterpret_cast<EcranLongTextParams*>(f->param());
  switch (mode & 0xFF) {
    case 0:
      if (!a->edited) return 0;
      for (uint16_t i = 0; i < p->controls().size(); ++i) {
        EcranControl* c = p->controls()[i];
        // Controls on other pages had their text taken by text_deactivate. The one on the current
        // page is still being edited, so its text is fetched here, before phase 1 writes it.
        if (c->page() == inst->current_page && inst->current_window)
          take_text(a, inst->current_window, c->id());
      }
      // Counted on the edited mark alone; the mode's add or modify flag is not looked at, unlike
      // in shared_store.
      ++inst->changes;
      return static_cast<uint16_t>(fs->masks >> 4);
    case 1: {
      BdValueRoom v = null_value(fs);
      if (a->text) {
        // A reference for the value passed to the object, added because the area keeps its own.
        // Phase 3 releases it, and the handle must not change in between.
        mm_add_ref(a->text);
        bd_value_set(&v, static_cast<uint16_t>(fs->type->code()), &a->text);
      }
      bd_op(bd_modifier, &ecran_block_state(inst, f->block())->under_store, f->attribute(),
            static_cast<BdValue*>(&v));
      return 0;
    }
    case 3:
      if (a->text) mm_release(a->text, 0);
      return 0;
    default:
      return 0;
  }
}

uint8_t text_compare(EcranInstance* inst, EcranField* f, uint16_t which) {
  // A long text is never incomplete, so a null is not refused at this point even where the
  // attribute does not allow it.
  if (which) return ECRAN_MASK_ALL;
  auto* a = static_cast<LongTextArea*>(ecran_value_area(inst, f));
  // Depends on the edited mark and does not compare texts: typing something and then deleting it
  // still counts as a change.
  return a->edited ? static_cast<uint8_t>(category_bits(f) & ~ECRAN_MASK_MODIFY_N) : 0;
}

// ---------------------------------------------------------------- hidden value (40)

struct HiddenArea {
  ResCell* param;
  uint32_t slot;
};
void hidden_init(EcranInstance*, ResCell* param, void* value) { *static_cast<HiddenArea*>(value) = {param, 0}; }
void hidden_free(EcranInstance*, ResCell*, void* value) { static_cast<HiddenArea*>(value)->slot = 0; }
// Fills both the after-set and the read slot of the hidden type: such a field has no control to
// update or to read from.
void nothing_set(EcranInstance*, ResCell*, void*, EcranFieldState*) {}

// ---------------------------------------------------------------- popup choice (41)

struct ChoiceArea {
  ResCell* param;
  const MetaEnumValueRecord* chosen;  // none when the value is null or unknown
  int16_t position;                   // in the menu; -1 when null and the attribute is mandatory
};

// The coded value whose list entry 3 equals the text, or null.
const MetaEnumValueRecord* coded_value(const MetaAttributeRecord* a, const char* text, int16_t* index) {
  MetaList<MetaEnumValueRecord> values = a->enum_values();
  char entry[ECRAN_TEXT_BUFFER];
  for (uint16_t i = 0; i < values.size(); ++i) {
    res_list_string(entry, sizeof entry, values[i]->caption_list(), 3);
    if (std::strcmp(entry, text) == 0) {
      *index = static_cast<int16_t>(i);
      return values[i];
    }
  }
  return nullptr;
}

void choice_clear(ChoiceArea* a, const EcranField* f) {
  // A null is shown in one of two ways. A mandatory attribute offers no "none" item, so the
  // position is -1; otherwise it is that item's command number, 5 for an attribute with 4 coded
  // values.
  a->chosen = nullptr;
  a->position = null_refused(f) ? int16_t{-1}
                                : static_cast<int16_t>(f->attribute()->enum_values().size() + 1u);
}

void choice_init(EcranInstance*, ResCell* param, void* value) {
  auto* a = static_cast<ChoiceArea*>(value);
  EcranField* f = field_of(ECRAN_FT_CHOICE, param);
  a->param = param;
  choice_clear(a, f);
  if (!f->init_string()) return;
  char text[ECRAN_TEXT_BUFFER];
  res_load_string(text, sizeof text, f->init_string());
  // Replaces the cleared position with the zero-based index of the match. An initial string that
  // names no coded value is an error in the tables and is raised as such.
  a->chosen = coded_value(f->attribute(), text, &a->position);
  if (!a->chosen) err_raise(ECRAN_ERR_TABLES);
}

void choice_caption(const ChoiceArea* a, char* text, uint16_t size) {
  // Three cases: the chosen value's caption, a blank when nothing can be shown as chosen, or the
  // "none" text when null is an allowed choice.
  if (a->chosen) res_list_string(text, size, a->chosen->caption_list(), 0);
  else res_load_string(text, size, a->position == -1 ? ECRAN_STR_BLANK : ECRAN_STR_NONE);
}

// The menu of the coded values; its item values are the records' indexes.
void choice_show_one(EcranInstance*, pl::HWND w, const EcranControl* c, const EcranField* f,
                     const ChoiceArea* a) {
  // A new menu is built at each showing and handed over to the popup control by address.
  pl::HMENU menu = 0;
  menu_create(&menu, 0);
  MetaList<MetaEnumValueRecord> values = f->attribute()->enum_values();
  char text[ECRAN_TEXT_BUFFER];
  for (uint16_t i = 0; i < values.size(); ++i) {
    // Command numbers start at 1, so the value at index 0 is item 1; ecran_choice_chosen takes the
    // 1 off again.
    res_list_string(text, sizeof text, values[i]->caption_list(), 0);
    menu_insert_item(menu, -1, static_cast<uint16_t>(i + 1u), MENU_ITEM_COMMAND, 0, text, nullptr,
                     ecran_record_index(values[i], META_T_ENUM));
  }
  // "None" is offered only where null is allowed. Its item value is ECRAN_NO_CHOICE, by which
  // ecran_choice_chosen tells it from a coded value's record index.
  if (!null_refused(f)) {
    menu_insert_item(menu, -1, 0, MENU_ITEM_SEPARATOR, 0, "", nullptr, 0);
    res_load_string(text, sizeof text, ECRAN_STR_NONE);
    menu_insert_item(menu, -1, static_cast<uint16_t>(values.size() + 1u), MENU_ITEM_COMMAND, 0, text,
                     nullptr, ECRAN_NO_CHOICE);
  }
  choice_caption(a, text, sizeof text);
  // The position has two meanings. For a chosen value it is a zero-based index, so index 2 becomes
  // item 3. With nothing chosen it is already the "none" item's number, such as 5 after 4 values,
  // and is used as it stands; -1 checks nothing.
  int16_t checked = a->position > 0 ? a->position : int16_t{-1};
  if (a->chosen) checked = static_cast<int16_t>(a->position + 1);
  ctl_popup_set_menu(w, c->id(), CTL_POPUP_CHECK, &menu, text, checked);
}

void choice_show(EcranInstance* inst, ResCell* param, EcranControl* c) {
  EcranField* f = field_of(ECRAN_FT_CHOICE, param);
  choice_show_one(inst, window_of(inst, c), c, f, static_cast<ChoiceArea*>(ecran_value_area(inst, f)));
}

void choice_refresh(EcranInstance* inst, ResCell* param, ChoiceArea* a) {
  EcranField* f = field_of(ECRAN_FT_CHOICE, param);
  auto* p = reinterpret_cast<EcranEditParams*>(param);
  each_open_control(inst, p->controls(), [&](pl::HWND w, EcranControl* c) {
    char text[ECRAN_TEXT_BUFFER];
    choice_caption(a, text, sizeof text);
    ctl_popup_set_menu(w, c->id(), CTL_POPUP_CHECK, nullptr, text, -1);
    choice_show_one(inst, w, c, f, a);
  });
}

// The chosen record is turned into a value through its entry 3 text. With nothing chosen, an
// already null field is set to null again, while a value the list does not know is left alone.
void choice_read(EcranInstance* inst, ResCell*, void* value, EcranFieldState* fs) {
  auto* a = static_cast<ChoiceArea*>(value);
  BdValueRoom v = null_value(fs);
  if (a->chosen) {
    char text[ECRAN_TEXT_BUFFER];
    res_list_string(text, sizeof text, a->chosen->caption_list(), 3);
    value_from_text(fs, text, &v);
  } else if (!fs->current.null) {
    return;  // an unknown stored value stays until a choice replaces it
  }
  ecran_field_set_value(inst, fs, &v, 0);
}

// A stored value that is no coded value of the attribute shows no choice and
// stays editable (like a radio group's); the screen opens.
void choice_after_set(EcranInstance* inst, ResCell* param, void* value, EcranFieldState* fs) {
  auto* a = static_cast<ChoiceArea*>(value);
  // Clearing first covers the null case completely; only a real value needs the lookup below.
  choice_clear(a, fs->field);
  if (!fs->current.null) {
    char text[ECRAN_TEXT_BUFFER];
    value_text(fs->field, fs, text, sizeof text);
    int16_t index = 0;
    a->chosen = coded_value(fs->field->attribute(), text, &index);
    // An unknown value gets -1 and not the position left by the clear, otherwise the popup would
    // check "none" for a field that does hold something.
    a->position = a->chosen ? index : int16_t{-1};
  }
  choice_refresh(inst, param, a);
}

// ---------------------------------------------------------------- navigation popup (21)

// Item command numbers are positions in the popup's list of links; item
// values are the links' record indexes, read back on a choice.
void popup_show(EcranInstance* inst, ResCell* param, EcranControl* c) {
  auto* p = reinterpret_cast<EcranPopupParams*>(param);
  // The links are compiled at the first showing and the parameter record is marked, so later
  // showings skip the step.
  if (!p->prepared()) {
    ecran_compile_page_links(p->links().list);
    p->set_number<10>(1);
  }
  pl::HMENU menu = 0, sub = 0;
  menu_create(&menu, 0);
  bool grouping = false;
  std::string sub_name;
  uint16_t sub_first = 0;
  EcranList<EcranPageLink> links = p->links();
  char text[ECRAN_TEXT_BUFFER], item[ECRAN_TEXT_BUFFER];
  // The header takes its number from the links handled when its sub-menu
  // began, the place it is inserted at.
  uint16_t sub_start = 0;
  // Puts the finished sub-menu into the main menu under its header and forgets it. Called when the
  // group name changes, at a separator and after the last link; without the last call the final
  // group would be missing.
  auto close_sub = [&] {
    if (!sub) return;
    char name[ECRAN_TEXT_BUFFER];
    msg_format(name, sizeof name, res_string(ECRAN_STR_SUBMENU).c_str(), sub_name.c_str());
    // The main menu held sub_first items when the group began, so the header goes right after
    // them. With one plain link followed by two links of a group, sub_first and sub_start are both
    // 1: the header lands in place 2 with number ECRAN_SUBMENU_BASE + 1.
    menu_insert_item(menu, static_cast<int16_t>(sub_first + 1), static_cast<uint16_t>(ECRAN_SUBMENU_BASE + sub_start),
                     MENU_ITEM_POPUP, 0, name, &sub, 0);
    sub = 0;
  };
  for (uint16_t i = 0; i < links.size(); ++i) {
    EcranPageLink* l = links[i];
    // A link without an item text is a separator. The first one draws a line and switches to
    // grouped items for the rest of the list; once grouping is on, it only ends the current group.
    if (!l->item()) {
      if (!grouping) menu_insert_item(menu, -1, i, MENU_ITEM_SEPARATOR, 0, "", nullptr, 0);
      close_sub();
      grouping = true;
      continue;
    }
    res_load_string(text, sizeof text, l->item());
    std::string whole = text, shown = whole;
    // A text of the form "group: item" goes into a sub-menu named by the part before the colon.
    // The first such text turns grouping on, and from then on a text without a colon is an error
    // in the tables.
    const char* colon = std::strchr(text, ':');
    if (colon) grouping = true;
    if (grouping) {
      if (!colon) err_raise(ECRAN_ERR_TABLES);
      std::string name(text, static_cast<size_t>(colon - text));
      // The part after the colon, less one space if there is one, becomes the item; its first
      // letter is raised, so "Client: list" shows as "List" under "Client".
      shown = colon[1] == ' ' ? colon + 2 : colon + 1;
      if (!shown.empty()) shown[0] = static_cast<char>(coll_upper_char(static_cast<uint8_t>(shown[0])));
      // Only neighbouring links share a sub-menu: a name that comes back after another group
      // starts a second one.
      if (!sub || name != sub_name) {
        close_sub();
        menu_create(&sub, 0);
        sub_name = name;
        sub_first = static_cast<uint16_t>(menu_get_count(menu));
        sub_start = i;
      }
    }
    // A target in a screen with several pages also shows the page's position, since the item's
    // text alone would not tell which page it opens.
    EcranPage* target = l->target();
    if (target->screen()->pages().size() == 1)
      msg_format(item, sizeof item, res_string(ECRAN_STR_ITEM).c_str(), shown.c_str());
    else
      msg_format(item, sizeof item, res_string(ECRAN_STR_ITEM_OF).c_str(), shown.c_str(),
                 ecran_page_position(target));
    // The command number is the link's index in the list, also inside a sub-menu. popup_prepare
    // uses the same index to find the item again, so the two must stay in step.
    menu_insert_item(grouping ? sub : menu, -1, i, MENU_ITEM_COMMAND, 0, item, nullptr,
                     ecran_record_index(l, ECRAN_T_PAGE_LINK));
  }
  close_sub();
  char caption[ECRAN_TEXT_BUFFER] = "";
  if (p->caption())
    msg_format(caption, sizeof caption, res_string(ECRAN_STR_POPUP_CAPTION).c_str(),
               res_string(p->caption()).c_str());
  ctl_popup_set_menu(window_of(inst, c), c->id(), 0, &menu, caption, -1);
}

void nothing_control(EcranInstance*, ResCell*, EcranControl*) {}

// Before the menu opens: an item that opens another screen is greyed when
// its program reaches no occurrence or the occurrence's class refuses the
// page, and checked when an open instance shows that occurrence on that page;
// an item of this screen is greyed on its own page or when the main
// occurrence's class refuses the page, and checked when its page is open.
void popup_prepare(EcranInstance* inst, pl::HWND w, const EcranControl* c) {
  auto* p = reinterpret_cast<EcranPopupParams*>(c->param());
  pl::HMENU menu = 0;
  ctl_popup_get_menu(w, c->id(), &menu);
  // No menu means the popup has not been filled, so there is nothing to mark.
  if (!menu) return;
  EcranList<EcranPageLink> links = p->links();
  for (uint16_t i = 0; i < links.size(); ++i) {
    EcranPageLink* l = links[i];
    // Separators are skipped but still use up an index, which keeps the command numbers the same
    // as in popup_show.
    if (!l->item()) continue;
    bool grey = false, check = false;
    // A link with a field leads to another occurrence, worked out from that field; one without a
    // field moves within the current screen.
    if (l->field()) {
      BdObjectKey target{};
      ecran_page_link_target(inst, l, &target);
      grey = target.null || !ecran_may_navigate(&target, l->target());
      MmHandle open = 0;
      // The search for an open instance is made only for an item that can be chosen and whose link
      // names a block to compare by.
      if (!grey && l->block()) {
        EcranRun run{l->block(), 1, &target};
        check = ecran_is_open_runs(&open, l->block()->screen(), l->target(), &run, 1) != 0;
      }
    } else {
      BdObjectKey main{};
      // Starts as null and stays so if no main block has a single occurrence. The loop stops at
      // the first one found, and while there is none the class is not asked and refuses nothing.
      main.null = 1;
      EcranList<EcranBlock> blocks = inst->screen->blocks();
      for (uint16_t b = 0; b < blocks.size() && main.null; ++b)
        if (blocks[b]->is_main()) ecran_block_single(inst, blocks[b], &main);
      grey = l->target() == c->page() || (!main.null && !ecran_may_navigate(&main, l->target()));
      check = ecran_page_window(inst, l->target()) != 0;
    }
    // Both states are written each time, set or cleared, because the menu keeps them from its
    // previous opening.
    menu_set_item_state(menu, i, MENU_SET_GREY, grey ? MENU_STATE_GREYED : 0);
    menu_set_item_state(menu, i, MENU_SET_CHECK, check ? MENU_STATE_CHECKED : 0);
  }
}

// ---------------------------------------------------------------- the table

constexpr EcranFieldType kDefault{0, ECRAN_NO_FIELD, fatal_init, fatal_init};
constexpr EcranFieldType kBlock{0, ECRAN_NO_FIELD, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr, nullptr, shared_load, shared_store,
                                shared_store, shared_compare};
constexpr EcranFieldType kButton{0, ECRAN_NO_FIELD, nullptr, nullptr, button_show};
constexpr EcranFieldType kEdit{sizeof(EditArea), 0, edit_init, nullptr, edit_show, nullptr, nullptr,
                               nullptr, nullptr, edit_after_set, edit_read, shared_load,
                               shared_store, shared_store, shared_compare};
constexpr EcranFieldType kRadio{sizeof(RadioArea), 0, radio_init, nullptr, radio_show, nullptr,
                                nullptr, nullptr, nullptr, radio_after_set, radio_read, shared_load,
                                shared_store, shared_store, shared_compare};
constexpr EcranFieldType kTemplate{0, ECRAN_NO_FIELD, nullptr, nullptr, template_show, template_release};
constexpr EcranFieldType kPopup{0, ECRAN_NO_FIELD, nullptr, nullptr, popup_show, nothing_control};
constexpr EcranFieldType kPageLink{0, 12};
constexpr EcranFieldType kCheck{sizeof(CheckArea), 0, check_init, nullptr, check_show, nullptr,
                                nullptr, nullptr, nullptr, check_after_set, check_read, shared_load,
                                shared_store, shared_store, shared_compare};
constexpr EcranFieldType kTitlePart{0, 4, path_init, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, title_after_set, nullptr, shared_load};
constexpr EcranFieldType kDrawn{0, 4, path_init, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, drawn_after_set, nullptr, shared_load};
constexpr EcranFieldType kParentLink{0, 0, parent_init, nullptr, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr, parent_load, shared_store,
                                     shared_store, shared_compare};
constexpr EcranFieldType kNested{0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nested_after_set, nullptr, shared_load, nested_store,
                                 nested_store, nested_compare};
constexpr EcranFieldType kLongText{sizeof(LongTextArea), 0, text_init, text_free, text_show,
                                   nullptr, nullptr, nullptr, text_deactivate, text_after_set,
                                   nullptr, shared_load, text_store, text_store, text_compare};
constexpr EcranFieldType kHidden{sizeof(HiddenArea), ECRAN_NO_FIELD, hidden_init, hidden_free,
                                 nullptr, nullptr, nullptr, nullptr, nullptr, nothing_set,
                                 nothing_set, shared_load, shared_store, shared_store,
                                 shared_compare};
constexpr EcranFieldType kChoice{sizeof(ChoiceArea), 0, choice_init, nullptr, choice_show, nullptr,
                                 nullptr, nullptr, nullptr, choice_after_set, choice_read,
                                 shared_load, shared_store, shared_store, shared_compare};

// Types run from -1, so the element is the type plus one: type 5 is element 6. The extra element
// makes room for -1.
const EcranFieldType* g_types[ECRAN_FIELD_TYPES + 1];  // element 0 is type -1

}  // namespace

// Returned by value so that a caller can use c_str() inside the argument list of a call: the
// temporary lives until that whole expression is done, but not beyond it.
std::string res_string(uint16_t id) {
  char text[ECRAN_TEXT_BUFFER];
  res_load_string(text, sizeof text, id);
  return text;
}

// Must run before the types are used. Every element is first set to the default record, so a type
// left out of the list below ends in the fatal routine and not in a stale or null pointer.
void ecran_field_types_rebuild() {
  for (const EcranFieldType*& t : g_types) t = &kDefault;
  g_types[0] = &kBlock;
  const std::pair<uint16_t, const EcranFieldType*> own[] = {
      {ECRAN_FT_BUTTON, &kButton},   {ECRAN_FT_COLUMN, &ecran_column_type},       {ECRAN_FT_EDIT, &kEdit},
      {ECRAN_FT_RADIO, &kRadio},     {ECRAN_FT_TEMPLATE, &kTemplate},   {ECRAN_FT_LIST, &ecran_list_type},
      {ECRAN_FT_POPUP, &kPopup},     {ECRAN_FT_PAGE_LINK, &kPageLink},  {ECRAN_FT_CHECK, &kCheck},
      {ECRAN_FT_TITLE_PART, &kTitlePart}, {ECRAN_FT_DRAWN, &kDrawn},
      {ECRAN_FT_PARENT_LINK, &kParentLink}, {ECRAN_FT_NESTED, &kNested},
      {ECRAN_FT_LONG_TEXT, &kLongText}, {ECRAN_FT_CLAUSE, &ecran_clause_type}, {ECRAN_FT_HIDDEN, &kHidden},
      {ECRAN_FT_CHOICE, &kChoice}};
  for (const auto& [type, record] : own) g_types[type + 1] = record;
}

const EcranFieldType* ecran_field_type(int16_t type) {
  if (type < -1 || type >= static_cast<int16_t>(ECRAN_FIELD_TYPES)) return &kDefault;
  // The null test covers a call made before the table was built; out-of-range numbers get the same
  // default record, so the result is never null.
  return g_types[type + 1] ? g_types[type + 1] : &kDefault;
}

// Finds a parameter record's field without knowing the record's type: the type's table entry gives
// the byte offset, which is converted to a cell number. Null means the type has no field, the
// parameter is null or the table number is out of range.
EcranField* ecran_param_field(uint16_t type, ResCell* param) {
  uint16_t offset = ecran_field_type(static_cast<int16_t>(type))->field_offset;
  // A popup choice keeps the edit-text parameter record it was made from.
  uint16_t table = type == ECRAN_FT_CHOICE ? ECRAN_T_EDIT : type;
  if (offset == ECRAN_NO_FIELD || !param || table >= RES_TABLE_COUNT) return nullptr;
  uint16_t cell = res_field_index(table, offset);
  return reinterpret_cast<EcranField*>(param[cell].record);
}

void ecran_types_module_init() { g_empty_text = val_text_new(""); }
void ecran_types_module_term() {
  if (g_empty_text) mm_release(g_empty_text, 0);
  g_empty_text = 0;
}

// The page events that belong to particular types.
void ecran_radio_clicked(EcranInstance* inst, EcranControl* c, uint16_t id) {
  auto* p = reinterpret_cast<EcranRadioParams*>(c->param());
  EcranField* f = p->field();
  auto* a = static_cast<RadioArea*>(ecran_value_area(inst, f));
  a->index = static_cast<uint16_t>(id - c->id());
  EcranFieldState* fs = ecran_field_state(inst, f);
  radio_read(inst, c->param(), a, fs);
  each_open_control(inst, p->controls(), [&](pl::HWND w, EcranControl* o) { radio_check(w, o, p, a->index); });
}

void ecran_check_clicked(EcranInstance* inst, pl::HWND window, EcranControl* c) {
  auto* p = reinterpret_cast<EcranCheckParams*>(c->param());
  auto* a = static_cast<CheckArea*>(ecran_value_area(inst, p->field()));
  // The new state is read from the window into the area, since check_read takes it from there; the
  // field's other open controls then follow.
  dlg_get_check(window, c->id(), &a->state);
  check_read(inst, c->param(), a, ecran_field_state(inst, p->field()));
  each_open_control(inst, p->controls(), [&](pl::HWND w, EcranControl* o) { dlg_set_check(w, o->id(), a->state); });
}

// Only the first edit does any work: it marks the area and has the masks worked out again, so the
// field counts as changed. The text itself stays in the control until text_deactivate or
// text_store takes it.
void ecran_long_text_edited(EcranInstance* inst, EcranControl* c) {
  EcranField* f = reinterpret_cast<EcranLongTextParams*>(c->param())->field();
  auto* a = static_cast<LongTextArea*>(ecran_value_area(inst, f));
  if (a->edited) return;
  a->edited = 1;
  ecran_field_masks(inst, f);
}

// A changed edit text: refused by its type's check (and not blank), the old
// text and selection come back with a beep; else it becomes the field's text.
void ecran_edit_changed(EcranInstance* inst, pl::HWND window, EcranControl* c) {
  auto* p = reinterpret_cast<EcranEditParams*>(c->param());
  EcranField* f = p->field();
  EcranFieldState* fs = ecran_field_state(inst, f);
  auto* a = static_cast<EditArea*>(ecran_value_area(inst, f));
  EcranControlState* cs = ecran_control_state(inst, c);
  char text[ECRAN_TEXT_BUFFER + 1];
  dlg_get_item_text(window, c->id(), text, ECRAN_TEXT_BUFFER + 1);
  // A blank text is let through even if the type refuses it; edit_read then turns it into null,
  // which is how the user empties a field.
  if (!text_check_routine(fs->type)(text) && !val_text_is_blank(text)) {
    dlg_set_item_text(window, c->id(), a->text);
    // The selection saved at the last accepted change, which belongs to the text being put back.
    dlg_set_edit_selection(window, c->id(), cs->edit.sel_start, cs->edit.sel_end);
    pl::MessageBeep(0);
    return;
  }
  // strncpy adds no terminator when the text fills the whole count, so the last byte is set by
  // hand.
  std::strncpy(a->text, text, ECRAN_TEXT_MAX);
  a->text[ECRAN_TEXT_MAX] = 0;
  // Saved for the next refusal, so it must be done after the text is accepted and not before.
  dlg_get_edit_selection(window, c->id(), &cs->edit.sel_start, &cs->edit.sel_end);
  edit_read(inst, c->param(), a, fs);
  each_open_control(inst, p->controls(), [&](pl::HWND w, EcranControl* o) {
    // The control being typed in already has the text; setting it again would disturb the caret.
    if (o != c) dlg_set_item_text(w, o->id(), a->text);
  });
}

// A choice in a popup choice's menu (the item's value is the coded value's index).
void ecran_choice_chosen(EcranInstance* inst, EcranControl* c, uint16_t elem, uint32_t value) {
  EcranField* f = field_of(ECRAN_FT_CHOICE, c->param());
  auto* a = static_cast<ChoiceArea*>(ecran_value_area(inst, f));
  EcranFieldState* fs = ecran_field_state(inst, f);
  // The "none" item: the null is set here directly, because choice_read would keep a stored value
  // when nothing is chosen.
  if (value == ECRAN_NO_CHOICE) {
    choice_clear(a, f);
    BdValueRoom v = null_value(fs);
    ecran_field_set_value(inst, fs, &v, 0);
  } else {
    a->chosen = meta_record<MetaEnumValueRecord>(static_cast<uint16_t>(value));
    // Item numbers start at 1 and positions at 0, so the third item gives position 2, as
    // choice_show_one expects.
    a->position = static_cast<int16_t>(elem - 1);
    choice_read(inst, c->param(), a, fs);
  }
  choice_refresh(inst, c->param(), a);
}

// A drawn value draws itself with its parameter record's routine, or as a
// list column does, in the control's rectangle.
void ecran_drawn_draw(EcranInstance* inst, pl::HWND window, EcranControl* c, const WinEvent* event) {
  EcranField* f = field_of(ECRAN_FT_DRAWN, c->param());
  if (!f) return;
  // The record is packed: its point and rectangle are copied out before use.
  const auto* raw = reinterpret_cast<const uint8_t*>(&event->item_dessine);
  GeoPoint pen;
  GeoRect rect;
  std::memcpy(&pen, raw + offsetof(FmItemDessineParams, point), sizeof pen);
  std::memcpy(&rect, raw + offsetof(FmItemDessineParams, rect), sizeof rect);
  MmHandle port = 0;
  win_get_port(window, &port);
  // Drawing starts at the rectangle's left edge, at the height the event gives.
  gp_move_to(port, rect.x1, pen.y);
  auto drawer = routine_of<EcranValueDrawer>(reinterpret_cast<const MetaRoutineRecord*>(c->param()[0].record));
  (drawer ? drawer : ecran_draw_value)(port, f, &ecran_field_state(inst, f)->current, &rect);
}

void ecran_popup_prepare(EcranInstance* inst, pl::HWND window, EcranControl* c) {
  popup_prepare(inst, window, c);
}

// The keystroke check of a control: the field's own, else its type's, else
// the printable characters.
ValKeyCheck ecran_key_check_of(const EcranField* f, const MetaTypeRecord* t) {
  // The result is never null, thanks to the last fallback.
  if (ValKeyCheck own = routine_of<ValKeyCheck>(f ? f->key_check() : nullptr)) return own;
  if (ValKeyCheck r = routine_of<ValKeyCheck>(t ? t->char_test() : nullptr)) return r;
  return valid_chaine_car;
}
ValFromText ecran_from_text_of(const MetaTypeRecord* t) { return from_text_routine(t); }
ValTextCheck ecran_text_check_of(const MetaTypeRecord* t) { return text_check_routine(t); }
ValToText ecran_to_text_of(const MetaTypeRecord* t) { return to_text_routine(nullptr, t); }

uint16_t ecran_may_navigate(const BdObjectKey* occurrence, EcranPage* page) {
  const MetaClassRecord* cls = bd_obj_class(occurrence);
  // Both a missing class and a class without a behaviour routine allow the page: a refusal has to
  // be stated by the class.
  EcranBehaviour behaviour = cls ? routine_of<EcranBehaviour>(cls->behaviour()) : nullptr;
  if (!behaviour) return 1;
  EcranNavigateMessage message{ECRAN_MSG_MAY_NAVIGATE, page};
  // The sense is turned round: the behaviour answers non-zero to refuse, while this method returns
  // 1 when the page may be opened.
  return behaviour(occurrence, &message) ? 0 : 1;
}
