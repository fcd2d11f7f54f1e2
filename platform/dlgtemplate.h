// dlgtemplate: the stored form of DIALOG resources, with a reader and a writer.
//
// A dialog template is the byte string the resource compiler writes and the
// dialog manager reads; the window manager also edits it (a copy without the
// font). The reader checks every length against the bytes it is given and
// refuses a damaged template rather than read past it; writing what it read
// gives the same bytes back. Layout, little-endian, no padding:
//
// | offset | size | field                                                        |
// |--------|------|--------------------------------------------------------------|
// | 0      | 4    | style; DLGT_SETFONT says that a font follows the caption      |
// | 4      | 1    | item count (at most DLGT_MAX_ITEMS)                          |
// | 5      | 8    | x, y, width, height (16 bits each, dialog units)             |
// | 13     | var  | menu: 0 none, 0xFF and a 16-bit ordinal, or a NUL-ended name |
// | ...    | var  | class: 0 the dialog class, or a NUL-ended name               |
// | ...    | var  | caption, NUL-ended                                           |
// | ...    | 2    | point size (only with DLGT_SETFONT)                          |
// | ...    | var  | face name, NUL-ended (only with DLGT_SETFONT)                 |
// | ...    | var  | the items, one after another                                 |
//
// An item:
//
// | offset | size | field                                                          |
// |--------|------|----------------------------------------------------------------|
// | 0      | 8    | x, y, width, height (16 bits each, dialog units)               |
// | 8      | 2    | control id                                                     |
// | 10     | 4    | style                                                          |
// | 14     | var  | class: one byte 0x80-0x85 (DLGT_CLASS_*), or a NUL-ended name  |
// | ...    | var  | text: 0xFF and a 16-bit ordinal, or a NUL-ended text           |
// | ...    | 1+n  | creation data: a byte n, then n bytes                          |
//
// A name that begins with the byte 0xFF is an ordinal, so no stored name or
// text begins with that byte. Start with dialog_template_read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pl {

constexpr uint32_t DLGT_SETFONT = 0x40;
constexpr size_t DLGT_MAX_ITEMS = 255;
constexpr uint8_t DLGT_ORDINAL = 0xFF;

// The predefined control classes, stored as one byte.
constexpr uint8_t DLGT_CLASS_BUTTON    = 0x80;
constexpr uint8_t DLGT_CLASS_EDIT      = 0x81;
constexpr uint8_t DLGT_CLASS_STATIC    = 0x82;
constexpr uint8_t DLGT_CLASS_LISTBOX   = 0x83;
constexpr uint8_t DLGT_CLASS_SCROLLBAR = 0x84;
constexpr uint8_t DLGT_CLASS_COMBOBOX  = 0x85;

// A name or text that is either an ordinal or a string.
struct DlgName {
  bool is_ordinal = false;
  uint16_t ordinal = 0;
  std::string text;
};

struct DlgItem {
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  uint16_t id = 0;
  uint32_t style = 0;
  uint8_t class_ordinal = 0;  // DLGT_CLASS_*, or 0 when class_name names it
  std::string class_name;
  DlgName text;
  std::vector<uint8_t> data;  // creation data, at most 255 bytes
};

struct DialogTemplate {
  uint32_t style = 0;
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  DlgName menu;               // no menu: a string name that is empty
  std::string class_name;     // empty: the dialog class
  std::string caption;
  uint16_t point_size = 0;    // with DLGT_SETFONT only
  std::string face;           // with DLGT_SETFONT only
  std::vector<DlgItem> items;
};

// Reading and writing.
// Reads a template of size bytes; answers false, leaving out unspecified,
// when the bytes end early or hold more after the last item.
bool dialog_template_read(const uint8_t* bytes, size_t size, DialogTemplate& out);
// Writes the stored form; the font only when the style has DLGT_SETFONT.
// Answers false (and nothing) when the template cannot be stored: more than
// DLGT_MAX_ITEMS items, creation data over 255 bytes, or a name that holds a NUL or
// begins with the ordinal byte.
bool dialog_template_write(const DialogTemplate& in, std::vector<uint8_t>& out);

// The window class an item is made of: the predefined class its ordinal
// stands for ("Button", "Edit", ...), else its class name.
const char* dialog_item_class(const DlgItem& item);

}  // namespace pl
