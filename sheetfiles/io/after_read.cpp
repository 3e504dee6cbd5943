// The after-read pass: what the file gives only by numbers becomes pointers.
// Duplicate texts go; nets whose segments do not form a tree are dropped; pin
// connections find their nets, joints and pins; what cannot be resolved is
// reported; instances get their full sets of connection records; pins join
// the net ends lying on them; loose joints go; every pin joint is checked and
// linked back to its instance.
//
// Every lookup goes through a hash (net ids, used joints, joints and pins by
// position), so the pass is linear in the size of the sheet.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "geometry/xform.h"
#include "model/core/block.h"
#include "model/core/err_report.h"
#include "model/core/globals.h"
#include "model/core/object_alloc.h"
#include "model/core/text.h"
#include "model/names/names.h"
#include "model/nets/component.h"
#include "model/nets/component_attributes.h"
#include "model/nets/component_place.h"
#include "model/nets/connection.h"
#include "model/nets/joint.h"
#include "model/nets/net.h"
#include "model/nets/pin.h"
#include "model/nets/segment.h"
#include "model/texts/string_mode.h"
#include "settings/resolutions.h"
#include "sheetfiles/io/read_context.h"
#include "sheetfiles/io/sheet_messages.h"

namespace Qrl::SheetFiles {

namespace {

using Qrl::Metrics::Resolutions;

bool IsNet(const object* o) { return o->GetType() == OBJ_NET || o->GetType() == OBJ_WIRE; }
bool IsText(const object* o) {
  return o->GetType() == OBJ_TEXT || o->GetType() == OBJ_ATTRIBUTE || o->GetType() == OBJ_LABEL;
}
bool IsPinJoint(const joint* j) { return j->Type() == JOINT_PIN || j->Type() == kBusPinJoint; }
bool IsEndJoint(const joint* j) { return j->Type() == JOINT_END || j->Type() == kBusEndJoint; }

struct PointKey {
  int32_t x, y;
  bool operator==(const PointKey&) const = default;
};
struct PointHash {
  size_t operator()(const PointKey& p) const noexcept {
    return std::hash<uint64_t>()((uint64_t(uint32_t(p.x)) << 32) | uint32_t(p.y));
  }
};

// The nets and wires, the instances, and the attributes and labels of the
// block, each in list order, from one walk of a large sheet instead of one a
// type; made at their sizes, so that they hold no doubling's slack.
struct Gathered {
  std::vector<net*> nets;
  std::vector<component*> instances;
  std::vector<text*> texts;
};

Gathered Gather(const block* b) {
  const ObjectList& list = b->GetObjects();
  Gathered g;
  g.nets.reserve(list.CountOfType(OBJ_NET) + list.CountOfType(OBJ_WIRE));
  g.instances.reserve(list.CountOfType(OBJ_COMPONENT));
  g.texts.reserve(list.CountOfType(OBJ_ATTRIBUTE) + list.CountOfType(OBJ_LABEL));
  for (object* o : list) {
    switch (o->GetType()) {
      case OBJ_NET:
      case OBJ_WIRE:
        g.nets.push_back(static_cast<net*>(o));
        break;
      case OBJ_COMPONENT:
        g.instances.push_back(static_cast<component*>(o));
        break;
      case OBJ_ATTRIBUTE:
      case OBJ_LABEL:
        g.texts.push_back(static_cast<text*>(o));
        break;
      default:
        break;
    }
  }
  return g;
}

// The nets and instances of the block in list order, once the nets that are
// no trees are gone (the steps after that drop neither).
struct Objects {
  std::vector<net*> nets;
  std::vector<component*> instances;
};

// The pin's connection end placed through the transform on top of the stack.
PointKey Placed(const pin* p) {
  int32_t x = p->GetX1(), y = p->GetY1();
  t_point(&x, &y);
  return {x, y};
}

// Pins of symbols in list order, kept per symbol for the pass.
class SymbolPins {
 public:
  const std::vector<pin*>& Of(const block* symbol) {
    auto [it, added] = pins_.try_emplace(symbol);
    if (added && symbol != nullptr) {
      for (object* o : symbol->GetObjects()) {
        if (o->GetType() == OBJ_PIN) it->second.push_back(static_cast<pin*>(o));
      }
    }
    return it->second;
  }

