// rg: graphical representations and the class-handler protocol.
//
// A message to a kind's class is one record per code, each beginning with
// its 16-bit code (RgMessageHeader); a handler reads the code with
// rg_message_code and the record of that code with rg_message_as, which
// answers null when the record carries another code, so no handler ever
// reads a record of one message as another. Sending goes through rg_send,
// which finds the class of the kind object and calls its behaviour; a
// handler answers 0 to a code it does not know. Drawing numbers: numero =
// (layer code << 24) + the diagram's no_rg counter at creation, the layer
// from rg_layer_table (0 for a kind not in it). Start with rg_send, then
// rg_rep_handler.
#pragma once

#include <cstdint>

#include "graphics/geo.h"
#include "graphics/gp.h"
#include "objectdb/trigger.h"
#include "objectdb/value.h"
#include "shell/mdoc_query.h"
#include "shell/mdoc_view.h"
#include "shell/shell_main.h"

struct MdocView;
struct MetaClassRecord;

// Message codes (1 and 2, the class start and end, are the shell's).
constexpr uint16_t RG_MSG_DRAW = 3;
constexpr uint16_t RG_MSG_DRAW_MARKS = 4;
constexpr uint16_t RG_MSG_HIT_TEST = 5;
constexpr uint16_t RG_MSG_PRESS = 6;
constexpr uint16_t RG_MSG_HANDLE_HIT = 7;
constexpr uint16_t RG_MSG_TRACK = 8;
constexpr uint16_t RG_MSG_MAGNIFY = 9;
constexpr uint16_t RG_MSG_COMMENT = 10;
constexpr uint16_t RG_MSG_DUPLICATE = 11;
constexpr uint16_t RG_MSG_MOVE_BY = 12;
constexpr uint16_t RG_MSG_OPEN = 13;
constexpr uint16_t RG_MSG_MARGIN = 15;
constexpr uint16_t RG_MSG_STRAIGHTEN = 20;
constexpr uint16_t RG_MSG_FIT = 21;
constexpr uint16_t RG_MSG_REPOSITION_LABELS = 22;
constexpr uint16_t RG_MSG_CAN_HIDE = 23;
// RG_MSG_EXCLUDE (30) and RG_MSG_CAN_SELECT (34) are the query library's.
constexpr uint16_t RG_MSG_CAN_DELETE = 31;
constexpr uint16_t RG_MSG_CAN_OUTLINE = 32;
constexpr uint16_t RG_MSG_SNAP = 33;
constexpr uint16_t RG_MSG_DEFAULT_SIZE = 101;

// Colours of the editor.
constexpr GpColour RG_WHITE{65535, 65535, 65535};
constexpr GpColour RG_BLACK{0, 0, 0};
constexpr GpColour RG_LIGHT_GREY{49152, 49152, 49152};

// The records. Every record begins with its code; "in/out" fields are
// written by the handler.
struct RgMessageHeader {
  uint16_t code;
};
struct RgCodeMessage {  // the messages of a code only: 2, 23, 32, 33
  uint16_t code;
};
struct RgDrawMessage {  // 3
  uint16_t code;
  MmHandle port;
  const GeoRect* surface;
  const GpColour* foreground;
  const GpColour* background;
  const GpColour* text;
  const int16_t* outlined;
  MdocView* view;
};
struct RgMarksMessage {  // 4
  uint16_t code;
  MmHandle port;
  const GeoRect* surface;
  const int16_t* outlined;
  int32_t half_size[2];
  MdocView* view;
};
using RgDropCallback = void (*)(GeoPoint* point, void* data);
struct RgHitMessage {  // 5, and 6 as 5 left it
  uint16_t code;
  GeoPoint point;
  const BdObjectKey* rep;
  const GeoRect* surface;
  pl::HWND window;
  MmHandle port;
  GeoRect extent;
  int32_t tolerance[2];
  const int16_t* selected;
  const int16_t* outlined;
  int16_t segment;  // out
  RgDropCallback drop;  // out
  void* drop_data;
  MdocView* view;
};
struct RgHandleMessage {  // 7, and 8 as 7 left it
  uint16_t code;
  const BdObjectKey* rep;
  const GeoRect* surface;
  pl::HWND window;
  MmHandle port;
  GeoRect extent;
  int32_t tolerance[2];
  GeoPoint point;
  const int16_t* outlined;
  int16_t handle;  // out: edge bits or a vertex index
  int16_t count;   // out
  RgDropCallback drop;  // out
  void* drop_data;
  MdocView* view;
};
struct RgPointMessage {  // 9, 10, 13
  uint16_t code;
  pl::HWND window;
  GeoPoint point;
  GeoPoint screen_point;
  MdocView* view;
};
struct RgRepMessage {  // 11, 20, 21, 22, 31, 101
  uint16_t code;
  BdObjectKey* rep;
  MdocView* view;
};
struct RgMoveMessage {  // 12
  uint16_t code;
  GeoRect* rect;
  int32_t dx, dy;
  const BdObjectKey* rep;
  const BdObjectKey* kind;
  BdValue* surface;
  MdocView* view;
};
struct RgMarginMessage {  // 15
  uint16_t code;
  GeoRect* rect;
  MdocView* view;
};
struct RgViewMessage {  // 30, 34: the query library's record
  uint16_t code;
  const void* datum;
};

