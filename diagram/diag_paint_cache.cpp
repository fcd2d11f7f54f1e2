#include "diagram/diag_paint_cache.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "diagram/diag_index.h"
#include "diagram/rg.h"
#include "foundation/err.h"
#include "objectdb/base.h"
#include "objectdb/meta.h"
#include "objectdb/object.h"
#include "objectdb/op.h"
#include "objectdb/prog.h"
#include "objectdb/service.h"
#include "objectdb/trans.h"
#include "shell/mdoc_query.h"
#include "shell/shell_desc.h"

namespace {

// The attributes a row holds, in the order of the rows program's outputs.
enum Field : uint16_t { F_HIDDEN, F_SURFACE, F_OUTLINED, F_FORE, F_BACK, F_TEXT, F_KIND, F_COUNT };
constexpr uint16_t kFieldAttrs[F_COUNT] = {
    MDOC_A_REP_GRAPHIQUE_EST_CACHE, MDOC_A_REP_GRAPHIQUE_SURF,     MDOC_A_REP_GRAPHIQUE_EST_EVIDENCE,
    MDOC_A_REP_GRAPHIQUE_COULEUR,   MDOC_A_REP_GRAPHIQUE_COUL_BGD, MDOC_A_REP_GRAPHIQUE_COUL_TXT,
    MDOC_A_REP_GRAPHIQUE_LE_ROLE,
};

// The class and attributes the services follow, resolved for one schema.
struct Watched {
  uint32_t schema = 0;
  const MetaClassRecord* rep = nullptr;
  const MetaAttributeRecord* selected = nullptr;
  const MetaAttributeRecord* fields[F_COUNT] = {};
  std::unordered_map<const MetaClassRecord*, bool> links_to_rep;  // by class, as asked
};
Watched g_watched;

const Watched& watched() {
  uint32_t schema = bd_context().schema;
  if (schema == g_watched.schema) return g_watched;
  g_watched = Watched{};
  g_watched.schema = schema;
  g_watched.rep = bd_class_by_name("rep_graphique");
  if (g_watched.rep) {
    g_watched.selected = mdoc_attr(MDOC_A_REP_GRAPHIQUE_EST_SELECT);
    for (uint16_t f = 0; f < F_COUNT; ++f) g_watched.fields[f] = mdoc_attr(kFieldAttrs[f]);
  }
  return g_watched;
}

// Whether an object of the class may hold a link whose inverse the store
// mirrors into a rep_graphique without its write service.
bool links_to_rep(const MetaClassRecord* cls) {
  Watched& w = g_watched;
  auto [it, fresh] = w.links_to_rep.try_emplace(cls, false);
  if (!fresh) return it->second;
  MetaList<MetaLinkRecord> links = cls->links_out();
  for (uint16_t i = 0; i < links.size() && !it->second; ++i) it->second = links[i] && links[i]->target() == w.rep;
  return it->second;
}

int field_of(const Watched& w, const MetaAttributeRecord* attr) {
  for (int f = 0; f < F_COUNT; ++f)
    if (w.fields[f] == attr) return f;
  return -1;
}

void put_colour(const BdValue& v, bool* has, GpColour* out) {
  *has = !v.null;
  *out = GpColour{};
  if (!v.null) std::memcpy(out, v.payload(), sizeof *out);
}

void put_field(DiagPaintRow& row, int f, const BdValue& v) {
  switch (f) {
    case F_HIDDEN: row.visible = !v.null && rg_flag_value(v) == 0; break;
    case F_SURFACE:
      row.has_surface = !v.null;
      row.surface = rg_rect_value(v);
      break;
    case F_OUTLINED: row.outlined = rg_flag_value(v); break;
    case F_FORE: put_colour(v, &row.has_fore, &row.fore); break;
    case F_BACK: put_colour(v, &row.has_back, &row.back); break;
    case F_TEXT: put_colour(v, &row.has_text, &row.text); break;
    default:
      row.kind = BdObjectKey{};
      if (v.null) row.kind.null = 1;
      else bd_key_set(&row.kind, bd_key_handle(&v));
      row.kind_class = bd_obj_class(&row.kind);
      break;
  }
}

// One diagram's rows and those whose drawn values were written since read.
struct Diagram {
  std::shared_ptr<DiagPaintRows> rows;
  std::vector<uint32_t> marked;
  std::vector<uint8_t> is_marked;
};

// A kept value of diag_paint_memo and the signature it was made under.
struct Memo {
  std::shared_ptr<const void> value;
  uint64_t signature = 0;
};

// The kept values by key (object << 16 | slot, never 0), in one array
// probed in line: a paint asks for one or two of them for every figure.
class MemoTable {
 public:
  bool empty() const { return live_ == 0; }
  const Memo* find(uint64_t key) const {
    if (slots_.empty()) return nullptr;
    for (size_t i = start(key);; i = (i + 1) & mask()) {
      if (slots_[i].key == key) return &slots_[i].memo;
      if (slots_[i].key == kFree) return nullptr;
    }
  }
  void put(uint64_t key, Memo memo) {
    if ((used_ + 1) * 2 > slots_.size()) rehash();
    size_t at = SIZE_MAX, i = start(key);
    for (;; i = (i + 1) & mask()) {
      if (slots_[i].key == key) {
        slots_[i].memo = std::move(memo);
        return;
      }
      if (slots_[i].key == kGone && at == SIZE_MAX) at = i;
      if (slots_[i].key == kFree) break;
    }
    if (at == SIZE_MAX) {
      at = i;
      ++used_;
    }
    slots_[at] = Slot{key, std::move(memo)};
    ++live_;
  }
  void erase(uint64_t key) {
    if (slots_.empty()) return;
    for (size_t i = start(key); slots_[i].key != kFree; i = (i + 1) & mask())
      if (slots_[i].key == key) {
        slots_[i] = Slot{kGone, Memo{}};
        --live_;
        return;
      }
  }

