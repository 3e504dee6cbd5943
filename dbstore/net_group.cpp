/*
 * Keeps the graph that tells which graphical nets belong together. AddGraphicalNet fills a group
 * with entries from cached records, BuildNameGraph turns their names and links into connected name
 * nodes, and CollectNameComponent walks those nodes. The group owns entries and nodes through its
 * maps, while they refer to each other by raw pointers, so whatever removes one must also clear
 * the pointers to it. BuildNameGraph adds to what is there, so a group used again goes through
 * ClearNames first.
 */
#include "dbstore/net_group.h"

#include <algorithm>

#include "dbload/db_access.h"
#include "dbstore/block_cache.h"
#include "dbstore/net_store.h"
#include "dbstore/store_jobs.h"
#include "model/nets/net_texts.h"

namespace Qrl::Pellan {

using ::Pellan::ContainerT;
using ::Pellan::Index;

// The index holds raw pointers to groups, so they are taken out while entries_ still exists to
// name the keys.
NetGroup::~NetGroup() { LeaveIndex(); }

// ---- Index ----

NetGroup* NetGroupIndex::First(const Index& qrlNet) const {
  auto it = byNet_.find(qrlNet.ToUInt64());
  if (it == byNet_.end() || it->second.empty()) return nullptr;
  // The list is in the order groups gained this net, which can differ from the order they were
  // made: a list holding orders 3 and 1 yields group 1.
  return *std::min_element(it->second.begin(), it->second.end(),
                           [](const NetGroup* a, const NetGroup* b) { return a->Order() < b->Order(); });
}

void NetGroupIndex::Add(const Index& qrlNet, NetGroup* group) { byNet_[qrlNet.ToUInt64()].push_back(group); }

void NetGroupIndex::Remove(const Index& qrlNet, NetGroup* group) {
  auto it = byNet_.find(qrlNet.ToUInt64());
  if (it == byNet_.end()) return;
  std::erase(it->second, group);
  if (it->second.empty()) byNet_.erase(it);
}

void NetGroup::JoinIndex(NetGroupIndex& index) {
  // Leaving first keeps the group from being listed twice or in two indexes. Each join also takes
  // a new order number.
  LeaveIndex();
  index_ = &index;
  order_ = index.NextOrder();
  for (const auto& [qrlNet, entry] : entries_) index.Add(qrlNet, this);
}

void NetGroup::LeaveIndex() noexcept {
  if (index_ == nullptr) return;
  for (const auto& [qrlNet, entry] : entries_) index_->Remove(qrlNet, this);
  index_ = nullptr;
}

void ResetNetGroups(NetGroupList& groups, bool destroy) noexcept {
  if (destroy) {
    // Each group's destructor leaves its index, so the index must still be alive here.
    groups.clear();
    return;
  }
  // Marking frees nothing, so a caller in the middle of using a group, as SplitNet is, keeps a
  // good reference.
  for (const std::unique_ptr<NetGroup>& group : groups) group->MarkStale();
}

// ---- Entries ----

NetGroupEntry* NetGroup::FindEntry(const Index& index) const {
  auto it = entries_.find(index);
  return it == entries_.end() ? nullptr : it->second.get();
}

NetGroupEntry& NetGroup::AddEntry(const Index& index, bool* added) {
  std::unique_ptr<NetGroupEntry>& slot = entries_[index];
  // A missing key has just been given a null pointer by the map, which is how a new entry is
  // recognised.
  if (added) *added = !slot;
  if (!slot) {
    slot = std::make_unique<NetGroupEntry>();
    slot->index = index;
    if (index_ != nullptr) index_->Add(index, this);
  }
  return *slot;
}

void NetGroup::RemoveEntry(const Index& index) {
  auto it = entries_.find(index);
  if (it == entries_.end()) return;
  NetGroupEntry& entry = *it->second;
  // Links are kept on both sides, so this set names exactly the entries that point back here.
  for (NetGroupEntry* linked : entry.links) linked->links.erase(&entry);
  for (NetNameNode* node : entry.names) std::erase(node->members, &entry);
  if (index_ != nullptr) index_->Remove(index, this);
  // Last, because the caller may pass the entry's own index by reference, as AddGraphicalNet does,
  // and it dies with the entry.
  entries_.erase(it);
}

void NetGroup::Link(NetGroupEntry& a, NetGroupEntry& b) {
  if (&a == &b) return;
  a.links.insert(&b);
  b.links.insert(&a);
}

void NetGroup::Unlink(NetGroupEntry& a, NetGroupEntry& b) {
  a.links.erase(&b);
  b.links.erase(&a);
}

// ---- Name graph ----

std::string NetGroup::KeyOf(const std::string& name) const { return SignalNameKey(name, style_); }

NetNameNode* NetGroup::FindNameNode(const std::string& name) const {
  auto it = names_.find(KeyOf(name));
  return it == names_.end() ? nullptr : it->second.get();
}

NetNameNode& NetGroup::FindOrCreateNameNode(const std::string& name) {
  // The style is fixed while nodes exist; changing it then would make their keys impossible to
  // find.
  if (names_.empty()) style_ = GetProjectBracketStyle();
  std::unique_ptr<NetNameNode>& slot = names_[KeyOf(name)];
  if (!slot) {
    slot = std::make_unique<NetNameNode>();
    slot->name = name;
    slot->ordinal = nextOrdinal_++;
  }
  return *slot;
}

namespace {

void Adjoin(NetNameNode& a, NetNameNode& b) {
  if (&a == &b) return;
  a.adjacent.insert(&b);
  b.adjacent.insert(&a);
}

}  // namespace

void NetGroup::AddEntryToName(const std::string& name, NetGroupEntry& entry) {
  NetNameNode& node = FindOrCreateNameNode(name);
  // A joined name may equal the main name; without this check the entry would be a member of the
  // node twice.
  if (entry.names.count(&node) != 0) return;
  // The entry's nodes are connected already: joining one joins them all.
  if (!entry.names.empty()) Adjoin(node, **entry.names.begin());
  entry.names.insert(&node);
  node.members.push_back(&entry);
}

void NetGroup::ClearNames() noexcept {
  // Entries point into names_, so their registrations go together with the nodes. Entry links,
  // pins and name strings stay for the next build.
  for (auto& [index, entry] : entries_) entry->names.clear();
  names_.clear();
  nextOrdinal_ = 0;
}

void NetGroup::BuildNameGraph() {
  for (auto& [index, entry] : entries_) {
    AddEntryToName(entry->mainName, *entry);
    for (const std::string& joined : entry->joinedNames) AddEntryToName(joined, *entry);
  }
  // Joined entries belong together whatever they are called.
  for (auto& [index, entry] : entries_) {
    // A second pass, because by now each entry's main name has a node and both lookups can be
    // dereferenced.
    NetNameNode* own = FindNameNode(entry->mainName);
    for (NetGroupEntry* linked : entry->links) Adjoin(*own, *FindNameNode(linked->mainName));
  }
}

void NetGroup::CollectNameComponent(const Index& start, std::set<Index>& out) const {
  if (entries_.empty()) return;
  const NetGroupEntry* first = start.IsEmpty() ? nullptr : FindEntry(start);
  if (first == nullptr) first = entries_.begin()->second.get();
  const NetNameNode* origin = FindNameNode(first->mainName);
  if (origin == nullptr) return;  // no name graph built
  // Ordinals run from 0 without gaps, so a plain array can mark visited nodes. With entry X named
  // A and joined name B, and entry Y named B, a start at X visits A and B and yields X and Y.
  std::vector<char> seen(nextOrdinal_, 0);
  std::vector<const NetNameNode*> stack{origin};
  seen[origin->ordinal] = 1;
  while (!stack.empty()) {
    const NetNameNode* node = stack.back();
    stack.pop_back();
    for (const NetGroupEntry* member : node->members) out.insert(member->index);
    for (const NetNameNode* next : node->adjacent) {
      if (seen[next->ordinal]) continue;
      seen[next->ordinal] = 1;
      stack.push_back(next);
    }
  }
}

// ---- Building from the database ----

NetGroupEntry& AddGraphicalNet(NetGroup& group, const Index& qrlNet, const BlockContext& context) {
  CachedBlock& cached = context.GetCachedBlock();
  bool added = false;
  NetGroupEntry& root = group.AddEntry(qrlNet, &added);
  // An entry already present is returned as it is, without reading its record again.
  if (!added) return root;
  // Entries are entered before their links are made, so a joined-net cycle
  // stops at an entry already present.
  std::vector<NetGroupEntry*> pending{&root};
  while (!pending.empty()) {
    NetGroupEntry* entry = pending.back();
    pending.pop_back();
    ::Pellan::NetDataQrl record;
    try {
      record = cached.GetNetData(entry->index);  // a copy: later reads may refill the cache
    } catch (const ::Pellan::Result& failed) {
      // A joined-net list naming a removed graphical net must not block
      // every later store of its net: that link is dropped.
      if (entry == &root || failed.GetErrorCode() != ::Pellan::eCodeNoObject) throw;
      // Also removes the link from the entry that named it, so no pointer to the freed entry
      // remains.
      group.RemoveEntry(entry->index);
      continue;
    }
    CollectNetPins(context, record, entry->pins);
    entry->mainName = GetLabelMainName(record.name);
    entry->joinedNames.assign(record.joinedNames.begin(), record.joinedNames.end());
    for (const Index& joined : record.joinedNets) {
      if (joined.IsEmpty()) continue;
      bool fresh = false;
      NetGroupEntry& other = group.AddEntry(joined, &fresh);
      // Linked even when the entry is not new: lists where A names B and B names A give one link,
      // and a one-sided list still joins both ways.
      NetGroup::Link(*entry, other);
      if (fresh) pending.push_back(&other);
    }
  }
  return root;
}

void RefreshNetGroup(NetGroup& group, CachedBlock& cached) {
  // Pins, joined names and links keep the values they had when the entry was filled. The nodes
  // were keyed by the old names, so they are dropped afterwards.
  for (const auto& [index, entry] : group.GetEntries()) entry->mainName = GetLabelMainName(cached.GetNetData(index).name);
  group.ClearNames();
}

}  // namespace Qrl::Pellan
