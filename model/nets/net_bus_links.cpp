// The two ripper and bus members the segment code relies on: the connection
// displacement of a ripper symbol and the hand-over of rippers when two bus
// segments merge. The rest of the ripper attachment lives with the bus code.
#include "model/buses/bus.h"
#include "model/nets/segment.h"
#include "model/rippers/ripper.h"

void ripper::GetConnectionDisplacement(bool ripsBus, int orientation, int* dx, int* dy) {
  const int d = ripsBus ? 5 : 0;
  switch (orientation) {
    case 0:
    case 4:
      if (dy != nullptr) *dy = d;
      break;
    case 2:
    case 6:
      if (dy != nullptr) *dy = -d;
      break;
    case 1:
    case 5:
      if (dx != nullptr) *dx = -d;
      break;
    case 3:
    case 7:
      if (dx != nullptr) *dx = d;
      break;
    default:
      break;
  }
}

// from's rippers go, in order, in front of to's list; from's entry and set
// are emptied; to's set then holds every ripper of its list. The rippers'
// bus pointers do not change.
void bus::MoveRippers(segment* to, segment* from) {
  if (to == from) return;
  auto it = rippers_.find(from);
  if (it != rippers_.end()) {
    std::list<ripper*> moved = std::move(it->second);
    rippers_.erase(it);
    std::list<ripper*>& target = rippers_[to];
    target.splice(target.begin(), moved);
  }
  if (from != nullptr) from->RemoveAllRippers();
  if (to != nullptr) {
    auto t = rippers_.find(to);
    if (t != rippers_.end()) to->AttachRippers(t->second);
  }
}

// The side of the symbol the ripper's pin lies on, from its orientation.
int ripper::GetDirection() const {
  switch (GetOrientation()) {
    case 0:
    case 6:
      return 3;
    case 2:
    case 4:
      return 2;
    case 3:
    case 5:
      return 1;
    default:
      return 0;
  }
}
