// rpt_file: report parameter files ("DQP").
//
// A report parameter file holds the version record of the report document
// kind (list 20053) followed by the scalar fields of the record and its
// contents, every value one token: a length byte and the text of the value
// made by its value type's to-text routine. Concepts and descriptors are
// named by the numbers of their classes and attributes, so a file reads
// under a meta-dictionary that gained or lost some: what the file names and
// the schema lacks is read and dropped, what the schema has and the file
// does not name stays unprinted after what the file lists. The file has no
// sections:
//
// | tokens | type            | field                                         |
// |--------|-----------------|-----------------------------------------------|
// | 5      | pstrings        | version: product, release, kind, compatible, platform |
// | 1      | UINT            | first page number                             |
// | 2-4    | CHAINE          | name, header code, footer code                |
// | 5-7    | FONTE           | header, footer, header page font              |
// | 8-11   | REAL            | top, bottom, left, right margin (record unit) |
// | 12-13  | BOOL            | header page, carriage return                  |
// | 14-15  | UINT            | line width, scope index                       |
// | 1      | UDINT           | count of concept entries, then per entry:     |
// |        | UDINT, 3 BOOL   |   class number, Pr., N.P., Col.               |
// |        | UDINT           |   count of descriptors, then per descriptor:  |
// |        | INT             |     kind                                      |
// |        | CHAINE or UDINT |     characteristic name (kind 4) or attribute number |
// |        | UDINT           |     parent link attribute number (0 none)     |
// |        | 2 FONTE, 2 BOOL |     label font, value font, N.P., Pr.         |
//
// Reading fills a copy of the record and replaces the record only when the
// whole file was read, so a damaged file leaves the record as it was.
// Writing goes to a scratch file that replaces the target only when
// complete. Start with rpt_file_read_body.
#pragma once

#include <cstdint>

#include "foundation/err.h"
#include "foundation/file.h"
#include "reports/rpt.h"

constexpr ErrCode RPT_ERR_REFUSED = 3587;   // a file of another kind or release
constexpr uint16_t RPT_STRING_PRODUCT = 9015;  // the product the files belong to
constexpr uint16_t RPT_LIST_FILE_TYPE = 20081; // the report document type: extension "DQP"

// The accepted version records of report parameter files (zero-terminated).
extern const uint16_t kRptVersionLists[2];

// Writes the whole document (version record, parameters, contents) to an open file.
void rpt_file_write_body(FileRef file, const RptParameters& record);
// Reads the parameters and the contents after the version record into the
// record: all or nothing. Raises the file layer's errors (3078 for a token
// cut short) and the value routines' for a token they refuse.
void rpt_file_read_body(FileRef file, RptParameters* record);
// Opens a file, checks its version record (raising RPT_ERR_REFUSED after
// the version message), reads the body into the record, closes the file
// on every path. The record's file and document name follow the file.
void rpt_file_read(FileRef file, RptParameters* record);
// rpt_file_read, and every refusal told the user: the version's message, a
// file error's (a folder, an empty file, a disk error), or that the file is
// damaged. 1 when read; the caller keeps the file reference either way.
uint16_t rpt_file_load(FileRef file, RptParameters* record);
// Writes the record to its file through a scratch file; clears the
// modified and untitled flags. Raises the file layer's errors with the
// target untouched and no scratch file left.
void rpt_file_write(RptParameters* record);
