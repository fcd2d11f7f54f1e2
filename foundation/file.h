// file: the program's one way to touch files (swap files apart).
//
// A file is named by a FileRef: a memory block, locked for its whole life,
// holding its own handle, the open stream (null while closed) and the full
// path with the length of its directory part; callers hold the address of the
// block's master pointer cell, so every access goes through the cell. Paths
// are host paths: "/" separates folders, no drive letters, no 8.3 folding;
// inside the program they are code page 1252 texts like every other, turned
// into UTF-8 only where they are handed to the host. Every failing operation
// remembers the file's name and the host's error number and raises a file
// error (group 0x0C); file_report_error later shows the user the matching
// message with that name. Safe saving writes a scratch file "SCRATCH.<n>" in
// the document's folder and file_replace renames it over the original in one
// step, so an interrupted save never loses the original. Start with
// file_from_path and file_open.
#pragma once

#include <cstdint>
#include <cstdio>

#include "foundation/err.h"
#include "foundation/mm.h"

// A file reference: the master pointer cell of its block (see FileRecord in
// file.cpp); null for none.
using FileRef = void**;

// A default file extension: a 4-byte block, at most 3 characters and a NUL.
using FileType = MmHandle;

// Error codes.
constexpr ErrCode FILE_ERR_IO         = 3073;  // any other host error
constexpr ErrCode FILE_ERR_ACCESS     = 3074;  // access denied, read-only
constexpr ErrCode FILE_ERR_TOO_MANY   = 3075;  // too many open files
constexpr ErrCode FILE_ERR_NOT_FOUND  = 3076;
constexpr ErrCode FILE_ERR_DISK_FULL  = 3077;
constexpr ErrCode FILE_ERR_BAD_STRING = 3078;  // a length-prefixed string cut short
constexpr ErrCode FILE_ERR_FOLDER     = 3079;  // a folder where a file is expected
constexpr ErrCode FILE_ERR_EMPTY      = 3080;  // a document of no byte at all
constexpr uint8_t FILE_ERR_GROUP      = 0x0C;  // high byte of every file error

// The messages of file_report_error (STRING ids); each at most
// FILE_MESSAGE_MAX characters, "%s" standing for the file's name.
constexpr uint16_t FILE_STR_NOT_FOUND = 60;
constexpr uint16_t FILE_STR_ACCESS    = 61;
constexpr uint16_t FILE_STR_TOO_MANY  = 62;
constexpr uint16_t FILE_STR_DISK_FULL = 63;
constexpr uint16_t FILE_STR_IO        = 64;  // any other failure of the host
constexpr uint16_t FILE_STR_FOLDER    = 65;
constexpr uint16_t FILE_STR_EMPTY     = 66;
constexpr uint16_t FILE_MESSAGE_MAX   = 100;

// Modes of file_open.
constexpr uint16_t FILE_MODE_READ   = 0;  // "rb"
constexpr uint16_t FILE_MODE_WRITE  = 1;  // "wb"
constexpr uint16_t FILE_MODE_UPDATE = 2;  // "r+b"
constexpr uint16_t FILE_MODE_CREATE = 3;  // "w+b"

// Origins of file_seek.
constexpr uint16_t FILE_SEEK_START   = 0;
constexpr uint16_t FILE_SEEK_CURRENT = 1;
constexpr uint16_t FILE_SEEK_END     = 2;

// Limits, sized for the host: a path or a name part that does not fit is
// refused with FILE_ERR_IO, never cut.
constexpr uint16_t FILE_PATH_MAX = 4096;    // a full path and its NUL
constexpr uint16_t FILE_NAME_MAX = 256;     // a name part and its NUL
constexpr uint16_t FILE_EXT_MAX = 3;        // characters of a FileType
constexpr uint16_t FILE_PSTRING_MAX = 255;  // characters of a length-prefixed string
constexpr uint16_t FILE_PSTRING_BUFFER = FILE_PSTRING_MAX + 1;

// The text file type list (its entry 2 is "TXT").
constexpr uint16_t FILE_TYPE_LIST_TEXT = 3025;
constexpr uint16_t FILE_TYPE_LIST_EXTENSION = 2;  // the entry of a type list that holds the extension

// The module (entry 7 of the module table): remembers the current directory
// at start-up.
void file_module_init();
void file_module_term();
const char* file_startup_directory();  // empty before file_module_init

// Making and naming references. Each raises FILE_ERR_IO for a path or name
// beyond the host's limits, and the memory manager's errors.
FileRef file_from_path(const char* path);  // the directory part ends after the last "/"
// A reference to name in ref's folder; a name holding "/", or "." or "..", raises FILE_ERR_IO.
void file_make_sibling(FileRef* out, FileRef ref, const char* name);
void file_in_current_dir(FileRef* out);  // the name "0" in the current directory, else in "/"
void file_free(FileRef ref);             // closes what is open (errors ignored), releases the block

