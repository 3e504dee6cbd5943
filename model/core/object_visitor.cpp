// Dispatch of the object visitor by type code. A bus is a net code whose
// object says IsBus, a ripper a component code whose object says IsRipper.
// The generic allocator can give any code to a plain simple_object, so every
// cast is checked: an object whose class does not fit its code reaches no
// visit.
#include "model/core/object_visitor.h"

#include <type_traits>

#include "model/buses/bus.h"
#include "model/core/block.h"
#include "model/core/simple_object.h"
#include "model/nets/pin.h"
#include "model/rippers/ripper.h"

namespace {

// T with the constness of O.
template <class T, class O>
using Like = std::conditional_t<std::is_const_v<O>, const T, T>;

// The object as a T when it is one, else null.
template <class T, class O>
Like<T, O>* As(O* o) {
  return dynamic_cast<Like<T, O>*>(o);
}

// Calls the visit for the object's kind; O is object or const object.
template <class O>
void Dispatch(ObjectVisitor& v, O* o) {
  switch (o->GetType()) {
    case OBJ_LINE:
      if (auto* s = As<simple_object>(o)) v.VisitLine(s);
      break;
    case OBJ_BOX:
      if (auto* s = As<simple_object>(o)) v.VisitBox(s);
      break;
    case OBJ_TEXT:
      if (auto* t = As<text>(o)) v.VisitText(t);
      break;
    case OBJ_CIRCLE:
      if (auto* c = As<circle>(o)) v.VisitCircle(c);
      break;
    case OBJ_ARC:
      if (auto* a = As<arc>(o)) v.VisitArc(a);
      break;
    case OBJ_NET:
      if (auto* n = As<net>(o)) {
        if (!n->IsBus()) {
          v.VisitNet(n);
        } else if (auto* b = As<bus>(o)) {
          v.VisitBus(b);
        }
      }
      break;
    case OBJ_ATTRIBUTE:
      if (auto* t = As<text>(o)) v.VisitAttribute(t);
      break;
    case OBJ_COMPONENT:
      if (auto* c = As<component>(o)) {
        if (!c->IsRipper()) {
          v.VisitComponent(c);
        } else if (auto* r = As<ripper>(o)) {
          v.VisitRipper(r);
        }
      }
      break;
    case OBJ_LABEL:
      if (auto* t = As<text>(o)) v.VisitLabel(t);
      break;
    case OBJ_PIN:
      if (auto* p = As<pin>(o)) v.VisitPin(p);
      break;
    default:
      break;
  }
}

}  // namespace

ObjectVisitor::~ObjectVisitor() = default;

void ObjectVisitor::Visit(const object* o) {
  if (o != nullptr) Dispatch(*this, o);
}

void ObjectVisitor::Visit(object* o) {
  if (o != nullptr) Dispatch(*this, o);
}

void NetUpdateVisitor::VisitNet(const net* n) {
  if (block_ != nullptr) block_->RegisterUpdate(const_cast<net*>(n));
}

void NetUpdateVisitor::VisitBus(const bus* b) {
  if (block_ != nullptr) block_->RegisterUpdate(const_cast<bus*>(b));
}
