// gp: the graphics port: drawing in world coordinates on windows, printers and pictures.
//
// Everything the program draws goes through a GraphicsPort, one movable
// memory block over a device context. Callers give world points and
// rectangles (hundredths of a millimetre, y up); the port maps them through its
// window rectangle (the world shown) and viewport rectangle (where it lands,
// in hundredths of a millimetre of device size) onto device pixels, clamped to
// +-32767. Pen widths and font heights follow the device's resolution, never
// the window/viewport zoom. A port has eleven pushable attributes (window,
// viewport, clip, background, foreground, current point, pen width, drawing
// mode, spare, font, background mode); each setter marks its bit in the dirty
// mask, and a pop re-applies through the setters only what changed since the
// push. Invariants: the four ratios always follow the window and viewport;
// the port's pen, brush and font objects exist exactly while a DC is attached.
// Text is measured in viewport units (not zoomed); GpFontSpec carries a font's
// metrics in those units. The window manager gives window ports their DC
// (gp_attach_dc / gp_detach_dc) and tells the port about its windows through
// the hooks below. Start with gp_open_port, then gp_world_to_device_point;
// drawing is in gp_draw.cpp and gp_text.cpp, fonts in gp_font.cpp.
#pragma once

#include <cstdint>

#include "foundation/err.h"
#include "foundation/mm.h"
#include "graphics/geo.h"
#include "platform/font.h"
#include "platform/gdi.h"
#include "platform/metafile.h"

// Error codes.
constexpr ErrCode GP_E_PRINTER_OPEN = 2817;  // a printer port cannot be opened
constexpr ErrCode GP_E_PORT_KIND = 2818;     // a port kind that does not exist
constexpr ErrCode GP_E_NO_DC = 2821;         // drawing on a port without a device context
constexpr ErrCode GP_E_NO_STATE = 2824;      // pop without a push
constexpr ErrCode GP_E_FONT_FILES = 2825;    // a face's font files are not installed (start-up)

// Port kinds (2 is not used).
constexpr int16_t GP_PORT_WINDOW = 0;
constexpr int16_t GP_PORT_PRINTER = 1;
constexpr int16_t GP_PORT_PICTURE = 3;
constexpr int16_t GP_PORT_PRINTER_INFO = 4;

// Drawing modes; any other value draws as copy.
constexpr int16_t GP_MODE_COPY = 1, GP_MODE_OR = 2, GP_MODE_NOT_XOR = 3, GP_MODE_NOT_COPY = 5,
                  GP_MODE_NOT_OR = 6, GP_MODE_XOR = 7;
// Background modes; any other value is transparent.
constexpr int16_t GP_BACK_OPAQUE = 1, GP_BACK_TRANSPARENT = 2;

// Attributes and their dirty-mask bits (bit n for attribute n).
enum GpAttribute : int {
  GP_ATTR_WINDOW, GP_ATTR_VIEWPORT, GP_ATTR_CLIP, GP_ATTR_BACK_COLOUR, GP_ATTR_FORE_COLOUR,
  GP_ATTR_PEN_POSITION, GP_ATTR_PEN_WIDTH, GP_ATTR_DRAW_MODE, GP_ATTR_SPARE, GP_ATTR_FONT,
  GP_ATTR_BACK_MODE, GP_ATTR_COUNT
};
constexpr uint32_t gp_dirty_bit(int attribute) { return 1u << attribute; }

// Limits.
constexpr int32_t GP_DEVICE_MAX = 32767;        // device coordinates are clamped to +-this
constexpr int GP_FACE_SIZE = 32;                // face name with its NUL
constexpr int GP_OEM_TEXT_MAX = 241;            // bytes of a text drawn in an OEM font
constexpr int GP_RULE_MAX = 241;                // underscores of one rule
constexpr int GP_POLY_STACK_POINTS = 8;         // polylines up to this use a stack buffer
constexpr int32_t GP_TEXT_INDENT = 200;         // continuation lines of a text box: 2 mm
constexpr int32_t GP_PICTURE_EXTENT_MAX = 32767;
constexpr int32_t GP_PICTURE_SCALE = 0x7FFF0000;

