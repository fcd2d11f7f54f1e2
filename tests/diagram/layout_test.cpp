#include "diagram/layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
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
