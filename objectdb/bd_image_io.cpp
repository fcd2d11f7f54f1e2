#include <algorithm>
#include <cstring>

#include "objectdb/bd_image.h"

// The buffered I/O of images: one 4,096-byte buffer over the file, for one
// image at a time. Reads raise BD_ERR_IMAGE_SHORT when the file ends first;
// a write error is kept pending (every later write and flush does nothing)
// and raised by bd_io_end, so that the save runs to its end and reports once.

namespace {

struct BdIo {
  FileRef file = nullptr;
  uint8_t buffer[BD_IO_BUFFER];
  uint32_t position = 0;  // read: bytes consumed; write: bytes waiting
  uint32_t count = 0;     // read: bytes in the buffer
  uint16_t mode = 0;
  ErrCode pending = 0;
};

BdIo g_io;

void refill() {
  g_io.position = 0;
  g_io.count = file_read(g_io.file, g_io.buffer, BD_IO_BUFFER);
}

void write_through(const void* data, uint32_t n) {
  if (g_io.pending) return;
  g_io.pending = err_catch([&] { file_write(g_io.file, data, n); });
}

}  // namespace

void bd_io_begin(FileRef file, uint16_t mode) {
  g_io.file = file;
  g_io.mode = mode;
  g_io.position = 0;
  g_io.count = 0;
  g_io.pending = 0;
}

void bd_io_read(void* buffer, uint32_t n) {
  auto* out = static_cast<uint8_t*>(buffer);
  uint32_t take = std::min(n, g_io.count - g_io.position);
  std::memcpy(out, g_io.buffer + g_io.position, take);
  g_io.position += take;
  out += take;
  n -= take;
  if (n == 0) return;
  if (n >= BD_IO_BUFFER) {
    if (file_read(g_io.file, out, n) != n) err_raise(BD_ERR_IMAGE_SHORT);
    refill();
    return;
  }
  refill();
  if (g_io.count < n) err_raise(BD_ERR_IMAGE_SHORT);
  std::memcpy(out, g_io.buffer, n);
  g_io.position = n;
}

void bd_io_write(const void* buffer, uint32_t n) {
  if (g_io.pending) return;
  if (g_io.position + n > BD_IO_BUFFER) bd_io_flush();
  if (n >= BD_IO_BUFFER) {
    write_through(buffer, n);
    return;
  }
  std::memcpy(g_io.buffer + g_io.position, buffer, n);
  g_io.position += n;
}

uint32_t bd_io_tell() {
  auto at = static_cast<uint32_t>(file_seek(g_io.file, 0, FILE_SEEK_CURRENT));
  return g_io.mode == BD_IO_WRITE ? at + g_io.position : at - (g_io.count - g_io.position);
}

void bd_io_seek(int32_t offset, uint16_t origin) {
  if (g_io.mode == BD_IO_WRITE) {
    bd_io_flush();
  } else {
    // The file stands past the bytes not yet consumed: a relative seek counts from the reader's place.
    if (origin == FILE_SEEK_CURRENT) {
      offset += static_cast<int32_t>(bd_io_tell());
      origin = FILE_SEEK_START;
    }
    g_io.position = 0;
    g_io.count = 0;
  }
  file_seek(g_io.file, offset, origin);
}

void bd_io_flush() {
  if (g_io.mode != BD_IO_WRITE) return;
  if (g_io.position) write_through(g_io.buffer, g_io.position);
  g_io.position = 0;
}

void bd_io_end() {
  bd_io_flush();
  ErrCode pending = g_io.pending;
  g_io = BdIo{};
  if (pending) err_raise(pending);
}
