// The Index visitor reaches the operation of the Index's type and no other.
#include "dbstore/index_visitor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Pellan::Index;

// The overrides append a distinct word each, so the vector tells both which operation ran and how
// often: a second dispatch for one visit would leave two entries and fail the one-element
// comparison.
class Recorder : public Qrl::Pellan::IndexVisitor {
 public:
  std::vector<std::string> seen;
  void VisitGroup(Index) override { seen.push_back("group"); }
  void VisitQrlNet(Index) override { seen.push_back("qrlnet"); }
  void VisitBus(Index) override { seen.push_back("bus"); }
  void VisitPin(Index) override { seen.push_back("pin"); }
  void VisitCompDef(Index) override { seen.push_back("compdef"); }
  void VisitComp(Index) override { seen.push_back("comp"); }
  void VisitBlock(Index) override { seen.push_back("block"); }
  void VisitNet(Index) override { seen.push_back("net"); }
  void VisitQrlLine(Index) override { seen.push_back("line"); }
  void VisitQrlRect(Index) override { seen.push_back("rect"); }
  void VisitQrlArc(Index) override { seen.push_back("arc"); }
  void VisitQrlCircle(Index) override { seen.push_back("circle"); }
  void VisitQrlText(Index) override { seen.push_back("text"); }
};

TEST(IndexVisitor, DispatchesEveryKindByTypeCode) {
  struct Case {
    Pellan::EObjectType type;
    const char* expect;  // null: no operation
  } cases[] = {
      {Pellan::eObjGroup, "group"},    {Pellan::eObjQrlNet, "qrlnet"},   {Pellan::eObjBus, "bus"},
      {Pellan::eObjPin, "pin"},        {Pellan::eObjCompDef, "compdef"}, {Pellan::eObjComp, "comp"},
      {Pellan::eObjBlock, "block"},    {Pellan::eObjNet, "net"},         {Pellan::eObjQrlLine, "line"},
      {Pellan::eObjQrlRect, "rect"},   {Pellan::eObjQrlArc, "arc"},      {Pellan::eObjQrlCircle, "circle"},
      {Pellan::eObjQrlText, "text"},   {Pellan::eObjCompDefPin, nullptr}, {Pellan::eObjSnapshot, nullptr},
      {Pellan::eObjCompView, nullptr}, {Pellan::eObjBlockView, nullptr},
  };
  for (const Case& c : cases) {
    // A new recorder per case keeps earlier words out of the comparison. The other two arguments
    // stay 3 and 1, so the type code is the one thing that changes between cases.
    Recorder r;
    r.Visit(Index::Make(c.type, 3, 1));
    if (c.expect == nullptr) {
      EXPECT_TRUE(r.seen.empty()) << c.type;
    } else {
      EXPECT_EQ(r.seen, std::vector<std::string>{c.expect}) << c.type;
    }
  }
  Recorder r;
  // A default-constructed Index must be accepted and ignored, just like the types with a null
  // expectation.
  r.Visit(Index());
  EXPECT_TRUE(r.seen.empty());
}

TEST(IndexVisitor, DefaultsDoNothingSoASubclassSeesOnlyItsKinds) {
  // Overrides a single operation; the other kinds visited below fall through to the base class,
  // whose bodies have to do nothing.
  struct CompsOnly : Qrl::Pellan::IndexVisitor {
    std::vector<Index> comps;
    void VisitComp(Index index) override { comps.push_back(index); }
  } v;
  // Kept in a variable because it is both visited and compared at the end. The four indexes share
  // serial 9 and differ in type alone.
  const Index comp = Index::Make(Pellan::eObjComp, 9, 2);
  for (Pellan::EObjectType type : {Pellan::eObjNet, Pellan::eObjComp, Pellan::eObjPin, Pellan::eObjQrlText})
    v.Visit(type == Pellan::eObjComp ? comp : Index::Make(type, 9, 2));
  EXPECT_EQ(v.comps, std::vector<Index>{comp});
}

}  // namespace
