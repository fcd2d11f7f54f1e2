// rg_image: images, pictures shown on a diagram stretched into their rectangle.
//
// An image is an `image` partner object (categorie 1 for every pasted
// picture) and an rg_image kind object that holds the picture itself, a
// GpPicture block, as its `image` value, and the rectangle it was created
// with (`surf`, kept and never read again). Selection, resizing, moving and
// hiding are the box behaviour of a rectangle; an image is never outlined.
// Its natural size is the picture's own, from the picture header. The
// numbering trigger creates no representation: an image without one stays
// invisible. Start with rg_image_add.
#pragma once

#include <cstdint>

#include "diagram/rg.h"

// The categorie of a pasted picture.
constexpr uint16_t RG_IMAGE_PICTURE = 1;

// The class handler of rg_image.
uint16_t rg_image_handler(const BdObjectKey* object, void* message);
// The picture an rg_image holds (the database's block, not to be released);
// 0 when it has none.
MmHandle rg_image_picture(const BdObjectKey* kind);
// The picture's natural size around the centre of a rectangle.
GeoRect rg_image_natural_rect(MmHandle picture, GeoPoint centre);
// In one transaction: an image of the view's representation, its selected
// representation at the picture's own size centred in the window, the only
// selected object, and its rg_image holding the picture, whose block the
// database takes.
void rg_image_add(MdocView* view, MmHandle picture);
// The same, centred on the point.
void rg_image_add(MdocView* view, MmHandle picture, GeoPoint centre);
