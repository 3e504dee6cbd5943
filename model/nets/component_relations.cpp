// Copying components and rippers: the relations objects that record their
// links by id and restore them in the target block, cloning, making one a copy
// of another, and the comparison of two components. Relations hold ids only,
// never pointers, so they stay valid while the source block changes; a link
// whose object is missing in the target is skipped on its own.
#include "model/nets/component_relations.h"

#include <cstring>
#include <unordered_map>

#include "model/buses/bus.h"
#include "model/core/block.h"
#include "model/core/block_refs.h"
#include "model/core/host_interfaces.h"
#include "model/core/index_generator.h"
#include "model/core/object_alloc.h"
#include "model/core/text.h"
#include "model/nets/component.h"
#include "model/nets/connection.h"
#include "model/nets/joint.h"
#include "model/nets/net.h"
#include "model/nets/pin.h"
#include "model/nets/segment.h"
#include "model/rippers/ripper.h"
#include "runtime/kzstr.h"

namespace {

// The id of an object, a fresh one of its block first when it has none.
int32_t EnsureId(object* o, block* owner) {
  // An id of -1 marks an object that has none yet. Without an owning block it stays -1 and is
  // returned as such.
  if (o->GetId().Value() == -1 && owner != nullptr) o->SetId(owner->GetLastId());
  return o->GetId().Value();
}

// Takes the ripper out of its bus's segment lists and sets; no bus after.
// Out of every ripper list and segment set of its bus.
void DetachFromBus(ripper& r) {
  // RemoveRipper is repeated while it reports success, so a ripper listed more than once leaves
  // each place. The segment sets are cleared separately, and the ripper's own bus pointer is
  // dropped last.
  if (bus* b = r.GetBus()) {
    bool erased = false;
    while (b->RemoveRipper(&r, erased)) {
    }
    for (segment* s = b->GetSegments(); s != nullptr; s = s->next) s->RemoveRipper(&r);
  }
  r.AttachBus(nullptr);
}

}  // namespace

// ---- ComponentRelations ----

ComponentRelations::ComponentRelations(const component& c) : componentId_(c.GetId().Value()) {
  for (connection* r = c.GetConnections(); r != nullptr; r = r->next) {
    if (r->multi == nullptr) continue;
    // The pin id stays -1 for a record without a pin. A missing net or joint is likewise stored as
    // -1, which keeps each pair in step with its entry.
    PinLinks links{-1, {}};
    if (r->p != nullptr) links.pinId = EnsureId(r->p, r->p->GetBlock());
    for (const multi_net_connection* m = r->multi; m != nullptr; m = m->next) {
      links.joints.emplace_back(m->n != nullptr ? m->n->GetId().Value() : -1, m->j != nullptr ? m->j->id : -1);
    }
    pins_.push_back(std::move(links));
  }
  // The const is cast away only to walk the texts. The chain is not altered, but EnsureId may
  // write missing ids into the source's texts, as it does for pins above.
  auto& self = const_cast<component&>(c);
  for (text* t = self.GetFirstText(); t != nullptr; t = t->GetNext()) {
    const int32_t textId = EnsureId(t, c.GetBlock());
    const pin* p = t->GetPin();
    texts_.push_back({textId, p != nullptr ? p->GetId().Value() : -1});
  }
}

// Translates the recorded ids to those of the target and must run before Apply, which looks the
// ids up as they stand. Pin ids are left alone in both lists, because Apply resolves them through
// the records of the target component.
void ComponentRelations::RegenerateIndices(const IIndexGenerator& generator) {
  componentId_ = generator.FindObjectId(OBJ_COMPONENT, componentId_);
  for (PinLinks& links : pins_) {
    for (auto& [netId, jointId] : links.joints) {
      netId = generator.FindObjectId(OBJ_NET, netId);
      jointId = generator.FindJointId(jointId);
    }
  }
  for (TextLink& t : texts_) t.textId = generator.FindObjectId(OBJ_TEXT, t.textId);
}

