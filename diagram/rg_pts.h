// rg_pts: point lists: the behaviour shared by lines and arcs.
//
// A point list is one memory block of n GeoPoint values (x then y, 8 bytes
// each, nothing else), the value of an HM attribute such as les_points; n is
// the block's size / 8. A stored block is shared by reference count, so no
// operation here changes a stored list in place: each one works on a copy
// (rg_pts_copy) and the caller writes the copy back as a new value
// (rg_pts_store), which leaves the stored list as it was when anything
// fails. The flags word says how the list behaves: RG_PTS_RIGHT_ANGLE keeps
// every segment horizontal or vertical, RG_PTS_CURVE draws the quadratic
// B-spline through the points as control points, RG_PTS_ENDS_EXCLUDED gives
// the first and last points neither marks nor handles (an arc's ends sit on
// its symbols). A list is drawn point by point with rg_pts_draw_new and its
// vertices are dragged with a window of at most five points; both trackers
// draw in NOT-XOR, so a second drawing erases the first, and both pin every
// point into the drawing. Start with rg_pts_dispatch, then rg_pts_simplify.
#pragma once

#include <cstdint>

#include "diagram/rg.h"

// Flags of the point-list operations (a line's are its category).
constexpr uint16_t RG_PTS_RIGHT_ANGLE = 1, RG_PTS_CURVE = 2, RG_PTS_ENDS_EXCLUDED = 4;
// States of a drawing: go on, cancelled, done.
constexpr int16_t RG_PTS_GO_ON = 3, RG_PTS_CANCELLED = 2, RG_PTS_DONE = 4;
// The growing list of a drawing: a paged array of points.
constexpr uint16_t RG_PTS_PAGE = 2048, RG_PTS_GROWTH = 4;
// The most points one block holds; a drawing that reaches it is done.
constexpr uint32_t RG_PTS_MAX_POINTS = MM_MAX_BLOCK / sizeof(GeoPoint);
// Points of a vertex drag's window.
constexpr uint16_t RG_PTS_WINDOW = 5;

// Blocks.
uint32_t rg_pts_count(MmHandle block);  // size / 8; 0 for no block
MmHandle rg_pts_new(const GeoPoint* points, uint32_t n);  // memory errors
MmHandle rg_pts_copy(MmHandle block);                      // a new block with the same points
// The stored list of the attribute with one more reference (0 when null),
// and its count; rg_pts_drop gives the reference back.
MmHandle rg_pts_read(const BdValue* object, const MetaAttributeRecord* attr, uint32_t* n);
void rg_pts_drop(MmHandle block);
// Writes the block as the attribute's new value; the database takes the
// caller's reference.
void rg_pts_store(const BdValue* object, const MetaAttributeRecord* attr, MmHandle block);

// Squares the stored list of the attribute (rg_pts_square with the
// tolerance) and writes the copy back; nothing without a list.
void rg_pts_store_squared(const BdValue* object, const MetaAttributeRecord* attr, const int32_t* tolerance);

// Arithmetic on a block of n points; each answers the new count.
// b aligned with a: horizontal when |dx| > |dy|, else vertical (a tie too).
void rg_pts_square_segment(GeoPoint a, GeoPoint* b);
// Every segment made square, the last point kept with an elbow before it;
// with a tolerance, then simplified as a right-angled list.
uint32_t rg_pts_square(MmHandle block, uint32_t n, const int32_t* tolerance);
// Removes detours, loops and near duplicates within the tolerance (tx, ty).
uint32_t rg_pts_simplify(MmHandle block, uint32_t n, uint16_t flags, const int32_t tolerance[2]);
uint32_t rg_pts_offset(MmHandle block, uint32_t n, int32_t dx, int32_t dy);
uint32_t rg_pts_straighten(MmHandle block, uint32_t n);  // the first and last points only
// Places a label rectangle (size: from (0, 0)) centred where the list, walked
// from its start or its end, first leaves the box grown by half the label and
// 200; the box grows to hold the label. 1 when placed.
int16_t rg_pts_place_label(const GeoPoint* points, uint32_t n, int16_t from_end, GeoRect* size, GeoRect* box);
// As rg_pts_place_label, with the label slid along the crossed edge until
// it clears the line, away from the point away (to the right of or above it
// when level): a text beside its line, never under it.
constexpr int32_t RG_PTS_LABEL_GAP = 100;
int16_t rg_pts_place_label_beside(const GeoPoint* points, uint32_t n, int16_t from_end, GeoPoint away,
                                  GeoRect* size, GeoRect* box);

