// Pass-through pin groups of components, named once and kept until stale.
#include "model/nets/pass_through_internal.h"

#include "model/core/block.h"
#include "model/core/globals.h"

// Sorts a component's pass-through connections into groups of equally named pins, so that a walk
// entering at one can go on through the others. Of looks first among the groups this walk already
// holds. Failing that, GroupsOf turns to those kept on the component, and Build names the pins
// afresh when none there are current.
std::string PinLabelName(const pin* p) { return p->Label(); }

const std::vector<connection*>* PassThroughPeers::Of(const component* c, const connection* own) {
  if (c == nullptr || own == nullptr || own->p == nullptr || !own->p->IsPassThrough()) return nullptr;
  // Holding the shared groups here keeps the returned pointer valid for the whole walk, even if
  // the component's cache is rebuilt or dropped meanwhile.
  auto [entry, fresh] = inUse_.try_emplace(c);
  if (fresh) entry->second = GroupsOf(c);
  const PassThroughGroups& g = *entry->second;
  auto it = g.groupOf.find(own);
  return it == g.groupOf.end() ? nullptr : &g.groups[it->second];
}

std::shared_ptr<const PassThroughGroups> PassThroughPeers::GroupsOf(const component* c) const {
  // Without a current sheet a pin is named after its own block: not kept.
  const block* current = q_get_block();
  if (current == nullptr) return Build(c);
  const int sheet = current->GetSheetId();
  const uint64_t stamp = object::NamingStamp();
  std::shared_ptr<PassThroughCache>& slot = c->PassThroughSlot();
  if (slot == nullptr) slot = std::make_shared<PassThroughCache>();
  for (PassThroughCache::Entry& e : slot->entries) {
    if (e.rule != name_) continue;
    if (e.stamp != stamp || e.sheet != sheet) {
      e.groups = Build(c);
      e.stamp = stamp;
      e.sheet = sheet;
    }
    return e.groups;
  }
  slot->entries.push_back({name_, stamp, sheet, Build(c)});
  return slot->entries.back().groups;
}

std::shared_ptr<const PassThroughGroups> PassThroughPeers::Build(const component* c) const {
  auto g = std::make_shared<PassThroughGroups>();
  std::unordered_map<std::string, size_t> byName;
  for (connection* k = c->GetConnections(); k != nullptr; k = k->next) {
    if (k->p == nullptr || !k->p->IsPassThrough()) continue;
    // The index is taken before the group is appended, so pins named A, B, A land in groups 0, 1
    // and 0.
    auto [named, added] = byName.try_emplace(name_(k->p), g->groups.size());
    if (added) g->groups.emplace_back();
    g->groups[named->second].push_back(k);
    g->groupOf.emplace(k, named->second);
  }
  return g;
}
