// Instances: the layout of their areas, opening, finding and freeing them,
// the occurrences of blocks, field values and masks, title templates, and the
// module with its hooks on the table loader and the database.
#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/arr.h"
#include "foundation/res.h"
#include "objectdb/base.h"
#include "objectdb/object.h"
#include "objectdb/op.h"
#include "objectdb/service.h"
#include "screens/ecran.h"
#include "screens/ecran_action.h"
#include "screens/ecran_cc.h"
#include "screens/ecran_internal.h"
#include "screens/ecran_pages.h"
#include "screens/ecran_query.h"
#include "screens/ecran_violation.h"

// The default does nothing but is callable, so load_hook runs it without a null test; a
// replacement has to be callable too.
void (*ecran_load_hook)() = [] {};

namespace {

std::vector<MmHandle> g_open;  // the open instances, in opening order
// Each entry receives the operation that was in force before this module's hook. The hooks call on
// through them, and ecran_module_term puts them back.
ResImageOp g_prev_load{}, g_prev_unload{}, g_prev_select{};
BdCloseFn g_prev_close = nullptr;

constexpr uint16_t kAreaAlign = 8;
// Rounds up to a multiple of kAreaAlign: 13 gives 20 & ~7 = 16, while 16 gives 23 & ~7 = 16 and
// stays put. The mask works only as long as kAreaAlign is a power of two.
uint32_t align(uint32_t n) { return (n + kAreaAlign - 1u) & ~uint32_t{kAreaAlign - 1u}; }

// The field types with a field state of their own.
bool own_state(uint16_t type) {
  switch (type) {
    case ECRAN_FT_EDIT: case ECRAN_FT_RADIO: case ECRAN_FT_LIST: case ECRAN_FT_CHECK:
    case ECRAN_FT_TITLE_PART: case ECRAN_FT_DRAWN: case ECRAN_FT_PARENT_LINK: case ECRAN_FT_NESTED:
    case ECRAN_FT_LONG_TEXT: case ECRAN_FT_CLAUSE: case ECRAN_FT_HIDDEN: case ECRAN_FT_CHOICE:
      return true;
    default:
      return false;
  }
}

// Plans the single memory block of an instance: the header, then each block state followed by its
// fields' states and value areas, then each page state followed by its control states. The offsets
// are written into the table records themselves, so they hold for every instance of the screen and
// must be in place before one is allocated.
void layout_screen(EcranScreen* s) {
  uint32_t at = align(sizeof(EcranInstance));
  // The distance of `shared` from the start of an instance, measured once on a static probe. Every
  // field without a state of its own gets this offset, so all of them resolve to the same state in
  // the header.
  static const uint32_t shared = [] {
    static EcranInstance probe{};
    return static_cast<uint32_t>(reinterpret_cast<uint8_t*>(&probe.shared) - reinterpret_cast<uint8_t*>(&probe));
  }();
  EcranList<EcranBlock> blocks = s->blocks();
  for (uint16_t b = 0; b < blocks.size(); ++b) {
    blocks[b]->set_number<44>(at);
    at = align(at + sizeof(EcranBlockState));
    EcranList<EcranField> fields = blocks[b]->fields();
    for (uint16_t i = 0; i < fields.size(); ++i) {
      EcranField* f = fields[i];
      if (own_state(f->type())) {
        f->set_number<26>(at);
        at = align(at + sizeof(EcranFieldState));
      } else {
        f->set_number<26>(shared);
      }
      // The value area has its own offset, also for a field that uses the shared state. A
      // value_size of 0 leaves `at` unchanged, since it is already aligned.
      f->set_number<28>(at);
      at = align(at + ecran_field_type(static_cast<int16_t>(f->type()))->value_size);
    }
  }
  EcranList<EcranPage> pages = s->pages();
  for (uint16_t p = 0; p < pages.size(); ++p) {
    pages[p]->set_number<28>(at);
    at = align(at + sizeof(EcranPageState));
    EcranList<EcranControl> controls = pages[p]->controls();
    for (uint16_t c = 0; c < controls.size(); ++c) {
      controls[c]->set_number<12>(at);
      at = align(at + sizeof(EcranControlState));
    }
  }
  // An instance is one allocation, so the whole layout has to fit a single block; the error is
  // raised before the screen's total is stored.
  if (at > MM_MAX_BLOCK) err_raise(ECRAN_ERR_TABLES);
  s->set_number<8>(at);
}

// After every load: the shell's hook, the field-type table, the layout.
MmHandle load_hook(uint16_t id, ResResolver resolver, const ResContextEntry* context) {
  // The earlier load runs first, because all the steps below read the tables of the image it
  // brings in.
  MmHandle image = g_prev_load.load(id, resolver, context);
  if (!ecran_tables_match()) err_raise(ECRAN_ERR_TABLES);
  for (uint16_t i = 0; i < meta_count(ECRAN_T_POPUP); ++i)
    ecran_record<EcranPopupParams>(i)->set_number<10>(0);
  ecran_load_hook();
  // The field types come before the layout, which takes each value_size from them.
  ecran_field_types_rebuild();
  ecran_layout_screens();
  ecran_obs_image_loaded(image);
  return image;
}

// Observers hear of the image before the switch; the add action is looked up after it. The answer
// is the image selected before, as the earlier operation reports it.
MmHandle select_hook(MmHandle image) {
  ecran_obs_image_selected(image);
  MmHandle previous = g_prev_select.select(image);
  ecran_find_add_action();
  return previous;
}

// What the module keeps about the image is dropped while the image is still loaded; the earlier
// unload therefore comes last.
void unload_hook(MmHandle image) {
  ecran_query_forget(image);
  ecran_obs_image_unloaded(image);
  g_prev_unload.unload(image);
}

// A base that closes takes its open screens with it.
void close_base_hook(MmHandle base) {
  // Walks a copy, because ecran_instance_free erases from g_open and would invalidate an iteration
  // over it.
  std::vector<MmHandle> open = g_open;
  for (MmHandle h : open) {
    auto* inst = mm_locked_as<EcranInstance>(mm_lock(h, 0));
    if (inst->base == base) {
      ecran_close_page_windows(inst);
      // Closing the windows may already have taken the instance off the list. It is then only
      // unlocked below, not freed a second time.
      if (std::find(g_open.begin(), g_open.end(), h) != g_open.end()) {
        ecran_instance_free(inst, inst->screen);
        mm_unlock(h, 1);
        mm_release(h, 0);
        continue;
      }
    }
    mm_unlock(h, 1);
  }
  // The base closes last, after its instances have let go of their occurrences and value
  // references.
  g_prev_close(base);
}

bool keys_differ(const BdObjectKey& a, const BdObjectKey& b) {
  // Two null keys count as equal and a null key differs from any other; handles are compared only
  // when both keys are set.
  if (a.null != b.null) return true;
  return !a.null && bd_key_handle(&a) != bd_key_handle(&b);
}

MetaTypeRecord* field_type_of(const EcranField* f) {
  return f->attribute() ? f->attribute()->type() : nullptr;
}

// One key part with a collation is enough; init_field_state keeps the answer as a flag of the
// field state.
bool collated(const EcranField* f) {
  if (!f->attribute()) return false;
  MetaList<MetaKeyPartRecord> parts = f->attribute()->key_parts();
  for (uint16_t i = 0; i < parts.size(); ++i)
    if (parts[i]->collation()) return true;
  return false;
}

void init_field_state(EcranFieldState* fs, EcranField* f) {
  *fs = EcranFieldState{};
  fs->field = f;
  fs->type = field_type_of(f);
  uint32_t code = fs->type ? fs->type->code() : 0;
  // Both values start null but already carry the attribute's type code, or 0 when the field has no
  // attribute or type.
  fs->current.null = fs->loaded.null = 1;
  fs->current.type = fs->loaded.type = code;
  fs->masks = ECRAN_MASK_ALL;
  if (collated(f)) fs->flags |= ECRAN_FIELD_COLLATED;
}

// Values of these types hold a counted reference: whoever stores one in a slot must own a
// reference, and whoever overwrites the slot must release it.
bool shares_payload(const EcranFieldState* fs) {
  return fs->type && (fs->type->by_reference() || fs->type->is_link());
}

// One value of a field state replaced, keeping its references.
bool replace(EcranFieldState* fs, BdValueRoom* slot, const BdValue* value, uint16_t take_ref) {
  // Works on a copy, so that the attribute's type code can be imposed before the comparison
  // without touching the caller's value. A field without a type always counts as changed.
  BdValueRoom v{};
  bd_value_copy(&v, value);
  if (fs->type) v.type = fs->type->code();
  bool differ = !fs->type || bd_value_compare(&v, slot) != 0;
  if (shares_payload(fs)) {
    // The new reference is taken before the old one is released; if both are the same payload, its
    // count never drops to zero in between. Without take_ref the slot takes over the reference the
    // caller holds.
    if (take_ref && !v.null) bd_value_addref(&v);
    if (!slot->null) bd_value_release(slot);
  }
  // A counted value is written even when it compares equal, because the slot's former payload has
  // just been released and must not stay in it.
  if ((fs->type && fs->type->by_reference()) || differ || shares_payload(fs)) *slot = v;
  return differ;
}

// A mask byte holds the complete bits in its low half and the changed bits in its high half: 0x35
// is complete 5, changed 3.
uint8_t complete_of(uint8_t masks) { return masks & 0x0F; }
uint8_t changed_of(uint8_t masks) { return static_cast<uint8_t>(masks >> 4); }

// A block is complete for an action only if all its fields are, but changed as soon as one is.
// Field masks 0x1F and 0x07 give complete 0xF & 0x7 = 7 and changed 1 | 0 = 1. Fields without an
// attribute or a state of their own have no say.
void block_masks(EcranInstance* inst, EcranBlock* block) {
  uint8_t complete = ECRAN_MASK_ALL, changed = 0;
  bool several = false;
  EcranList<EcranField> fields = block->fields();
  for (uint16_t i = 0; i < fields.size(); ++i) {
    EcranField* f = fields[i];
    if (!f->attribute() || !own_state(f->type())) continue;
    EcranFieldState* fs = ecran_field_state(inst, f);
    complete &= complete_of(fs->masks);
    changed |= changed_of(fs->masks);
    several = several || f->modify_several_category();
  }
  // Without at least one field of the modify-several category the block never offers that
  // modification, however complete its fields are.
  if (!several) complete &= static_cast<uint8_t>(~ECRAN_MASK_MODIFY_N);
  EcranBlockState* bs = ecran_block_state(inst, block);
  // 0x1FE clears bits 1 to 8 for the new masks; the other bits of the state keep what they held.
  bs->state = static_cast<uint16_t>((bs->state & ~0x1FEu) | complete << ECRAN_BLOCK_COMPLETE_SHIFT |
                                    changed << ECRAN_BLOCK_CHANGED_SHIFT);
}

}  // namespace

