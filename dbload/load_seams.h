// Where the database load entries hand the build on to the loaders of later
// stages (sheet build, database-backed sheet block, symbol block, hierarchy
// path resolution, the in-memory block list, the store). Each seam is set by
// the stage that provides it; an unset seam behaves as documented per member.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/db/pellan_access.h"

class block;

namespace Qrl {
class IContentsFilter;
class IUpdateQueue;
class IUpdateAction;
}  // namespace Qrl

namespace Qrl::Pellan {

class ErrorCounter;

// What the update queue of a writable database sheet is made from.
struct SheetQueueParts {
  ::Pellan::ContainerT<::Pellan::ISnapshot const> snapshot;
  ::Pellan::ContainerT<::Pellan::IPath const> path;
  ::Pellan::ContainerT<::Pellan::IBlock const> dbBlock;
  ::Pellan::MutableContainerT<::Pellan::IBlockViewQrl> view;  // locked
  block* sheet = nullptr;
  ::Pellan::ContainerT<::Pellan::IGroup const> group;
};

struct LoadSeams {
  using Snapshot = ::Pellan::ContainerT<::Pellan::ISnapshot const>;
  using Path = ::Pellan::ContainerT<::Pellan::IPath const>;

  // Builds a sheet of a database block by name; unset: fails (the entry
  // answers null).
  std::function<block*(const Snapshot&, const Path&, const std::string& blockName, const std::string& sheet,
                       bool readOnly)>
      buildSheet;
  // Builds a database-backed sheet block; unset: fails (null).
  std::function<block*(const Snapshot&, const Path&, const ::Pellan::ContainerT<::Pellan::IBlock const>& dbBlock,
                       const std::string& sheet, Qrl::IContentsFilter* filter, bool readOnly)>
      buildPellanBlock;
  // Loads the symbol block of a component definition; unset: null.
  std::function<block*(const Snapshot&, const ::Pellan::Index& definition)> loadComponentBlock;
  // The update queue that writes a loaded symbol back into its component
  // definition (the block takes it over); unset or null: the symbol keeps the
  // queue that records nothing.
  std::function<Qrl::IUpdateQueue*(const ::Pellan::ContainerT<::Pellan::IComp const>& definition,
                                   const Snapshot&, block* symbol)>
      makeCompUpdateQueue;
  // Sets a block's extents from its objects' boxes (symbols whose view gives
  // none); unset: the extents stay as they are.
  std::function<void(block*)> computeBlockExtents;
  // Resolves a hierarchy path text into Indexes below the top block; unset:
  // resolves nothing.
  std::function<bool(const Snapshot&, const std::string& topName, const std::string& path,
                     const std::string& separator, int compType, ::Pellan::ListT<::Pellan::Index>& indexes)>
      resolvePath;
  // The sheet of that name and sheet text loaded already from the snapshot
  // below the instances of the hierarchy Indexes (no reference added);
  // unset: none.
  std::function<block*(const Snapshot&, const std::string& name, const std::string& sheet,
                       const ::Pellan::ListT<::Pellan::Index>& hierarchy)>
      findLoadedSheet;
  // A new empty block of the kind, library, name and sheet, listed as loaded;
  // unset: null.
  std::function<block*(int kind, const char* library, const char* name, int sheet)> newBlock;
  // Sheet n of a block read from the project's files, an empty block when
  // the file is missing; unreadable is set when the file exists but could not
  // be read (the empty block is answered all the same). Unset: null.
  std::function<block*(const char* library, const char* name, int sheet, bool& unreadable)> loadSheetFile;
  // Marks a loaded symbol's pass-through pins from its attributes; unset: the
  // pins keep the flags they were loaded with.
  std::function<void(block* symbol)> markPassThroughPins;
  // The store and the block-group check of the block-list interface; unset:
  // false.
  std::function<bool()> store;
  // The update queue of a writable database sheet (the sheet owns it);
  // unset or null: the sheet keeps the queue that stores nowhere and its
  // load's corrections are dropped.
  std::function<Qrl::IUpdateQueue*(const SheetQueueParts&)> makeSheetUpdateQueue;
  // The bus-signal check after a sheet load: appends its corrections; unset:
  // none.
  std::function<void(block*, const Snapshot&, ErrorCounter&, std::vector<std::unique_ptr<Qrl::IUpdateAction>>&)>
      checkBusSignals;
  std::function<bool(const char* name, int number)> checkBlockGroup;
  // Writes a whole in-memory sheet into its database block without a
  // transaction of its own; the queue it used (the caller deletes it), or
  // null with the failure in error. Unset: null.
  std::function<Qrl::IUpdateQueue*(block* sheet, const Snapshot&, const Path&,
                                   const ::Pellan::ContainerT<::Pellan::IBlock const>& dbBlock,
                                   const ::Pellan::MutableContainerT<::Pellan::IBlockViewQrl>& view,
                                   std::string* error)>
      storeSheetBlock;
};

LoadSeams& GetLoadSeams();

}  // namespace Qrl::Pellan
