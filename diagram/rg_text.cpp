/*
 * Draws, sizes, edits and creates the free texts of a diagram, and sets their fonts.
 * rg_text_handler receives the class's messages and passes those it does not treat to the box
 * handler. An edit runs from diag_begin_text_edit, which fills g_edit, to diag_end_text_edit,
 * which reads it back and writes the database; in between, drawing consults it to leave one text
 * out. read_free_text supplies text and font for drawing, fitting and editing alike, so a new font
 * has to be stored before a fit is asked for.
 */
#include "diagram/rg_text.h"

#include <cstring>
#include <vector>

#include "diagram/diag_select.h"
#include "diagram/diag_tool.h"
#include "diagram/rg_box.h"
#include "objectdb/object.h"
#include "objectdb/op.h"
#include "objectdb/prog.h"
#include "objectdb/trans.h"
#include "shell/shell_desc.h"
#include "shell/shell_services.h"
#include "windowing/font.h"
#include "windowing/track.h"

namespace {

// The in-place edit: what is edited, and what the drawing leaves out.
struct TextEdit {
  uint16_t existing;
  BdObjectKey rep;
  BdObjectKey kind;
  BdObjectKey texte_libre;
  // Separate from existing because it governs drawing alone: it drops to 0 when the edit ends or
  // the editor fails to open, and the text is painted again.
  uint16_t hide;
  BdObjectKey hidden_kind;
};
TextEdit g_edit{};

const MetaAttributeRecord* texte_attr() { return rg_attr("texte_libre", "texte"); }
const MetaAttributeRecord* fonte_attr() { return rg_attr("texte_libre", "fonte"); }

bool is_free_text(const BdValue* kind) {
  return kind && !kind->null && bd_obj_class(kind) == rg_class("rg_text_libre");
}

// A free text as query 11 reads it: its partner, text and font.
struct FreeText {
  BdObjectKey partner{};
  MmHandle text = 0;
  GpFontSpec font{};
  bool has_font = false;
};

// Runs query 11 for one row. Without a row the result is a default record with no text and no
// font, and an error is raised again only after the cursor is closed. The text comes back as the
// handle held in the value, not as a copy of its characters, and the callers here do not release
// it.
FreeText read_free_text(const BdObjectKey* kind) {
  FreeText out;
  BdValueRoom text{}, font{};
  BdCursor c = bd_cursor_open(rg_query(11), kind, &out.partner, &text, &font);
  bool found = false;
  ErrCode code = err_catch([&] { found = bd_cursor_fetch(c) != 0; });
  bd_cursor_close(c);
  if (code) err_raise(code);
  if (!found) return FreeText{};
  if (!text.null) std::memcpy(&out.text, text.payload(), sizeof out.text);
  if (!font.null) {
    FontValue v{};
    std::memcpy(&v, font.payload(), sizeof v);
    font_spec_from_value(&out.font, v);
    out.has_font = true;
  }
  return out;
}

void write_font(const BdValue* object, const MetaAttributeRecord* attr, const GpFontSpec& spec) {
  FontValue v = font_value_from_spec(spec);
  BdValueRoom value{};
  bd_value_set(&value, VAL_FONTE, &v);
  bd_op(bd_modifier, object, attr, static_cast<BdValue*>(&value));
}

// The extent of a text in a font on the view's measuring port.
GeoRect text_extent(const MdocView* view, MmHandle text, const GpFontSpec& spec) {
  GeoRect e{};
  gp_text_block_extent(view->port, text, spec, &e);
  return e;
}

// A texte_libre created or renumbered: its font, and its representation when
// it has none (a pasted or imported text is placed this way).
void text_needs_kind(MdocView* view, const BdObjectKey* texte_libre) {
  if (shell_is_null(texte_libre, fonte_attr())) write_font(texte_libre, fonte_attr(), rg_free_text_font(view));
  BdObjectKey kind{};
  shell_read_link(texte_libre, rg_attr("texte_libre", "le_rg_text_libre"), &kind);
  // A text already linked to a kind object keeps its place; going on would give it a second
  // representation.
  if (!kind.null) return;
  BdValueRoom text{};
  bd_op(bd_consulter, static_cast<const BdValue*>(texte_libre), texte_attr(), static_cast<BdValue*>(&text));
  MmHandle block = 0;
  if (!text.null) std::memcpy(&block, text.payload(), sizeof block);
  rg_text_create(view, texte_libre, block, nullptr);
}

void rg_text_added(BdTriggerEvent* event) { rg_partner_added(event, rg_attr("texte_libre", "numero"), text_needs_kind); }


// Reads the stored surface, lets rg_text_draw resize it and writes it back. The null draw message
// is fine because fit mode returns before it looks at colours.
void fit(const BdObjectKey* object, const RgRepMessage* m) {
  GeoRect r{};
  shell_read_rect(m->rep, mdoc_attr(MDOC_A_REP_GRAPHIQUE_SURF), &r);
  rg_text_draw(object, m->view->port, &r, nullptr, RG_TEXT_FIT);
  shell_write_rect(m->rep, mdoc_attr(MDOC_A_REP_GRAPHIQUE_SURF), r);
}

// Repaints of its own window leave out the text being edited; the printer
// and a copy's picture still draw it.
bool left_out(const BdObjectKey* object, MmHandle port) {
  return diag_text_being_edited(object) && gp_port_kind(port) == GP_PORT_WINDOW;
}

// The selected free texts of the view's diagram, as (rep, kind) handles.
std::vector<std::pair<uint32_t, uint32_t>> selected_texts(const MdocView* view) {
  // Handles are collected because each fetch fills the same rep and kind again;
  // diag_free_text_font turns them back into keys once the cursor is closed.
  std::vector<std::pair<uint32_t, uint32_t>> out;
  BdObjectKey rep{}, kind{};
  BdCursor c = bd_cursor_open(mdoc_rep_query(5), &view->diagram_key, &rep, &kind);
  ErrCode code = err_catch([&] {
    while (bd_cursor_fetch(c))
      if (is_free_text(&kind)) out.emplace_back(bd_key_handle(&rep), bd_key_handle(&kind));
  });
  bd_cursor_close(c);
  if (code) err_raise(code);
  return out;
}

// The chooser; 1 on OK. It offers the screen's faces: the printing layer
// binds no diagram printer to the editor yet.
int16_t choose_font(MdocView* view, GpFontSpec* spec) { return font_choose(view->window, 0, spec); }

}  // namespace

