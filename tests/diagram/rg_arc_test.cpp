// Arcs: the connectivity text as a table; arc symbols created between an
// entity's and a relationship's symbols (their texts, layers, hidden state
// and the generated name's retry); the arc tools driven through the
// tracking loop; the triggers that move the texts when the points or the
// bounds change; and the in-place arc form opened by the magnifying glass.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "diagram/diag_create.h"
#include "diagram/diag_inplace.h"
#include "diagram/diag_select.h"
#include "diagram/diag_tool.h"
#include "diagram/rg_arc.h"
#include "objectdb/object.h"
#include "objectdb/op.h"
#include "objectdb/trans.h"
#include "platform/backends/headless/driver.h"
#include "platform/dlg.h"
#include "platform/gdi.h"
#include "platform/kernel.h"
#include "platform/win.h"
#include "windowing/dlg.h"
#include "shell/mdoc_frame.h"
#include "shell/shell_services.h"
#include "tests/diagram/diag_fixture.h"
#include "tests/diagram/points_text.h"

namespace shell_test {
namespace {

// Takes the key by value so that the result of linked() can be passed straight in, since the
// database call wants an address. Tests compare these handles rather than whole keys, because a
// handle is a plain number that a failed check can print.
uint32_t handle(BdObjectKey k) { return bd_key_handle(&k); }
const MetaClassRecord* class_of(BdObjectKey k) { return bd_obj_class(&k); }

// Each edge is halved before the two are added, so the sum stays within the range of the
// coordinates. The box 1000, -3000, 3000, -1500 gives (2000, -2250), which is where an arc's end
// is expected on that symbol.
GeoPoint centre(const GeoRect& r) { return GeoPoint{r.x1 / 2 + r.x2 / 2, r.y1 / 2 + r.y2 / 2}; }

// The size passed counts the closing zero: with 4, "<1> 1,1" is cut to the three characters "<1>".
// The marker count is the length of the marker part that fitted, with its trailing space, so "<1>
// " gives 4, "<1><2> " gives 7 and the cut text gives 3.
TEST(ConnectivityText, MarkersBoundsAndTheCut) {
  struct Case {
    const char* min;
    const char* max;
    uint16_t alter1, alter2;
    uint16_t size;
    const char* text;
    uint16_t markers;
  };
  // One missing bound keeps the comma, as in "0," and ",N", while two missing bounds drop it.
  // Markers do not depend on the bounds, so a flagged arc without bounds still reads "<1> ".
  const Case cases[] = {
      {"1", "1", 0, 0, 64, "1,1", 0},
      {"1", "1", 1, 0, 64, "<1> 1,1", 4},
      {"0", "N", 0, 1, 64, "<2> 0,N", 4},
      {"0", "N", 1, 1, 64, "<1><2> 0,N", 7},
      {"0", nullptr, 0, 0, 64, "0,", 0},
      {nullptr, "N", 0, 0, 64, ",N", 0},
      {nullptr, nullptr, 0, 0, 64, "", 0},
      {nullptr, nullptr, 1, 0, 64, "<1> ", 4},
      {"1", "1", 1, 0, 4, "<1>", 3},
  };
  for (const Case& c : cases) {
    char out[64];
    // No case expects 99, so a call that leaves the count unwritten fails the comparison.
    uint16_t markers = 99;
    diag_connectivity_text(out, c.size, c.min, c.max, c.alter1, c.alter2, &markers);
    EXPECT_STREQ(out, c.text);
    EXPECT_EQ(markers, c.markers) << c.text;
  }
}

TEST(InPlaceForms, TheDescriptorsFieldComesFirstAndTheOthersKeepTheirControls) {
  struct Case {
    const char* form;
    uint16_t option;
    const char* controls;
  };
  // The chosen descriptor changes places with the first field rather than pushing the others
  // along: option 2 gives 6 5 4, not 6 4 5. The further controls of relationships and attributes
  // keep their order behind these three.
  const Case cases[] = {
      {"entity", 0, "4 5 6"},        {"entity", 1, "5 4 6"},          {"entity", 2, "6 5 4"},
      {"relationship", 1, "5 4 6 10"}, {"attribute", 2, "6 5 4 7 8 9"}, {"attribute", 0, "4 5 6 7 8 9"},
  };
  for (const Case& c : cases) {
    OccedFieldSpec fields[DIAG_FORM_MOST_FIELDS];
    std::string form = c.form;
    // Entities and relationships share one field function and differ by its flag; attributes have
    // a function of their own.
    uint16_t n = form == "attribute" ? diag_attribute_fields(fields, c.option)
                                     : diag_ent_ass_fields(fields, form == "relationship", c.option);
    std::string controls;
    for (uint16_t i = 0; i < n; ++i) controls += (i ? " " : "") + std::to_string(fields[i].control);
    EXPECT_EQ(controls, c.controls) << c.form << " " << c.option;
    const char* const descriptors[3] = {"nom", "nom_code", "alias"};
    EXPECT_STREQ(static_cast<const char*>(fields[0].attribute), descriptors[c.option]) << c.form;
  }
}

// A diagram with an entity and a relationship drawn as boxes.
class Arcs : public MeasuredView {
 protected:
  void SetUp() override {
    MeasuredView::SetUp();
    // Both kinds of text are switched on here because a text symbol draws nothing while its kind
    // is not shown. Tests that need one switched off clear it themselves.
    mdoc_view_part(v)->conns_shown = mdoc_view_part(v)->labels_shown = 1;
    // Both boxes stand at the same height, so a straight arc between them is level: it runs from
    // (2000, -2250) to (9000, -2250) and is in the open from x 3000 to x 8000. World y grows
    // upwards, so y1 is the lower edge of a rectangle and moving down means subtracting.
    entity = draw("entite", "CUSTOMER", GeoRect{1000, -3000, 3000, -1500});
    relationship = draw("association", "PLACES", GeoRect{8000, -3000, 10000, -1500});
  }
  // A new arc through the points, as the tool leaves it.
  BdObjectKey new_arc(const Points& p, uint16_t category = RG_LINE_FREE) {
    return arc_between(entity, relationship, p, category);
  }
  // Reads the rectangles at each call, so the points match where the symbols stand at that moment.
  // A test that moves a symbol must take its points before or after the move on purpose.
  Points straight() { return {centre(surface(entity.rep)), centre(surface(relationship.rep))}; }
  // An arc "places" between the entity and the relationship, made as a
  // screen or the Expert makes it: the diagram draws it.
  BdObjectKey arc_made_elsewhere() {
    BdObjectKey arc{};
    // The arc is linked to the model's entity and relationship and to no symbol. Whatever line and
    // texts it has afterwards were made by the program in answer to this transaction.
    expect_committed([&] {
      bd_trans_begin();
      arc = add("arc");
      link(arc, "arc", "le_repres_quills", v->repres_key);
      link(arc, "arc", "le_entite", entity.role);
      link(arc, "arc", "le_association", relationship.role);
      shell_write_text(&arc, attr("arc", "nom"), "places");
      bd_trans_end();
    });
    return arc;
  }
  BdObjectKey arc_of(const BdObjectKey& rg_arc) { return linked(rg_arc, "rg_arc", "le_arc"); }
  // The texts hang from the model's arc, not from its line, so the path goes from the line to the
  // arc, on to the text symbol and then to its rep_graphique. It breaks once the line is deleted,
  // which is why the deletion tests fetch these keys beforehand.
  BdObjectKey conn_rep(const BdObjectKey& rg_arc) {
    return linked(linked(arc_of(rg_arc), "arc", "le_rg_conn"), "rg_conn", "le_rep_graphique");
  }
  BdObjectKey label_rep(const BdObjectKey& rg_arc) {
    return linked(linked(arc_of(rg_arc), "arc", "le_rg_libelle"), "rg_libelle", "le_rep_graphique");
  }
  // Takes the model's arc, as the bounds are its attributes and not the line's. Both are written
  // in one transaction, so the connectivity goes from its old text to the full new one in a single
  // commit.
  void write_bounds(const BdObjectKey& arc, const char* min, const char* max) {
    expect_committed([&] {
      bd_trans_begin();
      shell_write_text(&arc, attr("arc", "conn_min"), min);
      shell_write_text(&arc, attr("arc", "conn_max"), max);
      bd_trans_end();
    });
  }
  // Of the three keys in each, role is the object in the model, symbol is what the line links to
  // on the diagram, and rep holds the rectangle and the hidden state. Passing one for another
  // links or reads the wrong object.
  Drawn entity{}, relationship{};

