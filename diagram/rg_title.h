// rg_title: title blocks, framed tables that show the model's identity.
//
// A title block stores nothing but its rectangle: the model's name, creator,
// version and two dates are read from the view's represent at every drawing,
// under the module's title label and the four labels of list 9031. Its size
// depends on its two fonts (the diagram's "Stamp Label" and "Stamp Content"
// slots) and the labels only, never on the values, which are cut with "..."
// to their cells; it changes by Fit, by a change of either font, or by a
// move, never by handles. The layout is pure arithmetic over what a measurer
// gives (two fonts' line heights and ascents, label widths), so it is the
// same on any port: rg_title_block_arrange does the numbers, and
// rg_title_block_layout measures on the view's port and calls it. All
// lengths in hundredths of a millimetre. Start with rg_title_block_arrange.
#pragma once

#include <cstdint>

#include "diagram/rg.h"

constexpr uint16_t RG_TITLE_LABEL_LIST = 9031;  // "Creator", "Version", "Created", "Modified"
constexpr uint16_t RG_TITLE_INDEX = 9999;       // the label index that names the title itself
constexpr int RG_TITLE_TEXT_MAX = 100;          // characters of the title label
constexpr int RG_TITLE_LABEL_MAX = 63;          // characters of each field label
constexpr int RG_TITLE_ROWS = 5;                // title, creator, version, created, modified
constexpr int32_t RG_TITLE_PEN = 54;
constexpr int32_t RG_TITLE_CORNER = 500;
constexpr int32_t RG_TITLE_INSET = 108;

// One text of the block: its label's and its value's baselines and the
// widest either may draw.
struct RgTitleBlockText {
  int32_t label_x, label_y;
  int32_t value_x, value_y;
  int32_t width;
};
// The layout. Without a rectangle the positions are relative: x rightward
// from the left edge, y the depth below the top edge, widths 0; with one
// they are world coordinates.
struct RgTitleBlockLayout {
  const GpFontSpec* value_font;
  const GpFontSpec* label_font;
  int32_t width, height;
  RgTitleBlockText rows[RG_TITLE_ROWS];
  int32_t rule_y[2];
  int32_t rule_x[2];
  char labels[4][RG_TITLE_LABEL_MAX + 1];
  char title[RG_TITLE_TEXT_MAX + 1];
};
// What the layout measures: each font's line height and ascent, and a
// text's width in the label font.
struct RgTitleBlockMeasure {
  int32_t value_line, value_ascent;
  int32_t label_line, label_ascent;
  int32_t (*label_width)(void* context, const char* text);
  void* context;
};

// The class handler of rg_cartouche.
uint16_t rg_title_block_handler(const BdObjectKey* object, void* message);

// Layout.
// Fills the sizes, positions and rules from the measures and the texts the
// layout holds (its title and labels); positions absolute within *r when given.
void rg_title_block_arrange(RgTitleBlockLayout* layout, const RgTitleBlockMeasure& m, const GeoRect* r);
// Loads the texts and fonts of the view, measures on its port and arranges.
void rg_title_block_layout(MdocView* view, RgTitleBlockLayout* layout, const GeoRect* r);

// Drawing.
void rg_title_block_draw(const BdObjectKey* object, const RgDrawMessage* m);
// A label (index RG_TITLE_INDEX: the title) or a value at (x, y) cut to the width with "...".
void rg_title_block_draw_label(MmHandle port, const RgTitleBlockLayout& layout, uint16_t index, int32_t x, int32_t y,
                               int32_t width);
void rg_title_block_draw_value(MmHandle port, const BdValue* value, int32_t x, int32_t y, int32_t width);
// The display text of a value: a packed date in the regional date picture,
// any other by its type's to-text routine; empty for null.
void rg_title_block_value_text(const BdValue* value, char* buffer, size_t size);

// Size and creation.
// The size of the layout around the centre of the representation's surface.
void rg_title_block_fit(MdocView* view, const BdObjectKey* rep);
// The rectangle of the layout's size centred on a point.
GeoRect rg_title_block_rect(const RgTitleBlockLayout& layout, GeoPoint centre);
// In the caller's transaction: the representation of a cartouche centred on
// the point or, without one, in the window.
void rg_title_block_create(MdocView* view, const BdObjectKey* cartouche, const GeoPoint* point);
// The title-block tool: a new title block centred on the point, in one transaction.
void rg_title_block_add(MdocView* view, const GeoPoint* point);
