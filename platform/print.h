// print: the built-in printer drivers, printer DCs and the printing escapes.
//
// Printers are drivers of a fixed table, looked up by name; a stored driver
// name or settings never load code. "PDF" writes one PDF file per document,
// "PNG" one PNG file per page (for tests); both write into the output
// directory (print_set_output_dir, else $QUILLSTAR_PRINT_DIR, else the
// current directory) under the document's name, cleaned of anything that is
// not a plain file name character, and never over an existing file; or to
// the file the user chose for the document (print_set_document_file). A page is
// drawn like the screen, at the driver's resolution, and goes out at NEWFRAME:
// a PNG page as its pixels; a PDF page as vector paths and real text in the
// embedded fonts, with images only for bitmaps and for raster operations
// other than copying, so that a reader can search, copy and zoom it;
// the abort procedure is called at least once a page, before it goes out, and
// an answer of 0 aborts the document. A document that is aborted, or whose
// DC is deleted before ENDDOC, leaves no file. Driver settings (a device mode)
// are the drivers' own bytes (layout in print.cpp); settings that are not
// theirs are replaced by the defaults, never trusted. Start with CreateDC.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/gdi.h"
#include "platform/kernel.h"  // IDOK, IDCANCEL

namespace pl {

// Escapes.
constexpr int NEWFRAME = 1, ABORTDOC = 2, QUERYESCSUPPORT = 8, SETABORTPROC = 9, STARTDOC = 10,
              ENDDOC = 11, GETPHYSPAGESIZE = 12;
constexpr int SP_ERROR = -1, SP_APPABORT = -2, SP_USERABORT = -3, SP_OUTOFDISK = -4, SP_OUTOFMEMORY = -5;
constexpr int SP_NOTREPORTED = 0x4000;

// The abort procedure: code 0 while printing goes well, an SP_ error code
// when output failed; answers 0 to abort the document.
using ABORTPROC = BOOL (*)(HDC dc, int16_t code);

// Printer DCs draw pages; information contexts only answer GetDeviceCaps and
// text metrics. Both take a built-in driver's name (without extension, no
// case) and its settings (null for the defaults); 0 for an unknown driver.
HDC CreateDC(const char* driver, const char* device, const char* port, const uint8_t* devmode,
             size_t devmode_size);
HDC CreateIC(const char* driver, const char* device, const char* port, const uint8_t* devmode,
             size_t devmode_size);

// Escape: NEWFRAME, ABORTDOC, ENDDOC (no data); STARTDOC (in: the document
// name, in_size bytes); SETABORTPROC (in: an ABORTPROC*); GETPHYSPAGESIZE
// (out: POINT, device pixels); QUERYESCSUPPORT (in: int16 escape; answers 1
// when supported). Answers > 0 on success, an SP_ code or 0 otherwise.
int Escape(HDC dc, int escape, int in_size, const void* in, void* out);

// Device modes.
constexpr UINT DM_UPDATE = 1, DM_COPY = 2, DM_PROMPT = 4, DM_MODIFY = 8;

struct PrinterDriver {
  const char* name;
  bool pdf;      // one PDF file a document; else PNG pages
  int dpi;       // default resolution
};
const PrinterDriver* find_printer_driver(const char* name);  // null for a name not in the table

// The driver's settings: mode 0 answers the size of its device mode; DM_COPY
// writes the settings (from `in` with DM_MODIFY, when they are the driver's)
// to `out`; DM_PROMPT first lets the user change them through
// printer_setup_hook. Answers IDOK (1), IDCANCEL, or a negative value for an
// unknown driver.
int ExtDeviceMode(HWND owner, const char* driver, uint8_t* out, const char* device, const char* port,
                  const uint8_t* in, size_t in_size, UINT mode);

// The driver's settings dialog; the default answers IDOK and changes nothing.
using PrinterSetupHook = int (*)(HWND owner, const char* device, uint8_t* devmode, size_t size);
extern PrinterSetupHook printer_setup_hook;

// The settings a device mode of the drivers holds, as a setup dialog shows
// them: the paper's size (portrait, tenths of a millimetre), the
// orientation and the resolution.
constexpr int DMORIENT_PORTRAIT = 1, DMORIENT_LANDSCAPE = 2;
struct PrinterSettings {
  int orientation;
  int paper_width, paper_height;
  int dpi;
};
// False (out untouched) when the bytes are not the drivers' or hold values
// out of range.
bool printer_settings_read(const uint8_t* devmode, size_t size, PrinterSettings* out);
// False (nothing written) when a value is out of range or the device mode too small.
bool printer_settings_write(const PrinterSettings& settings, uint8_t* devmode, size_t size);

// Where documents go.
void print_set_output_dir(const std::string& dir);
std::string print_output_dir();
// The file the printer DC's next document goes to, a host path the user
// chose: the PDF driver writes that file, replacing one of that name once
// the document has ended well; the PNG driver writes its pages beside it,
// named after it. False for a DC that is no printer's or whose document has
// started.
bool print_set_document_file(HDC dc, const std::string& path);
// Where the last document went: its PDF file, or its first PNG page; empty
// before any, and from a document's start until it has ended well.
std::string print_last_document();

}  // namespace pl
