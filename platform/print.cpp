/*
 * Turns pages drawn on a printer DC into files. CreateDC builds a DC whose PrintJob holds the
 * settings and the state of one document at a time, and Escape then drives it: STARTDOC picks the
 * names and opens the output, NEWFRAME sends out the page drawn so far and clears it, and ENDDOC
 * or ABORTDOC keeps or removes the result. A PDF grows in a scratch file that takes its final name
 * only at ENDDOC, while a PNG page is written straight to its own file and remembered so that an
 * abort can delete it.
 */
#include "platform/print.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/gdi_impl.h"
#include "platform/kernel.h"
#include "platform/screen.h"

namespace pl {

using namespace gdi;

namespace {

// The drivers' device mode, little-endian:
//
// | offset | size | field                                            |
// |   0    |  4   | "QPDM"                                           |
// |   4    |  2   | version: 1                                       |
// |   6    |  2   | orientation: 1 portrait, 2 landscape             |
// |   8    |  2   | paper width, portrait, tenths of a millimetre    |
// |  10    |  2   | paper height, portrait, tenths of a millimetre   |
// |  12    |  2   | resolution, dots per inch                        |
constexpr size_t kDevModeSize = 14;
constexpr char kDevModeMagic[4] = {'Q', 'P', 'D', 'M'};
constexpr uint16_t kDevModeVersion = 1;
constexpr int kPortrait = 1, kLandscape = 2;
constexpr int kA4Width = 2100, kA4Height = 2970;  // tenths of a millimetre
// These bounds limit the page in pixels too: the largest side, 10000 tenths at 600 dpi, is 10000 *
// 600 / 254, about 23622, which still fits a signed 16-bit coordinate; the smallest, 500 at 50
// dpi, is about 98.
constexpr int kMinPaper = 500, kMaxPaper = 10000;
constexpr int kMinDpi = 50, kMaxDpi = 600;
constexpr size_t kMaxDocName = 64;
constexpr int kMaxSameName = 1000;

const PrinterDriver kDrivers[] = {
    {"PDF", true, 300},
    {"PNG", false, 96},
};

struct Settings {
  int orientation = kPortrait;
  int width = kA4Width, height = kA4Height;  // portrait, tenths of a millimetre
  int dpi = 96;
  int page_w_tenths() const { return orientation == kLandscape ? height : width; }
  int page_h_tenths() const { return orientation == kLandscape ? width : height; }
  // 254 tenths of a millimetre make an inch, so A4 at 300 dpi is 2100 * 300 / 254, about 2480
  // pixels wide.
  int page_w_px() const { return muldiv(page_w_tenths(), dpi, 254); }
  int page_h_px() const { return muldiv(page_h_tenths(), dpi, 254); }
};

uint16_t rd16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
void wr16(uint8_t* p, int v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

Settings defaults(const PrinterDriver& d) {
  Settings s;
  s.dpi = d.dpi;
  return s;
}

bool in_range(const Settings& r) {
  return (r.orientation == kPortrait || r.orientation == kLandscape) && r.width >= kMinPaper &&
         r.width <= kMaxPaper && r.height >= kMinPaper && r.height <= kMaxPaper && r.dpi >= kMinDpi &&
         r.dpi <= kMaxDpi;
}

// The settings of a device mode; false when the bytes are not ours or hold
// values out of range.
bool parse_devmode(const uint8_t* p, size_t size, Settings* out) {
  if (!p || size < kDevModeSize || std::memcmp(p, kDevModeMagic, 4) != 0 || rd16(p + 4) != kDevModeVersion)
    return false;
  // Filled apart from out, so a refused device mode leaves the caller's settings alone;
  // read_devmode depends on that to keep its defaults.
  Settings r;
  r.orientation = rd16(p + 6);
  r.width = rd16(p + 8);
  r.height = rd16(p + 10);
  r.dpi = rd16(p + 12);
  if (!in_range(r)) return false;
  *out = r;
  return true;
}

// The settings in a device mode, or the defaults when the bytes are not ours
// or hold values out of range.
Settings read_devmode(const PrinterDriver& d, const uint8_t* p, size_t size) {
  Settings s = defaults(d);
  parse_devmode(p, size, &s);
  return s;
}

void write_devmode(const Settings& s, uint8_t* p) {
  std::memcpy(p, kDevModeMagic, 4);
  wr16(p + 4, kDevModeVersion);
  wr16(p + 6, s.orientation);
  wr16(p + 8, s.width);
  wr16(p + 10, s.height);
  wr16(p + 12, s.dpi);
}

std::string& output_dir_override() {
  static std::string dir;
  return dir;
}

std::string& last_document() {
  static std::string path;
  return path;
}

// A path's folder ("." for a bare name) and its name without the extension.
std::string folder_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}
std::string stem_of(const std::string& path) {
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is taken as the
  // name.
  std::string name = path.substr(path.rfind('/') + 1);
  size_t dot = name.rfind('.');
  // Only the last extension goes: "a.b.pdf" gives "a.b". A name such as ".notes", whose only dot
  // leads, is kept whole rather than cut to nothing.
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// A document name as a file name: letters, digits and " -_.,()" kept, every
// other byte "_", no leading dot or space, at most kMaxDocName bytes.
std::string file_stem(const std::string& doc) {
  std::string out;
  for (char c : doc) {
    if (out.size() >= kMaxDocName) break;
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 std::strchr(" -_.,()", c) != nullptr;
    if (out.empty() && (c == '.' || c == ' ')) continue;
    // strchr also matches the NUL that ends its list, so a zero byte would pass as plain without
    // the second test.
    out += plain && c != '\0' ? c : '_';
  }
  return out.empty() ? "document" : out;
}

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// The first of "stem.ext", "stem-2.ext", ... that does not exist; "" when none.
std::string free_name(const std::string& dir, const std::string& stem, const std::string& ext) {
  for (int i = 1; i <= kMaxSameName; ++i) {
    std::string p = dir;
    p += '/';
    p += stem;
    if (i > 1) {
      p += '-';
      p += std::to_string(i);
    }
    p += ext;
    if (!exists(p)) return p;
  }
  return {};
}

}  // namespace

namespace gdi {

// One printer DC's output, reused from document to document. The destructor frees only the page
// record; an open PDF surface, its FILE and the files written so far need close_pdf or
// abort_document, which print_release calls for a document still running.
struct PrintJob {
  const PrinterDriver* driver = nullptr;
  Settings settings;
  ABORTPROC abort_proc = nullptr;
  bool started = false;
  int pages = 0;
  std::string document_file;  // chosen by the user; empty: the output folder, the document's name
  std::string folder, stem;
  // PDF output: written to a scratch file, renamed at the end.
  std::FILE* file = nullptr;
  std::string scratch, final_path;
  // Once set it stays set until the next start_document, so one failed write spoils the document
  // even when later ones succeed.
  bool write_failed = false;
  cairo_surface_t* pdf = nullptr;
  // The PDF page being drawn: a vector record in page pixels (page_vector.cpp).
  cairo_surface_t* record = nullptr;
  cairo_t* record_cr = nullptr;
  // PNG output: the pages written so far.
  std::vector<std::string> png_pages;
  ~PrintJob() { drop_page(); }
  void drop_page() {
    if (record_cr) cairo_destroy(record_cr);
    if (record) cairo_surface_destroy(record);
    record_cr = nullptr;
    record = nullptr;
  }
  // Starts a blank page record.
  void new_page() {
    drop_page();
    // The record is as large as the page in pixels, so drawing on it uses the coordinates of the
    // DC's surface; emit_page does the scaling to points.
    cairo_rectangle_t extents{0, 0, static_cast<double>(settings.page_w_px()), static_cast<double>(settings.page_h_px())};
    record = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &extents);
    record_cr = cairo_create(record);
  }
};

}  // namespace gdi

namespace {

// Cairo calls this with pieces of the PDF as it produces them. A short write is returned, which
// puts the surface in an error state, and also noted in write_failed, which outlives the surface.
cairo_status_t write_pdf(void* closure, const unsigned char* data, unsigned int length) {
  auto* job = static_cast<PrintJob*>(closure);
  if (!job->file || std::fwrite(data, 1, length, job->file) != length) {
    job->write_failed = true;
    return CAIRO_STATUS_WRITE_ERROR;
  }
  return CAIRO_STATUS_SUCCESS;
}

void close_pdf(PrintJob& job) {
  if (job.pdf) {
    // Finishing writes the rest of the PDF through write_pdf, so it must come before the file is
    // closed, and the status is read after it because that last output can fail too.
    cairo_surface_finish(job.pdf);
    if (cairo_surface_status(job.pdf) != CAIRO_STATUS_SUCCESS) job.write_failed = true;
    cairo_surface_destroy(job.pdf);
    job.pdf = nullptr;
  }
  if (job.file) {
    // fflush empties stdio's buffer and fsync the system's, so a full disk shows here, before
    // end_document renames the scratch file to the final name.
    if (std::fflush(job.file) != 0 || fsync(fileno(job.file)) != 0) job.write_failed = true;
    if (std::fclose(job.file) != 0) job.write_failed = true;
    job.file = nullptr;
  }
}

// The file is closed before its scratch name is removed, and the PNG pages recorded so far go as
// well. final_path is not touched, so an older file that the user chose to replace survives an
// aborted document.
void abort_document(PrintJob& job) {
  close_pdf(job);
  if (!job.scratch.empty()) std::remove(job.scratch.c_str());
  for (const std::string& p : job.png_pages) std::remove(p.c_str());
  job.png_pages.clear();
  job.scratch.clear();
  job.started = false;
}

int start_document(PrintJob& job, const char* name, int size) {
  if (job.started) return SP_ERROR;
  // The name may come without a NUL, so strnlen stops at size bytes.
  std::string doc = name && size > 0 ? std::string(name, strnlen(name, static_cast<size_t>(size))) : "";
  job.pages = 0;
  job.write_failed = false;
  last_document().clear();
  if (job.document_file.empty()) {
    job.folder = print_output_dir();
    job.stem = file_stem(doc);
  } else {
    job.folder = folder_of(job.document_file);
    job.stem = stem_of(job.document_file);
  }
  if (job.driver->pdf) {
    const std::string& dir = job.folder;
    job.final_path = job.document_file.empty() ? free_name(dir, job.stem, ".pdf") : job.document_file;
    // The scratch file lies in the final file's folder, so the later rename stays inside one file
    // system and swaps the file in one step.
    job.scratch = temp_file_name(dir, ".print-");
    if (job.final_path.empty() || job.scratch.empty()) return SP_ERROR;
    job.file = std::fopen(job.scratch.c_str(), "wb");
    if (!job.file) {
      std::remove(job.scratch.c_str());
      job.scratch.clear();
      return SP_OUTOFDISK;
    }
    const Settings& s = job.settings;
    // Points are 1/72 inch, so A4 is 2100 * 72 / 254, about 595.3 wide. The surface keeps &job for
    // write_pdf, so the job must stay at one address while pdf is open; holding it by shared_ptr
    // in the DC sees to that.
    job.pdf = cairo_pdf_surface_create_for_stream(write_pdf, &job, s.page_w_tenths() * 72.0 / 254,
                                                  s.page_h_tenths() * 72.0 / 254);
  }
  job.started = true;
  return 1;
}

// Sends the page out: a PDF page gets the page's vector record, a PNG file
// its pixels. Answers 1 or an SP_ code.
int emit_page(PrintJob& job, Surface& page) {
  int result = 1;
  if (job.driver->pdf) {
    cairo_t* cr = cairo_create(job.pdf);
    // The record is in pixels and the PDF in points: at 300 dpi a width of 2480 pixels times 72 /
    // 300 gives 595.2.
    cairo_scale(cr, 72.0 / job.settings.dpi, 72.0 / job.settings.dpi);
    cairo_set_source_surface(cr, job.record, 0, 0);
    cairo_paint(cr);
    cairo_show_page(cr);
    cairo_destroy(cr);
    if (job.write_failed || cairo_surface_status(job.pdf) != CAIRO_STATUS_SUCCESS) result = SP_OUTOFDISK;
  } else {
    // The image wraps the page's own pixels without copying, four bytes each, so it must be
    // written out before whiten_drawn clears them.
    cairo_surface_t* img = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(page.px.data()),
                                                               CAIRO_FORMAT_RGB24, page.width, page.height,
                                                               page.width * 4);
    std::string name = job.stem;
    name += '-';
    // Pages count from 1: document "report" gives report-1.png, or report-1-2.png when that name
    // is taken.
    name += std::to_string(job.pages + 1);
    std::string path = free_name(job.folder, name, ".png");
    if (path.empty() || cairo_surface_write_to_png(img, path.c_str()) != CAIRO_STATUS_SUCCESS)
      result = SP_OUTOFDISK;
    else
      job.png_pages.push_back(path);
    cairo_surface_destroy(img);
  }
  if (result == 1) ++job.pages;
  return result;
}

int end_document(PrintJob& job) {
  if (!job.started) return SP_ERROR;
  // Closing comes first: it writes the end of the PDF and settles write_failed, which decides
  // between rename and abort.
  close_pdf(job);
  if (job.driver->pdf) {
    if (job.write_failed || std::rename(job.scratch.c_str(), job.final_path.c_str()) != 0) {
      abort_document(job);
      return SP_OUTOFDISK;
    }
    // Forgotten once it is renamed, as the pages are below, so that a later abort on this DC
    // cannot delete a finished document.
    job.scratch.clear();
    last_document() = job.final_path;
  } else if (!job.png_pages.empty()) {
    last_document() = job.png_pages.front();
  }
  job.png_pages.clear();
  job.started = false;
  return 1;
}

// Makes both kinds of DC. An information context gets the same job and settings but no surface,
// and the vector record is made only for a drawing DC of the PDF driver.
HDC make_printer_dc(bool drawing, const char* driver, const uint8_t* devmode, size_t size) {
  const PrinterDriver* d = find_printer_driver(driver);
  if (!d) return 0;
  Dc dc;
  dc.kind = drawing ? DcKind::Printer : DcKind::Info;
  dc.job = std::make_shared<PrintJob>();
  dc.job->driver = d;
  dc.job->settings = read_devmode(*d, devmode, size);
  const Settings& s = dc.job->settings;
  dc.dpi_x = dc.dpi_y = s.dpi;
  dc.width_mm = s.page_w_tenths() / 10;
  dc.height_mm = s.page_h_tenths() / 10;
  if (drawing) dc.surface = std::make_shared<Surface>(s.page_w_px(), s.page_h_px(), false, kWhitePixel);
  if (drawing && d->pdf) dc.job->new_page();
  return add_dc(std::move(dc));
}

// The page's drawn pixels back to white, for the next page.
void whiten_drawn(Dc& dc) {
  Surface& s = *dc.surface;
  for (const Dc::DrawnBox& box : dc.drawn) {
    // Boxes may reach past the page, so they are clipped; a box wholly to one side ends with l >=
    // r, and the loop test then keeps fill from a reversed range.
    int l = std::max(box.l, 0), r = std::min(box.r, s.width);
    for (int y = std::max(box.t, 0); y < std::min(box.b, s.height) && l < r; ++y)
      std::fill(s.row(y) + l, s.row(y) + r, kWhitePixel);
  }
  dc.drawn.clear();
}

int default_setup(HWND, const char*, uint8_t*, size_t) { return IDOK; }

}  // namespace

