// Which of several database nets survives when a store merges them: a net
// whose flat net carries non-default constraints wins over any net without,
// then the most connected pins, then the first in Index order.
#pragma once

#include "dbstore/store_jobs.h"
#include "runtime/export.h"

namespace Qrl::Pellan {

// The element of `nets` to keep, or nets.end() for an empty set. Nets are
// opened through the context's object holder (or by Index when it has none).
// Index and pin-listing failures and a failed block-name read are thrown.
LINTARA_API IndexSet::const_iterator ChooseSurvivingNet(const BlockContext& context, const IndexSet& nets);

// Whether the constraint library holds non-default constraints for the net's
// flat net in the context's hierarchy path (false without a valid path or
// flat net).
LINTARA_API bool NetHasNonDefaultConstraints(const BlockContext& context,
                                             const ::Pellan::ContainerT<::Pellan::INet const>& net);

}  // namespace Qrl::Pellan