  // Opens the form that open() opens on the program's thread, from a click
  // with the magnifying glass; the form is the active window on return.
  pl::HWND open_form(std::function<void()> open) {
    work() = std::move(open);
    win_activate(v->window);
    driver->settle();
    StandIn<DiagToolRoutine> glass(diag_magnify_tool_hook, [](MdocView*, GeoPoint, uint16_t) { work()(); });
    click_at(GeoPoint{5000, -4000}, pl::kCtrl);
    return pl::GetActiveWindow();
  }
  static std::function<void()>& work() {
    static std::function<void()> w;
    return w;
  }
};

TEST_F(Arcs, ANewArcIsNamedLinkedAndShowsItsTextsInTheirLayers) {
  BdObjectKey rg_arc = new_arc(straight());
  BdObjectKey arc = arc_of(rg_arc);
  ASSERT_FALSE(arc.null);
  EXPECT_EQ(text(arc, "arc", "nom"), "Arc-1");
  EXPECT_EQ(handle(linked(arc, "arc", "le_entite")), bd_key_handle(&entity.role));
  EXPECT_EQ(handle(linked(arc, "arc", "le_association")), bd_key_handle(&relationship.role));
  EXPECT_EQ(handle(linked(rg_arc, "rg_arc", "le_rg_entite")), bd_key_handle(&entity.symbol));
  EXPECT_EQ(text(straight()), text(points_of_arc(rg_arc)));
  BdObjectKey rep = linked(rg_arc, "rg_arc", "le_rep_graphique"), conn = conn_rep(rg_arc), label = label_rep(rg_arc);
  ASSERT_FALSE(conn.null);
  ASSERT_FALSE(label.null);
  // The top byte of the number is the layer: 5 for the line, 10 for the connectivity and 25 for
  // the label. The lower bits are shifted away because they do not matter to the check.
  EXPECT_EQ(numero_of(rep) >> 24, 5u);
  EXPECT_EQ(numero_of(conn) >> 24, 10u);
  EXPECT_EQ(numero_of(label) >> 24, 25u);
  EXPECT_TRUE(selected(rep));
  // The line alone is selected after drawing; its texts are separate symbols and are left
  // unselected.
  EXPECT_FALSE(selected(conn) || selected(label));
  EXPECT_FALSE(hidden(rep) || hidden(conn) || hidden(label));
  EXPECT_EQ(text(arc, "arc", "code_ident"), "") << "no text of a flag; read as a flag below";
  EXPECT_FALSE(shell_is_null(&arc, attr("arc", "code_ident"))) << "a new arc's flags are false, not null";
  EXPECT_TRUE(shell_read_bool(&arc, attr("arc", "nom_calcule")));
  // The label lies beyond the connectivity, on the entity's side, both
  // outside the relationship's symbol.
  GeoRect r = surface(relationship.rep);
  GeoPoint c = centre(surface(conn)), l = centre(surface(label));
  EXPECT_LT(c.x, r.x1);
  EXPECT_LT(l.x, c.x);
}

TEST_F(Arcs, AnArcToAHiddenSymbolIsHiddenWithItsTexts) {
  set_selected({}, false);
  expect_committed([&] {
    bd_trans_begin();
    // The flag is set before the arc exists, so the test covers the state an arc takes over when
    // it is created, not one passed on by a later hide.
    shell_write_bool(&relationship.rep, mdoc_attr(MDOC_A_REP_GRAPHIQUE_EST_CACHE), 1);
    bd_trans_end();
  });
  BdObjectKey rg_arc = new_arc(straight());
  EXPECT_TRUE(hidden(linked(rg_arc, "rg_arc", "le_rep_graphique")));
  EXPECT_TRUE(hidden(conn_rep(rg_arc)));
  EXPECT_TRUE(hidden(label_rep(rg_arc)));
}

TEST_F(Arcs, AGeneratedNameTakenOnTheEntityIsTriedAgainWithTheNextNumber) {
  expect_committed([&] {
    bd_trans_begin();
    // Linked to the entity but to no relationship, this arc has nothing to be drawn to and serves
    // just to occupy a name on the entity.
    BdObjectKey taken = add("arc");
    link(taken, "arc", "le_repres_quills", v->repres_key);
    link(taken, "arc", "le_entite", entity.role);
    shell_write_text(&taken, attr("arc", "nom"), "Arc-2");
    bd_trans_end();
  });
  BdObjectKey rg_arc = new_arc(straight());
  // Arc-1 is free, yet Arc-3 is expected: numbering goes on from the arcs already there instead of
  // filling gaps. With one arc present it reaches 2, finds it taken and moves on to 3.
  EXPECT_EQ(text(arc_of(rg_arc), "arc", "nom"), "Arc-3");
}

TEST_F(Arcs, NewBoundsGiveTheConnectivityItsTextAndNewPointsMoveIt) {
  BdObjectKey rg_arc = new_arc(straight());
  BdObjectKey conn = conn_rep(rg_arc);
  GeoRect empty = surface(conn);  // no bounds: an empty text
  write_bounds(arc_of(rg_arc), "1", "N");
  GeoRect sized = surface(conn);
  // The margin of 100 demands a text that is really wider, so a difference of a few units from
  // rounding does not pass.
  EXPECT_GT(sized.x2 - sized.x1, empty.x2 - empty.x1 + 100);
  // The relationship's end moves down by 2000 (as moving its symbol does):
  // the connectivity follows; during a click with key state 6 the label stays.
  mdoc_view_part(v)->click_flag = 0;
  GeoRect label_before = surface(label_rep(rg_arc));
  Points p = straight();
  p[1].y -= 2000;
  GeoRect r = surface(relationship.rep);
  geo_rect_offset(&r, 0, -2000);
  expect_committed([&] {
    bd_trans_begin();
    // The symbol and the points change in one transaction, so the arc's end is at the symbol's
    // centre again when it commits: the box becomes -5000 to -3500 and the end goes from -2250 to
    // -4250.
    shell_write_rect(&relationship.rep, mdoc_attr(MDOC_A_REP_GRAPHIQUE_SURF), r);
    rg_pts_store(&rg_arc, attr("rg_arc", "les_points"), rg_pts_new(p.data(), 2));
    bd_trans_end();
  });
  GeoRect moved = surface(conn);
  // The connectivity sits just outside the relationship, not at the arc's end, so it drops by less
  // than 2000. Where the line meets the box at x 8000 it has fallen by 2000 * 6000 / 7000, about
  // 1714, and the check asks for more than 1000.
  EXPECT_LT(moved.y2, sized.y2 - 1000) << "the connectivity follows the relationship down";
  EXPECT_EQ(surface(label_rep(rg_arc)).y1, label_before.y1);
  GeoRect bounds = surface(linked(rg_arc, "rg_arc", "le_rep_graphique"));
  EXPECT_EQ(bounds.y1, p[1].y) << "the arc's rectangle follows its points";
}

TEST_F(Arcs, RepositionLabelsMovesTheLabelAndLeavesTheConnectivity) {
  BdObjectKey rg_arc = new_arc(straight());
  write_bounds(arc_of(rg_arc), "0", "N");
  BdObjectKey label = label_rep(rg_arc), conn = conn_rep(rg_arc);
  // Messages go to the object behind the rep_graphique, found through le_role, while the message
  // itself carries the rep_graphique to place.
  BdObjectKey kind = linked(label, "rep_graphique", "le_role");
  auto reposition = [&] {
    RgRepMessage m{RG_MSG_REPOSITION_LABELS, &label, v};
    expect_committed([&] {
      bd_trans_begin();
      EXPECT_EQ(rg_send(&kind, &m), 1);
      bd_trans_end();
    });
  };
  // This position dates from the arc's creation and still suits an empty connectivity. Writing the
  // bounds widened the connectivity without moving the label, which leaves the first reposition
  // something to do.
  GeoRect created = surface(label);
  reposition();
  GeoRect placed = surface(label);
  EXPECT_LT(placed.x2, created.x2) << "the wider connectivity pushes the label toward the entity";
  GeoRect conn_before = surface(conn);
  expect_committed([&] {
    bd_trans_begin();
    // Puts the label far from the arc, at a place it could not keep by chance. The second
    // reposition must bring it back to the same corner, which shows that the result depends on the
    // arc and not on where the label was.
    shell_write_rect(&label, mdoc_attr(MDOC_A_REP_GRAPHIQUE_SURF), GeoRect{100, -200, 300, -100});
    bd_trans_end();
  });
  reposition();
  EXPECT_EQ(surface(label).x1, placed.x1);
  EXPECT_EQ(surface(label).y1, placed.y1);
  EXPECT_EQ(surface(conn).x1, conn_before.x1);
}

TEST_F(Arcs, AnArcMadeElsewhereBetweenDrawnSymbolsGetsAStraightSymbol) {
  BdObjectKey arc = arc_made_elsewhere();
  BdObjectKey rg_arc = linked(arc, "arc", "le_rg_arc");
  ASSERT_FALSE(rg_arc.null);
  EXPECT_EQ(text(points_of_arc(rg_arc)), text(straight()));
  EXPECT_EQ(shell_read_number(&rg_arc, attr("rg_arc", "categorie"), nullptr), RG_LINE_FREE);
  EXPECT_TRUE(selected(linked(rg_arc, "rg_arc", "le_rep_graphique")));
  EXPECT_FALSE(conn_rep(rg_arc).null);
  EXPECT_EQ(text(arc, "arc", "nom"), "places") << "a given arc keeps its name";
}

TEST_F(Arcs, AnArcMovedToAnotherEntityFollowsItsSymbolAndGoesWhereItIsNotDrawn) {
  BdObjectKey line = new_arc(straight());
  BdObjectKey arc = arc_of(line);
  Drawn other = draw("entite", "SUPPLIER", GeoRect{1000, -7000, 3000, -5500});
  expect_committed([&] {
    bd_trans_begin();
    // Just the model's link is written. The line's own link to the entity symbol and its first
    // point have to follow from that, and both are checked below.
    shell_write_link(&arc, attr("arc", "le_entite"), &other.role);
    bd_trans_end();
  });
  EXPECT_EQ(handle(linked(line, "rg_arc", "le_rg_entite")), handle(other.symbol));
  EXPECT_EQ(text(points_of_arc(line)), text(Points{centre(surface(other.rep)), centre(surface(relationship.rep))}));
  // Moved to an entity whose symbol was cleared, the line cannot be drawn:
  // it goes with its texts, and the arc stays in the model.
  Drawn undrawn = draw("entite", "SHIPPER", GeoRect{1000, -11000, 3000, -9500});
  expect_committed([&] {
    bd_trans_begin();
    // Removes the symbol of SHIPPER but not the entity, leaving an entity in the model that an arc
    // can be linked to but not drawn to.
    diag_delete_representation(undrawn.rep, handle(undrawn.symbol));
    bd_trans_end();
  });
  // Fetched while the line still leads to them; once it is gone these links can no longer be
  // followed from it.
  BdObjectKey conn = conn_rep(line), label = label_rep(line);
  expect_committed([&] {
    bd_trans_begin();
    shell_write_link(&arc, attr("arc", "le_entite"), &undrawn.role);
    bd_trans_end();
  });
  // Compared with 1 rather than with 0, so any answer other than "live" counts as gone.
  for (BdObjectKey gone : {line, conn, label}) EXPECT_NE(bd_obj_is_live(&gone), 1);
  EXPECT_EQ(bd_obj_is_live(&arc), 1);
  EXPECT_TRUE(linked(arc, "arc", "le_rg_arc").null);
}

TEST_F(Arcs, AnArcMadeElsewhereIsDrawnOnTheDiagramOfItsRelationship) {
  BdObjectKey second{};
  expect_committed([&] {
    bd_trans_begin();
    second = add("diagramme");
    link(second, "diagramme", "le_repres_quills", v->repres_key);
    bd_trans_end();
  });
  MdocViewHold other(mdoc_view_of_object(&second));
  ASSERT_NE(other.get(), nullptr);
  GeoRect box{1000, -3000, 3000, -1500};
  BdObjectKey there{};
  // CUSTOMER now has a symbol on both diagrams. With two to choose from, the test can tell whether
  // the arc picks the one that shares a diagram with the relationship.
  expect_committed([&] { diag_create_entity_symbol(other.get(), &box, &entity.role, 0, &there); });
  // The relationship leaves the first diagram for the second.
  expect_committed([&] {
    // Once the relationship's symbol has moved over, the second diagram is the one place where
    // both ends are drawn, although arc_made_elsewhere() links the arc to the representation the
    // first view shows.
    bd_trans_begin();
    diag_delete_representation(relationship.rep, handle(relationship.symbol));
    bd_trans_end();
  });
  expect_committed(
      [&] { diag_create_relationship_symbol(other.get(), GeoRect{8000, -3000, 10000, -1500}, &relationship.role, 0); });
  BdObjectKey arc = arc_made_elsewhere();
  BdObjectKey rg_arc = linked(arc, "arc", "le_rg_arc");
  ASSERT_FALSE(rg_arc.null);
  EXPECT_EQ(handle(linked(rg_arc, "rg_arc", "le_rg_entite")), handle(there)) << "not the first diagram's symbol";
  BdObjectKey rep = linked(rg_arc, "rg_arc", "le_rep_graphique");
  EXPECT_EQ(handle(linked(rep, "rep_graphique", "le_diagramme")), handle(second));
}

TEST_F(Arcs, ALongerNameWidensTheLabel) {
  BdObjectKey rg_arc = new_arc(straight());
  GeoRect before = surface(label_rep(rg_arc));
  BdObjectKey arc = arc_of(rg_arc);
  expect_committed([&] {
    bd_trans_begin();
    shell_write_text(&arc, attr("arc", "nom"), "is placed by the customer");
    bd_trans_end();
  });
  GeoRect after = surface(label_rep(rg_arc));
  EXPECT_GT(after.x2 - after.x1, before.x2 - before.x1 + 1000);
  // The added 1 allows the label's right edge to touch the connectivity's left edge but not to
  // pass it.
  EXPECT_LT(after.x2, surface(conn_rep(rg_arc)).x1 + 1) << "still beyond the connectivity";
}

// The texts an arc's text symbol draws on a picture, each run as "[text]",
// an underlined one as "_[text]".
std::string drawn_texts(MdocView* v, const BdObjectKey& text_kind, const GeoRect& surface) {
  // The request receives the picture when the port is closed, so it has to live until then, and
  // its picture must not be read before gp_close_port().
  GpPictureRequest req{GeoRect{0, -10000, 12000, 0}, 0};
  MmHandle port = 0;
  gp_open_port(&port, GP_PORT_PICTURE, reinterpret_cast<uintptr_t>(&req));
  RgDrawMessage m{RG_MSG_DRAW, port, &surface, &RG_BLACK, &RG_WHITE, &RG_BLACK, nullptr, v};
  BdObjectKey kind = text_kind;
  rg_send(&kind, &m);
  gp_close_port(&port);
  const auto* b = static_cast<const uint8_t*>(mm_deref(req.picture, 0));
  uint32_t size = mm_size(req.picture);
  constexpr uint16_t kTextOut = 0x0521, kCreateFont = 0x02FB;
  // In the 16-bit font description five two-byte fields take bytes 0 to 9, italic is byte 10 and
  // underline byte 11.
  constexpr uint32_t kUnderlineByte = 11;
  std::string out;
  bool underlined = false;
  // The 18 bytes skipped after the picture's own header are the standard metafile header. Each
  // record then starts with six bytes, a four-byte length and a two-byte function, and the loop
  // condition makes sure those six are inside the block before they are read.
  for (uint32_t at = GP_PICTURE_HEADER + 18; at + 6 <= size;) {
    // Lengths are stored low byte first and count 16-bit words including the record's own header,
    // hence the doubling when the loop advances.
    uint32_t words = b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
    uint16_t function = static_cast<uint16_t>(b[at + 4] | b[at + 5] << 8);
    const uint8_t* params = b + at + 6;
    // The font created last is taken as the one in use; selecting a font is not followed. The
    // result therefore holds for drawing that creates a font right before the text it is meant
    // for.
    if (function == kCreateFont) underlined = params[kUnderlineByte] != 0;
    if (function == kTextOut) {
      // A text record holds the character count, then the characters, then the position. The count
      // is needed because the characters have no closing zero.
      uint16_t count = static_cast<uint16_t>(params[0] | params[1] << 8);
      out += (underlined ? "_[" : "[") + std::string(reinterpret_cast<const char*>(params + 2), count) + "]";
    }
    // A record cannot be shorter than its three-word header. A length of 0 would keep the loop on
    // the same spot for good, so the walk stops here.
    if (words < 3) break;
    at += words * 2;
  }
  // Released after the texts have been copied into the string, since b points into this block.
  mm_release(req.picture, 1);
  return out;
}

TEST_F(Arcs, AnIdentifyingConnectivityDrawsItsBoundsUnderlinedAndItsMarkersPlain) {
  // The texts are drawn at normal size and left out otherwise, so without this each picture would
  // be empty. The end of the test clears it to check that.
  v->normal_size[0] = 1;
  BdObjectKey rg_arc = new_arc(straight());
  BdObjectKey arc = arc_of(rg_arc);
  write_bounds(arc, "1", "1");
  BdObjectKey conn = linked(arc, "arc", "le_rg_conn");
  // Wide enough for the longest text drawn here, so the symbol's real width cannot cut a run
  // short.
  GeoRect wide{4000, -3000, 7000, -1500};
  EXPECT_EQ(drawn_texts(v, conn, wide), "[1,1]");
  expect_committed([&] {
    bd_trans_begin();
    shell_write_bool(&arc, attr("arc", "code_ident"), 1);
    bd_trans_end();
  });
  EXPECT_EQ(drawn_texts(v, conn, wide), "_[1,1]");
  expect_committed([&] {
    bd_trans_begin();
    shell_write_bool(&arc, attr("arc", "code_alter1"), 1);
    bd_trans_end();
  });
  // Two runs appear because the font changes between them. The first is the marker part with its
  // trailing space, the same four characters that the marker count of diag_connectivity_text()
  // covers.
  EXPECT_EQ(drawn_texts(v, conn, wide), "[<1> ]_[1,1]");
  mdoc_view_part(v)->conns_shown = 0;
  EXPECT_EQ(drawn_texts(v, conn, wide), "") << "connectivities not shown";
  // Shown again before normal size is taken away, so that each of the two conditions is seen to
  // suppress the text by itself.
  mdoc_view_part(v)->conns_shown = 1;
  v->normal_size[0] = 0;
  EXPECT_EQ(drawn_texts(v, conn, wide), "") << "not at normal size";
}

TEST_F(Arcs, TheLabelDrawsTheDisplayedDescriptorWhileLabelsAreShown) {
  v->normal_size[0] = 1;
  BdObjectKey rg_arc = new_arc(straight());
  BdObjectKey arc = arc_of(rg_arc);
  BdObjectKey label = linked(arc, "arc", "le_rg_libelle");
  GeoRect wide{4000, -3000, 7000, -1500};
  EXPECT_EQ(drawn_texts(v, label, wide), "[Arc-1]");
  expect_committed([&] {
    bd_trans_begin();
    shell_write_text(&arc, attr("arc", "alias"), "PLC");
    bd_trans_end();
  });
  // The label follows the attribute the diagram is told to display. The alias was committed before
  // this switch, and changing the view's setting is enough to change what is drawn.
  mdoc_view_part(v)->descriptor_arc = attr("arc", "alias");
  EXPECT_EQ(drawn_texts(v, label, wide), "[PLC]");
  mdoc_view_part(v)->labels_shown = 0;
  EXPECT_EQ(drawn_texts(v, label, wide), "");
}

TEST_F(Arcs, TheTextSymbolsAnswerTheirOwnMessages) {
  BdObjectKey rg_arc = new_arc(straight());
  BdObjectKey conn = linked(arc_of(rg_arc), "arc", "le_rg_conn");
  BdObjectKey label = linked(arc_of(rg_arc), "arc", "le_rg_libelle");
  GeoRect r{};
  RgMoveMessage move{RG_MSG_MOVE_BY, &r, 100, 100, nullptr, &conn, nullptr, v};
  EXPECT_EQ(rg_send(&conn, &move), 0) << "the connectivity is not moved";
  RgCodeMessage can_delete{RG_MSG_CAN_DELETE};
  // The texts refuse to be deleted by themselves and the line agrees, as they go away together
  // with it.
  EXPECT_EQ(rg_send(&conn, &can_delete), 0);
  EXPECT_EQ(rg_send(&label, &can_delete), 0);
  EXPECT_EQ(rg_send(&rg_arc, &can_delete), 1);
  RgViewMessage exclude{RG_MSG_EXCLUDE, v};
  EXPECT_EQ(rg_send(&conn, &exclude), 0);
  mdoc_view_part(v)->conns_shown = 0;
  // Exclusion follows each kind's own setting: switching connectivities off excludes the
  // connectivity and leaves the label in.
  EXPECT_EQ(rg_send(&conn, &exclude), 1) << "connectivities not shown";
  EXPECT_EQ(rg_send(&label, &exclude), 0);
}

TEST_F(Arcs, ShowInDiagramOnAnArcSelectsItsSymbolAlone) {
  BdObjectKey rg_arc = new_arc(straight());
  BdObjectKey rep = linked(rg_arc, "rg_arc", "le_rep_graphique");
  // Everything is deselected first because creating the arc left its line selected. With the
  // entity selected instead, the test sees both halves of the result: the line gains the selection
  // and the entity loses it.
  set_selected(reps(), false);
  set_selected({entity.rep}, true);
  BdObjectKey arc = arc_of(rg_arc);
  RgCodeMessage show{DIAG_MSG_SHOW};
  EXPECT_EQ(rg_send(&arc, &show), 1);
  EXPECT_TRUE(selected(rep));
  EXPECT_FALSE(selected(entity.rep));
}

TEST_F(Arcs, HidingAnArcHidesItsTexts) {
  BdObjectKey rg_arc = new_arc(straight());
  RgCodeMessage can_hide{RG_MSG_CAN_HIDE};
  expect_committed([&] {
    bd_trans_begin();
    // Asking the line whether it can be hidden already writes the hidden state of its texts, so
    // the question has to be put inside a transaction.
    EXPECT_EQ(rg_send(&rg_arc, &can_hide), 1);
    bd_trans_end();
  });
  EXPECT_TRUE(hidden(conn_rep(rg_arc)));
  EXPECT_TRUE(hidden(label_rep(rg_arc)));
}

// Clearing an arc's line takes its connectivity and label off the diagram
// with it, in one undo step; the arc stays in the model.
TEST_F(Arcs, ClearingASymbolTakesTheLinesOfItsArcsWithTheirTexts) {
  // Runs once for each end. Undo brings back the first pass's line, so the second pass draws
  // another arc between the same two symbols and checks that one.
  for (Drawn* cleared : {&entity, &relationship}) {
    BdObjectKey line = new_arc(straight());
    BdObjectKey arc = arc_of(line), conn = conn_rep(line), label = label_rep(line);
    expect_committed([&] {
      bd_trans_begin();
      diag_delete_representation(cleared->rep, handle(cleared->symbol));
      bd_trans_end();
    });
    for (BdObjectKey gone : {line, conn, label}) EXPECT_NE(bd_obj_is_live(&gone), 1);
    EXPECT_EQ(bd_obj_is_live(&arc), 1) << "the arc stays in the model";
    ASSERT_TRUE(bd_can_undo());
    bd_undo_step();
    EXPECT_EQ(bd_obj_is_live(&line), 1) << "one undo step brings the symbol and the line back";
    EXPECT_EQ(handle(linked(line, "rg_arc", cleared == &entity ? "le_rg_entite" : "le_rg_asso")),
              handle(cleared->symbol));
  }
}

TEST_F(Arcs, ClearingAnArcsLineTakesItsTextsWithIt) {
  BdObjectKey rg_arc = new_arc(straight());
  BdObjectKey arc = arc_of(rg_arc), rep = linked(rg_arc, "rg_arc", "le_rep_graphique");
  BdObjectKey conn = conn_rep(rg_arc), label = label_rep(rg_arc);
  set_selected(reps(), false);
  // The command works on the selection, so the line is selected alone; the texts then go because
  // of the line and not because they were selected too. The command is called outside a
  // transaction of the test's.
  set_selected({rep}, true);
  mdoc_batch_command(v, RG_MSG_CAN_DELETE);
  EXPECT_NE(bd_obj_is_live(&rep), 1);
  EXPECT_NE(bd_obj_is_live(&conn), 1);
  EXPECT_NE(bd_obj_is_live(&label), 1);
  EXPECT_EQ(bd_obj_is_live(&arc), 1) << "the model keeps the arc";
  ASSERT_TRUE(bd_can_undo());
  bd_undo_step();
  EXPECT_EQ(bd_obj_is_live(&conn), 1);
  EXPECT_EQ(bd_obj_is_live(&label), 1);
}

TEST_F(Arcs, OnlyAClickWithCtrlAndAltKeepsTheLabelsWhereTheyAre) {
  static uint16_t seen;
  StandIn<DiagToolRoutine> pointer(diag_pointer_tool_hook,
                                   [](MdocView* view, GeoPoint, uint16_t) { seen = mdoc_view_part(view)->click_flag; });
  const struct {
    uint16_t etat;
    uint16_t flag;
  } cases[] = {{0, 1}, {WIN_KEY_SHIFT, 1}, {WIN_KEY_CTRL | WIN_KEY_ALT, 0}};
  for (const auto& c : cases) {
    // Neither 0 nor 1, so a click that does not reach the pointer tool shows up as 99.
    seen = 99;
    diag_tool_click(v, GeoPoint{5000, -5000}, c.etat);
    EXPECT_EQ(seen, c.flag) << c.etat;
    EXPECT_EQ(mdoc_view_part(v)->click_flag, 1) << "after the click";
  }
}

// The arc tools through the tracking loop, with a hit test that finds the
// two symbols by their rectangles.
class ArcTool : public Arcs {
 protected:
  static int16_t boxes(MdocView* view, GeoPoint p, BdObjectKey* rep, BdObjectKey* kind) {
    // The third symbol stays default-constructed in tests that do not draw it; it is skipped when
    // its key is null or its handle is zero. The first box containing the point wins, and over
    // empty space the two results are left as they were.
    for (const Drawn* d : {&current->entity, &current->relationship, &current->third})
      if (!d->rep.null && bd_key_handle(&d->rep) && geo_rect_contains_point(current->surface(d->rep), p)) {
        *rep = d->rep;
        *kind = d->symbol;
        return 1;
      }
    (void)view;
    return 0;
  }
  void SetUp() override {
    Arcs::SetUp();
    current = this;
  }
  // Presses at each point in turn; the last ends the drawing.
  ErrCode draw_with_tool(uint16_t category, const std::vector<GeoPoint>& presses, uint16_t state = 0) {
    StandIn<DiagHitTest> hit(diag_tool_hit_test, boxes);
    // The first press is already under way when the tool starts, so it contributes a start and a
    // release. Each further point adds a move, a press and a release: two points make five steps
    // and three points eight.
    std::vector<GestureStep> steps{{WIN_TRACK_START, presses[0]}, {WIN_TRACK_UP | WIN_TRACK_BUTTON, presses[0]}};
    for (size_t i = 1; i < presses.size(); ++i) {
      steps.push_back({WIN_TRACK_UP | WIN_TRACK_MOVED, presses[i]});
      steps.push_back({WIN_TRACK_DOWN | WIN_TRACK_BUTTON, presses[i]});
      steps.push_back({WIN_TRACK_UP | WIN_TRACK_BUTTON, presses[i]});
    }
    return play_gesture(steps, [&] { diag_tool_arc(v, category, presses[0], state); });
  }

