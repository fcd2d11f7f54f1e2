// The data structures of the project dictionary: hierarchical names, the
// reading and ordering of members, the recursion check, the triggers that
// keep the trees consistent, and the member operations the screens and the
// import build trees with.

#include "model/dict_struct.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>

#include "foundation/coll.h"
#include "foundation/err.h"
#include "foundation/res.h"
#include "foundation/val.h"
#include "model/dict_struct_screen.h"
#include "model/mod.h"
#include "model/mod_util.h"
#include "objectdb/object.h"
#include "objectdb/op.h"
#include "objectdb/service.h"
#include "objectdb/trans.h"
#include "objectdb/trigger.h"
#include "objectdb/val_db.h"
#include "shell/shell_desc.h"
#include "shell/shell_hooks.h"
#include "shell/shell_services.h"
#include "windowing/alert.h"
#include "windowing/win.h"

namespace {

// Adding and importing compare names under these flags, so "Prénom" and "PRENOM" are the same
// member. dict_member_name_free passes 0 instead and is stricter about what counts as equal.
constexpr uint16_t kNoCase = COLL_TO_UPPER | COLL_UNACCENT;

// Shorthands for the three classes of a tree. A sous_struct is a member: it hangs under a parent
// node (le_noeud_struct_pere), has a node of its own (le_noeud_struct) and may reuse a structure
// (le_structure). A noeud_struct is a node that lists members. A structure has a root node.
const MetaAttributeRecord* ss(const char* name) { return mod_attr("sous_struct", name); }
const MetaAttributeRecord* nd(const char* name) { return mod_attr("noeud_struct", name); }
const MetaAttributeRecord* st(const char* name) { return mod_attr("structure", name); }

BdObjectKey read_link(const BdValue* object, const MetaAttributeRecord* attr) {
  BdObjectKey k{};
  shell_read_link(object, attr, &k);
  return k;
}

uint32_t read_number(const BdValue* object, const MetaAttributeRecord* attr, uint16_t* present) {
  return shell_read_number(object, attr, present);
}

void write_null(const BdValue* object, const MetaAttributeRecord* attr) {
  BdValueRoom v{};
  // The null is given the attribute's own type, so that it can be written to text, number and link
  // attributes alike.
  bd_value_set(&v, attr->type()->code(), nullptr);
  bd_op(bd_modifier, object, attr, static_cast<BdValue*>(&v));
}

void copy_attr(const BdValue* from, const BdValue* to, const MetaAttributeRecord* a_from,
               const MetaAttributeRecord* a_to) {
  BdValueRoom v{};
  mod_read(from, a_from, &v);
  // A null source empties the target instead of leaving it alone, so a copy replaces the earlier
  // value in every case.
  if (v.null) {
    write_null(to, a_to);
    return;
  }
  mod_write(to, a_to, &v);
}

uint16_t kind_of(const BdValue* member) {
  uint16_t present = 0;
  return static_cast<uint16_t>(read_number(member, ss("categorie"), &present));
}

uint16_t same_key(const BdValue* a, const BdValue* b) {
  // Two null keys are not the same object; callers rely on this when a link they compare may be
  // absent.
  return a && b && !a->null && !b->null && bd_key_handle(a) == bd_key_handle(b);
}

uint16_t message_box(uint16_t index, uint16_t icon, uint16_t buttons) {
  char text[256];
  res_list_string(text, sizeof text, DICT_LIST_STRUCT_MESSAGES, index);
  return dlg_alert("", text, icon, buttons, 1);
}

uint16_t confirm(uint16_t index) {
  return message_box(index, DLG_ICON_WARNING, DLG_BUTTONS_OK_CANCEL) == DLG_OK;
}

}  // namespace

uint16_t dict_struct_message(uint16_t index, uint16_t icon, uint16_t buttons) {
  return message_box(index, icon, buttons);
}
uint16_t dict_struct_confirm(uint16_t index) { return confirm(index); }

uint16_t dict_in_transaction(const std::function<uint16_t()>& change) {
  bd_trans_begin();
  uint16_t ok = 0;
  // The error is caught so that the transaction can be undone before the error goes on to the
  // caller. A change that returns 0 is undone in the same way but raises nothing, so a callback
  // can refuse at any point, even after creating objects.
  ErrCode code = err_catch([&] { ok = change(); });
  if (code || !ok) {
    // Nothing of the attempt stays.
    bd_trans_reset();
    if (code) err_raise(code);
    return 0;
  }
  bd_trans_end();
  return 1;
}

// Hierarchical names.

std::string dict_hier_name_stored(const char* parent, uint16_t kind, const char* name) {
  // The parent's stored name is followed by mark, kind digit, mark and name: with | for the mark,
  // parent "A", kind 2 and name "B" give "A|2|B". The kind must be below 10 to fit one character.
  // A root node bears the plain name of its structure, so a stored name spells the whole way down
  // from it.
  std::string s = parent ? parent : "";
  s += DICT_HIER_MARK;
  s += static_cast<char>('0' + kind);
  s += DICT_HIER_MARK;
  s += name ? name : "";
  return s;
}

std::string dict_hier_name_display(const char* stored, const char* separator) {
  const char* text = stored ? stored : "";
  // The display form is never longer than the stored one with every mark a separator.
  std::string out(std::strlen(text) * (std::strlen(separator) + 1) + 1, '\0');
  val_hierarchy_text(out.data(), out.size(), text, separator);
  out.resize(std::strlen(out.c_str()));
  return out;
}

void dict_hier_name_build(MmHandle* out, MmHandle stored, const char* separator) {
  *out = 0;
  // The text is made before the block is allocated, so a failure there leaves nothing to release.
  // A failure while filling the block releases it and leaves out at 0. On success the block is the
  // caller's, and an absent stored name gives an empty text rather than no block.
  std::string text;
  if (stored) text = dict_hier_name_display(static_cast<const char*>(mm_deref(stored, 0)), separator);
  MmHandle block = mm_alloc(1, static_cast<uint32_t>(text.size() + 1));
  ErrCode code = err_catch([&] { std::memcpy(mm_deref(block, 1), text.c_str(), text.size() + 1); });
  if (code) {
    mm_release(block, 1);
    err_raise(code);
  }
  *out = block;
}

