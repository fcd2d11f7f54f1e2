#include "screens/ecran_query.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "foundation/res.h"
#include "foundation/val.h"
#include "objectdb/base.h"
#include "objectdb/op.h"
#include "objectdb/prog.h"
#include "screens/ecran_internal.h"

namespace {

// The programs of one loaded image of the tables, by record index, and the
// path programs by their list of records. Freed with the image.
struct Caches {
  std::vector<MmHandle> read, search, rows, columns, title, parent, links;
  std::map<std::vector<const void*>, MmHandle> values, queries;
};
std::map<MmHandle, Caches> g_caches;

Caches& current_caches() { return g_caches[res_image_current().self]; }

MmHandle& slot(std::vector<MmHandle>& cache, uint16_t index) {
  if (index >= cache.size()) cache.resize(index + 1u, 0);
  return cache[index];
}

// A record's slot may name a program that the path cache or another slot
// also names (a title part's path value program, links that share one), so
// every distinct program is freed once.
void free_caches(Caches& c) {
  std::set<MmHandle> programs;
  for (auto* v : {&c.read, &c.search, &c.rows, &c.columns, &c.title, &c.parent, &c.links})
    programs.insert(v->begin(), v->end());
  for (auto* m : {&c.values, &c.queries})
    for (auto& [key, p] : *m) programs.insert(p);
  for (MmHandle p : programs)
    if (p) bd_prog_free(p);
  c = Caches{};
}

bool is_link(const MetaAttributeRecord* a) { return a->type() && a->type()->is_link(); }

// The attributes a field follows from its block's occurrence: the link steps
// of its path (the path's last step is the value attribute itself).

// The field types whose value the block read program fetches.
bool read_by_block(uint16_t type) {
  switch (type) {
    case ECRAN_FT_EDIT: case ECRAN_FT_RADIO: case ECRAN_FT_CHECK: case ECRAN_FT_TITLE_PART:
    case ECRAN_FT_DRAWN: case ECRAN_FT_NESTED: case ECRAN_FT_LONG_TEXT: case ECRAN_FT_HIDDEN:
    case ECRAN_FT_CHOICE:
      return true;
    default:
      return false;
  }
}

// Reads an attribute from an operand: a join for a link, else a read.
void read_attribute(BdTagged from, const MetaAttributeRecord* a, BdTagged out) {
  if (is_link(a)) {
    bd_op(bd_join, from, a, out);
    bd_op(bd_outer);
  } else {
    bd_op(bd_consulter, from, a, out);
  }
}

// The key part of the class's identifier that holds the attribute, when it
// compares through a collation type.
const MetaTypeRecord* collation_of(const MetaClassRecord* cls, const MetaAttributeRecord* a) {
  const MetaKeyRecord* id = bd_class_identifier(cls);
  if (!id) return nullptr;
  MetaList<MetaKeyPartRecord> parts = id->parts();
  for (uint16_t i = 0; i < parts.size(); ++i)
    if (parts[i]->attribute() == a) return parts[i]->collation();
  return nullptr;
}

// A compile that fails leaves no program behind: the variable stays 0.
template <class F>
MmHandle compile(F&& body) {
  MmHandle p = 0;
  bd_prog_begin(&p);
  body();
  bd_prog_end();
  return p;
}

// The order key of a list as the rows query can use it: one whose role
// differs from the role of the list field's attribute (or that has a role
// while the list has no owner) is dropped; without one, the identifier of
// that role (kind 2, rank 1 among its keys) or, with no owner, of the rows'
// class takes its place.
void correct_order_key(EcranListParams* list) {
  const MetaAttributeRecord* a = list->field()->attribute();
  const MetaLinkRecord* role = list->owner() && a ? a->link() : nullptr;
  MetaKeyRecord* key = list->order_key();
  if (key && key->link() != role) key = nullptr;
  if (!key && role) {
    MetaList<MetaKeyRecord> keys = role->keys();
    for (uint16_t i = 0; i < keys.size() && !key; ++i)
      if (keys[i]->kind() == 2 && keys[i]->rank() == 1) key = keys[i];
  }
  if (!key && !list->owner()) key = bd_class_identifier(list->field()->block()->cls());
  list->set_order_key(key);
}

// The comparisons of the list clauses, by kind.
constexpr BdOpcode kClauseComparison[] = {bd_eq, bd_ne, bd_ge, bd_gt, bd_le, bd_lt, bd_like};

// One clause of a list's rows query: a combination, or the row's value of
// the clause field compared with a constant or the next query argument.
void compile_clause(const EcranListClause* clause, uint16_t* tmp, uint16_t* next_arg) {
  switch (clause->kind()) {
    case ECRAN_CLAUSE_AND: bd_op(bd_and); return;
    case ECRAN_CLAUSE_OR: bd_op(bd_or); return;
    case ECRAN_CLAUSE_NOT: bd_op(bd_not); return;
    case ECRAN_CLAUSE_CONTINUE: bd_op(bd_continue); return;
    default: break;
  }
  if (clause->kind() > ECRAN_CLAUSE_LAST_COMPARISON) err_raise(ECRAN_ERR_TABLES);
  const EcranField* f = clause->field();
  const MetaAttributeRecord* a = f ? f->attribute() : nullptr;
  if (!a) err_raise(ECRAN_ERR_TABLES);
  BdTagged from = bd_arg(2);
  for (const MetaAttributeRecord* step : ecran_field_link_steps(f)) {
    bd_op(bd_join, from, step, bd_tmp(*tmp));
    bd_op(bd_outer);
    from = bd_tmp((*tmp)++);
  }
  BdTagged comparand = bd_arg(0);
  if (clause->constant()) {
    char text[ECRAN_TEXT_BUFFER];
    res_load_string(text, sizeof text, clause->constant());
    BdValueRoom v{};
    v.type = a->type()->code();
    ValFromText from_text = a->type()->from_text()
                                ? reinterpret_cast<ValFromText>(a->type()->from_text()->routine())
                                : str_to_chaine;
    from_text(v.payload(), text);
    // The program keeps the bytes of the value: a text's block stays with it.
    comparand = bd_prog_const(&v);
  } else {
    comparand = bd_arg((*next_arg)++);
  }
  uint16_t read = (*tmp)++;
  read_attribute(from, a, bd_tmp(read));
  if (const MetaTypeRecord* coll = collation_of(a->owner_class(), a)) {
    bd_op(bd_cast, bd_tmp(*tmp), coll, bd_tmp(read));
    read = (*tmp)++;
  }
  bd_op(kClauseComparison[clause->kind()], bd_tmp(read), comparand);
}

}  // namespace

