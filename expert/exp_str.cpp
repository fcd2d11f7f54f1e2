/*
 * Supplies the Expert with text helpers, a pool of text handles, articles and small menu
 * functions. The text functions take and return std::string and leave their arguments unchanged;
 * searches answer a 16-bit position or EXP_NOT_FOUND, on copies folded for comparison. Handles put
 * in the shared pool belong to it and are freed together by exp_pool_purge, so the pool must be
 * created before anything is added. exp_merge_notice is the one function here that writes to the
 * model, and it opens no transaction itself.
 */
#include "expert/exp_str.h"

#include <cstring>
#include <vector>

#include "expert/exp.h"
#include "foundation/arr.h"
#include "foundation/coll.h"
#include "foundation/msg.h"
#include "foundation/res.h"
#include "foundation/val.h"
#include "objectdb/copy.h"
#include "objectdb/op.h"
#include "windowing/menu.h"
#include "windowing/win.h"

MmHandle ExpStringPool = 0;

namespace {

constexpr uint16_t kPoolPerPage = 4096;
constexpr uint16_t kPoolGrowth = 4;
// Y and H count as vowels, so "HOTEL" takes the same article form as "ORDER".
constexpr const char* kVowels = "AEIOUYH";

// Item numbers of the article list.
constexpr uint16_t kArticleA = 0, kArticleAn = 1, kLinkFrench = 10, kLinkEnglish = 9, kLinkEnglishKind3 = 10;

// The copy is converted in place and keeps its length, so a position found in it also holds in the
// original text.
std::string upper(const std::string& text) {
  std::string out = text;
  coll_upper(out.data());
  return out;
}

// A copy of at most 240 characters with the transforms.
std::string converted(const std::string& text, uint16_t flags) {
  char buffer[EXP_POSITION_BUFFER + 1];
  coll_convert_copy(buffer, sizeof buffer, flags, text.c_str());
  return buffer;
}

uint16_t position_of(const std::string& needle, const std::string& haystack) {
  // A match at or beyond EXP_NOT_FOUND cannot be told apart from a miss in 16 bits and is reported
  // as one. An empty needle is found at 0.
  size_t at = haystack.find(needle);
  return at == std::string::npos || at >= EXP_NOT_FOUND ? EXP_NOT_FOUND : static_cast<uint16_t>(at);
}

// The array still holds the released handles afterwards; the caller must empty or destroy it
// before it is used again.
void release_all(MmHandle array) {
  uint32_t n = arr_count(array);
  for (uint32_t i = 0; i < n; ++i) {
    MmHandle h = 0;
    arr_get(array, i, &h, 1);
    mm_release(h, 0);
  }
}

}  // namespace

// The pool.

void exp_pool_create() { arr_create(&ExpStringPool, 0, sizeof(MmHandle), kPoolPerPage, kPoolGrowth); }

void exp_pool_add(MmHandle text) { arr_insert(ExpStringPool, ARR_END, &text, 1); }

// The pool owns the block from here on: the caller must not release it, nor keep it past a purge.
MmHandle exp_pool_alloc(uint32_t size) {
  MmHandle h = mm_alloc(1, size);
  exp_pool_add(h);
  return h;
}

MmHandle exp_pool_text(const std::string& text) {
  MmHandle h = val_text_new(text.c_str());
  exp_pool_add(h);
  return h;
}

uint32_t exp_pool_count() { return ExpStringPool ? arr_count(ExpStringPool) : 0; }

void exp_pool_purge() {
  pl::HCURSOR previous = win_get_cursor();
  win_set_cursor(app_wait_cursor);
  // Below the threshold nothing is freed; from it on everything goes at once, whatever its age. A
  // pool that was never created counts 0 and is left alone.
  if (exp_pool_count() >= EXP_POOL_PURGE_AT) {
    release_all(ExpStringPool);
    arr_delete(ExpStringPool, 0, ARR_END);
  }
  win_set_cursor(previous);
}

void exp_release_handles(MmHandle array) {
  release_all(array);
  arr_destroy(array);
}

// Texts.

std::string exp_str_trimmed_copy(const std::string& text) {
  std::vector<char> buffer(text.size() + 1);
  val_text_squeeze(buffer.data(), text.c_str(), buffer.size());
  return buffer.data();
}

std::string exp_str_join(const std::string& first, const std::string& second, bool blank) {
  return first + (blank && !second.empty() ? " " : "") + second;
}

std::string exp_str_fit(const std::string& text, uint32_t width) {
  // "ABCDEFGH" at width 6 becomes "ABC...", and "AB" at width 4 gets two blanks. Below 3 the
  // ellipsis does not fit, so only width dots remain.
  if (width >= text.size()) return text + std::string(width - text.size(), ' ');
  if (width < 3) return std::string(width, '.');
  return text.substr(0, width - 3) + "...";
}

std::string exp_str_replace_span(const std::string& text, uint32_t start, uint32_t length,
                                 const std::string& replacement) {
  // The tail's start is clamped because substr throws beyond the end, and the sum is made in
  // size_t so that a large length cannot wrap.
  return text.substr(0, start) + replacement + text.substr(std::min<size_t>(text.size(), size_t(start) + length));
}

std::string exp_str_mid(const std::string& text, uint32_t start, uint32_t length) {
  return start >= text.size() ? std::string() : text.substr(start, length);
}

std::string exp_str_left(const std::string& text, uint32_t length) { return text.substr(0, length); }