// The size isn't passed, so the buffer must hold DICT_HIER_TEXT_SIZE bytes.
void dict_hier_name_text(char* buffer, MmHandle stored) {
  dict_hier_name_value_text(buffer, DICT_HIER_TEXT_SIZE, &stored);
}

void dict_hier_name_value_text(char* buffer, size_t size, const void* payload) {
  MmHandle stored = 0;
  // The payload is the bytes of a handle; copying them out makes no demand on the payload's
  // alignment.
  std::memcpy(&stored, payload, sizeof stored);
  std::string text = dict_hier_name_display(stored ? static_cast<const char*>(mm_deref(stored, 0)) : "", "/");
  val_text_copy(buffer, text.c_str(), size);
}

// Reading the trees.

std::vector<BdObjectKey> dict_node_members(const BdValue* node) {
  std::vector<BdObjectKey> members = mod_related(node, nd("les_sous_struct_fils"));
  std::vector<std::pair<uint64_t, size_t>> order;
  for (size_t i = 0; i < members.size(); ++i) {
    uint16_t present = 0;
    uint32_t n = read_number(&members[i], ss("sequence"), &present);
    // A member without a sequence gets 2^32, above every 32-bit number, and so sorts last. The
    // stable sort keeps the list's order among equals: 20, none, 10 becomes 10, 20, none.
    order.push_back({present ? n : (uint64_t{1} << 32), i});
  }
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<BdObjectKey> out;
  for (const auto& o : order) out.push_back(members[o.second]);
  return out;
}

BdObjectKey dict_member_shown_node(const BdValue* member) {
  // A reused structure goes before the member's own node: what is shown below such a member is the
  // structure's root, shared with every other member that reuses it.
  BdObjectKey reused = read_link(member, ss("le_structure"));
  if (!reused.null) return read_link(&reused, st("le_noeud_struct"));
  return read_link(member, ss("le_noeud_struct"));
}

namespace {

uint16_t contains(const BdValue* node, const BdValue* member, std::set<MmHandle>& met) {
  // A node already met gives 0, because its search is done or still under way further up. This
  // ends the walk on looped data and spares a structure reused in several places from being
  // searched twice.
  if (!node || node->null || !met.insert(bd_key_handle(node)).second) return 0;
  std::vector<BdObjectKey> members = mod_related(node, nd("les_sous_struct_fils"));
  // The whole level is compared before any descent, so a member close to the top is found without
  // walking the subtrees.
  for (const BdObjectKey& m : members)
    if (same_key(&m, member)) return 1;
  for (const BdObjectKey& m : members) {
    if (kind_of(&m) != DICT_KIND_SUBSTRUCTURE) continue;
    // The descent follows reused structures as well as own nodes. Without that, a loop passing
    // through a reused structure would go unnoticed.
    BdObjectKey below = dict_member_shown_node(&m);
    if (contains(&below, member, met)) return 1;
  }
  return 0;
}

// A sibling of the kind whose name compares equal under the flags.
uint16_t sibling_named(const BdValue* parent, const char* name, uint16_t kind, uint16_t flags,
                       const BdValue* self) {
  for (const BdObjectKey& m : mod_related(parent, nd("les_sous_struct_fils"))) {
    // Names need only be unique within a kind: an element and a substructure under one parent may
    // share a name. A null self excludes nobody, as when the member is yet to be created.
    if (same_key(&m, self) || kind_of(&m) != kind) continue;
    if (coll_compare(mod_read_text(&m, ss("nom")).c_str(), name, flags, 0) == 0) return 1;
  }
  return 0;
}

}  // namespace

uint16_t dict_structure_contains(const BdValue* node, const BdValue* member) {
  std::set<MmHandle> met;
  return contains(node, member, met);
}

uint16_t dict_member_name_free(const char* name, uint16_t kind, const BdValue* parent, const BdValue* self) {
  // The refusal is shown to the user here, so callers need only act on the 0.
  if (!sibling_named(parent, name, kind, 0, self)) return 1;
  message_box(kind == DICT_KIND_ELEMENT ? DICT_MSG_SAME_ELEMENT : DICT_MSG_SAME_SUBSTRUCTURE, DLG_ICON_STOP,
              DLG_BUTTONS_OK);
  return 0;
}

// Ordering.

void dict_renumber_members(const BdValue* node) {
  uint32_t n = 0;
  // The members come in their present order as a finished copy, so writing the numbers doesn't
  // disturb the walk. Members that had no sequence receive one after the numbered ones.
  for (const BdObjectKey& m : dict_node_members(node)) shell_write_number(&m, ss("sequence"), n += DICT_SEQUENCE_STEP);
}

uint32_t dict_insert_sequence(const BdValue* node, const BdValue* before, const BdValue* after) {
  // With nothing after the place, 0 is returned, which dict_add_member takes as "no sequence
  // given"; the creation trigger then puts the member last.
  if (!after || after->null) return 0;
  uint16_t present = 0;
  uint32_t a = before && !before->null ? read_number(before, ss("sequence"), &present) : 0;
  uint32_t b = read_number(after, ss("sequence"), &present);
  // The new number lies halfway: between 10 and 20 it is 15. Between 10 and 11 the half rounds
  // down to 10, which equals a, so there is no gap. With no member before, a is 0.
  uint32_t mid = (a + b) / 2;
  if (mid != a) return mid;
  // Renumbering opens gaps of one step everywhere but changes the numbers read above, so a must be
  // read again; half a step beyond it is then free. Callers holding other sequences of this node
  // must read them again too.
  dict_renumber_members(node);
  a = before && !before->null ? read_number(before, ss("sequence"), &present) : 0;
  return a + DICT_SEQUENCE_STEP / 2;
}

// The triggers.

