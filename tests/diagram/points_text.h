// Point lists in the diagram tests: read out of their blocks and written as
// text, so that a failed comparison shows both lists.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "diagram/rg_pts.h"

using Points = std::vector<GeoPoint>;

inline std::string text(const Points& p) {
  std::ostringstream s;
  for (const GeoPoint& q : p) s << "(" << q.x << "," << q.y << ")";
  return s.str();
}

inline Points points_of(MmHandle block) {
  Points p(rg_pts_count(block));
  for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<const GeoPoint*>(mm_deref(block, 0))[i];
  return p;
}
