// menutemplate: the stored form of MENU and ACCELERATORS resources, with readers and writers.
//
// The resource compiler writes these bytes and the menu and accelerator
// loaders read them. Readers check every length and refuse damaged bytes;
// writing what was read gives the same bytes back.
//
// MENU, little-endian:
//
// | offset | size | field                                                      |
// |--------|------|------------------------------------------------------------|
// | 0      | 2    | version, 0                                                 |
// | 2      | 2    | header size, 0                                             |
// | 4      | var  | the items of the menu bar, one after another               |
//
// An item: flags (16 bits, MT_*); the command id (16 bits) unless the item is
// a popup; its text, NUL-ended ("&" marks the mnemonic, "\t" starts the key
// text). A popup's own items follow it at once. The last item of every level
// carries MT_END, so no level is empty. A separator is an item with flags 0,
// id 0 and an empty text.
//
// ACCELERATORS: entries of 5 bytes, the last one carrying ACC_END:
//
// | offset | size | field                                                   |
// |--------|------|---------------------------------------------------------|
// | 0      | 1    | flags (ACC_*)                                           |
// | 1      | 2    | key: a virtual-key code with ACC_VIRTKEY, else a character |
// | 3      | 2    | command id                                              |
//
// Start with menu_template_read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pl {

// Item flags.
constexpr uint16_t MT_GRAYED       = 0x0001;
constexpr uint16_t MT_DISABLED     = 0x0002;
constexpr uint16_t MT_CHECKED      = 0x0008;
constexpr uint16_t MT_POPUP        = 0x0010;
constexpr uint16_t MT_MENUBARBREAK = 0x0020;
constexpr uint16_t MT_MENUBREAK    = 0x0040;
constexpr uint16_t MT_END          = 0x0080;
constexpr uint16_t MT_HELP         = 0x4000;
constexpr int MT_MAX_DEPTH = 8;  // popups nested deeper are refused as damaged

struct MenuTemplateItem {
  uint16_t flags = 0;  // MT_* without MT_POPUP and MT_END, which the layout implies
  uint16_t id = 0;     // 0 for a popup
  std::string text;
  bool popup = false;
  std::vector<MenuTemplateItem> items;  // a popup's items, never empty
};

// Reads a menu of size bytes; false when the bytes are damaged (they end
// early, hold more after the last item, or nest deeper than MT_MAX_DEPTH).
bool menu_template_read(const uint8_t* bytes, size_t size, std::vector<MenuTemplateItem>& out);
// Writes the stored form; false when a level is empty or a text holds a NUL.
bool menu_template_write(const std::vector<MenuTemplateItem>& in, std::vector<uint8_t>& out);

// Accelerator flags.
constexpr uint8_t ACC_VIRTKEY  = 0x01;
constexpr uint8_t ACC_NOINVERT = 0x02;
constexpr uint8_t ACC_SHIFT    = 0x04;
constexpr uint8_t ACC_CONTROL  = 0x08;
constexpr uint8_t ACC_ALT      = 0x10;
constexpr uint8_t ACC_END      = 0x80;
constexpr size_t ACC_ENTRY_SIZE = 5;

struct AccelEntry {
  uint8_t flags = 0;  // ACC_* without ACC_END
  uint16_t key = 0;
  uint16_t cmd = 0;
};

// Reads an accelerator table; false when it is empty, ends without ACC_END
// or holds bytes after it.
bool accel_template_read(const uint8_t* bytes, size_t size, std::vector<AccelEntry>& out);
// Writes the stored form; false for an empty table.
bool accel_template_write(const std::vector<AccelEntry>& in, std::vector<uint8_t>& out);

}  // namespace pl