namespace {

// The member that owns a node, or a null key when a structure (or nothing) does.
BdObjectKey member_owning(const BdValue* node) {
  BdValueRoom owner{};
  mod_read(node, nd("le_role"), &owner);
  BdObjectKey k{};
  bd_key_set(&k, owner.null ? 0 : bd_key_handle(&owner));
  // A node's owner can be a structure or a member, so the class decides; a structure as owner
  // gives a null key, which ends the climb in is_ancestor at the root.
  if (k.null || bd_obj_class(&k) != mod_class("sous_struct")) {
    bd_key_set(&k, 0);
  }
  return k;
}

// 1 when the node lies on the chain of parents above the member: its own
// node would then be its ancestor, a loop no name can be built for.
uint16_t is_ancestor(const BdValue* node, const BdValue* member) {
  std::set<MmHandle> met;
  BdObjectKey parent = read_link(member, ss("le_noeud_struct_pere"));
  // The climb goes from a parent node to the member owning it, then to that member's parent. It
  // ends at 0 when a node has no owning member or a member has no parent.
  while (!parent.null && met.insert(bd_key_handle(&parent)).second) {
    if (same_key(&parent, node)) return 1;
    BdObjectKey owner = member_owning(&parent);
    if (owner.null) return 0;
    parent = read_link(&owner, ss("le_noeud_struct_pere"));
  }
  // A parent that isn't null here was met before: the chain above is itself a loop. It is answered
  // as 1, so rename_member_node leaves such data alone instead of lengthening names round the
  // loop.
  return !parent.null;
}

// Rewrites the member's own node's name from its parent; a write of the
// name already held is no change, so the descent ends.
void rename_member_node(const BdValue* member) {
  BdObjectKey own = read_link(member, ss("le_noeud_struct"));
  BdObjectKey parent = read_link(member, ss("le_noeud_struct_pere"));
  if (own.null || parent.null || is_ancestor(&own, member)) return;
  std::string name = dict_hier_name_stored(mod_read_text(&parent, nd("nom_hierar")).c_str(), kind_of(member),
                                           mod_read_text(member, ss("nom")).c_str());
  if (name == mod_read_text(&own, nd("nom_hierar"))) return;
  // This write calls dict_node_name_changed for the node, which renames the members below in turn.
  // A change near the top thus runs down one level per trigger, without a loop over the whole tree
  // here.
  shell_write_text(&own, nd("nom_hierar"), name.c_str());
}

void dict_structure_created(BdTriggerEvent* event) {
  BdObjectKey s = mod_event_object(event), node{};
  dict_ensure_root_node(&s, &node);
}

void dict_node_created(BdTriggerEvent* event) {
  BdObjectKey node = mod_event_object(event);
  // An object may be gone by the time its trigger runs; the triggers that would write to it or
  // delete it check for that first.
  if (bd_obj_is_live(&node) != 1) return;
  BdValueRoom owner{};
  mod_read(&node, nd("le_role"), &owner);
  // A node must have an owner when this runs, or it is deleted. Code that creates a node has to
  // link it to a structure or member as well.
  if (owner.null) bd_service<BD_SVC_DELETE>(&node);
}

void dict_member_default_sequence(BdTriggerEvent* event) {
  BdObjectKey m = mod_event_object(event);
  // This trigger answers both creation and changes of the sequence, so a member whose sequence is
  // emptied gets a new one. The null test also stops it from reacting to its own write below.
  if (bd_obj_is_live(&m) != 1 || !shell_is_null(&m, ss("sequence"))) return;
  BdObjectKey parent = read_link(&m, ss("le_noeud_struct_pere"));
  // Without a parent there is no list to number in, and the member stays without a sequence.
  if (parent.null) return;
  uint32_t next = 0;
  shell_next_sequence(&parent, nd("les_sous_struct_fils"), &next);
  shell_write_number(&m, ss("sequence"), next);
}

void dict_member_defaults(BdTriggerEvent* event) {
  BdObjectKey m = mod_event_object(event);
  // The two flags are filled even while mod_stamping_off is set, since they come before that test;
  // the bounds below are not.
  for (const char* flag : {"prefix_ident", "suffix_dep"})
    if (shell_is_null(&m, ss(flag))) shell_write_bool(&m, ss(flag), 0);
  if (mod_stamping_off) return;
  struct Bound {
    const char* attr;
    const char* element;    // null: a data element gets none
    const char* substructure;
  };
  // An element gets prefix bounds 1,1 and no suffix bounds. A substructure gets prefix 0,N and
  // suffix 1,1. Only null attributes are filled, so bounds the creator has written stay as they
  // are.
  static const Bound bounds[] = {{"prefix_min", "1", "0"},
                                 {"prefix_max", "1", "N"},
                                 {"suffix_min", nullptr, "1"},
                                 {"suffix_max", nullptr, "1"}};
  uint16_t element = kind_of(&m) == DICT_KIND_ELEMENT;
  for (const Bound& b : bounds) {
    const char* value = element ? b.element : b.substructure;
    if (value && shell_is_null(&m, ss(b.attr))) shell_write_text(&m, ss(b.attr), value);
  }
}

void dict_structure_name_changed(BdTriggerEvent* event) {
  if (mod_stamping_off) return;
  BdObjectKey s = mod_event_object(event);
  if (bd_obj_is_live(&s) != 1) return;
  BdObjectKey root = read_link(&s, st("le_noeud_struct"));
  if (root.null) return;
  std::string name = mod_read_text(&s, st("nom"));
  // The root bears the structure's name unchanged, and writing it starts the renaming of all
  // levels below. Comparing first avoids that walk when the names already agree.
  if (name != mod_read_text(&root, nd("nom_hierar"))) shell_write_text(&root, nd("nom_hierar"), name.c_str());
}

void dict_node_name_changed(BdTriggerEvent* event) {
  if (mod_stamping_off) return;
  BdObjectKey node = mod_event_object(event);
  if (bd_obj_is_live(&node) != 1) return;
  // Only direct members are visited; the level below follows when their own nodes' names are
  // written.
  for (const BdObjectKey& m : mod_related(&node, nd("les_sous_struct_fils"))) rename_member_node(&m);
}

void dict_member_name_changed(BdTriggerEvent* event) {
  if (mod_stamping_off) return;
  BdObjectKey m = mod_event_object(event);
  if (bd_obj_is_live(&m) == 1) rename_member_node(&m);
}

// Being filled means the triggers are registered, which keeps a second initialisation message from
// subscribing twice. The handles are also what the removal needs later.
std::vector<MmHandle> g_subscriptions;

// A member whose kind changed is described by another page: its open
// description window closes.
void dict_member_kind_changed(BdTriggerEvent* event) {
  if (!dict_member_windows_open()) return;
  BdObjectKey m = mod_event_object(event);
  if (pl::HWND w = dict_member_window(&m)) win_close(w);
}

void subscribe(uint16_t mask, BdTriggerFn callback, const char* cls, std::initializer_list<const char*> attrs) {
  const MetaClassRecord* c[1] = {cls ? mod_class(cls) : nullptr};
  std::vector<const MetaAttributeRecord*> a;
  for (const char* name : attrs) {
    const char* dot = std::strchr(name, '.');
    // Each attribute is given as "class.attribute" and split at the point, so every entry must
    // contain one. With a null class the subscription is limited by its attributes alone.
    std::string owner(name, dot);
    a.push_back(mod_attr(owner.c_str(), dot + 1));
  }
  g_subscriptions.push_back(mod_subscribe(mask, callback, cls ? c : nullptr, a));
}

}  // namespace

