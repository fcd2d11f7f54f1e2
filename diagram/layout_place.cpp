// The placement: every part's spanning tree hangs from its centres, level by
// level. A node's subtree asks for an angular share of its parent's sector
// that grows with the clearance radii on each of its levels and shrinks with
// the distance of those levels from the centre; a node's ring radius is large
// enough for its own sector and for its parent.
//
// Each child's demand reads the per-level greatest and summed radii of its
// subtree. The subtrees are numbered once in depth-first order, so each one
// is a contiguous run of that order and its level records come from one
// linear scan, without walking the tree again for every child.
#include <algorithm>
#include <cmath>

#include "diagram/layout.h"

namespace {

constexpr double kDegreesPerRadian = 57.3;
constexpr double kHalfAngle = 0.5 / kDegreesPerRadian;   // degrees into half the angle in radians
constexpr double kFullCircle = 360.0;
constexpr double kEmptyDemand = 180.0;   // a centre without children, when two centres share the circle
constexpr double kFar = 2147483647.0;

struct LayLevel {
  double greatest;
  double sum;
};

// A child as the sector order sees it.
struct Child {
  uint32_t node;
  uint32_t edge_count;
  int32_t block;
};

// value when it is a finite number, else fallback.
double finite_or(double value, double fallback) { return std::isfinite(value) ? value : fallback; }

// The ring radius at which a sector's chord is twice half_width: half_width
// over the sine of half the sector (an empty sector gives no finite ring).
double ring_for_chord(double half_width, double sector) { return half_width / std::sin(sector * kHalfAngle); }

class Placement {
 public:
  explicit Placement(LayGraph& g) : g_(g) {}

  void run() {
    number_subtrees();
    levels_.assign(g_.level_count, LayLevel{0.0, 0.0});
    for (LayPart& p : g_.parts) {
      p.least_y = kFar;
      p.greatest_y = -kFar;
    }
    for (uint32_t p = 0; p < g_.parts.size(); ++p) place_part(p);
    stack_parts();
  }

 private:
  LayGraph& g_;
  // The children of each node (its tree neighbours on the next level), in
  // link order: children_[first_child_[v] .. first_child_[v + 1]).
  std::vector<uint32_t> first_child_;
  std::vector<uint32_t> children_;
  // Depth-first order of the forest: the subtree of v is order positions
  // position_[v] .. position_[v] + size_[v], its deepest level deepest_[v].
  std::vector<uint32_t> position_;
  std::vector<uint32_t> size_;
  std::vector<int32_t> deepest_;
  std::vector<int32_t> order_level_;
  std::vector<double> order_radius_;
  std::vector<LayLevel> levels_;
  std::vector<Child> kids_;
  std::vector<uint32_t> queue_;
  double greatest_width_ = 0.0;
  double greatest_height_ = 0.0;
  double least_x_ = kFar;

  void number_subtrees() {
    const uint32_t count = static_cast<uint32_t>(g_.nodes.size());
    first_child_.assign(count + 1, 0);
    children_.clear();
    for (uint32_t v = 0; v < count; ++v) {
      const LayNode& n = g_.nodes[v];
      first_child_[v] = static_cast<uint32_t>(children_.size());
      if (n.level == LAY_NONE) continue;
      for (const LayLink& l : n.links)
        if ((g_.edges[l.edge].flags & LAY_EDGE_TREE) && g_.nodes[l.neighbour].level > n.level)
          children_.push_back(l.neighbour);
    }
    first_child_[count] = static_cast<uint32_t>(children_.size());

    position_.assign(count, 0);
    size_.assign(count, 1);
    deepest_.assign(count, 0);
    std::vector<uint32_t> order, stack;
    for (uint32_t root = 0; root < count; ++root) {
      if (g_.nodes[root].level != 0) continue;
      stack.push_back(root);
      while (!stack.empty()) {
        uint32_t v = stack.back();
        stack.pop_back();
        position_[v] = static_cast<uint32_t>(order.size());
        order.push_back(v);
        for (uint32_t i = first_child_[v + 1]; i-- > first_child_[v];) stack.push_back(children_[i]);
      }
    }
    order_level_.resize(order.size());
    order_radius_.resize(order.size());
    for (size_t i = order.size(); i-- > 0;) {
      uint32_t v = order[i];
      deepest_[v] = std::max(deepest_[v], g_.nodes[v].level);
      for (uint32_t c = first_child_[v]; c < first_child_[v + 1]; ++c) {
        size_[v] += size_[children_[c]];
        deepest_[v] = std::max(deepest_[v], deepest_[children_[c]]);
      }
      order_level_[i] = g_.nodes[v].level;
      order_radius_[i] = g_.nodes[v].radius;
    }
  }

