/*
 * Steps two call counters through a start and an end of four stages, each call doing the work of
 * one. A counter moves on before its stage runs, so a stage that calls back in reaches the next
 * stage and not itself. The first stage also installs services and takes over the formatter's
 * value text; the last end stage gives that back, if there was one, and zeroes both counters.
 */
#include "objectdb/module.h"

#include "foundation/msg.h"
#include "objectdb/base.h"
#include "objectdb/integrity.h"
#include "objectdb/prog.h"
#include "objectdb/service.h"
#include "objectdb/trans.h"
#include "objectdb/trigger.h"
#include "objectdb/value.h"

namespace {

uint16_t g_init_calls = 0;
uint16_t g_term_calls = 0;
// The formatter's text of database values from before the start, put back at the end.
uint16_t (*g_previous_value_text)(const BdValue*, char*, size_t) = nullptr;

enum Stage : uint16_t { kTriggers = 0, kChecks = 1, kPrograms = 2, kStore = 3 };

}  // namespace

void bd_module_init() {
  switch (g_init_calls++) {
    case kTriggers:
      bd_trigger_module_init();
      bd_hook_install<BD_SVC_COPY>(bd_value_copy, nullptr);
      bd_hook_install<BD_SVC_LIKE>(bd_value_like, nullptr);
      bd_trans_install_services();
      // Saved before the next line overwrites it, or the old function would be lost.
      g_previous_value_text = msg_bd_value_text_hook;
      msg_bd_value_text_hook = bd_value_message_text;
      break;
    case kChecks:
      bd_checks_init();
      break;
    case kPrograms:
      bd_prog_module_init();
      break;
    case kStore:
      bd_store_init();
      break;
    default:
      break;
  }
}

void bd_module_term() {
  switch (g_term_calls++) {
    case kTriggers:
      bd_trigger_module_term();
      break;
    case kChecks:
      bd_checks_term();
      break;
    case kPrograms:
      bd_prog_module_term();
      break;
    case kStore:
      bd_store_term();
      if (g_previous_value_text) msg_bd_value_text_hook = g_previous_value_text;
      // The whole chain has ended: a later start begins at the first stage.
      g_init_calls = g_term_calls = 0;
      break;
    default:
      break;
  }
}