 private:
  static constexpr uint64_t kFree = 0, kGone = UINT64_MAX;
  struct Slot {
    uint64_t key = kFree;
    Memo memo;
  };
  size_t mask() const { return slots_.size() - 1; }
  size_t start(uint64_t key) const { return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 20) & mask(); }
  // Twice as large when half the live ones would fill a quarter, else as
  // large without the gone ones.
  void rehash() {
    size_t size = slots_.empty() ? 64 : slots_.size();
    if ((live_ + 1) * 4 > size) size *= 2;
    std::vector<Slot> old(size);
    old.swap(slots_);
    live_ = used_ = 0;
    for (Slot& s : old)
      if (s.key != kFree && s.key != kGone) put(s.key, std::move(s.memo));
  }
  std::vector<Slot> slots_;
  size_t live_ = 0, used_ = 0;  // used: live and gone
};

// A base's rows, and where each object stands in them: the rep_graphique
// by diagram and row, the kind objects and diagrams named; its kept values
// by object and slot, and the values that read each object.
struct Base {
  uint32_t swaps = 0;
  const ResTableDesc* schema = nullptr;  // the image the classes and attributes are from
  std::unordered_map<MmHandle, Diagram> diagrams;
  std::unordered_map<MmHandle, std::pair<MmHandle, uint32_t>> rows_of;
  std::unordered_map<MmHandle, MmHandle> kinds;
  MemoTable memos;
  std::unordered_map<MmHandle, std::vector<uint64_t>> readers;
};
std::unordered_map<MmHandle, Base> g_bases;
bool g_bypass = false;
uint32_t g_made = 0, g_memos_made = 0;
MmHandle g_program = 0;
// The objects the running make() has read; null when none runs.
std::vector<MmHandle>* g_recording = nullptr;
// How many DiagPaintKeeping scopes are open.
uint32_t g_keeping = 0;
// Counts the changes the services saw, so that a make() during which the
// store changed keeps nothing.
uint64_t g_changes = 0;