std::vector<const MetaAttributeRecord*> ecran_field_link_steps(const EcranField* f) {
  std::vector<const MetaAttributeRecord*> out;
  const ResList* path = f->path();
  for (uint16_t i = 0; i + 1 < path->count; ++i)
    out.push_back(reinterpret_cast<EcranPathStep*>((*path)[i])->attribute());
  return out;
}

// Caches live per image: made on first use, freed when the module ends or
// the image is unloaded (ecran_engine.cpp calls ecran_query_forget).
void ecran_query_init() { g_caches.clear(); }

void ecran_query_term() {
  for (auto& [image, c] : g_caches) free_caches(c);
  g_caches.clear();
}

void ecran_query_forget(MmHandle image) {
  auto it = g_caches.find(image);
  if (it == g_caches.end()) return;
  free_caches(it->second);
  g_caches.erase(it);
}

namespace {

// Reads each field's value from arg 0 along its path into arg 1, 2, ... in
// order. Fields whose paths share their first steps follow one chain of
// joins; every join is outer, so that a missing link gives null values
// instead of no row. A field without an attribute keeps its argument null.
void read_along_paths(const std::vector<const EcranField*>& fields, uint16_t* tmp) {
  std::vector<std::pair<std::vector<const MetaAttributeRecord*>, uint16_t>> reached;
  uint16_t column = 0;
  for (const EcranField* f : fields) {
    ++column;
    if (!f->attribute()) continue;
    std::vector<const MetaAttributeRecord*> steps = ecran_field_link_steps(f), prefix;
    BdTagged from = bd_arg(0);
    for (const MetaAttributeRecord* a : steps) {
      prefix.push_back(a);
      auto it = std::find_if(reached.begin(), reached.end(),
                             [&](const auto& r) { return r.first == prefix; });
      if (it != reached.end()) {
        from = bd_tmp(it->second);
        continue;
      }
      bd_op(bd_join, from, a, bd_tmp(*tmp));
      bd_op(bd_outer);
      reached.push_back({prefix, *tmp});
      from = bd_tmp((*tmp)++);
    }
    read_attribute(from, f->attribute(), bd_arg(column));
  }
}

}  // namespace