// The class.

uint16_t rg_text_handler(const BdObjectKey* object, void* message) {
  switch (rg_message_code(message)) {
    case RG_MSG_CLASS_INIT: rg_subscribe_partner("texte_libre", rg_text_added); return 1;
    case RG_MSG_DRAW: {
      auto* m = static_cast<RgDrawMessage*>(message);
      if (!object || left_out(object, m->port)) return 1;
      GeoRect r = *m->surface;
      rg_text_draw(object, m->port, &r, m, RG_TEXT_DRAW);
      return 1;
    }
    case RG_MSG_MAGNIFY: {
      auto* m = static_cast<RgPointMessage*>(message);
      if (m->view) diag_begin_text_edit(m->view, &m->point, 0);
      return 1;
    }
    case RG_MSG_OPEN: {
      auto* m = static_cast<RgPointMessage*>(message);
      if (m->view) diag_free_text_font(m->view);
      return 1;
    }
    case RG_MSG_FIT:
      if (object) fit(object, static_cast<RgRepMessage*>(message));
      return 1;
    case RG_MSG_CAN_DELETE: return 1;
    default:
      return static_cast<uint16_t>(
          rg_box_handler(object, mdoc_attr(MDOC_A_REP_GRAPHIQUE_SURF), RG_BOX_RECTANGLE, message));
  }
}

void rg_text_draw(const BdObjectKey* kind, MmHandle port, GeoRect* r, const RgDrawMessage* m, int16_t mode) {
  FreeText t = read_free_text(kind);
  if (!t.has_font) t.font = gp_font_port_default;
  if (mode == RG_TEXT_FIT) {
    GeoRect e{};
    gp_text_block_extent(port, t.text, t.font, &e);
    // y grows upward, so the kept top-left corner is x1 and y2. With r = {100, 200, 300, 260} and
    // a text 80 wide and 20 high, r becomes {100, 240, 180, 260}.
    r->x2 = r->x1 + (e.x2 - e.x1);
    r->y1 = r->y2 - (e.y2 - e.y1);
    return;
  }
  // The colours set below belong to the port, so its state is popped even when drawing raises, and
  // the error goes on only afterwards.
  gp_push_state(port);
  ErrCode code = err_catch([&] {
    gp_set_fore_colour(port, m && m->text ? *m->text : RG_BLACK);
    gp_set_back_colour(port, m && m->background ? *m->background : RG_WHITE);
    gp_draw_text_block(port, t.text, t.font, *r);
  });
  gp_pop_state(port);
  if (code) err_raise(code);
}

// A 5-byte block holding Hello without a NUL gives 5, one holding Hi and a NUL gives 2. Handle 0
// returns before anything is dereferenced.
uint32_t rg_text_length(MmHandle text) {
  if (!text) return 0;
  const char* s = static_cast<const char*>(mm_deref(text, 0));
  return static_cast<uint32_t>(strnlen(s, mm_size(text)));
}

// Fonts.

