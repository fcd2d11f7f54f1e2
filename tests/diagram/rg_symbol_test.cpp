// Entity and relationship symbols: their texts, geometry, fitting, default
// size, duplicates, creation with default names, the key tool, and the
// triggers that keep them in step with the model, on a started program.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "diagram/diag.h"
#include "diagram/rg_arc.h"
#include "diagram/rg_pts.h"
#include "objectdb/meta.h"
#include "platform/gdi.h"
#include "platform/win.h"
#include "objectdb/object.h"
#include "objectdb/op.h"
#include "objectdb/trans.h"
#include "screens/ecran.h"
#include "shell/mdoc_doc.h"
#include "shell/mdoc_frame.h"
#include "shell/mdoc_view.h"
#include "shell/shell_desc.h"
#include "shell/shell_services.h"
#include "tests/diagram/diag_fixture.h"

namespace shell_test {
namespace {

// A measurer of fixed metrics: 100 units a character, lines 400 high.
void fixed_measure(MmHandle, GeoRect* w, const char* t, const GpFontSpec&) {
  // Width depends on the length of the text alone: 30 characters give 3000, whatever font is
  // passed. That makes fitted sizes computable by hand in the tests below.
  auto width = static_cast<int32_t>(std::strlen(t)) * 100;
  // A rectangle already wide enough keeps its left and right edges. A narrower one grows around
  // its own centre: an empty one at x 5000 with 30 characters becomes 3500 to 6500.
  if (w->x2 - w->x1 < width) {
    int32_t centre = w->x1 + (w->x2 - w->x1) / 2;
    w->x1 = centre - width / 2;
    w->x2 = w->x1 + width;
  }
  // The height grows by 200 both ways instead of being set, so a rectangle of no height comes out
  // 400 high and a taller one comes out 400 taller.
  w->y1 -= 200;
  w->y2 += 200;
}

// Fixture for the tests on one open view v. Its helpers go from a rep_graphique, the placed
// symbol, through kind_of to the class-specific symbol, and from there by links to the entity or
// association and its ent_ass. Changes to the model are wrapped in expect_committed, so a helper
// returns after its transaction is done.
class Symbols : public MeasuredView {
 protected:
  void SetUp() override {
    MeasuredView::SetUp();
    // With the grid off a box is stored exactly where it is asked for, which the literal
    // rectangles below rely on. The placement test turns the grid on again to see the snapping.
    v->grid_active = 0;
    v->normal_size[0] = 1;
    // Without automatic fitting a new entity symbol keeps its default 2800 by 3600 box. Tests
    // about fitting switch it on themselves.
    mdoc_view_part(v)->auto_fit = 0;
  }
  // A new entity by the tool at the point; its rep_graphique.
  BdObjectKey new_entity(GeoPoint at) {
    // The key is fetched after the commit, since the tool itself hands back no key here.
    expect_committed([&] { diag_tool_new_entity(v, at); });
    return last_rep();
  }
  // Through the editor's one tool dispatcher, as the main palette's tool.
  BdObjectKey new_relationship(GeoPoint at) {
    expect_committed([&] { diag_tool_action(v, at, 0, 0, DIAG_TOOL_NEW_RELATIONSHIP); });
    return last_rep();
  }
  // Several symbols may lead to the same entity, so equal handles from this call mean a shared
  // entity, not the same symbol.
  static BdObjectKey entity_of(const BdObjectKey& rep) { return linked(kind_of(rep), "rg_entite", "le_entite"); }
  static BdObjectKey ent_ass_of_entity(const BdObjectKey& rep) { return linked(entity_of(rep), "entite", "le_ent_ass"); }
  // One link chain per kind: a relationship symbol is a rg_asso, whose association holds the
  // ent_ass, so the entity helper cannot serve for it.
  static BdObjectKey ent_ass_of_relationship(const BdObjectKey& rep) {
    return linked(linked(kind_of(rep), "rg_asso", "le_association"), "association", "le_ent_ass");
  }
  // Reads the surf attribute of the rg_asso itself, the rectangle for the text. It is distinct
  // from the outer bounds, which surface(rep) gives for the same symbol.
  static GeoRect text_rect_of(const BdObjectKey& rep) {
    BdObjectKey kind = kind_of(rep);
    GeoRect r{};
    shell_read_rect(&kind, attr("rg_asso", "surf"), &r);
    return r;
  }
  // Returns the title as the diagram code builds it, with the duplicate suffix when there is one,
  // and cut to DIAG_SYMBOL_TEXT_SIZE - 1 characters.
  std::string title(const BdObjectKey& rep) {
    BdObjectKey symbol = kind_of(rep), ent_ass{};
    char t[DIAG_SYMBOL_TEXT_SIZE];
    diag_symbol_title(&symbol, &ent_ass, t, sizeof t, v);
    return t;
  }
  // Adds an attribute to the ent_ass in its own transaction.
  BdObjectKey add_attribute(const BdObjectKey& ent_ass, const char* name, bool ident = false) {
    // All the writes share one transaction, so the attribute is complete when it commits. With
    // ident false the flag is not written at all, and its value is whatever attaching the
    // attribute to its ent_ass gives it.
    BdObjectKey a{};
    expect_committed([&] {
      bd_trans_begin();
      bd_obj_create(&a, bd_class_by_name("attribut"));
      shell_write_text(&a, attr("attribut", "nom"), name);
      shell_write_link(&a, attr("attribut", "le_repres_quills"), &v->repres_key);
      shell_write_link(&a, attr("attribut", "le_ent_ass"), &ent_ass);
      if (ident) shell_write_bool(&a, attr("attribut", "code_ident"), 1);
      bd_trans_end();
    });
    return a;
  }
  // Copies the points out before giving the block back, so the result outlives it. A null block
  // yields an empty list and is still passed to rg_pts_drop.
  static Points stored_points(const BdObjectKey& kind, const MetaAttributeRecord* a) {
    uint32_t n = 0;
    MmHandle block = rg_pts_read(&kind, a, &n);
    Points p = block ? points_of(block) : Points{};
    rg_pts_drop(block);
    return p;
  }
  // Writes the name as a plain model change, without going through a diagram tool, so what happens
  // to the symbols afterwards comes from the triggers.
  void rename(const BdObjectKey& ent_ass, const char* name) {
    expect_committed([&] { shell_write_text(&ent_ass, attr("ent_ass", "nom"), name); });
  }
  // The names of an ent_ass's attributes by ascending sequence.
  std::vector<std::string> order(const BdObjectKey& ent_ass) {
    // Pairs sort by number first and by name on a tie: (10, B) and (10, A) would come out as A, B.
    // A duplicate number is therefore invisible here and has to be looked for with sequences().
    std::vector<std::pair<uint32_t, std::string>> all;
    for (const BdObjectKey& a : mdoc_reached(&ent_ass, attr("ent_ass", "les_attribut"))) {
      BdObjectKey k{};
      bd_key_set(&k, bd_key_handle(&a));
      all.emplace_back(shell_read_number(&k, attr("attribut", "sequence"), nullptr), text(k, "attribut", "nom"));
    }
    std::sort(all.begin(), all.end());
    std::vector<std::string> out;
    for (auto& p : all) out.push_back(p.second);
    return out;
  }
  // The numbers alone, ascending, so back() is the largest in use.
  std::vector<uint32_t> sequences(const BdObjectKey& ent_ass) {
    std::vector<uint32_t> out;
    for (const BdObjectKey& a : mdoc_reached(&ent_ass, attr("ent_ass", "les_attribut"))) {
      BdObjectKey k{};
      bd_key_set(&k, bd_key_handle(&a));
      out.push_back(shell_read_number(&k, attr("attribut", "sequence"), nullptr));
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  // Sets the view's flags directly, without a transaction. No repaint is asked for, so a test that
  // looks at the screen must invalidate the window itself.
  void show_attributes(bool attrs, bool idents) {
    MdocViewPart* p = mdoc_view_part(v);
    p->attrs_shown = attrs;
    p->idents_shown = idents;
  }
  // The attributes the magnifying glass meets from the top of the symbol
  // down, each once.
  std::vector<std::string> hits_down(const BdObjectKey& rep) {
    // World y grows upwards, so y2 is the top edge. The scan runs down the vertical centre line in
    // steps of 10 units and records each change of attribute.
    std::vector<std::string> out;
    BdObjectKey symbol = kind_of(rep);
    GeoRect r = surface(rep);
    int32_t cx = (r.x1 + r.x2) / 2;
    uint32_t last = 0;
    for (int32_t y = r.y2; y > r.y1; y -= 10) {
      BdObjectKey a{};
      if (!diag_attribute_at_point(&symbol, &rep, &a, GeoPoint{cx, y}, v)) continue;
      // The comparison is with the previous hit, and misses do not reset it. Many samples on one
      // line, or a gap within it, count once, but an attribute met again after another one would
      // be listed twice.
      if (bd_key_handle(&a) == last) continue;
      last = bd_key_handle(&a);
      out.push_back(text(a, "attribut", "nom"));
    }
    return out;
  }
};

TEST(SymbolTexts, SuffixesAndAttributeLinesAreBuiltAndCutToTheirBuffers) {
  const uint32_t zero = 0, one = 1, two = 2, three = 3, ten = 10, twelve = 12;
  struct Case {
    const uint32_t *nb, *no;
    const char* suffix;
  };
  // The pair is the number of symbols and the position, counted from one: 3 and 2 give " (2/3)". A
  // count of one, or either pointer null, gives no suffix, while a count of zero is still written
  // out.
  const Case cases[] = {{&three, &two, " (2/3)"}, {&one, &one, ""}, {nullptr, &one, ""},
                        {&two, nullptr, ""},      {&zero, &zero, " (0/0)"}};
  for (const Case& c : cases) {
    char out[DIAG_SYMBOL_TEXT_SIZE];
    diag_duplicate_suffix(out, sizeof out, c.nb, c.no);
    EXPECT_STREQ(out, c.suffix);
  }
  struct Line {
    uint16_t alter1, alter2;
    const char* name;
    const char* text;
    uint16_t marker;
  };
  // The marker value is the length of the prefix with its blank: "<1> " is 4, "<1><2> " is 7, and
  // no prefix is 0. A null name leaves the prefix alone.
  const Line lines[] = {{0, 0, "NAME", "NAME", 0}, {1, 0, "NAME", "<1> NAME", 4}, {0, 1, "NAME", "<2> NAME", 4},
                        {1, 1, "NAME", "<1><2> NAME", 7}, {1, 0, nullptr, "<1> ", 4}};
  for (const Line& l : lines) {
    char out[DIAG_SYMBOL_TEXT_SIZE];
    // Starts at a value that no case expects, so the 0 of an unmarked line shows that the function
    // really wrote it.
    uint16_t marker = 99;
    diag_attribute_line_text(out, sizeof out, l.name, l.alter1, l.alter2, &marker);
    EXPECT_STREQ(out, l.text);
    EXPECT_EQ(marker, l.marker) << l.text;
  }
  // A small buffer holds what fits and its NUL, nothing past it.
  char small[8];
  // Filling the buffer beforehand lets a write past the given size show up. With size 6 five
  // characters and the NUL take indexes 0 to 5, and index 6 must still hold its x.
  std::memset(small, 'x', sizeof small);
  uint16_t marker = 0;
  diag_attribute_line_text(small, 6, "LONG NAME", 1, 1, &marker);
  EXPECT_STREQ(small, "<1><2");
  EXPECT_EQ(small[6], 'x');
  char suffix[4];
  // The full suffix would be " (10/12)". A size of 4 leaves room for three characters and the NUL.
  diag_duplicate_suffix(suffix, sizeof suffix, &twelve, &ten);
  EXPECT_STREQ(suffix, " (1");
}

TEST(SymbolGeometry, EllipseRectanglesChordsAndRecentring) {
  GeoRect inner{};
  // The inscribed rectangle is inset by (1 - 1/√2) / 2 of each side, about 0.1464. Here 2000 gives
  // 292.9, cut to 292, and 1500 gives 219.7, cut to 219, so the bottom and top are 219 and 1281.
  diag_inner_rect_of_ellipse(GeoRect{0, 0, 2000, 1500}, &inner);
  EXPECT_TRUE(geo_rect_equal(inner, GeoRect{292, 219, 1709, 1281}));  // the right edge one unit further
  GeoRect around{};
  // The reverse step enlarges each side √2 times around the centre: 1000 becomes 1414, or 207 more
  // at each end, and 500 becomes 707, or 103 more at each end after truncation.
  diag_ellipse_around_rect(GeoRect{0, 0, 1000, 500}, &around);
  EXPECT_TRUE(geo_rect_equal(around, GeoRect{-207, -103, 1207, 603}));
  int32_t from = 0, to = 0;
  // At y 500, half the height, the chord is the full width. The function returns false when the
  // line merely touches the ellipse or misses it.
  ASSERT_TRUE(diag_ellipse_chord(GeoRect{0, 0, 2000, 1000}, 500, &from, &to));
  EXPECT_EQ(from, 0);
  EXPECT_EQ(to, 2000);
  EXPECT_FALSE(diag_ellipse_chord(GeoRect{0, 0, 2000, 1000}, 1000, &from, &to)) << "on the edge: no chord";
  EXPECT_FALSE(diag_ellipse_chord(GeoRect{0, 0, 2000, 1000}, -50, &from, &to));
  GeoRect r{0, 0, 10, 10};
  // The size is kept and the centre moves to that of the second rectangle, (200, 150), so 10 by 10
  // becomes 195 to 205 and 145 to 155.
  diag_recentre_rect(&r, GeoRect{100, 100, 300, 200});
  EXPECT_TRUE(geo_rect_equal(r, GeoRect{195, 145, 205, 155}));
}

TEST_F(Symbols, TheEntityToolNamesByTheFirstFreeNumberInOneUndoStep) {
  BdObjectKey first = new_entity(GeoPoint{3000, -3000});
  EXPECT_EQ(text(ent_ass_of_entity(first), "ent_ass", "nom"), "E-1");
  EXPECT_TRUE(selected(first));
  ASSERT_TRUE(bd_can_undo());
  // A single undo has to take back the symbol, its entity and the ent_ass together. The count on
  // the repres_quills checks the ent_ass separately, because reps() shows symbols only.
  expect_committed([&] { bd_undo_step(); });
  EXPECT_TRUE(reps().empty()) << "symbol, entity and ent_ass go in one step";
  EXPECT_EQ(bd_count_related(&v->repres_key, attr("repres_quills", "les_ent_ass"), nullptr, nullptr), 0u);

  // With E-1 and E-3 taken the count gives 3, taken, so 4; user names never block.
  BdObjectKey a = new_entity(GeoPoint{3000, -3000});
  BdObjectKey b = new_entity(GeoPoint{6000, -3000});
  // Lower case on purpose: "e-3" still blocks E-3, so the comparison of names ignores case. Two
  // entities exist at this point, which makes 3 the first number tried and 4 the one taken.
  rename(ent_ass_of_entity(b), "e-3");
  BdObjectKey c = new_entity(GeoPoint{9000, -3000});
  EXPECT_EQ(text(ent_ass_of_entity(c), "ent_ass", "nom"), "E-4");
  EXPECT_FALSE(selected(a));
  EXPECT_FALSE(selected(b)) << "a new symbol is the only one selected";
  BdObjectKey r = new_relationship(GeoPoint{6000, -7000});
  // Numbering is separate for relationships: three entities exist, yet the first relationship gets
  // 1.
  EXPECT_EQ(text(ent_ass_of_relationship(r), "ent_ass", "nom"), "R-1");
  GeoRect inner{};
  diag_inner_rect_of_ellipse(surface(r), &inner);
  GeoRect text_rect{};
  text_rect = text_rect_of(r);
  // A fresh relationship stores as its text rectangle exactly the one inscribed in its ellipse,
  // the same relation that later resizing has to keep.
  EXPECT_TRUE(geo_rect_equal(text_rect, inner));
}

TEST_F(Symbols, ThreeSymbolsOfOneEntityAreNumberedAndRenumberedWhenOneGoes) {
  BdObjectKey first = new_entity(GeoPoint{3000, -3000});
  EXPECT_EQ(title(first), "E-1") << "one symbol: no suffix";
  BdObjectKey entity = entity_of(first);
  for (GeoPoint at : {GeoPoint{6000, -3000}, GeoPoint{9000, -3000}}) {
    GeoRect box{at.x - 1400, at.y - 1800, at.x + 1400, at.y + 1800};
    // Passing an existing entity adds another symbol for it. A null entity makes a new one, as
    // other tests here do.
    expect_committed([&] { diag_create_entity_symbol(v, &box, &entity, 0, nullptr); });
  }
  std::vector<BdObjectKey> all = reps();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(title(all[0]), "E-1 (1/3)");
  EXPECT_EQ(title(all[1]), "E-1 (2/3)");
  EXPECT_EQ(title(all[2]), "E-1 (3/3)");
  expect_committed([&] {
    bd_trans_begin();
    // The kind symbol is looked up before the deletion, while the link from the rep_graphique
    // still exists, because the delete call needs its handle too.
    BdObjectKey kind = kind_of(all[1]);
    diag_delete_representation(all[1], bd_key_handle(&kind));
    bd_trans_end();
  });
  // With the middle symbol gone the count falls from 3 to 2 for both survivors, and the third
  // moves up from position 3 to 2. The keys in all were taken before and still identify the
  // survivors.
  EXPECT_EQ(title(all[0]), "E-1 (1/2)");
  EXPECT_EQ(title(all[2]), "E-1 (2/2)");
}

TEST_F(Symbols, DuplicateMakesASelectedOffsetSymbolOfTheSameEntity) {
  BdObjectKey first = new_entity(GeoPoint{5000, -5000});
  // The command works on the selection. The entity tool has just left the new symbol selected, so
  // no explicit selection is needed.
  mdoc_batch_command(v, RG_MSG_DUPLICATE);
  std::vector<BdObjectKey> all = reps();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_FALSE(selected(first));
  EXPECT_TRUE(selected(all[1]));
  GeoRect r = surface(first);
  // The copy lies 500 to the right and 500 lower, since y falls going down.
  geo_rect_offset(&r, 500, -500);
  GeoRect copy = surface(all[1]);
  EXPECT_TRUE(geo_rect_equal(copy, r)) << copy.x1 << " " << copy.y1 << " " << copy.x2 << " " << copy.y2;
  BdObjectKey copied = entity_of(all[1]), original = entity_of(first);
  // Equal handles show that the duplicate is a second symbol of one entity and not a copy of the
  // entity.
  EXPECT_EQ(bd_key_handle(&copied), bd_key_handle(&original));
  EXPECT_EQ(title(all[1]), "E-1 (2/2)");
}

TEST_F(Symbols, FitGivesTheMinimumForAShortNameAndFollowsLongTextsOnlyWhenFitting) {
  // Replaces the text measurer with the fixed one, so the expected boxes do not depend on
  // installed fonts.
  StandIn<DiagLineMeasure> fixed(diag_measure_line_hook, fixed_measure);
  BdObjectKey e = new_entity(GeoPoint{5000, -5000});
  BdObjectKey symbol = kind_of(e);
  MdocViewPart* part = mdoc_view_part(v);
  part->auto_fit = 0;
  part->fit_running = 0;
  expect_committed([&] { diag_fit_entity_symbol(v, &symbol); });
  GeoRect unchanged = surface(e);
  // The default box around (5000, -5000): 1400 to each side and 1800 up and down.
  EXPECT_TRUE(geo_rect_equal(unchanged, GeoRect{3600, -6800, 6400, -3200}))
      << "fitting off: unchanged " << unchanged.x1 << " " << unchanged.y1 << " " << unchanged.x2 << " " << unchanged.y2;
  part->auto_fit = 1;
  expect_committed([&] { diag_fit_entity_symbol(v, &symbol); });
  // "E-1" is only 300 wide, so the minimum of 2000 by 1500 applies, placed around the same centre.
  EXPECT_TRUE(geo_rect_equal(surface(e), GeoRect{4000, -5750, 6000, -4250}));
  // 30 characters: 3000 wide, one line 400 high, the gap and the insets.
  rename(ent_ass_of_entity(e), "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234");
  GeoRect r = surface(e);
  // The name takes 3000 and the insets 200 on each side. Its single line needs less than the
  // minimum height, which is why 1500 stays.
  EXPECT_EQ(r.x2 - r.x1, 3400) << "the rename refits";
  EXPECT_EQ(r.y2 - r.y1, 1500);
  // Restore to Default Size: 2800 x 3600 around the centre.
  mdoc_batch_command(v, RG_MSG_DEFAULT_SIZE);
  // The command brings back the default box even though fitting is on, and the centre has not
  // moved through any of the resizing.
  EXPECT_TRUE(geo_rect_equal(surface(e), GeoRect{3600, -6800, 6400, -3200}));
}

TEST_F(Symbols, ARelationshipFitsAnEllipseAroundItsTextAndKeepsItsTextRectangle) {
  StandIn<DiagLineMeasure> fixed(diag_measure_line_hook, fixed_measure);
  mdoc_view_part(v)->auto_fit = 1;
  BdObjectKey r = new_relationship(GeoPoint{5000, -5000});
  rename(ent_ass_of_relationship(r), "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234");
  // The width expected next is written as two halves because each is truncated: 3400 * 1.4142 / 2
  // is 2404.2, so 2404 on each side of the centre and 4808 in all.
  GeoRect bounds = surface(r);
  // Text 3400 x 1062 (line 400, gap 162, insets 200 and 100) inside an ellipse of 1.4142... times it.
  EXPECT_EQ(bounds.x2 - bounds.x1, 2 * 2404);
  GeoRect text_rect{}, inner{};
  text_rect = text_rect_of(r);
  diag_inner_rect_of_ellipse(bounds, &inner);
  EXPECT_TRUE(geo_rect_equal(text_rect, inner)) << "the text rectangle follows the new surface";
  // A hidden name is neither drawn nor fitted.
  BdObjectKey named = ent_ass_of_relationship(r);
  // Hiding the name changes the ent_ass, not the symbol, yet it has to empty the title and refit
  // the ellipse. With no text left the width falls back to 2000, the minimum.
  expect_committed([&] { shell_write_bool(&named, attr("ent_ass", "nom_montre"), 0); });
  EXPECT_EQ(title(r), "");
  bounds = surface(r);
  EXPECT_EQ(bounds.x2 - bounds.x1, 2000);
}

TEST_F(Symbols, IdentifyingAttributesComeFirstNumberedInStepsOfTen) {
  BdObjectKey e = new_entity(GeoPoint{5000, -5000});
  BdObjectKey ent_ass = ent_ass_of_entity(e);
  add_attribute(ent_ass, "A");
  add_attribute(ent_ass, "B");
  BdObjectKey c = add_attribute(ent_ass, "C");
  // Each attribute was attached in its own transaction and went to the end of the list, ten above
  // the one before.
  EXPECT_EQ(order(ent_ass), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(sequences(ent_ass), (std::vector<uint32_t>{10, 20, 30}));
  // Moving C first would give it A's number while A still holds it, so the
  // steps shift by 5.
  expect_committed([&] { shell_write_bool(&c, attr("attribut", "code_ident"), 1); });
  // C now leads, with A and B in their earlier order behind it. The numbers 15, 25 and 35 avoid
  // the held ones 10, 20 and 30 and so stay unique at every step.
  EXPECT_EQ(order(ent_ass), (std::vector<std::string>{"C", "A", "B"}));
  EXPECT_EQ(sequences(ent_ass), (std::vector<uint32_t>{15, 25, 35}));
  // Toggling back and forth many times keeps the numbers as small as the list.
  for (int i = 0; i < 40; ++i) {
    // Even passes clear the flag and odd ones set it. The last pass, 39, sets it, so C is
    // identifying again when the loop ends.
    expect_committed([&] { shell_write_bool(&c, attr("attribut", "code_ident"), i % 2 == 0 ? 0 : 1); });
    // 35 is three steps of ten plus the shift of 5. A renumbering that went on from the highest
    // number would pass this bound after a few toggles.
    EXPECT_LE(sequences(ent_ass).back(), 35u);
  }
  EXPECT_EQ(order(ent_ass), (std::vector<std::string>{"C", "A", "B"}));
  // No longer identifying: the order stands as the numbers give it.
  expect_committed([&] { shell_write_bool(&c, attr("attribut", "code_ident"), 0); });
  EXPECT_EQ(order(ent_ass), (std::vector<std::string>{"C", "A", "B"}));
}

TEST_F(Symbols, TheMagnifierFindsAttributeLinesWhereTheyAreDrawnAsTheFlagsShowThem) {
  BdObjectKey e = new_entity(GeoPoint{5000, -5000});
  BdObjectKey ent_ass = ent_ass_of_entity(e);
  add_attribute(ent_ass, "PLAIN");
  // Added last but identifying, so it must be met first on the way down.
  add_attribute(ent_ass, "KEY", true);
  struct Case {
    bool attrs, idents;
    std::vector<std::string> found;
  };
  // The two flags are independent: one governs the plain attributes, the other the identifying
  // ones. Either group may be shown without the other, and an absent group yields no hits.
  const Case cases[] = {{true, true, {"KEY", "PLAIN"}}, {false, true, {"KEY"}}, {true, false, {"PLAIN"}}, {false, false, {}}};
  for (const Case& c : cases) {
    show_attributes(c.attrs, c.idents);
    EXPECT_EQ(hits_down(e), c.found) << c.attrs << c.idents;
  }
  // Reduced: no attribute lists.
  show_attributes(true, true);
  // Zero stands for the reduced display. It hides the attribute lines even though both flags are
  // on, and the magnifier must then find nothing.
  v->normal_size[0] = 0;
  EXPECT_TRUE(hits_down(e).empty());
  v->normal_size[0] = 1;
  // A relationship without its shown name has its lines higher up, where they are drawn.
  BdObjectKey r = new_relationship(GeoPoint{9000, -5000});
  BdObjectKey rel_ass = ent_ass_of_relationship(r);
  add_attribute(rel_ass, "DATE");
  expect_committed([&] {
    bd_trans_begin();
    // The hidden name and the larger surface go in one transaction. Automatic fitting is off here,
    // so the 4000 by 4000 surface stays as written and leaves room for the attribute line.
    shell_write_bool(&rel_ass, attr("ent_ass", "nom_montre"), 0);
    shell_write_rect(&r, mdoc_attr(MDOC_A_REP_GRAPHIQUE_SURF), GeoRect{7000, -7000, 11000, -3000});
    bd_trans_end();
  });
  EXPECT_EQ(hits_down(r), (std::vector<std::string>{"DATE"}));
}

TEST_F(Symbols, TheKeyToolTogglesTheFlagOfTheAttributeUnderTheClick) {
  BdObjectKey e = new_entity(GeoPoint{5000, -5000});
  BdObjectKey a = add_attribute(ent_ass_of_entity(e), "A");
  show_attributes(true, true);
  BdObjectKey symbol = kind_of(e), found{};
  GeoRect r = surface(e);
  // Starts in the middle of the top edge and walks down until a line is hit, so the click point
  // follows the drawing instead of a fixed offset.
  GeoPoint on{(r.x1 + r.x2) / 2, r.y2};
  while (on.y > r.y1 && !diag_attribute_at_point(&symbol, &e, &found, on, v)) on.y -= 10;
  // The walk also ends at the bottom edge when no line is met. The assertion stops the test there,
  // because the clicks below would then prove nothing.
  ASSERT_EQ(bd_key_handle(&found), bd_key_handle(&a));
  EXPECT_EQ(shell_is_null(&a, attr("attribut", "code_alter1")), 0) << "attached: flags false, not null";
  // The first click sets the flag and the second, at the same point, clears it. The point stays
  // valid because the attribute keeps its line.
  expect_committed([&] { diag_tool_key(v, DIAG_KEY_ALTERNATE1, on); });
  EXPECT_TRUE(shell_read_bool(&a, attr("attribut", "code_alter1")));
  expect_committed([&] { diag_tool_key(v, DIAG_KEY_ALTERNATE1, on); });
  EXPECT_FALSE(shell_read_bool(&a, attr("attribut", "code_alter1")));
  // Beeps are compared with this earlier count, not with zero, since the driver's counter may
  // already have run on.
  unsigned beeps = driver->beeps();
  // 100 in from the left and 50 below the top lies in the title. The tool answers with a beep and
  // leaves the primary flag of the attribute alone.
  expect_committed([&] { diag_tool_key(v, DIAG_KEY_PRIMARY, GeoPoint{r.x1 + 100, r.y2 - 50}); });
  EXPECT_EQ(driver->beeps(), beeps + 1) << "the title is no attribute line";
  EXPECT_FALSE(shell_read_bool(&a, attr("attribut", "code_ident")));
}

TEST_F(Symbols, AnEntityMadeElsewhereGetsASelectedSymbolInTheVisibleArea) {
  BdObjectKey ent_ass{};
  expect_committed([&] {
    bd_trans_begin();
    bd_obj_create(&ent_ass, bd_class_by_name("ent_ass"));
    shell_write_link(&ent_ass, attr("ent_ass", "le_repres_quills"), &v->repres_key);
    shell_write_text(&ent_ass, attr("ent_ass", "nom"), "CLIENT");
    // The type_role of an ent_ass holds the code of a class. The code of entite makes this one an
    // entity, for which a symbol has to appear although no diagram tool is called.
    uint32_t code = bd_class_by_name("entite")->code();
    shell_write_number(&ent_ass, attr("ent_ass", "type_role"), code);
    bd_trans_end();
  });
  std::vector<BdObjectKey> all = reps();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_TRUE(selected(all[0]));
  EXPECT_EQ(title(all[0]), "CLIENT");
  GeoPoint c = diag_placement_centre(v);
  GeoRect r = surface(all[0]);
  // The symbol is centred on the point diag_placement_centre gives, which the placement test below
  // examines by itself.
  EXPECT_EQ((r.x1 + r.x2) / 2, c.x);
  EXPECT_EQ((r.y1 + r.y2) / 2, c.y);
}

TEST_F(Symbols, OutliningARelationshipGrowsItsTextRectangleAndShrinksItBack) {
  BdObjectKey r = new_relationship(GeoPoint{5000, -5000});
  GeoRect before{}, after{};
  before = text_rect_of(r);
  GeoRect bounds = surface(r);
  expect_committed([&] { shell_write_bool(&r, mdoc_attr(MDOC_A_REP_GRAPHIQUE_EST_EVIDENCE), 1); });
  after = text_rect_of(r);
  GeoRect grown = before;
  // Negative insets enlarge the rectangle, here by 100 on each side. Outlining therefore works
  // from the text rectangle outwards, and the ellipse is rebuilt around the grown rectangle.
  geo_rect_inset(&grown, -100, -100);
  GeoRect expected{};
  diag_ellipse_around_rect(grown, &expected);
  EXPECT_TRUE(geo_rect_equal(surface(r), expected));
  expect_committed([&] { shell_write_bool(&r, mdoc_attr(MDOC_A_REP_GRAPHIQUE_EST_EVIDENCE), 0); });
  GeoRect back = surface(r);
  // The inscribed rectangle and the ellipse around it truncate: back to
  // within a few units.
  EXPECT_LE(std::abs((back.x2 - back.x1) - (bounds.x2 - bounds.x1)), 10) << "back to about its size";
}

TEST_F(Symbols, TwoEntitiesAndARelationshipJoinedByArcsArePaintedWithTheirNamesAndAttributes) {
  show_attributes(true, true);
  // Fitting is on before any text is added, so each attribute and rename resizes its symbol. The
  // arcs come last because their ends are taken from the final surfaces.
  mdoc_view_part(v)->auto_fit = 1;
  BdObjectKey client = new_entity(GeoPoint{2500, -3000});
  add_attribute(ent_ass_of_entity(client), "NUMBER", true);
  add_attribute(ent_ass_of_entity(client), "NAME");
  BdObjectKey order_rep = new_entity(GeoPoint{9000, -3000});
  BdObjectKey r = new_relationship(GeoPoint{5800, -7000});
  add_attribute(ent_ass_of_relationship(r), "DATE");
  rename(ent_ass_of_entity(client), "CLIENT");
  rename(ent_ass_of_entity(order_rep), "ORDER");
  rename(ent_ass_of_relationship(r), "PLACES");
  // Each entity joined to the relationship by an arc, drawn centre to centre.
  mdoc_view_part(v)->conns_shown = mdoc_view_part(v)->labels_shown = 1;
  for (const BdObjectKey& e : {client, order_rep}) {
    BdObjectKey e_kind = kind_of(e), r_kind = kind_of(r), out{};
    GeoRect a = surface(e), b = surface(r);
    // Each coordinate is halved before the addition, so two odd values lose one unit: 2501 and
    // 4501 give 3500, not 3501. The golden image is unaffected by how the sum is rounded as long
    // as this stays the same.
    GeoPoint ends[] = {{a.x1 / 2 + a.x2 / 2, a.y1 / 2 + a.y2 / 2}, {b.x1 / 2 + b.x2 / 2, b.y1 / 2 + b.y2 / 2}};
    MmHandle block = rg_pts_new(ends, 2);
    expect_committed([&] { diag_new_arc_between(v, &e_kind, &r_kind, &out, block, 2, RG_LINE_FREE); });
    // The block made by rg_pts_new is still the test's to drop after diag_new_arc_between has used
    // it.
    rg_pts_drop(block);
  }
  // Clears whatever the tools left selected and then selects one symbol, so the image does not
  // depend on which was created last.
  set_selected(reps(), false);
  set_selected({client}, true);
  win_invalidate(v->window, nullptr);
  // Pending painting has to finish before the window is compared with the stored image.
  driver->settle();
  expect_screen_golden("symbols");
}

// A selected arc from an entity to a relationship diagonal below it, with
// its connectivity: the line (and its selection) stops at both outlines, and
// the connectivity and the label sit beside the line, off both symbols.
TEST_F(Symbols, AnArcEndsAtTheOutlinesWithItsTextsBesideTheLine) {
  mdoc_view_part(v)->conns_shown = mdoc_view_part(v)->labels_shown = 1;
  // The centres lie 6000 apart in both x and y, so the arc runs at 45 degrees. It leaves the 2800
  // by 3600 box at its right edge, 1400 along in x, before reaching the bottom.
  BdObjectKey entity = new_entity(GeoPoint{2500, -2500});
  BdObjectKey relationship = new_relationship(GeoPoint{8500, -8500});
  rename(ent_ass_of_entity(entity), "ORDER");
  rename(ent_ass_of_relationship(relationship), "PLACES");
  GeoRect a = surface(entity), b = surface(relationship);
  GeoPoint ends[] = {{a.x1 / 2 + a.x2 / 2, a.y1 / 2 + a.y2 / 2}, {b.x1 / 2 + b.x2 / 2, b.y1 / 2 + b.y2 / 2}};
  BdObjectKey e_kind = kind_of(entity), r_kind = kind_of(relationship), rg_arc{};
  MmHandle block = rg_pts_new(ends, 2);
  expect_committed([&] { diag_new_arc_between(v, &e_kind, &r_kind, &rg_arc, block, 2, RG_LINE_FREE); });
  rg_pts_drop(block);
  // The connectivity belongs to the arc in the model and not to the rg_arc that draws it, so the
  // link is followed before writing.
  BdObjectKey arc = linked(rg_arc, "rg_arc", "le_arc");
  expect_committed([&] {
    bd_trans_begin();
    shell_write_text(&arc, attr("arc", "conn_min"), "1");
    shell_write_text(&arc, attr("arc", "conn_max"), "1");
    bd_trans_end();
  });

  // Drawn through the outlines: the entity's box edge, the ellipse.
  std::vector<GeoPoint> p = diag_arc_visible_points(&rg_arc, {ends[0], ends[1]});
  // Two points in, two points out: clipping moves the ends and adds none.
  ASSERT_EQ(p.size(), 2u);
  // Going right and down from the centre, the line can leave only by the right edge x2 or the
  // bottom edge y1.
  EXPECT_TRUE(p[0].x == a.x2 || p[0].y == a.y1) << p[0].x << "," << p[0].y << " on the box";
  // Dividing the offsets from the centre by the half-axes maps the ellipse to a unit circle, where
  // the squares add up to 1. The tolerance takes up the rounding to whole units.
  double ha = (b.x2 - b.x1) / 2.0, hb = (b.y2 - b.y1) / 2.0;
  double ex = (p[1].x - (b.x1 + ha)) / ha, ey = (p[1].y - (b.y1 + hb)) / hb;
  EXPECT_NEAR(ex * ex + ey * ey, 1.0, 0.01) << p[1].x << "," << p[1].y << " on the ellipse";

  // The texts: beside the line, off the symbols.
  auto crosses = [&](const GeoRect& r) {
    // Samples the line from centre to centre at 1001 points. Over 6000 units in x and y that is
    // one every 6 units, fine enough for a text box to be hit if the line crosses it.
    for (int i = 0; i <= 1000; ++i) {
      double t = i / 1000.0;
      double x = ends[0].x + t * (ends[1].x - ends[0].x), y = ends[0].y + t * (ends[1].y - ends[0].y);
      if (r.x1 <= x && x <= r.x2 && r.y1 <= y && y <= r.y2) return true;
    }
    return false;
  };
  for (const char* role : {"le_rg_conn", "le_rg_libelle"}) {
    // The link name on the arc differs from the class it leads to, and the class is needed to find
    // the next link, le_rep_graphique.
    const char* cls = std::string(role) == "le_rg_conn" ? "rg_conn" : "rg_libelle";
    GeoRect t = surface(linked(linked(arc, "arc", role), cls, "le_rep_graphique"));
    GeoRect overlap{};
    // Checked first, because an empty rectangle would pass the crossing and overlap checks below
    // without showing anything.
    EXPECT_GT(t.x2 - t.x1, 0) << cls;
    EXPECT_FALSE(crosses(t)) << cls << " lies under its line";
    EXPECT_FALSE(geo_rect_intersect(&overlap, t, a)) << cls << " on the entity";
    EXPECT_FALSE(geo_rect_intersect(&overlap, t, b)) << cls << " on the relationship";
  }

  // On the screen: nothing of the selected arc inside either symbol, and the
  // line between them drawn.
  set_selected(reps(), false);
  set_selected({linked(rg_arc, "rg_arc", "le_rep_graphique")}, true);
  win_invalidate(v->window, nullptr);
  driver->settle();
  pl::HDC dc = pl::GetDC(v->window);
  auto ink_at = [&](double t) {
    GeoPoint w{static_cast<int32_t>(ends[0].x + t * (ends[1].x - ends[0].x)),
               static_cast<int32_t>(ends[0].y + t * (ends[1].y - ends[0].y))};
    pl::POINT d{};
    gp_world_to_device_point(v->port, w, &d);
    // Counts the pixels that are not white in a 3 by 3 block around the point, from 0 to 9, so a
    // thin line is still seen when rounding puts the sample one pixel beside it.
    int inked = 0;
    for (int dx = -1; dx <= 1; ++dx)
      for (int dy = -1; dy <= 1; ++dy) inked += pl::GetPixel(dc, d.x + dx, d.y + dy) != pl::RGB(255, 255, 255);
    return inked;
  };
  // Where the line leaves the entity and enters the ellipse (measured above):
  // inside, only the fill (the samples in the ellipse lie outside its text).
  double leave = static_cast<double>(p[0].x - ends[0].x) / (ends[1].x - ends[0].x);
  // Fractions of the way between the centres. The x coordinate is enough, since the line is
  // straight and not vertical. The entity is left at 1400 / 6000, about 0.23.
  double enter = static_cast<double>(p[1].x - ends[0].x) / (ends[1].x - ends[0].x);
  // The samples stop at 0.9 of the way to the outline, so the border's own ink is not taken for
  // the arc.
  for (double t : {leave * 0.55, leave * 0.75, leave * 0.9}) EXPECT_EQ(ink_at(t), 0) << "inside the entity at " << t;
  for (double t : {enter + (1 - enter) * 0.1, enter + (1 - enter) * 0.2})
    EXPECT_EQ(ink_at(t), 0) << "inside the ellipse at " << t;
  // The middle of the visible part and a point a fifth along it. Without these two the checks for
  // no ink would also pass if the arc were not drawn at all.
  for (double t : {(leave + enter) / 2, leave + (enter - leave) * 0.2})
    EXPECT_GT(ink_at(t), 0) << "the line between the symbols at " << t;
  pl::ReleaseDC(v->window, dc);
}

// At a reduced zoom texts keep their size while the symbol shrinks: a name
// wider than its symbol is drawn whole on one line, across the outline,
// never broken inside the word nor cut at the box.
TEST_F(Symbols, AtAReducedZoomANameIsDrawnWholeAcrossItsSymbol) {
  BdObjectKey entity = new_entity(GeoPoint{16000, -8000});
  rename(ent_ass_of_entity(entity), "Customer");
  GeoRect vp = gp_get_viewport_rect(v->port);
  // The window becomes four times the viewport in both directions, with the world origin at the
  // top left, so symbols are drawn at a quarter of their size.
  gp_set_window_rect(v->port, GeoRect{0, -4 * (vp.y2 - vp.y1), 4 * (vp.x2 - vp.x1), 0});
  // The window was set directly on the port, so the flag for the normal size is switched off by
  // hand to match it.
  v->normal_size[0] = 0;
  // Grid, page lines and selection marks are removed so that any pixel that is not white belongs
  // to the symbol or its name.
  v->grid_shown = v->pages_shown = 0;
  set_selected(reps(), false);
  win_invalidate(v->window, nullptr);
  driver->settle();
  GeoRect r = surface(entity);
  pl::POINT top_left{}, bottom_right{};
  // World y grows upwards and device y downwards, so the top left corner on the screen comes from
  // x1 and y2.
  gp_world_to_device_point(v->port, GeoPoint{r.x1, r.y2}, &top_left);
  gp_world_to_device_point(v->port, GeoPoint{r.x2, r.y1}, &bottom_right);
  pl::HDC dc = pl::GetDC(v->window);
  auto ink = [&](int x1, int y1, int x2, int y2) {
    int n = 0;
    for (int x = x1; x < x2; ++x)
      for (int y = y1; y < y2; ++y) n += pl::GetPixel(dc, x, y) != pl::RGB(255, 255, 255);
    return n;
  };
  GpFontSpec font = diag_slot_font(v, DIAG_FONT_ENTITY);
  gp_set_font(v->port, &font);
  // The height of a text line in pixels comes from the screen's resolution and not from the zoom,
  // in line with text that keeps its size while the symbol shrinks.
  int line_px = gp_fixmul(font.line_height, gp_screen.px_per_hu_y);
  // The strip checked inside the symbol below runs from 2 pixels in to 1 pixel short of the right
  // edge. A narrower symbol would make it empty, and it would pass without testing anything.
  ASSERT_GT(bottom_right.x - top_left.x, 4);
  int title_top = top_left.y + 2, title_bottom = top_left.y + line_px;
  // A strip of 30 pixels on each side, kept clear of the outline itself, must hold parts of the
  // name.
  EXPECT_GT(ink(top_left.x - 30, title_top, top_left.x - 1, title_bottom), 0) << "the name runs out on the left";
  EXPECT_GT(ink(bottom_right.x + 2, title_top, bottom_right.x + 30, title_bottom), 0) << "and on the right";
  // Starts half a line below the title to miss descenders and ends within two lines or just above
  // the bottom border, whichever comes first.
  EXPECT_EQ(ink(top_left.x + 2, title_bottom + line_px / 2, bottom_right.x - 1,
                std::min(title_bottom + 2 * line_px, static_cast<int>(bottom_right.y) - 2)),
            0)
      << "no second line of a broken word";
  pl::ReleaseDC(v->window, dc);
}

TEST_F(Symbols, ANameLongerThanTheTitleBufferIsCutToItSuffixIncluded) {
  BdObjectKey first = new_entity(GeoPoint{3000, -3000});
  BdObjectKey entity = entity_of(first);
  GeoRect box{4600, -4800, 7400, -1200};
  // The second symbol is what calls for a suffix: with one symbol there would be none to lose.
  expect_committed([&] { diag_create_entity_symbol(v, &box, &entity, 0, nullptr); });
  std::string name(400, 'N');
  rename(ent_ass_of_entity(first), name.c_str());
  // Makes sure the model kept more of the name than the title buffer can hold, since the cut is
  // otherwise not tested.
  ASSERT_GT(text(ent_ass_of_entity(first), "ent_ass", "nom").size(), size_t{DIAG_SYMBOL_TEXT_SIZE} - 1);
  std::string t = title(first);
  EXPECT_EQ(t.size(), size_t{DIAG_SYMBOL_TEXT_SIZE} - 1);
  EXPECT_EQ(t, std::string(DIAG_SYMBOL_TEXT_SIZE - 1, 'N')) << "the name fills the buffer; no room for the suffix";
  // Drawn and fitted with the cut title.
  show_attributes(true, true);
  mdoc_view_part(v)->auto_fit = 1;
  // The added X lies beyond the cut, so the visible title stays the same while the change still
  // runs the fitting and the painting with a name longer than the buffer.
  expect_committed([&] { rename(ent_ass_of_entity(first), (name + "X").c_str()); });
  win_invalidate(v->window, nullptr);
  driver->settle();
}

TEST_F(Symbols, PlacingForAnotherSubsystemUsesTheVisibleCentreOrTheDrawingsAndTheGrid) {
  // The window shows the drawing's top-left part: its centre.
  GeoPoint c = diag_placement_centre(v);
  GeoRect w = gp_get_window_rect(v->port);
  EXPECT_EQ(c.x, w.x1 / 2 + w.x2 / 2);
  // A window scrolled beyond the drawing: the drawing's centre.
  gp_set_window_rect(v->port, GeoRect{50000, -60000, 60000, -50000});
  c = diag_placement_centre(v);
  // The centre falls back to (6000, -5000), a fixed point of the drawing, because nothing of the
  // drawing lies in the window.
  EXPECT_EQ(c.x, 6000);
  EXPECT_EQ(c.y, -5000);
  expect_committed([&] { diag_place_entity(v, nullptr, nullptr, 1); });
  GeoRect r = surface(last_rep());
  // The default 2800 by 3600 box around that centre: 6000 ± 1400 and -5000 ± 1800.
  EXPECT_TRUE(geo_rect_equal(r, GeoRect{4600, -6800, 7400, -3200}));
  // With the grid active the box comes back snapped, as stored.
  v->grid_active = 1;
  // The box is both input and output: the call writes the stored rectangle back into it, which is
  // what the two comparisons below examine.
  GeoRect box{1100, -4700, 3900, -1100};
  expect_committed([&] { diag_create_entity_symbol(v, &box, nullptr, 0, nullptr); });
  EXPECT_TRUE(geo_rect_equal(box, surface(last_rep())));
  EXPECT_FALSE(geo_rect_equal(box, GeoRect{1100, -4700, 3900, -1100})) << "snapped to the 2000 grid";
}

TEST_F(Symbols, OnlyTheShownDescriptorRefitsAndTheDisplayOptionsRefitEverySymbol) {
  StandIn<DiagLineMeasure> fixed(diag_measure_line_hook, fixed_measure);
  mdoc_view_part(v)->auto_fit = 1;
  BdObjectKey e = new_entity(GeoPoint{5000, -5000});
  GeoRect fitted = surface(e);
  EXPECT_TRUE(geo_rect_equal(fitted, GeoRect{4000, -5750, 6000, -4250}));
  BdObjectKey ent_ass = ent_ass_of_entity(e);
  expect_committed([&] {
    // Thirty characters would need a width of 3400 if they were shown. The unchanged box proves
    // that a change to a descriptor not on display causes no refit.
    shell_write_text(&ent_ass, attr("ent_ass", "nom_code"), "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234");
  });
  EXPECT_TRUE(geo_rect_equal(surface(e), fitted)) << "the coded name is not shown";
  // Showing coded names refits to them.
  expect_committed([&] { shell_write_number(&v->diagram_key, attr("diagramme", "s_option_aff"), 1); });
  // The option is written to the diagramme object, and the view part has to follow it. The width
  // of 3400 then comes from the coded name: 3000 plus 200 at each side.
  EXPECT_EQ(mdoc_view_part(v)->descriptor_option, 1);
  GeoRect r = surface(e);
  EXPECT_EQ(r.x2 - r.x1, 3400);
}

TEST_F(Symbols, MovingSymbolsMovesTheEndsOfTheirArcsToTheirCentres) {
  BdObjectKey e = new_entity(GeoPoint{3000, -3000});
  BdObjectKey r = new_relationship(GeoPoint{9000, -7000});
  const MetaAttributeRecord* points = attr("rg_arc", "les_points");
  BdObjectKey arc{};
  expect_committed([&] {
    bd_trans_begin();
    bd_obj_create(&arc, bd_class_by_name("rg_arc"));
    // Three points, so that the inner one can be told apart from the ends: the ends follow the
    // symbols and the one between must stay where it is.
    const GeoPoint p[] = {{3000, -3000}, {6000, -5000}, {9000, -7000}};
    // The new block goes straight into rg_pts_store and the test does not drop it, unlike the
    // blocks passed to diag_new_arc_between.
    rg_pts_store(&arc, points, rg_pts_new(p, 3));
    BdObjectKey ek = kind_of(e), rk = kind_of(r);
    shell_write_link(&arc, attr("rg_arc", "le_rg_entite"), &ek);
    shell_write_link(&arc, attr("rg_arc", "le_rg_asso"), &rk);
    bd_trans_end();
  });
  expect_committed([&] {
    bd_trans_begin();
    // Both symbols move in one transaction, the relationship first. The new centres are (10000,
    // -8250) and (2400, -1000), and each end must go to its own symbol whatever the order of the
    // writes.
    shell_write_rect(&r, mdoc_attr(MDOC_A_REP_GRAPHIQUE_SURF), GeoRect{9000, -9000, 11000, -7500});
    shell_write_rect(&e, mdoc_attr(MDOC_A_REP_GRAPHIQUE_SURF), GeoRect{1000, -2000, 3800, 0});
    bd_trans_end();
  });
  Points moved = stored_points(arc, points);
  ASSERT_EQ(moved.size(), 3u);
  EXPECT_EQ(moved[0].x, 2400);  // entity first
  EXPECT_EQ(moved[0].y, -1000);
  EXPECT_EQ(moved[1].x, 6000);
  EXPECT_EQ(moved[2].x, 10000);  // relationship last
  EXPECT_EQ(moved[2].y, -8250);
}

TEST_F(Symbols, OpeningASymbolOpensItsObjectsScreenAndMessagesItDoesNotKnowFallToTheBox) {
  BdObjectKey e = new_entity(GeoPoint{3000, -3000});
  BdObjectKey r = new_relationship(GeoPoint{9000, -7000});
  uint32_t before = ecran_instance_count();
  for (const BdObjectKey& rep : {e, r}) {
    BdObjectKey kind = kind_of(rep);
    RgPointMessage open{RG_MSG_OPEN, v->window, GeoPoint{}, GeoPoint{}, v};
    // The return value tells whether the symbol handled the message: 1 for the open message, 0 for
    // one it leaves to others.
    EXPECT_EQ(rg_send(&kind, &open), 1);
    // Restore to Default Size never comes through the class slot: 101 is
    // also the screens' question, which must not resize a symbol.
    BdObjectKey copy = rep;
    RgRepMessage size{RG_MSG_DEFAULT_SIZE, &copy, v};
    EXPECT_EQ(rg_send(&kind, &size), 0);
  }
  // One screen more for each of the two symbols, and none for the messages that were refused.
  EXPECT_EQ(ecran_instance_count(), before + 2) << "e47entite and e49association";
}

// Merging symbols of one entity by dragging, with the merge tool in place of
// the pointer.
class MergeSymbols : public Editor {
 protected:
  // The base setup comes first, since start_active builds on it.
  void SetUp() override {
    Editor::SetUp();
    start_active();
  }
  // Puts the merge routine where the pointer tool is called, so an ordinary drag runs it. As a
  // member it is in place before SetUp and lasts as long as the fixture.
  StandIn<DiagToolRoutine> pointer_{diag_pointer_tool_hook, diag_tool_merge_entity_symbols};
  BdObjectKey symbol_at(const GeoRect& box, const BdObjectKey* entity) {
    ShellBaseScope scope(view()->base);
    // The creation call writes the stored rectangle back into its box, so it gets a copy and the
    // constant passed in stays as it is.
    GeoRect b = box;
    BdObjectKey kind{};
    expect_committed([&] { diag_create_entity_symbol(view(), &b, entity, 0, &kind); });
    return last_rep();
  }
};

TEST_F(MergeSymbols, DraggingASymbolOntoAnotherOfItsEntityMovesItsArcsAndRemovesIt) {
  // Three boxes of the default size in a row, with their centres at x 7400, 11400 and 15400. A and
  // B show one entity, C another.
  constexpr GeoRect kA{6000, -5000, 8800, -1400}, kB{10000, -5000, 12800, -1400}, kC{14000, -5000, 16800, -1400};
  BdObjectKey a = symbol_at(kA, nullptr);
  BdObjectKey entity = linked(kind_of(a), "rg_entite", "le_entite");
  BdObjectKey b = symbol_at(kB, &entity);
  BdObjectKey c = symbol_at(kC, nullptr);
  BdObjectKey ka = kind_of(a), kb = kind_of(b);
  BdObjectKey arc{};
  {
    ShellBaseScope scope(view()->base);
    expect_committed([&] {
      bd_trans_begin();
      bd_obj_create(&arc, bd_class_by_name("rg_arc"));
      // The first point is the centre of A, the end that has to be handed to B when A is merged
      // away.
      const GeoPoint p[] = {{7400, -3200}, {9000, -9000}};
      rg_pts_store(&arc, attr("rg_arc", "les_points"), rg_pts_new(p, 2));
      shell_write_link(&arc, attr("rg_arc", "le_rg_entite"), &ka);
      bd_trans_end();
    });
  }
  set_selected({a}, true);
  set_selected({b, c}, false);
  unsigned beeps = driver->beeps();
  // The drag goes from inside A to inside C. It is refused with a beep and changes nothing, so the
  // same symbols serve for the drag that succeeds.
  drag_world(GeoPoint{7400, -3000}, GeoPoint{15400, -3000});
  EXPECT_EQ(driver->beeps(), beeps + 1) << "a symbol of another entity is no target";
  EXPECT_EQ(reps().size(), 3u);
  set_selected({a}, true);
  drag_world(GeoPoint{7400, -3000}, GeoPoint{11400, -3000});
  // The same total as before: the second drag, onto B, brought no further beep.
  EXPECT_EQ(driver->beeps(), beeps + 1);
  std::vector<BdObjectKey> left = reps();
  ASSERT_EQ(left.size(), 2u);
  BdObjectKey end = linked(arc, "rg_arc", "le_rg_entite");
  // The arc itself survives and its entity end now links to the rg_entite of B.
  EXPECT_EQ(bd_key_handle(&end), bd_key_handle(&kb));
  // The count on B falls from 2 to 1, which also takes the suffix off its title.
  EXPECT_EQ(shell_read_number(&kb, attr("rg_entite", "nb_duplicata"), nullptr), 1u) << "renumbered";
}

}  // namespace
}  // namespace shell_test
