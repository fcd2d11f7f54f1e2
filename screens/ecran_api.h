// ecran_api: what other modules call on open screens. Every operation starts
// from a page window (or a block) and reaches the instance, a field's value,
// the occurrence a block shows or a row of an occurrence list; a window that
// is not a page window of an open screen raises ECRAN_ERR_NOT_PAGE, except
// ecran_window_page_number, which answers 0. The row move reorders an ordered
// list by rewriting a 16-bit sequence attribute: the moved row takes the
// middle of its new neighbours' values when there is room between them, else
// the whole list is renumbered in steps that always fit 16 bits; everything
// is computed in 32 bits, so no sum or product wraps. The active selection is
// the main occurrence of the frontmost page window and the selected rows of
// its occurrence lists. Start with ecran_window_instance.
#pragma once

#include <cstdint>
#include <vector>

#include "screens/ecran.h"

constexpr uint16_t ECRAN_SEQUENCE_STEP = 10;  // the gap of a renumbered list and past its last row

// Page windows.
EcranInstance* ecran_window_instance(pl::HWND window);  // the address, not locked
EcranPage* ecran_window_page(pl::HWND window);
// The page's DIALOG id when the window is a page window, else 0.
uint16_t ecran_window_page_number(pl::HWND window);
// The occurrence the main block (or any block) shows when it shows exactly one, else a null key.
void ecran_window_main_occurrence(pl::HWND window, BdObjectKey* out);
void ecran_window_block_occurrence(pl::HWND window, const EcranBlock* block, BdObjectKey* out);
// The key of a row of the occurrence list shown in a control; a null key
// when the control has no slot or the list has no such row.
void ecran_window_list_row_key(pl::HWND window, uint16_t id, uint32_t row, BdObjectKey* out);

// Field values.
// A copy of the current value of the field shown in a control: null when the
// control has no slot; unchanged when its type has no field.
void ecran_window_field_value(pl::HWND window, uint16_t id, BdValue* out);
void ecran_window_set_field_value(pl::HWND window, uint16_t id, const BdValue* value);  // no notification
void ecran_window_set_field(pl::HWND window, EcranField* field, const BdValue* value);  // with notification
void ecran_window_get_field(pl::HWND window, EcranField* field, BdValue* out);
// The first field of the block with that type and attribute, null when none.
EcranField* ecran_find_field(const EcranBlock* block, uint16_t type, const MetaAttributeRecord* attribute);

// Occurrences shown.
void ecran_window_set_occurrences(pl::HWND window, EcranBlock* block, uint32_t count, const void* occurrences);
void ecran_window_set_control_block(pl::HWND window, uint16_t id, uint32_t count, const void* occurrences);

// Fills again the occurrence list shown in a control when it has rows.
void ecran_window_refill_list(pl::HWND window, uint16_t id);

// Ordered lists.
// Moves the dragged row of a list (the drop event: control, source row,
// target row) by rewriting the sequence attribute in one transaction; the
// list's block then shows the moved occurrence. Commit errors go to the caller.
void ecran_list_move_row(pl::HWND window, const WinEvent* drop, const MetaAttributeRecord* owner_link,
                         const MetaAttributeRecord* sequence);
// The value the moved row takes when the row at source goes to the place of
// the row at target (values are the list's sequence values in row order):
// 1 with *out set, or 0 when there is no room and the list is renumbered.
uint16_t ecran_row_move_value(const std::vector<uint16_t>& values, uint32_t source, uint32_t target,
                              uint16_t* out);
// The new sequence values of every row, in the list's old row order, with
// the moved row at the target's place: steps of 10, or the widest step that
// keeps the last value within 16 bits. Raises 2304 for a list of more rows
// than 16 bits can number.
std::vector<uint16_t> ecran_row_renumber(uint32_t count, uint32_t source, uint32_t target);
// Installs the row routine of the block's occurrence list bound to the attribute; 2304 when none.
void ecran_set_list_row_routine(EcranBlock* block, const MetaAttributeRecord* attribute,
                                EcranListRowRoutine routine);

// Coded values.
struct EcranChoice {
  const MetaEnumValueRecord* value;
  uint16_t index;  // 0-based among the attribute's coded values
};
// The coded value of the parameter record's field whose display text (entry 3) is the text; 2304 when none.
void ecran_find_choice(EcranChoice* out, ResCell* param, const char* text);
// Turns an edit-text field and every control that shows it into a popup
// choice among its attribute's coded values, with the default-value STRING
// when init_string is not 0 (the load hook's work, before the layout);
// 2304 for a field that is no edit text.
void ecran_make_popup_choice(EcranField* field, uint16_t init_string);

// The active selection.
// The most recently active page window and its page number: 1, or 0 when none.
uint16_t ecran_find_active_page_window(pl::HWND* window, uint16_t* page_number);
uint16_t ecran_active_main_occurrence(BdObjectKey* out);  // 1 when a page window was found
// A new paged array of BdObjectKey: the active main occurrence, then the
// selected rows of the page's occurrence lists; 1 when a main occurrence was found.
uint16_t ecran_collect_active_selection(MmHandle* out);
void ecran_dump_active_selection();  // shows it in a text window