// Drawing a new list with the mouse. The start check hears each fixed point
// while the state is RG_PTS_GO_ON (phase, current end, points so far, list,
// data), may move the end and answers the new state.
using RgPtsStartCheck = int16_t (*)(uint16_t phase, GeoPoint* end, uint16_t count, MmHandle list, void* data);
struct RgPtsDrawRecord {
  MmHandle port;
  uint16_t flags;
  GeoRect extent;
  MmHandle list;  // paged array of GeoPoint
  uint16_t count;
  GeoPoint last_fixed;
  GeoPoint end;
  GeoPoint current;  // the tracked point
  RgPtsStartCheck start_check;
  void* start_data;
  uint16_t max_count;  // 0 none
  int16_t state;
  int16_t double_click_state;
  uint16_t squared_end;
};
// Answers the new block (0 when cancelled) and its count in *count; while it
// runs *overlay holds the growing list, so a repaint shows the fixed points.
MmHandle rg_pts_draw_new(pl::HWND window, MmHandle port, uint16_t flags, const int32_t tolerance[2],
                         const GeoRect* extent, const GeoPoint* start, RgPtsStartCheck start_check,
                         void* start_data, MmHandle* overlay, uint16_t max_count, int16_t double_click_state,
                         uint32_t* count);
int16_t rg_pts_draw_tracker(uint16_t phase, void* record);
// The end of a drawing: the fixed points as one block, squared or simplified;
// 0 when it was cancelled. The growing list goes in either case.
MmHandle rg_pts_draw_finish(RgPtsDrawRecord* d, const int32_t tolerance[2], uint32_t* count);

// Dragging a vertex. Links to the neighbours of a right-angled list: 0 none,
// -2 the previous point keeps the dragged point's x, -1 its y; 2 the next
// keeps its x, 3 its y.
struct RgPtsDragRecord {
  MmHandle port;
  GeoRect extent;
  uint16_t count;
  GeoPoint points[RG_PTS_WINDOW];
  GeoPoint current;       // the tracked point
  uint16_t dragged;     // its place in points
  uint32_t first;       // the list index of points[0]
  int16_t previous, next;
  uint16_t flags;
  GeoPoint start;
  int32_t tolerance[2];
  int16_t moved, outlined, cancelled;
  RgDropCallback drop;
  void* drop_data;
};
// Prepares the window around vertex *index of the block; a right-angled list
// first duplicates an end next to the vertex, so that the end stays where it
// is (*n and *index follow).
void rg_pts_drag_window(MmHandle block, uint32_t* n, uint16_t flags, uint32_t* index, RgPtsDragRecord* d);
int16_t rg_pts_drag_tracker(uint16_t phase, void* record);
// After a drag that moved: the window written back into the block, then the
// list simplified; answers the count.
uint32_t rg_pts_drag_apply(MmHandle block, uint32_t n, const RgPtsDragRecord* d);

// The messages of a point list.
void rg_pts_draw(const GeoPoint* p, uint32_t n, uint16_t flags, const RgDrawMessage* m);
void rg_pts_draw_marks(const GeoPoint* p, uint32_t n, uint16_t flags, const RgMarksMessage* m);
int16_t rg_pts_hit(const GeoPoint* p, uint32_t n, uint16_t flags, RgHitMessage* m);
int16_t rg_pts_vertex_hit(const GeoPoint* p, uint32_t n, uint16_t flags, RgHandleMessage* m);
// The new list after a press on segment m->segment and the drag that
// follows; 0 when nothing changes (a curve hit on its curve, Escape, a drag
// within the tolerance).
MmHandle rg_pts_insert_vertex(MmHandle block, uint32_t n, uint16_t flags, const RgHitMessage* m);
// The points a press inserts before vertex index of the block (two on a
// right-angled list, at the pressed height of a vertical segment or the
// pressed x of a horizontal one; else the pressed point); the new count.
uint32_t rg_pts_insert_points(MmHandle block, uint32_t n, uint16_t flags, uint32_t index, GeoPoint pressed);
MmHandle rg_pts_move_vertex(MmHandle block, uint32_t n, uint16_t flags, const RgHandleMessage* m);
// Answers a message for the list held in the object's attribute.
int16_t rg_pts_dispatch(const BdObjectKey* object, const MetaAttributeRecord* attr, uint16_t flags, void* message);
// Writes the bounds of the points as the surf of the kind object's rep_graphique.
void rg_pts_update_surf(const BdObjectKey* kind, const MetaAttributeRecord* points,
                        const MetaAttributeRecord* rep_link, const MetaAttributeRecord* surf);
