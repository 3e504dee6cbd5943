// Fuzzes the readers of hierarchy paths: the stored key of a path's chain of
// instances (parsed on its own, and as a damaged file holds it in a path
// row), the paths of a configuration over a design whose blocks, sheet ids,
// instance ids and child blocks come from the input, the text paths the host
// resolves ("U1\$2I7", with "\x01 k" standing for the id item of the k-th
// instance made), and sheets opened below a path. The key parser either
// refuses a key or gives nonzero Indexes that print back to a key it reads
// alike; the resolver never throws; every other call answers or throws its
// database result.
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "dbload/db_access.h"
#include "dbload/hierarchy_path.h"
#include "dbload/pellan_block.h"
#include "fuzz/db_setup.h"
#include "fuzz/sheet_setup.h"
#include "model/core/block_refs.h"
#include "model/core/globals.h"
#include "platform/db/hierarchy_impl.h"
#include "platform/db/pellan_access.h"

namespace {

using namespace ::Pellan;
using fuzz_db::Check;
using fuzz_db::Input;
using fuzz_db::Pool;

void CheckKey(const std::string& key) {
  std::vector<Index> indexes;
  if (!detail::ParseHierarchyKey(key, indexes)) return;
  for (const Index& i : indexes) Check(!i.IsEmpty());
  std::vector<Index> again;
  Check(detail::ParseHierarchyKey(detail::HierarchyKey(indexes), again) && again == indexes);
}

struct Design {
  std::vector<MutableContainerT<IBlock>> blocks;  // the first is the top
  std::vector<std::string> names;
  std::vector<Index> comps;  // instances, in creation order
  MutableContainerT<IConfig> config;
};

// Blocks of the input's types with sheets (their ids from the input) and
// views; definitions whose child blocks are any of them; instances placed in
// the views with the input's ids.
void Build(Input& in, const MutableContainerT<ISnapshot>& snapshot, Pool& pool, Design& d) {
  for (int b = 0, count = 1 + in.Byte() % 3; b < count; ++b) {
    MutableContainerT<IBlock> block;
    const std::string name = b == 0 ? "top" : "b" + std::to_string(b);
    if (!snapshot->AddBlock(block, name, b != 0)) return;
    const Index blockIndex = pool.Add(block);
    const uint8_t types = in.Byte();
    if ((types & 3) != 0) (void)block->SetType(Qrl::Pellan::MakeBlockType(eBlockTypeSheets, eBlockTypeSchematic));
    else if ((types & 4) != 0) (void)block->SetType({eBlockTypeSchematic});
    for (int g = 1 + in.Byte() % 2; g > 0; --g) {
      MutableContainerT<IGroup> group;
      if (!snapshot->AddGroup(group, std::to_string(g), eGroupTypeSheet)) continue;
      pool.Add(group);
      (void)group->SetOwner((in.Byte() & 15) != 0 ? blockIndex : pool.Any(in));
      if ((in.Byte() & 3) != 0) (void)group->SetAttribute(Qrl::Pellan::MangledName("ID"), in.Flag() ? std::to_string(g) : in.Text());
      MutableContainerT<IBlockViewQrl> view;
      if (IBlockViewQrl::Add(view, block, ContainerT<IGroup const>(group))) pool.Add(view);
    }
    d.blocks.push_back(block);
    d.names.push_back(name);
  }
  (void)snapshot->AddDefaultConfig(d.config, "top");

  std::vector<MutableContainerT<IComp>> definitions;
  for (int n = 1 + in.Byte() % 3; n > 0; --n) {
    MutableContainerT<IComp> def;
    if (!snapshot->AddCompDefinition(def, "lib", "d" + std::to_string(n), "sym", {ECompType(in.Byte() % 12)})) continue;
    pool.Add(def);
    for (int p = in.Byte() % 3; p > 0; --p) {
      MutableContainerT<IPin> pin;
      if (def->AddPin(pin, std::to_string(p), {ePinTypeIn})) pool.Add(pin);
    }
    if ((in.Byte() & 3) != 0) (void)def->SetChildBlock(ContainerT<IBlock const>(d.blocks[in.Pick(d.blocks.size())]));
    definitions.push_back(def);
  }
  if (definitions.empty()) return;
  for (int n = in.Byte() % 8; n > 0; --n) {
    MutableContainerT<IBlock>& block = d.blocks[in.Pick(d.blocks.size())];
    MutableContainerT<IComp> c;
    const std::string label = in.Flag() ? "U" + std::to_string(in.Byte() % 4) : in.Text();
    if (!block->AddComp(c, ContainerT<IComp const>(definitions[in.Pick(definitions.size())]), label)) continue;
    d.comps.push_back(pool.Add(c));
    IteratorT<IPin const> pins;
    if (c->GetIterPins(pins))
      for (; pins.IsValid(); ++pins) pool.Add(pins.GetContainer());
    ListT<GroupInfo> groups;
    if (block->GetListOwnedGroups(groups, eGroupTypeSheet) && !groups.empty()) {
      ContainerT<IGroup const> group = Qrl::Pellan::GetGroupByIndex(snapshot, groups[in.Pick(groups.size())].index);
      ContainerT<IBlockViewQrl const> read;
      MutableContainerT<IBlockViewQrl> view;
      if (IBlockViewQrl::Init(read, block, group) && LockerT<IBlockViewQrl>::Lock(read, view)) {
        CompDataQrl data;
        data.id = in.Flag() ? in.Byte() % 8 : in.Number();
        (void)view->SetCompData(ContainerT<IComp const>(c), data);
      }
    }
  }
}

// A chain of instances picked by the input.
ListT<Index> Chain(Input& in, const Design& d, const Pool& pool) {
  ListT<Index> chain;
  for (int n = in.Byte() % 4; n > 0; --n)
    chain.push_back(!d.comps.empty() && (in.Byte() & 7) != 0 ? d.comps[in.Pick(d.comps.size())] : pool.Any(in));
  return chain;
}

// A stored key as a damaged file may hold it: the key of a chain of any
// objects, or the input's text, either with a byte changed now and then.
std::string Key(Input& in, const Pool& pool) {
  std::string key;
  if (in.Flag()) {
    std::vector<Index> chain;
    for (int n = in.Byte() % 4; n > 0; --n) chain.push_back(pool.Any(in));
    key = detail::HierarchyKey(chain);
  } else {
    key = in.Text();
  }
  if (!key.empty() && in.Flag()) key[in.Pick(key.size())] = char(in.Byte());
  return key;
}

// The input's text with "\x01 k" replaced by the id item of the k-th instance
// ("$" container "I" serial, as single-sheet blocks match them).
std::string PathText(Input& in, const Design& d) {
  std::string text;
  for (int n = in.Byte() % 24; n > 0; --n) {
    const char c = char(in.Byte());
    if (c != '\x01' || d.comps.empty()) {
      text += c;
      continue;
    }
    const Index comp = d.comps[in.Pick(d.comps.size())];
    text += "$" + std::to_string(comp.GetFirstWord()) + "I" + std::to_string(comp.GetSecondWord() & 0xFFFFFF);
  }
  return text;
}

void ReadPath(Input& in, const ContainerT<IPath const>& path, const Pool& pool) {
  ListT<Index> chain;
  String name;
  ContainerT<IBlock const> block;
  ContainerT<IComp const> occurrence;
  ContainerT<IPin const> pin;
  IteratorT<IComp const> occurrences;
  (void)path->GetListHierarchyIndexes(chain);
  (void)path->GetHierarchicalName('\\', name);
  (void)path->GetName(name);
  (void)path->GetBlock(block);
  (void)path->GetCompInPath(occurrence, pool.Any(in));
  (void)path->GetPinInPath(pin, pool.Any(in));
  if (path->GetIterComps(occurrences))
    for (; occurrences.IsValid(); ++occurrences) (void)occurrences->GetName(name);
}

void FreeSheet(block* b) {
  if (b == nullptr) return;
  q_dtypes[KIND_SCHEMATIC].blocks.remove(b);
  delete b;
}

void Run(Input& in) {
  const fuzz_db::ScratchDesign scratch;
  if (!scratch.Ok()) return;
  const ContainerT<ISnapshot const>& snapshot = scratch.Snapshot();
  Pool pool;
  Design d;
  Build(in, scratch.Locked(), pool, d);

  // Paths of chains; some keys then damaged (or any row).
  for (int n = in.Byte() % 3; n > 0; --n) {
    ContainerT<IPath const> path;
    if (d.config->GetPathByHierarchyIndexes(path, Chain(in, d, pool))) pool.Add(path);
  }
  std::vector<Index> paths;
  IteratorT<IPath const> listed;
  if (d.config->GetIterPaths(listed))
    for (; listed.IsValid(); ++listed) {
      Index index;
      if (listed->GetIndex(index)) paths.push_back(index);
    }
  for (int n = in.Byte() % 3; n > 0 && !paths.empty(); --n) {
    const std::string key = Key(in, pool);
    fuzz_db::RewriteRow(snapshot, paths[in.Pick(paths.size())], [&](detail::ObjectRow& row) { row.name = key; });
  }
  for (int n = in.Byte() % 3; n > 0 && !pool.All().empty(); --n)
    fuzz_db::DamageRow(snapshot, pool.All()[in.Pick(pool.All().size())], in, pool);

  if (d.config->GetIterPaths(listed))
    for (; listed.IsValid(); ++listed) ReadPath(in, listed.GetContainer(), pool);
  if ((in.Byte() & 3) == 0) (void)d.config->Flatten();

  // Text paths through the resolver.
  const std::string text = PathText(in, d);
  const std::string separators = in.Flag() ? "\\/" : in.Text();
  const ECompType type = in.Flag() ? eCompTypeAny : ECompType(in.Byte() % 12);
  ListT<Index> found;
  try {
    (void)Qrl::PathResolver::getHierarchyIndexes(snapshot, text, "top", separators, type, found);
  } catch (...) {
    std::abort();  // answers every failure as its result
  }
  try {
    int count = 0;
    ListT<Index> converted;
    (void)Qrl::PathResolver::convertHierarchyPath(snapshot, text, in.Flag() ? "top" : in.Text(), separators, type,
                                                  count, &converted);
  } catch (const Result& r) {
    Check(!r.IsSuccess());
  }

  // A sheet below the path found, and one opened on a stored (maybe damaged) path.
  const std::string name = d.names.empty() ? "top" : d.names[in.Pick(d.names.size())];
  block* opened = nullptr;
  try {
    opened = Qrl::Pellan::DataModel::PellanBlock::OpenSchematicBlock(snapshot, in.Flag() ? found : Chain(in, d, pool),
                                                                     name, "1", true);
    if (opened != nullptr) {
      std::list<Index> indexes;
      (void)opened->GetHierPathIndices(indexes);
      (void)static_cast<Qrl::Pellan::DataModel::PellanBlock*>(opened)->GetPathRootBlock();
    }
  } catch (const Result& r) {
    Check(!r.IsSuccess());
  }
  FreeSheet(opened);
  if (!paths.empty() && !d.blocks.empty()) {
    std::unique_ptr<Qrl::Pellan::DataModel::PellanBlock> sheet;
    try {
      ContainerT<IPath const> path;
      IUIDManager uid;
      if (snapshot->GetUIDManager(uid) && uid.GetPath(path, paths[in.Pick(paths.size())])) {
        ContainerT<IBlock const> reached;
        if (!path->GetBlock(reached)) reached = ContainerT<IBlock const>(d.blocks[0]);
        sheet = std::make_unique<Qrl::Pellan::DataModel::PellanBlock>(snapshot, path, reached, "1", nullptr, true);
        std::list<Index> indexes;
        (void)sheet->GetHierPathIndices(indexes);
        (void)sheet->GetPathRootBlock();
      }
    } catch (const Result& r) {
      Check(!r.IsSuccess());
    }
  }
  while (!q_dtypes[KIND_SYMBOL].blocks.empty()) qjBlockRemoveFromDTBlockList(q_dtypes[KIND_SYMBOL].blocks.front());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool settings = (fuzz_sheet::LoadSettings(false), true);
  (void)settings;
  // The first line is a key on its own; the rest builds the design.
  size_t line = 0;
  while (line < size && data[line] != '\n') ++line;
  CheckKey(std::string(reinterpret_cast<const char*>(data), line));
  Input in(data + std::min(size, line + 1), size - std::min(size, line + 1));
  Run(in);
  return 0;
}
