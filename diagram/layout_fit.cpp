// Fitting the placed parts into the largest drawing, on the fewest pages.
//
// The placement stacks the parts down the page, each in its radial
// arrangement; a diagram of many parts, or one part wider than the drawing,
// would then run past the drawing's edge and have its symbols pinned there
// on top of each other. Here the parts are taken as rigid pieces, each its
// own bounding box, turned to the least box, drawn together as far as their
// symbols keep apart, and put side by side in rows of a chosen width: every
// width from one page to the whole drawing is tried and the one giving the
// fewest pages kept (the narrowest among equals, the stack itself when it
// is as good). The rings of a radial arrangement of many symbols are mostly
// empty: a part whose box is many times the room of its symbols is drawn
// together further and its symbols set onto the nearest free cells of a
// grid, a chain folded into rows instead. When no width holds them, the pieces are scaled down about
// their corners, their symbols keeping their size, to the largest scale at
// which the rows fit; a long chain is folded into rows first, as a chain
// scaled down would only have its symbols meet along one line. Symbols that
// meet after the scaling are moved onto the nearest free cells of a grid
// over the drawing, each part from its centre outwards, so the nearest
// symbols to the centre keep their places and none lies over another.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "diagram/layout.h"

namespace {

constexpr double kEndless = std::numeric_limits<double>::infinity();
constexpr uint32_t kFoldAbove = 4;   // a chain of more symbols than this is folded when nothing fits
constexpr int kScaleSteps = 30;      // halvings of the scale's interval
constexpr double kSparse = 5.0;      // bounding box over the room of a part's symbols, at most

struct Box {
  double x0, y0, x1, y1;
};

struct Extent {
  double right = 0.0;
  double bottom = 0.0;
};

struct Choice {
  double limit = 0.0;
  Extent extent;
  bool fits = false;
  double cost = kEndless;
};

struct Cell {
  int32_t row, col;
};

class Fit {
 public:
  explicit Fit(LayGraph& g) : g_(g) {}

  void run() {
    width_ = g_.bound_width > 0 ? g_.bound_width : kEndless;
    height_ = g_.bound_height > 0 ? g_.bound_height : kEndless;
    const bool paged = g_.page_width > 0 && g_.page_height > 0;
    if (width_ == kEndless && height_ == kEndless && !paged) return;
    gap_x_ = std::max(g_.h_margin, 0);
    gap_y_ = std::max(g_.v_margin, 0);
    collect();
    if (drawn_.empty()) return;
    widths();

    Extent stack;
    for (uint32_t v : drawn_) {
      const LayNode& n = g_.nodes[v];
      stack.right = std::max(stack.right, n.x + n.width * 0.5);
      stack.bottom = std::max(stack.bottom, n.y + n.height * 0.5);
    }
    const bool stack_fits = holds(stack);
    Choice side = choose(1.0);
    if (stack_fits && !(side.fits && side.cost < cost_of(stack))) return;
    if (side.fits) {
      settle(side);
      return;
    }
    if (width_ != kEndless && height_ != kEndless)
      for (uint32_t p = 0; p < part_count_; ++p)
        if (part_first_[p + 1] - part_first_[p] > kFoldAbove) fold(p);
    side = choose(1.0);
    if (side.fits) {
      settle(side);
      return;
    }
    double lo = 0.0, hi = 1.0;
    for (int i = 0; i < kScaleSteps; ++i) {
      double mid = (lo + hi) * 0.5;
      (choose(mid).fits ? lo : hi) = mid;
    }
    apply(lo, choose(lo));
    if (width_ != kEndless && height_ != kEndless && any_overlap()) {
      std::vector<uint8_t> moving(part_count_);
      for (uint32_t p = 0; p < part_count_; ++p) moving[p] = !folded_[p];
      spread(moving);
    }
  }

  // An arrangement at scale 1, its sparse parts drawn together onto cells.
  void settle(const Choice& c) {
    apply(1.0, c);
    if (std::find(dense_.begin(), dense_.end(), 1) != dense_.end()) spread(dense_);
  }

