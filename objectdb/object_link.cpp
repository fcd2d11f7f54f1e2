// Links between objects: slots, the inverse side of every link, iterators,
// and the delete with its cascade.
#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "objectdb/key.h"
#include "objectdb/object.h"
#include "objectdb/object_record.h"
#include "objectdb/service.h"

namespace {

// The other side of a link towards an object of a class: the attribute that
// holds the inverse and, for a link into a collection, the collection's
// discriminator on the target.
struct Inverse {
  const MetaAttributeRecord* attr = nullptr;
  const MetaAttributeRecord* discriminator = nullptr;
};

// Three cases. A link that carries a collection picks the alternative matching the target's class,
// and no discriminator of the target is involved. A link whose role belongs to a collection gets
// the collection's attribute and discriminator. Otherwise the role's own inverse is used. A null
// attr in the result means there is no inverse to keep, so callers test it first.
Inverse inverse_for(const MetaAttributeRecord* link, const MetaClassRecord* target) {
  if (link->collection()) {
    const MetaLinkRecord* alt = bd_collection_link_for_class(link, target);
    return {alt ? alt->attribute() : nullptr, nullptr};
  }
  const MetaLinkRecord* role = link->link();
  if (!role) return {};
  if (const MetaCollectionRecord* c = role->collection()) return {c->attribute(), c->discriminator()};
  // Linked from one of a collection's classes, the inverse is the
  // collection's attribute, and its discriminator follows the link too.
  const MetaAttributeRecord* inverse = role->inverse() ? role->inverse()->attribute() : nullptr;
  const MetaCollectionRecord* c = inverse ? inverse->collection() : nullptr;
  return {inverse, c ? c->discriminator() : nullptr};
}

const MetaClassRecord* class_of(MmHandle h) { return LockedObject(h).cls(); }

uint16_t type_code(const MetaAttributeRecord* a) { return a->type() ? a->type()->code() : 0; }

// Outside a transaction the link code here moves handles between slots but leaves mirrored key
// attributes and discriminators alone.
bool in_transaction() { return bd_work.depth != 0; }

// Writes a class code (or null) into a discriminator attribute.
void write_discriminator(MmHandle object, const MetaAttributeRecord* disc, const MetaClassRecord* cls) {
  BdObjectKey key;
  bd_key_set(&key, object);
  BdValueOf<4> v{};
  uint32_t code = cls ? cls->code() : 0;
  bd_value_set(&v, type_code(disc), cls ? &code : nullptr);
  bd_attr_write(&key, disc, &v);
}

// A target of 0 unlinks. The value takes the attribute's own type code because a write refuses a
// value whose type cannot stand for the attribute's.
void write_link(MmHandle object, const MetaAttributeRecord* attr, MmHandle target) {
  BdObjectKey key, value;
  bd_key_set(&key, object);
  bd_key_set(&value, target);
  value.type = type_code(attr);
  bd_attr_write(&key, attr, &value);
}

// Takes object out of the target's inverse slot. An inverse that is itself stored is left alone
// here, since a stored side changes through bd_attr_write.
void unlink_inverse(MmHandle object, const MetaAttributeRecord* link, MmHandle target,
                    BdSlotLeavers* leavers = nullptr) {
  const MetaClassRecord* cls = class_of(target);
  Inverse inv = inverse_for(link, cls);
  if (!inv.attr || !bd_attr_in_slot(inv.attr)) return;
  // Deferring would hide the moment the slot empties, so a slot with a discriminator to clear
  // inside a transaction is handled at once.
  if (leavers && !(inv.discriminator && in_transaction())) {
    leavers->add(target, cls, inv.attr->offset(), object);
    return;
  }
  // The answer is 1 only when the last handle left. With A and B in the slot, removing A gives 0
  // and the discriminator stays; removing B gives 1 and it is nulled.
  uint16_t emptied = bd_slot_remove(target, cls, inv.attr->offset(), object);
  if (emptied && inv.discriminator && in_transaction()) write_discriminator(target, inv.discriminator, nullptr);
}

void link_inverse(MmHandle object, const MetaAttributeRecord* link, MmHandle target) {
  const MetaClassRecord* cls = class_of(target);
  Inverse inv = inverse_for(link, cls);
  if (!inv.attr || !bd_attr_in_slot(inv.attr)) return;
  // The first handle to arrive decides the discriminator; later ones find the slot occupied and do
  // not write it again.
  uint16_t was_empty = bd_slot_insert(target, cls, inv.attr->offset(), object);
  if (was_empty && inv.discriminator && in_transaction())
    write_discriminator(target, inv.discriminator, class_of(object));
}

// One write of a slot-kept link of an object. When the link has no stored
// side, the object's slot is logged once per write, however many targets it
// attaches or detaches, and each target's inverse slot with it.
struct SlotWrite {
  MmHandle object;
  const MetaAttributeRecord* link;
  bool logged = false;

