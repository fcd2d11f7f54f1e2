/*
 * Answers the messages sent to picture objects and creates such objects. Drawing puts the stored
 * picture into the surface the message gives, and fitting resets the representation to the
 * picture's own size. The other messages either get a plain answer of 1 or go to the box behaviour
 * of a rectangle. The picture's handle is read from the object whenever it is needed, so no handle
 * is kept between messages.
 */
#include "diagram/rg_image.h"

#include <cstring>

#include "diagram/rg_box.h"
#include "graphics/gp_picture.h"
#include "objectdb/op.h"
#include "objectdb/prog.h"
#include "objectdb/trans.h"
#include "shell/shell_desc.h"

namespace {

const MetaAttributeRecord* image_value_attr() { return rg_attr("rg_image", "image"); }

// An image needs nothing beyond its number: Paste makes its representation.
void image_numbered(MdocView*, const BdObjectKey*) {}

void rg_image_added(BdTriggerEvent* event) { rg_partner_added(event, rg_attr("image", "numero"), image_numbered); }


// Fit: back to the picture's own size around the same centre.
void fit(const BdObjectKey* object, const RgRepMessage* m) {
  // An object whose image value is null has no size of its own to return to, so its rectangle
  // stays as it is.
  MmHandle picture = rg_image_picture(object);
  if (!picture) return;
  GeoRect r{};
  shell_read_rect(m->rep, mdoc_attr(MDOC_A_REP_GRAPHIQUE_SURF), &r);
  shell_write_rect(m->rep, mdoc_attr(MDOC_A_REP_GRAPHIQUE_SURF),
                   rg_image_natural_rect(picture, GeoPoint{(r.x1 + r.x2) / 2, (r.y1 + r.y2) / 2}));
}

}  // namespace

uint16_t rg_image_handler(const BdObjectKey* object, void* message) {
  switch (rg_message_code(message)) {
    case RG_MSG_CLASS_INIT: rg_subscribe_partner("image", rg_image_added); return 1;
    case RG_MSG_DRAW: {
      auto* m = static_cast<RgDrawMessage*>(message);
      // Without an object or a picture nothing is drawn, yet the answer is still 1.
      if (MmHandle picture = object ? rg_image_picture(object) : 0) gp_draw_picture(m->port, picture, *m->surface);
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

MmHandle rg_image_picture(const BdObjectKey* kind) {
  BdValueRoom v{};
  bd_op(bd_consulter, static_cast<const BdValue*>(kind), image_value_attr(), static_cast<BdValue*>(&v));
  if (v.null) return 0;
  MmHandle picture = 0;
  // The handle is copied out of the value without taking a reference.
  std::memcpy(&picture, v.payload(), sizeof picture);
  return picture;
}

GeoRect rg_image_natural_rect(MmHandle picture, GeoPoint centre) {
  GeoRect b{};
  gp_picture_bounds(picture, &b);
  int32_t w = b.x2 - b.x1, h = b.y2 - b.y1;
  // The far edges are the near ones plus the size, not the centre plus half, so an odd size
  // survives the halving: width 5 around 10 gives 8 to 13.
  int32_t x1 = centre.x - w / 2, y1 = centre.y - h / 2;
  return GeoRect{x1, y1, x1 + w, y1 + h};
}

void rg_image_add(MdocView* view, MmHandle picture) {
  GeoRect w = gp_get_window_rect(view->port);
  rg_image_add(view, picture, GeoPoint{(w.x1 + w.x2) / 2, (w.y1 + w.y2) / 2});
}

void rg_image_add(MdocView* view, MmHandle picture, GeoPoint centre) {
  GeoRect r = rg_image_natural_rect(picture, centre);
  // The image and its representation come first because the last query links the rg_image to both.
  bd_trans_begin();
  BdObjectKey image{};
  BdValueRoom category{};
  uint16_t one = RG_IMAGE_PICTURE;
  bd_value_set(&category, rg_attr("image", "categorie")->type()->code(), &one);
  bd_cursor_open(rg_query(14), &image, &view->repres_key, &category);
  BdObjectKey rep{};
  rg_new_representation(view, &rep, r);
  BdValueRoom bits{}, surf{};
  bd_value_set(&bits, image_value_attr()->type()->code(), &picture);
  bd_value_set(&surf, rg_attr("rg_image", "surf")->type()->code(), &r);
  BdObjectKey kind{};
  bd_cursor_open(rg_query(15), &kind, &view->repres_key, &rep, &image, &bits, &surf);
  bd_trans_end();
}
