/*
 * Holds the behaviour of point lists: the arithmetic on blocks of points, the two mouse trackers
 * that draw a list or drag a vertex, and the message dispatcher that applies them to an object's
 * attribute. Changes follow one path: the stored block is read with a reference, copied, altered
 * through a vector, and the copy is written back as the new value, so the stored block is not
 * edited in place. Altering a block can change its number of points, so callers must go on with
 * the count that is returned. The trackers draw in NOT-XOR and depend on drawing each figure
 * twice, once to show and once to erase it.
 */
#include "diagram/rg_pts.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/arr.h"
#include "objectdb/op.h"
#include "diagram/rg_box.h"
#include "shell/shell_desc.h"
#include "windowing/track.h"

namespace {

// A block's points as a vector, and back (the block resized to fit).
std::vector<GeoPoint> points_of(MmHandle block, uint32_t n) {
  std::vector<GeoPoint> p(n);
  if (n) std::memcpy(p.data(), mm_deref(block, 0), n * sizeof(GeoPoint));
  return p;
}

// The block takes exactly the size of the vector, since rg_pts_count derives the number of points
// from the size.
uint32_t put_points(MmHandle block, const std::vector<GeoPoint>& p) {
  mm_resize(block, static_cast<uint32_t>(p.size() * sizeof(GeoPoint)), 0);
  if (!p.empty()) std::memcpy(mm_deref(block, 1), p.data(), p.size() * sizeof(GeoPoint));
  return static_cast<uint32_t>(p.size());
}

void erase_points(std::vector<GeoPoint>& p, size_t from, size_t to) {  // [from, to]
  p.erase(p.begin() + static_cast<std::ptrdiff_t>(from), p.begin() + static_cast<std::ptrdiff_t>(to) + 1);
}

// One pass of the right-angled simplification along one axis: horizontal
// segments (equal y) or vertical ones (equal x).
void simplify_axis(std::vector<GeoPoint>& p, bool horizontal, int32_t tolerance) {
  auto on_axis = [&](size_t i) { return horizontal ? p[i].y == p[i + 1].y : p[i].x == p[i + 1].x; };
  auto along = [&](size_t i) { return horizontal ? p[i].x : p[i].y; };
  auto cross = [&](size_t i) { return horizontal ? p[i].y : p[i].x; };
  // In a closed list the first segment is not a starting candidate, which keeps the first point
  // where it is and the list closed.
  size_t i = geo_point_equal(p.front(), p.back()) ? 1 : 0;
  while (p.size() >= 2 && i < p.size() - 1) {
    bool again = false;
    if (on_axis(i)) {
      int32_t lo = std::min(along(i), along(i + 1)), hi = std::max(along(i), along(i + 1));
      for (size_t j = i + 1; j < p.size() - 1; ++j) {
        if (!on_axis(j) || std::abs(cross(j) - cross(i)) > tolerance) continue;
        int32_t lo_j = std::min(along(j), along(j + 1)), hi_j = std::max(along(j), along(j + 1));
        // Ranges that merely touch count as overlapping, so two consecutive segments on one
        // straight line are joined too.
        if (hi_j < lo || lo_j > hi) continue;
        (horizontal ? p[i].y : p[i].x) = cross(j);
        // The start of the first segment now lies on the second one's line, so removing everything
        // up to the second one's start keeps the result on the axis. The last point of the list is
        // never in this range.
        erase_points(p, i + 1, j);
        again = true;
        break;
      }
    }
    // After a join the index stays, because the longer segment may now reach another one. Each
    // join removes at least one point, so the loop ends.
    if (!again) ++i;
  }
}

// Cuts out whatever lies between a point and a later one that returns to it within the tolerance.
// With tolerance 3, (0, 0), (50, 0), (90, 40), (52, 1), (200, 0) becomes (0, 0), (50, 0), (200,
// 0). The first point is not compared, and a final point fixed twice shrinks to one.
void simplify_free(std::vector<GeoPoint>& p, int32_t tx, int32_t ty) {
  size_t i = 1;
  while (p.size() >= 2 && i < p.size() - 1) {
    bool again = false;
    for (size_t j = i + 1; j < p.size(); ++j) {
      if (std::abs(p[j].x - p[i].x) <= tx && std::abs(p[j].y - p[i].y) <= ty) {
        erase_points(p, i + 1, j);
        again = true;
        break;
      }
    }
    if (!again) ++i;
  }
}

// A rubber segment; a segment of no length is never drawn, so drawing and
// erasing stay paired.
void rubber(MmHandle port, GeoPoint a, GeoPoint b) {
  if (!geo_point_equal(a, b)) gp_draw_segment(port, a, b);
}

// Called once when drawing ends: the fixed segments are still on the screen from their rubber
// bands, and this second drawing erases them.
void draw_fixed(const RgPtsDrawRecord* d) {
  if (d->count < 2) return;
  std::vector<GeoPoint> p(d->count);
  arr_get(d->list, 0, p.data(), d->count);
  gp_polyline(d->port, p.data(), static_cast<int>(p.size()));
}

// A point fixed: at the start, a press, a double click or Escape.
int16_t fix_point(RgPtsDrawRecord* d, uint16_t phase) {
  // Setting the state first skips the start check, but the band's end is still added to the list
  // so that draw_fixed covers the band that is on the screen.
  if (phase == WIN_TRACK_ESCAPE) d->state = RG_PTS_CANCELLED;
  if (d->start_check && d->state == RG_PTS_GO_ON) {
    GeoPoint before = d->end;
    // The callback is asked about the point under the pointer, not about the
    // end a right-angled band is locked to: what lies there is what the user
    // points at. A point it leaves alone is fixed where the band ends; one it
    // ends the drawing on is the end, even when the pointer was already
    // there (a press right on a symbol's centre).
    GeoPoint asked = d->current;
    geo_point_pin_in_rect(&asked, d->extent);
    GeoPoint given = asked;
    d->state = d->start_check(phase, &given, d->count, d->list, d->start_data);
    if (!geo_point_equal(given, asked) || d->state == RG_PTS_DONE) d->end = given;
    // The band on the screen ends at the old point, so it is erased there and drawn to the new
    // one. Before the first point is fixed there is no band to correct.
    if (d->count && !geo_point_equal(before, d->end)) {
      rubber(d->port, d->last_fixed, before);
      rubber(d->port, d->last_fixed, d->end);
      // An end moved by the callback can leave the last segment slanted, so the finish must square
      // the list rather than just simplify it.
      d->squared_end = d->state == RG_PTS_DONE && (d->flags & RG_PTS_RIGHT_ANGLE);
    }
  }
  if (phase == (WIN_TRACK_DOUBLE | WIN_TRACK_BUTTON)) d->state = d->double_click_state;
  // This must follow the band correction above, which still starts from the previous fixed point.
  d->last_fixed = d->end;
  arr_insert(d->list, ARR_END, &d->end, 1);
  ++d->count;
  // A max_count of 0 sets no limit, but RG_PTS_MAX_POINTS still ends the drawing.
  if ((d->max_count && d->count >= d->max_count) || d->count >= RG_PTS_MAX_POINTS) d->state = RG_PTS_DONE;
  if (d->state == RG_PTS_GO_ON) return 0;
  // The list of a cancelled drawing goes at its finish, once the view's
  // overlay no longer shows it.
  draw_fixed(d);
  return 1;
}

}  // namespace

