// rg_line: lines: free, right-angled and curved polylines (ligne.categorie
// 0, 1 and 2), drawn with the three line tools.
//
// A line is a ligne (its category and drawing number) with one rg_ligne
// whose les_points is its point list; the category is the flags word of the
// point-list behaviour (rg_pts.h), which the class handler hands every
// message it does not answer itself. Triggers keep the rest in step: a ligne
// made by other means than the tool (pasted, imported) gets its number and a
// default rg_ligne; a new point list is squared when the line is
// right-angled and gives the rep_graphique its bounds; a changed category or
// list is redrawn. A tool click draws a list with the mouse and makes the
// line in one transaction; a Shift+click on a line changes its category (or,
// on a selected line, every line's) instead. Start with rg_line_tool.
#pragma once

#include <cstdint>

#include "diagram/rg.h"
#include "diagram/rg_pts.h"
#include "objectdb/trigger.h"

// Line categories.
constexpr uint16_t RG_LINE_FREE = 0, RG_LINE_RIGHT_ANGLE = 1, RG_LINE_CURVE = 2;
// The half diagonal of the default line around the window's centre.
constexpr int32_t RG_LINE_DEFAULT_HALF = 1000;

// The class handler of rg_ligne.
uint16_t rg_line_handler(const BdObjectKey* object, void* message);

// Creating and changing, in the caller's transaction.
// The line's representation through the block's points, or without a block
// the two default points around the window's centre.
void rg_line_create(MdocView* view, const BdObjectKey* ligne, MmHandle block, uint32_t n);
// Writes the category; a line that becomes right-angled has its points squared.
void rg_line_set_category(MdocView* view, const BdObjectKey* rg_ligne, const BdObjectKey* ligne, uint16_t category);

// The line tool of a category, for a click at point with the key state.
void rg_line_tool(MdocView* view, GeoPoint point, uint16_t state, uint16_t category);

// What the line tools' start check found under the first point.
struct RgLineStartData {
  MdocView* view;
  uint16_t state;
  BdObjectKey rep;
  BdObjectKey kind;
  BdObjectKey ligne;
  uint16_t retarget;
};
int16_t rg_line_start_check(uint16_t phase, GeoPoint* end, uint16_t count, MmHandle list, void* data);
// What a drawing with a line tool leaves, in one transaction: a new line
// through the points (the block given over), or after a Shift+click on a
// line its new category (on a selected line, every line's); nothing after
// Escape.
void rg_line_tool_end(MdocView* view, MmHandle block, uint32_t n, const RgLineStartData* data, uint16_t category);

// The points trigger of lines (follow 0) and arcs (follow 1), inside the
// committing transaction: with follow, a list whose two ends moved together
// takes its inner points along (answers 1); else a right-angled list is
// squared in place. Answers 0 otherwise.
int16_t rg_line_follow_ends(BdTriggerEvent* event, const MetaAttributeRecord* attr, uint16_t flags, uint16_t follow);
