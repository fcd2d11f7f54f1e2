/*
 * Converts dialog templates between their stored bytes and DialogTemplate, and names the window
 * class of an item. Reader and writer go through the fields in the same order, so a change to one
 * needs the same change in the other. A name or class is stored either as text or as an ordinal,
 * told apart by its first byte, and the writer refuses text that would be read back as the other
 * kind.
 */
#include "platform/dlgtemplate.h"

#include "platform/template_bytes.h"

namespace pl {

namespace {

// The marker is only peeked at, because without it that byte is already the first of the text.
DlgName read_name(TemplateReader& r) {
  DlgName n;
  if (r.peek() == DLGT_ORDINAL) {
    r.u8();
    n.is_ordinal = true;
    n.ordinal = r.u16();
  } else {
    n.text = r.str();
  }
  return n;
}

// A NUL inside the text would cut it short, and a first byte equal to the ordinal marker would
// make read_name take it for an ordinal.
bool storable(const std::string& s) {
  return s.find('\0') == std::string::npos && (s.empty() || static_cast<uint8_t>(s[0]) != DLGT_ORDINAL);
}

bool storable(const DlgName& n) { return n.is_ordinal || storable(n.text); }

void write_name(TemplateWriter& w, const DlgName& n) {
  if (n.is_ordinal) {
    w.u8(DLGT_ORDINAL);
    w.u16(n.ordinal);
  } else {
    w.str(n.text);
  }
}

// Coordinates are stored as unsigned 16-bit values; the cast brings negative ones back, so 0xFFFF
// reads as -1.
void read_rect(TemplateReader& r, int16_t& x, int16_t& y, int16_t& cx, int16_t& cy) {
  x = static_cast<int16_t>(r.u16());
  y = static_cast<int16_t>(r.u16());
  cx = static_cast<int16_t>(r.u16());
  cy = static_cast<int16_t>(r.u16());
}

void write_rect(TemplateWriter& w, int16_t x, int16_t y, int16_t cx, int16_t cy) {
  w.u16(static_cast<uint16_t>(x));
  w.u16(static_cast<uint16_t>(y));
  w.u16(static_cast<uint16_t>(cx));
  w.u16(static_cast<uint16_t>(cy));
}

bool is_class_ordinal(uint8_t b) { return b >= DLGT_CLASS_BUTTON && b <= DLGT_CLASS_COMBOBOX; }

}  // namespace

// Read errors are gathered in the reader and tested at the end, so on false out may be partly
// filled and must not be used.
bool dialog_template_read(const uint8_t* bytes, size_t size, DialogTemplate& out) {
  TemplateReader r(bytes, size);
  out = DialogTemplate{};
  out.style = r.u32();
  uint8_t count = r.u8();
  read_rect(r, out.x, out.y, out.cx, out.cy);
  out.menu = read_name(r);
  out.class_name = r.str();
  out.caption = r.str();
  if (out.style & DLGT_SETFONT) {
    out.point_size = r.u16();
    out.face = r.str();
  }
  // The failure test stops a damaged count from adding empty items after the data has run out.
  for (unsigned i = 0; i < count && !r.failed(); ++i) {
    DlgItem item;
    read_rect(r, item.x, item.y, item.cx, item.cy);
    item.id = r.u16();
    item.style = r.u32();
    if (is_class_ordinal(r.peek()))
      item.class_ordinal = r.u8();
    else
      item.class_name = r.str();
    item.text = read_name(r);
    // One length byte, then that many bytes of creation data; a length of 0 leaves it empty.
    r.bytes(r.u8(), item.data);
    out.items.push_back(std::move(item));
  }
  // Bytes left over after the last item also make the template invalid.
  return !r.failed() && r.at_end();
}

// Checks everything before writing, and out is replaced only on success.
bool dialog_template_write(const DialogTemplate& in, std::vector<uint8_t>& out) {
  if (in.items.size() > DLGT_MAX_ITEMS || !storable(in.menu) || !storable(in.class_name) ||
      !storable(in.caption) || !storable(in.face))
    return false;
  for (const DlgItem& item : in.items) {
    // The data length is stored in one byte, hence the limit of 255.
    if (item.data.size() > 255 || !storable(item.text)) return false;
    // A nonzero ordinal takes precedence over the class name. A name must not be empty or begin
    // with a byte in the ordinal range, or it would be read back as an ordinal.
    if (item.class_ordinal ? !is_class_ordinal(item.class_ordinal)
                           : !storable(item.class_name) || item.class_name.empty() ||
                                 is_class_ordinal(static_cast<uint8_t>(item.class_name[0])))
      return false;
  }
  std::vector<uint8_t> bytes;
  TemplateWriter w(bytes);
  w.u32(in.style);
  w.u8(static_cast<uint8_t>(in.items.size()));
  write_rect(w, in.x, in.y, in.cx, in.cy);
  write_name(w, in.menu);
  w.str(in.class_name);
  w.str(in.caption);
  if (in.style & DLGT_SETFONT) {
    w.u16(in.point_size);
    w.str(in.face);
  }
  for (const DlgItem& item : in.items) {
    write_rect(w, item.x, item.y, item.cx, item.cy);
    w.u16(item.id);
    w.u32(item.style);
    if (item.class_ordinal)
      w.u8(item.class_ordinal);
    else
      w.str(item.class_name);
    write_name(w, item.text);
    w.u8(static_cast<uint8_t>(item.data.size()));
    w.bytes(item.data);
  }
  out = std::move(bytes);
  return true;
}

// For a named class the pointer is into the item's own string, so it is good only while the item
// lives unchanged.
const char* dialog_item_class(const DlgItem& item) {
  switch (item.class_ordinal) {
    case DLGT_CLASS_BUTTON: return "Button";
    case DLGT_CLASS_EDIT: return "Edit";
    case DLGT_CLASS_STATIC: return "Static";
    case DLGT_CLASS_LISTBOX: return "ListBox";
    case DLGT_CLASS_SCROLLBAR: return "ScrollBar";
    case DLGT_CLASS_COMBOBOX: return "ComboBox";
    default: return item.class_name.c_str();
  }
}

}  // namespace pl