bool rg_diagram_font(const MdocView* view, uint16_t number, GpFontSpec* spec, BdObjectKey* fonte) {
  BdIter it{};
  BdObjectKey f{};
  bool found = false;
  bd_iter_open(&it, 0, &view->diagram_key, mdoc_attr(MDOC_A_DIAGRAMME_LES_FONTE), &f);
  ErrCode code = err_catch([&] {
    while (!found && bd_iter_next(&it)) {
      uint16_t present = 0;
      // present separates a stored number from a missing one, so an object without a number is
      // skipped even if the value returned for it equals the one sought.
      if (shell_read_number(&f, mdoc_attr(MDOC_A_FONTE_NUMERO), &present) != number || !present) continue;
      BdValueRoom v{};
      bd_op(bd_consulter, static_cast<const BdValue*>(&f), mdoc_attr(MDOC_A_FONTE_FONTE), static_cast<BdValue*>(&v));
      // A numbered object with no font does not end the search; a later one with the same number
      // may still match.
      if (v.null) continue;
      FontValue stored{};
      std::memcpy(&stored, v.payload(), sizeof stored);
      font_spec_from_value(spec, stored);
      if (fonte) bd_key_set(fonte, bd_key_handle(&f));
      found = true;
    }
  });
  bd_iter_close(&it);
  if (code) err_raise(code);
  return found;
}

GpFontSpec rg_free_text_font(const MdocView* view) {
  // A failed search leaves spec as it is, so the general font set here is the fallback.
  GpFontSpec spec = view->general_font;
  rg_diagram_font(view, view->desc->free_text_font_number, &spec);
  return spec;
}

// The in-place edit.

void diag_begin_text_edit(MdocView* view, const GeoPoint* point, uint16_t) {
  if (!view->window) return;
  BdObjectKey rep{}, kind{};
  int16_t hit = diag_tool_hit_test ? diag_tool_hit_test(view, *point, &rep, &kind) : 0;
  TextEdit e{};
  if (hit && is_free_text(&kind)) {
    e.existing = 1;
    bd_key_set(&e.rep, bd_key_handle(&rep));
    bd_key_set(&e.kind, bd_key_handle(&kind));
    shell_write_bool(&e.rep, mdoc_attr(MDOC_A_REP_GRAPHIQUE_EST_SELECT), 0);
    GeoRect surf{};
    shell_read_rect(&e.rep, mdoc_attr(MDOC_A_REP_GRAPHIQUE_SURF), &surf);
    FreeText t = read_free_text(&e.kind);
    e.texte_libre = t.partner;
    e.hidden_kind = e.kind;
    e.hide = 1;
    // The record is stored before the editor opens, so a repaint during the opening already leaves
    // the text out. If opening raises, hide is cleared and the text shows again.
    g_edit = e;
    ErrCode code = err_catch([&] {
      dlg_inplace_begin(view->window, t.text, t.has_font ? t.font : rg_free_text_font(view), &surf, *point);
    });
    if (code) {
      g_edit.hide = 0;
      err_raise(code);
    }
    return;
  }
  // The blank record wipes what an earlier edit left: existing is 0, and diag_end_text_edit takes
  // its creating branch.
  g_edit = e;
  // A new text's editor starts empty.
  dlg_inplace_begin(view->window, 0, rg_free_text_font(view), nullptr, *point);
}

uint16_t diag_text_being_edited(const BdObjectKey* kind) {
  // hide is tested first, since hidden_kind keeps its handle after an edit has ended.
  return g_edit.hide && bd_key_handle(kind) == bd_key_handle(&g_edit.hidden_kind) ? 1 : 0;
}

