#include "diagram/diag_layout_cmd.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "diagram/diag_grid.h"
#include "diagram/rg.h"
#include "diagram/rg_pts.h"
#include "foundation/res.h"
#include "foundation/trk.h"
#include "objectdb/object.h"
#include "objectdb/prog.h"
#include "objectdb/trans.h"
#include "shell/mdoc_doc.h"
#include "shell/shell_desc.h"
#include "shell/shell_services.h"
#include "windowing/prog.h"

namespace {

constexpr int64_t kStraight = 100;   // a segment within this of an axis is taken as parallel to it

const MetaAttributeRecord* surf_attr() { return mdoc_attr(MDOC_A_REP_GRAPHIQUE_SURF); }

BdObjectKey link_of(const BdValue& object, const char* cls, const char* role) {
  BdObjectKey k{};
  k.null = 1;
  if (!object.null) shell_read_link(&object, rg_attr(cls, role), &k);
  return k;
}

bool is_class(const BdObjectKey& k, const char* name) {
  return !k.null && bd_obj_class(&k) == bd_class_by_name(name);
}

GeoRect surface_of(const BdObjectKey& rep) {
  GeoRect r{};
  shell_read_rect(&rep, surf_attr(), &r);
  return r;
}

int32_t to_i32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN + 1, INT32_MAX));
}

// ---------------------------------------------------------------------------
// The graph: a node per symbol, keyed by its representation.

uint32_t node_of(LayGraph* g, const BdObjectKey& rep) {
  GeoRect r = surface_of(rep);
  return lay_add_node(g, bd_key_handle(&rep),
                      LaySize{to_i32(int64_t{r.x2} - r.x1), to_i32(int64_t{r.y2} - r.y1)});
}

// The representation of an arc's end symbol through one of its links;
// null when the end is missing.
BdObjectKey end_rep(const BdObjectKey& rg_arc, const char* role, const char* symbol_class) {
  BdObjectKey symbol = link_of(rg_arc, "rg_arc", role);
  if (symbol.null || !bd_obj_is_live(&symbol)) return symbol;
  return link_of(symbol, symbol_class, "le_rep_graphique");
}

struct DiagramArc {
  BdObjectKey rep;
  BdObjectKey kind;
};

// What the graph was built from: the diagram's arcs, and every other
// representation (the symbols among them become nodes).
struct DiagramObjects {
  std::vector<DiagramArc> arcs;
  std::vector<BdObjectKey> others;
};

// Every visible symbol a node, every visible arc an edge from its entity's
// node to its relationship's (whose ends come in hidden or not); every arc
// of the diagram, hidden too, is gathered for straightening.
DiagramObjects build_graph(LayGraph* g, MdocView* view) {
  DiagramObjects objects;
  std::vector<DiagramArc>& arcs = objects.arcs;
  std::vector<BdObjectKey> reps;
  BdObjectKey o{};
  BdValueRoom surf{};
  BdCursor c = bd_cursor_open(mdoc_rep_query(10), &view->diagram_key, &o, &surf);
  while (bd_cursor_fetch(c)) {
    BdObjectKey k{};
    bd_key_set(&k, bd_key_handle(&o));
    reps.push_back(k);
  }
  bd_cursor_close(c);
  for (const BdObjectKey& rep : reps) {
    BdObjectKey kind{};
    kind.null = 1;
    shell_read_link(&rep, mdoc_attr(MDOC_A_REP_GRAPHIQUE_LE_ROLE), &kind);
    bool arc = is_class(kind, "rg_arc");
    if (arc) arcs.push_back({rep, kind});
    else objects.others.push_back(rep);
    if (shell_read_bool(&rep, mdoc_attr(MDOC_A_REP_GRAPHIQUE_EST_CACHE))) continue;
    if (is_class(kind, "rg_entite") || is_class(kind, "rg_asso")) {
      node_of(g, rep);
    } else if (arc) {
      BdObjectKey e = end_rep(kind, "le_rg_entite", "rg_entite"), r = end_rep(kind, "le_rg_asso", "rg_asso");
      if (e.null || r.null || !bd_obj_is_live(&e) || !bd_obj_is_live(&r)) continue;
      uint32_t a = node_of(g, e), b = node_of(g, r), edge = 0;
      lay_add_edge(g, &edge, a, b);
    }
  }
  return objects;
}

