#include "diagram/layout.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "foundation/mm.h"

namespace {

constexpr double kI32Limit = 2147483647.0;
constexpr double kLineTolerance = 100.0;     // world units across a nearly straight line
constexpr double kSlopeTolerance = 0.05;     // relative difference of two slopes
constexpr uint16_t kBlockTreeMask = LAY_NODE_CUT | LAY_NODE_BCTREE;
constexpr uint16_t kSpanningTreeMask = LAY_NODE_DRAWN | LAY_NODE_CUT;

// Runs work with the memory manager's error for a failed allocation.
template <class F>
auto with_memory_error(F&& work) {
  try {
    return work();
  } catch (const std::bad_alloc&) {
    err_raise(MM_ERR_NO_MEMORY);
  }
}

// A block of exactly two cut vertices: an edge of the block-cut tree itself,
// with no pseudo-node. at is the block's place in the block list.
bool joins_two_cuts(const LayGraph& g, size_t at) { return g.blocks[at] == 2 && g.blocks[at + 1] == 2; }

bool is_tree_edge(const LayGraph& g, const LayLink& l) { return g.edges[l.edge].flags & LAY_EDGE_TREE; }

// The link from a to b, or null.
const LayLink* link_to(const LayGraph& g, uint32_t a, uint32_t b) {
  for (const LayLink& l : g.nodes[a].links)
    if (l.neighbour == b) return &l;
  return nullptr;
}

uint32_t append_edge(LayGraph& g, uint32_t a, uint32_t b, uint16_t flags) {
  uint32_t e = static_cast<uint32_t>(g.edges.size());
  g.edges.push_back({a, b, flags});
  g.nodes[a].links.push_back({e, b});
  g.nodes[b].links.push_back({e, a});
  return e;
}

}  // namespace

// ---------------------------------------------------------------------------
// Creating, filling and destroying.

LayGraph* lay_create() {
  return with_memory_error([] { return new LayGraph; });
}

double lay_clamp_coordinate(double v) {
  if (std::isnan(v)) return 0.0;
  return std::clamp(v, -kI32Limit, kI32Limit);
}

uint32_t lay_add_node(LayGraph* g, uint32_t key, LaySize size) {
  return with_memory_error([&] {
    auto found = g->node_of_key.find(key);
    if (found != g->node_of_key.end()) return found->second;
    LayNode n;
    n.key = key;
    n.width = size.width;
    n.height = size.height;
    double w = size.width, h = size.height;
    double r = (std::sqrt(w * w + h * h) + g->margin) * g->size_factor;
    n.radius = std::max(static_cast<int32_t>(lay_clamp_coordinate(r)), g->min_radius);
    uint32_t number = static_cast<uint32_t>(g->nodes.size());
    g->nodes.push_back(std::move(n));
    g->node_of_key.emplace(key, number);
    return number;
  });
}

uint16_t lay_add_edge(LayGraph* g, uint32_t* edge, uint32_t a, uint32_t b) {
  if (a == b || a >= g->nodes.size() || b >= g->nodes.size()) err_raise(LAY_ERR_BAD_EDGE);
  if (const LayLink* l = link_to(*g, a, b)) {
    *edge = l->edge;
    return 0;
  }
  *edge = with_memory_error([&] { return append_edge(*g, a, b, LAY_EDGE_DRAWN); });
  ++g->nodes[a].edge_count;
  ++g->nodes[b].edge_count;
  return 1;
}

void lay_destroy(LayGraph* g) { delete g; }

uint32_t lay_add_tree_edge(LayGraph* g, uint32_t a, uint32_t b) {
  // Search the shorter list: the edge, when there is one, is in both.
  const LayLink* l = g->nodes[a].links.size() <= g->nodes[b].links.size() ? link_to(*g, a, b)
                                                                          : link_to(*g, b, a);
  uint32_t e;
  if (l) {
    e = l->edge;
    g->edges[e].flags |= LAY_EDGE_TREE;
  } else {
    e = append_edge(*g, a, b, LAY_EDGE_TREE);
  }
  ++g->nodes[a].tree_degree;
  ++g->nodes[b].tree_degree;
  return e;
}

// ---------------------------------------------------------------------------
// Blocks: one depth-first search per part. A node's level word holds its low
// point, its block word its parent in the search. Each node keeps a cursor on
// its links: the links before it are all marked, so the first unmarked edge
// is always at or after it and no list is scanned twice.

namespace {

struct BlockSearch {
  LayGraph& g;
  std::vector<uint32_t> stack;
  std::vector<uint32_t> cursor;
  int32_t next_number = 1;