 private:
  std::unordered_map<const block*, std::vector<pin*>> pins_;
};

// Everything the resolution found for the report.
struct Report {
  int status = 0;  // 1 missing or end joints named, 2 pins not placed
  std::vector<net*> nets;
  std::vector<PointKey> positions;
};

// The joints of a record's entries moved onto its pin, their sides set.
void qjReadMovePinJoints(component* c, connection* record) {
  if (record->multi == nullptr || record->p == nullptr) return;
  const PointKey at = Placed(record->p);
  for (multi_net_connection* m = record->multi; m != nullptr; m = m->next) {
    if (m->j == nullptr) continue;
    m->j->x = at.x;
    m->j->y = at.y;
    q_set_jside(m->j, c, record->p, false);
  }
}

void AppendEntry(connection* record, multi_net_connection*& tail, net* n, joint* j) {
  multi_net_connection* m = alloc_multinet_connection();
  m->j = j;
  if (tail == nullptr) {
    record->multi = m;
  } else {
    tail->next = m;
  }
  tail = m;
  cbl_set_entry_net(record, m, n);
}

// ---- 1. Duplicate texts ----

struct TextKey {
  int32_t x, y, size;
  int type;
  const void* owner;
  const void* sub;
  uint16_t style;
  std::string shown;
  bool operator==(const TextKey&) const = default;
};
struct TextKeyHash {
  size_t operator()(const TextKey& k) const noexcept {
    size_t h = std::hash<std::string>()(k.shown);
    for (size_t v : {size_t(uint32_t(k.x)), size_t(uint32_t(k.y)), size_t(uint32_t(k.size)), size_t(k.type),
                     reinterpret_cast<size_t>(k.owner), reinterpret_cast<size_t>(k.sub), size_t(k.style)}) {
      h = h * 1099511628211u ^ v;
    }
    return h;
  }
};

// Orientation, origin, inverted display, scope and visibility.
constexpr uint16_t kComparedTextStyle = 0x0FFF;

TextKey KeyOf(const text* t) {
  return TextKey{t->GetX(),          t->GetY(),     t->GetSize(),
                 NetReadType(t->GetType()), t->GetOwner(), t->GetSubObject(),
                 static_cast<uint16_t>(t->GetStyle() & kComparedTextStyle), qjGetString2(t, 0)};
}

void qjReadRemoveDuplicateTexts(block* b) {
  std::vector<text*> duplicates;
  std::unordered_set<TextKey, TextKeyHash> loose, seen;  // texts without owner; one owner's
  for (object* o : b->GetObjects()) {
    if (IsText(o) && static_cast<text*>(o)->GetOwner() == nullptr) {
      if (!loose.insert(KeyOf(static_cast<text*>(o))).second) duplicates.push_back(static_cast<text*>(o));
      continue;
    }
    if (!IsNet(o) && o->GetType() != OBJ_COMPONENT && o->GetType() != OBJ_PIN) continue;
    auto* owner = static_cast<net_comp_or_pin*>(o);
    if (owner->GetFirstText() == nullptr || owner->GetFirstText()->GetNext() == nullptr) continue;
    seen.clear();
    for (text* t = owner->GetFirstText(); t != nullptr; t = t->GetNext()) {
      if (!seen.insert(KeyOf(t)).second) duplicates.push_back(t);
    }
  }
  for (text* t : duplicates) {
    b->RemoveObject(t);
    if (net_comp_or_pin* owner = t->GetOwner()) owner->UnlinkText(t);
    q_free_text(t);
  }
}

// ---- 2. Nets that are not trees ----

// The counts alone pass a net whose segments close a loop while a joint of
// it lies loose (dropped later in the pass): such a net read back from a
// written file fails the counts and is lost. With one joint more than
// segments, no loop means a tree.
bool SegmentsCloseALoop(const net* n) {
  std::unordered_map<const joint*, const joint*> parent;
  for (const joint* j = n->GetJoints(); j != nullptr; j = j->next) parent.emplace(j, j);
  auto root = [&parent](const joint* j) {
    while (parent[j] != j) j = parent[j] = parent[parent[j]];
    return j;
  };
  for (const segment* s = n->GetSegments(); s != nullptr; s = s->next) {
    if (parent.count(s->first) == 0 || parent.count(s->second) == 0) return true;
    const joint* a = root(s->first);
    const joint* b = root(s->second);
    if (a == b) return true;
    parent[a] = b;
  }
  return false;
}

// The nets that are not trees leave the block and the list of its nets.
void qjReadCheckNets(ReadContext& ctx, std::vector<net*>& nets) {
  size_t kept = 0;
  for (net* n : nets) {
    if (qjValidateNumJointsAndSegments(n->GetNumJoints(), n->GetNumSegments()) != 0 && !SegmentsCloseALoop(n)) {
      nets[kept++] = n;
      continue;
    }
    qjReadMsg(kMsgNetNotTree, 3, ctx.Name(), n->GetId().Value());
    if (ctx.openNet.n == n) ctx.openNet.n = nullptr;
    ctx.b->RemoveObject(n);
    q_free_net_data(n);  // its texts stay in the block without owner
  }
  nets.resize(kept);
}

// ---- 3. Resolution of the pin connections ----

// Joints of a net up to this number are found by a walk of its chain.
constexpr int32_t kWalkedJoints = 16;

class Resolver {
 public:
  // texts: the block's attributes and labels in list order, which go to the
  // end of the list once the records are resolved.
  Resolver(ReadContext& ctx, const Objects& objects, const std::vector<text*>& texts, Report& report)
      : ctx_(ctx), objects_(objects), texts_(texts), report_(report) {}