// The record of the base the open DiagPaintKeeping scopes work on, while
// it stands; null when unknown.
Base* g_keeping_base = nullptr;
MmHandle g_keeping_handle = 0;

void drop_current() {
  g_keeping_base = nullptr;
  g_bases.erase(bd_base_current());
}

Base* current() {
  auto it = g_bases.find(bd_base_current());
  return it == g_bases.end() ? nullptr : &it->second;
}

// The current base's record; a log swapped, or another schema image
// loaded, since it was made empties it first.
Base& current_made() {
  Base* b = current();
  if (b && (b->swaps != bd_log_swaps || b->schema != meta_schema())) {
    drop_current();
    b = nullptr;
  }
  if (b) return *b;
  g_keeping_base = nullptr;
  Base& made = g_bases[bd_base_current()];
  made.swaps = bd_log_swaps;
  made.schema = meta_schema();
  return made;
}

// The kept values that read the object go.
void drop_readers(Base& b, MmHandle object) {
  auto it = b.readers.find(object);
  if (it == b.readers.end()) return;
  for (uint64_t key : it->second) b.memos.erase(key);
  b.readers.erase(it);
}

bool is_link(const MetaAttributeRecord* attr) { return attr->link() || attr->collection(); }
MmHandle handle_of(const BdValue* v) { return v && !v->null ? bd_key_handle(v) : 0; }

// The services.

BdCreateFn g_create_previous = nullptr;
BdDeleteFn g_delete_previous = nullptr;
BdReadFn g_read_previous = nullptr;
BdWriteFn g_write_previous = nullptr;
BdCloseFn g_close_previous = nullptr;

void on_create(BdValue* out, const MetaClassRecord* cls) {
  g_create_previous(out, cls);
  ++g_changes;
  if (cls && cls == watched().rep) drop_current();
}

void on_delete(const BdValue* object) {
  ++g_changes;
  if (Base* b = current()) {
    MmHandle h = handle_of(object);
    drop_readers(*b, h);
    const MetaClassRecord* cls = h ? bd_obj_class(object) : nullptr;
    const Watched& w = watched();
    if (b->rows_of.count(h) || b->kinds.count(h) || b->diagrams.count(h) || cls == w.rep || (cls && links_to_rep(cls)))
      drop_current();
  }
  g_delete_previous(object);
}

// A read of a link records its target besides: the store clears the link
// without a write when the target is deleted.
void on_read(const BdValue* object, const MetaAttributeRecord* attr, BdValue* out) {
  g_read_previous(object, attr, out);
  if (!g_recording) return;
  if (MmHandle h = handle_of(object)) g_recording->push_back(h);
  if (attr && is_link(attr))
    if (MmHandle target = handle_of(out)) g_recording->push_back(target);
}

// The values that read the object go; for a link, those that read its old
// or its new target too, whose inverse links the store mirrors without a
// write.
void drop_written(const BdValue* object, const MetaAttributeRecord* attr, const BdValue* value, MmHandle old_target) {
  Base* b = current();
  if (!b || b->memos.empty()) return;
  drop_readers(*b, handle_of(object));
  if (!is_link(attr)) return;
  drop_readers(*b, old_target);
  drop_readers(*b, handle_of(value));
}

