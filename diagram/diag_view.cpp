/*
 * Keeps a diagram view's zoom, pages, port and window in step with the attributes stored on its
 * diagram. The commands (zoom, scroll, show an object) write attributes; the callbacks subscribed
 * in diag_view_subscribe then refresh the view's fields and move the window. In a commit,
 * diag_on_diagram_change settles page count, zoom and port, and diag_on_port_change passes the
 * port to the window, painting in a later pass. A zoom is world units per visible unit, so 4/1
 * shows the drawing smaller than 1/1. The drawing hangs below the origin: x runs from 0
 * rightwards, y from 0 down to negative values.
 */
#include "diagram/diag_view.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "diagram/diag_mouse.h"
#include "diagram/diag_tool.h"
#include "diagram/rg.h"
#include "diagram/rg_box.h"
#include "graphics/gp.h"
#include "objectdb/object.h"
#include "objectdb/op.h"
#include "objectdb/prog.h"
#include "objectdb/trans.h"
#include "shell/mdoc_query.h"
#include "shell/mdoc_view.h"
#include "shell/shell_desc.h"
#include "shell/shell_services.h"
#include "windowing/ctl.h"

namespace {

const MetaAttributeRecord* attr(const char* name) { return mdoc_attr_named(MDOC_C_DIAGRAMME, name); }

// Stored sizes and ratio terms pass through here before they multiply or divide, so a 0 or
// negative value counts as 1 and cannot cause a division by zero.
int32_t at_least_1(int32_t v) { return v < 1 ? 1 : v; }

// Saturates at the int32 limits, so an oversized 64-bit product ends at the largest coordinate and
// does not wrap to the other sign.
int32_t clamp32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                   std::numeric_limits<int32_t>::max()));
}

// num x v / den in 64 bits, the denominator at least 1.
int32_t scale(int32_t v, const int32_t zoom[2]) {
  // The numerator is raised to 1 as well, and the quotient is cut toward zero: v = 5 at zoom 3/2
  // gives 15 / 2 = 7.
  return clamp32(int64_t{v} * at_least_1(zoom[0]) / at_least_1(zoom[1]));
}

// A POINT attribute's two numbers; false when null.
bool read_pair(const BdValue* object, const MetaAttributeRecord* a, int32_t out[2]) {
  // On null, out is left as it was, so a caller that goes on after false must fill in its own
  // default.
  BdValueRoom v{};
  bd_op(bd_consulter, object, a, static_cast<BdValue*>(&v));
  if (v.null) return false;
  std::memcpy(out, v.payload(), 2 * sizeof(int32_t));
  return true;
}

// An equal pair is not written again, so the commit gets no change without effect. A null
// attribute counts as different and is written even when the caller passes a default.
void write_pair_if_changed(const BdValue* object, const MetaAttributeRecord* a, const int32_t v[2]) {
  int32_t now[2];
  if (read_pair(object, a, now) && now[0] == v[0] && now[1] == v[1]) return;
  shell_write_point(object, a, v[0], v[1]);
}

// Whether the attribute of the object that the change walk visits changed.
bool changed_in_walk(const MetaAttributeRecord* a) {
  // The value read from the walk holds both states; now and before are split from it. Going from
  // null to a value or back is a change, null on both sides is none, and two values are compared
  // over the type's width in bytes.
  BdValueRoom pair{}, now{}, before{};
  bd_change_attr_read(a, &pair);
  bd_value_copy(&now, &pair);
  bd_value_take_old(&before, &pair);
  if (now.null != before.null) return true;
  return !now.null && std::memcmp(now.payload(), before.payload(), a->type()->width()) != 0;
}

// Compares the terms, not the quotients: 2/2 and 1/1 count as different.
bool same_ratio(const int32_t a[2], const int32_t b[2]) { return a[0] == b[0] && a[1] == b[1]; }

// With pages of 600 by 800, 2 across and 1 down, the result is {0, -800, 1200, 0}, as long as the
// largest drawing size allows it.
GeoRect drawing_of(const int32_t page[2], const int32_t pages[2]) {
  return GeoRect{0, -diag_drawing_length(page[1], pages[1], RG_MAX_DRAWING_Y), 
                 diag_drawing_length(page[0], pages[0], RG_MAX_DRAWING_X), 0};
}