// Blocks.

uint32_t rg_pts_count(MmHandle block) { return block ? mm_size(block) / sizeof(GeoPoint) : 0; }

MmHandle rg_pts_new(const GeoPoint* points, uint32_t n) {
  MmHandle h = mm_alloc(1, n * sizeof(GeoPoint));
  if (n) std::memcpy(mm_deref(h, 1), points, n * sizeof(GeoPoint));
  return h;
}

MmHandle rg_pts_copy(MmHandle block) { return mm_duplicate(block); }

void rg_pts_store_squared(const BdValue* object, const MetaAttributeRecord* attr, const int32_t* tolerance) {
  uint32_t n = 0;
  MmHandle block = rg_pts_read(object, attr, &n);
  if (!block) return;
  MmHandle copy = 0;
  ErrCode code = err_catch([&] {
    // The block just read is the stored value itself, so squaring works on a copy.
    copy = rg_pts_copy(block);
    rg_pts_square(copy, n, tolerance);
  });
  // The reference is given back before the error check, so both outcomes release it.
  rg_pts_drop(block);
  if (code) {
    if (copy) mm_release(copy, 0);
    err_raise(code);
  }
  rg_pts_store(object, attr, copy);
}

MmHandle rg_pts_read(const BdValue* object, const MetaAttributeRecord* attr, uint32_t* n) {
  BdValueRoom v{};
  bd_op(bd_consulter, object, attr, static_cast<BdValue*>(&v));
  MmHandle h = 0;
  if (!v.null) std::memcpy(&h, v.payload(), sizeof h);
  // The extra reference keeps the block alive for the caller even if the attribute is overwritten
  // meanwhile. Each successful read therefore needs one rg_pts_drop.
  if (h) mm_add_ref(h);
  *n = rg_pts_count(h);
  return h;
}

void rg_pts_drop(MmHandle block) {
  if (block) mm_release(block, 0);
}

