// The action protocol: availability of each binding, the phases of a click
// around one transaction, a refused commit, one action run on one block, and
// the block search.
#include "screens/ecran_action.h"

#include <string>
#include <vector>

#include "foundation/arr.h"
#include "foundation/msg.h"
#include "foundation/res.h"
#include "foundation/val.h"
#include "objectdb/object.h"
#include "objectdb/prog.h"
#include "objectdb/trans.h"
#include "screens/ecran_internal.h"
#include "screens/ecran_query.h"
#include "screens/ecran_violation.h"
#include "windowing/alert.h"
#include "windowing/dlg.h"

// Runs the actions behind a screen's buttons. A click first runs the prepare phase, which records
// on each block or field whether its action is available; the later phases trust that record. When
// prepare has counted pending changes, the store phase runs inside a transaction, and the commit
// leads to either the committed or the refused phase. Availability combines the block's masks and
// occurrence count with a veto by the class behaviours. The block search can run an add of its own
// during another run, so the store mark and the stack of end calls are both built to nest.
uint16_t ecran_store_in_progress = 0;

namespace {

// ---------------------------------------------------------------- helpers

EcranBehaviour behaviour_of(const MetaClassRecord* cls) {
  // Null when there is no class, no behaviour record or no routine behind the record; callers test
  // the result and treat null as no objection.
  const MetaRoutineRecord* r = cls ? cls->behaviour() : nullptr;
  return r ? reinterpret_cast<EcranBehaviour>(r->routine()) : nullptr;
}

uint8_t complete_mask(const EcranBlockState* bs) {
  // The state word packs both masks: complete in bits 1 to 4, changed in bits 5 to 8. A state of
  // 0x42 gives complete 1 (add) and changed 2 (modify one). Bit 0 is the reload mark and bit 9 the
  // recorded availability.
  return static_cast<uint8_t>(bs->state >> ECRAN_BLOCK_COMPLETE_SHIFT & ECRAN_MASK_ALL);
}
uint8_t changed_mask(const EcranBlockState* bs) {
  return static_cast<uint8_t>(bs->state >> ECRAN_BLOCK_CHANGED_SHIFT & ECRAN_MASK_ALL);
}

bool within(uint32_t count, const EcranAction* a) {
  // With a minimum of 2 and a maximum of 5, a count of 1 fails here but passes at_most, which
  // ignores the minimum. Callers of at_most test for at least one occurrence themselves where they
  // need it.
  return count >= a->min_count() && (a->max_count() == ECRAN_NO_LIMIT || count <= a->max_count());
}
bool at_most(uint32_t count, const EcranAction* a) {
  return a->max_count() == ECRAN_NO_LIMIT || count <= a->max_count();
}

// An add-category field whose attribute is a link whose key attribute is part
// of an identifier: its value goes with the question whether an add may be done.
bool identifying_link_field(const EcranField* f) {
  const MetaAttributeRecord* a = f->attribute();
  // Both the link and its key attribute must exist before the key parts can be read.
  if (!f->add_category() || !a || !a->link() || !a->key_attribute()) return false;
  MetaList<MetaKeyPartRecord> parts = a->key_attribute()->key_parts();
  for (uint16_t i = 0; i < parts.size(); ++i)
    if (parts[i]->key() && parts[i]->key()->kind() == META_KEY_IDENTIFIER) return true;
  return false;
}

// Asks the class behaviours whether the operation may be done on what the
// block shows (or on its class when it shows nothing); 1 when the bit survives.
uint16_t behaviours_allow(EcranInstance* inst, EcranBlock* block, uint16_t bit) {
  EcranMayDoMessage m{};
  m.code = ECRAN_MSG_MAY_DO;
  // The value stays null unless an identifying link field is found below, so a behaviour must
  // expect a null value.
  m.value.null = 1;
  m.bits = bit;
  // Only the first identifying link field in field order is sent; the message has room for one
  // value.
  if (bit == ECRAN_OP_ADD) {
    EcranList<EcranField> fields = block->fields();
    for (uint16_t i = 0; i < fields.size(); ++i)
      if (identifying_link_field(fields[i])) {
        bd_value_copy(&m.value, &ecran_field_state(inst, fields[i])->current);
        break;
      }
  }
  const EcranBlockState* bs = ecran_block_state(inst, block);
  if (bs->count == 0) {
    // With nothing shown there is no occurrence to pass, so the behaviour of the block's own class
    // is called with null.
    if (EcranBehaviour b = behaviour_of(block->cls())) b(nullptr, &m);
    return m.bits ? 1 : 0;
  }
  // The verdict is what remains in m.bits, not the routine's return value. The loop stops as soon
  // as the bit is cleared, so one refusal among many occurrences refuses the whole action.
  for (uint32_t i = 0; i < bs->count && m.bits; ++i) {
    BdObjectKey k = ecran_block_shown_at(bs, i);
    // The class is read from the occurrence itself rather than from the block, so each occurrence
    // is judged by its own class's behaviour.
    if (EcranBehaviour b = behaviour_of(bd_obj_class(&k))) b(&k, &m);
  }
  return m.bits ? 1 : 0;
}

uint16_t call_routine(EcranInstance* inst, WinEvent* event, void* target, EcranAction* action,
                      uint16_t phase) {
  const MetaRoutineRecord* r = action->routine();
  auto routine = r ? reinterpret_cast<EcranActionRoutine>(r->routine()) : nullptr;
  // An action without a routine answers 0 in every phase.
  return routine ? routine(inst, event, target, phase) : 0;
}

// The availability of a binding as phase 0 computed it, or computed again.
uint16_t binding_available(EcranInstance* inst, const EcranActionBinding* b) {
  // The block takes precedence over the field, as in ecran_button_run_phase. A binding with
  // neither is always available.
  if (b->block()) return ecran_block_action_available(inst, b->block(), b->action());
  if (b->field()) return ecran_field_action_available(inst, b->field(), b->action());
  return 1;
}

uint16_t any_available(EcranInstance* inst, EcranButtonParams* button) {
  EcranList<EcranActionBinding> bindings = button->bindings();
  for (uint16_t i = 0; i < bindings.size(); ++i)
    if (binding_available(inst, bindings[i])) return 1;
  return 0;
}

// The commit and phase 2, or phase 3 and the alerts of a refused commit.
template <class Phase>
void commit_or_refuse(Phase&& phase) {
  // The refused phase runs before the alerts appear, so the actions have reacted by the time the
  // user reads them. Any error other than violations is raised again without a refused phase.
  ErrCode code = err_catch([&] {
    bd_trans_end();
    phase(ECRAN_PHASE_COMMITTED);
  });
  if (code == BD_ERR_VIOLATIONS) {
    phase(ECRAN_PHASE_REFUSED);
    viol_show_alerts("");
  } else if (code) {
    err_raise(code);
  }
}

// An action that closes the last page window frees its instance.
bool still_open(MmHandle self) {
  // Looks the handle up among the open instances instead of reading the instance, whose memory may
  // already be freed. Callers must therefore copy inst->self beforehand.
  for (uint32_t i = 0; i < ecran_instance_count(); ++i)
    if (ecran_instance_at(i) == self) return true;
  return false;
}

// What the running actions set up, undone when their run ends.
struct EndCall {
  void (*undo)(void*);
  void* arg;
};
// One stack shared by all runs, nested ones included; each RunScope unwinds only the part above
// its starting size.
std::vector<EndCall> g_end_calls;

// One run: on every way out, the calls registered during it run, latest
// first, and the chosen occurrences of the instance's fields are dropped.
// Marks the store of a screen's transaction, commit included, so that the
// creation triggers can tell a screen's occurrences from a program's.
class StoreScope {
 public:
  // The previous value is saved rather than assumed to be 0, so when a nested run ends the mark
  // stays set for the outer store.
  StoreScope() : previous_(ecran_store_in_progress) { ecran_store_in_progress = 1; }
  ~StoreScope() { ecran_store_in_progress = previous_; }