  void Run() {
    block* b = ctx_.b;
    for (component* c : objects_.instances) {
      const PendingConnections::Run* run = ctx_.pending.RunOf(c);
      if (run == nullptr) continue;
      q_push_comp_tr(c);
      for (size_t i = run->first; i < run->first + run->count; ++i) Resolve(c, ctx_.pending.Record(i));
      c->SetConnections(c->GetConnections());  // records were linked and given pins in place
      q_pop_comp_tr(c);
    }
    ClearTaken();
    // Resolving lists and unlists nothing, so the texts are moved, not taken
    // off and listed again: a large sheet's indexes keep their entries.
    for (text* t : texts_) {
      b->MoveToBack(t);
      b->RegisterUpdate(t);
    }
  }

 private:
  // The first net of the list with the id (the block's id index keeps no
  // negative ids: those are looked for in a walk).
  net* NetWithId(int32_t id) {
    if (id >= 0) return static_cast<net*>(ctx_.b->GetObjects().FindById(id, IsNet));
    for (net* n : objects_.nets) {
      if (n->GetId().Value() == id) return n;
    }
    return nullptr;
  }

  // The joint with that number (its place in the net's chain, which keeps
  // the order of its J records), or null. Long nets are indexed on first use.
  joint* JointOf(net* n, int32_t number) {
    if (n == nullptr || number < 1) return nullptr;
    if (number <= kWalkedJoints) {
      joint* j = n->GetJoints();
      for (int32_t k = 1; j != nullptr && k < number; ++k) j = j->next;
      return j;
    }
    auto [it, added] = longNets_.try_emplace(n);
    if (added) {
      for (joint* j = n->GetJoints(); j != nullptr; j = j->next) it->second.push_back(j);
    }
    const std::vector<joint*>& joints = it->second;
    return static_cast<size_t>(number) <= joints.size() ? joints[static_cast<size_t>(number) - 1] : nullptr;
  }

  // Each joint goes to one connection: a joint taken is marked, and the
  // marks go when the resolution ends.
  static bool Taken(const joint* j) { return (j->flags & joint::kReadMarkBit) != 0; }
  static void Take(joint* j) { j->flags |= joint::kReadMarkBit; }
  void ClearTaken() {
    for (net* n : objects_.nets) {
      for (joint* j = n->GetJoints(); j != nullptr; j = j->next) j->flags &= ~joint::kReadMarkBit;
    }
  }

