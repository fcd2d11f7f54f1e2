// The standard routines of the actions: what add, modify, delete, OK,
// cancel, attach one and several (with or without a filter), detach
// several and search do to the occurrences of their block in each
// phase. Field values are written straight into the occurrence under store,
// inside the run's transaction: the fields' store operations hand the
// database copies that live only for the call.
#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/arr.h"
#include "objectdb/object.h"
#include "objectdb/op.h"
#include "objectdb/prog.h"
#include "objectdb/service.h"
#include "schema/meta_codes.h"
#include "screens/choose.h"
#include "screens/ecran_action.h"
#include "screens/ecran_internal.h"
#include "screens/ecran_query.h"

namespace {

// ---------------------------------------------------------------- helpers

// The fields of a block that a store of the category reaches, with their type.
template <class F>
void each_store_field(EcranBlock* block, F&& work) {
  EcranList<EcranField> fields = block->fields();
  for (uint16_t i = 0; i < fields.size(); ++i)
    work(fields[i], ecran_field_type(static_cast<int16_t>(fields[i]->type())));
}

// What was typed into a nested block names the occurrence its field links:
// the block search finds it (or offers to add it, or ends the action) before
// the field counts its change, and the field takes it as its value.
void find_nested(EcranInstance* inst, EcranField* f, uint8_t bit) {
  EcranFieldState* fs = ecran_field_state(inst, f);
  if (f->type() != ECRAN_FT_NESTED || !(static_cast<uint8_t>(fs->masks >> 4) & bit)) return;
  auto* p = reinterpret_cast<EcranNestedBlockParams*>(f->param());
  ecran_block_search(inst, p->nested(), p->offer_add() ? 1 : 0);
  BdObjectKey found{};
  ecran_block_single(inst, p->nested(), &found);
  if (found.null) found.type = fs->type ? fs->type->code() : uint16_t{VAL_CONN_1};
  else bd_value_addref(&found);  // set without its after_set, the field takes a reference of its own
  ecran_field_set_value(inst, fs, &found, 0);
}

void add_fields(EcranInstance* inst, EcranBlock* block, uint16_t mode) {
  each_store_field(block, [&](EcranField* f, const EcranFieldType* t) {
    if (!f->add_category()) return;
    if (mode == 0) find_nested(inst, f, ECRAN_MASK_ADD);
    if (t->add) t->add(inst, f, ecran_field_state(inst, f), mode);
  });
}

// A page whose own rules link what its nested blocks name (the members of
// a data structure) modifies without the search.
void modify_fields(EcranInstance* inst, EcranBlock* block, uint16_t mode, bool several, bool find = true) {
  each_store_field(block, [&](EcranField* f, const EcranFieldType* t) {
    bool in = several ? f->modify_several_category() != 0 : f->modify_one_category() != 0;
    if (!in) return;
    if (find && mode == ECRAN_MODE_MODIFY) find_nested(inst, f, ECRAN_MASK_MODIFY);
    if (t->modify) t->modify(inst, f, ecran_field_state(inst, f), mode);
  });
}

// A block whose occurrences one of its own fields lists: a list page.
bool lists_its_rows(EcranBlock* block) {
  EcranList<EcranField> fields = block->fields();
  for (uint16_t i = 0; i < fields.size(); ++i)
    if (fields[i]->type() == ECRAN_FT_LIST) return true;
  return false;
}

// After an add on a list page the fields the user types start empty for the
// next occurrence. They are loaded empty rather than typed empty, so the new
// occurrence stays selected in its list and a Modify clicked without typing
// changes nothing.
void clear_for_next(EcranInstance* inst, EcranBlock* block) {
  each_store_field(block, [&](EcranField* f, const EcranFieldType*) {
    uint16_t type = f->type();
    bool typed = type == ECRAN_FT_EDIT || type == ECRAN_FT_CHECK || type == ECRAN_FT_RADIO || type == ECRAN_FT_NESTED;
    if (!f->add_category() || !typed) return;
    EcranFieldState* fs = ecran_field_state(inst, f);
    BdValueRoom empty{};
    if (type == ECRAN_FT_CHECK) {
      uint16_t unchecked = 0;
      bd_value_set(&empty, fs->type ? fs->type->code() : uint16_t{VAL_BOOL}, &unchecked);
    } else {
      empty.null = 1;
      empty.type = fs->type ? fs->type->code() : 0;
    }
    ecran_field_set_loaded_value(inst, fs, &empty);
  });
}

// ---------------------------------------------------------------- the routines

uint16_t ecran_ajouter(EcranInstance* inst, WinEvent*, void* target, uint16_t phase) {
  auto* block = static_cast<EcranBlock*>(target);
  EcranBlockState* bs = ecran_block_state(inst, block);
  switch (phase) {
    case ECRAN_PHASE_PREPARE:
      ++inst->changes;
      add_fields(inst, block, 0);
      return 0;
    case ECRAN_PHASE_STORE:
      bd_service<BD_SVC_CREATE>(&bs->under_store, block->cls());
      add_fields(inst, block, 1);
      return 0;
    case ECRAN_PHASE_COMMITTED: {
      if (!bd_obj_is_live(&bs->under_store)) return 0;
      BdObjectKey added = bs->under_store;
      ecran_block_set_occurrences(inst, block, 1, &added, 1);
      if (lists_its_rows(block)) clear_for_next(inst, block);
      if (inst->current_window && inst->current_page)
        ecran_focus_block(inst, inst->current_window, inst->current_page, block);
      ecran_block_state(inst, block)->stored = 1;
      return 0;
    }
    default:
      return 0;
  }
}

uint16_t modify(EcranInstance* inst, EcranBlock* block, uint16_t phase, bool find_links) {
  EcranBlockState* bs = ecran_block_state(inst, block);
  bool several = bs->count > 1;
  switch (phase) {
    case ECRAN_PHASE_PREPARE:
      if (several) ++inst->changes;
      modify_fields(inst, block, ECRAN_MODE_MODIFY, several, find_links);
      return 0;
    case ECRAN_PHASE_STORE:
      for (uint32_t i = 0; i < bs->count; ++i) {
        bs = ecran_block_state(inst, block);
        bs->under_store = ecran_block_shown_at(bs, i);
        modify_fields(inst, block, ECRAN_MODE_MODIFY + 1, several);
      }
      ecran_block_state(inst, block)->stored = 1;
      return 0;
    case ECRAN_PHASE_COMMITTED:
      if (bs->count == 1) ecran_block_load(inst, block, 1);
      return 0;
    default:
      return 0;
  }
}

uint16_t ecran_modifier(EcranInstance* inst, WinEvent*, void* target, uint16_t phase) {
  return modify(inst, static_cast<EcranBlock*>(target), phase, true);
}

// Delete and detach several: phase 0 counts one change, phase 1 stores into
// every live occurrence the block shows, and the block then shows none.
template <class Store>
uint16_t each_live_then_none(EcranInstance* inst, EcranBlock* block, uint16_t phase, Store&& store) {
  switch (phase) {
    case ECRAN_PHASE_PREPARE:
      ++inst->changes;
      return 0;
    case ECRAN_PHASE_STORE: {
      const EcranBlockState* bs = ecran_block_state(inst, block);
      for (uint32_t i = 0; i < bs->count; ++i) {
        BdObjectKey k = ecran_block_shown_at(bs, i);
        if (bd_obj_is_live(&k)) store(&k);
      }
      return 0;
    }
    case ECRAN_PHASE_COMMITTED:
      ecran_block_set_occurrences(inst, block, 0, nullptr, 1);
      return 0;
    default:
      return 0;
  }
}

uint16_t ecran_detruire(EcranInstance* inst, WinEvent*, void* target, uint16_t phase) {
  return each_live_then_none(inst, static_cast<EcranBlock*>(target), phase,
                             [](BdObjectKey* k) { bd_op(bd_detruire, k); });
}

// OK: every single-occurrence block with an action of its own runs it in the
// same phase; the windows close once the store is over.
uint16_t ecran_fermer(EcranInstance* inst, WinEvent* event, void*, uint16_t phase) {
  EcranList<EcranBlock> blocks = inst->screen->blocks();
  for (uint16_t b = 0; b < blocks.size(); ++b)
    if (blocks[b]->closing() && ecran_block_state(inst, blocks[b])->count <= 1)
      ecran_binding_block_call(inst, event, blocks[b], blocks[b]->closing(), phase);
  if (phase == ECRAN_PHASE_COMMITTED || phase == ECRAN_PHASE_NOTHING) ecran_close_page_windows(inst);
  return 0;
}

uint16_t ecran_annuler(EcranInstance* inst, WinEvent*, void*, uint16_t phase) {
  if (phase == ECRAN_PHASE_COMMITTED || phase == ECRAN_PHASE_NOTHING) ecran_close_page_windows(inst);
  return 0;
}

uint16_t ecran_dummy(EcranInstance*, WinEvent*, void*, uint16_t) { return 0; }

// Detach several: the selected rows of the field's block lose their link.
uint16_t ecran_detacher_n(EcranInstance* inst, WinEvent*, void* target, uint16_t phase) {
  auto* field = static_cast<EcranField*>(target);
  const MetaAttributeRecord* a = field->attribute();
  return each_live_then_none(inst, field->block(), phase, [a](BdObjectKey* k) {
    BdValueRoom none{};
    none.null = 1;
    none.type = static_cast<uint16_t>(a->type()->code());
    bd_op(bd_modifier, k, a, static_cast<BdValue*>(&none));
  });
}

// ---------------------------------------------------------------- attaching

// The chooser over a block's class: the candidates that reach, along the
// leading links of the class's identifier path, the parent occurrence that a
// linked field of the block shows; every occurrence of the class when no
// field shows the first link's parent.
struct ClassChooser {
  ChooseListSpec spec{};
  const BdValue* args[1] = {nullptr};
  MmHandle query = 0;

