// The text types (CHAINE, IDENT, TEXTE, NOCASE) and FONTE: values whose payload
// is the MmHandle of a block.
#include <cstring>
#include <string>

#include "foundation/coll.h"
#include "foundation/mm_heap.h"
#include "foundation/val.h"

namespace {

constexpr char kBlank = ' ';
constexpr uint16_t kNoCaseFlags = COLL_TO_UPPER | COLL_UNACCENT;
constexpr size_t kNumberText = 8;  // a 16-bit number and its NUL

// A value's text, locked for as long as the reader lives; no handle reads as "".
class LockedText {
 public:
  explicit LockedText(MmHandle h) : h_(h) {
    if (h_) text_ = static_cast<const char*>(*mm_lock(h_, 0));
  }
  ~LockedText() {
    if (h_) mm_unlock(h_, 0);
  }
  LockedText(const LockedText&) = delete;
  LockedText& operator=(const LockedText&) = delete;
  const char* text() const { return text_; }

 private:
  MmHandle h_;
  const char* text_ = "";
};

MmHandle handle_of(const void* payload) {
  if (!payload) err_raise(VAL_ERR_NO_VALUE);
  MmHandle h;
  std::memcpy(&h, payload, sizeof h);
  return h;
}

void store_handle(void* payload, MmHandle h) {
  if (!payload) err_raise(VAL_ERR_NO_VALUE);
  std::memcpy(payload, &h, sizeof h);
}

void check_text_limit(size_t length) {
  if (length > VAL_TEXT_MAX) err_raise(VAL_ERR_BUFFER_TOO_SMALL);
}

// The block of the text compared first last time: a search compares the
// same text with many others. Good while the manager's epoch stays, since
// handles and places change only with it.
struct SeenText {
  uint64_t epoch = UINT64_MAX;
  MmHandle text = 0;
  MmBlock* block = nullptr;
  uint32_t ref = 0;
};
SeenText g_seen;

MmBlock* seen_block(MmHandle h, uint32_t* ref) {
  if (g_seen.epoch != g_mm.epoch || g_seen.text != h) {
    MmBlock* b = mm_quick_block(h, ref);
    if (!b) return nullptr;
    g_seen = SeenText{g_mm.epoch, h, b, *ref};
  }
  *ref = g_seen.ref;
  return g_seen.block;
}

// Two texts compared with both locked; when both are in memory the locks
// are quick pairs (comparing allocates nothing), which leave the manager as
// the locks would: b unlocked first, then a.
int16_t compare_texts(const void* a, const void* b, uint16_t flags) {
  MmHandle ha = handle_of(a), hb = handle_of(b);
  uint32_t ra = 0, rb = 0;
  MmBlock* ba = ha ? seen_block(ha, &ra) : nullptr;
  MmBlock* bb = hb ? mm_quick_block(hb, &rb) : nullptr;
  if (ba && bb && mm_quick_fits(ba, ha == hb ? 2 : 1) && mm_quick_fits(bb, 1)) {
    mm_swapout_prefetch(bb);
    int16_t c = coll_compare(reinterpret_cast<const char*>(mm_block_data(ba)),
                             reinterpret_cast<const char*>(mm_block_data(bb)), flags, 0);
    mm_quick_touch_two(bb, rb, 0, ba, ra, 0, 0);
    return c;
  }
  LockedText ta(ha), tb(hb);
  return coll_compare(ta.text(), tb.text(), flags, 0);
}

}  // namespace

MmHandle val_text_new(const char* text) {
  size_t n = std::strlen(text) + 1;
  MmHandle h = mm_alloc(VAL_SPACE, static_cast<uint32_t>(n));
  std::memcpy(mm_deref(h, 1), text, n);
  return h;
}

// A text is cut to the buffer: lists and messages show what fits.
void chaine_to_str(char* buffer, size_t size, const void* payload) {
  val_check_buffer(buffer);
  if (size == 0) err_raise(VAL_ERR_BUFFER_TOO_SMALL);
  LockedText t(handle_of(payload));
  val_text_copy(buffer, t.text(), size);
}

void ident_to_str(char* buffer, size_t size, const void* payload) { chaine_to_str(buffer, size, payload); }

void str_to_chaine(void* payload, const char* text) {
  if (!payload) err_raise(VAL_ERR_NO_VALUE);
  store_handle(payload, val_text_new(text));
}

void str_to_ident(void* payload, const char* text) {
  if (!payload) err_raise(VAL_ERR_NO_VALUE);
  std::string squeezed(std::strlen(text) + 1, '\0');
  size_t n = val_text_squeeze(squeezed.data(), text, squeezed.size());
  check_text_limit(n);
  store_handle(payload, val_text_new(squeezed.c_str()));
}

int16_t cmp_chaine(const void* a, const void* b) { return compare_texts(a, b, 0); }

int16_t cmp_nocase(const void* a, const void* b) { return compare_texts(a, b, kNoCaseFlags); }


uint16_t like_chaine(const void* text, const void* pattern) {
  LockedText t(handle_of(text)), p(handle_of(pattern));
  return coll_like_match(t.text(), p.text());
}

// FONTE: "face size style", the two numbers after the last two blanks.

void fonte_to_str(char* buffer, size_t size, const void* payload) {
  val_check_buffer(buffer);
  if (!payload) err_raise(VAL_ERR_NO_VALUE);
  FontValue f;
  std::memcpy(&f, payload, sizeof f);
  char number[kNumberText];
  std::string text;
  {
    LockedText face(f.face);
    text = face.text();
  }
  uint_to_str(number, sizeof number, &f.size);
  text += kBlank;
  text += number;
  uint_to_str(number, sizeof number, &f.style);
  text += kBlank;
  text += number;
  val_put_text(buffer, size, text.c_str(), text.size());
}

// A text with fewer than two blanks is all face, with size and style 0.
void str_to_fonte(void* payload, const char* text) {
  if (!payload) err_raise(VAL_ERR_NO_VALUE);
  std::string t(text);
  check_text_limit(t.size());
  FontValue f{};
  size_t last = t.rfind(kBlank);
  size_t before = last == std::string::npos || last == 0 ? std::string::npos : t.rfind(kBlank, last - 1);
  if (before != std::string::npos) {
    str_to_uint(&f.style, t.c_str() + last + 1);
    t[last] = 0;
    str_to_uint(&f.size, t.c_str() + before + 1);
    t.resize(before);
  }
  f.face = val_text_new(t.c_str());
  std::memcpy(payload, &f, sizeof f);
}
