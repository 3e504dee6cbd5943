// Hierarchy path resolution. Each item is looked up in the block of its
// level: a name item by instance label, an id item ("$" sheet "I" instance)
// by the instance ids of one sheet of a multi-sheet block, or by the words of
// the instances' Indexes in a single-sheet block. A matched instance's child
// block is the block of the next level.
#include "dbload/hierarchy_path.h"

#include <vector>

#include "dbload/db_access.h"
#include "dbload/load_seams.h"
#include "dbload/pellan_block.h"
#include "model/texts/special_attributes.h"

namespace Qrl {

using namespace ::Pellan;
using Qrl::Pellan::MangledName;
using Qrl::Pellan::ThrowingCall;

namespace {

// The pieces between separator characters; consecutive separators give
// empty pieces.
std::vector<std::string> CutPath(const std::string& path, const std::string& separators) {
  // The list starts with one empty piece, so it is never empty: an empty path gives one empty
  // item, and "U1\U7" cut at "\" gives "U1" and "U7". Each character of separators cuts on its
  // own.
  std::vector<std::string> items(1);
  for (char c : path) {
    if (separators.find(c) != std::string::npos) items.emplace_back();
    else items.back() += c;
  }
  return items;
}

// An empty item counts as an id item; its instance part is then empty and equals no number, so it
// matches nothing.
bool IsNameItem(const std::string& item) { return !item.empty() && item[0] != '$'; }

// Sheet-id and instance-id parts of an id item.
void SplitIdItem(const std::string& item, std::string& sheet, std::string& instance) {
  // The "$" is dropped from both parts, so "$2I7" gives sheet "2" and instance "7". Without an "I"
  // the whole item is the instance and the sheet stays empty.
  const auto dropDollar = [](std::string s) { return !s.empty() && s[0] == '$' ? s.substr(1) : s; };
  const size_t i = item.find('I');
  if (i == std::string::npos) {
    sheet.clear();
    instance = dropDollar(item);
  } else {
    sheet = dropDollar(item.substr(0, i));
    instance = dropDollar(item.substr(i + 1));
  }
}

Result ConversionFailure(const std::string& path, const std::string& item) {
  return Result::Failure(eCategoryModel, eCodeNotFound,
                         "Problem while converting hierarchy path '" + path + "', with item '" + item + "'");
}

// The resolver as the load entries ask for it, and the hierarchy path the
// model's special attributes ask of a database sheet: installed when the
// library is loaded.
const bool g_seamSet = [] {
  // The seam passes the top name before the path, getHierarchyIndexes takes the path first. Both
  // are strings, so the compiler would not notice a swap. On false, out may still hold the Indexes
  // found before the failure.
  Qrl::Pellan::GetLoadSeams().resolvePath = [](const Qrl::Pellan::LoadSeams::Snapshot& snapshot,
                                               const std::string& topName, const std::string& path,
                                               const std::string& separators, int compType, ListT<Index>& out) {
    return PathResolver::getHierarchyIndexes(snapshot, path, topName, separators, ECompType(compType), out)
        .IsSuccess();
  };
  // "@PATH" of a sheet loaded from the database: its hierarchy path's name.
  Qrl::Model::SetHierarchyPathSource([](const block* b, std::string& name) {
    // The cast also gives null for a null block, so any block that is not a database sheet answers
    // false and leaves the name alone.
    const auto* sheet = dynamic_cast<const Qrl::Pellan::DataModel::PellanBlock*>(b);
    if (sheet == nullptr) return false;
    try {
      const ContainerT<IPath const> path = sheet->GetPath();
      return path.IsValid() && path->GetHierarchicalName('\\', name).IsSuccess();
    } catch (const Result&) {
      return false;
    }
  });
  return true;
}();

}  // namespace

// When nothing matches, child and index are left as they came in, so a caller must pass fresh ones
// for each item to tell a match from a miss.
std::string PathResolver::convertHierarchyPathItem(const Snapshot& snapshot, const std::string& item,
                                                   const DbBlock& current, ECompType compType, DbBlock& child,
                                                   Index& index) {
  const IUIDManager manager = ThrowingCall(snapshot, &ISnapshot::GetUIDManager);
  if (IsNameItem(item)) {
    ListT<CompInfo> found;
    // A name item is matched by the search alone: compType plays no part, and only the first
    // instance found is used.
    ThrowIfFailed(current->FindComp(found, item, BitContainerT<ESearchParams>{eSearchDefault}));
    // An instance without a view entry is no match.
    if (found.empty() || found[0].views.empty()) return item;
    const Index viewIndex = found[0].views[0].index;
    ContainerT<IComp const> comp;
    // A component that cannot be fetched leaves the child invalid, but the Index is still given:
    // the item counts as matched and the walk can go no deeper.
    if (manager.GetComp(comp, viewIndex)) comp->GetChildBlock(child);
    index = viewIndex;
    return item;
  }

  const BitContainerT<EBlockType> types = ThrowingCall(current, &IBlock::GetType);
  // The block type decides what the two numbers of an id item are compared with: view data and a
  // sheet group's ID, or the two words of the instance's Index.
  const bool multiSheet = types.Contains(eBlockTypeSheets);
  std::string sheet, instance;
  SplitIdItem(item, sheet, instance);
  const ListT<GroupInfo> groups = ThrowingCall(current, &IBlock::GetListOwnedGroups, eGroupTypeSheet);
  if (groups.empty() && multiSheet) return item;
  ContainerT<IGroup const> group;
  for (const GroupInfo& info : groups) {
    ContainerT<IGroup const> candidate;
    ThrowIfFailed(manager.GetGroup(candidate, info.index));
    // Declared inside the loop so that each group starts with an empty ID instead of the text of
    // the group before.
    std::string id;
    candidate->GetAttribute(MangledName("ID"), id);
    if (id == sheet) {
      group = candidate;
      break;
    }
  }
  // Only a multi-sheet block needs the group; in a single-sheet block the code below never touches
  // it.
  if (group.IsEmpty() && multiSheet) return item;
  ContainerT<IBlockViewQrl const> view;
  if (multiSheet) ThrowIfFailed(IBlockViewQrl::Init(view, current, group));

  IteratorT<IComp const> comps = ThrowingCall(current, &IBlock::GetIterComps, BitContainerT<ECompType>{compType});
  for (; comps.IsValid(); ++comps) {
    const ContainerT<IComp const> comp = comps.GetContainer();
    const Index compIndex = ThrowingCall(comp, &IObject::GetIndex);
    std::string instanceId, sheetText;
    if (multiSheet) {
      bool contained = false;
      ThrowIfFailed(group->IsObjectContained(compIndex, contained));
      // Instance ids are compared only within the named sheet, so an instance outside its group is
      // passed over before its view data is read.
      if (!contained) continue;
      CompDataQrl data;
      ThrowIfFailed(view->GetCompData(comp, data));
      instanceId = std::to_string(data.id);
      sheetText = sheet;
    } else {
      // The low 24 bits of the second word are the instance number, the first word is the sheet
      // number. With words 2 and 0x01000007 the instance is 7 and "$2I7" matches.
      instanceId = std::to_string(compIndex.GetSecondWord() & 0xFFFFFF);
      sheetText = std::to_string(compIndex.GetFirstWord());
    }
    // The parts are compared as decimal text, so "$2I07" does not match instance 7.
    if (instanceId != instance || sheetText != sheet) continue;
    comp->GetChildBlock(child);
    comp->GetIndex(index);
    // A label that cannot be read throws although child and index are already set;
    // convertHierarchyPath then keeps the item, adds no Index and stays in the same block.
    return ThrowingCall(comp, &IComp::GetLabel);
  }
  return item;
}

Result PathResolver::getHierarchyIndexes(const Snapshot& snapshot, const std::string& path, const std::string& topName,
                                         const std::string& separators, ECompType compType, ListT<Index>& out) {
  IUIDManager manager;
  Result r = snapshot->GetUIDManager(manager);
  if (!r) return r;
  ListT<BlockInfo> tops;
  r = snapshot->FindBlock(tops, topName, BitContainerT<ESearchParams>{eSearchDefault});
  if (!r) return r;
  if (tops.empty()) return Result::Failure(eCategoryModel, eCodeNotFound, "invalid top block");
  DbBlock current;
  r = manager.GetBlock(current, tops[0].index);
  if (!r) return r;

  const std::vector<std::string> items = CutPath(path, separators);
  // Child and index are new in each round, so an empty Index means that this very item found
  // nothing.
  for (size_t i = 0; i < items.size(); ++i) {
    DbBlock child;
    Index index;
    try {
      convertHierarchyPathItem(snapshot, items[i], current, compType, child, index);
    } catch (const Result& thrown) {
      // The copy keeps the category and code of the thrown result; only its description is widened
      // by the path and the item.
      Result failed = thrown;
      failed.SetDescription(ConversionFailure(path, items[i]).GetDescription() + ", Pellan error message:' " +
                            thrown.GetDescription() + "'");
      return failed;
    }
    if (index.IsEmpty()) return ConversionFailure(path, items[i]);
    out.push_back(index);
    if (!child.IsValid()) {
      // Only the last item may lack a child block. In "U1\R5\U7", with R5 having none, out keeps
      // the Indexes of U1 and R5 and the failure names U7, the item that could not be looked up.
      if (i + 1 == items.size()) return Result::Success();
      return ConversionFailure(path, items[i + 1]);
    }
    current = child;
  }
  return Result::Success();
}

std::string PathResolver::convertHierarchyPath(const Snapshot& snapshot, const std::string& path,
                                               const std::string& topName, const std::string& separators,
                                               ECompType compType, int& count, ListT<Index>* out) {
  const IUIDManager manager = ThrowingCall(snapshot, &ISnapshot::GetUIDManager);
  ListT<BlockInfo> tops;
  ThrowIfFailed(snapshot->FindBlock(tops, topName, BitContainerT<ESearchParams>{eSearchDefault}));
  if (tops.empty()) return path;
  DbBlock current;
  ThrowIfFailed(manager.GetBlock(current, tops[0].index));
  std::vector<std::string> items = CutPath(path, separators);
  count = int(items.size());
  // Items are rewritten in place, so those the walk does not reach keep their original text in the
  // joined path.
  for (std::string& item : items) {
    DbBlock child;
    Index index;
    try {
      item = convertHierarchyPathItem(snapshot, item, current, compType, child, index);
    } catch (const Result&) {
      continue;  // the item stays; the next one is looked up in the same block
    }
    if (out != nullptr && !index.IsEmpty()) out->push_back(index);
    // An item that matched nothing also ends here, unlike one that threw. If "$1I2" has the label
    // U1 and U9 is unknown, "$1I2\U9\$3I4" becomes "U1\U9\$3I4".
    if (!child.IsValid()) break;
    current = child;
  }
  std::string joined;
  for (const std::string& item : items) {
    // The test is on the joined text, not on the position, so leading empty items vanish while one
    // between two names keeps its separator.
    if (!joined.empty()) joined += '\\';
    joined += item;
  }
  return joined;
}

}  // namespace Qrl