// ---------------------------------------------------------------- module

void ecran_module_init() {
  g_open.clear();
  ecran_types_module_init();
  ecran_query_init();
  ecran_field_types_rebuild();
  ResImageOp op{};
  op.load = load_hook;
  res_image_hook(RES_OP_LOAD, &op, &g_prev_load);
  op.unload = unload_hook;
  res_image_hook(RES_OP_UNLOAD, &op, &g_prev_unload);
  op.select = select_hook;
  res_image_hook(RES_OP_SELECT, &op, &g_prev_select);
  bd_hook_install<BD_SVC_BASE_CLOSE>(close_base_hook, &g_prev_close);
  viol_module_init();
  ecran_observe_init();
}

void ecran_module_term() {
  ecran_observe_term();
  viol_module_term();
  bd_hook_remove<BD_SVC_BASE_CLOSE>(close_base_hook);
  res_image_hook(RES_OP_LOAD, &g_prev_load, nullptr);
  res_image_hook(RES_OP_UNLOAD, &g_prev_unload, nullptr);
  res_image_hook(RES_OP_SELECT, &g_prev_select, nullptr);
  ecran_query_term();
  ecran_types_module_term();
  ecran_pages_term();
  ecran_cc_term();
  // Only empties the list of handles; the instances are not freed here.
  g_open.clear();
}