  // The angular demand of child c of v: on each level of c's subtree, the
  // room its radii need at the distance that level lies from v's centre.
  double demand(uint32_t c, const LayNode& v) {
    const int32_t base = g_.nodes[c].level, deepest = deepest_[c];
    std::fill(levels_.begin() + base, levels_.begin() + deepest + 1, LayLevel{0.0, 0.0});
    for (uint32_t i = position_[c], end = position_[c] + size_[c]; i < end; ++i) {
      LayLevel& r = levels_[order_level_[i]];
      r.greatest = std::max(r.greatest, order_radius_[i]);
      r.sum += order_radius_[i];
    }
    const double weight = static_cast<double>(int64_t{g_.level_count / 2} - base + deepest + 1);
    double x = v.ring, y = v.radius, best = 0.0;
    for (int32_t level = base; level <= deepest; ++level) {
      const LayLevel& r = levels_[level];
      x += (r.greatest + y) * 0.5;
      // 0 / 0 where nothing on a level has any room: it asks for none.
      double candidate = finite_or(r.sum * weight / x * kDegreesPerRadian, 0.0);
      best = level == base ? candidate : std::max(best, candidate);
      y = r.greatest;
    }
    // The deeper levels hold nothing of the subtree and ask for 0.
    if (static_cast<uint32_t>(deepest) + 1 < g_.level_count) best = std::max(best, 0.0);
    return best;
  }

  // Sets every child's demand and answers their sum.
  double demand_sum(uint32_t v) {
    double sum = 0.0;
    for (uint32_t i = first_child_[v]; i < first_child_[v + 1]; ++i) {
      LayNode& c = g_.nodes[children_[i]];
      c.demand = demand(children_[i], g_.nodes[v]);
      sum += c.demand;
    }
    return sum;
  }

  // The children in sector order: grouped by block, each group rising and
  // then falling in edge count, so the best connected sit in its middle.
  void order_children(uint32_t v) {
    kids_.clear();
    for (uint32_t i = first_child_[v]; i < first_child_[v + 1]; ++i) {
      const LayNode& c = g_.nodes[children_[i]];
      kids_.push_back({children_[i], c.edge_count, c.block});
    }
    std::stable_sort(kids_.begin(), kids_.end(), [](const Child& a, const Child& b) {
      return a.block != b.block ? a.block < b.block : a.edge_count < b.edge_count;
    });
    // Within each run of one block, the entries at odd places of the whole
    // list move to the run's end, the last of them first: the even places
    // keep their order and the odd ones follow backwards.
    std::vector<Child> run;
    for (size_t start = 0; start < kids_.size();) {
      size_t end = start;
      while (end < kids_.size() && kids_[end].block == kids_[start].block) ++end;
      run.clear();
      for (size_t i = start; i < end; ++i)
        if (i % 2 == 0) run.push_back(kids_[i]);
      for (size_t i = end; i-- > start;)
        if (i % 2 == 1) run.push_back(kids_[i]);
      std::copy(run.begin(), run.end(), kids_.begin() + static_cast<ptrdiff_t>(start));
      start = end;
    }
  }

  void place_children(uint32_t vi) {
    const double sum = demand_sum(vi);
    LayNode& v = g_.nodes[vi];
    if (!(v.sector_start < v.sector_end) || first_child_[vi] == first_child_[vi + 1]) return;
    order_children(vi);
    const double size = v.sector_end - v.sector_start;
    const double middle = (v.sector_start + v.sector_end) * 0.5;
    // Children that ask for nothing at all share the sector evenly.
    const bool even = !(sum > 0.0) || !std::isfinite(sum);
    double cur = v.sector_start;
    for (const Child& k : kids_) {
      LayNode& c = g_.nodes[k.node];
      c.sector_start = cur;
      c.sector_end = cur + (even ? size / static_cast<double>(kids_.size()) : size * c.demand / sum);
      double clear = static_cast<double>((int64_t{c.radius} + v.radius) / 2) + v.ring;
      // An empty sector asks for an endless ring: only the parent's clearance counts then.
      double ring = ring_for_chord(c.radius / 2, c.sector_end - c.sector_start);
      c.ring = std::isfinite(ring) && ring > clear ? ring : clear;
      cur = c.sector_end;
    }
    level_rings(v, middle);
  }

  double mid_of(const LayNode& n) const { return (n.sector_start + n.sector_end) * 0.5; }

