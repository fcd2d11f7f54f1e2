/*
 * Drives the modeller's frame window, its model windows and its main tools palette: it routes
 * window events, sets menu states and turns menu commands into calls or attribute writes. A model
 * window's event passes through mdoc_window_handler to the module's own commands first, then to
 * mdoc_view_event for what those leave unanswered. Display options take a round trip: a command
 * writes an attribute of the diagram or model, a trigger installed here copies the new value into
 * the view's part, and the next menu opening draws its check marks from that part. Menu opening
 * has a fixed order too, mdoc_view_init_menu before mdoc_init_menus, because the second leaves
 * some items as the first set them. A locked view must be released on each path, so handlers catch
 * errors, release, and only then report or raise.
 */
#include "shell/mdoc_frame.h"

#include <cstring>
#include <utility>

#include "foundation/msg.h"
#include "foundation/res.h"
#include "foundation/val.h"
#include "graphics/gp_picture.h"
#include "objectdb/base.h"
#include "objectdb/object.h"
#include "objectdb/op.h"
#include "objectdb/prog.h"
#include "objectdb/trans.h"
#include "screens/ecran.h"
#include "screens/ecran_pane.h"
#include "shell/mdoc_doc.h"
#include "shell/mdoc_view.h"
#include "shell/shell_desc.h"
#include "shell/shell_hooks.h"
#include "shell/shell_main.h"
#include "shell/shell_password.h"
#include "shell/shell_services.h"
#include "shell/shell_shortcuts.h"
#include "windowing/ctl.h"
#include "windowing/dlg.h"
#include "windowing/font.h"
#include "windowing/font_diagram.h"
#include "windowing/menu.h"
#include "windowing/track.h"

// The main palette's own state, after its pane record (28 bytes):
//
// | offset | size | field                                            |
// |--------|------|--------------------------------------------------|
// | 0      | 6    | the key tool's cursors 250, 251, 252             |
// | 6      | 2    | the key tool's variant, 0-2                      |
// | 8      | 2    | the arc variant, 0 or 1                          |
// | 10     | 12   | two cursors of each arc tool: 213, 211, 212      |
// | 22     | 6    | the variant of each arc tool: 213, 211, 212      |

