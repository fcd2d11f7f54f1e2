// The texts of an arc symbol: the connectivity and the label, how they are
// worded, placed along the arc, drawn and fitted.

#include <cstring>
#include <string>

#include "diagram/rg_arc.h"
#include "diagram/rg_pts.h"
#include "foundation/res.h"
#include "objectdb/meta.h"
#include "screens/occed.h"
#include "shell/mdoc_frame.h"
#include "shell/mdoc_view.h"
#include "shell/shell_desc.h"

namespace {

// The string list that holds the markers of the alternate flags: index 0 goes with alter1, index 1
// with alter2.
constexpr uint16_t kMarkerList = 20999;

const MetaAttributeRecord* attr_of(const char* cls, const char* name) { return rg_attr(cls, name); }

// The target of a link; a null key where the object itself is none, so
// that a chain of links through a missing text symbol stays null.
BdObjectKey link_of(const BdObjectKey& object, const char* cls, const char* role) {
  BdObjectKey out{};
  out.null = 1;
  if (!object.null) shell_read_link(&object, attr_of(cls, role), &out);
  return out;
}

const MetaAttributeRecord* surf_attr() { return mdoc_attr(MDOC_A_REP_GRAPHIQUE_SURF); }

// A null key gives the empty rectangle at the origin instead of an error, so code that goes on to
// write a surf tests the key itself first.
GeoRect surf_of(const BdObjectKey& rep) {
  GeoRect r{};
  if (!rep.null) shell_read_rect(&rep, surf_attr(), &r);
  return r;
}

// The port with a view's font slot for a scope, put back however it ends.
class SlotFont {
 public:
  SlotFont(MdocView* view, MmHandle port, uint16_t slot) : port_(port) {
    gp_push_state(port);
    spec_ = diag_slot_font(view, slot);
    ErrCode code = err_catch([&] { gp_set_font(port, &spec_); });
    if (code) {
      // A constructor that raises leaves no object behind, so ~SlotFont will not run: the pushed
      // state has to be popped here, or the port would keep one state too many.
      gp_pop_state(port);
      err_raise(code);
    }
  }
  // An error from the pop is held back, because raising out of a destructor would end the program,
  // above all while another error is already on its way up.
  ~SlotFont() {
    err_catch([&] { gp_pop_state(port_); });
  }
  SlotFont(const SlotFont&) = delete;
  SlotFont& operator=(const SlotFont&) = delete;
  const GpFontSpec& spec() const { return spec_; }

 private:
  MmHandle port_;
  GpFontSpec spec_;
};

// One line of text measured as the symbols measure theirs, as a box from (0, 0).
GeoRect measure_line(MdocView* view, uint16_t slot, const char* text) {
  SlotFont font(view, view->port, slot);
  GeoRect line{};
  diag_measure_line_hook(view->port, &line, text, font.spec());
  // Only the size is kept, since the placing code chooses the position: a line measured from (12,
  // -8) to (92, 20) comes back as (0, 0, 80, 28).
  return GeoRect{0, 0, line.x2 - line.x1, line.y2 - line.y1};
}

// The arc's displayed descriptor into buffer; 0 when it is null (buffer "").
uint16_t descriptor_text(MdocView* view, const BdObjectKey& arc, char* buffer, uint16_t size) {
  // Emptied before the tests, so the buffer is valid text on both returns; the label's drawing and
  // fitting use it without looking at the result.
  buffer[0] = 0;
  const MetaAttributeRecord* descriptor = mdoc_view_part(view)->descriptor_arc;
  if (arc.null || !descriptor || shell_is_null(&arc, descriptor)) return 0;
  shell_read_text(&arc, descriptor, buffer, size);
  return 1;
}

// The text symbols' view from a draw message.
MdocViewPart* shown_part(const RgDrawMessage* m) {
  // Null tells both drawing functions to stop, either because the message has no view or because
  // the view is not at normal size.
  if (!m->view || !m->view->normal_size[0]) return nullptr;
  return mdoc_view_part(m->view);
}

void text_colours(const RgDrawMessage* m) {
  gp_set_fore_colour(m->port, m->text ? *m->text : RG_BLACK);
  gp_set_back_colour(m->port, m->background ? *m->background : RG_WHITE);
}

}  // namespace

// Wording.

