/*
 * Runs the Colors pane and the tools that carry colours between it and the diagram's objects. The
 * pane's record holds the current fore, back and text colours and which sample is selected; a
 * click in the grid changes the selected one. The paint tool writes the three colours into objects
 * through a transaction, and the pick-up tool reads an object's colours back into the pane. Code
 * outside the pane's events reaches the record through LockedPane, and without a pane the current
 * colours are black, white and black. Wherever a port state, cursor or view is held, errors are
 * caught, the resource is given back and the error is raised again.
 */
#include "diagram/diag_colour.h"

#include <cstring>
#include <vector>

#include "diagram/diag_tool.h"
#include "diagram/rg.h"
#include "foundation/intl.h"
#include "foundation/res.h"
#include "objectdb/op.h"
#include "objectdb/prog.h"
#include "objectdb/trans.h"
#include "platform/gdi.h"
#include "screens/ecran_pane.h"
#include "shell/mdoc_doc.h"
#include "shell/mdoc_query.h"
#include "shell/mdoc_view.h"
#include "shell/shell_desc.h"
#include "windowing/dlg.h"

// Components run from 0 to 65535. The cells are stored row by row, the order pal_grid_cell
// computes.
const GpColour pal_colour_grid[PAL_GRID_CELLS] = {
    {65535, 65535, 65535}, {49152, 49152, 49152}, {32768, 32768, 32768}, {0, 0, 0},
    {65535, 0, 0},         {32768, 0, 0},         {0, 65535, 0},         {0, 32768, 0},
    {0, 0, 65535},         {0, 0, 32768},         {0, 65535, 65535},     {0, 32768, 32768},
    {65535, 0, 65535},     {32768, 0, 32768},     {65535, 65535, 0},     {32768, 32768, 0},
};

namespace {

// The program's one pane: its window, its copy of the grid and the picture
// of the text sample.
pl::HWND g_window = 0;
// All zero until FM_CREER copies pal_colour_grid into it; painting and clicks read this copy.
GpColour g_grid[PAL_GRID_CELLS] = {};
// Owned by the pane: loaded at FM_CREER and freed at FM_DETRUIRE. While it is 0 the text sample is
// drawn as its frame alone.
pl::HBITMAP g_text_bitmap = 0;

PalColoursState* state_of(PaneRecord* pane) { return static_cast<PalColoursState*>(pane_module_part(pane)); }

// The pane's record locked for a scope (outside the pane's own events).
class LockedPane {
 public:
  // With no living window pane_ stays null, so state() gives null and the destructor has nothing
  // to unlock. Callers must test state().
  LockedPane() {
    if (!g_window || !win_exists(g_window)) return;
    WinEvent e = win_event(FM_NULL);
    pane_ = pane_record_lock(g_window, &e);
  }
  ~LockedPane() {
    if (pane_) pane_record_unlock(pane_);
  }
  // A copy would unlock the same record twice.
  LockedPane(const LockedPane&) = delete;
  LockedPane& operator=(const LockedPane&) = delete;
  PalColoursState* state() const { return pane_ ? state_of(pane_) : nullptr; }