// The view whose diagram the walk visits, when shown or waiting for its
// first geometry (locked), or null.
MdocView* shown_view(BdTriggerEvent* event) {
  // A deleted diagram has no geometry left to follow. The change field is cleared on a copy of the
  // key, so the event's own key stays intact for the other callbacks.
  if (event->kind == BD_CHANGE_DELETED) return nullptr;
  BdObjectKey d = event->change->object;
  d.change = 0;
  MdocView* v = nullptr;
  mdoc_shown_view_of_object(&d, &v);
  return v;
}

// The first geometry: the page of the default printer when none is stored,
// one page and normal size by default.
void first_geometry(MdocView* v) {
  // Only missing attributes are written, so a diagram that already stores its page, page count or
  // zoom keeps them.
  const BdValue* d = &v->diagram_key;
  int32_t page[2], pages[2], zoom[2];
  if (!read_pair(d, attr("page"), page)) {
    diag_default_page_size(page);
    shell_write_point(d, attr("page"), page[0], page[1]);
  }
  if (!read_pair(d, attr("nb_page"), pages)) shell_write_point(d, attr("nb_page"), 1, 1);
  if (!read_pair(d, attr("zoom"), zoom)) shell_write_point(d, attr("zoom"), 1, 1);
}

// Guards the commit-pass callback against the changes it writes itself.
bool g_recomputing = false;
// Set while a window is put where its diagram's pos says.
bool g_placing = false;

void read_display_settings(MdocView* v) {
  const BdValue* d = &v->diagram_key;
  v->pages_shown = shell_read_bool(d, attr("page_montre"));
  v->grid_active = shell_read_bool(d, attr("grille_active"));
  v->grid_shown = shell_read_bool(d, attr("grille_montre"));
  int32_t step[2];
  // A null grid step leaves the view's former step in place.
  if (read_pair(d, attr("grille"), step)) {
    v->grid_step[0] = step[0];
    v->grid_step[1] = step[1];
  }
}

// The range ends where the port's far edge meets the drawing's: a drawing 1000 wide in a port 400
// wide scrolls from 0 to 600, and a port as large as the drawing gives 0. The vertical position is
// -port.y2 because y falls as one scrolls down: a top edge at -300 is position 300. The range
// includes the port's size, so it must be rebuilt when that size changes; otherwise moving the
// position is enough.
void scroll_bars(MdocView* v, bool rebuild) {
  GeoRect port = gp_get_window_rect(v->port);
  int32_t width = port.x2 - port.x1, height = port.y2 - port.y1;
  int32_t dw = v->extent.x2 - v->extent.x1, dh = v->extent.y2 - v->extent.y1;
  if (rebuild) {
    win_set_scroll_range(v->window, WIN_BAR_HORZ,
                         WinScrollRange{0, width >= dw ? 0 : dw - width, port.x1, width});
    win_set_scroll_range(v->window, WIN_BAR_VERT,
                         WinScrollRange{0, height >= dh ? 0 : dh - height, -port.y2, height});
    return;
  }
  win_set_scroll_pos(v->window, WIN_BAR_HORZ, port.x1);
  win_set_scroll_pos(v->window, WIN_BAR_VERT, -port.y2);
}

}  // namespace

// Ratios.

void diag_reduce_fraction(int32_t pair[2]) {
  // Euclid's algorithm on the absolute values, in 64 bits so that the lowest int32 can be negated.
  // For 12/8 the remainders are 4 and then 0, so both terms are divided by 4 and give 3/2. Signs
  // are kept, and a pair with a zero term stays unchanged.
  int64_t a = pair[0] < 0 ? -int64_t{pair[0]} : pair[0], b = pair[1] < 0 ? -int64_t{pair[1]} : pair[1];
  if (a == 0 || b == 0) return;
  while (b) {
    int64_t t = a % b;
    a = b;
    b = t;
  }
  pair[0] = static_cast<int32_t>(pair[0] / a);
  pair[1] = static_cast<int32_t>(pair[1] / a);
}

// 7/2 gives 8 / 2 = 4. For a negative numerator, plain division already rounds upward: -7/2 gives
// -3.
int32_t diag_ratio_ceiling(const int32_t ratio[2]) {
  int64_t n = ratio[0], d = at_least_1(ratio[1]);
  return clamp32(n >= 0 ? (n + d - 1) / d : n / d);
}

