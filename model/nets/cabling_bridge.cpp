// Bridge containers of the cabling code. Every function accepts null handles
// and answers the empty result for them.
#include "model/nets/cabling_bridge.h"

#include <algorithm>
#include <unordered_set>

#include "model/core/object.h"

namespace {
// Gives flat, handle-based access to nodes, text maps and text sets, reading a null text as an
// empty string. Adding, removing and destroying nodes keep the child list and the parent pointer
// in step. Since assignment can copy links wholesale, every handle registers in a process-wide set
// while it lives, and destruction and re-parenting consult that set before following a link. Maps
// and sets take no part in this tracking.
std::string Str(const char* s) { return s != nullptr ? s : ""; }

// Removes every entry equal to the child and keeps the order of the rest: dropping a from [a, b,
// a] leaves [b]. The child's own parent pointer is left to the caller.
void DropChild(CablingNodeHandle* parent, const CablingNodeHandle* child) {
  auto& children = parent->node.children;
  children.erase(std::remove(children.begin(), children.end(), child), children.end());
}

// Live handles: a child list copied by assignment may name handles freed
// since, so links are followed only to handles that still exist. (The library
// runs on its caller's thread; no lock.)
std::unordered_set<const CablingNodeHandle*>& LiveHandles() {
  static auto* live = new std::unordered_set<const CablingNodeHandle*>();  // outlives static handles
  return *live;
}
}  // namespace

CablingNodeHandle::CablingNodeHandle() {
  LiveHandles().insert(this);
}

CablingNodeHandle::~CablingNodeHandle() {
  auto& live = LiveHandles();
  // Leaving the set first means that a node linked to itself is no longer found live and is not
  // followed below.
  live.erase(this);
  if (node.parent != nullptr && live.count(node.parent) != 0) DropChild(node.parent, this);
  for (CablingNodeHandle* c : node.children) {
    // The parent is compared too, since a copied list may name live children of another node,
    // whose parent link must stay.
    if (c != nullptr && live.count(c) != 0 && c->node.parent == this) c->node.parent = nullptr;
  }
}

CablingNode& CablingNode::operator=(const CablingNode& other) {
  if (this == &other) return *this;
  name = other.name;
  // Only pointers are copied, so both nodes list the same children while each child still names
  // its earlier parent. The number, objects and named numbers of this node stay as they were.
  children = other.children;
  parent = other.parent;
  value = other.value;
  return *this;
}

bool CablingStringMap::Lookup(const std::string& key, std::string& out) const {
  auto it = map.find(key);
  if (it == map.end()) return false;
  out = it->second;
  return true;
}

const char* CablingConnector::SymbolName() const {
  switch (kind) {
    case 1:
      return "cabling:male_connector.1";
    case 2:
      return "cabling:female_connector.1";
    default:
      return "cabling:connector.1";
  }
}

// ---- Nodes ----

CablingNodeHandle* cbl_node_new() { return new CablingNodeHandle(); }
void cbl_node_free(CablingNodeHandle* h) { delete h; }

void cbl_node_set_name(CablingNodeHandle* h, const char* name) {
  if (h != nullptr) h->node.name = Str(name);
}

// The pointer leads into the node's own string, so it holds only until the name changes or the
// handle is freed.
const char* cbl_node_name(const CablingNodeHandle* h) { return h != nullptr ? h->node.name.c_str() : ""; }

void cbl_node_set_number(CablingNodeHandle* h, int number) {
  if (h != nullptr) h->node.number = number;
}

int cbl_node_number(const CablingNodeHandle* h) { return h != nullptr ? h->node.number : 0; }

int cbl_node_set_value(CablingNodeHandle* h, int value) {
  if (h == nullptr) return 0;
  const int old = h->node.value;
  h->node.value = value;
  return old;
}

int cbl_node_value(const CablingNodeHandle* h) { return h != nullptr ? h->node.value : 0; }