void diag_end_text_edit(MdocView* view) {
  if (!view->window || !dlg_inplace_is_open(view->window)) return;
  MmHandle text = 0;
  GpFontSpec spec{};
  GeoRect r{};
  dlg_inplace_end(view->window, 0, &text, &spec, &r);
  dlg_inplace_close(view->window);
  // The record is copied and its flags cleared before the database is touched, so repaints from
  // here on draw the text while the branches below work on e.
  TextEdit e = g_edit;
  g_edit.hide = 0;
  g_edit.existing = 0;
  uint32_t length = rg_text_length(text);
  bool given = false;  // the database took the text block
  ErrCode code = err_catch([&] {
    ShellBaseScope base(view->base);
    bd_trans_begin();
    BdObjectKey partner = e.texte_libre;
    if (e.existing) {
      if (bd_obj_is_live(&e.rep) != 1) {
        // Deleted meanwhile (an undo): nothing is left to store into.
      } else if (length == 0) {
        diag_delete_representation(e.rep, bd_key_handle(&e.kind));
        // The partner may have gone with its representation, so it is tested before it is deleted.
        if (bd_obj_is_live(&partner) == 1) bd_obj_delete(&partner);
      } else {
        shell_write_rect(&e.rep, mdoc_attr(MDOC_A_REP_GRAPHIQUE_SURF), r);
        BdValueRoom v{};
        bd_value_set(&v, texte_attr()->type()->code(), &text);
        // Set before the call: once the write is attempted the block is no longer released below,
        // even if the write raises.
        given = true;
        bd_op(bd_modifier, static_cast<const BdValue*>(&partner), texte_attr(), static_cast<BdValue*>(&v));
      }
    } else if (length > 0) {
      BdValueRoom v{};
      bd_value_set(&v, texte_attr()->type()->code(), &text);
      partner = BdObjectKey{};
      given = true;
      bd_cursor_open(rg_query(12), &partner, &view->repres_key, &v);
      // The editor opened wider than what was typed: the new text keeps its
      // top-left corner and takes the size of its text, as Fit gives it.
      GeoRect e = text_extent(view, text, spec);
      // An editor rectangle {100, 100, 500, 300} and a text of 80 by 20 give {100, 280, 180, 300}.
      r = GeoRect{r.x1, r.y2 - (e.y2 - e.y1), r.x1 + (e.x2 - e.x1), r.y2};
      rg_text_create(view, &partner, text, &r);
    }
    if (length > 0 && bd_obj_is_live(&partner) == 1) write_font(&partner, fonte_attr(), spec);
    bd_trans_end();
  });
  // The block is still this function's to release when the text was empty, was deleted meanwhile,
  // or an error came before the handover.
  if (!given && text) mm_release(text, 0);
  if (code) err_raise(code);
}

void diag_free_text_font(MdocView* view) {
  // An open editor takes the font itself and nothing is stored yet: diag_end_text_edit gets it
  // back from the editor and writes it.
  if (view->window && dlg_inplace_is_open(view->window)) {
    GpFontSpec spec{};
    dlg_inplace_get_font(view->window, &spec);
    if (choose_font(view, &spec)) dlg_inplace_set_font(view->window, spec);
    return;
  }
  ShellBaseScope base(view->base);
  auto texts = selected_texts(view);
  BdObjectKey stored{};
  GpFontSpec spec = view->general_font;
  bool has_stored = rg_diagram_font(view, view->desc->free_text_font_number, &spec, &stored);
  // A single selected text opens the chooser on its own font; otherwise the diagram's free-text
  // font is offered.
  if (texts.size() == 1) {
    BdObjectKey kind = rg_key(texts[0].second);
    FreeText t = read_free_text(&kind);
    if (t.has_font) spec = t.font;
  }
  if (!choose_font(view, &spec)) return;
  bd_trans_begin();
  if (texts.empty()) {
    if (has_stored) write_font(&stored, mdoc_attr(MDOC_A_FONTE_FONTE), spec);
    // general_font follows too, because rg_free_text_font falls back on it when the diagram has no
    // stored font.
    view->general_font = spec;
  } else {
    for (const auto& [rep_handle, kind_handle] : texts) {
      BdObjectKey rep = rg_key(rep_handle), kind = rg_key(kind_handle);
      FreeText t = read_free_text(&kind);
      if (t.partner.null) continue;
      // The font must be written before the Fit message is sent, since fitting reads it again from
      // the database.
      write_font(&t.partner, fonte_attr(), spec);
      RgRepMessage fit_message{RG_MSG_FIT, &rep, view};
      rg_send(&kind, &fit_message);
    }
  }
  bd_trans_end();
}

// Creating.

GeoRect rg_text_extent(MdocView* view, MmHandle text) { return text_extent(view, text, rg_free_text_font(view)); }

void rg_text_create(MdocView* view, const BdObjectKey* texte_libre, MmHandle text, const GeoRect* rect) {
  GeoRect r{};
  if (rect) {
    r = *rect;
  } else {
    GeoRect e = rg_text_extent(view, text);
    GeoRect w = gp_get_window_rect(view->port);
    int32_t cx = (w.x1 + w.x2) / 2, cy = (w.y1 + w.y2) / 2, tw = e.x2 - e.x1, th = e.y2 - e.y1;
    // The far edges are the near ones plus the full size, so halving an odd size loses nothing:
    // for a centre at 500 and a width of 81, x1 is 460 and x2 is 541.
    r = GeoRect{cx - tw / 2, cy - th / 2, cx - tw / 2 + tw, cy - th / 2 + th};
  }
  BdObjectKey rep{};
  rg_new_representation(view, &rep, r);
  BdObjectKey kind{};
  bd_cursor_open(rg_query(13), &kind, &view->repres_key, &rep, texte_libre);
}
