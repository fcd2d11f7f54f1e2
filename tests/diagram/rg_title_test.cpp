// Title blocks: the layout's numbers from a measurer that gives round
// metrics, the block made by its tool in one step at the layout's size, Fit
// that does not widen for long values, the text drawn only at normal size
// with long values cut, and the refit when one of its two fonts changes.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "diagram/rg_text.h"
#include "diagram/rg_title.h"
#include "graphics/gp_picture.h"
#include "platform/win.h"
#include "tests/diagram/diag_fixture.h"
#include "windowing/font.h"

namespace shell_test {
namespace {

// 100 units per character; line heights and ascents chosen apart so that a
// mix-up shows.
int32_t hundred_per_char(void*, const char* text) { return 100 * static_cast<int32_t>(std::strlen(text)); }
// The expected numbers below fit a value font 400 high with ascent 300 and a label font 350 high
// with ascent 250: the first label's baseline is 108 + 250 = 358, and that of the value under it
// 108 + 350 + 300 = 758.
constexpr RgTitleBlockMeasure kMeasure{400, 300, 350, 250, hundred_per_char, nullptr};

RgTitleBlockLayout texts() {
  RgTitleBlockLayout l{};
  std::strcpy(l.title, "Model Name");
  const char* labels[4] = {"Creator", "Version", "Created", "Modified"};
  for (int i = 0; i < 4; ++i) std::strcpy(l.labels[i], labels[i]);
  return l;
}

TEST(TitleBlockLayout, SizesRulesAndBaselinesFollowTheFontsAndTheLabels) {
  RgTitleBlockLayout l = texts();
  // With a null rectangle the positions are offsets from the block's top-left corner, y counted
  // downwards.
  rg_title_block_arrange(&l, kMeasure, nullptr);
  // The widest labels: "Created" + "Modified", 1500; W = 1500 + 4378;
  // H = 216 + 3 (400 + 350 + 108).
  EXPECT_EQ(l.width, 5878);
  EXPECT_EQ(l.height, 2790);
  EXPECT_EQ(l.rule_x[0], 4114) << "W x 0.7 truncated";
  EXPECT_EQ(l.rule_x[1], 2939);
  EXPECT_EQ(l.rule_y[0], 912);
  EXPECT_EQ(l.rule_y[1], 1824);
  // Five cells in three bands, each band 912 below the last: 358, 1270, 2182 for the labels. A
  // cell right of a rule starts 108 after it, as in 4114 + 108 = 4222 and 2939 + 108 = 3047.
  struct Row {
    int32_t label_x, label_d, value_x, value_d;
  } rows[RG_TITLE_ROWS] = {
      {162, 358, 162, 758}, {162, 1270, 162, 1670}, {4222, 1270, 4222, 1670},
      {162, 2182, 162, 2582}, {3047, 2182, 3047, 2582},
  };
  for (int i = 0; i < RG_TITLE_ROWS; ++i) {
    EXPECT_EQ(l.rows[i].label_x, rows[i].label_x) << i;
    EXPECT_EQ(l.rows[i].label_y, rows[i].label_d) << i;
    EXPECT_EQ(l.rows[i].value_x, rows[i].value_x) << i;
    EXPECT_EQ(l.rows[i].value_y, rows[i].value_d) << i;
  }

  // A rectangle of just the computed size, 5878 by 2790, turns the offsets into diagram positions:
  // x is added to the left edge, and y is subtracted from the top edge, -2210, as y grows upwards
  // there.
  const GeoRect r{1000, -5000, 6878, -2210};
  RgTitleBlockLayout a = texts();
  rg_title_block_arrange(&a, kMeasure, &r);
  EXPECT_EQ(a.rule_x[0], 5114);
  EXPECT_EQ(a.rule_y[1], -2210 - 1824);
  // The room for a text runs from its start to shortly before the next rule or edge: 4114 - 162 -
  // 54 = 3898 before a rule, 5878 - 162 - 108 = 5608 before the block's edge.
  const int32_t widths[RG_TITLE_ROWS] = {5608, 3898, 1548, 2723, 2723};
  for (int i = 0; i < RG_TITLE_ROWS; ++i) {
    EXPECT_EQ(a.rows[i].label_x, rows[i].label_x + 1000) << i;
    EXPECT_EQ(a.rows[i].value_y, -2210 - rows[i].value_d) << i;
    EXPECT_EQ(a.rows[i].width, widths[i]) << i;
  }

  // A longer title widens the block; the values never enter the sum.
  RgTitleBlockLayout wide = texts();
  // 17 characters make 1700, more than the 1500 of the widest pair of labels, so the title now
  // sets the width.
  std::strcpy(wide.title, "Name of the model");
  rg_title_block_arrange(&wide, kMeasure, nullptr);
  EXPECT_EQ(wide.width, 1700 + 4378);
}

class TitleBlocks : public MeasuredView {
 protected:
  void SetUp() override {
    MeasuredView::SetUp();
    v->normal_size[0] = v->normal_size[1] = 1;
  }
  BdObjectKey add_block(GeoPoint at) {
    expect_committed([&] { rg_title_block_add(v, &at); });
    return last_rep();
  }
  void rename(const std::string& name) {
    expect_committed([&] {
      bd_trans_begin();
      shell_write_text(&v->represent_key, mdoc_attr(MDOC_A_REPRESENT_NOM), name.c_str());
      bd_trans_end();
    });
  }
  // What the block draws, recorded as a picture's bytes.
  std::string drawn(const BdObjectKey& rep) {
    GeoRect r = surface(rep);
    GpPictureRequest request{r, 0};
    MmHandle port = 0;
    gp_open_port(&port, GP_PORT_PICTURE, reinterpret_cast<uintptr_t>(&request));
    GpColour f = RG_BLACK, b = RG_WHITE, t = RG_BLACK;
    int16_t flag = 0;
    RgDrawMessage m{RG_MSG_DRAW, port, &r, &f, &b, &t, &flag, v};
    BdObjectKey kind = kind_of(rep);
    EXPECT_EQ(rg_send(&kind, &m), 1);
    gp_close_port(&port);
    // Read after the port is closed, and copied by size and not as a C string, since a recording
    // can hold zero bytes. The tests then search it for words, which it keeps as plain characters.
    std::string bytes(static_cast<const char*>(mm_deref(request.picture, 0)), mm_size(request.picture));
    mm_release(request.picture, 1);
    return bytes;
  }
};

TEST_F(TitleBlocks, TheToolMakesOneBlockOfTheLayoutsSizeCentredOnThePointInOneStep) {
  BdObjectKey rep = add_block(GeoPoint{5000, -4000});
  ASSERT_EQ(reps().size(), 1u);
  BdObjectKey kind = kind_of(rep);
  EXPECT_STREQ(bd_obj_class(&kind)->name(), "rg_cartouche");
  EXPECT_TRUE(selected(rep));
  EXPECT_NE(numero_of(rep), 0u);
  RgTitleBlockLayout l{};
  rg_title_block_layout(v, &l, nullptr);
  EXPECT_STREQ(l.title, "Model Name");
  EXPECT_STREQ(l.labels[3], "Modified");
  GeoRect r = surface(rep);
  EXPECT_EQ(r.x2 - r.x1, l.width);
  EXPECT_EQ(r.y2 - r.y1, l.height);
  // The half is truncated before it is taken from the point, so an odd width leaves its extra unit
  // on the right and an odd height at the bottom.
  EXPECT_EQ(r.x1, 5000 - l.width / 2);
  EXPECT_EQ(r.y2, -4000 + l.height / 2);
  command(SHELL_CMD_UNDO);
  EXPECT_TRUE(reps().empty());
}

TEST_F(TitleBlocks, ALongNameIsCutWithDotsAndFitDoesNotWidenTheBlock) {
  BdObjectKey rep = add_block(GeoPoint{5000, -4000});
  const std::string name(120, 'N');
  rename(name);
  GeoRect before = surface(rep);
  mdoc_batch_command(v, RG_MSG_FIT);
  GeoRect after = surface(rep);
  EXPECT_EQ(after.x2 - after.x1, before.x2 - before.x1) << "the width depends on the labels only";
  std::string bytes = drawn(rep);
  EXPECT_NE(bytes.find("Creator"), std::string::npos);
  // The checks work together: the whole name is absent, yet a run of its letters is there, so the
  // name was cut and not dropped.
  EXPECT_EQ(bytes.find(name), std::string::npos) << "the name does not fit its row";
  EXPECT_NE(bytes.find("NNNNN"), std::string::npos) << "what fits of it";
  EXPECT_NE(bytes.find("..."), std::string::npos) << "then the dots";
}

// A view at normal size as zooming leaves it (its first flag set): a new
// block shows the model's name, creator, version and dates.
TEST_F(TitleBlocks, ANewBlockShowsTheModelsIdentityAtNormalSize) {
  // The first flag alone is enough for the text to be drawn; the second is cleared so that code
  // wanting both would fail here.
  v->normal_size[1] = 0;
  expect_committed([&] {
    bd_trans_begin();
    shell_write_text(&v->represent_key, mdoc_attr(MDOC_A_REPRESENT_NOM), "Orders");
    shell_write_text(&v->represent_key, attr("represent", "createur"), "Jane Modeller");
    shell_write_text(&v->represent_key, mdoc_attr(MDOC_A_REPRESENT_VERSION), "2.3");
    bd_trans_end();
  });
  BdObjectKey rep = add_block(GeoPoint{5000, -4000});
  std::string bytes = drawn(rep);
  const char* shown[] = {"Model Name", "Creator", "Version", "Created", "Modified", "Orders", "Jane Modeller", "2.3"};
  for (const char* text : shown) EXPECT_NE(bytes.find(text), std::string::npos) << text;
  // A null date is passed over, as there is nothing to expect of it. The others go through the
  // block's own formatter, so the test does not fix a date format.
  for (const char* date : {"date_creation", "date_modif"}) {
    BdValueRoom value{};
    bd_op(bd_consulter, &v->represent_key, attr("represent", date), &value);
    if (value.null) continue;
    char text[64];
    rg_title_block_value_text(&value, text, sizeof text);
    EXPECT_NE(bytes.find(text), std::string::npos) << date << " " << text;
  }
}

TEST_F(TitleBlocks, AtAReducedZoomTheFrameIsDrawnWithoutText) {
  BdObjectKey rep = add_block(GeoPoint{5000, -4000});
  rename("Orders");
  EXPECT_NE(drawn(rep).find("Orders"), std::string::npos);
  v->normal_size[0] = v->normal_size[1] = 0;
  std::string bytes = drawn(rep);
  EXPECT_EQ(bytes.find("Orders"), std::string::npos);
  EXPECT_EQ(bytes.find("Creator"), std::string::npos);
  // An empty recording would lack the words too, so the size has to show that something was drawn.
  EXPECT_GT(bytes.size(), GP_PICTURE_HEADER + 18) << "the frame and rules are still drawn";
}

TEST_F(TitleBlocks, RenamingTheModelRedrawsItsTitleBlocks) {
  BdObjectKey rep = add_block(GeoPoint{5000, -4000});
  // Paints what adding the block left pending; otherwise the update area found after the renaming
  // could be that of the new block.
  driver->settle();
  pl::RECT d{};
  ASSERT_FALSE(pl::GetUpdateRect(v->window, &d, 0));
  rename("Invoicing");
  ASSERT_TRUE(pl::GetUpdateRect(v->window, &d, 0)) << "the block holds no data, so only a redraw shows the name";
  GeoRect u{};
  gp_device_to_world_rect(v->port, d, &u);
  // Needed because device y grows downwards and world y upwards, so the ends can come out in the
  // wrong order. The comparisons below then allow a pixel on each side for rounding.
  geo_rect_normalise(&u);
  GeoRect r = surface(rep);
  EXPECT_LE(u.x1, r.x1 + RG_PIXEL);
  EXPECT_GE(u.x2, r.x2 - RG_PIXEL);
  EXPECT_LE(u.y1, r.y1 + RG_PIXEL);
  EXPECT_GE(u.y2, r.y2 - RG_PIXEL);
}

TEST_F(TitleBlocks, ChangingOneOfItsTwoFontsRefitsTheBlockAroundItsCentre) {
  BdObjectKey rep = add_block(GeoPoint{6000, -5000});
  GeoRect before = surface(rep);
  // Reads the slot's font, changes the size alone and writes it back in one transaction. No Fit is
  // asked for, so a change in the block's size comes from the font write itself.
  auto set_slot = [&](uint16_t slot, int16_t size) {
    BdObjectKey fonte{};
    GpFontSpec spec{};
    ASSERT_TRUE(rg_diagram_font(v, slot, &spec, &fonte)) << slot;
    spec.size = size;
    expect_committed([&] {
      bd_trans_begin();
      FontValue f = font_value_from_spec(spec);
      BdValueRoom value{};
      bd_value_set(&value, VAL_FONTE, &f);
      bd_op(bd_modifier, static_cast<const BdValue*>(&fonte), mdoc_attr(MDOC_A_FONTE_FONTE),
            static_cast<BdValue*>(&value));
      bd_trans_end();
    });
  };
  set_slot(10080, 14);
  GeoRect same = surface(rep);
  EXPECT_EQ(same.x2 - same.x1, before.x2 - before.x1) << "another slot leaves the block";
  EXPECT_EQ(same.y2 - same.y1, before.y2 - before.y1);
  set_slot(v->desc->stamp_label_font_slot, 14);
  GeoRect after = surface(rep);
  EXPECT_GT(after.x2 - after.x1, before.x2 - before.x1);
  EXPECT_GT(after.y2 - after.y1, before.y2 - before.y1);
  // The block must grow evenly around the point it was placed on, give or take the unit lost in
  // halving. The y centre is -5000, hence the plus below.
  EXPECT_LE(std::abs((after.x1 + after.x2) / 2 - 6000), 1) << after.x1 << " " << after.x2;
  EXPECT_LE(std::abs((after.y1 + after.y2) / 2 + 5000), 1);
}

}  // namespace
}  // namespace shell_test