 private:
  uint16_t previous_;
};

// Must be created before anything that may call ecran_action_on_end. If 2 calls are pending when a
// nested run starts and it registers 1 more, its end pops just that one and leaves the outer run's
// 2.
class RunScope {
 public:
  explicit RunScope(EcranInstance* inst) : inst_(inst), self_(inst->self), first_(g_end_calls.size()) {}
  ~RunScope() {
    while (g_end_calls.size() > first_) {
      EndCall c = g_end_calls.back();
      // The call is taken off the stack before it runs, and its error is swallowed, so a failing
      // undo is not repeated, does not stop the ones below it and does not escape the destructor.
      g_end_calls.pop_back();
      err_catch([&] { c.undo(c.arg); });
    }
    // If the run closed the last page window, inst_ no longer points to a live instance and its
    // field states must not be touched.
    if (!still_open(self_)) return;
    EcranList<EcranBlock> blocks = inst_->screen->blocks();
    for (uint16_t b = 0; b < blocks.size(); ++b) {
      EcranList<EcranField> fields = blocks[b]->fields();
      for (uint16_t i = 0; i < fields.size(); ++i) {
        EcranFieldState* fs = ecran_field_state(inst_, fields[i]);
        if (fs->chosen) arr_destroy(fs->chosen);
        fs->chosen = 0;
      }
    }
  }
  RunScope(const RunScope&) = delete;
  RunScope& operator=(const RunScope&) = delete;

