/*
 * Keeps a stack of scopes, each with six paged lists of the resources an operation has acquired,
 * so that an abort can release them. The wrappers acquire or release through the modules for
 * memory, arrays, files and streams, and add or remove the entry in the innermost scope's lists.
 * They reach those lists through a cached copy of the top scope, which must be refreshed after
 * every push and pop. trk_module_init has to run before the first trk_begin.
 */
#include "foundation/trk.h"

#include <cstddef>

namespace {

constexpr uint16_t kSpace = 1;            // the program's one memory space
constexpr uint16_t kPageBytes = 16384;    // bytes of a page of the tracker's arrays
constexpr uint16_t kGrowth = 4;
constexpr uint16_t kScopesPerPage = 256;

// A scope: its six registration lists (paged arrays) and the callback its
// abort runs. The lists, in the order of the record:
enum TrkList : int {
  kBlocks,   // MmHandle of memory blocks
  kArrays,   // MmHandle of paged arrays
  kTables,   // ArrTable* of table locks
  kWindows,  // pl::HWND of windows
  kFiles,    // FileRef of file references
  kStreams,  // StrmStream copies of open streams, found again by their id
  kListCount
};
// Indexed by TrkList, so the sizes must stay in the enum's order; trk_begin creates list i with
// elements of size i.
constexpr uint16_t kElementSizes[kListCount] = {sizeof(MmHandle), sizeof(MmHandle), sizeof(ArrTable*),
                                                sizeof(pl::HWND), sizeof(FileRef),  sizeof(StrmStream)};
struct TrkScope {
  MmHandle lists[kListCount];
  uint32_t callback_arg;
  TrkCallback callback;
};

MmHandle g_stack = 0;     // paged array of TrkScope, the current scope last
// The copy holds the same list handles as the stack element, so a registration made through it
// lands in the scope's own lists.
TrkScope g_current{};     // a copy of the last element, for the wrappers
bool g_has_current = false;

void nothing(pl::HWND) {}

void refresh_current() {
  g_has_current = g_stack && arr_count(g_stack) > 0;
  if (g_has_current) arr_get(g_stack, ARR_END, &g_current, 1);
}

// Skips zero handles, which lets trk_begin pass a scope whose lists were only partly created.
void destroy_lists(TrkScope& s) {
  for (MmHandle list : s.lists)
    if (list) arr_destroy(list);
}

template <class T>
void add(TrkList list, const T& value) {
  if (g_has_current) arr_insert(g_current.lists[list], ARR_END, &value, 1);
}

template <class T>
void forget(TrkList list, const T& value) {
  // Looks in the innermost scope only, so a resource should be released in the scope that
  // registered it.
  if (g_has_current) arr_remove_value(g_current.lists[list], &value);
}

// Releases the elements of one list in registration order, each under its
// own frame, then destroys the list; false when anything failed.
template <class T, class F>
bool release_all(MmHandle list, F&& release) {
  // The inner frame lets the walk go on after an element fails. The outer one catches a failure of
  // the array calls themselves, which ends the walk but still lets the list be destroyed.
  bool all = true;
  ErrCode walk = err_catch([&] {
    uint32_t count = arr_count(list);
    for (uint32_t i = 0; i < count; ++i) {
      T element;
      arr_get(list, i, &element, 1);
      if (err_catch([&] { release(element); })) all = false;
    }
  });
  if (walk) all = false;
  if (err_catch([&] { arr_destroy(list); })) all = false;
  return all;
}

}  // namespace

void (*trk_close_window_hook)(pl::HWND) = nothing;

void trk_module_init() {
  arr_create(&g_stack, 0, sizeof(TrkScope), kScopesPerPage, kGrowth);
  g_has_current = false;
}

void trk_module_term() {
  if (!g_stack) return;
  uint32_t count = arr_count(g_stack);
  for (uint32_t i = 0; i < count; ++i) {
    TrkScope s;
    arr_get(g_stack, i, &s, 1);
    destroy_lists(s);
  }
  arr_destroy(g_stack);
  g_stack = 0;
  g_has_current = false;
}

void trk_begin(uint32_t arg, TrkCallback callback) {
  // Starts with every list 0: if creating kTables raises, the two lists before it are destroyed
  // and those from kWindows on are skipped.
  TrkScope s{};
  s.callback_arg = arg;
  s.callback = callback;
  ErrCode code = err_catch([&] {
    for (int i = 0; i < kListCount; ++i)
      arr_create(&s.lists[i], 0, kElementSizes[i], kPageBytes / kElementSizes[i], kGrowth);
    // Pushed last, so the stack never holds a scope with missing lists.
    arr_insert(g_stack, ARR_END, &s, 1);
  });
  if (code) {
    destroy_lists(s);
    err_raise(code);
  }
  refresh_current();
}

void trk_end() {
  if (!g_stack || arr_count(g_stack) == 0) return;
  TrkScope s;
  arr_get(g_stack, ARR_END, &s, 1);
  destroy_lists(s);
  arr_delete(g_stack, ARR_END, 1);
  refresh_current();
}

