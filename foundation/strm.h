// strm: text streams, the one channel for texts written outside the windows.
//
// A caller opens a StrmStream of one of five kinds, writes composed lines into
// it with strm_printf (at most STRM_LINE_MAX characters a call), and closes it
// through its kind; the kind decides where the text goes: nowhere, a text file
// (normally chosen in the Save As dialog), a memory block, or a memory block
// shown in a text window at the close. Streams also read (a file, a memory
// text, a text typed into the text window). Every operation answers one of
// the results below; a file error is shown to the user once per stream and
// never raised. An opened stream keeps what changes while it is written in its
// own state block, so every copy of the record (the resource tracker keeps
// one) sees the same stream, and its id tells one opened stream from every
// other. A stream whose open did not answer STRM_OK is neither written nor
// closed. Start with strm_open and the kind table in strm.cpp.
#pragma once

#include <cstdint>

#include "foundation/err.h"
#include "foundation/file.h"
#include "foundation/mm.h"
#include "foundation/msg.h"
#include "platform/types.h"

// Kinds.
constexpr uint16_t STRM_KIND_DISCARD = 0;        // nowhere
constexpr uint16_t STRM_KIND_FILE = 1;           // a text file
constexpr uint16_t STRM_KIND_NONE = 2;           // never opens
constexpr uint16_t STRM_KIND_MEMORY = 3;         // a memory block
constexpr uint16_t STRM_KIND_MEMORY_DIALOG = 4;  // a memory block shown in the text window
constexpr uint16_t STRM_KIND_COUNT = 5;

// Error codes.
constexpr ErrCode STRM_ERR_BAD_KIND = 100;  // no such kind

// Results of every operation.
constexpr uint16_t STRM_OK = 0;
constexpr uint16_t STRM_NOT_OPENED = 1;    // cancelled, or the file did not open (shown)
constexpr uint16_t STRM_WRITE_FAILED = 2;  // a file error (shown once) or no memory; text lost
constexpr uint16_t STRM_EMPTY = 3;         // closed empty
constexpr uint16_t STRM_END = 4;           // end of input

// The mode word.
constexpr uint16_t STRM_MODE_LOW = 0x0FFF;     // file kind: the file_open mode; memory-dialog
                                               // kind: the text window's mode
constexpr uint16_t STRM_MODE_QUIET = 0x1000;   // output: file kind deletes an empty file at the
                                               // close; memory-dialog kind shows no empty window
constexpr uint16_t STRM_MODE_ASK = 0x2000;     // file kind: always ask in the Save As dialog
constexpr uint16_t STRM_MODE_INPUT = 0x8000;   // an input stream

// Limits.
constexpr uint16_t STRM_LINE_MAX = 240;                   // characters of one strm_printf
constexpr uint32_t STRM_BLOCK_STEP = 4096;                // a memory stream grows by this
constexpr uint32_t STRM_BLOCK_FIRST = STRM_BLOCK_STEP;    // its first block; halved down to
constexpr uint32_t STRM_BLOCK_SMALLEST = 512;             // this when memory is short

// What the open of a kind reads, by kind and direction (unused fields zero).
struct StrmData {
  FileRef file = nullptr;              // file kind: the caller's file; the stream owns it from
                                       // a successful open on
  const char* default_name = nullptr;  // file kind with STRM_MODE_ASK: the name proposed
  pl::HWND window = 0;                 // memory-dialog kind: centred over (output), parent (input)
  MmHandle text = 0;                   // memory kind, input: the NUL-terminated text to read
};

// What a close hands over when asked: the file or the text block, which the
// caller then owns.
struct StrmHandover {
  FileRef file = nullptr;
  MmHandle text = 0;
};

struct StrmKind;

// The caller's record, filled by strm_open.
struct StrmStream {
  const StrmKind* kind = nullptr;
  uint16_t mode = 0;
  StrmData data;
  MmHandle state = 0;  // the open stream's state block (strm.cpp), 0 when none
  uint32_t id = 0;     // this opened stream, never 0 and never reused while open
};

// One entry of the kind table.
struct StrmKind {
  uint16_t number;
  uint16_t (*open)(StrmStream& s, const char* name);
  uint16_t (*close)(StrmStream& s, StrmHandover* out);  // out may be null: the stream frees all
  uint16_t (*write)(StrmStream& s, const char* text);   // NUL-terminated
  uint16_t (*read)(StrmStream& s, uint16_t size, char* buffer);  // at most size - 1 bytes and a NUL
};

// Opening: the first kind of the table with that number (raises 100 when
// none) opens the stream with name as its caption (may be null).
uint16_t strm_open(StrmStream& s, uint16_t kind, uint16_t mode, const StrmData& data, const char* name);

// Writing, reading and closing, through the stream's kind.
uint16_t strm_write(StrmStream& s, const char* text);
uint16_t strm_read(StrmStream& s, uint16_t size, char* buffer);
uint16_t strm_close(StrmStream& s, StrmHandover* out);
// 1 while the stream that s was opened as is open (whichever copy closed it), else 0.
uint16_t strm_is_open(const StrmStream& s);
// One line, read a byte at a time up to CR or LF (not stored) or size - 1
// bytes; STRM_END only when the first read finds the end.
uint16_t strm_read_line(StrmStream& s, uint16_t size, char* buffer);

// Composes the text with msg_format (at most STRM_LINE_MAX characters) and
// writes it; raises what msg_format raises.
template <class... Args>
uint16_t strm_printf(StrmStream& s, const char* pattern, const Args&... args) {
  char text[STRM_LINE_MAX + 2];
  msg_format(text, STRM_LINE_MAX + 1, pattern, args...);
  return strm_write(s, text);
}

// The dialogs of the window layer, set at its start. The defaults answer as
// the user cancelling them would.
// Save As: 1 with *out, 0 cancelled.
extern uint16_t (*strm_save_dialog_hook)(FileRef* out, const char* caption, const char* default_name,
                                         FileType extension);
// Open File: 1 with *out, 0 cancelled.
extern uint16_t (*strm_open_dialog_hook)(FileRef* out, const char* caption, uint16_t count,
                                         const FileType* extensions);
// The text window showing an output stream's text (window mode, caption or
// null, window to centre over or 0); raises 2248 when too many windows are open.
extern void (*strm_text_window_hook)(uint16_t window_mode, const char* caption, pl::HWND over,
                                     const char* text);
// The text window asking for a text: its new block, or 0 when cancelled.
extern MmHandle (*strm_text_entry_hook)(const char* caption, pl::HWND parent);

constexpr ErrCode STRM_ERR_TOO_MANY_WINDOWS = 2248;  // what the text window raises when none can open
