#include "shell/shell_main.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "foundation/arr.h"
#include "foundation/res.h"
#include "foundation/res_image.h"
#include "foundation/strm.h"
#include "objectdb/doc.h"
#include "objectdb/meta.h"
#include "objectdb/service.h"
#include "objectdb/trigger.h"
#include "schema/meta_codes.h"
#include "screens/ecran.h"
#include "screens/ecran_api.h"
#include "screens/ecran_listcb.h"
#include "screens/ecran_pane.h"
#include "shell/mdoc_doc.h"
#include "shell/mdoc_frame.h"
#include "shell/mdoc_query.h"
#include "shell/mdoc_view.h"
#include "shell/shell_desc.h"
#include "shell/shell_hooks.h"
#include "shell/shell_password.h"
#include "shell/shell_registry.h"
#include "shell/shell_services.h"
#include "windowing/ctl.h"
#include "windowing/menu.h"

// The submenu table (the descriptor's popup_table): one menu handle per high
// byte of a command id, from 0 to the high byte of the largest top-level
// item of the model menu bar; 0 where the bar has no popup.
//
// | offset | size  | field                                   |
// |--------|-------|-----------------------------------------|
// | 2 n    | 2     | the popup of high byte n, 0 none         |

namespace {

constexpr uint16_t kSpace = 1;

// Width of the colour type: three 16-bit components.
constexpr uint16_t kColourWidth = 6;

// The attributes that join those the compiled schema flags as keys, links,
// names and numbers.
struct FlaggedAttribute {
  const char* cls;
  const char* attr;
};
constexpr FlaggedAttribute kFlagged[] = {
    {"fonte", "fonte_nom"},           {"fonte", "fonte_taille"},        {"fonte", "fonte_style"},
    {"rg_arc", "les_points"},         {"rep_graphique", "surf_bas"},    {"rep_graphique", "surf_haut"},
    {"rep_graphique", "surf_gauche"}, {"rep_graphique", "surf_droite"},
};

// The sub-menus attached to the model menu bar, in order (Unit Type goes
// into Preferences once Preferences is attached): the item, the MENU resource.
struct SubmenuAttachment {
  uint16_t item;
  uint16_t menu;
};
constexpr SubmenuAttachment kSubmenus[] = {
    {1044, 4352}, {1026, 3072}, {1042, 3840}, {4360, 3328}, {4355, 3584}, {1297, 4096},
};

void select_image(MmHandle image) {
  ResImageOp current{};
  res_image_hook(RES_OP_SELECT, nullptr, &current);
  current.select(image);
}

void set_type_width(const char* name, uint16_t width) {
  if (MetaTypeRecord* t = bd_type_by_name(name)) t->field[meta_field<META_T_TYPE, 36>()].number = width;
}

void flag_attributes() {
  for (const FlaggedAttribute& f : kFlagged) {
    MetaAttributeRecord* a = bd_class_attr_by_name(bd_class_by_name(f.cls), f.attr);
    if (a) a->field[meta_field<META_T_ATTRIBUTE, 12>()].number = 1;
  }
}

// Each popup loaded from its MENU resource, attached to the item wherever it
// lies in the model menu bar.
void attach_submenus(ShellModuleDesc* desc) {
  for (const SubmenuAttachment& s : kSubmenus) {
    pl::HMENU holder = 0;
    int16_t position = 0;
    if (!menu_find(desc->model_menu, s.item, &holder, &position)) err_raise(MENU_E_NOT_FOUND);
    pl::HMENU popup = 0;
    menu_load(&popup, 0, s.menu);
    menu_set_item_submenu(holder, s.item, &popup);
  }
}

// Where a view keeps its project's key (the panes' key in the model module).
uint16_t project_key_offset() {
  static const MdocView probe{};
  return static_cast<uint16_t>(reinterpret_cast<const uint8_t*>(&probe.project_key) -
                               reinterpret_cast<const uint8_t*>(&probe));
}

void send_to_class(const MetaClassRecord* cls, ShellClassMessage* m) {
  shell_class_behaviour(cls)(nullptr, m);
}

// 1 when some open model holds changes that are not saved.
bool unsaved_model_open() {
  for (uint32_t i = 0; i < mdoc_view_count(); ++i) {
    MdocView* view = mdoc_view_lock(mdoc_view_at(i));
    if (!view) continue;
    uint16_t modified = 0;
    err_catch([&] { modified = mdoc_is_modified(view); });
    mdoc_view_release(view);
    if (modified) return true;
  }
  return false;
}

// The loop, entered again after the errors it survives. An error the
// report does not let through still never ends the run while a model holds
// unsaved work: the message has told the user to save it, and the user
// needs the program to do so.
void run_loop() {
  for (;;) {
    ErrCode code = err_catch(win_run);
    if (code == 0) return;
    if (!shell_report_error(code) && !unsaved_model_open()) err_raise(code);
  }
}

void mark_current_tool(ShellModuleDesc* desc) {
  PalPaneDesc& pane = desc->panes[desc->current_pane];
  if (!pane.window || !pane.palette_id) return;
  ctl_palette_select(pane.window, pane.palette_id, CTL_SECONDARY, desc->current_tool);
  ctl_palette_select(pane.window, pane.palette_id, CTL_PRIMARY, desc->current_tool);
}

BdTriggerLists attrs_of(const MetaAttributeRecord* const* attrs, uint16_t n) {
  BdTriggerLists l;
  l.attributes = attrs;
  l.attr_count = n;
  return l;
}

BdTriggerLists class_and_attrs(const MetaClassRecord* const* cls, const MetaAttributeRecord* const* attrs,
                               uint16_t n) {
  BdTriggerLists l = attrs_of(attrs, n);
  l.classes = cls;
  l.class_count = 1;
  return l;
}

}  // namespace

