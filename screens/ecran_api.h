// ecran_api: what other modules call on open screens. This part holds the
// arithmetic of the row move that reorders an ordered list by rewriting a
// 16-bit sequence attribute: the moved row takes the middle of its new
// neighbours' values when there is room between them, else the whole list is
// renumbered in steps that always fit 16 bits. Everything is computed in 32
// bits, so no sum or product wraps. Start with ecran_row_move_value.
#pragma once

#include <cstdint>
#include <vector>

constexpr uint16_t ECRAN_SEQUENCE_STEP = 10;  // the gap of a renumbered list and past its last row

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