  ClassChooser(EcranInstance* inst, EcranBlock* block) {
    std::vector<const void*> path;
    for (const MetaClassRecord* cls = block->cls(); cls;) {
      const MetaKeyRecord* id = bd_class_identifier(cls);
      const MetaAttributeRecord* link = nullptr;
      MetaList<MetaKeyPartRecord> parts = id ? id->parts() : MetaList<MetaKeyPartRecord>{nullptr};
      for (uint16_t i = 0; id && i < parts.size() && !link; ++i)
        if (const MetaAttributeRecord* a = parts[i]->attribute(); a && a->keyed_link()) link = a->keyed_link();
      if (!link || path.size() >= 10) break;
      path.push_back(link);
      cls = link->link() ? link->link()->target() : nullptr;
    }
    spec.cls = block->cls();
    const BdValue* parent = path.empty() ? nullptr : parent_value(inst, block, path[0]);
    if (!parent) return;
    args[0] = parent;
    query = ecran_compile_path_query(0, 1, path.data());
    spec.query = query;
  }
  ~ClassChooser() {
    if (query) bd_prog_free(query);
  }
  ClassChooser(const ClassChooser&) = delete;
  ClassChooser& operator=(const ClassChooser&) = delete;

  // The current value of the first linked field of the block (nested blocks
  // included) whose attribute is the link.
  static const BdValue* parent_value(EcranInstance* inst, EcranBlock* block, const void* link) {
    EcranList<EcranField> fields = block->fields();
    for (uint16_t i = 0; i < fields.size(); ++i) {
      EcranField* f = fields[i];
      if (f->type() == ECRAN_FT_NESTED) {
        auto* p = reinterpret_cast<EcranNestedBlockParams*>(f->param());
        if (const BdValue* v = parent_value(inst, p->nested(), link)) return v;
      }
      if (f->attribute() == link) {
        const EcranFieldState* fs = ecran_field_state(inst, f);
        if (!fs->current.null) return &fs->current;
      }
    }
    return nullptr;
  }
};

// The chooser of an attach action: the class chooser of the block, its
// query replaced by the class's candidate query when the action filters
// (freed with it), and a row test.
struct AttachChooser : ClassChooser {
  MmHandle filtered = 0;

