// Sheet queries and the block-list cache. The cache's entries are tracked
// block pointers: a block that ends elsewhere leaves a null entry, never a
// dangling one, and freeing the list gives each block up the normal way.
#include "dbload/sheet_queries.h"

#include <iterator>
#include <list>
#include <memory>
#include <unordered_map>

#include "dbload/db_access.h"
#include "dbload/hierarchy_path.h"
#include "dbload/load_seams.h"
#include "dbload/yg_block_list_internal.h"
#include "dbload/yg_database.h"
#include "dbload/yg_state_internal.h"
#include "model/core/block.h"
#include "model/core/name_compare.h"
#include "model/core/block_refs.h"
#include "model/core/globals.h"
#include "model/core/host_interfaces.h"
#include "model/core/sheet_name.h"
#include "model/core/text.h"
#include "model/nets/net.h"
#include "runtime/ascii.h"

using namespace ::Pellan;
using Qrl::Pellan::GetYgState;

namespace {

// ---- The block list ----

struct Entry {
  // Built by ygBlockLoad as "kind:name:sheet", so kind 2, name "TOP", sheet 1 gives "2:TOP:1".
  std::string key;
  block* b = nullptr;  // tracked: null once the block ended
};

// The entries live in a std::list because the address of each Entry::b is registered with the
// block tracking, and byKey and the cursor hold iterators. List nodes never move, so all of these
// stay valid when newer entries are pushed to the front.
struct BlockList {
  std::list<Entry> entries;  // newest first
  // Kind, name and sheet; blocks of several libraries may share one.
  std::unordered_multimap<std::string, std::list<Entry>::iterator> byKey;
  // The end iterator stands for "no current block".
  std::list<Entry>::iterator cursor = entries.end();

  // Only forgets the entries; it gives no block up. Untracking has to come before entries.clear(),
  // since the tracking would otherwise keep addresses inside freed list nodes. The cursor is reset
  // because clearing invalidates an iterator to an entry.
  void Clear() {
    for (Entry& e : entries) Qrl::Model::UntrackBlockPointer(&e.b);
    entries.clear();
    byKey.clear();
    cursor = entries.end();
  }
};

// The list is allocated and never deleted, so no destructor ends it while other static objects are
// still being destroyed at exit.
BlockList& List() {
  static BlockList* list = new BlockList;  // kept to the process's end
  return *list;
}

// Null has two meanings: the cursor is at the end, or the entry's block has ended while the entry
// is still listed.
block* AtCursor() {
  BlockList& l = List();
  return l.cursor == l.entries.end() ? nullptr : l.cursor->b;
}

// ---- Finding database blocks ----

ContainerT<ISnapshot const> Locked() { return ContainerT<ISnapshot const>(GetYgState().lockedSnapshot); }

// The name is searched without regard to letter case, and the first hit is taken when there are
// several. The index list must be tested for empty before found[0] is read. Without an open
// database the answer is false before the snapshot is touched.
bool FindYgBlock(const std::string& name, ContainerT<IBlock const>& out) {
  if (!GetYgState().database) return false;
  const ContainerT<ISnapshot const> snapshot = Locked();
  ListT<BlockInfo> found;
  IUIDManager manager;
  if (!snapshot->FindBlock(found, name, BitContainerT<ESearchParams>{eSearchDefault, eSearchIgnoreCase}) ||
      found.empty() || !snapshot->GetUIDManager(manager))
    return false;
  return manager.GetBlock(out, found[0].index).IsSuccess();
}

// Resolves the path, with "\" between its levels, to a list of Indexes. The last one is the
// deepest level and must be a component; the block wanted is that component's child block.
bool FindHierBlock(const std::string& path, const std::string& topName, ContainerT<IBlock const>& out) {
  if (!GetYgState().database) return false;
  ListT<Index> indexes;
  if (!Qrl::PathResolver::getHierarchyIndexes(GetYgState().snapshot, path, topName, "\\", eCompTypeAny, indexes) ||
      indexes.empty() || indexes.back().GetType() != eObjComp)
    return false;
  IUIDManager manager;
  ContainerT<IComp const> comp;
  return Locked()->GetUIDManager(manager) && manager.GetComp(comp, indexes.back()) && comp->GetChildBlock(out) &&
         out.IsValid();
}

// A failed listing and a block without sheet groups both count as 0.
int CountSheets(const ContainerT<IBlock const>& b) {
  ListT<GroupInfo> groups;
  return b->GetListOwnedGroups(groups, eGroupTypeSheet) ? int(groups.size()) : 0;
}

// A single-sheet block has the one sheet "ICT" of id -1.
bool CollectSheetNames(const ContainerT<IBlock const>& b, std::set<std::string>& names) {
  // Names are added to what the set already holds. The type is asked first, so a block that is not
  // of the sheets type succeeds without any group being listed, while one of the sheets type with
  // no groups is a failure.
  BitContainerT<EBlockType> types;
  if (!b->GetType(types)) return false;
  if (!types.Contains(eBlockTypeSheets)) {
    names.insert("ICT");
    return true;
  }
  ListT<GroupInfo> groups;
  if (!b->GetListOwnedGroups(groups, eGroupTypeSheet) || groups.empty()) return false;
  for (const GroupInfo& g : groups) names.insert(g.name);
  return true;
}

// Works like CollectSheetNames, but each group has to be opened to read its "ID".
bool CollectSheetIds(const ContainerT<IBlock const>& b, std::set<int>& ids) {
  BitContainerT<EBlockType> types;
  if (!b->GetType(types)) return false;
  if (!types.Contains(eBlockTypeSheets)) {
    ids.insert(-1);
    return true;
  }
  ListT<GroupInfo> groups;
  if (!b->GetListOwnedGroups(groups, eGroupTypeSheet) || groups.empty()) return false;
  IUIDManager manager;
  if (!Locked()->GetUIDManager(manager)) return false;
  for (const GroupInfo& g : groups) {
    ContainerT<IGroup const> group;
    if (!manager.GetGroup(group, g.index)) {
      // A partial set would look complete to the caller, so one group that cannot be opened
      // empties the set, including ids that were in it before the call.
      ids.clear();
      return false;
    }
    std::string value;
    group->GetAttribute(Qrl::Pellan::MangledName("ID"), value);
    // A sheet with an empty "ID" is left out and the call still succeeds, so the set can be
    // smaller than the number of sheets.
    if (!value.empty()) ids.insert(Qrl::ParseInt(value.c_str()));
  }
  return true;
}

// The sizes are compared first, which keeps b[i] in range in the loop.
bool EqualsIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ascii::ToLower(a[i]) != ascii::ToLower(b[i])) return false;
  return true;
}

}  // namespace