// Block read program. Argument 0 is the block's occurrence; argument c the
// value of the field of column c.
MmHandle ecran_compile_block_read(EcranBlock* block) {
  std::vector<const EcranField*> read;
  EcranList<EcranField> fields = block->fields();
  for (uint16_t i = 0; i < fields.size(); ++i) {
    EcranField* f = fields[i];
    if (!read_by_block(f->type()) || !f->attribute()) {
      f->set_number<40>(0);
      continue;
    }
    read.push_back(f);
    f->set_number<40>(read.size());
  }
  MmHandle p = compile([&] {
    uint16_t tmp = 0;
    read_along_paths(read, &tmp);
  });
  block->set_number<0>(read.size() + 1u);
  return p;
}

// Block search program: the class's extent, kept where every search-key
// attribute equals the value given for it (arguments 1..n in field order),
// compared through the identifier's collation where it has one.
MmHandle ecran_compile_block_search(EcranBlock* block) {
  return compile([&] {
    std::vector<const EcranField*> keys;
    EcranList<EcranField> fields = block->fields();
    for (uint16_t i = 0; i < fields.size(); ++i)
      if (fields[i]->search_category() && fields[i]->attribute()) keys.push_back(fields[i]);
    uint16_t tmp = 0;
    std::vector<uint16_t> given;
    for (size_t k = 0; k < keys.size(); ++k) {
      const MetaTypeRecord* coll = collation_of(block->cls(), keys[k]->attribute());
      if (coll) bd_op(bd_cast, bd_tmp(tmp), coll, bd_arg(static_cast<uint16_t>(k + 1)));
      else bd_op(bd_dupl, bd_tmp(tmp), bd_arg(static_cast<uint16_t>(k + 1)));
      given.push_back(tmp++);
    }
    bd_op(bd_table, block->cls(), bd_arg(0));
    for (size_t k = 0; k < keys.size(); ++k) {
      const MetaAttributeRecord* a = keys[k]->attribute();
      uint16_t read = tmp++;
      bd_op(bd_consulter, bd_arg(0), a, bd_tmp(read));
      if (const MetaTypeRecord* coll = collation_of(block->cls(), a)) {
        bd_op(bd_cast, bd_tmp(tmp), coll, bd_tmp(read));
        read = tmp++;
      }
      bd_op(bd_eq, bd_tmp(read), bd_tmp(given[k]));
      if (k) bd_op(bd_and);
    }
  });
}

namespace {

// The program of a record in one of the current image's caches, compiled
// the first time it is asked for.
template <class R>
MmHandle cached(std::vector<MmHandle> Caches::*cache, R* record, uint16_t table, MmHandle (*make)(R*)) {
  MmHandle& p = slot(current_caches().*cache, ecran_record_index(record, table));
  if (!p) p = make(record);
  return p;
}

}  // namespace

