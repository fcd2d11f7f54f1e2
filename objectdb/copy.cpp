/*
 * Works in two passes over lists of object handles kept per class, with the object marks as the
 * map from source to counterpart. The first pass creates what is missing, and the second reads
 * each source object, turns its links into counterpart handles and writes the result in the target
 * base. The split lets a link point to an object of a later class, or back in a circle, and still
 * find its counterpart. Callers begin a context, add objects, run, then end it. Both passes switch
 * the current base, and the run puts the earlier one back.
 */
#include "objectdb/copy.h"

#include <cstring>
#include <vector>

#include "foundation/arr.h"
#include "foundation/val.h"
#include "objectdb/base.h"
#include "objectdb/object.h"
#include "objectdb/op.h"
#include "objectdb/prog.h"

namespace {

// The number of entries is derived from the size of the block, so the block must hold nothing but
// BdCopyEntry records.
uint16_t entry_count(const BdCopyContext* c) {
  return static_cast<uint16_t>(mm_size(c->entries) / sizeof(BdCopyEntry));
}

// Raises BD_ERR_INVALID for a class without an entry, so callers need no null test.
BdCopyEntry* entry_of(BdCopyContext* c, const MetaClassRecord* cls) {
  for (uint16_t i = 0; i < entry_count(c); ++i)
    if (c->entries_address[i].cls == cls) return &c->entries_address[i];
  err_raise(BD_ERR_INVALID);
}

uint32_t list_size(const BdCopyEntry& e) { return e.objects ? arr_count(e.objects) : 0; }

MmHandle list_at(const BdCopyEntry& e, uint32_t i) {
  MmHandle h = 0;
  arr_get(e.objects, i, &h, 1);
  return h;
}

// Marks and programs take a value and not a bare handle, so handles from the lists and from marks
// are wrapped here first.
BdObjectKey key_of(MmHandle h) {
  BdObjectKey k{};
  bd_key_set(&k, h);
  return k;
}

// Calls f with each object of the set, class by class.
template <class F>
void for_each_in_set(BdCopyContext* c, F&& f) {
  for (uint16_t i = 0; i < entry_count(c); ++i) {
    BdCopyEntry& e = c->entries_address[i];
    for (uint32_t k = 0; k < list_size(e); ++k) f(e, list_at(e, k));
  }
}

void report(const BdCopyContext* c, uint16_t kind, uint32_t total = 0) {
  if (c->progress) c->progress(kind, c->progress_data, total);
}

// Creation phase: a counterpart for every object that has none yet.
void create_counterparts(BdCopyContext* c) {
  bd_base_select(c->target);
  for_each_in_set(c, [&](BdCopyEntry& e, MmHandle h) {
    BdObjectKey o = key_of(h);
    // A mark other than 0 already names a counterpart, so nothing is created; the step still
    // counts for progress.
    if (bd_obj_mark_get(&o) != 0) {
      report(c, BD_COPY_PROGRESS_STEP);
      return;
    }
    // With copy 0 the mark stays 0, and links to this object from copied ones become null in
    // bd_copy_map_values.
    if (!e.copy) return;
    BdObjectKey n{};
    bd_cursor_open(bd_generic_add, &n, e.cls);
    // Set at once, so an object listed twice finds its mark the second time and gets no second
    // counterpart.
    bd_obj_mark_set(&o, bd_key_handle(&n));
    if (e.shared) {
      // The project-level object is the same one in both bases: its id goes with it.
      const MetaAttributeRecord* id = e.cls->unique_id();
      BdValueOf<DATE_STAMP_SIZE> v{};
      bd_value_set(&v, id->type()->code(), nullptr);
      // The value was set up without data, so it is declared not null by hand before the stamp
      // goes into its payload.
      v.null = 0;
      date_stamp_write(v.payload(), *bd_obj_unique_id(&o));
      bd_op(bd_modifier, &n, id, &v);
    }
    report(c, BD_COPY_PROGRESS_STEP);
  });
}

// The programs of one class: what is read of a source object and written
// into its counterpart, by arguments (0 the object, i the i-th value).
struct ClassPrograms {
  // 0 means not begun; the destructor frees just the programs that were started.
  MmHandle read = 0;
  MmHandle write = 0;
  std::vector<const MetaAttributeRecord*> attrs;
  std::vector<BdValueRoom> values;
  std::vector<uint16_t> texts;  // indexes in attrs of the text attributes