namespace {

struct ToolsPaletteState {
  pl::HCURSOR key_cursors[3];
  uint16_t key_variant;
  uint16_t arc_variant;
  pl::HCURSOR arc_cursors[3][2];
  uint16_t arc_variants[3];
};
// 6 + 2 + 2 + 12 + 6 = 28 bytes. The struct is laid over raw room behind the pane record, so a
// field of another width must stop the build here instead of running past that room.
static_assert(sizeof(ToolsPaletteState) == 28);

constexpr uint16_t kKeyTool = 204, kPointerTool = 208;
// The order is shared: row i of kArcCursors and entry i of arc_cursors and arc_variants belong to
// kArcTools[i]. Reorder one and the others must follow.
constexpr uint16_t kArcTools[3] = {213, 211, 212};
// The column is the tool's variant. Tool 211 stands in row 1, so its variant 0 loads cursor 265
// and its variant 1 cursor 266.
constexpr uint16_t kArcCursors[3][2] = {{270, 271}, {265, 266}, {260, 261}};
constexpr uint16_t kKeyCursors[3] = {250, 251, 252};
constexpr uint16_t kNoCursorTools[2] = {205, 206};
constexpr uint16_t kStateCtrl = 2;
constexpr uint16_t kDisplayDescriptors = 3;
// Indexed by the diagram's s_option_aff, which is also the menu item's number less 3329: item 3330
// stores 1 and so selects "nom_code".
constexpr const char* kDescriptorNames[kDisplayDescriptors] = {"nom", "nom_code", "alias"};

// The frame's menus: the File items of a model, greyed while none is active.
constexpr uint16_t kModelFileItems[] = {516, 517, 518, 521, 522, 519, 524, 525};
constexpr uint16_t kEditItems[] = {769, 771, 772, 773, 774};
constexpr uint16_t kUtilItems[] = {1793, 1794, 1795, 1797};

// The model window's items whose state the window sets itself.
constexpr uint16_t kSelectDialog = 777, kSelectAll = 778, kNormalSize = 3841, kEnlarge = 3842, kReduce = 3843,
                   kReduceToFit = 3844, kDrawingSize = 1040, kGrid = 1041, kPrintInColour = 4353,
                   kPrinterFit = 4354, kCentimetres = 3585, kInches = 3586, kFonts = 4356, kCommentsFont = 4358;
// The edit items and the in-place editor's command each stands for.
constexpr std::pair<uint16_t, uint16_t> kInplaceEdits[] = {
    {SHELL_CMD_UNDO, 5}, {SHELL_CMD_CUT, 1}, {SHELL_CMD_COPY, 3}, {SHELL_CMD_PASTE, 2}, {SHELL_CMD_CLEAR, 4}};
constexpr int16_t kClipText = 2, kClipPicture = 1;
constexpr uint8_t kDeleteKey = 0x2E;
// An index into the module's command list, not a command number; view_key uses it to turn the
// Delete key into the Clear command.
constexpr uint16_t kClearIndex = 14;

ToolsPaletteState* tools_state(PaneRecord* pane) { return static_cast<ToolsPaletteState*>(pane_module_part(pane)); }

// Answers -1 for a tool that is no arc tool, so callers test for >= 0 and may then use the answer
// as an index into the arc tables.
int arc_index(uint16_t tool) {
  for (int i = 0; i < 3; ++i)
    if (kArcTools[i] == tool) return i;
  return -1;
}

// A non-null answer comes with a lock held on panes[0].record, which the caller must give back
// with mm_unlock, as mdoc_sync_tool does. Null means the palette has no record yet, and then no
// lock was taken. The locked block holds a pointer to the record, hence the double pointer.
PaneRecord* tools_pane(ShellModuleDesc* desc) {
  PalPaneDesc& pane = desc->panes[0];
  return pane.record ? *reinterpret_cast<PaneRecord**>(mm_lock(pane.record, 0)) : nullptr;
}

// The item is looked up first, so a null menu or a number the menu lacks is passed over without a
// state call. Callers can therefore run through fixed lists of numbers without checking the menu.
void grey(pl::HMENU menu, uint16_t id, bool greyed) {
  pl::HMENU found = 0;
  int16_t position = 0;
  if (menu && menu_find(menu, id, &found, &position)) menu_set_item_state(menu, id, MENU_SET_GREY, greyed ? MENU_STATE_GREYED : 0);
}

void check(pl::HMENU menu, uint16_t id, bool checked) {
  pl::HMENU found = 0;
  int16_t position = 0;
  if (menu && menu_find(menu, id, &found, &position)) menu_set_item_state(menu, id, MENU_SET_CHECK, checked ? MENU_STATE_CHECKED : 0);
}

pl::HMENU frame_bar(pl::HWND frame) {
  pl::HMENU bar = 0;
  menu_get_window_menu(frame, &bar);
  return bar;
}

// The frame's menus while no model window is active, each step on its own.
void frame_init_menu(pl::HWND frame) {
  pl::HMENU bar = frame_bar(frame);
  // The code that err_catch returns is dropped for each of the three steps: a step that fails
  // leaves its remaining items as they were, and the next step still runs.
  err_catch([&] {
    for (uint16_t id : kModelFileItems) grey(bar, id, true);
  });
  err_catch([&] {
    shell_reset_undo_item(bar, SHELL_CMD_UNDO);
    for (uint16_t id : kEditItems) grey(bar, id, true);
    pl::HMENU edit = 0;
    int16_t position = 0;
    // The Edit popup has no number of its own here. It is found as the menu that holds Undo, and
    // that popup, not the bar, goes to shell_window_list_menu.
    if (menu_find(bar, SHELL_CMD_UNDO, &edit, &position)) shell_window_list_menu(edit);
  });
  err_catch([&] {
    BdObjectKey any{};
    // Only 1794 can end up greyed, when no model is open; the other three are enabled in any case.
    // The key in "any" is just a place for the answer and is not read.
    for (uint16_t id : kUtilItems) grey(bar, id, id == 1794 && !mdoc_active_representation(&any));
    check(bar, 1794, rpt_parameters_window_is_open());
    check(bar, 1795, trf_window_is_open());
    check(bar, 1793, repo_window_exists());
  });
}

// Answers 0 for a command it does not know. It serves the frame and, through module_command, the
// model windows, so it must work from the frame handle and the description alone.
int16_t frame_command(pl::HWND frame, uint16_t id, ShellModuleDesc* desc) {
  static const uint16_t kEditIds[5] = {SHELL_CMD_UNDO, SHELL_CMD_CUT, SHELL_CMD_COPY, SHELL_CMD_PASTE,
                                       SHELL_CMD_CLEAR};
  switch (id) {
    case SHELL_CMD_ABOUT: shell_about(); return 1;
    case SHELL_CMD_OPEN: mdoc_open(); return 1;
    // Exit goes through the same close event as the window itself, so both ways out meet in
    // frame_close and its refusals.
    case SHELL_CMD_EXIT: {
      WinEvent e = win_event(FM_FERMER);
      win_send(frame, &e);
      return 1;
    }
    case 1793: repo_open_window(frame); return 1;
    case 1794: rpt_open_parameters_window(frame, desc); return 1;
    case 1795: trf_open_window(frame, desc); return 1;
    case SHELL_CMD_VIEW_TEXT: shell_view_text_file(frame, kEditIds); return 1;
    case SHELL_CMD_SHORTCUTS: shell_shortcuts_window(MDOC_LIST_SHORTCUT_ROWS, MDOC_LIST_SHORTCUT_NAMES, true); return 1;
    default: return 0;
  }
}

int16_t frame_close(pl::HWND frame) {
  // The models close first, since this is where the user can still refuse; the other child windows
  // are asked next. A 0 from either step ends the close here, and win_quit runs only after both
  // agreed.
  if (!mdoc_close(nullptr)) return 0;
  WinEvent e = win_event(FM_FERMER);
  if (!win_send_children(frame, &e, false)) return 0;
  win_quit();
  return 1;
}

// The model window's own commands.

void toggle_diagram(MdocView* view, const char* name) {
  // Writes the attribute and nothing else. The view's copy, the check mark and the repaint follow
  // from mdoc_on_repres_change, which is installed on these attributes.
  shell_toggle_attribute(&view->diagram_key, mdoc_attr_named(MDOC_C_DIAGRAMME, name));
}

int16_t module_command(MdocView* view, uint16_t id) {
  ShellCursorScope hourglass;
  // The expert commands get the first look, the module's own numbers the second, the list screens
  // the last. A 0 at the end is not a refusal: mdoc_window_handler then offers the command to
  // mdoc_view_event.
  if (exp_menu_command(view, id)) return 1;
  switch (id) {
    // The frame's own windows open from the model window as well: the command
    // reaches it first, and a journal played back gives it no further.
    case 1793:
    case 1794:
    case 1795:
    case SHELL_CMD_VIEW_TEXT: return frame_command(view->frame, id, view->desc);
    case 1032: shell_toggle_attribute(&view->repres_key, mdoc_attr_named(MDOC_C_REPRES_QUILLS, "s_cadrer_auto")); return 1;
    case 1550: exp_verify_integrity(view->frame, &view->repres_key); return 1;
    case 3073: toggle_diagram(view, "s_attr_montre"); return 1;
    case 3074: toggle_diagram(view, "s_iden_montre"); return 1;
    case 3075: toggle_diagram(view, "s_conn_montre"); return 1;
    case 3076: toggle_diagram(view, "s_libe_montre"); return 1;
    case 3329:
    case 3330:
    case 3331:
      // The three items form one choice: 3329 writes 0, 3330 writes 1 and 3331 writes 2, the
      // indexes of kDescriptorNames.
      shell_write_number(&view->diagram_key, mdoc_attr_named(MDOC_C_DIAGRAMME, "s_option_aff"), id - 3329u);
      return 1;
    default: return mdoc_browse_command(view, id);
  }
}

// The list screens of the Project and Model popups, each opened on one
// block bound to the view's project or model. Model Description binds two.
enum BrowseKey : uint8_t { kProject, kModel };
// One row joins a menu number to a screen, the block to bind in it, and which of the view's two
// keys, project or model, the block is bound to.
struct BrowseCommand {
  uint16_t id;
  const char* screen;
  const char* block;
  BrowseKey key;
};
// Read both by mdoc_browse_command to open a screen and by init_browse_menus to check its item, so
// one new row gives both. For example, 1283 opens e5domaines with block t5projet bound to the
// view's project.
constexpr BrowseCommand kBrowseCommands[] = {
    {1281, "e7items_communs", "t7projet", kProject},
    {1282, "e18structures_de_don", "t18projet", kProject},
    {1283, "e5domaines", "t5projet", kProject},
    {1284, "e20types_de_base", "t20projet", kProject},
    {1286, "e25projet", "t25projet", kProject},
    {1288, "e11representations", "tvkpre_projet", kProject},
    {1289, "e22composantes", "t22projet", kProject},
    {1290, "e9caracteristiques", "t9projet", kProject},
    {1291, "e3categories_de_comp", "t3projet", kProject},
    {1292, "e1categories_de_corr", "t1projet", kProject},
    {1294, "eccs_caracter_cplt", "tccs_projet", kProject},
    {1537, "e46entites", "t46repres_quills", kModel},
    {1538, "e48associations", "t48repres_quills", kModel},
    {1539, "e44attributs", "t44repres_quills", kModel},
    {1540, "e40arcs", "t40repres_quills", kModel},
    {1541, "e42contraintes_d_int", "t42repres_quills", kModel},
    {1542, "e50abreviations", "t50repres_quills", kModel},
    {1547, "eccx_caracter_cplt", "tccx_projet", kProject},
};
// Kept out of the table because its screen takes two blocks, one on the represent object and one
// on the repres_quills object, where a row has room for one.
constexpr uint16_t kModelDescription = 1544;
constexpr const char* kModelScreen = "e53modele";
constexpr const char* kModelRepresentBlock = "t53represent";
constexpr const char* kModelBlock = "t53repres_quills";

const BrowseCommand* browse_command_of(uint16_t id) {
  for (const BrowseCommand& c : kBrowseCommands)
    if (c.id == id) return &c;
  return nullptr;
}

// The screen and block of a browse command; 2304 when the compiled screens lack them.
EcranScreen* browse_screen(const char* name) {
  EcranScreen* screen = ecran_screen_by_name(name);
  if (!screen) err_raise(ECRAN_ERR_TABLES);
  return screen;
}
EcranBlock* browse_block(const EcranScreen* screen, const char* name) {
  EcranBlock* block = ecran_block_by_name(screen, name);
  if (!block) err_raise(ECRAN_ERR_TABLES);
  return block;
}

// Whether the screen is open on the occurrence in the block; a screen the
// compiled tables lack is never open.
bool browse_is_open(const char* screen_name, const char* block_name, const BdObjectKey* key) {
  // This runs for each row whenever the menus are prepared, so a missing screen or block just
  // gives an unchecked item. Choosing the command is what raises the error, through browse_screen
  // and browse_block.
  EcranScreen* screen = ecran_screen_by_name(screen_name);
  EcranBlock* block = screen ? ecran_block_by_name(screen, block_name) : nullptr;
  if (!block) return false;
  EcranRun run{block, 1, key};
  MmHandle found = 0;
  return ecran_is_open_runs(&found, screen, nullptr, &run, 1);
}

// The selection walk: in 0 diagram; out 1 object, 2 le_role, 3 est_cache, 4 est_select.
MmHandle g_selection_program = 0;

MmHandle selection_program() {
  // The argument numbers are a contract with bd_cursor_open in mdoc_count_selection, which passes
  // diagram, object, role, hidden and chosen in this order. The join comes first because it binds
  // argument 1, which the three reads then use.
  return bd_prog_cached(&g_selection_program, [] {
    bd_op(bd_join, bd_arg(0), mdoc_attr(MDOC_A_DIAGRAMME_LES_REP_GRAPHIQUE), bd_arg(1));
    bd_op(bd_consulter, bd_arg(1), mdoc_attr(MDOC_A_REP_GRAPHIQUE_LE_ROLE), bd_arg(2));
    bd_op(bd_consulter, bd_arg(1), mdoc_attr(MDOC_A_REP_GRAPHIQUE_EST_CACHE), bd_arg(3));
    bd_op(bd_consulter, bd_arg(1), mdoc_attr(MDOC_A_REP_GRAPHIQUE_EST_SELECT), bd_arg(4));
  });
}

bool is_true(const BdValue* v) {
  uint16_t b = 0;
  // A null value counts as false, so an object whose est_cache or est_select was not set is
  // neither hidden nor selected.
  if (!v->null) std::memcpy(&b, v->payload(), sizeof b);
  return b != 0;
}

// The count a selected kind object adds to, by the class of the object.
uint32_t* kind_count(MdocSelectionCounts* c, const MetaClassRecord* cls) {
  struct Kind {
    const char* name;
    uint32_t MdocSelectionCounts::*count;
  };
  static const Kind kKinds[] = {
      {"rg_entite", &MdocSelectionCounts::entities},     {"rg_asso", &MdocSelectionCounts::relationships},
      {"rg_arc", &MdocSelectionCounts::arcs},            {"rg_libelle", &MdocSelectionCounts::labels},
      {"rg_conn", &MdocSelectionCounts::connectivities}, {"rg_cartouche", &MdocSelectionCounts::title_blocks},
      {"rg_text_libre", &MdocSelectionCounts::free_texts},
  };
  // The match is on the exact class record; an object outside the table counts as other. The test
  // of cls matters: bd_class_by_name gives null for a name the schema lacks, and a null class
  // would otherwise match that row.
  for (const Kind& k : kKinds)
    if (cls && cls == bd_class_by_name(k.name)) return &(c->*k.count);
  return &c->other;
}

bool has_objects(const BdObjectKey* repres, const MetaAttributeRecord* list) {
  BdIter it{};
  BdObjectKey o{};
  bd_iter_open(&it, 0, repres, list, &o);
  // One step of the iterator answers the question, so a long list costs no more than a short one.
  uint16_t found = bd_iter_next(&it);
  bd_iter_close(&it);
  return found != 0;
}

void init_edit_menu(pl::HMENU bar, pl::HWND window, bool active, uint32_t selected, const MdocSelectionCounts& c) {
  // While text is edited in place, mdoc_view_init_menu has already set these items from what the
  // editor can do, and they must stay so. Otherwise Cut is greyed outright, and Copy and Clear
  // need a selection.
  if (!dlg_inplace_is_open(window)) {
    grey(bar, SHELL_CMD_CUT, true);
    grey(bar, SHELL_CMD_COPY, !selected);
    grey(bar, SHELL_CMD_CLEAR, !selected);
  }
  grey(bar, 776, !(active && c.entities));
  // mdoc_view_init_menu may have enabled 777 and 778 just before; this later call decides, and
  // greys them when the view's window is not the active one.
  grey(bar, 777, !active);
  grey(bar, 778, !active);
}

void init_presentation_menu(pl::HMENU bar, MdocView* view, bool active, uint32_t selected,
                            const MdocSelectionCounts& c) {
  const MdocViewPart* part = mdoc_view_part(view);
  bool outlinable = c.entities || c.relationships || c.arcs || c.other;
  bool layout = has_objects(&view->repres_key, mdoc_attr_named(MDOC_C_REPRES_QUILLS, "les_ent_ass"));
  // Each item also needs the view's window to be active. With a single arc selected, 1029, 1028,
  // 1031, 1035, 1036 and 1037 are enabled and 1033 is greyed; 1038 depends on hidden objects and
  // 1034 on the model having entries in les_ent_ass, whatever is selected.
  const std::pair<uint16_t, bool> items[] = {
      {1029, c.arcs != 0},
      {1028, c.labels || c.arcs},
      {1031, selected != 0},
      {1032, true},
      {1033, c.entities || c.relationships},
      {1035, outlinable},
      {1036, outlinable},
      {1038, c.hidden != 0},
      {1037, selected != 0},
      {1034, layout},
  };
  for (const auto& [id, enabled] : items) grey(bar, id, !(active && enabled));
  // The marks come from the view's part rather than the base, so they are right only as long as
  // mdoc_on_repres_change keeps that part up to date.
  check(bar, 1032, part->auto_fit);
  check(bar, 3073, part->attrs_shown);
  check(bar, 3074, part->idents_shown);
  check(bar, 3075, part->conns_shown);
  check(bar, 3076, part->labels_shown);
  for (uint16_t i = 0; i < kDisplayDescriptors; ++i)
    check(bar, static_cast<uint16_t>(3329 + i), part->descriptor_option == i);
}

void init_expert_menu(pl::HMENU bar, const MdocViewPart* part) {
  // The six items work only in mode 1. Item 2049 carries the mode's own check mark and stays
  // enabled in both states.
  for (uint16_t id : {2051, 2052, 2054, 2055, 2056, 2057}) grey(bar, id, part->expert_mode != 1);
  grey(bar, 2049, false);
  check(bar, 2049, part->expert_mode == 1);
}

// The Model and Project popups: Specify, and a check on every list screen
// open on the view's project or model.
void init_browse_menus(pl::HMENU bar, MdocView* view, uint32_t selected, const MdocSelectionCounts& c) {
  // Needs exactly one selected object, and one of a kind that kind_count knows: a single object
  // counted as other leaves the item greyed.
  grey(bar, 1545, !(selected == 1 && c.other == 0));
  for (const BrowseCommand& b : kBrowseCommands) {
    const BdObjectKey* key = b.key == kProject ? &view->project_key : &view->repres_key;
    check(bar, b.id, browse_is_open(b.screen, b.block, key));
  }
  // The screen opens on two blocks, but finding it open on the represent one is enough for the
  // mark.
  check(bar, kModelDescription, browse_is_open(kModelScreen, kModelRepresentBlock, &view->represent_key));
}

// A view's window is placed where its diagram was, or cascaded.
void view_created(MdocView* view) {
  // Runs once, on the window's creation event, after mdoc_window_handler has stored the window in
  // the view; the port, the place and the title below all need that handle.
  MdocViewPart* part = mdoc_view_part(view);
  part->click_flag = 1;
  part->fit_running = 0;
  part->key_tool_variant = 0;
  gp_font_spec_set(&view->general_font, "Helv", 8, 0);
  win_get_port(view->window, &view->port);
  view->visible_size[0] = view->visible_size[1] = 1000;
  GeoRect pos{};
  // Without a stored rectangle the window keeps the place it was created with. With one, the
  // rectangle is applied first and a maximised or minimised state after it; any other state value
  // leaves the window at the rectangle.
  if (shell_read_rect(&view->diagram_key, mdoc_attr(MDOC_A_DIAGRAMME_POS), &pos)) {
    uint16_t state = static_cast<uint16_t>(shell_read_number(&view->diagram_key, mdoc_attr(MDOC_A_DIAGRAMME_POS_ETAT), nullptr));
    win_set_rect(view->window, WIN_RECT_WORLD | WIN_RECT_FRAME_RELATIVE | WIN_RECT_INSIDE, 0, &pos);
    if (state & (WIN_STATE_MAXIMISED | WIN_STATE_MINIMISED)) win_set_rect(view->window, state, 0, nullptr);
  }
  char title[MDOC_TITLE_MAX + 1];
  mdoc_window_title(title, sizeof title, view);
  win_set_text(view->window, title);
}


// Close from the window: with another diagram of the model shown, this one
// is only hidden.
int16_t view_close(MdocView* view, bool from_window) {
  ShellBaseScope scope(view->base);
  mdoc_end_text_edits(view->base);
  // Only a close from the window can end in hiding. With two diagrams shown it hides this one;
  // with one left, or from the Close command, which passes false, it goes on to mdoc_close for the
  // model.
  if (from_window && mdoc_count_shown_diagrams() > 1) {
    mm_add_ref(view->handle);
    // This attribute is among those mdoc_on_title_change is installed on, so hiding a diagram also
    // renews the titles of this base's windows.
    shell_write_bool(&view->diagram_key, mdoc_attr(MDOC_A_DIAGRAMME_EST_MONTRE), 0);
    return 1;
  }
  return mdoc_close(view) ? 1 : 0;
}

int16_t view_command(MdocView* view, uint16_t id) {
  // While text is edited in place, the editor owns these five commands. The command counts as
  // handled even when the editor cannot carry it out; otherwise Clear, meant for the text, would
  // go on to the diagram's own handling.
  for (const auto& [item, edit] : kInplaceEdits) {
    if (item != id || !dlg_inplace_is_open(view->window)) continue;
    if (dlg_can_edit_command(view->window, edit)) dlg_edit_command(view->window, edit);
    return 1;
  }
  switch (id) {
    case SHELL_CMD_CLOSE: view_close(view, false); return 1;
    case SHELL_CMD_SAVE:
    case SHELL_CMD_SAVE_AS:
      // Text edits are ended before the password check and the save, so that the save does not run
      // with an editor still open.
      mdoc_end_text_edits(view->base);
      if (mdoc_check_save_password(view)) mdoc_save(view, id == SHELL_CMD_SAVE_AS);
      return 1;
    case SHELL_CMD_UNDO: {
      ShellBaseScope scope(view->base);
      shell_undo_redo();
      return 1;
    }
    case SHELL_CMD_CLONE:
      mdoc_clone(view);
      return 1;
    case SHELL_CMD_SAVE_FOR_REPOSITORY: {
      mdoc_end_text_edits(view->base);
      ShellBaseScope scope(view->base);
      repo_save_for_repository(view->window);
      return 1;
    }
    case SHELL_CMD_PASSWORDS: {
      ShellBaseScope scope(view->base);
      shell_passwords_dialog(view->window, &view->repres_key, mdoc_attr(MDOC_A_REPRES_QUILLS_MOT_PASSE_LEC),
                             mdoc_attr(MDOC_A_REPRES_QUILLS_MOT_PASSE_MAJ),
                             mdoc_attr(MDOC_A_REPRES_QUILLS_MP_PREM_SAUVE));
      return 1;
    }
    case kPrintInColour:
    case kPrinterFit: {
      ShellBaseScope scope(view->base);
      shell_toggle_attribute(&view->repres_key, mdoc_attr(id == kPrintInColour ? MDOC_A_REPRES_QUILLS_S_COULEUR_IMP
                                                                               : MDOC_A_REPRES_QUILLS_S_CADRE_IMP));
      return 1;
    }
    case kFonts: {
      ShellBaseScope scope(view->base);
      font_diagram_fonts_dialog(view->frame, &view->diagram_key, 1);
      return 1;
    }
    case kCommentsFont: {
      ShellBaseScope scope(view->base);
      font_edit_attribute(view->frame, &view->represent_key, mdoc_attr(MDOC_A_REPRESENT_FONTE_NOT));
      return 1;
    }
    case kCentimetres:
    case kInches: {
      ShellBaseScope scope(view->base);
      // 1 stands for centimetres and 2 for inches; mdoc_view_init_menu reads the same two numbers
      // back for the check marks.
      shell_write_number(&view->repres_key, mdoc_attr(MDOC_A_REPRES_QUILLS_UNITE_MESURE), id == kCentimetres ? 1 : 2);
      return 1;
    }
    default:
      if (mod_menu_command(view, id)) return 1;
      if (diag_component_command_hook(view, id)) return 1;
      // The palettes own the numbers that share the high byte of MDOC_PALETTES_BASE, a page of
      // 256. A number from another page answers 0, and mdoc_view_event then offers the command to
      // the diagram.
      if ((id >> 8) != (MDOC_PALETTES_BASE >> 8)) return 0;
      mdoc_palettes_menu_command(view->desc, id);
      return 1;
  }
}

// Delete acts as Edit > Clear; the editor's keys next; the rest goes to the frame.
int16_t view_key(MdocView* view, WinEvent* event) {
  if (event->car.car == kDeleteKey) {
    // Sent as a menu command to the view's own window instead of clearing directly, so the key
    // takes the same path as the menu, including the check for an open in-place editor.
    WinEvent e = win_event(FM_MENU);
    e.menu.action = view->desc->commands[kClearIndex];
    win_send(view->window, &e);
    return 1;
  }
  if (diag_view_event_hook(view, event)) return 1;
  return win_send(view->frame, event);
}

void view_activated(MdocView* view) {
  // Views of the base that doc_load_report_base names are left out: that base is not made current
  // here and no palette is turned towards it.
  if (view->base == doc_load_report_base()) return;
  if (shell_base_is_open(view->base)) bd_base_select(view->base);
  ShellModuleDesc* desc = view->desc;
  for (uint16_t i = 0; i < desc->pane_count; ++i) {
    PalPaneDesc& pane = desc->panes[i];
    if (!pane.window) continue;
    // key_offset is the byte offset of a BdObjectKey inside MdocView, so each palette states which
    // of the view's keys it follows. Moving fields in MdocView is harmless only while these
    // offsets are taken from the struct.
    const auto* key = reinterpret_cast<const BdObjectKey*>(reinterpret_cast<const uint8_t*>(view) + pane.key_offset);
    pane_set_target(pane.window, view->window, key);
  }
  diag_component_palettes_activate_hook(view);
}

// Titles.

void retitle(MdocView* view) {
  // The view can exist before its window does; it then gets its title from view_created.
  if (!view->window) return;
  char title[MDOC_TITLE_MAX + 1];
  mdoc_window_title(title, sizeof title, view);
  win_set_text(view->window, title);
  // The base is named after the same title; with several diagrams shown, the view retitled last
  // decides the name.
  bd_base_name_set(view->base, val_text_new(title));
}

void update_part(MdocView* view, const char* name, uint16_t value) {
  MdocViewPart* p = mdoc_view_part(view);
  // One trigger serves all the options, so the attribute's name selects the field. An option added
  // to the list in mdoc_title_triggers_install needs a branch here as well, or its change has no
  // effect on the view.
  if (!std::strcmp(name, "s_attr_montre")) p->attrs_shown = value;
  else if (!std::strcmp(name, "s_iden_montre")) p->idents_shown = value;
  else if (!std::strcmp(name, "s_conn_montre")) p->conns_shown = value;
  else if (!std::strcmp(name, "s_libe_montre")) p->labels_shown = value;
  else if (!std::strcmp(name, "s_cadrer_auto")) p->auto_fit = value;
  else if (!std::strcmp(name, "s_mode")) {
    p->expert_mode = value;
    // The two flags are shared by all views and are kept opposite: mode 1 gives off 0 and active
    // 1, any other value gives off 1 and active 0.
    exp_off_flag = value != 1;
    exp_active_flag = value == 1;
  } else if (!std::strcmp(name, "s_option_aff")) {
    p->descriptor_option = value;
    // The attributes found for the former option are out of date from here on, so they are looked
    // up again at once.
    mdoc_update_descriptor_attrs(view);
  }
}

BdTriggerLists attribute_list(const MetaAttributeRecord* const* attrs, uint16_t n) {
  BdTriggerLists l;
  // Holds the caller's pointer and makes no copy, so the array must live as long as the list is in
  // use.
  l.attributes = attrs;
  l.attr_count = n;
  return l;
}

// A class or attribute of the schema by name; 256 when the schema lacks it.
const MetaClassRecord* schema_class(const char* name) {
  const MetaClassRecord* c = bd_class_by_name(name);
  if (!c) err_raise(BD_ERR_INVALID);
  return c;
}
const MetaAttributeRecord* schema_attr(const char* cls, const char* name) {
  const MetaAttributeRecord* a = bd_class_attr_by_name(schema_class(cls), name);
  if (!a) err_raise(BD_ERR_INVALID);
  return a;
}

}  // namespace

