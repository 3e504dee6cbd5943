// The object tree: linking in sort order, unlinking, and the child index.
//
// Invariant of an enabled index: its nodes are exactly the parent's children,
// and the child list is in the order of the nodes (the sort order of the
// parent's database for a sorting parent, else order of arrival). Every
// insertion that would break that order disables the index until the parent
// has no children again.
#include "storage/objects/object_tree.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>

#include "runtime/ascii.h"
#include "runtime/zvfile.h"
#include "runtime/zvos.h"
#include "runtime/zvstream.h"
#include "storage/core/globals.h"
#include "storage/core/handles.h"
#include "storage/core/record_lists.h"
#include "storage/masters/masters.h"

namespace {

// ---- Sort keys ----

// The fields a sort compares, of a new object or of an indexed child.
struct KeyView {
  const char* name;
  const char* modifier;
  int32_t version;
  int32_t time;
};

// Outcome of comparing two keys level by level.
enum class Cmp {
  kBefore,    // the first goes before the second
  kAfter,     // the first goes after the second
  kTieLast,   // equal: the newer goes after the older
  kTieFirst,  // equal: the newer goes before the older
};

bool NameOrder(int mode) { return (mode & ozmSortModeNAME) != 0; }
bool TimeOrder(int mode) { return !NameOrder(mode) && (mode & ozmSortModeDATE) != 0; }
bool Sorting(int mode) { return NameOrder(mode) || TimeOrder(mode); }
bool Reverse(int mode) { return (mode & ozmSortModeREV) != 0; }

int ByteCompare(const char* a, const char* b) {
  const auto* p = reinterpret_cast<const unsigned char*>(a);
  const auto* q = reinterpret_cast<const unsigned char*>(b);
  while (*p != 0 && *p == *q) ++p, ++q;
  return static_cast<int>(*p) - static_cast<int>(*q);
}

// One text level: named before unnamed ascending; reversed, unnamed first
// (newest first) and names descending.
Cmp TextLevel(const char* a, const char* b, bool reverse, bool* equal) {
  *equal = false;
  if (a == nullptr && b == nullptr) return reverse ? Cmp::kTieFirst : Cmp::kTieLast;
  if (a == nullptr) return reverse ? Cmp::kBefore : Cmp::kAfter;
  if (b == nullptr) return reverse ? Cmp::kAfter : Cmp::kBefore;
  const int c = ByteCompare(a, b);
  if (c == 0) {
    *equal = true;
    return Cmp::kTieLast;
  }
  return (c < 0) != reverse ? Cmp::kBefore : Cmp::kAfter;
}

Cmp NumberLevel(int32_t a, int32_t b, bool reverse) {
  if (a == b) return Cmp::kTieLast;
  return (a < b) != reverse ? Cmp::kBefore : Cmp::kAfter;
}

// Where key a stands relative to key b in the parent's order (mode sorting).
Cmp CompareKeys(const KeyView& a, const KeyView& b, int mode) {
  if (NameOrder(mode)) {
    bool equal = false;
    const Cmp names = TextLevel(a.name, b.name, Reverse(mode), &equal);
    if (!equal) return names;
    const bool modReverse = (mode & ozmSortModeMOD) != 0 && Reverse(mode);
    const Cmp mods = TextLevel(a.modifier, b.modifier, modReverse, &equal);
    if (!equal) return mods;
    if ((mode & ozmSortModeVER) != 0) return NumberLevel(a.version, b.version, Reverse(mode));
    return Cmp::kTieLast;
  }
  return NumberLevel(a.time, b.time, Reverse(mode));
}

// Whether a new object with key n goes before a child with key c.
bool PlaceBefore(const KeyView& c, const KeyView& n, int mode) {
  const Cmp r = CompareKeys(n, c, mode);
  return r == Cmp::kBefore || r == Cmp::kTieFirst;
}

int SortModeOf(const ozmiObject* parent) {
  return parent->database != nullptr ? parent->database->sortMode : 0;
}

KeyView LiveKey(ozmiObject* obj, int mode) {
  return {obj->name, obj->modifier, obj->version, TimeOrder(mode) ? ozmiResolveTime(obj) : 0};
}

}  // namespace

// ---- The index ----