MmHandle ecran_block_read_program(EcranBlock* block) {
  return cached(&Caches::read, block, ECRAN_T_BLOCK, ecran_compile_block_read);
}

MmHandle ecran_block_search_program(EcranBlock* block) {
  return cached(&Caches::search, block, ECRAN_T_BLOCK, ecran_compile_block_search);
}

// List rows query. Arguments: 0 the owner's occurrence, 1 the row source
// (informative), 2 the row, then one per clause that takes its field's value.
// Rows come from the owner through the inverse of the list field's link, or
// from the class's extent, in the order key's order when its index is kept.
MmHandle ecran_compile_list_rows(EcranListParams* list) {
  correct_order_key(list);
  const EcranField* f = list->field();
  const MetaKeyRecord* key = list->order_key();
  bool keyed = key && key->maintained();
  const MetaLinkRecord* role = f->attribute() ? f->attribute()->link() : nullptr;
  if (list->owner() && !keyed && !(role && role->inverse())) err_raise(ECRAN_ERR_TABLES);
  return compile([&] {
    if (!list->owner() && keyed) bd_op(bd_stable, key, bd_arg(2));
    else if (!list->owner()) bd_op(bd_table, f->block()->cls(), bd_arg(2));
    else if (keyed) bd_op(bd_sjoin, bd_arg(0), key, bd_arg(2));
    else bd_op(bd_join, bd_arg(0), role->inverse()->attribute(), bd_arg(2));
    uint16_t tmp = 0, next_arg = 3;
    EcranList<EcranListClause> clauses = list->clauses();
    for (uint16_t i = 0; i < clauses.size(); ++i) compile_clause(clauses[i], &tmp, &next_arg);
  });
}

// List columns program: arg 0 the row, arg c the value of column c.
MmHandle ecran_compile_list_columns(EcranListParams* list) {
  std::vector<const EcranField*> fields;
  EcranList<EcranColumnParams> columns = list->columns();
  for (uint16_t i = 0; i < columns.size(); ++i) fields.push_back(columns[i]->field());
  return compile([&] {
    uint16_t tmp = 0;
    read_along_paths(fields, &tmp);
  });
}

MmHandle ecran_list_rows_program(EcranListParams* list) {
  return cached(&Caches::rows, list, ECRAN_T_LIST, ecran_compile_list_rows);
}

MmHandle ecran_list_columns_program(EcranListParams* list) {
  return cached(&Caches::columns, list, ECRAN_T_LIST, ecran_compile_list_columns);
}

// Loading a block: one row of its read program when it shows exactly one
// occurrence, then every field's load with its column's value (null when the
// block shows none or several, or the field has no column).
void ecran_block_load(EcranInstance* inst, EcranBlock* block, uint16_t reload) {
  EcranBlockState* bs = ecran_block_state(inst, block);
  MmHandle program = ecran_block_read_program(block);
  uint16_t columns = static_cast<uint16_t>(block->read_columns() - 1u);
  std::vector<BdValueRoom> row(columns);
  bool have_row = false;
  if (bs->count == 1) {
    std::vector<BdOperand> argv(columns + 1u);
    argv[0] = bd_word(&bs->shown);
    for (uint16_t c = 0; c < columns; ++c) argv[c + 1u] = bd_word(&row[c]);
    BdCursor cursor = bd_cursor_open_argv(program, argv.data(), static_cast<uint16_t>(argv.size()));
    have_row = bd_cursor_fetch(cursor) != 0;
    bd_cursor_close(cursor);
  }
  EcranList<EcranField> fields = block->fields();
  for (uint16_t i = 0; i < fields.size(); ++i) {
    EcranField* f = fields[i];
    const EcranFieldType* t = ecran_field_type(static_cast<int16_t>(f->type()));
    if (!t->load) continue;
    BdValueRoom null_value{};
    null_value.null = 1;
    const BdValue* v = &null_value;
    if (have_row && f->column()) v = &row[f->column() - 1u];
    t->load(inst, f, ecran_field_state(inst, f), v);
  }
  for (ResCell* p : *block->lists())
    ecran_list_follow_owner(inst, reinterpret_cast<EcranListParams*>(p), reload);
  for (ResCell* p : *block->parent_links()) {
    EcranParentLinkParams* link = reinterpret_cast<EcranParentLinkParams*>(p);
    ecran_field_type(ECRAN_FT_PARENT_LINK)->load(inst, link->field(),
                                                 ecran_field_state(inst, link->field()), nullptr);
  }
}

