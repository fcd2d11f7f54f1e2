// rg_arc: arcs between entities and relationships on a diagram, with their
// connectivities and labels.
//
// An arc of the model (arc: its name, its bounds conn_min and conn_max and
// its identifier flags) is drawn as one rg_arc, a point list that runs from
// the centre of its entity's symbol (first point) to the centre of its
// relationship's symbol (last point), with two text symbols of its own: the
// connectivity (rg_conn, "0,N") next to the relationship and the label
// (rg_libelle, the arc's displayed descriptor) beyond the connectivity on
// the entity's side. The rg_arc behaves as a line (rg_pts.h) whose two end
// points are fixed to the symbols; the text symbols are boxes that draw no
// frame, and the connectivity cannot be moved on its own. Triggers keep the
// three in step: new points give the arc its bounds and move both texts (only
// the connectivity during a click with key state 6), a changed bound or flag
// moves and redraws the connectivity, a new name moves the label, and an arc
// made elsewhere (a screen, an import) gets a straight symbol once both of
// its ends are drawn. The arc tools draw a new arc from one symbol to one of
// the other kind, or change the category of arcs after a Shift+click on one.
// Start with diag_create_arc_symbol, then diag_place_arc_texts.
#pragma once

#include <cstdint>
#include <vector>

#include "diagram/rg.h"
#include "diagram/rg_box.h"
#include "diagram/rg_symbol.h"

// The arc tools of the main palette and their line categories.
constexpr uint16_t DIAG_TOOL_ARC_RIGHT_ANGLE = 211, DIAG_TOOL_ARC_FREE = 212, DIAG_TOOL_ARC_CURVE = 213;
// The box kind of the two text symbols: a rectangle selected as a frame.
constexpr int16_t DIAG_ARC_TEXT_BOX = RG_BOX_RECTANGLE | RG_BOX_FRAME_ONLY;
// The key state of a click during which only connectivities follow.
constexpr uint16_t DIAG_CLICK_CONNECTIVITY_ONLY = 6;
// The most bytes of a connectivity text, its NUL included.
constexpr uint16_t DIAG_CONN_TEXT_SIZE = 64;

// The class handlers.
uint16_t obj_rg_arc(const BdObjectKey* object, void* message);
uint16_t obj_rg_conn(const BdObjectKey* object, void* message);
uint16_t obj_rg_libelle(const BdObjectKey* object, void* message);
uint16_t obj_arc(const BdObjectKey* object, void* message);

// The connectivity text: "<1>" and "<2>" for the alternate flags, one blank
// after any marker (all counted in *marker_length), then conn_min, "," when
// either bound is given, conn_max; a null bound (none) adds nothing. Cut to
// size - 1 bytes.
void diag_connectivity_text(char* out, uint16_t size, const char* conn_min, const char* conn_max, uint16_t alter1,
                            uint16_t alter2, uint16_t* marker_length);
// The arc's own connectivity text, and 1 when its part after the markers is
// underlined (code_ident true).
uint16_t diag_arc_connectivity_text(const BdObjectKey* arc, char* out, uint16_t size, uint16_t* marker_length);

// Placing the texts. A text box (from (0, 0)) is centred where the arc,
// walked from its entity, first crosses the obstacle grown by half the box
// and 200; the obstacle grows to hold it. No crossing: the box becomes the
// obstacle's centre point and the obstacle stays. 1 when placed.
int16_t diag_place_text_along_arc(const BdObjectKey* rg_arc, GeoRect* box, GeoRect* obstacle);
// The connectivity against the relationship's symbol; with store its surf
// takes the box. *obstacle: the symbol with the connectivity.
void diag_place_connectivity(MdocView* view, const BdObjectKey* rg_arc, uint16_t store, GeoRect* obstacle);
// The connectivity, then the label (when the descriptor is not null) beyond
// it; each stored when asked. out (may be null): the obstacle they leave.
void diag_place_arc_texts(MdocView* view, const BdObjectKey* rg_arc, uint16_t store_label, uint16_t store_conn,
                          GeoRect* out);

// The points an arc symbol is drawn through: its ends, which lie at the
// centres of its symbols, moved to where the line leaves the entity's box and
// the relationship's ellipse (points inside them dropped), so the line ends
// at the outlines whatever lies under it.
std::vector<GeoPoint> diag_arc_visible_points(const BdObjectKey* rg_arc, std::vector<GeoPoint> points);

// Drawing and fitting the texts (only at normal size and while the view
// shows them).
void diag_draw_connectivity(const BdObjectKey* rg_conn, const RgDrawMessage* m);
void diag_draw_arc_label(const BdObjectKey* rg_libelle, const RgDrawMessage* m);
// The label shrunk to its centre and grown to one centred line of the
// descriptor (only while the view fits automatically or Fit runs).
void diag_fit_arc_label(MdocView* view, const BdObjectKey* rg_libelle);
// Hides the connectivity and the label of an arc symbol, in the caller's
// transaction.
void diag_hide_arc_texts(const BdObjectKey* rg_arc);

// Creating arc symbols. One transaction: the arc's rep_graphique (selected
// as asked, hidden when either end is), a new arc "Arc-<n>" unless one is
// given, the rg_arc through the points (a copy of the block: the caller keeps
// its reference), the label and the connectivity, both placed. A generated
// name refused as a duplicate is tried again with the next number.
void diag_create_arc_symbol(MdocView* view, const BdObjectKey* entity_symbol, const BdObjectKey* relationship_symbol,
                            BdObjectKey* out, MmHandle block, uint32_t count, const BdObjectKey* arc,
                            uint16_t selected, uint16_t category);
// A new arc between the symbols, selected alone.
void diag_new_arc_between(MdocView* view, const BdObjectKey* entity_symbol, const BdObjectKey* relationship_symbol,
                          BdObjectKey* out, MmHandle block, uint32_t count, uint16_t category);
// A straight, selected symbol from centre to centre for an existing arc.
void diag_arc_symbol_for(MdocView* view, const BdObjectKey* arc, const BdObjectKey* entity_symbol,
                         const BdObjectKey* relationship_symbol);

// The arc tools.
// What the press and release callback keeps while an arc is drawn.
struct DiagArcDrawData {
  MdocView* view;
  uint16_t state;
  uint16_t ended;           // the line reached a symbol of the other kind
  uint16_t shift_arc;       // stopped on a Shift+click on an arc symbol
  BdObjectKey first_rep;    // the symbol the line started on
  BdObjectKey first_kind;
  BdObjectKey last_kind;    // the symbol it ended on
  BdObjectKey arc_rep;      // the Shift-clicked arc symbol
  BdObjectKey arc_kind;
  GeoPoint release;
};
int16_t diag_arc_press_release(uint16_t phase, GeoPoint* end, uint16_t count, MmHandle list, void* data);
// The tool of a category for a press at point with the key state.
void diag_tool_arc(MdocView* view, uint16_t category, GeoPoint point, uint16_t state);
// What a drawing with an arc tool leaves (the block given over).
void diag_arc_tool_end(MdocView* view, MmHandle block, uint32_t count, const DiagArcDrawData* data,
                       uint16_t category);
// In one transaction: the category of the clicked arc symbol, or of every
// selected arc symbol of the diagram when it is selected.
void diag_set_arc_category(MdocView* view, const BdObjectKey* rep, const BdObjectKey* rg_arc, uint16_t category);
// The arc tool that a main-palette tool id names (its category in *category).
bool diag_is_arc_tool(uint16_t tool, uint16_t* category);