// Font style bits.
constexpr uint16_t GP_STYLE_ITALIC = 1, GP_STYLE_BOLD = 2, GP_STYLE_UNDERLINE = 4, GP_STYLE_OUTLINE = 8,
                   GP_STYLE_SHADOW = 16, GP_STYLE_STRIKEOUT = 128;

// A font by value: which font is wanted (face, size, style), and its
// metrics on the device it was last realised on, in viewport units.
struct GpFontSpec {
  char face[GP_FACE_SIZE] = {};
  int16_t size = 0;           // points
  uint16_t style = 0;         // GP_STYLE_ bits
  int32_t ascent = 0;
  int32_t descent = 0;
  int32_t extra_leading = 0;
  int32_t max_char_width = 0;
  int32_t line_height = 0;    // ascent + descent + extra leading
  int16_t oem = 0;            // 1 when the realised font has the OEM character set
};

// A printer document's cancel callback (the print job's), with its context.
using GpCancelProc = int16_t (*)(int32_t context);

// A pen or brush a window port made and keeps for its colour (and width).
struct GpKeptObject {
  pl::HGDIOBJ object;  // 0: the entry is free
  pl::COLORREF colour;
  int32_t width;       // the pen's device width; -1 for a brush
  uint32_t used;       // when it was last selected, on the port's count
};
constexpr int GP_KEPT_OBJECTS = 8;

// The port record. `source` is what the port was opened on: the window
// handle (kind 0), the printer record handle (kinds 1 and 4), or the
// address of the caller's GpPictureRequest (kind 3).
struct GraphicsPort {
  int16_t kind;
  GeoRect window;               // attribute 0
  GeoRect viewport;             // attribute 1: hundredths of a millimetre of device size, origin bottom-left
  GeoRect clip;                 // attribute 2
  GpColour foreground;          // attribute 4: pen, brush and text
  GpColour background;          // attribute 3: text background
  GeoPoint pen_position;        // attribute 5
  int32_t pen_width;            // attribute 6: world units, never zoomed
  int16_t draw_mode;            // attribute 7
  int16_t spare;                // attribute 8: stored, pushed and restored only
  GpFontSpec font;              // attribute 9
  int16_t back_mode;            // attribute 10
  GpFontSpec previous_font;     // one-entry cache of the font current before the last change
  uintptr_t source;
  pl::HDC dc;                   // 0 when none is attached
  pl::HGDIOBJ saved_pen, saved_brush, saved_font;  // the DC's own objects
  pl::HGDIOBJ pen, brush, font_object;             // the port's objects
  MmHandle self;
  GpCancelProc cancel;          // printer documents
  int32_t cancel_context;
  uint8_t abort;                // bit 0: the printed document was cancelled or failed
  uint8_t font_realised;        // bit 0: the DC holds a font made from the current spec
  int32_t device_width, device_height;  // hundredths of a millimetre
  int32_t px_per_hu_x, px_per_hu_y;     // 16.16 device pixels per hundredth
  int32_t hu_per_px_x, hu_per_px_y;     // 16.16 hundredths per device pixel
  int32_t w2v_x, w2v_y;                 // 16.16 viewport size / window size
  int32_t v2w_x, v2w_y;                 // 16.16 window size / viewport size
  uint32_t dirty;                       // bit n: attribute n changed since the last push
  MmHandle saved;                       // the copy made by the last push, 0 when none
  MmHandle free_copy;                   // a copy block the last pop gave back, for the next push; 0 when none
  // A window's drawing goes back and forth between a few colours for every
  // figure: its port keeps the pens and brushes it made while its DC is
  // attached, rather than making and deleting one at each change.
  GpKeptObject kept[GP_KEPT_OBJECTS];
  uint32_t kept_clock;
};

// What a picture port is opened on: its world bounds, and the field that
// receives the picture (a GpPicture block) when the port closes.
struct GpPictureRequest {
  GeoRect bounds;
  MmHandle picture;
};

// The screen's resolution, computed once at start-up.
struct GpScreen {
  int16_t logpixels_x = 0, logpixels_y = 0;
  int32_t px_per_hu_x = 0, px_per_hu_y = 0;  // LOGPIXELS * 65536 / 2540
  int32_t hu_per_px_x = 0, hu_per_px_y = 0;  // 2540 * 65536 / LOGPIXELS
};
extern GpScreen gp_screen;

