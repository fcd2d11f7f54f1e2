// The diagram editor's desktop: the program with the editor bound, its
// first model window, figures added to its diagram, and presses at world
// points of that window.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "diagram/diag.h"
#include "objectdb/integrity.h"
#include "objectdb/object.h"
#include "objectdb/prog.h"
#include "shell/mdoc_query.h"
#include "shell/mdoc_view.h"
#include "shell/shell_desc.h"
#include "shell/shell_services.h"
#include "tests/shell/shell_fixture.h"

namespace shell_test {

class Editor : public Program {
 protected:
  void SetUp() override {
    Program::SetUp();
    diag_bind_shell();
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
  void TearDown() override {
    forget_view();
    Program::TearDown();
  }
  // Adds a figure in its own transaction; a failed commit names its violations.
  BdObjectKey add_figure(int16_t category, const GeoRect& r) {
    MdocView* v = view();
    ShellBaseScope scope(v->base);
    ErrCode code = err_catch([&] { rg_figure_add(v, category, r); });
    for (uint32_t i = 0; code && i < bd_violation_count(); ++i) {
      BdViolation x{};
      bd_violation_get(i, &x);
      ADD_FAILURE() << x.code << " " << x.cls->name() << " " << (x.attribute ? x.attribute->name() : "");
    }
    EXPECT_EQ(code, 0);
    return reps().back();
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

}  // namespace shell_test