// ---- The block list ----

block* ygFirstBlock(void) {
  // Starts a walk at the newest entry. On an empty list begin() equals end(), so the result is
  // null.
  List().cursor = List().entries.begin();
  return AtCursor();
}

block* ygNextBlock(void) {
  BlockList& l = List();
  // Stepping past the end iterator is undefined, so the cursor stays there and further calls
  // return null until ygFirstBlock restarts the walk. A block added during the walk goes to the
  // front and is not visited.
  if (l.cursor != l.entries.end()) ++l.cursor;
  return AtCursor();
}

void ygFreeBlocks(void) {
  BlockList& l = List();
  // The entries stay tracked while blocks are given up: a symbol that ends
  // with the last sheet placing it reads null here, never dangling.
  for (Entry& e : l.entries) {
    // The null test is made afresh for each entry because giving up an earlier block can end a
    // later one. A block that has already left its kind's list is not removed a second time.
    if (e.b != nullptr && qjBlockInKindList(e.b)) qjBlockRemoveFromDTBlockList(e.b);
  }
  l.Clear();
}

// Unlike ygFreeBlocks this leaves the blocks themselves alone. The next ygBlockLoad of the same
// key finds no entry and makes a new block.
void ygClearBlockContainers(void) { List().Clear(); }

// A copy of the list at this moment, newest first, without ended blocks. The returned pointers are
// neither tracked nor given a reference here, so they do not turn null when a block ends later.
std::vector<block*> Qrl::Pellan::ListedBlocks() {
  std::vector<block*> blocks;
  for (const Entry& e : List().entries)
    if (e.b != nullptr) blocks.push_back(e.b);
  return blocks;
}

