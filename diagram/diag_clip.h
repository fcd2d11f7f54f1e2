// diag_clip: Copy and Paste of a diagram window.
//
// Copy draws the selected objects, as the paint draws them, into a picture
// port over their bounds and puts that picture on the clipboard; a single
// free text puts its text first, and a single image puts its own stored
// picture in place of a drawn one. While the picture is drawn the view's
// fixed record is kept aside and the picture port is the view's port at
// normal size, so drawing code sees a plain normal-size view; the record is
// put back however the drawing ends. Paste takes the first picture or text
// in the clipboard's own order: a picture becomes one new image, a text one
// new free text, each in one transaction and so one undo step. What cannot
// be taken (too large, no size, no data) beeps and changes nothing. A
// paste lands where the user last clicked in the window, else at its
// centre, moved off the objects already there, so two pastes never lie on
// each other. Start with mdoc_copy_selection.
#pragma once

#include "graphics/geo.h"

struct MdocView;

// Edit > Copy (and Cut, greyed on a diagram).
void mdoc_copy_selection(MdocView* view);
// Edit > Paste.
void mdoc_paste(MdocView* view);
// A click in a view's window at a world point: where its next paste goes.
void diag_clip_note_click(MdocView* view, GeoPoint point);
// Where a pasted object of the size goes in the view: centred where the
// user last clicked (else on the window's centre), moved down and right by
// steps off the objects already there while it stays in sight.
GeoRect diag_paste_rect(MdocView* view, int32_t width, int32_t height);