MmHandle mdoc_arc_end_labels = 0;

namespace {
uint16_t g_command_count = 0;
const char* const* g_command_names = nullptr;
}  // namespace

void shell_set_command_files(uint16_t count, const char* const* names) {
  g_command_count = count;
  g_command_names = names;
}

// The module-table entry.

void mdoc_module_init() {
  win_load_cursor(&mdoc_ibeam_cursor, WIN_CURSOR_IBEAM);
  win_load_cursor(&mdoc_draw_cursor, SHELL_CURSOR_DRAW);
  win_load_cursor(&mdoc_rectangle_cursor, SHELL_CURSOR_RECTANGLE);
  mdoc_file_list_create();
  mdoc_view_registry_create();
  menu_create(&mdoc_palettes_popup, 0);
  strm_text_window_hook = shell_text_window;
  strm_text_entry_hook = shell_text_entry;
  doc_password_check_hook = shell_check_open_password;
  rap_register_keys_hook();
}

void mdoc_module_term() {}

// The main run.

void shell_main_run() {
  pl::HWND frame = 0;
  win_open_frame(&frame, shell_frame_handler, 0, nullptr);
  win_set_command_files(g_command_count, g_command_names);
  ErrCode code = err_catch([&] { shell_bootstrap(frame); });
  if (code) err_raise(code);
  win_close_frame(frame);
}

void shell_bootstrap(pl::HWND frame) {
  shell_init();
  shell_module_run(frame, &mdoc_module_desc);
  shell_term();
}

// The special entries: the edit-text fields of three attributes become
// popup choices after every load, a word's category and gender with the
// default value a new word takes.
void shell_special_entries_hook() {
  struct Special {
    uint32_t attribute;
    uint16_t init_string;  // 0: the field keeps its own
  };
  static constexpr Special kSpecial[] = {
      {META_ATTR_mot_categorie, SHELL_STR_WORD_CATEGORY},
      {META_ATTR_mot_genre, SHELL_STR_WORD_GENDER},
      {META_ATTR_sous_struct_choix_spec, 0},
  };
  uint16_t entries = 0;
  for (uint16_t i = 0; i < meta_count(ECRAN_T_FIELD); ++i) {
    EcranField* f = ecran_record<EcranField>(i);
    if (f->type() != ECRAN_FT_EDIT || !f->attribute()) continue;
    for (const Special& s : kSpecial) {
      if (f->attribute()->code() != s.attribute) continue;
      if (++entries > SHELL_MAX_SPECIAL_ENTRIES) err_raise(ECRAN_ERR_TABLES);
      ecran_make_popup_choice(f, s.init_string);
    }
  }
}

void shell_init() {
  ecran_page_exec_hook = ecran_page_exec;
  ecran_load_hook = shell_special_entries_hook;
  res_image_load(RES_HEADER_ID, MetaRoutineRegistry, nullptr);
  ecran_install_list_callbacks();
  set_type_width("COULEUR", kColourWidth);
  flag_attributes();
  res_list_load(&mdoc_arc_end_labels, SHELL_LIST_ARC_LABELS);
  mdoc_title_triggers_install();
  mdoc_title_trigger_install();
  exp_module_init();
  shell_module_start(&mdoc_module_desc);
  attach_submenus(&mdoc_module_desc);
}

void shell_term() { shell_module_stop(&mdoc_module_desc); }

void shell_module_start(ShellModuleDesc* desc) {
  if (desc->table_image == 0) desc->table_image = res_image_current().self;
  select_image(desc->table_image);
  shell_bind_presentation_schema(desc);
  mdoc_cache_schema(desc);
  diag_install_class_handlers();
  menu_load(&desc->frame_menu, MENU_KIND_BAR, desc->frame_menu_id);
  menu_load(&desc->model_menu, MENU_KIND_BAR, desc->model_menu_id);
  mdoc_rep_cache_clear();
  mdoc_selection_cache_clear();
  mdoc_subscribe();
  shell_build_submenu_table(desc);
  shell_send_class_message(RG_MSG_CLASS_INIT, desc);
}

