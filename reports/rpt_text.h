// rpt_text: the text file of Save Report As.
//
// The report is written to a scratch file "SCRATCH.<n>" in the chosen
// file's folder, which replaces the chosen file only when the whole report
// was written; a write error is reported once, stops the generation after
// the current occurrence and leaves the chosen file as it was. Texts are
// written as they are (the program's character set); line ends are CR LF,
// columns are separated by tabs. Start with rpt_text_open.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/file.h"

// The Save As dialog (prompt STRING 1108, default name list 1000 item 12,
// extension of list 3025): 1 with a new reference in *out, 0 when cancelled.
uint16_t rpt_text_choose_file(FileRef* out);
// Opens the scratch file beside target: 1 copy, or 0 after a reported error.
int16_t rpt_text_open(FileRef target);
// Closes the scratch file and puts it in the target's place, or deletes it
// when the generation stopped or failed.
void rpt_text_close(bool failed);
