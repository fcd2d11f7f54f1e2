/*
 * Holds the model module's descriptor, resolves the names of the presentation schema to class and
 * attribute records, and reads and writes attribute values. Binding fills the descriptor's two
 * tables from a resource list; mdoc_cache_schema then makes that descriptor current and copies the
 * tables into the arrays behind mdoc_class and mdoc_attr, so binding has to come first. The value
 * routines do not use these caches: the caller passes the attribute, and each access is a bd_op
 * that consults or modifies it.
 */
#include "shell/shell_desc.h"

#include <cstring>

#include "foundation/coll.h"
#include "foundation/res.h"
#include "foundation/val.h"
#include "objectdb/object.h"
#include "objectdb/op.h"
#include "shell/mdoc_frame.h"

namespace {

// The model module's tables.
constexpr uint16_t kModelVersions[] = {20044, 20043, 20042, 0};
// The version and file type tables carry no count in the descriptor; a 0 entry ends each.
constexpr uint16_t kModelFileTypes[] = {20075, 0};
constexpr uint16_t kReportVersions[] = {20053, 0};
constexpr uint16_t kReportFileTypes[] = {20081, 0};
constexpr uint16_t kTransferVersions[] = {20064, 20063, 0};
constexpr uint16_t kTransferFileTypes[] = {20086, 0};

// The position matters: shell_command_index answers it, so 257 is 0 and 516 is 3. Inserting an id
// shifts the index of those after it.
constexpr uint16_t kCommands[SHELL_COMMAND_COUNT] = {
    257, 513, 514, 516, 517, 518, 519, 524, 525, 527, 769, 771, 772, 773, 774, 776,
    777, 778, 4356, 4357, 4358, 1041, 1028, 1029, 1031, 1035, 1036, 1038, 1037, 3841, 3842, 3843,
    3844, 1040, 1025, 1545, 1549, 1296, 1794, 1795, 1797, 1793, 521, 522, 4353, 4354, 3585, 3586,
};

constexpr PalToolEntry kTools[SHELL_TOOL_COUNT] = {
    {0, 208}, {0, 207}, {0, 214}, {0, 201}, {0, 202}, {1, 9010}, {1, 9016}, {1, 9015},
    {1, 9017}, {1, 9012}, {1, 9013}, {1, 9014}, {1, 9011}, {2, 9002}, {2, 9003},
};

constexpr PalItemCell kListItems[] = {{25003, 0, 0}, {25002, 0, 1}};
// This table has the plain cell type, unlike the other two. ShellPaneItems holds it as a void
// pointer, so a reader must pick the cell type by pane slot.
constexpr PalItemCellPlain kStructureItems[] = {{9000, 0}, {9005, 0}, {9003, 0}};
constexpr PalItemCell kSymbolItems[] = {{25000, 74000, 1}, {25001, 73700, 0}};

// The pane descriptors: dialog, palette, list, routine, module part, open
// at start, fit; the rest is filled while the program runs.
constexpr uint16_t kToolsPart = 28;
constexpr uint16_t kColoursPart = 50;
constexpr uint16_t kItemListPart = 24;
PalPaneDesc g_panes[SHELL_PANE_COUNT] = {
    {20000, 1, 0, mdoc_tools_palette_handler, kToolsPart, 1, 1, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, {}},
    {9110, 1, 0, nullptr, 0, 0, 1, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, {}},
    {9120, 6, 0, nullptr, kColoursPart, 1, 0, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, {}},
    {0, 0, 0, nullptr, 0, 0, 0, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, {}},
    {9100, 0, 1, nullptr, kItemListPart, 0, 1, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, {}},
    {9100, 0, 1, nullptr, kItemListPart, 0, 1, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, {}},
};

MdocConvHook g_conv_hook{nullptr, 0, nullptr, nullptr};

const MetaClassRecord* g_classes[SHELL_SCHEMA_CLASSES] = {};
const MetaAttributeRecord* g_attrs[SHELL_SCHEMA_ATTRS] = {};

BdValueRoom read(const BdValue* object, const MetaAttributeRecord* attr) {
  BdValueRoom v{};
  bd_op(bd_consulter, object, attr, static_cast<BdValue*>(&v));
  return v;
}

// The value takes its type code from the attribute, so the payload must already have that type's
// layout.
void write(const BdValue* object, const MetaAttributeRecord* attr, const void* payload) {
  BdValueRoom v{};
  bd_value_set(&v, attr->type()->code(), payload);
  bd_op(bd_modifier, object, attr, static_cast<BdValue*>(&v));
}

}  // namespace

