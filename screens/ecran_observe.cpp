// Change observers: open screens follow the database through change
// triggers, never through the code that changes it. Triggers are registered
// once per loaded image of the tables and per block or occurrence list,
// whatever the number of open instances; each open instance adds a record to
// the observer of each of its blocks and lists. After every commit, undo and
// redo the notification runs in three steps around the database's notify
// service: the open instances clear their marks, the second-pass triggers
// mark blocks for reload and lists for rebuild or for a redraw of the rows
// that changed, and the instances then reload, rebuild or redraw, each block
// and list at most once. A screen whose main occurrence was deleted closes.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/arr.h"
#include "foundation/res_image.h"
#include "objectdb/base.h"
#include "objectdb/object.h"
#include "objectdb/op.h"
#include "objectdb/prog.h"
#include "objectdb/service.h"
#include "screens/ecran.h"
#include "screens/ecran_internal.h"
#include "screens/ecran_query.h"
#include "windowing/dlg.h"

namespace {

constexpr uint16_t kBlockMask = BD_TRG_CLASS_LIST | BD_TRG_ATTR_LIST | BD_TRG_ON_CLASSES |
                                BD_TRG_ON_ATTRIBUTES | BD_TRG_DELETED | BD_TRG_ATTRIBUTE;  // 0xF00A
constexpr uint16_t kListLinkMask = BD_TRG_ATTR_LIST | BD_TRG_ON_ATTRIBUTES | BD_TRG_OF_DELETED |
                                   BD_TRG_OF_CREATED | BD_TRG_USER_DATA | BD_TRG_ATTRIBUTE;  // 0x5648
constexpr uint16_t kListAttrMask = BD_TRG_ATTR_LIST | BD_TRG_ON_ATTRIBUTES | BD_TRG_ATTRIBUTE;  // 0x5008
constexpr uint16_t kClassListMask = kBlockMask | BD_TRG_CREATED;                                  // 0xF00B

// What every trigger carries as user data: the entry it feeds.
struct TriggerData {
  MmHandle image;
  uint16_t set;
  uint32_t index;
};

// One observer: its triggers, and the records of the open instances, shared
// by the observer and the path observers of the same block or list.
struct Entry {
  std::vector<MmHandle> triggers;  // empty: no observer registered yet
  EcranObsCallback callback = nullptr;
  std::shared_ptr<std::vector<EcranObsRecord>> records;
  MmHandle program = 0;
  const MetaClassRecord* filter = nullptr;
  std::vector<uint32_t> paths;  // of an owner: its path observers in the path set
};

// The set of the path observers of a block or list observer's set.
uint16_t path_set_of(uint16_t set) { return set == ECRAN_OBS_BLOCKS ? ECRAN_OBS_BLOCK_PATHS : ECRAN_OBS_LIST_PATHS; }

// The observers of one loaded image of the tables.
struct ObserverSets {
  MmHandle image;
  std::vector<Entry> sets[ECRAN_OBS_SETS];
};

std::vector<ObserverSets> g_images;
BdStepFn g_prev_notify = nullptr;

ObserverSets* sets_of(MmHandle image) {
  for (ObserverSets& s : g_images)
    if (s.image == image) return &s;
  return nullptr;
}

ObserverSets& current_sets() {
  ObserverSets* s = sets_of(res_image_current().self);
  if (!s) err_raise(ECRAN_ERR_TABLES);
  return *s;
}

// The entry of a set, the set grown when the index lies beyond it.
Entry& entry_at(ObserverSets& s, uint16_t set, uint32_t index) {
  std::vector<Entry>& v = s.sets[set];
  if (index >= v.size()) v.resize(index + 1u);
  return v[index];
}

void free_entry(Entry& e) {
  for (MmHandle t : e.triggers) bd_trigger_remove(t);
  e = Entry{};
}

// An owner's entry freed with its path observers.
void free_owner(ObserverSets& s, uint16_t set, Entry& e) {
  std::vector<Entry>& paths = s.sets[path_set_of(set)];
  for (uint32_t i : e.paths)
    if (i < paths.size()) free_entry(paths[i]);
  free_entry(e);
}

void free_sets(ObserverSets& s) {
  for (std::vector<Entry>& v : s.sets)
    for (Entry& e : v) free_entry(e);
}

// ---------------------------------------------------------------- instances

// An open instance, locked while an observer or the refresh works on it.
class LockedInstance {
 public:
  explicit LockedInstance(MmHandle h) : h_(h), inst_(mm_locked_as<EcranInstance>(mm_lock(h, 0))) {}
  ~LockedInstance() {
    if (h_) mm_unlock(h_, 1);
  }
  LockedInstance(const LockedInstance&) = delete;
  LockedInstance& operator=(const LockedInstance&) = delete;
  EcranInstance* operator->() const { return inst_; }
  EcranInstance* get() const { return inst_; }
  // Gives the lock up for a caller that frees the instance.
  void forget() { h_ = 0; }

