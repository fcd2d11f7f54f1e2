/*
 * Draws, measures, fits and hit-tests the entity and relationship symbols of a diagram, and
 * answers the messages sent to them and to the model objects behind them. rg_symbol_install puts
 * the handlers in the classes; a symbol message then goes through symbol_handler, which passes
 * what it does not treat itself to rg_box_handler. Links lead from the symbol to its entity or
 * relationship and on to the ent_ass that holds the name and the attributes. Drawing, fitting and
 * hit-testing share the same insets, gap and fonts and must stay in step, or a press finds another
 * line than the one drawn. The y axis points up: y2 is the top of a box and text runs down towards
 * y1. While painting, titles, attribute lists and text rectangles come from the paint memo.
 */
#include "diagram/rg_symbol.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "diagram/diag_create.h"
#include "diagram/diag_drag.h"
#include "diagram/diag_paint_cache.h"
#include "diagram/diag_select.h"
#include "diagram/diag_sync.h"
#include "diagram/diag_view.h"
#include "diagram/rg_box.h"
#include "objectdb/meta.h"
#include "objectdb/object.h"
#include "objectdb/op.h"
#include "objectdb/trans.h"
#include "foundation/res.h"
#include "screens/ecran.h"
#include "screens/ecran_tables.h"
#include "shell/mdoc_doc.h"
#include "shell/mdoc_frame.h"
#include "shell/mdoc_view.h"
#include "shell/shell_desc.h"
#include "shell/shell_main.h"
#include "shell/shell_registry.h"

