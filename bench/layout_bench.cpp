// The automatic layout engine against Graphviz's dot, neato and twopi (the
// closest in method, its overlaps removed) on the same generated
// entity-relationship graphs: entities joined by relationships of two and
// three ends, as random trees, chains, stars, meshes with cycles, several
// components, and many isolated entities, each at 10 to 10,000 symbols,
// and a database schema's shape (375 tables, 760 foreign keys, link
// tables), with fixed seeds and the same symbol sizes on every side. Ours
// runs alone and fitted into the largest drawing as Graphical Layout runs
// it ("drawn"), whose overlaps and arcs through symbols are listed after
// the table, and the bounding boxes of trees, stars and meshes are set
// against twopi's. Every
// iteration builds, lays out and reads back the graph with each engine in
// turn. The counters give each side's time per layout and the ratios of our
// time and peak heap to theirs (below 1: we use less); after the run a table
// sets the layouts' quality side by side: arc crossings, symbol overlaps
// (count, and area as a share of all symbols' area), arcs through symbols,
// bounding box (area and aspect) and arc length (mean and spread). Arcs are
// taken as straight lines between symbol centres on every side. Last come
// the goals: 500 symbols within 100 ms, and faster than every peer at every
// size, each said met or not over the rows that ran. The heap is
// counted by standing in for malloc, which a sanitized build keeps to itself:
// there the memory columns stay empty. The Graphviz side is built only when
// its library is found.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_rng.h"
#include "diagram/layout.h"

#ifdef LAY_BENCH_GRAPHVIZ
#include <graphviz/gvc.h>
#endif

// ---------------------------------------------------------------------------
// Heap counting: every allocation of the process, ours and the peers' alike.

#if !defined(__SANITIZE_ADDRESS__)
#define LAY_BENCH_COUNTS_HEAP 1

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* p);
}

namespace {
size_t g_live = 0;
size_t g_peak = 0;

void* counted(void* p) {
  if (p) {
    g_live += malloc_usable_size(p);
    g_peak = std::max(g_peak, g_live);
  }
  return p;
}

void uncounted(void* p) {
  if (p) g_live -= malloc_usable_size(p);
}
}  // namespace

extern "C" {
void* malloc(size_t size) noexcept { return counted(__libc_malloc(size)); }
void* calloc(size_t count, size_t size) noexcept { return counted(__libc_calloc(count, size)); }
void free(void* p) noexcept {
  uncounted(p);
  __libc_free(p);
}
void* realloc(void* p, size_t size) noexcept {
  size_t old = p ? malloc_usable_size(p) : 0;
  void* q = __libc_realloc(p, size);
  if (q || size == 0) {
    g_live -= old;
    counted(q);
  }
  return q;
}
void* memalign(size_t alignment, size_t size) noexcept { return counted(__libc_memalign(alignment, size)); }
void* aligned_alloc(size_t alignment, size_t size) noexcept { return memalign(alignment, size); }
int posix_memalign(void** out, size_t alignment, size_t size) noexcept {
  void* p = memalign(alignment, size);
  if (!p) return 12;   // ENOMEM
  *out = p;
  return 0;
}
}
#elif defined(LAY_BENCH_GRAPHVIZ)
// The peer library keeps a few blocks to the end of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libgvc.so\nleak:libcgraph.so\n"; }
#endif

namespace {

// The peak of the heap above where it stood when the mark was set.
class HeapMark {
 public:
#ifdef LAY_BENCH_COUNTS_HEAP
  HeapMark() : base_(g_live) { g_peak = g_live; }
  double peak_kib() const { return static_cast<double>(g_peak - base_) / 1024.0; }
#else
  double peak_kib() const { return 0.0; }
#endif

 private:
#ifdef LAY_BENCH_COUNTS_HEAP
  size_t base_;
#endif
};

// ---------------------------------------------------------------------------
// Generated graphs.

struct Symbol {
  int32_t width;
  int32_t height;
};

struct ErGraph {
  std::vector<Symbol> symbols;
  std::vector<std::pair<uint32_t, uint32_t>> arcs;   // relationship, entity
};

class ErBuilder {
 public:
  ErBuilder(uint32_t target, uint64_t seed) : target_(target), rng_(seed) {}

