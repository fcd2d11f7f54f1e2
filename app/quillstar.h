// quillstar: the program's wiring, apart from its entry, so that tests run
// the very program the entry runs. quillstar_bind sets up the module table,
// the shell's hooks and every subsystem's binding, the test tools' hooks
// included; quillstar_unbind undoes what must be undone when WinMain has
// returned. A host starts the platform first and stops it after.
#pragma once

// Binds every subsystem into the program; once per run, before WinMain.
// The arguments are the documents named on the command line.
void quillstar_bind(int count, const char* const* documents);
// After WinMain: forgets the key-sequence sets.
void quillstar_unbind();