// A list of host names, walked from the front (count of names left, next name).
struct FileNameList {
  uint16_t count;
  const char* const* next;
};
// The next name of the list that names an existing file: 1 with out made from
// its full path and its folder made the current directory, or 0 when the list
// is exhausted. A later call goes on with the names left.
uint16_t file_find_first_existing(FileNameList* list, FileRef* out);

// The full path (full 1) or the directory part (full 0), cut to size - 1 characters.
void file_get_path(FileRef ref, char* buffer, uint16_t size, uint16_t full);
// The name part, cut to size - 1 characters; FILE_NAME_MAX bytes hold any.
void file_get_name(FileRef ref, char* buffer, uint16_t size);
FileType file_get_extension(FileRef ref);  // the (at most 3) characters after the name part's first "."
FileType file_type_from_list(uint16_t list_id);  // entry 2 of the string list, cut to 3 characters
void file_type_free(FileType type);              // releases a FileType (or any small block of this layer)

// Attributes: no file is ever read-only here, and files carry no type codes.
constexpr uint16_t FILE_FLAG_READ_ONLY = 0x0001;
struct FileFlags {
  uint16_t flags;
  uint16_t spare;
};
void file_get_flags(FileRef ref, FileFlags* out);  // always all clear
void file_set_type(FileRef ref, const char* type, const char* creator);  // does nothing

// Operations on the file; each raises one of 3073-3077 through
// file_raise_error and leaves the reference as it was.
FILE* file_open(FileRef ref, uint16_t mode);   // keeps the stream in the reference; a folder
                                               // is refused (FILE_ERR_FOLDER) in every mode
// Raises FILE_ERR_EMPTY when the open file holds no byte: a document that
// cannot be empty says so rather than that it is of another kind.
void file_check_not_empty(FileRef ref);
// Makes the file anew and opens it for writing ("wb"): a new file under a
// passing name in the same folder, renamed at once over ref's path, so that
// whatever bore that name (a symbolic link, a file with other names) is
// replaced, never written through.
FILE* file_open_anew(FileRef ref);
void file_close(FileRef ref);                  // nothing when closed; a failing close raises
uint32_t file_read(FileRef ref, void* buffer, uint32_t count);         // fewer at the end
uint32_t file_write(FileRef ref, const void* data, uint32_t count);
int32_t file_seek(FileRef ref, int32_t offset, uint16_t origin);       // the new position
void file_delete(FileRef ref);                 // a missing file is no error; a folder is refused (3073)
void file_rename(FileRef ref, const char* name);  // to name in the same folder; ref keeps its path
uint16_t file_exists(FileRef ref);             // 1 when the path names a file, else 0

// Length-prefixed strings of the document files:
//   offset 0, 1 byte: n (0-255);  offset 1, n bytes: the characters; no terminator.
uint16_t file_read_pstring(FileRef ref, char* buffer);  // buffer of FILE_PSTRING_BUFFER;
                                                       // raises FILE_ERR_BAD_STRING when cut short
void file_write_pstring(FileRef ref, const char* text);  // texts beyond 255 characters: the first 255

// Safe saving.
// The first "SCRATCH.<n>" (n from 0) that does not exist in dir's folder, not
// open; raises FILE_ERR_IO when all 65,536 names are taken. dir names the
// document the scratch file is written for: the errors of the scratch file
// (and of file_replace) name that document, the file the user chose, never
// the scratch file.
void file_make_scratch(FileRef* out, FileRef dir);
// Replaces the file of *target by the written file in one step: the written
// file is flushed to disk and closed, then renamed over the target's name in
// its own folder; *target is made anew for that path. On failure the target's
// file is as it was, the written file is removed, and the error is raised.
// The written reference keeps naming the old path; its owner frees it.
void file_replace(FileRef* target, FileRef written);

// Errors.
[[noreturn]] void file_raise_error(FileRef ref);  // remembers ref's name (none for null) and
                                                  // errno, raises the code errno maps to
// Shows the message of the last file error with its file's name in the alert
// box (stop icon, OK); errors without a message (FILE_ERR_BAD_STRING, which
// its reader tells as damage) show nothing. Answers 1 when it showed one.
uint16_t file_report_error();
// file_report_error for an error just caught: shows its message only when
// code is the file error last remembered (a code raised without a file, as
// FILE_ERR_BAD_STRING is, shows nothing, never an older error's message).
uint16_t file_report_code(ErrCode code);

// Command line: walks the switches (arguments beginning with "-") from
// argv[1]; "-D<path>" makes path the current directory (a failure is
// ignored), other switches do nothing. Answers the index of the first
// argument that is not a switch.
int file_parse_command_line(int argc, const char* const* argv);

// The alert box, set by the window layer at its start: (title or null, text,
// icon 1 stop / 2 warning / 3 none, buttons 1 OK / 2 OK Cancel / 3 Yes No /
// 4 Cancel Yes No, default button or 0) -> the button pressed (1 OK, 2 Cancel,
// 3 Yes, 4 No). The default shows nothing and answers 2, as a cancelled box.
extern uint16_t (*file_alert_hook)(const char* title, const char* text, uint16_t icon,
                                   uint16_t buttons, uint16_t default_button);