 public:
  BdObjectKey last_arc() {
    BdObjectKey found{};
    found.null = 1;
    // Keeps going to the end so that the last arc listed is returned, which the tests take to be
    // the newest. With no arc the key comes back marked null.
    for (const BdObjectKey& r : reps())
      if (class_of(kind_of(r)) == bd_class_by_name("rg_arc")) found = kind_of(r);
    return found;
  }
  static ArcTool* current;

 protected:
  uint32_t arcs() {
    uint32_t n = 0;
    for (const BdObjectKey& r : reps())
      if (class_of(kind_of(r)) == bd_class_by_name("rg_arc")) ++n;
    return n;
  }
  Drawn third{};
};
ArcTool* ArcTool::current = nullptr;

TEST_F(ArcTool, DrawnFromTheRelationshipTheArcStoresItsPointsFromTheEntity) {
  // The bend lies on empty space below both boxes, so pressing there adds a point instead of
  // ending the arc. The presses inside the boxes are off centre, yet the stored ends are the
  // centres: (2000, -2250), (5500, -6000), (9000, -2250).
  GeoPoint bend{5500, -6000};
  ASSERT_EQ(draw_with_tool(RG_LINE_FREE, {GeoPoint{9500, -2000}, bend, GeoPoint{1500, -2000}}), 0);
  ASSERT_EQ(arcs(), 1u);
  BdObjectKey rg_arc = last_arc();
  Points expected{centre(surface(entity.rep)), bend, centre(surface(relationship.rep))};
  EXPECT_EQ(text(points_of_arc(rg_arc)), text(expected));
  EXPECT_EQ(handle(linked(rg_arc, "rg_arc", "le_rg_asso")), bd_key_handle(&relationship.symbol));
}

// A relationship diagonal from the entity, with PLACES straight beside the
// entity where a right-angled rubber band locks to: every tool ends its arc
// on the symbol under the pointer, not on the one the locked band reaches.
TEST_F(ArcTool, EveryToolEndsTheArcOnTheSymbolReleasedOver) {
  third = draw("association", "OWNS", GeoRect{8000, -9000, 10000, -7500});
  const uint16_t categories[] = {RG_LINE_RIGHT_ANGLE, RG_LINE_FREE, RG_LINE_CURVE};
  for (uint16_t category : categories) {
    // The arcs of earlier passes stay on the diagram, so each pass counts from what it found.
    uint32_t before = arcs();
    // The move is 8000 across and 6500 down, so a right-angled band locks to the level axis and
    // reaches x 9500 at the entity's height. That is inside PLACES, while the pointer is over
    // OWNS.
    ASSERT_EQ(draw_with_tool(category, {GeoPoint{1500, -2000}, GeoPoint{9500, -8500}}), 0);
    ASSERT_EQ(arcs(), before + 1) << category;
    BdObjectKey rg_arc = last_arc();
    EXPECT_EQ(handle(linked(rg_arc, "rg_arc", "le_rg_asso")), handle(third.symbol)) << category;
    EXPECT_EQ(shell_read_number(&rg_arc, attr("rg_arc", "categorie"), nullptr), category);
    Points p = points_of_arc(rg_arc);
    ASSERT_GE(p.size(), 2u);
    // The ends are compared alone because the number of points in between depends on the category.
    EXPECT_EQ(text(Points{p.front(), p.back()}), text(Points{centre(surface(entity.rep)), centre(surface(third.rep))}))
        << category;
    if (category == RG_LINE_RIGHT_ANGLE) {
      for (size_t i = 1; i < p.size(); ++i)
        EXPECT_TRUE(p[i].x == p[i - 1].x || p[i].y == p[i - 1].y) << text(p) << " is squared";
    }
  }
}

// A right-angled band still bends where it is locked: a bend point on empty
// space is fixed on the axis, not under the pointer.
TEST_F(ArcTool, ARightAngledBendIsFixedOnTheLockedAxis) {
  third = draw("association", "OWNS", GeoRect{8000, -9000, 10000, -7500});
  // From the entity's centre at (2000, -2250) the second press is 300 across and 5750 down, so the
  // band locks to the upright axis. The bend is stored at x 2000 although the pointer was at 2300.
  ASSERT_EQ(draw_with_tool(RG_LINE_RIGHT_ANGLE, {GeoPoint{1500, -2000}, GeoPoint{2300, -8000}, GeoPoint{9500, -8500}}),
            0);
  ASSERT_EQ(arcs(), 1u);
  Points p = points_of_arc(last_arc());
  ASSERT_GE(p.size(), 3u) << text(p);
  EXPECT_EQ(p[1].x, centre(surface(entity.rep)).x) << text(p) << ": the bend lies straight below the entity";
  EXPECT_EQ(handle(linked(last_arc(), "rg_arc", "le_rg_asso")), handle(third.symbol));
}

// Pressed right on the symbols' centres, with no bend between, a
// right-angled arc still runs the whole way: out of its start along the
// locked axis, then at a right angle into the centre of the other symbol.
TEST_F(ArcTool, ARightAngledArcPressedOnTheCentresRunsBothLegs) {
  // The centres are (2000, -2250) and (9000, -8250), 7000 apart across and 6000 down, so the first
  // leg is level from either end. Starting at the entity puts the elbow at (9000, -2250), starting
  // at the relationship at (2000, -8250). The stored order begins with the entity both times.
  third = draw("association", "OWNS", GeoRect{8000, -9000, 10000, -7500});
  GeoPoint e = centre(surface(entity.rep)), r = centre(surface(third.rep));
  struct Case {
    const char* name;
    GeoPoint from, to;
    GeoPoint elbow;  // the first leg follows the longer side from where it starts
  } cases[] = {
      {"from the entity", e, r, GeoPoint{r.x, e.y}},
      {"from the relationship", r, e, GeoPoint{e.x, r.y}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(draw_with_tool(RG_LINE_RIGHT_ANGLE, {c.from, c.to}), 0);
    EXPECT_EQ(text(points_of_arc(last_arc())), text(Points{e, c.elbow, r})) << c.name;
  }
}

TEST_F(ArcTool, ASecondSymbolOfTheSameKindOrEmptySpaceAtTheStartDrawsNothing) {
  third = draw("entite", "ORDER", GeoRect{1000, -8000, 3000, -6500});
  // Beeps are counted from here because the counter may already have moved. Each refused drawing
  // is expected to sound once, and the tool still returns 0.
  unsigned beeps = pl::beep_count();
  ASSERT_EQ(draw_with_tool(RG_LINE_FREE, {GeoPoint{1500, -2000}, GeoPoint{1500, -7000}}), 0);
  ASSERT_EQ(draw_with_tool(RG_LINE_FREE, {GeoPoint{5000, -9000}, GeoPoint{1500, -2000}}), 0);
  EXPECT_EQ(arcs(), 0u);
  EXPECT_EQ(pl::beep_count(), beeps + 2);
}

TEST_F(ArcTool, AShiftClickOnASelectedArcSetsTheCategoryOfEverySelectedArc) {
  BdObjectKey first = new_arc(straight());
  third = draw("association", "OWNS", GeoRect{8000, -8000, 10000, -6500});
  Points down{centre(surface(entity.rep)), centre(surface(third.rep))};
  MmHandle block = rg_pts_new(down.data(), 2);
  BdObjectKey second{};
  expect_committed([&] { diag_create_arc_symbol(v, &entity.symbol, &third.symbol, &second, block, 2, nullptr, 1, 0); });
  // The block made for the call is released here once the symbol has been created;
  // diag_create_arc_symbol() leaves that to its caller.
  mm_release(block, 0);
  set_selected({linked(first, "rg_arc", "le_rep_graphique"), linked(second, "rg_arc", "le_rep_graphique")}, true);
  // Reports the newest arc wherever the click falls, so the test does not depend on how near the
  // line the point is. That arc is second, which is selected, and so the click applies to the
  // whole selection.
  StandIn<DiagHitTest> hit(diag_tool_hit_test, [](MdocView*, GeoPoint, BdObjectKey* rep, BdObjectKey* kind) -> int16_t {
    *kind = current->last_arc();
    *rep = linked(*kind, "rg_arc", "le_rep_graphique");
    return 1;
  });
  ASSERT_EQ(play_gesture({{WIN_TRACK_START, GeoPoint{5000, -4000}}},
                         [&] { diag_tool_arc(v, RG_LINE_CURVE, GeoPoint{5000, -4000}, WIN_KEY_SHIFT); }), 0);
  EXPECT_EQ(shell_read_number(&first, attr("rg_arc", "categorie"), nullptr), RG_LINE_CURVE);
  EXPECT_EQ(shell_read_number(&second, attr("rg_arc", "categorie"), nullptr), RG_LINE_CURVE);
}

TEST_F(ArcTool, AShiftClickOnAnUnselectedArcSquaresOnlyThatArc) {
  BdObjectKey first = new_arc(straight());
  third = draw("association", "OWNS", GeoRect{8000, -8000, 10000, -6500});
  Points down{centre(surface(entity.rep)), centre(surface(third.rep))};
  MmHandle block = rg_pts_new(down.data(), 2);
  BdObjectKey other{};
  expect_committed([&] { diag_create_arc_symbol(v, &entity.symbol, &third.symbol, &other, block, 2, nullptr, 0, 0); });
  mm_release(block, 0);
  set_selected({linked(first, "rg_arc", "le_rep_graphique")}, true);
  StandIn<DiagHitTest> hit(diag_tool_hit_test, [](MdocView*, GeoPoint, BdObjectKey* rep, BdObjectKey* kind) -> int16_t {
    *kind = current->last_arc();
    *rep = linked(*kind, "rg_arc", "le_rep_graphique");
    return 1;
  });
  ASSERT_EQ(play_gesture({{WIN_TRACK_START, GeoPoint{5000, -2250}}},
                         [&] { diag_tool_arc(v, RG_LINE_RIGHT_ANGLE, GeoPoint{5000, -2250}, WIN_KEY_SHIFT); }),
            0);
  // The hit test answers with last_arc(), so the test means something only if that is the
  // unselected arc.
  ASSERT_EQ(handle(last_arc()), handle(other));
  EXPECT_EQ(shell_read_number(&other, attr("rg_arc", "categorie"), nullptr), RG_LINE_RIGHT_ANGLE);
  EXPECT_EQ(shell_read_number(&first, attr("rg_arc", "categorie"), nullptr), RG_LINE_FREE)
      << "a selected arc other than the clicked one keeps its category";
  Points p = points_of_arc(other);
  // The arc began as two points, (2000, -2250) and (9000, -7250), which share neither coordinate.
  // Squaring it needs at least one point more.
  EXPECT_GT(p.size(), 2u) << "the diagonal gets an elbow";
  for (size_t i = 1; i < p.size(); ++i)
    EXPECT_TRUE(p[i].x == p[i - 1].x || p[i].y == p[i - 1].y) << text(p) << " is squared";
}

TEST_F(ArcTool, WithTheToolsVariantTheArcFormOpensAtTheReleasePoint) {
  GeoPoint release = centre(surface(entity.rep));
  Points drawn{centre(surface(relationship.rep)), release};
  pl::HWND form = open_form([&] {
    mdoc_view_part(v)->arc_tool_variant = 1;  // as the palette gives it, once the window is active
    // Filled in by hand with what the tracking loop would have gathered, so the end of the tool
    // can be run without a gesture. The drawing goes from the relationship to the entity, which
    // makes the stored points the reverse of those passed.
    DiagArcDrawData data{};
    data.view = v;
    data.ended = 1;
    data.first_kind = relationship.symbol;
    data.last_kind = entity.symbol;
    data.release = release;
    diag_arc_tool_end(v, rg_pts_new(drawn.data(), 2), 2, &data, RG_LINE_FREE);
  });
  ASSERT_EQ(text_of(form), "Arc");
  EXPECT_EQ(arcs(), 1u) << "the arc exists while its form is open";
  EXPECT_EQ(text(points_of_arc(last_arc())), text(straight())) << "from the entity";
  GeoRect placed{};
  win_get_rect(form, WIN_RECT_WORLD, &placed, nullptr);
  // Converts the point in place, so from here on release is in screen coordinates. This must come
  // after the form has opened, because the closure reads the same variable in world coordinates.
  gp_world_to_screen_point(v->port, &release);
  EXPECT_NEAR(placed.x1, release.x, 60);
  EXPECT_NEAR(placed.y2, release.y, 60);
  press(2);
}

// The in-place arc form, opened by the magnifying glass on the arc's line.
class ArcForm : public Arcs {};

TEST_F(ArcForm, TheDescriptorsFieldIsBoundByTheDiagramsOption) {
  for (uint16_t option = 0; option < 3; ++option) {
    // Each option has a dialog of its own, numbered 20020 to 20022. The descriptor's field stays
    // third and on control 10 in all of them; what changes is the attribute it is bound to.
    OccedFormSpec spec = diag_arc_form(option);
    EXPECT_EQ(spec.dialog, 20020 + option);
    ASSERT_EQ(spec.groups[0].count, 6u);
    const char* const names[3] = {"nom", "nom_code", "alias"};
    EXPECT_STREQ(static_cast<const char*>(spec.groups[0].fields[2].attribute), names[option]);
    EXPECT_EQ(spec.groups[0].fields[2].control, 10u);
  }
}

TEST_F(ArcForm, TheGlassOnTheLineOpensTheFormAndANewMinMovesTheConnectivity) {
  BdObjectKey rg_arc = new_arc(straight());
  BdObjectKey arc = arc_of(rg_arc), conn = conn_rep(rg_arc);
  GeoRect before = surface(conn);
  win_activate(v->window);
  driver->settle();
  click_at(GeoPoint{5000, -2250}, pl::kCtrl);
  pl::HWND form = pl::GetActiveWindow();
  ASSERT_EQ(text_of(form), "Arc");
  EXPECT_EQ(text_of(pl::GetDlgItem(form, 9)), "&Name") << "the caption of the displayed descriptor";
  EXPECT_EQ(text_of(pl::GetDlgItem(form, 10)), "Arc-1");
  pl::SetWindowText(pl::GetDlgItem(form, 4), "1");
  press(1);
  EXPECT_NE(pl::GetActiveWindow(), form);
  EXPECT_EQ(text(arc, "arc", "conn_min"), "1");
  EXPECT_GT(surface(conn).x2 - surface(conn).x1, before.x2 - before.x1) << "the connectivity now shows \"1,\"";
}

// The entity, relationship and attribute forms, opened on the program's
// thread by a click with the magnifying glass.
class ModelForms : public Arcs {
 protected:
  uint16_t focused(pl::HWND form) {
    uint16_t id = 0;
    dlg_get_focus_item(form, &id);
    return id;
  }
  // The names belong to the ent_ass object behind an entity or a relationship, and that is the
  // object these forms edit.
  BdObjectKey ea_of(const Drawn& d, const char* cls) { return linked(d.role, cls, "le_ent_ass"); }
};

TEST_F(ModelForms, TheEntityFormPutsTheCursorInTheDisplayedDescriptor) {
  BdObjectKey ea = ea_of(entity, "entite");
  const struct {
    uint16_t option;
    uint16_t focus;
  } cases[] = {{0, 4}, {1, 5}, {2, 6}};
  // The form is closed without storing at the end of each pass, so the next one opens on unchanged
  // data with another option.
  for (const auto& c : cases) {
    mdoc_view_part(v)->descriptor_option = c.option;
    pl::HWND form = open_form([&] { diag_edit_in_place(v, &ea, bd_class_by_name("ent_ass"), v->window, {}, {}); });
    ASSERT_EQ(text_of(form), "Entity");
    EXPECT_EQ(focused(form), c.focus) << c.option;
    EXPECT_EQ(text_of(pl::GetDlgItem(form, 4)), "CUSTOMER") << "the name keeps its place";
    press(2);
  }
}

TEST_F(ModelForms, TheRelationshipFormStoresTheNameAndWhetherItIsShown) {
  BdObjectKey ea = ea_of(relationship, "association");
  pl::HWND form = open_form([&] { diag_edit_in_place(v, &ea, bd_class_by_name("ent_ass"), v->window, {}, {}); });
  ASSERT_EQ(text_of(form), "Relationship");
  pl::SetWindowText(pl::GetDlgItem(form, 4), "ORDERS");
  // Control 10 is the field the relationship form has beyond the three descriptors. Setting the
  // check does not notify the form, hence the press that follows.
  dlg_set_check(form, 10, 1);
  press(10);  // the box tells the form it changed
  press(1);
  EXPECT_NE(pl::GetActiveWindow(), form);
  EXPECT_EQ(text(ea, "ent_ass", "nom"), "ORDERS");
  EXPECT_TRUE(shell_read_bool(&ea, attr("ent_ass", "nom_montre")));
}

TEST_F(ModelForms, AnAlternateIdentifiersAttributeCannotBeMadeNullable) {
  BdObjectKey ea = ea_of(entity, "entite");
  for (uint16_t alternate : {0, 1}) {
    BdObjectKey a{};
    expect_committed([&] {
      bd_trans_begin();
      a = add("attribut");
      link(a, "attribut", "le_ent_ass", ea);
      link(a, "attribut", "le_repres_quills", v->repres_key);
      shell_write_text(&a, attr("attribut", "nom"), alternate ? "number" : "notes");
      shell_write_bool(&a, attr("attribut", "code_alter1"), alternate);
      // Gives the two attributes of the entity different sequence numbers, 10 and 11.
      shell_write_number(&a, attr("attribut", "sequence"), 10u + alternate);
      bd_trans_end();
    });
    pl::HWND form = open_form([&] { diag_edit_in_place(v, &a, bd_class_by_name("attribut"), v->window, {}, {}); });
    ASSERT_EQ(text_of(form), "Attribute");
    EXPECT_EQ(dlg_item_is_enabled(form, DIAG_FORM_NULL_POSSIBLE), !alternate);
    press(2);
  }
}

// Arcs between the symbols the entity and relationship tools make, drawn
// with the arc tool of the main palette through the tool dispatcher.
class ArcsOnSymbols : public MeasuredView {
 protected:
  // Returns the last symbol of the class, or a key marked null when there is none, so a caller can
  // tell that nothing was drawn.
  BdObjectKey symbol_rep(const char* symbol_class) {
    BdObjectKey found{};
    found.null = 1;
    for (const BdObjectKey& r : reps())
      if (class_of(kind_of(r)) == bd_class_by_name(symbol_class)) found = r;
    return found;
  }
};

TEST_F(ArcsOnSymbols, AnArcDrawnFromTheRelationshipFollowsItWhenItMoves) {
  v->normal_size[0] = 1;
  mdoc_view_part(v)->conns_shown = mdoc_view_part(v)->labels_shown = 1;
  expect_committed([&] { diag_tool_new_entity(v, GeoPoint{2000, -3000}); });
  expect_committed([&] { diag_tool_new_relationship(v, GeoPoint{9000, -3000}); });
  BdObjectKey entity_rep = symbol_rep("rg_entite"), relationship_rep = symbol_rep("rg_asso");
  // The tools choose the size of what they place, so the centres are read back instead of being
  // taken from the clicked points.
  GeoPoint e = centre(surface(entity_rep)), r = centre(surface(relationship_rep));
  // Drawn from the relationship to the entity, against the stored order. The last press over the
  // entity ends the drawing, so no release follows it.
  ASSERT_EQ(play_gesture({{WIN_TRACK_START, r},
                          {WIN_TRACK_UP | WIN_TRACK_BUTTON, r},
                          {WIN_TRACK_UP | WIN_TRACK_MOVED, e},
                          {WIN_TRACK_DOWN | WIN_TRACK_BUTTON, e}},
                         [&] { diag_tool_action(v, r, 0, 0, DIAG_TOOL_ARC_FREE); }),
            0);
  BdObjectKey arc_rep = symbol_rep("rg_arc");
  ASSERT_FALSE(arc_rep.null);
  BdObjectKey rg_arc = kind_of(arc_rep), arc = linked(rg_arc, "rg_arc", "le_arc");
  uint32_t n = 0;
  MmHandle block = rg_pts_read(&rg_arc, attr("rg_arc", "les_points"), &n);
  // Copies the points out, which lets the block be dropped at once and the variable be used again
  // for the read after the move.
  Points p = points_of(block);
  rg_pts_drop(block);
  EXPECT_EQ(text(p), text(Points{e, r})) << "entity first";
  expect_committed([&] {
    bd_trans_begin();
    shell_write_text(&arc, attr("arc", "conn_min"), "1");
    shell_write_text(&arc, attr("arc", "conn_max"), "1");
    shell_write_bool(&arc, attr("arc", "code_ident"), 1);
    bd_trans_end();
  });
  BdObjectKey conn = linked(arc, "arc", "le_rg_conn"), label = linked(arc, "arc", "le_rg_libelle");
  BdObjectKey conn_rep = linked(conn, "rg_conn", "le_rep_graphique");
  BdObjectKey label_rep = linked(label, "rg_libelle", "le_rep_graphique");
  EXPECT_EQ(drawn_texts(v, conn, surface(conn_rep)), "_[1,1]");
  GeoRect conn_before = surface(conn_rep), label_before = surface(label_rep);
  // The relationship alone moves down by 3000.
  set_selected(reps(), false);
  // The entity is left unselected, so one end of the arc stays and the other moves. Moving both
  // would shift the whole arc and not show that an end follows its symbol.
  set_selected({relationship_rep}, true);
  expect_committed([&] {
    bd_trans_begin();
    GeoRect none{};
    RgMoveMessage move{RG_MSG_MOVE_BY, &none, 0, -3000, nullptr, nullptr, nullptr, v};
    mdoc_move_selection(v, &move, nullptr, nullptr);
    bd_trans_end();
  });
  GeoPoint moved = centre(surface(relationship_rep));
  ASSERT_EQ(moved.y, r.y - 3000);
  block = rg_pts_read(&rg_arc, attr("rg_arc", "les_points"), &n);
  p = points_of(block);
  rg_pts_drop(block);
  EXPECT_EQ(text(p), text(Points{e, moved})) << "the arc's end follows its relationship";
  EXPECT_LT(surface(conn_rep).y2, conn_before.y2 - 1000) << "the connectivity follows";
  // The label lies further from the relationship than the connectivity, and a point further from
  // the moving end drops less. Its limit is therefore 500 where the connectivity's is 1000.
  EXPECT_LT(surface(label_rep).y2, label_before.y2 - 500) << "the label follows";
}

TEST_F(ArcsOnSymbols, HidingAnEntityHidesItsArcsWithTheirTexts) {
  expect_committed([&] { diag_tool_new_entity(v, GeoPoint{2000, -3000}); });
  expect_committed([&] { diag_tool_new_relationship(v, GeoPoint{9000, -3000}); });
  BdObjectKey entity_rep = symbol_rep("rg_entite"), relationship_rep = symbol_rep("rg_asso");
  Points p{centre(surface(entity_rep)), centre(surface(relationship_rep))};
  MmHandle block = rg_pts_new(p.data(), 2);
  // These are the symbols on the diagram, not the objects of the model, which is what
  // diag_new_arc_between() is given.
  BdObjectKey entity = kind_of(entity_rep), relationship = kind_of(relationship_rep), rg_arc{};
  expect_committed([&] { diag_new_arc_between(v, &entity, &relationship, &rg_arc, block, 2, RG_LINE_FREE); });
  mm_release(block, 0);
  BdObjectKey arc = linked(rg_arc, "rg_arc", "le_arc");
  set_selected(reps(), false);
  set_selected({entity_rep}, true);
  // Works on the selection of the diagram. The entity alone is selected, so the arc and its texts
  // are hidden as a consequence, and the relationship at the other end stays visible.
  expect_committed([&] { mdoc_hide_objects(&v->diagram_key); });
  EXPECT_TRUE(hidden(entity_rep));
  EXPECT_TRUE(hidden(linked(rg_arc, "rg_arc", "le_rep_graphique")));
  EXPECT_TRUE(hidden(linked(linked(arc, "arc", "le_rg_conn"), "rg_conn", "le_rep_graphique")));
  EXPECT_TRUE(hidden(linked(linked(arc, "arc", "le_rg_libelle"), "rg_libelle", "le_rep_graphique")));
  EXPECT_FALSE(hidden(relationship_rep));
}

// An arc symbol that arrives without points, as an import or a file that
// held none brings it: it is drawn between its symbols like a new straight
// arc, and stays so once saved and opened again.
class ArcsWithoutPoints : public Editor {
 protected:
  void SetUp() override {
    Editor::SetUp();
    start_active();
    measure();
    // Direct work on the model's objects needs the base of the view's model in force, so each
    // helper that reads or writes them opens such a scope first.
    ShellBaseScope scope(view()->base);
    expect_committed([&] { diag_tool_new_entity(view(), GeoPoint{2500, -2500}); });
    // Lower and further right than the entity, which makes the arc a diagonal. Its bounding
    // rectangle then has both width and height, so expect_drawn() can check all four edges.
    expect_committed([&] { diag_tool_new_relationship(view(), GeoPoint{8500, -6500}); });
  }
  void measure() {
    // Called for its effect on the open view; the hold it returns is given back at once. A model
    // opened again has a new view, so this is repeated after each load.
    MdocView* v = measured_view(6000, 5000, 2, 2);
    mdoc_view_release(v);
  }
  BdObjectKey symbol_rep(const char* symbol_class) {
    for (const BdObjectKey& r : reps())
      if (class_of(kind_of(r)) == bd_class_by_name(symbol_class)) return r;
    ADD_FAILURE() << "no " << symbol_class;
    return BdObjectKey{};
  }
  // The arc, its rg_arc and the rg_arc's rep_graphique, without points.
  void add_arc_without_points() {
    ShellBaseScope scope(view()->base);
    BdObjectKey e = kind_of(symbol_rep("rg_entite")), r = kind_of(symbol_rep("rg_asso"));
    expect_committed([&] {
      bd_trans_begin();
      BdObjectKey arc = add("arc");
      link(arc, "arc", "le_repres_quills", view()->repres_key);
      link(arc, "arc", "le_entite", linked(e, "rg_entite", "le_entite"));
      link(arc, "arc", "le_association", linked(r, "rg_asso", "le_association"));
      shell_write_text(&arc, attr("arc", "nom"), "places");
      BdValueRoom surf{};
      // The rep_graphique starts with a rectangle of zeros, so the bounds that expect_drawn()
      // finds can only have been worked out by the program.
      GeoRect none{};
      bd_value_set(&surf, mdoc_attr(MDOC_A_REP_GRAPHIQUE_SURF)->type()->code(), &none);
      BdObjectKey rep{};
      bd_cursor_open(rg_query(0), &rep, &view()->repres_key, &view()->diagram_key, &surf);
      rep.change = 0;
      // The line gets all its links but no les_points, which is the case under test. It is added
      // inside the same transaction as its arc, so the program sees the complete set when it
      // commits.
      BdObjectKey line = add("rg_arc");
      link(line, "rg_arc", "le_arc", arc);
      link(line, "rg_arc", "le_rep_graphique", rep);
      link(line, "rg_arc", "le_repres_quills", view()->repres_key);
      link(line, "rg_arc", "le_rg_entite", e);
      link(line, "rg_arc", "le_rg_asso", r);
      bd_trans_end();
    });
  }
  // A straight arc, as the tool draws it.
  void add_arc() {
    ShellBaseScope scope(view()->base);
    BdObjectKey e_rep = symbol_rep("rg_entite"), r_rep = symbol_rep("rg_asso");
    BdObjectKey e = kind_of(e_rep), r = kind_of(r_rep), out{};
    Points p{centre(surface(e_rep)), centre(surface(r_rep))};
    MmHandle block = rg_pts_new(p.data(), 2);
    expect_committed([&] { diag_new_arc_between(view(), &e, &r, &out, block, 2, RG_LINE_FREE); });
    mm_release(block, 0);
  }
  // Nulls the points of the arc symbol, as a file holds it that was written
  // without them: the commit is let through by lifting the check for that
  // one attribute while it runs.
  void drop_points() {
    ShellBaseScope scope(view()->base);
    BdObjectKey line = kind_of(symbol_rep("rg_arc"));
    // This record describes the attribute for the whole program, not for one object. The changed
    // flag would affect other commits too, so nothing between here and the restoring line may
    // leave the function.
    auto* points = const_cast<MetaAttributeRecord*>(attr("rg_arc", "les_points"));
    uint64_t& flags = points->field[meta_field<META_T_ATTRIBUTE, 12>()].number;
    uint64_t kept = flags;
    flags &= ~uint64_t{BD_ATTR_NOT_NULL};
    expect_committed([&] {
      bd_trans_begin();
      BdValueRoom none{};
      // Passing no data makes a null of the attribute's own type, which differs from a list
      // holding zero points.
      bd_value_set(&none, attr("rg_arc", "les_points")->type()->code(), nullptr);
      bd_op(bd_modifier, static_cast<const BdValue*>(&line), attr("rg_arc", "les_points"),
            static_cast<const BdValue*>(&none));
      bd_trans_end();
    });
    flags = kept;
    ASSERT_TRUE(points_of_arc(line).empty());
  }
  void save_close_open() {
    command(SHELL_CMD_SAVE);
    // The first save asks for a file name and later ones reuse it. Answering a dialog that does
    // not appear would go wrong, so the fixture remembers whether it has saved.
    if (!saved_) answer_file_dialog("arcs.dqm");
    saved_ = true;
    // The view goes away with its window, so the fixture lets go of it before the close and view()
    // finds the new one afterwards.
    forget_view();
    command(SHELL_CMD_CLOSE);
    ASSERT_TRUE(model_windows().empty());
    command(SHELL_CMD_OPEN);
    answer_file_dialog("arcs.dqm");
    ASSERT_EQ(model_windows().size(), 1u);
    // A message box disables the frame that owns it. Checking the frame catches a load that
    // stopped to ask something, which would otherwise show up later as a missing line. A failed
    // assertion leaves just this helper, so callers wrap it to stop as well.
    pl::HWND frame = pl::GetParent(pl::GetParent(model_windows()[0]));
    ASSERT_TRUE(pl::IsWindowEnabled(frame)) << "a message on the load waits on the user";
    win_activate(view()->window);
    driver->settle();
    measure();
  }
  // The arc runs from centre to centre, its rep_graphique bounds it, and a
  // paint inks the middle of the line between the two outlines.
  void expect_drawn(const char* when) {
    ShellBaseScope scope(view()->base);
    GeoPoint e = centre(surface(symbol_rep("rg_entite"))), r = centre(surface(symbol_rep("rg_asso")));
    BdObjectKey rep = symbol_rep("rg_arc");
    EXPECT_EQ(text(points_of_arc(kind_of(rep))), text(Points{e, r})) << when;
    GeoRect bounds = surface(rep);
    // The entity is at the upper left and the relationship at the lower right, so the left and
    // upper edges come from e and the right and lower ones from r.
    EXPECT_TRUE(geo_rect_equal(bounds, GeoRect{e.x, r.y, r.x, e.y}))
        << when << ": " << bounds.x1 << " " << bounds.y1 << " " << bounds.x2 << " " << bounds.y2;
    win_invalidate(view()->window, nullptr);
    driver->settle();
    pl::POINT d{};
    // The middle of the line is outside both symbols, so ink found there comes from the arc and
    // not from an outline.
    gp_world_to_device_point(view()->port, GeoPoint{e.x / 2 + r.x / 2, e.y / 2 + r.y / 2}, &d);
    pl::HDC dc = pl::GetDC(view()->window);
    int inked = 0;
    // Looks at a patch of three by three pixels, since rounding to device units can put the line
    // one pixel off. One pixel that is not white is enough.
    for (int dx = -1; dx <= 1; ++dx)
      for (int dy = -1; dy <= 1; ++dy) inked += pl::GetPixel(dc, d.x + dx, d.y + dy) != pl::RGB(255, 255, 255);
    pl::ReleaseDC(view()->window, dc);
    EXPECT_GT(inked, 0) << when << ": the line between the symbols";
  }
  bool saved_ = false;
};

TEST_F(ArcsWithoutPoints, ANewArcSymbolWithoutPointsJoinsItsSymbols) {
  add_arc_without_points();
  expect_drawn("made");
  ASSERT_NO_FATAL_FAILURE(save_close_open());
  expect_drawn("opened again");
}

TEST_F(ArcsWithoutPoints, AFileWhoseArcSymbolHoldsNoPointsOpensWithTheArcDrawn) {
  add_arc();
  drop_points();
  ASSERT_NO_FATAL_FAILURE(save_close_open());
  expect_drawn("opened");
  // The second round saves what the first load drew. It shows that the points were really stored
  // in the model and not just supplied for display.
  ASSERT_NO_FATAL_FAILURE(save_close_open());
  expect_drawn("saved and opened again");
}

}  // namespace
}  // namespace shell_test
