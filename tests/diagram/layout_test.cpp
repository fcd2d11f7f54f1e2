#include "diagram/layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <iterator>
#include <utility>
#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct ReportedEdge {
  uint16_t blocked;
  uint32_t a;
  uint32_t b;
};

// A graph under test and what its run reported.
class Layout {
 public:
  Layout() : g(lay_create()) {}
  ~Layout() { lay_destroy(g); }
  Layout(const Layout&) = delete;
  Layout& operator=(const Layout&) = delete;

  uint32_t node(uint32_t key, int32_t width = 4000, int32_t height = 2000) {
    return lay_add_node(g, key, {width, height});
  }
  void edge(uint32_t a, uint32_t b) {
    uint32_t e;
    lay_add_edge(g, &e, a, b);
  }
  void run() { lay_run(g, on_node, on_edge, this); }

  LayGraph* g;
  std::map<uint32_t, LayPoint> at;
  std::vector<uint32_t> node_order;
  std::vector<ReportedEdge> edges;

 private:
  static void on_node(void* user, uint32_t key, LayPoint centre) {
    auto* self = static_cast<Layout*>(user);
    self->at[key] = centre;
    self->node_order.push_back(key);
  }
  static void on_edge(void* user, uint16_t blocked, uint32_t a, LayPoint, uint32_t b, LayPoint) {
    static_cast<Layout*>(user)->edges.push_back({blocked, a, b});
  }
};

double distance(LayPoint p, LayPoint q) {
  return std::hypot(static_cast<double>(p.x) - q.x, static_cast<double>(p.y) - q.y);
}

// ---------------------------------------------------------------------------
// Filling the graph.

TEST(LayoutFill, ClearanceRadiusFromDiagonalMarginAndFactor) {
  Layout l;
  l.g->size_factor = 0.8;
  l.g->margin = 2000;
  uint32_t n = l.node(1, 3000, 4000);
  EXPECT_EQ(l.g->nodes[n].radius, 5600);   // (5000 + 2000) x 0.8
  l.g->min_radius = 9000;
  EXPECT_EQ(l.g->nodes[l.node(2, 3000, 4000)].radius, 9000);
}

TEST(LayoutFill, AKeyNamesOneNode) {
  Layout l;
  uint32_t a = l.node(7, 4000, 2000);
  EXPECT_EQ(l.node(8), a + 1);
  EXPECT_EQ(l.node(7, 100, 100), a);
  EXPECT_EQ(l.g->nodes[a].width, 4000);
  EXPECT_EQ(l.g->nodes.size(), 2u);
}

TEST(LayoutFill, TwoEdgesBetweenOnePairAreOne) {
  Layout l;
  uint32_t a = l.node(1), b = l.node(2), first, second;
  EXPECT_EQ(lay_add_edge(l.g, &first, a, b), 1);
  EXPECT_EQ(lay_add_edge(l.g, &second, b, a), 0);
  EXPECT_EQ(first, second);
  EXPECT_EQ(l.g->edges.size(), 1u);
  EXPECT_EQ(l.g->nodes[a].edge_count, 1u);
  EXPECT_EQ(l.g->nodes[b].links.size(), 1u);
}

TEST(LayoutFill, RefusesAnEdgeThatJoinsNoTwoNodes) {
  Layout l;
  uint32_t a = l.node(1), e;
  EXPECT_EQ(err_catch([&] { lay_add_edge(l.g, &e, a, a); }), LAY_ERR_BAD_EDGE);
  EXPECT_EQ(err_catch([&] { lay_add_edge(l.g, &e, a, 5); }), LAY_ERR_BAD_EDGE);
  EXPECT_TRUE(l.g->edges.empty());
}

// ---------------------------------------------------------------------------
// Shapes of the layout.

TEST(LayoutShape, EmptyGraphReportsNothing) {
  Layout l;
  l.run();
  EXPECT_TRUE(l.at.empty());
  EXPECT_TRUE(l.edges.empty());
}

TEST(LayoutShape, OneNodeSitsAtTheMargins) {
  Layout l;
  l.node(1, 4001, 2001);
  l.run();
  EXPECT_EQ(l.at[1].x, 1000 + 2000);
  EXPECT_EQ(l.at[1].y, 1000 + 1000);
}