 private:
  MmHandle h_;
  EcranInstance* inst_;
};

bool is_open(MmHandle h) {
  for (uint32_t i = 0; i < ecran_instance_count(); ++i)
    if (ecran_instance_at(i) == h) return true;
  return false;
}

MmHandle key_handle(const BdValue* key) { return key->null ? 0 : bd_key_handle(key); }

// The new half of an event's value pair as a plain value.
void new_value(const BdTriggerEvent* e, BdValueRoom* out) {
  bd_value_copy(out, e->pair);
  out->change = 0;
}

BdObjectKey null_key() {
  BdObjectKey k{};
  k.null = 1;
  return k;
}

// ---------------------------------------------------------------- blocks

bool has_own_state(EcranInstance* inst, const EcranField* f) { return ecran_field_state(inst, f) != &inst->shared; }

// The fields of a block whose shown value an observer keeps current.
bool drawn_part(const EcranField* f) { return f->type() == ECRAN_FT_TITLE_PART || f->type() == ECRAN_FT_DRAWN; }
bool observed_field(const EcranField* f) { return f->modify_one_category() || drawn_part(f); }

// The attribute a field's value hangs on in its block's occurrence: the
// first step of its path, else its own attribute.
const MetaAttributeRecord* watched_attribute(const EcranField* f) {
  std::vector<const MetaAttributeRecord*> steps = ecran_field_link_steps(f);
  return steps.empty() ? f->attribute() : steps[0];
}
bool has_path(const EcranField* f) { return f->path()->count > 1; }

void add_unique(std::vector<const MetaAttributeRecord*>* v, const MetaAttributeRecord* a) {
  if (a && std::find(v->begin(), v->end(), a) == v->end()) v->push_back(a);
}

MmHandle add_trigger(uint16_t flags, std::vector<const MetaClassRecord*> classes,
                     const std::vector<const MetaAttributeRecord*>& attrs, const TriggerData& data) {
  BdTriggerLists l{};
  l.classes = classes.data();
  l.class_count = static_cast<uint16_t>(classes.size());
  l.attributes = attrs.data();
  l.attr_count = static_cast<uint16_t>(attrs.size());
  l.data = &data;
  l.data_size = sizeof data;
  return bd_trigger_add(static_cast<uint16_t>(flags | BD_TRG_USER_DATA), ecran_obs_dispatch, l);
}

// The paths of some fields grouped by prefix: each field gives, for every
// prefix of its path, the attribute after that prefix (its own attribute
// after the whole path) to the group of that prefix.
struct PathGroup {
  std::vector<const MetaAttributeRecord*> prefix;
  std::vector<const MetaAttributeRecord*> attrs;
};
std::vector<PathGroup> path_groups(const std::vector<const EcranField*>& fields) {
  std::vector<PathGroup> groups;
  size_t total = 0;
  for (const EcranField* f : fields) {
    std::vector<const MetaAttributeRecord*> steps = ecran_field_link_steps(f);
    for (size_t j = 1; j <= steps.size(); ++j) {
      std::vector<const MetaAttributeRecord*> prefix(steps.begin(), steps.begin() + static_cast<ptrdiff_t>(j));
      auto it = std::find_if(groups.begin(), groups.end(), [&](const PathGroup& g) { return g.prefix == prefix; });
      if (it == groups.end()) it = groups.insert(groups.end(), PathGroup{prefix, {}});
      size_t before = it->attrs.size();
      add_unique(&it->attrs, j < steps.size() ? steps[j] : f->attribute());
      total += it->attrs.size() - before;
    }
  }
  if (total > ECRAN_PATH_ATTRS_MAX) err_raise(ECRAN_ERR_TABLES);
  return groups;
}

// One path observer per group, sharing the records of its owner: its
// trigger watches the group's attributes on the class the prefix reaches,
// its program walks the prefix back to the owner's occurrences.
void register_paths(uint16_t set, uint32_t index, const std::vector<PathGroup>& groups,
                    EcranObsCallback callback) {
  ObserverSets& sets = current_sets();
  uint16_t path_set = path_set_of(set);
  for (const PathGroup& g : groups) {
    auto path_index = static_cast<uint32_t>(sets.sets[path_set].size());
    TriggerData data{sets.image, path_set, path_index};
    MmHandle t = add_trigger(kListAttrMask, {}, g.attrs, data);
    std::vector<const void*> elements(g.prefix.begin(), g.prefix.end());
    MmHandle program = ecran_path_query(0, static_cast<uint16_t>(elements.size()), elements.data());

    const MetaLinkRecord* last = g.prefix.back()->link();
    ecran_obs_register_path(set, index, path_set, path_index, t, callback, program,
                            last ? last->target() : nullptr);
  }
}

// The occurrences at the start of a path query from a changed object, until
// the visitor answers false.
template <class Visit>
void each_start(MmHandle program, const BdTriggerEvent* event, Visit visit) {
  BdObjectKey end = event->change->object, start = null_key();
  BdOperand argv[] = {bd_word(&end), bd_word(&start)};
  BdCursor cursor = bd_cursor_open_argv(program, argv, 2);
  ErrCode code = err_catch([&] {
    while (bd_cursor_fetch(cursor))
      if (!visit(key_handle(&start))) break;
  });
  bd_cursor_close(cursor);
  if (code) err_raise(code);
}

void register_block(EcranBlock* block, uint32_t index) {
  std::vector<const MetaAttributeRecord*> attrs;
  EcranList<EcranField> fields = block->fields();
  std::vector<const EcranField*> paths;
  for (uint16_t i = 0; i < fields.size(); ++i) {
    if (observed_field(fields[i])) add_unique(&attrs, watched_attribute(fields[i]));
    if (drawn_part(fields[i]) && has_path(fields[i])) paths.push_back(fields[i]);
  }
  // Grouped first: a block past the limit registers nothing.
  std::vector<PathGroup> groups = path_groups(paths);
  TriggerData data{res_image_current().self, ECRAN_OBS_BLOCKS, index};
  MmHandle t = add_trigger(kBlockMask, {block->cls()}, attrs, data);
  ecran_obs_register(ECRAN_OBS_BLOCKS, index, &t, 1, ecran_on_block_change, 0, nullptr);
  register_paths(ECRAN_OBS_BLOCKS, index, groups, ecran_on_block_path_change);
}

void set_loaded(EcranInstance* inst, EcranField* f, const BdValue* value) {
  ecran_field_set_loaded_value(inst, ecran_field_state(inst, f), value);
}

// ---------------------------------------------------------------- lists

EcranListArea* list_area(EcranInstance* inst, const EcranListParams* list) {
  return static_cast<EcranListArea*>(ecran_value_area(inst, list->field()));
}

void list_empty_range(EcranListArea* a) {
  a->changed_first = ECRAN_NO_ROW;
  a->changed_last = 0;
}

// The attributes of the order key that order the rows.
bool orders_rows(const EcranListParams* list, const MetaAttributeRecord* attr) {
  const MetaKeyRecord* key = list->order_key();
  if (!key) return false;
  MetaList<MetaKeyPartRecord> parts = key->parts();
  for (uint16_t i = 0; i < parts.size(); ++i)
    if (parts[i]->order() && parts[i]->attribute() == attr) return true;
  return false;
}

void register_list(EcranListParams* list, uint32_t index) {
  std::vector<const MetaAttributeRecord*> attrs;
  if (const MetaKeyRecord* key = list->order_key()) {
    MetaList<MetaKeyPartRecord> parts = key->parts();
    for (uint16_t i = 0; i < parts.size(); ++i)
      if (parts[i]->order()) add_unique(&attrs, parts[i]->attribute());
  }
  EcranList<EcranColumnParams> columns = list->columns();
  std::vector<const EcranField*> paths;
  for (uint16_t i = 0; i < columns.size(); ++i) {
    add_unique(&attrs, watched_attribute(columns[i]->field()));
    if (has_path(columns[i]->field())) paths.push_back(columns[i]->field());
  }
  std::vector<PathGroup> groups = path_groups(paths);
  TriggerData data{res_image_current().self, ECRAN_OBS_LISTS, index};
  std::vector<MmHandle> triggers;
  if (list->owner()) {
    triggers.push_back(add_trigger(kListLinkMask, {}, {list->field()->attribute()}, data));
    if (!attrs.empty()) triggers.push_back(add_trigger(kListAttrMask, {}, attrs, data));
  } else {
    triggers.push_back(add_trigger(kClassListMask, {list->field()->block()->cls()}, attrs, data));
  }
  ecran_obs_register(ECRAN_OBS_LISTS, index, triggers.data(), static_cast<uint16_t>(triggers.size()),
                     ecran_on_list_change, 0, nullptr);
  register_paths(ECRAN_OBS_LISTS, index, groups, ecran_on_list_path_change);
}

// A changed row widens the range of rows to redraw; a range that covers
// every row makes the list rebuild instead.
void widen(EcranListArea* a, uint32_t row) {
  if (a->changed_first == ECRAN_NO_ROW) {
    a->changed_first = a->changed_last = row;
  } else {
    a->changed_first = std::min(a->changed_first, row);
    a->changed_last = std::max(a->changed_last, row);
  }
  if (a->changed_first == 0 && a->changed_last + 1u >= a->count) a->flags |= ECRAN_LIST_REFILL;
}

// The changed rows redrawn in every control of the list on an open page.
void redraw_rows(EcranInstance* inst, const EcranListParams* list, const EcranListArea* a) {
  EcranList<EcranControl> controls = list->controls();
  for (uint16_t i = 0; i < controls.size(); ++i)
    if (pl::HWND w = ecran_page_window(inst, controls[i]->page()))
      dlg_list_redraw_rows(w, controls[i]->id(), static_cast<int32_t>(a->changed_first),
                           static_cast<int32_t>(a->changed_last));
}

// ---------------------------------------------------------------- the refresh

void prepare(EcranInstance* inst) {
  inst->flags |= ECRAN_INSTANCE_REFRESHING;
  EcranList<EcranBlock> blocks = inst->screen->blocks();
  for (uint16_t b = 0; b < blocks.size(); ++b) {
    ecran_block_state(inst, blocks[b])->state &= static_cast<uint16_t>(~ECRAN_BLOCK_RELOAD);
    EcranList<EcranField> fields = blocks[b]->fields();
    for (uint16_t i = 0; i < fields.size(); ++i) {
      if (fields[i]->type() != ECRAN_FT_LIST) continue;
      auto* a = static_cast<EcranListArea*>(ecran_value_area(inst, fields[i]));
      a->flags &= static_cast<uint16_t>(~ECRAN_LIST_REFILL);
      list_empty_range(a);
    }
  }
}

// A block marked for reload shows what is left of its occurrences: none in
// place of a deleted single one, else the keys that are not null.
void reload_block(EcranInstance* inst, EcranBlock* block) {
  EcranBlockState* bs = ecran_block_state(inst, block);
  if (bs->count == 1 || !bs->shown_array) {
    ecran_block_set_occurrences(inst, block, 0, nullptr, 1);
    return;
  }
  MmHandle keys = 0;
  arr_create(&keys, 0, sizeof(BdObjectKey), ECRAN_KEYS_PER_PAGE, 4);
  for (uint32_t i = 0; i < bs->count; ++i) {
    BdObjectKey k{};
    arr_get(bs->shown_array, i, &k, 1);
    if (!k.null) arr_insert(keys, ARR_END, &k, 1);
  }
  uint32_t left = arr_count(keys);
  if (left > 1) {
    ecran_block_set_occurrences(inst, block, left, &keys, 1);
    return;
  }
  BdObjectKey one = null_key();
  if (left) arr_get(keys, 0, &one, 1);
  arr_destroy(keys);
  ecran_block_set_occurrences(inst, block, left, &one, 1);
}

// Answers 1 when a main block fell below its minimum count.
bool refresh(EcranInstance* inst) {
  inst->flags &= static_cast<uint16_t>(~ECRAN_INSTANCE_REFRESHING);
  bool ended = false;
  EcranList<EcranBlock> blocks = inst->screen->blocks();
  for (uint16_t b = 0; b < blocks.size(); ++b) {
    EcranList<EcranField> fields = blocks[b]->fields();
    for (uint16_t i = 0; i < fields.size(); ++i) {
      if (fields[i]->type() != ECRAN_FT_LIST) continue;
      auto* list = reinterpret_cast<EcranListParams*>(fields[i]->param());
      EcranListArea* a = list_area(inst, list);
      if (a->flags & ECRAN_LIST_REFILL) ecran_list_fill(inst, list);
      else if (a->changed_first != ECRAN_NO_ROW) redraw_rows(inst, list, a);
      list_empty_range(a);
    }
    EcranBlockState* bs = ecran_block_state(inst, blocks[b]);
    if (!(bs->state & ECRAN_BLOCK_RELOAD)) continue;
    bs->state &= static_cast<uint16_t>(~ECRAN_BLOCK_RELOAD);
    reload_block(inst, blocks[b]);
    // Only a block that lost occurrences here ends its screen: one opened
    // on nothing stays open.
    if (blocks[b]->is_main() && bs->count < blocks[b]->min_count()) ended = true;
  }
  return ended;
}

// A screen whose main occurrence went closes its pages and, when nothing
// else holds it, is freed.
void close_ended(MmHandle h, LockedInstance& inst) {
  ecran_close_page_windows(inst.get());
  if (!is_open(h) || mm_lock_count(h) != 1) return;
  ecran_instance_free(inst.get(), inst->screen);
  inst.forget();
  mm_unlock(h, 1);
  mm_release(h, 1);
}

}  // namespace

