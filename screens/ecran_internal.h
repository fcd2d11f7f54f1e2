// ecran_internal: what the files of the screen engine share among themselves
// and no other module calls: the page events that belong to particular field
// types (ecran_types.cpp), called by the page event handler (ecran_window.cpp).
#pragma once

#include <cstdint>
#include <string>

#include "foundation/val.h"
#include "screens/ecran.h"

// STRING id as a text; raises 1282 when it is missing.
std::string res_string(uint16_t id);

// An attribute of a class of the current schema by their names; 2304 when
// the schema lacks either.
const MetaAttributeRecord* ecran_schema_attr(const char* cls, const char* name);

// The wait cursor while something is stored, put back on every way out.
struct EcranWaitCursor {
  pl::HCURSOR saved = win_get_cursor();
  EcranWaitCursor() { win_set_cursor(app_wait_cursor); }
  ~EcranWaitCursor() { win_set_cursor(saved); }
  EcranWaitCursor(const EcranWaitCursor&) = delete;
  EcranWaitCursor& operator=(const EcranWaitCursor&) = delete;
};

// The field types' part of the module.
void ecran_types_module_init();  // the shared empty text of long texts
void ecran_types_module_term();

// The compiled control in a page window's slot of a control id, null when none.
EcranControl* ecran_window_control(pl::HWND window, uint16_t id);

// The occurrence lists' types (ecran_list.cpp).
extern const EcranFieldType ecran_list_type, ecran_column_type, ecran_clause_type;
// The list's value becomes its owner block's single occurrence (when that
// block was read); a reload fills it again.
void ecran_list_follow_owner(EcranInstance* inst, EcranListParams* list, uint16_t reload);
// Fills a list whose rows were built again from its row routine.
void ecran_list_fill(EcranInstance* inst, EcranListParams* list);
constexpr uint16_t ECRAN_KEYS_PER_PAGE = 910;  // 18-byte keys in a paged array of a block's occurrences
// FM_LISTE_DESSINE, FM_LISTE_SELECT and FM_LISTE_EXEC on a list control.
int16_t ecran_list_event(EcranInstance* inst, pl::HWND window, EcranControl* control, WinEvent* event);
// The list bullet of a set flag (routine boulet_to_str).
void boulet_to_str(char* buffer, size_t size, const void* payload);

// The focus of a page on a block: its identifying edit with the lowest id,
// text selected, else the page's first long text.
void ecran_focus_block(EcranInstance* inst, pl::HWND window, EcranPage* page, const EcranBlock* block);

// The keystroke check of a control of the field (none: the type's alone).
ValKeyCheck ecran_key_check_of(const EcranField* field, const MetaTypeRecord* type);
// The text routines of a value type, with a plain text's where it has none
// (to text: null when it has none).
ValFromText ecran_from_text_of(const MetaTypeRecord* type);
ValTextCheck ecran_text_check_of(const MetaTypeRecord* type);
ValToText ecran_to_text_of(const MetaTypeRecord* type);

// Changed controls (FM_ACTION) and popup events of the page windows.
void ecran_edit_changed(EcranInstance* inst, pl::HWND window, EcranControl* control);
void ecran_radio_clicked(EcranInstance* inst, EcranControl* control, uint16_t id);
void ecran_check_clicked(EcranInstance* inst, pl::HWND window, EcranControl* control);
void ecran_long_text_edited(EcranInstance* inst, EcranControl* control);
void ecran_choice_chosen(EcranInstance* inst, EcranControl* control, uint16_t elem, uint32_t value);
void ecran_popup_prepare(EcranInstance* inst, pl::HWND window, EcranControl* control);
void ecran_drawn_draw(EcranInstance* inst, pl::HWND window, EcranControl* control, const WinEvent* event);
