// Run-time symbol blocks and their cache slots.
#include "model/nets/component_symbols.h"

#include "model/core/block_refs.h"

GeneratedSymbolBlock::~GeneratedSymbolBlock() {
  if (slot_ != nullptr && *slot_ == this) *slot_ = nullptr;
}

block* q_get_generated_block(GeneratedSymbolBlock** slot, GeneratedSymbolBuilder builder) {
  if (slot == nullptr) return nullptr;
  if (*slot == nullptr) {
    if (builder == nullptr) return nullptr;
    GeneratedSymbolBlock* built = builder();
    if (built == nullptr) return nullptr;
    // The block learns its slot so that its destructor can null the cache; otherwise the next call
    // would hand out a destroyed block.
    built->SetSlot(slot);
    *slot = built;
  }
  return q_copy_block(*slot);
}
