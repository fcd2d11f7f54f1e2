/*
 * Draws, sizes and creates title blocks: framed boxes of three bands that show a title and four
 * labels, with a value under each. Drawing, fitting and creating all go through
 * rg_title_block_layout, which measures the view's two title-block fonts and hands the numbers to
 * rg_title_block_arrange, so the size stored and the positions drawn follow the same arithmetic.
 * The class-init message subscribes the triggers that place a block lacking a kind object, redraw
 * blocks when a field changes and refit them when a font changes. The font specs live in the view
 * and are refreshed by each layout.
 */
#include "diagram/rg_title.h"

#include <algorithm>
#include <cstring>

#include "diagram/rg_box.h"
#include "diagram/rg_text.h"
#include "foundation/date.h"
#include "foundation/intl.h"
#include "foundation/res.h"
#include "objectdb/object.h"
#include "objectdb/op.h"
#include "objectdb/prog.h"
#include "objectdb/trans.h"
#include "shell/shell_desc.h"

namespace {

constexpr int16_t kTitleBox = RG_BOX_RECTANGLE | RG_BOX_FRAME_ONLY;
constexpr int32_t kLabelsMargin = 4378;  // the block's width beyond its widest labels
// kMargin indents the left column and pads each band down to its rule, kGap sets texts off from
// rules and frame, and kHalfGap ends a text just short of a column rule on its right.
constexpr int32_t kMargin = 162, kGap = 108, kHalfGap = 54;

const MetaAttributeRecord* surf_attr() { return mdoc_attr(MDOC_A_REP_GRAPHIQUE_SURF); }

// One font of the block: the view's slot spec, refreshed from the diagram's
// stored font of that slot (a face nothing gave: the port's default); null
// for a slot the view does not keep.
GpFontSpec* slot_font(MdocView* view, uint16_t slot) {
  const ShellModuleDesc* desc = view->desc;
  // For a slot below the first one the subtraction wraps to a large index, hence the separate
  // lower-bound test. With first slot 10 and 4 slots, slot 12 gives index 2, while 9 and 14 give
  // null.
  auto index = static_cast<uint16_t>(slot - desc->first_font_slot);
  if (slot < desc->first_font_slot || index >= desc->font_slot_count) return nullptr;
  GpFontSpec* spec = &mdoc_view_slot_fonts(view)[index];
  // When the diagram stores no font for the slot, the spec the view already holds stays in use.
  rg_diagram_font(view, slot, spec);
  if (!spec->face[0]) *spec = gp_font_port_default;
  return spec;
}

struct PortMeasure {
  MmHandle port;
};
// Measures in whatever font the port has selected, so the label font must be set before the layout
// calls it; context must point to a PortMeasure.
int32_t port_width(void* context, const char* text) {
  int32_t w = 0, h = 0;
  gp_text_extent(static_cast<PortMeasure*>(context)->port, text, static_cast<int>(std::strlen(text)), &w, &h);
  return w;
}

// The values query 9 reads from a represent.
struct Values {
  BdValueRoom v[5];
};
Values read_values(const BdObjectKey* represent) {
  Values out{};
  BdCursor c = bd_cursor_open(rg_query(9), represent, &out.v[0], &out.v[1], &out.v[2], &out.v[3], &out.v[4]);
  bool found = false;
  ErrCode code = err_catch([&] { found = bd_cursor_fetch(c) != 0; });
  bd_cursor_close(c);
  if (code) err_raise(code);
  // Without a row each value is marked null, which makes rg_title_block_draw_value draw nothing
  // for it.
  if (!found)
    for (BdValueRoom& v : out.v) v.null = 1;
  return out;
}

void line(MmHandle port, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  gp_move_to(port, x1, y1);
  gp_line_to(port, x2, y2);
}

// Each title block of the model, (rep_graphique, its surface).
template <class F>
void each_title_block(const BdObjectKey* repres_quills, F f) {
  BdObjectKey block{}, rep{};
  BdValueRoom surf{};
  BdCursor c = bd_cursor_open(rg_query(10), repres_quills, &block, &rep, &surf);
  ErrCode code = err_catch([&] {
    while (bd_cursor_fetch(c)) {
      // f gets its own key and rectangle, apart from the variables the next fetch fills again. It
      // runs while the cursor is open, and an error it raises still closes the cursor.
      BdObjectKey r = rg_key(bd_key_handle(&rep));
      GeoRect s = rg_rect_value(surf);
      f(r, s);
    }
  });
  bd_cursor_close(c);
  if (code) err_raise(code);
}

// The triggers.

void block_needs_kind(MdocView* view, const BdObjectKey* cartouche) {
  BdObjectKey kind{};
  shell_read_link(cartouche, rg_attr("cartouche", "le_rg_cartouche"), &kind);
  if (kind.null) rg_title_block_create(view, cartouche, nullptr);
}

void rg_title_block_added(BdTriggerEvent* event) {
  rg_partner_added(event, rg_attr("cartouche", "numero"), block_needs_kind);
}

// A value of a model's own representation changed: its title blocks redraw.
void rg_title_block_fields_changed(BdTriggerEvent* event) {
  BdObjectKey represent = event->change->object;
  represent.change = 0;
  if (bd_obj_is_live(&represent) != 1) return;
  const MetaClassRecord* model = bd_class_by_name("repres_quills");
  // The watched fields belong to represents of other roles too; only one whose role is a
  // repres_quills goes on.
  if (!model || shell_read_number(&represent, rg_attr("represent", "type_role"), nullptr) != model->code()) return;
  BdObjectKey repres_quills{};
  shell_read_link(&represent, rg_attr("represent", "le_role"), &repres_quills);
  if (repres_quills.null || !shell_read_bool(&repres_quills, mdoc_attr(MDOC_A_REPRES_QUILLS_EST_DIAGRAMME))) return;
  each_title_block(&repres_quills, [](const BdObjectKey& rep, const GeoRect& s) { rg_redraw(&rep, nullptr, &s); });
}

// A title-block font of a diagram changed: that diagram's blocks refit.
void rg_title_block_font_changed(BdTriggerEvent* event) {
  BdObjectKey fonte = event->change->object;
  fonte.change = 0;
  if (bd_obj_is_live(&fonte) != 1) return;
  const ShellModuleDesc* desc = shell_current_desc;
  auto slot = static_cast<uint16_t>(shell_read_number(&fonte, mdoc_attr(MDOC_A_FONTE_NUMERO), nullptr));
  if (!desc || (slot != desc->stamp_label_font_slot && slot != desc->stamp_content_font_slot)) return;
  BdObjectKey repres_quills{}, diagram{};
  shell_read_link(&fonte, mdoc_attr(MDOC_A_FONTE_LE_REPRES_QUILLS), &repres_quills);
  shell_read_link(&fonte, mdoc_attr(MDOC_A_FONTE_LE_DIAGRAMME), &diagram);
  if (repres_quills.null || diagram.null) return;
  if (!shell_read_bool(&repres_quills, mdoc_attr(MDOC_A_REPRES_QUILLS_EST_DIAGRAMME))) return;
  // Fitting measures on a view's port, so a diagram for which no view is found is left as it is.
  MdocViewHold view(mdoc_view_of_object(&diagram));
  if (!view.get()) return;
  each_title_block(&repres_quills, [&](const BdObjectKey& rep, const GeoRect&) {
    BdObjectKey in{};
    shell_read_link(&rep, mdoc_attr(MDOC_A_REP_GRAPHIQUE_LE_DIAGRAMME), &in);
    // The query goes by model and can return blocks placed on its other diagrams, while the font
    // belongs to one diagram; the others are filtered out here.
    if (bd_key_handle(&in) == bd_key_handle(&diagram)) rg_title_block_fit(view.get(), &rep);
  });
}

void subscribe_title_blocks() {
  // Static, so that the array pointers given to rg_watch remain valid after this function returns.
  static const MetaAttributeRecord* fields[5];
  static const MetaAttributeRecord* font[1];
  const char* names[5] = {"nom", "createur", "version", "date_creation", "date_modif"};
  for (int i = 0; i < 5; ++i) fields[i] = rg_attr("represent", names[i]);
  font[0] = mdoc_attr(MDOC_A_FONTE_FONTE);
  rg_subscribe_partner("cartouche", rg_title_block_added);
  bd_trigger_add(0x5008, rg_title_block_fields_changed, rg_watch(nullptr, 0, fields, 5));
  bd_trigger_add(0x5088, rg_title_block_font_changed, rg_watch(nullptr, 0, font, 1));
}

// The comment tool and a double click open the model's own screen.
uint16_t to_model(const BdObjectKey* object, void* message) {
  BdObjectKey repres_quills{};
  shell_read_link(object, rg_attr("rg_cartouche", "le_repres_quills"), &repres_quills);
  rg_send(&repres_quills, message);
  return 1;
}

}  // namespace