  // Must run before either slot is touched, because the slot log keeps the contents from before
  // the transaction.
  void log(const Inverse& inv, MmHandle target) {
    if (!logged) bd_slot_log_note(object, link->offset());
    logged = true;
    if (inv.attr) bd_slot_log_note(target, inv.attr->offset());
  }
};

// Links object and target through a slot-kept link, both sides; a stored
// inverse is written instead, and its own maintenance fills the slot.
void attach_pair(SlotWrite& w, MmHandle target) {
  const MetaClassRecord* cls = class_of(w.object);
  Inverse inv = inverse_for(w.link, class_of(target));
  // With a stored inverse, inserting here as well would put the target in the slot twice, as
  // bd_slot_insert does not look for duplicates.
  if (inv.attr && bd_attr_stored(inv.attr)) {
    write_link(target, inv.attr, w.object);
  } else {
    w.log(inv, target);
    bd_slot_insert(w.object, cls, w.link->offset(), target);
    link_inverse(w.object, w.link, target);
  }
  // This discriminator belongs to the link's own object and names the target's class; link_inverse
  // handles the one on the other side.
  if (w.link->collection() && in_transaction())
    write_discriminator(w.object, w.link->collection()->discriminator(), class_of(target));
}

void detach_pair(SlotWrite& w, MmHandle target) {
  const MetaClassRecord* cls = class_of(w.object);
  Inverse inv = inverse_for(w.link, class_of(target));
  if (inv.attr && bd_attr_stored(inv.attr)) {
    write_link(target, inv.attr, 0);
  } else {
    w.log(inv, target);
    bd_slot_remove(w.object, cls, w.link->offset(), target);
    unlink_inverse(w.object, w.link, target);
  }
  // Counted after the removal: with two targets, detaching one leaves a count of 1 and the
  // discriminator stands; detaching the second gives 0 and nulls it.
  if (w.link->collection() && in_transaction() && !bd_slot_count(w.object, cls, w.link->offset()))
    write_discriminator(w.object, w.link->collection()->discriminator(), nullptr);
}

// A write whose slot a stored inverse keeps: the object joins the logs as
// modified; the stored side carries the change.
void note_change(const SlotWrite& w) {
  if (w.logged) return;
  if (bd_walk_touch_hook) bd_walk_touch_hook(w.object, BD_ST_MASK);
  LockedObject o(w.object);
  // The deletion mark survives the status change. A cascade detaches links of the very object
  // being deleted, and losing the mark would let a cycle of links enter its delete again.
  if (bd_obj_chain(o)) o->status = static_cast<uint16_t>((o->status & BD_ST_DELETING) | BD_ST_MODIFIED);
}

// The slot word and, for an object, its bitmap bit.
struct SlotRef {
  uint8_t* word;
  uint8_t* bit;  // null in a class part: its slots are always lists
  uint8_t mask;
};

// Runs work on the slot with the owner locked for as long as it needs.
template <class F>
auto with_slot(MmHandle owner, const MetaClassRecord* cls, uint16_t position, F&& work) {
  // The flush comes before the owner is locked and its word read. Slot reads and writes in this
  // code pass through here, except bd_obj_slot_is_list, which looks at the bitmap alone.
  if (bd_key_pending_lists) [[unlikely]]
    bd_key_pending_flush(owner, cls, position);
  if (!owner) {
    SlotRef s{bd_class_part(cls) + position, nullptr, 0};
    return work(s);
  }
  LockedObject o(owner);
  SlotRef s{o.bytes() + position, nullptr, 0};
  s.bit = bd_slot_bit(o, position, &s.mask);
  return work(s);
}

// True for an empty class part slot as well, so a caller must check the content for 0 before using
// it as an array.
bool is_list(const SlotRef& s) { return !s.bit || (*s.bit & s.mask); }

// A list slot after handles left it: in an object, a list left with one
// handle becomes that handle; an empty list goes. 1 when it emptied.
uint16_t settle_list(SlotRef s, MmHandle content) {
  // The caller must not use content after a call that collapses or empties the list, since the
  // array is destroyed. A class part keeps a list of one handle as a list, having no bitmap bit to
  // say otherwise.
  uint32_t left = arr_count(content);
  if (s.bit && left == 1) {
    MmHandle last;
    arr_get(content, 0, &last, 1);
    arr_destroy(content);
    bd_store_handle(s.word, last);
    *s.bit &= static_cast<uint8_t>(~s.mask);
    return 0;
  }
  // Storing 0 lets the next insert start afresh: an object's slot takes a lone handle again, a
  // class part slot a new list.
  if (left == 0) {
    arr_destroy(content);
    bd_store_handle(s.word, 0);
    if (s.bit) *s.bit &= static_cast<uint8_t>(~s.mask);
    return 1;
  }
  return 0;
}

MmHandle new_list() {
  MmHandle list = 0;
  arr_create(&list, 0, sizeof(MmHandle), BD_LIST_PER_PAGE, 0);
  return list;
}

// Where a handle is in a list of distinct handles, searched from both ends
// at once: the store mostly takes out what it appended last (an undo of a
// creation) or what the log put first (an undo after a redo, which revives
// in log order).
bool find_in_list(MmHandle list, MmHandle h, uint32_t* index) {
  // Chunks alternate between the two ends. For 600 handles, the first round reads 0 to 255 and
  // then 344 to 599; the second reads the remaining 88 from the front, leaves nothing for the back
  // and ends the search.
  constexpr uint32_t kChunk = 256;
  MmHandle buffer[kChunk];
  uint32_t front = 0, back = arr_count(list);  // [front, back) is not searched yet
  while (front < back) {
    uint32_t k = std::min(kChunk, back - front);
    arr_get(list, front, buffer, k);
    for (uint32_t i = 0; i < k; ++i)
      if (buffer[i] == h) return *index = front + i, true;
    front += k;
    k = std::min(kChunk, back - front);
    if (!k) break;
    arr_get(list, back - k, buffer, k);
    for (uint32_t i = k; i-- > 0;)
      if (buffer[i] == h) return *index = back - k + i, true;
    back -= k;
  }
  return false;
}

// A handle that no longer names an object record counts as deleted, so the status is read only
// from a real record.
bool deleted_or_deleting(MmHandle h) {
  if (!bd_obj_is_record(h)) return true;
  uint16_t status = mm_deref_as<BdObject>(h, 0)->status;
  return (status & BD_ST_DELETING) || bd_status_is_deleted(status);
}

// Cuts the links of an object about to go. A target whose side requires a minimum may be deleted
// in turn, which recurses through bd_obj_delete; the deletion mark set there stops the recursion
// on cycles.
void cascade(const BdValue* key) {
  const MetaClassRecord* cls = bd_obj_class(key);
  MetaList<MetaAttributeRecord> attrs = cls->attributes();
  for (uint16_t i = 0; i < attrs.size(); ++i) {
    const MetaAttributeRecord* link = attrs[i];
    BdLinkInfo info{};
    // The link is described before it is cut, because for a collection link the description
    // depends on the discriminator or the current target, and both go with the write of null.
    if (!(bd_attr_layout(link) & BD_LAYOUT_LINK) || !bd_link_info(&info, key, link)) continue;
    if (!info.in_slot) {
      BdObjectKey none{};
      bd_key_set(&none, 0);
      // The write returns the old target in the previous half of the value and has already taken
      // this object off the target's inverse slot, so the count below excludes it.
      bd_attr_write(key, link, &none);
      if (!info.inverse_min || !none.change || none.prev_null) continue;
      MmHandle t = bd_load_handle(bd_value_previous(&none));
      if (deleted_or_deleting(t) || !info.inverse) continue;
      // With a minimum of 1, a target left with one other object gives 1 < 1 and stays; a target
      // left with none gives 0 < 1 and is deleted.
      if (bd_slot_count(t, class_of(t), info.inverse->offset()) < info.inverse_min) {
        BdObjectKey target;
        bd_key_set(&target, t);
        bd_obj_delete(&target);
      }
      continue;
    }
    BdIter it;
    BdObjectKey r{};
    bd_iter_open(&it, 0, key, link, &r);
    while (bd_iter_next(&it)) {
      // An earlier step of this loop may have deleted this target through its own cascade, or its
      // deletion may be under way further up the call chain; both are passed over.
      if (bd_obj_is_live(&r) != 1) continue;
      // On this side there is no counting: a nonzero minimum deletes the target, and a minimum of
      // 0 removes just the link.
      if (info.inverse_min) bd_service<BD_SVC_DELETE>(&r);
      else bd_link_detach(key, link, &r);
    }
    bd_iter_close(&it);
  }
}

// Takes the values of a deleted object out of view: each becomes null and
// keeps, as its previous value, the one from before the transaction.
void null_attributes(const LockedObject& o) {
  MetaList<MetaAttributeRecord> attrs = o.cls()->attributes();
  for (uint16_t i = 0; i < attrs.size(); ++i) {
    const MetaAttributeRecord* a = attrs[i];
    if (!bd_attr_stored(a)) continue;
    uint8_t& s = o.state(a);
    bool unchanged = (s & BD_STATE_CMP) == BD_STATE_UNCHANGED;
    if (s & BD_STATE_NULL) {
      // Null before and after: both null bits, the unchanged comparison and the written bit are
      // set. A new object's 0x07 becomes 0x17.
      if (unchanged) s |= 0x17;
    } else if (unchanged) {
      // The current value becomes the previous one. From 0x04 the result is 0x1D: null now, not
      // null before, written, and comparison bits no longer reading as unchanged.
      s = static_cast<uint8_t>((s & ~BD_STATE_PREV_NULL) | 0x19);
      // For a block value this copies the handle without touching its reference count: the
      // reference passes from the current value to the previous one.
      std::memcpy(o.previous(a), o.value(a), a->type()->width());
    } else {
      // The newest value goes: only the one from before the transaction is kept.
      s |= 0x39;
      // The previous area already holds the older value, so the newest block has no further place
      // in the record and its reference is given up.
      if (a->type()->by_reference() && !a->composite())
        if (MmHandle h = bd_load_handle(o.value(a))) mm_release(h, 0);
    }
  }
}

}  // namespace