void ecran_layout_screens() {
  for (uint16_t i = 0; i < meta_count(ECRAN_T_SCREEN); ++i) layout_screen(ecran_record<EcranScreen>(i));
}

uint32_t ecran_instance_count() { return static_cast<uint32_t>(g_open.size()); }
MmHandle ecran_instance_at(uint32_t i) { return i < g_open.size() ? g_open[i] : 0; }

// ---------------------------------------------------------------- finding and opening

MmHandle ecran_find_instance(EcranScreen* screen, const EcranRun* runs, uint16_t count) {
  for (MmHandle h : g_open) {
    auto* inst = mm_deref_as<EcranInstance>(h, 0);
    if (inst->screen != screen) continue;
    bool same = true;
    for (uint16_t r = 0; r < count && same; ++r) {
      // Only main blocks given exactly one occurrence decide the match. With no such run, the
      // first open instance of the screen is taken.
      if (!runs[r].block->is_main() || runs[r].count != 1) continue;
      const EcranBlockState* bs = ecran_block_state(inst, runs[r].block);
      // A main block showing none or several occurrences compares as a null key, so it matches
      // only a run whose key is null.
      BdObjectKey shown = bs->count == 1 ? bs->shown : BdObjectKey{};
      if (bs->count != 1) shown.null = 1;
      same = !keys_differ(shown, *static_cast<const BdObjectKey*>(runs[r].occurrences));
    }
    if (same) return h;
  }
  return 0;
}

