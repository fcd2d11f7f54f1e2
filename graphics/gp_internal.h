// gp_internal: what the sources of the graphics port share and nothing else uses.
#pragma once

#include <algorithm>
#include <cstdint>

#include "graphics/gp.h"

namespace gp_detail {

// The port record; good until the next call that may allocate.
inline GraphicsPort& rec(MmHandle port) { return *mm_deref_as<GraphicsPort>(port, 1); }

// gp_fixmul without the 32-bit truncation, for the conversions whose
// intermediate values may leave the 32-bit range.
// The product is taken in 128 bits and the result kept within +-2^62.
inline int64_t fixmul64(int64_t a, int64_t b) {
  constexpr __int128 kLimit = __int128{1} << 62;
  __int128 p = (static_cast<__int128>(a) * b + 32768) >> 16;
  return static_cast<int64_t>(p < -kLimit ? -kLimit : p > kLimit ? kLimit : p);
}
inline int32_t sat32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }
inline int16_t clamp_device(int64_t v) {
  return static_cast<int16_t>(std::clamp<int64_t>(v, -GP_DEVICE_MAX, GP_DEVICE_MAX));
}

// Resolution factors from a device's dots per inch (2540 hundredths of a millimetre).
inline int32_t px_per_hu(int logpixels) { return logpixels * GEO_FIX_ONE / 2540; }
inline int32_t hu_per_px(int logpixels) { return logpixels > 0 ? 2540 * GEO_FIX_ONE / logpixels : 0; }

// Viewport units (hundredths of a millimetre of device size) to device pixels.
inline int32_t to_px_y(const GraphicsPort& p, int32_t v) { return gp_fixmul(v, p.px_per_hu_y); }

// The port's DC, or 2821.
pl::HDC require_dc(MmHandle port);

// The frame window's port draws on the screen in screen world units.
bool is_frame(const GraphicsPort& p);

}  // namespace gp_detail
