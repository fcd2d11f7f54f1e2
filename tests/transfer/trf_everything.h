// The transfer record of a whole model for the tests and the benchmarks
// that export a model and read it back: every concept and descriptor, and
// positions in centimetres, the one unit that carries hundredths of a
// millimetre exactly.
#pragma once

#include "expert/exp.h"
#include "shell/mdoc_view.h"
#include "transfer/trf_params.h"

namespace trf_test {

inline TrfParameters everything(MdocView* v) {
  TrfParameters r;
  trf_params_defaults(&r);
  trf_contents_build(&r);
  r.position_unit = TRF_UNIT_CM;
  r.model = exp_key_value(&v->repres_key);
  r.project = exp_key_value(&v->project_key);
  return r;
}

}  // namespace trf_test