  ~ClassPrograms() {
    if (read) bd_prog_free(read);
    if (write) bd_prog_free(write);
  }
};

// Chooses the attributes to copy and records both programs over the same argument numbers:
// attrs[0] is argument 1, attrs[1] argument 2, and so on. What the read leaves in an argument is
// thus what the write takes from it.
void build_programs(const MetaClassRecord* cls, ClassPrograms* p) {
  MetaList<MetaAttributeRecord> attrs = cls->attributes();
  for (uint16_t i = 0; i < attrs.size(); ++i) {
    const MetaAttributeRecord* a = attrs[i];
    if (!bd_attr_stored(a) || a->type()->composite() || a->type()->code() == VAL_TS) continue;
    // Text attributes past the first BD_COPY_TEXTS_MAX are still copied, but replace the
    // counterpart's text instead of merging.
    if (a->type()->code() == VAL_TEXTE && p->texts.size() < BD_COPY_TEXTS_MAX)
      p->texts.push_back(static_cast<uint16_t>(p->attrs.size()));
    p->attrs.push_back(a);
  }
  p->values.assign(p->attrs.size(), BdValueRoom{});
  bd_prog_begin(&p->read);
  for (size_t i = 0; i < p->attrs.size(); ++i) {
    const auto n = static_cast<uint16_t>(i + 1);
    if (p->attrs[i]->type()->is_link()) {
      bd_op(bd_join, bd_arg(0), p->attrs[i], bd_arg(n));
      // The outer join lets an object with an empty link still give a row; without a row
      // copy_class would skip the whole object.
      bd_op(bd_outer);
    } else {
      bd_op(bd_consulter, bd_arg(0), p->attrs[i], bd_arg(n));
    }
  }
  bd_prog_end();
  bd_prog_begin(&p->write);
  for (size_t i = 0; i < p->attrs.size(); ++i)
    bd_op(bd_modifier, bd_arg(0), p->attrs[i], bd_arg(static_cast<uint16_t>(i + 1)));
  bd_prog_end();
}

// With merged texts: the counterpart's text first, then the source's.
void merge_texts(const BdValue* counterpart, ClassPrograms* p) {
  for (uint16_t i : p->texts) {
    BdValue* v = &p->values[i];
    BdValueRoom w{};
    bd_op(bd_consulter, counterpart, p->attrs[i], &w);
    if (v->null) {
      if (!w.null) {
        bd_value_copy(v, &w);
        // The block now serves a second value, which needs a holder of its own for the write to
        // take.
        bd_value_addref(v);
      }
      continue;
    }
    if (w.null) continue;
    MmHandle a = bd_key_handle(&w), b = bd_key_handle(v);
    const char* ta = mm_deref_as<const char>(a, 0);
    const char* tb = mm_deref_as<const char>(b, 0);
    // Here the source's text stays as it is and replaces the other. Lengths 20000 and 12000 reach
    // the limit of 32000 and do not merge; 20000 and 11999 do.
    if (std::strcmp(ta, tb) == 0 || std::strlen(ta) + std::strlen(tb) >= BD_COPY_MERGE_LIMIT) continue;
    MmHandle merged = bd_text_concat(a, b);
    bd_value_release(v);
    bd_value_set(v, v->type, &merged);
  }
}

// The argument vector and the mapped list hold addresses of object and of the elements of
// p.values, so that vector must not grow or move after they are built. The loop refills the same
// places for each object.
void copy_class(BdCopyContext* c, BdCopyEntry& e) {
  ClassPrograms p;
  build_programs(e.cls, &p);
  std::vector<BdOperand> argv(p.attrs.size() + 1);
  BdObjectKey object{};
  argv[0] = bd_word(&object);
  for (size_t i = 0; i < p.values.size(); ++i) argv[i + 1] = bd_word(&p.values[i]);
  std::vector<BdValue*> mapped{&object};
  for (BdValueRoom& v : p.values) mapped.push_back(&v);
  for (uint32_t k = 0; k < list_size(e) && !c->cancelled; ++k) {
    report(c, BD_COPY_PROGRESS_STEP);
    MmHandle s = list_at(e, k);
    BdObjectKey source = key_of(s);
    BdObjectKey counterpart = key_of(bd_obj_mark_get(&source));
    // A counterpart just created has mark 0 and passes. After its write it carries the source
    // handle, so a source listed twice is written once.
    if (counterpart.null || bd_obj_mark_get(&counterpart) != 0) continue;
    object = source;
    bd_base_select(c->source);
    for (BdValueRoom& v : p.values) v = BdValueRoom{};
    if (!bd_prog_first_argv(p.read, argv.data(), static_cast<uint16_t>(argv.size()))) continue;
    // The object is in the mapped list too: argument 0 names the source for the read and the
    // counterpart afterwards. This must come before merge_texts and the write, which both address
    // the counterpart through it.
    bd_copy_map_values(mapped.data(), static_cast<uint16_t>(mapped.size()), BD_COPY_OWN_BLOCKS);
    bd_base_select(c->target);
    ErrCode code = err_catch([&] {
      if (c->merge_texts) merge_texts(&object, &p);
      bd_obj_mark_set(&counterpart, s);
      bd_cursor_open_argv(p.write, argv.data(), static_cast<uint16_t>(argv.size()));
    });
    if (code) {
      // The values that the write did not take are given back.
      for (BdValueRoom& v : p.values) err_catch([&] { bd_value_release(&v); });
      err_raise(code);
    }
  }
}

void run(BdCopyContext* c) {
  if (c->progress) {
    uint32_t total = 0;
    for (uint16_t i = 0; i < entry_count(c); ++i)
      if (c->entries_address[i].copy) total += list_size(c->entries_address[i]);
    // An object of a copied class is reported once in each pass: 3 objects give a total of 6.
    report(c, BD_COPY_PROGRESS_START, 2 * total);
  }
  create_counterparts(c);
  for (uint16_t i = 0; i < entry_count(c) && !c->cancelled; ++i) {
    BdCopyEntry& e = c->entries_address[i];
    if (e.objects && e.copy) copy_class(c, e);
  }
}

}  // namespace

