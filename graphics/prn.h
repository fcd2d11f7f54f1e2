// prn: printer records, the printers of WIN.INI, print jobs and the page loop of a diagram.
//
// A printer is named and configured by a PrinterRecord block (layout in
// prn.cpp): device, driver and port names as WIN.INI [devices] lists them,
// the page size, the driver's settings and the printer's own font list. The
// driver a record names is only ever looked up in the platform's table of
// built-in drivers (platform/print.h); a stored name that is not there makes
// no settings and no context, and nothing is ever loaded as code. A record's
// settings bytes are kept as they came and handed only to the driver, which
// takes them only when they are its own. Records that come from outside (a
// model file, the clipboard) enter through prn_printer_from_bytes, which
// checks every length and count; every reader of a record bounds itself to
// the block, so even a damaged record in memory is never read past its end.
// Records are never shared: each holder owns its copy. prn_install sets the
// graphics port's printer hooks, so that printer ports (gp.h, kinds 1 and 4)
// open through prn_open_device. The page loop prints a diagram through what
// the shell and the diagram editor give (PrnDiagramServices, defaults doing
// nothing), the pages down each column first. Start with prn_make_printer,
// then prn_print_diagram_pages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/err.h"
#include "foundation/mm.h"
#include "graphics/geo.h"
#include "graphics/gp.h"

// Limits of a record's fields and of the printer list.
constexpr int PRN_DEVICE_SIZE = 33;  // a device name with its NUL
constexpr int PRN_DRIVER_SIZE = 9;
constexpr int PRN_PORT_SIZE = 42;
constexpr uint32_t PRN_RECORD_FIXED = 96;  // the record without settings, with its font word
constexpr int PRN_LIST_MAX = 10;           // printers listed by the printer dialog
constexpr int PRN_DEVICES_BYTES = 256;     // bytes of [devices] key names read
constexpr int PRN_DOC_NAME_SIZE = 32;

// The page of a record without a page width: 203 x 254 mm.
constexpr int32_t PRN_DEFAULT_PAGE_W = 20300, PRN_DEFAULT_PAGE_H = 25400;

// Texts (STRING ids); "%s" stands for the device name.
constexpr uint16_t PRN_S_CANNOT_ACCESS = 100;
constexpr uint16_t PRN_S_NO_PRINTER = 101;
constexpr uint16_t PRN_S_GLOBAL_SETUP = 102;
constexpr uint16_t PRN_S_PAGE_CHANGED = 103;
constexpr uint16_t PRN_S_SELECTED = 105;
constexpr uint16_t PRN_S_ON = 106;
constexpr uint16_t PRN_S_CANCELED = 107;
constexpr uint16_t PRN_S_OUT_OF_DISK = 108;
constexpr uint16_t PRN_S_OUT_OF_MEMORY = 109;

// Icons of prn_message.
constexpr int16_t PRN_ICON_NONE = 0, PRN_ICON_STOP = 1, PRN_ICON_WARNING = 2;

// One print operation.
struct PrnJob {
  MmHandle printer = 0;   // the printer record, owned by the job
  int16_t first_page = 0;
  int16_t last_page = -1;  // 65535 as unsigned: no limit
  int16_t copies = 1;
  GpCancelProc cancel = nullptr;  // asked at every end of page and by the abort procedure
  int32_t context = 0;
  char document[PRN_DOC_NAME_SIZE] = {};
  std::string document_file;  // the file the user chose (a program text); empty: the driver's own place
};

// One entry of the printer list: a device of [devices] and its first port.
struct PrnListEntry {
  char device[PRN_DEVICE_SIZE];
  char port[PRN_PORT_SIZE];
};

// Records.
MmHandle prn_new_printer();  // an empty record; memory errors
// A record for the device: silently (the driver's default settings), or
// prompting through the driver's setup (changing current's settings when
// given). Silent calls always answer a record; prompting ones 0 when the
// device or its driver is missing or the user cancelled.
MmHandle prn_make_printer(const char* device, MmHandle current, bool silent);
// Looks the record's device up in [devices]: fills driver and port, or with
// check answers 0 unless both are unchanged. 1 found.
int16_t prn_lookup_device(MmHandle record, bool check);
// A printer DC (dc true) or information context for the record, 0 on
// failure; stores the page size it reports and, when the record has none,
// the printer's font list. The caller deletes it.
pl::HDC prn_create_dc(MmHandle record, bool dc);
void prn_default_printer(MmHandle* out);            // [windows] device=, silently, with its page size
void prn_copy_printer(MmHandle dst, MmHandle src);  // dst becomes a copy of src; memory errors
void prn_free_printer(MmHandle record);             // nothing for 0
// The page size; 0 (and a 203 x 254 mm page) when the record has no width.
int16_t prn_page_size(MmHandle record, int32_t* width, int32_t* height);
// A new record from stored bytes, or 0 when their lengths and counts do not hold.
MmHandle prn_printer_from_bytes(const uint8_t* bytes, size_t size);
// Field readers, each cut to its field and NUL-ended.
void prn_device_name(MmHandle record, char out[PRN_DEVICE_SIZE]);
void prn_driver_name(MmHandle record, char out[PRN_DRIVER_SIZE]);
void prn_port_name(MmHandle record, char out[PRN_PORT_SIZE]);
// The record's font list as a new GpFontList block, 0 when it has none.
MmHandle prn_font_list(MmHandle record);