void rg_pts_store(const BdValue* object, const MetaAttributeRecord* attr, MmHandle block) {
  BdValueRoom v{};
  bd_value_set(&v, attr->type()->code(), &block);
  bd_op(bd_modifier, object, attr, static_cast<BdValue*>(&v));
}

// Arithmetic.

void rg_pts_square_segment(GeoPoint a, GeoPoint* b) {
  // The longer distance decides the direction, and a tie goes vertical: from (0, 0), the point
  // (30, 10) becomes (30, 0) and (10, 10) becomes (0, 10).
  if (std::abs(a.x - b->x) > std::abs(a.y - b->y))
    b->y = a.y;
  else
    b->x = a.x;
}

uint32_t rg_pts_square(MmHandle block, uint32_t n, const int32_t* tolerance) {
  if (n < 2) return n;
  std::vector<GeoPoint> p = points_of(block, n);
  // The end is doubled so that the copy can be bent into a corner while the true end stays put.
  // (0, 0), (100, 40) becomes (0, 0), (100, 0), (100, 40). The copy changes in one coordinate, so
  // its leg to the end lies on an axis.
  p.insert(p.end() - 1, p.back());
  // Each point is squared against its already corrected predecessor, so the order from start to
  // end matters.
  for (size_t k = 0; k + 2 < p.size(); ++k) rg_pts_square_segment(p[k], &p[k + 1]);
  n = put_points(block, p);
  // On a list that was square already the doubled end stays as a segment of no length, which
  // simplifying removes. With a null tolerance it remains.
  if (tolerance) n = rg_pts_simplify(block, n, RG_PTS_RIGHT_ANGLE, tolerance);
  return n;
}

uint32_t rg_pts_simplify(MmHandle block, uint32_t n, uint16_t flags, const int32_t tolerance[2]) {
  if (n < 2) return n;
  std::vector<GeoPoint> p = points_of(block, n);
  if (flags & RG_PTS_RIGHT_ANGLE) {
    // Horizontal segments are compared by their distance in y and vertical ones by their distance
    // in x, hence the crossed indices.
    simplify_axis(p, true, tolerance[1]);
    simplify_axis(p, false, tolerance[0]);
  } else {
    simplify_free(p, tolerance[0], tolerance[1]);
  }
  // The simplifying passes move a point only when they also erase one, so an equal count means the
  // block is already right.
  return p.size() == n ? n : put_points(block, p);
}

uint32_t rg_pts_offset(MmHandle block, uint32_t n, int32_t dx, int32_t dy) {
  std::vector<GeoPoint> p = points_of(block, n);
  for (GeoPoint& q : p) geo_point_offset(&q, dx, dy);
  return put_points(block, p);
}

uint32_t rg_pts_straighten(MmHandle block, uint32_t n) {
  if (n <= 2) return n;
  std::vector<GeoPoint> p = points_of(block, n);
  return put_points(block, {p.front(), p.back()});
}

namespace {

// Where a walk of the segments first crosses the border of the box grown by
// half the label (hw, hh) and 200: the crossing, the segment and whether the
// crossed edge is vertical.
struct LabelCrossing {
  GeoPoint at, from, to;
  bool vertical_edge;
};

bool label_crossing(const GeoPoint* points, uint32_t n, int16_t from_end, int32_t hw, int32_t hh, const GeoRect& box,
                    LabelCrossing* out) {
  GeoRect b = box;
  // A negative inset grows the box. With a half width of 300 the side moves out by 500, so a label
  // centred on it stays 200 clear of the box.
  geo_rect_inset(&b, -(hw + 200), -(hh + 200));
  // The crossing of an edge at c of one axis by the segment (P, Q).
  auto crossing = [](int32_t pa, int32_t qa, int32_t pb, int32_t qb, int32_t c, int32_t* at) {
    // The comparison is strict, so a segment that merely ends on the edge does not cross it, and
    // the division below cannot be by zero.
    if (!((pa < c && c < qa) || (qa < c && c < pa))) return false;
    if (pb == qb) {
      *at = qb;
    } else {
      // The fraction is measured back from Q: from (0, 0) to (100, 40) with the edge at 25 it is
      // 0.75, which gives 40 - 30 = 10.
      double t = static_cast<double>(qa - c) / (qa - pa);
      *at = static_cast<int32_t>(qb - t * (qb - pb));
    }
    return true;
  };
  for (uint32_t k = 1; k < n; ++k) {
    // Either direction gives P as the point nearer the end where the walk began.
    GeoPoint P = from_end ? points[n - k] : points[k - 1];
    GeoPoint Q = from_end ? points[n - k - 1] : points[k];
    struct Edge {
      bool vertical;
      int32_t at;
    };
    // The edges are tried in this order and the first hit is taken. A segment that starts inside
    // the box and leaves it crosses just one, apart from an exact corner.
    const Edge edges[] = {{true, b.x1}, {false, b.y1}, {true, b.x2}, {false, b.y2}};
    for (const Edge& e : edges) {
      int32_t other = 0;
      if (e.vertical) {
        if (!crossing(P.x, Q.x, P.y, Q.y, e.at, &other) || other < b.y1 || other > b.y2) continue;
        *out = LabelCrossing{GeoPoint{e.at, other}, P, Q, true};
      } else {
        if (!crossing(P.y, Q.y, P.x, Q.x, e.at, &other) || other < b.x1 || other > b.x2) continue;
        *out = LabelCrossing{GeoPoint{other, e.at}, P, Q, false};
      }
      return true;
    }
  }
  return false;
}

}  // namespace

