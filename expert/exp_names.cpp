// Reading attribute names into words, and the words of a name in the model.

#include "expert/exp_names.h"

#include <algorithm>

#include "expert/exp.h"
#include "expert/exp_str.h"
#include "foundation/coll.h"
#include "objectdb/meta.h"
#include "objectdb/op.h"
#include "objectdb/trans.h"

namespace {

// Turns a free-text attribute name into an ordered list of words and a complement, and stores such
// a list as word uses of the attribute. The parse first works on the text (normalise, find_owner),
// then on one word vector that read_words fills and apply_phrases, find_entity_words and compact
// change in place. Those stages drop a word by marking it EXP_WORD_REMOVED, and discard_removed
// erases it later. exp_language decides the direction: English searches for the entity from the
// end of the name and moves phrases ahead, while the other branch searches from the start and
// keeps the order.
const ExpSchema& S() { return exp_schema; }
bool english() { return exp_language == EXP_LANGUAGE_ENGLISH; }

// Little words the parser acts on.
constexpr uint16_t kAtWord = 3, kByWord = 4, kForWord = 5, kInWord = 6, kOfWord = 7, kOnWord = 8;
constexpr uint16_t kToWord = 14;
// These join the word before and the word after into one hyphenated word in read_words, so they
// never reach the little field of a word.
bool is_compound(uint16_t code) { return code == kAtWord || code == kInWord || code == kToWord; }
// In English the phrase that such a word opens is moved ahead of the words before it; otherwise
// the little word just drops out of the name.
bool is_moved_phrase(uint16_t code) { return code == kForWord || code == kOfWord || code == kOnWord; }
// The word that follows one of these codes starts a clause that apply_phrases sends to the
// complement up to the end of the name.
bool is_relative(uint16_t code) { return (code >= 9 && code <= 12) || (!english() && (code == 20 || code == 21)); }

// The range is half open, so from == to gives an empty text. A blank goes in only once some text
// is there, so empty words at the front leave no leading blank.
std::string join(const std::vector<ExpNameWord>& words, size_t from, size_t to) {
  std::string out;
  for (size_t i = from; i < to; ++i) out = exp_str_join(out, words[i].text, !out.empty());
  return out;
}

void append(std::string* text, const std::string& more) {
  if (!more.empty()) *text = exp_str_join(*text, more, !text->empty());
}

void discard_removed(std::vector<ExpNameWord>* words) {
  std::erase_if(*words, [](const ExpNameWord& w) { return w.kind == EXP_WORD_REMOVED; });
}

// A token of the name and where it starts in the normalised text.
struct Token {
  std::string text;
  // Counted from the start of the whole text, so that read_words can compare it with
  // OwnerInName::at.
  size_t at;
};

std::vector<Token> cut_words(const std::string& text) {
  std::vector<Token> out;
  size_t i = 0;
  while (i < text.size()) {
    size_t end = text.find(' ', i);
    if (end == std::string::npos) end = text.size();
    for (size_t from = i; from < end;) {
      // Outside English an apostrophe ends a token and stays with it: "date d'achat" gives "date"
      // at 0, "d'" at 5 and "achat" at 7. Two blanks in a row make end equal to i, so this loop is
      // skipped and no empty token arises.
      size_t apostrophe = english() ? std::string::npos : text.find('\'', from);
      size_t stop = apostrophe != std::string::npos && apostrophe < end ? apostrophe + 1 : end;
      out.push_back({text.substr(from, stop - from), from});
      from = stop;
    }
    i = end + 1;
  }
  return out;
}

// Where the owner's name stands in the name (English only).
struct OwnerInName {
  // True when the owner's name opens or closes the text; a match in the middle leaves it false
  // although at is set.
  bool contains = false;
  bool ends = false;
  size_t at = std::string::npos;
};

OwnerInName find_owner(const std::string& text, const std::string& owner) {
  OwnerInName o;
  if (!english() || owner.empty()) return o;
  o.at = text.find(owner);
  if (o.at == std::string::npos) return o;
  // The end is tested even though find has given the first match, because the name may occur
  // twice. The last occurrence then wins, and at moves to it.
  if (text.size() >= owner.size() && text.compare(text.size() - owner.size(), owner.size(), owner) == 0) {
    o.contains = o.ends = true;
    o.at = text.size() - owner.size();
  } else {
    o.contains = o.at == 0;
  }
  return o;
}

// The search for the run of words that names an entity or relationship.
struct Found {
  bool found = false;
  size_t from = 0, to = 0;  // the run, 0-based, end excluded
  size_t cut_from = 0, cut_to = 0;  // the words cut off
};

// Tries the whole name first, then shorter runs, and takes the first hit, so the order of the
// tests decides between several candidates. Words outside the run are either in the cut range or
// stay in the name as descriptors.
Found search_run(const std::vector<ExpNameWord>& w, const ExpNameLookup& lookup) {
  size_t n = w.size();
  auto names = [&](size_t from, size_t to) { return from < to && lookup.names_ent_ass(join(w, from, to)); };
  if (n == 0) return {};
  if (names(0, n)) return {true, 0, n, 0, 0};
  // For three English words, l = 1 tries word 2 alone (cutting 0 and 1), then words 0 to 1 (word 2
  // stays a descriptor), then word 1 (cutting 0). The other branch mirrors this: word 0 alone
  // (cutting 1 and 2), words 1 to 2, then word 1 (cutting 2).
  for (size_t l = 1; l <= n; ++l) {
    if (english()) {
      size_t single = n - l;
      if (names(single, single + 1)) return {true, single, single + 1, 0, single};
      if (names(0, n - l)) return {true, 0, n - l, 0, 0};
      for (size_t k = 1; k < n - l; ++k)
        if (names(k, n - l)) return {true, k, n - l, 0, k};
    } else {
      size_t single = l - 1;
      if (names(single, single + 1)) return {true, single, single + 1, single + 1, n};
      if (names(l, n)) return {true, l, n, 0, 0};
      for (size_t k = 1; l + k < n; ++k)
        if (names(l, n - k)) return {true, l, n - k, n - k, n};
    }
  }
  return {};
}

// Runs the search on the words and marks what it found; answers whether a name was found.
bool find_entity_words(std::vector<ExpNameWord>* w, std::string* complement, const ExpNameLookup& lookup) {
  Found f = search_run(*w, lookup);
  if (!f.found) return false;
  // Read before the loop, since the first append would make the complement non-empty and the
  // remaining cut words would be lost. A complement that already holds text is kept as it is, and
  // the cut words are then only removed.
  bool was_empty = complement->empty();
  for (size_t i = f.from; i < f.to; ++i) (*w)[i].kind = EXP_WORD_ENTITY;
  for (size_t i = f.cut_from; i < f.cut_to; ++i) {
    if (was_empty) append(complement, (*w)[i].text);
    (*w)[i].kind = EXP_WORD_REMOVED;
  }
  return true;
}

// Steps of the parse.

// "_" to blanks, the parenthesised part to the complement, outer blanks off.
std::string normalise(const std::string& name, std::string* complement) {
  std::string text = name;
  std::replace(text.begin(), text.end(), '_', ' ');
  size_t open = text.find('('), first_close = text.find(')');
  if (open != std::string::npos && first_close != std::string::npos && open < first_close) {
    // The last closing parenthesis is taken, so nested pairs go out whole: "price (net (EUR))"
    // gives the complement "net (EUR)".
    size_t close = text.rfind(')');
    *complement = exp_str_trimmed_copy(text.substr(open + 1, close - open - 1));
    text.erase(open, close - open + 1);
  }
  // Trimming comes after the cut: "price (net)" leaves "price " behind, and a blank at the end
  // would defeat the end test in find_owner.
  size_t b = text.find_first_not_of(' '), e = text.find_last_not_of(' ');
  return b == std::string::npos ? std::string() : text.substr(b, e - b + 1);
}

// Cuts the text into the stored words; false when the name fails.
bool read_words(const std::string& text, OwnerInName* owner, const ExpNameLookup& lookup,
                std::vector<ExpNameWord>* words) {
  std::vector<Token> tokens = cut_words(text);
  // Code of the little word waiting for the next ordinary word, 0 for none.
  uint16_t pending = 0;
  // The word taken back from the list while its compound waits for the second half.
  std::optional<ExpNameWord> compound_head;
  std::string compound_word;
  for (size_t t = 0; t < tokens.size(); ++t) {
    const std::string& token = tokens[t].text;
    if (token.empty()) continue;
    uint16_t code = 0;
    if (exp_little_word_code(token.c_str(), &code)) {
      // A name that is nothing but a little word cannot be read.
      if (tokens.size() == 1) return false;
      // In a row of little words the first one counts, so in "of the" the second word is skipped.
      if (pending) continue;
      // The mark goes on the word before, because the agent phrase starts there: in "amount paid
      // by client" it is "paid" that gets it. With "paid" as the only word before, the phrase
      // would leave no name, so the reading fails.
      if (code == kByWord) {
        if (t == 0 || words->size() == 1) return false;
        if (!words->empty()) words->back().little = kByWord;
        continue;
      }
      if (is_compound(code)) {
        if (compound_head) continue;
        if (words->empty()) return false;
        // The head leaves the list with its kind and little code, and goes back with both once the
        // compound is complete: "quantity in stock" becomes "quantity-in-stock".
        compound_head = words->back();
        words->pop_back();
        compound_word = exp_little_word_text(code);
        continue;
      }
      // A relative word inside an owner's name that ends the text will be cut off with its clause,
      // so the owner no longer counts as contained.
      if (is_relative(code) && owner->ends && tokens[t].at > owner->at) owner->contains = false;
      pending = code;
      continue;
    }
    std::string text_of_word = token;
    // Little words have been dealt with above, so only ordinary words are looked up; a token
    // without an entry keeps its own text.
    if (auto full = lookup.abbreviation(token)) text_of_word = *full;
    if (compound_head) {
      compound_head->text += "-" + compound_word + "-" + text_of_word;
      words->push_back(*compound_head);
      compound_head.reset();
      continue;
    }
    words->push_back({text_of_word, EXP_WORD_DESCRIPTOR, pending});
    pending = 0;
  }
  // The name ended on the compound word, so there is no second half: the head goes back as
  // "head-word" and is not lost.
  if (compound_head) {
    compound_head->text += "-" + compound_word;
    words->push_back(*compound_head);
  }
  return true;
}

// The phrase rules: moved phrases, relative clauses and agent phrases.
void apply_phrases(std::vector<ExpNameWord>* w, std::string* complement, const OwnerInName& owner,
                   const ExpNameLookup& lookup) {
  for (size_t i = 0; i < w->size();) {
    uint16_t code = (*w)[i].little;
    // The marked word is written before its little word and the later ones after theirs, which
    // restores the reading order: "amount paid by client" leaves "amount" and the complement "paid
    // by client". All words to the end are used up, so the scan stops.
    if (code == kByWord) {
      for (size_t j = i; j < w->size(); ++j) {
        ExpNameWord& word = (*w)[j];
        std::string little = exp_little_word_text(word.little);
        append(complement, word.little == kByWord ? exp_str_join(word.text, little, true)
                                                  : exp_str_join(little, word.text, !little.empty()));
        word.kind = EXP_WORD_REMOVED;
      }
      return;
    }
    if (is_relative(code)) {
      for (size_t j = i; j < w->size(); ++j) {
        ExpNameWord& word = (*w)[j];
        // The relative word that opens the clause is left out of the complement; the little words
        // further on are written back in front of their words.
        if (j > i) append(complement, exp_little_word_text(word.little));
        append(complement, word.text);
        word.kind = EXP_WORD_REMOVED;
      }
      return;
    }
    if (english() && is_moved_phrase(code)) {
      // The phrase runs up to the next word with a little code of its own, so a following phrase
      // is moved separately.
      size_t end = i + 1;
      while (end < w->size() && (*w)[end].little == 0) ++end;
      size_t place = 0;
      // When the name contains its owner and the words before the phrase start with an entity, the
      // phrase goes behind that entity: for the owner "client", "client date of birth" becomes
      // "client birth date".
      if (owner.contains) {
        std::vector<ExpNameWord> before(w->begin(), w->begin() + static_cast<ptrdiff_t>(i));
        Found f = search_run(before, lookup);
        if (f.found && f.from == 0) {
          place = f.to;
          if (complement->empty())
            for (size_t c = f.cut_from; c < f.cut_to; ++c) append(complement, before[c].text);
        }
      }
      // The rotation keeps the order inside both parts: "date of birth" becomes "birth date". The
      // words up to end are then settled, and the scan goes on from there, so a phrase is moved
      // once.
      std::rotate(w->begin() + static_cast<ptrdiff_t>(place), w->begin() + static_cast<ptrdiff_t>(i),
                  w->begin() + static_cast<ptrdiff_t>(end));
      i = end;
      continue;
    }
    ++i;
  }
}

// Joins the entity run into its first word.
void compact(std::vector<ExpNameWord>* w) {
  discard_removed(w);
  ExpNameWord* first = nullptr;
  for (ExpNameWord& word : *w) {
    if (word.kind != EXP_WORD_ENTITY) continue;
    if (!first) {
      first = &word;
      continue;
    }
    // Nothing is erased until the loop is over, so the pointer to the first word stays valid.
    first->text = exp_str_join(first->text, word.text, true);
    word.kind = EXP_WORD_REMOVED;
  }
  discard_removed(w);
}

std::string word_text(const std::vector<ExpNameWord>& words, size_t from, size_t to) {
  return exp_str_trimmed_copy(join(words, from, to));
}

// Raises an error for an attribute that the class lacks, so callers can use the result without a
// test for null.
const MetaAttributeRecord* mot_attr(const char* name) {
  const MetaAttributeRecord* a = bd_class_attr_by_name(S().c_mot_attr, name);
  if (!a) err_raise(BD_ERR_INVALID);
  return a;
}

}  // namespace