// The printers of WIN.INI [devices], in order, at most PRN_LIST_MAX; answers
// the count and in *current the index of device (-1 when not listed).
int prn_list_printers(PrnListEntry out[PRN_LIST_MAX], const char* device, int* current);

// Messages: STRING id with its one "%s" replaced by arg, shown with an OK
// button and the icon through prn_alert_hook (default: the system box).
void prn_message(uint16_t id, const char* arg, int16_t icon);
extern void (*prn_alert_hook)(const char* text, int16_t icon);

// The graphics port's printer hooks (call once at start-up, after gp_startup).
void prn_install();
// Opens the device of a printer port: kind 1 on a PrnJob, kind 4 on a record.
bool prn_open_device(int16_t kind, uintptr_t source, GpPrinterDevice* out);

// Pages.
void prn_start_page(MmHandle port);  // nothing
int16_t prn_end_page(MmHandle port);  // sends the page out; answers the port's abort flag
// The abort procedure of printer DCs: 1 go on, 0 abort.
pl::BOOL PRINTPROC(pl::HDC dc, int16_t code);

// What printing needs of the shell's view of a diagram and of the diagram
// editor. `view` is the shell's MdocView. The defaults do nothing: no text
// edits, colour printing off, no stored printer, no pages, no representation,
// no view of a diagram, the program's own font slots for any view, and no
// model file.
struct PrnRepresentation {
  uint32_t object;        // whose class handler draws it
  GeoRect rect;
  uint32_t value;         // the further value handed to the handler
  const GpColour* line;   // null when the stored colour is null
  const GpColour* fill;
  const GpColour* text;
};
// The draw message (3) of a class handler.
constexpr int16_t RG_MSG_DRAW = 3;
struct RgDrawMessage {
  int16_t code;
  MmHandle port;
  const GeoRect* rect;
  const GpColour* line;
  const GpColour* fill;
  const GpColour* text;
  const uint32_t* value;
  void* view;
};
using PrnRepVisit = void (*)(void* context, const PrnRepresentation& rep);
// The font slots of a view's module, as the diagram Fonts dialog reads them:
// the number of the first slot, the string list of slot names and display
// orders (two entries a slot from that number on), and a slot left out.
constexpr uint16_t PRN_FONT_FIRST_SLOT = 10080;
constexpr uint16_t PRN_FONT_SLOT_NAMES = 20090;
constexpr uint16_t PRN_FONT_NO_SLOT = 0;  // leaves nothing out
struct PrnFontSlots {
  uint16_t first;
  uint16_t names;
  uint16_t left_out;
};
struct PrnDiagramServices {
  void (*end_text_edits)(void* view);
  bool (*colour_printing)(void* view);               // repres_quills.s_couleur_imp
  MmHandle (*stored_printer)(void* view);             // a new record: diagramme.format_imp, else the default
  void (*store_page_setup)(void* view, MmHandle record, int32_t width, int32_t height);  // one transaction
  void (*window_title)(char* buffer, size_t size, void* view);
  void (*number_text)(char* buffer, size_t size, void* view);  // diagramme.numero, "" when null
  void (*pages)(void* view, int32_t* across, int32_t* down);
  void (*save_view)(void* view);                      // keeps the measuring port and the zoom
  void (*measure_on)(void* view, MmHandle port);      // the printer port at 1:1
  void (*restore_view)(void* view);
  // Query 1: the visible representations lying in the world rectangle, in drawing order.
  void (*each_representation)(void* view, const GeoRect& r, PrnRepVisit visit, void* context);
  // The class handler of the object's representation kind, with message 3.
  void (*draw)(uint32_t object, const RgDrawMessage& message);
  // The locked view of the diagram whose object key is given, or null.
  void* (*view_of_object)(const void* diagram);
  // Unlocks the view and gives its module's font slots (for a null view too).
  void (*release_view)(void* view, PrnFontSlots* slots);
  void (*model_file)(char* buffer, size_t size, void* view);  // the path of the view's model file, "" when never saved
};
extern PrnDiagramServices prn_diagram_services;

// Printing a diagram.
void prn_document_name(char out[PRN_DOC_NAME_SIZE], void* view);  // "title[number]"
// Prints the job's range and copies of the view's pages; with take_stored
// the diagram's stored printer replaces the job's. 1 when cancelled or failed.
// Errors other than 2817 pass on, after the document is dropped and the view restored.
int16_t prn_print_diagram_pages(PrnJob* job, void* view, bool take_stored);