// The limit is never less than one page, so a page larger than the largest drawing still yields
// one whole page and is not cut.
int32_t diag_drawing_length(int32_t page, int32_t pages, int32_t largest) {
  int64_t length = int64_t{at_least_1(page)} * at_least_1(pages);
  return static_cast<int32_t>(std::clamp<int64_t>(length, 1, std::max(largest, at_least_1(page))));
}

// Takes the axis that needs more reduction and rounds up to a whole number, so the entire drawing
// is visible. A drawing of 1000 by 1500 in a visible area of 400 by 300 needs 5/2 and 5/1, rounded
// to 3 and 5, so the fit is 5/1. A drawing smaller than the window gives 1/1, so fitting never
// enlarges beyond normal size.
void diag_fit_ratio(int32_t out[2], const int32_t page[2], const int32_t pages[2], const int32_t visible[2]) {
  int32_t a[2] = {diag_drawing_length(page[0], pages[0], RG_MAX_DRAWING_X), at_least_1(visible[0])};
  int32_t b[2] = {diag_drawing_length(page[1], pages[1], RG_MAX_DRAWING_Y), at_least_1(visible[1])};
  diag_reduce_fraction(a);
  diag_reduce_fraction(b);
  int32_t ca = diag_ratio_ceiling(a), cb = diag_ratio_ceiling(b);
  out[0] = std::max(1, ca > cb ? ca : cb);
  out[1] = 1;
}

// Zoom.

uint16_t diag_zoom_next(uint16_t index, const int32_t zoom[2], const int32_t fit[2], int32_t out[2]) {
  // Answers 0 when the command has nothing to change. Zooms move by powers of two between normal
  // size and the fit, which itself need not be a power of two.
  bool normal = zoom[0] == 1;
  bool at_fit = same_ratio(zoom, fit);
  out[0] = zoom[0];
  out[1] = at_least_1(zoom[1]);
  switch (index) {
    case DIAG_ZOOM_NORMAL:
      if (normal) return 0;
      out[0] = out[1] = 1;
      return 1;
    case DIAG_ZOOM_ENLARGE: {
      if (normal) return 0;
      if (at_fit) {
        // The fit is first rounded up to a power of two, so the halving below lands on the largest
        // power of two under it: fit 5 becomes 8 and then 4, fit 8 stays 8 and becomes 4. The
        // loop's bound stops p before doubling would overflow.
        int32_t p = 1, c = diag_ratio_ceiling(out);
        while (p < c && p <= std::numeric_limits<int32_t>::max() / 2) p *= 2;
        out[0] = p;
        out[1] = 1;
      }
      out[0] = std::max(1, out[0] / 2);
      return 1;
    }
    case DIAG_ZOOM_REDUCE:
      if (at_fit) return 0;
      // Doubling stops at the fit: with fit 5, zoom 2 becomes 4, and 4 becomes 8, which is
      // replaced by 5. Storing the fit's exact terms matters, since same_ratio recognises it by
      // them.
      out[0] = clamp32(int64_t{out[0]} * 2);
      if (diag_ratio_ceiling(out) >= diag_ratio_ceiling(fit)) {
        out[0] = fit[0];
        out[1] = fit[1];
      }
      return 1;
    case DIAG_ZOOM_FIT:
      if (at_fit) return 0;
      out[0] = fit[0];
      out[1] = fit[1];
      return 1;
    default: return 0;
  }
}

// Only the stored zoom is written here. The view's own fields, the port and the palette follow
// when diag_on_diagram_change sees the change.
uint16_t diag_zoom(MdocView* view, uint16_t index) {
  int32_t z[2];
  if (!diag_zoom_next(index, view->zoom, view->fit_ratio, z) || same_ratio(z, view->zoom)) return 0;
  ShellBaseScope scope(view->base);
  shell_write_point(&view->diagram_key, attr("zoom"), z[0], z[1]);
  return 1;
}

// Geometry.

void diag_page_geometry(MdocView* view, int32_t page[2], int32_t pages[2], int32_t zoom[2]) {
  // Reads what is stored, not the view's fields, so it also gives the right answer in a commit
  // before diag_update_geometry has run. Null attributes get a letter page, one page and normal
  // size, and each number comes back at least 1.
  const BdValue* d = &view->diagram_key;
  if (!read_pair(d, attr("page"), page)) {
    page[0] = DIAG_LETTER_WIDTH;
    page[1] = DIAG_LETTER_HEIGHT;
  }
  if (!read_pair(d, attr("nb_page"), pages)) pages[0] = pages[1] = 1;
  if (!read_pair(d, attr("zoom"), zoom)) zoom[0] = zoom[1] = 1;
  for (int i = 0; i < 2; ++i) {
    page[i] = at_least_1(page[i]);
    pages[i] = at_least_1(pages[i]);
    zoom[i] = at_least_1(zoom[i]);
  }
}

