// mod_service: the model module's object service, the answers that shared
// code asks of the module about model objects through shell_object_service.
//
// The module answers the drop of dictionary items from its panes (common
// items dropped on an entity or relationship symbol become attributes of
// it, data structures dropped go to the data structure processing), the
// look-up of a row's bullet (a common item that some attribute uses) and the
// Common Items pane's extra watch; every other kind goes on to the service
// that was installed before it (the diagram editor's defaults, then the
// shell's). A drop of common items is one transaction, so one undo step:
// a duplicate attribute name rolls all of it back and says so. Start with
// mdoc_object_service and mdoc_drop_common_items.
#pragma once

#include <cstdint>
#include <vector>

#include "objectdb/value.h"
#include "shell/shell_services.h"

struct MdocView;

struct PalPaneDesc;

// Resources: "There is another attribute with the same name." and the
// message shown while the processed structures are committed.
constexpr uint16_t MDOC_LIST_VIOLATIONS = 25950, MDOC_VIOLATION_SAME_NAME = 4;
constexpr uint16_t MDOC_LIST_PROGRESS = 25940, MDOC_PROGRESS_UPDATE = 4;
// The pane whose list also follows the attributes' use of common items.
constexpr uint16_t MDOC_COMMON_ITEMS_PANE = 4;
constexpr uint16_t MDOC_WATCH_BITS = 0x600;

// The service; installed over the previous one by mod_service_install.
uint16_t mdoc_object_service(ShellServiceRequest* request, uint16_t a, uint16_t b);
void mod_service_install();

// Kind 5: 0 for a structure; for a common item 1 when an attribute uses it;
// any other object through the previous service.
uint16_t mdoc_object_lookup(const BdObjectKey* object);
// Kind 6: the Common Items pane watches attribut.le_item_commun as well.
uint16_t mdoc_service_watch(PalPaneDesc* pane);

// The drops (kind 2). The common items become attributes of the entity or
// relationship of the symbol (rep_graphique) dropped on, in one
// transaction; a target that is no entity or relationship symbol changes
// nothing. Answers 1 when the attributes were added, 0 when nothing was
// done or the commit was refused (the alert has been shown then).
uint16_t mdoc_drop_common_items(const std::vector<BdObjectKey>& items, const BdObjectKey* target);
// The data structures go to the processing, one transaction for all.
void mdoc_drop_structures(const std::vector<BdObjectKey>& structures, MdocView* view, uint16_t flag);
// One attribute of the owner (an ent_ass) made from the common item: its
// texts, sizes and domain, linked to the item; its alias and coded name
// made unique in the owner.
BdObjectKey mdoc_add_attribute_from_item(const BdObjectKey* item, const BdObjectKey* owner);
// The entity or relationship (ent_ass) behind a symbol's rep_graphique;
// a null key for any other object.
BdObjectKey mdoc_symbol_owner(const BdObjectKey* rep);