uint16_t dict_register_structure_triggers(const BdObjectKey*, void* message) {
  // The message starts with its 16-bit code; a null message reads as 0 and does nothing. The
  // result is 1 for every message.
  uint16_t code = message ? *static_cast<uint16_t*>(message) : 0;
  if (code == MOD_MSG_CLASS_TERM) {
    // The database that held the subscriptions is going away with the classes.
    for (MmHandle t : g_subscriptions) bd_trigger_remove(t);
    g_subscriptions.clear();
    return 1;
  }
  if (code != MOD_MSG_CLASS_INIT || !g_subscriptions.empty()) return 1;
  subscribe(0xA081, dict_structure_created, "structure", {});
  subscribe(0xA081, dict_node_created, "noeud_struct", {});
  subscribe(0xA081, dict_member_default_sequence, "sous_struct", {});
  subscribe(0xA081, dict_member_defaults, "sous_struct", {});
  subscribe(0x5088, dict_structure_name_changed, nullptr, {"structure.nom"});
  subscribe(0x5088, dict_node_name_changed, nullptr, {"noeud_struct.nom_hierar"});
  subscribe(0x5088, dict_member_default_sequence, nullptr, {"sous_struct.sequence"});
  subscribe(0x5088, dict_member_name_changed, nullptr,
            {"sous_struct.le_noeud_struct_pere", "sous_struct.categorie", "sous_struct.nom"});
  subscribe(0x5008, dict_member_kind_changed, nullptr, {"sous_struct.categorie"});
  return 1;
}

// Member operations.

uint16_t dict_add_member(const BdValue* project, const BdValue* parent, uint32_t sequence, const char* name,
                         uint16_t kind, BdObjectKey* out) {
  bd_key_set(out, 0);
  // The sibling test comes before anything is created, so a refusal leaves the tree as it was and
  // out null. Case and accents are ignored, and the caller is the one to report the clash.
  if (sibling_named(parent, name, kind, kNoCase, nullptr)) return 0;
  // The node gets its full name from the start; the name triggers then compute the same text and
  // have nothing to rewrite.
  std::string stored = dict_hier_name_stored(mod_read_text(parent, nd("nom_hierar")).c_str(), kind, name);
  BdObjectKey node = mod_create(mod_class("noeud_struct"));
  shell_write_link(&node, nd("le_projet"), project);
  shell_write_text(&node, nd("nom_hierar"), stored.c_str());
  BdObjectKey m = mod_create(mod_class("sous_struct"));
  shell_write_link(&m, ss("le_projet"), project);
  shell_write_text(&m, ss("nom"), name);
  shell_write_number(&m, ss("categorie"), kind);
  // Sequence 0 stands for none: the attribute stays null and dict_member_default_sequence chooses
  // the next number.
  if (sequence) shell_write_number(&m, ss("sequence"), sequence);
  // This link gives the node its owner. Without it dict_node_created would take the node for an
  // orphan and delete it.
  shell_write_link(&m, ss("le_noeud_struct"), &node);
  shell_write_link(&m, ss("le_noeud_struct_pere"), parent);
  *out = m;
  return 1;
}

void dict_ensure_root_node(const BdValue* structure, BdObjectKey* out) {
  *out = read_link(structure, st("le_noeud_struct"));
  // An existing root is returned unchanged, so both the creation trigger and direct callers may
  // ask for it without making a second one.
  if (!out->null) return;
  BdObjectKey node = mod_create(mod_class("noeud_struct"));
  BdObjectKey project = read_link(structure, st("le_projet"));
  if (!project.null) shell_write_link(&node, nd("le_projet"), &project);
  shell_write_text(&node, nd("nom_hierar"), mod_read_text(structure, st("nom")).c_str());
  shell_write_link(structure, st("le_noeud_struct"), &node);
  *out = node;
}

uint16_t dict_find_or_create(const char* cls, const char* list, const BdValue* project, const char* name,
                             BdObjectKey* out) {
  for (const BdObjectKey& o : mod_related(project, mod_attr("projet", list))) {
    // The first occurrence equal without regard to case or accents is taken and keeps its own
    // spelling. The result is 0 for one found and 1 for one created, and callers fill in further
    // values only for the latter.
    if (coll_compare(mod_read_text(&o, mod_attr(cls, "nom")).c_str(), name, kNoCase, 0) == 0) {
      *out = o;
      return 0;
    }
  }
  *out = mod_create(mod_class(cls));
  shell_write_link(out, mod_attr(cls, "le_projet"), project);
  shell_write_text(out, mod_attr(cls, "nom"), name);
  return 1;
}