  void Resolve(component* c, const PendingEntry& first) {
    connection* record = first.record;
    block* symbol = c->GetSymbol();
    record->p = qjFindPinById(symbol, first.pinId);
    multi_net_connection* tail = nullptr;
    for (const PendingEntry* e = &first; e != nullptr; e = ctx_.pending.Next(*e)) {
      net* n = nullptr;
      joint* j = nullptr;
      bool keep = false;
      if (e->netId != -1) {
        n = NetWithId(e->netId);
        j = JointOf(n, e->jointNumber);
        if (j != nullptr && Taken(j)) {
          ReportJointTwice(c, record->p);
          n = nullptr;
          j = nullptr;
        } else {
          keep = true;
          if (j != nullptr) Take(j);
          if (j != nullptr && IsEndJoint(j)) j = nullptr;
          if (n != nullptr && j == nullptr) {
            if (ctx_.version >= kFirstReportedConnectionVersion) {
              report_.nets.push_back(n);
              report_.status = 1;
            }
            n = nullptr;
          }
          if (record->p == nullptr && n != nullptr && j != nullptr) record->p = PinAt(symbol, j);
        }
      }
      if (record->p == nullptr) {
        if (n != nullptr && j != nullptr) {
          if ((report_.status == 0 || report_.status == 2) && symbol != nullptr && !symbol->IsEmpty()) {
            report_.status = 2;
            report_.nets.push_back(n);
            report_.positions.push_back({j->x, j->y});
          }
          j->SetType(j->Type() >= JOINT_BUS_OFFSET ? kBusEndJoint : JOINT_END);
        }
        DropRecord(c, record);
        return;
      }
      if (keep) AppendEntry(record, tail, n, j);
    }
    qjReadMovePinJoints(c, record);
  }

  // The first pin of the symbol whose placed connection end is at the joint.
  pin* PinAt(const block* symbol, const joint* j) {
    for (pin* p : pins_.Of(symbol)) {
      const PointKey at = Placed(p);
      if (at.x == j->x && at.y == j->y) return p;
    }
    return nullptr;
  }

  void ReportJointTwice(component* c, const pin* p) {
    const block* b = ctx_.b;
    const std::string instance = qjGetCompOrPinNameNH(c, nullptr);
    const std::string pinName = p != nullptr ? qjGetCompOrPinNameNH(p, nullptr) : "";
    qErrReport(kMsgJointTwice, b->GetName() != nullptr ? b->GetName() : "",
               static_cast<const char*>(b->GetSheetName()), instance.c_str(), pinName.c_str());
  }

  // Takes the record off the instance's list and frees it with its entries.
  static void DropRecord(component* c, connection* record) {
    c->SetConnections(q_rem_cnt_from_list(c->GetConnections(), record));
  }

