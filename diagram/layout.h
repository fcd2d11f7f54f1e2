// layout: the automatic layout engine, which places the nodes of an undirected
// graph in rings around the centre of each connected part.
//
// The diagram's symbols become nodes (a size and the caller's key), its arcs
// edges; lay_run places every node with room for its clearance radius, then
// hands every node's centre and every edge's need for a bend back through two
// callbacks. The engine knows nothing of the database or of windows: it keeps
// its own map from key to node, so a symbol added twice (as itself and as the
// end of an arc) is one node, and no number is ever parked in the caller's
// data. The method: the biconnected blocks of every part (depth-first search),
// the block-cut tree and its centre, inside every block a spanning tree that
// keeps the block hanging from the cut vertex nearer that centre, the centre
// of the resulting spanning tree, one level per node (its distance from that
// centre), and a radial placement in which every node gets an angular sector
// of its parent's in proportion to the room its subtree needs and a ring
// radius that keeps it clear of its parent and of its neighbours on the ring.
// Parts are stacked from the top down; when the graph is given a largest
// drawing, a last pass fits the result into it (lay_fit). Arithmetic is in double precision,
// positions in world units (hundredths of a millimetre) with y pointing down
// the page; every non-finite intermediate is guarded, so positions are always
// finite and inside the 32-bit range. Counts and node numbers are 32 bits.
// A graph is created, filled, run once and destroyed; the passes' flags and
// work words stay in the records afterwards. Start with lay_run in
// layout.cpp; the placement is in layout_place.cpp, the fitting into the
// drawing in layout_fit.cpp.
//
// Node record (LayNode), numbered from 0 in order of addition; the block
// search appends one pseudo-node per block after the caller's nodes:
//
// | field         | meaning                                                        |
// |---------------|----------------------------------------------------------------|
// | key           | the caller's key, handed back by the node callback (0: pseudo) |
// | links         | {edge, neighbour} per edge touching the node, in order of link |
// | width, height | the symbol's size                                              |
// | radius        | clearance radius (lay_add_node)                                |
// | edge_count    | distinct neighbours joined by the caller's edges               |
// | tree_degree   | tree edges touching the node                                   |
// | level         | low point during the block search, then distance from centre   |
// | part          | connected part (-1 until the block search)                     |
// | block         | pseudo-node of its block; a cut vertex's own number            |
// | work          | depth-first number, then union-find parent or -(set size)      |
// | demand        | angular demand of its subtree, in degrees                      |
// | ring          | distance from the part's centre                                |
// | sector_*      | its angular sector, in degrees                                 |
// | x, y          | its centre                                                     |
// | flags         | LAY_NODE_* bits                                                |
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "foundation/err.h"

// Errors.
constexpr ErrCode LAY_ERR_BAD_EDGE = 32767;   // an edge from a node to itself, or to no node

// Settings of a new graph, in world units.
constexpr double LAY_DEFAULT_SIZE_FACTOR = 1.0;
constexpr int32_t LAY_DEFAULT_MARGIN = 3000;       // added to every node's diagonal
constexpr int32_t LAY_DEFAULT_MIN_RADIUS = 0;
constexpr int32_t LAY_DEFAULT_BORDER = 1000;       // from the top-left corner and between parts

// Node flags.
constexpr uint16_t LAY_NODE_MARK = 1;     // mark of the current pass
constexpr uint16_t LAY_NODE_DRAWN = 2;    // a caller's node, reported
constexpr uint16_t LAY_NODE_CUT = 4;      // cut vertex
constexpr uint16_t LAY_NODE_BCTREE = 8;   // node of the block-cut tree

// Edge flags.
constexpr uint16_t LAY_EDGE_MARK = 1;     // mark of the current pass
constexpr uint16_t LAY_EDGE_DRAWN = 2;    // a caller's edge, reported
constexpr uint16_t LAY_EDGE_TREE = 4;     // edge of a spanning tree

constexpr int32_t LAY_NONE = -1;          // no node, part or block

struct LaySize {
  int32_t width;
  int32_t height;
};

struct LayPoint {
  int32_t x;
  int32_t y;
};

struct LayLink {
  uint32_t edge;
  uint32_t neighbour;
};

struct LayNode {
  uint32_t key = 0;
  std::vector<LayLink> links;
  int32_t width = 0;
  int32_t height = 0;
  int32_t radius = 0;
  uint32_t edge_count = 0;
  uint32_t tree_degree = 0;
  int32_t level = 0;
  int32_t part = LAY_NONE;
  int32_t block = LAY_NONE;
  int32_t work = 0;
  double demand = 0.0;
  double ring = 0.0;
  double sector_start = 0.0;
  double sector_end = 0.0;
  double x = 0.0;
  double y = 0.0;
  uint16_t flags = LAY_NODE_DRAWN;
};