// Path value program: from arg 0 along the attributes, the last into arg 1.
MmHandle ecran_path_value_program(uint16_t count, const MetaAttributeRecord* const* attributes) {
  if (count > ECRAN_PATH_MAX) err_raise(ECRAN_ERR_TABLES);
  std::vector<const void*> key(attributes, attributes + count);
  MmHandle& p = current_caches().values[key];
  if (p) return p;
  p = compile([&] {
    if (!count) {
      bd_op(bd_dupl, bd_arg(1), bd_arg(0));
      return;
    }
    BdTagged from = bd_arg(0);
    for (uint16_t i = 0; i < count; ++i) {
      BdTagged out = i + 1u == count ? bd_arg(1) : bd_tmp(i);
      if (is_link(attributes[i])) bd_op(bd_join, from, attributes[i], out);
      else bd_op(bd_consulter, from, attributes[i], out);
      from = out;
    }
  });
  return p;
}

void ecran_path_value(MmHandle program, const BdValue* from, BdValue* out) {
  BdValueRoom v{};
  if (bd_prog_first(program, from, static_cast<BdValue*>(&v))) {
    bd_value_copy(out, &v);
    return;
  }
  // Only the header: the caller's value may be as small as a key.
  *out = BdValue{};
  out->null = 1;
}

// The attributes a field reaches its value through: its path, else its attribute.
static std::vector<const MetaAttributeRecord*> value_path(const EcranField* f) {
  std::vector<const MetaAttributeRecord*> out = ecran_field_link_steps(f);
  if (f->attribute()) out.push_back(f->attribute());
  return out;
}

MmHandle ecran_field_value_program(const EcranField* field) {
  std::vector<const MetaAttributeRecord*> attrs = value_path(field);
  return ecran_path_value_program(static_cast<uint16_t>(attrs.size()), attrs.data());
}

MmHandle ecran_title_part_program(EcranTitlePart* part) {
  MmHandle& p = slot(current_caches().title, ecran_record_index(part, ECRAN_T_TITLE_PART));
  if (!p) {
    std::vector<const MetaAttributeRecord*> attrs = value_path(part->field());
    p = ecran_path_value_program(static_cast<uint16_t>(attrs.size()), attrs.data());
  }
  return p;
}

MmHandle ecran_parent_link_program(EcranParentLinkParams* link) {
  MmHandle& p = slot(current_caches().parent, ecran_record_index(link, ECRAN_T_PARENT_LINK));
  if (!p) {
    std::vector<const MetaAttributeRecord*> attrs;
    EcranList<EcranLinkStep> steps = link->path();
    for (uint16_t i = 0; i < steps.size(); ++i) attrs.push_back(steps[i]->attribute());
    p = ecran_path_value_program(static_cast<uint16_t>(attrs.size()), attrs.data());
  }
  return p;
}

