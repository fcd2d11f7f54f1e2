// Printer records: making them from WIN.INI and the built-in drivers, their
// fields, their contexts, the printer list, the printer messages, and the
// opening of printer ports.
//
// A PrinterRecord is one memory block, little-endian; a diagram stores these
// bytes as the value of diagramme.format_imp, so the layout is fixed:
//
// | offset | size  | field                                                      |
// |--------|-------|------------------------------------------------------------|
// | 0      | 33    | device name, NUL-ended (a key of WIN.INI [devices])        |
// | 33     | 9     | driver name without extension, NUL-ended                   |
// | 42     | 42    | port name, NUL-ended                                       |
// | 84     | 4     | page width, int32, hundredths of a millimetre              |
// | 88     | 4     | page height, int32                                         |
// | 92     | 2     | L, int16: 2 without driver settings, else their size + 2   |
// | 94     | L - 2 | the driver's settings (its device mode)                    |
// | 92 + L | ...   | int16 -1 without a font list, else a GpFontList (gp.h)     |
//
// A record whose byte 32 is not 0 was written by another program: its page
// width and height are read from offsets 82 and 86 and its font list is not
// used. The settings are the driver's own bytes: they are kept as they came,
// and the driver replaces what is not its own by its defaults.
#include "graphics/prn.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "foundation/res.h"
#include "platform/cp1252.h"
#include "platform/kernel.h"
#include "platform/print.h"
#include "platform/profile.h"
#include "platform/win.h"

namespace {

constexpr uint32_t kDevice = 0, kDriver = 33, kPort = 42, kWidth = 84, kLength = 92, kSettings = 94;
constexpr uint32_t kForeignWidth = 82;   // byte 32 set: the page size sits here
constexpr uint32_t kForeignMark = 32;
constexpr int16_t kNoFonts = -1;
constexpr uint32_t kFontHeader = 2, kFaceFixed = GP_FACE_SIZE + 4;
constexpr int kDeviceValueSize = 32;     // bytes of a [devices] value read
constexpr int kMessageSize = 256;

int16_t get16(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }
int32_t get32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                              (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}
void put16(uint8_t* p, int16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
}
void put32(uint8_t* p, int32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}

uint8_t* bytes(MmHandle record) { return static_cast<uint8_t*>(mm_deref(record, 1)); }

// Where a record's parts lie. A record whose L does not fit its block is
// read as one without settings or fonts.
struct Layout {
  uint32_t settings_size = 0;  // L - 2
  uint32_t font_at = 0;        // offset of the font word
  bool sound = false;
  bool foreign = false;
};

Layout layout_of(const uint8_t* b, uint32_t size) {
  Layout l;
  if (size < PRN_RECORD_FIXED) return l;
  l.foreign = b[kForeignMark] != 0;
  int16_t len = get16(b + kLength);
  if (len < 2 || kLength + static_cast<uint32_t>(len) + 2 > size) return l;
  l.settings_size = static_cast<uint32_t>(len) - 2;
  l.font_at = kLength + static_cast<uint32_t>(len);
  l.sound = true;
  return l;
}

Layout layout(MmHandle record) { return layout_of(bytes(record), mm_size(record)); }

uint32_t page_at(MmHandle record) {
  return mm_size(record) >= PRN_RECORD_FIXED && bytes(record)[kForeignMark] ? kForeignWidth : kWidth;
}

// The size of a font list at b (limit bytes available); 0 when its counts do not hold.
uint32_t font_list_size(const uint8_t* b, uint32_t limit) {
  if (limit < kFontHeader) return 0;
  int16_t count = get16(b);
  if (count < 0) return 0;
  uint32_t at = kFontHeader;
  for (int i = 0; i < count; ++i) {
    if (at + kFaceFixed > limit) return 0;
    int16_t n = get16(b + at + GP_FACE_SIZE + 2);
    if (n < 0 || n > GP_FONT_MAX_SIZES || at + kFaceFixed + 2u * static_cast<uint32_t>(n) > limit) return 0;
    at += kFaceFixed + 2u * static_cast<uint32_t>(n);
  }
  return at;
}

void copy_field(char* out, const uint8_t* field, size_t size) {
  size_t n = strnlen(reinterpret_cast<const char*>(field), size - 1);
  std::memcpy(out, field, n);
  out[n] = '\0';
}

void read_field(MmHandle record, uint32_t at, size_t size, char* out) {
  out[0] = '\0';
  if (!record || mm_size(record) < PRN_RECORD_FIXED) return;
  copy_field(out, bytes(record) + at, size);
}

void write_field(MmHandle record, uint32_t at, size_t size, const char* text, size_t length) {
  uint8_t* b = bytes(record);
  std::memset(b + at, 0, size);
  std::memcpy(b + at, text, std::min(length, size - 1));
}

// Drops the record's settings: 96 bytes, L = 2, no font list.
void drop_settings(MmHandle record) {
  mm_resize(record, PRN_RECORD_FIXED, 0);
  uint8_t* b = bytes(record);
  put16(b + kLength, 2);
  put16(b + kSettings, kNoFonts);
}

// The [devices] value of a device: its driver, and its first port.
bool devices_value(const char* device, std::string* driver, std::string* port) {
  if (!device || !*device) return false;
  char value[kDeviceValueSize];
  pl::GetProfileString("devices", device, "", value, sizeof value);
  if (std::strlen(value) <= 1) return false;
  std::string v = value;
  size_t comma = v.find(',');
  *driver = v.substr(0, comma);
  *port = comma == std::string::npos ? std::string() : v.substr(comma + 1, v.find(',', comma + 1) - comma - 1);
  return true;
}

void default_alert(const char* text, int16_t icon) {
  pl::MessageBox(pl::GetActiveWindow(), text, "", pl::MB_OK | (icon == PRN_ICON_STOP ? pl::MB_ICONSTOP : 0));
}

MmHandle record_fonts(uint32_t record) {
  // One list at a time: the port asks while it realises a font and keeps nothing.
  static MmHandle last = 0;
  if (last) mm_release(last, 1);
  last = record ? prn_font_list(record) : 0;
  return last;
}

}  // namespace