// Resets the whole context, so progress and progress_data must be set after this call. The entries
// stay locked until bd_copy_end because entries_address points straight into their block.
void bd_copy_begin(BdCopyContext* c, MmHandle source, MmHandle target, uint16_t update_matched,
                   uint16_t merge_texts) {
  *c = BdCopyContext{};
  c->source = source;
  c->target = target;
  c->update_matched = update_matched;
  c->merge_texts = merge_texts;
  uint16_t n = meta_count(META_T_CLASS);
  c->entries = mm_alloc(VAL_SPACE, static_cast<uint32_t>(n ? n : 1) * sizeof(BdCopyEntry));
  c->entries_address = static_cast<BdCopyEntry*>(*mm_lock(c->entries, 1));
  for (uint16_t i = 0; i < n; ++i) c->entries_address[i] = BdCopyEntry{c, meta_record<MetaClassRecord>(i), 1, 0, 0};
}

void bd_copy_mark_query(BdCopyContext* c, const MetaClassRecord* cls, uint32_t mark) {
  BdObjectKey o{};
  BdCursor cursor = bd_cursor_open(bd_generic_table, cls, &o);
  // The error is held back until the cursor is closed, then raised again. Objects added before it
  // stay in the set.
  ErrCode code = err_catch([&] {
    while (bd_cursor_fetch(cursor)) {
      bd_copy_add(c, &o, nullptr);
      bd_obj_mark_set(&o, mark);
    }
  });
  bd_cursor_close(cursor);
  if (code) err_raise(code);
}

// Duplicates are not filtered, and without a counterpart the object's present mark is left as it
// is, not reset to 0.
void bd_copy_add(BdCopyContext* c, const BdValue* object, const BdValue* counterpart) {
  BdCopyEntry* e = entry_of(c, bd_obj_class(object));
  if (!e->objects) arr_create(&e->objects, 0, sizeof(MmHandle), BD_COPY_LIST_PER_PAGE, 0);
  MmHandle h = bd_key_handle(object);
  arr_insert(e->objects, ARR_END, &h, 1);
  if (counterpart) bd_obj_mark_set(object, bd_key_handle(counterpart));
}