// Path query: from arg 0, an occurrence at the end of the path, back along
// every link attribute through its inverse (an identifier key of the inverse
// with the flag), each step into a new temporary, the step of the first
// attribute into arg 1; a link of a collection first tests the collection's
// discriminator against the attribute's class. A path that starts with a
// class scans it first into arg 1 (its identifier's order with the flag) and
// keeps the occurrences that the walk reaches, so that the starts come in
// that order; a path of a class alone yields its every occurrence.
MmHandle ecran_compile_path_query(uint16_t flag, uint16_t count, const void* const* elements) {
  return compile([&] {
    if (!count) {
      bd_op(bd_dupl, bd_arg(1), bd_arg(0));
      return;
    }
    uint16_t first = 0, tmp = 0, tests = 0;
    if (res_table_contains(elements[0], META_T_CLASS)) {
      const MetaClassRecord* cls = static_cast<const MetaClassRecord*>(elements[0]);
      const MetaKeyRecord* id = flag ? bd_class_identifier(cls) : nullptr;
      if (id) bd_op(bd_stable, id, bd_arg(1));
      else bd_op(bd_table, cls, bd_arg(1));
      first = 1;
    }
    BdTagged from = bd_arg(0);
    for (int i = count - 1; i >= first; --i) {
      const MetaAttributeRecord* a = static_cast<const MetaAttributeRecord*>(elements[i]);
      const MetaLinkRecord* link = a->link();
      if (!link || !link->inverse()) err_raise(ECRAN_ERR_TABLES);
      BdTagged out = i == first && !first ? bd_arg(1) : bd_tmp(tmp++);
      if (const MetaCollectionRecord* coll = link->collection()) {
        uint16_t t = tmp++;
        BdValueRoom code{};
        uint32_t c = a->owner_class()->code();
        bd_value_set(&code, static_cast<uint16_t>(coll->discriminator()->type()->code()), &c);
        bd_op(bd_consulter, from, coll->discriminator(), bd_tmp(t));
        bd_op(bd_eq, bd_tmp(t), bd_prog_const(&code));
        bd_op(bd_continue);
        if (tests++) bd_op(bd_and);
      }
      const MetaKeyRecord* keyed = nullptr;
      MetaList<MetaKeyRecord> keys = link->inverse()->keys();
      for (uint16_t k = 0; flag && k < keys.size() && !keyed; ++k)
        if (keys[k]->kind() == META_KEY_IDENTIFIER) keyed = keys[k];
      if (keyed) bd_op(bd_sjoin, from, keyed, out);
      else bd_op(bd_join, from, link->inverse()->attribute(), out);
      from = out;
    }
    if (first && count > 1) bd_op(bd_eq, from, bd_arg(1));
  });
}

MmHandle ecran_path_query(uint16_t flag, uint16_t count, const void* const* elements) {
  std::vector<const void*> key(elements, elements + count);
  key.push_back(reinterpret_cast<const void*>(uintptr_t{flag}));
  MmHandle& p = current_caches().queries[key];
  if (!p) p = ecran_compile_path_query(flag, count, elements);
  return p;
}

// Page-link programs: the occurrence a navigation item opens, reached from
// the single occurrence of the item's field's block along the field's path
// and attribute; with a role word the item applies only when the occurrence
// reached has that class code as its role type. Consecutive links with the
// same attributes share one program.
MmHandle ecran_compile_page_links(const ResList* links) {
  MmHandle last = 0;
  std::vector<const MetaAttributeRecord*> previous;
  uint32_t previous_word = 0;
  for (ResCell* cell : *links) {
    auto* l = reinterpret_cast<EcranPageLink*>(cell);
    if (!l->item() || !l->field()) continue;
    std::vector<const MetaAttributeRecord*> attrs = value_path(l->field());
    if (attrs.size() > ECRAN_PATH_MAX) err_raise(ECRAN_ERR_TABLES);
    MmHandle& p = slot(current_caches().links, ecran_record_index(l, ECRAN_T_PAGE_LINK));
    if (!(last && attrs == previous && l->word() == previous_word)) {
      if (l->word() == ECRAN_NO_ROLE_TEST) {
        last = ecran_path_value_program(static_cast<uint16_t>(attrs.size()), attrs.data());
      } else {
        last = compile([&] {
          BdTagged from = bd_arg(0);
          for (size_t i = 0; i < attrs.size(); ++i) {
            BdTagged out = i + 1 == attrs.size() ? bd_arg(1) : bd_tmp(static_cast<uint16_t>(i));
            bd_op(bd_join, from, attrs[i], out);
            from = out;
          }
          const MetaLinkRecord* reached = attrs.empty() ? nullptr : attrs.back()->link();
          const MetaAttributeRecord* role =
              reached ? bd_name_attr_for_class(reached->target(), bd_attr_name_find("type_role")) : nullptr;
          if (!role) err_raise(ECRAN_ERR_TABLES);
          BdValueRoom code{};
          uint32_t word = l->word();
          bd_value_set(&code, static_cast<uint16_t>(role->type()->code()), &word);
          uint16_t t = static_cast<uint16_t>(attrs.size());
          bd_op(bd_consulter, bd_arg(1), role, bd_tmp(t));
          bd_op(bd_eq, bd_tmp(t), bd_prog_const(&code));
        });
      }
    }
    p = last;
    previous = attrs;
    previous_word = l->word();
  }
  return last;
}

