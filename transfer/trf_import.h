// trf_import: the import reader, the matching of imported occurrences with
// the model's, and the Transfer Log.
//
// An import reads text files in the transfer format (trf_export.h) under a
// record's parameters and contents into the record's model, all inside one
// transaction: the reader cuts the files into records and fields by the
// separators, checks every field and creates one occurrence per record,
// listed with the key the file gave it; the resolution matches each new
// occurrence with an existing one by the keys of its class (so importing a
// model's own export doubles nothing), sets the links named by imported
// keys, and removes what cannot be resolved; the completion commits. A file
// is outside input: every length, count and key is checked before use, a
// bad field is a line in the Transfer Log and the whole transaction is taken
// back, never a crash. Separators are found by comparing the separator
// itself at every position, so no overlap of a separator with its own first
// bytes can hide it; headers and footers are found by trf_pattern_match,
// whatever the length of their counts and dates. Start with trf_import_run.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/mm.h"
#include "foundation/strm.h"
#include "transfer/trf_params.h"

// Texts.
constexpr uint16_t TRF_LIST_LOG = 2050;
constexpr uint16_t TRF_LIST_IMPORT_PROGRESS = 2030;
constexpr uint16_t TRF_STRING_BAD_SEPARATORS = 2104;
constexpr uint16_t TRF_STRING_MISSING_DESCRIPTOR = 2105;
constexpr uint16_t TRF_STRING_IMPORT_FAILED = 2106;
constexpr uint16_t TRF_STRING_ABORTED = 2109;
constexpr uint16_t TRF_STRING_CANCELLED = 2111;
constexpr uint16_t TRF_STRING_UNRESOLVED = 2113;
constexpr uint16_t TRF_STRING_INVALID_FILE = 2130;
constexpr uint16_t TRF_STRING_FILE_TOO_LARGE = 2152;

// Limits.
constexpr size_t TRF_FIELD_MAX = 240;          // bytes of a field beyond its prefix, suffix and footers
constexpr size_t TRF_VALUE_MAX = 241;          // bytes of a field text other than a long text
constexpr uint32_t TRF_FILE_MAX = 256u << 20;  // bytes of one import file

// Lines of the Transfer Log (list 2050).
enum TrfLogLine : uint16_t {
  TRF_LOG_READING, TRF_LOG_READ_DONE, TRF_LOG_CONCEPT_COUNT, TRF_LOG_BAD_OCCURRENCE, TRF_LOG_BAD_FIELD,
  TRF_LOG_KEY, TRF_LOG_DUPLICATES, TRF_LOG_UNRESOLVED, TRF_LOG_ONLY_FIRST,
};

// Reader states.
enum TrfReaderState : uint16_t {
  TRF_R_READING, TRF_R_CONCEPT_SEP, TRF_R_RECORD_SEP, TRF_R_FIELD_SEP, TRF_R_START_TEXT, TRF_R_END_TEXT,
  TRF_R_INVALID, TRF_R_END_OF_FILE, TRF_R_LIMIT,
};

// Resolution states of an imported occurrence.
enum TrfResolution : uint8_t {
  TRF_S_OPEN = 0, TRF_S_MATCHED = 2, TRF_S_KEPT = 3, TRF_S_REMOVE = 4, TRF_S_DONE = 5, TRF_S_FAILED = 6,
};

// The key a file gives an occurrence: a stamp's 6 bytes, or a number after a zero word.
using TrfKey = std::array<uint8_t, 6>;

// One occurrence the import created.
struct TrfImported {
  TrfKey key{};
  const TrfConceptEntry* entry = nullptr;
  MmHandle object = 0;   // the new occurrence
  MmHandle target = 0;   // what its key stands for: the new occurrence, or the one it matched
  uint8_t state = TRF_S_OPEN;
  bool gone = false;     // the new occurrence was removed
  std::vector<std::pair<const MetaAttributeRecord*, TrfKey>> references;  // key attributes and the keys they name
};

// The steps of an import after reading, each shown by its own dialog
// (whose Cancel sets trf_abort): the resolution of keys (DIALOG 2050) and
// the commit (DIALOG 2060). The hook is told as each begins; the default
// shows nothing.
constexpr uint16_t TRF_PHASE_RESOLVING = 2050;
constexpr uint16_t TRF_PHASE_COMPLETING = 2060;
extern void (*trf_phase_hook)(uint16_t dialog);

// While an import runs it sets the import-running flag that the diagram
// and the Expert's triggers read (trf_import_in_progress, diagram/rg.h).

// Parses a key text (19 digits of a stamp, or a number up to 4294967295); false when it is neither.
bool trf_key_parse(const std::string& text, TrfKey* out);
std::string trf_key_text(const TrfKey& key);

// The checks before an import; 1 when it may start, else 0 after the message was shown.
uint16_t trf_import_prepare(const TrfParameters& record);

// Runs a whole import of the file chosen (and its siblings, one file per
// concept) into the record's model, writing the Transfer Log to log_path.
// Answers 1 when committed; 0 when refused, cancelled, invalid or refused at
// commit, with the model as it was and the log telling why.
uint16_t trf_import_run(TrfParameters* record, const char* chosen, const char* log_path);
