#include "bench/bench_report.h"

#include "reports/rpt.h"
#include "reports/rpt_print.h"
#include "reports/rpt_scope.h"
#include "windowing/rap.h"

struct PrnJob;
extern int16_t (*rap_play_printer_dialog)(PrnJob* job);

namespace {
int16_t printer_ok(PrnJob*) { return 0; }
}  // namespace

ErrCode bench_print_report(const BdObjectKey& representation) {
  RptParameters* r = nullptr;
  ErrCode code = err_catch([&] {
    r = rpt_new_parameters(representation, RPT_UNIT_CM);
    rpt_scope_send(r, r->scope, RPT_SCOPE_APPLY);
    for (RptConceptEntry& c : r->concepts)
      if (c.flags & RPT_C_IN_SCOPE) c.flags |= RPT_C_PRINTED;
    rap_play_printer_dialog = printer_ok;
    rap_playing = 1;
    rpt_print_report(0, r);
  });
  // Outside the catch, so the flag is cleared even after an error.
  rap_playing = 0;
  // An error raised while freeing is dropped, so the caller still gets the print's own code.
  if (r) err_catch([&] { rpt_free_parameters(r); });
  return code;
}