 private:
  PaneRecord* pane_ = nullptr;
};

void init_state(PalColoursState* s) {
  std::memset(static_cast<void*>(s), 0, sizeof *s);
  s->combined_id = PAL_COMBINED_ID;
  s->selected_id = PAL_FORE_ID;
  s->grid_id = PAL_GRID_ID;
  s->fore_id = PAL_FORE_ID;
  s->back_id = PAL_BACK_ID;
  s->text_id = PAL_TEXT_ID;
  s->fore = RG_BLACK;
  s->back = RG_WHITE;
  s->text = RG_BLACK;
  // The buffer is one longer than the stored sample. The record keeps PAL_SAMPLE_MAX bytes without
  // a sure NUL, so draw_sample adds one again before measuring the text.
  char sample[PAL_SAMPLE_MAX + 1] = {};
  res_load_string(sample, sizeof sample, PAL_SAMPLE_STRING);
  std::memcpy(s->sample, sample, PAL_SAMPLE_MAX);
}

// Gives a pointer into the state, so callers change the colour through it. The combined sample has
// no colour of its own and gives null, which is also why it cannot be selected.
GpColour* colour_of_sample(PalColoursState* s, uint16_t id) {
  if (id == s->fore_id) return &s->fore;
  if (id == s->back_id) return &s->back;
  if (id == s->text_id) return &s->text;
  return nullptr;
}

void redraw(pl::HWND window, uint16_t id) { dlg_invalidate_item(window, id, nullptr); }

// The combined sample is included because it shows all three colours.
void redraw_samples(pl::HWND window, const PalColoursState* s) {
  for (uint16_t id : {s->fore_id, s->back_id, s->text_id, s->combined_id}) redraw(window, id);
}

// The colour-edit hook of a double click: no editor is offered.
void edit_colour(pl::HWND, const GpColour*) {}

void frame_in(MmHandle port, GeoRect r, int32_t inset, const GpColour& colour) {
  geo_rect_inset(&r, inset, inset);
  gp_set_fore_colour(port, colour);
  gp_frame_rect(port, r);
}

// The bitmap, black on white, centred in r; its black pixels in the colour.
void draw_text_bitmap(MmHandle port, const GeoRect& r, const GpColour& colour) {
  if (!g_text_bitmap) return;
  int32_t w = 0, h = 0;
  gp_bitmap_size(g_text_bitmap, &w, &h);
  // Each edge is halved before adding, so the sum cannot overflow. Edges 10 and 31 give 5 + 15 =
  // 20, and a bitmap 7 wide then runs from 17 to 24: the far edge is the near one plus the width,
  // so an odd width is kept whole.
  int32_t cx = r.x1 / 2 + r.x2 / 2, cy = r.y1 / 2 + r.y2 / 2;
  GeoRect at{cx - w / 2, cy - h / 2, cx - w / 2 + w, cy - h / 2 + h};
  gp_draw_bitmap(port, g_text_bitmap, at);
  // The recolouring works on device pixels, hence the raw device context and the converted
  // rectangle. Without a context the bitmap stays black on white.
  pl::HDC dc = gp_port_data(port)->dc;
  if (!dc) return;
  pl::RECT d;
  gp_world_to_device_rect(port, at, &d);
  // Ink and black go through the same conversion, and only pixels exactly equal to black are
  // replaced; any other shade stays as drawn.
  pl::COLORREF ink = gp_colour_to_gdi(colour), black = gp_colour_to_gdi(RG_BLACK);
  for (int y = d.top; y < d.bottom; ++y)
    for (int x = d.left; x < d.right; ++x)
      if (pl::GetPixel(dc, x, y) == black) pl::SetPixel(dc, x, y, ink);
}

void draw_sample(pl::HWND window, PalColoursState* s, uint16_t id, const GeoRect& r) {
  MmHandle port = 0;
  win_get_port(window, &port);
  gp_push_state(port);
  ErrCode code = err_catch([&] {
    gp_set_fore_colour(port, RG_BLACK);
    if (id == s->fore_id) {
      gp_frame_rect(port, r);
      // Three nested frames, each one step further in, show the fore colour as a line colour,
      // while the back sample is filled.
      for (int32_t inset : {PAL_INSET, PAL_INSET + PAL_INSET_STEP, PAL_INSET + 2 * PAL_INSET_STEP})
        frame_in(port, r, inset, s->fore);
    } else if (id == s->back_id) {
      gp_frame_rect(port, r);
      GeoRect inner = r;
      geo_rect_inset(&inner, PAL_INSET, PAL_INSET);
      gp_set_fore_colour(port, s->back);
      gp_paint_rect(port, inner);
    } else if (id == s->text_id) {
      gp_frame_rect(port, r);
      draw_text_bitmap(port, r, s->text);
    } else if (id == s->combined_id) {
      // Background first, then the frame, then the text, so that each lies over the one before.
      gp_set_fore_colour(port, s->back);
      gp_paint_rect(port, r);
      gp_set_fore_colour(port, s->fore);
      gp_frame_rect(port, r);
      GeoRect inner = r;
      geo_rect_inset(&inner, PAL_INSET_STEP, PAL_INSET_STEP);
      GpFontSpec font = gp_font_port_default;
      gp_set_font(port, &font);
      gp_set_fore_colour(port, s->text);
      char text[PAL_SAMPLE_MAX + 1] = {};
      std::memcpy(text, s->sample, PAL_SAMPLE_MAX);
      // One line centred in the sample, cut by its edges when it is higher.
      int length = static_cast<int>(std::strlen(text));
      // The extent is converted in place to world units, since the position below is computed in
      // the world coordinates of the rectangle.
      int32_t size[2] = {0, 0};
      gp_text_extent(port, text, length, &size[0], &size[1]);
      gp_viewport_to_world_vector(port, size);
      GeoRect clip = inner;
      gp_set_clip_rect(port, &clip);
      // Half the text width is taken off the centre to find the start. Vertically the baseline is
      // set off by half of ascent minus descent: with 12 and 4 it lies 4 from the centre, which
      // leaves 8 of the line on either side.
      gp_move_to(port, inner.x1 / 2 + inner.x2 / 2 - size[0] / 2,
                 inner.y1 / 2 + inner.y2 / 2 - (font.ascent - font.descent) / 2);
      gp_draw_text(port, text, length);
    }
    // Drawn last, so the two black frames marking the selected sample lie over its content.
    if (id == s->selected_id) {
      frame_in(port, r, PAL_INSET_STEP, RG_BLACK);
      frame_in(port, r, 2 * PAL_INSET_STEP, RG_BLACK);
    }
  });
  gp_pop_state(port);
  if (code) err_raise(code);
}

// The colours of an object, each null or unread one as black, white, black.
void read_colours(const BdObjectKey* rep, GpColour out[3]) {
  // The defaults go in first, so a null key, a missing row or a null column simply leaves them
  // standing.
  out[0] = RG_BLACK;
  out[1] = RG_WHITE;
  out[2] = RG_BLACK;
  if (!rep || rep->null) return;
  BdValueRoom v[3] = {};
  BdCursor c = bd_cursor_open(mdoc_rep_query(17), rep, &v[0], &v[1], &v[2]);
  ErrCode code = err_catch([&] {
    if (!bd_cursor_fetch(c)) return;
    for (int i = 0; i < 3; ++i)
      if (!v[i].null) std::memcpy(&out[i], v[i].payload(), sizeof(GpColour));
  });
  bd_cursor_close(c);
  if (code) err_raise(code);
}

// Index 0 is the fore colour, 1 the back and 2 the text. The columns of query 17 and every array
// of three colours here follow the same order, so they must change together.
const MetaAttributeRecord* colour_attr(int i) {
  static const uint16_t attrs[3] = {MDOC_A_REP_GRAPHIQUE_COULEUR, MDOC_A_REP_GRAPHIQUE_COUL_BGD,
                                    MDOC_A_REP_GRAPHIQUE_COUL_TXT};
  return mdoc_attr(attrs[i]);
}

// Writes the colours into the object, in the caller's transaction; with
// only-missing, into the null ones alone.
void write_colours(const BdObjectKey* rep, const GpColour colours[3], uint16_t only_missing) {
  BdValueRoom now[3] = {};
  if (only_missing) {
    BdCursor c = bd_cursor_open(mdoc_rep_query(17), rep, &now[0], &now[1], &now[2]);
    ErrCode code = err_catch([&] {
      // An object without a row counts as having no colours, so all three are written.
      if (!bd_cursor_fetch(c))
        for (BdValueRoom& v : now) v.null = 1;
    });
    bd_cursor_close(c);
    if (code) err_raise(code);
  }
  for (int i = 0; i < 3; ++i) {
    // An object with only its back colour set gets the fore and text colours and keeps its back.
    if (only_missing && !now[i].null) continue;
    BdValueRoom v{};
    bd_value_set(&v, colour_attr(i)->type()->code(), &colours[i]);
    bd_op(bd_modifier, static_cast<const BdValue*>(rep), colour_attr(i), static_cast<BdValue*>(&v));
  }
}

void current(GpColour out[3]) { pal_current_colours(g_window, &out[0], &out[1], &out[2]); }

// The selected objects of the diagram through a program whose rows give the
// object in argument 1 (queries 5, 9 and 13).
std::vector<BdObjectKey> selected_objects(const MdocView* view, uint16_t query) {
  // The keys are gathered and the cursor closed before the caller changes anything, so no write
  // happens under an open cursor.
  std::vector<BdObjectKey> keys;
  BdObjectKey object{};
  BdValueRoom second{};
  BdCursor c = bd_cursor_open(mdoc_rep_query(query), &view->diagram_key, &object, &second);
  ErrCode code = err_catch([&] {
    while (bd_cursor_fetch(c)) {
      // The fetch reuses object for each row, so a separate key is built from its handle.
      BdObjectKey k{};
      bd_key_set(&k, bd_key_handle(&object));
      keys.push_back(k);
    }
  });
  bd_cursor_close(c);
  if (code) err_raise(code);
  return keys;
}

// The current colours into every selected object, in one transaction.
void paint_selection(const MdocView* view, uint16_t query) {
  GpColour colours[3];
  current(colours);
  // One transaction spans the whole selection, so the painting is undone as one step.
  bd_trans_begin();
  for (const BdObjectKey& k : selected_objects(view, query)) write_colours(&k, colours, 0);
  bd_trans_end();
}

// The Ctrl actions of the pane's tools, on the active diagram.
void ctrl_palette(uint16_t tool) {
  // Ctrl with the paint tool colours the selection at once. With the pick-up tool it takes the
  // colours of the first selected object, or goes back to black, white and black when nothing is
  // selected. Without an active view nothing happens.
  MdocView* view = diag_active_view();
  ErrCode code = err_catch([&] {
    if (!view) return;
    if (tool == PAL_PAINT_TOOL) {
      paint_selection(view, 13);
    } else if (tool == PAL_PICK_TOOL) {
      std::vector<BdObjectKey> selected = selected_objects(view, 13);
      if (selected.empty())
        pal_tool_pick_colours(view, GeoPoint{}, WIN_KEY_CTRL, nullptr, 1);
      else
        pal_tool_pick_colours(view, GeoPoint{}, WIN_KEY_CTRL, &selected.front(), 0);
    }
  });
  mdoc_view_release(view);
  if (code) err_raise(code);
}

int16_t colours_event(PaneRecord* pane, WinEvent* event) {
  pl::HWND window = pane->window;
  PalColoursState* s = state_of(pane);
  switch (event->code) {
    case FM_CREER: {
      // The grid copy, window, bitmap and state are set before the common palette handler sees the
      // event. The new pane is then hidden.
      std::memcpy(g_grid, pal_colour_grid, sizeof g_grid);
      g_window = window;
      g_text_bitmap = gp_load_bitmap(PAL_TEXT_BITMAP);
      init_state(s);
      int16_t result = pal_message_handler(pane, event);
      win_show(window, false);
      return result;
    }
    // Closing only hides the window, so the current colours and the selected sample last until it
    // is destroyed.
    case FM_FERMER: win_show(window, false); return 1;
    case FM_DETRUIRE:
      if (g_text_bitmap) gp_free_bitmap(g_text_bitmap);
      // Zeroed after the free, so later drawing skips the bitmap and it is not freed twice.
      g_text_bitmap = 0;
      if (g_window == window) g_window = 0;
      return pal_message_handler(pane, event);
    case FM_CASIER_DESSINE: {
      MmHandle port = 0;
      win_get_port(window, &port);
      GeoRect r = event->casier_dessine.rect;
      gp_push_state(port);
      ErrCode code = err_catch([&] {
        // The remainder keeps the index inside the grid whatever cell number arrives.
        gp_set_fore_colour(port, g_grid[pal_grid_cell(event->casier_dessine.casier) % PAL_GRID_CELLS]);
        gp_paint_rect(port, r);
      });
      gp_pop_state(port);
      if (code) err_raise(code);
      return 1;
    }
    case FM_CASIER_ACTION: {
      const GpColour& cell = g_grid[pal_grid_cell(event->casier_action.casier) % PAL_GRID_CELLS];
      // Action 1 asks for an edit of the cell and leaves the current colours alone; any other
      // action takes the cell's colour.
      if (event->casier_action.action == 1) {
        edit_colour(window, &cell);
        return 1;
      }
      if (GpColour* c = colour_of_sample(s, s->selected_id)) *c = cell;
      redraw(window, s->selected_id);
      redraw(window, s->combined_id);
      return 1;
    }
    case FM_DESSIN_ACTION: {
      uint16_t id = event->dessin_action.item;
      GpColour* c = colour_of_sample(s, id);
      if (!c) return 1;
      if (event->dessin_action.action == 1) {
        edit_colour(window, c);
        redraw(window, s->combined_id);
        redraw(window, id);
        return 1;
      }
      // The old sample is redrawn as well, to remove its selection frames.
      uint16_t before = s->selected_id;
      s->selected_id = id;
      redraw(window, before);
      redraw(window, id);
      return 1;
    }
    case FM_ITEM_DESSINE: {
      GeoRect r = event->item_dessine.rect;
      draw_sample(window, s, event->item_dessine.item, r);
      return 1;
    }
    case FM_PALETTE:
      // The test is for Ctrl alone: a state with any other key bit goes to the common handler as
      // an ordinary tool choice.
      if (event->palette.etat == WIN_KEY_CTRL) {
        ctrl_palette(event->palette.no_curs);
        return 1;
      }
      return pal_message_handler(pane, event);
    default: return pal_message_handler(pane, event);
  }
}

}  // namespace