// The initialisers are positional and must follow the field order of ShellModuleDesc. The two
// empty braces are the schema tables, null until shell_bind_presentation_schema fills them.
ShellModuleDesc mdoc_module_desc = {
    0, 9800, 1003, 20001, kModelVersions, kModelFileTypes, kReportVersions, kReportFileTypes,
    kTransferVersions, kTransferFileTypes, 0, 0, SHELL_PANE_COUNT, g_panes, 20099, 0, 208,
    {{0, nullptr}, {2, kListItems}, {3, kStructureItems}, {2, kSymbolItems}, {0, nullptr}, {2, kListItems},
     {0, nullptr}, {0, nullptr}},
    nullptr, kTools, 1000, kCommands, 20000, 20001, 20098, 1, 0, mdoc_window_handler, mdoc_tool_cursor,
    mdoc_tool_action, nullptr, nullptr, &g_conv_hook, 67, sizeof(MdocViewPart), 0, 0, {}, {},
    7, 10080, 20090, 0, 10086, 10085, 5, 20400,
};

ShellModuleDesc* shell_current_desc = nullptr;

const MetaAttrNameRecord* mdoc_role_projet = nullptr;
const MetaAttrNameRecord* mdoc_role_repres_quills = nullptr;
const MetaAttrNameRecord* mdoc_role_diagramme = nullptr;
const MetaAttrNameRecord* mdoc_role_rep_graphique = nullptr;

int16_t shell_command_index(const ShellModuleDesc* desc, uint16_t id) {
  for (uint16_t i = 0; i < SHELL_COMMAND_COUNT; ++i)
    if (desc->commands[i] == id) return static_cast<int16_t>(i);
  return -1;
}

// The schema.

const MetaClassRecord* mdoc_class(uint16_t number) { return number < SHELL_SCHEMA_CLASSES ? g_classes[number] : nullptr; }
// Answers null for a number out of range, and also for a slot whose name was not found or not yet
// cached.
const MetaAttributeRecord* mdoc_attr(uint16_t number) { return number < SHELL_SCHEMA_ATTRS ? g_attrs[number] : nullptr; }

const MetaAttributeRecord* mdoc_attr_named(uint16_t class_number, const char* name) {
  const MetaAttributeRecord* a = bd_class_attr_by_name(mdoc_class(class_number), name);
  if (!a) err_raise(BD_ERR_INVALID);
  return a;
}

// The list is a run of groups: a class name, its attribute names, then an empty string. An empty
// string where a class name is due ends it. For A, x, y, empty, B, z the classes get slots 0 and 1
// and the attributes 0, 1 and 2; if A is unknown, x and y are null but z still gets 2.
void shell_bind_presentation_schema(ShellModuleDesc* desc) {
  MmHandle list = 0;
  uint16_t count = res_list_load(&list, SHELL_PRESENTATION_LIST);
  const auto* base = static_cast<const uint8_t*>(mm_deref(list, 0));
  // After two leading bytes comes a table of 16-bit offsets from the start of the block: the
  // offset of entry 3 is at byte 8.
  auto entry = [&](uint16_t i) {
    uint16_t offset;
    std::memcpy(&offset, base + 2 + 2 * i, sizeof offset);
    return reinterpret_cast<const char*>(base + offset);
  };
  uint16_t c = 0, a = 0, i = 0;
  while (i < count && *entry(i) && c < SHELL_SCHEMA_CLASSES) {
    const MetaClassRecord* cls = bd_class_by_name(entry(i++));
    desc->schema_classes[c++] = cls;
    // The attribute number advances even when the class is missing or the table is full, which
    // keeps the numbering tied to the list.
    for (; i < count && *entry(i); ++i, ++a)
      if (a < SHELL_SCHEMA_ATTRS) desc->schema_attrs[a] = cls ? bd_class_attr_by_name(cls, entry(i)) : nullptr;
    ++i;
  }
  // The names are pointers into the list's block, so it is released only after the last lookup.
  mm_release(list, 0);
}

void mdoc_cache_schema(ShellModuleDesc* desc) {
  shell_current_desc = desc;
  // These are copies: a later change to the descriptor's tables is not seen until this routine
  // runs again.
  std::memcpy(g_classes, desc->schema_classes, sizeof g_classes);
  std::memcpy(g_attrs, desc->schema_attrs, sizeof g_attrs);
  mdoc_role_projet = bd_attr_name_find("le_projet");
  mdoc_role_repres_quills = bd_attr_name_find("le_repres_quills");
  mdoc_role_diagramme = bd_attr_name_find("le_diagramme");
  mdoc_role_rep_graphique = bd_attr_name_find("le_rep_graphique");
}

// Values.

uint16_t shell_is_null(const BdValue* object, const MetaAttributeRecord* attr) { return read(object, attr).null; }

uint16_t shell_read_bool(const BdValue* object, const MetaAttributeRecord* attr) {
  BdValueRoom v = read(object, attr);
  uint16_t b = 0;
  if (!v.null) std::memcpy(&b, v.payload(), sizeof b);
  return !v.null && b;
}