 private:
  LayGraph& g_;
  double width_ = kEndless, height_ = kEndless;
  double gap_x_ = 0.0, gap_y_ = 0.0;
  uint32_t part_count_ = 0;
  // The drawn nodes by part, and within a part by level (centre first):
  // part p holds drawn_[part_first_[p] .. part_first_[p + 1]).
  std::vector<uint32_t> drawn_;
  std::vector<uint32_t> part_first_;
  std::vector<uint32_t> part_of_;     // per entry of drawn_
  std::vector<double> lx_, ly_;       // per entry: centre within its part
  std::vector<int32_t> entry_of_;     // per node: its entry in drawn_, or -1
  std::vector<uint8_t> folded_;       // per part: laid out in rows, never scaled
  std::vector<uint8_t> dense_;        // per part: drawn together, its symbols to be set onto cells
  std::vector<Box> box_;              // per part, at the scale last measured
  std::vector<uint32_t> by_height_;   // parts, tallest first
  std::vector<double> limits_;        // row widths tried
  std::vector<double> offset_x_, offset_y_;
  mutable std::vector<Box> scratch_;

  void collect() {
    part_count_ = static_cast<uint32_t>(g_.parts.size());
    part_first_.assign(part_count_ + 1, 0);
    for (const LayNode& n : g_.nodes)
      if ((n.flags & LAY_NODE_DRAWN) && n.part >= 0) ++part_first_[n.part + 1];
    for (uint32_t p = 0; p < part_count_; ++p) part_first_[p + 1] += part_first_[p];
    drawn_.assign(part_first_[part_count_], 0);
    std::vector<uint32_t> next(part_first_.begin(), part_first_.end() - 1);
    for (uint32_t v = 0; v < g_.nodes.size(); ++v) {
      const LayNode& n = g_.nodes[v];
      if ((n.flags & LAY_NODE_DRAWN) && n.part >= 0) drawn_[next[n.part]++] = v;
    }
    for (uint32_t p = 0; p < part_count_; ++p)
      std::stable_sort(drawn_.begin() + part_first_[p], drawn_.begin() + part_first_[p + 1],
                       [&](uint32_t a, uint32_t b) { return g_.nodes[a].level < g_.nodes[b].level; });
    const size_t count = drawn_.size();
    part_of_.resize(count);
    lx_.resize(count);
    ly_.resize(count);
    entry_of_.assign(g_.nodes.size(), -1);
    for (uint32_t p = 0; p < part_count_; ++p) {
      double least_x = kEndless, least_y = kEndless;
      for (uint32_t i = part_first_[p]; i < part_first_[p + 1]; ++i) {
        least_x = std::min(least_x, g_.nodes[drawn_[i]].x);
        least_y = std::min(least_y, g_.nodes[drawn_[i]].y);
      }
      for (uint32_t i = part_first_[p]; i < part_first_[p + 1]; ++i) {
        part_of_[i] = p;
        lx_[i] = g_.nodes[drawn_[i]].x - least_x;
        ly_[i] = g_.nodes[drawn_[i]].y - least_y;
        entry_of_[drawn_[i]] = static_cast<int32_t>(i);
      }
    }
    folded_.assign(part_count_, 0);
    dense_.assign(part_count_, 0);
    for (uint32_t p = 0; p < part_count_; ++p) {
      turn(p);
      tighten(p);
      if (width_ != kEndless && height_ != kEndless) condense(p);
    }
    // A sparse chain is folded rather than drawn together: on cells its
    // arcs would cross its own symbols.
    for (uint32_t p = 0; p < part_count_; ++p)
      if (dense_[p] && part_first_[p + 1] - part_first_[p] > kFoldAbove) fold(p);
    box_.resize(part_count_);
    by_height_.resize(part_count_);
    offset_x_.resize(part_count_);
    offset_y_.resize(part_count_);
  }