void shell_module_run(pl::HWND frame, ShellModuleDesc* desc) {
  if (!desc->windows_allowed) return;
  desc->frame = frame;
  for (uint16_t i = 0; i < desc->pane_count; ++i) {
    PalPaneDesc& pane = desc->panes[i];
    if (!pane.dialog_id) continue;
    pane_create(frame, &pane);
    if (pane.key_offset == 0) pane.key_offset = project_key_offset();
  }
  mark_current_tool(desc);
  run_loop();
}

void shell_module_stop(ShellModuleDesc* desc) {
  select_image(desc->table_image);
  shell_send_class_message(RG_MSG_CLASS_TERM, desc);
}

void shell_send_class_message(uint16_t code, ShellModuleDesc* desc) {
  uint16_t n = meta_count(META_T_CLASS);
  ShellClassMessage m{code, code == RG_MSG_CLASS_INIT ? desc : nullptr};
  if (code == RG_MSG_CLASS_INIT) {
    for (uint16_t i = 0; i < n; ++i) send_to_class(meta_record<MetaClassRecord>(i), &m);
  } else {
    for (uint16_t i = n; i > 0; --i) send_to_class(meta_record<MetaClassRecord>(static_cast<uint16_t>(i - 1)), &m);
  }
}

void mdoc_subscribe() {
  const MetaClassRecord* diagram[] = {mdoc_class(MDOC_C_DIAGRAMME)};
  const MetaAttributeRecord* comments[] = {mdoc_attr(MDOC_A_REPRESENT_FONTE_NOT)};
  const MetaAttributeRecord* passwords[] = {mdoc_attr(MDOC_A_REPRES_QUILLS_MOT_PASSE_MAJ),
                                            mdoc_attr(MDOC_A_REPRES_QUILLS_MP_PREM_SAUVE)};
  const MetaAttributeRecord* shown[] = {mdoc_attr(MDOC_A_DIAGRAMME_EST_MONTRE)};
  bd_trigger_add(0x5808, mdoc_on_comments_font, attrs_of(comments, 1));
  bd_trigger_add(0x5008, mdoc_on_save_password_change, attrs_of(passwords, 2));
  bd_trigger_add(0xF88B, mdoc_on_diagram_shown, class_and_attrs(diagram, shown, 1));
  bd_trigger_add(0xF80B, mdoc_on_diagram_shown, class_and_attrs(diagram, shown, 1));
  bd_hook_install<BD_SVC_BASE_CLOSE>(mdoc_on_base_close, &mdoc_base_close_previous);
  mdoc_install_port_restore();
  BdTriggerLists created;
  created.classes = diagram;
  created.class_count = 1;
  bd_trigger_add(0xA881, mdoc_on_diagram_created, created);
}

// The submenu table.

void shell_build_submenu_table(ShellModuleDesc* desc) {
  uint16_t count = menu_get_count(desc->model_menu);
  uint16_t highest = 0;
  for (int16_t i = 0; i < static_cast<int16_t>(count); ++i)
    highest = std::max<uint16_t>(highest, static_cast<uint16_t>(menu_get_item_id(desc->model_menu, i) >> 8));
  uint32_t size = (highest + 1u) * sizeof(pl::HMENU);
  desc->popup_table = mm_alloc(kSpace, size);
  auto* table = static_cast<pl::HMENU*>(mm_deref(desc->popup_table, 1));
  std::memset(table, 0, size);
  for (int16_t i = 0; i < static_cast<int16_t>(count); ++i) {
    uint16_t id = menu_get_item_id(desc->model_menu, i);
    pl::HMENU popup = 0;
    if (id & 0xFF) continue;
    menu_get_submenu(desc->model_menu, id, &popup);
    static_cast<pl::HMENU*>(mm_deref(desc->popup_table, 1))[id >> 8] = popup;
  }
  pl::HMENU holder = 0;
  int16_t position = 0;
  if (menu_find(desc->model_menu, SHELL_CMD_PALETTES, &holder, &position))
    menu_set_item_submenu(holder, SHELL_CMD_PALETTES, &mdoc_palettes_popup);
}

pl::HMENU shell_module_submenu(ShellModuleDesc* desc, uint16_t id) {
  if (!desc->popup_table) return 0;
  uint32_t n = mm_size(desc->popup_table) / sizeof(pl::HMENU);
  uint16_t high = id >> 8;
  return high < n ? static_cast<const pl::HMENU*>(mm_deref(desc->popup_table, 0))[high] : 0;
}
