// Configurations, hierarchy paths, occurrences and flat nets, and flattening
// a configuration's design.
#include "platform/db/hierarchy_impl.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <set>

#include "platform/db/record_codec.h"

namespace Pellan::detail {

namespace {

// A design deeper than this is taken to loop through its own blocks.
constexpr size_t kMaxDepth = 256;

// The failed checks in ResolveChain share one code and one prefix; `why` completes the sentence.
Result Broken(const char* why) { return Fail(eCategoryModel, eCodeNoObject, std::string("the hierarchy breaks: ") + why); }

// The child of a parent with a key, made when missing.
Result FindOrMake(const ObjectCore& core, const Index& parent, EObjectType kind, const std::string& key,
                  const Index& ref, bool ownContainer, Index& child) {
  // The key is stored in the child's name, so an ordinary name lookup finds it. Looking first
  // means that a repeated request costs no write.
  std::vector<Index> found;
  Result r = core.Rows().ByName(parent, kind, key, false, found);
  // A failed lookup and a hit both end here, but `child` is set only for the hit. A failure must
  // not fall through to the insert, which could make a second child for the same key.
  if (!r || !found.empty()) {
    if (r) child = found.front();
    return r;
  }
  // Even const calls such as GetPathByHierarchyIndexes can come to this write: the first request
  // for a path or occurrence makes its row.
  return core.WriteUnlocked([&]() -> Result {
    const ObjectRow* row = nullptr;
    Result w = core.Rows().Read(parent, row);
    ObjectRow fresh;
    fresh.ref = ref;
    fresh.name = key;
    if (w) w = core.InsertChild(*row, kind, ownContainer, fresh);
    child = fresh.index;
    return w;
  });
}

// The block a chain of instances below a top block reaches.
Result ResolveChain(const ObjectCore& core, Index top, const std::vector<Index>& chain, Index& block) {
  // With top block T and chain {i1, i2}, i1 must lie in T and its definition leads to block B; i2
  // must lie in B and its definition leads to C, the answer. An empty chain answers T itself.
  Index current = top;
  for (const Index& step : chain) {
    const ObjectRow* instance = nullptr;
    const ObjectRow* definition = nullptr;
    Result r = core.ReadOf(step, {eObjComp}, instance);
    if (!r) return r;
    // This test ties the steps together: an existing instance in the wrong place, or the right
    // instances in the wrong order, fail here.
    if (instance->parent != current) return Broken("an instance is not of the block above it");
    r = core.Rows().Read(instance->ref, definition);
    if (!r) return r;
    if (definition->child.IsEmpty()) return Broken("an instance has no child block");
    current = definition->child;
  }
  // The output is set only after every step has been accepted.
  block = current;
  return Result::Success();
}

// Makes the children of `parent` of a kind match the wanted refs: stale ones
// are removed, missing ones made, survivors left alone. Answers the child of
// each wanted ref, in the wanted order. Inside a write.
Result SyncChildren(const ObjectCore& core, const ObjectRow& parent, EObjectType kind,
                    const std::vector<Index>& wanted, std::vector<Index>& children) {
  RowStore& rows = core.Rows();
  std::vector<Index> existing;
  Result r = rows.Children(parent.index, kind, existing);
  std::map<Index, Index> byRef;
  if (!existing.empty()) {  // a first flattening finds none
    const std::set<Index> wantedSet(wanted.begin(), wanted.end());
    for (size_t i = 0; r && i < existing.size(); ++i) {
      const ObjectRow* row = nullptr;
      r = rows.Read(existing[i], row);
      if (!r) break;
      // The first child of a wanted ref survives; children of other refs and repeats are deleted.
      // With wanted refs {a, b} and existing children for a, c and a, the first a stays, c and the
      // second a go, and the loop below makes b.
      if (wantedSet.count(row->ref) && !byRef.count(row->ref))
        byRef.emplace(row->ref, existing[i]);
      else
        r = rows.Delete(existing[i]);
    }
  }
  // Flatten passes the same vector again for instance after instance, so earlier answers have to
  // be cleared first.
  children.clear();
  children.reserve(wanted.size());
  for (size_t i = 0; r && i < wanted.size(); ++i) {
    auto it = byRef.find(wanted[i]);
    if (it != byRef.end()) {
      children.push_back(it->second);
      continue;
    }
    ObjectRow fresh;
    fresh.ref = wanted[i];
    // The name is the same one-index key that FindOrMake and FindOccurrence look up, so rows made
    // by flattening and rows made on request are found by either way.
    fresh.name = HierarchyKey(&wanted[i], 1);
    r = core.InsertChild(parent, kind, false, fresh);
    children.push_back(fresh.index);
  }
  return r;
}

// The occurrences below `owner` of the children of a kind of `base`, in the
// children's order, made on first request.
Result OccurrencesOfChildren(const ObjectCore& core, const Index& owner, EObjectType occurrence, const Index& base,
                             EObjectType kind, std::vector<Index>& list) {
  std::vector<Index> children;
  Result r = core.Rows().Children(base, kind, children);
  for (size_t i = 0; r && i < children.size(); ++i) {
    Index found;
    // A missing occurrence is made by its own FindOrMake call, so a first listing writes once per
    // missing child. The index is appended even when the call failed; callers drop the list in
    // that case.
    r = FindOrMake(core, owner, occurrence, HierarchyKey(&children[i], 1), children[i], false, found);
    list.push_back(found);
  }
  return r;
}

}  // namespace

Result OccurrencesOnly() { return WrongKind("an occurrence holds level-3 attributes only"); }

// Writes '#' and then the indexes in decimal, parted by commas: {12, 7} gives "#12,7". An empty
// chain gives "#", which is the key of a configuration's top path.
std::string HierarchyKey(const Index* indexes, size_t count) {
  std::string key;
  // A 64-bit number has at most 20 digits, and with a comma that makes 21 characters per index,
  // plus one for the '#'. The same bound lets 24 characters of `digits` hold any index.
  key.reserve(1 + 21 * count);
  key += '#';
  char digits[24];
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) key += ',';
    const auto end = std::to_chars(digits, digits + sizeof digits, indexes[i].ToUInt64()).ptr;
    key.append(digits, end);
  }
  return key;
}

