// res: the readers of the program's resource strings, string lists and texts.
//
// No text the user sees is a literal of the code: it comes from the STRING
// table, from the program's string lists (type 2000) or from its texts (type
// 3000), all looked up in the program's own instance through the platform's
// resource calls. Every reader cuts what it copies to the caller's buffer and
// ends it with a NUL; whatever is missing (a STRING, a list, a slot, an entry,
// a text) raises RES_ERR_MISSING, as does a list whose offsets do not lie in
// its resource. The two loaders copy into new blocks of the memory manager.
// Start with res_list_find; res.cpp opens with the layout of the list resources.
#pragma once

#include <cstdint>

#include "foundation/err.h"
#include "foundation/mm.h"
#include "platform/types.h"

constexpr ErrCode RES_ERR_MISSING = 1282;

// Lists held by one type-2000 resource: list n is in resource n / 16 + 1, slot n mod 16.
constexpr uint16_t RES_LISTS_PER_RESOURCE = 16;

// Strings.
// Copies STRING id, cut to size - 1 characters, with a NUL; answers its length.
// Raises RES_ERR_MISSING when it is missing or empty (or size < 2, which holds no character).
uint16_t res_load_string(char* buffer, uint16_t size, uint16_t id);

// String lists.
// The address of list n inside its loaded and locked resource, and that
// resource in *resource; the caller unlocks it (pl::UnlockResource). Raises
// RES_ERR_MISSING when the resource or the slot is missing.
const uint8_t* res_list_find(uint16_t list, pl::HGLOBAL* resource);
// The number of strings of list n; raises RES_ERR_MISSING as res_list_find.
void res_list_count(uint16_t* count, uint16_t list);
// Copies string index of list n, cut to size - 1 characters, with a NUL.
// Raises RES_ERR_MISSING when the list is missing or index >= its count.
void res_list_string(char* buffer, uint16_t size, uint16_t list, uint16_t index);
// Copies list n whole (count, offsets, strings up to the end of the last one)
// into a new block in space 1, whose offsets stay relative to its start;
// answers the count. Raises RES_ERR_MISSING, or the memory manager's codes.
uint16_t res_list_load(MmHandle* out, uint16_t list);

// Texts.
// Copies text id up to its first NUL (or its end) into a new block in space
// 1, ended by a NUL. Raises RES_ERR_MISSING, or the memory manager's codes.
void res_text_load(MmHandle* out, uint16_t id);