// Takes effect on counterparts created later, so call it before bd_copy_run. It sets flags and
// clears none.
void bd_copy_flag_shared(BdCopyContext* c) {
  for (uint16_t i = 0; i < entry_count(c); ++i) {
    const char* owner = c->entries_address[i].cls->owner();
    if (owner && std::strcmp(owner, BD_COPY_SHARED_OWNER) == 0) c->entries_address[i].shared = 1;
  }
}

void bd_copy_run(BdCopyContext* c) {
  c->cancelled = 0;
  MmHandle was = bd_base_current();
  if (err_catch([&] { run(c); }) != 0) c->cancelled = 1;
  // Caught separately, so the base is put back after a failed run as well, and an error in doing
  // so does not leave the function.
  err_catch([&] { bd_base_select(was); });
  if (!c->cancelled) report(c, BD_COPY_PROGRESS_END);
}

void bd_copy_end(BdCopyContext* c) {
  // On a second call the freed entries are skipped, but the marks are cleared again.
  if (c->entries) {
    for (uint16_t i = 0; i < entry_count(c); ++i)
      if (c->entries_address[i].objects) arr_destroy(c->entries_address[i].objects);
    mm_unlock(c->entries, 1);
    mm_release(c->entries, 0);
  }
  c->entries = 0;
  c->entries_address = nullptr;
  bd_marks_clear(c->source);
  if (c->target != c->source) bd_marks_clear(c->target);
}

void bd_copy_marks_set(BdCopyContext* c, uint16_t force, uint32_t value) {
  for_each_in_set(c, [&](BdCopyEntry&, MmHandle h) {
    BdObjectKey o = key_of(h);
    if (force || bd_obj_mark_get(&o) == 0) bd_obj_mark_set(&o, value);
  });
}

void bd_copy_marks_replace(BdCopyContext* c, uint32_t old_mark, uint32_t new_mark) {
  for_each_in_set(c, [&](BdCopyEntry&, MmHandle h) {
    BdObjectKey o = key_of(h);
    // An old mark of 0 does the same as bd_copy_marks_set without force.
    if (bd_obj_mark_get(&o) == old_mark) bd_obj_mark_set(&o, new_mark);
  });
}

void bd_copy_map_values(BdValue* const* values, uint16_t count, uint16_t flags) {
  for (uint16_t i = 0; i < count; ++i) {
    BdValue* v = values[i];
    const MetaTypeRecord* type = bd_type(v->type);
    if (v->null || !type) continue;
    // A link held in the value itself has its handle overwritten by the mark: a link to an object
    // marked 57 then names 57. Null values and unknown types were passed over above.
    if (type->is_link() && !type->by_reference()) {
      uint32_t mark = bd_obj_mark_get(v);
      if (mark == 0) {
        v->null = 1;
      } else {
        std::memcpy(v->payload(), &mark, sizeof mark);
      }
    } else if (type->by_reference() && (flags & BD_COPY_OWN_BLOCKS)) {
      bd_value_own_handle(v, BD_COPY_OWN_LIMIT);
    }
  }
}

uint32_t bd_base_object_count(MmHandle base) {
  MmHandle was = bd_base_select(base);
  uint32_t n = 0;
  for (uint16_t i = 0; i < meta_count(META_T_CLASS); ++i)
    n += bd_count_related(nullptr, nullptr, meta_record<MetaClassRecord>(i), nullptr);
  // bd_base_select answered the base that was current, which is selected again only if it differs.
  if (was != base) bd_base_select(was);
  return n;
}

MmHandle bd_text_concat(MmHandle a, MmHandle b) {
  size_t la = std::strlen(mm_deref_as<const char>(a, 0)), lb = std::strlen(mm_deref_as<const char>(b, 0));
  MmHandle h = mm_alloc(VAL_SPACE, static_cast<uint32_t>(la + lb + 1));
  auto* out = mm_deref_as<char>(h, 1);
  std::memcpy(out, mm_deref_as<const char>(a, 0), la);
  // The extra byte brings the terminator of b along: "ab" and "cde" need 2 + 3 + 1 = 6 bytes, of
  // which this copies 4.
  std::memcpy(out + la, mm_deref_as<const char>(b, 0), lb + 1);
  return h;
}
