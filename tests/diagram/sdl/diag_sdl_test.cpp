// A diagram on the SDL display, run by CTest under a virtual X server
// (tests/shell/sdl/xvfb.sh): at the program's first wait figures are added
// to the new model's diagram, two of them selected and the view reduced
// once; at the next wait, when the window has painted them, the host window
// must show the virtual screen pixel for pixel, and the screen must match the
// reviewed golden picture. Then File > Exit ends the run without saving.

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "diagram/diag.h"
#include "foundation/app.h"
#include "objectdb/op.h"
#include "objectdb/prog.h"
#include "objectdb/trans.h"
#include "platform/msg.h"
#include "platform/screen.h"
#include "platform/win.h"
#include "shell/mdoc_view.h"
#include "shell/shell_desc.h"
#include "shell/shell_services.h"
#include "tests/shell/sdl/looked_display.h"
#include "tests/shell/shell_fixture.h"
#include "windowing/win.h"

namespace shell_test {
namespace {

#ifdef QUILL_HAVE_SDL

constexpr uint16_t kNo = 4;  // the save prompt's No

// The drawing: three figures, an outlined red ellipse, two selected.
void draw_and_zoom() {
  MdocView* v = mdoc_view_lock(mdoc_view_at(0));
  ASSERT_NE(v, nullptr);
  MdocViewHold hold(v);
  ShellBaseScope scope(v->base);
  ASSERT_EQ(err_catch([&] {
              rg_figure_add(v, RG_FIGURE_RECTANGLE, GeoRect{6000, -9000, 12000, -5000});
              rg_figure_add(v, RG_FIGURE_ELLIPSE, GeoRect{10000, -12000, 16000, -7000});
              rg_figure_add(v, RG_FIGURE_ROUNDED, GeoRect{3000, -20000, 9000, -15000});
            }),
            0);
  std::vector<BdObjectKey> reps;
  BdObjectKey o{};
  BdValueRoom surf{};
  BdCursor c = bd_cursor_open(mdoc_rep_query(10), &v->diagram_key, &o, &surf);
  while (bd_cursor_fetch(c)) {
    BdObjectKey k{};
    bd_key_set(&k, bd_key_handle(&o));
    reps.push_back(k);
  }
  bd_cursor_close(c);
  ASSERT_EQ(reps.size(), 3u);
  bd_trans_begin();
  shell_write_bool(&reps[0], mdoc_attr(MDOC_A_REP_GRAPHIQUE_EST_SELECT), 1);
  shell_write_bool(&reps[1], mdoc_attr(MDOC_A_REP_GRAPHIQUE_EST_SELECT), 1);
  shell_write_bool(&reps[1], mdoc_attr(MDOC_A_REP_GRAPHIQUE_EST_EVIDENCE), 1);
  BdValueRoom red{};
  GpColour colour{65535, 0, 0};
  bd_value_set(&red, mdoc_attr(MDOC_A_REP_GRAPHIQUE_COULEUR)->type()->code(), &colour);
  bd_op(bd_modifier, static_cast<const BdValue*>(&reps[1]), mdoc_attr(MDOC_A_REP_GRAPHIQUE_COULEUR),
        static_cast<const BdValue*>(&red));
  bd_trans_end();
  EXPECT_EQ(diag_zoom(v, DIAG_ZOOM_REDUCE), 1);
  EXPECT_EQ(v->zoom[0], 2);
}

void look_at_the_drawing() {
  expect_host_shows_screen("the drawing");
  expect_screen_golden("sdl_selected_zoomed");
  pl::PostMessage(win_frame(), pl::WM_COMMAND, SHELL_CMD_EXIT, 0);
}

TEST(SdlDiagram, ShowsSelectedFiguresReduced) {
  std::string why;
  std::unique_ptr<pl::Backend> sdl = pl::make_sdl_backend(&why);
  ASSERT_TRUE(sdl) << why;
  bool looked = false;
  std::deque<std::function<void()>> looks{
      draw_and_zoom,
      [&] {
        looked = true;
        look_at_the_drawing();
      },
      [] { pl::PostMessage(pl::GetActiveWindow(), pl::WM_COMMAND, kNo, 0); },
  };
  pl::platform_start(std::make_unique<LookedAtDisplay>(std::move(sdl), std::move(looks)));
  begin_program();
  diag_bind_shell();
  int code = WinMain(1, 0, "", 1);
  end_program();
  pl::platform_stop();
  EXPECT_TRUE(looked) << "the program never waited twice";
  EXPECT_EQ(code, 0);
}

#else

TEST(SdlDiagram, NotBuilt) { GTEST_SKIP() << "this build has no SDL display"; }

#endif

}  // namespace
}  // namespace shell_test