pl::HCURSOR mdoc_ibeam_cursor = 0;
pl::HCURSOR mdoc_draw_cursor = 0;
pl::HCURSOR mdoc_rectangle_cursor = 0;
// While this is 0 the submenu is not filled at all: mdoc_palettes_menu_items returns at once.
pl::HMENU mdoc_palettes_popup = 0;

MdocViewPart* mdoc_view_part(MdocView* view) { return static_cast<MdocViewPart*>(mdoc_view_module_part(view)); }

void shell_model_window_activated(MdocView*) {}

// Menu state.

uint32_t mdoc_count_selection(const BdObjectKey* diagram, MdocSelectionCounts* out) {
  *out = MdocSelectionCounts{};
  uint32_t selected = 0;
  BdObjectKey object{};
  BdValueRoom role{}, hidden{}, chosen{};
  BdCursor cur = bd_cursor_open(selection_program(), diagram, &object, static_cast<BdValue*>(&role),
                                static_cast<BdValue*>(&hidden), static_cast<BdValue*>(&chosen));
  // An error during the walk is held back until the cursor is closed, then raised again, so a
  // failure leaves no cursor open.
  ErrCode code = err_catch([&] {
    while (bd_cursor_fetch(cur)) {
      // Hidden objects are counted before the selection test, so this figure covers the whole
      // diagram while the others cover the selection. Five objects, two of them hidden and one a
      // selected entity that is shown, give hidden 2, entities 1 and an answer of 1.
      if (is_true(&hidden)) ++out->hidden;
      if (!is_true(&chosen)) continue;
      ++selected;
      ++*kind_count(out, role.null ? nullptr : bd_obj_class(&role));
    }
  });
  bd_cursor_close(cur);
  if (code) err_raise(code);
  return selected;
}

