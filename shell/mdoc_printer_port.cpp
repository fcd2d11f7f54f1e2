// Measuring as the printer prints: while Fit runs with Printer Fit on, a
// view measures its texts on an information port of its diagram's printer,
// and gets its window's port back at the next commit.
#include <cstring>

#include "graphics/gp.h"
#include "graphics/prn.h"
#include "objectdb/base.h"
#include "objectdb/op.h"
#include "objectdb/service.h"
#include "shell/mdoc_view.h"
#include "shell/shell_desc.h"
#include "shell/shell_services.h"

namespace {

// Some view of some base has a port set aside.
bool g_ports_set_aside = false;
BdStepFn g_commit_previous = nullptr;

// The errors of the printing group: no printer, or one that cannot be reached.
constexpr ErrCode kPrintingFirst = 0x0B00, kPrintingLast = 0x0BFF;

}  // namespace

MmHandle mdoc_diagram_printer(const BdObjectKey& diagram) {
  BdValueRoom v{};
  bd_op(bd_consulter, static_cast<const BdValue*>(&diagram), mdoc_attr_named(MDOC_C_DIAGRAMME, "format_imp"),
        static_cast<BdValue*>(&v));
  MmHandle stored = 0;
  if (!v.null) std::memcpy(&stored, v.payload(), sizeof stored);
  MmHandle record = 0;
  if (stored) {
    record = prn_new_printer();
    prn_copy_printer(record, stored);
  } else {
    prn_default_printer(&record);
  }
  return record;
}

MmHandle mdoc_view_use_printer_port(MdocView* view) {
  if (view->saved_port || !shell_read_bool(&view->repres_key, mdoc_attr(MDOC_A_REPRES_QUILLS_S_CADRE_IMP))) return 0;
  MmHandle record = 0, port = 0;
  ErrCode code = err_catch([&] {
    record = mdoc_diagram_printer(view->diagram_key);
    gp_open_port(&port, GP_PORT_PRINTER_INFO, record);
  });
  if (code) {
    prn_free_printer(record);
    if (code < kPrintingFirst || code > kPrintingLast) err_raise(code);
    return 0;
  }
  view->saved_port = view->port;
  view->port = port;
  g_ports_set_aside = true;
  return port;
}

void mdoc_restore_view_port(MdocView* view) {
  if (!view->saved_port) return;
  auto record = static_cast<MmHandle>(gp_port_data(view->port)->source);
  gp_close_port(&view->port);
  prn_free_printer(record);
  view->port = view->saved_port;
  view->saved_port = 0;
}

void mdoc_restore_ports() {
  if (g_ports_set_aside) {
    MmHandle base = bd_base_current();
    for (uint32_t i = 0; i < mdoc_view_count(); ++i) {
      MdocView* v = mdoc_view_lock(mdoc_view_at(i));
      if (v->base == base) mdoc_restore_view_port(v);
      mdoc_view_release(v);
    }
    g_ports_set_aside = false;
  }
  if (g_commit_previous) g_commit_previous();
}

void mdoc_install_port_restore() { bd_hook_install<BD_SVC_COMMIT_CHECKS>(mdoc_restore_ports, &g_commit_previous); }
