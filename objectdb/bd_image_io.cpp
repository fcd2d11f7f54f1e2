#include <algorithm>
#include <cstring>

#include "objectdb/bd_image.h"

// The buffered I/O of images: one buffer of BD_IO_BUFFER bytes over the
// file, for one image at a time. The reader's place is kept here, as the
// file offset of the buffer's first byte and the bytes consumed or waiting
// in it, so that telling it asks nothing of the file: a load tells it
// before every block it reads. Reads raise BD_ERR_IMAGE_SHORT when the file
// ends first; a write error is kept pending (every later write and flush
// does nothing) and raised by bd_io_end, so that the save runs to its end
// and reports once.

namespace {

struct BdIo {
  FileRef file = nullptr;
  uint32_t origin = 0;    // the file offset of the buffer's first byte
  uint32_t position = 0;  // read: bytes consumed; write: bytes waiting
  uint32_t count = 0;     // read: bytes in the buffer
  uint16_t mode = 0;
  ErrCode pending = 0;
  uint8_t buffer[BD_IO_BUFFER];
};

BdIo g_io;

void reset(FileRef file, uint16_t mode, uint32_t origin) {
  g_io.file = file;
  g_io.mode = mode;
  g_io.origin = origin;
  g_io.position = 0;
  g_io.count = 0;
  g_io.pending = 0;
}

// The buffer's bytes are all behind the reader: it stands where the file does.
void drop_buffer() {
  g_io.origin += g_io.count;
  g_io.position = 0;
  g_io.count = 0;
}

void refill() {
  drop_buffer();
  g_io.count = file_read(g_io.file, g_io.buffer, BD_IO_BUFFER);
}

void write_through(const void* data, uint32_t n) {
  g_io.origin += n;
  if (g_io.pending) return;
  g_io.pending = err_catch([&] { file_write(g_io.file, data, n); });
}

}  // namespace

void bd_io_begin(FileRef file, uint16_t mode) {
  reset(file, mode, static_cast<uint32_t>(file_seek(file, 0, FILE_SEEK_CURRENT)));
}

void bd_io_read(void* buffer, uint32_t n) {
  auto* out = static_cast<uint8_t*>(buffer);
  uint32_t take = std::min(n, g_io.count - g_io.position);
  std::memcpy(out, g_io.buffer + g_io.position, take);
  g_io.position += take;
  if (take == n) return;
  out += take;
  n -= take;
  if (n >= BD_IO_BUFFER) {
    drop_buffer();
    uint32_t got = file_read(g_io.file, out, n);
    g_io.origin += got;
    if (got != n) err_raise(BD_ERR_IMAGE_SHORT);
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

uint32_t bd_io_tell() { return g_io.origin + g_io.position; }

void bd_io_seek(int32_t offset, uint16_t origin) {
  if (g_io.mode == BD_IO_WRITE) {
    bd_io_flush();
  } else if (origin == FILE_SEEK_CURRENT) {
    // The file stands past the bytes not yet consumed: a relative seek counts from the reader's place.
    offset += static_cast<int32_t>(bd_io_tell());
    origin = FILE_SEEK_START;
  }
  g_io.position = 0;
  g_io.count = 0;
  g_io.origin = static_cast<uint32_t>(file_seek(g_io.file, offset, origin));
}

void bd_io_flush() {
  if (g_io.mode != BD_IO_WRITE) return;
  if (g_io.position) write_through(g_io.buffer, g_io.position);
  g_io.position = 0;
}

void bd_io_end() {
  bd_io_flush();
  ErrCode pending = g_io.pending;
  reset(nullptr, 0, 0);
  if (pending) err_raise(pending);
}