// ---------------------------------------------------------------- the module's part

void ecran_observe_init() {
  g_images.clear();
  bd_hook_install<BD_SVC_NOTIFY>(ecran_after_commit, &g_prev_notify);
}

void ecran_observe_term() {
  bd_hook_remove<BD_SVC_NOTIFY>(ecran_after_commit);
  for (ObserverSets& s : g_images) free_sets(s);
  g_images.clear();
}

// ---------------------------------------------------------------- images

void ecran_obs_image_loaded(MmHandle image) {
  ObserverSets s{image, {}};
  s.sets[ECRAN_OBS_BLOCKS].resize(meta_count(ECRAN_T_BLOCK));
  s.sets[ECRAN_OBS_LISTS].resize(meta_count(ECRAN_T_LIST));
  g_images.push_back(std::move(s));
}

void ecran_obs_image_unloaded(MmHandle image) {
  auto it = std::find_if(g_images.begin(), g_images.end(), [&](const ObserverSets& s) { return s.image == image; });
  if (it == g_images.end()) err_raise(ECRAN_ERR_TABLES);
  free_sets(*it);
  g_images.erase(it);
}

void ecran_obs_image_selected(MmHandle image) {
  if (image && !sets_of(image)) err_raise(ECRAN_ERR_TABLES);
}