namespace {

// The screens of the model objects and the block each shows the object in.
struct ObjectScreen {
  const char* screen;
  const char* block;
};
constexpr ObjectScreen kEntityScreen{"e47entite", "t47ent_ass"};
constexpr ObjectScreen kRelationshipScreen{"e49association", "t49ent_ass"};
constexpr ObjectScreen kAttributeScreen{"e45attribut", "t45attribut"};

// Nothing opens when the screen or its block is not found by name, or when the object is null; the
// caller is not told.
void open_screen_on(pl::HWND owner, const ObjectScreen& s, const BdObjectKey* object) {
  EcranScreen* screen = ecran_screen_by_name(s.screen);
  EcranBlock* block = screen ? ecran_block_by_name(screen, s.block) : nullptr;
  if (!block || !object || object->null) return;
  MmHandle instance = 0;
  ecran_open(&instance, owner, screen, nullptr, EcranRun{block, 1, object});
}

// Without GP_BOX_DRAW the text is laid out but not drawn. The caller keeps the rectangle; the end
// position in y is dropped.
void measure_line_default(MmHandle port, GeoRect* w, const char* text, const GpFontSpec& spec) {
  int32_t y = 0;
  gp_text_box(port, w, text, spec, &y, GP_BOX_SINGLE, GP_ALIGN_CENTRE);
}

const MetaAttributeRecord* attr(const char* cls, const char* name) { return rg_attr(cls, name); }

const MetaAttributeRecord* rep_surf() { return mdoc_attr(MDOC_A_REP_GRAPHIQUE_SURF); }

// A null source gives a null key, so links can be followed one after the other and tested once at
// the end. The key starts as null, so it stays so when nothing is read.
BdObjectKey link_of(const BdValue* object, const char* cls, const char* role) {
  BdObjectKey k{};
  k.null = 1;
  if (object && !object->null) shell_read_link(object, attr(cls, role), &k);
  return k;
}

// The displayed descriptor of the view in a class (nom when the view has none).
const MetaAttributeRecord* descriptor_of(MdocView* view, const char* cls) {
  MdocViewPart* part = view ? mdoc_view_part(view) : nullptr;
  const MetaAttributeRecord* d = nullptr;
  // Any class but ent_ass gets the attribute descriptor, so a call for a third class would need
  // its own branch here.
  if (part) d = std::strcmp(cls, "ent_ass") == 0 ? part->descriptor_ent_ass : part->descriptor_attribut;
  return d ? d : attr(cls, "nom");
}

// The test is for the exact class. Callers take whatever is not rg_entite as a rg_asso and read
// its roles under that name.
bool is_entity_symbol(const BdObjectKey* symbol) { return bd_obj_class(symbol) == rg_class("rg_entite"); }

bool outlined_of(const BdObjectKey* rep) { return shell_read_bool(rep, mdoc_attr(MDOC_A_REP_GRAPHIQUE_EST_EVIDENCE)); }

GpFontSpec slot_font(MdocView* view, uint16_t slot) { return diag_slot_font(view, slot); }

// Copies text into out, cut to the buffer.
void put(char* out, uint16_t size, uint16_t* at, const char* text) {
  while (*text && *at + 1 < size) out[(*at)++] = *text++;
  // The loop above stops one byte early to leave room for this zero: with size 4 and *at 0, "abcd"
  // becomes "abc" and *at ends at 3, ready for the next call to append.
  out[*at] = 0;
}

// The markers of the alternate identifiers: the first two entries of the
// arc-end labels, read once.
const char* marker_label(uint16_t i) {
  static char labels[2][16] = {"<1>", "<2>"};
  static bool read = false;
  if (!read) {
    // Set before the reading, so a failed read is not tried again on later calls.
    read = true;
    for (uint16_t k = 0; k < 2; ++k) {
      char text[16];
      // An error or an empty entry leaves the default label of that place.
      if (!err_catch([&] { res_list_string(text, sizeof text, SHELL_LIST_ARC_LABELS, k); }) && text[0])
        std::memcpy(labels[k], text, sizeof text);
    }
  }
  return labels[i];
}

// One attribute as the list shows it.
struct AttributeLine {
  BdObjectKey key;
  // UINT32_MAX stands for a null sequence, which puts the line at the end of the sort.
  uint32_t sequence;
  // ident underlines the name when the line is drawn; alter1 and alter2 put a marker before it.
  uint16_t ident, alter1, alter2;
  char name[DIAG_SYMBOL_TEXT_SIZE];
};

// The attributes of an ent_ass that the view shows, in ascending sequence
// (a null sequence last); none when the view shows neither kind.
std::vector<AttributeLine> shown_attributes(MdocView* view, const BdObjectKey* ent_ass) {
  std::vector<AttributeLine> out;
  MdocViewPart* part = view ? mdoc_view_part(view) : nullptr;
  if (!part || (!part->attrs_shown && !part->idents_shown) || !ent_ass || ent_ass->null) return out;
  const MetaAttributeRecord* descriptor = descriptor_of(view, "attribut");
  for (const BdObjectKey& a : mdoc_reached(ent_ass, attr("ent_ass", "les_attribut"))) {
    AttributeLine l{};
    bd_key_set(&l.key, bd_key_handle(&a));
    l.ident = shell_read_bool(&l.key, attr("attribut", "code_ident"));
    l.alter1 = shell_read_bool(&l.key, attr("attribut", "code_alter1"));
    l.alter2 = shell_read_bool(&l.key, attr("attribut", "code_alter2"));
    bool identifying = l.ident || l.alter1 || l.alter2;
    // One identifying code is enough to put the attribute under idents_shown instead of
    // attrs_shown. An attribute with just code_alter1 set is therefore left out when the view
    // shows attributes but not identifiers.
    if (identifying ? !part->idents_shown : !part->attrs_shown) continue;
    uint16_t present = 0;
    l.sequence = shell_read_number(&l.key, attr("attribut", "sequence"), &present);
    if (!present) l.sequence = UINT32_MAX;
    shell_read_text(&l.key, descriptor, l.name, sizeof l.name);
    out.push_back(l);
  }
  // The sort is stable, so attributes with equal or null sequences keep the order in which
  // mdoc_reached gave them and the lines do not change places between two readings.
  std::stable_sort(out.begin(), out.end(),
                   [](const AttributeLine& x, const AttributeLine& y) { return x.sequence < y.sequence; });
  return out;
}

// The attributes shown, read once for the view's choices of what to show.
std::shared_ptr<const std::vector<AttributeLine>> shown_attributes_kept(MdocView* view, const BdObjectKey* ent_ass) {
  MdocViewPart* part = view ? mdoc_view_part(view) : nullptr;
  // Packs what the list depends on in the view into one memo key: the descriptor's address times
  // 4, plus 1 for attributes and 2 for identifiers. An address of 0x1000 with attributes alone
  // gives 0x4001, with both 0x4003. A new view setting used by shown_attributes must enter this
  // key too, or a stale list would be found.
  uint64_t choices = 0;
  if (part)
    choices = reinterpret_cast<uintptr_t>(descriptor_of(view, "attribut")) * 4u + (part->attrs_shown ? 1u : 0u) +
              (part->idents_shown ? 2u : 0u);
  MmHandle object = ent_ass && !ent_ass->null ? bd_key_handle(ent_ass) : 0;
  return diag_paint_memo<std::vector<AttributeLine>>(object, DIAG_MEMO_ATTRIBUTES, choices,
                                                     [&] { return shown_attributes(view, ent_ass); });
}

// A symbol's title and the ent_ass it names, read once for the view's
// descriptor.
struct SymbolTitle {
  BdObjectKey ent_ass{};
  char text[DIAG_SYMBOL_TEXT_SIZE] = {};
};

std::shared_ptr<const SymbolTitle> title_kept(const BdObjectKey* symbol, MdocView* view) {
  // The title's text depends on the view through this descriptor, so its address is the memo key;
  // a view showing another descriptor gets its own entry.
  uint64_t descriptor = reinterpret_cast<uintptr_t>(descriptor_of(view, "ent_ass"));
  return diag_paint_memo<SymbolTitle>(bd_key_handle(symbol), DIAG_MEMO_SYMBOL_TITLE, descriptor, [&] {
    SymbolTitle t;
    diag_symbol_title(symbol, &t.ent_ass, t.text, sizeof t.text, view);
    return t;
  });
}

// diag_draw_symbol_contents and diag_attribute_at_point both take their text box from here, and
// diag_measure_symbol grows its result by the same insets. A change to one needs the same change
// in the others.
GeoRect inset_text_box(const GeoRect& box, int16_t outlined) {
  GeoRect t = box;
  geo_rect_inset(&t, outlined ? DIAG_INSET_X_OUTLINED : DIAG_INSET_X, outlined ? DIAG_INSET_Y_OUTLINED : DIAG_INSET_Y);
  return t;
}

// The vertical space between the title and the first attribute, taken off y when drawing and
// hit-testing and added to the height when measuring.
int32_t attribute_gap(int16_t outlined) { return outlined ? DIAG_ATTR_GAP_OUTLINED : DIAG_ATTR_GAP; }

// The text rectangle of a relationship symbol: surf of rg_asso, or the
// rectangle inscribed in its bounding box while it has none.
GeoRect relationship_text_rect(const BdObjectKey* symbol, const GeoRect& bounds) {
  // The memo keeps the absence of a rectangle as well as its value, so a symbol without one is not
  // read again for each use.
  struct Stored {
    bool there = false;
    GeoRect r{};
  };
  std::shared_ptr<const Stored> stored = diag_paint_memo<Stored>(bd_key_handle(symbol), DIAG_MEMO_TEXT_RECT, 0, [&] {
    Stored s;
    s.there = shell_read_rect(symbol, attr("rg_asso", "surf"), &s.r) != 0;
    return s;
  });
  if (stored->there) return stored->r;
  GeoRect r{};
  // Worked out on each call and not kept, because it depends on the bounds the caller passes.
  diag_inner_rect_of_ellipse(bounds, &r);
  return r;
}

BdObjectKey rep_of(const BdObjectKey* symbol) {
  return link_of(symbol, is_entity_symbol(symbol) ? "rg_entite" : "rg_asso", "le_rep_graphique");
}

// The view's fitting is on: automatically, or while Fit runs.
bool fitting(MdocView* view) {
  MdocViewPart* part = mdoc_view_part(view);
  return part->auto_fit || part->fit_running;
}

// The minimum size of a fitted symbol, around its centre.
void at_least_minimum(GeoRect* r) {
  // Each axis is treated alone and grows evenly on both sides. With a minimum width of 100, a box
  // from x 10 to 30 has its centre at 20 and becomes -30 to 70, while a height that is large
  // enough stays as it is.
  int32_t cx = (r->x1 + r->x2) / 2, cy = (r->y1 + r->y2) / 2;
  if (r->x2 - r->x1 < DIAG_MIN_WIDTH) {
    r->x1 = cx - DIAG_MIN_WIDTH / 2;
    r->x2 = cx + DIAG_MIN_WIDTH / 2;
  }
  if (r->y2 - r->y1 < DIAG_MIN_HEIGHT) {
    r->y1 = cy - DIAG_MIN_HEIGHT / 2;
    r->y2 = cy + DIAG_MIN_HEIGHT / 2;
  }
}

// Writes the box centred on the symbol's centre with the half sizes.
uint16_t default_size(BdObjectKey* rep, int32_t hw, int32_t hh) {
  // The stored rectangle gives just the centre; its size is replaced by twice the half sizes.
  // Without a stored rectangle there is no centre to keep, so nothing is written and the answer is
  // 0.
  GeoRect r{};
  if (!shell_read_rect(rep, rep_surf(), &r)) return 0;
  int32_t cx = (r.x1 + r.x2) / 2, cy = (r.y1 + r.y2) / 2;
  shell_write_rect(rep, rep_surf(), GeoRect{cx - hw, cy - hh, cx + hw, cy + hh});
  return 1;
}

// Magnify and comment on a symbol: the attribute under the point, else the
// symbol's entity or relationship.
uint16_t forward_point_message(const BdObjectKey* symbol, RgPointMessage* m) {
  BdObjectKey rep = rep_of(symbol), attribute{};
  // The model classes take another message type, so the fields are copied over. The code stays the
  // same, which lets obj_attribut, obj_entite and obj_association tell magnify from comment.
  DiagModelMessage forwarded{m->code, m->window, m->point, m->screen_point, m->view};
  if (diag_attribute_at_point(symbol, &rep, &attribute, m->point, m->view))
    return obj_attribut(&attribute, &forwarded);
  if (is_entity_symbol(symbol)) {
    BdObjectKey entity = link_of(symbol, "rg_entite", "le_entite");
    return obj_entite(&entity, &forwarded);
  }
  BdObjectKey relationship = link_of(symbol, "rg_asso", "le_association");
  return obj_association(&relationship, &forwarded);
}

uint16_t open_symbol(const BdObjectKey* symbol, const RgPointMessage* m) {
  bool entity = is_entity_symbol(symbol);
  BdObjectKey object = entity ? link_of(symbol, "rg_entite", "le_entite") : link_of(symbol, "rg_asso", "le_association");
  BdObjectKey ent_ass = link_of(&object, entity ? "entite" : "association", "le_ent_ass");
  // The screen shows the ent_ass, two links away from the symbol, and not the entite or
  // association itself. A missing link gives a null key here, and then no screen opens.
  open_screen_on(m->window, entity ? kEntityScreen : kRelationshipScreen, &ent_ass);
  return 1;
}

// The duplicate of an entity symbol, offset and selected; the message's rep
// becomes the new symbol's.
uint16_t duplicate_entity_symbol(const BdObjectKey* symbol, RgRepMessage* m) {
  // The key is copied because *m->rep is overwritten below with the new symbol's rep.
  BdObjectKey source = *m->rep;
  shell_write_bool(&source, mdoc_attr(MDOC_A_REP_GRAPHIQUE_EST_SELECT), 0);
  GeoRect r{};
  if (!shell_read_rect(&source, rep_surf(), &r)) return 1;
  geo_rect_offset(&r, DIAG_DUPLICATE_DX, DIAG_DUPLICATE_DY);
  BdObjectKey entity = link_of(symbol, "rg_entite", "le_entite"), created{};
  diag_create_entity_symbol(m->view, &r, &entity, 1, &created);
  // When no symbol was created the message keeps naming the source.
  if (!created.null) *m->rep = link_of(&created, "rg_entite", "le_rep_graphique");
  return 1;
}

uint16_t symbol_handler(const BdObjectKey* object, void* message, bool entity) {
  const char* kind = entity ? "rg_entite" : "rg_asso";
  switch (rg_message_code(message)) {
    // These two are answered before any look at the object, so they may come without one.
    case RG_MSG_CLASS_INIT:
    case RG_MSG_CLASS_TERM: return 1;
    case RG_MSG_DRAW:
      if (!object) return 0;
      if (entity)
        diag_draw_entity_symbol(object, static_cast<RgDrawMessage*>(message));
      else
        diag_draw_relationship_symbol(object, static_cast<RgDrawMessage*>(message));
      return 1;
    case RG_MSG_MAGNIFY:
    case RG_MSG_COMMENT:
      return object ? forward_point_message(object, static_cast<RgPointMessage*>(message)) : 0;
    case RG_MSG_DUPLICATE:
      // A relationship symbol has no duplicate of its own; its message leaves the switch and goes
      // to the box behaviour.
      if (entity) return object ? duplicate_entity_symbol(object, static_cast<RgRepMessage*>(message)) : 0;
      break;
    case RG_MSG_OPEN: return object ? open_symbol(object, static_cast<RgPointMessage*>(message)) : 0;
    // The two fitting functions return without a change unless the view fits automatically or Fit
    // is running, yet the answer is 1 in either case.
    case RG_MSG_FIT: {
      auto* m = static_cast<RgRepMessage*>(message);
      if (!object) return 0;
      if (entity)
        diag_fit_entity_symbol(m->view, object);
      else
        diag_fit_relationship_symbol(m->view, object);
      return 1;
    }
    // The question has an effect of its own: the arcs attached to the entity or relationship are
    // hidden before the answer 1, so it must not be sent merely to find out.
    case RG_MSG_CAN_HIDE: {
      if (!object) return 1;
      BdObjectKey rep = link_of(object, kind, "le_rep_graphique");
      MdocViewHold view(mdoc_view_of_object(&rep));
      diag_hide_attached_arcs(view.get(), object);
      return 1;
    }
    case RG_MSG_CAN_DELETE:
    case RG_MSG_CAN_OUTLINE:
    case RG_MSG_SNAP:
      return 1;
    default: break;
  }
  // What a symbol does not answer itself is the box behaviour: selection,
  // handles, resizing and moves of its surface.
  if (!object) return 1;
  return static_cast<uint16_t>(
      rg_box_handler(object, rep_surf(), entity ? RG_BOX_RECTANGLE : RG_BOX_ELLIPSE, message));
}

void set_behaviour(const char* cls_name, ShellBehaviour handler) {
  const MetaClassRecord* cls = bd_class_by_name(cls_name);
  MetaRoutineRecord* slot = cls ? cls->behaviour() : nullptr;
  // The handler is stored under a general routine type and has to be cast back to ShellBehaviour
  // before it is called. A class that is not found, or has no behaviour slot, is passed over
  // silently.
  if (slot) slot->field[meta_field<META_T_ROUTINE, 44>()].routine = reinterpret_cast<ResRoutine>(handler);
}

// A rectangle or an ellipse filled with the background, outlined in the
// line colour, then its contents clipped inside it.
void draw_symbol(const BdObjectKey* symbol, const RgDrawMessage* m, bool entity) {
  const GeoRect& r = *m->surface;
  // The outlined flag is optional in the message; without it the symbol is drawn as not outlined.
  int16_t outlined = m->outlined ? *m->outlined : 0;
  RgPortScope state(m->port);
  // The surface is filled first and framed afterwards; the other way round the fill would cover
  // the inner part of the frame.
  gp_set_fore_colour(m->port, *m->background);
  if (entity)
    gp_paint_rect(m->port, r);
  else
    gp_paint_oval(m->port, r);
  gp_set_fore_colour(m->port, *m->foreground);
  if (outlined) gp_set_pen_width(m->port, RG_OUTLINE_PEN);
  if (entity)
    gp_frame_rect(m->port, r);
  else
    gp_frame_oval(m->port, r);
  // The contents are kept off the frame just drawn. diag_draw_symbol_contents widens this clip for
  // the title and then puts it back.
  GeoRect clip = r;
  geo_rect_inset(&clip, DIAG_CLIP_INSET, DIAG_CLIP_INSET);
  gp_set_clip_rect(m->port, &clip);
  gp_set_fore_colour(m->port, *m->text);
  gp_set_back_colour(m->port, *m->background);
  std::shared_ptr<const SymbolTitle> title = title_kept(symbol, m->view);
  if (entity) {
    diag_draw_symbol_contents(m, &title->ent_ass, r, title->text, nullptr, DIAG_FONT_ENTITY, outlined);
    return;
  }
  GeoRect text = relationship_text_rect(symbol, r);
  // The texts are laid out in the inner rectangle, while the whole surface goes along as the
  // ellipse so that the separator line can reach its edge.
  diag_draw_symbol_contents(m, &title->ent_ass, text, title->text, &r, DIAG_FONT_RELATIONSHIP, outlined);
}

// Reads the first two bytes, so a message type must begin with its uint16_t code. No message gives
// 0.
uint16_t model_code(const void* message) { return message ? *static_cast<const uint16_t*>(message) : 0; }

// Magnify, comment and show of a model object; the in-place form and the
// comment page of its screen block.
uint16_t model_point_message(const BdObjectKey* object, void* message, const BdObjectKey* edited,
                             const char* cls, const ObjectScreen& screen) {
  // The edited object can differ from the one addressed: an entite or association passes its
  // ent_ass, an attribut passes itself. A code other than RG_MSG_MAGNIFY is taken as a comment, so
  // callers must send just these two here.
  auto* m = static_cast<DiagModelMessage*>(message);
  if (!object || object->null) return 0;
  if (m->code == RG_MSG_MAGNIFY) {
    // Without the hook, magnify does nothing but still counts as answered.
    if (diag_inplace_edit_hook)
      diag_inplace_edit_hook(m->view, edited, bd_class_by_name(cls), m->window, m->point, m->screen_point);
    return 1;
  }
  EcranScreen* s = ecran_screen_by_name(screen.screen);
  if (EcranBlock* block = s ? ecran_block_by_name(s, screen.block) : nullptr)
    diag_open_comment_page(m->view, edited, block);
  return 1;
}

}  // namespace

