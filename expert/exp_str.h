// exp_str: the Expert's string toolkit, its pool of text blocks, and three
// small menu operations its commands share.
//
// The Expert works on names: it cuts, joins, trims, pads and searches them,
// and needs the right article or linking word before a name in its
// messages. The texts are plain strings of the program's code page, owned by
// their callers; only texts that must travel as memory blocks (a dialog's
// text, a value written to the model) go through the pool, which owns every
// block handed to it and empties itself, once it holds 50 blocks or more,
// before and after each Expert command. Positions count from 0, and 999
// stands for "not found", as the name analysis expects. Start with
// exp_str_find.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "foundation/mm.h"
#include "objectdb/meta.h"
#include "objectdb/value.h"
#include "platform/types.h"

constexpr uint16_t EXP_NOT_FOUND = 999;
constexpr uint32_t EXP_POOL_PURGE_AT = 50;
constexpr uint32_t EXP_NOTICE_LIMIT = 32000;  // characters of a merged notice
constexpr uint16_t EXP_POSITION_BUFFER = 240;

// The pool (a paged array of block handles, created at the Expert's start).
extern MmHandle ExpStringPool;
void exp_pool_create();
void exp_pool_add(MmHandle text);                 // the pool now owns that reference
MmHandle exp_pool_alloc(uint32_t size);           // a new block owned by the pool
MmHandle exp_pool_text(const std::string& text);  // a new text block owned by the pool
void exp_pool_purge();                            // under the wait cursor; nothing below 50 blocks
uint32_t exp_pool_count();
void exp_release_handles(MmHandle array);         // releases each handle, destroys the array

// Texts.
std::string exp_str_trimmed_copy(const std::string& text);  // no outer blanks, inner runs one blank
std::string exp_str_join(const std::string& first, const std::string& second, bool blank);
std::string exp_str_fit(const std::string& text, uint32_t width);  // exactly width characters
std::string exp_str_replace_span(const std::string& text, uint32_t start, uint32_t length,
                                 const std::string& replacement);
std::string exp_str_mid(const std::string& text, uint32_t start, uint32_t length);
std::string exp_str_left(const std::string& text, uint32_t length);
std::string exp_str_right(const std::string& text, uint32_t length);
std::string exp_str_pad(bool before, const std::string& text, bool after);
std::string exp_str_upper_copy(const std::string& text);
// Where the needle first stands in the haystack, both upper-cased; 999 when absent.
uint16_t exp_str_find(const std::string& needle, const std::string& haystack);
// The same on copies of 240 characters, lower-cased and without accents.
uint16_t exp_str_position(const std::string& needle, const std::string& haystack);
uint16_t exp_blank_count(const std::string& text);

// A name of the form text (qualifier): the text and the qualifier, each
// trimmed; an empty part is none.
struct ExpSplitName {
  std::optional<std::string> text;
  std::optional<std::string> qualifier;
};
ExpSplitName exp_split_parenthesised_name(const std::string& name);

// Merges a text attribute of the source into the target's (source_attr
// defaults to attr): an empty target takes the source's text; two
// different texts are joined with a line end while they stay under 32000
// characters. Writes only when the value changed; 1 when it wrote.
uint16_t exp_merge_notice(const BdValue* source, const BdValue* target, const MetaAttributeRecord* attr,
                          const MetaAttributeRecord* source_attr = nullptr);

// The article or linking word before a name: kind 1 "a" or "an"; other
// kinds the linking word of the language.
const char* exp_article(const std::string& name, uint16_t kind);
// 1 when a text begins with a vowel or "h" (accents stripped, case ignored).
uint16_t exp_begins_with_vowel(const std::string& text);

// Menus.
void exp_grey_menu_bar(uint16_t enable);  // 0 greys every item of the frame's bar, 1 enables them
pl::HMENU exp_menu_from_list(uint16_t list);  // items 1.. of the list, ids 101..