// Incoming cells are numbered down the columns, the colour table along the rows. With 4 rows and 4
// columns, cell 6 is row 2 of column 1 and gives 2 * 4 + 1 = 9.
uint16_t pal_grid_cell(uint16_t casier_cell) {
  uint16_t row = casier_cell % PAL_GRID_ROWS, column = casier_cell / PAL_GRID_ROWS;
  return static_cast<uint16_t>(row * PAL_GRID_COLUMNS + column);
}

// The pane.

int16_t pal_colours_routine(pl::HWND window, WinEvent* event) { return pane_run(window, event, colours_event); }

pl::HWND pal_colours_window() { return g_window && win_exists(g_window) ? g_window : 0; }

void pal_current_colours(pl::HWND pane, GpColour* fore, GpColour* back, GpColour* text) {
  *fore = RG_BLACK;
  *back = RG_WHITE;
  *text = RG_BLACK;
  // A null handle, or one that is no longer the living pane, leaves the defaults just set.
  if (!pane || pane != pal_colours_window()) return;
  LockedPane locked;
  if (PalColoursState* s = locked.state()) {
    *fore = s->fore;
    *back = s->back;
    *text = s->text;
  }
}

void pal_set_current_colours(const GpColour& fore, const GpColour& back, const GpColour& text) {
  LockedPane locked;
  PalColoursState* s = locked.state();
  // Without a pane there is nowhere to keep the colours, and they are dropped.
  if (!s) return;
  s->fore = fore;
  s->back = back;
  s->text = text;
  redraw_samples(g_window, s);
}