// ---------------------------------------------------------------- entries and records

void ecran_obs_register(uint16_t set, uint32_t index, const MmHandle* triggers, uint16_t count,
                        EcranObsCallback callback, MmHandle program, const MetaClassRecord* filter) {
  ObserverSets& sets = current_sets();
  Entry& e = entry_at(sets, set, index);
  free_owner(sets, set, e);
  e.triggers.assign(triggers, triggers + count);
  e.callback = callback;
  e.records = std::make_shared<std::vector<EcranObsRecord>>();
  e.program = program;
  e.filter = filter;
}

void ecran_obs_register_path(uint16_t owner_set, uint32_t owner_index, uint16_t set, uint32_t index,
                             MmHandle trigger, EcranObsCallback callback, MmHandle program,
                             const MetaClassRecord* filter) {
  ObserverSets& sets = current_sets();
  Entry& e = entry_at(sets, set, index);
  free_entry(e);
  e.triggers = {trigger};
  e.callback = callback;
  e.program = program;
  e.filter = filter;
  Entry& owner = entry_at(sets, owner_set, owner_index);
  e.records = owner.records;
  owner.paths.push_back(index);
}

uint16_t ecran_obs_has(uint16_t set, uint32_t index) {
  return entry_at(current_sets(), set, index).triggers.empty() ? 0 : 1;
}

