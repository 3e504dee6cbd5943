// Attribute copies and sheet group ids. The copies swallow every failure (a
// copy is best effort and never stops a store); the id routines throw only
// through group lookups.
#include "dbload/attribute_copy.h"

#include <climits>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "dbload/db_access.h"
#include "model/core/err_report.h"
#include "model/core/text.h"
#include "platform/utils/property_mangler.h"
#include "runtime/ascii.h"

namespace Qrl::Pellan {

using ::Pellan::Attribute;
using ::Pellan::ContainerT;
using ::Pellan::IBlock;
using ::Pellan::IComp;
using ::Pellan::IGroup;
using ::Pellan::IPin;
using ::Pellan::IteratorT;
using ::Pellan::ListAttribute;
using ::Pellan::MutableContainerT;
using ::Pellan::Result;

namespace {

const char kInternalId[] = "$$Internal_ID";
constexpr int kGroupIdsMessage = 1095;

bool EqualIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ascii::ToLower(a[i]) != ascii::ToLower(b[i])) return false;
  return true;
}

// Pins and components share this through the type parameter. Each level-3 attribute is set singly
// and its result is dropped, so one that fails does not keep the next from being tried.
template <class T>
void CopyLevel3(const ContainerT<T const>& destination, const ContainerT<T const>& source) {
  MutableContainerT<T> locked;
  if (!::Pellan::LockerT<T>::Lock(destination, locked)) return;
  ListAttribute attributes;
  if (!source->GetAttributes(attributes)) attributes.clear();
  for (const Attribute& a : attributes)
    if (a.type == ::Pellan::eAttrType3) locked->SetAttribute(a.name, a.value, ::Pellan::eAttrType3);
  ::Pellan::LockerT<T>::UnLock(locked);
}

// The name and types of a pin, or false when either cannot be read.
bool PinKey(const ContainerT<IPin const>& pin, std::string& name, ::Pellan::BitContainerT<::Pellan::EPinType>& types) {
  return pin->GetName(name) && pin->GetType(types);
}

void CopyPins(const ContainerT<IComp const>& destination, const ContainerT<IComp const>& source) {
  // Both iterators live outside the loop and the second is never rewound, so the pairing relies on
  // the two components listing their pins in the same order. Source pins B, A against A, B show
  // it: B is found at the second place, and A then finds nothing.
  IteratorT<IPin const> from, to;
  if (!source->GetIterPins(from) || !destination->GetIterPins(to)) return;
  for (; from.IsValid(); ++from) {
    std::string name;
    ::Pellan::BitContainerT<::Pellan::EPinType> types;
    if (!PinKey(from.GetContainer(), name, types)) continue;
    // One forward walk serves every source pin: it stays on a match, and a
    // pin that finds nothing leaves it at the end.
    for (; to.IsValid(); ++to) {
      std::string toName;
      ::Pellan::BitContainerT<::Pellan::EPinType> toTypes;
      // Types are compared as a whole set, so a pin of the same name with one type bit more is no
      // match.
      if (PinKey(to.GetContainer(), toName, toTypes) && toTypes == types && EqualIgnoringCase(toName, name)) {
        CopyPinAttributes(to.GetContainer(), from.GetContainer());
        break;
      }
    }
  }
}

// The ids of a block's sheet groups, each with its value ("" for none).
struct SheetGroup {
  ContainerT<IGroup const> group;
  std::string id;
};

// ok is only ever set to false here, so the caller must start it at true. A failed listing gives
// an empty result, which only ok tells apart from a block without sheet groups.
std::vector<SheetGroup> SheetGroups(const ContainerT<::Pellan::ISnapshot const>& snapshot,
                                    const ContainerT<IBlock const>& block, bool& ok) {
  std::vector<SheetGroup> groups;
  ::Pellan::ListT<::Pellan::GroupInfo> infos;
  if (!block->GetListOwnedGroups(infos, ::Pellan::eGroupTypeSheet)) {
    ok = false;
    return groups;
  }
  for (const ::Pellan::GroupInfo& info : infos) {
    SheetGroup g{GetGroupByIndex(snapshot, info.index), {}};
    if (!g.group->GetAttribute(kInternalId, g.id)) g.id.clear();
    groups.push_back(std::move(g));
  }
  return groups;
}

}  // namespace

void CopyPinAttributes(const ContainerT<IPin const>& destination, const ContainerT<IPin const>& source) {
  CopyLevel3(destination, source);
}

void CopyCompAttributes(const ContainerT<IComp const>& destination, const ContainerT<IComp const>& source) {
  CopyLevel3(destination, source);
}