// Drops the stored handle only; the next count goes through bd_prog_cached with 0 and gets a new
// program.
void mdoc_selection_cache_clear() { g_selection_program = 0; }

void mdoc_init_menus(MdocView* view) {
  pl::HMENU bar = frame_bar(view->frame);
  pl::HWND active = 0;
  win_get_active(&active);
  // The first test keeps a view that has no window yet from matching when no window is active,
  // since both handles would be 0.
  bool is_active = active && active == view->window;
  ShellBaseScope scope(view->base);
  MdocSelectionCounts counts;
  uint32_t selected = mdoc_count_selection(&view->diagram_key, &counts);
  init_edit_menu(bar, view->window, is_active, selected, counts);
  init_presentation_menu(bar, view, is_active, selected, counts);
  init_expert_menu(bar, mdoc_view_part(view));
  init_browse_menus(bar, view, selected, counts);
}

void mdoc_view_init_menu(MdocView* view) {
  pl::HMENU bar = frame_bar(view->frame);
  pl::HWND active = 0;
  win_get_active(&active);
  bool is_active = active && active == view->window;
  mdoc_palettes_menu_items(view, MDOC_PALETTES_BASE);
  // Undoes the greying that frame_init_menu applies while no model window is active.
  for (uint16_t id : kModelFileItems) grey(bar, id, false);
  // Stands after the loop so that the loop cannot enable Save again for a model without changes.
  grey(bar, SHELL_CMD_SAVE, !mdoc_is_modified(view));
  if (dlg_inplace_is_open(view->window)) {
    // With an editor open, Undo means the editor's undo and not the base's history, so the item
    // loses any wording taken from that history.
    shell_reset_undo_item(bar, SHELL_CMD_UNDO);
    for (const auto& [id, command] : kInplaceEdits) grey(bar, id, !dlg_can_edit_command(view->window, command));
  } else {
    shell_update_undo_item(bar, SHELL_CMD_UNDO);
    grey(bar, SHELL_CMD_PASTE, !(gp_clip_has_format(kClipText) || gp_clip_has_format(kClipPicture)));
    grey(bar, kSelectDialog, false);
    grey(bar, kSelectAll, false);
  }
  // At normal size there is nothing left for Normal Size and Enlarge to do, and at fit nothing for
  // Reduce and Reduce to Fit; an inactive window has all four greyed.
  grey(bar, kNormalSize, !is_active || view->normal_size[0]);
  grey(bar, kEnlarge, !is_active || view->normal_size[0]);
  grey(bar, kReduce, !is_active || view->at_fit);
  grey(bar, kReduceToFit, !is_active || view->at_fit);
  grey(bar, kDrawingSize, !is_active);
  grey(bar, kGrid, !is_active);
  ShellBaseScope scope(view->base);
  const BdValue* repres = &view->repres_key;
  check(bar, kPrintInColour, shell_read_bool(repres, mdoc_attr(MDOC_A_REPRES_QUILLS_S_COULEUR_IMP)));
  check(bar, kPrinterFit, shell_read_bool(repres, mdoc_attr(MDOC_A_REPRES_QUILLS_S_CADRE_IMP)));
  uint16_t present = 0;
  uint32_t unit = shell_read_number(repres, mdoc_attr(MDOC_A_REPRES_QUILLS_UNITE_MESURE), &present);
  // Both units stay unchecked when the model has none stored, which is why "present" is tested
  // besides the number.
  check(bar, kCentimetres, present && unit == 1);
  check(bar, kInches, present && unit == 2);
}