  void number(uint32_t v, int32_t part) {
    LayNode& n = g.nodes[v];
    n.work = next_number++;
    n.level = n.work;
    n.part = part;
    stack.push_back(v);
  }

  // Takes the next unmarked edge of v: the neighbour, or LAY_NONE.
  int64_t take_edge(uint32_t v) {
    const std::vector<LayLink>& links = g.nodes[v].links;
    for (uint32_t& i = cursor[v]; i < links.size(); ++i) {
      LayEdge& e = g.edges[links[i].edge];
      if (e.flags & LAY_EDGE_MARK) continue;
      e.flags |= LAY_EDGE_MARK;
      return links[i++].neighbour;
    }
    return LAY_NONE;
  }

  // The members popped down to and including child, then the parent.
  void emit_block(uint32_t child, uint32_t parent) {
    size_t at = g.blocks.size();
    g.blocks.push_back(0);
    g.blocks.push_back(0);
    uint32_t v;
    do {
      v = stack.back();
      stack.pop_back();
      g.blocks.push_back(v);
    } while (v != child);
    g.blocks.push_back(parent);
    g.blocks[at] = static_cast<uint32_t>(g.blocks.size() - at - 2);
  }

  void search(uint32_t root, int32_t part) {
    number(root, part);
    uint32_t root_children = 0;
    uint32_t cur = root;
    for (;;) {
      int64_t next = take_edge(cur);
      if (next != LAY_NONE) {
        LayNode& n = g.nodes[next];
        if (n.work != 0) {
          g.nodes[cur].level = std::min(g.nodes[cur].level, n.work);
        } else {
          n.block = static_cast<int32_t>(cur);
          cur = static_cast<uint32_t>(next);
          number(cur, part);
        }
        continue;
      }
      if (cur == root) return;
      uint32_t parent = static_cast<uint32_t>(g.nodes[cur].block);
      LayNode& p = g.nodes[parent];
      if (p.work <= g.nodes[cur].level) {
        if (parent != root || ++root_children >= 2) p.flags |= LAY_NODE_CUT;
        emit_block(cur, parent);
      } else {
        p.level = std::min(p.level, g.nodes[cur].level);
      }
      cur = parent;
    }
  }
};

}  // namespace

void lay_find_blocks(LayGraph* g) {
  for (LayEdge& e : g->edges) e.flags &= ~LAY_EDGE_MARK;
  for (LayNode& n : g->nodes) n.work = 0;
  BlockSearch s{*g, {}, std::vector<uint32_t>(g->nodes.size(), 0)};
  for (uint32_t v = 0; v < g->nodes.size(); ++v) {
    if (g->nodes[v].work != 0) continue;
    int32_t part = static_cast<int32_t>(g->parts.size());
    g->parts.push_back(LayPart{});
    if (g->nodes[v].links.empty()) {
      g->nodes[v].part = part;
      g->blocks.insert(g->blocks.end(), {1, 0, v});
    } else {
      s.search(v, part);
    }
  }
}

// ---------------------------------------------------------------------------
// Block-cut tree: a block of exactly two cut vertices is the edge between
// them; any other block is a pseudo-node joined to each of its cut vertices.

void lay_build_block_tree(LayGraph* g) {
  for (size_t at = 0; at < g->blocks.size(); at += 2 + g->blocks[at]) {
    uint32_t n = g->blocks[at];
    uint32_t* members = &g->blocks[at + 2];
    uint32_t k = 0;
    for (uint32_t i = 0; i < n; ++i) {
      LayNode& m = g->nodes[members[i]];
      if (!(m.flags & LAY_NODE_CUT)) continue;
      ++k;
      m.flags |= LAY_NODE_BCTREE;
      m.block = static_cast<int32_t>(members[i]);
    }
    g->blocks[at + 1] = k;
    if (joins_two_cuts(*g, at)) {
      lay_add_tree_edge(g, members[0], members[1]);
      continue;
    }
    uint32_t pseudo = static_cast<uint32_t>(g->nodes.size());
    LayNode p;
    p.flags = LAY_NODE_BCTREE;
    p.part = g->nodes[members[n - 1]].part;
    g->nodes.push_back(std::move(p));
    members = &g->blocks[at + 2];
    for (uint32_t i = 0; i < n; ++i) {
      if (g->nodes[members[i]].flags & LAY_NODE_CUT)
        lay_add_tree_edge(g, members[i], pseudo);
      else
        g->nodes[members[i]].block = static_cast<int32_t>(pseudo);
    }
  }
}

