// Relations of nets: pin joints and texts recorded by id, renumbered for the
// target block and restored there. A wire is found like a net.
#include "model/nets/net_relations.h"

#include <unordered_map>

#include "model/core/block.h"
#include "model/core/index_generator.h"
#include "model/core/text.h"
#include "model/nets/component.h"
#include "model/nets/connection.h"
#include "model/nets/joint.h"
#include "model/nets/net.h"
#include "model/nets/pin.h"
#include "model/nets/segment.h"

NetRelations::NetRelations(const net& n) : netId_(n.GetId().Value()) {
  for (const joint* j = n.GetJoints(); j != nullptr; j = j->next) {
    if (!j->IsConnected()) continue;
    const component* c = j->GetComponent();
    const connection* k = j->GetConnection();
    // -1 stands for a missing component or pin, so a connected joint is recorded even when its
    // link is incomplete.
    pins_.push_back({j->id, c != nullptr ? c->GetId().Value() : -1,
                     k != nullptr && k->p != nullptr ? k->p->GetId().Value() : -1});
  }
  // The const is cast away because a text without an id is given one here, which changes the
  // source net.
  for (text* t = const_cast<net&>(n).GetFirstText(); t != nullptr; t = t->GetNext()) {
    if (t->GetId().Value() == -1 && n.GetBlock() != nullptr) t->SetId(n.GetBlock()->GetLastId());
    const segment* s = t->GetSegment();
    texts_.push_back({t->GetId().Value(), s != nullptr ? s->id : -1});
  }
}

// Needs a generator that already knows the new ids. Pin ids are left as recorded; net, component,
// joint, text and segment ids are all translated.
void NetRelations::RegenerateIndices(const IIndexGenerator& generator) {
  netId_ = generator.FindObjectId(OBJ_NET, netId_);
  for (PinLink& p : pins_) {
    p.jointId = generator.FindJointId(p.jointId);
    p.componentId = generator.FindObjectId(OBJ_COMPONENT, p.componentId);
  }
  for (TextLink& t : texts_) {
    t.textId = generator.FindObjectId(OBJ_TEXT, t.textId);
    t.segmentId = generator.FindSegmentId(t.segmentId);
  }
}

void NetRelations::Apply(block* target) const {
  if (target == nullptr || netId_ < 0) return;
  auto* n = dynamic_cast<net*>(
      target->GetObjects().FindById(netId_, [](const object* o) { return NetReadType(o->GetType()) == OBJ_NET; }));
  if (n == nullptr) return;
  std::unordered_map<int, segment*> segments;  // built on first need
  for (const TextLink& link : texts_) {
    auto* t = dynamic_cast<text*>(target->GetObjectById(link.textId));
    // A text already owned by the net is left alone, its segment included.
    if (t == nullptr || t->GetOwner() == n) continue;  // a chained text names its owner
    // The text leaves its former owner before it is added, so it does not hang on two owners at
    // once.
    if (t->GetOwner() != nullptr) t->GetOwner()->RemoveText(t);
    n->AddText(t);
    segment* s = nullptr;
    if (link.segmentId >= 0) {
      if (segments.empty()) segments = n->SegmentsById();
      auto at = segments.find(link.segmentId);
      if (at != segments.end()) s = at->second;
    }
    // s is null when no segment was recorded or its id is not found; the text then belongs to the
    // net without a segment.
    t->SetSubObject(s);
  }
  if (pins_.empty()) return;
  std::unordered_map<int32_t, joint*> joints;
  // Indexed once so that each pin link finds its joint without walking the chain. If two joints
  // shared an id, the first would be kept.
  for (joint* j = n->GetJoints(); j != nullptr; j = j->next) joints.emplace(j->id, j);
  for (const PinLink& link : pins_) {
    auto found = joints.find(link.jointId);
    if (found == joints.end()) continue;
    auto* c = dynamic_cast<component*>(target->GetObjects().FindById(
        link.componentId, [](const object* o) { return o->GetType() == OBJ_COMPONENT; }));
    // Reached only when both the joint and the component exist in the target; other links are
    // passed over and the remaining ones still connect.
    if (c != nullptr) found->second->Connect(link.pinId, c, n);
  }
}
