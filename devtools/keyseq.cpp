// Key-sequence sets: registration, the three passes over a key, and the
// harness's own set.

#include "devtools/keyseq.h"

#include <cstring>
#include <vector>

#include "devtools/rap_record.h"
#include "foundation/coll.h"
#include "windowing/win.h"

namespace {

constexpr uint8_t kShift = 1;
constexpr uint8_t kCtrl = 2;
constexpr uint8_t kCtrlLower = 0x60;
constexpr uint8_t kCtrlUpper = 0x40;

std::vector<KeySeqSet>& sets() {
  static std::vector<KeySeqSet> all;
  return all;
}

bool ascii_lower(uint8_t c) { return c >= 'a' && c <= 'z'; }
bool ascii_upper(uint8_t c) { return c >= 'A' && c <= 'Z'; }

// Rewrites the pairs of a sequence into the form a key event carries.
void rewrite_pairs(char* sequence, uint8_t pairs) {
  for (uint8_t i = 0; i < pairs; ++i) {
    auto* pair = reinterpret_cast<uint8_t*>(sequence + 2 * i);
    uint8_t modifier = static_cast<uint8_t>(pair[0] - '0');
    uint8_t c = pair[1];
    if ((modifier & kShift) && ascii_lower(c)) c = coll_upper_char(c);
    if (modifier & kCtrl) {
      if (ascii_lower(c)) c = static_cast<uint8_t>(c - kCtrlLower);
      else if (ascii_upper(c)) c = static_cast<uint8_t>(c - kCtrlUpper);
    }
    pair[0] = modifier;
    pair[1] = c;
  }
}

// Whether the pair at a position matches the key; the NUL after a sequence
// never matches a typed key.
bool pair_matches(const char* sequence, uint8_t position, uint8_t length, uint8_t modifier, uint8_t c) {
  if (position >= length) return false;
  auto p = reinterpret_cast<const uint8_t*>(sequence + 2 * position);
  return p[0] == modifier && p[1] == c;
}

bool arming_pass(uint8_t modifier, uint8_t c) {
  bool consumed = false;
  for (KeySeqSet& s : sets()) {
    if (!s.sequences[0]) continue;
    if (!pair_matches(s.sequences[0], s.positions[0], s.lengths[0], modifier, c)) continue;
    consumed = true;
    if (++s.positions[0] == s.lengths[0]) s.routine(0);
  }
  return consumed;
}

// The set and the number of the first command sequence that the key
// completes, advancing every command sequence that it matches on the way;
// null when none completes.
KeySeqSet* command_pass(uint8_t modifier, uint8_t c, uint16_t* number) {
  for (KeySeqSet& s : sets()) {
    if (!keyseq_is_armed(s)) continue;
    for (uint16_t n = 1; n < KEYSEQ_SLOTS && s.sequences[n]; ++n) {
      if (!pair_matches(s.sequences[n], s.positions[n], s.lengths[n], modifier, c)) continue;
      if (++s.positions[n] == s.lengths[n]) {
        *number = n;
        return &s;
      }
    }
  }
  return nullptr;
}

void reset_pass() {
  for (KeySeqSet& s : sets()) {
    bool armed = keyseq_is_armed(s);
    std::memset(s.positions + 1, 0, KEYSEQ_SLOTS - 1);
    if (!armed) s.positions[0] = 0;
  }
}

}  // namespace

// Registering.

uint32_t keyseq_register(const char* name, KeySeqRoutine routine, std::initializer_list<char*> sequences) {
  KeySeqSet set{};
  set.name = name;
  set.routine = routine;
  uint16_t slot = 0;
  for (char* sequence : sequences) {
    if (!sequence && slot > 0) break;
    if (slot == KEYSEQ_MAX_SEQUENCES) err_raise(KEYSEQ_E_TOO_MANY);
    set.sequences[slot++] = sequence;
  }
  for (uint16_t i = 0; i < slot; ++i) {
    if (!set.sequences[i]) continue;
    set.lengths[i] = static_cast<uint8_t>(std::strlen(set.sequences[i]) / 2);
    rewrite_pairs(set.sequences[i], set.lengths[i]);
  }
  sets().push_back(set);
  return static_cast<uint32_t>(sets().size());
}

// Feeding keys.

int16_t keyseq_feed_key(const WinEvent* event) {
  if (event->car.etat > 0xFF) return 0;  // no pair holds such a state
  auto modifier = static_cast<uint8_t>(event->car.etat);
  uint8_t c = event->car.car;
  if (arming_pass(modifier, c)) return 1;
  uint16_t number = 0;
  KeySeqSet* done = command_pass(modifier, c, &number);
  if (!done) return 0;
  // The positions go back before the routine runs: a routine that raises, or
  // one that waits for the next key (the pause), finds its sequence ready.
  reset_pass();
  done->routine(number);
  return 1;
}

// Reading the sets.

uint32_t keyseq_count() { return static_cast<uint32_t>(sets().size()); }

const KeySeqSet* keyseq_at(uint32_t index) { return index < sets().size() ? &sets()[index] : nullptr; }

bool keyseq_is_armed(const KeySeqSet& set) { return !set.sequences[0] || set.positions[0] == set.lengths[0]; }

void keyseq_module_term() { sets().clear(); }

// The harness's set.

void rap_register_keys() {
  static char arming[] = "2K2W2M";
  static char commands[6][3] = {"21", "22", "23", "24", "25", "26"};
  keyseq_register("RAP", rap_harness_command,
                  {arming, commands[0], commands[1], commands[2], commands[3], commands[4], commands[5], nullptr});
}