struct LayEdge {
  uint32_t a;
  uint32_t b;
  uint16_t flags;
};

// One connected part.
struct LayPart {
  uint32_t count = 0;            // number of centres, 1 or 2, once found
  int32_t centre1 = 0;
  int32_t centre2 = LAY_NONE;    // LAY_NONE with one centre
  uint32_t depth = 0;            // greatest level of its nodes
  double least_y = 0.0;          // least y of its nodes, then its vertical offset
  double greatest_y = 0.0;
};

// The graph. The settings may be changed before the first node is added;
// the rest belongs to the engine.
struct LayGraph {
  double size_factor = LAY_DEFAULT_SIZE_FACTOR;
  int32_t margin = LAY_DEFAULT_MARGIN;
  int32_t min_radius = LAY_DEFAULT_MIN_RADIUS;
  int32_t h_margin = LAY_DEFAULT_BORDER;
  int32_t v_margin = LAY_DEFAULT_BORDER;
  // The largest drawing and its page, in world units; 0 leaves an axis
  // unbounded, a page of 0 counts no pages (see lay_fit).
  int32_t bound_width = 0;
  int32_t bound_height = 0;
  int32_t page_width = 0;
  int32_t page_height = 0;

  std::vector<LayNode> nodes;
  std::vector<LayEdge> edges;
  std::vector<LayPart> parts;
  uint32_t level_count = 0;          // one more than the deepest level
  // For every block: its member count n, its cut-vertex count k, then its n
  // node numbers (the members popped by the search, then its parent).
  std::vector<uint32_t> blocks;
  std::unordered_map<uint32_t, uint32_t> node_of_key;
};

// Callbacks of lay_run: every drawn node with its centre, then every drawn
// edge with its blocked flag (0 for a tree edge, else whether the straight
// line between its ends runs through other nodes of the tree) and both ends.
using LayNodeCallback = void (*)(void* user, uint32_t key, LayPoint centre);
using LayEdgeCallback = void (*)(void* user, uint16_t blocked, uint32_t key_a, LayPoint centre_a,
                                 uint32_t key_b, LayPoint centre_b);

// Creating, filling and destroying. Memory exhaustion raises 1027.
LayGraph* lay_create();
// The node of key: a new one with the given size, or the one added before
// with this key (its size unchanged). Its clearance radius is
// (diagonal + margin) x size factor, truncated, at least the minimum radius.
uint32_t lay_add_node(LayGraph* g, uint32_t key, LaySize size);
// Joins a and b: 1 and the new edge's number, or 0 and the number of the edge
// that already joins them. Raises 32767 when a = b or either is no node.
uint16_t lay_add_edge(LayGraph* g, uint32_t* edge, uint32_t a, uint32_t b);
void lay_destroy(LayGraph* g);

// Running: the passes below in order, then the reports. Callbacks may raise.
void lay_run(LayGraph* g, LayNodeCallback on_node, LayEdgeCallback on_edge, void* user);

// The passes of a run, in order; each reads what the ones before left.
void lay_find_blocks(LayGraph* g);                      // parts, blocks, cut vertices
void lay_build_block_tree(LayGraph* g);                 // pseudo-nodes and their tree edges
void lay_find_centers(LayGraph* g, uint16_t mask);      // of the tree over nodes with a mask bit
void lay_assign_levels(LayGraph* g);                    // distances from the centres
void lay_span_blocks(LayGraph* g);                      // a spanning tree inside every block
void lay_place(LayGraph* g);                            // centres of the drawn nodes
// Fits the stacked parts into the largest drawing on the fewest pages. The
// stack stays when it fits and no other arrangement takes fewer pages; else
// each part is turned to its least bounding box and drawn together as far
// as its symbols keep the margins apart, a part still mostly empty is drawn
// together further and its symbols set onto cells of a grid, and the parts
// go side by side in rows (tallest first), as many pages wide as gives the
// fewest pages. A mostly empty part that is a chain with single symbols
// hanging off it is folded into rows instead, as is any such chain when no
// arrangement fits; every other part then keeps its arrangement scaled down
// about its corner (symbols keep their size) as far as the drawing needs,
// and symbols that meet are moved, nearest first from each part's centre,
// to the nearest free cells of a grid over the drawing. Nothing is done
// without a bound.
void lay_fit(LayGraph* g);
// 1 when the straight line from a to b runs through nodes of the tree that a
// walk from a along the line reaches (or a and b coincide), else 0.
uint16_t lay_line_blocked(LayGraph* g, uint32_t a, uint32_t b);

// Shared by the passes.
uint32_t lay_add_tree_edge(LayGraph* g, uint32_t a, uint32_t b);   // the edge's number
double lay_clamp_coordinate(double v);    // into +-2147483647; a NaN becomes 0