  // Whether two symbols of part p, their centres at (xs, ys) times s,
  // come nearer to each other than the gaps on both axes.
  bool crowded(uint32_t p, const std::vector<double>& xs, const std::vector<double>& ys, double s, double gx,
               double gy) const {
    std::vector<Box>& r = scratch_;
    r.clear();
    for (uint32_t i = part_first_[p]; i < part_first_[p + 1]; ++i) {
      const LayNode& n = g_.nodes[drawn_[i]];
      const double x = xs[i] * s, y = ys[i] * s, hw = (n.width + gx) * 0.5, hh = (n.height + gy) * 0.5;
      r.push_back(Box{x - hw, y - hh, x + hw, y + hh});
    }
    std::sort(r.begin(), r.end(), [](const Box& a, const Box& b) { return a.x0 < b.x0; });
    for (size_t i = 0; i < r.size(); ++i)
      for (size_t j = i + 1; j < r.size() && r[j].x0 < r[i].x1; ++j)
        if (r[j].y0 < r[i].y1 && r[i].y0 < r[j].y1) return true;
    return false;
  }

  // Turns the part about its corner to the angle, in steps of a twelfth of
  // a half turn, at which its bounding box is least: a part that runs
  // across the page at a slant then takes fewer pages. Symbols stay
  // upright, so a turn that would bring two of them together is not taken.
  void turn(uint32_t p) {
    const uint32_t first = part_first_[p], end = part_first_[p + 1];
    if (end - first < 3) return;
    std::vector<double> xs(lx_), ys(ly_);
    auto turned = [&](double angle) {
      const double c = std::cos(angle), s = std::sin(angle);
      double x0 = kEndless, y0 = kEndless, x1 = -kEndless, y1 = -kEndless;
      for (uint32_t i = first; i < end; ++i) {
        const LayNode& n = g_.nodes[drawn_[i]];
        xs[i] = lx_[i] * c - ly_[i] * s;
        ys[i] = lx_[i] * s + ly_[i] * c;
        x0 = std::min(x0, xs[i] - n.width * 0.5);
        x1 = std::max(x1, xs[i] + n.width * 0.5);
        y0 = std::min(y0, ys[i] - n.height * 0.5);
        y1 = std::max(y1, ys[i] + n.height * 0.5);
      }
      return (x1 - x0) * (y1 - y0);
    };
    constexpr int kSteps = 12;
    const double half_turn = std::acos(-1.0), placed = turned(0.0);
    std::vector<std::pair<double, double>> better;   // area, angle
    for (int k = 1; k < kSteps; ++k) {
      const double angle = half_turn * k / kSteps, area = turned(angle);
      // A turn must gain something worth having over the arrangement as placed.
      if (area < placed * 0.95) better.push_back({area, angle});
    }
    if (better.empty()) return;
    std::stable_sort(better.begin(), better.end());
    const bool apart = !crowded(p, lx_, ly_, 1.0, 0.0, 0.0);
    for (const auto& [area, angle] : better) {
      turned(angle);
      if (apart && crowded(p, xs, ys, 1.0, 0.0, 0.0)) continue;
      double least_x = kEndless, least_y = kEndless;
      for (uint32_t i = first; i < end; ++i) {
        least_x = std::min(least_x, xs[i]);
        least_y = std::min(least_y, ys[i]);
      }
      for (uint32_t i = first; i < end; ++i) {
        lx_[i] = xs[i] - least_x;
        ly_[i] = ys[i] - least_y;
      }
      return;
    }
  }

  // A part whose bounding box is more than kSparse times the room its
  // symbols take with the gaps round them is drawn together about its
  // corner until it is no more, and marked to have its symbols set onto
  // cells of a grid, where those that came to meet are moved apart: a
  // radial arrangement of many symbols is mostly empty rings.
  void condense(uint32_t p) {
    const uint32_t first = part_first_[p], end = part_first_[p + 1];
    if (end - first < 3) return;
    double room = 0.0;
    for (uint32_t i = first; i < end; ++i) {
      const LayNode& n = g_.nodes[drawn_[i]];
      room += (n.width + gap_x_) * (n.height + gap_y_);
    }
    auto area_at = [&](double s) {
      double x0 = kEndless, y0 = kEndless, x1 = -kEndless, y1 = -kEndless;
      for (uint32_t i = first; i < end; ++i) {
        const LayNode& n = g_.nodes[drawn_[i]];
        x0 = std::min(x0, lx_[i] * s - n.width * 0.5);
        x1 = std::max(x1, lx_[i] * s + n.width * 0.5);
        y0 = std::min(y0, ly_[i] * s - n.height * 0.5);
        y1 = std::max(y1, ly_[i] * s + n.height * 0.5);
      }
      return (x1 - x0) * (y1 - y0);
    };
    if (!(area_at(1.0) > kSparse * room)) return;
    double lo = 0.0, hi = 1.0;
    for (int i = 0; i < kScaleSteps; ++i) {
      double mid = (lo + hi) * 0.5;
      (area_at(mid) > kSparse * room ? hi : lo) = mid;
    }
    for (uint32_t i = first; i < end; ++i) {
      lx_[i] *= lo;
      ly_[i] *= lo;
    }
    dense_[p] = 1;
  }

