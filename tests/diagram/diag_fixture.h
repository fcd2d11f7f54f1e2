// The diagram editor's tests of the whole program: a started program with
// the editor bound, its first model window (measured as zooming and pages
// would measure it, where a test needs fixed geometry), objects added to its
// diagram and small readers of them, presses at world points of the window,
// and gestures played into the tracking loop.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "diagram/diag.h"
#include "diagram/rg_arc.h"
#include "objectdb/integrity.h"
#include "objectdb/meta.h"
#include "objectdb/object.h"
#include "objectdb/op.h"
#include "objectdb/prog.h"
#include "objectdb/trans.h"
#include "shell/mdoc_query.h"
#include "shell/mdoc_view.h"
#include "shell/shell_desc.h"
#include "shell/shell_services.h"
#include "tests/diagram/points_text.h"
#include "tests/shell/shell_fixture.h"
#include "windowing/rap.h"
#include "windowing/rap_loops.h"
#include "windowing/track.h"

namespace shell_test {

// Reading the diagram classes by their names.
inline const MetaAttributeRecord* attr(const char* cls, const char* name) {
  return bd_class_attr_by_name(bd_class_by_name(cls), name);
}
inline BdObjectKey linked(const BdObjectKey& o, const char* cls, const char* role) {
  BdObjectKey k{};
  shell_read_link(&o, attr(cls, role), &k);
  return k;
}
inline std::string text(const BdObjectKey& o, const char* cls, const char* name) {
  char t[300] = {};
  shell_read_text(&o, attr(cls, name), t, sizeof t);
  return t;
}
using ::text;  // the text of points, beside it

class Editor : public Program {
 protected:
  void SetUp() override {
    Program::SetUp();
    diag_bind_shell();
  }
  void TearDown() override {
    forget_view();
    Program::TearDown();
  }
  // Starts the program with its model window active.
  void start_active() {
    start();
    win_activate(view()->window);
    driver->settle();
  }
  // The first view (locked for the test's duration).
  MdocView* view() {
    if (!view_) view_ = mdoc_view_lock(mdoc_view_at(0));
    return view_;
  }
  // Lets the first view go (before its model closes).
  void forget_view() {
    mdoc_view_release(view_);
    view_ = nullptr;
  }
  // The first view at normal size, the drawing's top-left corner at the
  // window's; locked (the caller releases it).
  MdocView* measured_view(int32_t page_w, int32_t page_h, int32_t across, int32_t down) {
    MdocView* v = mdoc_view_lock(mdoc_view_at(0));
    v->page_size[0] = page_w;
    v->page_size[1] = page_h;
    v->pages[0] = across;
    v->pages[1] = down;
    v->extent = GeoRect{0, -down * page_h, across * page_w, 0};
    v->hit_tol[0] = v->hit_tol[1] = 67;
    v->zoom[0] = v->zoom[1] = 1;
    v->grid_step[0] = v->grid_step[1] = 2000;
    v->grid_shown = v->pages_shown = 1;
    v->geometry_pending = 0;
    GeoRect vp = gp_get_viewport_rect(v->port);
    gp_set_window_rect(v->port, GeoRect{0, -(vp.y2 - vp.y1), vp.x2 - vp.x1, 0});
    return v;
  }
  // Runs a change; a failed commit names its violations.
  template <class F>
  static void expect_committed(F change) {
    ErrCode code = err_catch(change);
    for (uint32_t i = 0; code && i < bd_violation_count(); ++i) {
      BdViolation x{};
      bd_violation_get(i, &x);
      ADD_FAILURE() << x.code << " " << x.cls->name() << " " << (x.attribute ? x.attribute->name() : "");
    }
    ASSERT_EQ(code, 0);
  }
  // Adds a figure to the first view's diagram in its own transaction.
  BdObjectKey add_figure(int16_t category, const GeoRect& r) {
    MdocView* v = view();
    ShellBaseScope scope(v->base);
    expect_committed([&] { rg_figure_add(v, category, r); });
    return last_rep();
  }
  // The diagram's objects in drawing order.
  std::vector<BdObjectKey> reps() {
    std::vector<BdObjectKey> out;
    BdObjectKey o{};
    BdValueRoom surf{};
    BdCursor c = bd_cursor_open(mdoc_rep_query(10), &view()->diagram_key, &o, &surf);
    while (bd_cursor_fetch(c)) {
      BdObjectKey k{};
      bd_key_set(&k, bd_key_handle(&o));
      out.push_back(k);
    }
    bd_cursor_close(c);
    return out;
  }
  // The newest object: the diagram counter in the low 24 bits of numero.
  BdObjectKey last_rep() {
    BdObjectKey newest{};
    uint32_t most = 0;
    bool any = false;
    for (const BdObjectKey& r : reps())
      if (uint32_t n = numero_of(r) & 0xFFFFFF; !any || n >= most) {
        newest = r;
        most = n;
        any = true;
      }
    return newest;
  }
  // A line of the category through the points, as the line tool leaves it.
  BdObjectKey add_line(uint16_t category, const Points& p) {
    MdocView* v = view();
    ShellBaseScope scope(v->base);
    MmHandle block = rg_pts_new(p.data(), static_cast<uint32_t>(p.size()));
    RgLineStartData data{};
    expect_committed([&] { rg_line_tool_end(v, block, static_cast<uint32_t>(p.size()), &data, category); });
    return last_rep();
  }
  // The points of a line's kind object, or of another class's point list.
  static Points stored(const BdObjectKey& kind, const char* cls = "rg_ligne") {
    uint32_t n = 0;
    MmHandle block = rg_pts_read(&kind, bd_class_attr_by_name(bd_class_by_name(cls), "les_points"), &n);
    Points p = block ? points_of(block) : Points{};
    rg_pts_drop(block);
    return p;
  }
  static Points points_of_arc(const BdObjectKey& rg_arc) { return stored(rg_arc, "rg_arc"); }
  // The kind object of a representation.
  static BdObjectKey kind_of(const BdObjectKey& rep) {
    BdObjectKey k{};
    shell_read_link(&rep, mdoc_attr(MDOC_A_REP_GRAPHIQUE_LE_ROLE), &k);
    return k;
  }
  static uint32_t numero_of(const BdObjectKey& rep) {
    return shell_read_number(&rep, mdoc_attr_named(MDOC_C_REP_GRAPHIQUE, "numero"), nullptr);
  }
  bool selected(const BdObjectKey& rep) { return shell_read_bool(&rep, mdoc_attr(MDOC_A_REP_GRAPHIQUE_EST_SELECT)); }
  bool hidden(const BdObjectKey& rep) { return shell_read_bool(&rep, mdoc_attr(MDOC_A_REP_GRAPHIQUE_EST_CACHE)); }
  GeoRect surface(const BdObjectKey& rep) {
    GeoRect r{};
    shell_read_rect(&rep, mdoc_attr(MDOC_A_REP_GRAPHIQUE_SURF), &r);
    return r;
  }
  // Writes est_select of each object in one transaction.
  void set_selected(const std::vector<BdObjectKey>& objects, bool value) {
    ShellBaseScope scope(view()->base);
    bd_trans_begin();
    for (const BdObjectKey& o : objects) shell_write_bool(&o, mdoc_attr(MDOC_A_REP_GRAPHIQUE_EST_SELECT), value);
    bd_trans_end();
  }
  // The screen pixel of a world point of the window.
  pl::POINT screen_of(GeoPoint p) {
    pl::POINT device{};
    gp_world_to_device_point(view()->port, p, &device);
    return pl::HeadlessDriver::client_point(view()->window, device.x, device.y);
  }
  // Each gesture comes a second after the last, so two never make a double click.
  void click_at(GeoPoint p, unsigned modifiers = 0) {
    driver->advance(1000);
    pl::POINT s = screen_of(p);
    if (modifiers) driver->hold(modifiers, true);
    driver->click(s.x, s.y);
    if (modifiers) driver->hold(modifiers, false);
  }
  void drag_world(GeoPoint from, GeoPoint to, unsigned modifiers = 0) {
    driver->advance(1000);
    pl::POINT a = screen_of(from), b = screen_of(to);
    if (modifiers) driver->hold(modifiers, true);
    driver->drag(a.x, a.y, b.x, b.y);
    if (modifiers) driver->hold(modifiers, false);
  }

