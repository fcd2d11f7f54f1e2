// repo_internal: what the repository's own files share: the schema lookups
// by name, the menu bar of its windows and the diagram representation of
// the current base.
#pragma once

#include "foundation/file.h"
#include "objectdb/meta.h"
#include "objectdb/value.h"
#include "windowing/menu.h"

// The null key (a key of no object).
inline BdObjectKey repo_no_object() {
  BdObjectKey k{};
  k.null = 1;
  return k;
}
// A class or attribute of the current schema by name; 256 when absent.
const MetaClassRecord* repo_class(const char* name);
const MetaAttributeRecord* repo_attr(const char* cls, const char* name);
// Objects of the current base, in the caller's transaction.
BdObjectKey repo_create(const char* cls);
// The object a link to one names (a null key for none).
BdObjectKey repo_follow(const BdObjectKey& object, const char* cls, const char* name);
// Writes a link; nothing for a null target.
void repo_link(const BdObjectKey& object, const char* cls, const char* name, const BdObjectKey& target);
// Copies a value from one object's attribute to another's, texts made the
// new holder's own; a null value is copied only when keep_null is 1.
void repo_copy_value(const BdObjectKey& from, const MetaAttributeRecord* from_attr, const BdObjectKey& to,
                     const MetaAttributeRecord* to_attr, uint16_t keep_null);
// The Save As dialog for a file of the kind (its type list), with a default
// name; 1 with *out chosen, 0 when cancelled.
uint16_t repo_choose_file(uint16_t kind, const char* name, FileRef* out);
// MENU 1004, loaded at the module's start.
pl::HMENU repo_menu();
// The represent of the current base's first project whose repres_quills is
// a diagram; a null key for none.
void repo_diagram_representation(BdObjectKey* represent);