// Reading a name.

ExpParsedName exp_parse_attribute_name(const std::string& name, const std::string& owner,
                                       const ExpNameLookup& lookup) {
  ExpParsedName out;
  std::string text = normalise(name, &out.complement);
  OwnerInName in_name = find_owner(text, owner);
  if (!read_words(text, &in_name, lookup, &out.words)) {
    out.words.clear();
    out.failed = true;
    return out;
  }
  // The phrases go first, and the words they remove are erased before the search; otherwise the
  // entity could be found in a clause that belongs to the complement. On a failed reading the
  // words are empty, but a parenthesised complement is kept.
  apply_phrases(&out.words, &out.complement, in_name, lookup);
  discard_removed(&out.words);
  out.entity_found = find_entity_words(&out.words, &out.complement, lookup);
  compact(&out.words);
  out.name = join(out.words, 0, out.words.size());
  return out;
}

BdObjectKey exp_find_ent_ass_by_name(const BdValue* model, const std::string& name) {
  return exp_find_named(model, S().rq.les_ent_ass, S().ea.nom, name);
}

ExpNameLookup exp_model_name_lookup(const BdValue* model) {
  BdObjectKey m = exp_key_value(model);
  ExpNameLookup l;
  // The lambdas hold a copy of the key, so the lookup can outlive the value that model points to.
  l.names_ent_ass = [m](const std::string& name) {
    BdObjectKey found = exp_find_ent_ass_by_name(&m, name);
    return exp_live(&found) != 0;
  };
  l.abbreviation = [m](const std::string& text) -> std::optional<std::string> {
    const MetaAttributeRecord* les = bd_class_attr_by_name(S().c_repres_quills, "les_abreviation");
    const MetaAttributeRecord* nom = bd_class_attr_by_name(S().c_abreviation, "nom");
    BdObjectKey a = exp_find_named(&m, les, nom, text);
    // Both the abbreviation and the word it links to must be live; if not, the parser keeps the
    // token as written.
    if (!exp_live(&a)) return std::nullopt;
    BdObjectKey word = exp_link(&a, S().abrev.le_mot);
    if (!exp_live(&word)) return std::nullopt;
    return exp_text(&word, S().mot.nom);
  };
  return l;
}