void bd_link_maintain(MmHandle object, const MetaAttributeRecord* attr, MmHandle old_target,
                      MmHandle new_target, BdSlotLeavers* leavers) {
  if (in_transaction()) {
    // The mirrored attribute follows the link: the new target's unique id, or null when the link
    // is cleared.
    if (const MetaAttributeRecord* mirrored = attr->key_attribute()) {
      BdObjectKey key, target;
      bd_key_set(&key, object);
      bd_key_set(&target, new_target);
      BdValueOf<DATE_STAMP_SIZE> id{};
      bd_value_set(&id, type_code(mirrored), nullptr);
      if (new_target) {
        // bd_value_set was given no payload and made the value null, so the flag is cleared by
        // hand before the stamp is written in place.
        id.null = 0;
        date_stamp_write(id.payload(), *bd_obj_unique_id(&target));
      }
      bd_attr_write(&key, mirrored, &id);
    }
    if (const MetaCollectionRecord* c = attr->collection())
      write_discriminator(object, c->discriminator(), new_target ? class_of(new_target) : nullptr);
  }
  if (old_target) unlink_inverse(object, attr, old_target, leavers);
  if (new_target) link_inverse(object, attr, new_target);
}

// Writes a link held in a slot. On a CONN_N link, a target is added to those present and null
// detaches them all; on other links the new target replaces the old. With A and B present, writing
// C to a CONN_N link gives A, B, C.
void bd_link_write_slot(MmHandle object, const MetaAttributeRecord* attr, BdValue* value) {
  const MetaClassRecord* cls = class_of(object);
  MmHandle target = value->null ? 0 : bd_key_handle(value);
  // A copy of the members, because detaching them below shrinks or destroys the list itself.
  std::vector<MmHandle> now = bd_slot_members(object, cls, attr->offset());
  bool to_many = type_code(attr) == VAL_CONN_N;
  value->type = type_code(attr);
  value->prev_null = now.empty() ? 1 : 0;
  // Only the first member is reported as the old value, even when the slot held several.
  bd_store_handle(bd_value_previous(value), now.empty() ? 0 : now.front());
  // Writing a target that a CONN_N link already holds, or null to an empty slot, counts as no
  // change and leaves the logs alone.
  bool same = to_many ? (target ? bd_slot_contains(object, cls, attr->offset(), target) : now.empty())
                      : (now.size() == (target ? 1u : 0u) && (!target || now.front() == target));
  value->change = same ? 0 : 1;
  if (same) return;
  SlotWrite w{object, attr};
  if (!to_many || !target)
    for (MmHandle old : now) detach_pair(w, old);
  if (target) attach_pair(w, target);
  note_change(w);
}