uint16_t dict_create_structure_if_missing(const BdValue* project, const char* name, BdObjectKey* out) {
  if (!dict_find_or_create("structure", "les_structure", project, name, out)) return 0;
  BdObjectKey root{};
  dict_ensure_root_node(out, &root);
  return 1;
}

uint16_t dict_create_common_item_if_missing(const BdValue* project, const char* name, BdObjectKey* out) {
  return dict_find_or_create("item_commun", "les_item_commun", project, name, out);
}

uint16_t dict_link_structure(const BdValue* member, const BdValue* structure, uint16_t check) {
  if (check) {
    BdObjectKey root = read_link(structure, st("le_noeud_struct"));
    // If the structure already holds the member at some depth, the link would make it contain
    // itself. For structure A with member m, linking m to A is refused, since m is under A's root.
    // Callers pass check as 0 only for a structure just created, which has no members yet.
    if (dict_structure_contains(&root, member)) return 0;
  }
  shell_write_link(member, ss("le_structure"), structure);
  return 1;
}

uint16_t dict_link_common_item(const BdValue* member, const BdValue* item) {
  shell_write_link(member, ss("le_item_commun"), item);
  return 1;
}

uint16_t dict_add_member_for_object(const BdValue* parent, const BdValue* object) {
  const MetaClassRecord* cls = bd_obj_class(object);
  uint16_t kind = cls == mod_class("item_commun") ? DICT_KIND_ELEMENT
                  : cls == mod_class("structure") ? DICT_KIND_SUBSTRUCTURE
                                                  : 0;
  // Only common items and structures can become members. This refusal and that of another
  // project's objects return 0 without a message.
  if (!kind) return 0;
  BdObjectKey project = read_link(object, mod_attr(cls, "le_projet"));
  BdObjectKey parent_project = read_link(parent, nd("le_projet"));
  if (!same_key(&project, &parent_project)) return 0;
  std::string name = mod_read_text(object, mod_attr(cls, "nom"));
  // The recursion check needs an existing member, so the member is created first. When the link is
  // then refused, returning 0 makes the transaction take the new member and its node away again.
  return dict_in_transaction([&]() -> uint16_t {
    BdObjectKey m{};
    if (!dict_add_member(&project, parent, 0, name.c_str(), kind, &m)) {
      message_box(kind == DICT_KIND_ELEMENT ? DICT_MSG_SAME_ELEMENT : DICT_MSG_SAME_SUBSTRUCTURE, DLG_ICON_STOP,
                  DLG_BUTTONS_OK);
      return 0;
    }
    if (kind == DICT_KIND_SUBSTRUCTURE) {
      if (!dict_link_structure(&m, object, 1)) {
        message_box(DICT_MSG_RECURSIVE, DLG_ICON_STOP, DLG_BUTTONS_OK);
        return 0;
      }
      dict_copy_linked_values(object, &m, 20);
    } else {
      dict_link_common_item(&m, object);
      dict_copy_linked_values(object, &m, 21);
    }
    return 1;
  });
}

// Member changes.

uint16_t dict_member_change_code(const MemberEditState* s, const MemberEditState* t) {
  // The names are compared exactly, so a mere change of case counts as a change of link.
  uint16_t changed = std::strcmp(s->link_name, t->link_name) != 0;
  uint16_t added = changed && !s->link_name[0];
  uint16_t removed = changed && s->link_name[0] && !t->link_name[0];
  uint16_t none = !s->link_name[0] && !t->link_name[0];
  // With the kind unchanged, a link from A to B gives 0 for a substructure and 5 for an element,
  // from nothing to A gives 8 or 12, and from A to nothing 2 or 7.
  if (s->is_substructure == t->is_substructure) {
    uint16_t sub = t->is_substructure;
    if (!changed) return DICT_CHANGE_NONE;
    if (added) return sub ? 8 : 12;
    if (removed) return sub ? 2 : 7;
    return sub ? 0 : 5;
  }
  // When the kind changes, a name that stayed the same still needs work, as it must now be found
  // among objects of the other class. That is why codes 1 and 4 cover both a kept and a changed
  // name.
  if (s->is_substructure) {  // to a data element
    if (added) return 9;
    if (removed) return 3;
    return none ? 10 : 1;
  }
  if (added) return 11;  // to a substructure
  if (removed) return 6;
  return none ? 13 : 4;
}

void dict_clear_member_fields(const BdValue* member, uint16_t code) {
  switch (code) {
    // These codes turn the member into an element, which has no suffix side and no choice bounds.
    case 1: case 3: case 9: case 10:
      for (const char* a : {"suffix_min", "suffix_max", "cho_spe_min", "cho_spe_max"}) write_null(member, ss(a));
      shell_write_bool(member, ss("suffix_dep"), 0);
      break;
    // These codes turn the member into a substructure, which has no length, decimals or domain.
    case 4: case 6: case 11: case 13:
      for (const char* a : {"longueur", "nb_decimale", "le_domaine"}) write_null(member, ss(a));
      break;
    default:
      break;
  }
}

uint16_t dict_copy_linked_values(const BdValue* object, const BdValue* member, uint16_t direction) {
  static const std::vector<const char*> structure_values = {"nom_code", "alias", "notice"};
  static const std::vector<const char*> item_values = {"nom_code", "alias", "longueur", "nb_decimale", "notice",
                                                       "le_domaine"};
  static const std::vector<const char*> new_structure = {"notice"};
  static const std::vector<const char*> new_item = {"longueur", "nb_decimale", "notice", "le_domaine"};
  const std::vector<const char*>* names = nullptr;
  uint16_t to_member = 1;
  // Codes 20 and 21 copy from the linked object to the member, 22 and 23 from the member to an
  // object just created. The code must suit the object's class, because every listed name is
  // looked up both there and in sous_struct. Nulls are copied too, so values of the receiver can
  // be emptied.
  switch (direction) {
    case 20: names = &structure_values; break;
    case 21: names = &item_values; break;
    case 22: names = &new_structure; to_member = 0; break;
    case 23: names = &new_item; to_member = 0; break;
    default: return 0;
  }
  const MetaClassRecord* cls = bd_obj_class(object);
  for (const char* n : *names) {
    if (to_member)
      copy_attr(object, member, mod_attr(cls, n), ss(n));
    else
      copy_attr(member, object, ss(n), mod_attr(cls, n));
  }
  return 1;
}

