// trf_export: the export writer and the transfer text format, shared with
// the import reader.
//
// An export writes the model of the record (TrfParameters.model) and its
// project's dictionary as delimited text: one file for all concepts, or one
// file per concept named from the chosen file's name up to its first "."
// and the concept's extension. A file is its file header, the concept blocks
// (the concept separator between two in a single file) and its file footer;
// a concept block is its header, its records (the record separator between
// two) and its footer; a record is one field per transferred descriptor (the
// field separator between two); a field is prefix, value text and suffix,
// wrapped in start and end of text for long texts and point lists, and cut
// or padded to the descriptor's length in fixed-length mode. Headers carry
// "<Number of Occurrences>": they are written first with the count 0 and
// rewritten in place once the count is known. So that the rewrite can never
// run into the bytes after it, every header is written with its count padded
// to the width of the number of occurrences the concept (or the file) can
// have, counted before writing, and with one date text for the whole export.
// The abort flag (set by Cancel in the progress dialog, by a write failure
// or by an invalid import file) stops every loop at the next record. Start
// with trf_export_write.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "objectdb/value.h"
#include "transfer/trf_params.h"

// Texts.
constexpr uint16_t TRF_STRING_NO_MODEL = 2107;
constexpr uint16_t TRF_STRING_NOTHING = 2115;
constexpr uint16_t TRF_LIST_EXPORT_PROGRESS = 2040;
constexpr uint16_t TRF_RECORDS_PER_PUMP = 21;  // records between two looks at the progress dialog

// The run flags of export and import.
extern uint16_t trf_abort;        // stops every loop at the next record, field or concept
extern uint16_t trf_user_cancel;  // the user pressed Cancel

// The progress of a running export or import: the concept's display name
// and its count so far, shown by the progress dialog, whose queued messages
// are handled on each call (a Cancel there sets trf_abort and
// trf_user_cancel). The default does nothing.
extern void (*trf_progress_hook)(const char* shown, uint32_t count);

// Position conversions between world coordinates (hundredths of a
// millimetre) and the record's unit; a ratio of 0 is made 1 in the record.
float trf_coord_to_unit(TrfParameters* record, int32_t value, bool vertical);
int32_t trf_unit_to_coord(TrfParameters* record, double value, bool vertical);

// The occurrences of a concept in the record's model and project, in the
// order an export writes them.
std::vector<BdObjectKey> trf_concept_occurrences(const TrfParameters& record, const TrfConceptEntry& entry);
// The body of a field for a value of the descriptor: false when nothing at
// all is written (a value that no transferred domain entry matches).
bool trf_format_value(TrfParameters* record, const TrfDescriptorEntry& descriptor, const BdValue& value,
                      std::string* out);
// The owner link through which a concept's occurrences are reached from the
// model or the project; null for the project, the model and classes that
// neither reaches.
const MetaAttributeRecord* trf_owner_link(const MetaClassRecord* cls);

// Clears the abort flag and writes the export of the record's model to
// chosen (and its siblings, one file per concept); answers the total count. Raises the file errors (abort
// set, the files written so far left on disk) and TRF_ERR_TOKEN_TOO_LONG.
uint32_t trf_export_write(TrfParameters* record, const char* chosen);
// The name of a concept's file for a chosen file name: up to its first ".", "." and the extension.
std::string trf_concept_file_name(const char* chosen_name, const std::string& extension);
