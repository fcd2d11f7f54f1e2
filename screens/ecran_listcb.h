// ecran_listcb: the screen-specific row routines that the application shell
// installs once the compiled screens are loaded.
//
// The one installed at start-up fills the list of a project's representations
// (the occurrence list bound to represent.le_projet in the block
// tvkpre_represent of the screen e11representations): every representation
// of the project, a model's own and a diagram's included, in the order of
// its name and version.
#pragma once

#include "foundation/mm.h"
#include "screens/ecran.h"

// The start-up step (after the compiled tables are loaded); 2304 when the
// compiled screens lack the list.
void ecran_install_list_callbacks();

// The row routine of the project's representations: a paged array of
// object handles, 0 when none is listed.
MmHandle ecran_project_representation_rows(EcranInstance* inst, ResCell* list, void* value,
                                           EcranFieldState* fs);
