// The rows a paint walks, kept between paints: after every kind of change
// the picture painted from them is the one painted from the store, at
// normal size and at fit, and a paint of an unchanged diagram reads no row
// from the store again.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "diagram/diag_paint_cache.h"
#include "diagram/diag_select.h"
#include "diagram/diag_view.h"
#include "diagram/rg_arc.h"
#include "objectdb/trans.h"
#include "platform/screen.h"
#include "shell/mdoc_doc.h"
#include "shell/mdoc_frame.h"
#include "tests/diagram/diag_fixture.h"

namespace shell_test {
namespace {

// Halves each coordinate before adding, so the sum of two large 32-bit values can't overflow. The
// cost is one unit when both are odd: 3 and 5 give 1 + 2 = 3, not 4.
GeoPoint centre(const GeoRect& r) { return GeoPoint{r.x1 / 2 + r.x2 / 2, r.y1 / 2 + r.y2 / 2}; }

// A diagram of every kind of object: entity and relationship symbols with
// their titles, arcs between them with labels and connectivities, figures
// of each category, a free line, colours and an outline.
class PaintRows : public MeasuredView {
 protected:
  // The base class runs first because the rest of the set-up needs its view v. Entities come
  // before relationships, and both before the arcs, whose end points are read back from the stored
  // surfaces.
  void SetUp() override {
    MeasuredView::SetUp();
    // Three pages across, the objects right of the tools palette.
    v->pages[0] = 3;
    // The extent's width is set by hand to match the three pages across; changing one without the
    // other would leave objects outside the drawing or pages without room.
    v->extent.x2 = 3 * v->page_size[0];
    MdocViewPart* part = mdoc_view_part(v);
    part->conns_shown = part->labels_shown = part->attrs_shown = part->idents_shown = 1;
    const char* names[] = {"CUSTOMER", "ORDER", "PRODUCT", "SUPPLIER", "INVOICE", "DEPOT"};
    for (int i = 0; i < 6; ++i) {
      // Two rows of three, with y falling down the page, so y is the top edge. For i = 4, INVOICE
      // gets x = 3500 + 3800 = 7300 and y = -500 - 4500 = -5000, and its box runs from -6500 to
      // -5000.
      int32_t x = 3500 + (i % 3) * 3800, y = -500 - (i / 3) * 4500;
      entities.push_back(draw("entite", names[i], GeoRect{x, y - 1500, x + 2200, y}));
    }
    const char* verbs[] = {"PLACES", "HOLDS", "SHIPS", "BILLS"};
    for (int i = 0; i < 4; ++i) {
      int32_t x = 5500 + (i % 2) * 3800, y = -2600 - (i / 2) * 4500;
      relationships.push_back(draw("association", verbs[i], GeoRect{x, y - 1000, x + 2000, y}));
    }
    // Relationship i joins entities i and i + 1, which makes a chain of eight arcs over the first
    // five entities. Entity 5 stays without arcs, and entity 4 has just one, from relationship 3.
    for (int i = 0; i < 4; ++i)
      for (int e : {i, i + 1}) arcs.push_back(new_arc(entities[e], relationships[i]));
    add_figure(RG_FIGURE_RECTANGLE, GeoRect{3600, -9600, 5600, -8400});
    add_figure(RG_FIGURE_ELLIPSE, GeoRect{6200, -9600, 8200, -8400});
    add_figure(RG_FIGURE_ROUNDED, GeoRect{8800, -9600, 10800, -8400});
    add_line(RG_LINE_FREE, Points{{11400, -8400}, {13400, -9200}, {14000, -8000}});
    const GpColour red{65535, 0, 0}, yellow{65535, 65535, 0}, blue{0, 0, 65535};
    expect_committed([&] {
      bd_trans_begin();
      write_colour(entities[1].rep, mdoc_attr(MDOC_A_REP_GRAPHIQUE_COULEUR), &red);
      write_colour(entities[2].rep, mdoc_attr(MDOC_A_REP_GRAPHIQUE_COUL_BGD), &yellow);
      write_colour(relationships[0].rep, mdoc_attr(MDOC_A_REP_GRAPHIQUE_COUL_TXT), &blue);
      shell_write_bool(&entities[3].rep, mdoc_attr(MDOC_A_REP_GRAPHIQUE_EST_EVIDENCE), 1);
      // Every second arc is written, alternating two pairs: arcs 0 and 4 get "0" and "N", arcs 2
      // and 6 get "1" and "1". The odd arcs keep what they were created with.
      for (size_t i = 0; i < arcs.size(); i += 2) {
        BdObjectKey arc = linked(arcs[i], "rg_arc", "le_arc");
        shell_write_text(&arc, attr("arc", "conn_min"), i % 4 ? "1" : "0");
        shell_write_text(&arc, attr("arc", "conn_max"), i % 4 ? "1" : "N");
      }
      bd_trans_end();
    });
    number = add_attribute(entities[0], "NUMBER", true);
    add_attribute(entities[0], "NAME", false);
  }
  // An attribute of the entity, last in its list, in its own transaction.
  BdObjectKey add_attribute(const Drawn& entity, const char* name, bool identifier) {
    // The key lives outside the lambda so it can be returned once the transaction has ended. The
    // sequence counter belongs to the fixture and keeps rising, so a later attribute sorts after
    // the earlier ones: NUMBER 1, NAME 2, then 3 for the next.
    BdObjectKey a{};
    change([&] {
      a = add("attribut");
      link(a, "attribut", "le_ent_ass", linked(entity.role, "entite", "le_ent_ass"));
      link(a, "attribut", "le_repres_quills", v->repres_key);
      shell_write_text(&a, attr("attribut", "nom"), name);
      shell_write_bool(&a, attr("attribut", "code_ident"), identifier);
      shell_write_number(&a, attr("attribut", "sequence"), ++attributes);
    });
    return a;
  }
  BdObjectKey new_arc(const Drawn& entity, const Drawn& relationship) {
    return arc_between(entity, relationship, Points{centre(surface(entity.rep)), centre(surface(relationship.rep))});
  }
  // The whole window painted.
  std::vector<uint32_t> picture() {
    // The paint runs while the driver settles, so the pixels may be read only after that. They are
    // copied out because the next paint draws over the same screen.
    win_invalidate(v->window, nullptr);
    driver->settle();
    const pl::ScreenConfig& c = pl::screen_config();
    const uint32_t* p = pl::screen_pixels();
    return std::vector<uint32_t>(p, p + static_cast<size_t>(c.width) * c.height);
  }
  // The picture painted from the kept rows against the one painted from the
  // store; then the rows are made again for the next change.
  void expect_as_from_store(const std::string& what) {
    // This paint must come first: it is the one that would show rows left stale by the change.
    // Painting with the bypass on beforehand could hide the very difference being looked for.
    std::vector<uint32_t> kept = picture();
    diag_paint_rows_bypass(true);
    std::vector<uint32_t> fresh = picture();
    diag_paint_rows_bypass(false);
    size_t differ = 0;
    for (size_t i = 0; i < kept.size() && i < fresh.size(); ++i) differ += kept[i] != fresh[i];
    EXPECT_EQ(differ, 0u) << what << ": pixels that differ";
    // Painted with the bypass off again, so that the next change meets kept rows which it has to
    // invalidate.
    picture();
  }
  void change(const std::function<void()>& f) {
    expect_committed([&] {
      bd_trans_begin();
      f();
      bd_trans_end();
    });
  }
  void write_surface(const BdObjectKey& rep, const GeoRect& r) {
    shell_write_rect(&rep, mdoc_attr(MDOC_A_REP_GRAPHIQUE_SURF), r);
  }
  std::vector<Drawn> entities, relationships;
  std::vector<BdObjectKey> arcs;
  // The attribute most recently added by the set-up or by a step. The steps that rename and delete
  // an attribute act on whatever this holds when they run.
  BdObjectKey number{};
  uint32_t attributes = 0;
};

TEST_F(PaintRows, AnUnchangedDiagramIsPaintedFromTheRowsWithoutReadingThemAgain) {
  // The counters only have meaning as differences, so this one is read before the first paint and
  // compared after it.
  uint32_t values = diag_paint_memo_made();
  picture();
  uint32_t made = diag_paint_rows_made(), kept = diag_paint_memo_made();
  EXPECT_GT(kept, values) << "the titles, attribute lists and arc lines were kept";
  // Two more paints with no change between them; the counters must stand still over both, and the
  // pictures must match each other as well.
  std::vector<uint32_t> first = picture(), second = picture();
  EXPECT_EQ(diag_paint_rows_made(), made);
  EXPECT_EQ(diag_paint_memo_made(), kept);
  EXPECT_TRUE(first == second);
  expect_as_from_store("unchanged");
}

TEST_F(PaintRows, AfterEachChangeThePictureIsTheOnePaintedFromTheStore) {
  const GpColour green{0, 40000, 0}, white{65535, 65535, 65535};
  const BdObjectKey moved = entities[0].rep, relationship = relationships[1].rep;
  // Index of the next relationship to delete. It starts at 2 because steps use relationships 0 and
  // 1 by name, and takes 2 in the first round and 3 in the second. A third round would run past
  // the four that exist.
  size_t deleted = 2;
  struct Step {
    const char* what;
    std::function<void()> run;
  };
  // The order matters: each step starts from the store the previous ones left. The lambdas capture
  // by reference, so they see the current values of number and deleted, not those at the time the
  // table was built.
  const Step steps[] = {
      {"an entity moved", [&] { change([&] { write_surface(moved, GeoRect{3900, -2300, 6100, -800}); }); }},
      {"a relationship resized", [&] { change([&] { write_surface(relationship, GeoRect{9000, -3900, 12300, -2400}); }); }},
      {"an entity renamed",
       [&] {
         // The name is held by the ent_ass behind the symbol's role, not by the rep_graphique, so
         // this change reaches the picture through an object other than the drawn one.
         change([&] {
           BdObjectKey ea = linked(entities[2].role, "entite", "le_ent_ass");
           shell_write_text(&ea, attr("ent_ass", "nom"), "ARTICLE OF STOCK");
         });
       }},
      {"an attribute added", [&] { number = add_attribute(entities[0], "ADDRESS", true); }},
      {"an attribute renamed and no longer identifying",
       [&] {
         change([&] {
           shell_write_text(&number, attr("attribut", "nom"), "TOWN");
           shell_write_bool(&number, attr("attribut", "code_ident"), 0);
         });
       }},
      {"an attribute deleted", [&] { change([&] { bd_op(bd_detruire, static_cast<const BdValue*>(&number)); }); }},
      {"recoloured",
       [&] {
         // Covers three cases: a colour given to entity 4, the red of entity 1 replaced by null,
         // and the yellow background of entity 2 changed to white.
         change([&] {
           write_colour(entities[4].rep, mdoc_attr(MDOC_A_REP_GRAPHIQUE_COULEUR), &green);
           write_colour(entities[1].rep, mdoc_attr(MDOC_A_REP_GRAPHIQUE_COULEUR), nullptr);
           write_colour(entities[2].rep, mdoc_attr(MDOC_A_REP_GRAPHIQUE_COUL_BGD), &white);
         });
       }},
      {"outlined and no longer", [&] {
         change([&] {
           shell_write_bool(&entities[5].rep, mdoc_attr(MDOC_A_REP_GRAPHIQUE_EST_EVIDENCE), 1);
           shell_write_bool(&entities[3].rep, mdoc_attr(MDOC_A_REP_GRAPHIQUE_EST_EVIDENCE), 0);
         });
       }},
      {"a symbol hidden with its arcs",
       [&] { change([&] { mdoc_hide_object(&entities[4].rep, &entities[4].symbol); }); }},
      {"everything shown again", [&] { change([&] { mdoc_show_all(&v->diagram_key); }); }},
      {"selected", [&] { set_selected({entities[1].rep, relationships[0].rep}, true); }},
      {"a relationship deleted with its arcs",
       [&] {
         // The first round's deletion stays redone: the second deletes another.
         const Drawn& r = relationships[deleted++];
         change([&] { diag_delete_representation(r.rep, bd_key_handle(&r.symbol)); });
       }},
      {"a new figure", [&] { add_figure(RG_FIGURE_ELLIPSE, GeoRect{14000, -4000, 16000, -2500}); }},
      {"the deletion undone", [&] { bd_undo_step(); }},
      {"undone again", [&] { bd_undo_step(); }},
      {"redone", [&] { bd_redo_step(); }},
      {"a move abandoned",
       [&] {
         // No paint happens before the reset, so the expected picture is that of the previous
         // step, with the entity where it was.
         bd_trans_begin();
         write_surface(moved, GeoRect{10000, -9000, 12200, -7500});
         bd_trans_reset();
       }},
  };
  for (bool at_fit : {false, true}) {
    if (at_fit) {
      ASSERT_NE(diag_zoom(v, DIAG_ZOOM_FIT), 0) << "zoomed to fit";
    }
    std::string where = at_fit ? " (at fit)" : " (at normal size)";
    expect_as_from_store("the diagram as drawn" + where);
    for (const Step& s : steps) {
      // Stops the test at the first step that raises, since later steps depend on its result.
      ASSERT_EQ(err_catch(s.run), 0) << s.what << where;
      expect_as_from_store(s.what + where);
    }
  }
}

TEST_F(PaintRows, APaintInsideATransactionShowsWhatItChangedSoFar) {
  // Fills the kept rows before the transaction opens, so the uncommitted writes have something to
  // make stale.
  picture();
  bd_trans_begin();
  write_surface(entities[0].rep, GeoRect{7000, -9800, 9200, -8300});
  write_colour(relationships[0].rep, mdoc_attr(MDOC_A_REP_GRAPHIQUE_COULEUR), nullptr);
  shell_write_bool(&entities[5].rep, mdoc_attr(MDOC_A_REP_GRAPHIQUE_EST_CACHE), 1);
  expect_as_from_store("inside the transaction");
  bd_trans_reset();
  expect_as_from_store("after it was abandoned");
}

TEST_F(PaintRows, AReopenedModelIsPaintedAsItsStoreHasIt) {
  picture();
  // The scope and the lock both belong to the view about to be closed, so they are given up first
  // and taken again on the reopened one.
  scope.reset();
  mdoc_view_release(v);
  command(SHELL_CMD_SAVE);
  answer_file_dialog("rows.dqm");
  command(SHELL_CMD_CLOSE);
  ASSERT_EQ(mdoc_view_count(), 0u);
  command(SHELL_CMD_OPEN);
  answer_file_dialog("rows.dqm");
  ASSERT_EQ(mdoc_view_count(), 1u);
  v = mdoc_view_lock(mdoc_view_at(0));
  scope = std::make_unique<ShellBaseScope>(v->base);
  uint32_t made = diag_paint_rows_made();
  expect_as_from_store("reopened");
  EXPECT_GT(diag_paint_rows_made(), made) << "the reopened model's rows are its own";
}

// The names of an ent_ass's attributes, kept while a paint's walk would
// keep them; made counts the makes.
std::vector<std::string> attribute_names(const BdObjectKey& ent_ass, int* made) {
  // The callback runs only when no value is kept for this object, slot and signature, so made
  // tells a fresh walk from a kept result.
  std::shared_ptr<const std::vector<std::string>> names =
      diag_paint_memo<std::vector<std::string>>(bd_key_handle(&ent_ass), 100, 0, [&] {
        ++*made;
        std::vector<std::string> out;
        // The walk starts from the ent_ass, while attributes join or leave by writing their own
        // le_ent_ass link. The kept value therefore depends on a list changed from its other end.
        for (const BdObjectKey& a : mdoc_reached(&ent_ass, attr("ent_ass", "les_attribut")))
          out.push_back(text(a, "attribut", "nom"));
        return out;
      });
  return *names;
}

TEST_F(PaintRows, AValueThatWalkedALinkListGoesWhenAMemberJoinsOrLeavesItFromTheOtherSide) {
  BdObjectKey ea = linked(entities[0].role, "entite", "le_ent_ass"), other = linked(entities[1].role, "entite", "le_ent_ass");
  using Names = std::vector<std::string>;
  DiagPaintKeeping keeping;
  int made = 0;
  ASSERT_EQ(attribute_names(ea, &made), (Names{"NUMBER", "NAME"}));
  ASSERT_EQ(attribute_names(ea, &made), (Names{"NUMBER", "NAME"}));
  EXPECT_EQ(made, 1) << "kept";
  struct Case {
    const char* what;
    std::function<void()> change;
    Names names;
  };
  // Shared by the three cases: the first creates the attribute, the next two move it away and
  // back. It is never named, hence the empty third string in the expected lists.
  BdObjectKey joined{};
  const Case cases[] = {
      {"a new attribute linked to it",
       [&] {
         joined = add("attribut");
         link(joined, "attribut", "le_ent_ass", ea);
       },
       {"NUMBER", "NAME", ""}},
      {"the attribute linked elsewhere", [&] { link(joined, "attribut", "le_ent_ass", other); }, {"NUMBER", "NAME"}},
      {"and back", [&] { link(joined, "attribut", "le_ent_ass", ea); }, {"NUMBER", "NAME", ""}},
  };
  // One transaction spans all the cases, so each list must be right before anything is committed.
  bd_trans_begin();
  for (const Case& c : cases) {
    c.change();
    EXPECT_EQ(attribute_names(ea, &made), c.names) << c.what;
  }
  bd_trans_reset();
  EXPECT_EQ(attribute_names(ea, &made), (Names{"NUMBER", "NAME"})) << "abandoned";
}

TEST_F(PaintRows, ManyKeptValuesAreFoundAgainAndAnotherSignatureMakesOneAnew) {
  DiagPaintKeeping keeping;
  int made = 0;
  // The result encodes its whole key, so a value returned for the wrong key shows up. Object 7,
  // slot 101, signature 1 gives 70 + 101 + 1000000 = 1000171; without a signature the largest is
  // 30102, well below the signature's step.
  auto value = [&](MmHandle object, uint16_t slot, uint64_t signature) {
    return *diag_paint_memo<uint64_t>(object, slot, signature, [&] {
      ++made;
      return uint64_t{object} * 10 + slot + signature * 1000000;
    });
  };
  constexpr MmHandle kObjects = 3000;
  for (MmHandle o = 1; o <= kObjects; ++o)
    for (uint16_t slot : {101, 102}) ASSERT_EQ(value(o, slot, 0), o * 10u + slot);
  EXPECT_EQ(made, 2 * static_cast<int>(kObjects));
  // Even objects ask with signature 0 again and are found. The 1500 odd ones ask with 1, which
  // makes 2 x 1500 = 3000 new values on top of the first 6000.
  for (MmHandle o = 1; o <= kObjects; ++o)
    for (uint16_t slot : {101, 102}) ASSERT_EQ(value(o, slot, o % 2), o * 10u + slot + (o % 2) * 1000000u);
  EXPECT_EQ(made, 3 * static_cast<int>(kObjects)) << "the odd objects made anew under their new signature";
  // Walked in reverse, to show that finding a value doesn't depend on the order in which it was
  // made; the count must stay at 9000.
  for (MmHandle o = kObjects; o >= 1; --o) ASSERT_EQ(value(o, 102, o % 2), o * 10u + 102 + (o % 2) * 1000000u);
  EXPECT_EQ(made, 3 * static_cast<int>(kObjects));
}

}  // namespace
}  // namespace shell_test
