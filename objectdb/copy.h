// copy: copying a set of objects from one open base into another.
//
// A copy context gathers objects of the source base, class by class, then
// gives each a counterpart in the target base and writes into it the source
// object's stored values, every link redirected to the counterpart of its
// target (a link to an object outside the set is left null). The object
// mark is the mapping: from bd_copy_add on, a source object's mark holds its
// counterpart's handle (0: to be created), and while its values are written
// a counterpart's mark holds its source, so that a counterpart that already
// had a mark (an object matched before the run) keeps its values. Objects
// of project-level classes (owner "VKP") keep their unique ids in the
// target; the others get new ones. Texts may be merged with what the
// counterpart holds. Each copied class gets one read and one write program
// and one argument vector, run once per object. Between bd_copy_begin and
// bd_copy_end the marks of both bases belong to the copy. Start with
// bd_copy_run.
#pragma once

#include <cstdint>

#include "foundation/mm.h"
#include "objectdb/meta.h"
#include "objectdb/value.h"

// Limits.
constexpr uint16_t BD_COPY_LIST_PER_PAGE = 4096;   // handles a page of a class's list
constexpr uint32_t BD_COPY_MERGE_LIMIT = 32000;    // two texts together shorter than this merge
constexpr uint16_t BD_COPY_OWN_LIMIT = 100;        // holders below which a copied block is shared
constexpr uint16_t BD_COPY_TEXTS_MAX = 5;          // text attributes of a class that may merge
constexpr const char* BD_COPY_SHARED_OWNER = "VKP";

// Progress protocol: 1 at the start with the total, 2 per object handled,
// 3 at the end when not cancelled.
constexpr uint16_t BD_COPY_PROGRESS_START = 1;
constexpr uint16_t BD_COPY_PROGRESS_STEP = 2;
constexpr uint16_t BD_COPY_PROGRESS_END = 3;
using BdCopyProgress = void (*)(uint16_t kind, uint32_t data, uint32_t total);

// Flags of bd_copy_map_values.
constexpr uint16_t BD_COPY_OWN_BLOCKS = 1;  // values held by reference get holders of their own

struct BdCopyContext;

// One class of the current schema, in class-table order.
struct BdCopyEntry {
  BdCopyContext* context;
  const MetaClassRecord* cls;
  uint16_t copy;     // 1: its objects are copied
  uint16_t shared;   // 1: a project-level class, whose objects keep their ids
  MmHandle objects;  // 0, or a paged array of the handles of its objects in the set
};

// Owned by the caller, usually on its stack.
struct BdCopyContext {
  MmHandle source;
  MmHandle target;
  MmHandle entries;            // the block of BdCopyEntry, locked while the context lives
  BdCopyEntry* entries_address;
  uint16_t update_matched;     // counterparts found by matching get the values too
  uint16_t merge_texts;        // text values merge with the counterpart's
  BdCopyProgress progress;     // null: none
  uint32_t progress_data;
  uint16_t cancelled;          // the copy stopped on an error
};

// The copy.
// Fills the context and makes one entry per class (copy flag 1); raises mm's codes.
void bd_copy_begin(BdCopyContext* c, MmHandle source, MmHandle target, uint16_t update_matched,
                   uint16_t merge_texts);
// Adds every object of the class in the current base, each with the mark given.
void bd_copy_mark_query(BdCopyContext* c, const MetaClassRecord* cls, uint32_t mark);
// Adds one object; with a counterpart (not null), its mark names it.
void bd_copy_add(BdCopyContext* c, const BdValue* object, const BdValue* counterpart);
// The classes of owner "VKP" keep their objects' ids.
void bd_copy_flag_shared(BdCopyContext* c);
// Creates the counterparts and writes their values; an error stops it and
// sets cancelled, and is not raised. Run it inside a transaction on the target.
void bd_copy_run(BdCopyContext* c);
// Frees the lists and the entries, and clears the marks of both bases.
void bd_copy_end(BdCopyContext* c);

// The marks of the set: every object whose mark is 0 (or every one, forced)
// gets value; every one whose mark is old gets new_mark.
void bd_copy_marks_set(BdCopyContext* c, uint16_t force, uint32_t value);
void bd_copy_marks_replace(BdCopyContext* c, uint32_t old_mark, uint32_t new_mark);
// Redirects values to the counterparts: a link names the mark of its object
// (null when 0); with BD_COPY_OWN_BLOCKS a block value gets a holder of its own.
void bd_copy_map_values(BdValue* const* values, uint16_t count, uint16_t flags);

// Helpers.
uint32_t bd_base_object_count(MmHandle base);  // the objects of all extents of the base
// A new text block: a then b, NUL-terminated; both stay. Raises mm's codes.
MmHandle bd_text_concat(MmHandle a, MmHandle b);