namespace {

uint16_t copy_composition(const BdValue* source, const BdValue* target, std::set<MmHandle>& met) {
  // A source node copied before is passed over as a success, which ends the recursion on looped
  // data. Null nodes have nothing to copy and succeed as well.
  if (source->null || target->null || !met.insert(bd_key_handle(source)).second) return 1;
  static const char* const values[] = {"prefixe",   "prefix_min", "prefix_max", "prefix_ident", "suffixe",
                                       "suffix_min", "suffix_max", "suffix_dep", "choix_spec",   "cho_spe_min",
                                       "cho_spe_max", "notice",    "alias",      "nom_code",     "longueur",
                                       "nb_decimale", "le_structure", "le_item_commun", "le_domaine"};
  BdObjectKey project = read_link(target, nd("le_projet"));
  for (const BdObjectKey& m : mod_related(source, nd("les_sous_struct_fils"))) {
    uint16_t present = 0;
    uint32_t sequence = read_number(&m, ss("sequence"), &present);
    BdObjectKey copy{};
    // The copy fails when the target already has a member of the same kind and name. What was
    // copied until then stays, so the caller needs a transaction it can undo. The order is kept
    // through the copied sequence, not through the order of the walk.
    if (!dict_add_member(&project, target, present ? sequence : 0, mod_read_text(&m, ss("nom")).c_str(), kind_of(&m),
                         &copy))
      return 0;
    for (const char* v : values) copy_attr(&m, &copy, ss(v), ss(v));
    // The links in values are copied as they are, so a reused structure is shared by both trees
    // and needs no descent. Only members with a composition of their own are copied level by
    // level.
    if (kind_of(&m) == DICT_KIND_SUBSTRUCTURE && shell_is_null(&m, ss("le_structure"))) {
      BdObjectKey from = read_link(&m, ss("le_noeud_struct"));
      BdObjectKey to = read_link(&copy, ss("le_noeud_struct"));
      if (!copy_composition(&from, &to, met)) return 0;
    }
  }
  return 1;
}

}  // namespace

uint16_t dict_copy_composition(const BdValue* source, const BdValue* target) {
  std::set<MmHandle> met;
  return copy_composition(source, target, met);
}

void dict_move_composition(const BdValue* member, const BdValue* structure) {
  BdObjectKey root{};
  dict_ensure_root_node(structure, &root);
  BdObjectKey own = read_link(member, ss("le_noeud_struct"));
  for (const BdObjectKey& m : mod_related(&own, nd("les_sous_struct_fils")))
    shell_write_link(&m, ss("le_noeud_struct_pere"), &root);
}

uint16_t dict_confirm_composition_loss(const BdValue* member) {
  BdObjectKey own = read_link(member, ss("le_noeud_struct"));
  // An empty composition loses nothing, so no question is asked and the answer is yes.
  if (mod_related(&own, nd("les_sous_struct_fils")).empty()) return 1;
  return confirm(DICT_MSG_COMPOSITION_LOST);
}

void dict_delete_composition(const BdValue* member) {
  BdObjectKey own = read_link(member, ss("le_noeud_struct"));
  for (const BdObjectKey& m : mod_related(&own, nd("les_sous_struct_fils"))) {
    BdObjectKey node = read_link(&m, ss("le_noeud_struct"));
    // Deleting one object can take others with it, so each is checked to be live just before its
    // own deletion.
    if (bd_obj_is_live(&node) == 1) bd_service<BD_SVC_DELETE>(&node);
    // The member goes with its node where the links' rules say so; where
    // they do not, it goes here, so that the level is empty afterwards.
    if (bd_obj_is_live(&m) == 1) bd_service<BD_SVC_DELETE>(&m);
  }
}

uint16_t dict_link_structure_by_name(const char* name, const BdValue* member, const BdValue* project,
                                     uint16_t* created) {
  BdObjectKey s{};
  *created = dict_create_structure_if_missing(project, name, &s);
  if (*created) {
    // The structure exists by the time the user is asked. On a refusal it is the caller's
    // transaction, as in dict_in_transaction, that makes it disappear again when 0 is returned.
    if (!confirm(DICT_MSG_CREATE_STRUCTURE)) return 0;
    // A new structure's root has no members, so the recursion check can be left out. It then takes
    // over the member's notice; an existing structure gets nothing from the member.
    dict_link_structure(member, &s, 0);
    dict_copy_linked_values(&s, member, 22);
    return 1;
  }
  if (!dict_link_structure(member, &s, 1)) {
    message_box(DICT_MSG_RECURSIVE, DLG_ICON_STOP, DLG_BUTTONS_OK);
    return 0;
  }
  return 1;
}

uint16_t dict_link_item_by_name(const char* name, const BdValue* member, const BdValue* project,
                                uint16_t* created) {
  BdObjectKey item{};
  *created = dict_create_common_item_if_missing(project, name, &item);
  if (*created && !confirm(DICT_MSG_CREATE_ITEM)) return 0;
  // An item has no members, so unlike a structure it can't lead to a loop and needs no check.
  dict_link_common_item(member, &item);
  if (*created) dict_copy_linked_values(&item, member, 23);
  return 1;
}

