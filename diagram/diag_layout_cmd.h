// diag_layout_cmd: Presentation > Graphical Layout, which lays the entity
// and relationship symbols of a diagram out with the layout engine (layout.h)
// and bends the arcs, in one undoable transaction.
//
// The visible symbols and the ends of the visible arcs become the engine's
// nodes, keyed by their representation's handle (the engine's own map makes
// a symbol met twice one node, so nothing is parked in the diagram's data),
// and every arc an edge between its entity's and its relationship's node.
// Every arc of the diagram is straightened first; the engine then hands back
// each symbol's new centre (lay_node_placed moves the symbol there, pinned
// inside the largest drawing of whole pages) and each edge's need for a bend
// (lay_arc_routed: of several arcs between one pair all but the first of a
// free edge get one bend to alternate sides, -1000, +1000, -2000 ..., and
// every arc of an edge whose straight line runs through other symbols gets
// one, -2000, +2000, -4000 ...). The engine is given the largest drawing
// and its page, so that it fits the symbols into the drawing apart from
// each other on the fewest pages; the pages become the fewest that hold
// every object of the diagram. The
// command runs under the progress dialog, whose Cancel ends it quietly with
// nothing changed; on any failure the transaction is rolled back and the
// dialog and the cursor are put back by scope guards before the error goes
// on to the caller. Start with lay_graphical_layout.
#pragma once

#include <cstdint>

#include "diagram/layout.h"
#include "graphics/geo.h"

struct MdocView;

constexpr uint16_t DIAG_CMD_GRAPHICAL_LAYOUT = 1034;
// The progress dialog's caption: "Graphical layout in progress...".
constexpr uint16_t DIAG_LIST_PROGRESS_TEXTS = 25940, DIAG_PROGRESS_LAYOUT = 3;
// The engine's settings for diagrams.
constexpr double DIAG_LAYOUT_SIZE_FACTOR = 0.8;
constexpr int32_t DIAG_LAYOUT_MARGIN = 2000;
// The sideways steps of the bends: arcs of a free edge, of a blocked one.
constexpr int32_t DIAG_BEND_STEP = 1000, DIAG_BLOCKED_BEND_STEP = 2000;

// What the engine's callbacks share: the box grows to hold every moved
// symbol and bent arc (holds tells whether it holds anything yet), and then
// every object the run left where it was, so that the pages come out the
// fewest that hold the drawing; the bounds are the largest drawing of whole
// pages (x from 0 to W, y from -H to 0).
struct LayContext {
  LayGraph* graph;
  MdocView* view;
  GeoRect box;
  GeoRect bounds;
  bool holds;
};

// The command, in the view's base. Raises what the database and the window
// raise; Cancel in the progress dialog is no error.
void lay_graphical_layout(MdocView* view);

// The engine's callbacks; user is the LayContext, keys are representations.
void lay_node_placed(void* user, uint32_t symbol, LayPoint centre);
void lay_arc_routed(void* user, uint16_t blocked, uint32_t symbol_a, LayPoint centre_a, uint32_t symbol_b,
                    LayPoint centre_b);

// Grows the context's box by r.
void lay_hold(LayContext* c, const GeoRect& r);

// The bend point at a sideways offset from the middle of the segment p to q,
// in the engine's coordinates (y down the page).
LayPoint lay_bend_point(LayPoint p, LayPoint q, int32_t offset);
