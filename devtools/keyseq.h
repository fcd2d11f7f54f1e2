// keyseq: sets of multi-key sequences that arm and drive hidden developer
// functions from the frame window's keyboard.
//
// A module registers a named set of sequences with one routine. The first
// sequence arms the set; once it is armed, completing any other sequence of
// the set calls the routine with that sequence's number. A sequence is a text
// of pairs: a modifier digit "0" to "3" (bit 0 Shift, bit 1 Ctrl) and a key
// character; registration rewrites each pair in place into the form a key
// event carries (the digit's value; Shift makes a lower-case letter upper
// case; Ctrl makes a letter its control code 1 to 26), so sequence texts live
// in writable storage and are registered once. Pairs match in order with any
// other keys typed in between. Sets are kept in registration order until the
// module ends; nothing disarms a set. Start with keyseq_feed_key.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "foundation/err.h"

struct WinEvent;

// Error codes.
constexpr ErrCode KEYSEQ_E_TOO_MANY = 8995;  // a tenth sequence in one set

// Limits.
constexpr uint16_t KEYSEQ_SLOTS = 10;        // the arming slot, eight commands and the end
constexpr uint16_t KEYSEQ_MAX_SEQUENCES = 9; // the arming one included

// The routine of a set: 0 when the set was armed, else a command's number.
using KeySeqRoutine = void (*)(uint16_t number);

// One registered set.
struct KeySeqSet {
  const char* name;
  KeySeqRoutine routine;
  char* sequences[KEYSEQ_SLOTS];   // slot 0 arms (null: armed from the start); null after the last
  uint8_t lengths[KEYSEQ_SLOTS];   // pairs in each sequence
  uint8_t positions[KEYSEQ_SLOTS]; // pairs matched so far
};

// Registering. sequences: the arming sequence (or null), then the command
// sequences; the list ends at the first null after the first. Answers the
// number of sets now registered; raises 8995 for a tenth sequence, and then
// registers nothing.
uint32_t keyseq_register(const char* name, KeySeqRoutine routine, std::initializer_list<char*> sequences);

// Feeding keys: an FM_CAR or FM_CTRL event the frame received. Answers 1 when
// the key was consumed (it advanced an arming sequence or completed a
// command), else 0: the key goes on to its normal use. Raises what a routine
// raises.
int16_t keyseq_feed_key(const WinEvent* event);

// Reading the sets (tests and the harness).
uint32_t keyseq_count();
const KeySeqSet* keyseq_at(uint32_t index);
bool keyseq_is_armed(const KeySeqSet& set);

// The test harness's set "RAP" (Ctrl+K Ctrl+W Ctrl+M arms it; Ctrl+1 to Ctrl+6
// are its six commands), calling rap_harness_command.
void rap_register_keys();

// The end of the program: forgets every set.
void keyseq_module_term();