TEST(LayoutShape, UnconnectedNodesStackDownByMarginAndTallest) {
  Layout l;
  l.node(1, 4000, 2000);
  l.node(2, 3000, 2600);
  l.run();
  EXPECT_EQ(l.g->parts.size(), 2u);
  EXPECT_EQ(l.at[1].x, l.at[2].x);
  EXPECT_EQ(l.at[1].y, 1000 + 1300);
  EXPECT_EQ(l.at[2].y - l.at[1].y, 1000 + 2600);
}

TEST(LayoutShape, ChainOfThreeHangsFromItsMiddle) {
  Layout l;
  uint32_t a = l.node(1), b = l.node(2), c = l.node(3);
  l.edge(a, b);
  l.edge(b, c);
  l.run();
  ASSERT_EQ(l.g->parts.size(), 1u);
  EXPECT_EQ(l.g->parts[0].count, 1u);
  EXPECT_EQ(l.g->parts[0].centre1, static_cast<int32_t>(b));
  EXPECT_NEAR(distance(l.at[1], l.at[2]), distance(l.at[3], l.at[2]), 2.0);
  EXPECT_NEAR(l.at[1].x + l.at[3].x, 2.0 * l.at[2].x, 2.0);   // on both sides of the middle
  EXPECT_NEAR(l.at[1].y + l.at[3].y, 2.0 * l.at[2].y, 2.0);
}

TEST(LayoutShape, ChainOfTwoHasTwoCentresFacingAcrossTheOrigin) {
  Layout l;
  uint32_t a = l.node(1, 4000, 2000), b = l.node(2, 3000, 1500);
  l.edge(a, b);
  l.run();
  EXPECT_EQ(l.g->parts[0].count, 2u);
  EXPECT_EQ(l.g->parts[0].centre1, static_cast<int32_t>(b));
  EXPECT_EQ(l.g->parts[0].centre2, static_cast<int32_t>(a));
  // One above the other, apart by the larger clearance radius.
  EXPECT_NEAR(l.at[1].x, l.at[2].x, 2.0);
  EXPECT_NEAR(distance(l.at[1], l.at[2]), l.g->nodes[a].radius, 2.0);
  ASSERT_EQ(l.edges.size(), 1u);
  EXPECT_EQ(l.edges[0].blocked, 0);
}

TEST(LayoutShape, TriangleKeepsTwoTreeEdgesAndTestsTheThird) {
  Layout l;
  uint32_t a = l.node(1), b = l.node(2), c = l.node(3);
  l.edge(a, b);
  l.edge(b, c);
  l.edge(c, a);
  l.run();
  int tree = 0;
  for (const LayEdge& e : l.g->edges)
    if ((e.flags & LAY_EDGE_DRAWN) && (e.flags & LAY_EDGE_TREE)) ++tree;
  EXPECT_EQ(tree, 2);
  ASSERT_EQ(l.edges.size(), 3u);
  // The tree is the path b - c - a, laid out in a straight line through c,
  // so the straight arc from a to b runs through c.
  EXPECT_FALSE(l.g->edges[0].flags & LAY_EDGE_TREE);
  EXPECT_EQ(l.edges[0].blocked, 1);
  EXPECT_EQ(l.edges[1].blocked, 0);
  EXPECT_EQ(l.edges[2].blocked, 0);
}

TEST(LayoutShape, BlocksHangFromTheirCutVertex) {
  // Two triangles sharing one node: it is the only cut vertex and the
  // centre, and both spanning trees are stars around it.
  Layout l;
  uint32_t hub = l.node(1), x1 = l.node(2), y1 = l.node(3), x2 = l.node(4), y2 = l.node(5);
  for (auto [p, q] : {std::pair{hub, x1}, {x1, y1}, {y1, hub}, {hub, x2}, {x2, y2}, {y2, hub}}) l.edge(p, q);
  l.run();
  EXPECT_TRUE(l.g->nodes[hub].flags & LAY_NODE_CUT);
  EXPECT_EQ(l.g->nodes[hub].tree_degree, 4u);
  EXPECT_EQ(l.g->parts[0].centre1, static_cast<int32_t>(hub));
  for (uint32_t key : {2u, 3u, 4u, 5u}) EXPECT_NEAR(distance(l.at[key], l.at[1]), distance(l.at[2], l.at[1]), 2.0);
}