void on_write(const BdValue* object, const MetaAttributeRecord* attr, BdValue* value) {
  MmHandle old_target = 0;
  Base* kept = attr ? current() : nullptr;
  if (kept && !kept->memos.empty() && is_link(attr)) {
    // A link that cannot be read before the write leaves its old target
    // unknown: every kept value goes.
    BdValueRoom old{};
    if (err_catch([&] { g_read_previous(object, attr, &old); })) kept->memos = MemoTable{};
    else old_target = handle_of(&old);
  }
  g_write_previous(object, attr, value);
  ++g_changes;
  if (!attr) return;
  drop_written(object, attr, value, old_target);
  Base* b = current();
  if (!b) return;
  const Watched& w = watched();
  if (attr->owner_class() == w.rep) {
    if (attr == w.selected) return;
    if (field_of(w, attr) < 0) {
      drop_current();
      return;
    }
    auto at = b->rows_of.find(bd_key_handle(object));
    if (at == b->rows_of.end()) return;
    Diagram& d = b->diagrams[at->second.first];
    uint32_t i = at->second.second;
    if (!d.is_marked[i]) {
      d.is_marked[i] = 1;
      d.marked.push_back(i);
    }
    return;
  }
  if (attr->link() && attr->link()->target() == w.rep) drop_current();
}

void on_close(MmHandle base) {
  g_keeping_base = nullptr;
  g_bases.erase(base);
  g_close_previous(base);
}

// Hooked once per run of the store: a store that started again has none of
// the services, nor any base the rows knew.
void hook_services() {
  if (diag_write_hooked(on_write)) return;
  g_keeping_base = nullptr;
  g_bases.clear();
  g_watched = Watched{};
  g_program = 0;
  bd_hook_install<BD_SVC_CREATE>(on_create, &g_create_previous);
  bd_hook_install<BD_SVC_DELETE>(on_delete, &g_delete_previous);
  bd_hook_install<BD_SVC_READ>(on_read, &g_read_previous);
  bd_hook_install<BD_SVC_WRITE>(on_write, &g_write_previous);
  bd_hook_install<BD_SVC_BASE_CLOSE>(on_close, &g_close_previous);
}

// The rows program: argument 0 the diagram; out 1 each object in drawing
// order, 2 to 8 its fields in the order of Field.
MmHandle rows_program(const Watched& w) {
  return bd_prog_cached(&g_program, [&] {
    bd_op(bd_sjoin, bd_arg(0), mdoc_drawing_order(), bd_arg(1));
    for (uint16_t f = 0; f < F_COUNT; ++f) bd_op(bd_consulter, bd_arg(1), w.fields[f], bd_arg(static_cast<uint16_t>(f + 2)));
  });
}

void make(Base& b, MmHandle diagram, const BdValue* key, const Watched& w) {
  auto rows = std::make_shared<DiagPaintRows>();
  BdObjectKey object{};
  BdValueRoom v[F_COUNT]{};
  BdCursor c = bd_cursor_open(rows_program(w), key, &object, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6]);
  ErrCode code = err_catch([&] {
    while (bd_cursor_fetch(c)) {
      DiagPaintRow row;
      row.object = bd_key_handle(&object);
      for (int f = 0; f < F_COUNT; ++f) put_field(row, f, v[f]);
      rows->push_back(row);
    }
  });
  bd_cursor_close(c);
  if (code) err_raise(code);
  ++g_made;
  for (uint32_t i = 0; i < rows->size(); ++i) {
    const DiagPaintRow& row = (*rows)[i];
    b.rows_of[row.object] = {diagram, i};
    if (!row.kind.null) b.kinds[bd_key_handle(&row.kind)] = diagram;
  }
  Diagram& d = b.diagrams[diagram];
  d.is_marked.assign(rows->size(), 0);
  d.marked.clear();
  d.rows = std::move(rows);
}

// Reads the marked rows again; a kind object that changed is filed anew.
void refresh(Base& b, MmHandle diagram, Diagram& d, const Watched& w) {
  for (uint32_t i : d.marked) {
    DiagPaintRow& row = (*d.rows)[i];
    BdObjectKey object{};
    bd_key_set(&object, row.object);
    for (int f = 0; f < F_COUNT; ++f) {
      BdValueRoom v{};
      bd_service<BD_SVC_READ>(&object, w.fields[f], &v);
      put_field(row, f, v);
    }
    if (!row.kind.null) b.kinds[bd_key_handle(&row.kind)] = diagram;
    d.is_marked[i] = 0;
  }
  d.marked.clear();
}

}  // namespace

