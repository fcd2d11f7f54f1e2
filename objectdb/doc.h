// doc: document files, a sequence of named sections, and their version records.
//
// Every document the system stores (models, repository dictionaries and
// representations, report and transfer parameters) is one file of named
// sections, in this order: "VERSION" (who wrote it, which kind and release),
// "CVT" (the writer's character table and line terminator), "APPL" (the
// caller's: models keep their open password there) and "DB" (the saved image
// of the document's base, objectdb/bd_image.h). The version record is tested
// against the caller's accepted records before anything else is read; texts
// are converted on the way in when the writer's character table differs
// (objectdb/doc_convert.cpp). Every length and offset read from a file is
// checked before it is used: a damaged container is refused with
// DOC_ERR_CORRUPT ("This file is corrupted."), a short read of a version
// string with the file layer's code, and nothing of the document stays open.
// Saving writes the whole document to a scratch file in the document's folder
// and renames it over the original only once it is complete. Files written
// before sections existed (five version strings, three ignored strings, the
// password, then the image) are still recognised. The section layouts are
// described beside the code in doc.cpp. Start with doc_load and doc_save.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/err.h"
#include "foundation/file.h"
#include "foundation/mm.h"

struct MetaTypeRecord;
struct BdValue;

// Error codes.
constexpr ErrCode DOC_ERR_CORRUPT = 4354;  // the container or its image is damaged
// Raised by a load hook that stopped the load after telling the user why (or
// when the user chose to stop): the load ends without a further message.
constexpr ErrCode DOC_ERR_ABANDONED = 2308;

// Section names.
constexpr const char* DOC_SECTION_VERSION = "VERSION";
constexpr const char* DOC_SECTION_CVT = "CVT";
constexpr const char* DOC_SECTION_APPL = "APPL";
constexpr const char* DOC_SECTION_DB = "DB";

// Limits.
constexpr size_t DOC_FIELD_MAX = 30;                    // characters of a version field
constexpr size_t DOC_FIELD_SIZE = DOC_FIELD_MAX + 1;
constexpr size_t DOC_LINE_END_MAX = 3;                  // characters of a line terminator
constexpr size_t DOC_PASSWORD_MAX = 255;                // bytes of a stored password
constexpr uint8_t DOC_PASSWORD_MARK = 0xFF;             // first byte of a model's APPL section
constexpr uint8_t DOC_CVT_TABLE_COUNT = 128;            // first byte of the "CVT" payload
constexpr const char* DOC_PLATFORM = "WIN";             // the platform this system writes
constexpr uint16_t DOC_LEGACY_IGNORED_STRINGS = 3;      // between the version and the password

// String lists.
constexpr uint16_t DOC_LIST_KINDS = 9008;     // triples: kind letter, kind name, description
constexpr uint16_t DOC_LIST_VERSION_MSG = 9009;
constexpr uint16_t DOC_LIST_LOAD_MSG = 9012;
// Entries of DOC_LIST_VERSION_MSG and DOC_LIST_LOAD_MSG.
constexpr uint16_t DOC_MSG_NOT_BELONG = 0;    // "This file does not belong to "
constexpr uint16_t DOC_MSG_NOT_A = 1;         // "This file is not a "
constexpr uint16_t DOC_MSG_RELEASE = 2;       // "File and application release numbers are not compatible."
constexpr uint16_t DOC_MSG_CORRUPT = 0;       // "This file is corrupted."
constexpr uint16_t DOC_MSG_REPORT_CAPTION = 1;
constexpr uint16_t DOC_MSG_REPORT_PROMPT = 2;
constexpr uint16_t DOC_MSG_REPORT_ASK = 3;
// Accepted version records (entries: product, kind letter, release, compatible release).
constexpr uint16_t DOC_LIST_MODEL_20 = 20042;
constexpr uint16_t DOC_LIST_MODEL_205 = 20043;
constexpr uint16_t DOC_LIST_MODEL_21 = 20044;
constexpr uint16_t DOC_LIST_REPORT_21 = 20053;
constexpr uint16_t DOC_LIST_TRANSFER_21 = 20063;
constexpr uint16_t DOC_LIST_TRANSFER_211 = 20064;
constexpr uint16_t DOC_LIST_DICTIONARY_21 = 23010;
constexpr uint16_t DOC_LIST_REPRESENTATION_21 = 23011;