TEST(LayoutShape, ReportsCallerNodesAndEdgesInNumberOrder) {
  Layout l;
  uint32_t e = l.node(30), r = l.node(10), f = l.node(20);
  l.edge(r, f);
  l.edge(e, r);
  l.run();
  EXPECT_EQ(l.node_order, (std::vector<uint32_t>{30, 10, 20}));   // no pseudo-node
  ASSERT_EQ(l.edges.size(), 2u);
  EXPECT_EQ(l.edges[0].a, 10u);
  EXPECT_EQ(l.edges[0].b, 20u);
  EXPECT_EQ(l.edges[1].a, 30u);
}

// ---------------------------------------------------------------------------
// Limits: counts and numbers past 8 and 16 bits, non-finite intermediates.

TEST(LayoutLimits, HubWithMoreThan256Neighbours) {
  Layout l;
  uint32_t hub = l.node(1);
  for (uint32_t k = 2; k <= 301; ++k) l.edge(hub, l.node(k, 1000, 1000));
  l.run();
  EXPECT_EQ(l.g->nodes[hub].edge_count, 300u);
  EXPECT_EQ(l.g->nodes[hub].tree_degree, 300u);
  EXPECT_EQ(l.g->parts[0].centre1, static_cast<int32_t>(hub));
  std::map<std::pair<int32_t, int32_t>, int> seen;
  for (auto& [key, p] : l.at) EXPECT_EQ(++seen[std::make_pair(p.x, p.y)], 1) << key;
}

TEST(LayoutLimits, MoreThan65535NodesKeepTheirOwnNumbers) {
  Layout l;
  constexpr uint32_t kCount = 70000;
  for (uint32_t k = 1; k <= kCount; ++k) l.node(k, 100, 100);
  EXPECT_EQ(l.node(65537), 65536u);
  l.run();
  ASSERT_EQ(l.at.size(), kCount);
  EXPECT_EQ(l.g->parts.size(), kCount);
  // Each isolated node is its own part, one below the other.
  for (uint32_t k = 2; k <= kCount; ++k) ASSERT_EQ(l.at[k].y - l.at[k - 1].y, 1100) << k;
}

TEST(LayoutLimits, NodesWithoutRoomStayFinite) {
  // No size and no margin: every clearance radius is 0, so every demand and
  // ring would be 0 / 0.
  Layout l;
  l.g->margin = 0;
  uint32_t hub = l.node(1, 0, 0);
  for (uint32_t k = 2; k <= 6; ++k) l.edge(hub, l.node(k, 0, 0));
  l.run();
  for (auto& [key, p] : l.at) {
    EXPECT_EQ(p.x, 1000) << key;
    EXPECT_EQ(p.y, 1000) << key;
  }
}

TEST(LayoutLimits, ChildWithoutRoomBesideOthers) {
  // One leaf asks for no sector at all: its ring falls back to its parent's clearance.
  Layout l;
  l.g->margin = 0;
  uint32_t hub = l.node(1, 1000, 1000);
  l.edge(hub, l.node(2, 0, 0));
  l.edge(hub, l.node(3, 1000, 1000));
  l.edge(hub, l.node(4, 1000, 1000));
  l.run();
  EXPECT_NEAR(distance(l.at[2], l.at[1]), l.g->nodes[hub].radius / 2, 2.0);
}

TEST(LayoutLimits, HugeSymbolsStayInsideThe32BitRange) {
  Layout l;
  l.g->size_factor = 1e12;
  uint32_t a = l.node(1, 2000000000, 2000000000), b = l.node(2, 2000000000, 2000000000);
  uint32_t c = l.node(3, 2000000000, 2000000000);
  l.edge(a, b);
  l.edge(b, c);
  l.run();
  EXPECT_EQ(l.g->nodes[a].radius, 2147483647);
  for (const LayNode& n : l.g->nodes) {
    if (!(n.flags & LAY_NODE_DRAWN)) continue;
    EXPECT_TRUE(std::isfinite(n.x) && std::fabs(n.x) <= 2147483647.0);
    EXPECT_TRUE(std::isfinite(n.y) && std::fabs(n.y) <= 2147483647.0);
  }
}

