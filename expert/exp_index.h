// exp_index: name indexes over the long lists of a model, for the Expert's
// commands and trigger passes.
//
// Finding a name among a model's entities and relationships, words or
// abbreviations walks the whole list, so a command that looks a name up for
// every object it touches would cost the square of the model. While an
// index scope is open (ExpIndexScope, around a command of the Expert) or a
// trigger pass runs, the first lookup in such a list indexes the list by
// name, and the index serves the lookups after it. An observer on
// the store's write service notes every object whose name or link to the
// list's owner is written meanwhile, and the next lookup takes them in;
// each candidate is checked against the object as it is now (live, still
// in the list, the name still matching), so the answer is always the
// walk's: the objects of the list whose name matches, in the list's order.
// The indexes outlive the pass that built them, so that a commit's lookups
// cost what the commit touches: writes out of any pass are noted too, a
// deleted object loses its place (its handle may come back as a new
// object's, at the list's end), a closed base or a restart of the store
// forgets the indexes of its bases, and a rollback, an undo or a redo
// forgets every index, as do the outermost begin and end of a scope.
// Outside a scope and a pass, exp_index_find answers false and the caller
// walks. exp_find_named (exp.h) is the way in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "objectdb/meta.h"
#include "objectdb/value.h"

// Keeps the indexes alive from the first lookup to the end of the scope;
// scopes nest.
class ExpIndexScope {
 public:
  ExpIndexScope();
  ~ExpIndexScope();
  ExpIndexScope(const ExpIndexScope&) = delete;
  ExpIndexScope& operator=(const ExpIndexScope&) = delete;
};

// The objects of the owner's link whose name attribute equals the name,
// case and accents ignored, in the link's order (only the first with
// first_only). False when no index applies: no scope and no trigger pass,
// an owner that is not a model (the lists of one entity stay short), or a
// link whose members do not name their owner by a link to one.
bool exp_index_find(const BdValue* owner, const MetaAttributeRecord* link, const MetaAttributeRecord* name_attr,
                    const std::string& name, bool first_only, std::vector<BdObjectKey>* out);

// Puts the members in the link's order (the list's objects that are not
// members are left out). False when no index applies, as above.
bool exp_index_in_order(const BdValue* owner, const MetaAttributeRecord* link, const MetaAttributeRecord* name_attr,
                        std::vector<BdObjectKey>* members);

// The text under which every name that coll_compare finds equal, case and
// accents ignored, meets: one token per character after the transform, the
// tokens of a trailing run the end of a text compares equal to left off.
std::u16string exp_name_match_key(const std::string& name);