uint16_t dict_apply_member_change(const BdValue* member, uint16_t code, const char* link_name,
                                  const BdValue* project) {
  uint16_t created = 0;
  // The question comes first and the deletion only after a yes; a no becomes the result of the
  // whole change.
  auto drop_composition = [&] {
    if (!dict_confirm_composition_loss(member)) return 0;
    dict_delete_composition(member);
    return 1;
  };
  uint16_t ok = 1;
  switch (code) {
    // The codes come from dict_member_change_code. A structure already linked is simply replaced,
    // and with code 11 there was no item to unlink.
    case 0: case 11:
      ok = dict_link_structure_by_name(link_name, member, project, &created);
      break;
    case 1:
      // The new link is made before the old one is emptied, so a refusal leaves the old link in
      // place. Code 4 does the same in the other direction.
      ok = dict_link_item_by_name(link_name, member, project, &created);
      if (ok) write_null(member, ss("le_structure"));
      break;
    case 2: {
      BdObjectKey reused = read_link(member, ss("le_structure"));
      BdObjectKey root = reused.null ? BdObjectKey{} : read_link(&reused, st("le_noeud_struct"));
      BdObjectKey own = read_link(member, ss("le_noeud_struct"));
      // Giving up a reused structure copies its members under the member's own node, so what was
      // shown below the member remains there as its own. The link is emptied only after the copy
      // has succeeded.
      ok = root.null || dict_copy_composition(&root, &own);
      if (ok) write_null(member, ss("le_structure"));
      break;
    }
    case 3:
      write_null(member, ss("le_structure"));
      break;
    case 4:
      ok = dict_link_structure_by_name(link_name, member, project, &created);
      if (ok) write_null(member, ss("le_item_commun"));
      break;
    case 5: case 12:
      ok = dict_link_item_by_name(link_name, member, project, &created);
      break;
    case 6: case 7:
      write_null(member, ss("le_item_commun"));
      break;
    case 8: {
      ok = dict_link_structure_by_name(link_name, member, project, &created);
      if (!ok) break;
      // For a structure just created, the member's own composition moves into it and nothing is
      // lost. A structure that existed brings its own members, so the member's former ones are
      // deleted once the user agrees.
      if (created) {
        BdObjectKey s = read_link(member, ss("le_structure"));
        dict_move_composition(member, &s);
      } else {
        ok = drop_composition();
      }
      break;
    }
    case 9:
      // The order matters: the composition is only put in question when the link has succeeded, so
      // a refused item costs no members.
      ok = dict_link_item_by_name(link_name, member, project, &created) && drop_composition();
      break;
    case 10:
      ok = drop_composition();
      break;
    // Code 13 changes the kind with no link on either side, so clearing the fields below is all it
    // needs.
    default:
      break;
  }
  // The fields are cleared only after success. A result of 0 can leave links or objects already
  // written, so callers should run this where a refusal is undone.
  if (ok) dict_clear_member_fields(member, code);
  return ok;
}

// Building structures from imported lines.

namespace {

struct ImportLevel {
  std::string name;
  BdObjectKey node;
};

struct ImportBuild {
  const BdValue* project;
  std::string parent;        // the current parent name
  bool has_parent = false;
  BdObjectKey node{};        // where the next member goes
  // The levels open at the moment, outermost first: a structure, then the substructures opened
  // beneath it. Names are looked up here before the project's structures, so a parent name can
  // refer to a substructure read earlier.
  std::vector<ImportLevel> path;
};

const MetaAttributeRecord* ex(const char* name) { return mod_attr("struct_ext", name); }

// A text attribute of the line, absent when null.
struct LineText {
  bool set = false;
  std::string text;
};
LineText line_text(const BdValue* line, const char* attr) {
  LineText t;
  // Null and empty text are told apart: set is false only for null, and the bounds' defaults
  // depend on that.
  t.set = !shell_is_null(line, ex(attr));
  if (t.set) t.text = mod_read_text(line, ex(attr));
  return t;
}

void find_parent(ImportBuild& b, const BdValue* line, const std::string& name) {
  for (size_t i = 0; i < b.path.size(); ++i) {
    if (coll_compare(b.path[i].name.c_str(), name.c_str(), kNoCase, 0) != 0) continue;
    b.node = b.path[i].node;
    b.parent = b.path[i].name;
    b.has_parent = true;
    // Levels below the match are closed. With A, B, C open, parent "B" leaves A, B and makes B's
    // node the current one; a substructure D that follows gives A, B, D.
    b.path.resize(i + 1);
    return;
  }
  // A name that isn't on the path starts a new tree at the structure of that name, found or
  // created. Alias and code are taken from the line even for an existing structure, and a null
  // there empties them.
  b.path.clear();
  BdObjectKey s{}, root{};
  dict_create_structure_if_missing(b.project, name.c_str(), &s);
  copy_attr(line, &s, ex("pere_alias"), st("alias"));
  copy_attr(line, &s, ex("pere_nom_code"), st("nom_code"));
  dict_ensure_root_node(&s, &root);
  b.node = root;
  b.parent = name;
  b.has_parent = true;
  b.path.push_back({name, root});
}

// The project's domain of the name, with a base type of the same name;
// each is created when the project has none.
BdObjectKey import_domain(const BdValue* project, const std::string& name) {
  BdObjectKey base{}, domain{};
  dict_find_or_create("type_base", "les_type_base", project, name.c_str(), &base);
  // The base type is ensured in any case, but only a new domain is linked to it; an existing
  // domain keeps its own base type.
  if (dict_find_or_create("domaine", "les_domaine", project, name.c_str(), &domain))
    shell_write_link(&domain, mod_attr("domaine", "le_type_base"), &base);
  return domain;
}

// The member of the line under the current node: a new one, or the
// sibling of the same kind and name (ignoring case) already there, so
// that a repeated line merges into the member it repeats.
BdObjectKey import_member(ImportBuild& b, const std::string& name, uint16_t kind) {
  BdObjectKey m{};
  if (dict_add_member(b.project, &b.node, 0, name.c_str(), kind, &m)) {
    uint32_t next = 0;
    shell_next_sequence(&b.node, nd("les_sous_struct_fils"), &next);
    shell_write_number(&m, ss("sequence"), next);
    return m;
  }
  // dict_add_member refuses only when a sibling of this kind and name exists, and the same
  // comparison is used to find it here. The error is raised should none turn up, instead of
  // returning a null key.
  for (const BdObjectKey& s : mod_related(&b.node, nd("les_sous_struct_fils")))
    if (kind_of(&s) == kind && coll_compare(mod_read_text(&s, ss("nom")).c_str(), name.c_str(), kNoCase, 0) == 0)
      return s;
  err_raise(BD_ERR_INVALID);
}

void write_bound(const BdValue* member, const char* attr, const LineText& value) {
  shell_write_text(member, ss(attr), value.text.c_str());
}

LineText fixed(const char* text) { return LineText{true, text}; }
bool is(const LineText& t, const char* text) { return t.set && t.text == text; }

void import_bounds(const BdValue* line, const BdValue* member, uint16_t kind) {
  LineText m = line_text(line, "prefix_min"), M = line_text(line, "prefix_max");
  LineText sm = line_text(line, "suffix_min"), sM = line_text(line, "suffix_max");
  uint16_t ident_set = !shell_is_null(line, ex("prefix_ident")), dep_set = !shell_is_null(line, ex("suffix_dep"));
  uint16_t ident = ident_set && shell_read_bool(line, ex("prefix_ident"));
  uint16_t dep = dep_set && shell_read_bool(line, ex("suffix_dep"));
  // An identifying prefix is 1,1 whatever the line says. The dependent suffix is forced in the
  // same way below, but only for a substructure.
  if (ident) m = M = fixed("1");
  if (kind != DICT_KIND_SUBSTRUCTURE) {
    // An element's missing bounds become 1, and only its prefix side is written; suffix values in
    // the line are passed over.
    if (!m.set) m = fixed("1");
    if (!M.set) M = fixed("1");
    if (ident_set) shell_write_bool(member, ss("prefix_ident"), ident);
    write_bound(member, "prefix_max", M);
    write_bound(member, "prefix_min", m);
    return;
  }
  if (dep) sm = sM = fixed("1");
  // With neither maximum given, the link is taken as one to many: prefix N, suffix 1.
  if (!M.set && !sM.set) {
    sM = fixed("1");
    M = fixed("N");
  }
  // A single missing maximum is set opposite to the other: beside "1" it becomes N, beside
  // anything else 1. With an identifying prefix and no suffix values, the prefix is 1,1 and the
  // suffix maximum becomes N.
  if (!M.set) M = fixed(is(sM, "1") ? "N" : "1");
  if (!sM.set) sM = fixed(is(M, "1") ? "N" : "1");
  // The minimums come after the maximums because they depend on them: 1 beside a maximum of "1",
  // otherwise 0. In the case just traced the suffix ends as 0,N.
  if (!m.set) m = fixed(is(M, "1") ? "1" : "0");
  if (!sm.set) sm = fixed(is(sM, "1") ? "1" : "0");
  // A flag missing from the line isn't written, so a member the line merges into keeps its own.
  if (ident_set) shell_write_bool(member, ss("prefix_ident"), ident);
  if (dep_set) shell_write_bool(member, ss("suffix_dep"), dep);
  write_bound(member, "prefix_min", m);
  write_bound(member, "prefix_max", M);
  write_bound(member, "suffix_min", sm);
  write_bound(member, "suffix_max", sM);
}

}  // namespace

