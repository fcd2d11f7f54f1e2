// bench_report: the model's report printed through Util > Report's print
// path, kept in a file of its own because the printing layer's header and
// the diagram's symbol headers cannot meet in one translation unit.
#pragma once

#include "foundation/err.h"
#include "objectdb/object.h"

// A new report record on the representation with every concept it offers
// printed (each occurrence on a page of its own, the record's defaults
// otherwise), printed on the default printer with its dialogs answered
// OK, then freed; what the print raised, 0 when it printed.
ErrCode bench_print_report(const BdObjectKey& representation);
