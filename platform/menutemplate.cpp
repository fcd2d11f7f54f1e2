/*
 * Converts menus and accelerator tables between their stored bytes and vectors of items. A menu is
 * a tree, so the reader and the writer each handle one level and call themselves for every popup,
 * whose items sit right behind it. The readers empty the output first and fill it as they go, so
 * after a false return it may hold part of the result. The writers build into a local buffer and
 * move it out only on success, which leaves the caller's vector as it was on failure.
 */
#include "platform/menutemplate.h"

#include "platform/template_bytes.h"

namespace pl {

namespace {

// Reads the items of one level, up to the one that carries MT_END.
bool read_level(TemplateReader& r, int depth, std::vector<MenuTemplateItem>& out) {
  // The menu bar is depth 1, so levels 1 to 8 are read and a ninth is refused; this also bounds
  // the recursion.
  if (depth > MT_MAX_DEPTH) return false;
  for (;;) {
    MenuTemplateItem item;
    uint16_t flags = r.u16();
    item.popup = flags & MT_POPUP;
    item.flags = flags & ~(MT_POPUP | MT_END);
    if (!item.popup) item.id = r.u16();
    item.text = r.str();
    if (r.failed()) return false;
    if (item.popup && !read_level(r, depth + 1, item.items)) return false;
    out.push_back(std::move(item));
    if (flags & MT_END) return true;
  }
}

bool write_level(TemplateWriter& w, const std::vector<MenuTemplateItem>& items) {
  if (items.empty()) return false;
  for (size_t i = 0; i < items.size(); ++i) {
    const MenuTemplateItem& item = items[i];
    if (item.text.find('\0') != std::string::npos) return false;
    uint16_t flags = item.flags & ~(MT_POPUP | MT_END);
    if (item.popup) flags |= MT_POPUP;
    // MT_END comes from the position alone; a stray one in item.flags was masked off above.
    if (i + 1 == items.size()) flags |= MT_END;
    w.u16(flags);
    if (!item.popup) w.u16(item.id);
    w.str(item.text);
    if (item.popup && !write_level(w, item.items)) return false;
  }
  return true;
}

}  // namespace

bool menu_template_read(const uint8_t* bytes, size_t size, std::vector<MenuTemplateItem>& out) {
  TemplateReader r(bytes, size);
  out.clear();
  if (r.u16() != 0 || r.u16() != 0 || r.failed()) return false;
  return read_level(r, 1, out) && r.at_end();
}

bool menu_template_write(const std::vector<MenuTemplateItem>& in, std::vector<uint8_t>& out) {
  std::vector<uint8_t> bytes;
  TemplateWriter w(bytes);
  w.u16(0);
  w.u16(0);
  if (!write_level(w, in)) return false;
  out = std::move(bytes);
  return true;
}

bool accel_template_read(const uint8_t* bytes, size_t size, std::vector<AccelEntry>& out) {
  TemplateReader r(bytes, size);
  out.clear();
  for (;;) {
    uint8_t flags = r.u8();
    AccelEntry e;
    e.flags = flags & ~ACC_END;
    e.key = r.u16();
    e.cmd = r.u16();
    if (r.failed()) return false;
    out.push_back(e);
    if (flags & ACC_END) return r.at_end();
  }
}

bool accel_template_write(const std::vector<AccelEntry>& in, std::vector<uint8_t>& out) {
  if (in.empty()) return false;
  std::vector<uint8_t> bytes;
  TemplateWriter w(bytes);
  for (size_t i = 0; i < in.size(); ++i) {
    w.u8(static_cast<uint8_t>((in[i].flags & ~ACC_END) | (i + 1 == in.size() ? ACC_END : 0)));
    w.u16(in[i].key);
    w.u16(in[i].cmd);
  }
  out = std::move(bytes);
  return true;
}

}  // namespace pl