// The order matters: the extent and the fit need the pages, at_fit needs the fit, and the
// palette's zoom tools need at_fit and normal_size. visible_size is an input that the caller must
// have measured, except for a view without a window, which gets the minimum.
void diag_update_geometry(MdocView* view) {
  diag_page_geometry(view, view->page_size, view->pages, view->zoom);
  if (!view->window) view->visible_size[0] = view->visible_size[1] = DIAG_MIN_VISIBLE;
  view->extent = drawing_of(view->page_size, view->pages);
  diag_fit_ratio(view->fit_ratio, view->page_size, view->pages, view->visible_size);
  view->at_fit = same_ratio(view->zoom, view->fit_ratio);
  view->normal_size[0] = view->zoom[0] == 1;
  diag_update_zoom_tools(view);
  // Scaled by the zoom so that the tolerance covers the same distance on the screen at each size.
  view->hit_tol[0] = view->hit_tol[1] = scale(view->desc ? view->desc->hit_tolerance : DIAG_BASE_HIT_TOLERANCE,
                                              view->zoom);
}

// A visible area of 400 by 300 at 2/1 gives a port of 800 by 600. Centred on {100, -300, 300,
// -100}, whose middle is (200, -200), it starts as {-200, -500, 600, 100}; in a drawing of 1000 by
// 1500 it is pinned to {0, -600, 800, 0}. Without a centre, the current left and top edges are
// kept and the size changes to the right and downward.
GeoRect diag_port_for(const GeoRect* centre, const GeoRect& current, const int32_t page[2],
                      const int32_t pages[2], const int32_t visible[2], const int32_t zoom[2]) {
  int32_t w = scale(at_least_1(visible[0]), zoom), h = scale(at_least_1(visible[1]), zoom);
  int64_t left = current.x1, top = current.y2;
  if (centre) {
    left = (int64_t{centre->x1} + centre->x2) / 2 - w / 2;
    top = (int64_t{centre->y1} + centre->y2) / 2 + h / 2;
  }
  GeoRect port{clamp32(left), clamp32(top - h), clamp32(left + w), clamp32(top)};
  GeoRect drawing = drawing_of(page, pages);
  // The bounds grow to the port's size where the drawing is smaller, so that the port always has
  // room and rests against the top left corner.
  GeoRect bounds{0, -std::max(h, -drawing.y1), std::max(w, drawing.x2), 0};
  geo_rect_pin_inside(&port, bounds);
  return port;
}

// Answers 1 only when it wrote a port. A port equal to the stored one is left alone, and one that
// was never stored is written in any case.
uint16_t diag_set_port(MdocView* view, const GeoRect* centre) {
  int32_t page[2], pages[2], zoom[2];
  diag_page_geometry(view, page, pages, zoom);
  const MetaAttributeRecord* a = attr("port");
  GeoRect current{};
  bool stored = shell_read_rect(&view->diagram_key, a, &current);
  GeoRect port = diag_port_for(centre, current, page, pages, view->visible_size, zoom);
  if (stored && geo_rect_equal(port, current)) return 0;
  shell_write_rect(&view->diagram_key, a, port);
  return 1;
}

// Without a window the result is 1 by DIAG_MIN_VISIBLE. The height has that larger floor, the
// width only 1, so neither can be zero as a divisor in the fit.
void diag_visible_area(MdocView* view, int32_t out[2]) {
  int32_t v[2] = {0, 0};
  if (view->window && view->port) {
    win_get_client_size(view->window, &v[0], &v[1]);
    gp_world_to_viewport_vector(view->port, v);
  }
  out[0] = at_least_1(v[0]);
  out[1] = std::max(v[1], DIAG_MIN_VISIBLE);
}