  // Rings never shrink towards the middle of the parent's sector, and the two
  // children beside its middle share the larger ring.
  void level_rings(const LayNode& v, double middle) {
    const size_t n = kids_.size();
    auto node = [&](size_t i) -> LayNode& { return g_.nodes[kids_[i].node]; };
    ptrdiff_t last_before = -1, first_after = -1;
    for (size_t i = 0; i < n; ++i) {
      if (mid_of(node(i)) > middle) continue;
      node(i).ring = std::max(node(i).ring, i == 0 ? v.ring : node(i - 1).ring);
      last_before = static_cast<ptrdiff_t>(i);
    }
    for (size_t i = n; i-- > 0;) {
      if (!(mid_of(node(i)) > middle)) continue;
      node(i).ring = std::max(node(i).ring, i == n - 1 ? v.ring : node(i + 1).ring);
      first_after = static_cast<ptrdiff_t>(i);
    }
    if (n >= 2 && last_before >= 0 && first_after >= 0) {
      double ring = std::max(node(static_cast<size_t>(last_before)).ring, node(static_cast<size_t>(first_after)).ring);
      node(static_cast<size_t>(last_before)).ring = ring;
      node(static_cast<size_t>(first_after)).ring = ring;
    }
  }

  // Two centres share the circle in proportion to what their children ask
  // for, each on the ring that keeps the two apart by the larger radius.
  void seed_two_centres(LayNode& c1, LayNode& c2, uint32_t n1, uint32_t n2) {
    const double w = std::max(c1.radius, c2.radius);
    for (LayNode* c : {&c1, &c2}) {
      c->ring = w;
      c->sector_start = c->sector_end = 0.0;
    }
    double sum1 = demand_sum(n1), sum2 = demand_sum(n2);
    if (sum1 == 0.0) sum1 = kEmptyDemand;
    if (sum2 == 0.0) sum2 = kEmptyDemand;
    const double a = sum1 * kFullCircle / (sum1 + sum2);
    c1.sector_end = a;
    c2.sector_start = a;
    c2.sector_end = kFullCircle;
    // A share near nothing would put a centre at no finite distance: it
    // stays then where the two just clear each other.
    c1.ring = finite_or(ring_for_chord(w * 0.5, a), w * 0.5);
    c2.ring = finite_or(ring_for_chord(w * 0.5, kFullCircle - a), w * 0.5);
  }

  void place_part(uint32_t p) {
    LayPart& part = g_.parts[p];
    queue_.clear();
    uint32_t c1 = static_cast<uint32_t>(part.centre1);
    queue_.push_back(c1);
    if (part.count > 1) {
      uint32_t c2 = static_cast<uint32_t>(part.centre2);
      queue_.push_back(c2);
      seed_two_centres(g_.nodes[c1], g_.nodes[c2], c1, c2);
    } else {
      LayNode& c = g_.nodes[c1];
      c.ring = 0.0;
      c.sector_start = 0.0;
      c.sector_end = kFullCircle;
    }
    for (size_t i = 0; i < queue_.size(); ++i) {
      uint32_t vi = queue_[i];
      place_children(vi);
      LayNode& v = g_.nodes[vi];
      double angle = (v.sector_start + v.sector_end) * kHalfAngle;
      v.x = std::cos(angle) * v.ring;
      v.y = std::sin(angle) * v.ring;
      greatest_width_ = std::max(greatest_width_, static_cast<double>(v.width));
      greatest_height_ = std::max(greatest_height_, static_cast<double>(v.height));
      least_x_ = std::min(least_x_, v.x);
      part.least_y = std::min(part.least_y, v.y);
      part.greatest_y = std::max(part.greatest_y, v.y);
      for (uint32_t c = first_child_[vi]; c < first_child_[vi + 1]; ++c) queue_.push_back(children_[c]);
    }
  }

  // Parts from the top down, then every drawn node into page coordinates,
  // y turned to run down the page.
  void stack_parts() {
    double offset = 0.0;
    for (LayPart& part : g_.parts) {
      double height = part.greatest_y - part.least_y;
      part.least_y = offset;
      offset += g_.v_margin + greatest_height_ + height;
    }
    for (LayNode& n : g_.nodes) {
      if (!(n.flags & LAY_NODE_DRAWN)) continue;
      const LayPart& part = g_.parts[n.part];
      n.x = lay_clamp_coordinate(g_.h_margin + greatest_width_ * 0.5 - least_x_ + n.x);
      n.y = lay_clamp_coordinate(part.least_y - n.y + part.greatest_y + g_.v_margin + greatest_height_ * 0.5);
    }
  }
};

}  // namespace

void lay_place(LayGraph* g) { Placement(*g).run(); }