// ---------------------------------------------------------------------------
// Symbols apart: every pair of placed symbols, and every arc against the
// symbols it does not join, arcs taken as straight lines between centres.

struct Rect {
  double x0, y0, x1, y1;
};

Rect rect_of(const Layout& l, uint32_t key) {
  const LayNode& n = l.g->nodes[l.g->node_of_key.at(key)];
  LayPoint c = l.at.at(key);
  return {c.x - n.width / 2.0, c.y - n.height / 2.0, c.x + n.width / 2.0, c.y + n.height / 2.0};
}

// The pairs of keys whose symbols overlap.
std::vector<std::pair<uint32_t, uint32_t>> overlaps(const Layout& l) {
  std::vector<std::pair<uint32_t, Rect>> r;
  for (auto& [key, p] : l.at) r.push_back({key, rect_of(l, key)});
  std::vector<std::pair<uint32_t, uint32_t>> out;
  for (size_t i = 0; i < r.size(); ++i)
    for (size_t j = i + 1; j < r.size(); ++j) {
      const Rect &a = r[i].second, &b = r[j].second;
      if (a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1) out.push_back({r[i].first, r[j].first});
    }
  return out;
}

// Whether the segment p-q enters the inside of r.
bool enters(LayPoint p, LayPoint q, const Rect& r) {
  double t0 = 0.0, t1 = 1.0, dx = q.x - p.x, dy = q.y - p.y;
  const double d[4] = {-dx, dx, -dy, dy};
  const double e[4] = {p.x - r.x0, r.x1 - p.x, p.y - r.y0, r.y1 - p.y};
  for (int i = 0; i < 4; ++i) {
    if (d[i] == 0.0) {
      if (e[i] <= 0.0) return false;
      continue;
    }
    double t = e[i] / d[i];
    if (d[i] < 0) t0 = std::max(t0, t);
    else t1 = std::min(t1, t);
    if (t0 >= t1) return false;
  }
  return true;
}

uint32_t arcs_through_symbols(const Layout& l) {
  std::vector<std::pair<uint32_t, Rect>> r;
  for (auto& [key, p] : l.at) r.push_back({key, rect_of(l, key)});
  uint32_t n = 0;
  for (const ReportedEdge& e : l.edges) {
    LayPoint a = l.at.at(e.a), b = l.at.at(e.b);
    for (auto& [key, rect] : r)
      if (key != e.a && key != e.b && enters(a, b, rect)) ++n;
  }
  return n;
}

// A star of entities (4000 x 2000) round a hub, each child with its own
// grandchildren: the ring of children and their rings clear each other.
TEST(LayoutApart, StarsOfChildrenWithGrandchildren) {
  struct Case {
    uint32_t children, grandchildren;
    double size_factor;
    int32_t margin;
  };
  std::vector<Case> cases;
  for (uint32_t children = 7; children <= 16; ++children)
    for (uint32_t grandchildren : {0u, 1u, 3u}) {
      cases.push_back({children, grandchildren, 1.0, LAY_DEFAULT_MARGIN});
      cases.push_back({children, grandchildren, 0.8, 2000});   // the Graphical Layout command's
    }
  for (const Case& c : cases) {
    Layout l;
    l.g->size_factor = c.size_factor;
    l.g->margin = c.margin;
    uint32_t key = 1, hub = l.node(key++);
    for (uint32_t i = 0; i < c.children; ++i) {
      uint32_t child = l.node(key++);
      l.edge(hub, child);
      for (uint32_t j = 0; j < c.grandchildren; ++j) l.edge(child, l.node(key++));
    }
    l.run();
    ASSERT_EQ(l.at.size(), key - 1);
    auto met = overlaps(l);
    EXPECT_TRUE(met.empty()) << c.children << " children with " << c.grandchildren << " grandchildren each, factor "
                             << c.size_factor << ": symbols " << met.front().first << " and " << met.front().second
                             << " overlap";
  }
}