uint16_t rg_title_block_handler(const BdObjectKey* object, void* message) {
  switch (rg_message_code(message)) {
    case RG_MSG_CLASS_INIT: subscribe_title_blocks(); return 1;
    case RG_MSG_DRAW:
      if (object) rg_title_block_draw(object, static_cast<RgDrawMessage*>(message));
      return 1;
    case RG_MSG_COMMENT:
    case RG_MSG_OPEN: return object ? to_model(object, message) : 1;
    case RG_MSG_FIT: {
      auto* m = static_cast<RgRepMessage*>(message);
      if (object) rg_title_block_fit(m->view, m->rep);
      return 1;
    }
    case RG_MSG_CAN_DELETE: return 1;
    default: return static_cast<uint16_t>(rg_box_handler(object, surf_attr(), kTitleBox, message));
  }
}

// Layout.

void rg_title_block_arrange(RgTitleBlockLayout* l, const RgTitleBlockMeasure& m, const GeoRect* r) {
  auto width = [&](const char* t) { return m.label_width(m.context, t); };
  int32_t w = std::max({width(l->title), width(l->labels[0]) + width(l->labels[1]),
                        width(l->labels[2]) + width(l->labels[3])});
  // A band is one label line above one value line. With label_line 150, value_line 200,
  // label_ascent 120, value_ascent 160 and a widest label run of 1622: band is 350, the block is
  // 6000 by 1590, the horizontal rules lie 512 and 1024 below the top, the column rules at 4200
  // and 3000, and the second row's label and value baselines at 740 and 930.
  int32_t band = m.value_line + m.label_line;
  l->width = w + kLabelsMargin;
  l->height = 2 * kGap + 3 * (band + kGap);
  // Widened to 64 bits because seven times the width could overflow 32 before the division.
  auto c1 = static_cast<int32_t>(static_cast<int64_t>(l->width) * 7 / 10);
  int32_t c2 = l->width / 2;
  int32_t d1 = band + kMargin, d2 = d1 + band + kMargin;
  int32_t label_d = m.label_ascent + kGap, value_d = m.label_line + m.value_ascent + kGap;
  const struct {
    int32_t x, d;
  } at[RG_TITLE_ROWS] = {{kMargin, 0}, {kMargin, d1}, {c1 + kGap, d1}, {kMargin, d2}, {c2 + kGap, d2}};
  for (int i = 0; i < RG_TITLE_ROWS; ++i)
    l->rows[i] = RgTitleBlockText{at[i].x, at[i].d + label_d, at[i].x, at[i].d + value_d, 0};
  l->rule_y[0] = d1;
  l->rule_y[1] = d2;
  l->rule_x[0] = c1;
  l->rule_x[1] = c2;
  // Fitting and creating pass no rectangle: they need only width and height, and the positions
  // stay offsets from the top-left corner.
  if (!r) return;
  for (RgTitleBlockText& t : l->rows) {
    t.label_x += r->x1;
    t.value_x += r->x1;
    // Offsets count downward from the top but y grows upward, so they are subtracted from y2: with
    // y2 = 2000, a label offset of 740 lands at 1260.
    t.label_y = r->y2 - t.label_y;
    t.value_y = r->y2 - t.value_y;
  }
  for (int32_t& y : l->rule_y) y = r->y2 - y;
  for (int32_t& x : l->rule_x) x += r->x1;
  // The title and the right-hand column reach the frame; the others their column rule.
  const int32_t right[RG_TITLE_ROWS] = {r->x2 - kGap, l->rule_x[0] - kHalfGap, r->x2 - kGap,
                                        l->rule_x[1] - kHalfGap, r->x2 - kGap};
  // Only these widths depend on the right edge of r; the column positions come from the measured
  // width. With r->x1 = 100 and r->x2 = 6100, the example above gives the title 6100 - 108 - 262 =
  // 5730.
  for (int i = 0; i < RG_TITLE_ROWS; ++i) l->rows[i].width = right[i] - l->rows[i].label_x;
}