void CopyPathAttributes(const ContainerT<::Pellan::IPath const>& destination,
                        const ContainerT<::Pellan::IPath const>& source) {
  IteratorT<IComp const> from;
  if (!source->GetIterComps(from)) return;
  for (; from.IsValid(); ++from) {
    std::string label;
    // An unreadable label becomes empty and then matches a destination component whose label reads
    // as empty.
    if (!from->GetLabel(label)) label.clear();
    // A fresh walk for every source component makes the order of the components irrelevant, unlike
    // that of the pins inside them.
    IteratorT<IComp const> to;
    if (!destination->GetIterComps(to)) return;
    for (; to.IsValid(); ++to) {
      std::string toLabel;
      if (!to->GetLabel(toLabel) || !EqualIgnoringCase(toLabel, label)) continue;
      CopyCompAttributes(to.GetContainer(), from.GetContainer());
      CopyPins(to.GetContainer(), from.GetContainer());
      break;
    }
  }
}

// Leading zeros pass, so "007" gives 7, while "+7", "-7" and " 7" fail on their first character.
bool ParseNonNegativeInt(int& number, const std::string& text) {
  number = -1;
  if (text.empty()) return false;
  int64_t value = 0;
  for (const char c : text) {
    if (!ascii::IsDigit(static_cast<unsigned char>(c))) return false;
    value = value * 10 + (c - '0');
    // Checked after every digit, so the 64-bit value cannot overflow however long the text is:
    // 2147483647 passes, 2147483648 fails at its last digit.
    if (value > INT_MAX) return false;
  }
  number = static_cast<int>(value);
  return true;
}

bool SetGroupAttribute(const MutableContainerT<IGroup>& group, const std::string& name, const std::string& value,
                       ::Pellan::EAttributeType type) {
  ListAttribute attributes;
  if (!group->GetAttributes(attributes)) return false;
  bool matched = false;
  for (Attribute& a : attributes) {
    if (a.name != name || a.type != type) continue;
    // Changes made so far sit in the local list only, so returning here leaves the group as it
    // was.
    if (a.value == value) return true;
    a.value = value;
    matched = true;
  }
  if (!matched) attributes.Add(Attribute(name, value, type));
  return group->SetAttributes(attributes).IsSuccess();
}

bool CheckSheetGroupIds(const MutableContainerT<::Pellan::ISnapshot>& snapshot) {
  const ContainerT<::Pellan::ISnapshot const> readable(snapshot);
  IteratorT<IBlock const> blocks;
  if (!snapshot->GetIterBlocks(blocks)) return false;
  for (; blocks.IsValid(); ++blocks) {
    bool ok = true;
    // SheetGroups has finished before the first group is looked at. A failed listing yields no
    // groups, so the loop passes and the test after it gives the answer.
    for (const SheetGroup& g : SheetGroups(readable, blocks.GetContainer(), ok))
      if (g.id.empty()) return false;
    if (!ok) return false;
  }
  qErrReport(kGroupIdsMessage);
  return true;
}

bool AssignSheetGroupIds(const MutableContainerT<::Pellan::ISnapshot>& snapshot) {
  const ContainerT<::Pellan::ISnapshot const> readable(snapshot);
  IteratorT<IBlock const> blocks;
  if (!snapshot->GetIterBlocks(blocks)) return false;
  bool result = true;
  for (; blocks.IsValid(); ++blocks) {
    bool ok = true;
    const std::vector<SheetGroup> groups = SheetGroups(readable, blocks.GetContainer(), ok);
    // A block whose groups cannot be listed spoils the result but does not stop the blocks after
    // it.
    result = result && ok;
    // Numbers are unique within a block only. All present ids are gathered before any is given
    // out, so a later group keeps its number: ids "", "1", "" become 2, 1, 3.
    std::set<int> used;
    for (const SheetGroup& g : groups) {
      int id = 0;
      // An id that is not a plain number is kept as it stands and reserves nothing.
      if (ParseNonNegativeInt(id, g.id)) used.insert(id);
    }
    int next = 1;
    for (const SheetGroup& g : groups) {
      if (!g.id.empty()) continue;
      while (used.count(next) != 0) ++next;
      // Reserved before the write is tried, so a number whose write fails is not offered to the
      // next group.
      used.insert(next);
      MutableContainerT<IGroup> locked;
      if (!::Pellan::LockerT<IGroup>::Lock(g.group, locked) ||
          !SetGroupAttribute(locked, kInternalId, std::to_string(next), ::Pellan::eAttrType2))
        result = false;
      if (!locked.IsEmpty()) ::Pellan::LockerT<IGroup>::UnLock(locked);
    }
  }
  return result;
}

std::string MangleName(const std::string& name, Qrl::DataModel::PropertyType type) {
  return NQrlUtils::CPropertyMangler::Mangle(name, type);
}

std::string GetTextValue(const text& t) {
  return MangleName(t.GetTextValue().GetString(), t.GetTextValue().GetPropType());
}

}  // namespace Qrl::Pellan