// Browsing.

uint16_t mdoc_browse_command(MdocView* view, uint16_t id) {
  MmHandle opened = 0;
  if (id == kModelDescription) {
    EcranScreen* screen = browse_screen(kModelScreen);
    // The one screen bound twice: its first block shows the represent object and its second the
    // repres_quills object of the same view.
    ecran_open(&opened, view->window, screen, nullptr,
               EcranRun{browse_block(screen, kModelRepresentBlock), 1, &view->represent_key},
               EcranRun{browse_block(screen, kModelBlock), 1, &view->repres_key});
    return 1;
  }
  const BrowseCommand* b = browse_command_of(id);
  // Not a list screen: module_command passes this 0 on, and the command goes to the view's general
  // handling.
  if (!b) return 0;
  EcranScreen* screen = browse_screen(b->screen);
  const BdObjectKey* key = b->key == kProject ? &view->project_key : &view->repres_key;
  ecran_open(&opened, view->window, screen, nullptr, EcranRun{browse_block(screen, b->block), 1, key});
  return 1;
}

// The Palettes submenu.

void mdoc_palettes_menu_items(MdocView* view, uint16_t base) {
  pl::HMENU popup = mdoc_palettes_popup;
  if (!popup) return;
  ShellModuleDesc* desc = view->desc;
  // The items are inserted once, on the first opening, when the popup is still empty; later
  // openings only renew the check marks below.
  if (!menu_get_count(popup)) {
    for (uint16_t i = 0; i < desc->pane_count; ++i) {
      if (!desc->panes[i].dialog_id) {
        menu_insert_item(popup, -1, 0, MENU_ITEM_SEPARATOR, 0, nullptr, nullptr, 0);
        continue;
      }
      char name[MENU_TEXT_MAX + 1];
      res_list_string(name, sizeof name, desc->pane_names_list, i);
      // The number is base + 1 + i, with separators using up an index as well: with a separator at
      // index 2, pane 3 still gets base + 4. The last argument stores i as the item's value, which
      // mdoc_palettes_menu_command reads back to find the pane.
      menu_insert_item(popup, -1, static_cast<uint16_t>(base + 1 + i), MENU_ITEM_COMMAND, 0, name, nullptr, i);
    }
  }
  for (uint16_t i = 0; i < desc->pane_count; ++i) {
    const PalPaneDesc& pane = desc->panes[i];
    if (!pane.dialog_id) continue;
    // The handle may outlive its window, so its existence is tested before win_is_shown is asked.
    check(popup, static_cast<uint16_t>(base + 1 + i), pane.window && win_exists(pane.window) && win_is_shown(pane.window));
  }
  diag_component_menu_hook(view, popup, MDOC_COMPONENT_PALETTES_BASE);
}