void diag_apply_port(MdocView* view, const GeoRect* previous, bool repaint, bool draw) {
  if (!view->window || !view->port) return;
  GeoRect port{};
  if (!shell_read_rect(&view->diagram_key, attr("port"), &port)) return;
  // The graphics port must have its new rectangles before scroll_bars runs, because that reads the
  // port back from it.
  gp_set_viewport_rect(view->port, GeoRect{0, 0, view->visible_size[0], view->visible_size[1]});
  gp_set_window_rect(view->port, port);
  // The old picture can be reused only if the port kept its size; another size means another scale
  // or window area, so everything is repainted and the scroll ranges are rebuilt.
  bool full = repaint || !previous || previous->x2 - previous->x1 != port.x2 - port.x1 ||
              previous->y2 - previous->y1 != port.y2 - port.y1;
  scroll_bars(view, full);
  if (!draw) return;
  // Scrolling moves the picture against the port: a right edge going from 400 to 450 shifts the
  // contents by -50, to the left.
  if (full)
    win_invalidate(view->window, nullptr);
  else
    win_scroll(view->window, previous->x2 - port.x2, previous->y2 - port.y2);
}

void diag_update_zoom_tools(MdocView* view) {
  const ShellModuleDesc* desc = view->desc;
  if (!desc || !desc->tools || !desc->panes) return;
  const PalPaneDesc& pane = desc->panes[0];
  if (!pane.window || !pane.palette_id || !win_exists(pane.window)) return;
  // The tools are disabled in the same states in which diag_zoom_next refuses them: no reduction
  // at the fit, no enlargement at normal size.
  ctl_palette_enable_tool(pane.window, pane.palette_id, desc->tools[DIAG_TOOL_ZOOM_OUT].tool, !view->at_fit);
  ctl_palette_enable_tool(pane.window, pane.palette_id, desc->tools[DIAG_TOOL_ZOOM_IN].tool, !view->normal_size[0]);
}

// Scrolling.

void diag_scroll(MdocView* view, WinEvent* event) {
  const FmScrollParams& s = event->scroll;
  bool horizontal = s.item == WIN_BAR_HORZ;
  GeoRect window = gp_get_window_rect(view->port);
  int32_t dx = 0, dy = 0;
  // The line step grows with the zoom, so one click moves the picture equally far on the screen at
  // each size. Vertical steps have the opposite sign, since scrolling up raises y.
  int32_t step = scale(DIAG_SCROLL_LINE, view->zoom);
  switch (s.cmd) {
    case WIN_SCROLL_LINE_UP: (horizontal ? dx : dy) = horizontal ? -step : step; break;
    case WIN_SCROLL_LINE_DOWN: (horizontal ? dx : dy) = horizontal ? step : -step; break;
    case WIN_SCROLL_PAGE_UP:
      if (horizontal) dx = -(window.x2 - window.x1);
      else dy = window.y2 - window.y1;
      break;
    case WIN_SCROLL_PAGE_DOWN:
      if (horizontal) dx = window.x2 - window.x1;
      else dy = -(window.y2 - window.y1);
      break;
    // The move is the thumb's new position less the bar's present one. Vertically it is reversed:
    // from 300 to 500 gives dy = -200, further down the drawing.
    case WIN_SCROLL_THUMB_DONE: {
      int32_t position = 0;
      win_get_scroll_pos(view->window, s.item, &position);
      if (horizontal) dx = s.pos - position;
      else dy = position - s.pos;
      break;
    }
    default: return;
  }
  int32_t v[2] = {dx, dy};
  // Rounding to whole device units lets diag_apply_port shift the existing picture without a
  // fraction of a pixel left over.
  gp_round_vector_to_device(view->port, v);
  GeoRect port{};
  if (!shell_read_rect(&view->diagram_key, attr("port"), &port)) port = window;
  geo_rect_offset(&port, v[0], v[1]);
  // The bounds also take in the present window, so a port larger than the drawing still fits
  // inside them. The write alone scrolls the window, through diag_on_port_change.
  GeoRect bounds{0, std::min(view->extent.y1, window.y1), std::max(view->extent.x2, window.x2), 0};
  geo_rect_pin_inside(&port, bounds);
  ShellBaseScope scope(view->base);
  shell_write_rect(&view->diagram_key, attr("port"), port);
}

// Pages.

