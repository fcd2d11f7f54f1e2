// gp_picture: pictures (recorded metafiles in memory blocks) and the clipboard.
//
// A picture is a GpPicture block: the 8-byte METAFILEPICT header (mapping
// mode, extents, a handle slot that means nothing once stored) and at most
// GP_PICTURE_MAX_BITS bytes of metafile bits (layout in gp_picture.cpp). It is
// made by closing a picture port (gp.h), kept as a database value, played into
// any world rectangle with gp_draw_picture, and exchanged through the
// clipboard under two program-level codes. Everything that arrives from
// outside (a stored block, the clipboard) is checked before use: a block too
// short for its header, bits the platform refuses, clipboard data over
// GP_CLIP_MAX_BYTES or a picture without a definite size give a 0 answer,
// never a crash. A metafile handle exists only while a picture is played,
// copied or converted. Nothing here raises but gp_draw_picture (2821).
// The clipboard calling order: gp_clip_open, then (gp_clip_empty, gp_clip_put...)
// or (gp_clip_next_format, gp_clip_get...), then gp_clip_close.
#pragma once

#include <cstdint>

#include "foundation/mm.h"
#include "graphics/geo.h"
#include "graphics/gp.h"

// Program-level clipboard format codes; any other code has no format.
constexpr int16_t GP_CLIP_PICTURE = 1;
constexpr int16_t GP_CLIP_TEXT = 2;

// Clipboard data above this many bytes is refused.
constexpr uint32_t GP_CLIP_MAX_BYTES = 32768;

// Pictures and metafile handles.
// A metafile handle (in out->metafile) made from the picture's bits, with its
// header; false when the block holds no bits or the platform refuses them.
bool gp_picture_to_metafile(MmHandle picture, GpMetafilePict* out);
// Plays the picture into the world rectangle; nothing on a picture port.
// Answers 1 when it was played, 0 when the picture makes no metafile.
// Raises 2821 on a port without a DC.
int16_t gp_draw_picture(MmHandle port, MmHandle picture, const GeoRect& r);
// The picture's size in hundredths of a millimetre, from its mapping mode,
// as (0, 0, width, height); an empty rectangle for a block too short.
void gp_picture_bounds(MmHandle picture, GeoRect* out);

// The clipboard.
void gp_clip_open();   // for the frame window; restarts the format enumeration
void gp_clip_close();
void gp_clip_empty();
// The next usable format in the clipboard's own order: 1 and *code, or 0 at the end.
int16_t gp_clip_next_format(int16_t* code);
// A new block with the clipboard's data of that code: 1, or 0 when there is
// none, it is over GP_CLIP_MAX_BYTES, or it is a picture without a positive
// extent. Memory errors pass on.
int16_t gp_clip_get(MmHandle* out, int16_t code);
// Puts a copy of the block under the code; the clipboard owns the copy.
// Answers nonzero on success, 0 on failure.
uint16_t gp_clip_put(MmHandle block, int16_t code);
bool gp_clip_has_format(int16_t code);
void gp_clip_free_data(MmHandle block);  // releases a block that gp_clip_get gave