// ---------------------------------------------------------------------------
// Centres and levels. Inside each part the nodes that carry a bit of the mask
// form a tree of tree edges; its centre is what stays when its leaves are
// taken off, layer after layer, until at most two nodes are left. Of two
// centres, centre 1 is the higher-numbered.

namespace {

void set_centres(LayPart& part, const std::vector<uint32_t>& left) {
  part.count = static_cast<uint32_t>(left.size());
  uint32_t hi = *std::max_element(left.begin(), left.end());
  uint32_t lo = *std::min_element(left.begin(), left.end());
  part.centre1 = static_cast<int32_t>(hi);
  part.centre2 = left.size() > 1 ? static_cast<int32_t>(lo) : LAY_NONE;
}

}  // namespace

void lay_find_centers(LayGraph* g, uint16_t mask) {
  // The mask's nodes, grouped by part in number order.
  std::vector<uint32_t> first(g->parts.size() + 1, 0);
  for (const LayNode& n : g->nodes)
    if ((n.flags & mask) && n.part != LAY_NONE) ++first[n.part + 1];
  for (size_t p = 0; p < g->parts.size(); ++p) first[p + 1] += first[p];
  std::vector<uint32_t> of_part(first.back());
  std::vector<uint32_t> fill(first.begin(), first.end() - 1);
  std::vector<uint32_t> degree(g->nodes.size(), 0);
  for (uint32_t v = 0; v < g->nodes.size(); ++v) {
    const LayNode& n = g->nodes[v];
    if (!(n.flags & mask) || n.part == LAY_NONE) continue;
    of_part[fill[n.part]++] = v;
    degree[v] = n.tree_degree;
  }
  std::vector<uint32_t> leaves, next;
  for (size_t p = 0; p < g->parts.size(); ++p) {
    uint32_t alive = first[p + 1] - first[p];
    leaves.clear();
    for (uint32_t i = first[p]; i < first[p + 1]; ++i)
      if (alive <= 2 || degree[of_part[i]] <= 1) leaves.push_back(of_part[i]);
    while (alive > 2) {
      alive -= static_cast<uint32_t>(leaves.size());
      next.clear();
      for (uint32_t v : leaves) g->nodes[v].flags |= LAY_NODE_MARK;
      for (uint32_t v : leaves)
        for (const LayLink& l : g->nodes[v].links)
          if (is_tree_edge(*g, l) && !(g->nodes[l.neighbour].flags & LAY_NODE_MARK) &&
              --degree[l.neighbour] == 1)
            next.push_back(l.neighbour);
      leaves.swap(next);
    }
    if (!leaves.empty()) set_centres(g->parts[p], leaves);
  }
  for (LayNode& n : g->nodes) n.flags &= ~LAY_NODE_MARK;
}

void lay_assign_levels(LayGraph* g) {
  for (LayNode& n : g->nodes) n.level = LAY_NONE;
  std::vector<uint32_t> queue;
  g->level_count = 0;
  for (LayPart& part : g->parts) {
    queue.clear();
    queue.push_back(static_cast<uint32_t>(part.centre1));
    if (part.count > 1) queue.push_back(static_cast<uint32_t>(part.centre2));
    for (uint32_t c : queue) g->nodes[c].level = 0;
    part.depth = 0;
    for (size_t i = 0; i < queue.size(); ++i) {
      const LayNode& v = g->nodes[queue[i]];
      for (const LayLink& l : v.links) {
        LayNode& n = g->nodes[l.neighbour];
        if (!is_tree_edge(*g, l) || n.level != LAY_NONE) continue;
        n.level = v.level + 1;
        part.depth = std::max(part.depth, static_cast<uint32_t>(n.level));
        queue.push_back(l.neighbour);
      }
    }
    g->level_count = std::max(g->level_count, part.depth + 1);
  }
}

// ---------------------------------------------------------------------------
// Spanning trees of the blocks. The pseudo-nodes leave the graph; inside each
// block a maximum-weight spanning tree is chosen whose weights favour edges
// between well-connected nodes and edges from the anchor (the cut vertex
// towards the centre) to the block's other nodes, and keep the other cut
// vertices at the tips.

