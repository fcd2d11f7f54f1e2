#include "diagram/diag_clip.h"

#include <cstring>
#include <map>
#include <vector>

#include "diagram/diag_mouse.h"
#include "diagram/diag_paint.h"
#include "diagram/rg_image.h"
#include "diagram/rg_text.h"
#include "graphics/gp_picture.h"
#include "objectdb/object.h"
#include "objectdb/prog.h"
#include "objectdb/trans.h"
#include "platform/kernel.h"
#include "shell/mdoc_query.h"
#include "shell/mdoc_view.h"
#include "shell/shell_services.h"

namespace {

// The clipboard for a scope.
class ClipScope {
 public:
  ClipScope() { gp_clip_open(); }
  ~ClipScope() { gp_clip_close(); }
  ClipScope(const ClipScope&) = delete;
  ClipScope& operator=(const ClipScope&) = delete;
};

// The view's fixed record as it was, put back however the scope ends.
class ViewKept {
 public:
  explicit ViewKept(MdocView* view) : view_(view), kept_(*view) {}
  ~ViewKept() { *view_ = kept_; }
  ViewKept(const ViewKept&) = delete;
  ViewKept& operator=(const ViewKept&) = delete;

 private:
  MdocView* view_;
  MdocView kept_;
};

// Draws the selection into a picture over its bounds: the picture block
// (the caller's), how many objects were drawn and the last one's kind.
MmHandle draw_selection(MdocView* view, uint32_t* count, uint32_t* last_kind) {
  GeoRect bounds{};
  diag_objects_extent(view, &bounds, 1);
  GpPictureRequest request{bounds, 0};
  MmHandle port = 0;
  gp_open_port(&port, GP_PORT_PICTURE, reinterpret_cast<uintptr_t>(&request));
  ErrCode code = err_catch([&] {
    ViewKept kept(view);
    view->port = port;
    view->normal_size[0] = view->normal_size[1] = 1;
    view->at_fit = 0;
    *count = diag_draw_objects(view, bounds, 2, last_kind);
  });
  gp_close_port(&port);
  if (code) {
    if (request.picture) mm_release(request.picture, 1);
    err_raise(code);
  }
  return request.picture;
}

bool kind_is(uint32_t kind, const char* cls) {
  BdObjectKey k = rg_key(kind);
  return kind && bd_obj_class(&k) == bd_class_by_name(cls);
}

// The text of a free text's partner (the database's block), or 0.
MmHandle free_text_of(uint32_t kind) {
  BdObjectKey k = rg_key(kind), partner{};
  BdValueRoom text{}, font{};
  BdCursor c = bd_cursor_open(rg_query(11), &k, &partner, &text, &font);
  bool found = false;
  ErrCode code = err_catch([&] { found = bd_cursor_fetch(c) != 0; });
  bd_cursor_close(c);
  if (code) err_raise(code);
  MmHandle block = 0;
  if (found && !text.null) std::memcpy(&block, text.payload(), sizeof block);
  return block;
}

// Per window: the last click not yet used by a paste.
struct PasteClick {
  GeoPoint at{};
  bool fresh = false;
};
std::map<pl::HWND, PasteClick>& paste_clicks() {
  static std::map<pl::HWND, PasteClick> clicks;
  return clicks;
}

constexpr int32_t kPasteStep = 500, kPasteTries = 40;

// The surfaces of the diagram's objects, read once for a paste.
std::vector<GeoRect> diagram_surfaces(MdocView* view) {
  std::vector<GeoRect> out;
  BdObjectKey rep{};
  BdValueRoom surf{};
  BdCursor c = bd_cursor_open(mdoc_rep_query(10), &view->diagram_key, &rep, &surf);
  ErrCode code = err_catch([&] {
    while (bd_cursor_fetch(c))
      if (!surf.null) {
        GeoRect r{};
        std::memcpy(&r, surf.payload(), sizeof r);
        out.push_back(r);
      }
  });
  bd_cursor_close(c);
  if (code) err_raise(code);
  return out;
}

GeoRect centred(GeoPoint c, int32_t width, int32_t height) {
  int32_t x1 = c.x - width / 2, y1 = c.y - height / 2;
  return GeoRect{x1, y1, x1 + width, y1 + height};
}

void paste_picture(MdocView* view) {
  MmHandle picture = 0;
  if (!gp_clip_get(&picture, GP_CLIP_PICTURE)) {
    pl::MessageBeep(0);
    return;
  }
  GeoRect own = rg_image_natural_rect(picture, GeoPoint{});
  GeoRect r = diag_paste_rect(view, own.x2 - own.x1, own.y2 - own.y1);
  rg_image_add(view, picture, GeoPoint{r.x1 + (own.x2 - own.x1) / 2, r.y1 + (own.y2 - own.y1) / 2});
}

// A pasted text is numbered, given the free-text font and placed by the
// free texts' own trigger; an empty one is never made.
void paste_text(MdocView* view) {
  MmHandle text = 0;
  if (!gp_clip_get(&text, GP_CLIP_TEXT)) {
    pl::MessageBeep(0);
    return;
  }
  if (rg_text_length(text) == 0) {
    gp_clip_free_data(text);
    pl::MessageBeep(0);
    return;
  }
  GeoRect e = rg_text_extent(view, text);
  GeoRect r = diag_paste_rect(view, e.x2 - e.x1, e.y2 - e.y1);
  bd_trans_begin();
  BdObjectKey partner{};
  BdValueRoom v{};
  bd_value_set(&v, rg_attr("texte_libre", "texte")->type()->code(), &text);
  bd_cursor_open(rg_query(12), &partner, &view->repres_key, &v);
  rg_text_create(view, &partner, text, &r);
  bd_trans_end();
}

}  // namespace