// What the window manager tells the port about a window.
constexpr uint16_t GP_WIN_FRAME = 1;    // the frame window: the screen stands in for it
constexpr uint16_t GP_WIN_DIALOG = 2;   // a dialog or a floating tool dialog
using GpWindowTraits = uint16_t (*)(pl::HWND window);
extern GpWindowTraits gp_window_traits_hook;   // default: 0 (a document window)
// Makes a window port the current drawing target, attaching a DC; the default does nothing.
extern void (*gp_select_port_dc_hook)(MmHandle port);

// What the printer layer gives a printer port: a DC (kind 1, with the
// document started) or an information context (kind 4) for the record that
// `source` names, with the page size and the job's cancel callback. The
// hook shows the printer message itself; it answers false on failure.
struct GpPrinterDevice {
  pl::HDC dc = 0;
  int32_t page_width = 0, page_height = 0;  // hundredths of a millimetre
  uint32_t record = 0;                      // the printer record handle
  GpCancelProc cancel = nullptr;
  int32_t cancel_context = 0;
};
using GpPrinterOpen = bool (*)(int16_t kind, uintptr_t source, GpPrinterDevice* out);
extern GpPrinterOpen gp_printer_open_hook;     // default: false (no printer)
// The font list (GpFontList) of a printer record; the default answers 0 (none).
extern MmHandle (*gp_printer_fonts_hook)(uint32_t record);

// The module (entry 8 of the module table).
void gp_startup();   // screen state, default fonts, the screen font list, geometry tables; raises 2821 without a
                     // screen, 2825 without a face's font files (after a message naming the package)
void gp_shutdown();

// Opening and closing.
void gp_open_port(MmHandle* out, int16_t kind, uintptr_t source);  // 2817, 2818, memory errors
void gp_close_port(MmHandle* port);  // frees it and its pushed copies; sets *port to 0
int16_t gp_port_kind(MmHandle port);
GraphicsPort* gp_port_data(MmHandle port);  // the record; good until the next call that may allocate
MmHandle gp_reference_port();                // the frame window's port, 0 while none is open

// Device contexts of window ports (the window manager's calls).
void gp_attach_dc(MmHandle port, pl::HDC dc);  // attaches and runs gp_attach_objects
pl::HDC gp_detach_dc(MmHandle port);           // releases the objects; answers the DC to give back
void gp_attach_objects(MmHandle port);
void gp_release_objects(MmHandle port);

// Getters, each copying the attribute out.
GeoRect gp_get_window_rect(MmHandle port);
GeoRect gp_get_viewport_rect(MmHandle port);
GeoRect gp_get_clip_rect(MmHandle port);
GpColour gp_get_fore_colour(MmHandle port);
GpColour gp_get_back_colour(MmHandle port);
GeoPoint gp_get_pen_position(MmHandle port);
int32_t gp_get_pen_width(MmHandle port);
int16_t gp_get_draw_mode(MmHandle port);
int16_t gp_get_spare(MmHandle port);
void gp_get_font(MmHandle port, GpFontSpec* out);
int16_t gp_get_back_mode(MmHandle port);

// Setters; each marks its dirty bit and touches the DC only when one is attached.
void gp_set_window_rect(MmHandle port, const GeoRect& r);    // ignored on pictures; the clip follows
void gp_set_viewport_rect(MmHandle port, const GeoRect& r);  // ignored on pictures
void gp_set_clip_rect(MmHandle port, const GeoRect* r);      // null: the window rectangle
void gp_set_back_colour(MmHandle port, const GpColour& c);
void gp_set_fore_colour(MmHandle port, const GpColour& c);   // nothing when unchanged
void gp_set_pen_position(MmHandle port, GeoPoint p);
void gp_set_pen_width(MmHandle port, int32_t width);         // nothing when unchanged
void gp_set_draw_mode(MmHandle port, int16_t mode);
void gp_set_spare(MmHandle port, int16_t spare);
void gp_set_font(MmHandle port, GpFontSpec* spec);           // gives the font spec back with its metrics
void gp_set_back_mode(MmHandle port, int16_t mode);
void gp_move_to(MmHandle port, int32_t x, int32_t y);
void gp_move_by(MmHandle port, int32_t dx, int32_t dy);