// Reasons of doc_version_compare and doc_version_message.
constexpr uint16_t DOC_DIFF_PRODUCT = 1;
constexpr uint16_t DOC_DIFF_KIND = 2;
constexpr uint16_t DOC_DIFF_RELEASE = 4;
constexpr uint16_t DOC_DIFF_COMPATIBLE = 8;

// The version record of a document, in the order it is stored.
struct DocVersion {
  char product[DOC_FIELD_SIZE];
  char release[DOC_FIELD_SIZE];
  char kind[DOC_FIELD_SIZE];
  char compatible[DOC_FIELD_SIZE];
  char platform[DOC_FIELD_SIZE];
};

// The writer's character table of the file being loaded ("CVT" section).
constexpr uint16_t DOC_CVT_READ = 1;       // a "CVT" section was read
constexpr uint16_t DOC_CVT_LINE_END = 2;   // it held a line terminator
constexpr uint16_t DOC_CVT_MORE = 4;       // and more after it
struct DocCharTable {
  uint8_t table[DOC_CVT_TABLE_COUNT];
  char line_end[DOC_LINE_END_MAX + 1];
  uint16_t flags;
};
DocCharTable& doc_char_table();  // the state of the current load

// Section callbacks: a writer writes the payload; a reader reads it, the
// section ending at absolute offset end, and answers 0 to have it skipped.
using DocWriter = void (*)(FileRef file, uintptr_t arg);
using DocReader = uint16_t (*)(FileRef file, uintptr_t arg, uint32_t end);

// The image hook (kinds in doc_convert.cpp): called with a kind, its argument
// and the kind's operands; see DocHookArgs.
struct DocHookArgs {
  const MetaTypeRecord* type = nullptr;     // kinds 4, 5; kinds 6, 7: the file's type
  const MetaTypeRecord* current = nullptr;  // kinds 6, 7: the current attribute's type
  uint8_t* payload = nullptr;               // kind 5: the value's payload
  BdValue* value = nullptr;                 // kind 7: the value
};
using DocHook = uint16_t (*)(uint16_t kind, uintptr_t arg, const DocHookArgs& args);

// Given by the caller of doc_load (or none): its hook for the kinds the
// converter leaves to it, with its argument; doc_load fills in the accepted
// record the file matched and the file's own record. The caller's hook is
// called with the context's address as its argument.
struct DocLoadContext {
  DocHook hook = nullptr;
  uintptr_t arg = 0;
  DocVersion accepted{};
  DocVersion file{};
};
// Given to doc_save: the image's selection hook and its argument.
struct DocSaveContext {
  DocHook hook = nullptr;
  uintptr_t arg = 0;
};

// Numbers of the container, little-endian. Reads raise DOC_ERR_CORRUPT when
// the file ends first.
void doc_write_u8(FileRef file, uint8_t v);
void doc_write_u16(FileRef file, uint16_t v);
void doc_write_u32(FileRef file, uint32_t v);
uint8_t doc_read_u8(FileRef file);
uint16_t doc_read_u16(FileRef file);
uint32_t doc_read_u32(FileRef file);
uint32_t doc_tell(FileRef file);  // the current position

// Sections.
// Name, end placeholder, payload by the writer, end patched; the file is left at its end.
void doc_section_write(FileRef file, const char* name, DocWriter writer, uintptr_t arg);
// 0 when the next section is not the expected one (the file is put back where
// it was); else the reader's answer, or 1 without a reader. A skipped section
// (reader answering 0, or none) leaves the file at its end. Raises
// DOC_ERR_CORRUPT when the section's end lies before its payload or past the
// file's end.
uint16_t doc_section_read(FileRef file, const char* name, DocReader reader, uintptr_t arg);

// Version records.
void doc_version_write(FileRef file, uintptr_t version);  // arg: const DocVersion*
uint16_t doc_version_read(FileRef file, uintptr_t version, uint32_t end);  // arg: DocVersion*
// Fills the record from an accepted-version list; the kind letter becomes its
// kind name when list 9008 lists it; the platform is "WIN".
void doc_version_build(DocVersion* record, uint16_t list);
uint16_t doc_version_compare(const DocVersion& a, const DocVersion& b);  // DOC_DIFF_ bits; platform ignored
// Shows the message of the first reason (product, then kind, then release) in
// a stop alert; product_string names the expected product (a STRING id).
void doc_version_message(const DocVersion& expected, uint16_t reasons, uint16_t product_string);
// 1 when the record matches one of the zero-terminated lists (position and
// scratch, when given, get the match); else shows the message and answers 0.
uint16_t doc_version_accept(const DocVersion& record, const uint16_t* lists, uint16_t product_string,
                            uint16_t* position, DocVersion* scratch);