MmHandle ecran_page_link_program(EcranPageLink* link) {
  MmHandle& p = slot(current_caches().links, ecran_record_index(link, ECRAN_T_PAGE_LINK));
  if (!p && link->popup()) ecran_compile_page_links(link->popup()->links().list);
  return current_caches().links[ecran_record_index(link, ECRAN_T_PAGE_LINK)];
}

void ecran_page_link_target(EcranInstance* inst, EcranPageLink* link, BdObjectKey* out) {
  *out = BdObjectKey{};
  out->null = 1;
  BdObjectKey from{};
  ecran_block_single(inst, link->field()->block(), &from);
  MmHandle p = from.null ? 0 : ecran_page_link_program(link);
  if (p) ecran_path_value(p, &from, out);
}

// ---------------------------------------------------------------- attach filters

const MetaAttributeRecord* ecran_schema_attr(const char* cls, const char* name) {
  const MetaAttributeRecord* a = bd_class_attr_by_name(bd_class_by_name(cls), name);
  if (!a) err_raise(ECRAN_ERR_TABLES);
  return a;
}

namespace {

// The candidates' tests, each one equality on the stack of the program's
// conditions, which the caller joins.
void flag_is_false(BdTagged from, const MetaAttributeRecord* flag, uint16_t tmp) {
  bd_op(bd_consulter, from, flag, bd_tmp(tmp));
  bd_op(bd_eq, bd_tmp(tmp), bd_false());
}
void equals_number(BdTagged from, const MetaAttributeRecord* a, uint16_t tmp, uint32_t number) {
  BdValueRoom c{};
  uint8_t payload[4] = {};
  std::memcpy(payload, &number, sizeof number);  // little-endian: a 16-bit type reads the low half
  bd_value_set(&c, static_cast<uint16_t>(a->type()->code()), payload);
  bd_op(bd_consulter, from, a, bd_tmp(tmp));
  bd_op(bd_eq, bd_tmp(tmp), bd_prog_const(&c));
}
uint32_t class_code(const char* name) {
  const MetaClassRecord* c = bd_class_by_name(name);
  if (!c) err_raise(ECRAN_ERR_TABLES);
  return c->code();
}

}  // namespace

MmHandle ecran_hierarchy_column_program() {
  return compile([] {
    bd_op(bd_join, bd_arg(0), "le_noeud_struct", bd_tmp(0));  // of whichever class the candidate has
    bd_op(bd_consulter, bd_tmp(0), ecran_schema_attr("noeud_struct", "nom_hierar"), bd_arg(1));
  });
}

