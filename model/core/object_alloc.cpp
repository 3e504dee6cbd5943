// Allocation and release. Objects with virtual operations come from the
// ordinary allocator and end through their virtual destructor; the small
// connectivity records come from the tagged allocators with their tags.
// Releasing an object first detaches the links its neighbours hold to it.
#include "model/core/object_alloc.h"

#include <cstring>
#include <new>
#include <unordered_set>
#include <vector>

#include "model/buses/bus.h"
#include "model/core/block.h"
#include "model/core/object_list.h"
#include "model/core/simple_object.h"
#include "model/core/text.h"
#include "model/nets/component.h"
#include "model/nets/connection.h"
#include "model/nets/joint.h"
#include "model/nets/pin.h"
#include "model/nets/segment.h"
#include "model/rippers/ripper.h"
#include "runtime/kzmem.h"
#include "runtime/kzstr.h"

namespace {

// A new T, or null when memory (or the constructor) fails.
template <class T, class... Args>
T* Make(Args&&... args) noexcept {
  try {
    return new (std::nothrow) T(std::forward<Args>(args)...);
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

// ---- Objects ----

simple_object* q_alloc_line(void) { return Make<simple_object>(static_cast<int8_t>(OBJ_LINE)); }
simple_object* q_alloc_box(void) { return Make<simple_object>(static_cast<int8_t>(OBJ_BOX)); }
circle* q_alloc_circle(void) { return Make<circle>(); }
arc* q_alloc_arc(void) { return Make<arc>(); }
simple_object* q_alloc_generic(int type) { return Make<simple_object>(static_cast<int8_t>(type)); }
text* q_alloc_text(void) { return Make<text>(static_cast<int8_t>(OBJ_TEXT)); }

text* q_alloc_attribute(int32_t textId) {
  text* t = Make<text>(static_cast<int8_t>(OBJ_ATTRIBUTE));
  if (t != nullptr) t->SetTextId(textId);
  return t;
}

text* q_alloc_attribute_def(void) { return Make<text>(static_cast<int8_t>(OBJ_ATTRIBUTE)); }
text* q_alloc_label(void) { return Make<text>(static_cast<int8_t>(OBJ_LABEL)); }
pin* q_alloc_pin(void) { return Make<pin>(); }
net* q_alloc_net(void) { return Make<net>(static_cast<int8_t>(OBJ_NET)); }
net* q_alloc_wire(void) { return Make<net>(static_cast<int8_t>(OBJ_WIRE)); }
bus* q_alloc_bus(void) { return Make<bus>(); }
component* q_alloc_comp(void) { return Make<component>(); }
block* q_alloc_block(int kind) { return Make<block>(kind); }

// ---- Records ----

joint* q_alloc_joint(void) {
  auto* j = static_cast<joint*>(kzMemFlAlloc(sizeof(joint), "qjJOINT"));
  std::memset(j, 0, sizeof(joint));
  return j;
}

segment* q_alloc_segment(void) { return Make<segment>(); }

connection* q_alloc_cnt(void) {
  void* raw = kzMemFlAlloc(sizeof(connection), "qjCNT");
  return new (raw) connection{nullptr, nullptr, nullptr, nullptr, Pellan::Index(0), nullptr};
}

multi_net_connection* alloc_multinet_connection(void) {
  auto* m = static_cast<multi_net_connection*>(kzMemFlAlloc(sizeof(multi_net_connection), "qjMultiNetConnection"));
  m->next = nullptr;
  m->n = nullptr;
  m->j = nullptr;
  m->record = nullptr;
  m->netPrev = m->netNext = nullptr;
  return m;
}

void free_multinet_connection(multi_net_connection* m) {
  if (m == nullptr) return;
  cbl_set_entry_net(m->record, m, nullptr);  // out of its net's index
  kzMemFlFree(m, sizeof(multi_net_connection));
}

dclist* q_alloc_dcell(void) {
  auto* d = static_cast<dclist*>(kzMemFlAlloc(sizeof(dclist), "qjDCELL"));
  d->next = nullptr;
  d->value1 = nullptr;
  d->value2 = nullptr;
  return d;
}

qdbox_name_struct* q_alloc_qdbox_namelist(void) {
  return static_cast<qdbox_name_struct*>(kzMemCalloc(1, sizeof(qdbox_name_struct), "qjQDBOX_NAME"));
}

// ---- Release of objects ----

// Each kind has one release path, its destructor chain, so that every flat
// release and a plain delete detach the same links: a text leaves its owner's
// chain; an owner's texts lose their owner and sub-object; a component's
// records release their joints; a ripper leaves its bus; a bus lets go of its
// rippers; every object leaves the block lists that hold it. A net's pin
// joints leave their records in the flat releases (q_free_net_data), which
// follow the joints to the records: a plain delete of a net does not.
void q_free_circle(circle* c) { delete c; }
void q_free_arc(arc* a) { delete a; }

void q_free_generic(object* o) {
  if (o != nullptr && NetReadType(o->GetType()) == OBJ_NET) {
    if (auto* n = dynamic_cast<net*>(o)) return q_free_net_data(n);
  }
  delete o;
}
void q_free_text(text* t) { delete t; }
void q_free_label(text* t) { delete t; }
void q_free_attribute(text* t) { delete t; }
void q_free_pin(pin* p) { delete p; }
void q_free_comp(component* c) { delete c; }
void q_free_net_data(net* n) {
  if (n == nullptr) return;
  n->ClearNetRelations();  // no component entry or ripper names the net after
  delete n;
}

void q_free_net(net* n, block* b) {
  if (n == nullptr) return;
  if (b != nullptr) q_rem_net_connections(n, b);
  q_free_net_data(n);
}

// ---- Release of record lists ----

int qJointFree(joint* first) {
  while (first != nullptr) {
    joint* next = first->next;
    first->x = first->y = 0;
    for (void*& s : first->slot) s = nullptr;
    first->id = 0;
    first->flags &= ~0x7FFFu;  // bits 0-14
    kzMemFlFree(first, sizeof(joint));
    first = next;
  }
  return 0;
}

int q_free_joints(joint* first) { return qJointFree(first); }

int qCntFree(connection* first) {
  // Nothing may point at a record once it is gone: the joints of the entries
  // let go of whichever record of the list they hold (an entry may stand in
  // a record other than its joint's), and a back-linked record forgets it.
  std::unordered_set<const connection*> records;
  for (const connection* r = first; r != nullptr; r = r->next) records.insert(r);
  for (const connection* r = first; r != nullptr; r = r->next) {
    for (multi_net_connection* m = r->multi; m != nullptr; m = m->next) {
      if (m->j != nullptr && records.count(static_cast<const connection*>(m->j->slot[2])) != 0) {
        m->j->ReleaseRecord(static_cast<const connection*>(m->j->slot[2]));
      }
    }
  }
  while (first != nullptr) {
    connection* next = first->next;
    cbl_remove_connections(first);
    if (first->link != nullptr && first->link->link == first) first->link->link = nullptr;
    first->p = nullptr;
    first->link = nullptr;
    first->~connection();
    kzMemFlFree(first, sizeof(connection));
    first = next;
  }
  return 0;
}

int q_free_cnts(connection* first) { return qCntFree(first); }

int qSegmentFree(segment* first) {
  while (first != nullptr) {
    segment* next = first->next;
    if (first->HasRippers()) {
      ripper* r = *first->rippers.begin();
      if (bus* b = r != nullptr ? r->GetBus() : nullptr) b->RemoveSegment(first, false);
    }
    delete first;
    first = next;
  }
  return 0;
}

int q_free_segments(segment* first) { return qSegmentFree(first); }

void qjDcellFree(dclist* first) {
  while (first != nullptr) {
    dclist* next = first->next;
    kzMemFlFree(first, sizeof(dclist));
    first = next;
  }
}

void q_free_dcell_list(dclist* first) {
  for (dclist* d = first; d != nullptr; d = d->next) {
    qStringFree(d->value1);
    qStringFree(d->value2);
    d->value1 = d->value2 = nullptr;
  }
  qjDcellFree(first);
}

void q_free_dbox_name(qdbox_name_struct* record) {
  if (record == nullptr) return;
  qStringFree(record->text1);
  qStringFree(record->text2);
  kzMemFree(record);
}

void q_free_dbox_namelist(qdbox_name_struct* first) {
  while (first != nullptr) {
    qdbox_name_struct* next = first->next;
    q_free_dbox_name(first);
    first = next;
  }
}

// ---- Whole contents ----

namespace {

// Frees the objects in order, each once (a list that may repeat an entry is
// checked), rippers after everything else; other type codes are skipped.
void FreeObjects(const std::vector<object*>& objects, bool mayRepeat) {
  std::unordered_set<object*> seen;
  std::vector<ripper*> rippers;
  // Everything goes: the links between the objects are cut first, without
  // following them (a joint and an entry may disagree), so that no release
  // below reaches an object freed before it. Rippers let go of their buses
  // while those still exist (a ripper may name a bus that does not list it).
  for (object* o : objects) {
    if (o == nullptr) continue;
    const int type = NetReadType(o->GetType());
    if (type == OBJ_COMPONENT) {
      auto* c = dynamic_cast<component*>(o);
      if (c == nullptr) continue;
      for (connection* r = c->GetConnections(); r != nullptr; r = r->next) {
        for (multi_net_connection* m = r->multi; m != nullptr; m = m->next) m->j = nullptr;
      }
      if (c->IsRipper()) static_cast<ripper*>(c)->ClearRipperRelations();
    } else if (type == OBJ_NET) {
      auto* n = dynamic_cast<net*>(o);
      if (n == nullptr) continue;
      for (joint* j = n->GetJoints(); j != nullptr; j = j->next) {
        if (j->IsConnected() || j->Count() <= 2) {
          j->slot[2] = j->slot[3] = nullptr;
          j->SetRipper(false);
          if (j->IsConnected()) j->SetType(j->Type() >= JOINT_BUS_OFFSET ? JOINT_END + JOINT_BUS_OFFSET : JOINT_END);
        }
      }
    }
  }
  for (object* o : objects) {
    if (o == nullptr || (mayRepeat && !seen.insert(o).second)) continue;
    const int type = NetReadType(o->GetType());
    if (type < OBJ_LINE || type > OBJ_PIN) continue;
    if (type == OBJ_COMPONENT) {
      if (auto* r = dynamic_cast<ripper*>(o)) {
        rippers.push_back(r);
        continue;
      }
    }
    delete o;
  }
  for (ripper* r : rippers) delete r;
}

}  // namespace

void q_free_olist(ObjectList& list) {
  std::vector<object*> objects(list.begin(), list.end());
  const bool mayRepeat = list.has_duplicates();
  list.clear();
  FreeObjects(objects, mayRepeat);
}

void q_free_olist(std::list<object*>& list) {
  FreeObjects(std::vector<object*>(list.begin(), list.end()), true);
}

void q_free_data(block* b) {
  if (b == nullptr) return;
  q_free_garbage();
  qCellFree(b->GetSelectedList());
  b->SetSelectedList(nullptr);
  q_free_olist(b->GetObjects());
  b->SetHeaderLineOwned(nullptr);
  b->SetWriterWord(0);
  for (int32_t& w : b->FileWords().reserved) w = 0;
  b->SetChangeCount(0);
  b->SetLastObjectId(0);
  b->SetLastAttributeId(0);
  b->SetDataVersion(0);
  b->SetLastJointId(0);
  b->SetLastSegmentId(0);
  b->SetFlag(block::kChanged, false);
  b->SetFlag(1u << 8, false);
  b->SetFlag(1u << 9, false);
  q_free_garbage();
}