uint16_t diag_fit_pages(const GeoRect& objects, uint32_t object_count, const int32_t old_page[2],
                        const int32_t new_page[2], int32_t pages[2]) {
  // Keeps the page count while the objects still fit on the new pages; objects.y1 is their lowest
  // edge, hence its sign change. Otherwise both directions get enough new pages to cover the old
  // drawing: 2 pages of 1000 with objects reaching 1500 do not fit on 2 of 600, so (2000 + 599) /
  // 600 gives 4. The largest drawing size limits the count, but one page always remains.
  int64_t across = int64_t{at_least_1(pages[0])} * at_least_1(new_page[0]);
  int64_t down = int64_t{at_least_1(pages[1])} * at_least_1(new_page[1]);
  if (!object_count || (across >= objects.x2 && down >= -int64_t{objects.y1})) return 0;
  int32_t fitted[2];
  for (int i = 0; i < 2; ++i) {
    int64_t before = int64_t{at_least_1(pages[i])} * at_least_1(old_page[i]);
    int32_t largest = i == 0 ? RG_MAX_DRAWING_X : RG_MAX_DRAWING_Y;
    int64_t size = at_least_1(new_page[i]);
    int64_t most = std::max<int64_t>(1, largest / size);
    fitted[i] = static_cast<int32_t>(std::clamp<int64_t>((before + size - 1) / size, 1, most));
  }
  if (fitted[0] == pages[0] && fitted[1] == pages[1]) return 0;
  pages[0] = fitted[0];
  pages[1] = fitted[1];
  return 1;
}

// The subscriptions.

void diag_on_diagram_change(BdTriggerEvent* event) {
  // The writes below can bring the walk back here, and such nested calls return at once. An error
  // is caught and raised again only after the flag is cleared; otherwise later changes would be
  // ignored for good.
  if (g_recomputing) return;
  MdocView* v = shown_view(event);
  if (!v) return;
  MdocViewHold hold(v);
  g_recomputing = true;
  ErrCode code = err_catch([&] {
    bool first = v->geometry_pending != 0;
    bool object_event = !event->attribute;
    bool zoom_changed = !object_event && changed_in_walk(attr("zoom"));
    bool page_changed = !object_event && changed_in_walk(attr("page"));
    const BdValue* d = &v->diagram_key;
    if (first) {
      first_geometry(v);
    } else if (page_changed) {
      BdValueRoom pair{}, before{};
      bd_change_attr_read(attr("page"), &pair);
      bd_value_take_old(&before, &pair);
      // The stored page is already the new one, so the old size has to come from the change
      // itself. Without an old value there is nothing to compare, and the page count stays.
      int32_t old_page[2], new_page[2], pages[2], zoom[2];
      diag_page_geometry(v, new_page, pages, zoom);
      if (!before.null) {
        std::memcpy(old_page, before.payload(), sizeof old_page);
        GeoRect objects{};
        uint32_t n = diag_objects_extent(v, &objects, 2);
        if (diag_fit_pages(objects, n, old_page, new_page, pages)) write_pair_if_changed(d, attr("nb_page"), pages);
      }
    }
    int32_t page[2], pages[2], zoom[2], fit[2];
    diag_page_geometry(v, page, pages, zoom);
    diag_fit_ratio(fit, page, pages, v->visible_size);
    // at_fit still describes the state before this change, as diag_update_geometry runs further
    // down. A view that showed the whole drawing therefore keeps doing so when its pages change,
    // unless the zoom itself was changed. A zoom beyond the fit is brought back to it: with zoom 8
    // and a new fit of 5, 5 is stored.
    if (!first && ((v->at_fit && !zoom_changed) || diag_ratio_ceiling(zoom) >= diag_ratio_ceiling(fit))) {
      write_pair_if_changed(d, attr("zoom"), fit);
      zoom_changed = zoom_changed || !same_ratio(zoom, fit);
    }
    // Must follow the zoom write, so that the view's fields take the corrected value.
    diag_update_geometry(v);
    GeoRect selected{};
    // After a zoom the port centres on the extent of the selection, if there is one. A new diagram
    // outside a load starts at its top left corner, because the pinning pulls the corner rectangle
    // back to the origin. Otherwise the port keeps its place and only its size is adjusted.
    if (zoom_changed && !first && diag_objects_extent(v, &selected, 1)) {
      diag_set_port(v, &selected);
    } else if (first && !(event->event & BD_TRG_LOADING)) {
      GeoRect corner{0, 0, v->visible_size[0], v->visible_size[1]};
      diag_set_port(v, &corner);
    } else {
      diag_set_port(v, nullptr);
    }
    read_display_settings(v);
    // Cleared last: until then diag_on_port_change leaves the window alone.
    v->geometry_pending = 0;
  });
  g_recomputing = false;
  if (code) err_raise(code);
}

