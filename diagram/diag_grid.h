// diag_grid: grid snapping.
//
// A rectangle snaps to the grid by its top-left corner (x1, y2), to the
// nearest grid line for x >= 0 and y <= 0, and keeps its size. Grid spacings
// are at least DIAG_MIN_GRID_STEP and at most DIAG_MAX_GRID_STEP on each
// axis; a stored spacing outside them is brought inside before it divides.
#pragma once

#include <cstdint>

#include "graphics/geo.h"

constexpr int32_t DIAG_MAX_GRID_STEP = 60000;

// The spacing as snapping uses it: clamped to the limits.
int32_t diag_grid_step(int32_t step);
void diag_snap_rect(int32_t gx, int32_t gy, GeoRect* r);