// Answers 1 when a matching instance exists and, if a page is given, that page has a window. The
// handle goes to out even when the answer is 0 because the page is not shown.
uint16_t ecran_is_open_runs(MmHandle* out, EcranScreen* screen, EcranPage* page, const EcranRun* runs,
                            uint16_t count) {
  MmHandle h = ecran_find_instance(screen, runs, count);
  *out = h;
  if (!h) return 0;
  if (!page) return 1;
  return ecran_page_window(mm_deref_as<EcranInstance>(h, 0), page) ? 1 : 0;
}

// A new instance is freed on any error while it opens, so that a failed
// open leaves nothing behind; an instance found again stays as it was.
void ecran_open_runs(MmHandle* out, pl::HWND owner, EcranScreen* screen, EcranPage* page,
                     const EcranRun* runs, uint16_t count) {
  pl::HCURSOR cursor = win_get_cursor();
  win_set_cursor(app_wait_cursor);
  MmHandle h = ecran_find_instance(screen, runs, count);
  bool found = h != 0;
  EcranInstance* inst = nullptr;
  // The free runs under err_catch, so that a second error can neither replace the one being
  // reported nor skip the release of the memory and the cursor.
  auto discard = [&] {
    err_catch([&] { ecran_instance_free(inst, screen); });
    g_open.erase(std::remove(g_open.begin(), g_open.end(), h), g_open.end());
    mm_unlock(h, 1);
    mm_release(h, 1);
    win_set_cursor(cursor);
  };
  if (found) {
    inst = mm_locked_as<EcranInstance>(mm_lock(h, 0));
    ErrCode code = err_catch([&] {
      // In an instance found again, main blocks keep their occurrences and only the other blocks
      // take those of the runs.
      for (uint16_t r = 0; r < count; ++r)
        if (!runs[r].block->is_main())
          ecran_block_set_occurrences(inst, runs[r].block, runs[r].count, runs[r].occurrences, 1);
    });
    if (code) {
      mm_unlock(h, 1);
      win_set_cursor(cursor);
      err_raise(code);
    }
  } else {
    h = mm_alloc(VAL_SPACE, screen->instance_size());
    inst = mm_locked_as<EcranInstance>(mm_lock(h, 0));
    // The zeros matter if ecran_instance_init stops half way: discard then frees the instance, and
    // titles, arrays and field types not yet set read as 0 and are skipped.
    std::memset(static_cast<void*>(inst), 0, screen->instance_size());
    // Set before the init, which enters this handle in the list of open instances.
    inst->self = h;
    if (ErrCode code = err_catch([&] {
          ecran_instance_init(inst, screen);
          for (uint16_t r = 0; r < count; ++r)
            ecran_block_set_occurrences(inst, runs[r].block, runs[r].count, runs[r].occurrences, 1);
        })) {
      discard();
      err_raise(code);
    }
  }
  inst->owner = owner;
  EcranPage* shown = page ? page : screen->pages()[0];
  inst->pending_request.data = {0, h, shown};
  if (ErrCode code = err_catch([&] { ecran_show_page(inst, shown, found ? 1 : 0); })) {
    // A new instance is dropped only if no window of it was opened; otherwise the window still
    // needs it, and it stays open although the error is raised.
    if (!found && !inst->open_windows) {
      discard();
    } else {
      mm_unlock(h, 1);
      win_set_cursor(cursor);
    }
    err_raise(code);
  }
  mm_unlock(h, 1);
  *out = h;
  win_set_cursor(cursor);
}