// Works in three steps: drop the dead entries of the key, look for a live one whose library fits,
// and otherwise make and list a new block. A null name counts as an empty one.
block* ygBlockLoad(int kind, const char* library, const char* name, int sheet, int, int*) {
  BlockList& l = List();
  const std::string shown = name != nullptr ? name : "";
  std::string fullKey = std::to_string(kind) + ":" + shown + ":" + std::to_string(sheet);
  // A block whose entry's block ended is made afresh.
  auto range = l.byKey.equal_range(fullKey);
  for (auto it = range.first; it != range.second;) {
    if (it->second->b != nullptr) {
      ++it;
      continue;
    }
    // The order matters: the address is untracked while its node exists, the node is erased
    // through the iterator in the map, and the map entry goes last because it holds that iterator.
    Qrl::Model::UntrackBlockPointer(&it->second->b);
    l.entries.erase(it->second);
    it = l.byKey.erase(it);
  }
  // The block of the library asked for; a request without library, or a
  // block made without one, takes the first of the name. Two libraries'
  // sheets of one name are two blocks: one would hold both files.
  const std::string wanted = library != nullptr ? library : "";
  // Looked up again because the first range may begin at an entry just erased. Every entry left
  // under the key now has a block, so the loop can use it without a null test.
  range = l.byKey.equal_range(fullKey);
  for (auto it = range.first; it != range.second; ++it) {
    const char* has = it->second->b->GetLibrary();
    if (wanted.empty() || has == nullptr || *has == '\0' || model_names::EqualNoCase(has, wanted))
      return q_copy_block(it->second->b);
  }
  // Without a newBlock function, or when it returns null, nothing is listed and the caller gets
  // null, so a later request tries again.
  const auto& newBlock = Qrl::Pellan::GetLoadSeams().newBlock;
  block* b = newBlock ? newBlock(kind, library, shown.c_str(), sheet) : nullptr;
  if (b == nullptr) return nullptr;
  l.entries.push_front(Entry{fullKey, b});
  // The pointer is tracked only once it sits in its list node. Tracking the temporary Entry would
  // register an address that is gone after the push.
  Qrl::Model::TrackBlockPointer(&l.entries.front().b);
  l.byKey.emplace(fullKey, l.entries.begin());
  return q_copy_block(b);
}

// Two passes: labels first, then the nets left at id 0. With count 3 and nets labelled 7,
// unlabelled with id 0, and labelled 4, the used ids are 1 to 4 and 7, so the middle net gets 5
// and the largest is 7.
int ygReassignNetIds(block* b, int count) {
  std::set<int32_t> used;
  // Reserves 1 to count against the second pass only; a label may still claim an id in that range.
  for (int i = 1; i <= count; ++i) used.insert(i);
  int result = 0;
  int32_t largest = 0;
  std::vector<net*> nets;
  for (object* o : b->GetObjects()) {
    // The first null object ends the walk.
    if (o == nullptr) break;
    if (o->GetType() != OBJ_NET && o->GetType() != OBJ_WIRE) continue;
    net* n = static_cast<net*>(o);
    nets.push_back(n);
    const text* first = n->GetFirstText();
    // A net whose first text is not a label keeps its id here, and the second pass numbers it only
    // when that id is 0.
    if (first == nullptr || first->GetType() != OBJ_LABEL) continue;
    const int id = ParseNetIdFromLabel(first->GetString().c_str());
    // A malformed label is remembered for the return value but does not stop the work; its net is
    // set to 0 below and gets a free id like the others.
    if (id == -1) result = -1;
    if (id <= 0) {
      n->SetId(object::Id(0));
    } else {
      n->SetId(object::Id(id));
      used.insert(id);
      largest = std::max(largest, int32_t(id));
    }
  }
  // Runs after all labels are read, so that a free id cannot be one that a later net's label
  // claims. The counter only rises, and the first id tried is 1.
  int32_t next = 0;
  for (net* n : nets) {
    if (n->GetId().Value() != 0) continue;
    do ++next;
    while (used.count(next) != 0);
    n->SetId(object::Id(next));
    used.insert(next);
    largest = std::max(largest, next);
  }
  b->SetLastObjectId(largest);
  return result;
}

bool ygCheckBlockGroup(const char* name, int number) {
  // Has to come first, because the database handle is dereferenced below without a test.
  Qrl::Pellan::RequireOpenDatabase();
  Qrl::Pellan::YgState& g = GetYgState();
  ContainerT<ISnapshot const> snapshot;
  // Asks for the snapshot by its name, not for the locked one that the sheet queries below use.
  ThrowIfFailed(g.database->GetSnapshotByName(snapshot, g.snapshotName));
  std::string wanted = name != nullptr ? name : "";
  if (wanted.find(':') != std::string::npos) {
    std::string converted = "(";
    // The opening bracket is put in front and each colon becomes ")_", so "std:nand2" turns into
    // "(std)_nand2". A name without a colon is searched as given.
    for (char c : wanted) converted += c == ':' ? std::string(")_") : std::string(1, c);
    wanted = converted;
  }
  // Sheets are matched by their name as decimal text, not by "ID": number 2 matches "2" but not
  // "02".
  const std::string sheet = std::to_string(number);
  const ListT<BlockInfo> blocks = Qrl::Pellan::ThrowingCall(snapshot, &ISnapshot::GetListBlocks);
  for (const BlockInfo& info : blocks) {
    if (!EqualsIgnoringCase(info.name, wanted)) continue;
    ListT<GroupInfo> groups;
    ThrowIfFailed(snapshot->GetListOwnedGroupsForObject(groups, info.index, eGroupTypeSheet));
    // A matching block without the sheet does not end the search, since names differing only in
    // letter case all match.
    for (const GroupInfo& group : groups)
      if (group.name == sheet) return true;
  }
  return false;
}