void mdoc_palettes_menu_command(ShellModuleDesc* desc, uint16_t id) {
  uint32_t index = menu_get_item_value(mdoc_palettes_popup, id);
  // Guards the table access below against a value that is no pane index.
  if (index >= desc->pane_count) return;
  PalPaneDesc* pane = &desc->panes[index];
  pl::HWND doc = win_find_kind(WIN_KIND_DOCUMENT);
  if (doc) win_activate(doc);
  if (pane->window && win_exists(pane->window)) {
    // The item is checked while its pane shows: choosing it again closes it.
    if (win_is_shown(pane->window)) {
      WinEvent close = win_event(FM_FERMER);
      win_send(pane->window, &close);
      return;
    }
    // The window exists but is hidden: it is shown again rather than opened anew, which keeps its
    // record and the tool variants in it.
    win_show(pane->window, true);
    win_activate(pane->window);
    win_set_rect(pane->window, WIN_RECT_INSIDE, 0, nullptr);
    return;
  }
  MdocView* view = doc ? mdoc_view_of_window(doc) : nullptr;
  if (!view) return;
  // The key is copied out while the view is locked, because the view must not be read after
  // mdoc_view_release and pane_open still needs the key.
  BdObjectKey key = *reinterpret_cast<const BdObjectKey*>(reinterpret_cast<const uint8_t*>(view) + pane->key_offset);
  mdoc_view_release(view);
  pane_open(pane, doc, &key);
}

// The frame.

int16_t shell_frame_handler(pl::HWND frame, WinEvent* event) {
  int16_t result = 0;
  ErrCode code = err_catch([&] {
    // New is answered here, ahead of the default handling, which has no case for it.
    if (event->code == FM_MENU && event->menu.action == SHELL_CMD_NEW) {
      mdoc_new();
      result = 1;
      return;
    }
    result = shell_frame_default_event(frame, event, shell_current_desc);
  });
  // Errors end at the window handler: they are shown to the user, and the report's answer takes
  // the place of the result.
  return code ? static_cast<int16_t>(shell_report_error(code)) : result;
}

int16_t shell_frame_default_event(pl::HWND frame, WinEvent* event, ShellModuleDesc* desc) {
  switch (event->code) {
    case FM_CAR:
    case FM_CTRL:
      return keyseq_feed_key_hook(event);
    case FM_SETMENU:
      if (desc) menu_set_frame_menu(frame, &desc->frame_menu);
      return 1;
    case FM_FERMER:
      return frame_close(frame);
    case FM_OUVRIR_APPLICATION: {
      // Starting without a document acts as if the second command of the module's list had been
      // chosen from the menu, and so passes through this handler again.
      WinEvent e = win_event(FM_MENU);
      e.menu.action = desc->commands[1];
      return win_send(frame, &e);
    }
    case FM_OUVRIR_DOCUMENT:
      mdoc_open_command_line(event->code, event->fic.count, event->fic.names, desc);
      return 1;
    case FM_MENU:
      // The window list's items come first; only a number it does not claim reaches the frame's
      // own commands.
      if (shell_window_list_command(frame, event->menu.action)) return 1;
      return frame_command(frame, event->menu.action, desc);
    case FM_INITMENU:
      frame_init_menu(frame);
      return 1;
    default:
      return 0;
  }
}