// ---------------------------------------------------------------- instances

void ecran_instance_init(EcranInstance* inst, EcranScreen* screen) {
  inst->base = bd_base_current();
  inst->screen = screen;
  EcranList<EcranPage> pages = screen->pages();
  for (uint16_t p = 0; p < pages.size(); ++p) {
    EcranPageState* ps = ecran_page_state(inst, pages[p]);
    *ps = {pages[p], 0, 0, 0, 0};
    if (pages[p]->title()) {
      char text[ECRAN_TEXT_BUFFER];
      res_load_string(text, sizeof text, pages[p]->title());
      ps->title = ecran_title_template_new(text);
    }
    EcranList<EcranControl> controls = pages[p]->controls();
    for (uint16_t c = 0; c < controls.size(); ++c) {
      EcranControlState* cs = ecran_control_state(inst, controls[c]);
      *cs = EcranControlState{};
      cs->control = controls[c];
      uint16_t t = controls[c]->type();
      if (t == ECRAN_FT_EDIT || t == ECRAN_FT_LONG_TEXT) {
        EcranField* f = ecran_param_field(t, controls[c]->param());
        cs->edit.key_check = ecran_key_check_of(f, field_type_of(f));
      }
    }
  }
  EcranList<EcranBlock> blocks = screen->blocks();
  for (uint16_t b = 0; b < blocks.size(); ++b) {
    EcranBlockState* bs = ecran_block_state(inst, blocks[b]);
    *bs = EcranBlockState{};
    bs->block = blocks[b];
    bs->under_store.null = 1;
    bs->state = ECRAN_MASK_ALL << ECRAN_BLOCK_COMPLETE_SHIFT;
    ecran_block_read_program(blocks[b]);
    EcranList<EcranField> fields = blocks[b]->fields();
    // All field states of the block are ready before the first type's init runs, in case an init
    // reaches another field.
    for (uint16_t i = 0; i < fields.size(); ++i)
      if (own_state(fields[i]->type())) init_field_state(ecran_field_state(inst, fields[i]), fields[i]);
    for (uint16_t i = 0; i < fields.size(); ++i) {
      const EcranFieldType* t = ecran_field_type(static_cast<int16_t>(fields[i]->type()));
      if (t->init) t->init(inst, fields[i]->param(), ecran_value_area(inst, fields[i]));
    }
  }
  // A second pass over the blocks: initial texts and reads wait until the states and value areas
  // of all blocks exist.
  for (uint16_t b = 0; b < blocks.size(); ++b) {
    EcranList<EcranField> fields = blocks[b]->fields();
    for (uint16_t i = 0; i < fields.size(); ++i) {
      EcranField* f = fields[i];
      if (!f->init_string() || !own_state(f->type())) continue;
      EcranFieldState* fs = ecran_field_state(inst, f);
      char text[ECRAN_TEXT_BUFFER];
      res_load_string(text, sizeof text, f->init_string());
      BdValueRoom v{};
      v.type = fs->type ? fs->type->code() : uint16_t{VAL_CHAINE};
      // The attribute type's own conversion reads the text; a field without one takes it as a
      // plain string.
      ValFromText from = fs->type && fs->type->from_text()
                             ? reinterpret_cast<ValFromText>(fs->type->from_text()->routine())
                             : str_to_chaine;
      from(v.payload(), text);
      // With notify 0 the field takes over the reference of the value just converted, and
      // after_set is not called.
      ecran_field_set_value(inst, fs, &v, 0);
    }
    for (uint16_t i = 0; i < fields.size(); ++i) {
      const EcranFieldType* t = ecran_field_type(static_cast<int16_t>(fields[i]->type()));
      if (t->read) t->read(inst, fields[i]->param(), ecran_value_area(inst, fields[i]),
                           ecran_field_state(inst, fields[i]));
    }
  }
  for (uint16_t b = 0; b < blocks.size(); ++b) ecran_obs_block_open(inst, blocks[b]);
  // Entered last, so that ecran_find_instance never meets an instance whose init failed or is
  // still running.
  g_open.push_back(inst->self);
}

