// How the loaders and the store call the design database: every call that
// fails throws a copy of its result, objects are fetched by Index through the
// snapshot's unique-id manager, locks give writable handles or throw, and the
// library's own attributes are read under their mangled name first.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "model/core/object.h"
#include "platform/db/pellan_access.h"
#include "platform/metrics/resolution.h"

class block;
class text;
class net;
class component;
struct connection;
struct joint;

namespace Qrl::Pellan {

// ---- Throwing calls ----

// Applies a database operation that fills an out value (its first argument)
// to the object of a handle: the out value, or the failed result thrown.
template <class Out, class Handle, class Obj, class... Params, class... Args>
Out ThrowingCall(const Handle& handle, ::Pellan::Result (Obj::*op)(Out&, Params...) const, Args&&... args) {
  Out out{};
  ::Pellan::ThrowIfFailed(((*handle).*op)(out, std::forward<Args>(args)...));
  return out;
}

// Named getters; each throws.
::Pellan::Index GetBlockIndex(const ::Pellan::ContainerT<::Pellan::IBlock const>& block);
::Pellan::Index GetGroupIndex(const ::Pellan::ContainerT<::Pellan::IGroup const>& group);
::Pellan::Index GetCompIndex(const ::Pellan::ContainerT<::Pellan::IComp const>& comp);
::Pellan::Index GetCompIndex(const ::Pellan::MutableContainerT<::Pellan::IComp>& comp);
::Pellan::Index GetPinIndex(const ::Pellan::ContainerT<::Pellan::IPin const>& pin);
::Pellan::Index GetPinIndex(const ::Pellan::MutableContainerT<::Pellan::IPin>& pin);
::Pellan::Index GetNetIndex(const ::Pellan::ContainerT<::Pellan::INet const>& net);
::Pellan::Index GetQrlNetIndex(const ::Pellan::ContainerT<::Pellan::INetQrl const>& net);
::Pellan::Index GetBusIndex(const ::Pellan::ContainerT<::Pellan::IBus const>& bus);
::Pellan::Index GetBlockViewIndex(const ::Pellan::ContainerT<::Pellan::IBlockViewQrl const>& view);
::Pellan::Index GetCompDefinitionIndex(const ::Pellan::ContainerT<::Pellan::IComp const>& comp);
::Pellan::Index GetPinDefinitionIndex(const ::Pellan::ContainerT<::Pellan::IPin const>& pin);
std::string GetBlockName(const ::Pellan::ContainerT<::Pellan::IBlock const>& block);
std::string GetGroupName(const ::Pellan::MutableContainerT<::Pellan::IGroup>& group);
std::string GetCompName(const ::Pellan::ContainerT<::Pellan::IComp const>& comp);
std::string GetPinName(const ::Pellan::ContainerT<::Pellan::IPin const>& pin);
std::string GetSnapshotName(const ::Pellan::ContainerT<::Pellan::ISnapshot const>& snapshot);
std::string GetCompLabel(const ::Pellan::ContainerT<::Pellan::IComp const>& comp);
std::string GetBusLabel(const ::Pellan::ContainerT<::Pellan::IBus const>& bus);
// A ripper's database component: labelled exactly "ripper" and of the
// ripper type (a component the user labelled "ripper" is none).
bool IsRipperComp(const ::Pellan::ContainerT<::Pellan::IComp const>& comp);

// ---- Which file and snapshot ----

// Indexes repeat from design file to design file, so everything the library
// keeps about database objects across calls is keyed by the file as well:
// its canonical path and its own number (a copy opened at another path is
// another file even while it carries the same number).
struct SnapshotKey {
  std::string file;  // DatabaseFileOf the snapshot
  ::Pellan::Index snapshot;
  auto operator<=>(const SnapshotKey&) const = default;
};
// "path#number" of the snapshot's design file; failures thrown.
std::string DatabaseFileOf(const ::Pellan::ContainerT<::Pellan::ISnapshot const>& snapshot);
SnapshotKey KeyOfSnapshot(const ::Pellan::ContainerT<::Pellan::ISnapshot const>& snapshot);
// Whether the block's Index (a symbol's definition, a sheet's block) names
// an object of this snapshot's file: the block carries an Index and was
// bound to that file (block::GetDatabaseFile).
bool BoundToFile(const block* b, const ::Pellan::ContainerT<::Pellan::ISnapshot const>& snapshot);
// The same against the file's key (DatabaseFileOf) made already.
bool BoundToFile(const block* b, const std::string& file);

// ---- Loaded sheets ----

// A database sheet is owned as a sheet read from its file is: the loaded
// sheet list (kind 0) holds one reference, each load answers one more for
// its caller, and q_free_block of the last ends it with its handles and its
// contents filter. So q_free_block also gives back what a load handed out.

// A sheet a load built, handed out: entered at the end of the loaded sheet
// list (its reference) unless it is there, and one more reference for the
// caller. Null stays null.
block* EnterLoadedSheet(block* b);

// ---- One read ----

// Gives back what a load handed out: its caller's reference (a sheet it
// built and listed ends, one it found stays with its holders); a symbol
// block it made, in no list and with no reference, ends.
void DiscardLoadedBlock(block* b);

// Runs `load` as one read of the snapshot (a read scope around it), so that
// what it reads comes from one commit. When the design changed under it (a
// write of the load met another process's commit) and no read around it is
// open, what it built goes to `discard` and it runs again from its start, a
// few times at most; then the change is thrown (category 3 eCodeChanged).
// Inside another read that lost its commit it answers as it ends: the outer
// read starts again.
template <class T, class Load, class Discard>
T InOneRead(const ::Pellan::ContainerT<::Pellan::ISnapshot const>& snapshot, Load&& load, Discard&& discard) {
  constexpr int kTries = 4;
  for (int attempt = 1;; ++attempt) {
    T out{};
    bool retry = false;
    {
      const ::Pellan::ReadScope scope(snapshot);
      try {
        out = load();
      } catch (...) {
        if (!scope.Changed() || !scope.Outermost()) throw;
        retry = true;
      }
      if (scope.Changed() && scope.Outermost()) retry = true;
    }
    if (!retry) return out;
    discard(out);
    if (attempt == kTries)
      throw ::Pellan::Result::Failure(::Pellan::eCategoryTransaction, ::Pellan::eCodeChanged,
                                      "the design changed under every one of " + std::to_string(kTries) +
                                          " reads: other processes kept committing while this one wrote inside "
                                          "its load");
  }
}

// ---- Objects by Index (through the snapshot's manager; failures thrown) ----
::Pellan::ContainerT<::Pellan::IComp const> GetCompByIndex(const ::Pellan::ContainerT<::Pellan::ISnapshot const>& s,
                                                           const ::Pellan::Index& index);
::Pellan::ContainerT<::Pellan::IPin const> GetPinByIndex(const ::Pellan::ContainerT<::Pellan::ISnapshot const>& s,
                                                         const ::Pellan::Index& index);
::Pellan::ContainerT<::Pellan::IGroup const> GetGroupByIndex(const ::Pellan::ContainerT<::Pellan::ISnapshot const>& s,
                                                             const ::Pellan::Index& index);
::Pellan::ContainerT<::Pellan::IGroup const> GetGroupByIndex(const ::Pellan::MutableContainerT<::Pellan::ISnapshot>& s,
                                                             const ::Pellan::Index& index);
::Pellan::ContainerT<::Pellan::INet const> GetNetByIndex(const ::Pellan::ContainerT<::Pellan::ISnapshot const>& s,
                                                         const ::Pellan::Index& index);
::Pellan::ContainerT<::Pellan::INetQrl const> GetQrlNetByIndex(
    const ::Pellan::ContainerT<::Pellan::ISnapshot const>& s, const ::Pellan::Index& index);
::Pellan::ContainerT<::Pellan::IBus const> GetBusByIndex(const ::Pellan::ContainerT<::Pellan::ISnapshot const>& s,
                                                         const ::Pellan::Index& index);
::Pellan::ContainerT<::Pellan::IBlockViewQrl const> GetQrlBlockViewByIndex(
    const ::Pellan::ContainerT<::Pellan::ISnapshot const>& s, const ::Pellan::Index& index);

// The same, answering the manager's result instead of throwing it.
::Pellan::Result LookupComp(const ::Pellan::IUIDManager& m, const ::Pellan::Index& index,
                            ::Pellan::ContainerT<::Pellan::IComp const>& out);
::Pellan::Result LookupPin(const ::Pellan::IUIDManager& m, const ::Pellan::Index& index,
                           ::Pellan::ContainerT<::Pellan::IPin const>& out);
::Pellan::Result LookupGroup(const ::Pellan::IUIDManager& m, const ::Pellan::Index& index,
                             ::Pellan::ContainerT<::Pellan::IGroup const>& out);
::Pellan::Result LookupNet(const ::Pellan::IUIDManager& m, const ::Pellan::Index& index,
                           ::Pellan::ContainerT<::Pellan::INet const>& out);
::Pellan::Result LookupQrlNet(const ::Pellan::IUIDManager& m, const ::Pellan::Index& index,
                              ::Pellan::ContainerT<::Pellan::INetQrl const>& out);
::Pellan::Result LookupBus(const ::Pellan::IUIDManager& m, const ::Pellan::Index& index,
                           ::Pellan::ContainerT<::Pellan::IBus const>& out);
::Pellan::Result LookupQrlBlockView(const ::Pellan::IUIDManager& m, const ::Pellan::Index& index,
                                    ::Pellan::ContainerT<::Pellan::IBlockViewQrl const>& out);

// The block attribute (mangled) in which a top-level block keeps the database
// name it was stored under ("(library)_name") once it has its plain name.
const std::string& StoredAsAttributeName();
// The definition attribute (mangled, type 1) that keeps the digest of what
// the component converter wrote (CompConverter::DefinitionDigest); a writer
// that changes the definition otherwise removes it.
const std::string& DefinitionDigestAttributeName();
// The database block name of a library's sheet: "(library)_name" as the
// file spells it, or the plain name of the top-level block an earlier store
// renamed to it.
std::string FindStoredBlockName(const ::Pellan::ContainerT<::Pellan::ISnapshot const>& s,
                                const std::string& library, const std::string& name);
// Whether two database block names name one block: "(library)_name" with the
// library compared without case, as the library layer compares library
// names; the rest, and a name without a library, as it is.
bool SameBlockName(const std::string& a, const std::string& b);
// The name with its library in capitals: equal for names SameBlockName joins.
std::string BlockNameKey(const std::string& name);
// The blocks of that name (SameBlockName): those of its very spelling when
// any has it, else those of another spelling of its library.
::Pellan::ListT<::Pellan::BlockInfo> FindBlocksNamed(const ::Pellan::ContainerT<::Pellan::ISnapshot const>& s,
                                                     const std::string& name);

// The one block of that name; an invalid handle when none or several have it.
::Pellan::ContainerT<::Pellan::IBlock const> FindBlockByName(const ::Pellan::ContainerT<::Pellan::ISnapshot const>& s,
                                                             const std::string& name);

// ---- Locks: a writable handle, or the failure thrown ----
::Pellan::MutableContainerT<::Pellan::ISnapshot> LockSnapshot(const ::Pellan::ContainerT<::Pellan::ISnapshot const>& s);
::Pellan::MutableContainerT<::Pellan::IBlock> LockBlock(const ::Pellan::ContainerT<::Pellan::IBlock const>& b);
::Pellan::MutableContainerT<::Pellan::IBlockViewQrl> LockBlockView(
    const ::Pellan::ContainerT<::Pellan::IBlockViewQrl const>& view);
::Pellan::MutableContainerT<::Pellan::IComp> LockComp(const ::Pellan::ContainerT<::Pellan::IComp const>& comp);
::Pellan::MutableContainerT<::Pellan::IPin> LockPin(const ::Pellan::ContainerT<::Pellan::IPin const>& pin);
// The occurrence of a component or pin in a hierarchy path, locked or not.
::Pellan::MutableContainerT<::Pellan::IComp> LockCompInPath(const ::Pellan::MutableContainerT<::Pellan::IComp>& comp,
                                                            const ::Pellan::ContainerT<::Pellan::IPath const>& path);
::Pellan::ContainerT<::Pellan::IComp const> FindCompInPath(const ::Pellan::ContainerT<::Pellan::IComp const>& comp,
                                                           const ::Pellan::ContainerT<::Pellan::IPath const>& path);
::Pellan::MutableContainerT<::Pellan::IPin> LockPinInPath(const ::Pellan::MutableContainerT<::Pellan::IPin>& pin,
                                                          const ::Pellan::ContainerT<::Pellan::IPath const>& path);
::Pellan::ContainerT<::Pellan::IPin const> FindPinInPath(const ::Pellan::ContainerT<::Pellan::IPin const>& pin,
                                                         const ::Pellan::ContainerT<::Pellan::IPath const>& path);

// The write lock of a sheet's view, taken once and given up once.
class BlockViewLock {
 public:
  explicit BlockViewLock(::Pellan::ContainerT<::Pellan::IBlockViewQrl const> view = {}) : view_(std::move(view)) {}