 private:
  EcranInstance* inst_;
  MmHandle self_;
  size_t first_;
};

}  // namespace

void ecran_action_on_end(void (*undo)(void*), void* arg) { g_end_calls.push_back({undo, arg}); }

// ---------------------------------------------------------------- availability

BdObjectKey ecran_block_shown_at(const EcranBlockState* bs, uint32_t i) {
  // A single occurrence is held in the state itself, and the array is valid only above 1. The
  // block must show something and i must be below the count.
  if (bs->count == 1) return bs->shown;
  BdObjectKey k{};
  arr_get(bs->shown_array, i, &k, 1);
  return k;
}

uint16_t ecran_block_action_available(EcranInstance* inst, EcranBlock* block, EcranAction* action) {
  const EcranBlockState* bs = ecran_block_state(inst, block);
  uint32_t count = bs->count;
  uint8_t complete = complete_mask(bs), changed = changed_mask(bs);
  uint16_t bit = 0;
  bool yes = false;
  switch (action->code()) {
    // Code 0 is available without any test, and the behaviours are not asked.
    case 0: return 1;
    case 2:
      yes = (complete & ECRAN_MASK_ADD) && at_most(count, action);
      bit = ECRAN_OP_ADD;
      break;
    case 3:
      // One occurrence needs its modify mask both complete and changed; several need only the
      // modify-several mask complete. Either way the count must lie between 1 and the action's
      // maximum.
      yes = count >= 1 && at_most(count, action) &&
            (count == 1 ? (complete & changed & ECRAN_MASK_MODIFY) != 0 : (complete & ECRAN_MASK_MODIFY_N) != 0);
      bit = ECRAN_OP_MODIFY;
      break;
    case 4:
      yes = count >= 1 && at_most(count, action);
      bit = ECRAN_OP_DELETE;
      break;
    case 10:
      yes = count >= 1 && at_most(count, action);
      bit = ECRAN_OP_CODE_10;
      break;
    // A search needs its key fields complete and at least one changed; it returns here without
    // asking the behaviours.
    case 5: return (complete & changed & ECRAN_MASK_SEARCH) ? 1 : 0;
    default: return within(count, action) ? 1 : 0;
  }
  // The cheap local tests come first, so the class behaviours are called only when masks and count
  // already allow the action.
  if (!yes) return 0;
  return behaviours_allow(inst, block, bit);
}

uint16_t ecran_field_action_available(EcranInstance* inst, EcranField* field, EcranAction* action) {
  EcranBlock* block = field->block();
  uint32_t count = ecran_block_state(inst, block)->count;
  uint16_t bit = 0;
  switch (action->code()) {
    case 0: return 1;
    case 9:
      // Attaching needs a value in the field, whatever the block's count; code 8 below has neither
      // test and goes straight to the behaviours.
      if (ecran_field_state(inst, field)->current.null) return 0;
      bit = ECRAN_OP_ATTACH_N;
      break;
    case 7:
      if (count < 1 || !at_most(count, action)) return 0;
      bit = ECRAN_OP_DETACH_N;
      break;
    case 8: bit = ECRAN_OP_ATTACH_1; break;
    default: return within(count, action) ? 1 : 0;
  }
  return behaviours_allow(inst, block, bit);
}

uint16_t ecran_button_available(EcranInstance* inst, EcranButtonParams* button) {
  return any_available(inst, button);
}

void ecran_block_update_buttons(EcranInstance* inst, EcranBlock* block) {
  auto update = [&](const ResList* bindings) {
    for (ResCell* cell : *bindings) {
      EcranButtonParams* button = reinterpret_cast<EcranActionBinding*>(cell)->button();
      // A button is enabled when any one of its bindings is available, including bindings to other
      // blocks, so the whole button is evaluated and not just this binding.
      bool on = ecran_button_available(inst, button) != 0;
      EcranList<EcranControl> controls = button->controls();
      for (uint16_t c = 0; c < controls.size(); ++c)
        if (pl::HWND w = ecran_page_window(inst, controls[c]->page())) dlg_enable_item(w, controls[c]->id(), on);
    }
  };
  // Both the block's own bindings and those of its fields depend on the block's count, so both are
  // refreshed.
  update(block->bindings());
  EcranList<EcranField> fields = block->fields();
  for (uint16_t i = 0; i < fields.size(); ++i) update(fields[i]->bindings());
}