void diag_connectivity_text(char* out, uint16_t size, const char* conn_min, const char* conn_max, uint16_t alter1,
                            uint16_t alter2, uint16_t* marker_length) {
  // The text is built at full length and cut at the end, so the markers can be counted first. With
  // alter1 set and the bounds "0" and "N" it is "<1> 0,N" and *marker_length is 4; with both flags
  // it is "<1><2> 0,N" and 7.
  std::string text;
  char marker[16];
  for (uint16_t i = 0; i < 2; ++i) {
    if (!(i == 0 ? alter1 : alter2)) continue;
    res_list_string(marker, sizeof marker, kMarkerList, i);
    text += marker;
  }
  if (!text.empty()) text += ' ';
  *marker_length = static_cast<uint16_t>(text.size());
  if (conn_min) text += conn_min;
  // A single bound keeps its comma, so that "N" as conn_max alone reads ",N" and cannot be taken
  // for a minimum.
  if (conn_min || conn_max) text += ',';
  if (conn_max) text += conn_max;
  // No room even for the NUL: out is left untouched, though *marker_length has been set.
  if (size == 0) return;
  size_t n = std::min<size_t>(text.size(), size - 1u);
  std::memcpy(out, text.data(), n);
  out[n] = 0;
  // The cut can fall inside the markers: with size 4, "<1> 0,N" becomes "<1>" and the count drops
  // from 4 to 3. This keeps the length minus the markers from going negative when the underlined
  // part is worked out.
  if (*marker_length > n) *marker_length = static_cast<uint16_t>(n);
}

// Needs a real arc; both callers test for a null key before they come here.
uint16_t diag_arc_connectivity_text(const BdObjectKey* arc, char* out, uint16_t size, uint16_t* marker_length) {
  char min[OCCED_TEXT_BUFFER], max[OCCED_TEXT_BUFFER];
  const MetaAttributeRecord* min_attr = attr_of("arc", "conn_min");
  const MetaAttributeRecord* max_attr = attr_of("arc", "conn_max");
  // A null bound is passed on as a null pointer and not as empty text, because the wording decides
  // on the comma by the pointer.
  bool has_min = !shell_is_null(arc, min_attr), has_max = !shell_is_null(arc, max_attr);
  if (has_min) shell_read_text(arc, min_attr, min, sizeof min);
  if (has_max) shell_read_text(arc, max_attr, max, sizeof max);
  diag_connectivity_text(out, size, has_min ? min : nullptr, has_max ? max : nullptr,
                         shell_read_bool(arc, attr_of("arc", "code_alter1")),
                         shell_read_bool(arc, attr_of("arc", "code_alter2")), marker_length);
  return shell_read_bool(arc, attr_of("arc", "code_ident"));
}

// Placing.

int16_t diag_place_text_along_arc(const BdObjectKey* rg_arc, GeoRect* box, GeoRect* obstacle) {
  uint32_t n = 0;
  MmHandle block = rg_pts_read(rg_arc, attr_of("rg_arc", "les_points"), &n);
  int16_t placed = 0;
  // Errors are caught so that the point block is dropped on every path, then raised again below.
  ErrCode code = err_catch([&] {
    // Beside the line, on the side away from the relationship's centre,
    // where the arc ends: the connectivity and the label take the same side.
    if (block && n >= 2) {
      const auto* p = static_cast<const GeoPoint*>(mm_deref(block, 0));
      placed = rg_pts_place_label_beside(p, n, 0, p[n - 1], box, obstacle);
    }
  });
  rg_pts_drop(block);
  if (code) err_raise(code);
  if (!placed) {
    // Each coordinate is halved before the addition, so the sum stays in range for far
    // coordinates. Two odd values lose one unit: 3 and 5 give 3.
    GeoPoint c{obstacle->x1 / 2 + obstacle->x2 / 2, obstacle->y1 / 2 + obstacle->y2 / 2};
    *box = GeoRect{c.x, c.y, c.x, c.y};
  }
  return placed;
}

void diag_place_connectivity(MdocView* view, const BdObjectKey* rg_arc, uint16_t store, GeoRect* obstacle) {
  BdObjectKey arc = link_of(*rg_arc, "rg_arc", "le_arc");
  BdObjectKey conn_rep = link_of(link_of(arc, "arc", "le_rg_conn"), "rg_conn", "le_rep_graphique");
  *obstacle = surf_of(link_of(link_of(*rg_arc, "rg_arc", "le_rg_asso"), "rg_asso", "le_rep_graphique"));
  char text[DIAG_CONN_TEXT_SIZE] = "";
  uint16_t markers = 0;
  if (!arc.null) diag_arc_connectivity_text(&arc, text, sizeof text, &markers);
  // Without an arc the text is empty, but it is still measured and placed, so the steps below are
  // the same in both cases.
  GeoRect box = measure_line(view, DIAG_FONT_CONNECTIVITY, text);
  diag_place_text_along_arc(rg_arc, &box, obstacle);
  // The obstacle is complete by now, so a caller gets it even when nothing is to be stored or the
  // connectivity has no symbol.
  if (!store || conn_rep.null) return;
  shell_write_rect(&conn_rep, surf_attr(), box);
  rg_redraw(&conn_rep, view, &box);
}