int16_t rg_pts_place_label(const GeoPoint* points, uint32_t n, int16_t from_end, GeoRect* size, GeoRect* box) {
  // The size rectangle must start at the origin, as its far corner is read as width and height.
  int32_t hw = size->x2 / 2, hh = size->y2 / 2;
  LabelCrossing c{};
  if (!label_crossing(points, n, from_end, hw, hh, *box, &c)) return 0;
  geo_rect_offset(size, c.at.x - hw, c.at.y - hh);
  // The box grows to include the label, so the next label placed against it keeps clear of this
  // one. A 600 by 200 label on a line going right from (500, 500), out of the box (0, 0) to (1000,
  // 1000), lands on 1200 to 1800 and the box then reaches 1800.
  geo_rect_union(box, *box, *size);
  return 1;
}

int16_t rg_pts_place_label_beside(const GeoPoint* points, uint32_t n, int16_t from_end, GeoPoint away,
                                  GeoRect* size, GeoRect* box) {
  int32_t hw = size->x2 / 2, hh = size->y2 / 2;
  LabelCrossing c{};
  if (!label_crossing(points, n, from_end, hw, hh, *box, &c)) return 0;
  // Along the crossed edge, by the label's half size plus how far the line
  // drifts across the label's other half size, plus a gap: the label then
  // touches neither the line nor the box it keeps clear of.
  double dx = c.to.x - c.from.x, dy = c.to.y - c.from.y;
  GeoPoint centre = c.at;
  if (c.vertical_edge) {
    // A line rising 1 for every 2 across climbs 150 over a half width of 300, so the label must
    // slide 150 further.
    double drift = dx != 0 ? std::abs(dy / dx) * hw : 0;
    auto slide = static_cast<int32_t>(hh + drift) + RG_PTS_LABEL_GAP;
    // The label goes to the side facing away from the given point; level with it, the slide is
    // upward.
    centre.y += c.at.y >= away.y ? slide : -slide;
  } else {
    double drift = dy != 0 ? std::abs(dx / dy) * hh : 0;
    auto slide = static_cast<int32_t>(hw + drift) + RG_PTS_LABEL_GAP;
    centre.x += c.at.x >= away.x ? slide : -slide;
  }
  geo_rect_offset(size, centre.x - hw, centre.y - hh);
  geo_rect_union(box, *box, *size);
  return 1;
}

// Drawing a new list.

MmHandle rg_pts_draw_new(pl::HWND window, MmHandle port, uint16_t flags, const int32_t tolerance[2],
                         const GeoRect* extent, const GeoPoint* start, RgPtsStartCheck start_check,
                         void* start_data, MmHandle* overlay, uint16_t max_count, int16_t double_click_state,
                         uint32_t* count) {
  RgPtsDrawRecord d{};
  d.port = port;
  d.flags = flags;
  d.extent = *extent;
  arr_create(&d.list, 0, sizeof(GeoPoint), RG_PTS_PAGE, RG_PTS_GROWTH);
  // The tracking call writes the pointer into current, and the other two must start from the same
  // place so that the first band has no length.
  d.end = d.current = d.last_fixed = *start;
  d.start_check = start_check;
  d.start_data = start_data;
  d.max_count = max_count;
  d.state = RG_PTS_GO_ON;
  d.double_click_state = double_click_state;
  if (overlay) *overlay = d.list;
  ErrCode code = err_catch([&] { win_track_mouse(window, &d.current, rg_pts_draw_tracker, &d); });
  // The overlay has to let go of the list before it is destroyed, either below or in the finish.
  if (overlay) *overlay = 0;
  if (code) {
    if (d.list) arr_destroy(d.list);
    err_raise(code);
  }
  return rg_pts_draw_finish(&d, tolerance, count);
}