// Raises 256 when either key is dead, the attribute is not a link of the object's class, or the
// two are not linked.
void bd_link_detach(const BdValue* key, const MetaAttributeRecord* attr, const BdValue* target) {
  MmHandle h = bd_obj_checked(key);
  MmHandle t = bd_obj_checked(target);
  const MetaClassRecord* cls = class_of(h);
  bd_attr_check(cls, attr);
  if (!(bd_attr_layout(attr) & BD_LAYOUT_LINK)) err_raise(BD_ERR_INVALID);
  if (bd_attr_stored(attr)) {
    BdObjectKey now{};
    bd_attr_read_raw(key, attr, &now);
    // A stored link holds one target, so detaching means writing null, allowed only if it names
    // this target now.
    if (bd_key_handle(&now) != t) err_raise(BD_ERR_INVALID);
    write_link(h, attr, 0);
    return;
  }
  // Checked up front, because bd_slot_remove answers 0 for a missing handle without raising
  // anything.
  if (!bd_slot_contains(h, cls, attr->offset(), t)) err_raise(BD_ERR_INVALID);
  SlotWrite w{h, attr};
  detach_pair(w, t);
  note_change(w);
}

// Fills in the limits of the other side, which decide what a cascade does with a target. A role
// without an inverse still answers 1, with limits of 0 and a null inverse.
uint16_t bd_link_info(BdLinkInfo* out, const BdValue* key, const MetaAttributeRecord* attr) {
  *out = BdLinkInfo{};
  out->type = type_code(attr);
  out->in_slot = bd_attr_in_slot(attr) ? 1 : 0;
  if (out->type == VAL_CONN_1 || out->type == VAL_CONN_N) {
    const MetaLinkRecord* role = attr->link();
    if (!role) return 0;
    if (const MetaCollectionRecord* c = role->collection()) {
      out->inverse_max = static_cast<uint16_t>(c->number<12>());
      out->inverse_min = static_cast<uint16_t>(c->number<14>());
      out->inverse = c->attribute();
    } else if (const MetaLinkRecord* inv = role->inverse()) {
      out->inverse_min = inv->min();
      out->inverse_max = inv->max();
      out->inverse = inv->attribute();
    }
    return 1;
  }
  if (out->type == VAL_ROLE || out->type == VAL_CHOIX) {
    const MetaCollectionRecord* c = attr->collection();
    if (!c) return 0;
    const MetaClassRecord* target = nullptr;
    // The discriminator lies on the same object as the link and holds the class code that selects
    // the collection's alternative.
    BdValueRoom disc{};
    bd_attr_read_raw(key, c->discriminator(), &disc);
    if (!disc.null) {
      uint32_t code;
      std::memcpy(&code, disc.payload(), sizeof code);
      target = bd_class_by_code(code);
    } else {
      // Outside a transaction nothing wrote the discriminator: the target says.
      BdObjectKey t{};
      bd_attr_read_raw(key, attr, &t);
      if (!t.null) target = class_of(bd_key_handle(&t));
    }
    const MetaLinkRecord* alt = target ? bd_collection_link_for_class(attr, target) : nullptr;
    if (!alt) return 0;
    out->inverse_min = alt->min();
    out->inverse_max = alt->max();
    out->inverse = alt->attribute();
  }
  // Also reached for types that are not links, with the inverse fields left at zero; cascade
  // checks the layout bit before asking.
  return 1;
}

