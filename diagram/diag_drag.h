// diag_drag: dragging the selection onto another object.
//
// The press selects the object under the mouse; the outline of the whole
// selection follows the mouse in NOT-XOR; a candidate under the mouse is
// inverted while the drop test accepts it; a release over an accepted target
// runs the action. Press handling, the tests and the action are the caller's,
// so the facility knows nothing of the kinds. Mode 0 keeps the drag in the
// view's window, in world coordinates; any other mode tracks over the frame
// in screen coordinates and may end in another diagram window. Only the
// press's selection change and the action change data, each one transaction.
// The merge of symbols (diag_drag_merge) is its user: all dragged objects of
// one listed kind sharing one value of its link attribute, dropped on an
// unselected object of that kind with that value. Start with
// diag_drag_selection.
#pragma once

#include <cstdint>

#include "graphics/geo.h"
#include "objectdb/meta.h"
#include "objectdb/value.h"
#include "windowing/win.h"

struct MdocView;
struct DiagDragRecord;

// The merge's table: a kind, the link its objects must share, the argument
// and the action (null: diag_drag_default_action).
using DiagMergeFn = void (*)(const BdObjectKey* target_kind, const BdObjectKey* selected_kind);
using DiagDragAction = void (*)(const BdObjectKey* diagram, const BdObjectKey* target_kind, DiagMergeFn argument);
struct DiagDragKind {
  const MetaClassRecord* cls;
  const MetaAttributeRecord* link;
  DiagMergeFn argument;
  DiagDragAction action;
};

using DiagDragTest = int16_t (*)(DiagDragRecord* record, void* data);
using DiagDragCall = void (*)(DiagDragRecord* record, void* data);

// The state of one drag.
struct DiagDragRecord {
  uint16_t etat;
  uint16_t other_window;  // released in another diagram window
  uint16_t mode;
  pl::HWND window;        // the tracking window
  DiagDragTest drop;
  MdocView* view;
  void* data;
  BdObjectKey target;       // the accepted target's rep_graphique; null for none
  BdObjectKey target_kind;
  MmHandle port;            // of the tracking window
  GeoRect start_outline;
  GeoRect outline;          // in the tracking window's coordinates
  GeoPoint start;
  GeoPoint current;
  BdObjectKey highlighted;  // the target inverted on the screen, and where
  MmHandle highlighted_port;
  GeoRect highlighted_rect;
  uint16_t nothing_highlighted;
  uint16_t cancelled;
  MdocView* candidate;      // the view under the mouse (locked in a nonzero mode)
};

// The grown outline of a zero height or width: 100 each side.
constexpr int32_t DIAG_DRAG_GROW = 100;

void diag_drag_selection(MdocView* view, GeoPoint point, uint16_t etat, void* data, DiagDragTest start,
                         DiagDragTest drop, DiagDragCall action, uint16_t mode);
void diag_drag_merge(MdocView* view, GeoPoint point, uint16_t etat, const DiagDragKind* kinds, uint16_t count);
// The merge's parts.
int16_t diag_drag_same_link_start(DiagDragRecord* record, void* data);
int16_t diag_drag_same_link_drop(DiagDragRecord* record, void* data);
void diag_drag_call_action(DiagDragRecord* record, void* data);
// In one transaction: the function for each selected object, then its
// representation deleted.
void diag_drag_default_action(const BdObjectKey* diagram, const BdObjectKey* target_kind, DiagMergeFn fn);
// The outline an outline is tracked as: a zero height or width grown by 100.
GeoRect diag_drag_visible_outline(const GeoRect& r);

// Opens the object's data-entry screen, owned by the view's window, on its
// comment page: the last page whose DIALOG is one of the comment pages
// (6000 to 6010), else the first. Without a block, the first main block of
// the object's class is used (its last block when none is main).
struct EcranBlock;
constexpr uint16_t DIAG_COMMENT_PAGE_FIRST = 6000, DIAG_COMMENT_PAGE_LAST = 6010;
void diag_open_comment_page(MdocView* view, const BdValue* object, EcranBlock* block);
