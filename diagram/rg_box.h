// rg_box: the box behaviour that every rectangular kind shares, and the
// figures (hollow rectangles, ellipses and rounded rectangles).
//
// A box is drawn into its surface by shape (box kind 1 rectangle, 2 ellipse,
// 3 rounded rectangle; bit 4 a kind whose selection is a grey frame and
// which has no handles). Marks toggle: handles are inverted, frames drawn in
// NOT-XOR, so a second drawing erases the first. Handles are tested in a
// fixed order, the middles of the top and bottom before the corners, so a
// narrow box resizes by its top edge. The two trackers follow the mouse in
// NOT-XOR and never let a box leave the drawing: the resize clips the shown
// rectangle to the extent, the drag pins the moved bounds inside it. Kinds
// without a behaviour of their own hand what they do not handle to
// rg_box_handler. Start with rg_box_handler.
#pragma once

#include <cstdint>

#include "diagram/rg.h"

struct MetaAttributeRecord;

// Box kinds and edge bits (y grows upward: y1 is the bottom).
constexpr int16_t RG_BOX_RECTANGLE = 1, RG_BOX_ELLIPSE = 2, RG_BOX_ROUNDED = 3, RG_BOX_FRAME_ONLY = 4;
constexpr int16_t RG_EDGE_LEFT = 1, RG_EDGE_BOTTOM = 2, RG_EDGE_RIGHT = 4, RG_EDGE_TOP = 8;
// Figure categories (figure.categorie) are box kinds.
constexpr int16_t RG_FIGURE_RECTANGLE = 1, RG_FIGURE_ELLIPSE = 2, RG_FIGURE_ROUNDED = 3;

constexpr int32_t RG_OUTLINE_PEN = 81;     // pen width of an outlined object
constexpr int32_t RG_ROUND_CORNER = 700;   // corner ellipse of a rounded rectangle
constexpr int32_t RG_PIXEL = 27;           // one screen pixel in world units
constexpr int32_t RG_DEFAULT_FIGURE = 2000;

// The port's drawing mode, pen width and foreground colour, put back
// however the scope ends (feedback and marks change them).
class RgPenScope {
 public:
  explicit RgPenScope(MmHandle port);
  ~RgPenScope();
  RgPenScope(const RgPenScope&) = delete;
  RgPenScope& operator=(const RgPenScope&) = delete;

 private:
  MmHandle port_;
  int16_t mode_;
  int32_t width_;
  GpColour colour_;
};

// The port's whole state (fonts, colours, clip, pen) for a scope, put back
// however the scope ends.
class RgPortScope {
 public:
  explicit RgPortScope(MmHandle port);
  ~RgPortScope();
  RgPortScope(const RgPortScope&) = delete;
  RgPortScope& operator=(const RgPortScope&) = delete;

 private:
  MmHandle port_;
};

// The tracker records.
struct RgBoxTracker {
  MmHandle port;
  GeoRect extent;
  GeoRect working;  // the edges the mouse moves, possibly crossed
  GeoPoint last;
  GeoPoint current;  // the tracked point
  GeoRect shown;     // normalised and clipped
  int16_t edges;
  int16_t cancelled;
};
struct RgDragTracker {
  MmHandle port;
  int32_t tolerance[2];
  int16_t moved;
  GeoRect extent;
  GeoRect bounds;
  GeoRect shown;
  GeoPoint start;
  GeoPoint current;  // the tracked point
  int32_t offset[2];
};

// Feedback of the trackers: a light-grey NOT-XOR pen for a scope, the port's
// mode and colour put back however it ends.
class RgFeedbackPen {
 public:
  explicit RgFeedbackPen(MmHandle port);

 private:
  RgPenScope kept_;
};
// A tracking phase without its button bits, and a tracker's answer to a
// button phase (5 for the release, 4 for the others).
int16_t rg_track_phase_group(uint16_t phase);
int16_t rg_track_button_answer(uint16_t phase);

// The shared behaviour: answers 0 without an object.
int16_t rg_box_handler(const BdObjectKey* object, const MetaAttributeRecord* surface_attr, int16_t kind,
                       void* message);
void rg_box_draw(const GeoRect& r, int16_t kind, const RgDrawMessage* m);
void rg_box_draw_marks(const GeoRect& r, int16_t kind, const RgMarksMessage* m);
int16_t rg_box_handle_hit(const GeoRect& r, int16_t kind, RgHandleMessage* m);  // writes the edge bits

// The trackers. rg_box_track answers 1 unless Escape cancelled it;
// rg_drag_track answers the moved flag, the offset valid only when nonzero.
int16_t rg_box_track(GeoRect* r, int16_t ignored, RgHandleMessage* m);
int16_t rg_box_tracker(uint16_t phase, void* record);
int16_t rg_drag_track(pl::HWND window, MmHandle port, const GeoRect* extent, const GeoRect* bounds,
                      const GeoPoint* start, const int32_t tolerance[2], int32_t offset[2]);
int16_t rg_drag_tracker(uint16_t phase, void* record);

// Figures.
uint16_t rg_figure_handler(const BdObjectKey* object, void* message);
int16_t rg_figure_hit(const BdObjectKey* object, const RgHitMessage* m);
// Adds the rg_figure of the figure with the rectangle, or without one a
// square of 2000 centred in the window; in the caller's transaction.
void rg_figure_create(MdocView* view, const BdObjectKey* figure, const GeoRect* rect);
// A new figure of the category at the rectangle, in one transaction.
void rg_figure_add(MdocView* view, int16_t category, const GeoRect& rect);