void (*prn_alert_hook)(const char* text, int16_t icon) = default_alert;

// Records.

MmHandle prn_new_printer() {
  MmHandle h = mm_alloc(1, PRN_RECORD_FIXED);
  uint8_t* b = bytes(h);
  std::memset(b, 0, PRN_RECORD_FIXED);
  put16(b + kLength, 2);
  return h;
}

int16_t prn_lookup_device(MmHandle record, bool check) {
  char device[PRN_DEVICE_SIZE];
  prn_device_name(record, device);
  std::string driver, port;
  if (!devices_value(device, &driver, &port)) return 0;
  if (check) {
    char d[PRN_DRIVER_SIZE], p[PRN_PORT_SIZE];
    prn_driver_name(record, d);
    prn_port_name(record, p);
    return driver.substr(0, PRN_DRIVER_SIZE - 1) == d && port.substr(0, PRN_PORT_SIZE - 1) == p;
  }
  write_field(record, kDriver, PRN_DRIVER_SIZE, driver.data(), driver.size());
  write_field(record, kPort, PRN_PORT_SIZE, port.data(), port.size());
  return 1;
}

MmHandle prn_make_printer(const char* device, MmHandle current, bool silent) {
  MmHandle h = prn_new_printer();
  put16(bytes(h) + kSettings, kNoFonts);
  write_field(h, kDevice, PRN_DEVICE_SIZE, device, std::strlen(device));
  bool usable = false;
  ErrCode code = err_catch([&] {
    if (!prn_lookup_device(h, false)) return;
    char driver[PRN_DRIVER_SIZE], port[PRN_PORT_SIZE], name[PRN_DEVICE_SIZE];
    prn_driver_name(h, driver);
    prn_port_name(h, port);
    prn_device_name(h, name);
    // Only a driver of the built-in table has settings; none is ever loaded.
    if (!pl::find_printer_driver(driver)) return;
    pl::HWND owner = pl::GetActiveWindow();
    int size = pl::ExtDeviceMode(owner, driver, nullptr, name, port, nullptr, 0, 0);
    if (size <= 0) {
      usable = true;
      return;
    }
    mm_resize(h, PRN_RECORD_FIXED + static_cast<uint32_t>(size), 0);
    put16(bytes(h) + kLength, static_cast<int16_t>(size + 2));
    put16(bytes(h) + kSettings + size, kNoFonts);
    std::string in;  // the current record's settings, copied out: the call may move blocks
    pl::UINT mode = silent ? pl::DM_COPY : pl::DM_PROMPT | pl::DM_COPY;
    if (!silent && current) {
      Layout l = layout(current);
      in.assign(reinterpret_cast<const char*>(bytes(current)) + kSettings, l.settings_size);
      mode |= pl::DM_MODIFY;
    }
    std::string out(static_cast<size_t>(size), '\0');
    int answer = pl::ExtDeviceMode(owner, driver, reinterpret_cast<uint8_t*>(out.data()), name, port,
                                   reinterpret_cast<const uint8_t*>(in.data()), in.size(), mode);
    if (answer != pl::IDOK) {
      drop_settings(h);
      return;
    }
    std::memcpy(bytes(h) + kSettings, out.data(), out.size());
    usable = true;
  });
  if (code) {
    mm_release(h, 1);
    err_raise(code);
  }
  if (silent || usable) return h;
  mm_release(h, 1);
  return 0;
}