std::string exp_name_with_complement(const std::string& name, const std::string& complement) {
  if (complement.empty()) return name;
  std::string part = "(" + complement + ")";
  return english() ? part + " " + name : name + " " + part;
}

// The words of a name in the model.

BdObjectKey exp_find_or_add_word(const BdValue* model, const std::string& text, uint16_t kind) {
  BdObjectKey w = exp_find_named(model, S().rq.les_mot, S().mot.nom, text);
  // An existing word is returned with the category it has; kind is used only for a new one.
  if (exp_live(&w)) return w;
  BdObjectKey m = exp_key_value(model);
  BdValueRoom nom = exp_text_value(S().mot.nom, text.c_str());
  BdValueRoom category = exp_number_value(S().mot.categorie, kind);
  BdValueRoom yes = exp_bool_value(1);
  return exp_insert_object(S().c_mot, {{S().mot.nom, &nom},
                                       {S().mot.categorie, &category},
                                       {S().mot.le_repres_quills, &m},
                                       {S().mot.utilise, &yes}});
}

void exp_store_name_words(const BdValue* attribute, const BdValue* owner, const BdValue* model,
                          const std::vector<ExpNameWord>& words) {
  const MetaAttributeRecord* les_mot_attr = bd_class_attr_by_name(S().c_attribut, "les_mot_attr");
  bd_trans_begin();
  // The old uses go even when words is empty, which leaves the attribute without any.
  for (const BdObjectKey& use : exp_related(attribute, les_mot_attr)) bd_op(bd_detruire, &use);
  uint32_t n = static_cast<uint32_t>(words.size());
  BdObjectKey a = exp_key_value(attribute), o = exp_key_value(owner), m = exp_key_value(model);
  for (uint32_t i = 1; i <= n; ++i) {
    std::string text = exp_str_trimmed_copy(words[i - 1].text);
    BdObjectKey w = exp_find_or_add_word(model, text, words[i - 1].kind);
    std::string leading = word_text(words, 0, i - 1), trailing = word_text(words, i, n);
    // In English the prefix is what follows the word and the suffix what precedes it. For "client
    // birth date", word 2 gets the prefix "date", the suffix "client" and nb_mot 2. In the other
    // branch the two texts swap, and nb_mot counts from the word to the end, so word 1 of 3 gets
    // 3.
    const std::string& prefix = english() ? trailing : leading;
    const std::string& suffix = english() ? leading : trailing;
    BdValueRoom number = exp_number_value(mot_attr("numero"), i);
    BdValueRoom count = exp_number_value(mot_attr("nb_mot"), english() ? i : n - i + 1);
    BdObjectKey use = exp_insert_object(S().c_mot_attr, {{mot_attr("le_attribut"), &a},
                                                         {mot_attr("le_ent_ass"), &o},
                                                         {S().mot_attr.le_mot, &w},
                                                         {mot_attr("le_repres_quills"), &m},
                                                         {mot_attr("numero"), &number},
                                                         {mot_attr("nb_mot"), &count}});
    if (!prefix.empty()) exp_write_text(&use, S().mot_attr.prefixe, prefix.c_str());
    if (!suffix.empty()) exp_write_text(&use, S().mot_attr.suffixe, suffix.c_str());
  }
  bd_trans_end();
}
