// exp_names: reading the names of attributes into words, and recording the
// words of a name in the model.
//
// An attribute's free-text name is cut into words: little words (articles,
// prepositions, pronouns of the language) are dropped or steer where the
// words after them go, compound phrases such as "quantity in stock" become
// one word, abbreviations are written out, and the run of words that names
// an entity or relationship of the model is found. What does not belong to
// the name proper (a parenthesised part, a relative clause, an agent
// phrase, words outside the entity's name) becomes the complement, kept
// apart. The parser asks its two questions about the model through
// ExpNameLookup, so that it reads the same with or without a base. Start
// with exp_parse_attribute_name.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "objectdb/value.h"

// Kinds of the words of a name.
constexpr uint16_t EXP_WORD_DESCRIPTOR = 1;
constexpr uint16_t EXP_WORD_ENTITY = 2;
constexpr uint16_t EXP_WORD_REMOVED = 5;

// One word of the name being read: its text, its kind and the code of the
// little word that stood in front of it (0 for none).
struct ExpNameWord {
  std::string text;
  uint16_t kind = EXP_WORD_DESCRIPTOR;
  uint16_t little = 0;
};

// What the parser asks of the model: whether an entity or relationship
// bears a name (case and accents ignored), and the word an abbreviation
// stands for.
struct ExpNameLookup {
  std::function<bool(const std::string& name)> names_ent_ass;
  std::function<std::optional<std::string>(const std::string& abbreviation)> abbreviation;
};

// The outcome of reading one name.
struct ExpParsedName {
  std::vector<ExpNameWord> words;
  std::string complement;
  std::string name;            // the words joined by one blank
  bool failed = false;         // the name cannot be read
  bool entity_found = false;   // a run of its words names an entity or relationship
};

// Reads an attribute name of an owner in the Expert's language.
ExpParsedName exp_parse_attribute_name(const std::string& name, const std::string& owner,
                                       const ExpNameLookup& lookup);
// The lookup that answers from a model's entities, relationships and abbreviations.
ExpNameLookup exp_model_name_lookup(const BdValue* model);
// The model's entity or relationship of that name (case and accents
// ignored); a null key for none.
BdObjectKey exp_find_ent_ass_by_name(const BdValue* model, const std::string& name);

// The model's word of that text, or a new one of that kind.
BdObjectKey exp_find_or_add_word(const BdValue* model, const std::string& text, uint16_t kind);
// Replaces the word uses of an attribute by one per word of the name.
void exp_store_name_words(const BdValue* attribute, const BdValue* owner, const BdValue* model,
                          const std::vector<ExpNameWord>& words);
// The text a name is shown with: the name and its complement in
// parentheses, in the order of the language ("(c) n" English, "n (c)" French).
std::string exp_name_with_complement(const std::string& name, const std::string& complement);