std::string HierarchyKey(const std::vector<Index>& indexes) { return HierarchyKey(indexes.data(), indexes.size()); }

// The inverse of HierarchyKey: "#12,7" gives {12, 7} and "#" gives an empty chain, while "" and
// "12" are refused. After a failure `indexes` may hold the numbers read so far, so callers must
// look at the result first.
bool ParseHierarchyKey(std::string_view key, std::vector<Index>& indexes) {
  indexes.clear();
  if (key.empty() || key[0] != '#') return false;
  const char* p = key.data() + 1;
  const char* end = key.data() + key.size();
  while (p < end) {
    uint64_t value = 0;
    auto [next, ec] = std::from_chars(p, end, value);
    // This refuses a missing number, one too large for 64 bits, and zero.
    if (ec != std::errc() || value == 0) return false;
    indexes.emplace_back(value);
    p = next;
    // After a number there must be the end or a comma with more text behind it. The increment
    // steps over the comma, so "#12," fails because nothing follows, and "#12;7" fails on the
    // character itself.
    if (p < end && (*p != ',' || ++p == end)) return false;
  }
  return true;
}

// ---- Configurations ----

Result ConfigImpl::GetName(String& name) const {
  const ObjectRow* row = nullptr;
  const ObjectRow* block = nullptr;
  Result r = Load(row);
  // A configuration answers the name of its top block, reached through its ref, so renaming the
  // block renames the configuration.
  if (r) r = Rows().Read(row->ref, block);
  if (r) name = block->name;
  return r;
}

Result ConfigImpl::GetTopBlock(ContainerT<IBlock const>& block) const {
  const ObjectRow* row = nullptr;
  Result r = Load(row);
  return r ? OpenObject<IBlock, BlockImpl>(scope_, row->ref, {eObjBlock}, block) : r;
}

Result ConfigImpl::GetPathByHierarchyIndexes(ContainerT<IPath const>& path, const ListT<Index>& indexes) const {
  const ObjectRow* row = nullptr;
  Index block, found;
  Result r = Load(row);
  // The chain is checked before anything is made, so a broken one leaves no path row behind. The
  // block it reaches becomes the path's ref, which lets PathImpl::GetBlock answer without
  // following the chain again.
  if (r) r = ResolveChain(*this, row->ref, indexes.Items(), block);
  if (r) r = FindOrMake(*this, index_, eObjPath, HierarchyKey(indexes.Items()), block, true, found);
  if (r) path = ContainerT<IPath const>(Make<PathImpl>(found));
  return r;
}

