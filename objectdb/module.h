// module: the object database's entry in the module table, started in stages.
//
// One module-table entry starts four stages chained behind it: the trigger
// module, the integrity checks, the programs and the object store. Each call
// of bd_module_init takes the next stage; each of the first three stages calls
// bd_module_init again before its own work, so one call from the table runs
// all four, with their main work done in the order object store, programs,
// integrity checks, triggers. bd_module_term walks the same stages with its
// own counter; only the object store's end does any work beyond the chain,
// and the full walk makes the database ready to be started again. From its
// first stage to the end of the chain, the message formatter converts
// database values (the "^" directives of msg_format) by their types.
#pragma once

// The database (entry 9 of the module table).
void bd_module_init();
void bd_module_term();