void rg_title_block_layout(MdocView* view, RgTitleBlockLayout* l, const GeoRect* r) {
  res_list_string(l->title, sizeof l->title, view->desc->model_name_list, 0);
  for (uint16_t i = 0; i < 4; ++i) res_list_string(l->labels[i], sizeof l->labels[i], RG_TITLE_LABEL_LIST, i);
  MmHandle port = view->port;
  if (!view->window || !port) win_get_port(view->frame, &port);
  GpFontSpec* value = slot_font(view, view->desc->stamp_content_font_slot);
  GpFontSpec* label = slot_font(view, view->desc->stamp_label_font_slot);
  GpFontSpec value_font = value ? *value : gp_font_port_default, label_font = label ? *label : gp_font_port_default;
  GpFontSpec kept{};
  // The port's own font is saved here and put back after measuring, also when measuring raises.
  gp_get_font(port, &kept);
  PortMeasure pm{port};
  RgTitleBlockMeasure m{};
  ErrCode code = err_catch([&] {
    // Each spec is selected once so that its line height and ascent can be read from it
    // afterwards. The label font must come last, because rg_title_block_arrange measures the
    // labels in the port's current font.
    gp_set_font(port, &value_font);
    gp_set_font(port, &label_font);
    m = RgTitleBlockMeasure{value_font.line_height, value_font.ascent, label_font.line_height, label_font.ascent,
                            port_width, &pm};
    rg_title_block_arrange(l, m, r);
  });
  gp_set_font(port, &kept);
  if (code) err_raise(code);
  // The view keeps the realised specs; a slot it does not keep measures as the default.
  if (value) *value = value_font;
  if (label) *label = label_font;
  // The layout only points at the view's slots or the default font and owns neither, so it must
  // not outlive the view, and a later layout of the same view changes what it sees.
  l->value_font = value ? value : &gp_font_port_default;
  l->label_font = label ? label : &gp_font_port_default;
}

