// The ordered sheets of one database block. Sheets are groups of group type 2
// owned by the block; their order lives in each group's "CUSTOM_ORDER"
// attribute and is written back, in one transaction, after every move.
#pragma once

#include <memory>
#include <string>

#include "model/core/sheet_name.h"
#include "platform/db/pellan_access.h"
#include "runtime/export.h"

namespace Qrl {

class LINTARA_API SheetRange {
 public:
  using Group = ::Pellan::ContainerT<::Pellan::IGroup const>;
  using GroupList = ::Pellan::ListT<Group>;

  // How Renumber names sheets: prefix, then first, first + step, ...
  struct NumberingInfo {
    std::string prefix;
    int first = 1;
    int step = 1;
  };

  struct Impl;

  // A position in the range's order; valid until the range is re-sorted or
  // destroyed. Moving past either end stays at that end.
  class LINTARA_API Iterator {
   public:
    Iterator();
    Iterator(const Iterator& other);
    Iterator& operator=(const Iterator& other);
    ~Iterator();

    // A copy of the sheet's group handle (empty past the end).
    Group operator*() const;
    bool operator==(const Iterator& other) const;
    bool operator!=(const Iterator& other) const { return !(*this == other); }
    Iterator& operator++();
    Iterator operator++(int);
    Iterator& operator--();
    Iterator operator--(int);

   private:
    friend class SheetRange;
    struct Cell;
    std::unique_ptr<Cell> cell_;
  };

  // ---- Construction (copies are deep) ----
  SheetRange();
  SheetRange(const SheetRange& other);
  SheetRange& operator=(const SheetRange& other);
  ~SheetRange();

  // Reads the sheets of the block and their order; a range read before is
  // emptied first. False (and an empty range) when a database call fails.
  bool Init(const ::Pellan::ContainerT<::Pellan::IBlock const>& block);
  bool Init(const ::Pellan::ContainerT<::Pellan::ISnapshot const>& snapshot, const std::string& blockName);

  // ---- Walking ----
  int Count() const noexcept;
  Iterator Begin() const;
  Iterator End() const;
  // Moves by count sheets (back when not positive), stopping at the limit.
  static void Advance(Iterator& it, int count, const Iterator& limit);
  Iterator Find(const Group& group) const;
  // The first sheet whose group name is exactly the text.
  Iterator Find(const std::string& name) const;

  // ---- Order ----
  // X lies before Y; groups outside the range come after every sheet.
  bool Compare(const Group& x, const Group& y) const;
  void Sort(GroupList& groups) const;

  // ---- Moves (each writes the changed order back; a failed write restores
  // the previous order and answers false) ----
  bool CanMoveUp(const Group& group) const;
  bool CanMoveDown(const Group& group) const;
  bool MoveUp(const Group& group);
  bool MoveDown(const Group& group);
  bool CanMoveTo(const GroupList& groups, const Group& target, bool after) const;
  // Places the groups, in their relative order, just after (or before) the
  // target.
  bool MoveTo(const GroupList& groups, const Group& target, bool after);

  // ---- Names and ids ----
  // Names the groups prefix + number in one transaction of its own; false,
  // writing nothing, when it cannot begin one (a caller's is active) or a
  // write fails. The range's own name set is not changed.
  bool Renumber(const GroupList& groups, const NumberingInfo& numbering);
  // No new name clashes (with letter case) with a sheet outside the groups.
  bool ValidateRenumber(const GroupList& groups, const NumberingInfo& numbering) const;
  bool NameAlreadyExists(const std::string& name) const;
  // New free names and ids, reserved in this range only.
  // One more than the largest sheet id (or 2), up to a number no sheet is
  // named; then base, base_1, base_2, ... (names ignoring letter case).
  void CreateNewName(std::string& out);
  void CreateNewName(const std::string& base, std::string& out);
  int CreateNewId(const std::string& text);

  // Whether a change of kind `change` to the object changes the order of the
  // block's sheets (a sheet group's attributes changed); lookups throw.
  static bool IsOrderChanged(const ::Pellan::ContainerT<::Pellan::IBlock const>& block, const ::Pellan::Index& object,
                             int32_t change);

 private:
  std::unique_ptr<Impl> impl_;
};

// The sheet id ("ID") of a sheet group: true with the id when it has one.
LINTARA_API bool ReadSheetId(const SheetRange::Group& group, int& id);
LINTARA_API bool WriteSheetId(const ::Pellan::MutableContainerT<::Pellan::IGroup>& group, int id);

}  // namespace Qrl