void diag_place_arc_texts(MdocView* view, const BdObjectKey* rg_arc, uint16_t store_label, uint16_t store_conn,
                          GeoRect* out) {
  GeoRect obstacle{};
  // The connectivity has to come first: it fills the obstacle that the label is then placed
  // against. In the other order both texts would compete for the same spot.
  diag_place_connectivity(view, rg_arc, store_conn, &obstacle);
  BdObjectKey arc = link_of(*rg_arc, "rg_arc", "le_arc");
  char text[OCCED_TEXT_BUFFER];
  if (descriptor_text(view, arc, text, sizeof text)) {
    GeoRect box = measure_line(view, DIAG_FONT_ARC_LABEL, text);
    // Runs even when the label is not stored, because the obstacle handed back in out must take
    // the label into account.
    diag_place_text_along_arc(rg_arc, &box, &obstacle);
    BdObjectKey label_rep = link_of(link_of(arc, "arc", "le_rg_libelle"), "rg_libelle", "le_rep_graphique");
    if (store_label && !label_rep.null) shell_write_rect(&label_rep, surf_attr(), box);
  }
  if (out) *out = obstacle;
}

// Drawing and fitting.

void diag_draw_connectivity(const BdObjectKey* rg_conn, const RgDrawMessage* m) {
  MdocViewPart* part = shown_part(m);
  if (!part || !part->conns_shown) return;
  BdObjectKey arc = link_of(*rg_conn, "rg_conn", "le_arc");
  if (arc.null) return;
  char text[DIAG_CONN_TEXT_SIZE];
  uint16_t markers = 0;
  uint16_t underlined = diag_arc_connectivity_text(&arc, text, sizeof text, &markers);
  // The scope opens before the colours are set, so they are changed inside the pushed state and
  // end with it.
  SlotFont font(m->view, m->port, DIAG_FONT_CONNECTIVITY);
  text_colours(m);
  GeoRect r = *m->surface;
  int32_t y = 0;
  // What follows the markers is the part that code_ident underlines: "<1> 0,N" has 7 bytes and 4
  // of markers, so 3 bytes from offset 4. A length of 0 underlines nothing.
  int length = static_cast<int>(std::strlen(text)) - markers;
  gp_text_box_marked(m->port, &r, text, font.spec(), &y, markers, underlined ? length : 0,
                     static_cast<uint16_t>(font.spec().style | GP_STYLE_UNDERLINE), GP_BOX_DRAW | GP_BOX_WHOLE_WORDS,
                     GP_ALIGN_LEFT);
}

void diag_draw_arc_label(const BdObjectKey* rg_libelle, const RgDrawMessage* m) {
  MdocViewPart* part = shown_part(m);
  if (!part || !part->labels_shown) return;
  char text[OCCED_TEXT_BUFFER];
  // The result can be ignored: a null descriptor or a missing arc gives empty text.
  descriptor_text(m->view, link_of(*rg_libelle, "rg_libelle", "le_arc"), text, sizeof text);
  SlotFont font(m->view, m->port, DIAG_FONT_ARC_LABEL);
  gp_set_clip_rect(m->port, m->surface);
  text_colours(m);
  GeoRect r = *m->surface;
  int32_t y = 0;
  gp_text_box(m->port, &r, text, font.spec(), &y, GP_BOX_DRAW | GP_BOX_WHOLE_WORDS, GP_ALIGN_LEFT);
}

void diag_fit_arc_label(MdocView* view, const BdObjectKey* rg_libelle) {
  MdocViewPart* part = mdoc_view_part(view);
  if (!part->auto_fit && !part->fit_running) return;
  BdObjectKey rep = link_of(*rg_libelle, "rg_libelle", "le_rep_graphique");
  if (rep.null) return;
  char text[OCCED_TEXT_BUFFER];
  descriptor_text(view, link_of(*rg_libelle, "rg_libelle", "le_arc"), text, sizeof text);
  GeoRect r = surf_of(rep);
  GeoPoint c{r.x1 / 2 + r.x2 / 2, r.y1 / 2 + r.y2 / 2};
  // The box shrinks to its centre point and the measuring then grows it from there, so the label
  // stays where it was while its size follows the text. A surf from (100, 40) to (300, 80) starts
  // again at (200, 60).
  r = GeoRect{c.x, c.y, c.x, c.y};
  {
    // The inner block puts the port's font back before the new surf is written.
    SlotFont font(view, view->port, DIAG_FONT_ARC_LABEL);
    diag_measure_line_hook(view->port, &r, text, font.spec());
  }
  shell_write_rect(&rep, surf_attr(), r);
}

void diag_hide_arc_texts(const BdObjectKey* rg_arc) {
  BdObjectKey arc = link_of(*rg_arc, "rg_arc", "le_arc");
  const char* const texts[2][2] = {{"le_rg_conn", "rg_conn"}, {"le_rg_libelle", "rg_libelle"}};
  for (const auto& t : texts) {
    // A text that was never created, or one without a symbol, gives a null key at the end of the
    // chain and is passed over.
    BdObjectKey rep = link_of(link_of(arc, "arc", t[0]), t[1], "le_rep_graphique");
    if (!rep.null) shell_write_bool(&rep, mdoc_attr(MDOC_A_REP_GRAPHIQUE_EST_CACHE), 1);
  }
}