void ecran_obs_add(uint16_t set, uint32_t index, const EcranObsRecord* record) {
  entry_at(current_sets(), set, index).records->push_back(*record);
}

uint16_t ecran_obs_remove(uint16_t set, uint32_t index, MmHandle instance) {
  Entry& e = entry_at(current_sets(), set, index);
  if (!e.records) return 0;
  auto it = std::find_if(e.records->begin(), e.records->end(),
                         [&](const EcranObsRecord& r) { return r.instance == instance; });
  if (it == e.records->end()) return 0;
  e.records->erase(it);
  return 1;
}

// The records are copied first: a callback may not add or remove any, but
// an instance may end between two triggers of one pass. Only the instances
// opened on the base whose changes are notified hear of them.
void ecran_obs_dispatch(BdTriggerEvent* event) {
  TriggerData d{};
  std::memcpy(&d, event->user_data, sizeof d);
  ObserverSets* s = sets_of(d.image);
  if (!s || d.set >= ECRAN_OBS_SETS || d.index >= s->sets[d.set].size()) return;
  const Entry& e = s->sets[d.set][d.index];
  if (!e.records || (e.filter && event->cls != e.filter)) return;
  std::vector<EcranObsRecord> records = *e.records;
  EcranObsCallback callback = e.callback;
  MmHandle program = e.program;
  MmHandle base = bd_base_current();
  for (const EcranObsRecord& r : records)
    if (is_open(r.instance) && mm_deref_as<EcranInstance>(r.instance, 0)->base == base) callback(event, &r, program);
}