// Releases what the instance holds but not its own memory, which the caller unlocks and releases
// afterwards. Leaving the list comes first, so the instance can no longer be found while it is
// taken apart.
void ecran_instance_free(EcranInstance* inst, EcranScreen* screen) {
  g_open.erase(std::remove(g_open.begin(), g_open.end(), inst->self), g_open.end());
  EcranList<EcranPage> pages = screen->pages();
  for (uint16_t p = 0; p < pages.size(); ++p) {
    EcranPageState* ps = ecran_page_state(inst, pages[p]);
    if (pages[p]->title() && ps->title) mm_release(ps->title, 0);
    if (pages[p]->title()) ps->title = 0;
  }
  EcranList<EcranBlock> blocks = screen->blocks();
  for (uint16_t b = 0; b < blocks.size(); ++b) {
    ecran_obs_block_close(inst, blocks[b]);
    // Emptied while the value areas still exist, because this loads the block again; the types'
    // free routines come after it.
    ecran_block_set_occurrences(inst, blocks[b], 0, nullptr, 1);
    EcranList<EcranField> fields = blocks[b]->fields();
    for (uint16_t i = 0; i < fields.size(); ++i) {
      const EcranFieldType* t = ecran_field_type(static_cast<int16_t>(fields[i]->type()));
      if (t->free) t->free(inst, fields[i]->param(), ecran_value_area(inst, fields[i]));
      if (!own_state(fields[i]->type())) continue;
      EcranFieldState* fs = ecran_field_state(inst, fields[i]);
      if (shares_payload(fs)) {
        if (!fs->current.null) bd_value_release(&fs->current);
        if (!fs->loaded.null) bd_value_release(&fs->loaded);
      }
      // Nulls mark the references as given back, so a later replace or free does not release them
      // again.
      fs->current.null = fs->loaded.null = 1;
    }
    EcranBlockState* bs = ecran_block_state(inst, blocks[b]);
    if (bs->shown_array) arr_destroy(bs->shown_array);
    bs->shown_array = 0;
  }
}