MmHandle ecran_class_filter_program(const MetaClassRecord* cls, uint16_t structure_screen, uint16_t mode) {
  MmHandle p = 0;
  const char* name = cls ? cls->name() : "";
  auto named = [](const char* n) { return bd_class_by_name(n); };
  if (std::strcmp(name, "represent") == 0) {
    p = compile([&] {
      const MetaKeyRecord* id = bd_class_identifier(cls);
      if (id) bd_op(bd_stable, id, bd_arg(0));
      else bd_op(bd_table, cls, bd_arg(0));
      equals_number(bd_arg(0), ecran_schema_attr("represent", "type_role"), 0, class_code("autre_repres"));
    });
  } else if (std::strcmp(name, "composante") == 0) {
    p = compile([&] {
      bd_op(bd_table, named("represent"), bd_tmp(0));
      bd_op(bd_join, bd_tmp(0), ecran_schema_attr("represent", "les_composante"), bd_arg(0));
      bd_op(bd_join, bd_arg(0), ecran_schema_attr("composante", "le_categ_comp"), bd_tmp(1));
      flag_is_false(bd_tmp(1), ecran_schema_attr("categ_comp", "est_quillstar"), 2);
      equals_number(bd_tmp(1), ecran_schema_attr("categ_comp", "struct_itc"), 3, structure_screen ? 0 : 1);
      bd_op(bd_and);
    });
  } else if (std::strcmp(name, "caract") == 0) {
    p = compile([&] {
      bd_op(bd_table, named("represent"), bd_tmp(0));
      bd_op(bd_join, bd_tmp(0), ecran_schema_attr("represent", "les_composante"), bd_tmp(1));
      bd_op(bd_join, bd_tmp(1), ecran_schema_attr("composante", "les_caract"), bd_arg(0));
      bd_op(bd_join, bd_tmp(1), ecran_schema_attr("composante", "le_categ_comp"), bd_tmp(2));
      flag_is_false(bd_tmp(2), ecran_schema_attr("categ_comp", "est_quillstar"), 3);
    });
  } else if (std::strcmp(name, "categ_comp") == 0) {
    p = compile([&] {
      bd_op(bd_table, named("projet"), bd_tmp(0));
      bd_op(bd_join, bd_tmp(0), ecran_schema_attr("projet", "les_categ_comp"), bd_arg(0));
      flag_is_false(bd_arg(0), ecran_schema_attr("categ_comp", "est_quillstar"), 1);
      if (structure_screen) {
        equals_number(bd_arg(0), ecran_schema_attr("categ_comp", "struct_itc"), 2, 0);
        bd_op(bd_and);
      }
    });
  } else if (std::strcmp(name, "categ_corresp") == 0) {
    p = compile([&] {
      bd_op(bd_table, named("projet"), bd_tmp(0));
      bd_op(bd_join, bd_tmp(0), ecran_schema_attr("projet", "les_categ_corresp"), bd_arg(0));
      flag_is_false(bd_arg(0), ecran_schema_attr("categ_corresp", "est_quillstar"), 1);
    });
  } else if (std::strcmp(name, "sous_struct") == 0) {
    p = compile([&] {
      bd_op(bd_table, named("projet"), bd_tmp(0));
      bd_op(bd_join, bd_tmp(0), ecran_schema_attr("projet", "les_noeud_struct"), bd_tmp(1));
      equals_number(bd_tmp(1), ecran_schema_attr("noeud_struct", "type_role"), 2, class_code("sous_struct"));
      bd_op(bd_continue);
      bd_op(bd_join, bd_tmp(1), ecran_schema_attr("noeud_struct", "le_role"), bd_arg(0));
      equals_number(bd_arg(0), ecran_schema_attr("sous_struct", "categorie"), 3, mode);
      bd_op(bd_and);
    });
  }
  return p;
}

void ecran_attach_filter_program(EcranBlock* block, MmHandle* out, uint16_t mode) {
  bool structure_screen = block->screen() && std::strcmp(block->screen()->name(), "evkp_structure") == 0;
  *out = ecran_class_filter_program(block->cls(), structure_screen, mode);
}
