// Net groups of a block: graphs that link a block's graphical nets by their
// names and joined-net lists, cached per block between the stores that use
// them. A group is stale once the block's nets changed under it.
//
// A group holds one entry per graphical net reached from a database net's
// graphical nets through joined-net lists, and one name node per name the
// entries carry. Name nodes are linked when one entry carries both names or
// when two joined entries carry them; the graphical nets that belong together
// are the members of one connected set of name nodes. Every walk is
// iterative: chains of any length cost no stack.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/buses/bus_signals.h"
#include "platform/db/pellan_access.h"
#include "runtime/export.h"

namespace Qrl::Pellan {

class CachedBlock;
struct BlockContext;
struct NetNameNode;

// One graphical net of a group.
struct LINTARA_API NetGroupEntry {
  ::Pellan::Index index;
  std::vector<::Pellan::Index> pins;  // the pins its joints touch
  std::string mainName;               // its label up to the first "|"
  std::vector<std::string> joinedNames;
  std::set<NetGroupEntry*> links;     // the entries it is joined with
  std::set<NetNameNode*> names;       // the name nodes it is registered under
};

// One name of a group.
struct LINTARA_API NetNameNode {
  std::string name;
  std::vector<NetGroupEntry*> members;
  std::set<NetNameNode*> adjacent;
  uint32_t ordinal = 0;  // numbers the nodes of one build densely from 0
};

class NetGroup;

// The groups of one block by the graphical nets they hold, so that finding a
// net's group does not walk every group: each group enters its entries as it
// gains them and takes them out as it loses them or goes.
class LINTARA_API NetGroupIndex {
 public:
  // The earliest made group holding the graphical net, or null.
  NetGroup* First(const ::Pellan::Index& qrlNet) const;
  void Add(const ::Pellan::Index& qrlNet, NetGroup* group);
  void Remove(const ::Pellan::Index& qrlNet, NetGroup* group);
  // A number for the next group, in the order groups are made.
  uint64_t NextOrder() noexcept { return nextOrder_++; }

 private:
  std::unordered_map<uint64_t, std::vector<NetGroup*>> byNet_;
  uint64_t nextOrder_ = 0;
};

class LINTARA_API NetGroup {
 public:
  NetGroup() = default;
  NetGroup(const NetGroup&) = delete;
  NetGroup& operator=(const NetGroup&) = delete;
  virtual ~NetGroup();

  // ---- State ----
  // True when made; false once marked stale (to be rebuilt before use).
  bool IsValid() const noexcept { return valid_; }
  void MarkStale() noexcept { valid_ = false; }

  // ---- Index ----
  // Enters the group's entries, now and to come, in `index` (which must
  // outlive the group or the group's leaving it).
  void JoinIndex(NetGroupIndex& index);
  // Takes the group's entries out of its index; it is found no more.
  void LeaveIndex() noexcept;
  uint64_t Order() const noexcept { return order_; }

  // ---- Entries ----
  // The entry of a graphical net, or null.
  NetGroupEntry* FindEntry(const ::Pellan::Index& index) const;
  // A new entry (or the existing one) for the graphical net; the record's
  // fields are the caller's to fill.
  NetGroupEntry& AddEntry(const ::Pellan::Index& index, bool* added = nullptr);
  // Drops the entry with its links and registrations.
  void RemoveEntry(const ::Pellan::Index& index);
  const std::map<::Pellan::Index, std::unique_ptr<NetGroupEntry>>& GetEntries() const noexcept { return entries_; }
  // Joins two entries both ways (nothing for an entry with itself).
  static void Link(NetGroupEntry& a, NetGroupEntry& b);
  static void Unlink(NetGroupEntry& a, NetGroupEntry& b);

  // ---- Name graph ----
  // The node of the name (compared as signal names), made when missing.
  NetNameNode& FindOrCreateNameNode(const std::string& name);
  NetNameNode* FindNameNode(const std::string& name) const;
  // Registers the entry under the name and links that node with the
  // entry's other nodes.
  void AddEntryToName(const std::string& name, NetGroupEntry& entry);
  // Drops every name node and every entry's registrations.
  void ClearNames() noexcept;
  // Registers every entry under its main and joined names and links the
  // names of joined entries.
  void BuildNameGraph();
  // The graphical nets whose names are connected with the start's main name
  // (start empty or without entry: the entry with the smallest Index); none
  // for a group without entries.
  void CollectNameComponent(const ::Pellan::Index& start, std::set<::Pellan::Index>& out) const;
  size_t GetNameCount() const noexcept { return names_.size(); }

 private:
  std::map<::Pellan::Index, std::unique_ptr<NetGroupEntry>> entries_;
  // Keyed by the signal-name key under the bracket style read when the
  // first node was made: one key per name, not one per comparison.
  std::string KeyOf(const std::string& name) const;
  std::unordered_map<std::string, std::unique_ptr<NetNameNode>> names_;
  std::string style_;
  uint32_t nextOrdinal_ = 0;
  bool valid_ = true;
  NetGroupIndex* index_ = nullptr;
  uint64_t order_ = 0;
};

// The groups of one block, in the order they were made.
using NetGroupList = std::list<std::unique_ptr<NetGroup>>;

// destroy: every group deleted and the list emptied; otherwise every group
// marked stale and kept.
LINTARA_API void ResetNetGroups(NetGroupList& groups, bool destroy) noexcept;

// ---- Building from the database ----
// The entry of the graphical net, made from its cached record when missing,
// with the entries of every graphical net its joined-net lists reach (a
// joined net that no longer exists is left out). Failures thrown.
LINTARA_API NetGroupEntry& AddGraphicalNet(NetGroup& group, const ::Pellan::Index& qrlNet, const BlockContext& context);
// Main names taken again from the cached records; the name graph dropped.
LINTARA_API void RefreshNetGroup(NetGroup& group, CachedBlock& cached);

}  // namespace Qrl::Pellan