DiagInPlaceEdit diag_inplace_edit_hook = nullptr;
BdTriggerFn diag_stamp_creation_hook = nullptr;
BdTriggerFn diag_stamp_modification_hook = nullptr;
BdTriggerFn diag_uniform_from_domain_hook = nullptr;
// Called without a null test when measuring, unlike the hooks tested before use, so a replacement
// must be a real function.
DiagLineMeasure diag_measure_line_hook = measure_line_default;

GpFontSpec diag_slot_font(MdocView* view, uint16_t slot) {
  // A slot is used when it lies within the view's count and its font has a face and a positive
  // size. Otherwise the view's general font serves, or an empty specification when there is no
  // view.
  if (view && view->desc && slot < view->desc->font_slot_count) {
    GpFontSpec f = mdoc_view_slot_fonts(view)[slot];
    if (f.face[0] && f.size > 0) return f;
  }
  return view ? view->general_font : GpFontSpec{};
}

// The class routines.

uint16_t obj_rg_entite(const BdObjectKey* object, void* message) { return symbol_handler(object, message, true); }
uint16_t obj_rg_asso(const BdObjectKey* object, void* message) { return symbol_handler(object, message, false); }

uint16_t obj_entite(const BdObjectKey* object, void* message) {
  switch (model_code(message)) {
    case RG_MSG_CLASS_INIT: diag_sync_subscribe(); return 1;
    case RG_MSG_MAGNIFY:
    case RG_MSG_COMMENT: {
      BdObjectKey ent_ass = link_of(object, "entite", "le_ent_ass");
      return model_point_message(object, message, &ent_ass, "ent_ass", kEntityScreen);
    }
    case DIAG_MSG_SHOW:
      if (!object || object->null) return 0;
      // An entity can have several symbols, so the role passed is the multiple one; a relationship
      // passes its single le_rg_asso. The cast is needed because diag_show_object takes a key that
      // is not const.
      diag_show_object(const_cast<BdObjectKey*>(object), attr("entite", "les_rg_entite"));
      return 1;
    default: return 0;
  }
}