// The model windows.

int16_t mdoc_window_handler(pl::HWND window, WinEvent* event) {
  uint32_t h = 0;
  // The creation event alone carries the view's handle in its parameters. It is stored in the
  // window's data, from which later events fetch it to find their view.
  if (event->code == FM_CREER) {
    std::memcpy(&h, event->creer.params, sizeof h);
    win_set_data(window, 0, sizeof h, &h);
  } else {
    win_get_data(window, 0, sizeof h, &h);
  }
  MdocView* view = mdoc_view_lock(h);
  if (!view) return 0;
  if (event->code == FM_CREER) {
    // Must be set before view_created runs, which reads the port and sets place and title through
    // this handle.
    view->window = window;
    view->release_on_close = 0;
  }
  // Starts at 1, so a case that sets nothing counts as handled. A case that ends with 0 passes the
  // event on to mdoc_view_event, as activation does on purpose after its own step.
  int16_t result = 1;
  ErrCode code = err_catch([&] {
    switch (event->code) {
      case FM_CREER: view_created(view); break;
      case FM_ACTIVER:
        shell_model_window_activated(view);
        mdoc_sync_tool(view);
        result = 0;
        break;
      case FM_INITMENU:
        // The order matters: this call sets the edit items from the in-place editor and enables
        // the general ones, and mdoc_init_menus then refines them by selection without touching
        // the editor's.
        mdoc_view_init_menu(view);
        mdoc_init_menus(view);
        break;
      case FM_MENU: result = module_command(view, event->menu.action); break;
      default: result = 0; break;
    }
    if (result == 0) result = mdoc_view_event(view, event);
  });
  if (code) result = static_cast<int16_t>(shell_report_error(code));
  // Reached after an error too, since the code above is caught; it balances the lock taken by
  // mdoc_view_lock.
  mdoc_view_release(view);
  return result;
}

int16_t mdoc_view_event(MdocView* view, WinEvent* event) {
  switch (event->code) {
    case FM_DESSINE:
      diag_paint_hook(view, event);
      return 1;
    case FM_CREER:
    case FM_DEPLACER:
    case FM_INITMENU:
      return 1;
    case FM_FERMER: return view_close(view, true);
    case FM_ACTIVER:
      view_activated(view);
      if (view->base != doc_load_report_base()) diag_view_event_hook(view, event);
      return 1;
    case FM_SETMENU:
      if (view->base != doc_load_report_base()) {
        menu_set_frame_menu(view->frame, &view->desc->model_menu);
        // The notice fields of the screens take this model's comments font.
        ShellBaseScope scope(view->base);
        font_load_comments_font(&view->represent_key, mdoc_attr(MDOC_A_REPRESENT_FONTE_NOT));
      }
      return 1;
    case FM_CAR:
      win_send(view->frame, event);
      return 0;
    // The diagram sees a command only when view_command answered 0.
    case FM_MENU: return view_command(view, event->menu.action) || diag_view_event_hook(view, event);
    case FM_CTRL: return view_key(view, event);
    case FM_PALETTE:
      diag_palette_hook(view, event);
      return 1;
    case FM_MOUSE_MOVE: return diag_mouse_move_hook(view, event);
    case FM_TAILLE:
    case FM_SCROLL:
    case FM_CLICK:
    case FM_DOUBLECLICK:
    case FM_FLUSH_TEXTE:
      return diag_view_event_hook(view, event);
    default: return 0;
  }
}

// Tools.

pl::HCURSOR mdoc_tool_cursor(MdocView*, uint16_t pane, uint16_t tool, pl::HCURSOR fallback) {
  // The order gives the precedence: no cursor for tools 205 and 206, the arrow for the pointer
  // tool, one drawing cursor for all arc tools, and the diagram's choice, with the caller's
  // fallback, for the rest.
  for (uint16_t t : kNoCursorTools)
    if (t == tool) return 0;
  if (tool == kPointerTool) {
    pl::HCURSOR arrow = 0;
    win_load_cursor(&arrow, WIN_CURSOR_ARROW);
    return arrow;
  }
  if (arc_index(tool) >= 0) return mdoc_draw_cursor;
  return diag_tool_cursor_hook(shell_current_desc, pane, tool, fallback);
}

void mdoc_tool_action(MdocView* view, GeoPoint point, uint16_t state, uint16_t pane, uint16_t tool) {
  diag_tool_action_hook(view, point, state, pane, tool);
}

void mdoc_sync_tool(MdocView* view) {
  // The palette holds one set of variants for the module, while each view keeps a copy in its
  // part. Copying on activation gives a window the variants chosen while another one was in front.
  PaneRecord* pane = tools_pane(view->desc);
  if (!pane) return;
  MdocViewPart* part = mdoc_view_part(view);
  part->key_tool_variant = tools_state(pane)->key_variant;
  part->arc_tool_variant = tools_state(pane)->arc_variant;
  // Gives back the lock that tools_pane took; the early return above has none to give back.
  mm_unlock(view->desc->panes[0].record, 0);
}

int16_t mdoc_tools_palette_handler(pl::HWND window, WinEvent* event) {
  PaneRecord* pane = pane_record_lock(window, event);
  int16_t result = 0;
  ErrCode code = err_catch([&] {
    ToolsPaletteState* s = tools_state(pane);
    if (event->code == FM_CREER) {
      // The pane's own creation work runs before the cursors are loaded. The variants then start
      // at 0, in step with column 0 of the cursor tables.
      result = pal_message_hook(pane, event);
      for (int i = 0; i < 3; ++i) win_load_cursor(&s->key_cursors[i], kKeyCursors[i]);
      for (int i = 0; i < 3; ++i)
        for (int v = 0; v < 2; ++v) win_load_cursor(&s->arc_cursors[i][v], kArcCursors[i][v]);
      s->key_variant = s->arc_variant = 0;
      std::memset(s->arc_variants, 0, sizeof s->arc_variants);
      return;
    }
    if (event->code == FM_PALETTE && event->palette.etat == kStateCtrl && event->palette.action != 1) {
      uint16_t tool = event->palette.no_curs;
      uint16_t id = pane->desc->palette_id;
      // Chosen again with action 0 the tool steps to its next variant; with
      // any other action it goes back to its first.
      bool step = event->palette.action == 0;
      if (tool == kKeyTool) {
        // The key tool goes round its three variants: 0, 1, 2, then (2 + 1) % 3 = 0 again.
        s->key_variant = step ? static_cast<uint16_t>((s->key_variant + 1) % 3) : 0;
        ctl_palette_set_cursor(window, id, kKeyTool, s->key_cursors[s->key_variant]);
      } else if (arc_index(tool) >= 0) {
        bool changed = false;
        // The three arc tools move together, whichever of them was chosen, so the palette shows
        // one variant for all.
        for (int i = 0; i < 3; ++i) {
          uint16_t next = step ? !s->arc_variants[i] : 0;
          changed |= next != s->arc_variants[i];
          s->arc_variants[i] = next;
          ctl_palette_set_cursor(window, id, kArcTools[i], s->arc_cursors[i][s->arc_variants[i]]);
        }
        // Flips only when the tools moved, which keeps it equal to their common variant. From 0, a
        // step makes all of them 1; a return to the first makes them 0; a second return changes
        // nothing, and without this test it would wrongly flip to 1.
        if (changed) s->arc_variant = !s->arc_variant;
      }
    }
    // The general palette handling comes last here, so it already finds the new variant and cursor
    // in place.
    result = pal_message_hook(pane, event);
  });
  pane_record_unlock(pane);
  // Unlike the window handlers, this one raises the error again for its caller, after the record
  // is unlocked.
  if (code) err_raise(code);
  return result;
}