void ComponentRelations::Apply(block* target) const {
  if (target == nullptr) return;
  auto* c = dynamic_cast<component*>(
      target->GetObjects().FindById(componentId_, [](const object* o) { return o->GetType() == OBJ_COMPONENT; }));
  {
    Qrl::InterfacePtr<Qrl::IExternalsAsymilator> assimilator(Qrl::kIExternalsAsymilator);
    if (assimilator) assimilator->AssimilateComponent(c);
  }
  if (c == nullptr) return;
  // The records have to exist before the joints are tied, since joint::Connect finds its pin among
  // them by id and does nothing when there is none.
  if (c->GetConnections() == nullptr) q_add_comp_cnts(c);

  // Joints of each net by id, built once per net.
  std::unordered_map<net*, std::unordered_map<int32_t, joint*>> jointsOf;
  for (const PinLinks& links : pins_) {
    for (const auto& [netId, jointId] : links.joints) {
      // A pin may be reached by wires besides its net: both are restored.
      auto* n = dynamic_cast<net*>(target->GetObjects().FindById(
          netId, [](const object* o) { return NetReadType(o->GetType()) == OBJ_NET; }));
      if (n == nullptr) continue;
      // The first link to a net builds its id table and later links reuse it. Fifty links into a
      // net of 1000 joints walk the chain once, not fifty times. Where two joints share an id,
      // emplace keeps the first.
      auto [it, fresh] = jointsOf.try_emplace(n);
      if (fresh) {
        for (joint* j = n->GetJoints(); j != nullptr; j = j->next) it->second.emplace(j->id, j);
      }
      auto found = it->second.find(jointId);
      // The result is ignored on purpose of the skip rule: a pin id that the component lacks
      // returns false and only that link is lost.
      if (found != it->second.end()) found->second->Connect(links.pinId, c, n);
    }
  }

  for (const TextLink& link : texts_) {
    auto* t = dynamic_cast<text*>(target->GetObjectById(link.textId));
    // A text the component already holds is left entirely as it is, its pin included, so applying
    // the relations twice does not add it twice.
    if (t == nullptr || c->IsContained(t)) continue;
    // Out of another owner's chain first (its place in the block list stays).
    if (t->GetOwner() != nullptr) t->GetOwner()->UnlinkText(t);
    c->AddText(t);
    // Without a recorded pin the text's sub-object is not touched. A recorded pin that has no
    // record here sets it to null.
    if (link.pinId != -1) {
      connection* r = c->FindConnectionByPinId(link.pinId);
      t->SetSubObject(r != nullptr ? r->p : nullptr);
    }
  }

  block* symbol = c->GetSymbol();
  if (symbol != nullptr && qjBlockIsFub(symbol) && symbol->GetName() != nullptr) {
    // Cuts the symbol's name at the first "$$$", so "AB$$$12" becomes "AB". The prefix is copied
    // before the name is replaced because cut points into the old name.
    if (const char* cut = std::strstr(symbol->GetName(), "$$$")) {
      const std::string base(symbol->GetName(), static_cast<size_t>(cut - symbol->GetName()));
      symbol->SetNameOwned(kzStringDup(base.c_str()));
    }
  }
}

// ---- RipperRelations ----

RipperRelations::RipperRelations(const ripper& r) : ComponentRelations(r), ripperId_(r.GetId().Value()) {
  // Net, bus and segment ids keep their default of -1 when the ripper has no such link. The
  // segment is looked up through the bus, so it is never recorded without one.
  if (const bus* b = r.GetBus()) {
    busId_ = b->GetId().Value();
    if (const segment* s = b->GetRipperSegemnt(&r)) segmentId_ = s->id;
  }
  if (const net* n = r.GetNet()) netId_ = n->GetId().Value();
  signalMap_ = r.GetSignalMap();
}

void RipperRelations::RegenerateIndices(const IIndexGenerator& generator) {
  ComponentRelations::RegenerateIndices(generator);
  // Starts from the same id as the component part and is looked up under the same type. The -1
  // tests below keep absent links absent instead of asking the generator about them.
  ripperId_ = generator.FindObjectId(OBJ_COMPONENT, ripperId_);
  if (netId_ != -1) netId_ = generator.FindObjectId(OBJ_NET, netId_);
  if (busId_ != -1) busId_ = generator.FindObjectId(OBJ_NET, busId_);
  if (segmentId_ != -1) segmentId_ = generator.FindSegmentId(segmentId_);
}