// Saving and restoring the attributes.
void gp_push_state(MmHandle port);  // memory errors
void gp_pop_state(MmHandle port);   // 2824 without a push

// Conversions.
void gp_world_to_device_point(MmHandle port, GeoPoint world, pl::POINT* out);
void gp_device_to_world_point(MmHandle port, pl::POINT device, GeoPoint* out);
void gp_world_to_device_rect(MmHandle port, const GeoRect& world, pl::RECT* out);
void gp_device_to_world_rect(MmHandle port, const pl::RECT& device, GeoRect* out);
void gp_world_to_viewport_vector(MmHandle port, int32_t v[2]);
void gp_viewport_to_world_vector(MmHandle port, int32_t v[2]);
void gp_round_vector_to_device(MmHandle port, int32_t v[2]);
void gp_device_box_around_point(MmHandle port, int32_t dx, int32_t dy, GeoPoint world, GeoRect* out);
void gp_world_to_screen_point(MmHandle port, GeoPoint* p);  // nothing on the frame's port
void gp_world_to_screen_rect(MmHandle port, GeoRect* r);
void gp_screen_to_world_point(MmHandle port, GeoPoint* p);
void gp_screen_to_world_rect(MmHandle port, GeoRect* r);
// Screen pixels and screen world units (y up from the bottom of the screen).
void gp_screen_to_logical(pl::POINT pixels, GeoPoint* out);
void gp_logical_to_screen(GeoPoint world, pl::POINT* out);

// Colours between the port and the GDI.
pl::COLORREF gp_colour_to_gdi(const GpColour& c);   // the high byte of each component
GpColour gp_colour_from_gdi(pl::COLORREF c);       // each component into the high byte
int gp_mode_to_rop2(int16_t mode);

// Shapes (world rectangles; corners are the corner ellipse's width and height).
void gp_frame_rect(MmHandle port, const GeoRect& r);         // 2821 without a DC, as every shape
void gp_frame_oval(MmHandle port, const GeoRect& r);
void gp_frame_round_rect(MmHandle port, const GeoRect& r, int32_t cw, int32_t ch);
void gp_paint_rect(MmHandle port, const GeoRect& r);
void gp_paint_oval(MmHandle port, const GeoRect& r);
void gp_paint_round_rect(MmHandle port, const GeoRect& r, int32_t cw, int32_t ch);
void gp_invert_rect(MmHandle port, const GeoRect& r);
void gp_invert_oval(MmHandle port, const GeoRect& r);
void gp_invert_round_rect(MmHandle port, const GeoRect& r, int32_t cw, int32_t ch);

// Lines and curves; each raises 2821 without a DC.
void gp_line_to(MmHandle port, int32_t x, int32_t y);       // draws its end pixel
void gp_line_by(MmHandle port, int32_t dx, int32_t dy);
void gp_line_to_rule(MmHandle port, int32_t x, int32_t y);  // a horizontal line as underscores
void gp_draw_segment(MmHandle port, GeoPoint a, GeoPoint b);
void gp_polyline(MmHandle port, const GeoPoint* points, int n);
void gp_paint_polygon(MmHandle port, const GeoPoint* points, int n);
void gp_draw_spline(MmHandle port, const GeoPoint* control, int n);
void gp_arc(MmHandle port, const GeoRect& r, int32_t start, int32_t sweep);

// Text (widths in viewport units). The text routines raise 2821 only when
// even the font realisation gives the port no DC.
void gp_draw_text(MmHandle port, const char* text, int length);  // at the current point, which advances
void gp_text_extent(MmHandle port, const char* text, int length, int32_t* width, int32_t* height);
constexpr int16_t GP_FIT_ANYWHERE = 0, GP_FIT_WORD = 1, GP_FIT_WRAP = 2;
int gp_text_fit_length(MmHandle port, const char* text, int length, int32_t max_width, int16_t mode);
void gp_draw_text_ellipsis(MmHandle port, const char* text, int length, int32_t max_width);