uint16_t obj_association(const BdObjectKey* object, void* message) {
  switch (model_code(message)) {
    case RG_MSG_MAGNIFY:
    case RG_MSG_COMMENT: {
      BdObjectKey ent_ass = link_of(object, "association", "le_ent_ass");
      return model_point_message(object, message, &ent_ass, "ent_ass", kRelationshipScreen);
    }
    case DIAG_MSG_SHOW:
      if (!object || object->null) return 0;
      diag_show_object(const_cast<BdObjectKey*>(object), attr("association", "le_rg_asso"));
      return 1;
    default: return 0;
  }
}

uint16_t obj_attribut(const BdObjectKey* object, void* message) {
  switch (model_code(message)) {
    case RG_MSG_CLASS_INIT: {
      // The hook has to be set before this message arrives; if it is still null, no trigger is
      // added.
      if (!diag_uniform_from_domain_hook) return 1;
      // Both arrays are static so that the pointers given to rg_watch stay valid after this
      // function returns.
      static const MetaClassRecord* cls[1];
      static const MetaAttributeRecord* watched[3];
      cls[0] = bd_class_by_name("attribut");
      watched[0] = attr("attribut", "longueur");
      watched[1] = attr("attribut", "nb_decimale");
      watched[2] = attr("attribut", "le_domaine");
      bd_trigger_add(0xF089, diag_uniform_from_domain_hook, rg_watch(cls, 1, watched, 3));
      return 1;
    }
    case RG_MSG_MAGNIFY:
    case RG_MSG_COMMENT: return model_point_message(object, message, object, "attribut", kAttributeScreen);
    default: return 0;
  }
}