Result ConfigImpl::GetIterPaths(IteratorT<IPath const>& paths) const {
  const ObjectRow* row = nullptr;
  std::vector<Index> list;
  Result r = Load(row);
  // This lists the stored paths and makes none. A path appears here after Flatten or after it was
  // asked for by its indexes.
  if (r) r = Rows().Children(index_, eObjPath, list);
  if (r) paths = MakeIterator<IPath, PathImpl>(scope_, std::move(list));
  return r;
}

Result ConfigImpl::GetFlatteningMode(int32_t& mode) const {
  return Read([&](const ObjectRow& row) { mode = int32_t(row.num); });
}

Result ConfigImpl::SetFlatteningMode(int32_t mode) {
  // AddDefaultConfig starts a configuration with mode 1.
  if (mode != 0 && mode != 1) return InvalidArgument("the flattening mode is 0 or 1");
  return Change([&](ObjectRow& row) { row.num = mode; });
}

Result ConfigImpl::Flatten() {
  // One write covers three stages: walk the design for the wanted paths, drop stored paths that no
  // longer fit, then bring the contents of each path up to date. Rows that still fit are reused,
  // so their indexes stay the same from one flattening to the next.
  return Write([&]() -> Result {
    RowStore& rows = Rows();
    const ObjectRow* config = nullptr;
    Result r = rows.Read(index_, config);
    if (!r) return r;

    // What the flattening needs of each block, read once: its instances with
    // their definitions and pins, and its nets.
    struct Outline {
      RowStore::Outline comps;
      std::vector<Index> nets;
    };
    std::map<Index, Outline> outlines;
    // The map makes the cost depend on the number of blocks, not of paths: a block placed fifty
    // times is read once. A failed read stores nothing and leaves `found` unset.
    auto outline = [&](const Index& block, const Outline*& found) -> Result {
      auto known = outlines.find(block);
      if (known == outlines.end()) {
        Outline fresh;
        RowStore::Outline nets;
        Result o = rows.ReadOutline(block, eObjComp, eObjPin, fresh.comps);
        if (o) o = rows.ReadOutline(block, eObjNet, eObjNone, nets);
        if (!o) return o;
        fresh.nets = std::move(nets.rows);
        known = outlines.emplace(block, std::move(fresh)).first;
      }
      found = &known->second;
      return Result::Success();
    };

    // Every path of the design, depth first in instance order.
    struct Wanted {
      std::vector<Index> chain;
      Index block;
    };
    std::vector<Wanted> wanted;
    std::vector<Index> stack;  // blocks above, against designs that contain themselves
    // A lambda cannot name itself, so it receives itself as `self`. `chain` is one shared vector
    // that grows and shrinks with the walk, which is why `wanted` takes a copy.
    auto walk = [&](auto& self, const Index& block, std::vector<Index>& chain) -> Result {
      // The path is recorded before the depth test, so a path at the limit of 256 instances is
      // still listed, but nothing below it is.
      wanted.push_back({chain, block});
      if (chain.size() >= kMaxDepth || std::find(stack.begin(), stack.end(), block) != stack.end())
        return Result::Success();
      // The stack holds the blocks above the current one, not all blocks seen. A block placed
      // twice side by side is therefore walked twice and gives two paths.
      stack.push_back(block);
      const Outline* known = nullptr;
      Result w = outline(block, known);
      if (!w) {
        stack.pop_back();
        return w;
      }
      // (A map's entries stay where they are while the walk below adds more.)
      const std::vector<Index>& instances = known->comps.rows;
      for (size_t i = 0; w && i < instances.size(); ++i) {
        const ObjectRow* definition = nullptr;
        w = rows.Read(known->comps.refs[i], definition);
        // An instance without a child block opens no path. Nor does one whose child block is
        // already above it: if A holds b, whose block B holds an instance of A, the paths are "#"
        // and b's, and the inner A adds none. After a failed read, `continue` leads to the loop
        // condition, which ends the loop.
        if (!w || definition->child.IsEmpty() ||
            std::find(stack.begin(), stack.end(), definition->child) != stack.end())
          continue;
        chain.push_back(instances[i]);
        w = self(self, definition->child, chain);
        // The step is taken back even when the walk below failed, so the chain is again the one
        // this level was given.
        chain.pop_back();
      }
      stack.pop_back();
      return w;
    };
    std::vector<Index> chain;
    r = walk(walk, config->ref, chain);

    // Paths no longer in the design go with their occurrences.
    std::map<std::string, const Wanted*> byKey;
    // The map points into `wanted`, which must not grow from here on, or the pointers would
    // dangle.
    for (const Wanted& w : wanted) byKey.emplace(HierarchyKey(w.chain), &w);
    std::vector<Index> existing;
    std::map<std::string, Index> kept;
    if (r) r = rows.Children(index_, eObjPath, existing);
    for (size_t i = 0; r && i < existing.size(); ++i) {
      const ObjectRow* path = nullptr;
      r = rows.Read(existing[i], path);
      if (!r) break;
      const std::string key = path->name.str();
      auto it = byKey.find(key);
      // The key alone is not enough. If the definition behind instance 5 now has another child
      // block, "#5" is still wanted but its stored path refers to the old block; it is deleted
      // here and made anew below. The last test keeps one path per key.
      if (it != byKey.end() && it->second->block == path->ref && !kept.count(key))
        kept.emplace(key, existing[i]);
      else
        r = rows.Delete(existing[i]);
    }

    // Each path with an occurrence of every instance and pin and a flat net
    // of every net.
    for (size_t i = 0; r && i < wanted.size(); ++i) {
      const std::string key = HierarchyKey(wanted[i].chain);
      Index pathIndex;
      // A surviving path is used as it is; otherwise a new one is made with the block as its ref
      // and the chain's key as its name, the same form that GetPathByHierarchyIndexes stores.
      if (auto it = kept.find(key); it != kept.end()) {
        pathIndex = it->second;
      } else {
        ObjectRow fresh;
        fresh.ref = wanted[i].block;
        fresh.name = key;
        r = InsertChild(*config, eObjPath, true, fresh);
        pathIndex = fresh.index;
      }
      const ObjectRow* path = nullptr;
      const Outline* block = nullptr;
      std::vector<Index> occurrences, pins, occPins, flats;
      if (r) r = rows.Read(pathIndex, path);
      // This is normally answered from the map. The block of a path stopped at the depth limit may
      // be read here for the first time.
      if (r) r = outline(wanted[i].block, block);
      // The occurrences come back in the order of `comps.rows`, so position c means the same
      // instance in both lists. The pin slice below relies on that.
      if (r) r = SyncChildren(*this, *path, eObjOccComp, block->comps.rows, occurrences);
      for (size_t c = 0; r && c < occurrences.size(); ++c) {
        const ObjectRow* occurrence = nullptr;
        const RowStore::Outline& comps = block->comps;
        // The pins of all instances lie one after the other in `below`, and `ends` tells where
        // each instance's share stops. With two pins on the first instance and three on the
        // second, `ends` is {2, 5} and the second takes positions 2, 3 and 4.
        pins.assign(comps.below.begin() + ptrdiff_t(comps.Begin(c)), comps.below.begin() + ptrdiff_t(comps.ends[c]));
        r = rows.Read(occurrences[c], occurrence);
        if (r) r = SyncChildren(*this, *occurrence, eObjOccPin, pins, occPins);
      }
      // Flat nets hang directly below the path, one for each net of its block, under the key that
      // NetImpl::GetFlatNetInPath looks up.
      if (r) r = SyncChildren(*this, *path, eObjFlatNet, block->nets, flats);
    }
    return r;
  });
}

