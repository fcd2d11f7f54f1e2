// The diagram editor's tests of the whole program: a started program with
// the editor bound, its first view given the geometry that zooming and pages
// would compute, and small readers of the objects made.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "diagram/diag.h"
#include "objectdb/integrity.h"
#include "objectdb/meta.h"
#include "objectdb/prog.h"
#include "shell/mdoc_query.h"
#include "shell/mdoc_view.h"
#include "shell/shell_desc.h"
#include "shell/shell_services.h"
#include "tests/shell/shell_fixture.h"
#include "windowing/rap.h"
#include "windowing/rap_loops.h"
#include "windowing/track.h"

namespace shell_test {

class DiagramProgram : public Program {
 protected:
  void SetUp() override {
    Program::SetUp();
    diag_bind_shell();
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
  // Adds a figure in its own transaction.
  void add_figure(MdocView* v, int16_t category, const GeoRect& r) {
    expect_committed([&] { rg_figure_add(v, category, r); });
  }
  // The diagram's last object.
  static BdObjectKey last_rep(MdocView* v) {
    BdObjectKey o{}, last{};
    BdValueRoom surf{};
    BdCursor c = bd_cursor_open(mdoc_rep_query(10), &v->diagram_key, &o, &surf);
    while (bd_cursor_fetch(c)) bd_key_set(&last, bd_key_handle(&o));
    bd_cursor_close(c);
    return last;
  }
  static uint32_t numero_of(const BdObjectKey& rep) {
    return shell_read_number(&rep, mdoc_attr_named(MDOC_C_REP_GRAPHIQUE, "numero"), nullptr);
  }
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
class MeasuredView : public DiagramProgram {
 protected:
  void SetUp() override {
    DiagramProgram::SetUp();
    start();
    v = measured_view(6000, 5000, 2, 2);
    scope = std::make_unique<ShellBaseScope>(v->base);
  }
  void TearDown() override {
    scope.reset();
    mdoc_view_release(v);
    DiagramProgram::TearDown();
  }
  MdocView* v = nullptr;
  std::unique_ptr<ShellBaseScope> scope;
};

// The trackers, phase by phase as the tracking loop calls them, on a picture.
class Trackers : public DiagramProgram {
 protected:
  void SetUp() override {
    DiagramProgram::SetUp();
    start();
    gp_open_port(&port, GP_PORT_PICTURE, reinterpret_cast<uintptr_t>(&request));
  }
  void TearDown() override {
    gp_close_port(&port);
    if (request.picture) mm_release(request.picture, 1);
    DiagramProgram::TearDown();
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