void mdoc_copy_selection(MdocView* view) {
  ShellBaseScope base(view->base);
  ClipScope clip;
  ShellCursorScope hourglass;
  gp_clip_empty();
  uint32_t count = 0, last = 0;
  MmHandle picture = draw_selection(view, &count, &last);
  ErrCode code = err_catch([&] {
    if (count == 1 && kind_is(last, "rg_text_libre")) {
      if (MmHandle text = free_text_of(last)) gp_clip_put(text, GP_CLIP_TEXT);
      if (picture) gp_clip_put(picture, GP_CLIP_PICTURE);
    } else if (count == 1 && kind_is(last, "rg_image")) {
      BdObjectKey kind = rg_key(last);
      if (MmHandle own = rg_image_picture(&kind)) gp_clip_put(own, GP_CLIP_PICTURE);
    } else if (picture) {
      gp_clip_put(picture, GP_CLIP_PICTURE);
    }
  });
  if (picture) mm_release(picture, 1);
  if (code) err_raise(code);
}

void mdoc_paste(MdocView* view) {
  ShellBaseScope base(view->base);
  ClipScope clip;
  int16_t format = 0;
  while (gp_clip_next_format(&format)) {
    if (format == GP_CLIP_PICTURE) {
      paste_picture(view);
      return;
    }
    if (format == GP_CLIP_TEXT) {
      paste_text(view);
      return;
    }
  }
}

void diag_clip_note_click(MdocView* view, GeoPoint point) {
  if (!view || !view->window) return;
  paste_clicks()[view->window] = PasteClick{point, true};
}

GeoRect diag_paste_rect(MdocView* view, int32_t width, int32_t height) {
  GeoRect visible = gp_get_window_rect(view->port);
  PasteClick& click = paste_clicks()[view->window];
  GeoPoint anchor{(visible.x1 + visible.x2) / 2, (visible.y1 + visible.y2) / 2};
  if (click.fresh && geo_rect_contains_point(visible, click.at)) anchor = click.at;
  click.fresh = false;
  // From there down and to the right by steps to the first place where it
  // lies on no other object and in sight.
  std::vector<GeoRect> taken = diagram_surfaces(view);
  GeoRect first = centred(anchor, width, height), seen{};
  for (int32_t k = 0; k < kPasteTries; ++k) {
    GeoRect r = first;
    geo_rect_offset(&r, k * kPasteStep, -k * kPasteStep);
    if (!geo_rect_intersect(&seen, r, visible) || !geo_rect_equal(seen, r)) break;
    bool free = true;
    for (const GeoRect& t : taken) free = free && !geo_rect_intersect(&seen, r, t);
    if (free) return r;
  }
  return first;
}
