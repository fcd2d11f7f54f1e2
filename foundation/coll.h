// coll: the character tables of code page 1252 and the text routines built on them.
//
// Every text inside the program is a NUL-terminated string of single bytes in
// code page 1252. Which byte is a letter, a digit or a blank, how case and
// accents change, and how two names order, is decided here by the program's
// own tables, never by the C library or the locale of the process, so that a
// list sorts the same on every machine. The tables are constant: nothing needs
// starting or stopping. The ordering (coll_compare) works on three levels:
// letters and digits first, then digit values, then accents and case. On the
// first level a punctuation character compares by its code, the letters
// stand where "A" to "Z" stand and the digits right behind them, so that the
// comparison is a total order (a key index or a binary search over names
// finds every name). The program's own sort is still the one to use on
// texts. Start with coll_compare and the class bits.
#pragma once

#include <cstddef>
#include <cstdint>

// Character classes: the bits of coll_class.
constexpr uint8_t COLL_CT_UPPER = 0x01;
constexpr uint8_t COLL_CT_LOWER = 0x02;
constexpr uint8_t COLL_CT_DIGIT = 0x04;
constexpr uint8_t COLL_CT_SPACE = 0x08;  // tab, line feed, vertical tab, form feed, carriage return, blank
constexpr uint8_t COLL_CT_PUNCT = 0x10;
constexpr uint8_t COLL_CT_CONTROL = 0x20;
constexpr uint8_t COLL_CT_BLANK = 0x40;
constexpr uint8_t COLL_CT_HEX = 0x80;
constexpr uint8_t COLL_CT_LETTER = COLL_CT_UPPER | COLL_CT_LOWER;
constexpr uint8_t COLL_CT_ALNUM = COLL_CT_LETTER | COLL_CT_DIGIT;
constexpr uint8_t COLL_CT_PRINTABLE = COLL_CT_ALNUM | COLL_CT_PUNCT | COLL_CT_BLANK;

// Collation weights: the fields of coll_weight.
constexpr uint16_t COLL_W_PRIMARY = 0x003F;     // 0 NUL and white space, 1-26 letters, 27 digits
constexpr uint16_t COLL_W_DIGIT = 0x03C0;       // a digit's value << 6
constexpr uint16_t COLL_W_ACCENT_CASE = 0x3C00; // accent << 10, upper case 0x2000
constexpr uint16_t COLL_W_NONE = 0xFFFF;        // punctuation, controls: compared by code
constexpr uint16_t COLL_W_UPPER = 0x2000;
constexpr int COLL_W_ACCENT_SHIFT = 10;
constexpr int COLL_W_DIGIT_SHIFT = 6;
constexpr uint16_t COLL_PRIMARY_DIGIT = 27;

// Accents of the weights.
enum CollAccent : uint16_t {
  COLL_ACCENT_NONE = 0,
  COLL_ACCENT_ACUTE,
  COLL_ACCENT_GRAVE,
  COLL_ACCENT_CIRCUMFLEX,
  COLL_ACCENT_DIAERESIS,
  COLL_ACCENT_RING,
  COLL_ACCENT_TILDE,
  COLL_ACCENT_OTHER,  // cedilla, the ae ligature, the stroke of o
};

// Transform flags of coll_compare and coll_convert_copy.
constexpr uint16_t COLL_TO_UPPER = 0x01;
constexpr uint16_t COLL_TO_LOWER = 0x02;       // ignored when COLL_TO_UPPER is given
constexpr uint16_t COLL_UNACCENT = 0x04;       // codes from 0x80 through coll_unaccent_char
constexpr uint16_t COLL_UNDERSCORE = 0x08;     // not a letter nor a digit: "_"
constexpr uint16_t COLL_CAPITALISE = 0x10;     // first character upper, the rest lower (copy only)

// The characters that stand in for others.
constexpr char COLL_NOT_A_LETTER = '*';       // what coll_unaccent_char makes of a non-letter
constexpr char COLL_UNDERSCORE_CHAR = '_';
constexpr uint16_t COLL_WINDOWS_310 = 0x030A; // the version word from which the bullet is 0x95

// The tables.
uint8_t coll_class(uint8_t c);    // the class bits of a code
uint16_t coll_weight(uint8_t c);  // the collation weight of a code
inline bool coll_is(uint8_t c, uint8_t classes) { return (coll_class(c) & classes) != 0; }
const uint8_t* coll_high_chars_table();   // the 128 codes 0x80-0xFF as document files carry them
const uint8_t* coll_high_chars_target();  // the same table, as the target of a load-time conversion
constexpr size_t COLL_HIGH_CHARS_SIZE = 128;

// Comparing and matching.
// a against b on the three levels over at most n characters (0: all), after the
// transform flags: -1, 0 or 1. Positions past a text's end read as NUL.
int16_t coll_compare(const char* a, const char* b, uint16_t flags, size_t n);
// 1 when the whole text matches the whole pattern ("%" any run, "_" one character), else 0.
uint16_t coll_like_match(const char* text, const char* pattern);

// Case and accents of one character.
uint8_t coll_upper_char(uint8_t c);     // a lower-case letter to its upper case; other codes unchanged
uint8_t coll_lower_char(uint8_t c);     // an upper-case letter to its lower case; other codes unchanged
uint8_t coll_unaccent_char(uint8_t c);  // a letter to its base letter, same case; any other code to "*"

// Transforms of a whole text, in place.
void coll_upper(char* text);
void coll_lower(char* text);
void coll_capitalise(char* text);     // first character upper, every other letter lower
void coll_strip_accents(char* text);  // codes from 0x80 through coll_unaccent_char

// Copies at most size - 1 characters and a NUL (nothing when size is 0), applying the
// transform flags per character; answers the length written.
size_t coll_convert_copy(char* buffer, size_t size, uint16_t flags, const char* text);

// Blanks and bounded copies.
// Copies the text without leading and trailing white space, each inner run cut to its
// first character, keeping at most size - 1 characters and a NUL; answers the length.
size_t val_text_squeeze(char* buffer, const char* text, size_t size);
uint16_t val_text_is_blank(const char* text);  // 1 when no letter, digit or punctuation
// Copies at most size - 1 characters and a NUL (nothing when size is 0); answers the length.
size_t val_text_copy(char* buffer, const char* text, size_t size);
// Appends to the text in a buffer of total size, keeping at most size - 1 characters in all.
size_t val_text_append(char* buffer, const char* text, size_t size);

// Characters that depend on the list font and the system version.
// Whether the font of the lists uses the ANSI character set; the font module
// sets it, the default says it does.
extern uint16_t (*coll_list_font_is_ansi_hook)();
uint8_t coll_marker_char();  // 0xBB (a right guillemet) with an ANSI list font, ">" otherwise
uint8_t coll_bullet_char();  // coll_bullet_char_for the running system
uint8_t coll_bullet_char_for(uint16_t version, uint16_t ansi_font);  // 0x95 from 3.10 with ANSI, else "*"
const char* coll_next_char(const char* text);  // the next character; the end stays where it is