// Drawing.

void rg_title_block_draw(const BdObjectKey*, const RgDrawMessage* m) {
  MmHandle port = m->port;
  MdocView* view = m->view;
  const GeoRect& r = *m->surface;
  gp_push_state(port);
  ErrCode code = err_catch([&] {
    gp_set_fore_colour(port, *m->background);
    gp_paint_round_rect(port, r, RG_TITLE_CORNER, RG_TITLE_CORNER);
    gp_set_fore_colour(port, *m->foreground);
    gp_set_pen_width(port, RG_TITLE_PEN);
    gp_frame_round_rect(port, r, RG_TITLE_CORNER, RG_TITLE_CORNER);
    // Set after the frame is drawn, so that it limits the rules and texts but not the frame.
    gp_set_clip_rect(port, &r);
    RgTitleBlockLayout l{};
    rg_title_block_layout(view, &l, &r);
    GeoRect in{r.x1 + RG_TITLE_INSET, r.y1 + RG_TITLE_INSET, r.x2 - RG_TITLE_INSET, r.y2 - RG_TITLE_INSET};
    line(port, r.x1, l.rule_y[0], in.x2 + RG_TITLE_PEN, l.rule_y[0]);
    line(port, r.x1, l.rule_y[1], in.x2 + RG_TITLE_PEN, l.rule_y[1]);
    // This column rule crosses the middle band only, between the two horizontal rules; the next
    // one runs from the lower rule to the bottom of the block.
    line(port, l.rule_x[0], l.rule_y[0], l.rule_x[0], l.rule_y[1] + RG_TITLE_PEN / 2);
    line(port, l.rule_x[1], l.rule_y[1], l.rule_x[1], in.y1 - RG_TITLE_PEN / 2);
    // At normal size (zoom 1/1, the view's first flag) only: the texts
    // keep their size while the block shrinks.
    if (!view->normal_size[0]) return;
    gp_set_back_colour(port, *m->background);
    gp_set_fore_colour(port, *m->text);
    // gp_set_font takes a pointer to a modifiable spec, so local copies are passed and the view's
    // slots are left alone.
    GpFontSpec label = *l.label_font, value = *l.value_font;
    gp_set_font(port, &label);
    for (uint16_t i = 0; i < RG_TITLE_ROWS; ++i) {
      const RgTitleBlockText& t = l.rows[i];
      // Row 0 carries the title, and rows 1 to 4 carry labels 0 to 3.
      rg_title_block_draw_label(port, l, i == 0 ? RG_TITLE_INDEX : static_cast<uint16_t>(i - 1), t.label_x, t.label_y,
                                t.width);
    }
    gp_set_font(port, &value);
    // The values come from the view's represent, not from the block object, so every block drawn
    // in one view shows the same ones.
    Values v = read_values(&view->represent_key);
    for (int i = 0; i < RG_TITLE_ROWS; ++i) {
      const RgTitleBlockText& t = l.rows[i];
      rg_title_block_draw_value(port, &v.v[i], t.value_x, t.value_y, t.width);
    }
  });
  // The early return above leaves only the lambda, so the state is popped at reduced zoom and
  // after an error as well.
  gp_pop_state(port);
  if (code) err_raise(code);
}