// For a count of 1, occurrences points to a key; for more, to the handle of a paged array, which
// the block then owns and destroys at the next change. It must not be the array the block already
// holds, since that one is destroyed first.
void ecran_block_set_occurrences(EcranInstance* inst, EcranBlock* block, uint32_t count,
                                 const void* occurrences, uint16_t reload) {
  EcranBlockState* bs = ecran_block_state(inst, block);
  if (bs->count > 1 && bs->shown_array) arr_destroy(bs->shown_array);
  bs->shown_array = 0;
  bs->count = count;
  bs->shown = BdObjectKey{};
  bs->shown.null = 1;
  if (count == 1) {
    bd_value_copy(&bs->shown, static_cast<const BdValue*>(occurrences));
    bs->shown.type = VAL_CONN_1;
    // A single null key means no occurrence, so a count of 1 always comes with a usable key.
    if (bs->shown.null) bs->count = 0;
  } else if (count > 1) {
    bs->shown_array = *static_cast<const MmHandle*>(occurrences);
    // The array's own size overrides the count given. With count 5 and an array of one element,
    // that key is copied to shown, the array is destroyed and the count becomes 1; an empty array
    // ends as count 0 with a null key.
    bs->count = arr_count(bs->shown_array);
    if (bs->count == 1) arr_get(bs->shown_array, 0, &bs->shown, 1);
    if (bs->count < 2) {
      arr_destroy(bs->shown_array);
      bs->shown_array = 0;
    }
  }
  ecran_block_load(inst, block, reload);
  ecran_block_update_buttons(inst, block);
}

// Gives a null key unless the block shows exactly one occurrence, so callers need not tell none
// from several.
void ecran_block_single(EcranInstance* inst, const EcranBlock* block, BdObjectKey* out) {
  const EcranBlockState* bs = ecran_block_state(inst, block);
  *out = BdObjectKey{};
  out->null = 1;
  if (bs->count == 1) *out = bs->shown;
}

// ---------------------------------------------------------------- values and masks

namespace {

// The current value replaced; with notify `after_set` shows it when it
// differs, or always when shown is set.
void set_current(EcranInstance* inst, EcranFieldState* fs, const BdValue* value, uint16_t notify, bool shown) {
  // notify also decides about the reference: with it the slot takes one of its own, without it the
  // caller's passes over.
  bool differ = replace(fs, &fs->current, value, notify);
  EcranField* f = fs->field;
  if (notify && (differ || shown)) {
    const EcranFieldType* t = ecran_field_type(static_cast<int16_t>(f->type()));
    if (t->after_set) t->after_set(inst, f->param(), ecran_value_area(inst, f), fs);
  }
  // Runs even if the current value did not change, since the loaded value it is compared with may
  // have.
  ecran_field_masks(inst, f);
}

}  // namespace

void ecran_field_set_value(EcranInstance* inst, EcranFieldState* fs, const BdValue* value,
                           uint16_t notify) {
  set_current(inst, fs, value, notify, false);
}

// A newly loaded value is always shown, even when the current value already
// equals it: an edit's `read` at open may have made that current value from
// a text that does not stand for it (a date stamp reads any text as now), so
// the field's text would otherwise stay blank over a stamp of this second.
void ecran_field_set_loaded_value(EcranInstance* inst, EcranFieldState* fs, const BdValue* value) {
  // The loaded value is replaced first, so the masks worked out in set_current compare against the
  // new one. Each of the two slots takes its own reference.
  bool fresh = replace(fs, &fs->loaded, value, 1);
  set_current(inst, fs, value, 1, fresh);
}