uint32_t bd_count_related(const BdValue* key, const MetaAttributeRecord* attr,
                          const MetaClassRecord* cls, uint32_t* out) {
  uint32_t n = 0;
  if (!key || key->null) {
    if (!cls) err_raise(BD_ERR_INVALID);
    // Position 0 of a class part is the class extent, the same slot bd_iter_open walks and
    // bd_obj_delete takes the object from.
    n = bd_slot_count(0, cls, 0);
  } else {
    MmHandle h = bd_obj_checked(key);
    const MetaClassRecord* c = class_of(h);
    bd_attr_check(c, attr);
    if (!bd_attr_in_slot(attr)) err_raise(BD_ERR_INVALID);
    n = bd_slot_count(h, c, attr->offset());
  }
  if (out) *out = n;
  return n;
}

// The slot still owns a list returned here. The handle must not be kept across a removal, which
// may destroy the array or replace it with a lone handle.
MmHandle bd_slot_content(MmHandle owner, const MetaClassRecord* cls, uint16_t position, bool* list) {
  return with_slot(owner, cls, position, [&](SlotRef s) {
    *list = is_list(s);
    return bd_load_handle(s.word);
  });
}

// The old content is overwritten, not destroyed, so a caller replacing a list has to deal with the
// old array. In a class part the list argument has no effect.
void bd_slot_put(MmHandle owner, const MetaClassRecord* cls, uint16_t position, MmHandle content,
                 bool list) {
  with_slot(owner, cls, position, [&](SlotRef s) {
    bd_store_handle(s.word, content);
    if (s.bit) *s.bit = static_cast<uint8_t>(list ? (*s.bit | s.mask) : (*s.bit & ~s.mask));
  });
}

