// The contents filter's one out-of-line member, so that its type is one
// across the library and its hosts.
#include "model/core/contents_filter.h"

namespace Qrl {

IContentsFilter::~IContentsFilter() = default;

}  // namespace Qrl
