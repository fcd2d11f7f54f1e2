// The default printer's page, apart: the printing layer's own records of a
// class handler's draw message must not meet the editor's.
#include "diagram/diag_view.h"
#include "graphics/prn.h"

void diag_default_page_size(int32_t page[2]) {
  page[0] = DIAG_LETTER_WIDTH;
  page[1] = DIAG_LETTER_HEIGHT;
  MmHandle printer = 0;
  prn_default_printer(&printer);
  if (printer) prn_page_size(printer, &page[0], &page[1]);
  prn_free_printer(printer);
}