uint16_t bd_obj_slot_is_list(MmHandle object, uint16_t position) {
  LockedObject o(object);
  uint8_t mask = 0;
  return (*bd_slot_bit(o, position, &mask) & mask) ? 1 : 0;
}

// Answers 1 when the slot was empty. In an object's slot, A is stored as the word itself and
// answers 1; adding B builds the list A, B, sets the bitmap bit and answers 0. Duplicates are not
// checked.
uint16_t bd_slot_insert(MmHandle owner, const MetaClassRecord* cls, uint16_t position, MmHandle h) {
  return with_slot(owner, cls, position, [&](SlotRef s) -> uint16_t {
    MmHandle content = bd_load_handle(s.word);
    uint16_t was_empty = content ? 0 : 1;
    if (!is_list(s)) {
      if (!content) {
        bd_store_handle(s.word, h);
        return 1;
      }
      MmHandle list = new_list();
      arr_insert(list, ARR_END, &content, 1);
      bd_store_handle(s.word, list);
      *s.bit |= s.mask;
      content = list;
    }
    // An empty class part slot gets its array here, as it cannot hold a lone handle.
    if (!content) {
      content = new_list();
      bd_store_handle(s.word, content);
    }
    arr_insert(content, ARR_END, &h, 1);
    return was_empty;
  });
}

// 1 means this call emptied the slot. 0 covers both a handle that was not there and a slot that
// still holds others, so it does not tell whether anything was removed.
uint16_t bd_slot_remove(MmHandle owner, const MetaClassRecord* cls, uint16_t position, MmHandle h) {
  bool list = false;
  MmHandle content = bd_slot_content(owner, cls, position, &list);
  if (!content) return 0;
  if (!list) {
    if (content != h) return 0;
    bd_slot_put(owner, cls, position, 0, false);
    return 1;
  }
  uint32_t at = 0;
  if (!find_in_list(content, h, &at)) return 0;
  return bd_slot_remove_at(owner, cls, position, at);
}

// Neither the index nor the form of the slot is checked: the word must be a list and the index
// within it.
uint16_t bd_slot_remove_at(MmHandle owner, const MetaClassRecord* cls, uint16_t position, uint32_t index) {
  return with_slot(owner, cls, position, [&](SlotRef s) {
    MmHandle content = bd_load_handle(s.word);
    arr_delete(content, index, 1);
    return settle_list(s, content);
  });
}

void bd_slot_remove_each(MmHandle owner, const MetaClassRecord* cls, uint16_t position,
                         const std::vector<MmHandle>& handles) {
  with_slot(owner, cls, position, [&](SlotRef s) {
    MmHandle content = bd_load_handle(s.word);
    std::vector<MmHandle> all(arr_count(content));
    if (!all.empty()) arr_get(content, 0, all.data(), static_cast<uint32_t>(all.size()));
    // Counts how many occurrences to take per handle. Taking B and D from A, B, C, D keeps A, C,
    // which are written at index 0 before everything from index 2 on is deleted. A handle not in
    // the list is ignored.
    std::unordered_map<MmHandle, uint32_t> taken;
    for (MmHandle h : handles) ++taken[h];
    std::vector<MmHandle> kept;
    kept.reserve(all.size());
    for (MmHandle h : all) {
      auto it = taken.find(h);
      if (it != taken.end() && it->second) --it->second;
      else kept.push_back(h);
    }
    if (kept.size() == all.size()) return;
    ErrCode code = err_catch([&] {
      if (!kept.empty()) arr_put(content, 0, kept.data(), static_cast<uint32_t>(kept.size()));
      arr_delete(content, static_cast<uint32_t>(kept.size()), ARR_END);
    });
    if (code) {
      // The list as it was: its length is kept by a failed delete.
      if (arr_count(content) == all.size()) arr_put(content, 0, all.data(), static_cast<uint32_t>(all.size()));
      err_raise(code);
    }
    settle_list(s, content);
  });
}

