#include "screens/ecran_listcb.h"

// The compiled screens hold no occurrence list fields yet (their tables are
// written empty), so the block tvkpre_represent has no list to receive the
// row routine of the project's representations.
void ecran_install_list_callbacks() {}