  ReadContext& ctx_;
  const Objects& objects_;
  const std::vector<text*>& texts_;
  Report& report_;
  SymbolPins pins_;
  std::unordered_map<const net*, std::vector<joint*>> longNets_;  // nets past kWalkedJoints
};

// ---- 4. Report ----

bool qjReadReportConnections(ReadContext& ctx, Report& report) {
  if (report.nets.empty() && report.positions.empty()) return false;
  const int quiet = q_quiet;
  q_quiet = 0;
  if (report.status == 1) {
    for (net* n : report.nets) qjReadMsg(kMsgConnectionDropped, 4, n->GetId().Value());
    for (const PointKey& p : report.positions) {
      qjReadMsg(kMsgDroppedAt, 4, Resolutions::Env2CurrUnit(p.x), Resolutions::Env2CurrUnit(p.y));
    }
  } else if (report.status == 2) {
    const block* b = ctx.b;
    const char* name = b->GetName() != nullptr ? b->GetName() : "";
    const char* sheet = static_cast<const char*>(b->GetSheetName());
    for (size_t i = 0; i < report.positions.size() && i < report.nets.size(); ++i) {
      std::string label;
      report.nets[i]->GetLabel(label);
      qjReadMsg(kMsgPinNotPlaced, 5, name, sheet, label.c_str(), report.positions[i].x, report.positions[i].y);
    }
    qjReadMsg(kMsgPinsNotPlaced, 1);
  }
  q_quiet = quiet;
  return true;
}

// ---- 5. Connection records of every instance ----

void qjReadCheckConnectionCounts(ReadContext& ctx, const Objects& objects, SymbolPins& pins) {
  for (component* c : objects.instances) {
    q_set_comp_array_count(c);
    if (ctx.version >= kFirstCountedConnectionVersion) {
      size_t records = 0;
      for (const connection* r = c->GetConnections(); r != nullptr; r = r->next) ++records;
      if (records == pins.Of(c->GetSymbol()).size()) continue;
    }
    q_add_comp_cnts(c);
  }
}

// ---- 6. Unconnected pins on net ends ----

// Joints of every net at each position, in list order of their nets and
// chain order of the joints.
using JointsAt = std::unordered_map<PointKey, std::vector<std::pair<net*, joint*>>, PointHash>;

JointsAt IndexJoints(const Objects& objects) {
  JointsAt index;
  for (net* n : objects.nets) {
    for (joint* j = n->GetJoints(); j != nullptr; j = j->next) index[{j->x, j->y}].emplace_back(n, j);
  }
  return index;
}

void qjReadConnectPinsToNetEnds(ReadContext& ctx, const Objects& objects) {
  JointsAt index;
  bool indexed = false;
  for (component* c : objects.instances) {
    q_push_comp_tr(c);
    for (connection* r = c->GetConnections(); r != nullptr; r = r->next) {
      if (r->multi != nullptr) {
        for (multi_net_connection* m = r->multi; m != nullptr; m = m->next) {
          if (m->j != nullptr && m->n == nullptr) {
            m->j = nullptr;
            qjReadMsg(kMsgEntryWithoutNet, 1);
            q_pop_comp_tr(c);
            return;
          }
        }
        continue;
      }
      if (ctx.version < kFirstPinToNetEndVersion || r->p == nullptr) continue;
      if (!indexed) {
        index = IndexJoints(objects);
        indexed = true;
      }
      auto at = index.find(Placed(r->p));
      if (at == index.end()) continue;
      for (auto [n, j] : at->second) {
        if (!IsEndJoint(j)) continue;
        if (j->Count() == 1) j->SetType(j->Segment(0) != nullptr && j->Segment(0)->busByte != 0 ? kBusPinJoint : JOINT_PIN);
        cbl_add_multinet_connection(r, n, j, 1);
        qjReadMovePinJoints(c, r);
        break;
      }
    }
    q_pop_comp_tr(c);
  }
}

// ---- 7 and 8. Loose joints and pin joints ----

struct RecordAt {
  component* instance;
  connection* record;
};
using RecordsAt = std::unordered_map<PointKey, std::vector<RecordAt>, PointHash>;

// The records with a pin by the placed pin point, and the joints entries hold.
RecordsAt IndexRecords(const Objects& objects, std::unordered_set<const joint*>& held) {
  RecordsAt index;
  for (component* c : objects.instances) {
    q_push_comp_tr(c);
    for (connection* r = c->GetConnections(); r != nullptr; r = r->next) {
      if (r->p != nullptr) index[Placed(r->p)].push_back({c, r});
      for (const multi_net_connection* m = r->multi; m != nullptr; m = m->next) {
        if (m->j != nullptr) held.insert(m->j);
      }
    }
    q_pop_comp_tr(c);
  }
  return index;
}

void MakePinJoint(joint* j) { j->SetType(q_bus_joint(j) != 0 ? kBusPinJoint : JOINT_PIN); }

// A joint goes to one entry only (a pin joint links back to one instance):
// none takes it when an entry already holds it.
void qjReadConnectJointToPins(const std::vector<RecordAt>& records, joint* j, net* n,
                              std::unordered_set<const joint*>& held) {
  bool taken = held.count(j) != 0;
  for (const RecordAt& at : records) {
    for (multi_net_connection* m = at.record->multi; m != nullptr; m = m->next) {
      if (m->n == n && m->j == j) {
        MakePinJoint(j);
        taken = true;
      } else if (!taken && m->n == nullptr && m->j == nullptr) {
        cbl_set_entry_net(at.record, m, n);
        m->j = j;
        MakePinJoint(j);
        taken = true;
        held.insert(j);
      }
    }
    q_push_comp_tr(at.instance);
    qjReadMovePinJoints(at.instance, at.record);
    q_pop_comp_tr(at.instance);
  }
}

// Calls fn(record, entry) for every entry of the instances' records.
template <class Fn>
void ForEachEntry(const Objects& objects, Fn fn) {
  for (component* c : objects.instances) {
    for (connection* r = c->GetConnections(); r != nullptr; r = r->next) {
      for (multi_net_connection* m = r->multi; m != nullptr; m = m->next) fn(r, m);
    }
  }
}

// A pin joint an entry claims is marked; the marks go before the step ends.
void qjReadCheckPinJoints(ReadContext& ctx, const Objects& objects) {
  ForEachEntry(objects, [](connection* r, multi_net_connection* m) {
    if (m->n == nullptr || m->j == nullptr) return;
    if (IsPinJoint(m->j)) {
      // A pin joint links back to one pin: a later entry naming it again
      // (two pins on one net end) lets go of it.
      if ((m->j->flags & joint::kReadMarkBit) != 0) {
        cbl_set_entry_net(r, m, nullptr);
        m->j = nullptr;
      } else {
        m->j->flags |= joint::kReadMarkBit;
      }
      return;
    }
    joint* j = m->j;
    j->SetType(JOINT_NONE);
    cbl_set_entry_net(r, m, nullptr);
    m->j = nullptr;
    q_set_jtype(j);
  });
  for (net* n : objects.nets) {
    for (joint* j = n->GetJoints(); j != nullptr; j = j->next) {
      if (!IsPinJoint(j) || (j->flags & joint::kReadMarkBit) != 0) continue;
      j->SetType(JOINT_NONE);
      if (State().printHidden) {
        qjReadMsg(kMsgUnclaimedPinJoint, 3, ctx.Name(), Resolutions::Env2CurrUnit(j->x), Resolutions::Env2CurrUnit(j->y));
      }
      q_set_jtype(j);
    }
  }
  ForEachEntry(objects, [](connection*, multi_net_connection* m) {
    if (m->j != nullptr) m->j->flags &= ~joint::kReadMarkBit;
  });
}

void qjReadFreeLooseJoints(ReadContext& ctx, const Objects& objects) {
  RecordsAt index;
  std::unordered_set<const joint*> held;
  bool indexed = false;
  std::unordered_set<joint*> loose;
  for (net* n : objects.nets) {
    for (joint* j = n->GetJoints(); j != nullptr;) {
      joint* next = j->next;
      if (j->Type() == JOINT_NONE) {
        if (j->Count() == 0) {
          n->UnlinkJoint(j);
          loose.insert(j);
        } else {
          if (!indexed) {
            index = IndexRecords(objects, held);
            indexed = true;
          }
          if (auto at = index.find({j->x, j->y}); at != index.end()) qjReadConnectJointToPins(at->second, j, n, held);
        }
      }
      j = next;
    }
  }
  // A damaged file can leave a connection entry naming a loose joint: the
  // entry lets go of it before the joint is freed.
  if (!loose.empty()) {
    for (component* c : objects.instances) {
      for (connection* r = c->GetConnections(); r != nullptr; r = r->next) {
        for (multi_net_connection* m = r->multi; m != nullptr; m = m->next) {
          if (m->j != nullptr && loose.count(m->j) != 0) {
            cbl_set_entry_net(r, m, nullptr);
            m->j = nullptr;
          }
        }
      }
    }
    for (joint* j : loose) q_free_joints(j);
  }
  qjReadCheckPinJoints(ctx, objects);
}

// ---- 9 and 10. Zero-length segments and back links ----

void qjReadReangleSegments(const ReadContext& ctx, const Objects& objects) {
  if (!ctx.zeroLengthSegments) return;
  for (net* n : objects.nets) {
    for (segment* s = n->GetSegments(); s != nullptr; s = s->next) {
      if (s->first != nullptr && s->second != nullptr && s->first->x == s->second->x && s->first->y == s->second->y) {
        q_set_seg_angle(s);
      }
    }
  }
}

void qjReadLinkPinJoints(const Objects& objects) {
  for (component* c : objects.instances) {
    for (connection* r = c->GetConnections(); r != nullptr; r = r->next) {
      if (r->p == nullptr) continue;
      for (multi_net_connection* m = r->multi; m != nullptr; m = m->next) {
        if (m->j == nullptr || !IsPinJoint(m->j)) continue;
        m->j->slot[2] = r;
        m->j->slot[3] = c;
      }
    }
  }
}

}  // namespace

void qjReadAfterPass(ReadContext& ctx) {
  qjReadRemoveDuplicateTexts(ctx.b);
  if (!ctx.schematic) return;
  Gathered gathered = Gather(ctx.b);
  qjReadCheckNets(ctx, gathered.nets);
  Objects objects{std::move(gathered.nets), std::move(gathered.instances)};
  Report report;
  Resolver(ctx, objects, gathered.texts, report).Run();
  std::vector<text*>().swap(gathered.texts);
  ctx.pending = PendingConnections();  // resolved: let go before the steps that allocate
  const bool reported = qjReadReportConnections(ctx, report);
  SymbolPins pins;
  qjReadCheckConnectionCounts(ctx, objects, pins);
  qjReadConnectPinsToNetEnds(ctx, objects);
  qjReadFreeLooseJoints(ctx, objects);
  qjReadReangleSegments(ctx, objects);
  qjReadLinkPinJoints(objects);
  if (reported) q_rcancelled = 1;
}

}  // namespace Qrl::SheetFiles