void dict_build_structures_from_import(uint16_t status[2], const BdValue* project) {
  // The first status is 1 when there were lines to treat, the second becomes 1 when a line without
  // a kind stops the import.
  status[0] = 1;
  status[1] = 0;
  std::vector<BdObjectKey> lines = mod_all(mod_class("struct_ext"));
  if (lines.empty()) {
    status[0] = 0;
    return;
  }
  ShellCursorScope hourglass;
  ImportBuild b{project, {}, false, {}, {}};
  for (const BdObjectKey& line : lines) {
    if (shell_is_null(&line, ex("categorie"))) {
      // The import stops here without undoing anything: the lines before this one are built and
      // deleted already, while this line and those after it remain.
      status[1] = 1;
      return;
    }
    uint16_t present = 0;
    // Every kind other than a substructure's is read as an element.
    uint16_t kind = shell_read_number(&line, ex("categorie"), &present) == DICT_KIND_SUBSTRUCTURE
                        ? DICT_KIND_SUBSTRUCTURE
                        : DICT_KIND_ELEMENT;
    LineText parent = line_text(&line, "pere_nom");
    std::string name = mod_read_text(&line, ex("fils_nom"));
    BdObjectKey domain{};
    if (kind == DICT_KIND_ELEMENT && !shell_is_null(&line, ex("fils_type")))
      domain = import_domain(project, mod_read_text(&line, ex("fils_type")));
    // A line without a parent name goes under the current node; before
    // any node there is nowhere to put it.
    if (parent.set && (!b.has_parent || parent.text != b.parent)) find_parent(b, &line, parent.text);
    // Raised when the first line names no parent, since no node is current yet.
    if (b.node.null) err_raise(BD_ERR_INVALID);
    BdObjectKey m = import_member(b, name, kind);
    // Nulls are copied as well, so when a line repeats a member, its values replace the earlier
    // ones, empty ones included.
    copy_attr(&line, &m, ex("fils_alias"), ss("alias"));
    copy_attr(&line, &m, ex("fils_nom_code"), ss("nom_code"));
    copy_attr(&line, &m, ex("notice"), ss("notice"));
    if (kind == DICT_KIND_SUBSTRUCTURE) {
      // The substructure becomes the current parent, so following lines that name it, or name no
      // parent at all, go under its own node.
      b.node = read_link(&m, ss("le_noeud_struct"));
      b.parent = name;
      b.path.push_back({name, b.node});
    } else {
      copy_attr(&line, &m, ex("fils_longueur"), ss("longueur"));
      copy_attr(&line, &m, ex("fils_nb_dec"), ss("nb_decimale"));
      if (domain.null)
        write_null(&m, ss("le_domaine"));
      else
        shell_write_link(&m, ss("le_domaine"), &domain);
    }
    import_bounds(&line, &m, kind);
    // A line is deleted once its member is complete. The keys were all collected before the loop,
    // so the deletion doesn't disturb the walk, and a later import doesn't meet the line again.
    bd_service<BD_SVC_DELETE>(&line);
  }
}