// Reads the five version strings at the start of a file older than sections
// (each cut to 30 characters) and accepts them; a read error shows the
// product message and answers 0. An empty file raises FILE_ERR_EMPTY, whose
// message says so.
uint16_t doc_read_legacy_header(FileRef file, const uint16_t* lists, uint16_t product_string,
                                uint16_t* position, DocVersion* scratch, DocVersion* out);
// Opens the file and checks its version record only; 1 when accepted.
// File errors are reported and answer 0.
uint16_t doc_check_header(FileRef file, uint16_t product_string, const uint16_t* lists,
                          uint16_t* position, DocVersion* scratch);

// Document kinds (list 9008): the index of the triple whose entry in column
// (0 letter, 1 name) equals key, its three texts copied into the buffers
// given (DOC_FIELD_SIZE bytes each); -1 when none.
int16_t doc_kind_lookup(const char* key, uint16_t column, char* letter, char* name, char* description);

// The character table section.
void doc_cvt_write(FileRef file, uintptr_t arg);
uint16_t doc_cvt_read(FileRef file, uintptr_t arg, uint32_t end);  // into doc_char_table()

// Models' "APPL" section: the stored (scrambled) open password.
// arg: the MmHandle of the password text, 0 for none. Raises DOC_ERR_CORRUPT
// for a password longer than DOC_PASSWORD_MAX bytes, which no file can hold.
void doc_appl_write_password(FileRef file, uintptr_t password);
// Reads the password, converts it when the file's character table differs,
// and hands a non-empty one to doc_password_check_hook; 1 accepted.
uint16_t doc_appl_read_password(FileRef file, uintptr_t arg, uint32_t end);
// The password check of the application shell: the stored password bytes and
// their count -> 1 when the user gave it. The default answers as a cancelled
// prompt (0). The bytes are wiped by the caller after the call.
extern uint16_t (*doc_password_check_hook)(const char* stored, size_t length);

// Loading and saving whole documents.
// Opens the file, checks its version record against the zero-terminated
// lists, reads its character table, its "APPL" section by the caller's reader
// and its saved image into a new base of the schema (slot 36), converting on
// the way (doc_convert with the context's hook). Answers the base, or 0 after
// the user was told why: another kind or release, a refused password
// (silently), a damaged file or image ("This file is corrupted.", a missing
// "DB" section included), violations at the load's commit (the report is
// offered), a file error. Errors other than these pass on.
MmHandle doc_load(FileRef file, uint32_t schema, uint16_t product_string, const uint16_t* lists,
                  DocReader appl, uintptr_t appl_arg, DocLoadContext* context);
// Writes the current base's document: a scratch file in the file's folder
// renamed over an existing file once complete (*file is then made anew), or
// the new file itself (removed again when the write fails). Answers 1, or 0
// after a file error was reported; other errors pass on, and in every failure
// the original file is as it was and no scratch file is left.
uint16_t doc_save(FileRef* file, uint16_t version_list, DocWriter appl, uintptr_t appl_arg,
                  const DocSaveContext* context);
// The file doc_load is reading (for the prompts its readers show), null
// between loads.
FileRef doc_loading_file();
// Forgets the base kept for the violation report of the last load.
void doc_load_reset();
// The base whose violations the last load reported, 0 none.
MmHandle doc_load_report_base();

// What the later subsystems do for a load: the report of the violations of
// the load's commit for the classes named (null-terminated), written to an
// open text stream (the default writes one line per violation: its code and
// class), and the message of the application shell for an error code (the
// default shows the last-resort box).
struct StrmStream;
extern void (*doc_violation_report_hook)(StrmStream& stream, const char* const* classes);
extern void (*doc_shell_message_hook)(ErrCode code);

// File types of the Open and Save dialogs: one FileType per document type
// list of the zero-terminated list, in a new block of FileType handles.
void doc_filetypes_build(const uint16_t* lists, MmHandle* out, uint16_t* count);
void doc_filetypes_free(MmHandle types);

// The alert of the container's messages (stop icon, OK).
void doc_alert_stop(const char* text);
// Shows the text of an entry of a string list in a stop alert.
void doc_alert_list_entry(uint16_t list, uint16_t entry);
