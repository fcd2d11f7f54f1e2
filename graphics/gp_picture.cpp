// The picture block that a picture port produces when it closes.
//
// A picture (GpPicture) is one memory block, little-endian; database
// objects keep these bytes as the value of their picture:
//
// | offset | size | field                                                        |
// |--------|------|--------------------------------------------------------------|
// | 0      | 2    | mapping mode (8, MM_ANISOTROPIC, for recorded pictures)      |
// | 2      | 2    | x extent                                                     |
// | 4      | 2    | y extent                                                     |
// | 6      | 2    | metafile handle slot, meaningless in a stored block (0)      |
// | 8      | n    | the metafile bits; n <= 32768, and 0 when they were larger   |
#include <cstring>

#include "graphics/gp.h"
#include "platform/kernel.h"

namespace {

void put16(uint8_t* p, int16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
}

}  // namespace

MmHandle gp_picture_from_metafile(const GpMetafilePict& pict) {
  pl::HGLOBAL bits = pl::GetMetaFileBits(pict.metafile);
  uint32_t size = 0;
  const void* data = nullptr;
  if (bits) {
    data = pl::GlobalLock(bits);
    size = pl::GlobalSize(bits);
    if (size > GP_PICTURE_MAX_BITS || !data) size = 0;
  } else {
    pl::DeleteMetaFile(pict.metafile);
  }
  MmHandle h = 0;
  try {
    h = mm_alloc(1, GP_PICTURE_HEADER + size);
  } catch (...) {
    if (bits) {
      pl::GlobalUnlock(bits);
      pl::GlobalFree(bits);
    }
    throw;
  }
  auto* b = static_cast<uint8_t*>(mm_deref(h, 1));
  put16(b, pict.mapping_mode);
  put16(b + 2, pict.x_extent);
  put16(b + 4, pict.y_extent);
  put16(b + 6, 0);
  if (size) std::memcpy(b + GP_PICTURE_HEADER, data, size);
  if (bits) {
    pl::GlobalUnlock(bits);
    pl::GlobalFree(bits);
  }
  return h;
}