void rg_title_block_draw_label(MmHandle port, const RgTitleBlockLayout& l, uint16_t index, int32_t x, int32_t y,
                               int32_t width) {
  const char* text = index == RG_TITLE_INDEX ? l.title : index < 4 ? l.labels[index] : "";
  gp_move_to(port, x, y);
  gp_draw_text_ellipsis(port, text, static_cast<int>(std::strlen(text)), width);
}

void rg_title_block_value_text(const BdValue* value, char* buffer, size_t size) {
  buffer[0] = 0;
  if (!value || value->null) return;
  // A packed date is written with the date picture from the international settings. Other types
  // use their own text routine, and a type without one leaves the buffer empty.
  if (value->type == VAL_PKDATE) {
    DatePacked packed = 0;
    std::memcpy(&packed, value->payload(), sizeof packed);
    DateTime moment{};
    date_unpack(moment, packed);
    char picture[APP_INTL_PICTURES_SIZE] = {};
    app_intl_picture(picture, APP_INTL_DATE);
    date_format(buffer, size, moment, picture);
    return;
  }
  if (ValToText to_text = bd_type_to_text_routine(bd_type(value->type))) to_text(buffer, size, value->payload());
}

void rg_title_block_draw_value(MmHandle port, const BdValue* value, int32_t x, int32_t y, int32_t width) {
  if (!value || value->null) return;
  char text[256];
  rg_title_block_value_text(value, text, sizeof text);
  gp_move_to(port, x, y);
  gp_draw_text_ellipsis(port, text, static_cast<int>(std::strlen(text)), width);
}

// Size and creation.

GeoRect rg_title_block_rect(const RgTitleBlockLayout& l, GeoPoint c) {
  // Each far edge is derived from the full size, so an odd size keeps its exact extent. A 6000 by
  // 1590 block centred on (5000, 4000) gives {2000, 3205, 8000, 4795}.
  int32_t y2 = c.y + l.height / 2, x1 = c.x - l.width / 2;
  return GeoRect{x1, y2 - l.height, x1 + l.width, y2};
}

void rg_title_block_fit(MdocView* view, const BdObjectKey* rep) {
  GeoRect s{};
  shell_read_rect(rep, surf_attr(), &s);
  RgTitleBlockLayout l{};
  rg_title_block_layout(view, &l, nullptr);
  // The new rectangle is built around the middle of the old one, so a block grows or shrinks about
  // its centre.
  shell_write_rect(rep, surf_attr(), rg_title_block_rect(l, GeoPoint{(s.x1 + s.x2) / 2, (s.y1 + s.y2) / 2}));
}

void rg_title_block_create(MdocView* view, const BdObjectKey* cartouche, const GeoPoint* point) {
  GeoPoint c{};
  if (point) {
    c = *point;
  } else {
    GeoRect w = gp_get_window_rect(view->port);
    c = GeoPoint{(w.x1 + w.x2) / 2, (w.y1 + w.y2) / 2};
  }
  RgTitleBlockLayout l{};
  rg_title_block_layout(view, &l, nullptr);
  BdObjectKey rep{};
  rg_new_representation(view, &rep, rg_title_block_rect(l, c));
  BdObjectKey kind{};
  // Comes last because query 7 takes the new representation's key as well as the cartouche.
  bd_cursor_open(rg_query(7), &kind, &view->repres_key, &rep, cartouche);
}

void rg_title_block_add(MdocView* view, const GeoPoint* point) {
  bd_trans_begin();
  BdObjectKey cartouche{};
  // Query 8 supplies the cartouche key that rg_title_block_create links to, so it has to run
  // first; one transaction covers both steps.
  bd_cursor_open(rg_query(8), &cartouche, &view->repres_key);
  rg_title_block_create(view, &cartouche, point);
  bd_trans_end();
}