// The Graphical Layout command's settings on a letter page, with the
// largest drawing of whole pages it allows (31 x 18 pages).
struct Drawing {
  int32_t page_width = 21590, page_height = 27940;
  int32_t width = 31 * 21590, height = 18 * 27940;
};

void bound(Layout& l, const Drawing& d = Drawing{}) {
  l.g->size_factor = 0.8;
  l.g->margin = 2000;
  l.g->bound_width = d.width;
  l.g->bound_height = d.height;
  l.g->page_width = d.page_width;
  l.g->page_height = d.page_height;
}

// Pages across and down from the drawing's corner that hold every symbol.
std::pair<int64_t, int64_t> pages_of(const Layout& l, const Drawing& d = Drawing{}) {
  double right = 0.0, bottom = 0.0;
  for (auto& [key, p] : l.at) {
    Rect r = rect_of(l, key);
    right = std::max(right, r.x1);
    bottom = std::max(bottom, r.y1);
  }
  return {static_cast<int64_t>(std::ceil(right / d.page_width)), static_cast<int64_t>(std::ceil(bottom / d.page_height))};
}

void expect_inside(const Layout& l, const Drawing& d = Drawing{}) {
  for (auto& [key, p] : l.at) {
    Rect r = rect_of(l, key);
    ASSERT_TRUE(r.x0 >= 0 && r.y0 >= 0 && r.x1 <= d.width && r.y1 <= d.height)
        << key << ": " << r.x0 << " " << r.y0 << " " << r.x1 << " " << r.y1;
  }
}

// Entities and relationships of the diagrams' sizes, each relationship
// joining the entities given.
struct ErBuild {
  Layout& l;
  uint32_t next = 1;
  uint32_t entity() {
    uint32_t k = next++;
    l.node(k, 4000 + 500 * static_cast<int32_t>(k % 5), 2000 + 250 * static_cast<int32_t>(k % 3));
    return k;
  }
  void relationship(std::initializer_list<uint32_t> ends) {
    uint32_t n = l.node(next++, 3000, 1500);
    for (uint32_t e : ends) l.edge(n, l.g->node_of_key.at(e));
  }
};

TEST(LayoutFit, PartsGoSideBySideOntoTheFewestPages) {
  // Nine unconnected entities and two pairs: stacked they run down two
  // pages, side by side they hold on one.
  Layout l;
  bound(l);
  ErBuild b{l};
  for (int i = 0; i < 9; ++i) b.entity();
  for (int i = 0; i < 2; ++i) b.relationship({b.entity()});
  l.run();
  EXPECT_EQ(pages_of(l), std::make_pair(int64_t{1}, int64_t{1}));
  EXPECT_TRUE(overlaps(l).empty());
  expect_inside(l);
}

TEST(LayoutFit, TheStackStaysWhenItTakesNoMorePages) {
  Layout free, fitted;
  bound(fitted);
  free.g->size_factor = 0.8;
  free.g->margin = 2000;
  for (Layout* l : {&free, &fitted}) {
    ErBuild b{*l};
    b.entity();
    b.relationship({b.entity(), b.entity()});
    b.entity();
    l->run();
  }
  EXPECT_EQ(fitted.at.size(), 5u);
  for (auto& [key, p] : free.at) {
    EXPECT_EQ(fitted.at[key].x, p.x) << key;
    EXPECT_EQ(fitted.at[key].y, p.y) << key;
  }
}