  bool room(uint32_t more) const { return target_ == 0 || graph_.symbols.size() + more <= target_; }
  uint32_t entity() {
    graph_.symbols.push_back({static_cast<int32_t>(4000 + 500 * rng_.below(5)),
                              static_cast<int32_t>(2000 + 250 * rng_.below(5))});
    return count() - 1;
  }
  void relationship(std::initializer_list<uint32_t> ends) {
    graph_.symbols.push_back({3000, 1500});
    for (uint32_t e : ends) graph_.arcs.push_back({count() - 1, e});
  }
  // An entity among those made so far from index first on.
  uint32_t pick(const std::vector<uint32_t>& entities, size_t first = 0) {
    return entities[first + rng_.below(static_cast<uint32_t>(entities.size() - first))];
  }
  bool one_in(uint32_t n) { return rng_.below(n) == 0; }
  uint32_t below(uint32_t n) { return rng_.below(n); }
  uint32_t count() const { return static_cast<uint32_t>(graph_.symbols.size()); }
  ErGraph take() { return std::move(graph_); }

 private:
  uint32_t target_;
  BenchRng rng_;
  ErGraph graph_;
};

// A random tree grown from one entity, with a cycle-closing relationship
// every cycle_every steps (0: none), until the part holds size symbols.
void grow_part(ErBuilder& b, uint32_t size, uint32_t cycle_every) {
  std::vector<uint32_t> entities{b.entity()};
  uint32_t end = b.count() - 1 + size;
  for (uint32_t step = 1; b.count() + 2 <= end && b.room(2); ++step) {
    if (cycle_every && step % cycle_every == 0 && entities.size() > 2) {
      uint32_t x = b.pick(entities), y = b.pick(entities);
      if (x != y) b.relationship({x, y});
      continue;
    }
    uint32_t at = b.pick(entities);
    if (b.count() + 3 <= end && b.room(3) && b.one_in(5)) {
      uint32_t p = b.entity(), q = b.entity();
      b.relationship({at, p, q});
      entities.insert(entities.end(), {p, q});
    } else {
      uint32_t p = b.entity();
      b.relationship({at, p});
      entities.push_back(p);
    }
  }
}

ErGraph make_tree(ErBuilder& b, uint32_t n) {
  grow_part(b, n, 0);
  return b.take();
}

ErGraph make_chain(ErBuilder& b, uint32_t) {
  uint32_t prev = b.entity();
  while (b.room(2)) {
    uint32_t next = b.entity();
    if (b.room(2) && b.one_in(5)) {
      uint32_t leaf = b.entity();
      b.relationship({prev, next, leaf});
    } else {
      b.relationship({prev, next});
    }
    prev = next;
  }
  return b.take();
}

ErGraph make_star(ErBuilder& b, uint32_t) {
  uint32_t hub = b.entity();
  while (b.room(2)) {
    if (b.room(3) && b.one_in(4)) {
      uint32_t p = b.entity(), q = b.entity();
      b.relationship({hub, p, q});
    } else {
      uint32_t p = b.entity();
      b.relationship({hub, p});
    }
  }
  return b.take();
}

ErGraph make_mesh(ErBuilder& b, uint32_t n) {
  uint32_t side = std::max<uint32_t>(2, static_cast<uint32_t>(std::sqrt(n / 3.0)));
  std::vector<uint32_t> grid;
  for (uint32_t i = 0; i < side * side && b.room(1); ++i) grid.push_back(b.entity());
  for (uint32_t i = 0; i < grid.size() && b.room(1); ++i) {
    if ((i + 1) % side != 0 && i + 1 < grid.size()) b.relationship({grid[i], grid[i + 1]});
    if (i + side < grid.size() && b.room(1)) b.relationship({grid[i], grid[i + side]});
  }
  while (b.room(1)) {
    uint32_t x = b.pick(grid), y = b.pick(grid), z = b.pick(grid);
    if (x == y || y == z || x == z) continue;
    b.relationship({x, y, z});
  }
  return b.take();
}

ErGraph make_components(ErBuilder& b, uint32_t n) {
  uint32_t parts = std::max<uint32_t>(2, n / 40);
  for (uint32_t p = 0; p < parts && b.room(1); ++p) grow_part(b, n / parts, 6);
  return b.take();
}

ErGraph make_isolated(ErBuilder& b, uint32_t n) {
  for (uint32_t i = 0; i < n / 2; ++i) b.entity();
  grow_part(b, n - n / 2, 5);
  return b.take();
}

// A database schema of the shape modellers bring: 375 tables with their
// columns (which widen and deepen the entities), about 760 foreign keys,
// each a relationship of two ends, a sixth of the tables link tables
// between two others, a few tables joined to nothing; n is not read.
ErGraph make_schema(ErBuilder& b, uint32_t) {
  constexpr uint32_t kTables = 375, kKeys = 760, kLinks = 62, kAlone = 12;
  std::vector<uint32_t> tables;
  for (uint32_t i = 0; i < kTables; ++i) tables.push_back(b.entity());
  uint32_t keys = 0;
  // The link tables refer to two of the core tables each.
  const uint32_t core = kTables - kLinks - kAlone;
  for (uint32_t i = core; i < core + kLinks; ++i, keys += 2) {
    b.relationship({tables[i], tables[b.below(core)]});
    b.relationship({tables[i], tables[b.below(core)]});
  }
  // Every core table but the first refers to an earlier one, and the rest
  // of the keys join core tables at random, mostly to the older ones.
  for (uint32_t i = 1; i < core; ++i, ++keys) b.relationship({tables[i], tables[b.below(i)]});
  while (keys < kKeys) {
    uint32_t from = b.below(core), to = b.below(std::max<uint32_t>(from, 1));
    if (from == to) continue;
    b.relationship({tables[from], tables[to]});
    ++keys;
  }
  return b.take();
}

struct Family {
  const char* name;
  ErGraph (*make)(ErBuilder& b, uint32_t n);
};

const Family kFamilies[] = {{"tree", make_tree},   {"chain", make_chain},           {"star", make_star},
                            {"mesh", make_mesh},   {"components", make_components}, {"isolated", make_isolated}};
const uint32_t kSizes[] = {10, 100, 500, 1000, 10000};
const Family kSchema = {"schema", make_schema};
// The goals: a diagram of this many symbols within this time, and faster
// than every peer at every size.
constexpr uint32_t kGoalSymbols = 500;
constexpr double kGoalSeconds = 0.100;

// ---------------------------------------------------------------------------
// The engines: each builds its graph, lays it out and hands back the centres
// in world units (hundredths of a millimetre).

using Centres = std::vector<std::pair<double, double>>;

// The largest drawing of whole letter pages the Graphical Layout command
// allows (31 x 18 pages).
constexpr int32_t kPageWidth = 21590, kPageHeight = 27940;
constexpr int32_t kDrawingWidth = 31 * kPageWidth, kDrawingHeight = 18 * kPageHeight;

// The engine alone, or fitted into the largest drawing as the command has
// it, every symbol then pinned inside the drawing as the command pins it.
Centres run_engine(const ErGraph& er, bool fitted) {
  Centres out(er.symbols.size());
  LayGraph* g = lay_create();
  // The Graphical Layout command's settings.
  g->size_factor = 0.8;
  g->margin = 2000;
  if (fitted) {
    g->bound_width = kDrawingWidth;
    g->bound_height = kDrawingHeight;
    g->page_width = kPageWidth;
    g->page_height = kPageHeight;
  }
  for (uint32_t i = 0; i < er.symbols.size(); ++i) lay_add_node(g, i + 1, {er.symbols[i].width, er.symbols[i].height});
  for (auto [r, e] : er.arcs) {
    uint32_t edge;
    lay_add_edge(g, &edge, r, e);
  }
  lay_run(
      g, [](void* user, uint32_t key, LayPoint c) { (*static_cast<Centres*>(user))[key - 1] = {c.x, c.y}; },
      [](void*, uint16_t, uint32_t, LayPoint, uint32_t, LayPoint) {}, &out);
  lay_destroy(g);
  if (fitted)
    for (size_t i = 0; i < out.size(); ++i) {
      const double hw = er.symbols[i].width * 0.5, hh = er.symbols[i].height * 0.5;
      out[i].first = std::clamp(out[i].first, hw, std::max(hw, kDrawingWidth - hw));
      out[i].second = std::clamp(out[i].second, hh, std::max(hh, kDrawingHeight - hh));
    }
  return out;
}

Centres run_ours(const ErGraph& er) { return run_engine(er, false); }
Centres run_drawing(const ErGraph& er) { return run_engine(er, true); }

#ifdef LAY_BENCH_GRAPHVIZ
constexpr double kWorldPerInch = 2540.0;
constexpr double kWorldPerPoint = kWorldPerInch / 72.0;

char* text(const char* s) { return const_cast<char*>(s); }

Centres run_graphviz(GVC_t* gvc, const ErGraph& er, const char* engine, const char* overlap = nullptr) {
  Agraph_t* g = agopen(text("er"), Agundirected, nullptr);
  agattr(g, AGRAPH, text("splines"), text("line"));
  if (overlap) agattr(g, AGRAPH, text("overlap"), text(overlap));
  agattr(g, AGNODE, text("shape"), text("box"));
  agattr(g, AGNODE, text("fixedsize"), text("true"));
  agattr(g, AGNODE, text("label"), text(""));
  Agsym_t* width = agattr(g, AGNODE, text("width"), text("1"));
  Agsym_t* height = agattr(g, AGNODE, text("height"), text("1"));
  std::vector<Agnode_t*> nodes(er.symbols.size());
  char buffer[32];
  for (uint32_t i = 0; i < er.symbols.size(); ++i) {
    std::snprintf(buffer, sizeof buffer, "n%u", i);
    nodes[i] = agnode(g, buffer, 1);
    std::snprintf(buffer, sizeof buffer, "%.4f", er.symbols[i].width / kWorldPerInch);
    agxset(nodes[i], width, buffer);
    std::snprintf(buffer, sizeof buffer, "%.4f", er.symbols[i].height / kWorldPerInch);
    agxset(nodes[i], height, buffer);
  }
  for (auto [r, e] : er.arcs) agedge(g, nodes[r], nodes[e], nullptr, 1);
  Centres out;
  if (gvLayout(gvc, g, engine) == 0) {
    for (Agnode_t* n : nodes) out.push_back({ND_coord(n).x * kWorldPerPoint, ND_coord(n).y * kWorldPerPoint});
    gvFreeLayout(gvc, g);
  }
  agclose(g);
  return out;
}
#endif

// ---------------------------------------------------------------------------
// Quality of a layout.

struct Quality {
  uint64_t crossings = 0;
  uint64_t overlaps = 0;
  double overlap_share = 0.0;   // of the summed symbol areas, in percent
  uint64_t through = 0;         // arcs through symbols other than their ends
  double box_m2 = 0.0;
  double aspect = 0.0;          // width / height
  double length_mm = 0.0;
  double spread_mm = 0.0;       // standard deviation
};

struct Rect {
  double x0, y0, x1, y1;
};

struct Segment {
  double x0, y0, x1, y1;
  uint32_t a, b;
};

double cross(double ax, double ay, double bx, double by, double cx, double cy) {
  return (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
}

bool segments_cross(const Segment& s, const Segment& t) {
  double d1 = cross(s.x0, s.y0, s.x1, s.y1, t.x0, t.y0), d2 = cross(s.x0, s.y0, s.x1, s.y1, t.x1, t.y1);
  double d3 = cross(t.x0, t.y0, t.x1, t.y1, s.x0, s.y0), d4 = cross(t.x0, t.y0, t.x1, t.y1, s.x1, s.y1);
  return ((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0));
}

// Whether the segment passes through the rectangle's inside (clipping).
bool segment_enters(const Segment& s, const Rect& r) {
  double t0 = 0.0, t1 = 1.0, dx = s.x1 - s.x0, dy = s.y1 - s.y0;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {s.x0 - r.x0, r.x1 - s.x0, s.y0 - r.y0, r.y1 - s.y0};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0.0) {
      if (q[i] <= 0.0) return false;
      continue;
    }
    double t = q[i] / p[i];
    if (p[i] < 0) t0 = std::max(t0, t);
    else t1 = std::min(t1, t);
    if (t0 >= t1) return false;
  }
  return true;
}

