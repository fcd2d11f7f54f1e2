// The defaults of new projects, models and diagrams: units and grid from
// the Windows settings, numbered names that no open model uses, diagram
// numbers after the highest, and values the creator gave kept.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "objectdb/base.h"
#include "objectdb/op.h"
#include "objectdb/service.h"
#include "objectdb/trans.h"
#include "shell/mdoc_view.h"
#include "shell/shell_desc.h"
#include "shell/shell_services.h"
#include "tests/shell/shell_fixture.h"

namespace shell_test {
namespace {

class Defaults : public Program {
 protected:
  // Must run before start(), whose new model takes its unit and grid from this setting. In
  // Windows, iMeasure 0 means metric and 1 means U.S. measure. The temporary stream closes at the
  // end of its statement, so the file is complete before the variable points to it.
  void use_measure(const char* value) {
    std::string ini = scratch + "/win.ini";
    std::ofstream(ini) << "[intl]\niMeasure=" << value << "\n";
    setenv("QUILLSTAR_WININI", ini.c_str(), 1);
  }
  // The variable belongs to the whole process, so it is cleared to keep later tests from reading
  // this test's file.
  void TearDown() override {
    Program::TearDown();
    unsetenv("QUILLSTAR_WININI");
  }
  // Needs at least one view, as the index is the count minus one. The caller must release the view
  // it gets.
  MdocView* last_view() { return mdoc_view_lock(mdoc_view_at(mdoc_view_count() - 1)); }
  // A negative numero or shown leaves that attribute unwritten, so its default applies; 0 counts
  // as a given value. The caller must hold a ShellBaseScope on the view's base.
  BdObjectKey add_diagram(MdocView* v, int numero, int shown) {
    bd_trans_begin();
    BdObjectKey d{};
    bd_service<BD_SVC_CREATE>(&d, mdoc_class(MDOC_C_DIAGRAMME));
    shell_write_link(&d, mdoc_attr(MDOC_A_DIAGRAMME_LE_REPRES_QUILLS), &v->repres_key);
    if (numero >= 0) shell_write_number(&d, mdoc_attr(MDOC_A_DIAGRAMME_NUMERO), static_cast<uint32_t>(numero));
    if (shown >= 0) shell_write_bool(&d, mdoc_attr(MDOC_A_DIAGRAMME_EST_MONTRE), static_cast<uint16_t>(shown));
    bd_trans_end();
    return d;
  }
  uint32_t number(const BdObjectKey& o, uint16_t attr) { return shell_read_number(&o, mdoc_attr(attr), nullptr); }
};

TEST_F(Defaults, UnitAndGridFollowTheMeasurementSystem) {
  struct Case {
    const char* measure;
    uint32_t unit;
    int32_t grid;
  };
  const Case cases[] = {{"0", 1, 1000}, {"1", 2, 2540}};
  for (const Case& c : cases) {
    use_measure(c.measure);
    start();
    MdocView* v = last_view();
    {
      ShellBaseScope scope(v->base);
      EXPECT_EQ(number(v->repres_key, MDOC_A_REPRES_QUILLS_UNITE_MESURE), c.unit) << c.measure;
      BdValueRoom g{};
      bd_op(bd_consulter, static_cast<const BdValue*>(&v->diagram_key), mdoc_attr(MDOC_A_DIAGRAMME_GRILLE),
            static_cast<BdValue*>(&g));
      // The grid value is a pair of 32-bit integers, copied out bytewise rather than read through
      // a cast pointer.
      int32_t xy[2] = {};
      std::memcpy(xy, g.payload(), sizeof xy);
      EXPECT_EQ(xy[0], c.grid) << c.measure;
      EXPECT_EQ(xy[1], c.grid) << c.measure;
      EXPECT_EQ(number(v->diagram_key, MDOC_A_DIAGRAMME_NUMERO), 1u);
      EXPECT_TRUE(shell_read_bool(&v->repres_key, mdoc_attr(MDOC_A_REPRES_QUILLS_MP_PREM_SAUVE)));
    }
    mdoc_view_release(v);
    // Restarts the program for the next measure. The loop ends with SetUp, so the framework's own
    // TearDown finds a fixture to take down.
    TearDown();
    SetUp();
  }
}

TEST_F(Defaults, NumberedNamesCountFromTheOpenBasesAndSkipUsedOnes) {
  start();
  command(SHELL_CMD_NEW);
  std::vector<pl::HWND> w = model_windows();
  ASSERT_EQ(w.size(), 2u);
  EXPECT_EQ(text_of(w[0]), "Project1 Model2 1.0") << "the project is copied from the current model";
  MdocView* v = mdoc_view_of_window(w[0]);
  {
    ShellBaseScope scope(v->base);
    // Two bases are open, so the next name would be Model3. Taking that name here forces the step
    // on to Model4.
    shell_write_text(&v->represent_key, mdoc_attr(MDOC_A_REPRESENT_NOM), "Model3");
  }
  mdoc_view_release(v);
  command(SHELL_CMD_NEW);
  w = model_windows();
  ASSERT_EQ(w.size(), 3u);
  EXPECT_EQ(text_of(w[0]), "Project1 Model4 1.0") << "Model3 is taken in an open model";
}

TEST_F(Defaults, ADiagramTakesTheNumberAfterTheHighestAndKeepsWhatItWasGiven) {
  start();
  MdocView* v = last_view();
  ShellBaseScope scope(v->base);
  // With the starting diagram numbered 1, the numbers are 1, 2 and 5. The next must be 6; counting
  // the diagrams would give 4.
  add_diagram(v, 2, 0);
  add_diagram(v, 5, 0);
  BdObjectKey next = add_diagram(v, -1, 0);
  EXPECT_EQ(number(next, MDOC_A_DIAGRAMME_NUMERO), 6u);
  EXPECT_FALSE(shell_read_bool(&next, mdoc_attr(MDOC_A_DIAGRAMME_EST_MONTRE))) << "a value given is kept";
  EXPECT_EQ(model_windows().size(), 1u) << "hidden diagrams open no window";
  mdoc_view_release(v);
}

}  // namespace
}  // namespace shell_test
