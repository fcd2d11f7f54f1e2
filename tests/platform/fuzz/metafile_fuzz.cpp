// libFuzzer target: plays any bytes as a metafile into a small bitmap.
// Build with clang and -DQUILL_FUZZ=ON; run on tests/platform/corpus/metafile.
#include <cstddef>
#include <cstdint>

#include "platform/bitmap.h"
#include "platform/gdi.h"
#include "platform/metafile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const pl::HDC dc = [] {
    pl::HDC d = pl::CreateCompatibleDC(0);
    pl::SelectObject(d, pl::CreateBitmap(64, 64, 1, 24, nullptr));
    return d;
  }();
  pl::metafile_play_bytes(dc, data, size);
  return 0;
}