// ---- Paths ----

Result PathImpl::GetName(String& name) const { return GetHierarchicalName('\\', name); }

Result PathImpl::GetHierarchicalName(char separator, String& name) const {
  ListT<Index> chain;
  Result r = GetListHierarchyIndexes(chain);
  String joined;
  // Labels are read from the instances at each call, so a changed label shows at once. For
  // instances labelled "U1" and "U2" and the separator '/' the name is "U1/U2"; the top path has
  // an empty chain and so an empty name.
  for (size_t i = 0; r && i < chain.size(); ++i) {
    const ObjectRow* instance = nullptr;
    r = Rows().Read(chain[i], instance);
    if (!r) break;
    if (i > 0) joined += separator;
    joined += instance->label;
  }
  if (r) name = std::move(joined);
  return r;
}

Result PathImpl::GetListHierarchyIndexes(ListT<Index>& indexes) const {
  const ObjectRow* row = nullptr;
  std::vector<Index> chain;
  Result r = Load(row);
  // The chain is not stored apart: it is decoded from the path's own name, where HierarchyKey put
  // it. A name that does not parse is therefore reported as damage.
  if (r && !ParseHierarchyKey(row->name, chain)) return Fail(eCategoryIo, eCodeDamaged, "a stored path is damaged");
  if (r) indexes = ListT<Index>(std::move(chain));
  return r;
}

