// Writes an in-memory symbol block into the design database as a component
// definition: type bits, pins with their pin types, definition attributes and
// the component view's graphics, pin data, labels and attribute display data.
// A composite symbol also gets its child block (composite_children.h).
//
// Database failures leave Convert as a thrown Pellan::Result; what was written
// before stays written (the caller's transaction, if any, makes it atomic).
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "dbload/composite_children.h"
#include "model/core/object_visitor.h"
#include "platform/db/pellan_access.h"
#include "runtime/export.h"

class block;
class pin;
class text;
class simple_object;
class circle;
class arc;

namespace Qrl {

class LINTARA_API CompConverter : public ObjectVisitor {
 public:
  // Locks the snapshot only for the additions that need it.
  class LINTARA_API SnapshotLockScope {
   public:
    explicit SnapshotLockScope(::Pellan::ContainerT<::Pellan::ISnapshot const> snapshot)
        : snapshot_(std::move(snapshot)) {}
    // Locks a valid, not yet locked snapshot; failures thrown.
    void Lock();
    // Gives a held lock up; failures thrown.
    void UnLock();
    const ::Pellan::MutableContainerT<::Pellan::ISnapshot>& Locked() const noexcept { return locked_; }
    const ::Pellan::ContainerT<::Pellan::ISnapshot const>& Snapshot() const noexcept { return snapshot_; }

   private:
    ::Pellan::MutableContainerT<::Pellan::ISnapshot> locked_;
    ::Pellan::ContainerT<::Pellan::ISnapshot const> snapshot_;
  };

  using CompTypes = ::Pellan::BitContainerT<::Pellan::ECompType>;
  using PinTypes = ::Pellan::BitContainerT<::Pellan::EPinType>;

  // ---- Construction ----
  CompConverter(::Pellan::ContainerT<::Pellan::ISnapshot const> snapshot, bool usePartition, bool forceType5);
  CompConverter(const CompConverter&) = delete;
  CompConverter& operator=(const CompConverter&) = delete;
  ~CompConverter() override;

  // ---- Conversion ----
  // The definition written or, without rewrite, the one found: then nothing
  // is written while the definition holds the symbol as it is now (its
  // digest, below, says so) but a composite's missing link to the block of
  // its name, and the symbol's pins only get their database pins' Indexes;
  // a definition that holds it otherwise (an edit of the
  // symbol, or written without a digest) is written again, its pins kept by
  // id, so that instances keep theirs.
  virtual ::Pellan::ContainerT<::Pellan::IComp const> Convert(block* symbol, bool rewrite, bool keepPins);
  // A digest of what Convert writes for the symbol with these type bits (its
  // records, names and values, trimmed as TrimAttributes trims them, in the
  // order written): equal digests write equal definitions.
  std::string DefinitionDigest(block* symbol, const CompTypes& types);
  // Whether the snapshot has a definition (with its view) of the symbol.
  bool HasDefinition(block* symbol);
  // Removes the symbol's definition when no instance in the snapshot uses it;
  // true when it did.
  bool RemoveUnusedDefinition(block* symbol);
  virtual void OnBeforeVisits();

  // The component type bits of a symbol block.
  static void GetCompType(block* b, CompTypes& types);
  // Gives each in-memory pin the Index of the database pin of the same id.
  static void SetPinUIDs(block* b, const ::Pellan::ContainerT<::Pellan::IComp const>& comp);
  // Trims blanks around attribute names and values (messages 1278, 1279).
  void TrimAttributes(block* b);

  // ---- Pin types ----
  void fillPintypeMap();
  PinTypes convertPinType(const std::string& name);
  PinTypes getPinType(pin* p);

  // ---- Composite symbols (composite_children.cpp) ----
  std::string GetCompositeBlockName(block* b);
  // Adds the child database block of a composite symbol; false on failure.
  bool AddBlock(block* symbol, ::Pellan::Index& index);
  static void CheckAndFixHierarchicalConnections(const ::Pellan::ContainerT<::Pellan::IComp const>& comp);
  static bool TryMatchPort(const ::Pellan::ContainerT<::Pellan::IComp const>& port,
                           const ::Pellan::ContainerT<::Pellan::IComp const>& parent, const std::string& name,
                           const std::vector<::Pellan::Index>& usedPins);

  // ---- Visits ----
  using ObjectVisitor::VisitArc;
  using ObjectVisitor::VisitBox;
  using ObjectVisitor::VisitCircle;
  using ObjectVisitor::VisitLine;
  using ObjectVisitor::VisitPin;
  using ObjectVisitor::VisitText;
  void VisitLine(simple_object* o) override;
  void VisitBox(simple_object* o) override;
  void VisitText(text* t) override;
  void VisitCircle(circle* c) override;
  void VisitArc(arc* a) override;
  void VisitPin(pin* p) override;

  // The handles of the last definition written (empty before).
  const ::Pellan::MutableContainerT<::Pellan::IComp>& LockedComp() const noexcept { return comp_; }
  const ::Pellan::MutableContainerT<::Pellan::ICompViewQrl>& LockedView() const noexcept { return view_; }

