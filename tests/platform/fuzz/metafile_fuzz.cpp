// libFuzzer target: plays any bytes as a metafile into a small bitmap.
// scripts/fuzz.sh builds it and runs it on tests/platform/corpus/metafile.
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
  // A metafile may leave the DC's mapping and attributes changed: every input
  // starts from the same state, so that a crashing input crashes on its own.
  int level = pl::SaveDC(dc);
  pl::metafile_play_bytes(dc, data, size);
  pl::RestoreDC(dc, level);
  return 0;
}