void straighten(MdocView* view, std::vector<DiagramArc>& arcs) {
  for (DiagramArc& arc : arcs) {
    RgRepMessage m{RG_MSG_STRAIGHTEN, &arc.rep, view};
    rg_send(&arc.kind, &m);
  }
}

// ---------------------------------------------------------------------------
// The guard of a run: the progress dialog (Cancel shown) under a scope of
// the resource tracker, which releases the dialog when anything leaves the
// run by an error.

class LayoutProgress {
 public:
  LayoutProgress() {
    trk_begin(0, nullptr);
    // Opening pumps the dialog's messages, so even Cancel may end it here.
    ErrCode code = err_catch([] {
      prog_call(PROG_OPEN, 1, 1);
      char caption[128];
      res_list_string(caption, sizeof caption, DIAG_LIST_PROGRESS_TEXTS, DIAG_PROGRESS_LAYOUT);
      prog_call(PROG_CAPTION, caption);
    });
    if (code) {
      release();
      err_raise(code);
    }
  }
  ~LayoutProgress() {
    if (!closed_) release();
  }
  LayoutProgress(const LayoutProgress&) = delete;
  LayoutProgress& operator=(const LayoutProgress&) = delete;
  void close() {
    prog_call(PROG_CLOSE);
    trk_end();
    closed_ = true;
  }

 private:
  static void release() {
    trk_abort();
    prog_call(PROG_FORGET);
  }
  bool closed_ = false;
};

struct GraphDeleter {
  void operator()(LayGraph* g) const { lay_destroy(g); }
};