// ---- Sheets ----

int getSheetCount(const std::string& blockName) {
  ContainerT<IBlock const> b;
  return FindYgBlock(blockName, b) ? CountSheets(b) : 0;
}

std::string getSheetName(const std::string& blockName, int sheetId) {
  ContainerT<IBlock const> b;
  if (!FindYgBlock(blockName, b)) return std::string();
  // The throwing calls in here end the search at the first failure, and the handler turns that
  // into the same empty name as an id that is not found.
  try {
    const IUIDManager manager = Qrl::Pellan::ThrowingCall(Locked(), &ISnapshot::GetUIDManager);
    const ListT<GroupInfo> groups = Qrl::Pellan::ThrowingCall(b, &IBlock::GetListOwnedGroups, eGroupTypeSheet);
    for (const GroupInfo& g : groups) {
      ContainerT<IGroup const> group;
      ThrowIfFailed(manager.GetGroup(group, g.index));
      std::string value;
      group->GetAttribute(Qrl::Pellan::MangledName("ID"), value);
      // The empty test comes first so that a sheet without an "ID" cannot match through whatever
      // number an empty text parses to.
      if (!value.empty() && Qrl::ParseInt(value.c_str()) == sheetId) return g.name;
    }
  } catch (const Result&) {
  }
  return std::string();
}

// When the block is not found the set is left untouched.
bool getSheetNames(const std::string& blockName, std::set<std::string>& names) {
  ContainerT<IBlock const> b;
  return FindYgBlock(blockName, b) && CollectSheetNames(b, names);
}

bool getSheetIDs(const std::string& blockName, std::set<int>& ids) {
  ContainerT<IBlock const> b;
  return FindYgBlock(blockName, b) && CollectSheetIds(b, ids);
}

int getHierBlockSheetCount(const std::string& path, const std::string& topName) {
  ContainerT<IBlock const> b;
  return FindHierBlock(path, topName, b) ? CountSheets(b) : 0;
}

bool getHierBlockSheetNames(const std::string& path, const std::string& topName, std::set<std::string>& names) {
  ContainerT<IBlock const> b;
  return FindHierBlock(path, topName, b) && CollectSheetNames(b, names);
}

bool getHierBlockSheetIDs(const std::string& path, const std::string& topName, std::set<int>& ids) {
  ContainerT<IBlock const> b;
  return FindHierBlock(path, topName, b) && CollectSheetIds(b, ids);
}

void getNetNames(const std::string& blockName, std::vector<std::string>& names) {
  ContainerT<IBlock const> b;
  if (!FindYgBlock(blockName, b)) return;
  IteratorT<INet const> nets;
  if (!b->GetIterNets(nets)) return;
  for (; nets.IsValid(); ++nets) {
    std::string label;
    nets->GetLabel(label);
    // Each net walked adds one entry, even with an empty label, and equal labels are added
    // repeatedly. Names already in the vector stay.
    names.push_back(label);
  }
}

// ---- Bus contents ----

Qrl::BusContents& ygBusContentsStore(void) {
  static Qrl::BusContents* store = new Qrl::BusContents;  // kept to the process's end
  return *store;
}

// Adds the bus or replaces its contents; other buses stay.
void ygUpdateBusContents(const std::string& bus, const std::string& contents) {
  ygBusContentsStore().GetMap()[bus] = contents;
}
// Replaces the whole map, so buses missing from `contents` are gone afterwards.
void ygUpdateBusContents(const std::map<std::string, std::string>& contents) {
  ygBusContentsStore().GetMap() = contents;
}
void ygClearBusContents(void) { ygBusContentsStore().GetMap().clear(); }
void ygCallUpdateBusContents(const std::string& bus, const std::string& contents) {
  ygUpdateBusContents(bus, contents);
}
void ygCallUpdateBusContents(const std::map<std::string, std::string>& contents) { ygUpdateBusContents(contents); }
void ygCallClearBusContents(void) { ygClearBusContents(); }

namespace {
// The block-list interface's group check, as its table of operations asks.
const bool g_seamSet = [] {
  // Installed during static initialisation; g_seamSet exists only so that its initialiser runs.
  Qrl::Pellan::GetLoadSeams().checkBlockGroup = [](const char* name, int number) {
    return ygCheckBlockGroup(name, number);
  };
  return true;
}();
}  // namespace