struct ozmiChildNode {
  ozmiObject* obj;
  std::string lookupKey;  // folded name, NUL, folded modifier
  // Sort key as the child had it when indexed.
  std::string name, modifier;
  bool hasName, hasModifier;
  int32_t version, time;
  uint64_t order;  // among equal keys: larger goes later
  ozmiChildNode* nextSame;  // next child of the same look-up key, in list order

  KeyView Key() const {
    return {hasName ? name.c_str() : nullptr, hasModifier ? modifier.c_str() : nullptr, version,
            time};
  }
};

namespace {

struct NodeLess {
  int mode;
  bool operator()(const ozmiChildNode* a, const ozmiChildNode* b) const {
    const Cmp c = CompareKeys(a->Key(), b->Key(), mode);
    if (c == Cmp::kBefore) return true;
    if (c == Cmp::kAfter) return false;
    return a->order < b->order;
  }
};

// Probe of a sort-place search: a node is "less" while the new key passes it.
struct PlaceProbe {
  KeyView key;
};

struct PlaceLess {
  using is_transparent = void;
  int mode;
  bool operator()(const ozmiChildNode* a, const ozmiChildNode* b) const {
    return NodeLess{mode}(a, b);
  }
  bool operator()(const ozmiChildNode* node, const PlaceProbe& p) const {
    return !PlaceBefore(node->Key(), p.key, mode);
  }
  bool operator()(const PlaceProbe& p, const ozmiChildNode* node) const {
    return PlaceBefore(node->Key(), p.key, mode);
  }
};

constexpr uint64_t kOrderMiddle = uint64_t{1} << 62;

std::string Fold(const char* text) {
  std::string out;
  if (text != nullptr)
    for (const char* p = text; *p; ++p) out.push_back(ascii::ToLower(*p));
  return out;
}

// Equal ignoring ASCII case, a missing text counting as empty.
bool SameFolded(const char* a, const char* b) {
  a = a ? a : "";
  b = b ? b : "";
  while (*a != '\0' && ascii::ToLower(*a) == ascii::ToLower(*b)) ++a, ++b;
  return ascii::ToLower(*a) == ascii::ToLower(*b);
}

std::string LookupKey(const char* name, const char* modifier) {
  std::string key = Fold(name);
  key.push_back('\0');
  key += Fold(modifier);
  return key;
}

}  // namespace

struct ozmiChildIndex {
  bool enabled = false;
  int mode = 0;  // the sort mode the nodes are ordered by
  uint64_t nextLater = kOrderMiddle;
  uint64_t nextEarlier = kOrderMiddle - 1;
  std::set<ozmiChildNode*, PlaceLess> sorted{PlaceLess{0}};  // sorting parents only
  // Look-up key -> its children, chained in list order.
  std::unordered_map<std::string, ozmiChildNode*> byName;

  // Whether a goes before b in the child list.
  bool ListBefore(const ozmiChildNode* a, const ozmiChildNode* b) const {
    return Sorting(mode) ? NodeLess{mode}(a, b) : a->order < b->order;
  }
};

