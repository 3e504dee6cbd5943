// Pass-through pin groups of components, named once per walk.
#include "model/nets/pass_through_internal.h"

std::string PinLabelName(const pin* p) { return p->Label(); }

const std::vector<connection*>* PassThroughPeers::Of(const component* c, const connection* own) {
  if (c == nullptr || own == nullptr || own->p == nullptr || !own->p->IsPassThrough()) return nullptr;
  auto [entry, fresh] = byComponent_.try_emplace(c);
  Groups& g = entry->second;
  if (fresh) {
    std::unordered_map<std::string, size_t> byName;
    for (connection* k = c->GetConnections(); k != nullptr; k = k->next) {
      if (k->p == nullptr || !k->p->IsPassThrough()) continue;
      auto [named, added] = byName.try_emplace(name_(k->p), g.groups.size());
      if (added) g.groups.emplace_back();
      g.groups[named->second].push_back(k);
      g.groupOf.emplace(k, named->second);
    }
  }
  auto it = g.groupOf.find(own);
  return it == g.groupOf.end() ? nullptr : &g.groups[it->second];
}