uint16_t obj_ent_ass(const BdObjectKey* object, void* message) {
  switch (model_code(message)) {
    case RG_MSG_CLASS_INIT: return 1;
    case DIAG_MSG_SHOW: {
      BdObjectKey role = link_of(object, "ent_ass", "le_role");
      // The ent_ass has no symbol of its own, so the message goes on to its role object. Whatever
      // that answers is reduced to 0 or 1.
      return role.null ? 0 : rg_send(&role, message) ? 1 : 0;
    }
    default: return 0;
  }
}

// The classes must be known by name at this point, since set_behaviour skips those it does not
// find.
void rg_symbol_install() {
  set_behaviour("rg_entite", obj_rg_entite);
  set_behaviour("rg_asso", obj_rg_asso);
  set_behaviour("entite", obj_entite);
  set_behaviour("association", obj_association);
  set_behaviour("attribut", obj_attribut);
  set_behaviour("ent_ass", obj_ent_ass);
  rg_set_default_size("rg_entite", diag_entity_default_size);
  rg_set_default_size("rg_asso", diag_relationship_default_size);
}

// Texts.

void diag_duplicate_suffix(char* out, uint16_t size, const uint32_t* nb, const uint32_t* no) {
  if (!size) return;
  out[0] = 0;
  // An unknown count or number, or a count of 1, leaves the text empty. A count of 3 and a number
  // of 2 give " (2/3)", with the leading space so that it can follow a name directly.
  if (!nb || !no || *nb == 1) return;
  std::snprintf(out, size, " (%u/%u)", static_cast<unsigned>(*no), static_cast<unsigned>(*nb));
}

void diag_attribute_line_text(char* out, uint16_t size, const char* name, uint16_t alter1, uint16_t alter2,
                              uint16_t* marker) {
  uint16_t at = 0;
  if (size) out[0] = 0;
  if (alter1) put(out, size, &at, marker_label(0));
  if (alter2) put(out, size, &at, marker_label(1));
  if (alter1 || alter2) put(out, size, &at, " ");
  // The marker is the offset at which the name starts. With the default labels, alter1 and the
  // name "code" give "<1> code" and 4; both alternates give "<1><2> code" and 7. The list uses it
  // to underline the name without its labels.
  if (marker) *marker = at;
  put(out, size, &at, name ? name : "");
}

void diag_symbol_title(const BdObjectKey* symbol, BdObjectKey* ent_ass, char* title, uint16_t size, MdocView* view) {
  title[0] = 0;
  bool entity = is_entity_symbol(symbol);
  BdObjectKey object = entity ? link_of(symbol, "rg_entite", "le_entite") : link_of(symbol, "rg_asso", "le_association");
  *ent_ass = link_of(&object, entity ? "entite" : "association", "le_ent_ass");
  // The title is already empty here, so a symbol without an ent_ass gives a null key and an empty
  // text.
  if (ent_ass->null) return;
  if (!entity) {
    const MetaAttributeRecord* shown = attr("ent_ass", "nom_montre");
    // A null nom_montre counts as shown; just a stored false hides the name. The key in *ent_ass
    // is set by then, so the attributes can still be listed under an empty title.
    if (!shell_is_null(ent_ass, shown) && !shell_read_bool(ent_ass, shown)) return;
  }
  shell_read_text(ent_ass, descriptor_of(view, "ent_ass"), title, size);
  if (!entity) return;
  char suffix[DIAG_SYMBOL_TEXT_SIZE];
  uint16_t nb_known = 0, no_known = 0;
  uint32_t nb = shell_read_number(symbol, attr("rg_entite", "nb_duplicata"), &nb_known), no = 0;
  // A symbol that has no duplicates shows no number, so its own is not read.
  if (nb_known && nb != 1) no = shell_read_number(symbol, attr("rg_entite", "no_duplicata"), &no_known);
  // A null pointer tells diag_duplicate_suffix that a number is unknown, and no suffix results.
  diag_duplicate_suffix(suffix, sizeof suffix, nb_known ? &nb : nullptr, no_known ? &no : nullptr);
  uint16_t at = static_cast<uint16_t>(std::strlen(title));
  // The suffix is appended after the name and cut to the buffer, so a very long name can lose part
  // or all of it.
  put(title, size, &at, suffix);
}

