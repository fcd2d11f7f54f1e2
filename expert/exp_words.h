// exp_words: the vocabulary of a model as the Expert keeps it.
//
// A model holds one word (mot) per distinct word of its names, linked to
// the entity or relationship it names, to the attribute names that use it
// (mot_attr) and to its abbreviations. The triggers of exp_triggers.h keep
// each word's flags current and delete a word that nothing uses any more,
// except while a batch of the Expert runs. Names are matched without
// regard to case or accents, as the words' key compares them. Start with
// exp_link_name_word.
#pragma once

#include <string>

#include "objectdb/value.h"

// The model's word of that name (case and accents ignored); a null key for none.
BdObjectKey exp_find_word(const BdValue* model, const std::string& name);
// Links an entity or relationship to the word of its name: the model's
// word of that name when it names nothing else, else a new word; nothing
// when the word of that name already names another one.
void exp_link_name_word(const BdValue* ent_ass, const std::string& name);
// 1 when the first character of a word, unaccented and upper-cased, is a vowel or "h".
uint16_t exp_word_is_elided(const std::string& word);
