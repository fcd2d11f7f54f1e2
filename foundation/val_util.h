// val_util: small shared helpers of texts, bit sets, byte blocks and the password scramble.
//
// These routines belong to no larger module and ask nothing of the database:
// numbered default names ("E-12"), copies of a text up to a stop character,
// the last place of a character, bit sets (bit i is bit i mod 8, counted
// from the least significant, of byte i / 8), a memory block made from bytes,
// and the reversible scramble that a model's passwords pass through before
// they are stored in a document file. Every routine that fills a caller's
// buffer is given its size and never writes past it. The scramble is fixed:
// files written with it can be read only with the same three shift amounts.
// The helpers that do need the schema or the database (lookups by number,
// typed tokens, designations) are in objectdb/val_db.h, and the saved texts
// of dialog controls, kept in the dialogs' window records, in
// windowing/val_ctl.h. Start with val_scramble_text.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/mm.h"

// Numbered names.
constexpr uint32_t VAL_NUMBERED_NAME_MAX = 9999;  // the largest number a numbered name shows

// base cut to width minus the number's digit count, then the decimal digits,
// with a NUL, in a buffer of at least width + 1 bytes; for a number above
// VAL_NUMBERED_NAME_MAX nothing is written.
void val_numbered_name(const char* base, char* buffer, uint32_t number, uint16_t width);

// Text pieces.
// Copies text from start up to the stop character (excluded) or the end, at
// most size - 1 characters and a NUL; 1 when the stop character was met.
uint16_t val_copy_until_char(const char* text, char* buffer, size_t size, size_t start, char stop);
// 1 and the index of the last c among the first n characters; 0 and index 0
// when there is none.
uint16_t val_find_last_char(size_t* index, const char* text, size_t n, char c);

// Bit sets.
uint16_t val_bit_get(const uint8_t* set, uint32_t i);         // 0 or 1
void val_bit_set(uint8_t* set, uint32_t i, uint16_t flag);    // sets the bit for flag != 0, else clears it

// Blocks.
// A new block of size bytes in space 1 holding a copy of the first size & 0xFFFF
// bytes; raises what mm_alloc raises.
void val_handle_from_bytes(MmHandle* out, const void* bytes, uint32_t size);

// The password scramble.
// Scrambles a NUL-terminated text in place; the result may hold any byte
// value, NUL included, so it is kept with its length (the text's length).
void val_scramble_text(char* text);
// Undoes val_scramble_text on length scrambled bytes, in place; the caller
// ends the clear text where it needs to.
void val_unscramble_text(char* text, size_t length);