PrinterSetupHook printer_setup_hook = default_setup;

namespace gdi {

int print_device_caps(const Dc& dc, int index, bool* known) {
  *known = true;
  const Settings& s = dc.job->settings;
  switch (index) {
    case HORZRES: return s.page_w_px();
    case VERTRES: return s.page_h_px();
    case TECHNOLOGY: return DT_RASPRINTER;
    default: *known = false; return 0;
  }
}

void print_release(Dc& dc) {
  if (dc.job && dc.job->started) abort_document(*dc.job);
}

void* print_page_record(Dc& dc) {
  return dc.kind == DcKind::Printer && dc.job ? dc.job->record_cr : nullptr;
}

}  // namespace gdi

const PrinterDriver* find_printer_driver(const char* name) {
  if (!name) return nullptr;
  for (const PrinterDriver& d : kDrivers)
    if (strcasecmp(d.name, name) == 0) return &d;
  return nullptr;
}

HDC CreateDC(const char* driver, const char*, const char*, const uint8_t* devmode, size_t size) {
  return make_printer_dc(true, driver, devmode, size);
}

HDC CreateIC(const char* driver, const char*, const char*, const uint8_t* devmode, size_t size) {
  return make_printer_dc(false, driver, devmode, size);
}

int ExtDeviceMode(HWND owner, const char* driver, uint8_t* out, const char* device, const char*,
                  const uint8_t* in, size_t in_size, UINT mode) {
  const PrinterDriver* d = find_printer_driver(driver);
  if (!d) return -1;
  if (mode == 0) return static_cast<int>(kDevModeSize);
  Settings s = (mode & DM_MODIFY) ? read_devmode(*d, in, in_size) : defaults(*d);
  uint8_t bytes[kDevModeSize];
  write_devmode(s, bytes);
  if (mode & DM_PROMPT) {
    if (printer_setup_hook(owner, device, bytes, sizeof bytes) != IDOK) return IDCANCEL;
    // The dialog's bytes are read back through the same checks: one value out of range and the
    // whole set falls back to the defaults, not just that field.
    write_devmode(read_devmode(*d, bytes, sizeof bytes), bytes);
  }
  if ((mode & DM_COPY) && out) std::memcpy(out, bytes, sizeof bytes);
  return IDOK;
}

