/*
 * Takes the program from its entry point to its exit code by way of two static tables, one of
 * window classes and one of modules. WinMain stores the instance and version before anything else
 * runs, so modules can read them through the accessors while they initialise. The initialised
 * flags in the module table are what links start-up to shut-down: one half sets them and the other
 * reads them to decide what to undo. Procedures, hooks and module bindings therefore have to be in
 * place before WinMain is entered.
 */
#include "foundation/app.h"

#include "foundation/arr.h"
#include "foundation/file.h"
#include "foundation/intl.h"
#include "foundation/mm.h"
#include "foundation/msg.h"
#include "foundation/res_image.h"
#include "foundation/trk.h"
#include "platform/kernel.h"
#include "platform/stock.h"
#include "platform/wndclass.h"

namespace {

pl::HINSTANCE g_instance = 0;
uint16_t g_version = 0;

// Stands in for a missing function, so the table loops and the main-run hook can be called without
// a null test.
void nothing() {}

// The module table in its binding order. Places left to higher subsystems do
// nothing until app_module_bind fills them.
AppModule g_modules[APP_MODULE_COUNT] = {
    {app_intl_module_init, app_intl_module_term, 0},  // intl pictures
    {mm_module_init, mm_module_term, 0},  // memory manager
    {arr_module_init, arr_module_term, 0},  // paged arrays
    {res_image_module_init, res_image_module_term, 0},  // compiled-table images
    {nothing, nothing, 0},              // query-program arena
    {val_module_init, val_module_term, 0},  // base utilities
    {file_module_init, file_module_term, 0},  // file layer
    {nothing, nothing, 0},              // graphics port
    {nothing, nothing, 0},              // object database
    {nothing, nothing, 0},              // window manager
    {nothing, nothing, 0},              // application shell
    {nothing, nothing, 0},              // screen engine
    {nothing, nothing, 0},              // repository documents
    {trk_module_init, trk_module_term, 0},  // resource tracker
};

// The class table: name, and what differs from the common record.
struct ClassRow {
  const char* name;
  uint16_t icon;        // icon resource, 0 none
  uint16_t menu;        // class menu resource, 0 none
  bool own_dc;
  bool arrow_cursor;
  bool window_colour;   // background of the system window colour
};

// Row i is registered with app_class_procs[i], so the two arrays must keep the same order.
constexpr ClassRow kClasses[APP_CLASS_COUNT] = {
    {"DESKTOP", 1, 1, false, true, false},
    {"FENETRE", 2, 0, true, false, false},
    {"PALETTE", 0, 0, false, true, false},
    {"SURFACE", 0, 0, false, true, true},
    {"DESSIN", 0, 0, false, true, false},
    {"POPUP", 0, 0, false, true, true},
    {"CASIER", 0, 0, false, true, false},
};

bool register_classes(pl::HINSTANCE instance) {
  for (int i = 0; i < APP_CLASS_COUNT; ++i) {
    const ClassRow& row = kClasses[i];
    pl::WNDCLASS wc{};
    wc.style = pl::CS_DBLCLKS | pl::CS_SAVEBITS;
    // The procedure is copied into the class here, so a later change to app_class_procs does not
    // reach a class already registered.
    wc.lpfnWndProc = app_class_procs[i];
    wc.cbWndExtra = 4;
    wc.hInstance = instance;
    // With a null class cursor Windows sets no shape itself, so windows of such a class must set
    // their own when the mouse moves over them.
    wc.hCursor = row.arrow_cursor ? pl::LoadCursor(0, pl::IDC_ARROW) : 0;
    // Windows accepts a system colour index in place of a brush only with 1 added, which keeps
    // colour 0 distinct from a null brush.
    wc.hbrBackground = row.window_colour ? static_cast<pl::HBRUSH>(pl::COLOR_WINDOW + 1)
                                         : pl::GetStockObject(pl::WHITE_BRUSH);
    wc.lpszClassName = row.name;
    if (row.icon) wc.hIcon = pl::LoadIcon(instance, pl::MAKEINTRESOURCE(row.icon));
    if (row.menu) wc.lpszMenuName = pl::MAKEINTRESOURCE(row.menu);
    if (row.own_dc) wc.style |= pl::CS_OWNDC;
    if (!pl::RegisterClass(wc)) return false;
  }
  return true;
}

}  // namespace

pl::WNDPROC app_class_procs[APP_CLASS_COUNT] = {
    pl::DefWindowProc, pl::DefWindowProc, pl::DefWindowProc, pl::DefWindowProc,
    pl::DefWindowProc, pl::DefWindowProc, pl::DefWindowProc,
};

void (*shell_main_run_hook)() = nothing;

const char* app_class_name(int index) {
  return index >= 0 && index < APP_CLASS_COUNT ? kClasses[index].name : nullptr;
}

pl::HINSTANCE app_instance() { return g_instance; }
uint16_t app_windows_version() { return g_version; }

int16_t WinMain(pl::HINSTANCE instance, pl::HINSTANCE previous, const char*, int) {
  g_instance = instance;
  uint32_t v = pl::GetVersion();
  // GetVersion puts the major number in the lowest byte and the minor in the next. Swapping them
  // lets versions compare as plain numbers: 3.10 arrives as 0x0A03 and is kept as 0x030A.
  g_version = static_cast<uint16_t>((v & 0xFF) << 8 | ((v >> 8) & 0xFF));
  if (previous == 0 && !register_classes(instance)) return -1;
  return app_run();
}

ErrCode app_run() {
  ErrCode result = 0;
  ErrCode code = err_catch([] {
    app_modules_init();
    shell_main_run_hook();
  });
  if (code) {
    result = code;
    err_show(code);
  }
  // Runs even after a failed start or main run, so modules that did start are still shut down. If
  // both halves fail, both errors are shown and the later code is returned.
  code = err_catch(app_modules_term);
  if (code) {
    result = code;
    err_show(code);
  }
  return result;
}

void app_modules_init() {
  for (AppModule& m : g_modules) {
    m.init();
    // Set only after init returns. If the fourth initialiser raises an error, flags 1 to 3 are set
    // and shut-down calls those three, from 3 to 1.
    m.initialised = 1;
  }
}

void app_modules_term() {
  for (int i = APP_MODULE_COUNT - 1; i >= 0; --i)
    if (g_modules[i].initialised) g_modules[i].term();
}

void app_module_bind(int position, void (*init)(), void (*term)()) {
  // Positions count from 1, so 14 fills g_modules[13]; anything outside 1 to 14 is ignored without
  // an error.
  if (position < 1 || position > APP_MODULE_COUNT) return;
  AppModule& m = g_modules[position - 1];
  m.init = init ? init : nothing;
  m.term = term ? term : nothing;
}

AppModule* app_module_table() { return g_modules; }

void app_modules_reset() {
  for (AppModule& m : g_modules) m.initialised = 0;
}
