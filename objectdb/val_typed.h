// val_typed: typed tokens, a value written into a parameter file as the text of its type.
//
// A token is the type's to-text text of a payload in one length-prefixed
// string of the file layer, so at most 255 characters; reading converts the
// string back through the type's from-text routine. The report and transfer
// parameter files store their typed settings this way. The type is a record
// of the current schema, whose routines the compiled tables name. Start with
// val_write_typed.
#pragma once

#include "foundation/err.h"
#include "foundation/file.h"
#include "objectdb/meta.h"

// Error codes (those of value texts).
constexpr ErrCode VAL_ERR_NO_TYPE = 360;  // no type, or a type without a from-text routine

// Writes the payload's text as one token. Raises 360 without a type, 361 when
// the type has no to-text routine, what the routine and the file raise.
void val_write_typed(FileRef file, const void* payload, const MetaTypeRecord* type);
// Reads one token and stores it in the payload through the type's from-text
// routine. Raises 360 without a type or routine, what the routine and the file raise.
void val_read_typed(FileRef file, void* payload, const MetaTypeRecord* type);