Result PathImpl::GetConfig(ContainerT<IConfig const>& config) const {
  return Read([&](const ObjectRow& row) { config = ContainerT<IConfig const>(Make<ConfigImpl>(row.parent)); });
}

Result PathImpl::GetBlock(ContainerT<IBlock const>& block) const {
  const ObjectRow* row = nullptr;
  Result r = Load(row);
  return r ? OpenObject<IBlock, BlockImpl>(scope_, row->ref, {eObjBlock}, block) : r;
}

namespace {

// The occurrence of a child below `owner`, or the empty Index when it has
// none yet. Reads only.
Result FindOccurrence(const ObjectCore& core, const Index& owner, EObjectType kind, const Index& child, Index& found) {
  std::vector<Index> hits;
  Result r = core.Rows().ByName(owner, kind, HierarchyKey({child}), false, hits);
  // `found` is reset on a miss and on a failed lookup too, so callers can test it for emptiness
  // without trusting an earlier value.
  found = r && !hits.empty() ? hits.front() : Index();
  return r;
}

}  // namespace

// Gives every instance of the path's block, and every pin of each, its
// occurrence in one write: a load asks for them all, and one write for the
// whole sheet costs what one for a single pin does.
Result PathImpl::MakeOccurrences(const Index& block) const {
  // The FindOrMake calls run inside this outer write. Occurrences that exist already are found and
  // kept, so the call also completes a path that has only some of them.
  return WriteUnlocked([&]() -> Result {
    std::vector<Index> comps, pins;
    Result w = Rows().Children(block, eObjComp, comps);
    for (size_t c = 0; w && c < comps.size(); ++c) {
      Index occComp, made;
      w = FindOrMake(*this, index_, eObjOccComp, HierarchyKey({comps[c]}), comps[c], false, occComp);
      pins.clear();
      if (w) w = Rows().Children(comps[c], eObjPin, pins);
      for (size_t p = 0; w && p < pins.size(); ++p)
        w = FindOrMake(*this, occComp, eObjOccPin, HierarchyKey({pins[p]}), pins[p], false, made);
    }
    return w;
  });
}

Result PathImpl::GetCompInPath(ContainerT<IComp const>& occurrence, const Index& comp) const {
  const ObjectRow* path = nullptr;
  const ObjectRow* instance = nullptr;
  Index found;
  Result r = Load(path);
  if (r) r = ReadOf(comp, {eObjComp}, instance);
  // An instance of another block has no occurrence here, even when it exists in the design.
  // Without this test the call would make an occurrence that does not belong to the path.
  if (r && instance->parent != path->ref) return Fail(eCategoryModel, eCodeNoObject, "the instance is not of the path's block");
  const Index block = r ? path->ref : Index();
  // The lookup that only reads comes first, so after the first request for a path the usual call
  // makes no write.
  if (r) r = FindOccurrence(*this, index_, eObjOccComp, comp, found);
  if (r && found.IsEmpty()) {
    r = MakeOccurrences(block);
    // MakeOccurrences does not answer the indexes it made, so the wanted one is looked up again;
    // FindOrMake normally just finds it.
    if (r) r = FindOrMake(*this, index_, eObjOccComp, HierarchyKey({comp}), comp, false, found);
  }
  if (r) occurrence = ContainerT<IComp const>(Make<OccCompImpl>(found));
  return r;
}