int16_t rg_pts_draw_tracker(uint16_t phase, void* record) {
  auto* d = static_cast<RgPtsDrawRecord*>(record);
  RgPenScope pen(d->port);
  gp_set_draw_mode(d->port, GP_MODE_NOT_XOR);
  switch (phase) {
    case WIN_TRACK_START:
    case WIN_TRACK_DOWN | WIN_TRACK_BUTTON:
    case WIN_TRACK_DOUBLE | WIN_TRACK_BUTTON:
    case WIN_TRACK_ESCAPE:
      return fix_point(d, phase);
    case WIN_TRACK_DOWN | WIN_TRACK_BEFORE_MOVE:
    case WIN_TRACK_UP | WIN_TRACK_BEFORE_MOVE:
      // The old band is erased before the pointer moves and a new one is drawn after it; until a
      // point is fixed neither happens.
      if (d->count) rubber(d->port, d->last_fixed, d->end);
      return 0;
    case WIN_TRACK_DOWN | WIN_TRACK_MOVED:
    case WIN_TRACK_UP | WIN_TRACK_MOVED:
      d->end = d->current;
      if (d->flags & RG_PTS_RIGHT_ANGLE) rg_pts_square_segment(d->last_fixed, &d->end);
      // Pinning after squaring keeps the band on its axis as long as the last fixed point is
      // inside the extent, because the shared coordinate is then already within it.
      geo_point_pin_in_rect(&d->end, d->extent);
      if (d->count) rubber(d->port, d->last_fixed, d->end);
      return 0;
    default: return 0;
  }
}

MmHandle rg_pts_draw_finish(RgPtsDrawRecord* d, const int32_t tolerance[2], uint32_t* count) {
  *count = 0;
  if (!d->list) return 0;
  // A cancelled drawing counts as empty here, but its list is still destroyed below.
  std::vector<GeoPoint> p(d->state == RG_PTS_CANCELLED ? 0 : d->count);
  if (!p.empty()) arr_get(d->list, 0, p.data(), d->count);
  arr_destroy(d->list);
  // Clearing the handle makes a second finish answer 0 instead of destroying the list twice.
  d->list = 0;
  if (p.empty()) return 0;
  MmHandle block = rg_pts_new(p.data(), static_cast<uint32_t>(p.size()));
  uint32_t n = static_cast<uint32_t>(p.size());
  ErrCode code = err_catch([&] {
    n = d->squared_end ? rg_pts_square(block, n, tolerance) : rg_pts_simplify(block, n, d->flags, tolerance);
  });
  if (code) {
    mm_release(block, 0);
    err_raise(code);
  }
  *count = n;
  return block;
}

// Dragging a vertex.

void rg_pts_drag_window(MmHandle block, uint32_t* n, uint16_t flags, uint32_t* index, RgPtsDragRecord* d) {
  std::vector<GeoPoint> p = points_of(block, *n);
  uint32_t i = *index;
  bool square = flags & RG_PTS_RIGHT_ANGLE;
  if (square && p.size() >= 2) {
    // Beside an end, the neighbour that has to slide along would be the end itself, so the end is
    // doubled and its copy slides instead. Dragging the corner of (0, 0), (100, 0), (100, 50)
    // gives five points with the corner in the middle; moved to (120, 10) they read (0, 0), (0,
    // 10), (120, 10), (120, 50), (100, 50).
    if (i == 1) {
      p.insert(p.begin(), p.front());
      ++i;
    }
    if (p.size() - i == 2) p.insert(p.end() - 1, p.back());
    if (p.size() != *n) *n = put_points(block, p);
  }
  *index = i;
  // In a right-angled list the neighbours move too, which changes the segments beyond them, so two
  // points on either side are redrawn.
  uint32_t h = square ? 2 : 1;
  // The test avoids a negative result, which would wrap around in unsigned arithmetic.
  uint32_t first = i > h ? i - h : 0, last = std::min<uint32_t>(*n - 1, i + h);
  d->first = first;
  d->count = static_cast<uint16_t>(last - first + 1);
  std::copy(p.begin() + first, p.begin() + last + 1, d->points);
  d->dragged = static_cast<uint16_t>(i - first);
  d->flags = flags;
  d->previous = d->next = 0;
  if (!square) return;
  GeoPoint v = p[i];
  // The value tells the tracker which coordinate the neighbour shares with the vertex: -2 and 2
  // stand for x, -1 and 3 for y.
  if (i > 0) d->previous = p[i - 1].x == v.x ? -2 : -1;
  if (i + 1 < *n) d->next = p[i + 1].x == v.x ? 2 : 3;
  bool same = (d->previous == -2 && d->next == 2) || (d->previous == -1 && d->next == 3);
  // Where the line runs straight through the vertex, both neighbours would follow in the same
  // coordinate and the far one would be left slanted. The next one is switched to the other: -2
  // gives 3 and -1 gives 2, so the straight line becomes a step.
  if (same) d->next = static_cast<int16_t>(3 - (d->previous & 1));
}