 protected:
  static void CheckAndFixHierarchicalConnections(const ::Pellan::ContainerT<::Pellan::IComp const>& comp,
                                                 const ::Pellan::ContainerT<::Pellan::IBlock const>& child);
  // Links, builds or detaches the child block (step 10 of Convert).
  void ChildBlockStep(block* symbol, const CompTypes& types, bool existed);
  // A definition that holds the symbol as it is: a composite one without
  // its child block is linked to the block of its name when the snapshot
  // has one now (its sheets stored after it); nothing else is written. The
  // symbol block learns its child either way.
  void LinkUnchangedDefinition(block* symbol, const CompTypes& types,
                               const ::Pellan::ContainerT<::Pellan::IComp const>& definition);
  // Whether a definition of these type bits gets a child block.
  static bool LinksChildBlock(block* symbol, const CompTypes& types);
  // The block named after the definition's symbol, or "(partition)_symbol",
  // without case, the first in the snapshot's order; empty when none.
  ::Pellan::ContainerT<::Pellan::IBlock const> FindChildBlock(
      const ::Pellan::ContainerT<::Pellan::IComp const>& definition);
  // The child block's composite type and Index on the symbol block.
  static void NoteChildBlock(block* symbol, const ::Pellan::ContainerT<::Pellan::IBlock const>& child);
  // Imports the symbol's sheet files into a new child block.
  void ImportChildSheets(block* symbol);

 private:
  // The definitions of the symbol's name in its library (the library's very
  // spelling first, else any other spelling of it); sets partition_.
  ::Pellan::ListT<::Pellan::CompInfo> FindDefinitions(block* symbol);
  void RewriteExisting(block* symbol, const ::Pellan::ContainerT<::Pellan::IComp const>& definition,
                       const CompTypes& types, bool keepPins, bool hasView);

  SnapshotLockScope scope_;
  ::Pellan::MutableContainerT<::Pellan::IComp> comp_;
  ::Pellan::MutableContainerT<::Pellan::ICompViewQrl> view_;
  bool usePartition_;
  bool forceType5_;
  std::string partition_;
  std::set<std::string> pinNamesSeen_;
  std::map<std::string, PinTypes> pinTypeNames_;
  std::map<pin*, ::Pellan::Index> keptPins_;
};

// ---- Entry wrappers (a converter on the stack; every exception passes) ----
LINTARA_API void ConvertSymbolBlock(const ::Pellan::ContainerT<::Pellan::ISnapshot const>& snapshot, block* symbol);
LINTARA_API ::Pellan::Index FindOrConvertComponentBlock(const ::Pellan::ContainerT<::Pellan::ISnapshot const>& snapshot,
                                                        block* symbol, bool usePartition);
// Brings the symbol's definition up to date (Convert without rewrite) when
// the snapshot has one; false, writing nothing, when it has none.
LINTARA_API bool UpdateComponentBlock(const ::Pellan::ContainerT<::Pellan::ISnapshot const>& snapshot, block* symbol,
                                      bool usePartition);
// Removes the symbol's definition when the snapshot has one that no
// instance uses (that of a sheet's own symbol no sheet places any longer: a
// store of the files would not make it); true when it did.
LINTARA_API bool RemoveUnusedComponentBlock(const ::Pellan::ContainerT<::Pellan::ISnapshot const>& snapshot,
                                            block* symbol, bool usePartition);
LINTARA_API ::Pellan::Index ConvertComponentBlock(const ::Pellan::ContainerT<::Pellan::ISnapshot const>& snapshot,
                                                  block* symbol, bool rewrite, bool usePartition);

// ---- View writers: add the object to the locked view, give it the Index ----
LINTARA_API void AddLineToView(const ::Pellan::MutableContainerT<::Pellan::ICompViewQrl>& view, simple_object* o);
LINTARA_API void AddBoxToView(const ::Pellan::MutableContainerT<::Pellan::ICompViewQrl>& view, simple_object* o);
LINTARA_API void AddCircleToView(const ::Pellan::MutableContainerT<::Pellan::ICompViewQrl>& view, circle* c);
LINTARA_API void AddArcToView(const ::Pellan::MutableContainerT<::Pellan::ICompViewQrl>& view, arc* a);
LINTARA_API void AddTextToView(const ::Pellan::MutableContainerT<::Pellan::ICompViewQrl>& view, text* t);

// ---- Pin attribute writers ----
// The attribute texts of the chain onto the pin at that level; for another
// level than 1 with a valid path, also onto the pin's occurrence there (the
// occurrence value when one is defined).
LINTARA_API void SetPinPathAttributes(const ::Pellan::MutableContainerT<::Pellan::IPin>& pin, text* first,
                                      ::Pellan::EAttributeType type,
                                      const ::Pellan::ContainerT<::Pellan::IPath const>& path);
// The display data of the pin's attribute texts in the view (results ignored).
LINTARA_API void WritePinAttrTexts(const ::Pellan::MutableContainerT<::Pellan::ICompViewQrl>& view,
                                   const ::Pellan::MutableContainerT<::Pellan::IPin>& dbPin, pin* p);
// The zero-filled pin record of a pin, lengths in database units.
LINTARA_API ::Pellan::PinDataQrl MakePinData(const pin* p);
// The view record of a symbol's extents.
LINTARA_API ::Pellan::CompDefDataQrl MakeCompDefData(const block* b);

}  // namespace Qrl