int Escape(HDC h, int escape, int in_size, const void* in, void* out) {
  Dc* dc = dc_of(h);
  if (!dc || dc->kind != DcKind::Printer) return 0;
  PrintJob& job = *dc->job;
  switch (escape) {
    case QUERYESCSUPPORT: {
      if (!in || in_size < 2) return 0;
      int16_t code;
      std::memcpy(&code, in, sizeof code);
      for (int e : {NEWFRAME, ABORTDOC, QUERYESCSUPPORT, SETABORTPROC, STARTDOC, ENDDOC, GETPHYSPAGESIZE})
        if (code == e) return 1;
      return 0;
    }
    case SETABORTPROC:
      job.abort_proc = in ? *static_cast<const ABORTPROC*>(in) : nullptr;
      return 1;
    case STARTDOC: return start_document(job, static_cast<const char*>(in), in_size);
    case NEWFRAME: {
      if (!job.started) return SP_ERROR;
      // Asked before the page goes out, so a 0 here keeps this page from being written at all.
      if (job.abort_proc && !job.abort_proc(h, 0)) {
        abort_document(job);
        return SP_APPABORT;
      }
      int r = emit_page(job, *dc->surface);
      // Must follow emit_page, which reads these pixels, and happens even after a failure so that
      // the surface is blank again.
      whiten_drawn(*dc);
      if (job.driver->pdf) job.new_page();
      if (r < 0) {
        if (job.abort_proc) job.abort_proc(h, static_cast<int16_t>(r));
        abort_document(job);
      }
      return r;
    }
    case ABORTDOC:
      abort_document(job);
      return 1;
    case ENDDOC: return end_document(job);
    case GETPHYSPAGESIZE:
      if (!out) return 0;
      *static_cast<POINT*>(out) = {clamp16(dc->surface->width), clamp16(dc->surface->height)};
      return 1;
    default: return 0;
  }
}

