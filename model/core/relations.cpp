// Relations of pins and texts: links recorded as ids before a copy, renumbered
// through the target's generator and re-applied by finding the objects again.
#include "model/core/relations.h"

#include "model/core/block.h"
#include "model/core/index_generator.h"
#include "model/core/text.h"
#include "model/nets/component.h"
#include "model/nets/connection.h"
#include "model/nets/net.h"
#include "model/nets/pin.h"
#include "model/nets/segment.h"

IRelations::~IRelations() = default;

// ---- PinRelations ----

PinRelations::PinRelations(const pin& p) : pinId_(p.GetId().Value()) {
  // Recording can change the source: texts without an id receive one here, although the pin is
  // passed as const.
  for (text* t = const_cast<pin&>(p).GetFirstText(); t != nullptr; t = t->GetNext()) {
    // Apply finds texts by id alone, so each needs one before it is recorded. A pin without a
    // block has no source of ids, and such a text is recorded as -1.
    if (t->GetId().Value() == -1 && p.GetBlock() != nullptr) t->SetId(p.GetBlock()->GetLastId());
    textIds_.push_back(t->GetId().Value());
  }
}

void PinRelations::RegenerateIndices(const IIndexGenerator& generator) {
  pinId_ = generator.FindObjectId(OBJ_PIN, pinId_);
  for (int32_t& id : textIds_) id = generator.FindObjectId(OBJ_TEXT, id);
}

void PinRelations::Apply(block* target) const {
  if (target == nullptr) return;
  auto* p = dynamic_cast<pin*>(target->GetObjectById(pinId_));
  if (p == nullptr) return;
  for (int32_t id : textIds_) {
    auto* t = dynamic_cast<text*>(target->GetObjectById(id));
    // Texts already on this pin stay where they are, which makes a second Apply harmless to the
    // chain's order.
    if (t == nullptr || t->GetOwner() == p) continue;
    // The old owner lets go first, so that a text is never in two chains at once.
    if (t->GetOwner() != nullptr) t->GetOwner()->RemoveText(t);
    p->AddText(t);
  }
}

// ---- TextRelations ----

TextRelations::TextRelations(const text& t) : textType_(t.GetType()), textId_(t.GetId().Value()) {
  // A text without an owner keeps the -1 defaults, and Apply then does nothing.
  const net_comp_or_pin* owner = t.GetOwner();
  if (owner == nullptr) return;
  ownerId_ = owner->GetId().Value();
  ownerType_ = owner->GetType();
  if (NetReadType(ownerType_) == OBJ_NET) {  // a wire's labels sit on segments like a net's
    const segment* s = t.GetSegment();
    if (s == nullptr) {
      if (ownerType_ == OBJ_NET) {
        textId_ = -1;  // a net label without a segment restores nothing
        ownerId_ = -1;
      }
      return;
    }
    // The segment is recorded only when the net confirms it as its own; otherwise subId_ stays -1
    // and the text returns to the net without a segment.
    if (auto* n = dynamic_cast<const net*>(owner); n != nullptr && n->SegmentBelongsToNet(s)) subId_ = s->id;
  } else if (ownerType_ == OBJ_COMPONENT && t.GetSubObject() != nullptr) {
    auto* c = dynamic_cast<const component*>(owner);
    for (connection* cn = c != nullptr ? c->GetConnections() : nullptr; cn != nullptr; cn = cn->next) {
      // The pin must still be among the component's connections. The null test keeps an empty
      // connection from matching a text that has no pin.
      if (cn->p == t.GetPin() && cn->p != nullptr) {
        subId_ = cn->p->GetId().Value();
        break;
      }
    }
  }
}

void TextRelations::RegenerateIndices(const IIndexGenerator& generator) {
  textId_ = generator.FindObjectId(OBJ_TEXT, textId_);
  ownerId_ = generator.FindObjectId(ownerType_, ownerId_);
  if (NetReadType(ownerType_) == OBJ_NET) subId_ = generator.FindSegmentId(subId_);
}

void TextRelations::Apply(block* target) const {
  if (target == nullptr || ownerId_ == -1 || textId_ == -1) return;
  const int32_t ownerId = ownerId_;
  // The predicate accepts only the four kinds that can own texts, so an object of another type is
  // never taken as the owner.
  object* ownerObj = target->GetObjects().FindById(ownerId, [](const object* o) {
    const int type = o->GetType();
    return type == OBJ_NET || type == OBJ_WIRE || type == OBJ_COMPONENT || type == OBJ_PIN;
  });
  auto* owner = dynamic_cast<net_comp_or_pin*>(ownerObj);
  if (owner == nullptr) return;
  const int32_t type = textType_;
  auto* t = dynamic_cast<text*>(
      target->GetObjects().FindById(textId_, [type](const object* o) { return o->GetType() == type; }));
  if (t == nullptr) return;
  if (t->GetOwner() != nullptr) t->GetOwner()->RemoveText(t);
  // The old sub-object belonged to the previous owner, so it is cleared before the text joins the
  // new one. It stays null when no recorded pin or segment is found.
  t->SetSubObject(nullptr);
  owner->AddText(t);
  if (ownerType_ == OBJ_COMPONENT && subId_ != -1) {
    if (auto* c = dynamic_cast<component*>(owner)) {
      for (connection* cn = c->GetConnections(); cn != nullptr; cn = cn->next) {
        if (cn->p != nullptr && cn->p->GetId().Value() == subId_) {
          t->SetSubObject(cn->p);
          break;
        }
      }
    }
  } else if (NetReadType(ownerType_) == OBJ_NET) {
    if (auto* n = dynamic_cast<net*>(owner)) t->SetSubObject(subId_ < 0 ? nullptr : n->FindSegment(subId_));
  }
}
