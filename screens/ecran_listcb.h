// ecran_listcb: the screen-specific row routines that the application shell
// installs once the compiled screens are loaded.
//
// The one installed at start-up fills the list of a project's representations
// (the occurrence list bound to represent.le_projet in the block
// tvkpre_represent of the screen e11representations). The compiled screens
// describe no occurrence lists yet, so there is nothing to install it on: the
// call is made in its place in the start-up order and finds no such field.
#pragma once

// The start-up step (after the compiled tables are loaded).
void ecran_install_list_callbacks();
