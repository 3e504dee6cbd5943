// Out-of-line destructors of the update-queue interfaces.
#include "model/core/update_queue.h"

namespace Qrl {

IUpdateAction::~IUpdateAction() = default;
IUpdateQueue::~IUpdateQueue() = default;
NullUpdateQueue::~NullUpdateQueue() = default;

}  // namespace Qrl
