// rg_symbol: the symbols of entities and relationships, and the behaviours
// of the model classes their messages reach.
//
// An entity is drawn as a rectangle, a relationship as an ellipse; each is
// one rep_graphique whose kind object is an rg_entite or an rg_asso. Both
// show the name of their ent_ass as a title (an entity's followed by " (n/m)"
// when it has several symbols), a separator, then the attribute list in
// ascending sequence, identifying attributes only when the diagram shows
// them, the others likewise. Drawing, fitting and hit-testing one symbol go
// through the same title and the same line texts, so the magnifying glass
// finds an attribute exactly where it is drawn. A relationship keeps the text
// rectangle inscribed in its ellipse in surf of rg_asso (kept current by the
// triggers of diag_sync). Every text is built in a fixed buffer and cut to
// it, never written past it. Start with obj_rg_entite.
#pragma once

#include <cstdint>

#include "diagram/rg.h"
#include "graphics/geo.h"
#include "graphics/gp.h"
#include "objectdb/trigger.h"

struct MdocView;

// Layout (world units, 1/100 mm): normal, then outlined.
constexpr int32_t DIAG_INSET_X = 200, DIAG_INSET_X_OUTLINED = 254;
constexpr int32_t DIAG_INSET_Y = 100, DIAG_INSET_Y_OUTLINED = 154;
constexpr int32_t DIAG_ATTR_GAP = 162, DIAG_ATTR_GAP_OUTLINED = 216;
constexpr int32_t DIAG_SEPARATOR_RISE = 81;
constexpr int32_t DIAG_CLIP_INSET = 27;
constexpr int32_t DIAG_MIN_WIDTH = 2000, DIAG_MIN_HEIGHT = 1500;
constexpr int32_t DIAG_ENTITY_HALF_W = 1400, DIAG_ENTITY_HALF_H = 1800;
constexpr int32_t DIAG_RELATIONSHIP_HALF_W = 1000, DIAG_RELATIONSHIP_HALF_H = 750;
constexpr int32_t DIAG_DUPLICATE_DX = 500, DIAG_DUPLICATE_DY = -500;

// Font slots of the model symbols.
constexpr uint16_t DIAG_FONT_ENTITY = 0, DIAG_FONT_RELATIONSHIP = 1, DIAG_FONT_ATTRIBUTE = 2,
                   DIAG_FONT_ARC_LABEL = 3, DIAG_FONT_CONNECTIVITY = 4;

// The size of every text buffer of a symbol (title, attribute line), with its NUL.
constexpr uint16_t DIAG_SYMBOL_TEXT_SIZE = 256;

// Modes of the attribute list.
constexpr int16_t DIAG_LIST_DRAW = 2, DIAG_LIST_HIT = 8;

// Messages of the model classes beyond the shell's (1 start, 2 end) and the
// editor's (9 magnify, 10 comment).
constexpr uint16_t DIAG_MSG_SHOW = 14;
// A message to a model class: the code, the window and point of the click
// (magnify, comment), the view.
struct DiagModelMessage {
  uint16_t code;
  pl::HWND window;
  GeoPoint point;
  GeoPoint screen_point;
  MdocView* view;
};

// Hooks of the neighbouring modules; each default does the least:
// The in-place edit form of an ent_ass (entity or relationship) or an
// attribut at the click (kind: the class of the object); nothing by default.
using DiagInPlaceEdit = void (*)(MdocView* view, const BdObjectKey* object, const MetaClassRecord* kind,
                                 pl::HWND window, GeoPoint point, GeoPoint screen_point);
extern DiagInPlaceEdit diag_inplace_edit_hook;
// The stamps and the uniform values of the model semantics, for the
// subscriptions of the model classes; null does nothing.
extern BdTriggerFn diag_stamp_creation_hook;
extern BdTriggerFn diag_stamp_modification_hook;
extern BdTriggerFn diag_uniform_from_domain_hook;
// How one text line is measured while fitting: W widens symmetrically to
// the text's width and grows by its height, half up and half down (the
// port's one-line text box). A test may stand in a fixed measurer.
using DiagLineMeasure = void (*)(MmHandle port, GeoRect* w, const char* text, const GpFontSpec& spec);
extern DiagLineMeasure diag_measure_line_hook;
// The font of a view's slot; a slot the diagram never set takes the view's
// general font.
GpFontSpec diag_slot_font(MdocView* view, uint16_t slot);