  AttachChooser(EcranInstance* inst, EcranBlock* block, bool filter, uint16_t mode)
      : ClassChooser(inst, block) {
    if (filter) ecran_attach_filter_program(block, &filtered, mode);
    if (filtered) {
      spec.query = filtered;
      args[0] = nullptr;
    }
  }
  ~AttachChooser() {
    if (filtered) bd_prog_free(filtered);
  }
  const BdValue* const* arguments() const { return args[0] ? args : nullptr; }
};

// Attach one: the nested block shows the occurrence chosen; the nesting
// field takes it as its value, to be stored by the next add or modify.
uint16_t attach_one(EcranInstance* inst, EcranField* field, bool filter, ChooseFilter test) {
  auto* p = reinterpret_cast<EcranNestedBlockParams*>(field->param());
  AttachChooser chooser(inst, p->nested(), filter, 0);
  chooser.spec.filter = test;
  BdObjectKey chosen{};
  if (!choose_one(&chosen, chooser.spec, chooser.arguments())) return 0;
  ecran_block_set_occurrences(inst, p->nested(), 1, &chosen, 1);
  // Set without its after_set, the field takes over a reference of its own.
  bd_value_addref(&chosen);
  ecran_field_set_value(inst, ecran_field_state(inst, field), &chosen, 0);
  return 0;
}

uint16_t ecran_rattacher(EcranInstance* inst, WinEvent*, void* target, uint16_t phase) {
  if (phase != ECRAN_PHASE_PREPARE) return 0;
  return attach_one(inst, static_cast<EcranField*>(target), false, nullptr);
}

uint16_t ratt1_avec_filtre(EcranInstance* inst, WinEvent*, void* target, uint16_t phase) {
  if (phase != ECRAN_PHASE_PREPARE) return 0;
  return attach_one(inst, static_cast<EcranField*>(target), true, nullptr);
}

// The word of an abbreviation: only the words that may carry abbreviations.
uint16_t carries_abbreviations(const BdValue* row, uintptr_t) {
  BdValueRoom v{};
  bd_op(bd_consulter, row, ecran_schema_attr("mot", "lie_abrev"), static_cast<BdValue*>(&v));
  uint16_t set = 0;
  if (!v.null) std::memcpy(&set, v.payload(), sizeof set);
  return set != 0;
}

uint16_t rattacher_1_mot(EcranInstance* inst, WinEvent*, void* target, uint16_t phase) {
  if (phase != ECRAN_PHASE_PREPARE) return 0;
  return attach_one(inst, static_cast<EcranField*>(target), false, carries_abbreviations);
}

// Attach several. A candidate is offered while its value of the field's
// attribute is null: it is attached to nothing yet.
uint16_t unattached(const BdValue* row, uintptr_t attribute) {
  BdValueRoom v{};
  bd_op(bd_consulter, row, reinterpret_cast<const MetaAttributeRecord*>(attribute), static_cast<BdValue*>(&v));
  return v.null;
}

// Phase 0 of every attach-several action: the chooser runs and what it
// gives is kept in the field's state until the run ends; a nonzero mode
// shows each candidate's hierarchical name.
void attach_several_choose(EcranInstance* inst, EcranField* field, bool filter, uint16_t mode) {
  AttachChooser chooser(inst, field->block(), filter, mode);
  chooser.spec.filter = unattached;
  chooser.spec.filter_argument = reinterpret_cast<uintptr_t>(field->attribute());
  MmHandle names = 0;
  ChooseColumnSpec column{};
  if (mode) {
    column.attribute = ecran_schema_attr("noeud_struct", "nom_hierar");  // shown by its type's own text
    names = ecran_hierarchy_column_program();
    chooser.spec.column_program = names;
    chooser.spec.columns = &column;
    chooser.spec.column_count = 1;
  }
  MmHandle chosen = 0;
  uint32_t count = 0;
  ErrCode code = err_catch([&] { count = choose_several(&chosen, chooser.spec, chooser.arguments()); });
  if (names) bd_prog_free(names);
  if (code) err_raise(code);
  EcranFieldState* fs = ecran_field_state(inst, field);
  if (fs->chosen) arr_destroy(fs->chosen);
  fs->chosen = chosen;
  if (count) ++inst->changes;
}

// The store: every chosen occurrence still live takes the field's value
// (the occurrence the source block shows, or what the field reaches from
// it) as its attribute, which attaches it.
uint16_t attach_several_rest(EcranInstance* inst, EcranField* field, uint16_t phase) {
  EcranFieldState* fs = ecran_field_state(inst, field);
  if (phase == ECRAN_PHASE_STORE && fs->chosen) {
    BdValueRoom parent = fs->current;
    uint32_t n = arr_count(fs->chosen);
    for (uint32_t i = 0; i < n; ++i) {
      uint32_t h = 0;
      arr_get(ecran_field_state(inst, field)->chosen, i, &h, 1);
      BdObjectKey k{};
      bd_key_set(&k, h);
      if (!bd_obj_is_live(&k)) continue;
      BdValueRoom v = parent;
      bd_op(bd_modifier, &k, field->attribute(), static_cast<BdValue*>(&v));
    }
  }
  if (phase == ECRAN_PHASE_COMMITTED || phase == ECRAN_PHASE_REFUSED) {
    fs = ecran_field_state(inst, field);
    if (fs->chosen) arr_destroy(fs->chosen);
    fs->chosen = 0;
  }
  return 0;
}

uint16_t ecran_rattacher_n(EcranInstance* inst, WinEvent*, void* target, uint16_t phase) {
  auto* field = static_cast<EcranField*>(target);
  if (phase == ECRAN_PHASE_PREPARE) {
    attach_several_choose(inst, field, false, 0);
    return 0;
  }
  return attach_several_rest(inst, field, phase);
}

uint16_t rattn_avec_filtre(EcranInstance* inst, WinEvent* event, void* target, uint16_t phase) {
  return ecran_attach_filtered(inst, event, static_cast<EcranField*>(target), phase, 0);
}
uint16_t rattacher_n_don(EcranInstance* inst, WinEvent* event, void* target, uint16_t phase) {
  return ecran_attach_filtered(inst, event, static_cast<EcranField*>(target), phase, 1);
}
uint16_t rattacher_n_ss(EcranInstance* inst, WinEvent* event, void* target, uint16_t phase) {
  return ecran_attach_filtered(inst, event, static_cast<EcranField*>(target), phase, 2);
}

// Modify of a data structure's member: the member's own checks come first
// (they may refuse with 2308 and arm per-run triggers, which the end of the
// run removes); then it is the standard modify, without its reload.
uint16_t ecran_modifier_ss(EcranInstance* inst, WinEvent*, void* target, uint16_t phase) {
  auto* block = static_cast<EcranBlock*>(target);
  switch (phase) {
    case ECRAN_PHASE_PREPARE:
      if (ecran_member_checks) ecran_member_checks(inst, block);
      return modify(inst, block, phase, false);
    case ECRAN_PHASE_STORE: {
      uint16_t result = modify(inst, block, phase, false);
      if (ecran_member_store) ecran_member_store(inst, static_cast<EcranBlock*>(target));
      return result;
    }
    default:
      return 0;
  }
}

// Search: counts as a pending change, so that its store, the message to the
// class behaviour of the block's occurrence, runs. Any later phase n answers
// n - 1.
uint16_t ecran_rechercher(EcranInstance* inst, WinEvent*, void* target, uint16_t phase) {
  auto* block = static_cast<EcranBlock*>(target);
  if (phase == ECRAN_PHASE_PREPARE) {
    ++inst->changes;
    return 0;
  }
  if (phase != ECRAN_PHASE_STORE) return static_cast<uint16_t>(phase - 1);
  EcranBlockState* bs = ecran_block_state(inst, block);
  BdObjectKey k{};
  ecran_block_single(inst, block, &k);
  const MetaClassRecord* cls = k.null ? nullptr : bd_obj_class(&k);
  const MetaRoutineRecord* r = cls ? cls->behaviour() : nullptr;
  auto behaviour = r ? reinterpret_cast<EcranBehaviour>(r->routine()) : nullptr;
  if (!behaviour) return 0;
  EcranSearchedMessage m{ECRAN_MSG_SEARCHED, bs};
  return static_cast<uint16_t>(behaviour(&k, &m));
}

}  // namespace