// Text boxes: flags and alignments.
constexpr int16_t GP_BOX_SINGLE = 1, GP_BOX_DRAW = 2, GP_BOX_AT_ORIGIN = 4;
// With word wrap: a word longer than the line is kept whole on a line of its
// own instead of being broken at the last character that fits (names).
constexpr int16_t GP_BOX_WHOLE_WORDS = 8;
constexpr int16_t GP_ALIGN_CENTRE = 0, GP_ALIGN_LEFT = 1, GP_ALIGN_RIGHT = 2;
// The font spec must be the port's font already; *y receives the lower edge.
void gp_text_box(MmHandle port, GeoRect* r, const char* text, const GpFontSpec& spec, int32_t* y, int16_t flags,
                 int16_t align);
void gp_text_box_marked(MmHandle port, GeoRect* r, const char* text, const GpFontSpec& spec, int32_t* y,
                        int mark_start, int mark_length, uint16_t mark_style, int16_t flags, int16_t align);
// Texts held in a block (NUL-terminated or filling it), split at "\r\n".
void gp_draw_text_block(MmHandle port, MmHandle text, const GpFontSpec& spec, const GeoRect& r);
void gp_text_block_extent(MmHandle port, MmHandle text, const GpFontSpec& spec, GeoRect* out);

// Bitmaps.
pl::HBITMAP gp_load_bitmap(uint16_t id);  // 0 when the resource is missing or damaged
void gp_free_bitmap(pl::HBITMAP bitmap);
void gp_bitmap_size(pl::HBITMAP bitmap, int32_t* width, int32_t* height);  // at screen resolution
void gp_draw_bitmap(MmHandle port, pl::HBITMAP bitmap, const GeoRect& r);  // 2821 without a DC

// Pictures: the block a picture port produces.
struct GpMetafilePict {
  int16_t mapping_mode = 0;
  int16_t x_extent = 0, y_extent = 0;
  pl::HMETAFILE metafile = 0;
};
constexpr uint32_t GP_PICTURE_HEADER = 8;
constexpr uint32_t GP_PICTURE_MAX_BITS = 32768;
MmHandle gp_picture_from_metafile(const GpMetafilePict& pict);  // consumes the metafile; memory errors

// Fonts.
// A font list (GpFontList) is one memory block of packed faces; its layout
// is in gp_font.cpp. GpFontListEntry is one face read out of it.
constexpr int16_t GP_FONT_OEM = 1;
constexpr int GP_FONT_MAX_SIZES = 20;
struct GpFontListEntry {
  char name[GP_FACE_SIZE];
  int16_t flags;
  int16_t count;
  int16_t sizes[GP_FONT_MAX_SIZES];
};
extern GpFontSpec gp_font_port_default;   // every new port's font
extern GpFontSpec gp_font_comments;       // notice fields of the screens
extern GpFontSpec gp_font_dialog_text;    // bold: alert texts, the About box, POPUP controls
extern GpFontSpec gp_font_report_default; // report output
extern MmHandle gp_screen_fonts;          // the screen's GpFontList
extern bool gp_non_ansi;                  // the system font is not ANSI (double-byte systems)

void gp_init_screen();                    // start-up of the screen state; 2821 without a screen, 2825 without fonts
void gp_default_font_specs(uint16_t version);  // the four specs' faces by version word (major << 8 | minor)
void gp_font_spec_set(GpFontSpec* spec, const char* face, int16_t size, uint16_t style);
MmHandle gp_enum_fonts(pl::HDC dc, bool printer);  // a new GpFontList; memory errors
int gp_font_list_count(MmHandle list);
bool gp_font_list_entry(MmHandle list, int index, GpFontListEntry* out);  // false outside the list
bool gp_font_list_find(MmHandle list, const char* face, int16_t* flags);  // false when absent
void gp_font_spec_to_logfont(const GpFontSpec& spec, uint32_t printer_record, int32_t px_per_hu_y,
                             pl::LOGFONT* out);
void gp_font_spec_metrics(pl::HDC dc, int32_t hu_per_px_x, int32_t hu_per_px_y, GpFontSpec* spec);
void gp_ensure_font(MmHandle port);