  // Draws the part together about its corner to the least scale at which
  // its symbols still keep the gaps between them on one axis or the other:
  // the arrangement stays, only tighter. A part whose symbols already meet
  // is left as it is.
  void tighten(uint32_t p) {
    if (part_first_[p + 1] - part_first_[p] < 2 || crowded(p, lx_, ly_, 1.0, gap_x_, gap_y_)) return;
    double lo = 0.0, hi = 1.0;
    for (int i = 0; i < kScaleSteps; ++i) {
      double mid = (lo + hi) * 0.5;
      (crowded(p, lx_, ly_, mid, gap_x_, gap_y_) ? lo : hi) = mid;
    }
    for (uint32_t i = part_first_[p]; i < part_first_[p + 1]; ++i) {
      lx_[i] *= hi;
      ly_[i] *= hi;
    }
  }

  // The row widths tried: every whole number of pages the drawing holds,
  // or eighths of the drawing when pages are not counted.
  void widths() {
    limits_.clear();
    if (g_.page_width > 0) {
      double most = width_ == kEndless ? 64.0 : std::max(1.0, std::floor(width_ / g_.page_width));
      for (double k = 1.0; k <= most; k += 1.0) limits_.push_back(k * g_.page_width);
    } else if (width_ != kEndless) {
      for (int k = 1; k <= 8; ++k) limits_.push_back(width_ * k / 8.0);
    } else {
      limits_.push_back(kEndless);
    }
  }

  bool holds(const Extent& e) const { return e.right <= width_ && e.bottom <= height_; }

  double cost_of(const Extent& e) const {
    if (g_.page_width > 0 && g_.page_height > 0)
      return std::max(1.0, std::ceil(e.right / g_.page_width)) * std::max(1.0, std::ceil(e.bottom / g_.page_height));
    return e.right * e.bottom;
  }

  // How far past the drawing an arrangement runs (at most 1 when it fits).
  double overflow(const Extent& e) const {
    return std::max(width_ == kEndless ? 0.0 : e.right / width_, height_ == kEndless ? 0.0 : e.bottom / height_);
  }

  double scale_of(uint32_t p, double s) const { return folded_[p] ? 1.0 : s; }

  void measure(double s) {
    for (Box& b : box_) b = Box{kEndless, kEndless, -kEndless, -kEndless};
    for (uint32_t i = 0; i < drawn_.size(); ++i) {
      const LayNode& n = g_.nodes[drawn_[i]];
      const uint32_t p = part_of_[i];
      const double k = scale_of(p, s), x = lx_[i] * k, y = ly_[i] * k;
      Box& b = box_[p];
      b.x0 = std::min(b.x0, x - n.width * 0.5);
      b.x1 = std::max(b.x1, x + n.width * 0.5);
      b.y0 = std::min(b.y0, y - n.height * 0.5);
      b.y1 = std::max(b.y1, y + n.height * 0.5);
    }
    for (uint32_t p = 0; p < part_count_; ++p) by_height_[p] = p;
    std::stable_sort(by_height_.begin(), by_height_.end(), [&](uint32_t a, uint32_t b) {
      return box_[a].y1 - box_[a].y0 > box_[b].y1 - box_[b].y0;
    });
  }

  // Rows of the measured parts no wider than limit (a part wider than it
  // has a row to itself); the offsets of the parts when asked for.
  Extent rows(double limit, bool keep) {
    Extent e;
    double x = gap_x_, y = gap_y_, row = 0.0;
    for (uint32_t p : by_height_) {
      const Box& b = box_[p];
      if (!(b.x0 <= b.x1)) continue;
      const double w = b.x1 - b.x0, h = b.y1 - b.y0;
      if (x > gap_x_ && x + w > limit) {
        y += row + gap_y_;
        x = gap_x_;
        row = 0.0;
      }
      if (keep) {
        offset_x_[p] = x - b.x0;
        offset_y_[p] = y - b.y0;
      }
      e.right = std::max(e.right, x + w);
      e.bottom = std::max(e.bottom, y + h);
      x += w + gap_x_;
      row = std::max(row, h);
    }
    return e;
  }