// Drawing.

void diag_draw_entity_symbol(const BdObjectKey* symbol, const RgDrawMessage* m) { draw_symbol(symbol, m, true); }

void diag_draw_relationship_symbol(const BdObjectKey* symbol, const RgDrawMessage* m) {
  draw_symbol(symbol, m, false);
}

// The title is laid out first because its lower end, returned in y, places both the separator and
// the attribute list. For an entity the box is the whole surface and ellipse is null; for a
// relationship the box is the inner text rectangle.
void diag_draw_symbol_contents(const RgDrawMessage* m, const BdObjectKey* ent_ass, const GeoRect& box,
                               const char* title, const GeoRect* ellipse, uint16_t font_slot, int16_t outlined) {
  MmHandle port = m->port;
  GpFontSpec font = slot_font(m->view, font_slot);
  gp_set_font(port, &font);
  GeoRect t = inset_text_box(box, outlined);
  int32_t y = t.y2;
  // A name breaks only between words; a word wider than the symbol, or
  // lines lower than it (at a reduced zoom, where texts keep their size),
  // are drawn whole across the outline rather than cut at it. The name's
  // width on one line bounds both.
  GeoRect clip = gp_get_clip_rect(port), title_clip = clip;
  int32_t title_width = 0, title_height = 0;
  gp_text_extent(port, title, static_cast<int>(std::strlen(title)), &title_width, &title_height);
  // The extent is in viewport units and the clip in world units, so it is converted as a vector
  // before use. The second part adds the text height to the width as a generous bound for a name
  // broken into several lines.
  int32_t overflow[2] = {title_width, title_width + title_height};
  gp_viewport_to_world_vector(port, overflow);
  title_clip.x1 -= overflow[0];
  title_clip.x2 += overflow[0];
  // The conversion can turn the sign of the vertical part, as the axes may run in opposite
  // directions; the absolute value makes sure the clip grows downwards.
  title_clip.y1 -= std::abs(overflow[1]);
  gp_set_clip_rect(port, &title_clip);
  gp_text_box(port, &t, title, font, &y, GP_BOX_DRAW | GP_BOX_WHOLE_WORDS, GP_ALIGN_CENTRE);
  // The wider clip is for the title alone; the separator and the attributes go back to the clip
  // set by the caller.
  gp_set_clip_rect(port, &clip);
  int32_t line = y - DIAG_SEPARATOR_RISE;
  gp_set_fore_colour(m->port, *m->foreground);
  int32_t from = box.x1, to = box.x2;
  // In an ellipse the separator ends on the curve at that height. A title so low that the line
  // misses the ellipse gets no separator.
  if (!ellipse || diag_ellipse_chord(*ellipse, line, &from, &to)) {
    gp_move_to(port, from, line);
    gp_line_to(port, to, line);
  }
  gp_set_fore_colour(m->port, *m->text);
  y -= attribute_gap(outlined);
  // There is no list when the title has used up the height of the box, or when the view is absent
  // or its first normal size is 0.
  if (!(box.y1 < y) || !m->view || !m->view->normal_size[0]) return;
  t.y2 = y;
  if (ellipse) gp_set_clip_rect(port, &box);
  // The list reads the attribute and the point in DIAG_LIST_HIT mode alone, so empty values fill
  // their places here.
  BdObjectKey none{};
  diag_draw_attribute_list(m->view, port, ent_ass, t, ellipse ? GP_ALIGN_CENTRE : GP_ALIGN_LEFT, DIAG_LIST_DRAW,
                           &none, GeoPoint{});
}

// Drawing and hit-testing walk the same lines with the same layout, which makes a hit agree with
// what is on the screen. The answer is 1 for a hit and 0 otherwise, including after drawing;
// *attribute is written just on a hit.
int16_t diag_draw_attribute_list(MdocView* view, MmHandle port, const BdObjectKey* ent_ass, const GeoRect& rect,
                                 int16_t align, int16_t mode, BdObjectKey* attribute, GeoPoint point) {
  std::shared_ptr<const std::vector<AttributeLine>> kept = shown_attributes_kept(view, ent_ass);
  const std::vector<AttributeLine>& lines = *kept;
  if (lines.empty()) return 0;
  GpFontSpec font = slot_font(view, DIAG_FONT_ATTRIBUTE);
  gp_set_font(port, &font);
  int32_t top = rect.y2;
  for (const AttributeLine& l : lines) {
    char text[DIAG_SYMBOL_TEXT_SIZE];
    uint16_t marker = 0;
    diag_attribute_line_text(text, sizeof text, l.name, l.alter1, l.alter2, &marker);
    GeoRect r = rect;
    // Each line begins where the one before ended, so a name that takes more height pushes the
    // following ones down.
    r.y2 = top;
    int32_t bottom = top;
    // The underlined length covers the name after its markers: "<1> code" with marker 4 gives 4.
    // An attribute that is not an identifier gets 0, and so no underline.
    int mark = l.ident ? static_cast<int>(std::strlen(text)) - marker : 0;
    gp_text_box_marked(port, &r, text, font, &bottom, marker, mark,
                       static_cast<uint16_t>(font.style | GP_STYLE_UNDERLINE),
                       mode == DIAG_LIST_DRAW ? GP_BOX_DRAW : 0, align);
    // The lower edge belongs to the line and the upper one does not, so a point on a shared edge
    // hits one line. With a line from 100 down to 80, y 80 hits it and the next line starts at 79.
    // The x of the point is not tested.
    if (mode == DIAG_LIST_HIT && bottom <= point.y && point.y < top) {
      *attribute = l.key;
      return 1;
    }
    top = bottom;
    // Tested after the line is treated, so the line that crosses the bottom of the rectangle is
    // still drawn or hit, and the lines below it are skipped.
    if (rect.y1 > bottom) break;
  }
  return 0;
}