void ecran_field_masks(EcranInstance* inst, EcranField* field) {
  const EcranFieldType* t = ecran_field_type(static_cast<int16_t>(field->type()));
  if (!t->compare || !own_state(field->type())) return;
  EcranFieldState* fs = ecran_field_state(inst, field);
  // The type's compare answers for completeness with 1 and for change with 0; answers of 7 and 2
  // make 0x27.
  uint8_t masks = static_cast<uint8_t>((t->compare(inst, field, 1) & 0x0F) |
                                       (t->compare(inst, field, 0) & 0x0F) << 4);
  // Unchanged masks end the work here, which also stops the recursion below from running on
  // through nested blocks.
  if (masks == fs->masks) return;
  fs->masks = masks;
  block_masks(inst, field->block());
  ecran_block_update_buttons(inst, field->block());
  // A search field also affects the fields that nest its block, so their masks are worked out
  // again, and through them possibly those of blocks further out. The field itself is left out, as
  // it would call itself.
  if (!field->search_category()) return;
  EcranList<EcranBlock> blocks = inst->screen->blocks();
  for (uint16_t b = 0; b < blocks.size(); ++b)
    for (ResCell* p : *blocks[b]->nested()) {
      auto* n = reinterpret_cast<EcranNestedBlockParams*>(p);
      if (n->nested() == field->block() && n->field() != field) ecran_field_masks(inst, n->field());
    }
}

// ---------------------------------------------------------------- title templates

namespace {

// A title template: its text and the current text of each placeholder digit
// (the placeholder itself, "^n", until one is given).
struct TitleTemplate {
  char source[ECRAN_TITLE_BUFFER];
  char parts[10][ECRAN_TITLE_BUFFER];
  // Tells a part given as an empty text from one never given: the first vanishes from the title,
  // the second still shows its placeholder.
  uint8_t given[10];
};

}  // namespace

MmHandle ecran_title_template_new(const char* text) {
  MmHandle h = mm_alloc(VAL_SPACE, sizeof(TitleTemplate));
  auto* t = mm_deref_as<TitleTemplate>(h, 1);
  *t = TitleTemplate{};
  // Longer texts are cut. The terminator is written at index ECRAN_TEXT_BUFFER, so
  // ECRAN_TITLE_BUFFER has to be larger than that. The caller owns the handle; an instance
  // releases its pages' templates in ecran_instance_free.
  std::strncpy(t->source, text, ECRAN_TEXT_BUFFER);
  t->source[ECRAN_TEXT_BUFFER] = 0;
  return h;
}

void ecran_title_template_set(MmHandle templ, uint16_t digit, const char* text) {
  if (digit > 9) return;
  auto* t = mm_deref_as<TitleTemplate>(templ, 1);
  std::strncpy(t->parts[digit], text, ECRAN_TEXT_BUFFER);
  t->parts[digit][ECRAN_TEXT_BUFFER] = 0;
  t->given[digit] = 1;
}

// With part 1 given as empty and part 2 not given, "Entity (^1) ^^ ^2" becomes "Entity ^ ^2". The
// size must be at least 1, because the terminator is always written.
void ecran_title_template_text(MmHandle templ, char* buffer, uint16_t size) {
  const auto* t = mm_deref_as<TitleTemplate>(templ, 0);
  std::string out;
  for (const char* p = t->source; *p; ++p) {
    // Tested before the placeholders, so that "^^1" yields the literal "^1" and not part 1.
    if (p[0] == '^' && p[1] == '^') {
      out += '^';
      ++p;
    } else if (std::strncmp(p, " (^", 3) == 0 && p[3] >= '0' && p[3] <= '9' && p[4] == ')' &&
               t->given[p[3] - '0'] && !t->parts[p[3] - '0'][0]) {
      // Four characters here and one by the loop skip the whole " (^n)", its leading space
      // included.
      p += 4;  // an empty part in parentheses leaves no "()" behind
    } else if (p[0] == '^' && p[1] >= '0' && p[1] <= '9') {
      int d = p[1] - '0';
      out += t->given[d] ? std::string(t->parts[d]) : std::string(p, 2);
      ++p;
    } else {
      out += *p;
    }
  }
  // Cuts to whichever is shorter, the caller's buffer less its terminator or ECRAN_TEXT_BUFFER: a
  // size of 10 keeps at most 9 characters.
  size_t keep = std::min<size_t>(out.size(), std::min<size_t>(size - 1u, ECRAN_TEXT_BUFFER));
  std::memcpy(buffer, out.data(), keep);
  buffer[keep] = 0;
}