void diag_on_port_change(BdTriggerEvent* event) {
  MdocView* v = shown_view(event);
  if (!v) return;
  MdocViewHold hold(v);
  if (v->geometry_pending) return;
  diag_update_geometry(v);
  if (event->event & BD_TRG_FIRST_PASS) {
    // In the commit nothing is drawn: the port and the scroll bars are set,
    // and when showing or hiding a scroll bar changed the window's visible
    // area, it is measured anew and the port follows (a write seen in the
    // commit's next cycle, also during a load, when a rewritten position is not).
    diag_apply_port(v, nullptr, false, false);
    int32_t now[2];
    diag_visible_area(v, now);
    // A difference of 1 is taken as rounding. The measurement is repeated once, not in a loop, so
    // scroll bars that appear and vanish in turn cannot keep it going.
    if (v->window && (std::abs(now[0] - v->visible_size[0]) > 1 || std::abs(now[1] - v->visible_size[1]) > 1)) {
      v->visible_size[0] = now[0];
      v->visible_size[1] = now[1];
      diag_update_geometry(v);
      if (diag_set_port(v, nullptr)) diag_apply_port(v, nullptr, false, false);
    }
    return;
  }
  GeoRect previous{};
  bool had = false;
  // Only a change of the port itself can be shown by scrolling. For other attributes, or a port
  // that had no old value, the window is repainted whole.
  bool port_only = event->attribute == attr("port");
  if (port_only) {
    BdValueRoom pair{}, before{};
    bd_change_attr_read(attr("port"), &pair);
    bd_value_take_old(&before, &pair);
    if (!before.null) {
      std::memcpy(&previous, before.payload(), sizeof previous);
      had = true;
    }
  }
  diag_apply_port(v, had ? &previous : nullptr, !port_only, true);
}

void diag_on_window_position(BdTriggerEvent* event) {
  MdocView* v = shown_view(event);
  if (!v) return;
  MdocViewHold hold(v);
  if (!v->window) return;
  const BdValue* d = &v->diagram_key;
  if (bd_log_mode != BD_LOG_NORMAL) {
    // An undone or redone port and zoom give back the visible size they were made for.
    GeoRect port{};
    if (shell_read_rect(d, attr("port"), &port)) {
      // The inverse of the scaling in diag_port_for: a port 800 wide at zoom 2/1 gives a visible
      // width of 400.
      v->visible_size[0] = at_least_1(clamp32(int64_t{port.x2 - port.x1} * at_least_1(v->zoom[1]) / at_least_1(v->zoom[0])));
      v->visible_size[1] = at_least_1(clamp32(int64_t{port.y2 - port.y1} * at_least_1(v->zoom[1]) / at_least_1(v->zoom[0])));
    }
  }
  GeoRect pos{}, now{};
  // With no stored position, or an empty one, the window stays where it is.
  if (!shell_read_rect(d, attr("pos"), &pos) || geo_rect_is_empty(pos)) return;
  uint16_t state = static_cast<uint16_t>(shell_read_number(d, attr("pos_etat"), nullptr));
  uint16_t current = 0;
  win_get_rect(v->window, WIN_RECT_FRAME_RELATIVE, &now, &current);
  // A position the window already has (to the pixel) is not set again, so
  // storing a resized window's place never sizes it once more.
  auto near = [](int32_t a, int32_t b) { return std::abs(a - b) <= RG_PIXEL; };
  bool same = near(now.x1, pos.x1) && near(now.y1, pos.y1) && near(now.x2, pos.x2) && near(now.y2, pos.y2);
  if (same && current == state) return;
  // The sizes this causes are the stored place's own: they are not stored again.
  g_placing = true;
  ErrCode code = err_catch([&] {
    // The rectangle goes first and the maximised or minimised state after it, as the second call
    // passes no rectangle of its own.
    win_set_rect(v->window, WIN_RECT_WORLD | WIN_RECT_FRAME_RELATIVE | WIN_RECT_INSIDE, 0, &pos);
    if (state & (WIN_STATE_MAXIMISED | WIN_STATE_MINIMISED)) win_set_rect(v->window, state, 0, nullptr);
  });
  g_placing = false;
  if (code) err_raise(code);
}

bool diag_window_being_placed() { return g_placing; }