Quality measure(const ErGraph& er, const Centres& at) {
  Quality q;
  const size_t n = er.symbols.size();
  std::vector<Rect> rects(n);
  double symbols_area = 0.0;
  Rect box{1e300, 1e300, -1e300, -1e300};
  for (size_t i = 0; i < n; ++i) {
    double w = er.symbols[i].width * 0.5, h = er.symbols[i].height * 0.5;
    rects[i] = {at[i].first - w, at[i].second - h, at[i].first + w, at[i].second + h};
    symbols_area += 4.0 * w * h;
    box = {std::min(box.x0, rects[i].x0), std::min(box.y0, rects[i].y0), std::max(box.x1, rects[i].x1),
           std::max(box.y1, rects[i].y1)};
  }
  double bw = box.x1 - box.x0, bh = box.y1 - box.y0;
  q.box_m2 = bw * bh * 1e-10;
  q.aspect = bh > 0 ? bw / bh : 0.0;

  // Overlapping symbols: a sweep along x.
  std::vector<uint32_t> by_x(n);
  for (uint32_t i = 0; i < n; ++i) by_x[i] = i;
  std::sort(by_x.begin(), by_x.end(), [&](uint32_t a, uint32_t b) { return rects[a].x0 < rects[b].x0; });
  double overlap_area = 0.0, widest = 0.0;
  for (const Rect& r : rects) widest = std::max(widest, r.x1 - r.x0);
  for (size_t i = 0; i < n; ++i) {
    const Rect& r = rects[by_x[i]];
    for (size_t j = i + 1; j < n && rects[by_x[j]].x0 < r.x1; ++j) {
      const Rect& s = rects[by_x[j]];
      double ox = std::min(r.x1, s.x1) - std::max(r.x0, s.x0), oy = std::min(r.y1, s.y1) - std::max(r.y0, s.y0);
      if (ox > 0 && oy > 0) {
        ++q.overlaps;
        overlap_area += ox * oy;
      }
    }
  }
  q.overlap_share = symbols_area > 0 ? 100.0 * overlap_area / symbols_area : 0.0;

  // Arcs: lengths, crossings (a sweep along x), symbols they pass through.
  std::vector<Segment> segs;
  double sum = 0.0, sum2 = 0.0;
  for (auto [r, e] : er.arcs) {
    Segment s{at[r].first, at[r].second, at[e].first, at[e].second, r, e};
    double len = std::hypot(s.x1 - s.x0, s.y1 - s.y0) / 100.0;
    sum += len;
    sum2 += len * len;
    if (s.x1 < s.x0) {
      std::swap(s.x0, s.x1);
      std::swap(s.y0, s.y1);
    }
    segs.push_back(s);
  }
  if (!segs.empty()) {
    q.length_mm = sum / static_cast<double>(segs.size());
    q.spread_mm = std::sqrt(std::max(0.0, sum2 / static_cast<double>(segs.size()) - q.length_mm * q.length_mm));
  }
  std::sort(segs.begin(), segs.end(), [](const Segment& a, const Segment& b) { return a.x0 < b.x0; });
  for (size_t i = 0; i < segs.size(); ++i) {
    const Segment& s = segs[i];
    for (size_t j = i + 1; j < segs.size() && segs[j].x0 <= s.x1; ++j) {
      const Segment& t = segs[j];
      if (s.a == t.a || s.a == t.b || s.b == t.a || s.b == t.b) continue;
      if (std::max(s.y0, s.y1) < std::min(t.y0, t.y1) || std::max(t.y0, t.y1) < std::min(s.y0, s.y1)) continue;
      if (segments_cross(s, t)) ++q.crossings;
    }
    // Symbols whose x range meets the arc's: those starting from one widest
    // symbol left of it up to its right end.
    auto first = std::lower_bound(by_x.begin(), by_x.end(), s.x0 - widest,
                                  [&](uint32_t k, double x) { return rects[k].x0 < x; });
    for (auto it = first; it != by_x.end() && rects[*it].x0 <= s.x1; ++it) {
      if (*it == s.a || *it == s.b) continue;
      const Rect& r = rects[*it];
      if (r.x1 < s.x0 || std::max(s.y0, s.y1) < r.y0 || std::min(s.y0, s.y1) > r.y1) continue;
      if (segment_enters(s, r)) ++q.through;
    }
  }
  return q;
}