int16_t rg_pts_drag_tracker(uint16_t phase, void* record) {
  auto* d = static_cast<RgPtsDragRecord*>(record);
  RgPenScope pen(d->port);
  gp_set_draw_mode(d->port, GP_MODE_NOT_XOR);
  if (d->outlined) gp_set_pen_width(d->port, RG_OUTLINE_PEN);
  auto draw = [&] { gp_polyline(d->port, d->points, d->count); };
  switch (phase) {
    case WIN_TRACK_START:
      d->moved = d->cancelled = 0;
      d->start = d->current;
      draw();
      return 0;
    case WIN_TRACK_DOWN | WIN_TRACK_BEFORE_MOVE: draw(); return 0;
    case WIN_TRACK_DOWN | WIN_TRACK_MOVED: {
      GeoPoint& p = d->points[d->dragged];
      p = d->current;
      // The callback may move the vertex, so it runs before the pin and before the neighbours take
      // over their coordinates.
      if (d->drop) d->drop(&p, d->drop_data);
      geo_point_pin_in_rect(&p, d->extent);
      if (d->previous == -2) d->points[d->dragged - 1].x = p.x;
      if (d->previous == -1) d->points[d->dragged - 1].y = p.y;
      if (d->next == 2) d->points[d->dragged + 1].x = p.x;
      if (d->next == 3) d->points[d->dragged + 1].y = p.y;
      draw();
      return 0;
    }
    case WIN_TRACK_UP | WIN_TRACK_BUTTON: return 1;
    case WIN_TRACK_ESCAPE: d->cancelled = 1; return 1;
    case WIN_TRACK_END:
      // The distance is measured between the pointer's positions, not the vertex's, so a click
      // without real movement changes nothing even if the callback moved the vertex.
      d->moved = std::abs(d->start.x - d->current.x) >= d->tolerance[0] ||
                 std::abs(d->start.y - d->current.y) >= d->tolerance[1];
      draw();
      return 0;
    default: return 0;
  }
}

uint32_t rg_pts_drag_apply(MmHandle block, uint32_t n, const RgPtsDragRecord* d) {
  std::vector<GeoPoint> p = points_of(block, n);
  // The count and first index must be those left by rg_pts_drag_window, which may have added
  // points to the same block.
  std::copy(d->points, d->points + d->count, p.begin() + d->first);
  n = put_points(block, p);
  // Simplifying removes doubled ends that the drag did not pull apart.
  return rg_pts_simplify(block, n, d->flags, d->tolerance);
}

// The messages.

void rg_pts_draw(const GeoPoint* p, uint32_t n, uint16_t flags, const RgDrawMessage* m) {
  gp_push_state(m->port);
  ErrCode code = err_catch([&] {
    if (m->outlined && *m->outlined) gp_set_pen_width(m->port, RG_OUTLINE_PEN);
    gp_set_fore_colour(m->port, *m->foreground);
    if (flags & RG_PTS_CURVE)
      gp_draw_spline(m->port, p, static_cast<int>(n));
    else
      gp_polyline(m->port, p, static_cast<int>(n));
  });
  gp_pop_state(m->port);
  if (code) err_raise(code);
}

void rg_pts_draw_marks(const GeoPoint* p, uint32_t n, uint16_t flags, const RgMarksMessage* m) {
  // An empty list must stop here, because n - 1 below would wrap around when the ends are
  // excluded.
  if (!m->port || n == 0) return;
  RgPenScope pen(m->port);
  gp_set_draw_mode(m->port, GP_MODE_NOT_XOR);
  gp_set_fore_colour(m->port, RG_BLACK);
  uint32_t from = (flags & RG_PTS_ENDS_EXCLUDED) ? 1 : 0, to = (flags & RG_PTS_ENDS_EXCLUDED) ? n - 1 : n;
  for (uint32_t i = from; i < to; ++i) {
    GeoRect b{};
    gp_device_box_around_point(m->port, m->half_size[0], m->half_size[1], p[i], &b);
    gp_draw_segment(m->port, GeoPoint{b.x1, b.y1}, GeoPoint{b.x2, b.y2});
    gp_draw_segment(m->port, GeoPoint{b.x2, b.y1}, GeoPoint{b.x1, b.y2});
  }
  gp_set_fore_colour(m->port, RG_LIGHT_GREY);
  if (m->outlined && *m->outlined) gp_set_pen_width(m->port, RG_OUTLINE_PEN);
  // The straight connections are drawn for a curve as well, showing the polyline of its points
  // while it is selected.
  gp_polyline(m->port, p, static_cast<int>(n));
}