 private:
  MdocView* view_ = nullptr;
};

// Writes a colour attribute of an object (null for none), in the caller's
// transaction.
inline void write_colour(const BdObjectKey& object, const MetaAttributeRecord* attr, const GpColour* colour) {
  BdValueRoom v{};
  bd_value_set(&v, attr->type()->code(), colour);
  bd_op(bd_modifier, static_cast<const BdValue*>(&object), attr, static_cast<const BdValue*>(&v));
}

// A test's routine standing in for a hook of the editor; the hook's own
// routine is put back when the scope ends.
template <class Hook>
class StandIn {
 public:
  StandIn(Hook& hook, Hook with) : hook_(hook), saved_(hook) { hook = with; }
  ~StandIn() { hook_ = saved_; }
  StandIn(const StandIn&) = delete;
  StandIn& operator=(const StandIn&) = delete;

 private:
  Hook& hook_;
  Hook saved_;
};

// A gesture played into the tracking loop as the journal player plays one:
// each step moves the tracked point and calls the tracker until it answers
// nonzero, then the loop's end. play_gesture runs `run` with the player on.
struct GestureStep {
  uint16_t phase;
  GeoPoint at;
};
inline std::vector<GestureStep>& gesture_steps() {
  static std::vector<GestureStep> steps;
  return steps;
}
inline void play_steps(pl::HWND, GeoPoint* point, WinTracker tracker, void* data) {
  for (const GestureStep& s : gesture_steps()) {
    *point = s.at;
    if (tracker(s.phase, data)) break;
  }
  tracker(WIN_TRACK_END, data);
}
template <class F>
ErrCode play_gesture(const std::vector<GestureStep>& steps, F run) {
  gesture_steps() = steps;
  auto saved = rap_play_mouse;
  rap_play_mouse = play_steps;
  rap_playing = 1;
  ErrCode code = err_catch(run);
  rap_playing = 0;
  rap_play_mouse = saved;
  return code;
}

// A started program whose first view is measured (6000 x 5000 pages, 2 x 2)
// and whose base is current for the test.
class MeasuredView : public Editor {
 protected:
  void SetUp() override {
    Editor::SetUp();
    start();
    v = measured_view(6000, 5000, 2, 2);
    scope = std::make_unique<ShellBaseScope>(v->base);
  }
  void TearDown() override {
    scope.reset();
    mdoc_view_release(v);
    Editor::TearDown();
  }
  // An entity or a relationship (role_class "entite" or "association")
  // named in its ent_ass, drawn as a symbol over r, unselected.
  struct Drawn {
    BdObjectKey role, symbol, rep;
  };
  Drawn draw(const char* role_class, const char* name, const GeoRect& r) {
    bool is_entity = std::string(role_class) == "entite";
    const char* symbol_class = is_entity ? "rg_entite" : "rg_asso";
    Drawn d{};
    expect_committed([&] {
      bd_trans_begin();
      BdObjectKey ea = add("ent_ass");
      d.role = add(role_class);
      link(d.role, role_class, "le_ent_ass", ea);
      link(ea, "ent_ass", "le_repres_quills", v->repres_key);
      link(d.role, role_class, "le_repres_quills", v->repres_key);
      shell_write_text(&ea, attr("ent_ass", "nom"), name);
      BdValueRoom surf{};
      bd_value_set(&surf, mdoc_attr(MDOC_A_REP_GRAPHIQUE_SURF)->type()->code(), &r);
      bd_cursor_open(rg_query(0), &d.rep, &v->repres_key, &v->diagram_key, &surf);
      d.rep.change = 0;
      shell_write_bool(&d.rep, mdoc_attr(MDOC_A_REP_GRAPHIQUE_EST_SELECT), 0);
      d.symbol = add(symbol_class);
      link(d.symbol, symbol_class, is_entity ? "le_entite" : "le_association", d.role);
      link(d.symbol, symbol_class, "le_rep_graphique", d.rep);
      link(d.symbol, symbol_class, "le_repres_quills", v->repres_key);
      bd_trans_end();
    });
    return d;
  }
  // A new arc between the symbols through the points, as the tool leaves it.
  BdObjectKey arc_between(const Drawn& entity, const Drawn& relationship, const Points& p,
                          uint16_t category = RG_LINE_FREE) {
    MmHandle block = rg_pts_new(p.data(), static_cast<uint32_t>(p.size()));
    BdObjectKey out{};
    expect_committed([&] {
      diag_new_arc_between(v, &entity.symbol, &relationship.symbol, &out, block, static_cast<uint32_t>(p.size()),
                           category);
    });
    mm_release(block, 0);
    return out;
  }
  MdocView* v = nullptr;
  std::unique_ptr<ShellBaseScope> scope;
};

// The trackers, phase by phase as the tracking loop calls them, on a picture.
class Trackers : public Editor {
 protected:
  void SetUp() override {
    Editor::SetUp();
    start();
    gp_open_port(&port, GP_PORT_PICTURE, reinterpret_cast<uintptr_t>(&request));
  }
  void TearDown() override {
    gp_close_port(&port);
    if (request.picture) mm_release(request.picture, 1);
    Editor::TearDown();
  }
  // One mouse move with the button down: before the move, then after it.
  template <class T>
  void move(T* t, int16_t (*tracker)(uint16_t, void*), GeoPoint to) {
    EXPECT_EQ(tracker(WIN_TRACK_DOWN | WIN_TRACK_BEFORE_MOVE, t), 0);
    t->current = to;
    EXPECT_EQ(tracker(WIN_TRACK_DOWN | WIN_TRACK_MOVED, t), 0);
  }
  const GeoRect extent{0, -10000, 12000, 0};
  GpPictureRequest request{extent, 0};  // receives the picture when the port closes
  MmHandle port = 0;
};

}  // namespace shell_test
