// diag_component: the palettes of dictionary items: one floating palette
// per component category, and the Common Items and Data Structures panes,
// from which rows are dragged onto a diagram.
//
// The categories of the project of the active diagram are items of the
// Palettes submenu, after a separator: "Component: " and the category's
// name, checked while its palette is open. The list of categories is kept
// per representation and shared by all its views; it is rebuilt when a
// category is created, deleted or renamed, and a renamed category's open
// palette takes its new title at once. A palette lists its category's
// components by name; a double click opens the selected components'
// screens. Under the list, two strips of toggle buttons say what a drop is
// to produce; their masks go with every drop, and each component dropped
// on the active diagram is a request of kind 1 to the object service (the
// repository copies it into the model). The two panes list the
// project's common items and data structures; a drop of their rows on the
// diagram is a request of kind 2 to the module's object service, which
// does the work (a common item dropped anywhere but on an object sends
// nothing). The default answers of the object service for these windows
// (kinds 3 to 6) are here too. Start with pal_component_menu_items and
// pal_item_list_routine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "graphics/geo.h"
#include "objectdb/value.h"
#include "screens/ecran_pane.h"
#include "shell/shell_services.h"
#include "windowing/win.h"

struct MdocView;

// Resources.
constexpr uint16_t PAL_COMPONENT_DIALOG = 9100;        // shared with the panes
constexpr uint16_t PAL_ITEM_LIST_ID = 1;
constexpr uint16_t PAL_LIST_COMPONENT_TEXTS = 9030;    // "Component: ", -, product name, abbreviation
constexpr uint16_t PAL_COMPONENT_PREFIX = 0, PAL_PRODUCT_NAME = 2, PAL_PRODUCT_ABBREVIATION = 3;
constexpr uint16_t PAL_LIST_PANE_TITLES = 9100;        // "Common Items", "Data Structures"
constexpr uint16_t PAL_MAX_COMPONENT_ITEMS = 256;
// Placement of a palette opened for the first time (world units).
constexpr int32_t PAL_PALETTE_RIGHT_INSET = 200;

// The button strips under the list: CASIER controls 2 and 3 of DIALOG 9100,
// one row of toggle buttons each, filled from the module descriptor's cell
// tables: pair struct_itc for a component palette, pair 2 + the
// common-items flag for a pane (even slot strip 2, odd slot strip 3). A
// strip without buttons is hidden. The list keeps a margin of 27 on the
// right and h + 54 at the bottom, h the strips' height; the strips sit 27
// above the bottom, strip 2 at the left edge, strip 3 27 left of the right.
constexpr uint16_t PAL_STRIP2_ID = 2, PAL_STRIP3_ID = 3;
constexpr uint16_t PAL_TABLES_COMPONENT = 0, PAL_TABLES_PANE = 1;
constexpr uint16_t PAL_MAX_BUTTONS = 16;
constexpr int32_t PAL_LAYOUT_MARGIN = 27;
struct PalButton {
  pl::HBITMAP bitmap;         // 0 when the resource is missing
  uint16_t on;
  uint32_t class_code;        // strip 3 of a component palette; else 0
};
using PalButtons = std::vector<PalButton>;
struct PalButtonStrips {
  PalButtons strip2, strip3;
  int32_t height = 0;         // of the strips as sized, 0 when both are empty
};
// Fills both strips (freeing what they held), sizes and shows or hides
// their controls and sets the height.
void pal_buttons_load(pl::HWND window, uint16_t which, uint16_t index, PalButtonStrips* strips);
// The button's bitmap centred in the cell, inverted while it is on.
void pal_button_draw(MmHandle port, const PalButton& button, const GeoRect& rect);
// A click on a button: the other strip goes off, and the object service
// (kind 3 for a component palette, 4 for a pane) answers the strip's new mask.
void pal_button_click(pl::HWND window, const FmCasierActionParams& click, PalButtonStrips* strips, uint16_t kind,
                      uint16_t pane_flag);
// Every button takes its bit of the mask; those that changed are redrawn.
void pal_buttons_set(PalButtons* strip, uint16_t mask, pl::HWND window, uint16_t control);
uint16_t pal_buttons_mask(const PalButtons& strip);
// How many buttons are on; last receives the index of the last one (-1 none).
uint16_t pal_buttons_count_on(const PalButtons& strip, int32_t* last);
void pal_buttons_clear(PalButtons* strip);   // frees the bitmaps
void pal_palette_layout(pl::HWND window, int32_t strip_height);
// Before a drag with a strip-2 button on, every row is deselected.
void pal_list_drag_guard(pl::HWND window, const PalButtonStrips& strips);
// The strips of an open pane of DIALOG 9100, or null.
PalButtonStrips* pal_pane_strips(PaneRecord* pane);
// The strips of an open component palette, or null.
PalButtonStrips* pal_palette_strips(pl::HWND window);

// The object service's kinds for these windows.
constexpr uint16_t PAL_SERVICE_COMPONENT_DROP = 1, PAL_SERVICE_DROP = 2, PAL_SERVICE_ROW_FLAGS = 3,
                   PAL_SERVICE_ROW_VALUE = 4, PAL_SERVICE_LOOKUP = 5, PAL_SERVICE_PREPARE = 6;