// The class routines.
uint16_t obj_rg_entite(const BdObjectKey* object, void* message);
uint16_t obj_rg_asso(const BdObjectKey* object, void* message);
uint16_t obj_entite(const BdObjectKey* object, void* message);
uint16_t obj_association(const BdObjectKey* object, void* message);
uint16_t obj_attribut(const BdObjectKey* object, void* message);
uint16_t obj_ent_ass(const BdObjectKey* object, void* message);
// Sets the behaviour slots of the six classes and the default sizes of the
// two symbol kinds (the module's start, before the class start messages).
void rg_symbol_install();

// Texts.
// " (no/nb)" when nb is not 1; empty when nb is 1 or either count is null (none).
void diag_duplicate_suffix(char* out, uint16_t size, const uint32_t* nb, const uint32_t* no);
// "<1>" when alter1, "<2>" when alter2, a blank after any marker, then the
// name ("" for none); *marker is the length before the name.
void diag_attribute_line_text(char* out, uint16_t size, const char* name, uint16_t alter1, uint16_t alter2,
                              uint16_t* marker);
// The title of a symbol (its rg_entite or rg_asso key) and its ent_ass.
void diag_symbol_title(const BdObjectKey* symbol, BdObjectKey* ent_ass, char* title, uint16_t size, MdocView* view);

// Drawing.
void diag_draw_entity_symbol(const BdObjectKey* symbol, const RgDrawMessage* m);
void diag_draw_relationship_symbol(const BdObjectKey* symbol, const RgDrawMessage* m);
// Title, separator and attribute list in box B (ellipse: the relationship's
// bounding box, else null).
void diag_draw_symbol_contents(const RgDrawMessage* m, const BdObjectKey* ent_ass, const GeoRect& box,
                               const char* title, const GeoRect* ellipse, uint16_t font_slot, int16_t outlined);
// Mode 2 draws the lines, mode 8 finds the attribute whose line holds the
// point's y (answers 1 and writes its key).
int16_t diag_draw_attribute_list(MdocView* view, MmHandle port, const BdObjectKey* ent_ass, const GeoRect& rect,
                                 int16_t align, int16_t mode, BdObjectKey* attribute, GeoPoint point);

// Fitting (only while the view fits automatically or runs the Fit command).
void diag_fit_entity_symbol(MdocView* view, const BdObjectKey* symbol);
void diag_fit_relationship_symbol(MdocView* view, const BdObjectKey* symbol);
// The text rectangle of a title and attribute lines around the centre of *rect.
void diag_measure_symbol(MdocView* view, const BdObjectKey* ent_ass, const char* title, GeoRect* rect,
                         uint16_t font_slot, int16_t outlined);
void diag_measure_attribute_lines(MdocView* view, const BdObjectKey* ent_ass, GeoRect* rect);

// The attribute under a point of a symbol; 1 and its key when there is one.
int16_t diag_attribute_at_point(const BdObjectKey* symbol, const BdObjectKey* rep, BdObjectKey* attribute,
                                GeoPoint point, MdocView* view);

// Default size around the centre, in the caller's transaction.
uint16_t diag_entity_default_size(const BdObjectKey* symbol, BdObjectKey* rep, MdocView* view);
uint16_t diag_relationship_default_size(const BdObjectKey* symbol, BdObjectKey* rep, MdocView* view);

// Hides the arc symbols of the symbol's entity or relationship.
void diag_hide_attached_arcs(MdocView* view, const BdObjectKey* symbol);

// Ellipse geometry (products truncated toward zero).
void diag_inner_rect_of_ellipse(const GeoRect& r, GeoRect* out);
void diag_ellipse_around_rect(const GeoRect& r, GeoRect* out);
// The chord of the ellipse at height y; false when y lies outside it.
bool diag_ellipse_chord(const GeoRect& ellipse, int32_t y, int32_t* x_from, int32_t* x_to);
// Moves r so that its centre is the reference's centre.
void diag_recentre_rect(GeoRect* r, const GeoRect& reference);

// Redraws every symbol of an entity, or the relationship's symbol.
void diag_redraw_entity_symbols(const BdObjectKey* entity);
void diag_redraw_relationship_symbols(const BdObjectKey* relationship);