int16_t rg_pts_hit(const GeoPoint* p, uint32_t n, uint16_t flags, RgHitMessage* m) {
  GeoTolerance tol{m->tolerance[0], m->tolerance[1]};
  bool selected = m->selected && *m->selected;
  // An unselected curve is hit along the curve itself. Once selected it is tested along the
  // polyline its marks show, where a segment number can be given for inserting a point.
  if ((flags & RG_PTS_CURVE) && !selected) {
    int index = 0;
    if (!geo_spline_hit(p, static_cast<int>(n), m->point, tol, &index)) return 0;
    // No segment is known on a curve, and rg_pts_insert_vertex refuses this value.
    m->segment = -1;
    return 1;
  }
  for (uint32_t i = 1; i < n; ++i) {
    if (geo_segment_hit(p[i - 1], p[i], m->point, tol)) {
      // Segment i joins points i - 1 and i, so its number is also the index at which a new point
      // goes in.
      m->segment = static_cast<int16_t>(i);
      m->drop = nullptr;
      return 1;
    }
  }
  return 0;
}

int16_t rg_pts_vertex_hit(const GeoPoint* p, uint32_t n, uint16_t flags, RgHandleMessage* m) {
  uint32_t from = 0, to = n;
  if (flags & RG_PTS_ENDS_EXCLUDED) {
    from = 1;
    to = n ? n - 1 : 0;
  }
  int32_t tx = m->tolerance[0], ty = m->tolerance[1];
  for (uint32_t i = from; i < to; ++i) {
    // The upper sides reach one pixel further: with a tolerance of 50 a vertex at 1000 is hit from
    // 950 to 1077. Where boxes overlap, the lower index wins.
    GeoRect box{p[i].x - tx, p[i].y - ty, p[i].x + tx + RG_PIXEL, p[i].y + ty + RG_PIXEL};
    if (geo_rect_contains_point(box, m->point)) {
      m->handle = static_cast<int16_t>(i);
      m->drop = nullptr;
      return 1;
    }
  }
  return 0;
}

uint32_t rg_pts_insert_points(MmHandle block, uint32_t n, uint16_t flags, uint32_t index, GeoPoint pressed) {
  std::vector<GeoPoint> p = points_of(block, n);
  // A new point must lie between two existing ones, so either end of the list is refused.
  if (index == 0 || index >= p.size()) return n;
  if (flags & RG_PTS_RIGHT_ANGLE) {
    GeoPoint q = p[index - 1];
    bool vertical = q.x == p[index].x;
    if (vertical)
      q.y = pressed.y;
    else
      q.x = pressed.x;
    // Two equal points go in, so the drag can pull one away while the other stays on the old
    // segment. Pressing (40, 3) on (0, 0), (100, 0) gives (0, 0), (40, 0), (40, 0), (100, 0).
    p.insert(p.begin() + index, 2, q);
  } else {
    p.insert(p.begin() + index, pressed);
  }
  return put_points(block, p);
}

namespace {

// Runs the vertex drag on a copy of the list; the copy when it moved, else 0.
MmHandle drag_copy(MmHandle copy, uint32_t n, uint16_t flags, uint32_t index, pl::HWND window, MmHandle port,
                   const GeoRect& extent, GeoPoint point, const int32_t tolerance[2], const int16_t* outlined,
                   RgDropCallback drop, void* drop_data) {
  RgPtsDragRecord d{};
  ErrCode code = err_catch([&] {
    rg_pts_drag_window(copy, &n, flags, &index, &d);
    d.port = port;
    d.extent = extent;
    d.current = point;
    d.tolerance[0] = tolerance[0];
    d.tolerance[1] = tolerance[1];
    d.outlined = outlined && *outlined;
    d.drop = drop;
    d.drop_data = drop_data;
    win_track_mouse(window, &d.current, rg_pts_drag_tracker, &d);
    // Applied with the count that rg_pts_drag_window updated, as the copy may have gained points
    // there.
    if (!d.cancelled && d.moved) rg_pts_drag_apply(copy, n, &d);
  });
  // This function owns the copy, so every way out except a completed move releases it.
  if (code || d.cancelled || !d.moved) {
    mm_release(copy, 0);
    if (code) err_raise(code);
    return 0;
  }
  return copy;
}

}  // namespace

MmHandle rg_pts_insert_vertex(MmHandle block, uint32_t n, uint16_t flags, const RgHitMessage* m) {
  if (m->segment < 1 || static_cast<uint32_t>(m->segment) >= n) return 0;
  // The point is inserted into a copy, so a press that does not become a drag leaves the stored
  // list without it.
  MmHandle copy = rg_pts_copy(block);
  uint32_t index = static_cast<uint32_t>(m->segment);
  ErrCode code = err_catch([&] { n = rg_pts_insert_points(copy, n, flags, index, m->point); });
  if (code) {
    mm_release(copy, 0);
    err_raise(code);
  }
  return drag_copy(copy, n, flags, index, m->window, m->port, m->extent, m->point, m->tolerance, m->outlined, m->drop,
                   m->drop_data);
}