// A stored 0 and a null both answer 0; only present tells them apart. Widths other than 1 and 2
// are read as four bytes.
uint32_t shell_read_number(const BdValue* object, const MetaAttributeRecord* attr, uint16_t* present) {
  BdValueRoom v = read(object, attr);
  if (present) *present = !v.null;
  if (v.null) return 0;
  uint16_t width = attr->type()->width();
  if (width == 1) return v.payload()[0];
  if (width == 2) {
    uint16_t n;
    std::memcpy(&n, v.payload(), sizeof n);
    return n;
  }
  uint32_t n;
  std::memcpy(&n, v.payload(), sizeof n);
  return n;
}

void shell_read_text(const BdValue* object, const MetaAttributeRecord* attr, char* buffer, uint16_t size) {
  BdValueRoom v = read(object, attr);
  // Set first, so that a null value or a zero handle leaves an empty string; size must be at least
  // 1.
  buffer[0] = '\0';
  MmHandle h = v.null ? 0 : bd_key_handle(&v);
  if (h) val_text_copy(buffer, static_cast<const char*>(mm_deref(h, 0)), size);
}

void shell_read_link(const BdValue* object, const MetaAttributeRecord* attr, BdObjectKey* out) {
  BdValueRoom v = read(object, attr);
  bd_key_set(out, v.null ? 0 : bd_key_handle(&v));
}

void shell_write_bool(const BdValue* object, const MetaAttributeRecord* attr, uint16_t value) {
  uint16_t b = value ? 1 : 0;
  write(object, attr, &b);
}

// The value is cut to the attribute's width without an error: 70000 written to a 2-byte attribute
// is stored as 4464.
void shell_write_number(const BdValue* object, const MetaAttributeRecord* attr, uint32_t value) {
  uint8_t payload[4] = {};
  uint16_t width = attr->type()->width();
  if (width == 2) {
    uint16_t n = static_cast<uint16_t>(value);
    std::memcpy(payload, &n, sizeof n);
  } else {
    // One-byte attributes also come here, which relies on the low byte being first in memory.
    std::memcpy(payload, &value, sizeof value);
  }
  write(object, attr, payload);
}

void shell_write_text(const BdValue* object, const MetaAttributeRecord* attr, const char* text) {
  // The payload of a text value is the handle of the text, not its characters.
  MmHandle h = val_text_new(text);
  write(object, attr, &h);
}

void shell_write_link(const BdValue* object, const MetaAttributeRecord* attr, const BdValue* target) {
  // A link value is a key built from the target's handle, so it bypasses write and its type code.
  BdObjectKey v{};
  bd_key_set(&v, bd_key_handle(target));
  bd_op(bd_modifier, object, attr, static_cast<BdValue*>(&v));
}

void shell_write_point(const BdValue* object, const MetaAttributeRecord* attr, int32_t x, int32_t y) {
  int32_t p[2] = {x, y};
  write(object, attr, p);
}

void shell_write_rect(const BdValue* object, const MetaAttributeRecord* attr, const GeoRect& r) {
  // The order x1, y1, x2, y2 must match shell_read_rect.
  int32_t p[4] = {r.x1, r.y1, r.x2, r.y2};
  write(object, attr, p);
}

uint16_t shell_read_rect(const BdValue* object, const MetaAttributeRecord* attr, GeoRect* out) {
  BdValueRoom v = read(object, attr);
  // On null, out is left untouched, so the caller must test the answer before using it.
  if (v.null) return 0;
  int32_t p[4];
  std::memcpy(p, v.payload(), sizeof p);
  *out = GeoRect{p[0], p[1], p[2], p[3]};
  return 1;
}

// o must be the very key the cursor was opened on: each fetch overwrites it, hence the fresh copy
// per object.
std::vector<BdObjectKey> shell_collect_keys(BdCursor cursor, const BdObjectKey& o) {
  std::vector<BdObjectKey> out;
  // The error is held back so that the cursor is closed first, then raised again; the keys
  // gathered so far are dropped.
  ErrCode code = err_catch([&] {
    while (bd_cursor_fetch(cursor)) {
      BdObjectKey k{};
      bd_key_set(&k, bd_key_handle(&o));
      out.push_back(k);
    }
  });
  bd_cursor_close(cursor);
  if (code) err_raise(code);
  return out;
}

std::vector<BdObjectKey> shell_related(const BdValue* object, const MetaAttributeRecord* role) {
  // Tested before the cursor is opened, so a null or dead object gives an empty result rather than
  // a join.
  if (!object || object->null || bd_obj_is_live(object) != 1) return {};
  BdObjectKey o{};
  return shell_collect_keys(bd_cursor_open(bd_generic_join, object, role, static_cast<BdValue*>(&o)), o);
}