Result PathImpl::GetPinInPath(ContainerT<IPin const>& occurrence, const Index& pin) const {
  const ObjectRow* path = nullptr;
  const ObjectRow* pinRow = nullptr;
  const ObjectRow* instance = nullptr;
  Index occComp, found;
  Result r = Load(path);
  if (r) r = ReadOf(pin, {eObjPin}, pinRow);
  // A pin does not know its block directly. Its parent instance does, and that instance is also
  // the one whose occurrence the pin's occurrence lies under.
  if (r) r = Rows().Read(pinRow->parent, instance);
  if (r && instance->parent != path->ref) return Fail(eCategoryModel, eCodeNoObject, "the pin is not of the path's block");
  const Index comp = r ? instance->index : Index();
  const Index block = r ? path->ref : Index();
  if (r) r = FindOccurrence(*this, index_, eObjOccComp, comp, occComp);
  // `found` stays empty when the instance has no occurrence yet, so a missing instance occurrence
  // and a missing pin occurrence both lead to the same step below.
  if (r && !occComp.IsEmpty()) r = FindOccurrence(*this, occComp, eObjOccPin, pin, found);
  if (r && found.IsEmpty()) {
    r = MakeOccurrences(block);
    if (r) r = FindOrMake(*this, index_, eObjOccComp, HierarchyKey({comp}), comp, false, occComp);
    if (r) r = FindOrMake(*this, occComp, eObjOccPin, HierarchyKey({pin}), pin, false, found);
  }
  if (r) occurrence = ContainerT<IPin const>(Make<OccPinImpl>(found));
  return r;
}

Result PathImpl::GetIterComps(IteratorT<IComp const>& occurrences) const {
  const ObjectRow* path = nullptr;
  std::vector<Index> list;
  Result r = Load(path);
  // Unlike GetCompInPath, this makes only the missing instance occurrences; those of their pins
  // follow when OccCompImpl::GetIterPins or GetPinInPath asks for them.
  if (r) r = OccurrencesOfChildren(*this, index_, eObjOccComp, path->ref, eObjComp, list);
  if (r) occurrences = MakeIterator<IComp, OccCompImpl>(scope_, std::move(list));
  return r;
}

// ---- Occurrences ----

Result OccCompImpl::GetIterPins(IteratorT<IPin const>& pins) const {
  const ObjectRow* row = nullptr;
  std::vector<Index> list;
  Result r = Load(row);
  // The occurrence's ref is the instance it stands for. The instance's pins give the list and its
  // order, and the pin occurrences are kept below this row.
  if (r) r = OccurrencesOfChildren(*this, index_, eObjOccPin, row->ref, eObjPin, list);
  if (r) pins = MakeIterator<IPin, OccPinImpl>(scope_, std::move(list));
  return r;
}

Result OccPinImpl::GetParent(ContainerT<IComp const>& comp) const {
  return Read([&](const ObjectRow& row) { comp = ContainerT<IComp const>(Make<OccCompImpl>(row.parent)); });
}

// ---- Flat nets ----

Result FlatNetImpl::GetName(String& name) const {
  ContainerT<INet const> net;
  // A flat net has no name of its own; it answers the label of the net it stands for, so
  // relabelling the net shows in all its paths.
  Result r = GetNet(net);
  return r ? net->GetLabel(name) : r;
}

Result FlatNetImpl::GetNet(ContainerT<INet const>& net) const {
  const ObjectRow* row = nullptr;
  Result r = Load(row);
  return r ? OpenObject<INet, NetImpl>(scope_, row->ref, {eObjNet}, net) : r;
}

Result FlatNetImpl::GetPath(ContainerT<IPath const>& path) const {
  return Read([&](const ObjectRow& row) { path = ContainerT<IPath const>(Make<PathImpl>(row.parent)); });
}

Result NetImpl::GetFlatNetInPath(ContainerT<IFlatNet const>& flat, const Index& path) const {
  const ObjectRow* net = nullptr;
  const ObjectRow* pathRow = nullptr;
  Index found;
  Result r = Load(net);
  if (r) r = ReadOf(path, {eObjPath}, pathRow);
  // A path's ref is the block it reaches and a net's parent is the block it lies in. They must be
  // the same, or the flat net would stand for a net that the path does not contain.
  if (r && pathRow->ref != net->parent) return Fail(eCategoryModel, eCodeNoObject, "the path does not reach the net's block");
  if (r) r = FindOrMake(*this, path, eObjFlatNet, HierarchyKey({index_}), index_, false, found);
  if (r) flat = ContainerT<IFlatNet const>(Make<FlatNetImpl>(found));
  return r;
}