void BdSlotLeavers::add(MmHandle owner, const MetaClassRecord* cls, uint16_t position, MmHandle h) {
  // The map holds positions in leaving_, not pointers, because the vector may move its slots as it
  // grows.
  auto [it, fresh] = at_.try_emplace(Where{owner, cls, position}, leaving_.size());
  if (fresh) {
    leaving_.push_back(Slot{owner, cls, position, {}});
    if (owner) of_owner_[owner].push_back(it->second);
  }
  leaving_[it->second].handles.push_back(h);
}

// Few leavers go one by one, which finds them near the list's end without
// reading the whole list; a slot left holding one handle has no list.
void BdSlotLeavers::leave_slot(Slot& slot) {
  constexpr size_t kOneByOne = 16;
  // The handles are moved out first, so a slot already served by leave_owner is found empty by a
  // later leave and nothing is removed twice.
  std::vector<MmHandle> handles = std::move(slot.handles);
  slot.handles.clear();
  if (handles.empty()) return;
  bool list = false;
  bd_slot_content(slot.owner, slot.cls, slot.position, &list);
  if (handles.size() < kOneByOne || !list)
    for (MmHandle h : handles) bd_slot_remove(slot.owner, slot.cls, slot.position, h);
  else
    bd_slot_remove_each(slot.owner, slot.cls, slot.position, handles);
}

void BdSlotLeavers::leave() {
  // Every slot is tried, and the first failure raised after.
  ErrCode first = 0;
  for (Slot& slot : leaving_) {
    ErrCode code = err_catch([&] { leave_slot(slot); });
    if (code && !first) first = code;
  }
  // Cleared before the error is raised, so a failed swap leaves no handles behind for the next
  // one.
  leaving_.clear();
  at_.clear();
  of_owner_.clear();
  if (first) err_raise(first);
}

void BdSlotLeavers::leave_owner(MmHandle owner) {
  auto it = of_owner_.find(owner);
  if (it == of_owner_.end()) return;
  // The entries stay in place, emptied, so the positions in at_ remain valid and later handles for
  // the same slot can still be added.
  for (size_t i : it->second) leave_slot(leaving_[i]);
}

uint32_t bd_slot_count(MmHandle owner, const MetaClassRecord* cls, uint16_t position) {
  bool list = false;
  MmHandle content = bd_slot_content(owner, cls, position, &list);
  if (!content) return 0;
  return list ? arr_count(content) : 1;
}

std::vector<MmHandle> bd_slot_members(MmHandle owner, const MetaClassRecord* cls, uint16_t position) {
  bool list = false;
  MmHandle content = bd_slot_content(owner, cls, position, &list);
  if (!content) return {};
  if (!list) return {content};
  std::vector<MmHandle> out(arr_count(content));
  if (!out.empty()) arr_get(content, 0, out.data(), static_cast<uint32_t>(out.size()));
  return out;
}

uint16_t bd_slot_contains(MmHandle owner, const MetaClassRecord* cls, uint16_t position, MmHandle h) {
  bool list = false;
  MmHandle content = bd_slot_content(owner, cls, position, &list);
  if (!content) return 0;
  if (!list) return content == h ? 1 : 0;
  uint32_t index = 0;
  return arr_find(content, &h, &index);
}

// Opens on one of four sources: a key index in an object or a class part, a class extent, a stored
// link, or a slot. The iterator writes each handle into out's payload, so out must outlive it.
void bd_iter_open(BdIter* it, uint16_t flags, const BdValue* key, const void* owner, BdObjectKey* out) {
  bd_key_set(out, 0);
  out->null = 0;
  it->out = out;
  it->content = 0;
  bool list = true;
  if (flags & BD_IT_KEYED) {
    const auto* k = static_cast<const MetaKeyRecord*>(owner);
    if (k->scope()) {
      MmHandle h = bd_obj_checked(key);
      it->content = bd_slot_content(h, class_of(h), k->slot_offset(), &list);
    } else {
      it->content = bd_slot_content(0, k->owner_class(), k->slot_offset(), &list);
    }
  } else if (!key) {
    it->content = bd_slot_content(0, static_cast<const MetaClassRecord*>(owner), 0, &list);
  } else {
    const auto* attr = static_cast<const MetaAttributeRecord*>(owner);
    MmHandle h = bd_obj_checked(key);
    const MetaClassRecord* cls = class_of(h);
    bd_attr_check(cls, attr);
    if (!(bd_attr_layout(attr) & BD_LAYOUT_LINK)) err_raise(BD_ERR_INVALID);
    if (bd_attr_stored(attr)) {
      BdObjectKey target{};
      bd_attr_read_raw(key, attr, &target);
      it->content = bd_key_handle(&target);
      list = false;
    } else {
      it->content = bd_slot_content(h, cls, attr->offset(), &list);
    }
  }
  // A stored link or a lone handle in a slot is served from content without an array iterator. An
  // empty source opens none either, which is why bd_iter_close checks list.open.
  if (!list) flags |= BD_IT_SINGLE;
  else if (it->content && (flags & BD_IT_REVERSE)) arr_riter_open(&it->list, it->content, out->payload());
  else if (it->content) arr_iter_open(&it->list, it->content, out->payload());
  it->flags = static_cast<uint16_t>(flags | BD_IT_OPEN);
}