CablingNodeHandle* cbl_node_parent(const CablingNodeHandle* h) { return h != nullptr ? h->node.parent : nullptr; }

int cbl_node_add_child(CablingNodeHandle* h, CablingNodeHandle* child) {
  if (h == nullptr || child == nullptr) return 0;
  // A node has one parent: a child moved here leaves its previous parent.
  if (child->node.parent != nullptr && child->node.parent != h) {
      if (LiveHandles().count(child->node.parent) != 0) DropChild(child->node.parent, child);
  }
  h->node.children.push_back(child);
  child->node.parent = h;
  return 1;
}

CablingNodeHandle* cbl_node_find_child(const CablingNodeHandle* h, const char* name) {
  if (h == nullptr) return nullptr;
  const std::string wanted = Str(name);
  for (CablingNodeHandle* c : h->node.children) {
    if (c != nullptr && c->node.name == wanted) return c;
  }
  return nullptr;
}

// The removed node stays alive with no parent; the caller must free it or add it elsewhere.
CablingNodeHandle* cbl_node_remove_child(CablingNodeHandle* h, const char* name) {
  if (h == nullptr) return nullptr;
  const std::string wanted = Str(name);
  auto& children = h->node.children;
  auto it = std::find_if(children.begin(), children.end(),
                         [&](const CablingNodeHandle* c) { return c != nullptr && c->node.name == wanted; });
  if (it == children.end()) return nullptr;
  CablingNodeHandle* child = *it;
  children.erase(it);
  child->node.parent = nullptr;
  return child;
}

void cbl_node_set_named_number(CablingNodeHandle* h, const char* name, int number) {
  if (h != nullptr) h->node.namedNumbers[Str(name)] = number;
}

int cbl_node_named_number(const CablingNodeHandle* h, const char* name) {
  if (h == nullptr) return 0;
  auto it = h->node.namedNumbers.find(Str(name));
  return it == h->node.namedNumbers.end() ? 0 : it->second;
}

bool cbl_node_add_object(CablingNodeHandle* h, object* o) {
  if (h == nullptr || o == nullptr) return false;
  // The key is the object's id at this moment and does not follow a later change of id. emplace
  // keeps an earlier entry, so a second object under a recorded id is refused with false.
  return h->node.objects.emplace(o->GetId().Value(), o).second;
}

object* cbl_node_remove_object(CablingNodeHandle* h, int32_t id) {
  if (h == nullptr) return nullptr;
  auto it = h->node.objects.find(id);
  if (it == h->node.objects.end()) return nullptr;
  object* o = it->second;
  h->node.objects.erase(it);
  return o;
}

// ---- Text maps and sets ----

CablingStringMap* cbl_map_new() { return new CablingStringMap(); }
void cbl_map_free(CablingStringMap* m) { delete m; }

void cbl_map_clear(CablingStringMap* m) {
  if (m != nullptr) m->map.clear();
}

// Null means that the key is absent, while a key stored with an empty value gives an empty string.
// The pointer holds until that entry is overwritten or removed; adding other keys does not disturb
// it.
const char* cbl_map_get(const CablingStringMap* m, const char* key) {
  if (m == nullptr) return nullptr;
  auto it = m->map.find(Str(key));
  return it == m->map.end() ? nullptr : it->second.c_str();
}

int cbl_map_set(CablingStringMap* m, const char* key, const char* value) {
  if (m == nullptr) return 0;
  m->map[Str(key)] = Str(value);
  return 1;
}

CablingStringSet* cbl_set_new() { return new CablingStringSet(); }
void cbl_set_free(CablingStringSet* s) { delete s; }

bool cbl_set_contains(const CablingStringSet* s, const char* text) {
  return s != nullptr && s->set.count(Str(text)) != 0;
}

// False covers both a null set and a text that is already held.
bool cbl_set_insert(CablingStringSet* s, const char* text) {
  return s != nullptr && s->set.insert(Str(text)).second;
}
