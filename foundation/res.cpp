#include "foundation/res.h"

#include <algorithm>
#include <cstring>

#include "foundation/app.h"
#include "platform/resource.h"

// A type-2000 resource (little-endian), as the resource compiler writes it:
//
// | offset     | size      | field                                                  |
// |------------|-----------|--------------------------------------------------------|
// | 0          | 2 x 16    | per slot, the offset of its list from the resource's start; 0: no list |
// | list + 0   | 2         | count, the number of strings                           |
// | list + 2   | 2 x count | per string, its offset from the list's start           |
// | ...        | var       | the strings, each NUL-ended, in order                  |
//
// A type-3000 resource is one text, which ends at its first NUL or at the
// resource's end.

namespace {

constexpr uint16_t kBlockSpace = 1;  // the space the loaders' blocks are made in

uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// A resource of the program found, loaded and locked for the life of the
// object, unless keep_locked hands it to the caller.
class ResLoaded {
 public:
  ResLoaded(uint16_t type, uint16_t id) {
    pl::HINSTANCE instance = app_instance();
    pl::HRSRC found = pl::FindResource(instance, pl::MAKEINTRESOURCE(id), pl::MAKEINTRESOURCE(type));
    if (!found) err_raise(RES_ERR_MISSING);
    handle_ = pl::LoadResource(instance, found);
    bytes_ = static_cast<const uint8_t*>(pl::LockResource(handle_));
    if (!bytes_) {
      pl::FreeResource(handle_);
      err_raise(RES_ERR_MISSING);
    }
    size_ = pl::SizeofResource(instance, found);
  }
  ~ResLoaded() {
    if (!handle_) return;
    pl::UnlockResource(handle_);
    pl::FreeResource(handle_);
  }
  ResLoaded(const ResLoaded&) = delete;
  ResLoaded& operator=(const ResLoaded&) = delete;

  const uint8_t* bytes() const { return bytes_; }
  size_t size() const { return size_; }
  pl::HGLOBAL keep_locked() {
    pl::HGLOBAL h = handle_;
    handle_ = 0;
    return h;
  }

 private:
  pl::HGLOBAL handle_ = 0;
  const uint8_t* bytes_ = nullptr;
  size_t size_ = 0;
};

// One string list inside its locked resource, checked so that every offset
// read stays inside the resource.
class ResListView {
 public:
  explicit ResListView(uint16_t list)
      : resource_(pl::RT_STRINGLIST, static_cast<uint16_t>(list / RES_LISTS_PER_RESOURCE + 1)) {
    const uint8_t* bytes = resource_.bytes();
    size_t size = resource_.size();
    if (size < 2 * RES_LISTS_PER_RESOURCE) err_raise(RES_ERR_MISSING);
    size_t offset = get16(bytes + 2 * (list % RES_LISTS_PER_RESOURCE));
    if (offset == 0 || offset + 2 > size) err_raise(RES_ERR_MISSING);
    list_ = bytes + offset;
    room_ = size - offset;
    count_ = get16(list_);
    if (2 + 2 * static_cast<size_t>(count_) > room_) err_raise(RES_ERR_MISSING);
  }

  const uint8_t* list() const { return list_; }
  uint16_t count() const { return count_; }
  pl::HGLOBAL keep_locked() { return resource_.keep_locked(); }

  // String index: its offset from the list's start and its length.
  size_t string(uint16_t index, size_t* length) const {
    if (index >= count_) err_raise(RES_ERR_MISSING);
    size_t offset = get16(list_ + 2 + 2 * index);
    const void* nul = offset < room_ ? std::memchr(list_ + offset, 0, room_ - offset) : nullptr;
    if (!nul) err_raise(RES_ERR_MISSING);
    *length = static_cast<size_t>(static_cast<const uint8_t*>(nul) - (list_ + offset));
    return offset;
  }

 private:
  ResLoaded resource_;
  const uint8_t* list_ = nullptr;
  size_t room_ = 0;
  uint16_t count_ = 0;
};

void copy_cut(char* buffer, uint16_t size, const uint8_t* text, size_t length) {
  if (size == 0) return;
  size_t n = std::min(length, static_cast<size_t>(size - 1));
  std::memcpy(buffer, text, n);
  buffer[n] = '\0';
}

}  // namespace

uint16_t res_load_string(char* buffer, uint16_t size, uint16_t id) {
  int n = pl::LoadString(app_instance(), id, buffer, size);
  if (n <= 0) err_raise(RES_ERR_MISSING);
  return static_cast<uint16_t>(n);
}

const uint8_t* res_list_find(uint16_t list, pl::HGLOBAL* resource) {
  ResListView view(list);
  *resource = view.keep_locked();
  return view.list();
}

void res_list_count(uint16_t* count, uint16_t list) { *count = ResListView(list).count(); }

void res_list_string(char* buffer, uint16_t size, uint16_t list, uint16_t index) {
  ResListView view(list);
  size_t length = 0;
  size_t offset = view.string(index, &length);
  copy_cut(buffer, size, view.list() + offset, length);
}

uint16_t res_list_load(MmHandle* out, uint16_t list) {
  ResListView view(list);
  size_t length = 2;
  if (view.count() > 0) {
    size_t last = 0;
    length = view.string(static_cast<uint16_t>(view.count() - 1), &last) + last + 1;
  }
  MmHandle h = mm_alloc(kBlockSpace, static_cast<uint32_t>(length));
  std::memcpy(mm_deref(h, 1), view.list(), length);
  *out = h;
  return view.count();
}

void res_text_load(MmHandle* out, uint16_t id) {
  ResLoaded text(pl::RT_TEXT, id);
  const void* nul = text.size() ? std::memchr(text.bytes(), 0, text.size()) : nullptr;
  size_t length = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - text.bytes()) : text.size();
  MmHandle h = mm_alloc(kBlockSpace, static_cast<uint32_t>(length + 1));
  uint8_t* p = static_cast<uint8_t*>(mm_deref(h, 1));
  std::memcpy(p, text.bytes(), length);
  p[length] = 0;
  *out = h;
}