  // The best row width at scale s: the fewest pages among those that fit,
  // else the one that runs least far past the drawing.
  Choice choose(double s) {
    measure(s);
    Choice best, least;
    double least_over = kEndless;
    for (double limit : limits_) {
      Extent e = rows(limit, false);
      if (holds(e)) {
        double cost = cost_of(e);
        if (!best.fits || cost < best.cost) best = Choice{limit, e, true, cost};
      } else if (double over = overflow(e); over < least_over) {
        least_over = over;
        least = Choice{limit, e, false, kEndless};
      }
    }
    return best.fits ? best : least;
  }

  void apply(double s, const Choice& c) {
    measure(s);
    rows(c.limit, true);
    for (uint32_t i = 0; i < drawn_.size(); ++i) {
      const uint32_t p = part_of_[i];
      const double k = scale_of(p, s);
      LayNode& n = g_.nodes[drawn_[i]];
      n.x = lay_clamp_coordinate(offset_x_[p] + lx_[i] * k);
      n.y = lay_clamp_coordinate(offset_y_[p] + ly_[i] * k);
    }
  }

  // ---------------------------------------------------------------------
  // Folding a chain: a path of the part's tree, every other symbol hanging
  // off it alone, laid along rows that turn at the row's end, the hanging
  // symbols beside their own in the rows between.

  // The tree neighbours of node v within the drawn nodes.
  template <class F>
  void each_tree_neighbour(uint32_t v, F f) const {
    for (const LayLink& l : g_.nodes[v].links)
      if ((g_.edges[l.edge].flags & LAY_EDGE_TREE) && entry_of_[l.neighbour] >= 0) f(l.neighbour);
  }

  // The part's entry farthest from start along the tree; parents in from.
  uint32_t farthest(uint32_t p, uint32_t start, std::vector<int32_t>& from) const {
    const uint32_t first = part_first_[p];
    std::fill(from.begin(), from.end(), -2);
    std::vector<uint32_t> queue{start};
    from[start - first] = -1;
    for (size_t i = 0; i < queue.size(); ++i)
      each_tree_neighbour(drawn_[queue[i]], [&](uint32_t w) {
        uint32_t e = static_cast<uint32_t>(entry_of_[w]);
        if (from[e - first] != -2) return;
        from[e - first] = static_cast<int32_t>(queue[i]);
        queue.push_back(e);
      });
    return queue.back();
  }

