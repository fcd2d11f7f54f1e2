// The editor's indexes of the selection and of the model's names against a
// full reading of the store: after every step of each case (writes of the
// flag, deselecting, Select All, Clear, Duplicate, Hide and Show All, new
// symbols, a paste, renaming, undo and redo, an abandoned and a refused
// transaction), and across a save and reopen, the selected objects and the
// names in use the indexes answer are exactly those a walk over every
// object reads.

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "diagram/diag_clip.h"
#include "diagram/diag_index.h"
#include "diagram/rg_box.h"
#include "foundation/coll.h"
#include "graphics/gp_picture.h"
#include "tests/diagram/diag_fixture.h"

namespace shell_test {
namespace {

enum Step {
  kSelectTwo,      // the first two figures selected
  kDeselectFirst,  // the first figure's flag written false
  kDeselectAll,    // what a new symbol does first
  kSelectAll,
  kClear,          // the selection deleted
  kDuplicate,      // copies of the selection, selected in its place
  kHide,           // the selection hidden
  kShowAll,        // the hidden shown, and selected
  kNewEntity,      // by the tool: everything deselected, a new E-n selected
  kPaste,          // a free text, alone in the selection
  kRename,         // the first entity renamed "Client"
  kUndo,
  kRedo,
  kAbandon,        // a transaction that selects, deselects and renames, then fails
  kRefuse,         // a commit refused for a null name after selecting
};

const char* const kStepNames[] = {"select two", "deselect first", "deselect all", "select all", "clear",
                                  "duplicate", "hide", "show all", "new entity", "paste", "rename", "undo",
                                  "redo", "abandon", "refuse"};

// Names the probes ask about: defaults, their other case, a user's name.
const char* const kProbes[] = {"E-1", "e-1", "E-2", "E-3", "Client", "CLIENT", "clients"};

std::vector<MmHandle> handles(const std::vector<BdObjectKey>& keys) {
  std::vector<MmHandle> out;
  for (const BdObjectKey& k : keys) out.push_back(bd_key_handle(&k));
  std::sort(out.begin(), out.end());
  return out;
}

std::string folded(const std::string& s) {
  std::string out = s;
  for (char& c : out) c = static_cast<char>(coll_upper_char(static_cast<uint8_t>(c)));
  return out;
}

class Indexes : public MeasuredView {
 protected:
  void SetUp() override {
    MeasuredView::SetUp();
    v->grid_active = 0;
    for (int32_t k = 0; k < 4; ++k) figures.push_back(add_figure(RG_FIGURE_RECTANGLE, box(k)));
    expect_committed([&] { diag_tool_new_entity(v, GeoPoint{3000, -8000}); });
    entity = last_rep();
    ent_ass = linked(linked(kind_of(entity), "rg_entite", "le_entite"), "entite", "le_ent_ass");
  }
  static GeoRect box(int32_t k) { return GeoRect{1000 + 2500 * k, -3000, 2500 + 2500 * k, -1500}; }

  // What a walk over every object of the diagram reads: the objects whose
  // est_select is true, or (maybe) not false.
  std::vector<MmHandle> scanned(bool maybe) {
    std::vector<BdObjectKey> out;
    for (const BdObjectKey& r : reps()) {
      BdValueRoom flag{};
      bd_op(bd_consulter, static_cast<const BdValue*>(&r), mdoc_attr(MDOC_A_REP_GRAPHIQUE_EST_SELECT),
            static_cast<BdValue*>(&flag));
      bool is_true = !flag.null && rg_flag_value(flag) != 0;
      if (is_true || (maybe && flag.null)) out.push_back(r);
    }
    return handles(out);
  }
  // Whether an ent_ass of the model bears the name, read from every one.
  bool name_scanned(const char* name) {
    for (const BdObjectKey& e : shell_related(&v->repres_key, attr("repres_quills", "les_ent_ass")))
      if (folded(text(e, "ent_ass", "nom")) == folded(name)) return true;
    return false;
  }
  void expect_exact(const std::string& after) {
    EXPECT_EQ(handles(diag_selected(&v->diagram_key)), scanned(false)) << "selected, after " << after;
    EXPECT_EQ(handles(diag_maybe_selected(&v->diagram_key)), scanned(true)) << "not deselected, after " << after;
    for (const char* p : kProbes)
      EXPECT_EQ(diag_name_in_use(&v->repres_key, p) != 0, name_scanned(p)) << p << ", after " << after;
  }

