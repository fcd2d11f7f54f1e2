// gallery: DIALOG templates shown on the headless screen, pictured and checked.
//
// A template is made into a modeless dialog exactly as the program makes it
// (the platform's dialog manager, its controls, their fonts), without a
// dialog procedure and without data: what a person sees is the template
// itself. Window classes of the program's own controls ("DESSIN", "PALETTE",
// ...) draw only with the program's data, so a class that is not registered
// gets a stand-in that frames its rectangle and names the class. The checks
// read the windows that were made, in pixels, so that they judge what the
// screen shows:
//   - every control lies inside its dialog's client area;
//   - no two controls overlap, unless one is a group box around the other;
//   - every label's text fits the box its control draws it in, measured in
//     the control's own font by the platform's text metrics;
//   - no two controls of a dialog answer to the same mnemonic;
//   - the dialog, caption and frame included, fits the client area of the
//     program's frame as it first opens (a top-level window of the
//     platform's default size, with a menu bar).
// A few templates leave controls to be placed by the code (the list is in
// gallery.cpp); the checks of place leave those alone. The platform must be
// running headless. Start with gallery_open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win.h"

// Showing. gallery_open answers the shown and painted dialog, or 0 when the
// template is damaged or a control cannot be made; gallery_close destroys it.
pl::HWND gallery_open(const uint8_t* bytes, size_t size);
void gallery_close(pl::HWND dialog);

// Writes the dialog's window (frame and caption included) as a PNG file;
// false when it cannot be written.
bool gallery_save(pl::HWND dialog, const std::string& path);

// The pictures: every CURSOR (kind RT_CURSOR) or BITMAP (RT_BITMAP) resource
// of the ids given, in rows of eight cells on a light grey sheet, each at its
// own size with beside it the picture at half size, as a palette cell shows
// a cursor; written as a PNG file. False when nothing was drawn or the file
// cannot be written.
bool gallery_pictures(uint16_t kind, const std::vector<uint16_t>& ids, const std::string& path);

// The checks of a shown dialog of resource id `id`: one line per fault, each
// naming the control by its place in the template, its id and its text.
std::vector<std::string> gallery_check(uint16_t id, pl::HWND dialog);
