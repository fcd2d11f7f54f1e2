// shell: the application shell and the model documents: how its files
// divide the work.
//
// The program has one application module, the model module, described by one
// ShellModuleDesc (shell_desc.h). Start-up runs from the module table's entry
// (mdoc_module_init) through the shell's main run (shell_main_run), which
// loads the compiled tables through the routine registry, binds the
// presentation schema into the descriptor, installs the change subscriptions,
// sends every class its start message, opens the panes and runs the message
// loop; shut-down sends every class its end message, last to first
// (shell_main.h). One way in, one way out: every window event of the frame
// and of the model windows enters through shell_frame_handler and
// mdoc_window_handler (mdoc_frame.h), every error that escapes a handler
// leaves through shell_report_error (shell_services.h).
//
// | file               | holds                                                     |
// |--------------------|-----------------------------------------------------------|
// | shell_desc         | the module descriptor, the schema caches and their values |
// | shell_registry     | routine numbers to the program's functions                |
// | shell_main         | module start-up, the main run and shut-down               |
// | shell_hooks        | what the shell calls of the subsystems built later        |
// | shell_services     | error reports, About, Undo/Redo, searches, sequences      |
// | shell_textview     | the text file viewer and the text windows of streams      |
// | mdoc_frame         | the frame and model-window handlers and their triggers    |
// | mdoc_doc           | New, Open, Save, Close, the file list, defaults of objects|
// | mdoc_view          | the view records of diagrams and their registry           |
// | mdoc_query         | the query library over the diagram objects                |
//
// A reader starts with shell_main.cpp, then mdoc_doc.cpp.
#pragma once

#include "shell/mdoc_doc.h"
#include "shell/mdoc_frame.h"
#include "shell/mdoc_query.h"
#include "shell/mdoc_view.h"
#include "shell/shell_desc.h"
#include "shell/shell_hooks.h"
#include "shell/shell_main.h"
#include "shell/shell_registry.h"
#include "shell/shell_services.h"