// Fitting.

void diag_measure_attribute_lines(MdocView* view, const BdObjectKey* ent_ass, GeoRect* rect) {
  GpFontSpec font = slot_font(view, DIAG_FONT_ATTRIBUTE);
  gp_set_font(view->port, &font);
  // The attributes are read anew here and not taken from the paint memo. The rectangle is passed
  // on from line to line, so it gathers the extent of the whole list.
  for (const AttributeLine& l : shown_attributes(view, ent_ass)) {
    char text[DIAG_SYMBOL_TEXT_SIZE];
    diag_attribute_line_text(text, sizeof text, l.name, l.alter1, l.alter2, nullptr);
    diag_measure_line_hook(view->port, rect, text, font);
  }
}

void diag_measure_symbol(MdocView* view, const BdObjectKey* ent_ass, const char* title, GeoRect* rect,
                         uint16_t font_slot, int16_t outlined) {
  RgPortScope state(view->port);
  GpFontSpec font = slot_font(view, font_slot);
  gp_set_font(view->port, &font);
  // Starts as an empty rectangle at the top right corner of the old box, so that the result
  // depends on the texts and not on the former size; the position is put right at the end.
  GeoRect w{rect->x2, rect->y2, rect->x2, rect->y2};
  diag_measure_line_hook(view->port, &w, title, font);
  diag_measure_attribute_lines(view, ent_ass, &w);
  w.y1 -= attribute_gap(outlined);
  // Negative insets enlarge the box. Texts of 60 by 40 with a gap of 4 and insets of 10 and 5 give
  // a box 80 wide and 54 high.
  geo_rect_inset(&w, -(outlined ? DIAG_INSET_X_OUTLINED : DIAG_INSET_X),
                 -(outlined ? DIAG_INSET_Y_OUTLINED : DIAG_INSET_Y));
  // Comes after the last change of size, so the symbol grows or shrinks around its old centre.
  diag_recentre_rect(&w, *rect);
  *rect = w;
}

void diag_fit_entity_symbol(MdocView* view, const BdObjectKey* symbol) {
  if (!view || !fitting(view)) return;
  BdObjectKey rep = rep_of(symbol), ent_ass{};
  GeoRect r{};
  if (rep.null || !shell_read_rect(&rep, rep_surf(), &r)) return;
  char title[DIAG_SYMBOL_TEXT_SIZE];
  diag_symbol_title(symbol, &ent_ass, title, sizeof title, view);
  diag_measure_symbol(view, &ent_ass, title, &r, DIAG_FONT_ENTITY, outlined_of(&rep));
  // The minimum is applied after measuring, since the measured box replaces the old one
  // completely. A symbol with a short name and no attributes would otherwise end up very small.
  at_least_minimum(&r);
  shell_write_rect(&rep, rep_surf(), r);
}

void diag_fit_relationship_symbol(MdocView* view, const BdObjectKey* symbol) {
  if (!view || !fitting(view)) return;
  BdObjectKey rep = rep_of(symbol), ent_ass{};
  GeoRect bounds{};
  if (rep.null || !shell_read_rect(&rep, rep_surf(), &bounds)) return;
  char title[DIAG_SYMBOL_TEXT_SIZE];
  diag_symbol_title(symbol, &ent_ass, title, sizeof title, view);
  GeoRect text = relationship_text_rect(symbol, bounds);
  // What is measured is the text rectangle; the surface is then the ellipse drawn around it.
  // Measuring the surface directly would leave the corners of the text outside the curve.
  diag_measure_symbol(view, &ent_ass, title, &text, DIAG_FONT_RELATIONSHIP, outlined_of(&rep));
  GeoRect r{};
  diag_ellipse_around_rect(text, &r);
  at_least_minimum(&r);
  shell_write_rect(&rep, rep_surf(), r);
}

// The attribute under a point.

int16_t diag_attribute_at_point(const BdObjectKey* symbol, const BdObjectKey* rep, BdObjectKey* attribute,
                                GeoPoint point, MdocView* view) {
  // The same conditions under which drawing leaves out the list, so an attribute that is not shown
  // cannot be hit.
  if (!view || !view->port || !view->normal_size[0]) return 0;
  bool entity = is_entity_symbol(symbol);
  GeoRect box{};
  if (!shell_read_rect(rep, rep_surf(), &box)) return 0;
  if (!entity) box = relationship_text_rect(symbol, box);
  int16_t outlined = outlined_of(rep);
  BdObjectKey ent_ass{};
  char title[DIAG_SYMBOL_TEXT_SIZE];
  diag_symbol_title(symbol, &ent_ass, title, sizeof title, view);
  RgPortScope state(view->port);
  GpFontSpec font = slot_font(view, entity ? DIAG_FONT_ENTITY : DIAG_FONT_RELATIONSHIP);
  gp_set_font(view->port, &font);
  GeoRect t = inset_text_box(box, outlined);
  int32_t y = t.y2;
  // Lays out the title as diag_draw_symbol_contents does, with the same font, inset and word
  // breaks but without drawing, to find where the list starts. A difference between the two would
  // shift the hits by part of a line or more.
  gp_text_box(view->port, &t, title, font, &y, GP_BOX_WHOLE_WORDS, GP_ALIGN_CENTRE);
  y -= attribute_gap(outlined);
  if (!(box.y1 < y)) return 0;
  t.y2 = y;
  return diag_draw_attribute_list(view, view->port, &ent_ass, t, entity ? GP_ALIGN_LEFT : GP_ALIGN_CENTRE,
                                  DIAG_LIST_HIT, attribute, point);
}