// ---------------------------------------------------------------- runs

uint16_t ecran_binding_block_call(EcranInstance* inst, WinEvent* event, EcranBlock* block,
                                  EcranAction* action, uint16_t phase) {
  if (block) {
    EcranBlockState* bs = ecran_block_state(inst, block);
    // Availability is decided once, in the prepare phase, and kept in the state word. Later phases
    // must not recompute it, because storing can change the masks and counts it came from; a
    // caller that skips prepare acts on an old answer.
    if (phase == ECRAN_PHASE_PREPARE) {
      bs->state = static_cast<uint16_t>(bs->state & ~ECRAN_BLOCK_ACTION_AVAILABLE);
      if (ecran_block_action_available(inst, block, action)) bs->state |= ECRAN_BLOCK_ACTION_AVAILABLE;
    }
    if (!(bs->state & ECRAN_BLOCK_ACTION_AVAILABLE)) return 0;
  }
  // A binding without a block reaches its routine in every phase, with a null target and no
  // availability test.
  return call_routine(inst, event, block, action, phase);
}

uint16_t ecran_binding_field_call(EcranInstance* inst, WinEvent* event, EcranField* field,
                                  EcranAction* action, uint16_t phase) {
  EcranFieldState* fs = ecran_field_state(inst, field);
  // Same protocol as for blocks, with the answer kept in the field's flags.
  if (phase == ECRAN_PHASE_PREPARE) {
    fs->flags = static_cast<uint8_t>(fs->flags & ~ECRAN_FIELD_ACTION_AVAILABLE);
    if (ecran_field_action_available(inst, field, action)) fs->flags |= ECRAN_FIELD_ACTION_AVAILABLE;
  }
  if (!(fs->flags & ECRAN_FIELD_ACTION_AVAILABLE)) return 0;
  return call_routine(inst, event, field, action, phase);
}

void ecran_button_run_phase(EcranInstance* inst, WinEvent* event, EcranButtonParams* button, uint16_t phase) {
  // Copied now because a routine may close the last window and free inst; the loop then ends
  // before the next binding uses it.
  MmHandle self = inst->self;
  EcranList<EcranActionBinding> bindings = button->bindings();
  for (uint16_t i = 0; i < bindings.size() && still_open(self); ++i) {
    EcranActionBinding* b = bindings[i];
    if (b->field() && !b->block()) ecran_binding_field_call(inst, event, b->field(), b->action(), phase);
    else ecran_binding_block_call(inst, event, b->block(), b->action(), phase);
  }
}

uint16_t ecran_button_pressed(EcranInstance* inst, WinEvent* event, EcranButtonParams* button) {
  RunScope scope(inst);
  // The prepare phase must raise this count for a transaction to be opened; left at 0, the click
  // ends with the nothing phase.
  inst->changes = 0;
  ErrCode code = err_catch([&] { ecran_button_run_phase(inst, event, button, ECRAN_PHASE_PREPARE); });
  // An abandon in the prepare phase ends the click quietly with 0, before any transaction is
  // begun. Other errors go on to the caller.
  if (code == ECRAN_ERR_ABANDON) return 0;
  if (code) err_raise(code);
  // Tested after prepare, since its routines may have changed the values or occurrences that
  // availability depends on.
  if (!any_available(inst, button)) return 0;
  if (!inst->changes) {
    ecran_button_run_phase(inst, event, button, ECRAN_PHASE_NOTHING);
    return 1;
  }
  EcranWaitCursor wait;
  StoreScope storing;
  bd_trans_begin();
  ecran_button_run_phase(inst, event, button, ECRAN_PHASE_STORE);
  commit_or_refuse([&](uint16_t phase) { ecran_button_run_phase(inst, event, button, phase); });
  // Also answered after a refused commit: 1 means that the click was carried out, not that
  // anything was stored.
  return 1;
}

uint16_t ecran_run_block_action(EcranInstance* inst, EcranBlock* block, EcranAction* action) {
  RunScope scope(inst);
  // This answer is replaced by that of the committed or refused phase. The change count is not
  // consulted, so a transaction is opened in any case; if prepare found the action unavailable,
  // the later calls return 0 without reaching the routine.
  uint16_t result = ecran_binding_block_call(inst, nullptr, block, action, ECRAN_PHASE_PREPARE);
  StoreScope storing;
  bd_trans_begin();
  ecran_binding_block_call(inst, nullptr, block, action, ECRAN_PHASE_STORE);
  commit_or_refuse([&](uint16_t phase) { result = ecran_binding_block_call(inst, nullptr, block, action, phase); });
  return result;
}