pl::HDC prn_create_dc(MmHandle record, bool dc) {
  uint32_t at = page_at(record);
  put32(bytes(record) + at, 0);
  put32(bytes(record) + at + 4, 0);
  char device[PRN_DEVICE_SIZE], driver[PRN_DRIVER_SIZE], port[PRN_PORT_SIZE];
  prn_device_name(record, device);
  prn_driver_name(record, driver);
  prn_port_name(record, port);
  Layout l = layout(record);
  std::string settings(reinterpret_cast<const char*>(bytes(record)) + kSettings, l.settings_size);
  const auto* mode = settings.empty() ? nullptr : reinterpret_cast<const uint8_t*>(settings.data());
  pl::HDC h = dc ? pl::CreateDC(driver, device, port, mode, settings.size())
                 : pl::CreateIC(driver, device, port, mode, settings.size());
  if (!h) return 0;
  put32(bytes(record) + at, pl::GetDeviceCaps(h, pl::HORZSIZE) * 100);
  put32(bytes(record) + at + 4, pl::GetDeviceCaps(h, pl::VERTSIZE) * 100);
  if (l.sound && get16(bytes(record) + l.font_at) == kNoFonts) {
    MmHandle fonts = gp_enum_fonts(h, true);
    uint32_t n = mm_size(fonts);
    ErrCode code = err_catch([&] {
      mm_resize(record, l.font_at + n, 0);
      std::memcpy(bytes(record) + l.font_at, mm_deref(fonts, 0), n);
    });
    mm_release(fonts, 1);
    if (code) {
      pl::DeleteDC(h);
      err_raise(code);
    }
  }
  return h;
}

void prn_default_printer(MmHandle* out) {
  char device[PRN_DEVICE_SIZE];
  pl::GetProfileString("windows", "device", "", device, sizeof device);
  if (char* comma = std::strchr(device, ',')) *comma = '\0';
  MmHandle h = prn_make_printer(device, 0, true);
  if (pl::HDC ic = prn_create_dc(h, false)) pl::DeleteDC(ic);
  *out = h;
}

void prn_copy_printer(MmHandle dst, MmHandle src) {
  uint32_t n = mm_size(src);
  mm_resize(dst, n, 0);
  std::memcpy(bytes(dst), mm_deref(src, 0), n);
}

void prn_free_printer(MmHandle record) {
  if (record) mm_release(record, 1);
}

int16_t prn_page_size(MmHandle record, int32_t* width, int32_t* height) {
  *width = *height = 0;
  if (record && mm_size(record) >= PRN_RECORD_FIXED) {
    uint32_t at = page_at(record);
    *width = get32(bytes(record) + at);
    *height = get32(bytes(record) + at + 4);
  }
  if (*width != 0) return 1;
  *width = PRN_DEFAULT_PAGE_W;
  *height = PRN_DEFAULT_PAGE_H;
  return 0;
}

MmHandle prn_printer_from_bytes(const uint8_t* data, size_t size) {
  if (!data || size > MM_MAX_BLOCK) return 0;
  uint32_t n = static_cast<uint32_t>(size);
  Layout l = layout_of(data, n);
  if (!l.sound) return 0;
  int16_t fonts = get16(data + l.font_at);
  if (!l.foreign && fonts != kNoFonts && !font_list_size(data + l.font_at, n - l.font_at)) return 0;
  // The names need no NUL: their readers cut them to their fields.
  MmHandle h = mm_alloc(1, n);
  std::memcpy(bytes(h), data, n);
  return h;
}