// A star's rings are mostly empty: fitted into the drawing it is drawn
// together to a box of a few times the room its symbols take, none over
// another; the same star alone keeps its rings.
TEST(LayoutFit, ASparsePartIsDrawnTogetherApart) {
  auto box_and_room = [](const Layout& l) {
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300, room = 0.0;
    for (auto& [key, p] : l.at) {
      Rect r = rect_of(l, key);
      x0 = std::min(x0, r.x0);
      y0 = std::min(y0, r.y0);
      x1 = std::max(x1, r.x1);
      y1 = std::max(y1, r.y1);
      room += (r.x1 - r.x0 + 1000) * (r.y1 - r.y0 + 1000);
    }
    return std::make_pair((x1 - x0) * (y1 - y0), room);
  };
  for (int children : {40, 300}) {
    Layout alone, fitted;
    alone.g->size_factor = 0.8;
    alone.g->margin = 2000;
    bound(fitted);
    for (Layout* l : {&alone, &fitted}) {
      ErBuild b{*l};
      uint32_t hub = b.entity();
      for (int i = 0; i < children; ++i) b.relationship({hub, b.entity()});
      l->run();
    }
    auto [spread_box, room] = box_and_room(alone);
    auto [box, same_room] = box_and_room(fitted);
    EXPECT_GT(spread_box, 6 * room) << children;
    EXPECT_LE(box, 6 * room) << children;
    EXPECT_TRUE(overlaps(fitted).empty()) << children;
    expect_inside(fitted);
  }
}

// Diagrams too large for the drawing in the engine's own arrangement.
TEST(LayoutFit, WhatTheDrawingCanHoldLiesInsideItApart) {
  struct Case {
    const char* name;
    void (*make)(ErBuild& b);
    bool arcs_clear;   // no arc runs through a symbol
  };
  const Case cases[] = {
      {"a chain of 1,000 symbols",
       [](ErBuild& b) {
         uint32_t prev = b.entity();
         for (int i = 0; i < 500 - 1; ++i) {
           uint32_t e = b.entity();
           b.relationship({prev, e});
           prev = e;
         }
       },
       true},
      {"a chain with a symbol hanging off every fifth relationship",
       [](ErBuild& b) {
         uint32_t prev = b.entity();
         for (int i = 0; i < 400; ++i) {
           uint32_t e = b.entity();
           if (i % 5 == 0) b.relationship({prev, e, b.entity()});
           else b.relationship({prev, e});
           prev = e;
         }
       },
       true},
      {"a star of 1,200 entities",
       [](ErBuild& b) {
         uint32_t hub = b.entity();
         for (int i = 0; i < 600; ++i) b.relationship({hub, b.entity()});
       },
       false},
      {"a deep tree",
       [](ErBuild& b) {
         std::vector<uint32_t> entities{b.entity()};
         for (uint32_t i = 1; i < 700; ++i) {
           uint32_t e = b.entity();
           b.relationship({entities[(i * 7919u) % entities.size()], e});
           entities.push_back(e);
         }
       },
       false},
      {"three hundred small parts and a long chain",
       [](ErBuild& b) {
         for (int i = 0; i < 300; ++i) b.relationship({b.entity(), b.entity()});
         uint32_t prev = b.entity();
         for (int i = 0; i < 200; ++i) {
           uint32_t e = b.entity();
           b.relationship({prev, e});
           prev = e;
         }
       },
       false},
  };
  for (const Case& c : cases) {
    Layout l;
    bound(l);
    ErBuild b{l};
    c.make(b);
    l.run();
    SCOPED_TRACE(c.name);
    expect_inside(l);
    auto met = overlaps(l);
    EXPECT_EQ(met.size(), 0u) << met.front().first << " and " << met.front().second;
    if (c.arcs_clear) {
      EXPECT_EQ(arcs_through_symbols(l), 0u);
    }
  }
}

// ---------------------------------------------------------------------------
// The straight-line test on positions set by hand.

struct LineFixture {
  Layout l;
  uint32_t add(uint32_t key, double x, double y) {
    uint32_t n = l.node(key);
    l.g->nodes[n].x = x;
    l.g->nodes[n].y = y;
    return n;
  }
  void tree_edge(uint32_t a, uint32_t b) { lay_add_tree_edge(l.g, a, b); }
};

TEST(LayoutLine, WalkAlongTheLineReachesTheOtherEnd) {
  LineFixture f;
  uint32_t a = f.add(1, 0, 0), c = f.add(2, 30, 5000), b = f.add(3, 0, 10000);
  f.tree_edge(a, c);
  f.tree_edge(c, b);
  EXPECT_EQ(lay_line_blocked(f.l.g, a, b), 1);
  f.l.g->nodes[c].x = 3000;   // off the line
  EXPECT_EQ(lay_line_blocked(f.l.g, a, b), 0);
}