// ---------------------------------------------------------------------------
// One benchmark per family and size, every engine in every iteration.

struct Side {
  const char* name = nullptr;
  bool peer = false;
  double seconds = 0.0;
  double peak_kib = 0.0;
  Quality quality;
};

struct Row {
  std::string graph;
  uint32_t size = 0;   // the size asked for
  uint32_t symbols = 0;
  uint32_t arcs = 0;
  std::vector<Side> sides;
};

std::vector<Row> g_rows;

#ifdef LAY_BENCH_GRAPHVIZ
GVC_t* g_gvc = nullptr;
#endif

using Engine = Centres (*)(const ErGraph&);

struct EngineEntry {
  const char* name;
  Engine run;
  bool peer;   // another program's engine, not ours
};

const EngineEntry kEngines[] = {
    {"ours", run_ours, false},
    {"drawn", run_drawing, false},
#ifdef LAY_BENCH_GRAPHVIZ
    {"dot", [](const ErGraph& er) { return run_graphviz(g_gvc, er, "dot"); }, true},
    {"neato", [](const ErGraph& er) { return run_graphviz(g_gvc, er, "neato"); }, true},
    // With its symbols kept apart, as ours are: its own removal of overlaps.
    {"twopi", [](const ErGraph& er) { return run_graphviz(g_gvc, er, "twopi", "false"); }, true},
#endif
};