  void fold(uint32_t p) {
    if (folded_[p]) return;
    const uint32_t first = part_first_[p], count = part_first_[p + 1] - first;
    std::vector<int32_t> from(count);
    uint32_t a = farthest(p, first, from);
    uint32_t b = farthest(p, a, from);
    std::vector<uint32_t> spine;
    for (int32_t e = static_cast<int32_t>(b); e >= 0; e = from[static_cast<uint32_t>(e) - first])
      spine.push_back(static_cast<uint32_t>(e));
    std::vector<uint8_t> on_spine(count, 0);
    for (uint32_t e : spine) on_spine[e - first] = 1;
    // Every other entry must hang alone off the path.
    std::vector<uint32_t> hangs;
    for (uint32_t e = first; e < first + count; ++e) {
      if (on_spine[e - first]) continue;
      uint32_t degree = 0, anchor = 0;
      each_tree_neighbour(drawn_[e], [&](uint32_t w) {
        ++degree;
        anchor = static_cast<uint32_t>(entry_of_[w]);
      });
      if (degree != 1 || !on_spine[anchor - first]) return;
      hangs.push_back(e);
    }

    double cell_w = 1.0, cell_h = 1.0;
    for (uint32_t e = first; e < first + count; ++e) {
      cell_w = std::max(cell_w, g_.nodes[drawn_[e]].width + gap_x_);
      cell_h = std::max(cell_h, g_.nodes[drawn_[e]].height + gap_y_);
    }
    const int32_t step = hangs.empty() ? 1 : 2;
    const double length = static_cast<double>(spine.size());
    const double most = std::max(2.0, std::floor((width_ - gap_x_) / cell_w) - 2.0);
    const double wanted = std::ceil(std::sqrt(width_ / height_ * length * step * cell_h / cell_w));
    const int32_t cols = static_cast<int32_t>(std::clamp(wanted, 2.0, most));

    // The path: along a row, one cell down between rows when symbols hang
    // off it, back along the next.
    std::vector<Cell> cells;
    int32_t row = 0, col = 0, dir = 1;
    while (cells.size() < spine.size()) {
      cells.push_back({row, col});
      if (dir > 0 ? col == cols - 1 : col == 0) {
        if (step == 2 && cells.size() < spine.size()) cells.push_back({row + 1, col});
        row += step;
        dir = -dir;
      } else {
        col += dir;
      }
    }
    // Rows from -1 (above the first) to one past the last, columns from -1
    // to one past the last: the hanging symbols may take the cells round
    // the path's.
    const int32_t rows = row + 3, span = cols + 2;
    std::vector<int32_t> taken(static_cast<size_t>(rows) * span, -1);
    auto at = [&](int32_t r, int32_t c) -> int32_t& { return taken[static_cast<size_t>(r + 1) * span + c + 1]; };
    std::vector<Cell> cell_of(count);
    for (size_t i = 0; i < spine.size(); ++i) {
      at(cells[i].row, cells[i].col) = static_cast<int32_t>(spine[i]);
      cell_of[spine[i] - first] = cells[i];
    }
    for (uint32_t e : hangs) {
      uint32_t anchor = 0;
      each_tree_neighbour(drawn_[e], [&](uint32_t w) { anchor = static_cast<uint32_t>(entry_of_[w]); });
      const Cell c = cell_of[anchor - first];
      // Beside it across the path first, then along it, then corner to corner.
      const Cell tries[] = {{c.row + 1, c.col},     {c.row - 1, c.col},     {c.row, c.col - 1},
                            {c.row, c.col + 1},     {c.row + 1, c.col - 1}, {c.row + 1, c.col + 1},
                            {c.row - 1, c.col - 1}, {c.row - 1, c.col + 1}};
      bool placed = false;
      for (const Cell& t : tries) {
        if (t.row < -1 || t.row >= rows - 1 || t.col < -1 || t.col > cols || at(t.row, t.col) >= 0) continue;
        at(t.row, t.col) = static_cast<int32_t>(e);
        cell_of[e - first] = t;
        placed = true;
        break;
      }
      if (!placed) return;   // too many hang off one symbol: the part is scaled instead
    }
    for (uint32_t e = first; e < first + count; ++e) {
      const Cell c = cell_of[e - first];
      lx_[e] = (c.col + 1.5) * cell_w;
      ly_[e] = (c.row + 1.5) * cell_h;
    }
    folded_[p] = 1;
    dense_[p] = 0;
  }

  // ---------------------------------------------------------------------
  // Symbols that meet.

  Box rect_of(uint32_t v) const {
    const LayNode& n = g_.nodes[v];
    return Box{n.x - n.width * 0.5, n.y - n.height * 0.5, n.x + n.width * 0.5, n.y + n.height * 0.5};
  }

  bool any_overlap() const {
    std::vector<Box> r;
    r.reserve(drawn_.size());
    for (uint32_t v : drawn_) r.push_back(rect_of(v));
    std::sort(r.begin(), r.end(), [](const Box& a, const Box& b) { return a.x0 < b.x0; });
    for (size_t i = 0; i < r.size(); ++i)
      for (size_t j = i + 1; j < r.size() && r[j].x0 < r[i].x1; ++j)
        if (r[j].y0 < r[i].y1 && r[i].y0 < r[j].y1) return true;
    return false;
  }