uint16_t trk_abort() {
  if (!g_stack || arr_count(g_stack) == 0) return 1;
  TrkScope s;
  arr_get(g_stack, ARR_END, &s, 1);
  // Popped before anything is released: a wrapper called from the callback or a release then works
  // on the enclosing scope, not on the lists being walked here.
  arr_delete(g_stack, ARR_END, 1);
  refresh_current();
  if (s.callback) s.callback(s.callback_arg);
  bool all = true;
  // The &= does not short-circuit, so a failure in one list does not keep the later ones from
  // being released.
  all &= release_all<StrmStream>(s.lists[kStreams], [](StrmStream& stream) {
    // The stream may already have been closed through another copy of its record; the check keeps
    // it from being closed twice.
    if (strm_is_open(stream)) strm_close(stream, nullptr);
  });
  all &= release_all<MmHandle>(s.lists[kBlocks], [](MmHandle h) {
    while (mm_lock_count(h) > 0) mm_unlock(h, 0);
    mm_release(h, 0);
  });
  all &= release_all<ArrTable*>(s.lists[kTables], [](ArrTable* t) { arr_table_unlock(t); });
  all &= release_all<MmHandle>(s.lists[kArrays], [](MmHandle a) { arr_destroy(a); });
  all &= release_all<pl::HWND>(s.lists[kWindows], [](pl::HWND w) { trk_close_window_hook(w); });
  all &= release_all<FileRef>(s.lists[kFiles], [](FileRef f) { file_free(f); });
  return all ? 1 : 0;
}

void trk_alloc(MmHandle* out, uint32_t size) {
  MmHandle h = mm_alloc(kSpace, size);
  ErrCode code = err_catch([&] { trk_add_block(h); });
  if (code) {
    mm_release(h, 1);
    err_raise(code);
  }
  *out = h;
}

void trk_add_block(MmHandle h) { add(kBlocks, h); }

void trk_release(MmHandle h) {
  // Released first: if this raises, the block is still registered and an abort tries it again.
  mm_release(h, 0);
  trk_forget_block(h);
}

void trk_forget_block(MmHandle h) { forget(kBlocks, h); }

void trk_array_create(MmHandle* out, uint32_t count, uint16_t element_size) {
  // With 6-byte elements a page holds 16384 / 6 = 2730. The size must be from 1 to 16384, since 0
  // divides by zero and a larger one gives 0 per page.
  trk_array_create_ex(out, count, element_size, static_cast<uint16_t>(kPageBytes / element_size), kGrowth);
}

void trk_array_create_ex(MmHandle* out, uint32_t count, uint16_t element_size, uint16_t per_page,
                         uint16_t growth) {
  MmHandle a = 0;
  arr_create(&a, count, element_size, per_page, growth);
  ErrCode code = err_catch([&] { trk_add_array(a); });
  if (code) {
    arr_destroy(a);
    err_raise(code);
  }
  *out = a;
}

void trk_add_array(MmHandle array) { add(kArrays, array); }

void trk_array_destroy(MmHandle array) {
  arr_destroy(array);
  trk_forget_array(array);
}

void trk_forget_array(MmHandle array) { forget(kArrays, array); }

ArrTable* trk_table_lock(MmHandle array) {
  ArrTable* t = arr_table_lock(array);
  ErrCode code = err_catch([&] { add(kTables, t); });
  if (code) {
    arr_table_unlock(t);
    err_raise(code);
  }
  return t;
}

void trk_table_unlock(ArrTable* table) {
  arr_table_unlock(table);
  trk_forget_table(table);
}

void trk_forget_table(ArrTable* table) { forget(kTables, table); }

void trk_add_window(pl::HWND window) { add(kWindows, window); }

void trk_close_window(pl::HWND window) {
  trk_close_window_hook(window);
  forget(kWindows, window);
}

void trk_add_file(FileRef file) { add(kFiles, file); }

void trk_release_file(FileRef file) {
  // Unregistered first, unlike blocks and arrays, so an abort does not free the file again if
  // file_free raises.
  trk_forget_file(file);
  file_free(file);
}

void trk_forget_file(FileRef file) { forget(kFiles, file); }

uint16_t trk_stream_open(StrmStream& s, uint16_t kind, uint16_t mode, const StrmData& data, const char* name) {
  uint16_t result = strm_open(s, kind, mode, data, name);
  if (result != STRM_OK) return result;
  ErrCode code = err_catch([&] { add(kStreams, s); });
  if (code) {
    // The stream already owns the caller's file here, so this close frees that too.
    strm_close(s, nullptr);
    err_raise(code);
  }
  return result;
}

uint16_t trk_stream_close(StrmStream& s, StrmHandover* out) {
  // Unregistered first: a close that raises half way is never run again by an abort.
  if (g_has_current) {
    uint32_t index = 0;
    // Found by id alone, so differences in the record's other fields do not matter. A stream
    // registered in an outer scope is not found and stays listed there, where an abort sees that
    // it is closed and skips it.
    if (arr_find_field(g_current.lists[kStreams], &s.id, &index, 0, offsetof(StrmStream, id), sizeof s.id))
      arr_delete(g_current.lists[kStreams], index, 1);
  }
  return strm_close(s, out);
}