// With a link, the representation is found by a query from the object through that link, and the
// first row is used; without one, it is read from the attribute that the object's class names for
// that role. If neither gives a representation with a surface, nothing happens.
void diag_show_object(BdObjectKey* object, const MetaAttributeRecord* link) {
  BdObjectKey rep{};
  GeoRect surface{};
  if (link) {
    BdObjectKey kind{};
    BdValueRoom surf{};
    BdCursor c = bd_cursor_open(mdoc_rep_query(12), object, link, &kind, &rep, &surf);
    bool found = false;
    ErrCode code = err_catch([&] { found = bd_cursor_fetch(c) != 0; });
    // The cursor is closed before a caught error is raised again, so a failed fetch does not leave
    // it open.
    bd_cursor_close(c);
    if (code) err_raise(code);
    if (!found) return;
  } else {
    const MetaClassRecord* cls = bd_obj_class(object);
    const MetaAttributeRecord* own = cls ? bd_name_attr_for_class(cls, mdoc_role_rep_graphique) : nullptr;
    if (!own) return;
    shell_read_link(object, own, &rep);
  }
  if (rep.null || !shell_read_rect(&rep, mdoc_attr(MDOC_A_REP_GRAPHIQUE_SURF), &surface)) return;
  rep = rg_key(bd_key_handle(&rep));
  MdocView* v = mdoc_view_of_object(&rep);
  if (!v) return;
  MdocViewHold hold(v);
  ShellBaseScope base(v->base);
  // One transaction groups the new selection and the unhiding. diag_select_visible runs first, so
  // it cannot undo the est_select written after it.
  bd_trans_begin();
  diag_select_visible(v, 0);
  shell_write_bool(&rep, mdoc_attr(MDOC_A_REP_GRAPHIQUE_EST_SELECT), 1);
  shell_write_bool(&rep, mdoc_attr(MDOC_A_REP_GRAPHIQUE_EST_CACHE), 0);
  bd_trans_end();
  // A view without a window is opened by writing est_montre, but only while a window slot is left.
  // The port is centred on the object in each case, even after the alert, so the place is already
  // stored when the diagram is next shown.
  if (v->window) win_activate(v->window);
  else if (win_slots_left()) shell_write_bool(&v->diagram_key, mdoc_attr(MDOC_A_DIAGRAMME_EST_MONTRE), 1);
  else shell_alert_too_many_windows();
  diag_set_port(v, &surface);
}

void diag_on_display_settings(BdTriggerEvent* event) {
  MdocView* v = shown_view(event);
  if (!v) return;
  MdocViewHold hold(v);
  // These settings do not affect the geometry, so the view's copies are refreshed and the window
  // repainted without touching port or zoom.
  read_display_settings(v);
  if (v->window) win_invalidate(v->window, nullptr);
}

void diag_view_subscribe() {
  // The lists hold pointers to these arrays, and being static the arrays remain valid after this
  // function returns.
  static const MetaClassRecord* diagram[1];
  static const MetaAttributeRecord* geometry[7];
  static const MetaAttributeRecord* display[4];
  diagram[0] = mdoc_class(MDOC_C_DIAGRAMME);
  const char* names[7] = {"nb_page", "page", "pos", "pos_etat", "zoom", "port", "est_montre"};
  for (int i = 0; i < 7; ++i) geometry[i] = attr(names[i]);
  const char* shown[4] = {"page_montre", "grille", "grille_active", "grille_montre"};
  for (int i = 0; i < 4; ++i) display[i] = attr(shown[i]);
  BdTriggerLists g;
  g.classes = diagram;
  g.class_count = 1;
  g.attributes = geometry;
  g.attr_count = 7;
  // In the commit (and a load's): created and modified diagrams.
  bd_trigger_add(0xF889, diag_on_diagram_change, g);
  // The windows follow: their ports in the commit, their pictures after it.
  bd_trigger_add(0xF889, diag_on_port_change, g);
  // The same callback serves both passes and tells them apart by BD_TRG_FIRST_PASS in the event.
  bd_trigger_add(0xF809, diag_on_port_change, g);
  static const MetaAttributeRecord* position[2];
  position[0] = attr("pos");
  position[1] = attr("pos_etat");
  BdTriggerLists p;
  p.attributes = position;
  p.attr_count = 2;
  bd_trigger_add(0x5008, diag_on_window_position, p);
  BdTriggerLists s;
  s.attributes = display;
  s.attr_count = 4;
  bd_trigger_add(0x5808, diag_on_display_settings, s);
}
