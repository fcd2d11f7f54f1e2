// rap_token: the lexical layer shared by test journals and test scripts: the
// reader that cuts a file into tokens and the writer that puts text values
// into a journal so that the reader gives them back unchanged.
//
// A file is lines of tokens separated by blanks, tabs and line ends. "#"
// starts a comment to the end of the line; a backslash escapes the next
// character ("\n" a line end, "\t" a tab, "\0" the character 0, "\xHH" a
// code, a backslash before a line end joins the next line); a token that
// begins with a single or a double quote runs to the same quote and may hold
// blanks and line ends (each line end gives CR LF); a token whose text begins
// with an unescaped "$" stands for the value of the variable it names. Each
// token knows whether it was the last of its line, which is how statements
// find their last operand. The writer quotes a value only when it must, and
// escapes what the reader would otherwise take for a delimiter, a comment, a
// quote or a substitution, so that write then read is the identity for every
// text. Streams are C streams opened by the file layer; the reader seeks back
// over what it looked ahead, so they must be seekable. Start with
// rap_read_token.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "foundation/mm.h"

// Limits.
constexpr uint16_t RAP_TOKEN_INLINE = 30;     // a text and its NUL up to this fit the token itself
constexpr uint16_t RAP_WRITE_LINE = 50;       // the writer continues a value on the next line past this
constexpr char RAP_SUBSTITUTE_MARK = '$';

// One token. The text may hold NULs (values written with an explicit size).
struct RapToken {
  std::string text;
  uint16_t last_on_line = 0;  // 1 when a line end or the end of the file follows the token
  long start = 0;             // stream position of the token's first character
  // The length field of the stored form: the text's length plus one.
  uint32_t length() const { return static_cast<uint32_t>(text.size()) + 1; }
  // 1 when the text and its NUL fit the token's own buffer, 0 when they need a block.
  uint16_t is_inline() const { return length() <= RAP_TOKEN_INLINE ? 1 : 0; }
  const char* c_str() const { return text.c_str(); }
};

// Variable substitution: replaces the token's text by the value of the
// variable named (the text after "$"); raises the script's errors. None:
// tokens keep their "$" text.
using RapSubstitute = void (*)(const char* name, RapToken* token);
extern RapSubstitute rap_substitute_hook;

// A token longer than a memory block holds: the hook is told of it (its start
// set, its text empty) once the reader has passed over all of it, and raises
// the script's error; none, or a hook that returns: MM_ERR_TOO_BIG.
using RapTooLong = void (*)(const RapToken& token);
extern RapTooLong rap_too_long_hook;

// Reading flags.
constexpr uint16_t RAP_READ_SUBSTITUTE = 1;  // apply rap_substitute_hook (skipped text is read without)

// Reading. Each raises what the substitution raises, and what rap_too_long_hook
// raises (else MM_ERR_TOO_BIG) for a token longer than a memory block can hold,
// the stream then past the whole token.
// The next token's text, or null at the end of the file (token untouched).
const char* rap_read_token(FILE* file, RapToken* token, uint16_t flags = RAP_READ_SUBSTITUTE);
void rap_token_set(RapToken* token, const char* text);   // a copy of text, last on its line
void rap_token_free(RapToken* token);                    // empties it
// The next token in a new memory block: its text and NUL (drop 0), or its
// text alone (drop 1, for values written with their full size); 0 at the end
// of the file.
MmHandle rap_read_block(FILE* file, uint16_t drop);
// Reads tokens, without substitution, up to the one that ends the line of
// current; nothing when current already ends it.
void rap_skip_line(FILE* file, const RapToken& current);

// Writing (errors of the stream are ignored, as a journal's are).
void rap_write_string(FILE* file, const char* text);            // a NUL-terminated text value
void rap_write_block(FILE* file, MmHandle block, uint16_t as_string);  // 1: its text; 0: all its bytes
// The common writer: count 0 writes a string value (up to its NUL), any other
// count exactly that many bytes, NULs included, always quoted.
void rap_write_text(FILE* file, const char* text, uint32_t count);