// ---------------------------------------------------------------- the block search

namespace {

// The display name (entry 0) and the text variant (entry 7) of a class.
std::string class_display_name(const MetaClassRecord* cls) {
  char text[ECRAN_TEXT_BUFFER];
  res_list_string(text, ECRAN_TEXT_BUFFER, cls->display(), VIOL_ENTRY_NAME);
  return text;
}
uint16_t class_text_variant(const MetaClassRecord* cls) {
  char text[ECRAN_TEXT_BUFFER];
  res_list_string(text, ECRAN_TEXT_BUFFER, cls->display(), VIOL_ENTRY_CLASS_VARIANT);
  int16_t n = 0;
  str_to_int(&n, text);
  // Anything outside 0 to 2 falls back to variant 0, because the result is added to a string
  // number: "2" selects the third text, "7" the first.
  return n >= 0 && n <= 2 ? static_cast<uint16_t>(n) : 0;
}

// The occurrence of the block's class whose search-key attributes hold the
// values of the block's search-key fields; a null key when there is none.
BdObjectKey search(EcranInstance* inst, EcranBlock* block) {
  BdObjectKey found{};
  found.null = 1;
  // The first operand receives the found key; the search values follow in field order, which must
  // match the parameters of the block's search program.
  std::vector<BdOperand> argv{bd_word(&found)};
  EcranList<EcranField> fields = block->fields();
  for (uint16_t i = 0; i < fields.size(); ++i)
    if (fields[i]->search_category() && fields[i]->attribute())
      argv.push_back(bd_word(&ecran_field_state(inst, fields[i])->current));
  if (!bd_prog_first_argv(ecran_block_search_program(block), argv.data(), static_cast<uint16_t>(argv.size())))
    found.null = 1;
  return found;
}

}  // namespace

void ecran_block_search(EcranInstance* inst, EcranBlock* block, uint16_t offer) {
  EcranList<EcranField> fields = block->fields();
  // Nested blocks are searched first, so their outcome is in place before this block's masks are
  // read. An add is offered for a nested block only if it is also offered here; a 0 is passed down
  // to every level below.
  for (uint16_t i = 0; i < fields.size(); ++i) {
    if (fields[i]->type() != ECRAN_FT_NESTED) continue;
    auto* p = reinterpret_cast<EcranNestedBlockParams*>(fields[i]->param());
    ecran_block_search(inst, p->nested(), offer && p->offer_add() ? 1 : 0);
  }
  EcranBlockState* bs = ecran_block_state(inst, block);
  // Without complete values for an add the block is emptied and no message is shown.
  if (!(complete_mask(bs) & ECRAN_MASK_ADD)) {
    ecran_block_set_occurrences(inst, block, 0, nullptr, 0);
    return;
  }
  BdObjectKey found = search(inst, block);
  if (found.null) {
    const MetaClassRecord* cls = block->cls();
    std::string name = class_display_name(cls);
    uint16_t variant = class_text_variant(cls);
    char text[ECRAN_TEXT_BUFFER];
    if (offer) {
      msg_format(text, ECRAN_TEXT_BUFFER, res_string(ECRAN_STR_OFFER_ADD + variant).c_str(), name.c_str());
      // Declining raises the abandon error, which ecran_button_pressed turns into a quiet end when
      // the search runs in its prepare phase.
      if (dlg_alert(nullptr, text, DLG_ICON_WARNING, DLG_BUTTONS_OK_CANCEL, DLG_OK) != DLG_OK)
        err_raise(ECRAN_ERR_ABANDON);
      // The add runs as a complete run with its own transaction, so it is committed or refused
      // before the search returns.
      ecran_run_block_action(inst, block, ecran_add_action());
      return;
    }
    msg_format(text, ECRAN_TEXT_BUFFER, res_string(ECRAN_STR_MISSING + variant).c_str(), name.c_str());
    dlg_alert(nullptr, text, DLG_ICON_STOP, DLG_BUTTONS_OK, DLG_OK);
    err_raise(ECRAN_ERR_ABANDON);
  }
  // Here a nonzero return refuses, unlike the may-do message, where the remaining bits decide. The
  // question comes before the block is changed, so a refusal leaves it showing what it did.
  EcranMaySelectMessage m{ECRAN_MSG_MAY_SELECT, block};
  if (EcranBehaviour b = behaviour_of(bd_obj_class(&found)))
    if (b(&found, &m)) err_raise(ECRAN_ERR_ABANDON);
  ecran_block_set_occurrences(inst, block, 1, &found, 0);
}
