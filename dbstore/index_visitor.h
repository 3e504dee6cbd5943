// Visitor over design-database objects named by their Index: one operation
// per kind, picked by the Index's type code. Every default does nothing, so a
// subclass overrides only the kinds it handles.
#pragma once

#include "platform/db/pellan_index.h"
#include "runtime/export.h"

namespace Qrl::Pellan {

class LINTARA_API IndexVisitor {
 public:
  virtual ~IndexVisitor();

  virtual void VisitGroup(::Pellan::Index index);       // 69
  virtual void VisitQrlNet(::Pellan::Index index);      // 55, graphical net
  virtual void VisitBus(::Pellan::Index index);         // 16
  virtual void VisitPin(::Pellan::Index index);         // 10, instance pin
  virtual void VisitCompDef(::Pellan::Index index);     // 11, component definition
  virtual void VisitComp(::Pellan::Index index);        // 7, component instance
  virtual void VisitBlock(::Pellan::Index index);       // 8
  virtual void VisitNet(::Pellan::Index index);         // 14
  virtual void VisitQrlLine(::Pellan::Index index);     // 56
  virtual void VisitQrlRect(::Pellan::Index index);     // 57
  virtual void VisitQrlArc(::Pellan::Index index);      // 58
  virtual void VisitQrlCircle(::Pellan::Index index);   // 59
  virtual void VisitQrlText(::Pellan::Index index);     // 60

  // Calls the operation of the Index's type; other types (an empty Index, a
  // definition pin, ...) reach none.
  void Visit(::Pellan::Index index);
};

}  // namespace Qrl::Pellan