namespace {

void AddToNameIndex(ozmiChildIndex* index, ozmiChildNode* node) {
  ozmiChildNode** slot = &index->byName[node->lookupKey];
  while (*slot != nullptr && index->ListBefore(*slot, node)) slot = &(*slot)->nextSame;
  node->nextSame = *slot;
  *slot = node;
}

void RemoveFromNameIndex(ozmiChildIndex* index, ozmiChildNode* node) {
  const auto it = index->byName.find(node->lookupKey);
  if (it == index->byName.end()) return;
  for (ozmiChildNode** slot = &it->second; *slot != nullptr; slot = &(*slot)->nextSame) {
    if (*slot == node) {
      *slot = node->nextSame;
      break;
    }
  }
  node->nextSame = nullptr;
  if (it->second == nullptr) index->byName.erase(it);
}

ozmiChildNode* NewNode(ozmiObject* obj, int mode) {
  auto* node = new ozmiChildNode();
  node->obj = obj;
  node->lookupKey = LookupKey(obj->name, obj->modifier);
  node->hasName = obj->name != nullptr;
  node->hasModifier = obj->modifier != nullptr;
  if (node->hasName) node->name = obj->name;
  if (node->hasModifier) node->modifier = obj->modifier;
  node->version = obj->version;
  node->time = TimeOrder(mode) ? ozmiResolveTime(obj) : 0;
  return node;
}

// Drops every node; the index stays disabled until the parent is empty.
void Disable(ozmiChildIndex* index) {
  for (auto& entry : index->byName) {
    for (ozmiChildNode* node = entry.second; node != nullptr;) {
      ozmiChildNode* next = node->nextSame;
      node->obj->indexNode = nullptr;
      delete node;
      node = next;
    }
  }
  index->sorted.clear();
  index->byName.clear();
  index->enabled = false;
}

// Builds the index over the present children; a sorting parent whose list is
// out of its order stays unindexed.
void Build(ozmiObject* parent) {
  if (parent->childIndex == nullptr) parent->childIndex = new ozmiChildIndex();
  ozmiChildIndex* index = parent->childIndex;
  index->mode = SortModeOf(parent);
  index->sorted = std::set<ozmiChildNode*, PlaceLess>(PlaceLess{index->mode});
  index->nextLater = kOrderMiddle;
  index->nextEarlier = kOrderMiddle - 1;
  index->enabled = true;
  const ozmiChildNode* previous = nullptr;
  for (ozmiObject* c = parent->firstChild; c != nullptr; c = c->younger) {
    ozmiChildNode* node = NewNode(c, index->mode);
    node->order = index->nextLater++;
    if (previous != nullptr && !NodeLess{index->mode}(previous, node)) {
      delete node;
      Disable(index);
      return;
    }
    c->indexNode = node;
    if (Sorting(index->mode)) index->sorted.insert(index->sorted.end(), node);
    AddToNameIndex(index, node);
    previous = node;
  }
}

bool Indexed(const ozmiObject* parent) {
  return parent->childIndex != nullptr && parent->childIndex->enabled &&
         parent->childIndex->mode == SortModeOf(parent);
}

int CountUpTo(const ozmiObject* parent, int limit) {
  int n = 0;
  for (const ozmiObject* c = parent->firstChild; c != nullptr && n < limit; c = c->younger) ++n;
  return n;
}

ozmiObject* LinearSortPlace(ozmiObject* parent, ozmiObject* obj, int mode) {
  const KeyView key = LiveKey(obj, mode);
  for (ozmiObject* c = parent->firstChild; c != nullptr; c = c->younger)
    if (PlaceBefore(LiveKey(c, mode), key, mode)) return c;
  return nullptr;
}

using SortedPlace = std::set<ozmiChildNode*, PlaceLess>::iterator;

// The node a new key goes before in a sorting index (end: last).
SortedPlace PlaceOf(ozmiChildIndex* index, const KeyView& key) {
  return index->sorted.lower_bound(PlaceProbe{key});
}

ozmiObject* ObjectAt(ozmiChildIndex* index, SortedPlace place) {
  return place == index->sorted.end() ? nullptr : (*place)->obj;
}

// Enters the node of a child linked before `sibling`, which is `place` in a
// sorting index.
void Enter(ozmiChildIndex* index, ozmiChildNode* node, SortedPlace place, ozmiObject* sibling) {
  const bool sorting = Sorting(index->mode);
  const bool tieFirst = sorting && sibling != nullptr &&
                        CompareKeys(node->Key(), sibling->indexNode->Key(), index->mode) ==
                            Cmp::kTieFirst;
  node->order = tieFirst ? index->nextEarlier-- : index->nextLater++;
  node->obj->indexNode = node;
  if (sorting) index->sorted.insert(place, node);
  AddToNameIndex(index, node);
}

// Enters a child linked by hand before `sibling`; disables the index when
// that is not where the index would have put it.
void IndexInsert(ozmiObject* parent, ozmiObject* obj, ozmiObject* sibling) {
  ozmiChildIndex* index = parent->childIndex;
  ozmiChildNode* node = NewNode(obj, index->mode);
  const SortedPlace place = Sorting(index->mode) ? PlaceOf(index, node->Key()) : index->sorted.end();
  if (ObjectAt(index, place) != sibling) {
    delete node;
    Disable(index);
    return;
  }
  Enter(index, node, place, sibling);
}

// Links the object into the parent's child list before the sibling.
void LinkInList(ozmiObject* parent, ozmiObject* obj, ozmiObject* sibling) {
  obj->parent = parent;
  obj->younger = sibling;
  obj->older = sibling != nullptr ? sibling->older : parent->lastChild;
  if (obj->older != nullptr) {
    obj->older->younger = obj;
  } else {
    parent->firstChild = obj;
  }
  if (sibling != nullptr) {
    sibling->older = obj;
  } else {
    parent->lastChild = obj;
  }
}

void IndexRemove(ozmiObject* parent, ozmiObject* obj) {
  ozmiChildIndex* index = parent->childIndex;
  ozmiChildNode* node = obj->indexNode;
  if (index == nullptr || node == nullptr) return;
  if (Sorting(index->mode)) index->sorted.erase(node);
  RemoveFromNameIndex(index, node);
  obj->indexNode = nullptr;
  delete node;
}

void Unlink(ozmiObject* parent, ozmiObject* obj) {
  IndexRemove(parent, obj);
  if (obj->older != nullptr) {
    obj->older->younger = obj->younger;
  } else {
    parent->firstChild = obj->younger;
  }
  if (obj->younger != nullptr) {
    obj->younger->older = obj->older;
  } else {
    parent->lastChild = obj->older;
  }
  obj->older = obj->younger = nullptr;
  // An empty parent may index afresh.
  if (parent->firstChild == nullptr && parent->childIndex != nullptr) ozmiFreeChildIndex(parent);
}

// Objects below obj still open (state 0 or 2).
int CountOpen(const ozmiObject* obj) {
  int open = 0;
  for (const ozmiObject* c = obj->firstChild; c != nullptr; c = c->younger) {
    if (c->state == ozmStateOPEN || c->state == ozmStateLOCKXFER) ++open;
    open += CountOpen(c);
  }
  return open;
}

bool IsObject(const void* record) { return ozmiKindOf(record) == ozmiKindOBJECT; }

// A record made under a parent that has since been released keeps a stale
// parent pointer: it is never followed.
bool InChildList(const ozmiObject* obj) {
  const ozmiObject* parent = obj->parent;
  return IsObject(parent) &&
         (obj->older != nullptr || obj->younger != nullptr || parent->firstChild == obj);
}

}  // namespace