std::string exp_str_right(const std::string& text, uint32_t length) {
  return length >= text.size() ? text : text.substr(text.size() - length);
}

std::string exp_str_pad(bool before, const std::string& text, bool after) {
  return (before ? " " : "") + text + (after ? " " : "");
}

std::string exp_str_upper_copy(const std::string& text) { return upper(text); }

// Only case is folded here, over the whole text; exp_str_position also drops accents but sees no
// more than the converted buffer holds.
uint16_t exp_str_find(const std::string& needle, const std::string& haystack) {
  return position_of(upper(needle), upper(haystack));
}

uint16_t exp_str_position(const std::string& needle, const std::string& haystack) {
  return position_of(converted(needle, COLL_TO_LOWER | COLL_UNACCENT), converted(haystack, COLL_TO_LOWER | COLL_UNACCENT));
}

uint16_t exp_blank_count(const std::string& text) {
  uint16_t n = 0;
  for (char c : text) n = static_cast<uint16_t>(n + (c == ' '));
  return n;
}

// The qualifier runs from the first "(" to the last ")", when the first "("
// comes before the first ")".
ExpSplitName exp_split_parenthesised_name(const std::string& name) {
  ExpSplitName out;
  uint16_t close = exp_str_find(")", name);
  uint16_t open = exp_str_find("(", name);
  uint16_t b = close == EXP_NOT_FOUND ? 0 : close;
  uint16_t c = open == EXP_NOT_FOUND ? 0 : open;
  std::string text = name;
  // In "Number (Customer)" c is 7 and the last ")" is at 16: the qualifier takes 8 characters from
  // 8, and 10 characters from 7 are cut out. Empty parentheses are cut too but give no qualifier.
  // With ")" ahead of "(" the name stays whole.
  if (open != EXP_NOT_FOUND && close != EXP_NOT_FOUND && c < b) {
    size_t last = name.rfind(')');
    std::string qualifier = exp_str_trimmed_copy(exp_str_mid(name, c + 1u, static_cast<uint32_t>(last - c - 1)));
    text = exp_str_replace_span(name, c, static_cast<uint32_t>(last - c + 1), "");
    if (!qualifier.empty()) out.qualifier = qualifier;
  }
  text = exp_str_trimmed_copy(text);
  if (!text.empty()) out.text = text;
  return out;
}

uint16_t exp_merge_notice(const BdValue* source, const BdValue* target, const MetaAttributeRecord* attr,
                          const MetaAttributeRecord* source_attr) {
  if (!source_attr) source_attr = attr;
  BdValueRoom from{}, to{};
  bd_op(bd_consulter, source, source_attr, static_cast<BdValue*>(&from));
  bd_op(bd_consulter, target, attr, static_cast<BdValue*>(&to));
  if (from.null) return 0;
  std::string source_text = exp_text(source, source_attr);
  std::string merged;
  if (to.null) {
    merged = source_text;
  } else {
    // Equal notices are not joined, so repeating a merge into a target that was empty does not
    // double its text.
    if (bd_value_compare(&to, &from) == 0) return 0;
    std::string target_text = exp_text(target, attr);
    char line_end[MSG_LINE_END_SIZE];
    msg_format(line_end, sizeof line_end, "$n");
    // A text that would reach the limit is not shortened: the target stays as it was and the
    // answer is 0.
    if (target_text.size() + source_text.size() + std::strlen(line_end) >= EXP_NOTICE_LIMIT) return 0;
    merged = target_text + line_end + source_text;
  }
  BdValueRoom v = exp_text_value(attr, merged.c_str());
  bd_op(bd_modifier, target, attr, static_cast<BdValue*>(&v));
  return 1;
}

// Articles.

uint16_t exp_begins_with_vowel(const std::string& text) {
  if (text.empty()) return 0;
  uint8_t c = static_cast<uint8_t>(text[0]);
  // An accented first letter is reduced to its base letter, so "É" is tested as "E".
  if (c >= 0x80) c = coll_unaccent_char(c);
  c = coll_upper_char(c);
  // The test of c matters: strchr would find a zero byte at the end of the list and call it a
  // vowel.
  return c && std::strchr(kVowels, c) != nullptr;
}

const char* exp_article(const std::string& name, uint16_t kind) {
  bool vowel = exp_begins_with_vowel(name);
  uint16_t item;
  if (kind == 1) item = vowel ? kArticleAn : kArticleA;
  else if (exp_language == EXP_LANGUAGE_ENGLISH) item = kind == 3 ? kLinkEnglishKind3 : kLinkEnglish;
  else item = vowel ? kLinkEnglish : kLinkFrench;
  return exp_article_text(item);
}

// Menus.

void exp_grey_menu_bar(uint16_t enable) {
  pl::HMENU bar = 0;
  menu_get_window_menu(win_frame(), &bar);
  if (bar) menu_set_item_state(bar, -1, MENU_SET_GREY, enable ? 0 : MENU_STATE_GREYED);
}

pl::HMENU exp_menu_from_list(uint16_t list) {
  pl::HMENU menu = 0;
  menu_create(&menu, 0);
  uint16_t count = 0;
  res_list_count(&count, exp_text_id(list));
  // Entry 0 of the list is left out, and the command numbers follow the entries: a list of 4 gives
  // the items 101 to 103.
  for (uint16_t i = 1; i < count; ++i) {
    std::string text = exp_list_text(list, i);
    menu_insert_item(menu, -1, static_cast<uint16_t>(100 + i), 0, 0, text.c_str(), nullptr, 0);
  }
  return menu;
}
