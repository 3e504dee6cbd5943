// Configurations and hierarchy paths of the design database. A configuration
// belongs to one block, the top of a design; a path names one occurrence of
// a block below that top by the chain of instances leading to it (the empty
// chain names the top itself). Within a path every instance of the path's
// block has an occurrence (a component of Index type eObjOccComp, its pins of
// eObjOccPin) that carries level-3 attributes of its own and reads the rest
// from its instance; every net has a flat net. Paths, occurrences and flat
// nets are made on first request; Flatten makes all of them for the whole
// design at once and removes those whose instance, net or hierarchy is gone,
// leaving the survivors' attributes as they were.
#pragma once

#include <cstdint>

#include "platform/db/pellan_objects.h"
#include "runtime/export.h"

namespace Pellan {

class IConfig;
class IPath;

// A net in one path.
class LINTARA_API IFlatNet : public IObject {
 public:
  virtual Result GetNet(ContainerT<INet const>& net) const;
  virtual Result GetPath(ContainerT<IPath const>& path) const;
};

class LINTARA_API IPath : public IObject {
 public:
  // The instance labels of the path joined by the separator.
  virtual Result GetHierarchicalName(char separator, String& name) const;
  // The chain of instances from the top, empty for the top.
  virtual Result GetListHierarchyIndexes(ListT<Index>& indexes) const;
  virtual Result GetConfig(ContainerT<IConfig const>& config) const;
  // The block the path reaches.
  virtual Result GetBlock(ContainerT<IBlock const>& block) const;
  // The occurrence of an instance (or of an instance pin) of the path's block.
  virtual Result GetCompInPath(ContainerT<IComp const>& occurrence, const Index& comp) const;
  virtual Result GetPinInPath(ContainerT<IPin const>& occurrence, const Index& pin) const;
  // The occurrences of all instances of the path's block, in their order.
  virtual Result GetIterComps(IteratorT<IComp const>& occurrences) const;
};

class LINTARA_API IConfig : public IObject {
 public:
  virtual Result GetTopBlock(ContainerT<IBlock const>& block) const;
  // The path of a chain of instances: the first an instance of the top
  // block, each further one an instance of the child block of the one
  // before, the last one's child block the block reached. A chain that
  // breaks answers eCodeNoObject.
  virtual Result GetPathByHierarchyIndexes(ContainerT<IPath const>& path, const ListT<Index>& indexes) const;
  // The paths made so far, in creation order.
  virtual Result GetIterPaths(IteratorT<IPath const>& paths) const;
  // 1 (the default): flattening is wanted; 0: the caller is changing the
  // design and flattens afterwards. The mode is kept; Flatten works in both.
  virtual Result GetFlatteningMode(int32_t& mode) const;
  virtual Result SetFlatteningMode(int32_t mode);
  virtual Result Flatten();
};

}  // namespace Pellan