// Default sizes.

uint16_t diag_entity_default_size(const BdObjectKey*, BdObjectKey* rep, MdocView*) {
  return default_size(rep, DIAG_ENTITY_HALF_W, DIAG_ENTITY_HALF_H);
}

// The unnamed parameters are there because rg_set_default_size takes functions of this form; the
// size depends on neither the symbol nor the view.
uint16_t diag_relationship_default_size(const BdObjectKey*, BdObjectKey* rep, MdocView*) {
  return default_size(rep, DIAG_RELATIONSHIP_HALF_W, DIAG_RELATIONSHIP_HALF_H);
}

// Hiding.

void diag_hide_attached_arcs(MdocView*, const BdObjectKey* symbol) {
  bool entity = is_entity_symbol(symbol);
  BdObjectKey object = entity ? link_of(symbol, "rg_entite", "le_entite") : link_of(symbol, "rg_asso", "le_association");
  if (object.null) return;
  const MetaAttributeRecord* arcs = attr(entity ? "entite" : "association", "les_arc");
  // The arcs are reached from the entity or relationship and not from the symbol. Each leads
  // through its rg_arc to the rep that is hidden, and an arc without one is passed over.
  for (const BdObjectKey& arc : mdoc_reached(&object, arcs)) {
    BdObjectKey kind = link_of(&arc, "arc", "le_rg_arc");
    BdObjectKey rep = link_of(&kind, "rg_arc", "le_rep_graphique");
    if (!rep.null) mdoc_hide_object(&rep, &kind);
  }
}

// Ellipse geometry.

void diag_inner_rect_of_ellipse(const GeoRect& r, GeoRect* out) {
  // The factor is (1 - 1/√2) / 2, the margin on each side of the largest rectangle inside an
  // ellipse. A surface of 1000 by 600 from (0, 0) has margins of 146 and 87 after truncation,
  // which gives (146, 87) to (855, 513); the right edge includes the added 1.
  auto ex = static_cast<int32_t>((r.x2 - r.x1) * 0.14645);
  auto ey = static_cast<int32_t>((r.y2 - r.y1) * 0.14645);
  *out = GeoRect{r.x1 + ex, r.y1 + ey, r.x2 - ex + 1, r.y2 - ey};
}

void diag_ellipse_around_rect(const GeoRect& r, GeoRect* out) {
  // The inverse of the inscribed rectangle: the factor is just over the square root of 2, and half
  // of it applies to each side of the centre. A text of 100 by 50 from (0, 0) gets half sizes 70
  // and 35, so the ellipse spans (-20, -10) to (120, 60).
  constexpr double kFactor = 1.4142271248762552;
  int32_t cx = (r.x1 + r.x2) / 2, cy = (r.y1 + r.y2) / 2;
  auto hw = static_cast<int32_t>((r.x2 - r.x1) * kFactor * 0.5);
  auto hh = static_cast<int32_t>((r.y2 - r.y1) * kFactor * 0.5);
  *out = GeoRect{cx - hw, cy - hh, cx + hw, cy + hh};
}

bool diag_ellipse_chord(const GeoRect& e, int32_t y, int32_t* x_from, int32_t* x_to) {
  double a = (e.x2 - e.x1) / 2.0, b = (e.y2 - e.y1) / 2.0;
  double cx = (e.x1 + e.x2) / 2.0, cy = (e.y1 + e.y2) / 2.0;
  double h = std::fabs(y - cy);
  // A line at or beyond the top or bottom of the ellipse has no chord, and a flat ellipse would
  // divide by zero below. The two results are then left as they were.
  if (b <= 0 || h >= b) return false;
  // The ellipse equation solved for x at distance h from the centre. For an ellipse 200 by 100
  // from (0, 0) and y 80, h is 30 and b is 50, the root is 0.8 and half is 80, so the chord runs
  // from 20 to 180.
  double half = a * std::sqrt(1.0 - h * h / (b * b));
  *x_from = static_cast<int32_t>(cx - half);
  *x_to = static_cast<int32_t>(cx + half);
  return true;
}

void diag_recentre_rect(GeoRect* r, const GeoRect& reference) {
  // The size stays the same and just the position changes: a box from 10 to 30 against a reference
  // from 0 to 100 moves by 30, to 40 to 60. Halves are cut to whole units, so odd sizes can be
  // centred half a unit off.
  int32_t dx = (reference.x1 + reference.x2) / 2 - (r->x1 + r->x2) / 2;
  int32_t dy = (reference.y1 + reference.y2) / 2 - (r->y1 + r->y2) / 2;
  geo_rect_offset(r, dx, dy);
}

// Redrawing.

void diag_redraw_entity_symbols(const BdObjectKey* entity) {
  // The links are followed just for a live object, so a call for a null or deleted one ends here.
  if (!entity || entity->null || bd_obj_is_live(entity) != 1) return;
  for (const BdObjectKey& symbol : mdoc_reached(entity, attr("entite", "les_rg_entite"))) {
    BdObjectKey rep = link_of(&symbol, "rg_entite", "le_rep_graphique");
    GeoRect r{};
    // A symbol without a rep or a stored surface has no area to redraw and is skipped, while the
    // others of the same entity are still treated.
    if (!rep.null && shell_read_rect(&rep, rep_surf(), &r)) rg_redraw(&rep, nullptr, &r);
  }
}

void diag_redraw_relationship_symbols(const BdObjectKey* relationship) {
  if (!relationship || relationship->null || bd_obj_is_live(relationship) != 1) return;
  // A relationship has a single symbol, so one link replaces the loop used for entities. If it is
  // null, the rep read from it is null too and nothing is redrawn.
  BdObjectKey symbol = link_of(relationship, "association", "le_rg_asso");
  BdObjectKey rep = link_of(&symbol, "rg_asso", "le_rep_graphique");
  GeoRect r{};
  if (!rep.null && shell_read_rect(&rep, rep_surf(), &r)) rg_redraw(&rep, nullptr, &r);
}