void (*ecran_member_checks)(EcranInstance* inst, EcranBlock* block) = nullptr;
void (*ecran_member_store)(EcranInstance* inst, EcranBlock* block) = nullptr;

uint16_t ecran_attach_filtered(EcranInstance* inst, WinEvent*, EcranField* field, uint16_t phase, uint16_t mode) {
  if (phase != ECRAN_PHASE_PREPARE) return attach_several_rest(inst, field, phase);
  attach_several_choose(inst, field, true, mode);
  return 0;
}

ResRoutine ecran_action_routine(uint16_t number) {
  switch (number) {
    case META_ROUTINE_ecran_ajouter: return reinterpret_cast<ResRoutine>(ecran_ajouter);
    case META_ROUTINE_ecran_modifier: return reinterpret_cast<ResRoutine>(ecran_modifier);
    case META_ROUTINE_ecran_detruire: return reinterpret_cast<ResRoutine>(ecran_detruire);
    case META_ROUTINE_ecran_fermer: return reinterpret_cast<ResRoutine>(ecran_fermer);
    case META_ROUTINE_ecran_annuler: return reinterpret_cast<ResRoutine>(ecran_annuler);
    case META_ROUTINE_ecran_detacher_n: return reinterpret_cast<ResRoutine>(ecran_detacher_n);
    case META_ROUTINE_ecran_detacher:
    case META_ROUTINE_ecran_dummy: return reinterpret_cast<ResRoutine>(ecran_dummy);
    case META_ROUTINE_ecran_rattacher: return reinterpret_cast<ResRoutine>(ecran_rattacher);
    case META_ROUTINE_ecran_rechercher: return reinterpret_cast<ResRoutine>(ecran_rechercher);
    case META_ROUTINE_ratt1_avec_filtre: return reinterpret_cast<ResRoutine>(ratt1_avec_filtre);
    case META_ROUTINE_rattacher_1_mot: return reinterpret_cast<ResRoutine>(rattacher_1_mot);
    case META_ROUTINE_ecran_rattacher_n: return reinterpret_cast<ResRoutine>(ecran_rattacher_n);
    case META_ROUTINE_rattn_avec_filtre: return reinterpret_cast<ResRoutine>(rattn_avec_filtre);
    case META_ROUTINE_rattacher_n_don: return reinterpret_cast<ResRoutine>(rattacher_n_don);
    case META_ROUTINE_rattacher_n_ss: return reinterpret_cast<ResRoutine>(rattacher_n_ss);
    case META_ROUTINE_ecran_modifier_ss: return reinterpret_cast<ResRoutine>(ecran_modifier_ss);
    default: return nullptr;
  }
}