// The tools.

void pal_apply_colours(const BdObjectKey* rep, uint16_t only_missing) {
  GpColour colours[3];
  current(colours);
  bd_trans_begin();
  write_colours(rep, colours, only_missing);
  bd_trans_end();
}

// A click on a selected object paints the whole selection; on an unselected one, that object
// alone. A click that hits nothing beeps and changes nothing.
void pal_tool_paint(MdocView* view, GeoPoint point) {
  BdObjectKey rep{}, kind{};
  if (!diag_tool_hit_test || !diag_tool_hit_test(view, point, &rep, &kind)) {
    app_beep();
    return;
  }
  BdObjectKey key{};
  bd_key_set(&key, bd_key_handle(&rep));
  if (shell_read_bool(&key, mdoc_attr(MDOC_A_REP_GRAPHIQUE_EST_SELECT)))
    paint_selection(view, 5);
  else
    pal_apply_colours(&key, 0);
}

// Revert wins over a given object, and a given object over the hit test at the point. A click on
// empty space ends as revert does, with black, white and black in the pane.
void pal_tool_pick_colours(MdocView* view, GeoPoint point, uint16_t, const BdObjectKey* object, uint16_t revert) {
  BdObjectKey rep{}, kind{};
  // Null until an object is found, which makes read_colours answer with its defaults. A failed hit
  // test sets it again, in case the test touched the key.
  rep.null = 1;
  if (!revert) {
    if (object)
      bd_key_set(&rep, bd_key_handle(object));
    else if (diag_tool_hit_test && diag_tool_hit_test(view, point, &rep, &kind))
      bd_key_set(&rep, bd_key_handle(&rep));
    else
      rep.null = 1;
  }
  GpColour colours[3];
  read_colours(revert ? nullptr : &rep, colours);
  pal_set_current_colours(colours[0], colours[1], colours[2]);
}