  static double median(std::vector<double> v) {
    std::nth_element(v.begin(), v.begin() + static_cast<ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
  }

  // Every symbol of the moving parts onto its own block of cells, the free
  // block nearest where the scaling put it, parts in turn and each from its
  // centre out; the cells of the other parts' symbols are taken first. A
  // symbol that finds no block stays where it is.
  void spread(const std::vector<uint8_t>& moving) {
    std::vector<double> ws, hs;
    for (uint32_t v : drawn_) {
      ws.push_back(g_.nodes[v].width);
      hs.push_back(g_.nodes[v].height);
    }
    const double cell_w = std::max(1.0, median(ws) + gap_x_), cell_h = std::max(1.0, median(hs) + gap_y_);
    const int32_t cols = static_cast<int32_t>(std::floor(width_ / cell_w));
    const int32_t rows = static_cast<int32_t>(std::floor(height_ / cell_h));
    if (cols <= 0 || rows <= 0) return;
    std::vector<uint8_t> used(static_cast<size_t>(cols) * rows, 0);
    auto mark = [&](int32_t c0, int32_t r0, int32_t c1, int32_t r1) {
      for (int32_t r = std::max(r0, 0); r <= std::min(r1, rows - 1); ++r)
        for (int32_t c = std::max(c0, 0); c <= std::min(c1, cols - 1); ++c) used[static_cast<size_t>(r) * cols + c] = 1;
    };
    for (uint32_t i = 0; i < drawn_.size(); ++i) {
      if (moving[part_of_[i]]) continue;
      Box b = rect_of(drawn_[i]);
      mark(static_cast<int32_t>(std::floor((b.x0 - gap_x_ * 0.5) / cell_w)),
           static_cast<int32_t>(std::floor((b.y0 - gap_y_ * 0.5) / cell_h)),
           static_cast<int32_t>(std::floor((b.x1 + gap_x_ * 0.5) / cell_w)),
           static_cast<int32_t>(std::floor((b.y1 + gap_y_ * 0.5) / cell_h)));
    }
    auto free_block = [&](int32_t c, int32_t r, int32_t bw, int32_t bh) {
      for (int32_t y = r; y < r + bh; ++y)
        for (int32_t x = c; x < c + bw; ++x)
          if (used[static_cast<size_t>(y) * cols + x]) return false;
      return true;
    };
    for (uint32_t i = 0; i < drawn_.size(); ++i) {
      if (!moving[part_of_[i]]) continue;
      LayNode& n = g_.nodes[drawn_[i]];
      const int32_t bw = static_cast<int32_t>(std::ceil((n.width + gap_x_) / cell_w));
      const int32_t bh = static_cast<int32_t>(std::ceil((n.height + gap_y_) / cell_h));
      if (bw > cols || bh > rows) continue;
      const double fx = (n.x - bw * cell_w * 0.5) / cell_w, fy = (n.y - bh * cell_h * 0.5) / cell_h;
      const int32_t tx = std::clamp(static_cast<int32_t>(std::lround(fx)), 0, cols - bw);
      const int32_t ty = std::clamp(static_cast<int32_t>(std::lround(fy)), 0, rows - bh);
      double best = kEndless;
      int32_t best_c = -1, best_r = -1;
      const double nearest_step = std::min(cell_w, cell_h);
      for (int32_t ring = 0; ring <= std::max(cols, rows); ++ring) {
        if (best_c >= 0 && (ring - 1) * nearest_step * (ring - 1) * nearest_step > best) break;
        for (int32_t r = ty - ring; r <= ty + ring; ++r) {
          if (r < 0 || r > rows - bh) continue;
          const bool edge_row = r == ty - ring || r == ty + ring;
          for (int32_t c = tx - ring; c <= tx + ring; c += edge_row ? 1 : 2 * std::max(ring, 1)) {
            if (c < 0 || c > cols - bw || !free_block(c, r, bw, bh)) continue;
            const double dx = (c - fx) * cell_w, dy = (r - fy) * cell_h, d = dx * dx + dy * dy;
            if (d < best) {
              best = d;
              best_c = c;
              best_r = r;
            }
          }
        }
      }
      if (best_c < 0) continue;
      mark(best_c, best_r, best_c + bw - 1, best_r + bh - 1);
      n.x = (best_c + bw * 0.5) * cell_w;
      n.y = (best_r + bh * 0.5) * cell_h;
    }
  }
};

}  // namespace

void lay_fit(LayGraph* g) { Fit(*g).run(); }
