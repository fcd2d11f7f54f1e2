// diag_paint_cache: what a paint of a diagram reads, read once and kept.
//
// Every paint of a diagram window walks all the diagram's objects in drawing
// order and reads of each its surface, hidden and outlined flags, colours
// and kind object, then each kind's draw reads its own texts and points,
// only to skip most objects when the update rectangle is small, or to draw
// them all at fit. This module keeps both per base: the rows of each
// diagram's walk, and the values each draw derives (diag_paint_memo), so
// that a repaint costs a pass over memory and the drawing itself. The
// stored objects stay the truth and nothing kept is ever trusted stale:
// the store's write service marks a row whose drawn values were written
// (the next paint reads it again) and drops every kept value that read the
// written object, or either end of a written link; a create of a
// rep_graphique, a delete of one of the diagram's objects, their kind
// objects or their diagram, a write of what places an object in the drawing
// order (its diagram, its numero, a link that mirrors one of them) drops the
// base's rows and values; an undo, redo or abandoned transaction
// (bd_log_swaps) drops them at the next question; they go with their base.
// Rows are made only outside a transaction, when the drawing order's key
// holds every object: inside one, a diagram without rows is walked in the
// store. The services are hooked at the first question, and again after
// the store restarted. Start with diag_paint_rows, then diag_paint_memo.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "graphics/geo.h"
#include "graphics/gp.h"
#include "objectdb/value.h"

struct MetaClassRecord;

// One object of a diagram as the paint reads it (a null value is not there).
struct DiagPaintRow {
  MmHandle object = 0;        // the rep_graphique
  BdObjectKey kind{};         // its le_role
  const MetaClassRecord* kind_class = nullptr;
  GeoRect surface{};
  int16_t outlined = 0;       // est_evidence
  bool has_surface = false;
  bool visible = false;       // est_cache there and false
  bool has_fore = false, has_back = false, has_text = false;
  GpColour fore{}, back{}, text{};
};
using DiagPaintRows = std::vector<DiagPaintRow>;

// The rows of the diagram of the current base, in drawing order, every
// marked row read again; null when there are none to trust now (inside a
// transaction before they were made, or while bypassed), when the caller
// walks the store. Raises what reading the store raises.
std::shared_ptr<const DiagPaintRows> diag_paint_rows(const BdValue* diagram);
// The indexes in rows (what diag_paint_rows answered for the diagram) of
// the objects whose est_select is true, ascending: the selected objects in
// drawing order, found through the selection's index.
std::vector<uint32_t> diag_paint_selected_rows(const BdValue* diagram, const DiagPaintRows& rows);
// While on, diag_paint_rows answers null, diag_paint_memo runs make()
// every time and nothing is kept: every paint reads the store (the pictures
// with and without what is kept are compared so).
void diag_paint_rows_bypass(bool on);
// How many times rows were made from the store since the run began.
uint32_t diag_paint_rows_made();

// What a draw derives from the store for one object (its title, an arc's
// visible points ...), made by make() and kept under the object, the slot
// and the caller's signature of what else make() took (the view's choices),
// until an object make() read is written or deleted, or a link make()
// read, or one to an object it read, is written. Every read of make() goes
// through the store's read service, which records them; a walk of a link
// list does not, so make() reads the list's holder besides. Inside a commit,
// a change walk or another make(), while bypassed, or with no base, make()
// runs and nothing is kept; so outside a DiagPaintKeeping. Raises what
// make() raises.
using DiagMemoMake = std::shared_ptr<const void> (*)(void* context);
std::shared_ptr<const void> diag_paint_memo_any(MmHandle object, uint16_t slot, uint64_t signature,
                                                DiagMemoMake make, void* context);
template <class T, class F>
std::shared_ptr<const T> diag_paint_memo(MmHandle object, uint16_t slot, uint64_t signature, F make) {
  auto run = [](void* f) -> std::shared_ptr<const void> { return std::make_shared<const T>((*static_cast<F*>(f))()); };
  return std::static_pointer_cast<const T>(diag_paint_memo_any(object, slot, signature, run, &make));
}
// While one lives (a paint's walk), diag_paint_memo keeps what it makes;
// otherwise make() runs every time. Hooks the services when they are not.
class DiagPaintKeeping {
 public:
  DiagPaintKeeping();
  ~DiagPaintKeeping();
  DiagPaintKeeping(const DiagPaintKeeping&) = delete;
  DiagPaintKeeping& operator=(const DiagPaintKeeping&) = delete;
};
// The slots.
constexpr uint16_t DIAG_MEMO_ARC_LINE = 1, DIAG_MEMO_SYMBOL_TITLE = 2, DIAG_MEMO_ATTRIBUTES = 3,
                   DIAG_MEMO_TEXT_RECT = 4;
// How many values make() made and kept since the run began.
uint32_t diag_paint_memo_made();