void RipperRelations::Apply(block* target) const {
  // Must come first: joint::Connect calls SetNet on a ripper for every joint it ties, and the
  // recorded net is attached after that.
  ComponentRelations::Apply(target);
  if (target == nullptr) return;
  const ObjectList& objects = target->GetObjects();
  auto ofType = [](int type) { return [type](const object* o) { return o->GetType() == type; }; };
  auto* r = dynamic_cast<ripper*>(objects.FindById(ripperId_, ofType(OBJ_COMPONENT)));
  if (r == nullptr) return;

  if (netId_ != -1) {
    if (auto* n = dynamic_cast<net*>(objects.FindById(netId_, ofType(OBJ_NET)))) r->AttachNet(n);
  }
  if (busId_ != -1) {
    auto* b = dynamic_cast<bus*>(objects.FindById(busId_, ofType(OBJ_NET)));
    if (b != nullptr && r->GetBus() != b) {
      // The old bus is left before the new segment is looked up, so a missing segment leaves the
      // ripper without a bus. A ripper already on the right bus skips this block and keeps its
      // segment.
      DetachFromBus(*r);
      segment* s = segmentId_ != -1 ? b->FindSegment(segmentId_) : nullptr;
      if (s != nullptr) {
        // The attachment is held in three places, the ripper, the bus and the segment.
        // DetachFromBus undoes all three, so a change here needs its counterpart there.
        r->AttachBus(b);
        b->AttachRipper(s, r);
        s->AttachRipper(r);
      }
    }
  }
  r->SetSignalMap(signalMap_);
}

// ---- Cloning and copying ----

object* component::CloneObject() const {
  component* copy = q_alloc_comp();
  if (copy != nullptr) copy->CopyState(*this);
  return copy;
}

std::unique_ptr<IRelations> component::GetRelations() { return std::make_unique<ComponentRelations>(*this); }

void component::ClearRelations() {
  ClearNCPRelations();
  ClearComponentRelations();
}

int component::CopyState(const component& other) {
  // Copying onto itself must stop here, or the clearing below would strip the component of its own
  // links.
  if (this == &other) return 0;
  net_comp_or_pin::CopyState(other);
  ClearComponentRelations();
  x_ = other.x_;
  y_ = other.y_;
  orientation_ = other.orientation_;
  scale_ = other.scale_;
  SetSymbol(other.symbol_);
  flagByte_ = other.flagByte_;
  for (int i = 0; i < 4; ++i) box_[i] = other.box_[i];
  arrayCount_ = other.arrayCount_;
  SetStretch(other.GetStretchX(), other.GetStretchY());
  // The old records belong to the previous symbol's pins. The list is emptied before
  // q_add_comp_cnts builds new records, without entries, for the symbol set above. The copy
  // therefore starts unconnected, and Apply restores the nets. The result tells whether records
  // were added, so 0 is no failure.
  qCntFree(connections_);
  SetConnections(nullptr);
  return q_add_comp_cnts(this);
}

bool component::operator==(const component& other) const {
  // Symbols are compared by address and the scale exactly. Pin records are not compared here.
  if (!net_comp_or_pin::operator==(other)) return false;
  for (int i = 0; i < 4; ++i) {
    if (box_[i] != other.box_[i]) return false;
  }
  return x_ == other.x_ && y_ == other.y_ && orientation_ == other.orientation_ && scale_ == other.scale_ &&
         symbol_ == other.symbol_ && flagByte_ == other.flagByte_ && arrayCount_ == other.arrayCount_;
}

// ---- Rippers ----

object* ripper::CloneObject() const {
  // Built empty, without a symbol, net or bus; CopyState then fills in the component part.
  auto* copy = new ripper(nullptr, 0, 0, nullptr, nullptr, 0, false);
  copy->CopyState(*this);
  return copy;
}

std::unique_ptr<IRelations> ripper::GetRelations() { return std::make_unique<RipperRelations>(*this); }

void ripper::ClearRelations() {
  component::ClearRelations();
  ClearRipperRelations();
}

void ripper::ClearRipperRelations() {
  DetachFromBus(*this);
  net_ = nullptr;
}

int ripper::CopyState(const ripper& other) {
  if (this == &other) return 0;
  ClearRipperRelations();
  const int result = component::CopyState(other);
  // The copy carries the source's id, which is how RipperRelations::Apply finds it in the target
  // block.
  SetId(other.GetId());
  ClearRipperRelations();
  // The signal map is not copied here; it comes back through RipperRelations::Apply, together with
  // the net and the bus.
  map_.clear();
  return result;
}