bool placed_all(const ErGraph& er, const Centres& at) {
  if (at.size() != er.symbols.size()) return false;
  for (auto [x, y] : at)
    if (!std::isfinite(x) || !std::isfinite(y)) return false;
  return true;
}

void BM_Layout(benchmark::State& state, const Family* family, uint32_t n) {
  ErBuilder builder(n, 0x5EED0000u + n);
  ErGraph er = family->make(builder, n);
  Row row{std::string(family->name), n, static_cast<uint32_t>(er.symbols.size()),
          static_cast<uint32_t>(er.arcs.size()), {}};
  for (const EngineEntry& e : kEngines) {
    // The first run measures the heap and the layout; the timed ones follow.
    Side side;
    side.name = e.name;
    side.peer = e.peer;
    HeapMark mark;
    Centres at = e.run(er);
    side.peak_kib = mark.peak_kib();
    if (!placed_all(er, at)) {
      state.SkipWithError((std::string(e.name) + " placed not every symbol").c_str());
      return;
    }
    side.quality = measure(er, at);
    row.sides.push_back(side);
  }
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    for (size_t i = 0; i < row.sides.size(); ++i) {
      auto t0 = Clock::now();
      Centres at = kEngines[i].run(er);
      row.sides[i].seconds += std::chrono::duration<double>(Clock::now() - t0).count();
      benchmark::DoNotOptimize(at.data());
    }
  }
  double iterations = static_cast<double>(state.iterations());
  for (Side& s : row.sides) {
    s.seconds /= iterations;
    state.counters[std::string(s.name) + "_ms"] = s.seconds * 1e3;
  }
  for (size_t i = 1; i < row.sides.size(); ++i) {
    if (!row.sides[i].peer) continue;
    state.counters[std::string("t/") + row.sides[i].name] = row.sides[0].seconds / row.sides[i].seconds;
    if (row.sides[i].peak_kib > 0)
      state.counters[std::string("mem/") + row.sides[i].name] = row.sides[0].peak_kib / row.sides[i].peak_kib;
  }
  // The library calls a benchmark more than once while it sizes the run: the last call stands.
  auto same = std::find_if(g_rows.begin(), g_rows.end(),
                           [&](const Row& r) { return r.graph == row.graph && r.size == row.size; });
  if (same != g_rows.end()) *same = std::move(row);
  else g_rows.push_back(std::move(row));
}