uint16_t bd_iter_next(BdIter* it) {
  if (it->flags & BD_IT_SINGLE) {
    if (it->content && !(it->flags & BD_IT_YIELDED)) {
      bd_store_handle(it->out->payload(), it->content);
      it->out->null = 0;
      it->flags |= BD_IT_YIELDED;
      return 1;
    }
  } else if (it->content) {
    bool reverse = it->flags & BD_IT_REVERSE;
    while (reverse ? arr_riter_prev(&it->list) : arr_iter_next(&it->list)) {
      // A walk over a copy of the list can still meet objects deleted since the copy was made;
      // they are skipped.
      if (it->list.owns_copy && deleted_or_deleting(bd_load_handle(it->out->payload()))) continue;
      it->out->null = 0;
      it->flags |= BD_IT_YIELDED;
      return 1;
    }
  }
  // An outer iteration that found nothing yields one null key, then ends, because the yielded flag
  // is now set.
  if ((it->flags & BD_IT_OUTER) && !(it->flags & BD_IT_YIELDED)) {
    it->out->null = 1;
    it->flags |= BD_IT_YIELDED;
    return 1;
  }
  return 0;
}

void bd_iter_close(BdIter* it) {
  it->flags &= static_cast<uint16_t>(~(BD_IT_YIELDED | BD_IT_OPEN));
  if (it->list.open) {
    if (it->list.reverse) arr_riter_close(&it->list);
    else arr_iter_close(&it->list);
  }
}

// Marks the object, cuts its links, then sets its final status and nulls its values. The record is
// not freed here: undo needs it, and bd_log_clear frees deleted objects later.
void bd_obj_delete(const BdValue* key) {
  MmHandle h = bd_obj_checked(key);
  {
    LockedObject o(h);
    // A cascade that comes back round a cycle of links ends here quietly, while a delete of an
    // object already deleted raises.
    if (o->status & BD_ST_DELETING) return;
    if (bd_status_is_deleted(o->status)) err_raise(BD_ERR_INVALID);
    o->status |= BD_ST_DELETING;
  }
  BdObjectKey self;
  bd_key_set(&self, h);
  // Taken before the cascade, since detaching links there can add notes to this object's slot log.
  uint16_t logged_slots = bd_slot_log_count(h);
  // The error is held back so that the deletion mark is removed on failure too; otherwise later
  // deletes of the object would return at once without doing anything.
  ErrCode code = err_catch([&] { cascade(&self); });
  LockedObject o(h);
  o->status &= static_cast<uint16_t>(~BD_ST_DELETING);
  if (code) err_raise(code);
  uint16_t status = o->status & BD_ST_MASK;
  // Added in the current sub-log cycle, the object becomes 40. Added earlier in the transaction,
  // with the sub-log emptied since, it becomes 41 below. An object that was not added ends as
  // plain deleted.
  if (o->sub_next != BD_NOT_IN_LOG && status == BD_ST_ADDED) {
    o->status = BD_ST_ADDED_DELETED;
  } else {
    if (o->undo_next == BD_NOT_IN_LOG) o->status = BD_ST_DELETED;
    bd_obj_chain(o);
    o->status = (o->status & BD_ST_MASK) == BD_ST_ADDED ? BD_ST_ADDED_EARLIER_DELETED : BD_ST_DELETED;
  }
  // Must follow the cascade, which still reads the link attributes to find the targets.
  null_attributes(o);
  bd_slot_log_mark_deleted(h, logged_slots);
  if (bd_walk_touch_hook) bd_walk_touch_hook(h, o->status);
  // The object leaves its class extent last, so iterations opened on the extent from now on do not
  // meet it.
  bd_slot_remove(0, o.cls(), 0, h);
}
