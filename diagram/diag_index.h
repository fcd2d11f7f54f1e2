// diag_index: the editor's indexes over two stored facts: which objects of a
// diagram are selected, and which names a model's entities and
// relationships bear.
//
// Every new symbol first deselects everything and, for a new object, looks
// for a free default name; both must cost what is selected and what bears
// the name, not the size of the drawing or of the model. The facts stay in
// the object store (est_select of a rep_graphique, nom of an ent_ass), where
// undo, redo and an abandoned transaction change them like any value, so an
// index is never the truth: per open base it holds at least every object
// that may answer (each rep_graphique the create service made, its flag
// null, or whose est_select was last written anything but false; each
// ent_ass under every name it was given), and each answer reads again the
// objects it names and drops those that no longer hold. The store's create
// and write services feed the indexes; a base's index is made anew from its
// class extent at the next question when it was never made or a log was
// swapped since (bd_log_swaps), and goes with its base. The services are
// hooked at the first question, and again after the store restarted.
// Every function works on the current base. Start with diag_maybe_selected.
#pragma once

#include <cstdint>
#include <vector>

#include "objectdb/service.h"
#include "objectdb/value.h"

// The diagram's objects whose est_select is not false (true, or null as a
// new object's is until its commit), in the order of their handles.
std::vector<BdObjectKey> diag_maybe_selected(const BdValue* diagram);
// Those of them whose est_select is true.
std::vector<BdObjectKey> diag_selected(const BdValue* diagram);
// 1 when an ent_ass of the model bears the name, compared without case as
// the model's identifiers are.
uint16_t diag_name_in_use(const BdValue* model, const char* name);
// Whether the handler is in the store's write service: a store that started
// again has none of the handlers the editor's indexes hooked.
bool diag_write_hooked(BdWriteFn handler);
