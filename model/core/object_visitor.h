// Visitor over the object kinds: a do-nothing visit per kind in a const and a
// non-const form, and two entries that dispatch an object to its kind's visit.
#pragma once

#include "runtime/export.h"

class object;
class simple_object;
class text;
class circle;
class arc;
class net;
class bus;
class component;
class ripper;
class pin;
class block;

class LINTARA_API ObjectVisitor {
 public:
  // By type code; buses (5) and rippers (7) are told apart by asking the
  // object. Wires (10) and unknown codes reach no visit.
  virtual void Visit(const object* o);
  virtual void Visit(object* o);
  virtual void VisitLine(const simple_object*) {}
  virtual void VisitLine(simple_object*) {}
  virtual void VisitBox(const simple_object*) {}
  virtual void VisitBox(simple_object*) {}
  virtual void VisitText(const text*) {}
  virtual void VisitText(text*) {}
  virtual void VisitCircle(const circle*) {}
  virtual void VisitCircle(circle*) {}
  virtual void VisitArc(const arc*) {}
  virtual void VisitArc(arc*) {}
  virtual void VisitNet(const net*) {}
  virtual void VisitNet(net*) {}
  virtual void VisitBus(const bus*) {}
  virtual void VisitBus(bus*) {}
  virtual void VisitAttribute(const text*) {}
  virtual void VisitAttribute(text*) {}
  virtual void VisitComponent(const component*) {}
  virtual void VisitComponent(component*) {}
  virtual void VisitRipper(const ripper*) {}
  virtual void VisitRipper(ripper*) {}
  virtual void VisitLabel(const text*) {}
  virtual void VisitLabel(text*) {}
  virtual void VisitPin(const pin*) {}
  virtual void VisitPin(pin*) {}
  virtual ~ObjectVisitor();
};

// Registers the nets and buses it visits through the const entry with its
// block; every other visit keeps the default.
class LINTARA_API NetUpdateVisitor : public ObjectVisitor {
 public:
  explicit NetUpdateVisitor(block* b) : block_(b) {}
  using ObjectVisitor::VisitBus;
  using ObjectVisitor::VisitNet;
  void VisitNet(const net* n) override;
  void VisitBus(const bus* b) override;

 private:
  block* block_;
};