void print_set_output_dir(const std::string& dir) { output_dir_override() = dir; }

bool print_set_document_file(HDC h, const std::string& path) {
  Dc* dc = dc_of(h);
  if (!dc || dc->kind != DcKind::Printer || dc->job->started) return false;
  dc->job->document_file = path;
  return true;
}

std::string print_last_document() { return last_document(); }

bool printer_settings_read(const uint8_t* devmode, size_t size, PrinterSettings* out) {
  Settings s;
  if (!parse_devmode(devmode, size, &s)) return false;
  *out = PrinterSettings{s.orientation, s.width, s.height, s.dpi};
  return true;
}

bool printer_settings_write(const PrinterSettings& settings, uint8_t* devmode, size_t size) {
  Settings s;
  s.orientation = settings.orientation;
  s.width = settings.paper_width;
  s.height = settings.paper_height;
  s.dpi = settings.dpi;
  // The ranges are tested on the full ints, before wr16 cuts them to 16 bits: a width of 67636 is
  // refused here, where its low 16 bits would read as a good 2100.
  if (!devmode || size < kDevModeSize || !in_range(s)) return false;
  write_devmode(s, devmode);
  return true;
}

// Asked again at each STARTDOC without a chosen file, so a change counts from the next document.
// An environment variable that is set but empty is passed over.
std::string print_output_dir() {
  if (!output_dir_override().empty()) return output_dir_override();
  if (const char* env = std::getenv("QUILLSTAR_PRINT_DIR"); env && *env) return env;
  std::string cwd = current_directory();
  return cwd.empty() ? "." : cwd;
}

}  // namespace pl
