// Database-backed panes on the program's items pane (DIALOG 9100): where
// they open, the rows of a target occurrence, the refill after a change they
// watch, and the double click that opens each selected row in row order.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/arr.h"
#include "objectdb/object.h"
#include "objectdb/op.h"
#include "objectdb/prog.h"
#include "schema/meta_codes.h"
#include "screens/ecran_pane.h"
#include "tests/screens/screens_fixture.h"
#include "windowing/dlg.h"

namespace screens_test {
namespace {

constexpr uint16_t kItemsPane = 9100, kList = 1;

// The representations that message 13 opened, in order, and the window the
// message named.
std::vector<MmHandle> g_opened;
pl::HWND g_opened_for = 0;

// Stands in for the routine of META_ROUTINE_obj_represent. A PANE_MSG_OPEN message adds the
// occurrence's handle to g_opened and answers 1; another code is answered with 0 and leaves no
// trace.
int16_t represent_behaviour(const BdObjectKey* occurrence, const void* message) {
  const auto* m = static_cast<const PaneOpenMessage*>(message);
  if (m->code != PANE_MSG_OPEN) return 0;
  g_opened.push_back(bd_key_handle(occurrence));
  g_opened_for = m->target;
  return 1;
}

// Replaces a single routine number and hands the others to ecran_routine, so the rest of the
// tables bind as they do with the fixture's default resolver.
ResRoutine behaviour_resolver(uint16_t number) {
  if (number == META_ROUTINE_obj_represent) return reinterpret_cast<ResRoutine>(represent_behaviour);
  return ecran_routine(number);
}

// The rows: the target project's representations, each with its name.
void project_rows(MmHandle rows, PaneRecord* pane) {
  BdObjectKey project = pane->target_key, rep{};
  BdValueRoom name{};
  // The join writes the representation into rep and the read then starts from rep, so the two
  // operations must stay in this order. Each fetch refills rep and name in place, which is why
  // both are declared outside the loop.
  bd_prog_begin(nullptr);
  bd_op(bd_join, static_cast<BdValue*>(&project), attr("projet", "les_represent"), static_cast<BdValue*>(&rep));
  bd_op(bd_consulter, static_cast<BdValue*>(&rep), attr("represent", "nom"), static_cast<BdValue*>(&name));
  BdCursor c = bd_prog_end();
  while (bd_cursor_fetch(c)) {
    PaneRow row{bd_key_handle(&rep), name.null ? 0 : bd_key_handle(&name)};
    // The row keeps the text's handle after the next fetch has refilled name, so it takes a
    // reference of its own. A representation without a name has text 0 and takes none.
    if (row.text) mm_add_ref(row.text);
    arr_insert(rows, ARR_END, &row, 1);
  }
  bd_cursor_close(c);
}

// The panes' descriptors outlive every test, as a module's do.
PalPaneDesc g_first, g_second;

class Panes : public ScreenDesktop {
 protected:
  // Set in the constructor because ScreenDesktop::SetUp passes resolver_ to the resource loading;
  // a later assignment would leave the default routine bound.
  Panes() { resolver_ = behaviour_resolver; }
  void SetUp() override {
    ScreenDesktop::SetUp();
    g_first = g_second = list_pane();
    g_opened.clear();
    g_opened_for = 0;
  }
  // Panes go while the base and the program thread still stand, so the loop runs before the
  // fixture's own TearDown. The window is destroyed before the record is released, and both fields
  // return to 0.
  void TearDown() override {
    for (PalPaneDesc* d : {&first_, &second_})
      run([&] {
        if (d->window && win_exists(d->window)) win_destroy(d->window);
        if (d->record) mm_release(d->record, 1);
        d->record = 0;
        d->window = 0;
      });
    ScreenDesktop::TearDown();
  }
  static PalPaneDesc list_pane() {
    return {kItemsPane, 0, kList, nullptr, 0, 0, 0, nullptr, project_rows, nullptr, 0, 0, 0, 0, 0, {}};
  }
  // The record is made on the first call for a descriptor and reused afterwards; a reopened pane
  // finds its earlier state through it. A null key opens the pane without a target.
  void open_pane(PalPaneDesc* d, const BdObjectKey* key) {
    run([&] {
      if (!d->record) pane_create(frame, d);
      pane_open(d, frame, key);
    });
  }
  GeoRect rect_of(pl::HWND w) {
    GeoRect r{};
    run([&] { win_get_rect(w, 0, &r, nullptr); });
    return r;
  }
  // Answers the objects of the record's rows and checks on the way that the list control holds as
  // many. A record whose rows handle is 0 gives an empty result.
  std::vector<MmHandle> rows(const PalPaneDesc& d) {
    std::vector<MmHandle> out;
    run([&] {
      PaneRecord* r = *reinterpret_cast<PaneRecord**>(mm_lock(d.record, 0));
      for (uint32_t i = 0; r->rows && i < arr_count(r->rows); ++i) {
        PaneRow row{};
        arr_get(r->rows, i, &row, 1);
        out.push_back(row.object);
      }
      uint32_t shown = 0;
      dlg_list_get_count(d.window, kList, &shown);
      // An EXPECT lets the lambda go on to the unlock below; an ASSERT would return with the
      // record still locked.
      EXPECT_EQ(shown, out.size()) << "the list has as many rows";
      mm_unlock(d.record, 0);
    });
    return out;
  }
  BdObjectKey representation(const BdObjectKey& project, const char* name) {
    BdObjectKey r = named("represent", name);
    write_link(r, "represent", "le_projet", project);
    return r;
  }
  PalPaneDesc& first_ = g_first;
  PalPaneDesc& second_ = g_second;
};

TEST_F(Panes, TwoPanesDoNotOverlapAndAReopenedPaneKeepsItsRectangle) {
  open_pane(&first_, nullptr);
  open_pane(&second_, nullptr);
  GeoRect a = rect_of(first_.window), b = rect_of(second_.window);
  EXPECT_GT(b.x1, a.x2) << "the second starts right of the first";
  EXPECT_TRUE(rows(first_).empty()) << "no target, no rows";
  // The handle is copied first because closing the pane sets first_.window to 0, as checked below.
  pl::HWND w = first_.window;
  run([&] {
    WinEvent e = win_event(FM_FERMER);
    win_send(w, &e);
  });
  EXPECT_EQ(first_.window, 0);
  open_pane(&first_, nullptr);
  GeoRect again = rect_of(first_.window);
  EXPECT_EQ(std::memcmp(&again, &a, sizeof a), 0) << "reopened where it was closed";
}

TEST_F(Panes, TheRowsFollowTheTargetAndTheChangesItWatches) {
  BdObjectKey project = named("projet", "Sales"), other = named("projet", "Stock");
  std::vector<BdObjectKey> reps = {representation(project, "Conceptual"), representation(project, "Logical")};
  representation(other, "Physical");
  open_pane(&first_, &project);
  EXPECT_EQ(rows(first_), (std::vector<MmHandle>{bd_key_handle(&reps[0]), bd_key_handle(&reps[1])}));
  run([&] { pane_watch_class(&first_, 1, cls("represent"), 0); });
  run([&] {
    // Creation and link share one transaction, so the new occurrence already has its project when
    // the transaction ends. It has no name, which takes project_rows through its null branch, and
    // the count goes from 2 to 3.
    bd_trans_begin();
    BdObjectKey draft{};
    bd_service<BD_SVC_CREATE>(&draft, cls("represent"));
    BdObjectKey owner = project;
    bd_op(bd_modifier, &draft, attr("represent", "le_projet"), static_cast<BdValue*>(&owner));
    bd_trans_end();
  });
  EXPECT_EQ(rows(first_).size(), 3u) << "a representation made elsewhere appears";
  run([&] { pane_watch_class(&first_, 0, attr("represent", "le_projet"), 0); });
  // Conceptual moves from Sales to Stock: Sales falls from 3 rows to 2, and Stock, which had
  // Physical, now has 2 as well.
  write_link(reps[0], "represent", "le_projet", other);
  EXPECT_EQ(rows(first_).size(), 2u) << "one moved to another project leaves";
  run([&] { pane_set_target(first_.window, frame, &other); });
  EXPECT_EQ(rows(first_).size(), 2u) << "another target, its rows: its own and the one moved there";
}

TEST_F(Panes, ADoubleClickOpensEverySelectedRowInRowOrder) {
  BdObjectKey project = named("projet", "Sales");
  std::vector<BdObjectKey> reps = {representation(project, "A"), representation(project, "B"),
                                   representation(project, "C")};
  open_pane(&first_, &project);
  std::vector<MmHandle> r = rows(first_);
  ASSERT_EQ(r.size(), 3u);
  run([&] {
    // Row 2 is selected before row 0, so the expected r[0], r[2] can come from row order but not
    // from the order of selection. Row 1 stays unselected and must not be opened.
    dlg_list_select(first_.window, kList, 2, true);
    dlg_list_select(first_.window, kList, 0, true);
    WinEvent e = win_event(FM_LISTE_EXEC);
    e.liste.item = kList;
    win_send(first_.window, &e);
  });
  EXPECT_EQ(g_opened, (std::vector<MmHandle>{r[0], r[2]}));
  EXPECT_EQ(g_opened_for, frame) << "the message names the target window";
}

}  // namespace
}  // namespace screens_test