MmHandle rg_pts_move_vertex(MmHandle block, uint32_t n, uint16_t flags, const RgHandleMessage* m) {
  if (m->handle < 0 || static_cast<uint32_t>(m->handle) >= n) return 0;
  return drag_copy(rg_pts_copy(block), n, flags, static_cast<uint32_t>(m->handle), m->window, m->port, m->extent,
                   m->point, m->tolerance, m->outlined, m->drop, m->drop_data);
}

namespace {

// A copy of the block changed by op, written as the attribute's new value.
template <class Op>
void store_changed(const BdObjectKey* object, const MetaAttributeRecord* attr, MmHandle block, Op op) {
  MmHandle copy = rg_pts_copy(block);
  ErrCode code = err_catch([&] { op(copy); });
  if (code) {
    mm_release(copy, 0);
    err_raise(code);
  }
  rg_pts_store(object, attr, copy);
}

}  // namespace

int16_t rg_pts_dispatch(const BdObjectKey* object, const MetaAttributeRecord* attr, uint16_t flags, void* message) {
  uint32_t n = 0;
  // This reference is held for the whole message, because a store below can replace the
  // attribute's value while the block is still in use.
  MmHandle block = rg_pts_read(object, attr, &n);
  int16_t answer = 0;
  ErrCode code = err_catch([&] {
    // Without a list, the questions about hiding and selecting are still answered with 1; the
    // other messages get 0.
    if (!block && rg_message_code(message) != RG_MSG_CAN_HIDE && rg_message_code(message) != RG_MSG_CAN_SELECT)
      return;
    std::vector<GeoPoint> p = points_of(block, n);
    switch (rg_message_code(message)) {
      case RG_MSG_DRAW:
        rg_pts_draw(p.data(), n, flags, static_cast<RgDrawMessage*>(message));
        answer = 1;
        break;
      case RG_MSG_DRAW_MARKS:
        rg_pts_draw_marks(p.data(), n, flags, static_cast<RgMarksMessage*>(message));
        answer = 1;
        break;
      case RG_MSG_HIT_TEST: answer = rg_pts_hit(p.data(), n, flags, static_cast<RgHitMessage*>(message)); break;
      case RG_MSG_PRESS:
        // A result of 0 means the drag was cancelled or too short, so nothing is written; the
        // press is answered either way.
        if (MmHandle h = rg_pts_insert_vertex(block, n, flags, static_cast<RgHitMessage*>(message)))
          rg_pts_store(object, attr, h);
        answer = 1;
        break;
      case RG_MSG_HANDLE_HIT:
        answer = rg_pts_vertex_hit(p.data(), n, flags, static_cast<RgHandleMessage*>(message));
        break;
      case RG_MSG_TRACK:
        if (MmHandle h = rg_pts_move_vertex(block, n, flags, static_cast<RgHandleMessage*>(message)))
          rg_pts_store(object, attr, h);
        answer = 1;
        break;
      case RG_MSG_MOVE_BY: {
        auto* m = static_cast<RgMoveMessage*>(message);
        // The old block stays as it was, so a trigger on the attribute can compare the previous
        // points with the new ones.
        store_changed(object, attr, block, [&](MmHandle c) { rg_pts_offset(c, n, m->dx, m->dy); });
        answer = 1;
        break;
      }
      case RG_MSG_STRAIGHTEN:
        store_changed(object, attr, block, [&](MmHandle c) { rg_pts_straighten(c, n); });
        answer = 1;
        break;
      case RG_MSG_CAN_HIDE:
      case RG_MSG_CAN_SELECT: answer = 1; break;
      default: break;
    }
  });
  rg_pts_drop(block);
  if (code) err_raise(code);
  return answer;
}

void rg_pts_update_surf(const BdObjectKey* kind, const MetaAttributeRecord* points,
                        const MetaAttributeRecord* rep_link, const MetaAttributeRecord* surf) {
  uint32_t n = 0;
  MmHandle block = rg_pts_read(kind, points, &n);
  GeoRect r{};
  ErrCode code = err_catch([&] {
    std::vector<GeoPoint> p = points_of(block, n);
    geo_rect_bounds_of_points(&r, p.data(), static_cast<int>(n));
  });
  // The bounds are already computed, so the list is released before the representation is looked
  // up.
  rg_pts_drop(block);
  if (code) err_raise(code);
  BdObjectKey rep{};
  shell_read_link(kind, rep_link, &rep);
  // A list whose object has no representation yet has nowhere to put its bounds.
  if (!rep.null) shell_write_rect(&rep, surf, r);
}
