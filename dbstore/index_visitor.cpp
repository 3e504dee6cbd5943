/*
 * Turns the type code of an Index into one call to the matching virtual operation, so a subclass
 * needs no switch of its own. Visit looks at nothing but the Index: it neither opens the object
 * nor goes on to related ones.
 */
#include "dbstore/index_visitor.h"

namespace Qrl::Pellan {

using ::Pellan::Index;

IndexVisitor::~IndexVisitor() = default;

void IndexVisitor::VisitGroup(Index) {}
void IndexVisitor::VisitQrlNet(Index) {}
void IndexVisitor::VisitBus(Index) {}
void IndexVisitor::VisitPin(Index) {}
void IndexVisitor::VisitCompDef(Index) {}
void IndexVisitor::VisitComp(Index) {}
void IndexVisitor::VisitBlock(Index) {}
void IndexVisitor::VisitNet(Index) {}
void IndexVisitor::VisitQrlLine(Index) {}
void IndexVisitor::VisitQrlRect(Index) {}
void IndexVisitor::VisitQrlArc(Index) {}
void IndexVisitor::VisitQrlCircle(Index) {}
void IndexVisitor::VisitQrlText(Index) {}

// Not virtual, so the mapping is the same for every subclass. A new kind needs a case here besides
// its operation, or it ends in the default.
void IndexVisitor::Visit(Index index) {
  switch (index.GetType()) {
    case ::Pellan::eObjGroup: return VisitGroup(index);
    case ::Pellan::eObjQrlNet: return VisitQrlNet(index);
    case ::Pellan::eObjBus: return VisitBus(index);
    case ::Pellan::eObjPin: return VisitPin(index);
    case ::Pellan::eObjCompDef: return VisitCompDef(index);
    case ::Pellan::eObjComp: return VisitComp(index);
    case ::Pellan::eObjBlock: return VisitBlock(index);
    case ::Pellan::eObjNet: return VisitNet(index);
    case ::Pellan::eObjQrlLine: return VisitQrlLine(index);
    case ::Pellan::eObjQrlRect: return VisitQrlRect(index);
    case ::Pellan::eObjQrlArc: return VisitQrlArc(index);
    case ::Pellan::eObjQrlCircle: return VisitQrlCircle(index);
    case ::Pellan::eObjQrlText: return VisitQrlText(index);
    // Returns without an error, so the caller cannot tell that no operation ran.
    default: return;
  }
}

}  // namespace Qrl::Pellan