std::shared_ptr<const DiagPaintRows> diag_paint_rows(const BdValue* diagram) {
  if (g_bypass || !diagram || diagram->null || !bd_base_current()) return nullptr;
  hook_services();
  const Watched& w = watched();
  if (!w.rep) return nullptr;
  Base* b = &current_made();
  MmHandle h = bd_key_handle(diagram);
  if (!b->diagrams.count(h)) {
    if (bd_trans_depth() != 0 || bd_in_commit || bd_context().walk_mode) return nullptr;
    make(*b, h, diagram, w);
  }
  Diagram& d = b->diagrams[h];
  // A diagram a paint is walking keeps its rows: a mark made meanwhile is
  // read at the next question.
  if (!d.marked.empty()) {
    if (d.rows.use_count() > 1) d.rows = std::make_shared<DiagPaintRows>(*d.rows);
    refresh(*b, h, d, w);
  }
  return d.rows;
}

std::shared_ptr<const void> diag_paint_memo_any(MmHandle object, uint16_t slot, uint64_t signature,
                                                DiagMemoMake make, void* context) {
  if (!g_keeping || g_bypass || g_recording || !object || !bd_base_current() || bd_in_commit ||
      bd_context().walk_mode)
    return make(context);
  uint64_t key = uint64_t{object} << 16 | slot;
  {
    // A scope's walk asks once an object: the base's record is found once a scope.
    if (!g_keeping_base || g_keeping_handle != bd_base_current() || g_keeping_base->swaps != bd_log_swaps ||
        g_keeping_base->schema != meta_schema()) {
      g_keeping_base = &current_made();
      g_keeping_handle = bd_base_current();
    }
    Base& b = *g_keeping_base;
    const Memo* kept = b.memos.find(key);
    if (kept && kept->signature == signature) return kept->value;
  }
  std::vector<MmHandle> read{object};
  uint64_t changes = g_changes;
  std::shared_ptr<const void> value;
  {
    struct Recording {
      explicit Recording(std::vector<MmHandle>* r) { g_recording = r; }
      ~Recording() { g_recording = nullptr; }
    } recording(&read);
    value = make(context);
  }
  if (g_changes != changes) return value;
  Base& b = current_made();
  b.memos.put(key, Memo{value, signature});
  std::sort(read.begin(), read.end());
  read.erase(std::unique(read.begin(), read.end()), read.end());
  for (MmHandle h : read) {
    std::vector<uint64_t>& keys = b.readers[h];
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
  }
  ++g_memos_made;
  return value;
}

uint32_t diag_paint_memo_made() { return g_memos_made; }

DiagPaintKeeping::DiagPaintKeeping() {
  if (bd_base_current()) hook_services();
  ++g_keeping;
}

DiagPaintKeeping::~DiagPaintKeeping() {
  if (--g_keeping == 0) g_keeping_base = nullptr;
}

std::vector<uint32_t> diag_paint_selected_rows(const BdValue* diagram, const DiagPaintRows& rows) {
  std::vector<uint32_t> out;
  Base* b = current();
  if (!b) return out;
  MmHandle h = handle_of(diagram);
  const MetaAttributeRecord* flag = watched().selected;
  for (const BdObjectKey& k : diag_maybe_selected(diagram)) {
    auto at = b->rows_of.find(bd_key_handle(&k));
    if (at == b->rows_of.end() || at->second.first != h) continue;
    uint32_t i = at->second.second;
    if (i >= rows.size() || rows[i].object != at->first) continue;
    BdValueRoom v{};
    bd_service<BD_SVC_READ>(&k, flag, &v);
    if (!v.null && rg_flag_value(v) == 1) out.push_back(i);
  }
  std::sort(out.begin(), out.end());
  return out;
}

void diag_paint_rows_bypass(bool on) {
  g_bypass = on;
  g_keeping_base = nullptr;
  g_bases.clear();
}

uint32_t diag_paint_rows_made() { return g_made; }