int32_t ozmiResolveTime(ozmiObject* obj) {
  if (obj->timeStamp == 1) {
    int32_t time = 0;
    if (obj->physPath == nullptr || zvIsUrl(obj->physPath) ||
        zvFileInfo(obj->physPath, &time, nullptr, nullptr) != 0)
      time = 0;
    obj->timeStamp = time;
  }
  return obj->timeStamp;
}

ozmiObject* ozmiFindSortPlace(ozmiObject* parent, ozmiObject* obj) {
  if (!IsObject(parent) || !IsObject(obj)) return nullptr;
  const int mode = SortModeOf(parent);
  if (!Sorting(mode)) return nullptr;
  if (Indexed(parent)) return ObjectAt(parent->childIndex, PlaceOf(parent->childIndex, LiveKey(obj, mode)));
  return LinearSortPlace(parent, obj, mode);
}

int ozmiInsertChild(ozmiObject* parent, ozmiObject* obj, ozmiObject* sibling) {
  if (!IsObject(parent) || !IsObject(obj) || obj == parent || InChildList(obj))
    return ozmStFAILURE;
  if (sibling != nullptr && (!IsObject(sibling) || sibling->parent != parent ||
                             !InChildList(sibling)))
    return ozmStFAILURE;
  LinkInList(parent, obj, sibling);
  if (parent->childIndex != nullptr && parent->childIndex->enabled) {
    if (Indexed(parent)) {
      IndexInsert(parent, obj, sibling);
    } else {
      Disable(parent->childIndex);  // the database's sort mode changed
    }
  } else if (parent->childIndex == nullptr &&
             CountUpTo(parent, OZM_CHILD_INDEX_THRESHOLD + 1) > OZM_CHILD_INDEX_THRESHOLD) {
    Build(parent);
  }
  return ozmStSUCCESS;
}