// ---------------------------------------------------------------- what instances and lists call

void ecran_obs_block_open(EcranInstance* inst, EcranBlock* block) {
  uint32_t index = ecran_record_index(block, ECRAN_T_BLOCK);
  if (!ecran_obs_has(ECRAN_OBS_BLOCKS, index)) register_block(block, index);
  EcranObsRecord r{inst->self, block};
  ecran_obs_add(ECRAN_OBS_BLOCKS, index, &r);
}

void ecran_obs_block_close(EcranInstance* inst, EcranBlock* block) {
  ecran_obs_remove(ECRAN_OBS_BLOCKS, ecran_record_index(block, ECRAN_T_BLOCK), inst->self);
}

void ecran_obs_list_open(EcranInstance* inst, EcranListParams* list) {
  uint32_t index = ecran_record_index(list, ECRAN_T_LIST);
  if (!ecran_obs_has(ECRAN_OBS_LISTS, index)) register_list(list, index);
  EcranObsRecord r{inst->self, list};
  ecran_obs_add(ECRAN_OBS_LISTS, index, &r);
  list_empty_range(list_area(inst, list));
}

void ecran_obs_list_close(EcranInstance* inst, EcranListParams* list) {
  ecran_obs_remove(ECRAN_OBS_LISTS, ecran_record_index(list, ECRAN_T_LIST), inst->self);
}

// ---------------------------------------------------------------- the observers' callbacks

void ecran_on_block_change(BdTriggerEvent* event, const EcranObsRecord* record, MmHandle) {
  LockedInstance inst(record->instance);
  auto* block = static_cast<EcranBlock*>(const_cast<void*>(record->owner));
  EcranBlockState* bs = ecran_block_state(inst.get(), block);
  MmHandle changed = key_handle(&event->change->object);
  if (!event->attribute) {
    if (!(event->event & BD_TRG_DELETED)) return;
    if (bs->count == 1) {
      if (key_handle(&bs->shown) == changed) bs->state |= ECRAN_BLOCK_RELOAD;
      return;
    }
    for (uint32_t i = 0; bs->shown_array && i < bs->count; ++i) {
      BdObjectKey k{};
      arr_get(bs->shown_array, i, &k, 1);
      if (key_handle(&k) != changed) continue;
      k = null_key();
      arr_put(bs->shown_array, i, &k, 1);
      bs->state |= ECRAN_BLOCK_RELOAD;
      return;
    }
    return;
  }
  if (bs->count != 1 || key_handle(&bs->shown) != changed) return;
  EcranList<EcranField> fields = block->fields();
  for (uint16_t i = 0; i < fields.size(); ++i) {
    EcranField* f = fields[i];
    if (!observed_field(f) || !has_own_state(inst.get(), f) || watched_attribute(f) != event->attribute) continue;
    BdValueRoom v{};
    if (has_path(f)) {
      BdObjectKey from = bs->shown;
      ecran_path_value(ecran_field_value_program(f), &from, &v);
    } else {
      new_value(event, &v);
    }
    set_loaded(inst.get(), f, &v);
  }
}