// Reading a record.
uint16_t rg_message_code(const void* message);
template <class M>
M* rg_message_as(void* message, uint16_t code) {
  return rg_message_code(message) == code ? static_cast<M*>(message) : nullptr;
}

// The key of an object by its handle.
BdObjectKey rg_key(uint32_t handle);
// A class, and an attribute of a class, of the schema by their names: what
// a name found is kept while the same schema image stays current (a paint
// asks for the same few names thousands of times) and forgotten as soon as
// another one is, or rg_names_forget is called (as the classes start).
// rg_class answers null for a class the schema lacks; rg_attr raises 256
// when the schema lacks either.
const MetaClassRecord* rg_class(const char* name);
const MetaAttributeRecord* rg_attr(const char* cls, const char* name);
void rg_names_forget();
// A stored RECT and a stored 16-bit flag; (0, 0, 0, 0) and 0 for null.
GeoRect rg_rect_value(const BdValue& v);
int16_t rg_flag_value(const BdValue& v);

// Sending: to the class of the kind object (null or dead: answers 0).
int16_t rg_send(const BdValue* kind, void* message);
int16_t rg_send_to_class(const MetaClassRecord* cls, const BdValue* kind, void* message);

// The layers: a zero-ended table of kind class names and layer codes.
struct RgLayerEntry {
  const char* kind_class;
  uint8_t layer;
};
extern const RgLayerEntry rg_layer_table[];
uint8_t rg_layer_of(const RgLayerEntry* table, uint32_t class_code);  // 0 when none

// The largest drawing: an import grows the drawing by pages up to it.
constexpr int32_t RG_MAX_DRAWING_X = 682000;
constexpr int32_t RG_MAX_DRAWING_Y = 516000;
// Set by the import while it runs: new objects grow the drawing instead of
// being pulled inside it.
extern uint16_t trf_import_in_progress;

// The rep_graphique class.
uint16_t rg_rep_handler(const BdObjectKey* object, void* message);
// The next drawing number of the view's diagram, written back into no_rg.
uint32_t rg_next_number(MdocView* view);
// When the partner's numero (as the change walk sees it) is null, gives it
// rg_next_number. The partner triggers call it first.
void rg_assign_number(MdocView* view, const BdObjectKey* partner, const MetaAttributeRecord* numero);
// The trigger of a partner class (an object created or its numero changed;
// committing transaction): the view that shows the partner numbers it, then
// `then` runs with the view and the partner's key. Nothing without a view.
using RgPartnerStep = void (*)(MdocView* view, const BdObjectKey* partner);
void rg_partner_added(BdTriggerEvent* event, const MetaAttributeRecord* numero, RgPartnerStep then);
// Subscribes the trigger of a partner class: its objects created, and its
// numero changed (mask 0xF089).
void rg_subscribe_partner(const char* partner_class, BdTriggerFn added);
// Keeps a surface inside the view's drawing: pulled inside, or during an
// import the drawing grows by whole pages to the right and downward (capped
// at the largest drawing; answers true when the pages changed, writing them
// to *pages). A view whose drawing is not measured yet leaves it as it is.
bool rg_fit_surface(const MdocView* view, GeoRect* r, uint16_t importing, int32_t pages[2]);
// Invalidates the rectangle of one representation in its window, enlarged by
// the redraw margin; a null view is looked up from the key.
void rg_redraw(const BdObjectKey* rep, MdocView* view, const GeoRect* rect);
// The margin of rg_redraw at the view's zoom (a reduction: 54 x n / d).
int32_t rg_redraw_margin(const MdocView* view);
// In the caller's transaction: deselects the diagram's objects and adds a
// selected, visible rep_graphique with the surface.
void rg_new_representation(MdocView* view, BdObjectKey* out, const GeoRect& surface);

// The query library of the graphical kinds: program n (0 to 15), compiled at
// its first request and again when stale (raises 256 beyond 15, and what
// compiling raises); the table is in rg_query.cpp.
constexpr uint16_t RG_QUERY_COUNT = 16;
MmHandle rg_query(uint16_t n);
void rg_query_cache_clear();
// The categorie of a kind object's partner through one of the reading
// programs (3 lines, 6 figures); 0 when it has none.
uint16_t rg_partner_category(const BdObjectKey* kind, uint16_t query);

// The watch lists of a subscription: classes and attributes (either may be
// none); the arrays must outlive the subscription.
BdTriggerLists rg_watch(const MetaClassRecord* const* classes, uint16_t class_count,
                        const MetaAttributeRecord* const* attrs, uint16_t attr_count);

// The class handlers: sets the behaviour slot of each kind class built so
// far (rep_graphique, rg_figure, rg_ligne, rg_image, rg_text_libre,
// rg_cartouche).
void rg_install_class_handlers();