// Kind 2: rows of a pane dropped on the diagram, fields in this order.
struct PalDropRequest {
  ShellServiceRequest head;   // kind 2
  PaneRecord* pane;
  uint16_t common_items;      // 1 Common Items, 0 Data Structures
  uint16_t state;             // the key state at the start of the drag
  GeoPoint point;
  BdObjectKey target_rep;     // null when no object is under the point
  BdObjectKey target_kind;
  uint16_t mask2, mask3;      // of the button strips
};
// Kind 1: one component dropped from a component palette, fields in this
// order. The target is given only when the drop was on a symbol of a kind
// strip 3's table lists and a strip-2 button is on.
struct PalComponentDropRequest {
  ShellServiceRequest head;        // kind 1
  GeoPoint point;                  // the world point of the drop
  const BdObjectKey* target_rep;   // the rep_graphique under the point, or null
  const BdObjectKey* target_kind;  // its kind object (rg_entite, rg_asso), or null
  uint16_t mask2, mask3;           // of the button strips
  const BdObjectKey* component;
  uint16_t struct_itc;             // of the component's category, 0 when null
  MdocView* view;                  // the diagram dropped on
};
// Kind 5: does the row's object get a bullet.
struct PalLookupRequest {
  ShellServiceRequest head;
  BdObjectKey object;
};
// Kind 6: a pane opens and its list is to be prepared.
struct PalPrepareRequest {
  ShellServiceRequest head;
  PalPaneDesc* pane;
};

// Kinds 3 and 4: a button of a palette's strips was clicked; the answer is
// the strip's new mask (bit i set: button i on, at most 16 buttons).
struct PalRowFlagsRequest {
  ShellServiceRequest head;   // kind 3 (component palettes) or 4 (panes)
  pl::HWND window;
  uint16_t pane_flag;         // kind 4 only
  uint16_t bit;               // the clicked button
  uint16_t turning_on;
  uint16_t strip2;            // 1 for strip 2, 0 for strip 3
  uint16_t proposed;          // the strip's mask with the clicked bit inverted
};
// Kind 3: in strip 3 one button at a time; in strip 2 button 0 toggles
// freely and any other button turned on is the only one on besides button
// 0; turning a button off only clears it.
uint16_t pal_service_row_flags(const PalRowFlagsRequest& request);
// Kind 4: the clicked button alone.
uint16_t pal_service_row_value(const PalRowFlagsRequest& request);
// The default answers (the service installed before the module's own):
// kinds 3 and 4 above, kind 5 pal_service_find_item, kind 6
// pal_service_prepare_list; the other kinds go on to the shell's.
uint16_t pal_object_service(ShellServiceRequest* request, uint16_t a, uint16_t b);
// The screen engine's panes ask through this (message 5 or 6).
uint16_t pal_pane_service(uint16_t message, const void* operand);
// 1 for a common item with at least one substructure; 0 otherwise.
uint16_t pal_service_find_item(const BdObjectKey* object);
// The pane watches its class and the class's nom (the Common Items pane
// also sous_struct.le_item_commun) and lists the project's objects of that
// class by name.
void pal_service_prepare_list(PalPaneDesc* pane);

// The panes.
int16_t pal_item_list_routine(pl::HWND window, WinEvent* event);
void pal_drop_common_item(PaneRecord* pane, const WinEvent* drop, uint16_t state);
void pal_drop_data_structure(PaneRecord* pane, const WinEvent* drop, uint16_t state);
// The request a drop at the point of the view sends (target values when an
// object is under the point); answers 1 when it has a target.
uint16_t pal_drop_request(MdocView* view, PaneRecord* pane, uint16_t common_items, uint16_t state, GeoPoint point,
                          PalDropRequest* out);

// The component palettes.
struct PalComponentEntry {
  pl::HWND window = 0;        // 0 while closed
  BdObjectKey category{};
  GeoRect rect{};             // the last rectangle, all zero until placed once
};
struct PalComponentList {
  MmHandle base = 0;
  uint32_t representation = 0;  // object handle of the repres_quills
  BdObjectKey project{};
  std::vector<PalComponentEntry> entries;
  uint16_t changed = 1;         // the Palettes items must be rebuilt
  uint16_t shown = 0;           // its palettes were hidden for another base's window
};
// The list of the view's representation, made (changed) on first use.
PalComponentList* pal_component_list(MdocView* view);
// "Component: " and the category's name, its product name abbreviated.
std::string pal_component_title(const BdObjectKey* category);
// Rebuilds the Palettes submenu's category items after a separator
// (command ids base + 1 ...) when the list changed, and their check marks.
void pal_component_menu_items(MdocView* view, pl::HMENU popup, uint16_t base);
// A diagram window became active: when the Palettes items were another
// base's, that base's palettes are hidden; then, or when they were hidden
// before, this view's open palettes are shown; the items are rebuilt.
void pal_component_palettes_activate(MdocView* view);
// 1 when the id is one of the category items (the palette is then shown).
uint16_t pal_component_menu_command(MdocView* view, uint16_t id);
void pal_component_palette_open(MdocView* view, uint32_t entry);
int16_t pal_component_palette_routine(pl::HWND window, WinEvent* event);
// Whether a drop may go to the object under the point (kind, null when
// none): 2 when a strip-3 button is on (no target needed), 0 when no strip-2
// button is on, else 1 when strip 3's table lists the kind's class.
uint16_t pal_drop_target_ok(const PalButtonStrips& strips, const BdObjectKey* kind);
// The drop of the palette's selected components on the active diagram: one
// kind-1 request each. With no button on, or released anywhere but on the
// active document window or the palette itself, or on a refused target,
// it beeps.
void pal_component_drop(pl::HWND window, const WinEvent* drop);
// The components of the palette's category, by name.
std::vector<BdObjectKey> pal_components_of(const BdObjectKey* category);
// Subscribes the lists and palettes to the changes of categories and components.
void pal_component_subscribe();
// The command id of the first category item, 0 before the items are made.
extern uint16_t pal_component_base_id;
