// mdoc_view: the view record of every diagram of every open model, and the
// registry that finds the view of any object.
//
// A view (MdocView, one memory block) exists from its diagram's creation or
// its model's load until the diagram's deletion or the model's close,
// whether or not its window is open. The block is the fixed record below,
// then one font spec per font slot of its module, then the module's own part
// (MdocViewPart for the model module): both sizes come from the descriptor.
// The registry is a paged array of the views' handles in creation order and
// owns one reference to each. Every routine that answers a view answers it
// locked; the caller unlocks it with mdoc_view_release. A view destroyed
// while an event handler still holds it is freed by that handler's unlock.
// Start with mdoc_view_of_object.
#pragma once

#include <cstdint>

#include "foundation/mm.h"
#include "graphics/geo.h"
#include "graphics/gp.h"
#include "objectdb/value.h"
#include "screens/ecran_pane.h"
#include "windowing/win.h"

struct ShellModuleDesc;

// Errors and flags.
constexpr ErrCode MDOC_ERR_NO_ROLE = 4353;           // a class with no diagram, model or project role
constexpr uint16_t MDOC_FLAG_COUNT_RAISED = 0x0001;  // nb_modif raised through this view
constexpr uint16_t MDOC_FLAG_SAVE_PASSWORD = 0x0002; // the Save password was given
constexpr int32_t MDOC_DEFAULT_GRID = 1000;

// A tool: its pane and its id.
struct MdocTool {
  uint16_t pane;
  uint16_t tool;
};

// The fixed fields of a view, in order.
struct MdocView {
  ShellModuleDesc* desc;
  MmHandle handle;
  pl::HWND frame;
  MmHandle base;
  BdObjectKey project_key;
  BdObjectKey represent_key;
  BdObjectKey repres_key;
  BdObjectKey diagram_key;
  MmHandle port;
  MmHandle saved_port;
  int32_t hit_tol[2];
  int32_t page_size[2];
  int32_t pages[2];
  GeoRect extent;
  uint16_t normal_size[2];
  uint16_t at_fit;
  int32_t zoom[2];
  int32_t fit_ratio[2];
  uint16_t pages_shown;
  uint16_t grid_active;
  uint16_t grid_shown;
  int32_t grid_step[2];
  uint16_t geometry_pending;
  uint32_t saved_count;
  uint16_t flags;
  uint16_t release_on_close;
  pl::HWND window;
  PalPaneDesc* current_pane;
  MdocTool secondary_tool;
  MdocTool primary_tool;
  MdocTool last_tool;
  int32_t visible_size[2];
  MmHandle overlay;
  GpFontSpec general_font;
  MmHandle component_palettes;
};

// The parts after the fixed fields.
GpFontSpec* mdoc_view_slot_fonts(MdocView* view);  // font_slot_count specs
void* mdoc_view_module_part(MdocView* view);       // view_part_size bytes
uint32_t mdoc_view_size(const ShellModuleDesc* desc);

// The registry (created by the module's start).
void mdoc_view_registry_create();
uint32_t mdoc_view_count();
MmHandle mdoc_view_at(uint32_t index);

// Finding views: each answers the view locked, or null.
// Finds, and for a live diagram creates, the view that shows the object;
// raises 4353 for an object of a class with no diagram, model or project role.
MdocView* mdoc_view_of_object(BdObjectKey* key);
MmHandle mdoc_view_handle_of_object(BdObjectKey* key);  // the same, unlocked again; 0 none
MdocView* mdoc_view_of_window(pl::HWND window);
MdocView* mdoc_view_of_base(MmHandle base);  // the first view of the base
MmHandle mdoc_base_of_object(BdObjectKey* key);  // 0 when no view shows it
MdocView* mdoc_view_lock(MmHandle handle);
// Unlocks the view; frees it when it was destroyed and this was its last
// lock. Answers its module descriptor (null for no view).
ShellModuleDesc* mdoc_view_release(MdocView* view);

// Holds a locked view for a scope and releases it however the scope ends.
class MdocViewHold {
 public:
  explicit MdocViewHold(MdocView* v) : v_(v) {}
  ~MdocViewHold() { mdoc_view_release(v_); }
  MdocViewHold(const MdocViewHold&) = delete;
  MdocViewHold& operator=(const MdocViewHold&) = delete;
  MdocView* get() const { return v_; }

 private:
  MdocView* v_;
};

// Creating and destroying views and their windows.
MdocView* mdoc_view_create(const BdObjectKey* diagram);  // for mdoc_view_of_object only
// Opens the window of a shown diagram within the window slots and the
// module's limit of shown diagrams.
void mdoc_view_sync_window(MdocView* view);
pl::HWND mdoc_view_window(MdocView* view);
// Closes the view's window; without forget, stores its rectangle and state
// into the diagram. Answers 0.
uint16_t mdoc_view_close_window(MdocView* view, uint16_t forget);
void mdoc_view_destroy(const BdObjectKey* diagram);
// The number of view records, and the removal of every record added after
// it, last first (what a failed load leaves behind).
uint32_t mdoc_view_list_mark();
void mdoc_view_list_rollback(uint32_t count);
// Stores the window's rectangle and state into its diagram (pos, pos_etat)
// in one transaction.
void mdoc_save_window_position(MdocView* view);
// Ends every in-place text edit of the base's open windows.
void mdoc_end_text_edits(MmHandle base);
// 0 with the view locked when the object's diagram is shown (est_montre true
// or null) or its first page geometry is still pending; 1 with nothing
// locked otherwise, also when no view shows the object.
uint16_t mdoc_shown_view_of_object(BdObjectKey* object, MdocView** out);
// The number of diagrams of the current base whose est_montre is true or null.
uint32_t mdoc_count_shown_diagrams();

// Printer measuring. With Printer Fit on (repres_quills.s_cadre_imp), the
// view's port is set aside for an information port of its diagram's printer,
// which becomes the port texts are measured on; answers it, or 0 when the
// option is off, a port is already set aside, or there is no printer (an
// error of the printing group; any other error is raised). The commit
// checks (mdoc_restore_ports, installed by mdoc_install_port_restore) give
// every view of the committing base its own port back.
MmHandle mdoc_view_use_printer_port(MdocView* view);
// A record of the diagram's stored printer (diagramme.format_imp), else of
// the default printer, which stands for the one a new diagram would get
// until Page Setup stores one; the caller frees it (0 when neither exists).
MmHandle mdoc_diagram_printer(const BdObjectKey& diagram);
void mdoc_restore_view_port(MdocView* view);
void mdoc_restore_ports();
void mdoc_install_port_restore();
