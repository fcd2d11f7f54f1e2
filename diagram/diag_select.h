// diag_select: the commands that act on the selection of a diagram at once.
//
// Duplicate, Straighten Arcs, Fit, Reposition Labels, Clear and Restore to
// Default Size walk the selected objects and ask each kind's class to act or
// to consent; Outline, Remove Outline, Hide and Show All write the objects'
// flags; the move of a dragged selection and the magnifying-glass and
// comment tools send their messages here. Each command is one transaction,
// so one undo step, and the windows follow through the change
// notifications. The selected objects are collected before any is acted on,
// so a handler that deletes or copies never disturbs the walk.
//
// Restore to Default Size has a dispatch of its own: its code (101) means
// "may this occurrence be shown" to the screen engine, which sends it to the
// same class slots. The size is therefore never asked through that slot:
// a kind that resizes itself registers with rg_set_default_size, and
// mdoc_batch_command sends 101 only there, so no screen can ever resize a
// symbol. Start with mdoc_batch_command.
#pragma once

#include <cstdint>

#include "graphics/geo.h"
#include "foundation/mm.h"
#include "objectdb/value.h"
#include "windowing/win.h"

struct MdocView;
struct RgMoveMessage;

// The resizing of a kind to its default size, by kind class (null: none).
using RgDefaultSize = uint16_t (*)(const BdObjectKey* kind, BdObjectKey* rep, MdocView* view);
void rg_set_default_size(const char* kind_class, RgDefaultSize routine);
uint16_t rg_default_size(const BdValue* kind, BdObjectKey* rep, MdocView* view);  // 0 when the kind has none

// Deletes a representation, its kind object (a handle; 0 none), which
// cannot live without it, and the kind's partner object (the figure of an
// rg_figure, the line of an rg_ligne, ...); an entity's or relationship's
// symbol takes the lines of its arcs with their texts, an arc's line its
// texts; the kind's own triggers remove what else hangs on them.
void diag_delete_representation(const BdObjectKey& rep, uint32_t kind);

// The batch commands: RG_MSG_DUPLICATE, RG_MSG_STRAIGHTEN, RG_MSG_FIT,
// RG_MSG_REPOSITION_LABELS, RG_MSG_CAN_DELETE, RG_MSG_DEFAULT_SIZE.
void mdoc_batch_command(MdocView* view, uint16_t code);
void mdoc_outline(MdocView* view, uint16_t on);
void mdoc_hide_objects(const BdObjectKey* diagram);
// Hides one object when its kind allows it (RG_MSG_CAN_HIDE), in the
// caller's transaction.
void mdoc_hide_object(const BdObjectKey* rep, const BdObjectKey* kind);
void mdoc_show_all(const BdObjectKey* diagram);
// Select All: every visible, selectable object (query 16), under the hourglass.
void mdoc_select_all(MdocView* view);

// Moves.
// The selected objects whose type_role the predicate accepts get the
// message; where handled, their surface is offset by the message's dx, dy.
using MdocRowPredicate = int16_t (*)(const void* data, uint32_t class_code);
void mdoc_move_selection(MdocView* view, RgMoveMessage* move, MdocRowPredicate predicate, const void* data);
// Sends the message to one kind object; where handled, writes its rectangle
// offset by dx, dy as the surface of the message's rep_graphique.
uint16_t mdoc_send_move_message(const BdObjectKey* kind, RgMoveMessage* move);
// The model module's move slot: one object moves alone (answers 1), else
// the selection is moved but for its arcs (answers 0).
uint16_t mdoc_move_hook(MdocView* view, void* message, uint32_t count, uint16_t extend);
// 0 when the row's class code is in the zero-ended list of codes, else 1.
int16_t mdoc_class_not_in_list(const void* list, uint32_t class_code);

// The magnifying glass and the comment tool: the object under the point
// gets the message; nothing under it beeps.
uint16_t mdoc_tool_magnify(MdocView* view, GeoPoint point);
uint16_t mdoc_tool_comment(MdocView* view, GeoPoint point);

// The Select dialog (DIALOG 9004): kinds of objects from the module's kind
// list (two strings a kind: its rule "class [attribute [second
// attribute]] value", then its label); every visible object of the chosen
// kinds joins the selection, in one transaction.
constexpr uint16_t DIAG_SELECT_DIALOG = 9004, DIAG_SELECT_LIST = 6;
constexpr uint16_t DIAG_SELECT_LABEL_MAX = 254;
struct DiagSelectKind {
  char label[DIAG_SELECT_LABEL_MAX + 1];
  uint32_t class_code;
  uint32_t attribute;         // 0: no attribute test
  uint32_t second_attribute;  // an attribute of the class the first links to; 0 none
  int32_t value;              // 16 bits wide when the attribute is
};
uint16_t diag_select_dialog(pl::HWND parent, const BdObjectKey* diagram);  // answers 1
// The kinds of the module's list into a new paged array (its count in *count).
MmHandle diag_select_kinds_build(uint16_t* count);
// Parses one kind's rule; false when it does not hold one, two... numbers as it should.
bool diag_select_parse(const char* rule, DiagSelectKind* kind);
// In the caller's transaction: selects the visible objects of the kind.
void diag_select_kind(MdocView* view, const DiagSelectKind& kind);