void prn_device_name(MmHandle record, char out[PRN_DEVICE_SIZE]) { read_field(record, kDevice, PRN_DEVICE_SIZE, out); }
void prn_driver_name(MmHandle record, char out[PRN_DRIVER_SIZE]) { read_field(record, kDriver, PRN_DRIVER_SIZE, out); }
void prn_port_name(MmHandle record, char out[PRN_PORT_SIZE]) { read_field(record, kPort, PRN_PORT_SIZE, out); }

MmHandle prn_font_list(MmHandle record) {
  Layout l = layout(record);
  if (!l.sound || l.foreign || get16(bytes(record) + l.font_at) == kNoFonts) return 0;
  uint32_t n = font_list_size(bytes(record) + l.font_at, mm_size(record) - l.font_at);
  if (!n) return 0;
  MmHandle list = mm_alloc(1, n);
  std::memcpy(mm_deref(list, 1), bytes(record) + l.font_at, n);
  return list;
}

// The printer list.

int prn_list_printers(PrnListEntry out[PRN_LIST_MAX], const char* device, int* current) {
  char names[PRN_DEVICES_BYTES];
  pl::GetProfileString("devices", nullptr, "", names, sizeof names);
  int count = 0;
  *current = -1;
  for (const char* name = names; *name && count < PRN_LIST_MAX; name += std::strlen(name) + 1) {
    std::string driver, port;
    if (std::strlen(name) > PRN_DEVICE_SIZE - 1 || !devices_value(name, &driver, &port)) continue;
    PrnListEntry& e = out[count];
    std::memset(&e, 0, sizeof e);
    std::memcpy(e.device, name, std::strlen(name));
    std::memcpy(e.port, port.data(), std::min(port.size(), sizeof e.port - 1));
    if (device && std::strcmp(device, name) == 0) *current = count;
    ++count;
  }
  return count;
}

// Messages.

void prn_message(uint16_t id, const char* arg, int16_t icon) {
  char tmpl[kMessageSize];
  res_load_string(tmpl, sizeof tmpl, id);
  std::string text = tmpl;
  if (size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, arg ? arg : "");
  prn_alert_hook(text.c_str(), icon);
}

// Printer ports.

void prn_install() {
  gp_printer_open_hook = prn_open_device;
  gp_printer_fonts_hook = record_fonts;
}

bool prn_open_device(int16_t kind, uintptr_t source, GpPrinterDevice* out) {
  const PrnJob* job = kind == GP_PORT_PRINTER ? reinterpret_cast<const PrnJob*>(source) : nullptr;
  MmHandle record = job ? job->printer : static_cast<MmHandle>(source);
  if (!record || mm_size(record) < PRN_RECORD_FIXED) {
    if (job) prn_message(PRN_S_NO_PRINTER, "", PRN_ICON_STOP);
    return false;
  }
  uint32_t at = page_at(record);
  uint8_t kept[8];
  std::memcpy(kept, bytes(record) + at, sizeof kept);
  char device[PRN_DEVICE_SIZE];
  prn_device_name(record, device);
  uint16_t failure = 0;
  pl::HDC dc = 0;
  if (!prn_lookup_device(record, true)) {
    failure = PRN_S_NO_PRINTER;
  } else if (!(dc = prn_create_dc(record, job != nullptr))) {
    failure = PRN_S_CANNOT_ACCESS;
  } else if (std::memcmp(kept, bytes(record) + page_at(record), sizeof kept) != 0) {
    failure = PRN_S_PAGE_CHANGED;
  } else if (job) {
    pl::ABORTPROC proc = PRINTPROC;
    if (!job->document_file.empty()) pl::print_set_document_file(dc, pl::cp1252_to_utf8(job->document_file));
    if (pl::Escape(dc, pl::SETABORTPROC, 0, &proc, nullptr) < 0 ||
        pl::Escape(dc, pl::STARTDOC, static_cast<int>(strnlen(job->document, PRN_DOC_NAME_SIZE)), job->document,
                   nullptr) < 0)
      failure = PRN_S_CANNOT_ACCESS;
  }
  if (failure) {
    if (job) prn_message(failure, device, PRN_ICON_STOP);
    std::memcpy(bytes(record) + page_at(record), kept, sizeof kept);
    if (dc) pl::DeleteDC(dc);
    return false;
  }
  out->dc = dc;
  out->record = record;
  prn_page_size(record, &out->page_width, &out->page_height);
  if (job) {
    out->cancel = job->cancel;
    out->cancel_context = job->context;
  }
  return true;
}