  // Locks a valid, not yet locked view; failures thrown. Otherwise nothing.
  void Lock();
  // Gives a held lock up; failures thrown. Otherwise nothing.
  void UnLock();
  bool IsLocked() const noexcept { return !locked_.IsEmpty(); }

  const ::Pellan::ContainerT<::Pellan::IBlockViewQrl const>& GetView() const noexcept { return view_; }
  const ::Pellan::MutableContainerT<::Pellan::IBlockViewQrl>& GetLocked() const noexcept { return locked_; }

 private:
  ::Pellan::ContainerT<::Pellan::IBlockViewQrl const> view_;
  ::Pellan::MutableContainerT<::Pellan::IBlockViewQrl> locked_;
};

// The database read resolution of one sheet or symbol, pushed for the
// scope's life.
class DbReadScope {
 public:
  explicit DbReadScope(const Qrl::Metrics::Resolution& r);
  DbReadScope(const DbReadScope&) = delete;
  DbReadScope& operator=(const DbReadScope&) = delete;
  ~DbReadScope();
};

::Pellan::BitContainerT<::Pellan::EBlockType> MakeBlockType(::Pellan::EBlockType a, ::Pellan::EBlockType b);

// ---- Attributes ----
// Display data of an attribute in a view; the result is answered, not thrown.
::Pellan::Result GetCompAttrData(const ::Pellan::ContainerT<::Pellan::IBlockViewQrl const>& view,
                                 const ::Pellan::ContainerT<::Pellan::IComp const>& comp, const std::string& name,
                                 const std::string& value, ::Pellan::AttrDataQrl& data);
::Pellan::Result GetNetAttrData(const ::Pellan::ContainerT<::Pellan::IBlockViewQrl const>& view,
                                const ::Pellan::ContainerT<::Pellan::INet const>& net, const std::string& name,
                                const std::string& value, ::Pellan::AttrDataQrl& data);
::Pellan::Result GetBusAttrData(const ::Pellan::ContainerT<::Pellan::IBlockViewQrl const>& view,
                                const ::Pellan::ContainerT<::Pellan::IBus const>& bus, const std::string& name,
                                const std::string& value, ::Pellan::AttrDataQrl& data);
::Pellan::Result GetPinAttrData(const ::Pellan::ContainerT<::Pellan::IBlockViewQrl const>& view,
                                const ::Pellan::ContainerT<::Pellan::IPin const>& pin, const std::string& name,
                                const std::string& value, ::Pellan::AttrDataQrl& data);
::Pellan::Result GetGroupAttrData(const ::Pellan::ContainerT<::Pellan::IBlockViewQrl const>& view,
                                  const ::Pellan::ContainerT<::Pellan::IGroup const>& group, const std::string& name,
                                  const std::string& value, ::Pellan::AttrDataQrl& data);

// The database name of one of the library's own attributes.
std::string MangledName(const std::string& plain);

void ReadBusAttributeValue(const ::Pellan::ContainerT<::Pellan::IBus const>& bus, const std::string& name,
                           std::string& value);
::Pellan::Result QueryBusAttribute(const ::Pellan::ContainerT<::Pellan::IBus const>& bus, const std::string& name,
                                   std::string& value);
// Mangled name first, then the plain name. Find answers whether either was
// there; Read throws the plain-name read's failure.
bool FindBusAttribute(const ::Pellan::ContainerT<::Pellan::IBus const>& bus, const std::string& name,
                      std::string& value);
void ReadBusAttribute(const ::Pellan::ContainerT<::Pellan::IBus const>& bus, const std::string& name,
                      std::string& value);
// Own value (level 2) of a component attribute; throws.
void ReadCompAttributeValue(const ::Pellan::ContainerT<::Pellan::IComp const>& comp, const std::string& name,
                            std::string& value);
void ReadCompAttribute(const ::Pellan::ContainerT<::Pellan::IComp const>& comp, const std::string& name,
                       std::string& value);

// ---- Texts of database records ----
// A new attribute text's value, position (in memory units), orientation 0,
// origin 2, the configured attribute size, colour and fill style; visibility
// bits cleared.
void InitAttributeText(text* t, int32_t x, int32_t y, const char* value);

// ---- Identifiers and codes ----
// A database sheet's attribute id carries the sheet's id above bit 22; the
// bits below are the text's number in its sheet.
inline constexpr int kSheetIdShift = 22;
inline constexpr uint32_t kTextNumberMask = (1u << kSheetIdShift) - 1;
// The next attribute id of a database sheet: the sheet's id above the raised
// counter, in 32 bits with wrap-around.
Qrl::Core::Id NextAttrId(int sheetId, Qrl::Core::Id& counter);
// Gives a text without attribute id the block's next one.
void EnsureTextId(block* b, text* t);
// The signed decimal number at the start of a text (blanks skipped); 0 when
// there is none.
int64_t ParseInt64(const std::string& s);
// Block type byte of a symbol loaded for a definition of these types.
int SymbolBlockType(const ::Pellan::BitContainerT<::Pellan::ECompType>& types);
// Makes a loaded net's joint the joint of a component pin.
void AttachJointToPin(net* n, component* c, connection* cn, joint* j);
bool AcceptsTypeCodes(int a, int b, int c);

}  // namespace Qrl::Pellan

namespace Qrl::Pellan::DataModel {

class PellanBlock;

// ---- Loaded sheets ----
// The sheet of that name (letter case ignored: the name of its database
// block) and sheet text, loaded from the same snapshot of the same file
// below the same instances (`hierarchy`, the Indexes of its path; none for
// a sheet without path) and still reading its database; null for none.
// Failures are thrown. The loads answer it with one more reference
// (EnterLoadedSheet, for a sheet they build).
PellanBlock* FindLoadedSheet(const ::Pellan::ContainerT<::Pellan::ISnapshot const>& snapshot, const std::string& name,
                             const std::string& sheet, const ::Pellan::ListT<::Pellan::Index>& hierarchy);
// The Indexes of the instances of a sheet's path into `out` (none without a
// path); false when the path cannot be read.
bool HierarchyOf(const ::Pellan::ContainerT<::Pellan::IPath const>& path, ::Pellan::ListT<::Pellan::Index>& out);

}  // namespace Qrl::Pellan::DataModel