namespace {

// Every pseudo-node loses its links; its neighbours lose the links back and
// one tree degree each. One pass over every list keeps the other links in
// their order.
void detach_pseudo_nodes(LayGraph& g) {
  auto is_pseudo = [&](uint32_t v) {
    uint16_t f = g.nodes[v].flags;
    return (f & LAY_NODE_BCTREE) && !(f & LAY_NODE_CUT);
  };
  for (uint32_t v = 0; v < g.nodes.size(); ++v) {
    LayNode& n = g.nodes[v];
    if (is_pseudo(v)) continue;
    auto kept = std::remove_if(n.links.begin(), n.links.end(),
                               [&](const LayLink& l) { return is_pseudo(l.neighbour); });
    n.tree_degree -= static_cast<uint32_t>(n.links.end() - kept);
    n.links.erase(kept, n.links.end());
  }
  for (uint32_t v = 0; v < g.nodes.size(); ++v) {
    if (!is_pseudo(v)) continue;
    LayNode& n = g.nodes[v];
    n.links.clear();
    n.tree_degree = 0;
    n.flags &= ~LAY_NODE_BCTREE;
  }
}

struct WeightedEdge {
  uint32_t edge;
  int64_t weight;
};

int32_t find_set(LayGraph& g, int32_t v) {
  int32_t root = v;
  while (g.nodes[root].work >= 0) root = g.nodes[root].work;
  while (g.nodes[v].work >= 0) {
    int32_t up = g.nodes[v].work;
    g.nodes[v].work = root;
    v = up;
  }
  return root;
}

// Joins the sets of a and b: 1 when they were apart.
bool join_sets(LayGraph& g, uint32_t a, uint32_t b) {
  int32_t ra = find_set(g, static_cast<int32_t>(a)), rb = find_set(g, static_cast<int32_t>(b));
  if (ra == rb) return false;
  // Sizes are negative: the larger set has the smaller word.
  if (g.nodes[rb].work < g.nodes[ra].work) std::swap(ra, rb);
  g.nodes[ra].work += g.nodes[rb].work;
  g.nodes[rb].work = ra;
  return true;
}

void span_block(LayGraph& g, const uint32_t* members, uint32_t n, uint32_t pseudo,
                std::vector<WeightedEdge>& collected) {
  int32_t anchor = LAY_NONE;
  for (uint32_t i = 0; i < n; ++i) {
    LayNode& m = g.nodes[members[i]];
    m.flags |= LAY_NODE_MARK;
    m.work = -1;
    if (anchor == LAY_NONE && (m.flags & LAY_NODE_CUT) && m.level == g.nodes[pseudo].level - 1)
      anchor = static_cast<int32_t>(members[i]);
  }
  collected.clear();
  int64_t total = 0, total_at_cut = 0;
  auto is_cut = [&](uint32_t v) { return (g.nodes[v].flags & LAY_NODE_CUT) != 0; };
  for (uint32_t i = 0; i < n; ++i) {
    for (const LayLink& l : g.nodes[members[i]].links) {
      LayEdge& e = g.edges[l.edge];
      if ((e.flags & LAY_EDGE_MARK) || !(g.nodes[l.neighbour].flags & LAY_NODE_MARK)) continue;
      e.flags |= LAY_EDGE_MARK;
      int64_t w = int64_t{g.nodes[e.a].edge_count} + g.nodes[e.b].edge_count;
      total += w;
      if (is_cut(e.a) || is_cut(e.b)) total_at_cut += w;
      collected.push_back({l.edge, w});
    }
  }
  for (WeightedEdge& c : collected) {
    const LayEdge& e = g.edges[c.edge];
    bool at_cut = is_cut(e.a) || is_cut(e.b);
    if (anchor != LAY_NONE && (e.a == static_cast<uint32_t>(anchor) || e.b == static_cast<uint32_t>(anchor)))
      c.weight = is_cut(e.a) && is_cut(e.b) ? -c.weight : total + c.weight;
    if (at_cut) c.weight -= total_at_cut;
  }
  std::stable_sort(collected.begin(), collected.end(),
                   [](const WeightedEdge& x, const WeightedEdge& y) { return x.weight > y.weight; });
  uint32_t accepted = 0;
  for (const WeightedEdge& c : collected) {
    if (accepted + 1 >= n) break;
    LayEdge& e = g.edges[c.edge];
    if (!join_sets(g, e.a, e.b)) continue;
    e.flags |= LAY_EDGE_TREE;
    ++g.nodes[e.a].tree_degree;
    ++g.nodes[e.b].tree_degree;
    ++accepted;
  }
  for (uint32_t i = 0; i < n; ++i) g.nodes[members[i]].flags &= ~LAY_NODE_MARK;
}

}  // namespace

