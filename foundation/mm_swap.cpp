// Swap files: one per space, made on first need in the start-up directory
// under a temporary name beginning with "MMFP", deleted with the space.
//
// A swap file holds the raw bytes of the blocks at the offsets of their swap
// areas; it has no header:
//   offset               size          contents
//   descriptor offset    block size    the block's data as last written out
//   anything else        -             undefined (filler written in steps of 8,192)
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "foundation/mm_heap.h"
#include "platform/kernel.h"

namespace {

// A transfer that moved fewer bytes than asked: the disk is full, or else.
[[noreturn]] void transfer_failed() { mm_raise(errno == ENOSPC ? MM_ERR_DISK_FULL : MM_ERR_SWAP_FILE); }

void open_file(MmSpace& sp) {
  std::string name = pl::temp_file_name(g_mm.startup_dir, MM_SWAP_PREFIX);
  if (name.empty()) mm_raise(MM_ERR_SWAP_FILE);
  FILE* f = std::fopen(name.c_str(), "wb+");
  if (!f) {
    std::remove(name.c_str());
    mm_raise(MM_ERR_SWAP_FILE);
  }
  // Unbuffered, so that a full disk shows on the write that meets it.
  std::setvbuf(f, nullptr, _IONBF, 0);
  sp.file = f;
  sp.file_name = name;
  sp.file_length = 0;
}

void seek(FILE* f, uint64_t offset) {
  if (fseeko(f, static_cast<off_t>(offset), SEEK_SET) != 0) mm_raise(MM_ERR_SWAP_FILE);
}

// Grows the file in steps written from the swap buffer until it holds `end` bytes.
void extend_to(MmSpace& sp, uint64_t end) {
  while (end > sp.file_length) {
    if (!sp.file) open_file(sp);
    seek(sp.file, sp.file_length);
    errno = 0;
    if (std::fwrite(g_mm.swap_buffer, 1, MM_SWAP_STEP, sp.file) != MM_SWAP_STEP) transfer_failed();
    sp.file_length += MM_SWAP_STEP;
  }
}

template <class Move>
void transfer(uint16_t space, uint64_t offset, uint32_t size, Move move) {
  if (size == 0) return;
  MmSpace& sp = g_mm.spaces[space - 1];
  extend_to(sp, offset + size);
  seek(sp.file, offset);
  for (uint32_t done = 0; done < size;) {
    uint32_t piece = std::min(size - done, MM_SWAP_PIECE);
    errno = 0;
    if (move(sp.file, done, piece) != piece) transfer_failed();
    done += piece;
  }
}

// Moves the bytes of the blocks that are only on disk towards the front of
// the file through a work buffer; new offsets never pass old ones.
class PackMover {
 public:
  PackMover(uint16_t space, uint8_t* buffer) : space_(space), buffer_(buffer) {}

  // The new areas follow each other from offset 0, so the buffer always
  // holds the bytes of [target_, target_ + held_).
  void move(uint64_t from, uint32_t size) {
    for (uint32_t done = 0; done < size;) {
      if (held_ == MM_PACK_BUFFER) flush();
      uint32_t piece = std::min(size - done, MM_PACK_BUFFER - held_);
      mm_swap_read(space_, from + done, buffer_ + held_, piece);
      held_ += piece;
      done += piece;
    }
  }

  void flush() {
    mm_swap_write(space_, target_, buffer_, held_);
    target_ += held_;
    held_ = 0;
  }

 private:
  uint16_t space_;
  uint8_t* buffer_;
  uint32_t held_ = 0;
  uint64_t target_ = 0;
};

template <class F>
void for_each_live(MmSpace& sp, F&& f) {
  for (uint32_t n = 1; n <= sp.count; ++n) {
    MmHandle h = MmHandle(&sp - g_mm.spaces + 1) << 24 | n;
    MmDesc* d = mm_desc(h);
    if (!(d->size & MM_DESC_NOT_LIVE)) f(h, d);
  }
}

void pack_with(uint16_t space, uint8_t* buffer) {
  MmSpace& sp = g_mm.spaces[space - 1];
  sp.free_bytes = 0;
  sp.used_end = 0;
  if (sp.file) {
    std::vector<MmHandle> on_disk;
    for_each_live(sp, [&](MmHandle h, MmDesc* d) {
      if (!mm_desc_ref(d)) on_disk.push_back(h);
    });
    std::sort(on_disk.begin(), on_disk.end(),
              [](MmHandle a, MmHandle b) { return mm_desc(a)->offset < mm_desc(b)->offset; });
    PackMover mover(space, buffer);
    for (MmHandle h : on_disk) {
      MmDesc* d = mm_desc(h);
      uint32_t size = mm_desc_size(d);
      uint64_t from = d->offset;
      d->offset = static_cast<uint32_t>(sp.used_end);
      d->size = size;
      mover.move(from, size);
      sp.used_end += size;
    }
    mover.flush();
  }
  for_each_live(sp, [&](MmHandle h, MmDesc* d) {
    uint32_t ref = mm_desc_ref(d);
    if (!ref) return;
    uint32_t size = mm_desc_size(d);
    if (d->offset != sp.used_end && sp.file) mm_block(h)->flags |= MM_BLOCK_MODIFIED;
    d->offset = static_cast<uint32_t>(sp.used_end);
    d->size = size;
    mm_desc_set_ref(d, ref);
    sp.used_end += size;
  });
  mm_swap_areas_to_spares(space);
}

}  // namespace

void mm_swap_read(uint16_t space, uint64_t offset, void* data, uint32_t size) {
  transfer(space, offset, size, [data](FILE* f, uint32_t done, uint32_t piece) {
    return std::fread(static_cast<uint8_t*>(data) + done, 1, piece, f);
  });
}

void mm_swap_write(uint16_t space, uint64_t offset, const void* data, uint32_t size) {
  transfer(space, offset, size, [data](FILE* f, uint32_t done, uint32_t piece) {
    return std::fwrite(static_cast<const uint8_t*>(data) + done, 1, piece, f);
  });
}

void mm_swap_pack(uint16_t space) {
  uint8_t* buffer = mm_work_take(MM_PACK_BUFFER);
  try {
    pack_with(space, buffer);
  } catch (const ErrRaised&) {
    mm_work_give(buffer);
    throw;
  }
  mm_work_give(buffer);
}

void mm_swap_close(uint16_t space) {
  MmSpace& sp = g_mm.spaces[space - 1];
  if (!sp.file) return;
  std::fclose(sp.file);
  std::remove(sp.file_name.c_str());
  sp.file = nullptr;
  sp.file_name.clear();
  sp.file_length = 0;
}
