// diag_view: zoom, pages and scrolling of a diagram window.
//
// A diagram is a grid of equal pages; its window shows one rectangle of it
// (diagramme.port) at a reduction (diagramme.zoom, numerator over
// denominator: the window shows num/den times more drawing than at normal
// size). Commands and scroll bars only write these attributes; the change
// subscriptions then recompute the view record, set the window's port and
// scroll bars and repaint. The port never shows anything left of x = 0 or
// above y = 0, and shows the whole width of a drawing narrower than the
// window. Every quantity that divides is guarded: a zoom term, a page size
// and a visible size count as at least 1, and pages x page size is worked
// in 64 bits and held within the drawing's largest size. Start with
// diag_on_diagram_change, then diag_zoom_next.
#pragma once

#include <cstdint>

#include "graphics/geo.h"
#include "objectdb/meta.h"
#include "objectdb/trigger.h"
#include "windowing/win.h"

struct MdocView;

// The defaults of a diagram's geometry attributes when null.
constexpr int32_t DIAG_LETTER_WIDTH = 21590, DIAG_LETTER_HEIGHT = 27940;
constexpr int32_t DIAG_SCROLL_LINE = 2000;     // a scroll line, at normal size
constexpr int32_t DIAG_MIN_VISIBLE = 1000;     // the least visible height
constexpr int32_t DIAG_BASE_HIT_TOLERANCE = 67;

// The zoom commands by their index in the module's command table.
constexpr uint16_t DIAG_ZOOM_NORMAL = 29, DIAG_ZOOM_ENLARGE = 30, DIAG_ZOOM_REDUCE = 31, DIAG_ZOOM_FIT = 32;

// Ratios (numerator, denominator).
void diag_reduce_fraction(int32_t pair[2]);  // by Euclid; a zero term leaves it as it is
int32_t diag_ratio_ceiling(const int32_t ratio[2]);  // ceil(num / den), a denominator below 1 as 1
// The whole reduction at which the pages fill the visible size (at least 1/1).
void diag_fit_ratio(int32_t out[2], const int32_t page[2], const int32_t pages[2], const int32_t visible[2]);
// pages x page, in 64 bits, held within 1 .. the largest drawing of the axis.
int32_t diag_drawing_length(int32_t page, int32_t pages, int32_t largest);

// The page size of the default printer (Letter when it has none).
void diag_default_page_size(int32_t page[2]);
// Points the printing layer's diagram services at the views and their diagrams.
void diag_bind_printing();

// The zoom ladder on numbers alone: the next zoom of the command from zoom
// and the fit ratio; 0 when the command is refused at its limit.
uint16_t diag_zoom_next(uint16_t index, const int32_t zoom[2], const int32_t fit[2], int32_t out[2]);
// Writes the zoom of the command; 1 when it changed, 0 when refused.
uint16_t diag_zoom(MdocView* view, uint16_t index);

// Geometry.
// The page size, pages and zoom of the view's diagram, with their defaults.
void diag_page_geometry(MdocView* view, int32_t page[2], int32_t pages[2], int32_t zoom[2]);
// Recomputes the view's fields from the attributes.
void diag_update_geometry(MdocView* view);
// The port for a visible size and zoom, centred on the rectangle or keeping
// the top-left corner of current, moved (and shrunk) into the drawing.
GeoRect diag_port_for(const GeoRect* centre, const GeoRect& current, const int32_t page[2],
                      const int32_t pages[2], const int32_t visible[2], const int32_t zoom[2]);
// Computes and writes diagramme.port (centred on the rectangle when given);
// answers whether it changed.
uint16_t diag_set_port(MdocView* view, const GeoRect* centre);
// The window's client size in viewport units, the height at least 1000 and
// the width at least 1 (a minimised window).
void diag_visible_area(MdocView* view, int32_t out[2]);
// Gives the window's port the view's port and sets the scroll bars; with
// draw, a full repaint or a scroll of the contents from the previous port.
void diag_apply_port(MdocView* view, const GeoRect* previous, bool repaint, bool draw);
// The zoom tools of the main palette follow the view's limits.
void diag_update_zoom_tools(MdocView* view);

// Brings the symbol of a model object into view: through the link to its
// kind objects when given (the first found), else its own representation;
// in one transaction it becomes the only selected object and visible; its
// window is activated, or opened when a slot is free; the port is centred on it.
void diag_show_object(BdObjectKey* object, const MetaAttributeRecord* link);

// FM_SCROLL of a diagram window.
void diag_scroll(MdocView* view, WinEvent* event);

// The pages that keep the drawing at least its former size after the page
// size changed from old_page to new_page, when the objects no longer fit;
// answers 1 and writes them to pages when they change.
uint16_t diag_fit_pages(const GeoRect& objects, uint32_t object_count, const int32_t old_page[2],
                        const int32_t new_page[2], int32_t pages[2]);

// The change subscriptions (installed by diag_view_subscribe at the module's start).
void diag_view_subscribe();
void diag_on_diagram_change(BdTriggerEvent* event);  // in the commit: zoom, pages and port
void diag_on_port_change(BdTriggerEvent* event);     // the window follows
void diag_on_window_position(BdTriggerEvent* event);  // the window goes where pos says
bool diag_window_being_placed();  // true while it does: its sizes are not stored again
void diag_on_display_settings(BdTriggerEvent* event);