  void run(Step step) {
    const MetaAttributeRecord* flag = mdoc_attr(MDOC_A_REP_GRAPHIQUE_EST_SELECT);
    switch (step) {
      case kSelectTwo: set_selected({figures[0], figures[1]}, true); break;
      case kDeselectFirst: set_selected({figures[0]}, false); break;
      case kDeselectAll:
        expect_committed([&] {
          bd_trans_begin();
          diag_deselect_all(v);
          bd_trans_end();
        });
        break;
      case kSelectAll: mdoc_select_all(v); break;
      case kClear: mdoc_batch_command(v, RG_MSG_CAN_DELETE); break;
      case kDuplicate: mdoc_batch_command(v, RG_MSG_DUPLICATE); break;
      case kHide: mdoc_hide_objects(&v->diagram_key); break;
      case kShowAll: mdoc_show_all(&v->diagram_key); break;
      case kNewEntity: expect_committed([&] { diag_tool_new_entity(v, GeoPoint{9000, -8000}); }); break;
      case kPaste: {
        MmHandle block = val_text_new("Note");
        gp_clip_open();
        gp_clip_empty();
        gp_clip_put(block, GP_CLIP_TEXT);
        gp_clip_close();
        mm_release(block, 1);
        mdoc_paste(v);
        break;
      }
      case kRename: expect_committed([&] { shell_write_text(&ent_ass, attr("ent_ass", "nom"), "Client"); }); break;
      case kUndo:
        ASSERT_TRUE(bd_can_undo());
        bd_undo_step();
        break;
      case kRedo:
        ASSERT_TRUE(bd_can_redo());
        bd_redo_step();
        break;
      case kAbandon: {
        ErrCode code = err_catch([&] {
          bd_trans_begin();
          shell_write_bool(&figures[2], flag, 1);
          shell_write_bool(&figures[0], flag, 0);
          diag_deselect_all(v);
          shell_write_bool(&figures[3], flag, 1);
          shell_write_text(&ent_ass, attr("ent_ass", "nom"), "Clients");
          err_raise(BD_ERR_INVALID);
        });
        ASSERT_EQ(code, BD_ERR_INVALID);
        break;
      }
      case kRefuse: {
        ErrCode code = err_catch([&] {
          bd_trans_begin();
          diag_deselect_all(v);
          shell_write_bool(&figures[3], flag, 1);
          BdValueRoom none{};
          none.type = attr("ent_ass", "nom")->type()->code();
          none.null = 1;
          bd_op(bd_modifier, static_cast<const BdValue*>(&ent_ass), attr("ent_ass", "nom"),
                static_cast<BdValue*>(&none));
          bd_trans_end();
        });
        ASSERT_EQ(code, BD_ERR_VIOLATIONS);
        break;
      }
    }
  }