// The box grows by every representation that the run did not move: free
// texts, title blocks, hidden symbols without arcs.
void hold_the_rest(LayContext* c, const std::vector<BdObjectKey>& others) {
  for (const BdObjectKey& rep : others) {
    if (c->graph->node_of_key.count(bd_key_handle(&rep))) continue;
    GeoRect r = surface_of(rep);
    if (r.x1 != 0 || r.y1 != 0 || r.x2 != 0 || r.y2 != 0) lay_hold(c, r);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// The callbacks.

void lay_hold(LayContext* c, const GeoRect& r) {
  if (c->holds) geo_rect_union(&c->box, c->box, r);
  else c->box = r;
  c->holds = true;
}

void lay_node_placed(void* user, uint32_t symbol, LayPoint centre) {
  auto* c = static_cast<LayContext*>(user);
  BdObjectKey rep = rg_key(symbol);
  GeoRect r = surface_of(rep);
  int64_t w = int64_t{r.x2} - r.x1, h = int64_t{r.y2} - r.y1;
  int64_t left = centre.x - w / 2, bottom = -(h / 2 + centre.y);
  GeoRect moved{to_i32(left), to_i32(bottom), to_i32(left + w), to_i32(bottom + h)};
  geo_rect_pin_inside(&moved, c->bounds);
  shell_write_rect(&rep, surf_attr(), moved);
  lay_hold(c, moved);
  prog_call(PROG_ADVANCE, 1);
}

LayPoint lay_bend_point(LayPoint p, LayPoint q, int32_t offset) {
  const int64_t dx = int64_t{q.x} - p.x, dy = int64_t{q.y} - p.y, l = offset;
  const int64_t mx = p.x + dx / 2, my = p.y + dy / 2;
  if (std::llabs(dx) < kStraight) return LayPoint{to_i32(mx + l), to_i32(p.y + dy / 2 - dx / 2)};
  if (std::llabs(dy) < kStraight) return LayPoint{to_i32(mx + dy / 2), to_i32(my - l)};
  const double u = static_cast<double>(dy) / static_cast<double>(dx);
  const double ld = static_cast<double>(l);
  const double t = std::trunc(std::copysign(std::sqrt(ld * ld / (u * u + 1.0)), ld));
  return LayPoint{to_i32(mx + static_cast<int64_t>(std::trunc(u * t))), to_i32(my - static_cast<int64_t>(t))};
}

void lay_arc_routed(void* user, uint16_t blocked, uint32_t symbol_a, LayPoint centre_a, uint32_t symbol_b,
                    LayPoint centre_b) {
  auto* c = static_cast<LayContext*>(user);
  BdObjectKey rep_a = rg_key(symbol_a);
  BdObjectKey kind = link_of(rep_a, "rep_graphique", "le_role");
  if (kind.null || !bd_obj_is_live(&kind)) return;
  const bool entity = is_class(kind, "rg_entite");
  const char* other_role = entity ? "le_rg_asso" : "le_rg_entite";
  const char* other_class = entity ? "rg_asso" : "rg_entite";
  const int32_t step = blocked ? DIAG_BLOCKED_BEND_STEP : DIAG_BEND_STEP;
  const MetaAttributeRecord* points = rg_attr("rg_arc", "les_points");
  int32_t count = 1;
  bool first = true;
  for (const BdObjectKey& found : mdoc_reached(&kind, rg_attr(entity ? "rg_entite" : "rg_asso", "les_rg_arc"))) {
    BdObjectKey arc{};
    bd_key_set(&arc, bd_key_handle(&found));
    if (!bd_obj_is_live(&arc)) continue;
    BdObjectKey other = end_rep(arc, other_role, other_class);
    if (other.null || bd_key_handle(&other) != symbol_b) continue;
    if (!blocked && first) {
      first = false;
      continue;
    }
    ++count;
    int32_t offset = step * (count / 2);
    if (count % 2 == 0) offset = -offset;
    LayPoint bend = lay_bend_point(centre_a, centre_b, offset);
    uint32_t n = 0;
    MmHandle stored = rg_pts_read(&arc, points, &n);
    std::vector<GeoPoint> list;
    if (stored) {
      const auto* p = static_cast<const GeoPoint*>(mm_deref(stored, 1));
      list.assign(p, p + n);
    }
    rg_pts_drop(stored);
    if (list.empty()) continue;
    // Like every vertex, the bend stays inside the drawing.
    GeoPoint at{bend.x, to_i32(-int64_t{bend.y})};
    geo_point_pin_in_rect(&at, c->bounds);
    list.insert(list.begin() + 1, at);
    rg_pts_store(&arc, points, rg_pts_new(list.data(), static_cast<uint32_t>(list.size())));
    rg_pts_update_surf(&arc, points, rg_attr("rg_arc", "le_rep_graphique"), surf_attr());
    GeoRect bounds{};
    geo_rect_bounds_of_points(&bounds, list.data(), static_cast<int>(list.size()));
    lay_hold(c, bounds);
  }
  prog_call(PROG_ADVANCE, 1);
}

// ---------------------------------------------------------------------------
// The command.

void lay_graphical_layout(MdocView* view) {
  ShellCursorScope cursor;
  std::unique_ptr<LayoutProgress> progress;
  ErrCode code = err_catch([&] {
    progress = std::make_unique<LayoutProgress>();
    std::unique_ptr<LayGraph, GraphDeleter> graph(lay_create());
    graph->size_factor = DIAG_LAYOUT_SIZE_FACTOR;
    graph->margin = DIAG_LAYOUT_MARGIN;
    DiagramObjects objects = build_graph(graph.get(), view);
    int32_t largest[2];
    diag_largest_drawing(view->page_size, largest);
    graph->bound_width = largest[0];
    graph->bound_height = largest[1];
    graph->page_width = view->page_size[0];
    graph->page_height = view->page_size[1];
    LayContext context{graph.get(), view, GeoRect{}, GeoRect{0, -largest[1], largest[0], 0}, false};
    bd_trans_begin();
    straighten(view, objects.arcs);
    prog_call(PROG_NEXT_BAR, static_cast<uint32_t>(graph->nodes.size() + graph->edges.size()), 0);
    lay_run(graph.get(), lay_node_placed, lay_arc_routed, &context);
    hold_the_rest(&context, objects.others);
    // The fewest pages from the drawing's corner that hold it all.
    int32_t pages[2] = {1, 1};
    if (context.holds) diag_minimum_pages(view->page_size, context.box, pages);
    const int32_t across = pages[0], down = pages[1];
    // Written last: the commit walks the newest change first, so the view's
    // drawing grows before the surface trigger keeps each moved symbol inside it.
    shell_write_point(&view->diagram_key, mdoc_attr_named(MDOC_C_DIAGRAMME, "nb_page"), across, down);
    prog_call(PROG_FILL);
    bd_trans_end();
  });
  if (code == PROG_E_CANCELLED) return;
  if (code) err_raise(code);
  progress->close();
}
