#include "diagram/diag.h"

#include "shell/shell_desc.h"
#include "shell/shell_hooks.h"

namespace {

void install() {
  mdoc_module_desc.layers = rg_layer_table;
  rg_query_cache_clear();
  rg_install_class_handlers();
}

}  // namespace

void diag_bind_shell() {
  diag_install_class_handlers = install;
  diag_paint_hook = diag_paint;
}
