// dict_struct_screen: the pages of the data structure screens that need
// behaviour of their own: the Data Structure Description page (DIALOG
// 8281), which hides the model link labels, and the member description
// page (DIALOG 8361), which shows one substructure or data element and
// hides what the other kind uses. Each page counts its open windows and
// finds the window that shows a given occurrence, so that a change of a
// member's kind can close its window. Every other event goes to the
// screen engine's page handling. Start with dict_substructure_screen.
#pragma once

#include <cstdint>

#include "foundation/res_image.h"
#include "objectdb/value.h"
#include "platform/types.h"
#include "windowing/win.h"

constexpr uint16_t DICT_DIALOG_STRUCTURE = 8281;
constexpr uint16_t DICT_DIALOG_MEMBER = 8361;
// Items of list 8286.
constexpr uint16_t DICT_LABEL_SUBSTRUCTURE = 4, DICT_LABEL_ELEMENT = 5, DICT_TITLE_SUBSTRUCTURE = 6,
                   DICT_TITLE_ELEMENT = 7;

int16_t dict_structure_description_screen(pl::HWND window, WinEvent* event);
int16_t dict_substructure_screen(pl::HWND window, WinEvent* event);
// The open windows of each page.
uint16_t dict_structure_windows_open();
uint16_t dict_member_windows_open();
// The open member page whose main occurrence is the member (0 for none),
// and its twin for data structures.
pl::HWND dict_member_window(const BdValue* member);
pl::HWND dict_structure_window(const BdValue* structure);
// The page routine of a registry number among these, null for another.
ResRoutine dict_page_routine(uint16_t number);

// The checks the member page's modify runs first: a name taken among the
// siblings or a structure that would contain itself refuses the
// modification (ECRAN_ERR_ABANDON after the message); a link the
// modification will create, or a composition it drops or copies, arms a
// temporary trigger for the commit. The engine removes them when the run
// ends, on every path.
struct EcranInstance;
struct EcranBlock;
void dict_member_checks(EcranInstance* inst, EcranBlock* block);
// After the standard store: a structure name typed for a substructure that
// the project lacks becomes a new structure of that name, which the member
// then reuses (the armed new-structure trigger moves its members under it).
void dict_member_store(EcranInstance* inst, EcranBlock* block);
// The temporary triggers armed now (0 between modifications).
uint16_t dict_member_triggers_armed();