void ecran_on_block_path_change(BdTriggerEvent* event, const EcranObsRecord* record, MmHandle program) {
  LockedInstance inst(record->instance);
  auto* block = static_cast<EcranBlock*>(const_cast<void*>(record->owner));
  const EcranBlockState* bs = ecran_block_state(inst.get(), block);
  MmHandle shown = bs->count == 1 ? key_handle(&bs->shown) : 0;
  if (!shown) return;
  bool reached = false;
  each_start(program, event, [&](MmHandle start) {
    reached = start == shown;
    return !reached;
  });
  if (!reached) return;
  BdObjectKey from = bs->shown;
  EcranList<EcranField> fields = block->fields();
  for (uint16_t i = 0; i < fields.size(); ++i) {
    EcranField* f = fields[i];
    std::vector<const MetaAttributeRecord*> steps = ecran_field_link_steps(f);
    if (!drawn_part(f) || steps.empty() || !has_own_state(inst.get(), f)) continue;
    if (f->attribute() != event->attribute &&
        std::find(steps.begin(), steps.end(), event->attribute) == steps.end())
      continue;
    BdValueRoom v{};
    ecran_path_value(ecran_field_value_program(f), &from, &v);
    set_loaded(inst.get(), f, &v);
  }
}

void ecran_on_list_path_change(BdTriggerEvent* event, const EcranObsRecord* record, MmHandle program) {
  LockedInstance inst(record->instance);
  auto* list = static_cast<EcranListParams*>(const_cast<void*>(record->owner));
  EcranListArea* a = list_area(inst.get(), list);
  if ((a->flags & ECRAN_LIST_REFILL) || !a->rows) return;
  each_start(program, event, [&](MmHandle start) {
    uint32_t handle = start, row = 0;
    if (handle && arr_find(a->rows, &handle, &row)) widen(a, row);
    return !(a->flags & ECRAN_LIST_REFILL);
  });
}

void ecran_on_list_change(BdTriggerEvent* event, const EcranObsRecord* record, MmHandle) {
  LockedInstance inst(record->instance);
  auto* list = static_cast<EcranListParams*>(const_cast<void*>(record->owner));
  EcranListArea* a = list_area(inst.get(), list);
  if (a->flags & ECRAN_LIST_REFILL) return;
  if (!event->attribute) {
    a->flags |= ECRAN_LIST_REFILL;
    return;
  }
  if (list->owner() && event->attribute == list->field()->attribute()) {
    const EcranFieldState* fs = ecran_field_state(inst.get(), list->field());
    MmHandle owner = key_handle(&fs->current);
    if (!owner) return;
    BdValueRoom now{}, before{};
    new_value(event, &now);
    bd_value_take_old(&before, event->pair);
    if (key_handle(&now) == owner || (key_handle(&before) == owner && bd_obj_is_live(&fs->current)))
      a->flags |= ECRAN_LIST_REFILL;
    return;
  }
  uint32_t handle = key_handle(&event->change->object), row = 0;
  if (!handle || !a->rows || !arr_find(a->rows, &handle, &row)) return;
  if (orders_rows(list, event->attribute)) a->flags |= ECRAN_LIST_REFILL;
  else widen(a, row);
}

// Around the notification: marks cleared, the triggers run, what they
// marked refreshed. An instance freed by the refresh is not touched again.
void ecran_after_commit() {
  std::vector<MmHandle> open;
  for (uint32_t i = 0; i < ecran_instance_count(); ++i) open.push_back(ecran_instance_at(i));
  for (MmHandle h : open) prepare(LockedInstance(h).get());
  ErrCode code = err_catch([] { g_prev_notify(); });
  for (MmHandle h : open) {
    if (!is_open(h)) continue;
    LockedInstance inst(h);
    bool ended = false;
    if (ErrCode c = err_catch([&] { ended = refresh(inst.get()); }); c && !code) code = c;
    if (ended) close_ended(h, inst);
  }
  if (code) err_raise(code);
}
