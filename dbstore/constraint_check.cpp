// Constraint-aware choice of the net that survives a merge.
#include "dbstore/constraint_check.h"

#include <string>

#include "dbload/db_access.h"
#include "dbstore/object_holder.h"
#include "platform/constraints/tamsin.h"
#include "platform/db/pellan_path.h"

namespace Qrl::Pellan {

bool NetHasNonDefaultConstraints(const BlockContext& context, const ::Pellan::ContainerT<::Pellan::INet const>& net) {
  if (!context.path.IsValid()) return false;
  ::Pellan::Index pathIndex;
  if (!context.path->GetIndex(pathIndex).IsSuccess()) return false;
  ::Pellan::ContainerT<::Pellan::IFlatNet const> flat;
  (void)net->GetFlatNetInPath(flat, pathIndex);  // an invalid flat net means no constraints
  if (!flat.IsValid()) return false;

  ::Pellan::ListT<::Pellan::Index> flatNets;
  ::Pellan::Index flatIndex;
  ::Pellan::ThrowIfFailed(flat->GetIndex(flatIndex));
  flatNets.Add(flatIndex);

  // The constraints live with the block at the top of the path: the net's own
  // block for a top path, else the parent of the path's first component.
  ::Pellan::ListT<::Pellan::Index> chain;
  (void)context.path->GetListHierarchyIndexes(chain);
  ::Pellan::ContainerT<::Pellan::IBlock const> block;
  if (chain.empty()) {
    (void)net->GetParentBlock(block);
  } else {
    (void)GetCompByIndex(context.snapshot, chain.front())->GetParentBlock(block);
  }
  const std::string name = GetBlockName(block);
  return STamsin::HasNonDefaultConstraints(flatNets, context.snapshot, name);
}

IndexSet::const_iterator ChooseSurvivingNet(const BlockContext& context, const IndexSet& nets) {
  IndexSet::const_iterator best = nets.end();
  int bestPins = -1;
  bool bestConstrained = false;
  for (auto it = nets.begin(); it != nets.end(); ++it) {
    const ::Pellan::ContainerT<::Pellan::INet const> net =
        context.holder != nullptr ? context.holder->Get<::Pellan::INet>(*it) : GetNetByIndex(context.snapshot, *it);
    const bool constrained = NetHasNonDefaultConstraints(context, net);
    ::Pellan::IteratorT<::Pellan::IPin const> pins;
    ::Pellan::ThrowIfFailed(net->GetIterPinsConnected(pins));
    int count = 0;
    for (; pins.IsValid(); ++pins) ++count;

    if (bestConstrained) {
      if (constrained && count > bestPins) {
        best = it;
        bestPins = count;
      }
    } else if (count > bestPins || constrained) {
      best = it;
      bestPins = count;
      bestConstrained = constrained;
    }
  }
  return best;
}

}  // namespace Qrl::Pellan
