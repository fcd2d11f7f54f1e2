#include "diagram/diag_grid.h"

#include <algorithm>
#include <cmath>

#include "diagram/diag_paint.h"

int32_t diag_grid_step(int32_t step) { return std::clamp(step, DIAG_MIN_GRID_STEP, DIAG_MAX_GRID_STEP); }

void diag_snap_rect(int32_t gx, int32_t gy, GeoRect* r) {
  gx = diag_grid_step(gx);
  gy = diag_grid_step(gy);
  int32_t x1 = static_cast<int32_t>(gx * std::trunc(static_cast<double>(r->x1) / gx + 0.5));
  int32_t y2 = static_cast<int32_t>(gy * std::trunc(static_cast<double>(r->y2) / gy - 0.5));
  geo_rect_offset(r, x1 - r->x1, y2 - r->y2);
}