void print_table() {
  std::printf("\n%-11s %6s %6s %-6s %10s %10s %10s %8s %9s %9s %9s %7s %9s %9s\n", "graph", "syms", "arcs", "engine",
              "time ms", "peak KiB", "crossings", "overlaps", "overlap%", "through", "box m2", "aspect", "arc mm",
              "spread");
  for (const Row& r : g_rows) {
    for (const Side& s : r.sides) {
      const Quality& q = s.quality;
      std::printf("%-11s %6u %6u %-6s %10.3f %10.0f %10llu %8llu %9.2f %9llu %9.3f %7.2f %9.1f %9.1f\n",
                  r.graph.c_str(), r.symbols, r.arcs, s.name, s.seconds * 1e3, s.peak_kib,
                  static_cast<unsigned long long>(q.crossings), static_cast<unsigned long long>(q.overlaps),
                  q.overlap_share, static_cast<unsigned long long>(q.through), q.box_m2, q.aspect, q.length_mm,
                  q.spread_mm);
    }
  }
#ifndef LAY_BENCH_COUNTS_HEAP
  std::printf("(peak heap not counted in a sanitized build)\n");
#endif
  // The goals, over the rows that ran.
  double worst_at_goal = 0.0;
  std::vector<std::string> slower;
  for (const Row& r : g_rows) {
    if (r.size == kGoalSymbols) worst_at_goal = std::max(worst_at_goal, r.sides[0].seconds);
    for (size_t i = 1; i < r.sides.size(); ++i)
      if (r.sides[i].peer && r.sides[0].seconds >= r.sides[i].seconds)
        slower.push_back(r.graph + "/" + std::to_string(r.size) + " against " + r.sides[i].name);
  }
  if (worst_at_goal > 0.0)
    std::printf("goal: %u symbols within %.0f ms: %s (slowest %.3f ms)\n", kGoalSymbols, kGoalSeconds * 1e3,
                worst_at_goal < kGoalSeconds ? "met" : "NOT MET", worst_at_goal * 1e3);
  std::printf("goal: faster than every peer at every size: %s\n", slower.empty() ? "met" : "NOT MET at");
  for (const std::string& s : slower) std::printf("  %s\n", s.c_str());
  // In the drawing: no two symbols overlapping and no arc through a symbol
  // on every row the largest drawing holds (the chains and the schema shown).
  std::printf("\nin the largest drawing (%d x %d): overlaps, arcs through symbols, time\n", kDrawingWidth,
              kDrawingHeight);
  for (const Row& r : g_rows)
    for (const Side& s : r.sides)
      if (std::string(s.name) == "drawn" && (r.graph == "chain" || r.graph == "schema" || r.size >= 1000))
        std::printf("  %-11s %6u symbols: %6llu overlaps, %6llu arcs through symbols, %9.3f ms\n", r.graph.c_str(),
                    r.symbols, static_cast<unsigned long long>(s.quality.overlaps),
                    static_cast<unsigned long long>(s.quality.through), s.seconds * 1e3);
  // The bounding box of the layout as the command draws it against the
  // closest peer in method (alone: the radial arrangement before fitting).
  std::vector<std::string> wider;
  bool compared = false;
  for (const Row& r : g_rows) {
    if (r.graph != "tree" && r.graph != "star" && r.graph != "mesh") continue;
    const Side* twopi = nullptr;
    for (const Side& s : r.sides)
      if (std::string(s.name) == "twopi") twopi = &s;
    if (!twopi || !(twopi->quality.box_m2 > 0.0)) continue;
    compared = true;
    double alone = r.sides[0].quality.box_m2 / twopi->quality.box_m2;
    double ratio = r.sides[1].quality.box_m2 / twopi->quality.box_m2;
    std::printf("  box %-5s %6u: drawn / twopi %.2f, alone %.2f (%.3f, %.3f against %.3f m2), drawn %.3f ms, "
                "twopi %.3f ms\n",
                r.graph.c_str(), r.symbols, ratio, alone, r.sides[1].quality.box_m2, r.sides[0].quality.box_m2,
                twopi->quality.box_m2, r.sides[1].seconds * 1e3, twopi->seconds * 1e3);
    if (ratio > 3.0) wider.push_back(r.graph + "/" + std::to_string(r.size));
  }
  if (compared) {
    std::printf("goal: bounding box of trees, stars and meshes within 3 x twopi's: %s\n",
                wider.empty() ? "met" : "NOT MET at");
    for (const std::string& s : wider) std::printf("  %s\n", s.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
#ifdef LAY_BENCH_GRAPHVIZ
  g_gvc = gvContext();
#endif
  for (const Family& f : kFamilies)
    for (uint32_t n : kSizes)
      benchmark::RegisterBenchmark((std::string("BM_Layout/") + f.name + "/" + std::to_string(n)).c_str(), BM_Layout,
                                   &f, n)
          ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_Layout/schema/375", BM_Layout, &kSchema, 0u)->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  print_table();
  benchmark::Shutdown();
#ifdef LAY_BENCH_GRAPHVIZ
  gvFreeContext(g_gvc);
#endif
  return 0;
}