// Triggers.

// The installers run before the presentation schema is bound: they name
// their classes and attributes themselves.
void mdoc_title_triggers_install() {
  const MetaClassRecord* classes[] = {schema_class("projet"), schema_class("represent"),
                                      schema_class("repres_quills"), schema_class("diagramme")};
  BdTriggerLists created;
  created.classes = classes;
  created.class_count = 4;
  bd_trigger_add(0xA881, mdoc_on_object_created, created);
  // Each attribute named here has its branch in update_part. The last two belong to the model, the
  // others to the diagram, and mdoc_on_repres_change tells them apart by class.
  const MetaAttributeRecord* options[] = {
      schema_attr("diagramme", "s_conn_montre"), schema_attr("diagramme", "s_attr_montre"),
      schema_attr("diagramme", "s_iden_montre"), schema_attr("diagramme", "s_libe_montre"),
      schema_attr("diagramme", "s_option_aff"),  schema_attr("repres_quills", "s_mode"),
      schema_attr("repres_quills", "s_cadrer_auto"),
  };
  bd_trigger_add(0x5A88, mdoc_on_repres_change, attribute_list(options, 7));
  bd_trigger_add(0x5008, mdoc_on_repres_change, attribute_list(options, 7));
}

void mdoc_title_trigger_install() {
  const MetaClassRecord* diagram[] = {schema_class("diagramme")};
  const MetaAttributeRecord* attrs[] = {schema_attr("projet", "nom"), schema_attr("represent", "nom"),
                                        schema_attr("represent", "version"), schema_attr("diagramme", "est_montre")};
  // One list carries both the attributes that make up a title or decide what is shown and the
  // diagram class itself, so events on diagrams arrive as well; the handler drops deletions.
  BdTriggerLists l = attribute_list(attrs, 4);
  l.classes = diagram;
  l.class_count = 1;
  bd_trigger_add(0xF809, mdoc_on_title_change, l);
}

void mdoc_on_object_created(BdTriggerEvent* event) {
  // The general defaults go first; the display options below fill only what is still null, so a
  // value the object already has is kept.
  mdoc_default_values(shell_current_desc, event);
  const BdValue* o = &event->change->object;
  auto set_if_null = [&](uint16_t cls, const char* name, uint32_t value, bool is_bool) {
    const MetaAttributeRecord* a = mdoc_attr_named(cls, name);
    if (!shell_is_null(o, a)) return;
    if (is_bool) shell_write_bool(o, a, static_cast<uint16_t>(value));
    else shell_write_number(o, a, value);
  };
  if (event->cls == mdoc_class(MDOC_C_REPRES_QUILLS)) {
    set_if_null(MDOC_C_REPRES_QUILLS, "s_cadrer_auto", 1, true);
  } else if (event->cls == mdoc_class(MDOC_C_DIAGRAMME)) {
    // A new diagram shows attributes, identifiers and connectivities but no labels, and describes
    // objects by option 0, "nom".
    set_if_null(MDOC_C_DIAGRAMME, "s_attr_montre", 1, true);
    set_if_null(MDOC_C_DIAGRAMME, "s_iden_montre", 1, true);
    set_if_null(MDOC_C_DIAGRAMME, "s_conn_montre", 1, true);
    set_if_null(MDOC_C_DIAGRAMME, "s_libe_montre", 0, true);
    set_if_null(MDOC_C_DIAGRAMME, "s_option_aff", 0, false);
  }
}

void mdoc_on_repres_change(BdTriggerEvent* event) {
  if (repo_transfer_active) return;
  BdObjectKey o = event->change->object;
  o.change = 0;
  BdObjectKey diagram = o;
  if (event->cls == mdoc_class(MDOC_C_REPRES_QUILLS)) {
    const MetaAttributeRecord* est = mdoc_attr(MDOC_A_REPRES_QUILLS_EST_DIAGRAMME);
    // An option of the model reaches a view by way of a diagram, so a model not marked
    // est_diagramme, or one without a diagram, has nothing to update.
    if (!shell_read_bool(&o, est)) return;
    BdIter it{};
    BdObjectKey d{};
    bd_iter_open(&it, 0, &o, mdoc_attr(MDOC_A_REPRES_QUILLS_LES_DIAGRAMME), &d);
    uint16_t found = bd_iter_next(&it);
    bd_iter_close(&it);
    if (!found) return;
    diagram = d;
  }
  MdocView* view = mdoc_view_of_object(&diagram);
  // The diagram has no view at the moment. Nothing is lost, as the value itself is in the base.
  if (!view) return;
  BdValueRoom pair{};
  uint16_t value = 0;
  if (!bd_change_attr_read(event->attribute, &pair)) {
    // Only a two-byte value is taken. If the read answers nonzero or the type has another width,
    // value stays 0, which means off, or "nom" for the descriptor option.
    if (event->attribute->type()->width() == 2) std::memcpy(&value, pair.payload(), sizeof value);
  }
  update_part(view, event->attribute->name(), value);
  // The window is noted before the release, since the view must not be touched afterwards; the
  // whole window is then repainted with the new option.
  pl::HWND w = view->window;
  mdoc_view_release(view);
  if (w) win_invalidate(w, nullptr);
}

void mdoc_update_descriptor_attrs(MdocView* view) {
  MdocViewPart* p = mdoc_view_part(view);
  // A stored option outside 0 to 2 falls back to 0: a 5 gives "nom" and does not read past the
  // table. The name found is then resolved for each of the three classes, as each has its own
  // attribute of that name.
  uint16_t option = p->descriptor_option < kDisplayDescriptors ? p->descriptor_option : 0;
  p->descriptor_names = bd_attr_name_find(kDescriptorNames[option]);
  p->descriptor_ent_ass = bd_name_attr_for_class(bd_class_by_name("ent_ass"), p->descriptor_names);
  p->descriptor_arc = bd_name_attr_for_class(bd_class_by_name("arc"), p->descriptor_names);
  p->descriptor_attribut = bd_name_attr_for_class(bd_class_by_name("attribut"), p->descriptor_names);
}

void mdoc_on_title_change(BdTriggerEvent* event) {
  if (repo_transfer_active || event->kind == BD_CHANGE_DELETED) return;
  MmHandle base = bd_base_current();
  for (uint32_t i = 0; i < mdoc_view_count(); ++i) {
    MdocView* v = mdoc_view_lock(mdoc_view_at(i));
    // The change belongs to the current base, so views of other open models are skipped. An error
    // is held until the view is released and then raised, which ends the loop before the remaining
    // views.
    ErrCode code = v->base == base ? err_catch([&] { retitle(v); }) : 0;
    mdoc_view_release(v);
    if (code) err_raise(code);
  }
}