int ozmiLinkObj(ozmiObject* obj) {
  if (!IsObject(obj) || !IsObject(obj->parent) || InChildList(obj)) return ozmStFAILURE;
  ozmiObject* parent = obj->parent;
  if (obj->timeStamp == 0) zvTimer(0, &obj->timeStamp);
  const int mode = SortModeOf(parent);
  if (Sorting(mode) && Indexed(parent)) {
    // The index finds the place once and enters the child there.
    ozmiChildIndex* index = parent->childIndex;
    ozmiChildNode* node = NewNode(obj, mode);
    const SortedPlace place = PlaceOf(index, node->Key());
    ozmiObject* sibling = ObjectAt(index, place);
    LinkInList(parent, obj, sibling);
    Enter(index, node, place, sibling);
  } else {
    ozmiObject* sibling = nullptr;
    if (parent->firstChild != nullptr && mode != 0) sibling = ozmiFindSortPlace(parent, obj);
    ozmiInsertChild(parent, obj, sibling);
  }
  obj->state = ozmStateNOTOPEN;
  if (parent->flags & ozmFlagMETADATA) parent->flags |= ozmFlagDIRTY;
  return ozmStSUCCESS;
}

int ozmiUnlinkObj(ozmiObject* obj) {
  if (!IsObject(obj)) return ozmStFAILURE;
  if (obj->parent != nullptr) {
    if (!InChildList(obj)) return ozmStFAILURE;
    Unlink(obj->parent, obj);
    return ozmStSUCCESS;
  }
  if (obj->cls == nullptr || obj->cls != ozmiGlobals.classMasterDb) return ozmStFAILURE;
  if (ozmDebugMask != 0)
    ozmTrace("Inventory: %d objects open in master database upon close.\n", CountOpen(obj));
  if (MasterTable* master = ozmiFindMaster(obj->name)) {
    master->rootObj = nullptr;
    master->rootObj2 = nullptr;
  }
  return ozmStSUCCESS;
}

namespace {

// Changes a key field of an indexed child: out of the index, change, back in.
template <class Change>
void Rekey(ozmiObject* obj, Change change) {
  ozmiObject* parent = obj->parent;
  const bool indexed = parent != nullptr && obj->indexNode != nullptr && Indexed(parent);
  if (!indexed) {
    change();
    return;
  }
  // A sorting parent's order may no longer hold: it is walked from now on.
  if (Sorting(parent->childIndex->mode)) {
    change();
    Disable(parent->childIndex);
    return;
  }
  RemoveFromNameIndex(parent->childIndex, obj->indexNode);
  change();
  obj->indexNode->lookupKey = LookupKey(obj->name, obj->modifier);
  AddToNameIndex(parent->childIndex, obj->indexNode);
}

}  // namespace

void ozmiObjSetName(ozmiObject* obj, const char* name) {
  if (obj == nullptr) return;
  Rekey(obj, [&] { ozmi::SetText(&obj->name, name); });
}

void ozmiObjSetModifier(ozmiObject* obj, const char* modifier) {
  if (obj == nullptr) return;
  Rekey(obj, [&] { ozmi::SetText(&obj->modifier, modifier); });
}

ozmiObject* ozmiFindChildByName(ozmiObject* parent, const char* name, const char* modifier,
                                ozmiObject* after, ozmiChildAcceptFn accept, void* arg) {
  if (!IsObject(parent)) return nullptr;
  if (after != nullptr && (!IsObject(after) || after->parent != parent)) return nullptr;
  const auto take = [&](ozmiObject* c) { return accept == nullptr || accept(c, arg) != 0; };
  if (Indexed(parent) && (after == nullptr || after->indexNode != nullptr)) {
    ozmiChildIndex* index = parent->childIndex;
    const auto it = index->byName.find(LookupKey(name, modifier));
    if (it == index->byName.end()) return nullptr;
    for (ozmiChildNode* c = it->second; c != nullptr; c = c->nextSame) {
      if (after != nullptr && !index->ListBefore(after->indexNode, c)) continue;
      if (take(c->obj)) return c->obj;
    }
    return nullptr;
  }
  for (ozmiObject* c = after ? after->younger : parent->firstChild; c != nullptr; c = c->younger)
    if (SameFolded(c->name, name) && SameFolded(c->modifier, modifier) && take(c)) return c;
  return nullptr;
}

int ozmiChildrenIndexed(const ozmiObject* parent) {
  return parent != nullptr && Indexed(parent) ? 1 : 0;
}

void ozmiFreeChildIndex(ozmiObject* obj) {
  if (obj == nullptr || obj->childIndex == nullptr) return;
  Disable(obj->childIndex);
  delete obj->childIndex;
  obj->childIndex = nullptr;
}