  std::vector<BdObjectKey> figures;
  BdObjectKey entity{}, ent_ass{};
};

struct IndexCase {
  const char* name;
  std::vector<Step> steps;
};

const IndexCase kCases[] = {
    {"writes of the flag", {kSelectTwo, kDeselectFirst, kSelectAll, kDeselectFirst, kDeselectAll}},
    {"undo and redo of a selection", {kSelectTwo, kUndo, kRedo, kUndo}},
    {"undo of a deselect all", {kSelectAll, kDeselectAll, kUndo, kRedo, kUndo}},
    {"an abandoned transaction", {kSelectTwo, kAbandon, kDeselectAll, kAbandon}},
    {"a refused commit", {kSelectTwo, kRefuse, kDeselectAll}},
    {"deleting the selection", {kSelectTwo, kClear, kUndo, kRedo, kNewEntity}},
    {"duplicating the selection", {kSelectTwo, kDuplicate, kUndo, kRedo, kDeselectAll, kUndo}},
    {"hiding and showing", {kSelectTwo, kHide, kDeselectAll, kShowAll, kUndo, kRedo, kSelectAll, kHide, kUndo}},
    {"new symbols", {kSelectAll, kNewEntity, kPaste, kUndo, kNewEntity}},
    {"renaming an entity", {kRename, kUndo, kRedo, kUndo, kNewEntity, kAbandon, kRefuse}},
};

void PrintTo(const IndexCase& c, std::ostream* os) { *os << c.name; }

class IndexCases : public Indexes, public ::testing::WithParamInterface<IndexCase> {};

TEST_P(IndexCases, AnswerWhatAWalkOverEveryObjectReads) {
  expect_exact("the start");
  std::string done;
  for (Step s : GetParam().steps) {
    run(s);
    done += std::string(done.empty() ? "" : ", ") + kStepNames[s];
    expect_exact(done);
  }
}

INSTANTIATE_TEST_SUITE_P(Steps, IndexCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<IndexCase>& info) {
                           std::string name;
                           bool word = true;
                           for (const char* c = info.param.name; *c; ++c) {
                             if (*c == ' ') word = true;
                             else name += word ? static_cast<char>(coll_upper_char(static_cast<uint8_t>(*c))) : *c;
                             if (*c != ' ') word = false;
                           }
                           return name;
                         });

// The flags and names are stored: a reopened model answers what it held, and
// the indexes of the closed one are gone with it.
class Reopened : public Editor {};

TEST_F(Reopened, TheIndexesAnswerWhatTheFileHeld) {
  start();
  std::vector<MmHandle> before;
  {
    MdocView* v = view();
    ShellBaseScope scope(v->base);
    for (int32_t k = 0; k < 3; ++k) add_figure(RG_FIGURE_RECTANGLE, GeoRect{1000 + 2500 * k, -3000, 2500 + 2500 * k, -1500});
    expect_committed([&] { diag_tool_new_entity(v, GeoPoint{3000, -8000}); });
    std::vector<BdObjectKey> all = reps();
    set_selected({all[0], all[2]}, true);
    EXPECT_EQ(diag_selected(&v->diagram_key).size(), 3u) << "the new entity is selected too";
    EXPECT_EQ(diag_name_in_use(&v->repres_key, "E-1"), 1);
  }
  command(SHELL_CMD_SAVE);
  answer_file_dialog("selected.dqm");
  forget_view();
  command(SHELL_CMD_CLOSE);
  ASSERT_TRUE(model_windows().empty());
  command(SHELL_CMD_OPEN);
  answer_file_dialog("selected.dqm");
  ASSERT_EQ(model_windows().size(), 1u);
  MdocView* v = view();
  ShellBaseScope scope(v->base);
  std::vector<BdObjectKey> all = reps();
  ASSERT_EQ(all.size(), 4u);
  std::vector<BdObjectKey> flagged;
  for (const BdObjectKey& r : all)
    if (selected(r)) flagged.push_back(r);
  EXPECT_EQ(flagged.size(), 3u);
  EXPECT_EQ(handles(diag_selected(&v->diagram_key)), handles(flagged));
  EXPECT_EQ(diag_name_in_use(&v->repres_key, "e-1"), 1);
  EXPECT_EQ(diag_name_in_use(&v->repres_key, "E-2"), 0);
  expect_committed([&] {
    bd_trans_begin();
    diag_deselect_all(v);
    bd_trans_end();
  });
  EXPECT_TRUE(diag_selected(&v->diagram_key).empty());
  for (const BdObjectKey& r : all) EXPECT_FALSE(selected(r));
}

}  // namespace
}  // namespace shell_test