void lay_span_blocks(LayGraph* g) {
  // The pseudo-nodes follow the caller's nodes, one per block that has one.
  uint32_t pseudo = static_cast<uint32_t>(g->nodes.size());
  for (size_t at = 0; at < g->blocks.size(); at += 2 + g->blocks[at])
    if (!joins_two_cuts(*g, at)) --pseudo;
  detach_pseudo_nodes(*g);
  for (LayEdge& e : g->edges) e.flags &= ~LAY_EDGE_MARK;
  std::vector<WeightedEdge> collected;
  for (size_t at = 0; at < g->blocks.size(); at += 2 + g->blocks[at]) {
    if (joins_two_cuts(*g, at)) continue;
    span_block(*g, &g->blocks[at + 2], g->blocks[at], pseudo++, collected);
  }
}

// ---------------------------------------------------------------------------
// Straight-line test. The walk goes from a towards b along tree edges, always
// to a neighbour no farther from b than the best so far that lies on the line;
// a node once walked is never walked again, so two nodes at the same distance
// cannot hand the walk back and forth.

namespace {

enum class LineKind { vertical, horizontal, sloped };

double squared_distance(const LayNode& p, const LayNode& q) {
  double dx = q.x - p.x, dy = q.y - p.y;
  return dx * dx + dy * dy;
}

}  // namespace

uint16_t lay_line_blocked(LayGraph* g, uint32_t a, uint32_t b) {
  const LayNode& target = g->nodes[b];
  double dx = target.x - g->nodes[a].x, dy = target.y - g->nodes[a].y;
  LineKind kind = std::fabs(dx) < kLineTolerance   ? LineKind::vertical
                  : std::fabs(dy) < kLineTolerance ? LineKind::horizontal
                                                   : LineKind::sloped;
  double slope = kind == LineKind::sloped ? dy / dx : 0.0;
  auto on_line = [&](const LayNode& n) {
    double ex = target.x - n.x, ey = target.y - n.y;
    switch (kind) {
      case LineKind::vertical: return std::fabs(ex) < kLineTolerance;
      case LineKind::horizontal: return std::fabs(ey) < kLineTolerance;
      case LineKind::sloped:
        return std::fabs(ex) > kLineTolerance && std::fabs((slope - ey / ex) / slope) < kSlopeTolerance;
    }
    return false;
  };
  double best = dx * dx + dy * dy;
  if (best == 0.0) return 1;
  std::vector<uint32_t> walked{a};
  g->nodes[a].flags |= LAY_NODE_MARK;
  uint16_t result = 0;
  uint32_t cur = a;
  for (bool moved = true; moved && !result;) {
    moved = false;
    for (const LayLink& l : g->nodes[cur].links) {
      LayNode& n = g->nodes[l.neighbour];
      if (!is_tree_edge(*g, l) || (n.flags & LAY_NODE_MARK)) continue;
      double d = squared_distance(n, target);
      if (d > best) continue;
      best = d;
      if (d == 0.0) {
        result = 1;
        break;
      }
      if (on_line(n)) {
        n.flags |= LAY_NODE_MARK;
        walked.push_back(l.neighbour);
        cur = l.neighbour;
        moved = true;
        break;
      }
    }
  }
  for (uint32_t v : walked) g->nodes[v].flags &= ~LAY_NODE_MARK;
  return result;
}

// ---------------------------------------------------------------------------
// The run.

void lay_run(LayGraph* g, LayNodeCallback on_node, LayEdgeCallback on_edge, void* user) {
  with_memory_error([&] {
    lay_find_blocks(g);
    lay_build_block_tree(g);
    lay_find_centers(g, kBlockTreeMask);
    lay_assign_levels(g);
    lay_span_blocks(g);
    lay_find_centers(g, kSpanningTreeMask);
    lay_assign_levels(g);
    lay_place(g);
    lay_fit(g);
  });
  auto centre = [](const LayNode& n) { return LayPoint{static_cast<int32_t>(n.x), static_cast<int32_t>(n.y)}; };
  for (const LayNode& n : g->nodes)
    if (n.flags & LAY_NODE_DRAWN) on_node(user, n.key, centre(n));
  for (const LayEdge& e : g->edges) {
    if (!(e.flags & LAY_EDGE_DRAWN)) continue;
    uint16_t blocked = (e.flags & LAY_EDGE_TREE) ? 0 : with_memory_error([&] { return lay_line_blocked(g, e.a, e.b); });
    const LayNode &a = g->nodes[e.a], &b = g->nodes[e.b];
    on_edge(user, blocked, a.key, centre(a), b.key, centre(b));
  }
}
