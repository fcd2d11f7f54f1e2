#include "diagram/diag_clip.h"

#include <cstring>

#include "diagram/diag_mouse.h"
#include "diagram/diag_paint.h"
#include "diagram/rg_image.h"
#include "diagram/rg_text.h"
#include "graphics/gp_picture.h"
#include "objectdb/object.h"
#include "objectdb/prog.h"
#include "objectdb/trans.h"
#include "platform/kernel.h"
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

void paste_picture(MdocView* view) {
  MmHandle picture = 0;
  if (!gp_clip_get(&picture, GP_CLIP_PICTURE)) {
    pl::MessageBeep(0);
    return;
  }
  rg_image_add(view, picture);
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
  bd_trans_begin();
  BdObjectKey partner{};
  BdValueRoom v{};
  bd_value_set(&v, rg_attr("texte_libre", "texte")->type()->code(), &text);
  bd_cursor_open(rg_query(12), &partner, &view->repres_key, &v);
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
