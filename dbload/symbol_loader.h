// Symbol blocks (kind 1) built from a component definition of the design
// database and its component view: name, sheet and library, block type and
// composite kind, pins with their labels and attribute texts, the view's
// graphics, the definition's attribute texts, the library's own attributes,
// extents and pass-through pins. Database failures are thrown as their
// Pellan::Result; a half-built new block is destroyed first.
#pragma once

#include <utility>
#include <vector>

#include "platform/db/pellan_access.h"
#include "runtime/export.h"

class block;
class component;

namespace Qrl::Pellan::DataModel {

// The symbol block of the snapshot's definition of that Index, under the
// definition's read resolution, with the host's externals text, its
// definition update queue, and the host told; null when the snapshot has no
// valid definition of that Index. The caller takes the references.
LINTARA_API block* LoadComponentBlock(::Pellan::ContainerT<::Pellan::ISnapshot const> snapshot,
                                      const ::Pellan::Index& definition);

// A new symbol block filled by BuildSymbolBlock (destroyed when that throws);
// null only when no block can be allocated.
LINTARA_API block* NewSymbolBlock(const ::Pellan::ContainerT<::Pellan::IComp const>& definition);
// Fills the block from the definition under the read resolution on top of the
// stack. Order of its object list: per pin its label, its attribute texts and
// the pin; then the view's graphics; then the definition's attribute texts.
LINTARA_API void BuildSymbolBlock(const ::Pellan::ContainerT<::Pellan::IComp const>& definition, block* b);

// Reads a symbol block again in place (identity and reference count kept)
// from the one definition of its name in its library; false when the block
// is not a symbol or no single definition is found.
LINTARA_API bool ReloadSymbolBlock(const ::Pellan::ContainerT<::Pellan::ISnapshot const>& snapshot, block* b);
// NewSymbolBlock under the definition's own read resolution (no queue, no
// externals text, no host notification).
LINTARA_API block* LoadSymbolBlockFromComp(const ::Pellan::ContainerT<::Pellan::IComp const>& definition);
// NewSymbolBlock of the partition's definition of that Index; null when the
// partition has none.
LINTARA_API block* LoadPartitionComponentBlock(const ::Pellan::ContainerT<::Pellan::IPartition const>& partition,
                                               const ::Pellan::Index& definition);

// Gives the connections of a component placed from a loaded symbol the
// Indexes of the instance's pins (matched through the symbol pins' Indexes,
// which are the definition pins'). Failures are thrown. `listed`, when
// given, receives the instance's pins as listed, each with its Index.
using ListedPins = std::vector<std::pair<::Pellan::Index, ::Pellan::ContainerT<::Pellan::IPin const>>>;
LINTARA_API void SetPinInstanceIndexes(component* c, const ::Pellan::ContainerT<::Pellan::IComp const>& instance,
                                       ListedPins* listed = nullptr);

}  // namespace Qrl::Pellan::DataModel