TEST(LayoutLine, SlopedLineAndCoincidentEnds) {
  LineFixture f;
  uint32_t a = f.add(1, 0, 0), c = f.add(2, 5000, 2510), b = f.add(3, 10000, 5000);
  uint32_t twin = f.add(4, 0, 0);
  f.tree_edge(a, c);
  f.tree_edge(c, b);
  EXPECT_EQ(lay_line_blocked(f.l.g, a, b), 1);
  EXPECT_EQ(lay_line_blocked(f.l.g, a, twin), 1);
}

TEST(LayoutLine, TwoNodesAtTheSameDistanceEndTheWalk) {
  // p and q lie on the line from a to b at the same distance from b: each
  // would hand the walk back to the other.
  LineFixture f;
  uint32_t a = f.add(1, 0, 0), p = f.add(2, -40, 5000), q = f.add(3, 40, 5000), b = f.add(4, 0, 10000);
  f.tree_edge(a, p);
  f.tree_edge(p, q);
  EXPECT_EQ(lay_line_blocked(f.l.g, a, b), 0);
  for (const LayNode& n : f.l.g->nodes) EXPECT_FALSE(n.flags & LAY_NODE_MARK);
}

// ---------------------------------------------------------------------------
// A small entity-relationship diagram against its reviewed layout: entities
// 1 to 6 (6 alone), relationships 11 to 14, one of three ends and one cycle,
// laid out with the Graphical Layout command's settings.

std::string layout_text(Layout& l) {
  std::ostringstream out;
  for (uint32_t key : l.node_order) out << "node " << key << ' ' << l.at[key].x << ' ' << l.at[key].y << '\n';
  for (const ReportedEdge& e : l.edges) out << "edge " << e.a << ' ' << e.b << ' ' << e.blocked << '\n';
  return out.str();
}

std::vector<std::vector<std::string>> words_of_lines(const std::string& text) {
  std::vector<std::vector<std::string>> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    lines.emplace_back();
    for (std::string w; words >> w;) lines.back().push_back(w);
  }
  return lines;
}

TEST(LayoutGolden, SmallEntityRelationshipDiagram) {
  Layout l;
  l.g->size_factor = 0.8;
  l.g->margin = 2000;
  const int32_t sizes[][3] = {{1, 4000, 2000}, {2, 5000, 2500}, {3, 4000, 2000}, {4, 3500, 3000},
                              {5, 4000, 2000}, {6, 4500, 2000}};
  for (auto& s : sizes) l.node(static_cast<uint32_t>(s[0]), s[1], s[2]);
  const uint32_t arcs[][2] = {{11, 1}, {11, 2}, {12, 2}, {12, 3}, {12, 4}, {13, 3},
                              {13, 1}, {14, 4}, {14, 5}, {11, 1}};
  for (auto& arc : arcs) l.edge(l.node(arc[0], 3000, 1500), l.node(arc[1]));
  l.run();
  std::string got = layout_text(l);

  std::string path = std::string(QUILL_TEST_DATA) + "/golden/layout_er.txt";
  if (std::getenv("QUILL_UPDATE_GOLDEN")) {
    std::ofstream(path) << got;
    return;
  }
  std::ifstream in(path);
  ASSERT_TRUE(in) << path;
  std::stringstream want;
  want << in.rdbuf();
  auto g = words_of_lines(got), w = words_of_lines(want.str());
  ASSERT_EQ(g.size(), w.size()) << got;
  for (size_t i = 0; i < w.size(); ++i) {
    ASSERT_EQ(g[i].size(), w[i].size()) << "line " << i + 1;
    for (size_t j = 0; j < w[i].size(); ++j) {
      // Coordinates may differ by one where the mathematical library rounds differently.
      bool coordinate = w[i][0] == "node" && j >= 2;
      if (coordinate)
        EXPECT_LE(std::abs(std::stol(g[i][j]) - std::stol(w[i][j])), 1) << "line " << i + 1 << "\n" << got;
      else
        EXPECT_EQ(g[i][j], w[i][j]) << "line " << i + 1 << "\n" << got;
    }
  }
}

}  // namespace
