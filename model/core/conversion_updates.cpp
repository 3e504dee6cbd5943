// Scheduling every object of a block for rewriting, after its data was read at
// another resolution than the one it will be written at.
//
// The objects are reached through the object visitor, whose dispatch gives
// wires (type 10) no visit; a wire left out would keep its old coordinates in
// the database under the block's new resolution, so wires are registered
// directly.
#include <vector>

#include "model/buses/bus.h"
#include "model/core/block.h"
#include "model/core/object_visitor.h"
#include "model/core/simple_object.h"
#include "model/core/text.h"
#include "model/core/update_queue.h"
#include "model/nets/component.h"
#include "model/nets/net.h"
#include "model/nets/pin.h"
#include "model/rippers/ripper.h"
#include "settings/resolutions.h"

namespace Qrl::Metrics {

namespace {

class ConversionVisitor final : public ObjectVisitor {
 public:
  explicit ConversionVisitor(block* b) : block_(b) {}

  using ObjectVisitor::Visit;
  void Visit(object* o) override {
    if (o->GetType() == OBJ_WIRE) block_->RegisterUpdate(o);
    else ObjectVisitor::Visit(o);
  }

  using ObjectVisitor::VisitArc;
  using ObjectVisitor::VisitAttribute;
  using ObjectVisitor::VisitBox;
  using ObjectVisitor::VisitBus;
  using ObjectVisitor::VisitCircle;
  using ObjectVisitor::VisitComponent;
  using ObjectVisitor::VisitLabel;
  using ObjectVisitor::VisitLine;
  using ObjectVisitor::VisitNet;
  using ObjectVisitor::VisitPin;
  using ObjectVisitor::VisitRipper;
  using ObjectVisitor::VisitText;
  void VisitLine(simple_object* o) override { block_->RegisterUpdate(o); }
  void VisitBox(simple_object* o) override { block_->RegisterUpdate(o); }
  void VisitText(text* o) override { block_->RegisterUpdate(o); }
  void VisitCircle(circle* o) override { block_->RegisterUpdate(o); }
  void VisitArc(arc* o) override { block_->RegisterUpdate(o); }
  void VisitNet(net* o) override { block_->RegisterUpdate(o); }
  void VisitBus(bus* o) override { block_->RegisterUpdate(o); }
  void VisitAttribute(text* o) override { block_->RegisterUpdate(o); }
  void VisitComponent(component* o) override { block_->RegisterUpdate(o); }
  void VisitRipper(ripper* o) override { block_->RegisterUpdate(o); }
  void VisitLabel(text* o) override { block_->RegisterUpdate(o); }
  void VisitPin(pin* o) override { block_->RegisterUpdate(o); }

 private:
  block* block_;
};

}  // namespace

void Database::RegisterConversionUpdates(block* b) {
  if (b == nullptr) return;
  // The objects first: registering must not depend on the list staying put.
  std::vector<object*> objects;
  for (object* o : b->GetObjects()) {
    if (o == nullptr) break;
    objects.push_back(o);
  }
  ConversionVisitor visitor(b);
  for (object* o : objects) visitor.Visit(o);
  if (Qrl::IUpdateQueue* queue = b->GetUpdateQueue()) queue->UpdateBlock();
}

}  // namespace Qrl::Metrics
