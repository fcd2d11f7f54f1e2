// mdoc_frame: the handlers of the frame and of the model windows, the tool
// hooks of the model module, and the change triggers that keep window
// titles, new objects' defaults and the views' display options current.
//
// shell_frame_handler answers File > New itself and hands everything else to
// shell_frame_default_event: the commands that work without a model window,
// the frame's menu, the start-up events and the shut-down. mdoc_window_handler
// binds each model window to its view, answers the module's own commands and
// hands the rest to mdoc_view_event. Both catch every error of their event
// and show it with shell_report_error, so only that event ends. The model
// module's part of a view (MdocViewPart) is kept by the triggers here.
// Start with mdoc_window_handler.
#pragma once

#include <cstdint>

#include "graphics/geo.h"
#include "objectdb/meta.h"
#include "objectdb/trigger.h"
#include "windowing/win.h"

struct MdocView;
struct ShellModuleDesc;
struct PaneRecord;

// The model module's part at the end of every view, in order.
struct MdocViewPart {
  uint16_t attrs_shown;
  uint16_t idents_shown;
  uint16_t conns_shown;
  uint16_t labels_shown;
  uint16_t descriptor_option;  // 0 name, 1 coded name, 2 alias
  const MetaAttrNameRecord* descriptor_names;
  const MetaAttributeRecord* descriptor_ent_ass;
  const MetaAttributeRecord* descriptor_arc;
  const MetaAttributeRecord* descriptor_attribut;
  uint16_t key_tool_variant;
  uint16_t arc_tool_variant;
  uint16_t expert_mode;
  uint16_t click_flag;
  uint16_t fit_running;
  uint16_t auto_fit;
};
MdocViewPart* mdoc_view_part(MdocView* view);

// The handlers.
int16_t shell_frame_handler(pl::HWND frame, WinEvent* event);
int16_t shell_frame_default_event(pl::HWND frame, WinEvent* event, ShellModuleDesc* desc);
int16_t mdoc_window_handler(pl::HWND window, WinEvent* event);
int16_t mdoc_view_event(MdocView* view, WinEvent* event);
// The empty hook of a model window's activation.
void shell_model_window_activated(MdocView* view);

// The menu state of a model window: the selection of its diagram counted by
// kind, then the checks and greying of the module's own items.
struct MdocSelectionCounts {
  uint32_t hidden;
  uint32_t entities;
  uint32_t relationships;
  uint32_t arcs;
  uint32_t labels;
  uint32_t connectivities;
  uint32_t title_blocks;
  uint32_t free_texts;
  uint32_t other;
};
// Answers the number of selected objects.
uint32_t mdoc_count_selection(const BdObjectKey* diagram, MdocSelectionCounts* out);
// Forgets the program of the count, compiled again at its next use (module start).
void mdoc_selection_cache_clear();
void mdoc_init_menus(MdocView* view);
// The shell's own items of a model window: File, Edit, the zoom ladder,
// Drawing Size and Grid, and the preferences' checks.
void mdoc_view_init_menu(MdocView* view);

// The Project and Model commands that open list screens on the view's
// project or model: 1 when the id is one of them.
uint16_t mdoc_browse_command(MdocView* view, uint16_t id);

// The Palettes submenu: one item per pane, with id base + 1 + pane index.
constexpr uint16_t MDOC_PALETTES_BASE = 0x4500;
// The component palettes' items follow, from this base + 1 on.
constexpr uint16_t MDOC_COMPONENT_PALETTES_BASE = MDOC_PALETTES_BASE + 0x10;
void mdoc_palettes_menu_items(MdocView* view, uint16_t base);
void mdoc_palettes_menu_command(ShellModuleDesc* desc, uint16_t id);

// The tool hooks of the descriptor and the main palette's handler.
pl::HCURSOR mdoc_tool_cursor(MdocView* view, uint16_t pane, uint16_t tool, pl::HCURSOR fallback);
void mdoc_tool_action(MdocView* view, GeoPoint point, uint16_t state, uint16_t pane, uint16_t tool);
int16_t mdoc_tools_palette_handler(pl::HWND window, WinEvent* event);
void mdoc_sync_tool(MdocView* view);

// The triggers installed by the shell's start, before the Expert starts.
void mdoc_title_triggers_install();
void mdoc_title_trigger_install();
void mdoc_on_object_created(BdTriggerEvent* event);
void mdoc_on_title_change(BdTriggerEvent* event);
void mdoc_on_repres_change(BdTriggerEvent* event);
void mdoc_update_descriptor_attrs(MdocView* view);

// The cursors the module keeps (loaded by mdoc_module_init).
extern pl::HCURSOR mdoc_ibeam_cursor;
extern pl::HCURSOR mdoc_draw_cursor;       // cursor 9000
extern pl::HCURSOR mdoc_rectangle_cursor;  // cursor 9001
extern pl::HMENU mdoc_palettes_popup;

// The list of open windows at the end of the frame's Edit menu: rebuilt at
// each opening (the items of the last rebuild removed first, so it never
// holds a window twice); a chosen item activates its window.
void shell_window_list_menu(pl::HMENU menu);
int16_t shell_window_list_command(pl::HWND frame, uint16_t id);  // 1 when the id was a list item