// ---- The snapshot's configurations and alias list ----

Result SnapshotImpl::AddDefaultConfig(MutableContainerT<IConfig>& config, const String& blockName) {
  Index added;
  Result r = Write([&]() -> Result {
    const ObjectRow* snapshot = nullptr;
    std::vector<Index> blocks, configs;
    Result w = Rows().Read(index_, snapshot);
    if (w) w = Rows().ByName(index_, eObjBlock, blockName, false, blocks);
    if (w && blocks.empty()) return Fail(eCategoryModel, eCodeNotFound, "no block named '" + blockName + "'");
    // A configuration refers to its top block, so any referrer of this kind means that the block
    // is taken. The check runs in the same write as the insert.
    if (w) w = Rows().Referrers(blocks.front(), eObjConfig, configs);
    if (w && !configs.empty())
      return Fail(eCategoryModel, eCodeNameExists, "the block '" + blockName + "' has a default configuration");
    ObjectRow row;
    // After a failed lookup `blocks` may be empty, and front() on an empty vector is undefined, so
    // the ref is taken only when all went well.
    row.ref = w ? blocks.front() : Index();
    row.num = 1;
    if (w) w = InsertChild(*snapshot, eObjConfig, true, row);
    added = row.index;
    return w;
  });
  return r ? Created<IConfig, ConfigImpl>(added, config) : r;
}

Result SnapshotImpl::GetDefaultConfig(ContainerT<IConfig const>& config, const String& blockName) const {
  std::vector<Index> blocks, configs;
  Result r = S().BeginRead();
  if (r) r = Rows().ByName(index_, eObjBlock, blockName, false, blocks);
  // The search stops at the first block of that name that has a configuration. An unknown block
  // and a block without one both end in the not-found result below.
  for (size_t i = 0; r && i < blocks.size() && configs.empty(); ++i) r = Rows().Referrers(blocks[i], eObjConfig, configs);
  if (r && configs.empty())
    return Fail(eCategoryModel, eCodeNotFound, "no default configuration for '" + blockName + "'");
  if (r) config = ContainerT<IConfig const>(Make<ConfigImpl>(configs.front()));
  return r;
}

Result SnapshotImpl::GetListGlobalNetsAliases(ListT<ListT<String>>& aliases) const {
  const ObjectRow* row = nullptr;
  ListT<ListT<String>> list;
  Result r = Load(row);
  // An empty column means that no aliases were set and is answered as an empty list without
  // decoding. SetListGlobalNetsAliases keeps to this by storing an empty list as an empty string.
  if (r && !row->extra.empty() && !DecodeRecord(row->extra, list))
    return Fail(eCategoryIo, eCodeDamaged, "the stored alias list is damaged");
  if (r) aliases = std::move(list);
  return r;
}

Result SnapshotImpl::SetListGlobalNetsAliases(const ListT<ListT<String>>& aliases) {
  return Change([&](ObjectRow& row) { row.extra = aliases.empty() ? std::string() : EncodeRecord(aliases); });
}

Result SnapshotImpl::IsListGlobalNetsAliasesEqual(const ListT<ListT<String>>& aliases, bool& equal) const {
  ListT<ListT<String>> stored;
  Result r = GetListGlobalNetsAliases(stored);
  // A stored list that cannot be read makes the call fail and leaves `equal` unset; it does not
  // count as a difference.
  if (r) equal = stored == aliases;
  return r;
}

}  // namespace Pellan::detail

// ---- The unique-id manager: configurations, paths, flat nets ----

namespace Pellan {

// Each of these three openers names the one kind it accepts, so the index of a path, for example,
// does not open as a configuration.
Result IUIDManager::GetConfig(ContainerT<IConfig const>& config, const Index& index) const {
  return detail::OpenObject<IConfig, detail::ConfigImpl>(scope_, index, {eObjConfig}, config);
}
Result IUIDManager::GetPath(ContainerT<IPath const>& path, const Index& index) const {
  return detail::OpenObject<IPath, detail::PathImpl>(scope_, index, {eObjPath}, path);
}
Result IUIDManager::GetFlatNet(ContainerT<IFlatNet const>& flat, const Index& index) const {
  return detail::OpenObject<IFlatNet, detail::FlatNetImpl>(scope_, index, {eObjFlatNet}, flat);
}

}  // namespace Pellan
